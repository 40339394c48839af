// The "zentro-string" block library: UTF-8 texts with 1-based letter positions,
// a letter being one UTF-8 character.
//
// A character's length comes from its lead byte: below 0x80 one byte,
// 110xxxxx two, 1110xxxx three, 11110xxx four, any other byte (a stray
// continuation byte, 0xF8..0xFF) one; a sequence cut by the end of the text
// ends there. Nothing else is validated.
//
// The text functions take NUL-terminated texts (NULL reads as empty) and
// return new malloc'ed texts owned by the caller, NULL only when out of memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_library_header.h"

// Texts made by String.Repeat stop at this many bytes; every other text the
// library makes has the runtime's text bound (zt_text_limit).
inline constexpr size_t ZT_STRING_MAX_BYTES = 1048576;

extern "C" {

const zt_library_descriptor* zt_string_descriptor(void);

// Number of characters.
int64_t zt_string_length(const char* text);
// ASCII letters and the Latin-1 letters U+00C0..U+00FE (two-byte sequences
// after 0xC3) change case; × and ÷ stay, as do ß and ÿ.
char* zt_string_upper(const char* text);
// Characters from..to inclusive; from below 1 counts as 1, to past the end as
// the end; empty when to < from.
char* zt_string_sub(const char* text, int64_t from, int64_t to);
// Letter n (1-based) of the text, as zt_string_sub gives it for n..n, without
// copying: answers where its bytes start and sets *length to their count (0
// when n is below 1 or past the end). The position is a block input's number,
// truncated toward zero. A text whose first n bytes are ASCII is read by
// position; any other is walked from its start.
const char* zt_string_letter_at(const char* text, double position, size_t* length);
// The code point of the first letter, as "código da letra" gives it: 0 for
// an empty text, the lead byte itself when a continuation byte is missing or
// wrong.
int64_t zt_string_code(const char* text);
// The letter whose code point the number truncates to, as "letra do código"
// gives it, written with its NUL into out (5 bytes): the empty text for 0, a
// negative, a surrogate, NaN and anything past U+10FFFF. Answers its bytes.
size_t zt_string_from_code(double number, char* out);
// 1-based character position of the first occurrence of part (a byte search);
// 0 when part is empty or absent.
int64_t zt_string_find(const char* text, const char* part);
// Every non-overlapping occurrence of old, left to right, replaced by new; a
// copy for an empty old. A result that would pass the runtime's text bound
// (zt_text_limit) is not made: NULL, with *cut (when given) set. NULL without
// *cut when memory runs out.
char* zt_string_replace(const char* text, const char* old_part, const char* new_part, bool* cut);
// The same with a bound of `limit` bytes.
char* zt_string_replace_within(const char* text, const char* old_part, const char* new_part, size_t limit, bool* cut);
// Without leading and trailing white space (isspace).
char* zt_string_trim(const char* text);
// Characters in reverse order, each keeping its bytes in order.
char* zt_string_reverse(const char* text);
// After leading white space the text is not empty, strtod reads at least one
// character, and only white space follows ("inf" is a number, "3,5" is not).
bool zt_string_is_number(const char* text);

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_string_type_rows(void);
