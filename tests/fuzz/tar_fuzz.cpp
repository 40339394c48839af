// The tar walker on arbitrary bytes, plain or gzip: listing never crashes, a
// refusal always says why, listed names are within the name limit, and an
// extraction writes nothing beside its target folder and makes no link.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "zt_archive.h"
#include "zt_json.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder for the whole run (in memory where the system has one),
// removed at exit.
const fs::path& scratch() {
    static const fs::path folder = [] {
        std::string pattern = (fs::exists("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
                              "/zentro-tar-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(scratch(), ignored);
        });
        return fs::path(pattern);
    }();
    return folder;
}

// Nothing below root is a symbolic link.
bool has_no_links(const fs::path& root) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_symlink()) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes as a file in memory, opened again by its /proc name.
    const int fd = memfd_create("tar", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    zt_json_node* list = zt_archive_list(path.c_str());
    if (list == nullptr) {
        if (zt_archive_error()[0] == '\0') std::abort();  // a refusal always says why
    } else {
        for (int i = 0; i < zt_json_array_length(list); i++) {
            zt_json_node* name = zt_json_array_get(list, i);
            if (std::strlen(zt_json_as_string(name)) > ZT_ARCHIVE_NAME_MAX) std::abort();
            zt_json_release(name);
        }
        zt_json_release(list);
    }

    const fs::path box = scratch() / "box";
    const fs::path dest = box / "dest";
    if (!zt_archive_extract(path.c_str(), dest.c_str()) && zt_archive_error()[0] == '\0') std::abort();
    std::error_code error;
    for (const auto& item : fs::directory_iterator(box, error)) {
        if (item.path() != dest) std::abort();  // written beside the target folder
    }
    if (!has_no_links(dest)) std::abort();
    fs::remove_all(box, error);
    close(fd);
    return 0;
}
