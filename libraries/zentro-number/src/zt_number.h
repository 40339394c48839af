// The "zentro-number" block library: mathematical functions with angles in
// degrees, rounding to decimals, number formatting, tests (even, prime,
// integer), conversion from text and number bases.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_library_header.h"

extern "C" {

const zt_library_descriptor* zt_number_descriptor(void);

// x rounded to `places` decimals (clamped to 0..12), halves away from zero.
// A value too large to carry that many decimals comes back unchanged.
double zt_number_round_to(double x, int places);
// The text of x with `places` decimals (at most 12); a negative `places`
// writes up to 10 decimals without trailing zeros ("2.5", "3"). snprintf-style:
// answers the length of the whole text, the buffer gets at most size-1 bytes
// and a NUL; a NULL buffer or size 0 only measures.
int zt_number_format(double x, int places, char* buffer, size_t size);
// Whether n is prime. Exact for every 64-bit n: trial division by the 6k±1
// wheel up to 1,000 (at most about 330 divisions), then a deterministic
// Miller-Rabin test with the first twelve primes as bases.
bool zt_number_is_prime(int64_t n);
// The core number reader: blanks trimmed, a decimal comma accepted, the whole
// text must be a finite number.
bool zt_number_parse(const char* text, double* out);

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_number_type_rows(void);
