// Formatting into fixed buffers without splitting UTF-8 characters.
#include "zt_utf8.h"

#include <cstdio>

extern "C" {

int zt_utf8_vformat(char* buffer, size_t size, const char* format, va_list args) {
    if (buffer == nullptr) size = 0;
    int n = std::vsnprintf(size > 0 ? buffer : nullptr, size, format, args);
    if (n < 0) {
        if (size > 0) buffer[0] = '\0';
        return 0;
    }
    if (size > 0) zt_utf8_mend_cut(buffer, std::strlen(buffer), static_cast<size_t>(n));
    return n;
}

int zt_utf8_format(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = zt_utf8_vformat(buffer, size, format, args);
    va_end(args);
    return n;
}

}  // extern "C"
