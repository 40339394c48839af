// The one pseudo-random generator of the standard libraries: a 64-bit
// Mersenne Twister with uniform draws. Main thread only.
#pragma once

#include <cstdint>

extern "C" {

// Restarts the sequence; equal seeds give equal sequences.
void zt_operators_random_seed(uint64_t seed);
// Seeds from the clock and the process id.
void zt_operators_random_seed_from_time(void);
// Uniform in [0, 1), 53 random bits.
double zt_operators_random_unit(void);
// Uniform over every integer of [low, high], without modulo bias; the bounds
// may come in either order.
int64_t zt_operators_random_between(int64_t low, int64_t high);

}  // extern "C"
