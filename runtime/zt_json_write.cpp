// The compact JSON writer and the number format shared by every JSON text the
// system produces.
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zt_json.h"
#include "zt_utf8.h"

namespace {

constexpr size_t INITIAL_BUFFER = 64;
constexpr size_t NUMBER_BUFFER = 48;  // room a number is written into; the longest text is 24 bytes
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

// 10^0 .. 10^19, every power of ten a 64-bit integer holds.
constexpr auto POWERS_OF_TEN = [] {
    std::array<uint64_t, 20> powers{};
    powers[0] = 1;
    for (size_t i = 1; i < powers.size(); i++) powers[i] = powers[i - 1] * 10;
    return powers;
}();
// The fixed-notation path serves magnitudes in [1e-3, 1e15): there fixed
// notation is never longer than the exponent form.
constexpr double FIXED_MIN = 1e-3;
constexpr double FIXED_LIMIT = 1e15;
constexpr int FIXED_MIN_EXPONENT = -3;
// The scaled value gets 17 or 18 integer digits: its rounding interval is
// wider than 1 and it still fits 64 bits.
constexpr int SCALED_DIGITS = 17;

using uint128 = unsigned __int128;

// Numbers are assembled in blocks of this many bytes: more than the 20 digits of
// a 64-bit integer. A number text is at most 24 bytes, but copying whole blocks
// writes past its end, within NUMBER_BUFFER.
constexpr int DIGIT_BLOCK = 24;
static_assert(NUMBER_BUFFER >= 1 + 16 + 1 + DIGIT_BLOCK, "room for the block copies of a fixed-notation number");

// The eight decimal digits of x < 10^8, leading zeros included, as the
// bytes of a word in writing order: each step splits every lane of the
// previous one in two (4 + 4 digits, then 2 + 2, then 1 + 1) with a
// multiplication by the divisor's reciprocal, all lanes at once.
inline uint64_t eight_digits(uint32_t x) {
    const uint64_t y = x;
    const uint64_t high4 = (y * 109951163ull) >> 40;  // x / 10^4
    const uint64_t fours = high4 | (y - high4 * 10000) << 32;
    const uint64_t high2 = ((fours * 10486) >> 20) & 0x0000007F0000007Full;  // each lane / 100
    const uint64_t twos = high2 | (fours - high2 * 100) << 16;
    const uint64_t high1 = ((twos * 103) >> 10) & 0x000F000F000F000Full;  // each lane / 10
    const uint64_t ones = high1 | (twos - high1 * 10) << 8;
    uint64_t text = ones + 0x3030303030303030ull;
    if constexpr (std::endian::native == std::endian::big) text = __builtin_bswap64(text);
    return text;
}

// How many decimal digits value has (1 for 0).
inline int digit_count(uint64_t value) {
    const int guess = ((64 - __builtin_clzll(value | 1)) * 1233) >> 12;  // bits * log10(2)
    const int count = guess + (value >= POWERS_OF_TEN[static_cast<size_t>(guess)] ? 1 : 0);
    return count > 0 ? count : 1;
}

// Writes the decimal digits of value so that they end just before end, and
// answers the first. Writes whole blocks of eight digits, leading zeros
// included, within the DIGIT_BLOCK bytes before end.
inline char* write_digits_backward(uint64_t value, char* end) {
    constexpr uint64_t E8 = 100000000ull;
    constexpr uint64_t E16 = E8 * E8;
    static_assert(DIGIT_BLOCK >= 24, "room for three blocks of eight digits");
    const int count = digit_count(value);
    if (value < E8) {
        const uint64_t low = eight_digits(static_cast<uint32_t>(value));
        std::memcpy(end - 8, &low, 8);
    } else if (value < E16) {
        const uint64_t words[2] = {eight_digits(static_cast<uint32_t>(value / E8)),
                                   eight_digits(static_cast<uint32_t>(value % E8))};
        std::memcpy(end - 16, words, sizeof words);
    } else {
        const uint64_t top = value / E16;
        const uint64_t rest = value - top * E16;
        const uint64_t words[3] = {eight_digits(static_cast<uint32_t>(top)),
                                   eight_digits(static_cast<uint32_t>(rest / E8)),
                                   eight_digits(static_cast<uint32_t>(rest % E8))};
        std::memcpy(end - 24, words, sizeof words);
    }
    return end - count;
}

// The shortest text that reads back to a non-integral number whose magnitude
// lies in [1e-3, 1e15), in fixed notation; 0 when the number is outside that
// range (the caller then uses the general routine, std::to_chars).
//
// std::to_chars writes the same text for every such number, but more slowly:
// the NumberText pair in bench/json_bench.cpp keeps the comparison.
//
// Exact integer arithmetic: with |number| = f * 2^e, the scaled value
// v = |number| * 10^k has 17 or 18 integer digits, and every real in
// [v - 10^k*2^(e-1), v + 10^k*2^(e-1)] (a quarter below when f is a power of
// two; bounds included when f is even) reads back to the number. Over the
// common denominator 2^(2-e) all three are exact 128-bit integers. The
// shortest text is the multiple of the largest power of ten inside that
// interval, the one nearest v when there are several (ties to even).
size_t write_fixed_shortest(double number, char* out) {
    double magnitude = std::fabs(number);
    if (!(magnitude >= FIXED_MIN && magnitude < FIXED_LIMIT)) return 0;
    auto bits = std::bit_cast<uint64_t>(magnitude);
    const int binary_exponent = static_cast<int>(bits >> 52) - 1023;
    // floor(binary_exponent * log10(2)): the decimal exponent or one less.
    int decade = (binary_exponent * 78913) >> 18;
    if (decade < FIXED_MIN_EXPONENT) decade = FIXED_MIN_EXPONENT;
    const int k = SCALED_DIGITS - 1 - decade;  // 2..19

    const uint64_t hidden = 1ull << 52;
    const uint64_t f = (bits & (hidden - 1)) | hidden;
    const int shift = 2 - (binary_exponent - 52);  // 5..64
    const uint128 scale = POWERS_OF_TEN[k];
    const uint128 below = f == hidden ? 1 : 2;
    const uint128 v = static_cast<uint128>(4 * f) * scale;
    const uint128 upper = static_cast<uint128>(4 * f + 2) * scale;
    const uint128 lower = (static_cast<uint128>(4 * f) - below) * scale;
    const uint128 fraction_mask = (static_cast<uint128>(1) << shift) - 1;
    const bool inclusive = (f & 1) == 0;

    auto hi = static_cast<uint64_t>(upper >> shift);
    if (!inclusive && (upper & fraction_mask) == 0) hi--;
    auto lo = static_cast<uint64_t>(lower >> shift);
    if (!inclusive || (lower & fraction_mask) != 0) lo++;
    const auto whole = static_cast<uint64_t>(v >> shift);

    // Drop the most trailing digits that still leave a multiple inside
    // [lo, hi]: steps of 8, 4, 2 and 1 digits, the whole part alongside.
    int t = 0;
    uint64_t quotient = whole;
    auto drop = [&](uint64_t power, int count) {
        uint64_t next_hi = hi / power;
        uint64_t next_lo = (lo + power - 1) / power;
        if (next_hi < next_lo) return false;
        hi = next_hi;
        lo = next_lo;
        quotient /= power;
        t += count;
        return true;
    };
    while (drop(100000000ull, 8)) {
    }
    drop(10000ull, 4);
    drop(100ull, 2);
    drop(10ull, 1);

    uint64_t digits_value = lo;
    if (lo != hi) {
        uint64_t q = quotient;
        uint64_t r = whole - q * POWERS_OF_TEN[t];
        // Twice the distance past q*10^t against 10^t, over the denominator 2^shift.
        uint128 twice = (static_cast<uint128>(r) << (shift + 1)) + ((v & fraction_mask) << 1);
        uint128 unit = static_cast<uint128>(POWERS_OF_TEN[t]) << shift;
        if (twice > unit || (twice == unit && (q & 1) != 0)) q++;
        digits_value = q < lo ? lo : q > hi ? hi : q;
    }
    const int point = t - k;  // the power of ten of the last digit; negative for a non-integral number
    if (point >= 0) return 0;

    // The digits, with zeros before them when the number is below 1, then the
    // point placed by copying in fixed-size blocks (NUMBER_BUFFER leaves room).
    char digits[DIGIT_BLOCK * 2];
    std::memset(digits, '0', DIGIT_BLOCK);
    const char* first = write_digits_backward(digits_value, digits + DIGIT_BLOCK);
    const int fraction_digits = -point;
    if (digits + DIGIT_BLOCK - first <= fraction_digits) first = digits + DIGIT_BLOCK - fraction_digits - 1;
    const int whole_digits = static_cast<int>(digits + DIGIT_BLOCK - first) - fraction_digits;
    char* o = out;
    if (number < 0) *o++ = '-';
    std::memcpy(o, first, DIGIT_BLOCK);
    o[whole_digits] = '.';
    std::memcpy(o + whole_digits + 1, first + whole_digits, DIGIT_BLOCK);
    return static_cast<size_t>(o + whole_digits + 1 + fraction_digits - out);
}

// Writes the number into out (at least NUMBER_BUFFER bytes, no NUL) and
// answers its length.
size_t format_number(double number, char* out) {
    if (number > -ZT_INTEGER_LIMIT && number < ZT_INTEGER_LIMIT) {
        auto integer = static_cast<long long>(number);
        if (static_cast<double>(integer) == number) {  // -0 is written as 0
            char digits[DIGIT_BLOCK * 2];
            uint64_t magnitude = integer < 0 ? 0 - static_cast<uint64_t>(integer) : static_cast<uint64_t>(integer);
            const char* first = write_digits_backward(magnitude, digits + DIGIT_BLOCK);
            char* o = out;
            if (integer < 0) *o++ = '-';
            std::memcpy(o, first, DIGIT_BLOCK);
            return static_cast<size_t>(o + (digits + DIGIT_BLOCK - first) - out);
        }
        if (size_t length = write_fixed_shortest(number, out)) return length;
    }
    if (!std::isfinite(number)) {
        std::memcpy(out, "null", 4);
        return 4;
    }
    return static_cast<size_t>(std::to_chars(out, out + NUMBER_BUFFER, number).ptr - out);
}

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
                return o + format_number(node->as.number, o);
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
                return put(number, format_number(node->as.number, number));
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

int zt_json_format_number(double number, char* buffer, size_t size) {
    char text[NUMBER_BUFFER];
    size_t length = format_number(number, text);
    if (buffer != nullptr && size > 0) {
        size_t n = length < size - 1 ? length : size - 1;
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    }
    return static_cast<int>(length);
}

}  // extern "C"
