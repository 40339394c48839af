// Module files: the ELF check against the file's own headers, opening a
// module through the descriptor that was checked (from a copy in memory when
// asked), and closing it.
//
// Sections: the ELF check; copies and names; opening and closing.
#include "zt_module_file.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "zt_compat.h"
#include "zt_utf8.h"

namespace {

// ---------------------------------------------------------------------------
// The ELF check
// ---------------------------------------------------------------------------

#if defined(__x86_64__)
constexpr int NATIVE_MACHINE = EM_X86_64;
#elif defined(__aarch64__)
constexpr int NATIVE_MACHINE = EM_AARCH64;
#else
constexpr int NATIVE_MACHINE = -1;  // not checked
#endif

// Reads exactly `size` bytes at `offset`; false on a short read or an error.
bool read_at(int fd, void* out, size_t size, uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < size) {
        if (offset + done > static_cast<uint64_t>(INT64_MAX)) return false;
        ssize_t n = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// True when `count` records of `entry` bytes from `offset` end within `file`;
// the end goes to *end (the largest value when it overflows).
bool table_fits(uint64_t offset, uint64_t count, uint64_t entry, uint64_t file, uint64_t* end) {
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, entry, &bytes) || __builtin_add_overflow(offset, bytes, end)) {
        *end = UINT64_MAX;
        return false;
    }
    return *end <= file;
}

// Reads a table of `count` records that the caller found inside the file.
template <typename Record>
bool read_table(int fd, uint64_t offset, uint64_t count, std::vector<Record>& out) {
    out.resize(static_cast<size_t>(count));
    return count == 0 || read_at(fd, out.data(), sizeof(Record) * out.size(), offset);
}

struct reason_text {
    char* buffer;
    size_t size;
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        zt_utf8_vformat(buffer, size, format, args);
        va_end(args);
        return false;
    }
};

using ull = unsigned long long;

bool check_header(const Elf64_Ehdr& header, reason_text& why) {
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return why.fail("não é um objeto ELF");
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        (NATIVE_MACHINE >= 0 && header.e_machine != NATIVE_MACHINE)) {
        return why.fail("objeto ELF de outra arquitetura");
    }
    if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT ||
        header.e_ehsize != sizeof(Elf64_Ehdr)) {
        return why.fail("cabeçalho ELF inválido");
    }
    if (header.e_type != ET_DYN) return why.fail("não é um objeto compartilhado");
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum == PN_XNUM) {
        return why.fail("cabeçalho ELF inválido: tabela de segmentos");
    }
    return true;
}

bool check_segments(int fd, const Elf64_Ehdr& header, uint64_t file, reason_text& why) {
    uint64_t end = 0;
    if (!table_fits(header.e_phoff, header.e_phnum, sizeof(Elf64_Phdr), file, &end)) {
        return why.fail("arquivo truncado: a tabela de segmentos vai até o byte %llu e o arquivo tem %llu",
                        static_cast<ull>(end), static_cast<ull>(file));
    }
    std::vector<Elf64_Phdr> segments;
    if (!read_table(fd, header.e_phoff, header.e_phnum, segments)) return why.fail("falha ao ler a tabela de segmentos");
    bool loadable = false;
    for (size_t i = 0; i < segments.size(); i++) {
        const Elf64_Phdr& segment = segments[i];
        loadable |= segment.p_type == PT_LOAD;
        if (segment.p_filesz == 0) continue;
        if (!table_fits(segment.p_offset, 1, segment.p_filesz, file, &end)) {
            return why.fail("arquivo truncado: o segmento %zu vai até o byte %llu e o arquivo tem %llu", i,
                            static_cast<ull>(end), static_cast<ull>(file));
        }
    }
    if (!loadable) return why.fail("nenhum segmento carregável");
    return true;
}

bool check_sections(int fd, const Elf64_Ehdr& header, uint64_t file, reason_text& why) {
    if (header.e_shoff == 0 && header.e_shnum == 0) return true;  // a file without sections
    if (header.e_shentsize != sizeof(Elf64_Shdr)) return why.fail("cabeçalho ELF inválido: tabela de seções");
    uint64_t count = header.e_shnum;
    uint64_t end = 0;
    if (count == 0) {
        // Many sections: the first record holds their number.
        Elf64_Shdr first{};
        if (!table_fits(header.e_shoff, 1, sizeof first, file, &end) || !read_at(fd, &first, sizeof first, header.e_shoff)) {
            return why.fail("arquivo truncado: a tabela de seções vai até o byte %llu e o arquivo tem %llu",
                            static_cast<ull>(end), static_cast<ull>(file));
        }
        count = first.sh_size;
    }
    if (!table_fits(header.e_shoff, count, sizeof(Elf64_Shdr), file, &end)) {
        return why.fail("arquivo truncado: a tabela de seções vai até o byte %llu e o arquivo tem %llu",
                        static_cast<ull>(end), static_cast<ull>(file));
    }
    std::vector<Elf64_Shdr> sections;
    if (!read_table(fd, header.e_shoff, count, sections)) return why.fail("falha ao ler a tabela de seções");
    for (size_t i = 0; i < sections.size(); i++) {
        const Elf64_Shdr& section = sections[i];
        if (section.sh_type == SHT_NOBITS || section.sh_type == SHT_NULL || section.sh_size == 0) continue;
        if (!table_fits(section.sh_offset, 1, section.sh_size, file, &end)) {
            return why.fail("arquivo truncado: a seção %zu vai até o byte %llu e o arquivo tem %llu", i,
                            static_cast<ull>(end), static_cast<ull>(file));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Copies and names
// ---------------------------------------------------------------------------

constexpr char FD_NAME_FORMAT[] = "/proc/self/fd/%d";
constexpr size_t FD_NAME_SIZE = 32;
constexpr size_t COPY_CHUNK = 65536;

// A copy in memory of the open file, sealed against writes; -1 on failure.
int copy_to_memory(int source) {
    int copy = memfd_create("zentro-module", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (copy < 0) return -1;
    std::vector<char> chunk(COPY_CHUNK);
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(source, chunk.data(), chunk.size(), at);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        bool ok = n > 0;
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(copy, chunk.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else done += w;
        }
        if (!ok) {
            close(copy);
            return -1;
        }
        at += n;
    }
    fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return copy;
}

// The loader's message for a failed open, the file named first: the
// descriptor's name replaced by `shown`, the system's bytes made valid UTF-8
// (a damaged module may name a dependency with any bytes).
void open_failure(const char* opened_as, const char* shown, char* message, size_t size) {
    const char* said = zt_compat_dlerror();
    if (said == nullptr || said[0] == '\0') {
        zt_module_message(message, size, "", shown, "falha ao abrir");
        return;
    }
    std::string text(std::strlen(said) * 3 + 1, '\0');
    text.resize(zt_utf8_copy_valid(text.data(), text.size(), said, std::strlen(said)));
    const std::string own = std::string(opened_as) + ": ";
    if (text.compare(0, own.size(), own) == 0) text.erase(0, own.size());
    const size_t length = std::strlen(opened_as);
    for (size_t at = text.find(opened_as); at != std::string::npos; at = text.find(opened_as, at + std::strlen(shown))) {
        text.replace(at, length, shown);
    }
    zt_module_message(message, size, "", shown, text.c_str());
}

constexpr char ELLIPSIS[] = "\xE2\x80\xA6";  // "…"
constexpr size_t ELLIPSIS_BYTES = sizeof ELLIPSIS - 1;
// The most of a name kept when the reason alone nearly fills the message.
constexpr size_t LEAST_NAME_BYTES = 40;

// The last `keep` bytes of text (or fewer), starting at a character.
std::string_view tail(std::string_view text, size_t keep) {
    if (text.size() <= keep) return text;
    size_t from = text.size() - keep;
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) from++;
    return text.substr(from);
}

// Text cut to at most `keep` bytes after a whole word (never inside a word
// or a number); a text without a blank is cut at a character that is not a
// digit.
std::string_view cut_after_word(std::string_view text, size_t keep) {
    if (text.size() <= keep) return text;
    size_t cut = zt_utf8_fit(text.data(), text.size(), keep);
    const size_t blank = text.substr(0, cut + 1).rfind(' ');
    if (blank != std::string_view::npos && blank > 0) return text.substr(0, blank);
    while (cut > 0 && std::isdigit(static_cast<unsigned char>(text[cut - 1])) != 0 &&
           std::isdigit(static_cast<unsigned char>(text[cut])) != 0) {
        cut--;
    }
    return text.substr(0, cut);
}

// True while an object is known to the loader by this name (asks without loading).
bool still_mapped(const char* name) {
    void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

}  // namespace

namespace {

// The bytes as valid UTF-8 (an ill-formed sequence becomes U+FFFD, a
// control character a space).
std::string valid_text(std::string_view bytes) {
    std::string text(bytes.size() * 3 + 1, '\0');
    text.resize(zt_utf8_copy_valid(text.data(), text.size(), bytes.data(), bytes.size()));
    return text;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

bool zt_module_check_fd(int fd, char* reason, size_t reason_size) {
    char scratch[ZT_MODULE_REASON_SIZE];
    reason_text why{reason != nullptr && reason_size > 0 ? reason : scratch,
                    reason != nullptr && reason_size > 0 ? reason_size : sizeof scratch};
    why.buffer[0] = '\0';
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) return why.fail("arquivo ilegível");
    if (!S_ISREG(info.st_mode)) return why.fail("não é um arquivo");
    const uint64_t file = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
    Elf64_Ehdr header{};
    if (file < sizeof header) {
        return why.fail("arquivo truncado: %llu bytes, menos que um cabeçalho ELF", static_cast<ull>(file));
    }
    if (!read_at(fd, &header, sizeof header, 0)) return why.fail("falha ao ler o cabeçalho ELF");
    return check_header(header, why) && check_segments(fd, header, file, why) &&
           check_sections(fd, header, file, why);
}

size_t zt_module_message(char* out, size_t size, const char* prefix, const char* name, const char* reason) {
    if (out == nullptr || size == 0) return 0;
    const std::string_view p = prefix != nullptr ? prefix : "";
    // A file name and a system's reason may hold any bytes: they are made
    // valid text before the layout, so what is measured is what is shown.
    const std::string valid_name = valid_text(name != nullptr ? name : "");
    const std::string valid_reason = valid_text(reason != nullptr ? reason : "");
    std::string_view n = valid_name;
    std::string_view r = valid_reason;
    const std::string_view separator = n.empty() ? "" : ": ";
    const size_t room = size - 1;
    std::string text;
    if (p.size() + n.size() + separator.size() + r.size() <= room) {
        text.append(p).append(n).append(separator).append(r);
    } else {
        // The name gives way first, then the reason.
        const size_t fixed = p.size() + separator.size() + r.size() + ELLIPSIS_BYTES;
        std::string shortened;
        if (!n.empty()) {
            const size_t keep = fixed < room && room - fixed >= LEAST_NAME_BYTES ? room - fixed : LEAST_NAME_BYTES;
            shortened.append(ELLIPSIS).append(tail(n, keep));
            if (shortened.size() >= n.size()) shortened = n;
        }
        text.append(p).append(shortened).append(separator);
        if (text.size() + r.size() <= room) {
            text.append(r);
        } else if (text.size() + ELLIPSIS_BYTES < room) {
            text.append(cut_after_word(r, room - text.size() - ELLIPSIS_BYTES)).append(ELLIPSIS);
        }
    }
    return zt_utf8_copy(out, size, text.c_str());
}

bool zt_module_open(const char* path, const char* shown, bool from_copy, int flags, zt_module_file* out,
                    char* message, size_t message_size, zt_module_kind kind, zt_module_verdict* verdict) {
    char scratch[ZT_MODULE_MESSAGE_SIZE];
    if (message == nullptr || message_size == 0) {
        message = scratch;
        message_size = sizeof scratch;
    }
    message[0] = '\0';
    if (out == nullptr) return false;
    *out = zt_module_file{};
    if (shown == nullptr) shown = path != nullptr ? path : "";
    if (path != nullptr && path[0] != '\0' && std::strchr(path, '/') == nullptr) {
        // A bare name is looked up by the system loader among the installed libraries.
        out->handle = zt_compat_dlopen(path, flags);
        if (out->handle == nullptr) open_failure(path, shown, message, message_size);
        return out->handle != nullptr;
    }
    if (verdict != nullptr) *verdict = zt_module_verdict{};
    char refused[ZT_COMPAT_REASON_SIZE];
    FILE* file = zt_compat_open_regular(path, refused, sizeof refused);
    if (file == nullptr) {
        zt_module_message(message, message_size, "", shown, refused[0] != '\0' ? refused : std::strerror(errno));
        return false;
    }
    // The file that is read, for the trial's cached verdict.
    struct stat identity{};
    const bool known = fstat(fileno(file), &identity) == 0;
    // The stream goes; the descriptor the object is mapped through stays.
    int fd = from_copy ? copy_to_memory(fileno(file)) : fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    zt_compat_fclose(file);
    if (fd < 0) {
        zt_module_message(message, message_size, "", shown,
                          from_copy ? "sem memória para copiar o módulo" : std::strerror(errno));
        return false;
    }
    char reason[ZT_MODULE_TRIAL_REASON_SIZE];
    if (!zt_module_check_fd(fd, reason, ZT_MODULE_REASON_SIZE)) {
        zt_module_message(message, message_size, "", shown, reason);
        close(fd);
        return false;
    }
    if (!zt_module_trial_run(fd, known ? &identity : nullptr, path, kind, verdict, reason, sizeof reason)) {
        zt_module_message(message, message_size, "", shown, reason);
        close(fd);
        return false;
    }
    char name[FD_NAME_SIZE];
    std::snprintf(name, sizeof name, FD_NAME_FORMAT, fd);
    void* handle = zt_compat_dlopen(name, flags);
    if (handle == nullptr) {
        open_failure(name, shown, message, message_size);
        close(fd);
        return false;
    }
    *out = zt_module_file{handle, fd};
    return true;
}

void zt_module_close(zt_module_file* module) {
    if (module == nullptr) return;
    if (module->handle != nullptr) zt_compat_dlclose(module->handle);
    if (module->fd >= 0) {
        char name[FD_NAME_SIZE];
        std::snprintf(name, sizeof name, FD_NAME_FORMAT, module->fd);
        if (!still_mapped(name)) close(module->fd);
    }
    *module = zt_module_file{};
}

}  // extern "C"
