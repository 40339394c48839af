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
            int64_t r = 0;
            if (ia >= INT32_MIN && ia <= INT32_MAX && ib >= INT32_MIN && ib <= INT32_MAX) {
                // The narrower division is the quicker one; -1 divides everything.
                r = ib == -1 ? 0 : static_cast<int32_t>(ia) % static_cast<int32_t>(ib);
            } else {
                r = ia % ib;
            }
            return std::copysign(static_cast<double>(r), a);
        }
    }
    return std::fmod(a, b);
}

// Every Math.* type: its native function over its inputs, output as a number.
void eval_math(zt_block* block, zt_runtime_context* context);
void eval_op_random(zt_block* block, zt_runtime_context* context);

}  // namespace zt_operators
