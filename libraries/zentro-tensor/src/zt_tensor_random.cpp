// xoshiro128+ with splitmix64 seeding, uniform and normal floats.
#include "zt_tensor_random.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <new>
#include <thread>

#include "zt_job.h"
#include "zt_runtime.h"
#include "zt_work.h"

namespace {

// Starts zeroed, so seeded is false and the first draw or loan seeds it.
zt_tensor_random_state g_random = {};
// The long draw the generator is lent to, or NULL.
zt_tensor_random_loan* g_loan = nullptr;

constexpr uint64_t SPLITMIX_INCREMENT = 0x9E3779B97F4A7C15ull;

// k must lie between 1 and 31: with 0 the right shift would be by 32, which is undefined for a
// 32-bit value.
uint32_t rotate_left(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

void seed_state(zt_tensor_random_state* state, uint32_t seed) {
    uint64_t x = seed;
    for (uint32_t& word : state->s) {
        x += SPLITMIX_INCREMENT;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // Setting the low bit rules out an all-zero state, which the shifts and xors of next_u32
        // could never leave.
        word = static_cast<uint32_t>(z) | 1u;
    }
    state->seeded = true;
    // A normal number kept from before the seed would shift the sequence.
    state->has_cached = false;
}

void seed_if_needed(zt_tensor_random_state* state) {
    if (!state->seeded) {
        // Mixing in the process id lets two processes started within the same second begin from
        // different seeds.
        seed_state(state, static_cast<uint32_t>(std::time(nullptr)) ^ static_cast<uint32_t>(getpid()));
    }
}

uint32_t next_u32(zt_tensor_random_state* state) {
    seed_if_needed(state);
    uint32_t* s = state->s;
    // The output and the shifted s[1] are taken before the words change; the xor steps below
    // depend on one another's results, so their order is part of the sequence.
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

void zt_tensor_seed(uint32_t seed) {
    // Settling first ends a loan still out; otherwise keeping that loan later would overwrite the
    // new seed.
    zt_tensor_random_settle();
    seed_state(&g_random, seed);
}

uint32_t zt_tensor_random_u32(void) {
    zt_tensor_random_settle();
    return next_u32(&g_random);
}

float zt_tensor_rand(void) {
    zt_tensor_random_settle();
    return zt_tensor_rand_from(&g_random);
}

float zt_tensor_randn(void) {
    zt_tensor_random_settle();
    return zt_tensor_randn_from(&g_random);
}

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
        // Points outside the unit circle are rejected, and so is s = 0, whose logarithm is
        // infinite. Draws of 0.75 and 0.5 give u = 0.5, v = 0 and s = 0.25, so f is about 3.33;
        // the call returns about 1.665 and caches 0.
        s = u * u + v * v;
    } while (s >= 1.0f || s == 0.0f);
    float f = std::sqrt(-2.0f * std::log(s) / s);
    state->cached = v * f;
    state->has_cached = true;
    return u * f;
}

}  // extern "C"

bool zt_tensor_random_lend(zt_tensor_random_loan* loan) {
    if (g_loan != nullptr) return false;
    seed_if_needed(&g_random);
    // The borrower works on a copy, so g_random keeps the state as lent and a failed draw needs no
    // undoing.
    loan->state = g_random;
    loan->outcome.store(zt_tensor_random_loan::OUT, std::memory_order_relaxed);
    g_loan = loan;
    return true;
}

void zt_tensor_random_drawn(zt_tensor_random_loan* loan, bool ok) {
    // The release store pairs with the acquire loads in keep and settle, so the blocks' thread
    // sees the finished state once it sees the outcome.
    loan->outcome.store(ok ? zt_tensor_random_loan::DRAWN : zt_tensor_random_loan::FAILED,
                        std::memory_order_release);
}

void zt_tensor_random_keep(zt_tensor_random_loan* loan) {
    if (g_loan != loan || loan == nullptr) return;
    if (loan->outcome.load(std::memory_order_acquire) == zt_tensor_random_loan::DRAWN) g_random = loan->state;
    g_loan = nullptr;
}

void zt_tensor_random_return(zt_tensor_random_loan* loan) {
    if (g_loan == loan && loan != nullptr) g_loan = nullptr;
}

bool zt_tensor_random_out(void) { return g_loan != nullptr; }

void zt_tensor_random_settle(void) {
    if (g_loan == nullptr) return;
    constexpr auto POLL = std::chrono::microseconds(200);
    while (g_loan->outcome.load(std::memory_order_acquire) == zt_tensor_random_loan::OUT) {
        // After an interruption the outcome is still OUT, so the keep below copies nothing and the
        // generator continues from the state it was lent with.
        if (zt_runtime_interrupted()) break;
        std::this_thread::sleep_for(POLL);
    }
    zt_tensor_random_keep(g_loan);
    g_loan = nullptr;
}

bool zt_tensor_random_turn(zt_runtime_context* ctx) {
    if (g_loan == nullptr) return true;
    // A draw let go once finished gives the generator back when it is freed.
    zt_job::reap_set_aside();
    // Reaping may have destroyed the work that held the loan, so the check is repeated before
    // parking or waiting.
    if (g_loan == nullptr) return true;
    if (ctx != nullptr && zt_runtime_can_suspend(ctx)) {
        zt_runtime_suspend(ctx);
        return false;
    }
    zt_tensor_random_settle();
    return true;
}

zt_tensor_random_borrow zt_tensor_random_borrow::lend() {
    zt_tensor_random_borrow borrow;
    borrow.loan_.reset(new (std::nothrow) zt_tensor_random_loan());
    if (borrow.loan_ != nullptr && !zt_tensor_random_lend(borrow.loan_.get())) {
        zt_tensor_random_settle();
        // The settle above cleared the loan, so this second attempt finds the generator free.
        zt_tensor_random_lend(borrow.loan_.get());
    }
    return borrow;
}
