// The evaluates and arithmetic functions of the "zentro-operators" library,
// shared between its source files.
#pragma once

#include <cmath>
#include <cstdint>

struct zt_block;
struct zt_runtime_context;

namespace zt_operators {

// Arithmetic over an array of doubles in input order; the native bindings of
// the Math.* types, called by their evaluate and by compiled expressions.
double f_add(const double* arguments);
double f_sub(const double* arguments);
double f_mul(const double* arguments);
double f_div(const double* arguments);
double f_mod(const double* arguments);
double f_abs(const double* arguments);
double f_max(const double* arguments);
double f_min(const double* arguments);

// The remainder of two integers with the dividend's sign; 0 for a divisor of
// 0, and of -1 (which divides everything). Operands that fit in 32 bits take
// the narrower division, the quicker one.
inline int64_t integer_mod(int64_t a, int64_t b) {
    if (b == 0 || b == -1) return 0;
    if (a >= INT32_MIN && a <= INT32_MAX && b >= INT32_MIN && b <= INT32_MAX) {
        return static_cast<int32_t>(a) % static_cast<int32_t>(b);
    }
    return a % b;
}

// The remainder of Math.Mod, inline for the expression compiler's hot loop:
// the dividend's sign (-7 mod 3 is -1, and a zero remainder of a negative
// dividend is -0), exact, 0 for a zero divisor. Integral operands below 2^53
// (every integer there is a double) take the integer division, which gives
// the same bits as std::fmod more quickly.
inline double mod_of(double a, double b) {
    constexpr double EXACT_INTEGERS = 9007199254740992.0;
    if (b == 0.0) return 0.0;
    if (std::fabs(a) < EXACT_INTEGERS && std::fabs(b) < EXACT_INTEGERS) {
        auto ia = static_cast<int64_t>(a);
        auto ib = static_cast<int64_t>(b);
        if (static_cast<double>(ia) == a && static_cast<double>(ib) == b) {
            return std::copysign(static_cast<double>(integer_mod(ia, ib)), a);
        }
    }
    return std::fmod(a, b);
}

// Every Math.* type: its native function over its inputs, output as a number.
void eval_math(zt_block* block, zt_runtime_context* context);
void eval_op_random(zt_block* block, zt_runtime_context* context);

}  // namespace zt_operators
