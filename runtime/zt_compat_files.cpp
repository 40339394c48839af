// The platform layer's file operations: opening only regular files without
// waiting on anything else, whole-file reads, and replacing a file through a
// temporary file beside it.
#include "zt_compat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_utf8.h"

namespace {

constexpr size_t READ_FIRST_CAPACITY = 4096;
constexpr mode_t DEFAULT_UMASK = 022;

// The reason a file of this mode is not read or replaced; "" for a regular file.
const char* reason_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return "é uma pasta, não um arquivo";
    if (S_ISFIFO(mode)) return "é um pipe, não um arquivo";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "é um dispositivo, não um arquivo";
    if (S_ISSOCK(mode)) return "é um socket, não um arquivo";
    return "não é um arquivo comum";
}

void set_reason(char* reason, size_t size, const char* text) {
    if (reason != nullptr && size > 0) zt_utf8_copy(reason, size, text);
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

bool write_all(int descriptor, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(descriptor, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Creates a new temporary file in target's folder, with the target's own mode
// (or the one a new file would get); its name goes to temporary. -1 when none
// can be made.
int create_temporary(const std::string& target, std::string& temporary) {
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    struct stat existing {};
    bool exists = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    // mkstemp itself tries other names while the one it picked exists.
    temporary = folder + ".zentro-salvando-XXXXXX";
    int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) return -1;
    mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~current_umask());
    if (::fchmod(descriptor, mode) != 0) {
        // The file stays private; that loses nothing.
    }
    return descriptor;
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

char* zt_compat_read_regular(const char* path, size_t max_size, size_t* length, char* reason, size_t reason_size) {
    if (length != nullptr) *length = 0;
    // Room for the limit's one extra byte and the NUL.
    max_size = std::min(max_size, SIZE_MAX - 2);
    FILE* file = zt_compat_open_regular(path, reason, reason_size);
    if (file == nullptr) return nullptr;
    // A file that says it is above the limit is refused unread; the size is
    // otherwise a hint: a file that grows while it is read is still read to
    // its end, up to the limit.
    struct stat info {};
    size_t capacity = READ_FIRST_CAPACITY;
    if (::fstat(::fileno(file), &info) == 0 && info.st_size > 0) {
        if (static_cast<unsigned long long>(info.st_size) > max_size) {
            zt_compat_fclose(file);
            set_reason(reason, reason_size, ZT_COMPAT_TOO_BIG);
            errno = EFBIG;
            return nullptr;
        }
        capacity = static_cast<size_t>(info.st_size) + 1;
    }
    char* data = static_cast<char*>(std::malloc(capacity + 1));
    size_t used = 0;
    bool too_big = false;
    while (data != nullptr) {
        if (used == capacity) {
            if (capacity > max_size) {
                too_big = true;
                break;
            }
            size_t grown = capacity > max_size / 2 ? max_size + 1 : capacity * 2;
            char* bigger = static_cast<char*>(std::realloc(data, grown + 1));
            if (bigger == nullptr) break;
            data = bigger;
            capacity = grown;
        }
        size_t got = std::fread(data + used, 1, capacity - used, file);
        used += got;
        if (got == 0) break;
    }
    bool failed = data == nullptr || used == capacity || std::ferror(file) != 0 || used > max_size;
    too_big = too_big || (data != nullptr && used > max_size);
    const int saved = data == nullptr ? ENOMEM : too_big ? EFBIG : errno;
    zt_compat_fclose(file);
    if (failed || too_big) {
        std::free(data);
        if (too_big) set_reason(reason, reason_size, ZT_COMPAT_TOO_BIG);
        errno = saved;
        return nullptr;
    }
    data[used] = '\0';
    if (length != nullptr) *length = used;
    return data;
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
    int descriptor = create_temporary(target, temporary);
    if (descriptor < 0) return ZT_COMPAT_REPLACE_NO_TEMPORARY;
    bool written = write_all(descriptor, static_cast<const char*>(bytes), size) && ::fsync(descriptor) == 0;
    bool closed = ::close(descriptor) == 0;
    if (!written || !closed) {
        ::unlink(temporary.c_str());
        return written ? ZT_COMPAT_REPLACE_CLOSE_FAILED : ZT_COMPAT_REPLACE_WRITE_FAILED;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return ZT_COMPAT_REPLACE_RENAME_FAILED;
    }
    return ZT_COMPAT_REPLACED;
}

int zt_compat_write_file_replacing(const char* path, const void* bytes, size_t size) {
    return zt_compat_replace_file(path, bytes, size, nullptr, 0) == ZT_COMPAT_REPLACED ? 0 : -1;
}

}  // extern "C"
