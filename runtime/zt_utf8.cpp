// Formatting into fixed buffers without splitting UTF-8 characters or numbers.
#include "zt_utf8.h"

#include <cstdio>
#include <string>

extern "C" {

// Formats or copies text into a caller's buffer so that a cut falls between characters. The
// formatting path measures first and, only when the text is too long, builds it whole in a
// temporary string to choose the cut; zt_utf8_format merely wraps the va_list form. The copying
// path goes character by character and replaces what it cannot keep.
int zt_utf8_vformat(char* buffer, size_t size, const char* format, va_list args) {
    if (buffer == nullptr) size = 0;
    va_list again;
    // The first vsnprintf uses up args, so the second pass over the whole text needs its own copy.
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
        // With size 6, "ab 12.5" is first cut at 5, after "12"; since ".5" follows, the loop steps
        // back to 3 and leaves "ab ".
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
        // The extra 1 keeps room for the NUL; a piece that does not fit ends the copy and is never
        // split.
        if (out + piece_length + 1 > size) break;
        std::memcpy(buffer + out, piece, piece_length);
        out += piece_length;
        // An ill-formed sequence advances by skip, which is at least 1, so the loop ends.
        p += n != 0 ? n : skip;
    }
    buffer[out] = '\0';
    return out;
}

}  // extern "C"
