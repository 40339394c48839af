// Letter counts of texts: what "tamanho de" answers.
#pragma once

#include <cstddef>

#include "zt_value.h"

// The letters of a text: its bytes before the NUL that are not UTF-8
// continuation bytes (10xxxxxx), so a malformed byte counts as a letter of
// its own.
inline size_t zt_utf8_letters(const char* text) {
    size_t letters = 0;
    for (const char* p = text; *p != '\0'; p++) {
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) letters++;
    }
    return letters;
}

extern "C" {
// The letters of a value's text as zt_utf8_letters counts them (0 for a value
// that is not a text). A shared text is counted once and the count kept with
// it, beside its note; any thread may ask.
size_t zt_value_text_letters(const zt_value* value);
}
