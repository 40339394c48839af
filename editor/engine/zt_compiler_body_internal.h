// The records of compiled user-block bodies (zt_compiler_body.cpp), shared with
// the number run of bodies (zt_compiler_body_number.cpp): the steps of a body,
// the body, and the editor's list of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zt_userblock.h"
#include "zt_value.h"
#include "zt_vm.h"

struct zt_block_type;
struct zt_block_store;
struct zt_compiler_program;
struct zt_compiler_body_statement;

// A local variable's name in a step holds what a compiled variable name holds.
inline constexpr int ZT_COMPILER_BODY_NAME_SIZE = 64;

inline constexpr int ZT_COMPILER_STEP_RESULT = 0;     // a "Port.Out": its value into a result
inline constexpr int ZT_COMPILER_STEP_IF = 1;         // a plain if or if/else
inline constexpr int ZT_COMPILER_STEP_STATEMENT = 2;  // a set, a change or a list command (its `statement`)
inline constexpr int ZT_COMPILER_STEP_LOCAL = 3;      // a local variable declared in the call's scope (`name`)
inline constexpr int ZT_COMPILER_STEP_CALL = 4;       // a call of a user block as a statement
inline constexpr int ZT_COMPILER_STEP_REPEAT = 5;     // repeat the mouth the program's number of times
inline constexpr int ZT_COMPILER_STEP_UNTIL = 6;      // repeat the mouth until the program's truth holds

inline constexpr int ZT_COMPILER_BODY_COMPILING = 0;
inline constexpr int ZT_COMPILER_BODY_READY = 1;
inline constexpr int ZT_COMPILER_BODY_FAILED = 2;

// Global variables a loop over number locals may read.
inline constexpr int ZT_COMPILER_LOOP_GLOBALS = 4;

// One statement of a compiled body. An if names the first step of each
// mouth (-1 for an empty one). `next` is the step that runs after this one:
// the next step of its chain, or, for the last step of an if's mouth, the
// step after its if (-1 where the body ends), so that a body runs as one
// loop. The last step of a loop's mouth leads to -1: one pass ends there.
struct zt_compiler_body_step {
    int kind;
    // The value of a result or a local, the condition of an if or a repeat
    // until, the count of a repeat, the call of a call; a statement's own.
    zt_compiler_program* program;
    zt_compiler_body_statement* statement;  // a statement step's, owned
    char name[ZT_COMPILER_BODY_NAME_SIZE];  // a local's
    int result;               // a result's output index; -1 when no output has its name
    int local_slot;           // a local's slot in the call's frame, when the body has slots; else -1
    int mouths[2];
    int next;
    // The step's program as number code (see zt_compiler_number_op), or a loop
    // over number locals laid out whole: where it starts in the body's
    // number_code and how many operations it holds.
    int number_at;
    int number_count;
    // A repeat or a repeat until that runs as a loop over number locals
    // (see zt_compiler_loop_run): the locals (by slot) and the arguments its steps
    // read or write, each of which must hold a number when it starts.
    bool number_loop;
    uint32_t loop_locals;
    uint32_t loop_arguments;
    // The lists it reads items of, by zt_compiler_loop_list: each must hold a list.
    uint32_t loop_lists;

    // The global variables it reads (by the program and node of a read),
    // each of which must hold a number when it starts; nothing in such a
    // loop can change them.
    int loop_global_count;
    zt_compiler_program* loop_global_programs[ZT_COMPILER_LOOP_GLOBALS];
    int loop_global_nodes[ZT_COMPILER_LOOP_GLOBALS];
    // A set or change in such a loop: the local it writes, and where its
    // value comes from (a ZT_COMPILER_LOOP_* source), as the loop is laid out.
    int loop_target;
    int loop_source;
    bool loop_change;
};

inline constexpr int ZT_COMPILER_LOOP_CODE = 0;      // the step's number code: a native call's result
inline constexpr int ZT_COMPILER_LOOP_CONSTANT = 1;  // the root constant's value
inline constexpr int ZT_COMPILER_LOOP_LOCAL = 2;     // a copy of the root's local
inline constexpr int ZT_COMPILER_LOOP_ARGUMENT = 3;  // a copy of the root's argument

// One operation of a number body's code (zt_compiler_body_number.cpp): a program
// turned into operations over a stack of doubles, in the order the
// compiled program evaluates its nodes.
struct zt_compiler_number_op {
    int code;
    int count;                  // values it takes from the stack; an argument's index
    double number;              // a constant's number
    const void* target;         // a callee body, or the native node whose function is called
    // In a loop's laid-out code: how far a jump goes (from this operation),
    // and what a comparison that branches reads (zt_compiler_body_number.cpp).
    int jump = 0;
    int flags = 0;
};

struct zt_compiler_body {
    const zt_block_type* type;
    zt_user_block* definition;  // refreshed whenever the definitions are checked
    int definition_index;
    zt_block_store* store;
    int hat;
    uint64_t hat_serial;
    int generation;
    int state;
    int started;  // the order in which compiling it began
    int first;    // the first step, -1 for an empty body
    std::vector<zt_compiler_body_step> steps;
    // A step reads a variable: the call gets an empty scope of its own, as
    // the interpreted call does.
    bool needs_scope;
    // The body's locals live in slots of the call's frame (local_names, by
    // the order of their first declaration), and the call needs no scope
    // of its own: its steps read a local from its slot while the call has
    // declared it, any other name from the global scope (as from an empty
    // scope without parent). Every body with at most ZT_VM_BODY_LOCALS
    // names of locals.
    bool slots;
    int local_count;
    char local_names[ZT_VM_BODY_LOCALS][ZT_COMPILER_BODY_NAME_SIZE];
    // The body is number work only (see zt_compiler_body_number.h): on its own
    // steps (`numbers_alone`), and with every body it calls (`numbers`).
    bool numbers_alone;
    bool numbers;
    // For a number body, the inputs it only reads as numbers (in
    // arithmetic, in comparisons, or handed to such inputs of the bodies it
    // calls): any value that reads as a number may come in there. The others
    // must hold a value the number rule makes.
    bool loose[ZT_USER_BLOCK_PORTS];
    // The steps' programs as number code (empty when not a number body alone).
    std::vector<zt_compiler_number_op> number_code;
    // The deepest stack a step's code needs.
    int number_stack;
    // The definition's ports as compiled.
    int input_count;
    int output_count;
    char input_names[ZT_USER_BLOCK_PORTS][ZT_USER_BLOCK_PORT_NAME_SIZE];
    char output_names[ZT_USER_BLOCK_PORTS][ZT_USER_BLOCK_PORT_NAME_SIZE];
};

struct zt_compiler_bodies {
    std::vector<std::unique_ptr<zt_compiler_body>> all;
    int started = 0;    // bodies whose compiling began
    int compiling = 0;  // bodies being compiled now
    int active = 0;     // compiled bodies running now (outer calls)
    // A body became ready since the number bodies were last marked.
    bool numbers_stale = false;
    // Whether the compiler is off, read once per run generation (the
    // environment is not read on every call).
    int checked_generation = -1;
    bool disabled = false;
    // The values of calls that own memory, by the composite depth of their reader.
    zt_value held[ZT_USER_BLOCK_CALL_DEPTH + 1] = {};
};
