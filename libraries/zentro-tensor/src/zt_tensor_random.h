// The one random generator of the tensor and AI libraries: xoshiro128+ seeded
// through splitmix64. Used only from the thread that evaluates blocks; a long
// draw on a worker takes a copy of its state and gives the copy back when done.
#pragma once

#include <cstdint>

extern "C" {

// The whole state of a generator: its words and the normal number kept from
// the last pair.
struct zt_tensor_random_state {
    uint32_t s[4];
    bool seeded;
    bool has_cached;
    float cached;
};

// Fills the state from the seed; every state word is odd, so never all zero.
void zt_tensor_seed(uint32_t seed);
// The next 32-bit output; an unseeded generator first seeds itself from the
// wall clock and the process id.
uint32_t zt_tensor_random_u32(void);
// Uniform in [0, 1) with 24 random bits.
float zt_tensor_rand(void);
// Standard normal (polar method); the second value of a pair is cached.
float zt_tensor_randn(void);

// A copy of the generator's state, seeded first as a draw would be.
zt_tensor_random_state zt_tensor_random_take(void);
// Makes the given state the generator's own.
void zt_tensor_random_give(const zt_tensor_random_state* state);
// The draws of zt_tensor_rand and zt_tensor_randn on a copied state: the
// same numbers in the same order as the generator's own would give.
float zt_tensor_rand_from(zt_tensor_random_state* state);
float zt_tensor_randn_from(zt_tensor_random_state* state);

}  // extern "C"
