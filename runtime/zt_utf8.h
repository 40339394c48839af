// UTF-8 texts: checking and decoding characters, and cutting texts at byte
// limits without splitting a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The byte count (1 to 4) a lead byte announces; 1 for a byte that starts no
// sequence (a continuation byte or 0xF8..0xFF).
inline size_t zt_utf8_lead_length(unsigned char lead) {
    return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
}

// The length (1 to 4) of the well-formed UTF-8 character at p, p < end, or 0
// when the bytes there are ill-formed: a stray or invalid lead byte, an
// overlong form, a surrogate, a code point past U+10FFFF, or a sequence cut by
// end. Then *skip (when not NULL) is the length of the longest start of a
// sequence that could still have become well formed (at least 1): the bytes
// one U+FFFD stands for.
inline size_t zt_utf8_char_length(const unsigned char* p, const unsigned char* end, size_t* skip = nullptr) {
    const unsigned lead = p[0];
    if (lead < 0x80) return 1;
    size_t need = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        if (skip != nullptr) *skip = 1;
        return 0;
    }
    for (size_t i = 1; i < need; i++) {
        const unsigned lo = i == 1 ? low : 0x80u;
        const unsigned hi = i == 1 ? high : 0xBFu;
        if (p + i >= end || p[i] < lo || p[i] > hi) {
            if (skip != nullptr) *skip = i;
            return 0;
        }
    }
    return need;
}

// The code point of the well-formed character at p, p < end, in *cp, and its
// length (1 to 4); 0 when the bytes there are ill-formed (see
// zt_utf8_char_length).
inline size_t zt_utf8_decode(const unsigned char* p, const unsigned char* end, uint32_t* cp) {
    const size_t n = zt_utf8_char_length(p, end);
    static constexpr unsigned char LEAD_BITS[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    if (n == 0) return 0;
    uint32_t value = p[0] & LEAD_BITS[n];
    for (size_t i = 1; i < n; i++) value = value << 6 | (p[i] & 0x3Fu);
    *cp = value;
    return n;
}

// The largest length <= limit at which text[0..len) can be cut without splitting
// a UTF-8 sequence. `length` is the text's full byte length.
// Ill-formed bytes are cut like single characters: a run of stray
// continuation bytes is never stepped back over whole.
inline size_t zt_utf8_fit(const char* text, size_t length, size_t limit) {
    if (length <= limit) return length;
    // Step back over at most three continuation bytes to the lead byte of the
    // character that crosses the limit; a cut there keeps it whole.
    size_t start = limit;
    while (start > 0 && limit - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) start--;
    const auto lead = static_cast<unsigned char>(text[start]);
    if (start < limit && lead >= 0xC0 && start + zt_utf8_lead_length(lead) > limit) return start;
    return limit;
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
    // Stray continuation bytes (more than three in a row, or at the start)
    // are no character to keep whole and stay as they are.
    size_t start = written;
    while (start > 0 && written - start < 3 && (static_cast<unsigned char>(buffer[start - 1]) & 0xC0) == 0x80) start--;
    if (start == 0) return;
    const auto lead = static_cast<unsigned char>(buffer[start - 1]);
    if (lead >= 0xC0 && written - (start - 1) < zt_utf8_lead_length(lead)) buffer[start - 1] = '\0';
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

// snprintf and vsnprintf that never leave half a UTF-8 character, nor part
// of a number (a run of digits, with '.' or ',' between digits), at the cut:
// a number the cut would split is left out whole. Answer the full length like
// snprintf (0 on a format error); a NULL buffer or size 0 only measures.
int zt_utf8_format(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int zt_utf8_vformat(char* buffer, size_t size, const char* format, va_list args);

// Copies `length` bytes of text from the system (a loader's or a library's
// message) into buffer (capacity `size`, including the NUL) as valid UTF-8:
// each ill-formed sequence becomes U+FFFD and each control character a
// space; the copy is cut at a character boundary. Answers the bytes written.
size_t zt_utf8_copy_valid(char* buffer, size_t size, const char* text, size_t length);

}  // extern "C"
