// The standard libraries' pseudo-random generator and the Operators.Random block.
#include "zt_operators_random.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <random>

#include "zt_block.h"
#include "zt_operators_blocks.h"

namespace {

std::mt19937_64& generator() {
    static std::mt19937_64 engine{0x5BD1E995u};
    return engine;
}

// Integral doubles inside this bound convert to int64 exactly and safely.
constexpr double INT64_SAFE = 9.2e18;

bool integral_in_int64(double x) { return x == std::trunc(x) && x > -INT64_SAFE && x < INT64_SAFE; }

}  // namespace

extern "C" {

void zt_operators_random_seed(uint64_t seed) { generator().seed(seed); }

void zt_operators_random_seed_from_time(void) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto nanoseconds = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    uint64_t pid = static_cast<uint64_t>(getpid());
    zt_operators_random_seed(nanoseconds ^ (pid << 32) ^ 0x9E3779B97F4A7C15ull);
}

}  // extern "C"

namespace {

uint64_t zt_operators_random_u64(void) { return generator()(); }

}  // namespace

extern "C" {

double zt_operators_random_unit(void) {
    return static_cast<double>(zt_operators_random_u64() >> 11) * 0x1.0p-53;
}

int64_t zt_operators_random_between(int64_t low, int64_t high) {
    if (low > high) std::swap(low, high);
    uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1u;  // 0: all 2^64 values
    uint64_t draw = zt_operators_random_u64();
    if (span != 0) {
        // Multiply-and-shift with rejection of the few draws that would favour
        // the low values.
        unsigned __int128 product = static_cast<unsigned __int128>(draw) * span;
        uint64_t fraction = static_cast<uint64_t>(product);
        if (fraction < span) {
            uint64_t threshold = (0u - span) % span;
            while (fraction < threshold) {
                draw = zt_operators_random_u64();
                product = static_cast<unsigned __int128>(draw) * span;
                fraction = static_cast<uint64_t>(product);
            }
        }
        draw = static_cast<uint64_t>(product >> 64);
    }
    return static_cast<int64_t>(static_cast<uint64_t>(low) + draw);
}

}  // extern "C"

namespace zt_operators {

// Both bounds integral: an integer drawn uniformly from every value between
// them; otherwise a real drawn uniformly between them. Bounds come in either
// order; a bound that is not a number counts as 0.
void eval_op_random(zt_block* block, zt_runtime_context* context) {
    double a = zt_block_input_number(block, context, 0, 0.0);
    double b = zt_block_input_number(block, context, 1, 0.0);
    double low = std::fmin(a, b);
    double high = std::fmax(a, b);
    if (integral_in_int64(low) && integral_in_int64(high)) {
        int64_t drawn = zt_operators_random_between(static_cast<int64_t>(low), static_cast<int64_t>(high));
        zt_block_set_output(block, 0, zt_value_number(static_cast<double>(drawn)));
    } else {
        double drawn = low + zt_operators_random_unit() * (high - low);
        bool integral = low == std::trunc(low) && high == std::trunc(high);
        if (integral) {
            zt_block_set_output(block, 0, zt_value_number(std::round(drawn)));
        } else {
            zt_block_set_output(block, 0, zt_value_real(std::isfinite(drawn) ? drawn : 0.0));
        }
    }
    block->dirty = 0;
}

}  // namespace zt_operators
