// The platform layer's file operations: opening only regular files without
// waiting on anything else, whole-file reads, and replacing a file through a
// temporary file beside it.
#include "zt_compat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_utf8.h"

namespace {

constexpr size_t READ_FIRST_CAPACITY = 4096;
constexpr mode_t NEW_FILE_MODE = 0644;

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

}  // namespace

extern "C" {

const char* zt_compat_not_regular_reason(const char* path) {
    struct stat info {};
    if (path == nullptr || path[0] == '\0' || ::stat(path, &info) != 0) return "";
    return reason_of_mode(info.st_mode);
}

FILE* zt_compat_open_regular(const char* path, char* reason, size_t reason_size) {
    set_reason(reason, reason_size, "");
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return nullptr;
    }
    // Checked before the open, so that a device is never opened at all, and
    // again on the descriptor, for a path that changed in between; the open
    // itself does not wait for a pipe's writer.
    const char* before = zt_compat_not_regular_reason(path);
    if (before[0] != '\0') {
        set_reason(reason, reason_size, before);
        errno = EINVAL;
        return nullptr;
    }
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        set_reason(reason, reason_size, reason_of_mode(info.st_mode));
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

char* zt_compat_read_regular(const char* path, size_t max_size, size_t* length, char* reason, size_t reason_size) {
    if (length != nullptr) *length = 0;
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
            set_reason(reason, reason_size, "arquivo grande demais");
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
    zt_compat_fclose(file);
    if (failed || too_big) {
        std::free(data);
        if (too_big) set_reason(reason, reason_size, "arquivo grande demais");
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
    if (path == nullptr || path[0] == '\0' || (bytes == nullptr && size > 0)) return -1;
    if (zt_compat_check_replaceable(path, reason, reason_size) != 0) return -1;
    std::string temporary = std::string(path) + ".tmp-XXXXXX";
    int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) return -1;
    struct stat existing {};
    ::fchmod(descriptor, ::stat(path, &existing) == 0 ? (existing.st_mode & 07777) : NEW_FILE_MODE);
    FILE* file = ::fdopen(descriptor, "wb");
    if (file == nullptr) {
        ::close(descriptor);
        ::unlink(temporary.c_str());
        return -1;
    }
    bool ok = size == 0 || std::fwrite(bytes, 1, size, file) == size;
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), path) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok ? 0 : -1;
}

int zt_compat_write_file_replacing(const char* path, const void* bytes, size_t size) {
    return zt_compat_replace_file(path, bytes, size, nullptr, 0);
}

}  // extern "C"
