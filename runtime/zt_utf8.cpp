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

size_t zt_utf8_copy_valid(char* buffer, size_t size, const char* text, size_t length) {
    static constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD
    if (buffer == nullptr || size == 0) return 0;
    size_t out = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    const unsigned char* end = p + (text != nullptr ? length : 0);
    while (p < end) {
        size_t skip = 1;
        size_t n = zt_utf8_char_length(p, end, &skip);
        const char* piece = reinterpret_cast<const char*>(p);
        size_t piece_length = n;
        if (n == 0) {
            piece = REPLACEMENT;
            piece_length = sizeof REPLACEMENT - 1;
        } else if (n == 1 && (*p < 0x20 || *p == 0x7F)) {
            piece = " ";
        }
        if (out + piece_length + 1 > size) break;
        std::memcpy(buffer + out, piece, piece_length);
        out += piece_length;
        p += n != 0 ? n : skip;
    }
    buffer[out] = '\0';
    return out;
}

}  // extern "C"
