// Formatting into fixed buffers without splitting UTF-8 characters or numbers.
#include "zt_utf8.h"

#include <cstdio>
#include <string>

extern "C" {

int zt_utf8_vformat(char* buffer, size_t size, const char* format, va_list args) {
    if (buffer == nullptr) size = 0;
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(size > 0 ? buffer : nullptr, size, format, args);
    if (n < 0) {
        if (size > 0) buffer[0] = '\0';
        va_end(again);
        return 0;
    }
    if (size > 0 && static_cast<size_t>(n) >= size) {
        // Cut: the whole text tells whether the cut falls inside a number,
        // which is then left out whole rather than shown shorter.
        std::string whole(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(whole.data(), whole.size(), format, again);
        size_t cut = zt_utf8_fit(whole.data(), static_cast<size_t>(n), size - 1);
        const size_t length = static_cast<size_t>(n);
        const auto digit = [&](size_t at) { return at < length && whole[at] >= '0' && whole[at] <= '9'; };
        const auto separator = [&](size_t at) { return at < length && (whole[at] == '.' || whole[at] == ','); };
        // The bytes on both sides of the cut belong to one number.
        const bool splits = cut > 0 && ((digit(cut - 1) && (digit(cut) || (separator(cut) && digit(cut + 1)))) ||
                                        (cut >= 2 && separator(cut - 1) && digit(cut - 2) && digit(cut)));
        while (splits && cut > 0 && (digit(cut - 1) || (cut >= 2 && separator(cut - 1) && digit(cut - 2)))) cut--;
        std::memcpy(buffer, whole.data(), cut);
        buffer[cut] = '\0';
    }
    va_end(again);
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
