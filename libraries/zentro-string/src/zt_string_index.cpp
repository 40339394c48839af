// Letters by position through an index of the text (see zt_string_index.h):
// building an index in one pass, reading a letter through it, and the cache
// that finds an index again by a text value's stamp.
#include "zt_string_index.h"

#include <atomic>
#include <cmath>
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
    uint32_t stamp = g_last_stamp.fetch_add(1, std::memory_order_relaxed) + 1;
    while (stamp == 0) stamp = g_last_stamp.fetch_add(1, std::memory_order_relaxed) + 1;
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
    const uint32_t stamp = value->spare;
    if (stamp != 0) {
        const zt_string_index& found = cache.slots[stamp % ZT_STRING_INDEX_SLOTS];
        if (found.stamp == stamp && found.text == text) return letter_of(found, text, position, length);
    }
    const uint32_t fresh = next_stamp();
    zt_string_index& slot = cache.slots[fresh % ZT_STRING_INDEX_SLOTS];
    if (!build(slot, text)) {
        value->spare = 0;
        return zt_string_letter_at(text, position, length);
    }
    slot.stamp = fresh;
    value->spare = fresh;
    return letter_of(slot, text, position, length);
}
