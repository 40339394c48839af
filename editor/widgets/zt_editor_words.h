// Word helpers: bounded texts built a word at a time.
#pragma once

#include <cstddef>

extern "C" {

// Appends a word to a bounded text, one blank before it unless the text is
// empty; the word is cut at a character boundary where the room ends.
void zt_editor_append_word(char* buffer, size_t size, size_t* position, const char* word);

}  // extern "C"
