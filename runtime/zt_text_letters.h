// Letter counts of texts: what "tamanho de" answers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zt_value.h"

// The letters of a text: its bytes before the NUL that are not UTF-8
// continuation bytes (10xxxxxx), so a malformed byte counts as a letter of
// its own.
// Eight bytes at a time: a continuation byte has its top bit set and the
// next one clear, and the shift cannot carry a bit from one byte into
// another's top bit.
inline size_t zt_utf8_letters(const char* text) {
    const size_t length = std::strlen(text);
    size_t continuations = 0;
    size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, text + at, 8);
        continuations += static_cast<size_t>(std::popcount(word & ~(word << 1) & 0x8080808080808080ULL));
    }
    for (; at < length; at++) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continuations++;
    }
    return length - continuations;
}

extern "C" {
// The letters of a value's text as zt_utf8_letters counts them (0 for a value
// that is not a text). A shared text is counted once and the count kept with
// it, beside its note; any thread may ask.
size_t zt_value_text_letters(const zt_value* value);
}
