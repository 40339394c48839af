// Word helpers: bounded texts built a word at a time.
#include "zt_editor_words.h"

#include <algorithm>
#include <cstring>

#include "zt_utf8.h"

extern "C" {

void zt_editor_append_word(char* buffer, size_t size, size_t* position, const char* word) {
    if (buffer == nullptr || size == 0 || position == nullptr || word == nullptr || word[0] == '\0') return;
    size_t at = std::min(*position, size - 1);
    if (at > 0 && at < size - 1) buffer[at++] = ' ';
    size_t n = zt_utf8_fit(word, std::strlen(word), size - 1 - at);
    std::memcpy(buffer + at, word, n);
    at += n;
    buffer[at] = '\0';
    *position = at;
}

}  // extern "C"
