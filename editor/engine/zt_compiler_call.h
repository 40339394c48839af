// Calls of number bodies from a compiled program's call node: the arguments
// read straight as the numbers the callee's number run takes, without the
// values a general call collects for its frame.
#pragma once

#include <cmath>
#include <cstdint>

#include "zt_compiler_body_internal.h"
#include "zt_value.h"

// The number of a value the number rule could have made (so that the rule
// gives the same value back from it), else false.
inline bool zt_compiler_rule_number(const zt_value& value, double* out) {
    if (value.tag == ZT_TAG_INT) {
        const double x = static_cast<double>(value.as.i);
        *out = x;
        return x > -ZT_INTEGER_LIMIT && x < ZT_INTEGER_LIMIT;
    }
    if (value.tag != ZT_TAG_REAL) return false;
    const double x = value.as.d;
    *out = x;
    if (!std::isfinite(x)) return false;
    return !(x > -ZT_INTEGER_LIMIT && x < ZT_INTEGER_LIMIT && static_cast<double>(static_cast<int64_t>(x)) == x);
}

// Whether a call of `body` with `count` arguments may go to its number run.
inline bool zt_compiler_call_takes_numbers(const zt_compiler_body* body, int count) {
    return body != nullptr && body->numbers && body->state == ZT_COMPILER_BODY_READY && count == body->input_count;
}

// The number input j of a number body takes for `value` (as the number run
// reads its arguments: a value the number rule makes, or any value that
// reads as a number for an input it only reads as a number); false when
// the call must take the general way.
inline bool zt_compiler_call_number_argument(const zt_compiler_body& body, int j, const zt_value& value, double* out) {
    if (zt_compiler_rule_number(value, out)) return true;
    return body.loose[j] && zt_value_to_number(&value, out);
}

// Runs a number body over the numbers read for its inputs, one composite
// depth deeper (the caller looked at the depth limit and the runtime's
// error): true when it gave its first result (in *result).
bool zt_compiler_numbers_given(zt_engine* engine, const zt_compiler_body& body, const double* given, double* result);
