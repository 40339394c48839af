// Texts and numbers as the project writers put them into files: valid UTF-8
// and the shortest number texts. Shared by the JSON, XML and CSV writers and
// the JSON reader; not part of the public project interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_project.h"

// Appends text (at most `length` bytes) with every byte that does not begin a
// valid UTF-8 character replaced by U+FFFD.
void zt_project_append_valid_utf8(zt_project_buffer* buffer, const char* text, size_t length);

// Copies text into a fixed field of `size` bytes: invalid UTF-8 replaced by
// U+FFFD, then cut at a character boundary.
void zt_project_copy_text(char* field, size_t size, const char* text);

// The number a float field stands for in a file: the double nearest the
// float's shortest decimal text (so 0.1f is written as 0.1); 0 for a value
// that is not finite.
double zt_project_float_value(float value);

// The number text of a file: integral values within the integer rule as
// integers, others as the shortest text that reads back to the same double;
// "0" for a value that is not finite. Answers the length; the buffer needs 32 bytes.
size_t zt_project_format_number(double value, char* buffer);

// The length of a text in a fixed field that a caller may have filled to the end.
inline size_t zt_project_field_length(const char* field, size_t size) {
    size_t n = 0;
    while (n < size && field[n] != '\0') n++;
    return n;
}
