// Compiled user-block bodies: a body made of results ("devolva"), plain ifs,
// repeats and repeats until, local variables, sets and changes of
// variables, list commands and calls of user blocks, over trees the
// expression compiler takes, is compiled once per definition for a run and
// then runs against the call's frame (arguments and results) at any depth,
// calls of user blocks inside it included, without runtime blocks for what
// the compiler takes. Anything else keeps the interpreted body
// (zt_userblock_call.cpp). The compiler's own interface.
#pragma once

#include "zt_value.h"

struct zt_engine;
struct zt_block_store;
struct zt_block_type;
struct zt_user_block;
struct zt_compiler_body;
struct zt_compiler_bodies;

// The compiled body of the definition whose define hat is (store, hat),
// compiled when first asked for in this run; NULL when the compiler is off
// or the body cannot be compiled (the caller runs the body's blocks). The
// definitions are checked first: a body whose definition or hat changed is
// compiled again.
zt_compiler_body* zt_compiler_body_for(zt_engine* engine, zt_user_block* definition, zt_block_store* store, int hat);
// Whether a block type is a user block (whose evaluate is the composite call).
bool zt_compiler_body_takes_type(const zt_block_type* type);
// The compiled body a call of the user block type runs, compiled now when
// needed (or being compiled: a recursive call); NULL when it cannot be.
zt_compiler_body* zt_compiler_body_callee(zt_engine* engine, const zt_block_type* type);
// The input of the body's definition named `name`, or -1.
int zt_compiler_body_argument(const zt_compiler_body* body, const char* name);
// The one call of a compiled body, from a user block's runtime block or from
// a call node: checks the depth (at the limit the VM stops with its
// message), takes the `count` arguments (owned, moved into the frame of the
// next depth), runs the body there (over numbers when it can) and answers
// its first `result_count` results (owned; nada for a result it did not give).
void zt_compiler_body_call(zt_engine* engine, zt_compiler_body* body, zt_value* arguments, int count, zt_value* results,
                      int result_count);
// Where a call's value that owns memory is held for its reader at the
// current composite depth (until the next such call at that depth).
zt_value* zt_compiler_body_held(zt_engine* engine);

// The editor's place for its compiled bodies (kept with the compiler's
// statements); NULL when memory runs out.
zt_compiler_bodies** zt_compiler_bodies_slot(zt_engine* engine);
// Lets every compiled body go (their programs freed, held values destroyed).
void zt_compiler_bodies_clear(zt_engine* engine, zt_compiler_bodies* bodies);
// Deletes the record of an emptied list.
void zt_compiler_bodies_delete(zt_compiler_bodies* bodies);
