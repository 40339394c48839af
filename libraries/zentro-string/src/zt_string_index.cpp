// Letters by position through an index of the text (see zt_string_index.h):
// building an index in one pass, reading a letter through it, and the cache
// that finds an index again by a text value's stamp.
#include "zt_string_index.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zt_string.h"
#include "zt_utf8.h"

namespace {

// Integral doubles inside this bound convert to int64 safely.
constexpr double INT64_SAFE = 9.2e18;

// Stamps come from one counter for the whole process, so that indexes made by
// two caches (two editors) never share a stamp; 0 is never given.
std::atomic<uint32_t> g_last_stamp{0};

uint32_t next_stamp() {
    uint32_t stamp = (g_last_stamp.fetch_add(1, std::memory_order_relaxed) + 1) & ZT_VALUE_STAMP_MASK;
    while (stamp == 0) stamp = (g_last_stamp.fetch_add(1, std::memory_order_relaxed) + 1) & ZT_VALUE_STAMP_MASK;
    return stamp;
}

// The position a block input's number names, truncated toward zero.
int64_t truncated(double x) {
    if (std::isnan(x)) return 0;
    if (x >= INT64_SAFE) return INT64_MAX;
    if (x <= -INT64_SAFE) return INT64_MIN;
    return static_cast<int64_t>(x);
}

// Length of the character that starts at byte i, cut by the end of the text.
inline size_t char_length(const char* text, size_t bytes, size_t i) {
    size_t n = zt_utf8_lead_length(static_cast<unsigned char>(text[i]));
    return n < bytes - i ? n : bytes - i;
}

// How many of the first bytes of a text are below 0x80; *bytes its length.
size_t ascii_start(const char* text, size_t* bytes) {
    const size_t length = std::strlen(text);
    *bytes = length;
    constexpr uint64_t HIGH_BITS = 0x8080808080808080ULL;
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= length; i += sizeof(uint64_t)) {
        uint64_t word = 0;
        std::memcpy(&word, text + i, sizeof word);
        if ((word & HIGH_BITS) != 0) break;
    }
    while (i < length && static_cast<unsigned char>(text[i]) < 0x80) i++;
    return i;
}

// Indexes the text into the slot; false when the marks cannot grow.
bool build(zt_string_index& index, const char* text) {
    index.stamp = 0;
    index.text = text;
    index.ascii = ascii_start(text, &index.bytes);
    index.marks.clear();
    int64_t count = 0;
    try {
        for (size_t i = index.ascii; i < index.bytes; i += char_length(text, index.bytes, i), count++) {
            if (count % static_cast<int64_t>(ZT_STRING_INDEX_STRIDE) == 0) index.marks.push_back(i);
        }
    } catch (const std::bad_alloc&) {
        index.text = nullptr;
        return false;
    }
    index.characters = static_cast<int64_t>(index.ascii) + count;
    return true;
}

// Letter `position` of the indexed text, whose bytes start at `text`.
const char* letter_of(const zt_string_index& index, const char* text, double position, size_t* length) {
    *length = 0;
    const int64_t n = truncated(position);
    if (n < 1 || n > index.characters) return text;
    const auto c = static_cast<size_t>(n - 1);
    if (c < index.ascii) {
        *length = 1;
        return text + c;
    }
    const size_t past = c - index.ascii;
    size_t i = index.marks[past / ZT_STRING_INDEX_STRIDE];
    for (size_t k = past % ZT_STRING_INDEX_STRIDE; k > 0; k--) i += char_length(text, index.bytes, i);
    *length = char_length(text, index.bytes, i);
    return text + i;
}

}  // namespace

const char* zt_string_cached_letter(zt_string_index_cache& cache, zt_value* value, double position, size_t* length) {
    const char* text = value->as.s != nullptr ? value->as.s : "";
    // The spare field's other bit says whether the text is shared; only the stamp is ours.
    const uint32_t stamp = value->spare & ZT_VALUE_STAMP_MASK;
    if (stamp != 0) {
        const zt_string_index& found = cache.slots[stamp % ZT_STRING_INDEX_SLOTS];
        if (found.stamp == stamp && found.text == text) return letter_of(found, text, position, length);
    }
    const uint32_t fresh = next_stamp();
    zt_string_index& slot = cache.slots[fresh % ZT_STRING_INDEX_SLOTS];
    if (!build(slot, text)) {
        value->spare &= ~ZT_VALUE_STAMP_MASK;
        return zt_string_letter_at(text, position, length);
    }
    slot.stamp = fresh;
    value->spare = (value->spare & ~ZT_VALUE_STAMP_MASK) | fresh;
    return letter_of(slot, text, position, length);
}

namespace {

// The index of a shared text kept with the text (zt_value_text_note): the
// same figures as a cached index, the marks after them.
struct letter_note {
    size_t bytes;
    size_t ascii;
    int64_t characters;
    size_t mark_count;
    size_t marks[];
};

// The note of a text's letter index; NULL when memory runs out.
letter_note* make_note(const char* text) {
    zt_string_index index;
    if (!build(index, text)) return nullptr;
    auto* note = static_cast<letter_note*>(std::malloc(sizeof(letter_note) + index.marks.size() * sizeof(size_t)));
    if (note == nullptr) return nullptr;
    note->bytes = index.bytes;
    note->ascii = index.ascii;
    note->characters = index.characters;
    note->mark_count = index.marks.size();
    if (!index.marks.empty()) std::memcpy(note->marks, index.marks.data(), index.marks.size() * sizeof(size_t));
    return note;
}

const letter_note* noted(const zt_value* value) {
    if (value == nullptr || value->tag != ZT_TAG_TEXT || zt_value_text_holders(value) == 0) return nullptr;
    if (void* found = zt_value_text_note(value, ZT_STRING_LETTER_NOTE)) return static_cast<const letter_note*>(found);
    letter_note* note = make_note(value->as.s);
    return note != nullptr && zt_value_text_set_note(value, ZT_STRING_LETTER_NOTE, note) ? note : nullptr;
}

// Where character c (0-based) of a noted text starts; its length in bytes for
// a character past its end.
size_t noted_offset(const letter_note* note, const char* text, int64_t c) {
    if (c >= note->characters) return note->bytes;
    if (static_cast<size_t>(c) < note->ascii) return static_cast<size_t>(c);
    const size_t past = static_cast<size_t>(c) - note->ascii;
    size_t i = note->marks[past / ZT_STRING_INDEX_STRIDE];
    for (size_t k = past % ZT_STRING_INDEX_STRIDE; k > 0; k--) i += char_length(text, note->bytes, i);
    return i;
}

}  // namespace

const char* zt_string_noted_letter(const zt_value* value, double position, size_t* length) {
    const letter_note* note = noted(value);
    if (note == nullptr) return nullptr;
    const char* text = value->as.s;
    *length = 0;
    const int64_t n = truncated(position);
    if (n < 1 || n > note->characters) return text;
    const size_t i = noted_offset(note, text, n - 1);
    *length = char_length(text, note->bytes, i);
    return text + i;
}

void* zt_string_letter_note(const char* text) { return make_note(text != nullptr ? text : ""); }

void zt_string_note_span(const void* note, const char* text, int64_t from, int64_t to, size_t* start, size_t* end) {
    const auto* noted_text = static_cast<const letter_note*>(note);
    if (from < 1) from = 1;
    *start = 0;
    *end = 0;
    if (to < from) return;
    *start = noted_offset(noted_text, text, from - 1);
    *end = noted_offset(noted_text, text, to);
}

bool zt_string_noted_span(const zt_value* value, int64_t from, int64_t to, size_t* start, size_t* end) {
    const letter_note* note = noted(value);
    if (note == nullptr) return false;
    zt_string_note_span(note, value->as.s, from, to, start, end);
    return true;
}

bool zt_string_noted_length(const zt_value* value, int64_t* characters) {
    if (value == nullptr || value->tag != ZT_TAG_TEXT || zt_value_text_holders(value) == 0) return false;
    const auto* note = static_cast<const letter_note*>(zt_value_text_note(value, ZT_STRING_LETTER_NOTE));
    if (note == nullptr) return false;
    *characters = note->characters;
    return true;
}
