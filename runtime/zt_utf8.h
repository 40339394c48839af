// Cutting UTF-8 texts at byte limits without splitting a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The largest length <= limit at which text[0..len) can be cut without splitting
// a UTF-8 sequence. `length` is the text's full byte length.
inline size_t zt_utf8_fit(const char* text, size_t length, size_t limit) {
    if (length <= limit) return length;
    size_t cut = limit;
    // Step back over continuation bytes to the start of the character that crosses the limit.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;
    return cut;
}

// Copies text into buffer (capacity `size`, including the NUL), cut at a UTF-8
// boundary. Answers the number of bytes copied. Does nothing for size 0. The
// text may lie in the buffer itself.
inline size_t zt_utf8_copy(char* buffer, size_t size, const char* text) {
    if (buffer == nullptr || size == 0) return 0;
    if (text == nullptr) text = "";
    size_t n = zt_utf8_fit(text, std::strlen(text), size - 1);
    std::memmove(buffer, text, n);
    buffer[n] = '\0';
    return n;
}

// After a snprintf-style call cut a text at `written` bytes (the buffer holds
// `written` bytes and a NUL), drops a trailing partial UTF-8 sequence. `full`
// is the length the whole text would have had.
inline void zt_utf8_mend_cut(char* buffer, size_t written, size_t full) {
    if (buffer == nullptr || full <= written) return;
    // The text was cut: the byte at `written` in the full text is unknown, but a
    // character is whole only if its lead byte's length fits before the cut.
    size_t start = written;
    while (start > 0 && (static_cast<unsigned char>(buffer[start - 1]) & 0xC0) == 0x80) start--;
    if (start == 0) {
        buffer[0] = '\0';
        return;
    }
    unsigned char lead = static_cast<unsigned char>(buffer[start - 1]);
    size_t need = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (written - (start - 1) < need) buffer[start - 1] = '\0';
}

// Writes the code point (at most U+10FFFF, not a surrogate) as 1 to 4 UTF-8
// bytes at out; answers the byte after them.
inline char* zt_utf8_put(char* out, uint32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | cp >> 6);
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | cp >> 12);
        *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | cp >> 18);
        *out++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

#include <cstdarg>

extern "C" {

// snprintf and vsnprintf that never leave half a UTF-8 character at the cut.
// Answer the full length like snprintf (0 on a format error); a NULL buffer or
// size 0 only measures.
int zt_utf8_format(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int zt_utf8_vformat(char* buffer, size_t size, const char* format, va_list args);

}  // extern "C"
