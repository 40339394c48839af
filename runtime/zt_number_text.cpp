// Numbers as text: the styles of zt_number_text, and the exact shortest
// round-trip writer behind ZT_NUMBER_SHORTEST, which every JSON text uses.
#include "zt_number_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_utf8.h"
#include "zt_value.h"

namespace {

constexpr size_t NUMBER_BUFFER = ZT_NUMBER_TEXT_SIZE;  // room a number is written into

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

// "%g" with the fewest significant digits that read back to the number;
// "%.17g" when none does (NaN).
size_t format_round_trip(double number, char* out) {
    int length = std::snprintf(out, NUMBER_BUFFER, "%.17g", number);
    for (int digits = 1; digits <= 17; digits++) {
        char shorter[NUMBER_BUFFER];
        int n = std::snprintf(shorter, sizeof shorter, "%.*g", digits, number);
        if (std::strtod(shorter, nullptr) == number) {
            std::memcpy(out, shorter, static_cast<size_t>(n) + 1);
            return static_cast<size_t>(n);
        }
    }
    return static_cast<size_t>(length);
}

// The text of number in style, written into out (NUMBER_BUFFER bytes) with
// its NUL; answers its length.
size_t format_style(double number, zt_number_style style, char* out) {
    switch (style) {
        case ZT_NUMBER_SHORTEST: {
            size_t length = format_number(number, out);
            out[length] = '\0';
            return length;
        }
        case ZT_NUMBER_VALUE:
            return static_cast<size_t>(std::snprintf(out, NUMBER_BUFFER, "%.15g", number));
        case ZT_NUMBER_ROUND_TRIP: return format_round_trip(number, out);
        case ZT_NUMBER_GENERAL:
        default: return static_cast<size_t>(std::snprintf(out, NUMBER_BUFFER, "%g", number));
    }
}

}  // namespace

extern "C" {

int zt_number_text(double number, zt_number_style style, char* buffer, size_t size) {
    if (buffer != nullptr && size >= NUMBER_BUFFER) return static_cast<int>(format_style(number, style, buffer));
    char text[NUMBER_BUFFER];
    const size_t length = format_style(number, style, text);
    if (buffer == nullptr || size == 0) return static_cast<int>(length);
    if (length < size) {
        std::memcpy(buffer, text, length + 1);
        return static_cast<int>(length);
    }
    return zt_utf8_format(buffer, size, "%s", text);
}

}  // extern "C"
