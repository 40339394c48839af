// The number run of compiled user-block bodies: a body whose every step is
// number work (arithmetic, comparisons, its own arguments, number constants
// and calls of such bodies) and that gives its first result on every path
// runs over plain doubles when its arguments are numbers, with no value,
// frame or result copied per call. It gives exactly the values, stops,
// limits and watchdog steps of the compiled body it stands for.
#pragma once

#include <cstdint>

#include "zt_value.h"

struct zt_engine;
struct zt_compiler_body;
struct zt_compiler_bodies;

// Whether a body's own steps are number work (its calls not looked at),
// its steps already linked; when they are, turns them into number code.
bool zt_compiler_numbers_compile(zt_compiler_body& body);
// Marks as number bodies the ready bodies that are number work alone and
// call only number bodies.
void zt_compiler_numbers_mark(zt_compiler_bodies* bodies);
// One call of a number body from a call node (see zt_compiler_body_call): when
// every argument is a number and the runtime has no error, runs it, answers
// its first result in *out and true (the arguments are let go). False, with
// nothing run or taken, otherwise.
bool zt_compiler_numbers_call(zt_engine* engine, zt_compiler_body* body, zt_value* arguments, int count, zt_value* out);
// Loops over number locals: a repeat or a repeat until in a body with slots
// whose mouth holds only ifs, repeats and repeat untils over comparisons
// (joined by "e", "ou" and "não"), and sets and changes of the body's locals,
// over constants, locals, arguments, global variables and pure arithmetic.
// Marks such loops and lays each out as one run of number code (after the
// body's own number code, when it has any).
void zt_compiler_loops_compile(zt_compiler_body& body);
// Runs a loop step marked so for the innermost composite frame: `passes`
// passes of a repeat, or (passes < 0) a repeat until's passes until its
// condition holds. Every step counts for the watchdog and every pass of it
// and of the loops inside looks at the stop request, and the values are
// those the compiled steps give. 1 when the loop ended, 0 when the run must
// stop, -1 (nothing run) when a local it reads is not declared or a local,
// argument or global it reads does not hold a number.
int zt_compiler_loop_run(zt_engine* engine, const zt_compiler_body& body, const struct zt_compiler_body_step& loop, int64_t passes);
