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
struct zt_jit_body;
struct zt_jit_bodies;

// The compiled body of the definition whose define hat is (store, hat),
// compiled when first asked for in this run; NULL when the compiler is off
// or the body cannot be compiled (the caller runs the body's blocks). The
// definitions are checked first: a body whose definition or hat changed is
// compiled again.
zt_jit_body* zt_jit_body_for(zt_engine* editor, zt_user_block* definition, zt_block_store* store, int hat);
// Runs a compiled body for the innermost composite call frame (its definition
// and arguments set, the composite depth and scope already the call's): its
// results land in that frame. An error or a stop ends it where it happens.
void zt_jit_body_run(zt_engine* editor, zt_jit_body* body);

// Whether the body keeps its locals in slots of the call's frame and reads
// every other name from the global scope: its call then needs no scope.
bool zt_jit_body_keeps_locals(const zt_jit_body* body);
// Whether a block type is a user block (whose evaluate is the composite call).
bool zt_jit_body_takes_type(const zt_block_type* type);
// The compiled body a call of the user block type runs, compiled now when
// needed (or being compiled: a recursive call); NULL when it cannot be.
zt_jit_body* zt_jit_body_callee(zt_engine* editor, const zt_block_type* type);
// The input of the body's definition named `name`, or -1.
int zt_jit_body_argument(const zt_jit_body* body, const char* name);
// One call of a compiled body from a call node: takes the `count` arguments
// (owned, moved into the frame), answers the first result (owned) in *out.
// At the depth limit the VM stops with the limit's message.
void zt_jit_body_call(zt_engine* editor, zt_jit_body* body, zt_value* arguments, int count, zt_value* out);
// Where a call's value that owns memory is held for its reader at the
// current composite depth (until the next such call at that depth).
zt_value* zt_jit_body_held(zt_engine* editor);

// The editor's place for its compiled bodies (kept with the compiler's
// statements); NULL when memory runs out.
zt_jit_bodies** zt_jit_bodies_slot(zt_engine* editor);
// Lets every compiled body go (their programs freed, held values destroyed).
void zt_jit_bodies_clear(zt_engine* editor, zt_jit_bodies* bodies);
// Deletes the record of an emptied list.
void zt_jit_bodies_delete(zt_jit_bodies* bodies);
