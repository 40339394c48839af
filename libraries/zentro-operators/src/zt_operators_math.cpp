// Arithmetic of the "zentro-operators" library: the Math.* functions and their
// shared evaluate.
#include <cmath>
#include <cstdint>

#include "zt_block.h"
#include "zt_operators_blocks.h"
#include "zt_type.h"

namespace zt_operators {

double f_add(const double* arguments) { return arguments[0] + arguments[1]; }

double f_sub(const double* arguments) { return arguments[0] - arguments[1]; }

double f_mul(const double* arguments) { return arguments[0] * arguments[1]; }

// Real division: 7 / 2 is 3.5 and 6 / 3 is 2. A zero divisor gives 0.
double f_div(const double* arguments) {
    double b = arguments[1];
    return b == 0.0 ? 0.0 : arguments[0] / b;
}

// The remainder takes the sign of the dividend (-7 mod 3 is -1, and a zero
// remainder of a negative dividend is -0); it is exact, so integral operands
// give the integer remainder. A zero divisor gives 0. Integral operands below
// 2^53 (every integer there is a double) take the integer division, which
// gives the same bits as std::fmod more quickly; the expression compiler
// computes the remainder the same way.
double f_mod(const double* arguments) {
    constexpr double EXACT_INTEGERS = 9007199254740992.0;
    double a = arguments[0];
    double b = arguments[1];
    if (b == 0.0) return 0.0;
    if (std::fabs(a) < EXACT_INTEGERS && std::fabs(b) < EXACT_INTEGERS) {
        auto ia = static_cast<int64_t>(a);
        auto ib = static_cast<int64_t>(b);
        if (static_cast<double>(ia) == a && static_cast<double>(ib) == b) {
            int64_t r = 0;
            if (ia >= INT32_MIN && ia <= INT32_MAX && ib >= INT32_MIN && ib <= INT32_MAX) {
                r = ib == -1 ? 0 : static_cast<int32_t>(ia) % static_cast<int32_t>(ib);
            } else {
                r = ia % ib;
            }
            return std::copysign(static_cast<double>(r), a);
        }
    }
    return std::fmod(a, b);
}

double f_abs(const double* arguments) { return std::fabs(arguments[0]); }

double f_max(const double* arguments) { return arguments[0] > arguments[1] ? arguments[0] : arguments[1]; }

double f_min(const double* arguments) { return arguments[0] < arguments[1] ? arguments[0] : arguments[1]; }

// Reads min(arity, 2) inputs as numbers (0 when not numeric) and outputs the
// result by the number rule: integral below 10^15 an integer, any other finite
// value a real, infinite or NaN the real 0.
void eval_math(zt_block* block, zt_runtime_context* context) {
    const zt_native_binding& native = block->type->native;
    if (native.function != nullptr) {
        double arguments[2] = {0.0, 0.0};
        int count = native.arity < 2 ? native.arity : 2;
        for (int i = 0; i < count; i++) arguments[i] = zt_block_input_number(block, context, i, 0.0);
        zt_block_set_output(block, 0, zt_value_number(native.function(arguments)));
    }
    block->dirty = 0;
}

}  // namespace zt_operators
