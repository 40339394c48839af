// The platform layer's file operations: opening only regular files without
// waiting on anything else, whole-file reads, replacing a file through a
// temporary file beside it, and the words for why a file operation failed.
#include "zt_compat.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "zt_utf8.h"

namespace {

constexpr size_t READ_FIRST_CAPACITY = 4096;
// A read that can be cut short asks whether to stop after each piece of this
// many bytes (a few milliseconds of reading).
constexpr size_t READ_PIECE = size_t{4} << 20;
constexpr unsigned long long READ_CEILING_MIN = 64ULL << 20;
constexpr mode_t DEFAULT_UMASK = 022;
// A save's temporary file is ".zentro-salvando-<name>-XXXXXX" beside the file
// it replaces, <name> being that file's name cut to this many bytes (so the
// whole name stays below the system's 255).
constexpr std::string_view TEMPORARY_PREFIX = ".zentro-salvando-";
constexpr size_t TEMPORARY_NAME_PART = 200;
constexpr size_t TEMPORARY_RANDOM_PART = 6;  // what mkstemp puts in place of XXXXXX

// The reason a file of this mode is not read or replaced; "" for a regular file.
const char* reason_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return "é uma pasta, não um arquivo";
    if (S_ISFIFO(mode)) return "é um pipe, não um arquivo";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "é um dispositivo, não um arquivo";
    if (S_ISSOCK(mode)) return "é um socket, não um arquivo";
    return "não é um arquivo comum";
}

// The text with every byte sequence that is not valid UTF-8 written as U+FFFD.
std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        size_t skip = 1;
        const size_t n = zt_utf8_char_length(p, end, &skip);
        if (n == 0) {
            out += "\uFFFD";
            p += skip;
        } else {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
        }
    }
    return out;
}

void set_reason(char* reason, size_t size, const char* text) {
    if (reason != nullptr && size > 0) zt_utf8_copy(reason, size, text);
}

// Why a whole file could not be read, for a failure that is not a refusal:
// the system's error in words (its own text, made valid UTF-8, for the
// uncommon ones).
void set_read_failure(char* reason, size_t size, const char* path, int error) {
    if (reason == nullptr || size == 0 || reason[0] != '\0') return;
    const char* text = nullptr;
    if (path == nullptr || path[0] == '\0') {
        text = "caminho vazio";
    } else {
        switch (error) {
            case ENOMEM: text = "sem memória"; break;
            case ELOOP: text = "links simbólicos demais no caminho"; break;
            default: break;
        }
    }
    if (text != nullptr) {
        set_reason(reason, size, text);
    } else {
        set_reason(reason, size, valid_utf8(zt_compat_read_errno_text(error)).c_str());
    }
}

// The process's file mode mask, read without changing it.
mode_t current_umask() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return DEFAULT_UMASK;
    char line[256];
    mode_t mask = DEFAULT_UMASK;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

// The open flags of a stdio mode ("r", "w" or "a", then "+" and "b" in any
// order); *empty_it for "w", whose emptying waits for the regular-file check.
bool open_flags_of(const char* mode, int* flags, bool* empty_it) {
    if (mode == nullptr) return false;
    bool plus = false;
    for (const char* c = mode + 1; *c != '\0'; c++) {
        if (*c == '+') {
            plus = true;
        } else if (*c != 'b') {
            return false;
        }
    }
    const int access = plus ? O_RDWR : 0;
    switch (mode[0]) {
        case 'r':
            *flags = plus ? O_RDWR : O_RDONLY;
            break;
        case 'w':
            *flags = (plus ? access : O_WRONLY) | O_CREAT;
            *empty_it = true;
            break;
        case 'a':
            *flags = (plus ? access : O_WRONLY) | O_CREAT | O_APPEND;
            break;
        default:
            return false;
    }
    return true;
}

// Writes every byte; false with errno set when a write fails.
bool write_all(int descriptor, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(descriptor, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The folder part of a path with its slash ("" for a bare name) and the
// temporary-file name stem of its saves: ".zentro-salvando-<name>-".
void temporary_parts(const std::string& target, std::string& folder, std::string& stem) {
    size_t slash = target.rfind('/');
    folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string_view name = std::string_view(target).substr(slash == std::string::npos ? 0 : slash + 1);
    stem.assign(TEMPORARY_PREFIX);
    stem.append(name.substr(0, TEMPORARY_NAME_PART));
    stem.push_back('-');
}

bool is_random_part(std::string_view part) {
    if (part.size() != TEMPORARY_RANDOM_PART) return false;
    for (char c : part) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) return false;
    }
    return true;
}

// Removes what earlier saves of the same file left behind when they were cut
// short (a kill, a power cut): files named stem plus six letters or digits in
// the folder that are regular, belong to this user and that no save is
// writing now (a save holds a lock on its temporary file until it is renamed).
// Nothing else is touched, links included; errno is kept.
void remove_leftover_temporaries(const std::string& folder, const std::string& stem) {
    const int saved = errno;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        errno = saved;
        return;
    }
    const int at = ::dirfd(dir);
    const uid_t me = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() != stem.size() + TEMPORARY_RANDOM_PART || name.substr(0, stem.size()) != stem ||
            !is_random_part(name.substr(stem.size()))) {
            continue;
        }
        struct stat before {};
        if (::fstatat(at, entry->d_name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode) ||
            before.st_uid != me) {
            continue;
        }
        int fd = ::openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        struct stat now {};
        // The lock tells a live save's file from a leftover; the name must
        // still be the file that was checked when it goes.
        if (::fstat(fd, &opened) == 0 && opened.st_ino == before.st_ino && opened.st_dev == before.st_dev &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(at, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_ino == opened.st_ino && now.st_dev == opened.st_dev) {
            ::unlinkat(at, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
    errno = saved;
}

// Creates a new temporary file for target beside it, with the target's own
// mode (or the one a new file would get), locked until *lock is closed; its
// name goes to temporary. -1 with errno set when none can be made.
int create_temporary(const std::string& target, std::string& temporary, int* lock) {
    *lock = -1;
    std::string folder;
    std::string stem;
    temporary_parts(target, folder, stem);
    remove_leftover_temporaries(folder, stem);
    struct stat existing {};
    bool exists = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    // mkstemp itself tries other names while the one it picked exists.
    temporary = folder + stem + "XXXXXX";
    int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) return -1;
    // The lock stays on the duplicate while the file is closed and renamed.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) *lock = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~current_umask());
    if (::fchmod(descriptor, mode) != 0) {
        // The file stays private; that loses nothing.
    }
    return descriptor;
}

void close_lock(int lock) {
    const int saved = errno;
    if (lock >= 0) ::close(lock);
    errno = saved;
}

}  // namespace

extern "C" {

const char* zt_compat_not_regular_reason(const char* path) {
    struct stat info {};
    if (path == nullptr || path[0] == '\0' || ::stat(path, &info) != 0) return "";
    return reason_of_mode(info.st_mode);
}

FILE* zt_compat_open_regular(const char* path, char* reason, size_t reason_size) {
    return zt_compat_open_regular_mode(path, "rb", reason, reason_size);
}

FILE* zt_compat_open_regular_mode(const char* path, const char* mode, char* reason, size_t reason_size) {
    set_reason(reason, reason_size, "");
    int flags = 0;
    bool empty_it = false;
    if (!open_flags_of(mode, &flags, &empty_it)) {
        errno = EINVAL;
        return nullptr;
    }
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return nullptr;
    }
    // Checked before the open, so that a device is never opened at all, and
    // again on the descriptor, for a path that changed in between; the open
    // itself does not wait for a pipe's other end.
    const char* before = zt_compat_not_regular_reason(path);
    if (before[0] != '\0') {
        set_reason(reason, reason_size, before);
        errno = EINVAL;
        return nullptr;
    }
    int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A pipe that appeared after the check refuses a writer without a reader.
        if (errno == ENXIO) set_reason(reason, reason_size, zt_compat_not_regular_reason(path));
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        set_reason(reason, reason_size, reason_of_mode(info.st_mode));
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    if (empty_it && ::ftruncate(fd, 0) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return nullptr;
    }
    FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

namespace {

size_t read_ceiling_of_memory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return ZT_COMPAT_READ_CEILING_MAX;
    const unsigned long long memory = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size);
    return static_cast<size_t>(std::clamp<unsigned long long>(memory / 4, READ_CEILING_MIN, ZT_COMPAT_READ_CEILING_MAX));
}

}  // namespace

// The machine's memory is asked once: every text a block makes checks this
// ceiling, and asking the system (a sysinfo call) each time cost more than
// the join itself.
size_t zt_compat_read_ceiling(void) {
    static const size_t ceiling = read_ceiling_of_memory();
    return ceiling;
}

void zt_compat_format_size(unsigned long long bytes, char* text, size_t size) {
    if (text == nullptr || size == 0) return;
    static constexpr const char* UNITS[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    if (bytes < 1024) {
        std::snprintf(text, size, "%llu bytes", bytes);
        return;
    }
    int unit = 0;
    unsigned long long whole = bytes >> 10;
    while (whole >= 1024 && unit + 1 < static_cast<int>(std::size(UNITS))) {
        whole >>= 10;
        unit++;
    }
    const unsigned long long scale = 1ULL << (10 * (unit + 1));
    const unsigned long long tenths = (bytes % scale) * 10 / scale;
    if (whole < 10 && tenths > 0) {
        std::snprintf(text, size, "%llu,%llu %s", whole, tenths, UNITS[unit]);
    } else {
        std::snprintf(text, size, "%llu %s", whole, UNITS[unit]);
    }
}

void zt_compat_too_big_reason(unsigned long long size, unsigned long long limit, char* reason, size_t reason_size) {
    if (reason == nullptr || reason_size == 0) return;
    char have[32];
    char most[32];
    zt_compat_format_size(size, have, sizeof have);
    zt_compat_format_size(limit, most, sizeof most);
    // A size that reads like the limit is told in bytes.
    if (std::strcmp(have, most) == 0) std::snprintf(have, sizeof have, "%llu bytes", size);
    zt_utf8_format(reason, reason_size, "%s (%s; o limite é %s)", ZT_COMPAT_TOO_BIG, have, most);
}

char* zt_compat_read_regular(const char* path, size_t max_size, size_t* length, char* reason, size_t reason_size) {
    return zt_compat_read_regular_until(path, max_size, length, reason, reason_size, nullptr);
}

namespace {

// The room of a read when its caller names none: malloc'ed, in huge pages
// where the system grants them.
char* plain_room(size_t bytes) { return static_cast<char*>(zt_compat_grow_large(nullptr, 0, bytes + 1)); }
char* plain_grow(char* room, size_t used, size_t bytes) {
    return static_cast<char*>(zt_compat_grow_large(room, used, bytes + 1));
}
void plain_free(char* room) { std::free(room); }

constexpr zt_compat_read_room PLAIN_ROOM = {plain_room, plain_grow, plain_free};

}  // namespace

char* zt_compat_read_regular_until(const char* path, size_t max_size, size_t* length, char* reason,
                                   size_t reason_size, bool (*stop)(void)) {
    return zt_compat_read_regular_into(path, max_size, length, reason, reason_size, stop, PLAIN_ROOM);
}

char* zt_compat_read_regular_into(const char* path, size_t max_size, size_t* length, char* reason,
                                  size_t reason_size, bool (*stop)(void), const zt_compat_read_room& room) {
    if (length != nullptr) *length = 0;
    max_size = std::min(max_size, zt_compat_read_ceiling());
    FILE* file = zt_compat_open_regular(path, reason, reason_size);
    if (file == nullptr) {
        const int saved = errno;
        set_read_failure(reason, reason_size, path, saved);
        errno = saved;
        return nullptr;
    }
    // A file that says it is above the limit is refused unread; the size is
    // otherwise a hint: a file that grows while it is read is still read to
    // its end, up to the limit.
    struct stat info {};
    size_t capacity = READ_FIRST_CAPACITY;
    if (::fstat(::fileno(file), &info) == 0 && info.st_size > 0) {
        if (static_cast<unsigned long long>(info.st_size) > max_size) {
            zt_compat_fclose(file);
            zt_compat_too_big_reason(static_cast<unsigned long long>(info.st_size), max_size, reason, reason_size);
            errno = EFBIG;
            return nullptr;
        }
        capacity = static_cast<size_t>(info.st_size) + 1;
    }
    // The size and one byte past it, which tells whether the file grew.
    char* data = room.make(capacity);
    size_t used = 0;
    bool too_big = false;
    bool stopped = false;
    while (data != nullptr) {
        if (stop != nullptr && stop()) {
            stopped = true;
            break;
        }
        if (used == capacity) {
            if (capacity > max_size) {
                too_big = true;
                break;
            }
            size_t grown = capacity > max_size / 2 ? max_size + 1 : capacity * 2;
            char* bigger = room.grow(data, used, grown);
            if (bigger == nullptr) break;
            data = bigger;
            capacity = grown;
        }
        const size_t want = stop != nullptr ? std::min(READ_PIECE, capacity - used) : capacity - used;
        size_t got = std::fread(data + used, 1, want, file);
        used += got;
        if (got == 0) break;
    }
    if (stopped) {
        zt_compat_fclose(file);
        room.free(data);
        set_reason(reason, reason_size, ZT_COMPAT_READ_STOPPED);
        errno = ECANCELED;
        return nullptr;
    }
    bool failed = data == nullptr || used == capacity || std::ferror(file) != 0 || used > max_size;
    too_big = too_big || (data != nullptr && used > max_size);
    const int saved = data == nullptr ? ENOMEM : too_big ? EFBIG : errno;
    zt_compat_fclose(file);
    if (failed || too_big) {
        room.free(data);
        if (too_big) {
            zt_compat_too_big_reason(used, max_size, reason, reason_size);
        } else {
            set_read_failure(reason, reason_size, path, saved != 0 ? saved : EIO);
        }
        errno = saved;
        return nullptr;
    }
    data[used] = '\0';
    if (length != nullptr) *length = used;
    return data;
}

int zt_compat_check_size(FILE* file, size_t limit, char* reason, size_t reason_size) {
    limit = std::min(limit, zt_compat_read_ceiling());
    struct stat info {};
    if (file == nullptr || ::fstat(::fileno(file), &info) != 0 || info.st_size < 0 ||
        static_cast<unsigned long long>(info.st_size) <= limit) {
        return 0;
    }
    zt_compat_too_big_reason(static_cast<unsigned long long>(info.st_size), limit, reason, reason_size);
    errno = EFBIG;
    return -1;
}

size_t zt_compat_file_message(char* text, size_t size, const char* before, const char* path, const char* after) {
    if (text == nullptr || size == 0) return 0;
    if (before == nullptr) before = "";
    if (after == nullptr) after = "";
    const std::string name = valid_utf8(path != nullptr ? path : "");
    const size_t fixed = std::strlen(before) + std::strlen(after);
    std::string shown = name;
    if (fixed + name.size() > size - 1) {
        // The path gives way first: its start and its end stay, around "…".
        constexpr std::string_view ELLIPSIS = "\u2026";
        const size_t room = size - 1 > fixed + ELLIPSIS.size() ? size - 1 - fixed - ELLIPSIS.size() : 0;
        const size_t head = zt_utf8_fit(name.data(), name.size(), room / 2);
        size_t tail_start = name.size() - (room - head);
        while (tail_start < name.size() && (static_cast<unsigned char>(name[tail_start]) & 0xC0) == 0x80) tail_start++;
        shown = name.substr(0, head);
        shown += ELLIPSIS;
        shown += name.substr(tail_start);
    }
    std::string whole = before;
    whole += shown;
    whole += after;
    return zt_utf8_copy(text, size, whole.c_str());
}

int zt_compat_check_replaceable(const char* path, char* reason, size_t reason_size) {
    const char* why = zt_compat_not_regular_reason(path);
    set_reason(reason, reason_size, why);
    return why[0] == '\0' ? 0 : -1;
}

int zt_compat_replace_file(const char* path, const void* bytes, size_t size, char* reason, size_t reason_size) {
    set_reason(reason, reason_size, "");
    if (path == nullptr || path[0] == '\0' || (bytes == nullptr && size > 0)) return ZT_COMPAT_REPLACE_REFUSED;
    if (zt_compat_check_replaceable(path, reason, reason_size) != 0) return ZT_COMPAT_REPLACE_REFUSED;
    // A link is followed, so the file it names is replaced and the link stays.
    std::string target = path;
    struct stat link {};
    if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* resolved = ::realpath(path, nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    std::string temporary;
    int lock = -1;
    int descriptor = create_temporary(target, temporary, &lock);
    if (descriptor < 0) return ZT_COMPAT_REPLACE_NO_TEMPORARY;
    bool written = write_all(descriptor, static_cast<const char*>(bytes), size) && ::fsync(descriptor) == 0;
    int cause = written ? 0 : errno;
    bool closed = ::close(descriptor) == 0;
    if (written && !closed) cause = errno;
    if (!written || !closed) {
        ::unlink(temporary.c_str());
        close_lock(lock);
        errno = cause;
        return written ? ZT_COMPAT_REPLACE_CLOSE_FAILED : ZT_COMPAT_REPLACE_WRITE_FAILED;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        cause = errno;
        ::unlink(temporary.c_str());
        close_lock(lock);
        errno = cause;
        return ZT_COMPAT_REPLACE_RENAME_FAILED;
    }
    close_lock(lock);
    return ZT_COMPAT_REPLACED;
}

int zt_compat_write_file_replacing(const char* path, const void* bytes, size_t size) {
    return zt_compat_replace_file(path, bytes, size, nullptr, 0) == ZT_COMPAT_REPLACED ? 0 : -1;
}

const char* zt_compat_read_errno_text(int error) {
    return error == ENOENT ? "o arquivo não existe" : zt_compat_errno_text(error);
}

const char* zt_compat_errno_text(int error) {
    switch (error) {
        case ENOSPC: return "sem espaço no disco";
        case EDQUOT: return "cota de disco esgotada";
        case EACCES:
        case EPERM: return "permissão negada";
        case EROFS: return "o disco é somente leitura";
        case EISDIR: return "é uma pasta";
        case ENOENT: return "a pasta não existe";
        case ENOTDIR: return "parte do caminho não é uma pasta";
        case EIO: return "erro de leitura ou gravação no disco";
        case EFBIG: return "arquivo grande demais para o sistema";
        case ENAMETOOLONG: return "nome longo demais";
        default: return std::strerror(error);
    }
}

}  // extern "C"
