// The compact JSON writer. Numbers are written in zt_number_text's
// ZT_NUMBER_SHORTEST style, as in every JSON text the system produces.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zt_json.h"
#include "zt_number_text.h"
#include "zt_utf8.h"

namespace {

constexpr size_t INITIAL_BUFFER = 64;
constexpr size_t NUMBER_BUFFER = ZT_NUMBER_TEXT_SIZE;  // room a number is written into
constexpr size_t LONGEST_ESCAPE = 6;  // \u001f
constexpr int PREFETCH_DISTANCE = 8;  // items ahead asked for while walking a container
constexpr int CHILD_PREFETCH = 4;     // first children of the next container asked for

// Escape forms by byte: 0 for bytes written as they are, else the letter after
// the backslash ('u' for the \u00xx form); UTF8_CHECK marks the bytes from 0x80
// up, which start a sequence that is copied when it is well formed and written
// as U+FFFD when it is not.
constexpr char UTF8_CHECK = 'U';
constexpr auto ESCAPES = [] {
    struct Table {
        char c[256] = {};
    } t;
    for (int b = 0; b < 0x20; b++) t.c[b] = 'u';
    for (int b = 0x80; b < 0x100; b++) t.c[b] = UTF8_CHECK;
    t.c[static_cast<unsigned char>('"')] = '"';
    t.c[static_cast<unsigned char>('\\')] = '\\';
    t.c[static_cast<unsigned char>('\n')] = 'n';
    t.c[static_cast<unsigned char>('\r')] = 'r';
    t.c[static_cast<unsigned char>('\t')] = 't';
    return t;
}();

constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr char HEX[] = "0123456789abcdef";
constexpr size_t REPLACEMENT_LENGTH = 3;

// One growable buffer (64 bytes, doubled) that becomes the caller's text.
//
// The writing functions take the cursor and answer the advanced cursor (NULL
// once out of memory), so it stays in a register instead of being reloaded
// after every byte stored.
class Writer {
public:
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() { std::free(buffer_); }

    // The compact text of node, handed to the caller; NULL when out of memory.
    char* write(const zt_json_node* node) {
        char* o = reserve(nullptr, INITIAL_BUFFER);
        if (o == nullptr || (o = write_node(node, o)) == nullptr || (o = reserve(o, 1)) == nullptr) return nullptr;
        *o = '\0';
        char* text = buffer_;
        buffer_ = nullptr;
        return text;
    }

private:
    // A cursor with room for n more bytes (moved when the buffer moves), or
    // NULL when out of memory. A NULL cursor stays NULL.
    char* reserve(char* o, size_t n) {
        if (o != nullptr && static_cast<size_t>(end_ - o) >= n) [[likely]] return o;
        return grow(o, n);
    }

    [[gnu::noinline]] char* grow(char* o, size_t n) {
        if (buffer_ != nullptr && o == nullptr) return nullptr;  // an earlier failure
        size_t length = buffer_ != nullptr ? static_cast<size_t>(o - buffer_) : 0;
        size_t capacity = buffer_ != nullptr ? static_cast<size_t>(end_ - buffer_) : INITIAL_BUFFER;
        while (capacity - length < n) {
            if (capacity > SIZE_MAX / 2) return nullptr;
            capacity *= 2;
        }
        if (buffer_ != nullptr && capacity == static_cast<size_t>(end_ - buffer_)) return o;
        void* buffer = std::realloc(buffer_, capacity);
        if (buffer == nullptr) return nullptr;
        buffer_ = static_cast<char*>(buffer);
        end_ = buffer_ + capacity;
        return buffer_ + length;
    }

    static char* put(char* o, const char* text, size_t n) {
        std::memcpy(o, text, n);
        return o + n;
    }

    // Scalars are written in the loop of their container; only containers
    // cost a call (and a level of recursion).
    [[gnu::always_inline]] inline char* write_node(const zt_json_node* node, char* o) {
        switch (node->kind) {
            case ZT_JSON_NUMBER:
                if ((o = reserve(o, NUMBER_BUFFER)) == nullptr) return nullptr;
                return o + zt_number_text(node->as.number, ZT_NUMBER_SHORTEST, o, NUMBER_BUFFER);
            case ZT_JSON_STRING:
                return write_string(node->as.string, o);
            case ZT_JSON_ARRAY:
                return write_array(node, o);
            case ZT_JSON_OBJECT:
                return write_object(node, o);
            case ZT_JSON_BOOL:
                if ((o = reserve(o, 5)) == nullptr) return nullptr;
                return node->as.boolean ? put(o, "true", 4) : put(o, "false", 5);
            default:
                if ((o = reserve(o, 4)) == nullptr) return nullptr;
                return put(o, "null", 4);
        }
    }

    // Asks for the first children of a container before the walk enters it,
    // so that their cache misses overlap with the work on its siblings.
    static void prefetch_children(const zt_json_node* node) {
        if (node->kind == ZT_JSON_ARRAY) {
            const auto& a = node->as.array;
            for (int i = 0; i < a.count && i < CHILD_PREFETCH; i++) __builtin_prefetch(a.items[i]);
        } else if (node->kind == ZT_JSON_OBJECT) {
            const auto& o = node->as.object;
            for (int i = 0; i < o.count && i < CHILD_PREFETCH; i++) {
                __builtin_prefetch(o.keys[i]);
                __builtin_prefetch(o.values[i]);
            }
        }
    }

    [[gnu::noinline]] char* write_array(const zt_json_node* node, char* o) {
        const auto& a = node->as.array;
        if ((o = reserve(o, 2)) == nullptr) return nullptr;
        *o++ = '[';
        // Most containers are small: ask for all their first items at once, so
        // that their cache misses overlap instead of following one another.
        for (int i = 0; i < a.count && i < PREFETCH_DISTANCE; i++) __builtin_prefetch(a.items[i]);
        for (int i = 0; i < a.count; i++) {
            if (i + PREFETCH_DISTANCE < a.count) __builtin_prefetch(a.items[i + PREFETCH_DISTANCE]);
            if (i + 1 < a.count) prefetch_children(a.items[i + 1]);
            if (i > 0) {
                if ((o = reserve(o, 1)) == nullptr) return nullptr;
                *o++ = ',';
            }
            if ((o = write_node(a.items[i], o)) == nullptr) return nullptr;
        }
        if ((o = reserve(o, 1)) == nullptr) return nullptr;
        *o++ = ']';
        return o;
    }

    [[gnu::noinline]] char* write_object(const zt_json_node* node, char* o) {
        const auto& obj = node->as.object;
        if ((o = reserve(o, 2)) == nullptr) return nullptr;
        *o++ = '{';
        for (int i = 0; i < obj.count && i < PREFETCH_DISTANCE; i++) {
            __builtin_prefetch(obj.keys[i]);
            __builtin_prefetch(obj.values[i]);
        }
        for (int i = 0; i < obj.count; i++) {
            if (i + PREFETCH_DISTANCE < obj.count) {
                __builtin_prefetch(obj.keys[i + PREFETCH_DISTANCE]);
                __builtin_prefetch(obj.values[i + PREFETCH_DISTANCE]);
            }
            if (i + 1 < obj.count) prefetch_children(obj.values[i + 1]);
            if (i > 0) {
                if ((o = reserve(o, 1)) == nullptr) return nullptr;
                *o++ = ',';
            }
            if ((o = write_string(obj.keys[i], o)) == nullptr) return nullptr;
            if ((o = reserve(o, 1)) == nullptr) return nullptr;
            *o++ = ':';
            if ((o = write_node(obj.values[i], o)) == nullptr) return nullptr;
        }
        if ((o = reserve(o, 1)) == nullptr) return nullptr;
        *o++ = '}';
        return o;
    }

    // True when one of the eight bytes of x is below 0x20, a quote, a
    // backslash (the bytes that are written escaped) or from 0x80 up (the
    // bytes of UTF-8 sequences, which are checked).
    static bool word_needs_escape(uint64_t x) {
        constexpr uint64_t ONES = 0x0101010101010101ull;
        constexpr uint64_t HIGHS = 0x8080808080808080ull;
        auto has_zero_byte = [](uint64_t v) { return ((v - ONES) & ~v & HIGHS) != 0; };
        const bool control = ((x - ONES * 0x20) & ~x & HIGHS) != 0;
        return (x & HIGHS) != 0 || control || has_zero_byte(x ^ (ONES * '"')) || has_zero_byte(x ^ (ONES * '\\'));
    }

    // Copies a text of n < 16 bytes that needs no escape, reading and writing
    // only its own bytes (two overlapping words when it has four or more);
    // false, with nothing written, when it needs one.
    static bool copy_short_plain(const unsigned char* p, size_t n, char* o) {
        if (n >= 8) {
            uint64_t head, tail;
            std::memcpy(&head, p, 8);
            std::memcpy(&tail, p + n - 8, 8);
            if (word_needs_escape(head) || word_needs_escape(tail)) return false;
            std::memcpy(o, &head, 8);
            std::memcpy(o + n - 8, &tail, 8);
            return true;
        }
        if (n >= 4) {
            uint32_t head, tail;
            std::memcpy(&head, p, 4);
            std::memcpy(&tail, p + n - 4, 4);
            if (word_needs_escape(head | static_cast<uint64_t>(tail) << 32)) return false;
            std::memcpy(o, &head, 4);
            std::memcpy(o + n - 4, &tail, 4);
            return true;
        }
        for (size_t i = 0; i < n; i++) {
            if (ESCAPES.c[p[i]] != 0) return false;
        }
        std::memcpy(o, p, n);
        return true;
    }

    // Room is kept for one output byte per input byte plus the quotes; an
    // escape, which writes more, reserves again.
    char* write_string(const char* text, char* o) {
        if (text == nullptr) text = "";
        const auto* p = reinterpret_cast<const unsigned char*>(text);
        const size_t length = std::strlen(text);
        if (length > SIZE_MAX - 2 || (o = reserve(o, length + 2)) == nullptr) return nullptr;
        *o++ = '"';
        const unsigned char* end = p + length;
        // Short plain texts, the usual keys and values, in one piece.
        if (length < 16 && copy_short_plain(p, length, o)) {
            o[length] = '"';
            return o + length + 1;
        }
        while (p < end) {
#if defined(__SSE2__)
            // Sixteen bytes at a time: those before the first one to escape (a
            // byte below 0x20, a quote or a backslash) are copied as they are.
            const __m128i last_control = _mm_set1_epi8(0x1F);
            const __m128i quote = _mm_set1_epi8('"');
            const __m128i backslash = _mm_set1_epi8('\\');
            auto special_mask = [&](__m128i bytes) {
                __m128i special = _mm_or_si128(
                    _mm_cmpeq_epi8(_mm_max_epu8(bytes, last_control), last_control),
                    _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
                // Bytes from 0x80 up have their top bit set: UTF-8 to check.
                return static_cast<unsigned>(_mm_movemask_epi8(special) | _mm_movemask_epi8(bytes));
            };
            unsigned mask = 0;
            while (end - p >= 16) {
                __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
                mask = special_mask(bytes);
                if (mask != 0) break;
                o += 16;
                p += 16;
            }
            if (mask != 0) {
                // The bytes before the escaped one were stored with the block.
                const auto plain = static_cast<unsigned>(__builtin_ctz(mask));
                o += plain;
                p += plain;
            } else {
                // A tail shorter than sixteen bytes of a text that has sixteen:
                // the text's last sixteen bytes when the ones before p among
                // them were written one for one (none escaped), so that they
                // are stored again unchanged; then up to the first byte to escape.
                const auto left = static_cast<size_t>(end - p);
                if (left > 0 && length >= 16) {
                    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
                    const unsigned window = special_mask(bytes);
                    const auto before = static_cast<unsigned>(16 - left);
                    if ((window & ((1u << before) - 1)) == 0) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(o - before), bytes);
                        const unsigned tail_mask = window >> before;
                        const size_t plain = tail_mask != 0 ? static_cast<size_t>(__builtin_ctz(tail_mask)) : left;
                        o += plain;
                        p += plain;
                    }
                }
                if (p == end) break;
            }
#endif
            unsigned char c = *p;
            char form = ESCAPES.c[c];
            if (form == 0) {
                *o++ = static_cast<char>(c);
                p++;
                continue;
            }
            if (form == UTF8_CHECK) {
                size_t skip = 0;
                const size_t n = zt_utf8_char_length(p, end, &skip);
                if (n > 0) {
                    // One byte out per byte in: within the room already kept.
                    std::memcpy(o, p, n);
                    o += n;
                    p += n;
                    continue;
                }
                p += skip;
                if ((o = reserve(o, REPLACEMENT_LENGTH + static_cast<size_t>(end - p) + 1)) == nullptr) return nullptr;
                o = put(o, REPLACEMENT, REPLACEMENT_LENGTH);
                continue;
            }
            if ((o = reserve(o, LONGEST_ESCAPE + static_cast<size_t>(end - p) + 1)) == nullptr) return nullptr;
            o[0] = '\\';
            o[1] = form;
            if (form == 'u') {
                o[2] = '0';
                o[3] = '0';
                o[4] = HEX[c >> 4];
                o[5] = HEX[c & 0xF];
                o += 6;
            } else {
                o += 2;
            }
            p++;
        }
        *o++ = '"';
        return o;
    }

    char* buffer_ = nullptr;
    char* end_ = nullptr;
};

// The start of a node's compact text in a caller's buffer, byte for byte what
// Writer gives, stopping at the buffer's end: a preview of a tree of millions
// of items costs what the preview holds.
class StartWriter {
public:
    StartWriter(char* buffer, size_t room) : o_(buffer), end_(buffer + room) {}

    char* cursor() const { return o_; }

    // False once the buffer is full (the rest is not written).
    bool node(const zt_json_node* node) {
        switch (node->kind) {
            case ZT_JSON_NUMBER: {
                char number[NUMBER_BUFFER];
                const int length = zt_number_text(node->as.number, ZT_NUMBER_SHORTEST, number, sizeof number);
                return put(number, static_cast<size_t>(length));
            }
            case ZT_JSON_STRING:
                return string(node->as.string);
            case ZT_JSON_ARRAY: {
                const auto& a = node->as.array;
                if (!put("[", 1)) return false;
                for (int i = 0; i < a.count; i++) {
                    if ((i > 0 && !put(",", 1)) || !this->node(a.items[i])) return false;
                }
                return put("]", 1);
            }
            case ZT_JSON_OBJECT: {
                const auto& obj = node->as.object;
                if (!put("{", 1)) return false;
                for (int i = 0; i < obj.count; i++) {
                    if ((i > 0 && !put(",", 1)) || !string(obj.keys[i]) || !put(":", 1) ||
                        !this->node(obj.values[i])) {
                        return false;
                    }
                }
                return put("}", 1);
            }
            case ZT_JSON_BOOL:
                return node->as.boolean ? put("true", 4) : put("false", 5);
            default:
                return put("null", 4);
        }
    }

private:
    bool put(const char* text, size_t n) {
        const auto room = static_cast<size_t>(end_ - o_);
        const size_t kept = std::min(n, room);
        std::memcpy(o_, text, kept);
        o_ += kept;
        return kept == n;
    }

    // Walks the text without measuring it first: a long text costs only the
    // bytes that fit.
    bool string(const char* text) {
        if (!put("\"", 1)) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
        while (*p != 0) {
            const unsigned char c = *p;
            const char form = ESCAPES.c[c];
            if (form == 0) {
                if (!put(reinterpret_cast<const char*>(p), 1)) return false;
                p++;
            } else if (form == UTF8_CHECK) {
                const unsigned char* window = p + strnlen(reinterpret_cast<const char*>(p), 4);
                size_t skip = 0;
                const size_t n = zt_utf8_char_length(p, window, &skip);
                if (n > 0) {
                    if (!put(reinterpret_cast<const char*>(p), n)) return false;
                    p += n;
                } else {
                    if (!put(REPLACEMENT, REPLACEMENT_LENGTH)) return false;
                    p += skip;
                }
            } else {
                char escape[LONGEST_ESCAPE] = {'\\', form};
                size_t length = 2;
                if (form == 'u') {
                    escape[2] = '0';
                    escape[3] = '0';
                    escape[4] = HEX[c >> 4];
                    escape[5] = HEX[c & 0xF];
                    length = 6;
                }
                if (!put(escape, length)) return false;
                p++;
            }
        }
        return put("\"", 1);
    }

    char* o_;
    char* end_;
};

}  // namespace

extern "C" {

char* zt_json_to_text(const zt_json_node* node) {
    static const zt_json_node NULL_NODE{};
    Writer writer;
    return writer.write(node != nullptr ? node : &NULL_NODE);
}

bool zt_json_text_start(const zt_json_node* node, char* buffer, size_t size) {
    static const zt_json_node NULL_NODE{};
    if (buffer == nullptr || size == 0) return false;
    StartWriter writer(buffer, size - 1);
    const bool whole = writer.node(node != nullptr ? node : &NULL_NODE);
    const auto written = static_cast<size_t>(writer.cursor() - buffer);
    buffer[written] = '\0';
    // A cut may have split a character: keep only whole ones.
    if (!whole) zt_utf8_mend_cut(buffer, written, written + 1);
    return whole;
}

}  // extern "C"
