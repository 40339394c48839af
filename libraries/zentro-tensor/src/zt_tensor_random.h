// The one random generator of the tensor and AI libraries: xoshiro128+ seeded
// through splitmix64. Used only from the thread that evaluates blocks.
#pragma once

#include <cstdint>

extern "C" {

// Fills the state from the seed; every state word is odd, so never all zero.
void zt_tensor_seed(uint32_t seed);
// The next 32-bit output; an unseeded generator first seeds itself from the
// wall clock and the process id.
uint32_t zt_tensor_random_u32(void);
// Uniform in [0, 1) with 24 random bits.
float zt_tensor_rand(void);
// Standard normal (polar method); the second value of a pair is cached.
float zt_tensor_randn(void);

}  // extern "C"
