// Letters by position in texts that are read many times: an index of one text
// (its length, how many of its first bytes are ASCII, and where every 32nd
// character past them starts) and a small cache of such indexes, found again
// by the stamp a text value carries in its spare field.
//
// A stamp is given to a text value when its text is indexed. Copies of the
// value keep the stamp, as they keep the text's bytes; a value made afresh
// has none. So a value whose stamp and text address match a cached index has
// the text that index was made of, and a letter is read there in time bounded
// by the stride, with no walk from the text's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zt_value.h"

// Characters between two marks of an index.
inline constexpr size_t ZT_STRING_INDEX_STRIDE = 32;
// Texts a cache keeps indexes of at once.
inline constexpr int ZT_STRING_INDEX_SLOTS = 8;

struct zt_string_index {
    uint32_t stamp = 0;          // 0: the slot holds no index
    const char* text = nullptr;  // the indexed text's address, compared only
    size_t bytes = 0;            // its length in bytes
    size_t ascii = 0;            // how many of its first bytes are below 0x80
    int64_t characters = 0;      // its length in characters
    // marks[j]: where character ascii + j * ZT_STRING_INDEX_STRIDE starts (0-based).
    std::vector<size_t> marks;
};

struct zt_string_index_cache {
    zt_string_index slots[ZT_STRING_INDEX_SLOTS];
};

// Letter `position` (1-based, truncated toward zero) of a text value, as
// zt_string_letter_at gives it: where its bytes start, and *length their count
// (0 below 1 or past the end). The value must be a text value; it may be
// stamped (its spare field written) when its text is indexed. A value whose
// stamp and address match an index of the cache is read there; any other is
// indexed in one pass over its bytes, the index taking the slot its new stamp
// names. The marks' room is kept for the next text; when it cannot grow, the
// letter is found by a walk from the start and the value keeps no stamp.
const char* zt_string_cached_letter(zt_string_index_cache& cache, zt_value* text, double position, size_t* length);

// Letter `position` of a shared text value through the index of its text kept
// with the text (made by the first such read, in one pass): as
// zt_string_letter_at gives it. NULL when the value holds no shared text or
// memory runs out (the caller then reads the text as it is).
const char* zt_string_noted_letter(const zt_value* value, double position, size_t* length);
// Letters `from` to `to` (1-based) of a shared text value through the index
// of its text kept with it (made as above), as zt_string_sub cuts them: the
// bytes [*start, *end) of its text. False when the value holds no shared text
// or memory runs out.
bool zt_string_noted_span(const zt_value* value, int64_t from, int64_t to, size_t* start, size_t* end);
// The kind of note (zt_value_text_note) the index of a shared text's letters
// is kept as.
inline constexpr uint32_t ZT_STRING_LETTER_NOTE = 0x4C455452;  // "LETR"
// That note made of a text, to be kept with the text it was made of (on any
// thread: a long text's is made by a parked work); NULL when memory runs out.
void* zt_string_letter_note(const char* text);
// zt_string_noted_span through such a note of the text.
void zt_string_note_span(const void* note, const char* text, int64_t from, int64_t to, size_t* start, size_t* end);
// The character count of a shared text whose index is kept with it; false
// (nothing written) when there is none.
bool zt_string_noted_length(const zt_value* value, int64_t* characters);
