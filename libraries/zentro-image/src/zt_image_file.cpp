// Files of the image codecs: whole reads, safe saves and error texts.
#include "zt_image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "zt_compat.h"
#include "zt_utf8.h"

namespace {

constexpr size_t READ_CHUNK = 64 * 1024;
constexpr int TEMPORARY_ATTEMPTS = 16;
constexpr int NEW_FILE_MODE = 0666;  // the process umask applies

// Serial numbers of temporary names, so two saves never pick the same one.
std::atomic<unsigned> g_temporary_serial{0};

}  // namespace

bool zt_image_read_file(const char* path, std::vector<unsigned char>* out) {
    out->clear();
    if (path == nullptr) return false;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    bool ok = true;
    for (;;) {
        const size_t used = out->size();
        out->resize(used + READ_CHUNK);
        const size_t n = std::fread(out->data() + used, 1, READ_CHUNK, file);
        out->resize(used + n);
        if (n < READ_CHUNK) {
            if (std::ferror(file)) ok = false;
            break;
        }
    }
    const int saved = errno;
    zt_compat_fclose(file);
    errno = saved;
    return ok;
}

zt_image_write_status zt_image_write_file(const char* path, const unsigned char* data, size_t size) {
    if (path == nullptr || path[0] == '\0') return zt_image_write_status::not_created;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS && fd < 0; attempt++) {
        temporary = std::string(path) + ".~" + std::to_string(getpid()) + "-" +
                    std::to_string(g_temporary_serial.fetch_add(1));
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return zt_image_write_status::not_created;
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        unlink(temporary.c_str());
        return zt_image_write_status::not_created;
    }
    bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fflush(file) != 0 || std::ferror(file)) ok = false;
    if (zt_compat_fclose(file) != 0) ok = false;
    if (!ok) {
        unlink(temporary.c_str());
        return zt_image_write_status::write_failed;
    }
    if (std::rename(temporary.c_str(), path) != 0) {
        unlink(temporary.c_str());
        return zt_image_write_status::not_created;
    }
    return zt_image_write_status::ok;
}

void zt_codec_error_set(char (&text)[ZT_CODEC_ERROR_SIZE], const char* format, ...) {
    va_list args;
    va_start(args, format);
    zt_utf8_vformat(text, sizeof text, format, args);
    va_end(args);
}
