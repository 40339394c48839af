// The module file check on arbitrary bytes: it never crashes, never reads past
// what it was given, and whatever it accepts holds every byte its program
// headers name.
#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zt_module_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("module-check-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    char reason[ZT_MODULE_REASON_SIZE];
    const bool ok = zt_module_check_fd(fd, reason, sizeof reason);
    close(fd);
    if (!ok) return 0;
    Elf64_Ehdr header;
    std::memcpy(&header, data, sizeof header);
    for (uint64_t i = 0; i < header.e_phnum; i++) {
        Elf64_Phdr segment;
        std::memcpy(&segment, data + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_filesz > 0 && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)) std::abort();
    }
    return 0;
}
