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

// Math.Mod: see mod_of.
double f_mod(const double* arguments) { return mod_of(arguments[0], arguments[1]); }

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
