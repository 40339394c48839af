// The evaluates and arithmetic functions of the "zentro-operators" library,
// shared between its source files.
#pragma once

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

// Every Math.* type: its native function over its inputs, output as a number.
void eval_math(zt_block* block, zt_runtime_context* context);
void eval_op_random(zt_block* block, zt_runtime_context* context);

}  // namespace zt_operators
