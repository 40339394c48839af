// The expression compiler's own records and functions: the nodes of a
// compiled tree, the program that holds them, the steps of an arithmetic
// chain, the building of a tree and the evaluation of its nodes. Only the
// compiler uses them; the VM goes through zt_compiler.h.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "zt_compiler.h"
#include "zt_json.h"
#include "zt_scope.h"
#include "zt_value.h"
#include "zt_vm.h"

struct zt_runtime_context;
class zt_text_join_job;

inline constexpr int ZT_COMPILER_MAX_NODES = 256;
inline constexpr int ZT_COMPILER_MAX_CHILDREN = 4;
inline constexpr int ZT_COMPILER_NAME_SIZE = 64;
inline constexpr int ZT_COMPILER_TEXT_SIZE = 256;

inline constexpr int ZT_COMPILER_CONSTANT = 0;
inline constexpr int ZT_COMPILER_VARIABLE = 1;
inline constexpr int ZT_COMPILER_FALLBACK = 2;
inline constexpr int ZT_COMPILER_NATIVE = 3;
inline constexpr int ZT_COMPILER_COMPARE = 4;
inline constexpr int ZT_COMPILER_AND = 5;
inline constexpr int ZT_COMPILER_OR = 6;
inline constexpr int ZT_COMPILER_NOT = 7;
// An item of a named list (List.Item over List.Var with a typed name), or
// of a list that such an item holds (List.Item over List.Item: a list of
// lists, children[1] names the inner node), or of a list a user-block
// argument or a variable (a body's local too) holds (children[1] an
// argument or a variable node): the item at an integer index in range is
// read straight from the list, as List.Item gives it; anything else comes
// from the node's runtime block, as a fallback node's.
inline constexpr int ZT_COMPILER_LIST_ITEM = 8;
// The length of a named list (List.Length over List.Var with a typed name),
// or of a list a user-block argument or a variable holds (children[1] the
// argument or variable node): the count of the list when it exists, else
// the output of the node's runtime block (which makes the named list, or
// reads a text as a list, as the blocks do).
inline constexpr int ZT_COMPILER_LIST_LENGTH = 9;
// A letter of a text (String.Letter): children[0] the position, children[1]
// the text (a constant, a variable or an argument), read in place when it is
// a text value; anything else from the node's runtime block. Its value is a
// text held in the node.
inline constexpr int ZT_COMPILER_LETTER = 10;
// An argument of the innermost user-block call (Port.In with its name
// typed): read in place from the call's frame, nada outside a call or when
// the definition has no input of that name, as the port's runtime block gives.
inline constexpr int ZT_COMPILER_ARGUMENT = 11;
// A call of a user block inside a compiled body (see zt_compiler_body): children
// are its arguments, `body` the callee's compiled body. Its value is the
// callee's first result.
inline constexpr int ZT_COMPILER_CALL = 12;
// A join of two texts (Text.Concat): children[0] and children[1] read as
// texts, as the block reads its inputs, joined into the node's own room
// (text, text_room bytes; grown when short, freed with the program). Its
// value is a text held in the node.
inline constexpr int ZT_COMPILER_JOIN = 13;
// A new list of up to three values (List.Of) inside a compiled body:
// children are its inputs, read in order as the block reads them. Its value
// is the list, held in the node until its next evaluation.
inline constexpr int ZT_COMPILER_LIST_OF = 14;
// The letter count of a text ("tamanho de", Text.Length): children[0] read
// as the block reads its input (a text counted in place, its count kept
// with a shared text; anything else counted as the text it reads as). Its
// value is an integer; it runs no runtime block.
inline constexpr int ZT_COMPILER_TEXT_LENGTH = 15;
// The sum or the length of the list a user block gives ("soma dos itens de"
// or "tamanho de" over a call whose body compiles): children[0] the call,
// `opcode` a ZT_COMPILER_FOLD_*. The call runs, its result is made a list as the
// blocks make one of any value, and the list is folded in place (a long one
// too: a compiled read cannot park its script, so this thread does the work
// it would wait for). Its value is a number; it runs no runtime block.
inline constexpr int ZT_COMPILER_CALL_LIST = 16;
inline constexpr int ZT_COMPILER_FOLD_SUM = 0;
inline constexpr int ZT_COMPILER_FOLD_LENGTH = 1;
// The code of a text's first letter ("código da letra", String.Code):
// children[0] read as the block reads its input. Its value is an integer;
// it runs no runtime block.
inline constexpr int ZT_COMPILER_LETTER_CODE = 17;
// The letter of a code ("letra do código", String.FromCode): children[0]
// read as a number, as the block reads its input. Its value is a text held
// in the node (`letter`); it runs no runtime block.
inline constexpr int ZT_COMPILER_CODE_LETTER = 18;
// Whether a text holds a part ("contém", String.Contains): children[0] the
// text and children[1] the part, read as the block reads its inputs, both
// lower-cased as the block lower-cases them (ASCII and Latin-1 letters) and
// searched in place; an empty part is held by any text. Its value is 1 or
// 0; it runs no runtime block (a long text is searched by this thread: a
// compiled read cannot park its script).
inline constexpr int ZT_COMPILER_CONTAINS = 19;

// The block types the compiler knows by their names (the others it knows by
// their native bindings, a user block's by its evaluate, and the ports of
// user blocks by the names zt_userblock_internal.h gives them).
inline constexpr const char* ZT_COMPILER_IF_TYPE = "Control.If";
inline constexpr const char* ZT_COMPILER_IF_ELSE_TYPE = "Control.IfElse";
inline constexpr const char* ZT_COMPILER_REPEAT_TYPE = "Control.Repeat";
inline constexpr const char* ZT_COMPILER_UNTIL_TYPE = "Control.RepeatUntil";
inline constexpr const char* ZT_COMPILER_LOCAL_TYPE = "Variables.DeclareLocal";
inline constexpr const char* ZT_COMPILER_LIST_ITEM_TYPE = "List.Item";
inline constexpr const char* ZT_COMPILER_LIST_VAR_TYPE = "List.Var";
inline constexpr const char* ZT_COMPILER_LIST_LENGTH_TYPE = "List.Length";
inline constexpr const char* ZT_COMPILER_LIST_SUM_TYPE = "List.Sum";
inline constexpr const char* ZT_COMPILER_LETTER_TYPE = "String.Letter";
inline constexpr const char* ZT_COMPILER_JOIN_TYPE = "Text.Concat";
inline constexpr const char* ZT_COMPILER_TEXT_LENGTH_TYPE = "Text.Length";
inline constexpr const char* ZT_COMPILER_LETTER_CODE_TYPE = "String.Code";
inline constexpr const char* ZT_COMPILER_CODE_LETTER_TYPE = "String.FromCode";
inline constexpr const char* ZT_COMPILER_CONTAINS_TYPE = "String.Contains";
inline constexpr const char* ZT_COMPILER_LIST_OF_TYPE = "List.Of";

// Whether a C-block type is the plain "se" or "se/senão" of the control
// library (no error handler, one or two mouths, a condition input).
bool zt_compiler_is_plain_if(const zt_block_type* type);

// The count of node kinds: every kind above is a row of zt_compiler_kinds.
inline constexpr int ZT_COMPILER_KIND_COUNT = 20;

// What a node kind is, one row per kind (by kind): the building, the
// evaluation and the number code of bodies read a kind's row rather than
// asking about kinds by name, so a new kind is one row and its functions.
struct zt_compiler_kind_row {
    const char* name;
    // Gives a number computed from its children (a native call, a
    // comparison, "e", "ou", "não"): its value is that number by the number
    // rule, its truth whether it is not 0.
    bool computed;
    // Read in place, running nothing and changing nothing: a constant, a
    // variable, an argument.
    bool leaf;
    // Read without running anything, as a number where it holds one: the
    // leaves and the length of a list.
    bool plain;
    // Owns a value in `value` (a constant's, an item's or a list's last
    // one), destroyed with the program.
    bool holds_value;
    // Evaluating it may run a user block's body (a call) or a runtime block
    // (which may be a user block's, or read one).
    bool may_call;
};

inline constexpr zt_compiler_kind_row ZT_COMPILER_KINDS[ZT_COMPILER_KIND_COUNT] = {
    // name            computed leaf   plain  holds  may_call
    {"constant",       false,   true,  true,  true,  false},
    {"variable",       false,   true,  true,  false, false},
    {"runtime block",  false,   false, false, false, true},
    {"native call",    true,    false, false, false, false},
    {"comparison",     true,    false, false, false, false},
    {"and",            true,    false, false, false, false},
    {"or",             true,    false, false, false, false},
    {"not",            true,    false, false, false, false},
    {"list item",      false,   false, false, true,  false},
    {"list length",    false,   false, true,  false, false},
    {"letter",         false,   false, false, false, false},
    {"argument",       false,   true,  true,  false, false},
    {"call",           false,   false, false, false, true},
    {"join",           false,   false, false, false, false},
    {"list of",        false,   false, false, true,  false},
    {"text length",    false,   false, false, false, false},
    {"call's list",    false,   false, false, false, true},
    {"letter code",    false,   false, false, false, false},
    {"code letter",    false,   false, false, false, false},
    {"contains",       false,   false, false, false, false},
};
static_assert(ZT_COMPILER_CONTAINS == ZT_COMPILER_KIND_COUNT - 1, "every node kind has its row");

// The row of a node kind.
inline constexpr const zt_compiler_kind_row& zt_compiler_kind(int kind) { return ZT_COMPILER_KINDS[kind]; }
// Whether nodes of the kind are computed (see zt_compiler_kind_row::computed).
inline constexpr bool zt_compiler_is_computed(int kind) { return ZT_COMPILER_KINDS[kind].computed; }

// The most inputs a join and the joins nested in it take at once (see
// zt_compiler_join_value); a deeper tree joins its inner joins on their own.
inline constexpr int ZT_COMPILER_JOIN_PIECES = 8;

// What a native node computes: the common arithmetic functions of the
// operators library are recognised when the program is made and computed in
// place, exactly as the functions compute them; any other function is called.
inline constexpr int ZT_COMPILER_OP_CALL = 0;
inline constexpr int ZT_COMPILER_OP_ADD = 1;
inline constexpr int ZT_COMPILER_OP_SUB = 2;
inline constexpr int ZT_COMPILER_OP_MUL = 3;
inline constexpr int ZT_COMPILER_OP_DIV = 4;
inline constexpr int ZT_COMPILER_OP_MOD = 5;

// One node of a compiled tree; children are node indexes.
struct zt_compiler_node {
    int kind;
    int operation;  // the compile kind of the block the node came from
    int children[ZT_COMPILER_MAX_CHILDREN];
    int arity;
    int opcode;  // a native node's ZT_COMPILER_OP_*
    double (*function)(const double* arguments);
    double number;       // a constant's numeric form
    uint8_t has_number;  // the constant has one
    uint8_t exact;       // the constant's number is an integer below 2^53, held in `integer`
    // A native call over constants, variables, list lengths and such calls
    // only: computing its number runs no runtime block and changes nothing.
    uint8_t pure;
    int64_t integer;
    zt_value value;      // a constant's value, or a list item's last item read in place; owned by the node
    zt_block* fallback;  // the runtime block a fallback node evaluates
    zt_scope_lookup_cache lookup;
    zt_value* cached_variable;  // the variable a read found, while version and scope hold
    uint32_t cached_version;
    zt_scope* cached_scope;
    char name[ZT_COMPILER_NAME_SIZE];  // a variable read's name, or a list item's or length's list name
    char letter[8];               // a letter node's last letter (see ZT_COMPILER_LETTER)
    int list_entry;               // where the list was found last (for zt_vector_find_list)
    // The list item's or length's list as last found, while the table serial holds.
    const struct zt_json_node* found_list;
    uint32_t found_serial;
    // An argument node's definition and input as last found (see zt_userblock_argument).
    // Inside a compiled body an argument node is bound (`bound` set): it reads
    // input argument_index of the innermost call's frame without a search.
    const void* argument_owner;
    int argument_index;
    uint8_t bound;
    // The node or a node below it is a call (so evaluating it may run a
    // body that evaluates this very program again, deeper).
    uint8_t has_call;
    // A call node's callee (see ZT_COMPILER_CALL).
    struct zt_compiler_body* body;
    // A join node's room for its text (see ZT_COMPILER_JOIN), and the length of
    // the text it last joined there.
    char* text;
    size_t text_room;
    size_t text_length;
    // A join node's long join waited on while its statement is parked, and
    // whether the node may park one at all (see zt_compiler_join.h).
    zt_text_join_job* join_job;
    uint8_t parks;
    // A join that is an input of a join (`joined_in`) is joined by that one,
    // with it, into one text: it is never evaluated on its own. `pieces` is
    // the count of inputs a join joins this way (itself included), 0 for a
    // join that is an input of another.
    uint8_t joined_in;
    uint8_t pieces;
    // Such a join's inputs in the order they are read (nodes that are not
    // joins taken in), and those after which an input runs a call (bit k).
    int16_t piece_nodes[ZT_COMPILER_JOIN_PIECES];
    uint8_t call_after;
    // Inside a compiled body whose locals live in slots (see zt_compiler_body.h):
    // a variable read of a local's name reads slot local_slot of the call's
    // frame while the call has declared it (-1: not a local's name).
    int local_slot;
    // Inside a compiled body the node's runtime block stands alone (`fed`):
    // its plugged input i is the compiled node feeds[i] (-1 for a typed
    // input), computed and handed to it before it runs, so that it reads no
    // variable by name itself (a body's locals live in the call's slots).
    uint8_t fed;
    int16_t feeds[ZT_EBLOCK_INPUTS];
};

// One call of a chain (see zt_compiler_program): the native node, and the node of
// its other argument (a constant or a variable; -1 for a one-argument call),
// which comes first when leaf_first is set.
struct zt_compiler_chain_step {
    int opcode;
    int node;
    int leaf;
    int leaf_first;
    // A constant leaf's number, read here rather than from its node; `exact`
    // when it is an integer below 2^53, held in `integer`.
    int constant;
    int exact;
    double number;
    int64_t integer;
    // For a step over an exact constant: its opcode * 2 + leaf_first.
    int constant_code;
};

// The private state of an "Editor.Expression" block, or of a compiled statement.
struct zt_compiler_program {
    zt_engine* engine;
    const zt_scope_generation_pair* generation;
    const uint32_t* list_serial;  // zt_vector_table_serial
    int node_count;
    int root;
    zt_compiler_node* nodes;  // node_count nodes, in the same allocation
    // A tree of native calls over constants and variables only is evaluated
    // as a loop over its nodes in order (children come before their parent):
    // the variables and calls in `order`, each result in `numbers`, where the
    // constants' numbers sit from the start. Both live in the same allocation.
    uint8_t linear;
    int order_count;
    int* order;
    double* numbers;
    // A linear tree whose calls form one chain, each call taking the one
    // before it and a constant or a variable (as in (x * 7 + 3) mod 1000),
    // keeps its running result in a register instead: the first call's first
    // argument is chain_start, and `chain` lists the calls from the first to
    // the root. chain_count is 0 for any other tree.
    int chain_start;
    int chain_count;
    zt_compiler_chain_step* chain;
    // The chain only adds, subtracts, multiplies and takes remainders: over
    // integers it is worked out in integers while they stay below 2^53, where
    // the doubles would give exactly the same numbers.
    int chain_integer;
    // Every step's other argument is an exact constant (see constant_code).
    int chain_constants;
};

// zt_value_number, inline on the hot path: integral and strictly inside
// (-10^15, 10^15) an integer, NaN and the infinities the real 0, else a real.
inline zt_value zt_compiler_number(double x) {
    zt_value value{};
    // Inside the limit the conversion is exact for integral x (and -0 gives 0).
    if (x > -ZT_INTEGER_LIMIT && x < ZT_INTEGER_LIMIT && static_cast<double>(static_cast<int64_t>(x)) == x) {
        value.tag = ZT_TAG_INT;
        value.as.i = static_cast<int64_t>(x);
    } else {
        value.tag = ZT_TAG_REAL;
        value.as.d = std::isfinite(x) ? x : 0.0;
    }
    return value;
}

extern "C" {

// Evaluate and deinit of the "Editor.Expression" type.
void zt_compiler_compiled_eval(zt_block* block, zt_runtime_context* context);
void zt_compiler_program_free(zt_block* block, zt_runtime_context* context);

// A compilation in progress. The three functions answer the new node's index,
// or -1 when the build failed.
struct zt_compiler_build;
int zt_compiler_compile_block(zt_compiler_build* build, int index);
int zt_compiler_compile_input(zt_compiler_build* build, int index, int input);
int zt_compiler_add_fallback(zt_compiler_build* build, int index);

// The fold of a call node's list (see ZT_COMPILER_CALL_LIST) over the call's
// result, which it takes over: List.Sum's total or List.Length's count of
// the list the result reads as. Nada when the list cannot be made (the
// error is then written).
zt_value zt_compiler_call_list_fold(zt_runtime_context* runtime, zt_value* result, int fold);

// Makes the list List.Of makes of `count` number values in the storage of
// the list `held` holds, when nothing else can see it: its only holder is
// `held`, it has `count` items, each a number node that only it holds. False
// (nothing changed) otherwise, and then the caller makes a new list.
bool zt_compiler_list_refill(zt_value* held, const zt_value* const* values, int count);

// Evaluation of one node of a program.
double zt_compiler_eval_number(zt_compiler_program* program, int node);
bool zt_compiler_eval_truth(zt_compiler_program* program, int node);
int zt_compiler_compare(zt_compiler_program* program, int node);


// Input `input` of the editor block compiled into a program of a compiled
// body: user blocks become call nodes, argument nodes are bound to the
// body's definition, and only runtime blocks that never wait may stand in
// for what is not compiled. NULL when it cannot be compiled so.
zt_compiler_program* zt_compiler_compile_body_input(zt_engine* engine, zt_block_store* store, int index, int input,
                                          struct zt_compiler_body* body);
// A statement of a compiled body: a set or change of a variable named in
// place, or a list command on a list named in place, its inputs compiled as
// zt_compiler_compile_body_input compiles them. NULL when the block is none of
// these or does not compile so; *program is then NULL, else the statement's
// own program (freed with it).
struct zt_compiler_body_statement* zt_compiler_compile_body_statement(zt_engine* engine, zt_block_store* store, int index,
                                                           struct zt_compiler_body* body, zt_compiler_program** program);
// Runs a body's statement as its runtime block would (an error is left set).
void zt_compiler_run_body_statement(zt_engine* engine, struct zt_compiler_body_statement* statement);
void zt_compiler_free_body_statement(zt_engine* engine, struct zt_compiler_body_statement* statement);
// The call of the user block at `index` (a command or a reporter) as a
// program of a compiled body, whose root is the call; NULL when the callee's
// body does not compile.
zt_compiler_program* zt_compiler_compile_body_call(zt_engine* engine, zt_block_store* store, int index,
                                         struct zt_compiler_body* body);
// The value a node hands its parent (what the blocks would): borrowed for
// constants, variables, arguments, fallbacks and the nodes that hold their
// value; valid until the next evaluation of the node.
const zt_value* zt_compiler_node_value(zt_compiler_program* program, int node, zt_value* scratch);
// A value's text as a block input reads it (zt_value_to_text): a text as it
// is, a number or nada formatted into `room`, anything else a malloc'ed text
// left in *made.
const char* zt_compiler_input_text(const zt_value* value, char (&room)[ZT_COMPILER_TEXT_SIZE], char** made);

// Text nodes (zt_compiler_text.cpp). A join node's value: its inputs, and those of
// the joins nested in it, read in order and joined once into the node's room.
const zt_value* zt_compiler_join_value(zt_compiler_program* program, zt_compiler_node& node, zt_value* scratch);
// Marks the joins of a program that their parent join joins with it.
void zt_compiler_join_nest(zt_compiler_program* program);
// The text a program's root join last made, taken over as a value of its
// own (the node then makes a new room next time): true when `value` is that
// text, else false and nothing changed.
bool zt_compiler_take_join(zt_compiler_program* program, int node, const zt_value* value, zt_value* out);
// A letter code node's value and a code letter node's (see ZT_COMPILER_LETTER_CODE).
int64_t zt_compiler_letter_code(zt_compiler_program* program, const zt_compiler_node& node);
const zt_value* zt_compiler_code_letter(zt_compiler_program* program, zt_compiler_node& node, zt_value* scratch);
// A contains node's truth (see ZT_COMPILER_CONTAINS).
bool zt_compiler_contains(zt_compiler_program* program, const zt_compiler_node& node);

// Frees a program made by the compiler (its constants and its memory).
void zt_compiler_free_program(zt_engine* engine, zt_compiler_program* program);
// The variable a body's set or change statement names, or NULL for any
// other statement; and the slot of the call's frame it then uses (see
// zt_compiler_node::local_slot).
const char* zt_compiler_body_statement_variable(const struct zt_compiler_body_statement* statement);
void zt_compiler_body_statement_set_local(struct zt_compiler_body_statement* statement, int slot);
// Whether a body's statement is a change of a variable (else a set, or a list command).
bool zt_compiler_body_statement_changes(const struct zt_compiler_body_statement* statement);
// The value Variables.Change stores for a variable holding `current` (NULL
// for a missing one, read as 0) changed by `by`: the integer sum while both
// are integers and it fits, else the integer v + d while both are integral
// and the sum fits, else the real v + d. `current` is left as it is.
zt_value zt_compiler_changed_sum(const zt_value* current, const zt_value* by);
// The truth of a program's root as a C-block reads its condition (what
// zt_compiler_eval_truth gives, two plain numbers compared at once).
bool zt_compiler_root_truth(zt_compiler_program* program);
// The value of a program's root as a statement reads it: borrowed (valid
// until the next evaluation at the same composite depth); copy to keep.
const zt_value* zt_compiler_root_value(zt_compiler_program* program, zt_value* scratch);
// The variable a program's variable read (node `node`) reads now, as the
// program finds it: a declared local's slot, else the variable of its name;
// NULL when there is none.
const zt_value* zt_compiler_variable_value(zt_compiler_program* program, int node);


}  // extern "C"

// The lists a loop over number locals reads items of: a body's local slot,
// or ZT_VM_BODY_LOCALS plus an argument's index.
inline constexpr int ZT_COMPILER_LOOP_LISTS = ZT_VM_BODY_LOCALS + ZT_USER_BLOCK_PORTS;
static_assert(ZT_COMPILER_LOOP_LISTS <= 32, "a loop's lists fit its mask");
// The list of zt_compiler_loop_list that node `source` (an item node's list)
// reads: a local's slot or an argument's place; -1 for any other node.
inline int zt_compiler_loop_list(const zt_compiler_node& source) {
    if (source.kind == ZT_COMPILER_VARIABLE && source.local_slot >= 0) return source.local_slot;
    if (source.kind == ZT_COMPILER_ARGUMENT && source.bound != 0 && source.argument_index >= 0) {
        return ZT_VM_BODY_LOCALS + source.argument_index;
    }
    return -1;
}

// The number arithmetic reads from the item of `list` at `index` (a number
// the number rule made), as an item node gives it: a number item at an
// integer index in range read in place; zt_compiler_item_number_at for the rest
// (another index made an integer as List.Item makes it, and the item there
// read as a number; 0 for none).
extern "C" double zt_compiler_item_number_at(const zt_json_node* list, double index);
inline double zt_compiler_item_number(const zt_json_node* list, double index) {
    if (index >= 1.0 && index <= static_cast<double>(list->as.array.count)) {
        const auto at = static_cast<int64_t>(index);
        const zt_json_node* item = list->as.array.items[at - 1];
        if (static_cast<double>(at) == index && item->kind == ZT_JSON_NUMBER) {
            const double x = item->as.number;
            return x == 0.0 || !std::isfinite(x) ? 0.0 : x;
        }
    }
    return zt_compiler_item_number_at(list, index);
}
