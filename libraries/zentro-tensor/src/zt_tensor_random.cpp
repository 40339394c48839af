// xoshiro128+ with splitmix64 seeding, uniform and normal floats.
#include "zt_tensor_random.h"

#include <unistd.h>

#include <cmath>
#include <ctime>

namespace {

zt_tensor_random_state g_random = {};

constexpr uint64_t SPLITMIX_INCREMENT = 0x9E3779B97F4A7C15ull;

uint32_t rotate_left(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

void seed_state(zt_tensor_random_state* state, uint32_t seed) {
    uint64_t x = seed;
    for (uint32_t& word : state->s) {
        x += SPLITMIX_INCREMENT;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        word = static_cast<uint32_t>(z) | 1u;
    }
    state->seeded = true;
    // A normal number kept from before the seed would shift the sequence.
    state->has_cached = false;
}

void seed_if_needed(zt_tensor_random_state* state) {
    if (!state->seeded) {
        seed_state(state, static_cast<uint32_t>(std::time(nullptr)) ^ static_cast<uint32_t>(getpid()));
    }
}

uint32_t next_u32(zt_tensor_random_state* state) {
    seed_if_needed(state);
    uint32_t* s = state->s;
    uint32_t result = s[0] + s[3];
    uint32_t t = s[1] << 9;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotate_left(s[3], 11);
    return result;
}

}  // namespace

extern "C" {

void zt_tensor_seed(uint32_t seed) { seed_state(&g_random, seed); }

uint32_t zt_tensor_random_u32(void) { return next_u32(&g_random); }

float zt_tensor_rand(void) { return zt_tensor_rand_from(&g_random); }

float zt_tensor_randn(void) { return zt_tensor_randn_from(&g_random); }

zt_tensor_random_state zt_tensor_random_take(void) {
    seed_if_needed(&g_random);
    return g_random;
}

void zt_tensor_random_give(const zt_tensor_random_state* state) { g_random = *state; }

float zt_tensor_rand_from(zt_tensor_random_state* state) {
    return static_cast<float>(next_u32(state) >> 8) * 0x1.0p-24f;
}

float zt_tensor_randn_from(zt_tensor_random_state* state) {
    if (state->has_cached) {
        state->has_cached = false;
        return state->cached;
    }
    float u = 0.0f;
    float v = 0.0f;
    float s = 0.0f;
    do {
        u = 2.0f * zt_tensor_rand_from(state) - 1.0f;
        v = 2.0f * zt_tensor_rand_from(state) - 1.0f;
        s = u * u + v * v;
    } while (s >= 1.0f || s == 0.0f);
    float f = std::sqrt(-2.0f * std::log(s) / s);
    state->cached = v * f;
    state->has_cached = true;
    return u * f;
}

}  // extern "C"
