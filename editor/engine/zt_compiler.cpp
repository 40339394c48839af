// The expression compiler. A reporter tree whose blocks carry native bindings
// becomes one program of nodes; blocks without one stay ordinary runtime
// blocks inside it (fallback nodes). Evaluation follows the interpreted
// blocks exactly: every native result passes the number rule of the number
// outputs (NaN and the infinities become 0), comparisons read numbers or the
// whole texts of the values the blocks would see, and the set and change
// statements store what the variables library stores.
//
// Sections: records; building; evaluation; the compiled block; statements.
// Evaluation allocates nothing except to format a non-text value longer than
// 256 bytes for a text comparison.
#include "zt_compiler_internal.h"
#include "zt_compiler_body.h"
#include "zt_compiler_call.h"
#include "zt_compiler_join.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "zt_block.h"
#include "zt_eblock.h"
#include "zt_engine.h"
#include "zt_json.h"
#include "zt_operators.h"
#include "zt_operators_blocks.h"
#include "zt_runtime.h"
#include "zt_string.h"
#include "zt_string_index.h"
#include "zt_text_join.h"
#include "zt_text_letters.h"
#include "zt_type.h"
#include "zt_userblock_call.h"
#include "zt_userblock_internal.h"
#include "zt_utf8.h"
#include "zt_vector.h"
#include "zt_vm.h"
#include "zt_vm_internal.h"
#include "zt_work.h"

// A compilation in progress; any failure sets the flag and ends it.
struct zt_compiler_build {
    zt_engine* engine;
    zt_block_store* store;
    zt_compiler_node nodes[ZT_COMPILER_MAX_NODES];
    int node_count;
    bool failed;
    // The compiled body the program is for, or NULL (see zt_compiler_compile_body_input).
    zt_compiler_body* body;
    // Outside a body: a user block whose body compiles becomes a call node
    // (a variable's set or change from a script); else it stays a runtime block.
    bool calls;
};

namespace {

// --- records ------------------------------------------------------------------------

// Statement kinds besides the variable commands (ZT_NATIVE_SET_VARIABLE and
// ZT_NATIVE_CHANGE_VARIABLE): a list command (plus its ZT_VECTOR_* kind) and a
// plain if whose condition is computed and whose mouth is a chain.
constexpr int LIST_STATEMENT = 1000;
constexpr int IF_STATEMENT = 2000;
// A call of a user block whose body compiles, as a statement (a command).
constexpr int CALL_STATEMENT = 3000;
// Ifs nest this deep at most inside a chain.
constexpr int MAX_CHAIN_NESTING = 4;
// Items of items are read in place this deep at most (lists of lists of lists...).
constexpr int MAX_ITEM_NESTING = 8;

struct statement {
    int kind;  // see above; 0 for a statement that cannot be compiled
    char name[ZT_COMPILER_NAME_SIZE];  // the variable, or the list, by name
    zt_scope_lookup_cache lookup;
    // The variable last found, while the version and the current scope hold.
    zt_value* variable;
    uint32_t variable_version;
    zt_scope* variable_scope;
    zt_compiler_program* program;
    // A list command's first input read (its position, before the item of
    // List.SetAt), -1 for none; program->root is the other. Where the list
    // was found last (for zt_vector_named_list).
    int first_root;
    int list_entry;
    // The list as last found, while the table serial holds.
    zt_json_node* list;
    uint32_t found_serial;
    // An if's mouth, and an if/else's second mouth (NULL for an empty one);
    // whether the statement may wait (a node of its program is a runtime block).
    const zt_compiler_chain* body;
    const zt_compiler_chain* else_body;
    bool may_wait;
    // A change by an integer constant (a loop counter's statement), by counter_step.
    bool counter;
    int64_t counter_step;
    // Which of the runs below takes the statement (see pick_runner).
    int runner;
    // An if's or a condition's program is a plain_shape.
    bool plain_condition;
    zt_block_store* store;
    int index;
    int depth;
    int generation;
    uint64_t serial;
    // In a compiled body with slots: the slot of the call's frame that holds
    // the variable while the call has declared it as a local (-1: none).
    int local_slot = -1;
};

struct statement_key {
    const zt_block_store* store;
    int index;
    int depth;
    bool operator==(const statement_key&) const = default;
};

// The slots of zt_compiler_statements::recent_chains (a power of two).
constexpr size_t RECENT_CHAINS = 1024;

struct statement_key_hash {
    size_t operator()(const statement_key& key) const {
        auto address = static_cast<size_t>(reinterpret_cast<uintptr_t>(key.store) / 16);
        return address * 31u + static_cast<size_t>(key.index) * 131u + static_cast<size_t>(key.depth) * 7u;
    }
};

// The runs of a compiled statement: each takes its case's short path and
// falls back to the general run of its kind (run_entry or run_other).
constexpr int RUN_ENTRY = 0;       // any set or change
constexpr int RUN_COUNTER = 1;     // a change by an integer constant
constexpr int RUN_SET_CHAIN = 2;   // a set of an integer chain
constexpr int RUN_SET_ITEM = 3;    // a set of an item of a named list
constexpr int RUN_LIST = 4;        // a list command
constexpr int RUN_IF = 5;          // a plain if
constexpr int RUN_IF_COMPARE = 6;  // a plain if over a comparison
constexpr int RUN_CALL = 7;        // a call of a user block
constexpr int RUN_SET_NATIVE = 8;  // a set of a native call's number that is no integer chain

}  // namespace

// The run's compiled statements: entries in order of making, found by the
// editor block's own tag (entry number plus one) or, when the block runs at
// another composite level (zt_vm_instance_level), by their key.
struct zt_compiler_chain {
    statement* steps[ZT_COMPILER_MAX_CHAIN];
    int blocks[ZT_COMPILER_MAX_CHAIN];
    int count;  // 0: the mouth is not a chain of fast statements
    bool bounded;
    bool may_wait;  // a statement may wait
    int nesting;    // ifs inside ifs of the chain, 0 for none
};

namespace {

// The chains of the mouths of one C-block, for a run and composite level.
struct chain_entry {
    zt_compiler_chain mouths[ZT_EBLOCK_MOUTHS];
    bool built[ZT_EBLOCK_MOUTHS];
    // The C-block's condition (input 0) as a computed tree, see zt_compiler_condition;
    // NULL when it is not one. Owned by the statement list.
    statement* condition;
    bool condition_built;
    zt_block_store* store;
    int index;
    int depth;
    int generation;
    uint64_t serial;
};

}  // namespace

struct zt_compiler_statements {
    std::vector<std::unique_ptr<statement>> entries;
    std::unordered_map<statement_key, int, statement_key_hash> by_key;
    // The C-blocks' chains: a C-block's own `compiled` tag names its entry
    // (number plus one); it never holds a statement of its own.
    std::vector<std::unique_ptr<chain_entry>> chains;
    std::unordered_map<statement_key, int, statement_key_hash> chains_by_key;
    // The chain entry last found for a key, by the key's hash (entry number
    // plus one, 0 for none), checked on every use: a C-block that runs at
    // alternating levels (a recursive body) finds its entry without a search.
    std::vector<int32_t> recent_chains = std::vector<int32_t>(RECENT_CHAINS, 0);
    // The run's compiled user-block bodies (zt_compiler_body.cpp), or NULL.
    zt_compiler_bodies* bodies = nullptr;
    // The indexes of the texts letter nodes read, made when first needed.
    std::unique_ptr<zt_string_index_cache> letter_indexes;
};

// A statement of a compiled body (owned by its step, see zt_compiler_body_step).
struct zt_compiler_body_statement {
    std::unique_ptr<statement> entry;
};

namespace {

constexpr const char* EXPRESSION_TYPE = "Editor.Expression";
constexpr int LIST_OF_INPUTS = 3;
const zt_port_spec COMPILED_OUTPUT[] = {{"valor", 0}};
// Integral doubles strictly inside this bound convert to int64 safely.
constexpr double INT64_SAFE = 9.2e18;
// Magnitudes below 2^53: every integer there is a double, so integer
// arithmetic there gives exactly what the doubles give.
constexpr double EXACT_INTEGERS = 9007199254740992.0;

// --- building ---------------------------------------------------------------------

using build = zt_compiler_build;
static_assert(std::is_trivially_default_constructible_v<zt_compiler_node>, "a build's nodes start unwritten");

// A fresh build for blocks of the store: no nodes, not failed; NULL when
// memory runs out. Its node array is left unwritten (a node is read only
// after add_node wrote it), so that a build costs nothing for the nodes it
// does not use.
std::unique_ptr<build> new_build(zt_engine* engine, zt_block_store* store) {
    auto b = std::unique_ptr<build>(new (std::nothrow) build);
    if (b == nullptr) return nullptr;
    b->engine = engine;
    b->store = store;
    b->node_count = 0;
    b->failed = false;
    b->body = nullptr;
    b->calls = false;
    return b;
}

// Destroys the values the nodes hold: a constant's, and a list item's last item.
void destroy_constants(zt_compiler_node* nodes, int count) {
    for (int n = 0; n < count; n++) {
        if (zt_compiler_kind(nodes[n].kind).holds_value) zt_value_destroy(&nodes[n].value);
    }
}

int add_node(build& b, const zt_compiler_node& node) {
    if (b.failed || b.node_count >= ZT_COMPILER_MAX_NODES) {
        b.failed = true;
        return -1;
    }
    b.nodes[b.node_count] = node;
    return b.node_count++;
}

zt_compiler_node blank_node(int kind, int operation) {
    zt_compiler_node node{};
    node.kind = kind;
    node.operation = operation;
    for (int& child : node.children) child = -1;
    node.local_slot = -1;
    return node;
}

// The compiler's condition for the compile kinds 1 to 8: those of zt_compiler_takes_type and a
// variable read by a name typed in place.
bool meets_condition(const zt_block_type* type, const zt_eblock& block) {
    if (type->native.kind == ZT_NATIVE_GET_VARIABLE) {
        return type->input_spec_count >= 1 && block.inputs[0] < 0 && block.input_texts[0][0] != '\0' &&
               std::strlen(block.input_texts[0]) < ZT_COMPILER_NAME_SIZE;
    }
    return zt_compiler_takes_type(type);
}

}  // namespace

bool zt_compiler_is_plain_if(const zt_block_type* type) {
    const zt_cblock_descriptor* cblock = type->cblock;
    if (cblock == nullptr || type->name == nullptr || cblock->on_error != nullptr || type->input_spec_count < 1) {
        return false;
    }
    return (std::strcmp(type->name, ZT_COMPILER_IF_TYPE) == 0 && cblock->mouths == 1) ||
           (std::strcmp(type->name, ZT_COMPILER_IF_ELSE_TYPE) == 0 && cblock->mouths == 2);
}

bool zt_compiler_takes_type(const zt_block_type* type) {
    const zt_native_binding& native = type->native;
    int inputs = type->input_spec_count;
    switch (native.kind) {
        case ZT_NATIVE_FUNCTION:
            return native.function != nullptr && native.arity >= 0 && native.arity <= std::min(inputs, 4);
        case ZT_NATIVE_LESS:
        case ZT_NATIVE_EQUAL:
        case ZT_NATIVE_GREATER:
        case ZT_NATIVE_AND:
        case ZT_NATIVE_OR:
            return inputs >= 2;
        case ZT_NATIVE_NOT:
            return inputs >= 1;
        default:
            return false;
    }
}

namespace {

bool is_leaf(const zt_compiler_node& node) { return zt_compiler_kind(node.kind).leaf; }

// Fills the chain of a linear program whose calls form one (see
// zt_compiler_program); leaves chain_count 0 otherwise.
void find_chain(zt_compiler_program* program) {
    int previous = -1;
    int steps = 0;
    for (int k = 0; k < program->order_count; k++) {
        int n = program->order[k];
        const zt_compiler_node& node = program->nodes[n];
        if (node.kind != ZT_COMPILER_NATIVE) continue;
        zt_compiler_chain_step step{node.opcode, n, -1, 0, 0, 0, 0.0, 0, 0};
        if (node.arity == 2) {
            int a = node.children[0];
            int b = node.children[1];
            if (previous < 0 && is_leaf(program->nodes[a]) && is_leaf(program->nodes[b])) {
                program->chain_start = a;
                step.leaf = b;
            } else if (previous >= 0 && a == previous && is_leaf(program->nodes[b])) {
                step.leaf = b;
            } else if (previous >= 0 && b == previous && is_leaf(program->nodes[a])) {
                step.leaf = a;
                step.leaf_first = 1;
            } else {
                return;
            }
        } else if (node.arity == 1) {
            int a = node.children[0];
            if (previous < 0 && is_leaf(program->nodes[a])) {
                program->chain_start = a;
            } else if (previous < 0 || a != previous) {
                return;
            }
        } else {
            return;
        }
        if (step.leaf >= 0 && program->nodes[step.leaf].kind == ZT_COMPILER_CONSTANT) {
            const zt_compiler_node& leaf = program->nodes[step.leaf];
            step.constant = 1;
            step.exact = leaf.exact;
            step.number = leaf.number;
            step.integer = leaf.integer;
            step.constant_code = step.opcode * 2 + step.leaf_first;
        }
        program->chain[steps++] = step;
        previous = n;
    }
    if (previous != program->root || steps == 0) return;
    program->chain_count = steps;
    program->chain_integer = 1;
    for (int k = 0; k < steps; k++) {
        int opcode = program->chain[k].opcode;
        bool exact = opcode == ZT_COMPILER_OP_ADD || opcode == ZT_COMPILER_OP_SUB || opcode == ZT_COMPILER_OP_MUL ||
                     opcode == ZT_COMPILER_OP_MOD || opcode == ZT_COMPILER_OP_DIV;
        if (!exact || program->chain[k].leaf < 0) program->chain_integer = 0;
    }
    program->chain_constants = program->chain_integer;
    for (int k = 0; k < steps; k++) {
        if (program->chain[k].constant == 0 || program->chain[k].exact == 0) program->chain_constants = 0;
    }
}

static_assert(sizeof(zt_compiler_program) % alignof(zt_compiler_node) == 0 && sizeof(zt_compiler_node) % alignof(double) == 0 &&
              sizeof(zt_compiler_chain_step) % alignof(zt_compiler_chain_step) == 0 &&
              alignof(zt_compiler_chain_step) <= alignof(double) && sizeof(zt_compiler_chain_step) % alignof(int) == 0);

// A program copied out of a build into one allocation of the runtime.
zt_compiler_program* make_program(zt_runtime_context* runtime, zt_engine* engine, const build& b, int root) {
    auto count = static_cast<size_t>(b.node_count);
    size_t size = sizeof(zt_compiler_program) + sizeof(zt_compiler_node) * count + sizeof(double) * count + sizeof(int) * count +
                  sizeof(zt_compiler_chain_step) * count;
    auto* program = static_cast<zt_compiler_program*>(zt_runtime_alloc(runtime, size));
    if (program == nullptr) return nullptr;
    program->engine = engine;
    program->generation = zt_scope_generation();
    program->list_serial = zt_vector_table_serial();
    program->node_count = b.node_count;
    program->root = root;
    program->nodes = reinterpret_cast<zt_compiler_node*>(program + 1);
    program->numbers = reinterpret_cast<double*>(program->nodes + count);
    // Widest alignment first: the nodes, the numbers and the chain steps all
    // come in multiples of 8 bytes.
    program->chain = reinterpret_cast<zt_compiler_chain_step*>(program->numbers + count);
    program->order = reinterpret_cast<int*>(program->chain + count);
    program->order_count = 0;
    program->chain_start = -1;
    program->chain_count = 0;
    program->chain_integer = 0;
    program->chain_constants = 0;
    std::memcpy(static_cast<void*>(program->nodes), b.nodes, sizeof(zt_compiler_node) * count);
    bool linear = root == b.node_count - 1 && b.nodes[root].kind == ZT_COMPILER_NATIVE;
    for (int n = 0; n < program->node_count; n++) {
        zt_compiler_node& node = program->nodes[n];
        // The lookup cache knows the name by its address, which is now the program's.
        node.lookup = zt_scope_lookup_cache{};
        node.lookup.name_is_stable = true;
        node.cached_variable = nullptr;
        node.found_list = nullptr;
        program->numbers[n] = node.kind == ZT_COMPILER_CONSTANT ? node.number : 0.0;
        node.exact = 0;
        node.integer = 0;
        if (node.kind == ZT_COMPILER_CONSTANT && std::fabs(node.number) < EXACT_INTEGERS &&
            static_cast<double>(static_cast<int64_t>(node.number)) == node.number) {
            node.exact = 1;
            node.integer = static_cast<int64_t>(node.number);
        }
        // Children come before their parent. A runtime block (which may be a
        // user block's, or read one) runs a body as a call does.
        node.has_call = zt_compiler_kind(node.kind).may_call ? 1 : 0;
        for (int c = 0; c < ZT_COMPILER_MAX_CHILDREN; c++) {
            if (node.children[c] >= 0 && program->nodes[node.children[c]].has_call) node.has_call = 1;
        }
        node.pure = 0;
        if (node.kind == ZT_COMPILER_NATIVE) {
            node.pure = 1;
            for (int c = 0; c < node.arity; c++) {
                const zt_compiler_node& child = program->nodes[node.children[c]];
                if (!zt_compiler_kind(child.kind).plain && child.pure == 0) node.pure = 0;
            }
        }
        if (node.kind == ZT_COMPILER_VARIABLE || node.kind == ZT_COMPILER_ARGUMENT || node.kind == ZT_COMPILER_NATIVE) {
            program->order[program->order_count++] = n;
        } else if (node.kind != ZT_COMPILER_CONSTANT) {
            linear = false;
        }
    }
    program->linear = linear ? 1 : 0;
    if (linear) find_chain(program);
    zt_compiler_join_nest(program);
    return program;
}

// Frees the rooms of the program's join nodes.
void free_join_rooms(zt_compiler_program* program) {
    for (int n = 0; n < program->node_count; n++) {
        zt_compiler_node& node = program->nodes[n];
        if (node.kind != ZT_COMPILER_JOIN) continue;
        zt_text_join_let_go(&node.join_job);
        zt_text_room_free(node.text);
        node.text = nullptr;
        node.text_room = 0;
        node.text_length = 0;
    }
}

void free_program(zt_runtime_context* runtime, zt_compiler_program* program) {
    if (program == nullptr) return;
    destroy_constants(program->nodes, program->node_count);
    free_join_rooms(program);
    zt_runtime_free(runtime, program);
}

zt_block_type* compiled_type(zt_runtime_context* runtime) {
    zt_block_type* type = zt_type_find(runtime, EXPRESSION_TYPE);
    if (type != nullptr) return type;
    type = zt_type_create(runtime, EXPRESSION_TYPE, nullptr, 0, COMPILED_OUTPUT, 1, zt_compiler_compiled_eval);
    if (type == nullptr) return nullptr;
    zt_type_add_flags(type, ZT_TYPE_HIDDEN);
    zt_type_set_state(type, 0, nullptr, zt_compiler_program_free);
    return type;
}

// The opcode of a native function: the operators library's arithmetic by
// name, anything else called through its pointer.
int opcode_of(double (*function)(const double*)) {
    if (function == zt_operators::f_add) return ZT_COMPILER_OP_ADD;
    if (function == zt_operators::f_sub) return ZT_COMPILER_OP_SUB;
    if (function == zt_operators::f_mul) return ZT_COMPILER_OP_MUL;
    if (function == zt_operators::f_div) return ZT_COMPILER_OP_DIV;
    if (function == zt_operators::f_mod) return ZT_COMPILER_OP_MOD;
    return ZT_COMPILER_OP_CALL;
}

// Whether a node reads only constants, variables, arguments, list lengths
// and native calls over them (evaluating it twice is then the same as once).
bool pure_numeric(const build& b, int n) {
    const zt_compiler_node& node = b.nodes[n];
    if (zt_compiler_kind(node.kind).plain) return true;
    if (node.kind != ZT_COMPILER_NATIVE) return false;
    for (int c = 0; c < node.arity; c++) {
        if (!pure_numeric(b, node.children[c])) return false;
    }
    return true;
}

// Whether node n is a list item read in place, all the way down: its index
// a pure_numeric tree or such an item, its list a named list, an argument, a
// variable or such an item (no call's list). Reading it in place runs nothing;
// only its runtime block, which changes nothing either, may run.
bool item_in_place(const build& b, int n) {
    const zt_compiler_node& node = b.nodes[n];
    if (node.kind != ZT_COMPILER_LIST_ITEM) return false;
    const int source = node.children[1];
    if (source >= 0 && b.nodes[source].kind != ZT_COMPILER_VARIABLE && b.nodes[source].kind != ZT_COMPILER_ARGUMENT &&
        !item_in_place(b, source)) {
        return false;
    }
    return pure_numeric(b, node.children[0]) || item_in_place(b, node.children[0]);
}

// The name of the named list that input 0 of the block at `index` reads: a
// List.Var plugged there with a text typed as its name, as its runtime block
// reads it. False for anything else.
bool typed_list_name(build& b, int index, char (&name_out)[ZT_COMPILER_NAME_SIZE]) {
    const zt_eblock& block = b.store->blocks[index];
    int source = block.inputs[0];
    if (!zt_vm_is_live(b.store, source)) return false;
    const zt_eblock& var = b.store->blocks[source];
    const zt_block_type* var_type = zt_eblock_type(b.engine, &b.store->blocks[source]);
    if (var_type == nullptr || var_type->name == nullptr || std::strcmp(var_type->name, ZT_COMPILER_LIST_VAR_TYPE) != 0 ||
        var_type->input_spec_count < 1 || var.inputs[0] >= 0) {
        return false;
    }
    // Only a text names the list as typed.
    zt_value name{};
    zt_eblock_literal_value(&name, var.input_texts[0], var_type->input_specs[0].type);
    bool usable = name.tag == ZT_TAG_TEXT && name.as.s != nullptr && name.as.s[0] != '\0' &&
                  std::strlen(name.as.s) <= ZT_VECTOR_NAME_MAX;
    if (usable) zt_utf8_copy(name_out, sizeof name_out, name.as.s);
    zt_value_destroy(&name);
    return usable;
}

// The reporters a compiled body may run as runtime blocks: they read lists,
// arguments and literals only (or make a new list of up to three values),
// never wait, change nothing and call no user block (see never_waits).
constexpr const char* BODY_FALLBACK_TYPES[] = {ZT_COMPILER_LIST_ITEM_TYPE, ZT_COMPILER_LIST_LENGTH_TYPE, ZT_COMPILER_LIST_VAR_TYPE, ZT_USERBLOCK_PORT_IN.data(),
                                               "Literal.Text", "List.Of", "List.Empty", ZT_COMPILER_LETTER_TYPE,
                                               ZT_COMPILER_LETTER_CODE_TYPE, ZT_COMPILER_CODE_LETTER_TYPE};

// Whether the editor block at `index` and every block plugged below it is one
// of BODY_FALLBACK_TYPES or computes a native binding: such a tree, run as
// runtime blocks inside a compiled body, never waits and never runs a body.
bool never_waits(build& b, int index, int nesting) {
    if (nesting > ZT_EBLOCK_MAX_NESTING || !zt_vm_is_live(b.store, index)) return false;
    const zt_eblock& block = b.store->blocks[index];
    const zt_block_type* type = zt_eblock_type(b.engine, &b.store->blocks[index]);
    if (type == nullptr || type->name == nullptr) return false;
    bool known = meets_condition(type, block);
    for (const char* name : BODY_FALLBACK_TYPES) known = known || std::strcmp(type->name, name) == 0;
    if (!known) return false;
    for (int i = 0; i < ZT_EBLOCK_INPUTS; i++) {
        if (block.inputs[i] >= 0 && !never_waits(b, block.inputs[i], nesting + 1)) return false;
    }
    return true;
}

// Makes the node's runtime block inside a compiled body: the block alone,
// its plugged inputs compiled as nodes of the program (see zt_compiler_node::fed).
// A variable read whose name is not typed in place cannot be fed (it would
// read the name from the scopes): the build fails.
bool attach_fed_fallback(build& b, int index, zt_compiler_node& node) {
    const zt_eblock& block = b.store->blocks[index];
    const zt_block_type* type = zt_eblock_type(b.engine, &b.store->blocks[index]);
    if (type == nullptr || type->native.kind == ZT_NATIVE_GET_VARIABLE) {
        b.failed = true;
        return false;
    }
    for (int16_t& feed : node.feeds) feed = -1;
    const int count = std::min(type->input_spec_count, ZT_EBLOCK_INPUTS);
    for (int i = 0; i < count; i++) {
        if (block.inputs[i] < 0 || (zt_type_input_flags(type, i) & (ZT_INPUT_BLOCK_CODE | ZT_INPUT_STACK_CODE))) {
            continue;
        }
        const int fed = zt_compiler_compile_block(&b, block.inputs[i]);
        if (fed < 0) return false;
        node.feeds[i] = static_cast<int16_t>(fed);
    }
    node.fallback = zt_vm_instantiate_alone(b.engine, b.store, index);
    node.fed = 1;
    return node.fallback != nullptr && node.fallback->output_count >= 1;
}

// Gives the node the runtime block of the editor block at `index`, which the
// node evaluates for what it does not compute in place; false (and the build
// failed) when there is none or it has no output. Inside a compiled body only
// blocks that never wait may stand so, and they stand alone, fed by nodes.
bool attach_fallback(build& b, int index, zt_compiler_node& node) {
    const bool made = b.body != nullptr ? never_waits(b, index, 0) && attach_fed_fallback(b, index, node)
                                        : (node.fallback = zt_vm_instantiate(b.engine, b.store, index)) != nullptr &&
                                              node.fallback->output_count >= 1;
    if (!made) b.failed = true;
    return made;
}

// Whether input 0 of the block at `index` is a user-block argument read by
// a typed name (a Port.In whose name input is not plugged).
bool reads_typed_argument(build& b, int index) {
    const int source = b.store->blocks[index].inputs[0];
    if (!zt_vm_is_live(b.store, source)) return false;
    const zt_eblock& port = b.store->blocks[source];
    const zt_block_type* type = zt_eblock_type(b.engine, &b.store->blocks[source]);
    return type != nullptr && type->name != nullptr && ZT_USERBLOCK_PORT_IN == type->name &&
           type->input_spec_count >= 1 && port.inputs[0] < 0;
}

// Whether input 0 of the block at `index` is a variable read by a name typed
// in place (the list a variable or a body's local holds).
bool reads_typed_variable(build& b, int index) {
    const int source = b.store->blocks[index].inputs[0];
    if (!zt_vm_is_live(b.store, source)) return false;
    const zt_block_type* type = zt_eblock_type(b.engine, &b.store->blocks[source]);
    return type != nullptr && type->native.kind == ZT_NATIVE_GET_VARIABLE &&
           meets_condition(type, b.store->blocks[source]);
}

// Whether node n reads only constants, variables and arguments, and native
// calls over them: evaluating it runs no runtime block (not even one that
// would make a named list).
bool plain_index(const build& b, int n) {
    const zt_compiler_node& node = b.nodes[n];
    if (zt_compiler_kind(node.kind).leaf) return true;
    if (node.kind != ZT_COMPILER_NATIVE) return false;
    for (int c = 0; c < node.arity; c++) {
        if (!plain_index(b, node.children[c])) return false;
    }
    return true;
}

int compile_call(build& b, int index, const zt_block_type* type, bool optional);

// An item node of the list a user block gives (List.Item over a call of a
// user block whose body compiles, in a compiled body or in a script's
// statement), read as the block reads it (see call_item_value): -2 when the
// call does not compile outside a body or the index is not a plain_index
// (the caller makes a fallback), -1 when the build failed.
int compile_call_item(build& b, int index, int source, const zt_block_type* source_type) {
    const int mark = b.node_count;
    const int call = compile_call(b, source, source_type, b.body == nullptr);
    if (call < 0) return call;
    const int child = zt_compiler_compile_input(&b, index, 1);
    if (child < 0) return -1;
    if (!plain_index(b, child)) {
        destroy_constants(b.nodes + mark, b.node_count - mark);
        b.node_count = mark;
        if (b.body != nullptr) b.failed = true;  // the call cannot run as a runtime block in a body
        return b.body != nullptr ? -1 : -2;
    }
    zt_compiler_node node = blank_node(ZT_COMPILER_LIST_ITEM, 0);
    node.arity = 1;
    node.children[0] = child;
    node.children[1] = call;
    return add_node(b, node);
}

// A node of the sum or the length of the list a user block gives (List.Sum
// or List.Length over a call of a user block whose body compiles, in a
// compiled body or in a script's statement): -2 when input 0 is no such call
// (the caller goes on), -1 when the build failed.
int compile_call_list(build& b, int index, int fold) {
    const int source = b.store->blocks[index].inputs[0];
    const zt_block_type* source_type =
        zt_vm_is_live(b.store, source) ? zt_eblock_type(b.engine, &b.store->blocks[source]) : nullptr;
    if ((b.body == nullptr && !b.calls) || !zt_compiler_body_takes_type(source_type) ||
        source_type->output_spec_count < 1) {
        return -2;
    }
    const int call = compile_call(b, source, source_type, b.body == nullptr);
    if (call < 0) return call;
    zt_compiler_node node = blank_node(ZT_COMPILER_CALL_LIST, 0);
    node.arity = 1;
    node.children[0] = call;
    node.opcode = fold;
    return add_node(b, node);
}

// A list item node for the List.Item block at `index`: -2 when the block
// does not read a named list by a typed name, a list of lists, an argument,
// a variable or a user block's result, or its index is not a pure numeric
// tree (the caller makes a fallback), -1 when the build failed.
int compile_list_item(build& b, int index, int nesting = 0) {
    zt_compiler_node node = blank_node(ZT_COMPILER_LIST_ITEM, 0);
    int mark = b.node_count;
    const int list_source = b.store->blocks[index].inputs[0];
    const zt_block_type* source_type =
        zt_vm_is_live(b.store, list_source) ? zt_eblock_type(b.engine, &b.store->blocks[list_source]) : nullptr;
    if ((b.body != nullptr || b.calls) && zt_compiler_body_takes_type(source_type) && source_type->output_spec_count >= 1 &&
        nesting == 0) {
        return compile_call_item(b, index, list_source, source_type);
    }
    if (reads_typed_argument(b, index) || reads_typed_variable(b, index)) {
        const int source = zt_compiler_compile_block(&b, b.store->blocks[index].inputs[0]);
        if (source < 0) return -1;
        node.children[1] = source;
    } else if (!typed_list_name(b, index, node.name)) {
        // An item of an item of a list (a list of lists) reads the inner item in place too.
        int inner = b.store->blocks[index].inputs[0];
        const zt_block_type* inner_type =
            zt_vm_is_live(b.store, inner) ? zt_eblock_type(b.engine, &b.store->blocks[inner]) : nullptr;
        if (inner_type == nullptr || inner_type->name == nullptr ||
            std::strcmp(inner_type->name, ZT_COMPILER_LIST_ITEM_TYPE) != 0 || nesting >= MAX_ITEM_NESTING) {
            return -2;
        }
        int source = compile_list_item(b, inner, nesting + 1);
        if (source < 0) return source;
        node.children[1] = source;
    }
    int child = zt_compiler_compile_input(&b, index, 1);
    if (child < 0) return -1;
    if (!pure_numeric(b, child) && !item_in_place(b, child)) {
        // Drop the index nodes (and an inner item's); the whole block becomes a fallback.
        destroy_constants(b.nodes + mark, b.node_count - mark);
        b.node_count = mark;
        return -2;
    }
    if (!attach_fallback(b, index, node)) return -1;
    node.arity = 1;
    node.children[0] = child;
    return add_node(b, node);
}

// A list length node for the List.Length block at `index`: -2 when the block
// does not read a named list by a typed name, an argument or a variable
// (the caller makes a fallback), -1 when the build failed.
int compile_list_length(build& b, int index) {
    zt_compiler_node node = blank_node(ZT_COMPILER_LIST_LENGTH, 0);
    if (reads_typed_argument(b, index) || reads_typed_variable(b, index)) {
        const int source = zt_compiler_compile_block(&b, b.store->blocks[index].inputs[0]);
        if (source < 0) return -1;
        node.children[1] = source;
    } else if (!typed_list_name(b, index, node.name)) {
        return -2;
    }
    if (!attach_fallback(b, index, node)) return -1;
    return add_node(b, node);
}

// A letter node for the String.Letter block at `index`: -2 when its text is
// not a variable, a constant or an argument or its position is not a pure
// numeric tree (the caller makes a fallback), -1 when the build failed.
int compile_letter(build& b, int index) {
    zt_compiler_node node = blank_node(ZT_COMPILER_LETTER, 0);
    int mark = b.node_count;
    // The inputs in the order the runtime block reads them: the position, then the text.
    int position = zt_compiler_compile_input(&b, index, 1);
    int text = position >= 0 ? zt_compiler_compile_input(&b, index, 0) : -1;
    if (position < 0 || text < 0) return -1;
    const int text_kind = b.nodes[text].kind;
    if (!pure_numeric(b, position) ||
        (text_kind != ZT_COMPILER_VARIABLE && text_kind != ZT_COMPILER_CONSTANT && text_kind != ZT_COMPILER_ARGUMENT)) {
        destroy_constants(b.nodes + mark, b.node_count - mark);
        b.node_count = mark;
        return -2;
    }
    if (!attach_fallback(b, index, node)) return -1;
    node.arity = 2;
    node.children[0] = position;
    node.children[1] = text;
    return add_node(b, node);
}

// A call node for the user block at `index`: its arguments compiled in
// order, its callee's body compiled (or being compiled). When the callee
// cannot be compiled or takes more arguments than a node holds: -2 (nothing
// built) when the call is optional, else -1 (the build failed).
int compile_call(build& b, int index, const zt_block_type* type, bool optional) {
    const int count = std::min(type->input_spec_count, ZT_USER_BLOCK_PORTS);
    zt_compiler_body* callee = count <= ZT_COMPILER_MAX_CHILDREN ? zt_compiler_body_callee(b.engine, type) : nullptr;
    if (callee == nullptr) {
        if (optional) return -2;
        b.failed = true;
        return -1;
    }
    zt_compiler_node node = blank_node(ZT_COMPILER_CALL, 0);
    node.arity = count;
    node.body = callee;
    for (int c = 0; c < count; c++) {
        node.children[c] = zt_compiler_compile_input(&b, index, c);
        if (node.children[c] < 0) return -1;
    }
    return add_node(b, node);
}

// A text node of `arity` inputs (a letter code, a code letter, a contains) for the
// block at `index`; -1 when the build failed.
int compile_text_node(build& b, int index, int kind, int arity = 1) {
    zt_compiler_node node = blank_node(kind, 0);
    node.arity = arity;
    for (int c = 0; c < arity; c++) {
        node.children[c] = zt_compiler_compile_input(&b, index, c);
        if (node.children[c] < 0) return -1;
    }
    return add_node(b, node);
}

// A join node for the Text.Concat block at `index`, its inputs in the order
// the block reads them; -1 when the build failed.
int compile_join(build& b, int index) {
    zt_compiler_node node = blank_node(ZT_COMPILER_JOIN, 0);
    node.arity = 2;
    for (int c = 0; c < 2; c++) {
        node.children[c] = zt_compiler_compile_input(&b, index, c);
        if (node.children[c] < 0) return -1;
    }
    node.text = nullptr;
    node.text_room = 0;
    // A compiled body runs in place, with nothing to resume: its joins do not park.
    node.parks = b.body == nullptr ? 1 : 0;
    node.join_job = nullptr;
    return add_node(b, node);
}

}  // namespace

extern "C" {

bool zt_compiler_disabled(void) {
    const char* text = std::getenv("ZENTRO_NO_JIT");
    return text != nullptr && text[0] != '\0' && text[0] != '0';
}

int zt_compiler_compile_input(build* b, int index, int input) {
    if (b == nullptr || b->failed) return -1;
    zt_eblock& block = b->store->blocks[index];
    const zt_block_type* type = zt_eblock_type(b->engine, &block);
    if (type == nullptr || input < 0 || input >= ZT_EBLOCK_INPUTS || input >= type->input_spec_count ||
        (zt_type_input_flags(type, input) & (ZT_INPUT_BLOCK_CODE | ZT_INPUT_STACK_CODE))) {
        b->failed = true;
        return -1;
    }
    int plugged = block.inputs[input];
    if (plugged >= 0) return zt_compiler_compile_block(b, plugged);
    zt_compiler_node node = blank_node(ZT_COMPILER_CONSTANT, 0);
    // An empty text leaves nada, as it leaves the input's default in a runtime block.
    if (block.input_texts[input][0] != '\0') {
        zt_eblock_literal_value(&node.value, block.input_texts[input], type->input_specs[input].type);
    }
    double number = 0.0;
    node.has_number = zt_value_to_number(&node.value, &number) ? 1 : 0;
    node.number = node.has_number ? number : 0.0;
    int n = add_node(*b, node);
    if (n < 0) zt_value_destroy(&node.value);
    return n;
}

int zt_compiler_add_fallback(build* b, int index) {
    if (b == nullptr || b->failed) return -1;
    zt_compiler_node node = blank_node(ZT_COMPILER_FALLBACK, 0);
    if (!attach_fallback(*b, index, node)) return -1;
    return add_node(*b, node);
}

int zt_compiler_compile_block(build* b, int index) {
    if (b == nullptr || b->failed) return -1;
    if (!zt_vm_is_live(b->store, index)) {
        b->failed = true;
        return -1;
    }
    zt_eblock& block = b->store->blocks[index];
    zt_block_type* type = zt_eblock_type(b->engine, &block);
    if (type == nullptr || zt_eblock_type_refused(type)) {
        // Left to the interpreter, which says why when it reaches the block.
        b->failed = true;
        return -1;
    }
    int kind = type->native.kind;
    if (type->name != nullptr && std::strcmp(type->name, ZT_COMPILER_LIST_ITEM_TYPE) == 0) {
        int n = compile_list_item(*b, index);
        if (n != -2) return n;
    }
    if (type->name != nullptr && std::strcmp(type->name, ZT_COMPILER_LIST_LENGTH_TYPE) == 0 && type->input_spec_count >= 1) {
        int n = compile_call_list(*b, index, ZT_COMPILER_FOLD_LENGTH);
        if (n == -2) n = compile_list_length(*b, index);
        if (n != -2) return n;
    }
    if (type->name != nullptr && std::strcmp(type->name, ZT_COMPILER_LIST_SUM_TYPE) == 0 && type->input_spec_count >= 1) {
        int n = compile_call_list(*b, index, ZT_COMPILER_FOLD_SUM);
        if (n != -2) return n;
    }
    if (type->name != nullptr && std::strcmp(type->name, ZT_COMPILER_LETTER_TYPE) == 0 && type->input_spec_count >= 2) {
        int n = compile_letter(*b, index);
        if (n != -2) return n;
    }
    if (type->name != nullptr && std::strcmp(type->name, ZT_COMPILER_JOIN_TYPE) == 0 && type->input_spec_count >= 2 &&
        type->native.kind == ZT_NATIVE_NONE) {
        return compile_join(*b, index);
    }
    if (type->name != nullptr && std::strcmp(type->name, ZT_COMPILER_TEXT_LENGTH_TYPE) == 0 && type->input_spec_count >= 1 &&
        type->native.kind == ZT_NATIVE_NONE) {
        return compile_text_node(*b, index, ZT_COMPILER_TEXT_LENGTH);
    }
    if (type->name != nullptr && type->input_spec_count >= 1 && type->output_spec_count >= 1 &&
        type->native.kind == ZT_NATIVE_NONE) {
        if (std::strcmp(type->name, ZT_COMPILER_LETTER_CODE_TYPE) == 0) return compile_text_node(*b, index, ZT_COMPILER_LETTER_CODE);
        if (std::strcmp(type->name, ZT_COMPILER_CODE_LETTER_TYPE) == 0) return compile_text_node(*b, index, ZT_COMPILER_CODE_LETTER);
        if (std::strcmp(type->name, ZT_COMPILER_CONTAINS_TYPE) == 0 && type->input_spec_count >= 2) {
            return compile_text_node(*b, index, ZT_COMPILER_CONTAINS, 2);
        }
    }
    if (type->name != nullptr && ZT_USERBLOCK_PORT_IN == type->name && type->input_spec_count >= 1 &&
        block.inputs[0] < 0) {
        zt_compiler_node node = blank_node(ZT_COMPILER_ARGUMENT, 0);
        zt_utf8_copy(node.name, sizeof node.name, block.input_texts[0]);
        node.argument_index = -1;
        if (b->body != nullptr) {
            node.argument_index = zt_compiler_body_argument(b->body, block.input_texts[0]);
            node.bound = node.argument_index >= 0 ? 1 : 0;
        }
        return add_node(*b, node);
    }
    if (b->body != nullptr && type->name != nullptr && std::strcmp(type->name, ZT_COMPILER_LIST_OF_TYPE) == 0 &&
        type->input_spec_count >= LIST_OF_INPUTS && type->output_spec_count >= 1) {
        zt_compiler_node node = blank_node(ZT_COMPILER_LIST_OF, 0);
        node.arity = LIST_OF_INPUTS;
        for (int c = 0; c < LIST_OF_INPUTS; c++) {
            node.children[c] = zt_compiler_compile_input(b, index, c);
            if (node.children[c] < 0) return -1;
        }
        return add_node(*b, node);
    }
    if (b->body != nullptr && zt_compiler_body_takes_type(type)) {
        // A user block without an output is never pulled by the block it is plugged into.
        if (type->output_spec_count < 1) {
            b->failed = true;
            return -1;
        }
        return compile_call(*b, index, type, false);
    }
    if (b->calls && zt_compiler_body_takes_type(type) && type->output_spec_count >= 1) {
        const int n = compile_call(*b, index, type, true);
        if (n != -2) return n;
    }
    if (!meets_condition(type, block)) return zt_compiler_add_fallback(b, index);
    zt_compiler_node node = blank_node(ZT_COMPILER_FALLBACK, kind);
    switch (kind) {
        case ZT_NATIVE_FUNCTION:
            node.kind = ZT_COMPILER_NATIVE;
            node.arity = type->native.arity;
            node.function = type->native.function;
            // The inline arithmetic takes two arguments, as those functions do.
            node.opcode = node.arity == 2 ? opcode_of(node.function) : ZT_COMPILER_OP_CALL;
            // The numbers library's division computes as the operators' does.
            if (node.opcode == ZT_COMPILER_OP_CALL && node.arity == 2 && type->name != nullptr &&
                std::strcmp(type->name, "Number.Div") == 0) {
                node.opcode = ZT_COMPILER_OP_DIV;
            }
            break;
        case ZT_NATIVE_LESS:
        case ZT_NATIVE_EQUAL:
        case ZT_NATIVE_GREATER:
            node.kind = ZT_COMPILER_COMPARE;
            node.arity = 2;
            break;
        case ZT_NATIVE_AND:
            node.kind = ZT_COMPILER_AND;
            node.arity = 2;
            break;
        case ZT_NATIVE_OR:
            node.kind = ZT_COMPILER_OR;
            node.arity = 2;
            break;
        case ZT_NATIVE_NOT:
            node.kind = ZT_COMPILER_NOT;
            node.arity = 1;
            break;
        case ZT_NATIVE_GET_VARIABLE:
            node.kind = ZT_COMPILER_VARIABLE;
            zt_utf8_copy(node.name, sizeof node.name, block.input_texts[0]);
            return add_node(*b, node);
        default:
            return zt_compiler_add_fallback(b, index);
    }
    for (int c = 0; c < node.arity; c++) {
        node.children[c] = zt_compiler_compile_input(b, index, c);
        if (node.children[c] < 0) return -1;
    }
    return add_node(*b, node);
}

namespace {

// The reporter tree of the editor block as a program, or NULL when it does
// not compile: a lone constant, fallback, list item, list length or letter
// stays an ordinary runtime block, and a compiled block stands for a tree of
// calls.
zt_compiler_program* compile_block_program(zt_engine* engine, zt_block_store* store, int index) {
    auto b = new_build(engine, store);
    if (b == nullptr) return nullptr;
    const int root = zt_compiler_compile_block(b.get(), index);
    if (b->failed || root < 0 || !zt_compiler_is_computed(b->nodes[root].kind)) {
        destroy_constants(b->nodes, b->node_count);
        return nullptr;
    }
    zt_compiler_program* program = make_program(engine->runtime, engine, *b, root);
    if (program == nullptr) destroy_constants(b->nodes, b->node_count);
    return program;
}

}  // namespace

zt_block* zt_compiler_compile(zt_engine* engine, zt_block_store* store, int index) {
    if (engine == nullptr || !zt_vm_is_live(store, index) || zt_compiler_disabled()) return nullptr;
    zt_runtime_context* runtime = engine->runtime;
    zt_block_type* type = compiled_type(runtime);
    if (type == nullptr) return nullptr;
    zt_compiler_program* program = compile_block_program(engine, store, index);
    if (program == nullptr) return nullptr;
    zt_block* block = zt_block_create(runtime, type);
    if (block == nullptr) {
        free_program(runtime, program);
        return nullptr;
    }
    block->state = program;
    block->spare[0] = static_cast<uint32_t>(store->blocks[index].serial);
    block->spare[1] = static_cast<uint32_t>(store->blocks[index].serial >> 32);
    zt_vm_keep_temporary(engine, block);
    return block;
}

bool zt_compiler_recompile(zt_engine* engine, zt_block_store* store, int index, zt_block* block) {
    if (engine == nullptr || !zt_compiler_is_compiled(block) || !zt_vm_is_live(store, index) || zt_compiler_disabled()) {
        return false;
    }
    zt_compiler_program* program = compile_block_program(engine, store, index);
    if (program == nullptr) return false;
    free_program(engine->runtime, static_cast<zt_compiler_program*>(block->state));
    block->state = program;
    return true;
}

}  // extern "C"

namespace {

// --- evaluation ---------------------------------------------------------------------

// The value a node hands its parent as the blocks would: constants, variables
// and fallback outputs as they are, every other node as a number value.
const zt_value* node_value(zt_compiler_program* program, int n, zt_value* scratch);
const zt_value* list_item_value(zt_compiler_program* program, zt_compiler_node& node, zt_value* scratch);
const zt_value* list_length_value(zt_compiler_program* program, zt_compiler_node& node, zt_value* scratch);
const zt_value* letter_value(zt_compiler_program* program, zt_compiler_node& node, zt_value* scratch);
int64_t text_length(zt_compiler_program* program, zt_compiler_node& node);
const zt_value* list_of_value(zt_compiler_program* program, zt_compiler_node& node, zt_value* scratch);
zt_value call_list_value(zt_compiler_program* program, const zt_compiler_node& node);
zt_value computed_value(zt_compiler_program* program, int n);
double native_result(zt_compiler_program* program, const zt_compiler_node& node);
zt_value call_result(zt_compiler_program* program, const zt_compiler_node& node);
bool run_call(zt_compiler_program* program, const zt_compiler_node& node, double* number, bool* made, zt_value* value);

// The variable a read node names, looked up again (out of the hot path).
[[gnu::noinline]] zt_value* find_variable(zt_compiler_program* program, zt_compiler_node& node) {
    const zt_scope_generation_pair* generation = program->generation;
    node.cached_variable = zt_scope_lookup_cached(node.name, &node.lookup);
    node.cached_version = generation->version;
    node.cached_scope = generation->current;
    return node.cached_variable;
}

// Slot k of the innermost call's frame when that call has declared it as a
// local, else NULL (the name is then read from the scopes). Only a compiled
// body's programs have slots, and they run inside its call (depth 1 or more).
[[gnu::always_inline]] inline zt_value* declared_local(const zt_engine* engine, int slot) {
    zt_composite_frame& frame = const_cast<zt_engine*>(engine)->composite_frames[engine->composite_depth - 1];
    return (frame.declared >> slot & 1u) != 0 ? &frame.locals[slot] : nullptr;
}

// Evaluates a fed runtime block (see zt_compiler_node::fed): its plugged inputs'
// nodes in input order, as pull evaluation takes its sources, each value
// handed to the block's input; the block runs when none of them failed.
[[gnu::noinline]] void run_fed_fallback(zt_compiler_program* program, zt_compiler_node& node) {
    zt_runtime_context* runtime = program->engine->runtime;
    zt_block* block = node.fallback;
    const bool was_clear = runtime->error[0] == '\0';
    const int count = std::min(block->input_count, ZT_EBLOCK_INPUTS);
    for (int i = 0; i < count; i++) {
        if (node.feeds[i] < 0) continue;
        zt_value scratch{};
        const zt_value* value = node_value(program, node.feeds[i], &scratch);
        zt_block_set_input_default(block, i, value);
    }
    if ((was_clear && runtime->error[0] != '\0') || zt_runtime_halted()) return;
    zt_vm_evaluate_for_step(runtime, block);
}

// Evaluates a node's runtime block for the step running now.
[[gnu::always_inline]] inline void run_fallback(zt_compiler_program* program, zt_compiler_node& node) {
    if (node.fed != 0) {
        run_fed_fallback(program, node);
        return;
    }
    zt_vm_evaluate_for_step(program->engine->runtime, node.fallback);
}

[[gnu::always_inline]] inline zt_value* variable_of(zt_compiler_program* program, zt_compiler_node& node) {
    if (node.local_slot >= 0) {
        if (zt_value* local = declared_local(program->engine, node.local_slot)) return local;
    }
    const zt_scope_generation_pair* generation = program->generation;
    if (node.cached_variable == nullptr || node.cached_version != generation->version ||
        node.cached_scope != generation->current) [[unlikely]] {
        return find_variable(program, node);
    }
    return node.cached_variable;
}

inline double number_of(const zt_value* value) {
    if (value->tag == ZT_TAG_INT) return static_cast<double>(value->as.i);
    if (value->tag == ZT_TAG_REAL) return value->as.d;
    return zt_value_number_or(value, 0.0);
}

// A number output of the blocks: NaN and the infinities become 0.
inline double finite_or_zero(double x) { return std::isfinite(x) ? x : 0.0; }

inline bool is_number(const zt_value* value) { return value->tag == ZT_TAG_INT || value->tag == ZT_TAG_REAL; }

// A call node's value as a number.
inline double call_number(zt_compiler_program* program, const zt_compiler_node& node) {
    double number = 0.0;
    bool made = false;
    zt_value result{};
    if (!zt_compiler_call_takes_numbers(node.body, node.arity)) {
        result = call_result(program, node);
    } else if (run_call(program, node, &number, &made, &result)) {
        // The number the value made from the run's result reads as.
        return made && std::isfinite(number) ? number + 0.0 : 0.0;
    }
    if (is_number(&result)) return number_of(&result);
    const double x = zt_value_number_or(&result, 0.0);
    zt_value_destroy(&result);
    return x;
}

// A missing variable reads as the integer 0.
const zt_value ZERO = {ZT_TAG_INT, 0, {0}};
// A missing argument reads as nada.
const zt_value NADA{};

// The argument an argument node reads (see ZT_COMPILER_ARGUMENT).
[[gnu::always_inline]] inline const zt_value* argument_value(zt_compiler_program* program, zt_compiler_node& node) {
    if (node.bound) {
        // Only a compiled body runs its programs, inside its own call.
        const zt_engine* engine = program->engine;
        const int depth = engine->composite_depth;
        if (depth <= 0 || depth > ZT_USER_BLOCK_CALL_DEPTH) return &NADA;
        return &engine->composite_frames[depth - 1].arguments[node.argument_index];
    }
    const zt_value* value =
        zt_userblock_argument(program->engine, node.name, &node.argument_owner, &node.argument_index);
    return value != nullptr ? value : &NADA;
}

// The list a user-block argument or a variable holds: its array, or NULL
// when it holds anything else (a missing variable included).
// The result of a call node is no held list: it is read by call_item_value.
[[gnu::always_inline]] inline const zt_json_node* held_list(zt_compiler_program* program, zt_compiler_node& node) {
    const zt_value* value = nullptr;
    if (node.kind == ZT_COMPILER_ARGUMENT) {
        value = argument_value(program, node);
    } else if (node.kind == ZT_COMPILER_VARIABLE) {
        value = variable_of(program, node);
    }
    return value != nullptr && value->tag == ZT_TAG_JSON ? value->as.json : nullptr;
}

// The named list a list item or list length node reads, found again only
// when the table's serial moved (or it did not exist yet); NULL when there
// is no list of that name. A list length node over an argument or a
// variable reads the list it holds.
inline const zt_json_node* node_list(zt_compiler_program* program, zt_compiler_node& node) {
    if (node.kind == ZT_COMPILER_LIST_LENGTH && node.children[1] >= 0) {
        return held_list(program, program->nodes[node.children[1]]);
    }
    const uint32_t serial = *program->list_serial;
    if (node.found_list == nullptr || node.found_serial != serial) [[unlikely]] {
        node.found_list = zt_vector_find_list(node.name, &node.list_entry);
        node.found_serial = serial;
    }
    return node.found_list;
}

const zt_json_node* index_item(zt_compiler_program* program, zt_compiler_node& node);

// The index a list item node reads, as a value (an integer names a place);
// nada when it is a length of a list that does not exist yet (the node's
// runtime block then takes over).
[[gnu::always_inline]] inline zt_value list_index_value(zt_compiler_program* program, int child) {
    zt_compiler_node& index = program->nodes[child];
    if (index.kind == ZT_COMPILER_VARIABLE) {
        const zt_value* value = variable_of(program, index);
        return value != nullptr ? *value : zt_value{};
    }
    if (index.kind == ZT_COMPILER_CONSTANT) return index.value;
    if (index.kind == ZT_COMPILER_ARGUMENT) return *argument_value(program, index);
    if (index.kind == ZT_COMPILER_LIST_LENGTH) {
        const zt_json_node* list = node_list(program, index);
        return list != nullptr && list->kind == ZT_JSON_ARRAY ? zt_value_int(list->as.array.count) : zt_value{};
    }
    if (index.kind == ZT_COMPILER_LIST_ITEM) {
        // An item read in place (a number item gives the number List.Item
        // gives); anything else leaves the outer item to its runtime block.
        const zt_json_node* item = index_item(program, index);
        return item != nullptr && item->kind == ZT_JSON_NUMBER ? zt_compiler_number(item->as.number) : zt_value{};
    }
    return computed_value(program, child);
}

const zt_json_node* inner_item(zt_compiler_program* program, const zt_compiler_node& node);

// The item node a list item node reads in place: the item at an integer
// index in range of its list, which is an existing named list, the list an
// argument or a variable holds, or a list that the inner list item node
// reads in place. NULL otherwise, and then nothing was run: the caller
// takes the node's runtime block.
[[gnu::always_inline]] inline const zt_json_node* list_item_node(zt_compiler_program* program, zt_compiler_node& node) {
    const zt_json_node* list = nullptr;
    if (node.children[1] < 0) {
        list = node_list(program, node);
    } else if (zt_compiler_node& source = program->nodes[node.children[1]]; source.kind != ZT_COMPILER_LIST_ITEM) {
        list = held_list(program, source);
    } else {
        list = inner_item(program, node);
    }
    if (list == nullptr || list->kind != ZT_JSON_ARRAY) return nullptr;
    const zt_value at = list_index_value(program, node.children[0]);
    if (at.tag != ZT_TAG_INT || at.as.i < 1 || at.as.i > list->as.array.count) return nullptr;
    return list->as.array.items[at.as.i - 1];
}

// The item the inner list item node of a list of lists reads in place.
[[gnu::noinline]] const zt_json_node* inner_item(zt_compiler_program* program, const zt_compiler_node& node) {
    return list_item_node(program, program->nodes[node.children[1]]);
}

// The item an index that is itself a list item node reads in place.
[[gnu::noinline]] const zt_json_node* index_item(zt_compiler_program* program, zt_compiler_node& node) {
    return list_item_node(program, node);
}

// A list item node's number when the item is read straight from its list: a
// number item read in place (list_item_node). The number is the item's own
// (the number rule is the caller's). False otherwise, and then nothing was
// run: the caller takes the node's runtime block.
[[gnu::always_inline]] inline bool list_item_number(zt_compiler_program* program, zt_compiler_node& node, double* out) {
    const zt_json_node* item = list_item_node(program, node);
    if (item == nullptr || item->kind != ZT_JSON_NUMBER) return false;
    *out = item->as.number;
    return true;
}

// An operand's number for a comparison, when it is a number read without
// running anything: a constant with a number, an integer or real variable (a
// missing one is 0), a number item or the length of an existing named list.
// False otherwise (the comparison then takes its operands as values).
[[gnu::always_inline]] inline bool plain_number(zt_compiler_program* program, int n, double* out) {
    zt_compiler_node& node = program->nodes[n];
    switch (node.kind) {
        case ZT_COMPILER_CONSTANT:
            *out = node.number;
            return node.has_number != 0;
        case ZT_COMPILER_VARIABLE: {
            const zt_value* value = variable_of(program, node);
            if (value == nullptr) {
                *out = 0.0;
                return true;
            }
            if (!is_number(value)) return false;
            *out = number_of(value);
            return true;
        }
        case ZT_COMPILER_ARGUMENT: {
            const zt_value* value = argument_value(program, node);
            if (!is_number(value)) return false;
            *out = number_of(value);
            return true;
        }
        case ZT_COMPILER_LIST_ITEM: {
            double x = 0.0;
            if (!list_item_number(program, node, &x)) return false;
            *out = std::isfinite(x) ? x : 0.0;  // the number rule of the item's value
            return true;
        }
        case ZT_COMPILER_LIST_LENGTH: {
            const zt_json_node* list = node_list(program, node);
            if (list == nullptr || list->kind != ZT_JSON_ARRAY) return false;
            *out = static_cast<double>(list->as.array.count);
            return true;
        }
        case ZT_COMPILER_NATIVE:
            // The number rule of the call's output: NaN and the infinities are 0.
            if (node.pure == 0) return false;
            *out = finite_or_zero(native_result(program, node));
            return true;
        default:
            return false;
    }
}

// The inline arithmetic of an opcode other than ZT_COMPILER_OP_CALL, exactly as
// the operators library's function computes it.
inline double arithmetic(int opcode, double a, double b) {
    switch (opcode) {
        case ZT_COMPILER_OP_ADD:
            return a + b;
        case ZT_COMPILER_OP_SUB:
            return a - b;
        case ZT_COMPILER_OP_MUL:
            return a * b;
        case ZT_COMPILER_OP_DIV:
            return b == 0.0 ? 0.0 : a / b;
        default:  // ZT_COMPILER_OP_MOD
            return zt_operators::mod_of(a, b);
    }
}

// A native node's function over its arguments.
inline double apply(const zt_compiler_node& node, const double* arguments) {
    if (node.opcode == ZT_COMPILER_OP_CALL) return node.function(arguments);
    return arithmetic(node.opcode, arguments[0], arguments[1]);
}

double native_result(zt_compiler_program* program, const zt_compiler_node& node);

// One argument of a native call, with the common kinds tested first, so that
// the usual trees of arithmetic over variables and constants take no jump table.
inline double argument_of(zt_compiler_program* program, int index) {
    zt_compiler_node& child = program->nodes[index];
    if (child.kind == ZT_COMPILER_CONSTANT) return child.number;
    if (child.kind == ZT_COMPILER_VARIABLE) {
        const zt_value* value = variable_of(program, child);
        return value != nullptr ? number_of(value) : 0.0;
    }
    if (child.kind == ZT_COMPILER_NATIVE) return finite_or_zero(native_result(program, child));
    if (child.kind == ZT_COMPILER_ARGUMENT) return number_of(argument_value(program, child));
    if (child.kind == ZT_COMPILER_CALL) return call_number(program, child);
    if (child.kind == ZT_COMPILER_LIST_ITEM) {
        // A number item read in place, by the number rule (as zt_compiler_eval_number gives it).
        double item = 0.0;
        if (list_item_number(program, child, &item)) return item == 0.0 || !std::isfinite(item) ? 0.0 : item;
    }
    return zt_compiler_eval_number(program, index);
}

// A native call's result as the function gives it, NaN and infinities included.
double native_result(zt_compiler_program* program, const zt_compiler_node& node) {
    if (node.opcode != ZT_COMPILER_OP_CALL) {
        // The inline arithmetic: two arguments, read in order.
        const double a = argument_of(program, node.children[0]);
        const double b = argument_of(program, node.children[1]);
        return arithmetic(node.opcode, a, b);
    }
    double arguments[ZT_COMPILER_MAX_CHILDREN] = {};
    int arity = node.arity;
    if (arity > 0) arguments[0] = argument_of(program, node.children[0]);
    if (arity > 1) arguments[1] = argument_of(program, node.children[1]);
    if (arity > 2) arguments[2] = argument_of(program, node.children[2]);
    if (arity > 3) arguments[3] = argument_of(program, node.children[3]);
    return apply(node, arguments);
}

// The root's result of a linear program (see zt_compiler_program), as the
// function gives it.
double linear_result(zt_compiler_program* program) {
    double* numbers = program->numbers;
    double result = 0.0;
    for (int k = 0; k < program->order_count; k++) {
        int n = program->order[k];
        zt_compiler_node& node = program->nodes[n];
        if (node.kind == ZT_COMPILER_VARIABLE) {
            const zt_value* value = variable_of(program, node);
            numbers[n] = value != nullptr ? number_of(value) : 0.0;
            continue;
        }
        if (node.kind == ZT_COMPILER_ARGUMENT) {
            numbers[n] = number_of(argument_value(program, node));
            continue;
        }
        double arguments[ZT_COMPILER_MAX_CHILDREN] = {};
        if (node.arity == 2) {
            arguments[0] = numbers[node.children[0]];
            arguments[1] = numbers[node.children[1]];
        } else {
            for (int c = 0; c < node.arity; c++) arguments[c] = numbers[node.children[c]];
        }
        result = apply(node, arguments);
        numbers[n] = finite_or_zero(result);
    }
    return result;
}

// A constant's or a variable's number.
inline double leaf_number(zt_compiler_program* program, int index) {
    zt_compiler_node& node = program->nodes[index];
    if (node.kind == ZT_COMPILER_CONSTANT) return node.number;
    if (node.kind == ZT_COMPILER_ARGUMENT) return number_of(argument_value(program, node));
    const zt_value* value = variable_of(program, node);
    return value != nullptr ? number_of(value) : 0.0;
}

// The root's result of a chain (see zt_compiler_program), as the function gives it;
// the same as linear_result, with the running result kept in a register.
double chain_result(zt_compiler_program* program) {
    double running = leaf_number(program, program->chain_start);
    double result = 0.0;
    const zt_compiler_chain_step* chain = program->chain;
    for (int k = 0; k < program->chain_count; k++) {
        const zt_compiler_chain_step& step = chain[k];
        double other = step.constant ? step.number : step.leaf >= 0 ? leaf_number(program, step.leaf) : 0.0;
        double a = step.leaf_first ? other : running;
        double b = step.leaf_first ? running : other;
        if (step.opcode != ZT_COMPILER_OP_CALL) {
            result = arithmetic(step.opcode, a, b);
        } else {
            double arguments[ZT_COMPILER_MAX_CHILDREN] = {a, b};
            if (step.leaf < 0) arguments[1] = 0.0;
            result = program->nodes[step.node].function(arguments);
        }
        running = finite_or_zero(result);
    }
    return result;
}

constexpr int64_t EXACT_INTEGER_LIMIT = int64_t{1} << 53;

inline bool exact_integer(int64_t x) { return x > -EXACT_INTEGER_LIMIT && x < EXACT_INTEGER_LIMIT; }

// A constant's or a variable's number as an integer below 2^53; false when it
// is not one.
[[gnu::always_inline]] inline bool leaf_integer(zt_compiler_program* program, int index, int64_t* out) {
    zt_compiler_node& node = program->nodes[index];
    if (node.kind == ZT_COMPILER_CONSTANT) {
        *out = node.integer;
        return node.exact != 0;
    }
    const zt_value* value =
        node.kind == ZT_COMPILER_ARGUMENT ? argument_value(program, node) : variable_of(program, node);
    if (value == nullptr) {
        *out = 0;
        return true;
    }
    if (value->tag != ZT_TAG_INT || !exact_integer(value->as.i)) return false;
    *out = value->as.i;
    return true;
}

// The value of an integer chain (see zt_compiler_program) worked out in integers;
// false when an operand or a result leaves the integers below 2^53 (the
// doubles take over). Every step's double would be the same integer, so the
// value is the one the number rule gives the double result: a zero only
// loses the sign the double may carry, and the rule makes either zero the
// integer 0.
// The number rule over an integral double below 2^53, for a chain's result.
inline void integer_result(int64_t running, zt_value* out) {
    if (running > -static_cast<int64_t>(ZT_INTEGER_LIMIT) && running < static_cast<int64_t>(ZT_INTEGER_LIMIT)) {
        out->tag = ZT_TAG_INT;
        out->as.i = running;
    } else {
        out->tag = ZT_TAG_REAL;
        out->as.d = static_cast<double>(running);
    }
}

// The division of the operators' arithmetic over two integers below 2^53 when
// its result is an integer: a divisible a by b, or 0 for a division by 0 (as
// the double division gives); false when the quotient has a fraction (the
// doubles take over).
inline bool exact_quotient(int64_t a, int64_t b, int64_t* out) {
    if (b == 0) {
        *out = 0;
        return true;
    }
    if (a % b != 0) return false;
    *out = a / b;
    return true;
}

// integer_chain for a chain whose every other argument is an exact constant
// (chain_constants): the same steps with one jump each, inline in the
// statement's run.
[[gnu::always_inline]] inline bool constant_chain(zt_compiler_program* program, zt_value* out) {
    int64_t running = 0;
    if (!leaf_integer(program, program->chain_start, &running)) return false;
    const zt_compiler_chain_step* chain = program->chain;
    const int count = program->chain_count;
    for (int k = 0; k < count; k++) {
        const int64_t other = chain[k].integer;
        switch (chain[k].constant_code) {
            case ZT_COMPILER_OP_ADD * 2:
            case ZT_COMPILER_OP_ADD * 2 + 1:
                running += other;  // both below 2^53: no overflow
                break;
            case ZT_COMPILER_OP_SUB * 2:
                running -= other;
                break;
            case ZT_COMPILER_OP_SUB * 2 + 1:
                running = other - running;
                break;
            case ZT_COMPILER_OP_MUL * 2:
            case ZT_COMPILER_OP_MUL * 2 + 1:
                if (__builtin_mul_overflow(running, other, &running)) return false;
                break;
            case ZT_COMPILER_OP_MOD * 2:
                running = zt_operators::integer_mod(running, other);
                break;
            case ZT_COMPILER_OP_MOD * 2 + 1:
                running = zt_operators::integer_mod(other, running);
                break;
            case ZT_COMPILER_OP_DIV * 2:
                if (!exact_quotient(running, other, &running)) return false;
                break;
            default:  // ZT_COMPILER_OP_DIV * 2 + 1
                if (!exact_quotient(other, running, &running)) return false;
                break;
        }
        if (!exact_integer(running)) return false;
    }
    integer_result(running, out);
    return true;
}

bool integer_chain(zt_compiler_program* program, zt_value* out) {
    if (program->chain_constants) return constant_chain(program, out);
    int64_t running = 0;
    if (!leaf_integer(program, program->chain_start, &running)) return false;
    const zt_compiler_chain_step* chain = program->chain;
    for (int k = 0; k < program->chain_count; k++) {
        const zt_compiler_chain_step& step = chain[k];
        int64_t other = step.integer;
        if (step.constant ? step.exact == 0 : !leaf_integer(program, step.leaf, &other)) return false;
        int64_t a = step.leaf_first ? other : running;
        int64_t b = step.leaf_first ? running : other;
        switch (step.opcode) {
            case ZT_COMPILER_OP_ADD:
                running = a + b;  // both below 2^53: no overflow
                break;
            case ZT_COMPILER_OP_SUB:
                running = a - b;
                break;
            case ZT_COMPILER_OP_MUL:
                if (__builtin_mul_overflow(a, b, &running)) return false;
                break;
            case ZT_COMPILER_OP_DIV:
                if (!exact_quotient(a, b, &running)) return false;
                break;
            default:  // ZT_COMPILER_OP_MOD
                running = zt_operators::integer_mod(a, b);
                break;
        }
        if (!exact_integer(running)) return false;
    }
    integer_result(running, out);
    return true;
}

// The value a computed node's block outputs: the number rule over its result,
// so that a NaN or infinite result is the real 0 (its number is 0).
// Every tree but an integer chain; kept out of computed_value, so that the
// common case does not pay for this one's registers.
[[gnu::noinline]] zt_value general_value(zt_compiler_program* program, int n) {
    const zt_compiler_node& node = program->nodes[n];
    if (program->linear && n == program->root) {
        if (program->chain_count == 0) return zt_compiler_number(linear_result(program));
        return zt_compiler_number(chain_result(program));
    }
    if (node.kind == ZT_COMPILER_NATIVE) return zt_compiler_number(native_result(program, node));
    return zt_compiler_number(zt_compiler_eval_number(program, n));
}

zt_value computed_value(zt_compiler_program* program, int n) {
    zt_value value{};
    if (program->chain_integer && n == program->root && integer_chain(program, &value)) return value;
    return general_value(program, n);
}

}  // namespace

extern "C" {

double zt_compiler_eval_number(zt_compiler_program* program, int n) {
    zt_compiler_node& node = program->nodes[n];
    switch (node.kind) {
        case ZT_COMPILER_CONSTANT:
            return node.number;
        case ZT_COMPILER_VARIABLE: {
            const zt_value* value = variable_of(program, node);
            return value != nullptr ? number_of(value) : 0.0;
        }
        case ZT_COMPILER_FALLBACK:
            run_fallback(program, node);
            if (is_number(&node.fallback->outputs[0])) return number_of(&node.fallback->outputs[0]);
            return zt_value_number_or(&node.fallback->outputs[0], 0.0);
        case ZT_COMPILER_ARGUMENT: {
            const zt_value* value = argument_value(program, node);
            return is_number(value) ? number_of(value) : zt_value_number_or(value, 0.0);
        }
        case ZT_COMPILER_CALL:
            return call_number(program, node);
        case ZT_COMPILER_NATIVE:
            return finite_or_zero(native_result(program, node));
        case ZT_COMPILER_LIST_ITEM: {
            // A number item read in place: the number of the value List.Item
            // gives (the number rule makes -0 and NaN and the infinities 0).
            double item = 0.0;
            if (list_item_number(program, node, &item)) return item == 0.0 || !std::isfinite(item) ? 0.0 : item;
            zt_value scratch{};
            const zt_value* value = list_item_value(program, node, &scratch);
            return is_number(value) ? number_of(value) : zt_value_number_or(value, 0.0);
        }
        case ZT_COMPILER_LIST_LENGTH: {
            zt_value scratch{};
            const zt_value* value = list_length_value(program, node, &scratch);
            return is_number(value) ? number_of(value) : zt_value_number_or(value, 0.0);
        }
        case ZT_COMPILER_LETTER: {
            zt_value scratch{};
            return zt_value_number_or(letter_value(program, node, &scratch), 0.0);
        }
        case ZT_COMPILER_JOIN: {
            zt_value scratch{};
            return zt_value_number_or(zt_compiler_join_value(program, node, &scratch), 0.0);
        }
        case ZT_COMPILER_LIST_OF: {
            zt_value scratch{};
            return zt_value_number_or(list_of_value(program, node, &scratch), 0.0);
        }
        case ZT_COMPILER_TEXT_LENGTH:
            return static_cast<double>(text_length(program, node));
        case ZT_COMPILER_CALL_LIST: {
            const zt_value value = call_list_value(program, node);
            return is_number(&value) ? number_of(&value) : 0.0;
        }
        case ZT_COMPILER_LETTER_CODE:
            return static_cast<double>(zt_compiler_letter_code(program, node));
        case ZT_COMPILER_CONTAINS:
            return zt_compiler_contains(program, node) ? 1.0 : 0.0;
        case ZT_COMPILER_CODE_LETTER: {
            zt_value scratch{};
            return zt_value_number_or(zt_compiler_code_letter(program, node, &scratch), 0.0);
        }
        case ZT_COMPILER_COMPARE: {
            int c = zt_compiler_compare(program, n);
            bool truth = (node.operation == ZT_NATIVE_LESS && c < 0) || (node.operation == ZT_NATIVE_EQUAL && c == 0) ||
                         (node.operation == ZT_NATIVE_GREATER && c > 0);
            return truth ? 1.0 : 0.0;
        }
        case ZT_COMPILER_AND: {
            bool a = zt_compiler_eval_truth(program, node.children[0]);
            bool b = zt_compiler_eval_truth(program, node.children[1]);
            return a && b ? 1.0 : 0.0;
        }
        case ZT_COMPILER_OR: {
            bool a = zt_compiler_eval_truth(program, node.children[0]);
            bool b = zt_compiler_eval_truth(program, node.children[1]);
            return a || b ? 1.0 : 0.0;
        }
        case ZT_COMPILER_NOT:
            return zt_compiler_eval_truth(program, node.children[0]) ? 0.0 : 1.0;
        default:
            return 0.0;
    }
}

bool zt_compiler_eval_truth(zt_compiler_program* program, int n) {
    if (zt_compiler_is_computed(program->nodes[n].kind)) return zt_compiler_eval_number(program, n) != 0.0;
    if (program->nodes[n].kind == ZT_COMPILER_CONTAINS) return zt_compiler_contains(program, program->nodes[n]);
    zt_value scratch{};
    return zt_value_truthy(node_value(program, n, &scratch));
}

}  // extern "C"

namespace {

// A constant whose value does not read as a number.
inline bool text_constant(const zt_compiler_node& node) { return node.kind == ZT_COMPILER_CONSTANT && node.has_number == 0; }

// The truth of a comparison of two plain numbers, or of "e", "ou" and "não"
// over such comparisons, decided at once (as zt_compiler_compare decides two plain
// numbers, and as zt_compiler_eval_number combines the truths); false when a
// comparison's operand is not a plain number (reading one runs nothing, so
// the caller may evaluate the node from the start).
bool plain_truth(zt_compiler_program* program, int n, bool* out) {
    const zt_compiler_node& node = program->nodes[n];
    switch (node.kind) {
        case ZT_COMPILER_COMPARE: {
            double a = 0.0;
            double b = 0.0;
            if (!plain_number(program, node.children[0], &a) || !plain_number(program, node.children[1], &b)) {
                return false;
            }
            const int c = a < b ? -1 : a > b ? 1 : 0;
            *out = (node.operation == ZT_NATIVE_LESS && c < 0) || (node.operation == ZT_NATIVE_EQUAL && c == 0) ||
                   (node.operation == ZT_NATIVE_GREATER && c > 0);
            return true;
        }
        case ZT_COMPILER_AND:
        case ZT_COMPILER_OR: {
            bool a = false;
            bool b = false;
            if (!plain_truth(program, node.children[0], &a) || !plain_truth(program, node.children[1], &b)) {
                return false;
            }
            *out = node.kind == ZT_COMPILER_AND ? a && b : a || b;
            return true;
        }
        case ZT_COMPILER_NOT: {
            bool a = false;
            if (!plain_truth(program, node.children[0], &a)) return false;
            *out = !a;
            return true;
        }
        default:
            return false;
    }
}

// Whether node n is a comparison whose operands may be plain numbers (see
// plain_number), or "e", "ou" and "não" over such comparisons: the shape
// plain_truth may decide, judged from the tree alone.
bool plain_shape(const zt_compiler_program* program, int n) {
    const zt_compiler_node& node = program->nodes[n];
    auto operand = [program](int c) {
        const zt_compiler_node& child = program->nodes[c];
        switch (child.kind) {
            case ZT_COMPILER_CONSTANT:
                return child.has_number != 0;
            case ZT_COMPILER_VARIABLE:
            case ZT_COMPILER_ARGUMENT:
            case ZT_COMPILER_LIST_ITEM:
            case ZT_COMPILER_LIST_LENGTH:
                return true;
            case ZT_COMPILER_NATIVE:
                return child.pure != 0;
            default:
                return false;
        }
    };
    switch (node.kind) {
        case ZT_COMPILER_COMPARE:
            return operand(node.children[0]) && operand(node.children[1]);
        case ZT_COMPILER_AND:
        case ZT_COMPILER_OR:
            return plain_shape(program, node.children[0]) && plain_shape(program, node.children[1]);
        case ZT_COMPILER_NOT:
            return plain_shape(program, node.children[0]);
        default:
            return false;
    }
}

// A compiled condition's truth, as zt_compiler_root_truth gives it; `plain` (the
// root's plain_shape) lets "e", "ou" and "não" over plain comparisons decide at once.
bool condition_truth(zt_compiler_program* program, bool plain) {
    bool truth = false;
    if (plain && program->nodes[program->root].kind != ZT_COMPILER_COMPARE && plain_truth(program, program->root, &truth)) {
        return truth;
    }
    return zt_compiler_root_truth(program);
}

}  // namespace

extern "C" {

int zt_compiler_compare(zt_compiler_program* program, int n) {
    const zt_compiler_node& node = program->nodes[n];
    // Two plain numbers compare at once; reading one runs nothing, so the
    // values below may read it again.
    double a = 0.0;
    double b = 0.0;
    if (plain_number(program, node.children[0], &a) && plain_number(program, node.children[1], &b)) {
        return a < b ? -1 : a > b ? 1 : 0;
    }
    // Each operand is taken once, in order, as the blocks take their inputs.
    // A constant that is not a number makes the comparison one of texts, so
    // the other operand's text is then not read as a number.
    zt_value scratch[2] = {};
    const zt_value* operands[2];
    double numbers[2] = {0.0, 0.0};
    bool numeric[2];
    // The first operand, kept while the second runs a call (which may
    // evaluate this program again and so rewrite what the first one borrows).
    zt_value kept{};
    const bool texts = text_constant(program->nodes[node.children[0]]) || text_constant(program->nodes[node.children[1]]);
    for (int k = 0; k < 2; k++) {
        if (k == 1 && program->nodes[node.children[1]].has_call) {
            kept = zt_value_copy(operands[0]);
            operands[0] = &kept;
        }
        int child = node.children[k];
        const zt_compiler_node& operand = program->nodes[child];
        if (zt_compiler_is_computed(operand.kind)) {
            scratch[k] = computed_value(program, child);
            numbers[k] = number_of(&scratch[k]);
            numeric[k] = true;
            operands[k] = &scratch[k];
        } else {
            operands[k] = node_value(program, child, &scratch[k]);
            if (texts) {
                numeric[k] = false;
            } else if (operand.kind == ZT_COMPILER_CONSTANT) {
                numeric[k] = operand.has_number != 0;
            } else if (is_number(operands[k])) {
                numbers[k] = number_of(operands[k]);
                numeric[k] = true;
            } else {
                numeric[k] = zt_value_to_number(operands[k], &numbers[k]);
            }
            if (operand.kind == ZT_COMPILER_CONSTANT) numbers[k] = operand.number;
        }
    }
    int order = 0;
    if (numeric[0] && numeric[1]) {
        order = numbers[0] < numbers[1] ? -1 : numbers[0] > numbers[1] ? 1 : 0;
    } else {
        order = zt_operators_compare_texts(operands[0], operands[1]);
    }
    zt_value_destroy(&kept);
    return order;
}

}  // extern "C"

namespace {

// A list item node's value kept for its reader: a number in the scratch,
// anything else held in the node until its next read.
const zt_value* keep_item(zt_compiler_node& node, zt_value item, zt_value* scratch) {
    if (item.tag <= ZT_TAG_REAL) {
        *scratch = item;
        return scratch;
    }
    zt_value_destroy(&node.value);
    node.value = item;
    return &node.value;
}

// The item of the list a call node gives, as List.Item reads it: the call
// first (its list input), then the index as an integer; the call's result
// made a list as the block makes one of any value; the item at an index in
// range, else the empty text. Nada when the call failed or the run halted;
// an error of the list is left set.
[[gnu::noinline]] const zt_value* call_item_value(zt_compiler_program* program, zt_compiler_node& node, zt_value* scratch) {
    zt_runtime_context* runtime = program->engine->runtime;
    const bool was_clear = runtime->error[0] == '\0';
    zt_value result = call_result(program, program->nodes[node.children[1]]);
    *scratch = zt_value{};
    if ((was_clear && runtime->error[0] != '\0') || zt_runtime_halted()) {
        zt_value_destroy(&result);
        return scratch;
    }
    const bool array = result.tag == ZT_TAG_JSON && result.as.json != nullptr && result.as.json->kind == ZT_JSON_ARRAY;
    zt_json_node* list = array ? result.as.json : zt_vector_list_of_value(&result, runtime);
    if (list == nullptr) {
        zt_value_destroy(&result);
        return scratch;  // the error is written
    }
    const zt_value at = list_index_value(program, node.children[0]);
    const int64_t n = zt_value_to_int(&at, 0);
    zt_value item = n >= 1 && n <= list->as.array.count ? zt_vector_item_value(list->as.array.items[n - 1])
                                                         : zt_value_text("");
    if (!array) zt_json_release(list);
    zt_value_destroy(&result);
    return keep_item(node, item, scratch);
}

// A list item node's value: an item read in place as List.Item gives it (a
// number in the scratch, anything else held in the node until its next
// read), the item of a call's list, else the output of the node's runtime
// block.
const zt_value* list_item_value(zt_compiler_program* program, zt_compiler_node& node, zt_value* scratch) {
    if (const zt_json_node* item = list_item_node(program, node)) {
        if (item->kind == ZT_JSON_NUMBER) {
            *scratch = zt_compiler_number(item->as.number);
            return scratch;
        }
        return keep_item(node, zt_vector_item_value(const_cast<zt_json_node*>(item)), scratch);
    }
    if (node.children[1] >= 0 && program->nodes[node.children[1]].kind == ZT_COMPILER_CALL) {
        return call_item_value(program, node, scratch);
    }
    run_fallback(program, node);
    return &node.fallback->outputs[0];
}

// The editor's cache of text indexes for letter nodes, made when first
// needed; NULL when memory runs out.
zt_string_index_cache* letter_indexes(zt_engine* engine) {
    zt_compiler_statements*& list = engine->compiled_statements;
    if (list == nullptr) list = new (std::nothrow) zt_compiler_statements();
    if (list == nullptr) return nullptr;
    if (list->letter_indexes == nullptr) list->letter_indexes.reset(new (std::nothrow) zt_string_index_cache());
    return list->letter_indexes.get();
}

// A letter node's value: the letter of its text read in place through the
// editor's text indexes, held in the node; a text input that is not a text (a
// number, a list) comes from the node's runtime block, which formats it as
// the block does.
const zt_value* letter_value(zt_compiler_program* program, zt_compiler_node& node, zt_value* scratch) {
    const double position = zt_compiler_eval_number(program, node.children[0]);
    // The text is a variable, a constant or an argument (see compile_letter):
    // its value is read, and stamped, in place. A text argument is the
    // call's own copy in its frame, never the caller's variable.
    zt_compiler_node& source = program->nodes[node.children[1]];
    zt_value* text = nullptr;
    if (source.kind == ZT_COMPILER_CONSTANT) {
        text = &source.value;
    } else if (source.kind == ZT_COMPILER_ARGUMENT) {
        const zt_value* argument = argument_value(program, source);
        if (argument->tag == ZT_TAG_TEXT) text = const_cast<zt_value*>(argument);
    } else {
        text = variable_of(program, source);
    }
    if (text == nullptr || text->tag != ZT_TAG_TEXT) {
        run_fallback(program, node);
        return &node.fallback->outputs[0];
    }
    size_t length = 0;
    zt_string_index_cache* indexes = letter_indexes(program->engine);
    const char* letter = indexes != nullptr
                             ? zt_string_cached_letter(*indexes, text, position, &length)
                             : zt_string_letter_at(text->as.s != nullptr ? text->as.s : "", position, &length);
    std::memcpy(node.letter, letter, length);
    node.letter[length] = '\0';
    *scratch = zt_value{};
    scratch->tag = ZT_TAG_TEXT;
    scratch->as.s = node.letter;
    return scratch;
}

// A value's text as a block input reads it (zt_value_to_text): a text as it
// is, a number or nada formatted into `room`, anything else a malloc'ed text
// left in *made.
const char* input_text(const zt_value* value, char (&room)[ZT_COMPILER_TEXT_SIZE], char** made) {
    if (value->tag == ZT_TAG_TEXT) return value->as.s != nullptr ? value->as.s : "";
    if (value->tag == ZT_TAG_INT) {
        // The decimal digits an integer formats to, written here directly.
        *std::to_chars(room, room + sizeof room - 1, value->as.i).ptr = '\0';
        return room;
    }
    if ((is_number(value) || value->tag == ZT_TAG_NADA) &&
        zt_value_format(value, room, sizeof room) < static_cast<int>(sizeof room)) {
        return room;
    }
    *made = zt_value_to_text(value);
    return *made != nullptr ? *made : "";
}

// A text length node's count, as Text.Length counts: a text value in place
// (a shared text's count kept with it), anything else as the text it reads as.
int64_t text_length(zt_compiler_program* program, zt_compiler_node& node) {
    zt_value scratch{};
    const zt_value* value = node_value(program, node.children[0], &scratch);
    if (value->tag == ZT_TAG_TEXT) return static_cast<int64_t>(zt_value_text_letters(value));
    char room[ZT_COMPILER_TEXT_SIZE];
    char* made = nullptr;
    const size_t letters = zt_utf8_letters(input_text(value, room, &made));
    std::free(made);
    return static_cast<int64_t>(letters);
}

// A list-of node's value: its inputs' values taken in order (each kept as
// its own while the later ones run, as the block keeps its inputs), then the
// new list, held in the node: made again in the last list's storage when
// only the node still holds that list and its numbers (zt_compiler_list_refill),
// so a body that gives a few numbers as a list at every call allocates
// nothing once its reader has let the last one go. A failing input, or a
// list nested too deep, leaves the node's last list (the error stays).
const zt_value* list_of_value(zt_compiler_program* program, zt_compiler_node& node, zt_value*) {
    zt_runtime_context* runtime = program->engine->runtime;
    const bool was_clear = runtime->error[0] == '\0';
    zt_value kept[ZT_COMPILER_MAX_CHILDREN] = {};
    const zt_value* values[ZT_COMPILER_MAX_CHILDREN];
    for (int c = 0; c < node.arity; c++) {
        const int child = node.children[c];
        if (program->nodes[child].kind == ZT_COMPILER_NATIVE && !program->linear) {
            // What computed_value gives a call that is not a linear program's root.
            kept[c] = zt_compiler_number(native_result(program, program->nodes[child]));
            values[c] = &kept[c];
            continue;
        }
        zt_value given{};
        const zt_value* value = node_value(program, child, &given);
        if (value->tag <= ZT_TAG_REAL) {
            kept[c] = *value;  // a number owns nothing
        } else {
            // Anything else is copied, a text given in `given` too: a join's,
            // a letter's or a code's letter is the node's own text.
            kept[c] = zt_value_copy(value);
        }
        values[c] = &kept[c];
    }
    zt_json_node* list = nullptr;
    if (!(was_clear && runtime->error[0] != '\0') && !zt_runtime_halted() &&
        !zt_compiler_list_refill(&node.value, values, node.arity)) {
        list = zt_vector_list_of(values, node.arity, runtime);
    }
    for (int c = 0; c < node.arity; c++) zt_value_destroy(&kept[c]);
    if (list != nullptr) {
        zt_value_destroy(&node.value);
        node.value = zt_value_from_json(list);
        zt_json_release(list);
    }
    return &node.value;
}

// A list length node's value: the count of the named list when it exists,
// else the output of the node's runtime block (which makes the list).
const zt_value* list_length_value(zt_compiler_program* program, zt_compiler_node& node, zt_value* scratch) {
    const zt_json_node* list = node_list(program, node);
    if (list != nullptr && list->kind == ZT_JSON_ARRAY) {
        *scratch = zt_value_int(list->as.array.count);
        return scratch;
    }
    run_fallback(program, node);
    return &node.fallback->outputs[0];
}

// A join's text handed to a call as its argument: taken over from the join.
[[gnu::noinline]] zt_value joined_argument(zt_compiler_program* program, int join, const zt_value* value) {
    zt_value taken{};
    return zt_compiler_take_join(program, join, value, &taken) ? taken : zt_value_copy(value);
}

// A call list node's value (see ZT_COMPILER_CALL_LIST), a number: the call
// first, then its list folded. Nada when the call failed or the run halted
// (the error stays).
zt_value call_list_value(zt_compiler_program* program, const zt_compiler_node& node) {
    zt_runtime_context* runtime = program->engine->runtime;
    const bool was_clear = runtime->error[0] == '\0';
    zt_value result = call_result(program, program->nodes[node.children[0]]);
    if ((was_clear && runtime->error[0] != '\0') || zt_runtime_halted()) {
        zt_value_destroy(&result);
        return zt_value{};
    }
    return zt_compiler_call_list_fold(runtime, &result, node.opcode);
}

// The arguments of a call node from child `from` on, taken in order into
// `arguments`, each kept as the call's frame keeps it (a copy, or the value
// a read in place or a list made held for its reader, taken over).
void collect_arguments(zt_compiler_program* program, const zt_compiler_node& node, int from, zt_value* arguments) {
    for (int c = from; c < node.arity; c++) {
        const int child = node.children[c];
        const int kind = program->nodes[child].kind;
        if (kind == ZT_COMPILER_NATIVE && !program->linear) {
            // What computed_value gives a call that is not the root of a linear program.
            arguments[c] = zt_compiler_number(native_result(program, program->nodes[child]));
            continue;
        }
        if (zt_compiler_is_computed(kind)) {
            arguments[c] = computed_value(program, child);
            continue;
        }
        zt_value scratch{};
        zt_compiler_node& given = program->nodes[child];
        // An argument or a variable, the usual arguments, read without the
        // kinds' dispatch (as node_value reads them).
        const zt_value* value = nullptr;
        if (kind == ZT_COMPILER_ARGUMENT) {
            value = argument_value(program, given);
        } else if (kind == ZT_COMPILER_VARIABLE) {
            value = variable_of(program, given);
            if (value == nullptr) value = &ZERO;
        } else {
            value = node_value(program, child, &scratch);
        }
        if (value == &given.value && (kind == ZT_COMPILER_LIST_ITEM || kind == ZT_COMPILER_LIST_OF)) {
            // An item read in place, or a list made, is held by its node only
            // for its reader: the call takes it over.
            arguments[c] = given.value;
            given.value = zt_value{};
        } else if (value->tag <= ZT_TAG_REAL) {
            arguments[c] = *value;  // owns nothing
        } else if (kind == ZT_COMPILER_JOIN) {
            arguments[c] = joined_argument(program, child, value);
        } else {
            arguments[c] = zt_value_copy(value);
        }
    }
}

// The arguments of a call of a number body read as the numbers its number
// run takes, in order, while they are such numbers: a native call's, a
// constant's (a typed text that reads as a number included, for an input
// read only as a number), or a variable's or an argument's that holds a
// number. Each read is kept in `arguments` too, but for a constant that owns
// memory and a native call's finite number (a bit in `deferred`): see
// fill_left_out. Gives how many were read: the call's arity when all were,
// and `*numbers` says whether every one of them is a number the callee takes.
int number_arguments(zt_compiler_program* program, const zt_compiler_node& node, zt_value* arguments, double* given,
                     unsigned* deferred, bool* numbers) {
    const zt_compiler_body& body = *node.body;
    *numbers = false;
    *deferred = 0;
    for (int c = 0; c < node.arity; c++) {
        zt_compiler_node& child = program->nodes[node.children[c]];
        const zt_value* value = nullptr;
        switch (child.kind) {
            case ZT_COMPILER_NATIVE: {
                if (program->linear) return c;
                // A finite number's value is one the number rule makes, its
                // number that number (-0 as 0): the value is made only if the
                // call goes the general way (see fill_left_out).
                const double x = native_result(program, child);
                if (std::isfinite(x)) {
                    given[c] = x + 0.0;
                    *deferred |= 1u << c;
                    continue;
                }
                arguments[c] = zt_compiler_number(x);
                if (!zt_compiler_call_number_argument(body, c, arguments[c], &given[c])) return c + 1;
                continue;
            }
            case ZT_COMPILER_CONSTANT:
                arguments[c] = child.value.tag <= ZT_TAG_REAL ? child.value : zt_value{};
                if (zt_compiler_rule_number(child.value, &given[c])) continue;
                if (!body.loose[c] || child.has_number == 0) return c + 1;
                given[c] = child.number;
                continue;
            case ZT_COMPILER_VARIABLE:
                value = variable_of(program, child);
                if (value == nullptr) value = &ZERO;
                break;
            case ZT_COMPILER_ARGUMENT:
                value = argument_value(program, child);
                break;
            default:
                return c;
        }
        // A value that owns memory is taken the general way, read there again.
        if (value->tag > ZT_TAG_REAL) return c;
        arguments[c] = *value;
        if (!zt_compiler_call_number_argument(body, c, *value, &given[c])) return c + 1;
    }
    *numbers = true;
    return node.arity;
}

// The values number_arguments left out of `arguments` for the general way:
// constants that own memory (copied) and the finite numbers of native calls.
void fill_left_out(zt_compiler_program* program, const zt_compiler_node& node, int count, zt_value* arguments,
                   const double* given, unsigned deferred) {
    for (int c = 0; c < count; c++) {
        const zt_compiler_node& child = program->nodes[node.children[c]];
        if (child.kind == ZT_COMPILER_CONSTANT && child.value.tag > ZT_TAG_REAL) arguments[c] = zt_value_copy(&child.value);
        if ((deferred >> c & 1u) != 0) arguments[c] = zt_compiler_number(given[c]);
    }
}

// The value of a call node whose arguments from `from` on are yet to be
// read (those before it are in `arguments`), owned: the callee's first
// result, run through its frame. Nada when an argument failed (the error
// stays) or the run halted.
zt_value general_result(zt_compiler_program* program, const zt_compiler_node& node, bool was_clear, int from,
                        zt_value* arguments) {
    collect_arguments(program, node, from, arguments);
    zt_value result{};
    const zt_runtime_context* runtime = program->engine->runtime;
    if ((was_clear && runtime->error[0] != '\0') || zt_runtime_halted()) {
        for (int c = 0; c < node.arity; c++) zt_value_destroy(&arguments[c]);
        return result;
    }
    zt_compiler_body_call(program->engine, node.body, arguments, node.arity, &result, 1);
    return result;
}

// Runs a call node of a number body: when its arguments read as the body's
// numbers it runs over them (true, *number its result's number and *made
// whether it gave one); else the call goes the general way (false, *value
// the call's value, owned).
bool run_call(zt_compiler_program* program, const zt_compiler_node& node, double* number, bool* made, zt_value* value) {
    zt_engine* engine = program->engine;
    zt_runtime_context* runtime = engine->runtime;
    const bool was_clear = runtime->error[0] == '\0';
    zt_value arguments[ZT_COMPILER_MAX_CHILDREN];
    double given[ZT_COMPILER_MAX_CHILDREN];
    bool numbers = false;
    unsigned deferred = 0;
    const int from = number_arguments(program, node, arguments, given, &deferred, &numbers);
    const int depth = engine->composite_depth;
    if (!numbers || !was_clear || depth < 0 || depth >= ZT_USER_BLOCK_CALL_DEPTH) {
        fill_left_out(program, node, from, arguments, given, deferred);
        *value = general_result(program, node, was_clear, from, arguments);
        return false;
    }
    // Nada when an argument failed (the error stays) or the run halted; the
    // numbers own nothing.
    if (runtime->error[0] != '\0' || zt_runtime_halted()) {
        *made = false;
        return true;
    }
    *made = zt_compiler_numbers_given(engine, *node.body, given, number);
    return true;
}

// A call node's value, owned: its arguments taken in order (each kept as a
// copy, as the call's frame keeps them), then the callee's first result.
// Nada when an argument failed (the error stays) or the run halted.
zt_value call_result(zt_compiler_program* program, const zt_compiler_node& node) {
    if (!zt_compiler_call_takes_numbers(node.body, node.arity)) {
        zt_value arguments[ZT_COMPILER_MAX_CHILDREN];
        return general_result(program, node, program->engine->runtime->error[0] == '\0', 0, arguments);
    }
    double number = 0.0;
    bool made = false;
    zt_value value{};
    if (run_call(program, node, &number, &made, &value)) return made ? zt_compiler_number(number) : zt_value{};
    return value;
}

const zt_value* node_value(zt_compiler_program* program, int n, zt_value* scratch) {
    zt_compiler_node& node = program->nodes[n];
    switch (node.kind) {
        case ZT_COMPILER_CONSTANT:
            return &node.value;
        case ZT_COMPILER_VARIABLE: {
            const zt_value* value = variable_of(program, node);
            return value != nullptr ? value : &ZERO;
        }
        case ZT_COMPILER_FALLBACK:
            run_fallback(program, node);
            return &node.fallback->outputs[0];
        case ZT_COMPILER_ARGUMENT:
            return argument_value(program, node);
        case ZT_COMPILER_LIST_ITEM:
            return list_item_value(program, node, scratch);
        case ZT_COMPILER_LIST_LENGTH:
            return list_length_value(program, node, scratch);
        case ZT_COMPILER_LETTER:
            return letter_value(program, node, scratch);
        case ZT_COMPILER_CALL: {
            zt_value result = call_result(program, node);
            if (result.tag == ZT_TAG_NADA || is_number(&result) || result.tag == ZT_TAG_BLOCK) {
                *scratch = result;  // owns nothing
                return scratch;
            }
            zt_value* held = zt_compiler_body_held(program->engine);
            zt_value_destroy(held);
            *held = result;
            return held;
        }
        case ZT_COMPILER_JOIN:
            return zt_compiler_join_value(program, node, scratch);
        case ZT_COMPILER_LIST_OF:
            return list_of_value(program, node, scratch);
        case ZT_COMPILER_TEXT_LENGTH:
            *scratch = zt_value_int(text_length(program, node));
            return scratch;
        case ZT_COMPILER_CALL_LIST:
            *scratch = call_list_value(program, node);
            return scratch;
        case ZT_COMPILER_LETTER_CODE:
            *scratch = zt_value_int(zt_compiler_letter_code(program, node));
            return scratch;
        case ZT_COMPILER_CONTAINS:
            *scratch = zt_value_int(zt_compiler_contains(program, node) ? 1 : 0);
            return scratch;
        case ZT_COMPILER_CODE_LETTER:
            return zt_compiler_code_letter(program, node, scratch);
        default:
            *scratch = computed_value(program, n);
            return scratch;
    }
}

}  // namespace

extern "C" {

const zt_value* zt_compiler_node_value(zt_compiler_program* program, int node, zt_value* scratch) {
    return node_value(program, node, scratch);
}

const char* zt_compiler_input_text(const zt_value* value, char (&room)[ZT_COMPILER_TEXT_SIZE], char** made) {
    return input_text(value, room, made);
}

}  // extern "C"

// --- the compiled block -------------------------------------------------------------

extern "C" {

void zt_compiler_compiled_eval(zt_block* block, zt_runtime_context* context) {
    if (block == nullptr) return;
    auto* program = static_cast<zt_compiler_program*>(block->state);
    bool was_clear = context == nullptr || context->error[0] == '\0';
    uint32_t suspensions = context != nullptr ? context->suspensions : 0;
    zt_value value = program != nullptr ? computed_value(program, program->root) : zt_value_int(0);
    // A failing or waiting source leaves the output as it was, as pull evaluation does.
    if (context != nullptr && context->suspensions != suspensions) {
        zt_value_destroy(&value);
    } else if (!was_clear || context == nullptr || context->error[0] == '\0') {
        if (block->output_count > 0) zt_block_set_output(block, 0, value);
    }
    block->dirty = 0;
}

void zt_compiler_eval_compiled(zt_value* out, zt_block* block) {
    if (out == nullptr) return;
    *out = zt_value{};
    if (block == nullptr) return;
    auto* program = static_cast<zt_compiler_program*>(block->state);
    if (program == nullptr) {
        *out = zt_value_int(0);
        return;
    }
    zt_runtime_context* runtime = program->engine->runtime;
    bool was_clear = runtime->error[0] == '\0';
    uint32_t suspensions = runtime->suspensions;
    zt_value value = computed_value(program, program->root);
    if ((was_clear && runtime->error[0] != '\0') || runtime->suspensions != suspensions) {
        zt_value_destroy(&value);
        *out = block->output_count > 0 ? zt_value_copy(&block->outputs[0]) : zt_value{};
        return;
    }
    *out = value;
}

void zt_compiler_program_free(zt_block* block, zt_runtime_context* context) {
    if (block == nullptr || block->state == nullptr) return;
    auto* program = static_cast<zt_compiler_program*>(block->state);
    destroy_constants(program->nodes, program->node_count);
    free_join_rooms(program);
    // The runtime frees the state itself.
    (void)context;
}

bool zt_compiler_is_compiled(const zt_block* block) {
    return block != nullptr && block->type != nullptr && block->type->evaluate == zt_compiler_compiled_eval;
}
}  // extern "C"

// --- statements ---------------------------------------------------------------------

zt_value zt_compiler_changed_sum(const zt_value* current, const zt_value* by) {
    const bool by_integer = by->tag == ZT_TAG_INT;
    const int64_t step = by_integer ? by->as.i : 0;
    const double d = by_integer ? static_cast<double>(step) : zt_value_number_or(by, 0.0);
    int64_t total = 0;
    if (current != nullptr && current->tag == ZT_TAG_INT && by_integer &&
        !__builtin_add_overflow(current->as.i, step, &total)) {
        return zt_value_int(total);
    }
    if (current != nullptr && current->tag == ZT_TAG_INT && d == std::trunc(d) && std::fabs(d) < INT64_SAFE &&
        !__builtin_add_overflow(current->as.i, static_cast<int64_t>(d), &total)) {
        return zt_value_int(total);
    }
    const double v = current != nullptr ? zt_value_number_or(current, 0.0) : 0.0;
    const double s = v + d;
    if (v == std::trunc(v) && d == std::trunc(d) && std::fabs(s) < INT64_SAFE) {
        return zt_value_int(static_cast<int64_t>(std::round(s)));
    }
    return zt_value_real(s);
}

namespace {

// The statement's variable, or NULL when it does not exist; looked up again
// only when variables were added or removed or another scope became current.
[[gnu::noinline]] zt_value* find_statement_variable(statement& entry) {
    const zt_scope_generation_pair* generation = entry.program->generation;
    entry.variable = zt_scope_lookup_cached(entry.name, &entry.lookup);
    entry.variable_version = generation->version;
    entry.variable_scope = generation->current;
    return entry.variable;
}

[[gnu::always_inline]] inline zt_value* statement_variable(statement& entry) {
    if (entry.local_slot >= 0) {
        if (zt_value* local = declared_local(entry.program->engine, entry.local_slot)) return local;
    }
    const zt_scope_generation_pair* generation = entry.program->generation;
    if (entry.variable == nullptr || entry.variable_version != generation->version ||
        entry.variable_scope != generation->current) [[unlikely]] {
        return find_statement_variable(entry);
    }
    return entry.variable;
}

// A set of a variable that holds a text to a join node's text: the variable
// takes the node's room as its (shared) text, and the node takes the
// variable's old text as its room for the next join when no one else holds
// it, so that neither is copied. False (and
// nothing changed) when the variable does not hold a text.
bool take_joined_text(statement& entry, zt_compiler_node& join) {
    zt_value* current = statement_variable(entry);
    if (current == nullptr || current->tag != ZT_TAG_TEXT || current->as.s == nullptr || join.text == nullptr) {
        return false;
    }
    zt_value old = *current;
    // The lengths are known: a long text is not read again here.
    *current = zt_value_from_text_room(join.text, join.text_length);
    // The old text becomes the next join's room when the variable was its
    // only holder; a text held elsewhere too is never written, only let go.
    const size_t old_length = zt_value_text_length(&old);
    join.text = zt_value_take_text_room(&old);
    join.text_room = join.text != nullptr ? old_length + 1 : 0;
    join.text_length = join.text != nullptr ? old_length : 0;
    zt_value_destroy(&old);
    return true;
}

bool has_fallback(const zt_compiler_program* program);

// The most pieces a set of a variable to itself joined with them appends in
// place: the joins on the left edge of the statement's join tree.
constexpr int APPEND_PIECES = 4;

// A set of a variable to its own text joined with pieces ("mude [r] para
// (junte (r) com ...)"): when the variable is the only holder of its text,
// the pieces are read (all of them first, as the joins read them, so that a
// piece that waits leaves the text as it was) and appended to the text in
// place, its room growing geometrically, so that a text built piece by piece
// costs what its pieces cost. False, with nothing changed, where it does not
// apply: a text that others hold (another variable, a list, a user block's
// input) is joined into a new text as the block joins it. True also when a
// piece failed, waited or was stopped, as the statement then stops.
bool append_in_place(statement& entry, zt_compiler_program* program) {
    int spine[APPEND_PIECES];
    int count = 0;
    int n = program->root;
    while (program->nodes[n].kind == ZT_COMPILER_JOIN) {
        if (count == APPEND_PIECES) return false;
        spine[count++] = n;
        n = program->nodes[n].children[0];
    }
    zt_compiler_node& first = program->nodes[n];
    if (first.kind != ZT_COMPILER_VARIABLE) return false;
    // A call or a runtime block among the pieces may change the variable or
    // wait halfway: those are joined as the blocks join them.
    for (int k = 0; k < count; k++) {
        if (program->nodes[program->nodes[spine[k]].children[1]].has_call) return false;
    }
    if (has_fallback(program)) return false;
    zt_value* current = statement_variable(entry);
    if (current == nullptr || current != variable_of(program, first) || zt_value_text_holders(current) != 1) {
        return false;
    }
    zt_runtime_context* runtime = program->engine->runtime;
    const uint32_t suspensions = runtime->suspensions;
    const char* text[APPEND_PIECES];
    size_t length[APPEND_PIECES];
    char room[APPEND_PIECES][ZT_COMPILER_TEXT_SIZE];
    char* made[APPEND_PIECES] = {};
    zt_value scratch[APPEND_PIECES] = {};
    // Innermost join first: its right input is the first piece after the variable.
    for (int k = 0; k < count; k++) {
        const int piece = program->nodes[spine[count - 1 - k]].children[1];
        const zt_value* value = zt_compiler_node_value(program, piece, &scratch[k]);
        text[k] = zt_compiler_input_text(value, room[k], &made[k]);
        length[k] = std::strlen(text[k]);
    }
    bool done = runtime->error[0] != '\0' || runtime->suspensions != suspensions || zt_runtime_halted();
    if (!done && zt_value_text_holders(current) == 1) {
        size_t total = zt_value_text_length(current);
        const size_t limit = zt_text_limit();
        bool fits = total <= limit;
        for (int k = 0; k < count && fits; k++) {
            fits = length[k] <= limit - total;
            total += fits ? length[k] : 0;
        }
        done = fits;
        // Out of memory: the text keeps what it had and the statement fails.
        if (fits && !zt_value_text_append(current, text, length, count)) zt_runtime_set_error(runtime, "sem memória");
    }
    for (int k = 0; k < count; k++) std::free(made[k]);
    return done;
}

// The value Variables.Change stores: an integer changed by an integer in place
// while the sum fits, else what zt_compiler_changed_sum makes.
void change_variable(statement& entry, const zt_value* by) {
    zt_value* current = statement_variable(entry);
    int64_t total = 0;
    if (current != nullptr && current->tag == ZT_TAG_INT && by->tag == ZT_TAG_INT &&
        !__builtin_add_overflow(current->as.i, by->as.i, &total)) {
        current->as.i = total;
        return;
    }
    zt_value sum = zt_compiler_changed_sum(current, by);
    if (current != nullptr) {
        zt_value_destroy(current);
        *current = sum;
    } else {
        zt_scope_assign_cached(entry.name, &sum, &entry.lookup);
        zt_value_destroy(&sum);
    }
}

// Whether a node of the program is a runtime block (which may wait).
bool has_fallback(const zt_compiler_program* program) {
    for (int n = 0; n < program->node_count; n++) {
        if (program->nodes[n].kind == ZT_COMPILER_FALLBACK) return true;
    }
    return false;
}

bool plain_shape(const zt_compiler_program* program, int n);

// The run that takes a built statement entry.
void pick_runner(statement& entry) {
    const zt_compiler_program* program = entry.program;
    const int top = program != nullptr ? program->nodes[program->root].kind : -1;
    if (entry.kind == CALL_STATEMENT) {
        entry.runner = RUN_CALL;
    } else if (entry.kind == IF_STATEMENT) {
        entry.runner = top == ZT_COMPILER_COMPARE ? RUN_IF_COMPARE : RUN_IF;
        entry.plain_condition = plain_shape(program, program->root);
    } else if (entry.kind >= LIST_STATEMENT) {
        entry.runner = RUN_LIST;
    } else if (entry.counter) {
        entry.runner = RUN_COUNTER;
    } else if (entry.kind == ZT_NATIVE_SET_VARIABLE && program->chain_integer) {
        entry.runner = RUN_SET_CHAIN;
    } else if (entry.kind == ZT_NATIVE_SET_VARIABLE && top == ZT_COMPILER_LIST_ITEM) {
        entry.runner = RUN_SET_ITEM;
    } else if (entry.kind == ZT_NATIVE_SET_VARIABLE && top == ZT_COMPILER_NATIVE && !program->linear) {
        entry.runner = RUN_SET_NATIVE;
    } else {
        entry.runner = RUN_ENTRY;
    }
}

// Input `input` of the editor block compiled into a program; NULL when the
// build fails or memory runs out, and with computed_only when the input's
// root is not a computed tree.
zt_compiler_program* compile_input_program(zt_engine* engine, zt_block_store* store, int index, int input,
                                      bool computed_only, bool calls = false, zt_compiler_body* body = nullptr) {
    auto b = new_build(engine, store);
    if (b == nullptr) return nullptr;
    b->calls = calls;
    b->body = body;
    const int root = zt_compiler_compile_input(b.get(), index, input);
    if (b->failed || root < 0 || (computed_only && !zt_compiler_is_computed(b->nodes[root].kind))) {
        destroy_constants(b->nodes, b->node_count);
        return nullptr;
    }
    zt_compiler_program* program = make_program(engine->runtime, engine, *b, root);
    if (program == nullptr) destroy_constants(b->nodes, b->node_count);
    return program;
}

// A blank entry for the editor block (kind 0).
std::unique_ptr<statement> blank_statement(zt_engine* engine, zt_block_store* store, int index) {
    auto entry = std::unique_ptr<statement>(new (std::nothrow) statement{});
    if (entry == nullptr) return nullptr;
    entry->store = store;
    entry->index = index;
    entry->depth = zt_vm_instance_level(engine);
    entry->generation = engine->run_generation;
    entry->serial = store->blocks[index].serial;
    entry->first_root = -1;
    return entry;
}

// Compiles the list command of kind `list_kind` into the entry: the list
// named by a text typed in input 1, its other inputs as a program.
void build_list_statement(zt_engine* engine, zt_block_store* store, int index, const zt_block_type* type,
                          int list_kind, statement& entry, zt_compiler_body* body) {
    const zt_eblock& block = store->blocks[index];
    int inputs = list_kind == ZT_VECTOR_SET_AT ? 3 : 2;
    if (type->input_spec_count < inputs || block.inputs[1] >= 0) return;
    // The name as the runtime block reads it: only a text names the list as typed.
    zt_value name{};
    zt_eblock_literal_value(&name, block.input_texts[1], type->input_specs[1].type);
    bool usable = name.tag == ZT_TAG_TEXT && name.as.s != nullptr && name.as.s[0] != '\0' &&
                  std::strlen(name.as.s) <= ZT_VECTOR_NAME_MAX;
    if (usable) zt_utf8_copy(entry.name, sizeof entry.name, name.as.s);
    zt_value_destroy(&name);
    if (!usable) return;
    auto b = new_build(engine, store);
    if (b == nullptr) return;
    b->body = body;
    // The inputs in the order the runtime block reads them.
    int first = zt_compiler_compile_input(b.get(), index, 0);
    int root = list_kind == ZT_VECTOR_SET_AT ? zt_compiler_compile_input(b.get(), index, 2) : first;
    if (b->failed || first < 0 || root < 0) {
        destroy_constants(b->nodes, b->node_count);
        return;
    }
    entry.program = make_program(engine->runtime, engine, *b, root);
    if (entry.program == nullptr) {
        destroy_constants(b->nodes, b->node_count);
        return;
    }
    entry.first_root = list_kind == ZT_VECTOR_SET_AT ? first : -1;
    entry.may_wait = has_fallback(entry.program);
    entry.kind = LIST_STATEMENT + list_kind;
    pick_runner(entry);
}

// Compiles the call of a user block into the entry, when its body compiles
// and its arguments run no runtime block (which may wait: the call's own
// runtime block then takes them).
void build_call_statement(zt_engine* engine, zt_block_store* store, int index, const zt_block_type* type,
                          statement& entry) {
    auto b = new_build(engine, store);
    if (b == nullptr) return;
    b->calls = true;
    const int root = compile_call(*b, index, type, true);
    if (b->failed || root < 0) {
        destroy_constants(b->nodes, b->node_count);
        return;
    }
    zt_compiler_program* program = make_program(engine->runtime, engine, *b, root);
    if (program == nullptr) {
        destroy_constants(b->nodes, b->node_count);
        return;
    }
    if (has_fallback(program)) {
        free_program(engine->runtime, program);
        return;
    }
    entry.program = program;
    entry.kind = CALL_STATEMENT;
    pick_runner(entry);
}

// A new statement entry for the editor block, or the marker (kind 0); with
// a body, its inputs are compiled for that body.
std::unique_ptr<statement> build_statement(zt_engine* engine, zt_block_store* store, int index,
                                           const zt_block_type* type, zt_compiler_body* body = nullptr) {
    std::unique_ptr<statement> entry = blank_statement(engine, store, index);
    if (entry == nullptr) return nullptr;
    const zt_eblock& block = store->blocks[index];
    if (body == nullptr && zt_compiler_body_takes_type(type)) {
        if (!zt_compiler_disabled()) build_call_statement(engine, store, index, type, *entry);
        return entry;
    }
    if (int list_kind = zt_vector_command_kind(type); list_kind != 0) {
        if (!zt_compiler_disabled()) build_list_statement(engine, store, index, type, list_kind, *entry, body);
        return entry;
    }
    // A name longer than a global may take is left to the runtime block, which
    // says why the variable is not made when it would be a new global.
    if (zt_compiler_disabled() || type->input_spec_count < 2 || block.inputs[0] >= 0 || block.input_texts[0][0] == '\0' ||
        std::strlen(block.input_texts[0]) >= ZT_COMPILER_NAME_SIZE ||
        std::strlen(block.input_texts[0]) > ZT_SCOPE_GLOBAL_NAME_MAX) {
        return entry;
    }
    // The value is computed before the variable is found, so that a call in
    // it may change variables first, as the runtime block's pull does.
    entry->program = compile_input_program(engine, store, index, 1, false, body == nullptr, body);
    if (entry->program == nullptr) return entry;
    entry->kind = type->native.kind;
    entry->may_wait = has_fallback(entry->program);
    const zt_compiler_node& top = entry->program->nodes[entry->program->root];
    entry->counter =
        entry->kind == ZT_NATIVE_CHANGE_VARIABLE && top.kind == ZT_COMPILER_CONSTANT && top.value.tag == ZT_TAG_INT;
    entry->counter_step = entry->counter ? top.value.as.i : 0;
    zt_utf8_copy(entry->name, sizeof entry->name, block.input_texts[0]);
    entry->lookup.name_is_stable = true;
    pick_runner(*entry);
    return entry;
}

// The editor block's statement entry for this run and depth, made when needed;
// NULL when memory runs out.
[[gnu::noinline]] statement* find_or_make_statement(zt_engine* engine, zt_block_store* store, int index,
                                                    const zt_block_type* type);

// The entry the editor block's tag names, when it still holds (the usual
// case, kept small to inline); else the search and the making.
inline statement* statement_for(zt_engine* engine, zt_block_store* store, int index, const zt_block_type* type) {
    zt_compiler_statements* list = engine->compiled_statements;
    const zt_eblock& block = store->blocks[index];
    if (list != nullptr) {
        auto tag = reinterpret_cast<uintptr_t>(block.compiled);
        if (tag != 0 && tag <= list->entries.size()) {
            statement* entry = list->entries[tag - 1].get();
            if (entry->generation == engine->run_generation && entry->store == store && entry->index == index &&
                entry->depth == zt_vm_instance_level(engine) && entry->serial == block.serial) {
                return entry;
            }
        }
    }
    return find_or_make_statement(engine, store, index, type);
}

statement* find_or_make_statement(zt_engine* engine, zt_block_store* store, int index, const zt_block_type* type) {
    zt_compiler_statements* list = engine->compiled_statements;
    zt_eblock& block = store->blocks[index];
    int depth = zt_vm_instance_level(engine);
    if (list == nullptr) {
        list = engine->compiled_statements = new (std::nothrow) zt_compiler_statements();
        if (list == nullptr) return nullptr;
    }
    statement_key key{store, index, depth};
    try {
        auto found = list->by_key.find(key);
        if (found != list->by_key.end()) {
            statement* entry = list->entries[static_cast<size_t>(found->second)].get();
            if (entry->generation == engine->run_generation && entry->serial == block.serial) {
                block.compiled = reinterpret_cast<void*>(static_cast<uintptr_t>(found->second) + 1);
                return entry;
            }
        }
        std::unique_ptr<statement> made = build_statement(engine, store, index, type);
        if (made == nullptr) return nullptr;
        list->entries.push_back(std::move(made));
        int number = static_cast<int>(list->entries.size() - 1);
        list->by_key[key] = number;
        block.compiled = reinterpret_cast<void*>(static_cast<uintptr_t>(number) + 1);
        return list->entries.back().get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

extern "C" {

zt_compiler_program* zt_compiler_compile_body_input(zt_engine* engine, zt_block_store* store, int index, int input,
                                          zt_compiler_body* body) {
    if (engine == nullptr || body == nullptr || !zt_vm_is_live(store, index)) return nullptr;
    auto b = new_build(engine, store);
    if (b == nullptr) return nullptr;
    b->body = body;
    const int root = zt_compiler_compile_input(b.get(), index, input);
    if (b->failed || root < 0) {
        destroy_constants(b->nodes, b->node_count);
        return nullptr;
    }
    zt_compiler_program* program = make_program(engine->runtime, engine, *b, root);
    if (program == nullptr) destroy_constants(b->nodes, b->node_count);
    return program;
}

void zt_compiler_free_program(zt_engine* engine, zt_compiler_program* program) {
    if (engine != nullptr) free_program(engine->runtime, program);
}

bool zt_compiler_root_truth(zt_compiler_program* program) {
    const zt_compiler_node& top = program->nodes[program->root];
    double a = 0.0;
    double b = 0.0;
    if (top.kind == ZT_COMPILER_COMPARE && plain_number(program, top.children[0], &a) &&
        plain_number(program, top.children[1], &b)) {
        // As zt_compiler_compare decides two plain numbers.
        const int c = a < b ? -1 : a > b ? 1 : 0;
        return (top.operation == ZT_NATIVE_LESS && c < 0) || (top.operation == ZT_NATIVE_EQUAL && c == 0) ||
               (top.operation == ZT_NATIVE_GREATER && c > 0);
    }
    return zt_compiler_eval_truth(program, program->root);
}

const zt_value* zt_compiler_root_value(zt_compiler_program* program, zt_value* scratch) {
    const int root = program->root;
    const zt_compiler_node& top = program->nodes[root];
    if (top.kind == ZT_COMPILER_NATIVE && !program->linear) {
        // What computed_value gives the root call of a program that is not linear.
        *scratch = zt_compiler_number(native_result(program, top));
        return scratch;
    }
    if (zt_compiler_is_computed(top.kind)) {
        *scratch = computed_value(program, root);
        return scratch;
    }
    return node_value(program, root, scratch);
}

const zt_value* zt_compiler_variable_value(zt_compiler_program* program, int node) {
    return variable_of(program, program->nodes[node]);
}

}  // extern "C"

zt_compiler_bodies** zt_compiler_bodies_slot(zt_engine* engine) {
    if (engine->compiled_statements == nullptr) {
        engine->compiled_statements = new (std::nothrow) zt_compiler_statements();
        if (engine->compiled_statements == nullptr) return nullptr;
    }
    return &engine->compiled_statements->bodies;
}

namespace {

// Runs a compiled statement entry.
[[gnu::noinline]] void run_entry(zt_engine* engine, statement* entry) {
    zt_compiler_program* program = entry->program;
    zt_runtime_context* runtime = engine->runtime;
    const uint32_t suspensions = runtime->suspensions;
    int root = program->root;
    const zt_compiler_node& top = program->nodes[root];
    zt_value number{};
    const zt_value* value = nullptr;
    if (entry->kind == ZT_NATIVE_SET_VARIABLE && top.kind == ZT_COMPILER_JOIN && append_in_place(*entry, program)) return;
    if (top.kind == ZT_COMPILER_CONSTANT) {
        value = &top.value;
    } else if (zt_compiler_is_computed(top.kind)) {
        number = computed_value(program, root);
        value = &number;
    } else {
        value = node_value(program, root, &number);
    }
    // A failing, waiting or stopped source stops the statement, as pull evaluation skips the block.
    if (runtime->error[0] != '\0' || runtime->suspensions != suspensions || zt_runtime_halted()) return;
    if (entry->kind == ZT_NATIVE_SET_VARIABLE && top.kind == ZT_COMPILER_JOIN &&
        take_joined_text(*entry, program->nodes[root])) {
        return;
    }
    if (entry->kind == ZT_NATIVE_SET_VARIABLE) {
        // A number over a number is written in place: neither owns anything.
        zt_value* current = is_number(value) ? statement_variable(*entry) : nullptr;
        if (current != nullptr && is_number(current)) {
            // Field by field: the value was just built that way, and a
            // 16-byte copy of it would wait for both stores.
            current->tag = value->tag;
            current->as.i = value->as.i;
        } else if (zt_value* local = entry->local_slot >= 0 ? declared_local(engine, entry->local_slot) : nullptr) {
            zt_value copy = zt_value_copy(value);
            zt_value_destroy(local);
            *local = copy;
        } else {
            zt_scope_assign_cached(entry->name, value, &entry->lookup);
        }
    } else {
        change_variable(*entry, value);
    }
}

}  // namespace

namespace {

// node_value with the usual operands of a list command read in place.
[[gnu::always_inline]] inline const zt_value* leaf_value(zt_compiler_program* program, int n, zt_value* scratch) {
    zt_compiler_node& node = program->nodes[n];
    if (node.kind == ZT_COMPILER_VARIABLE) {
        const zt_value* value = variable_of(program, node);
        return value != nullptr ? value : &ZERO;
    }
    if (node.kind == ZT_COMPILER_CONSTANT) return &node.value;
    double x = 0.0;
    if (node.kind == ZT_COMPILER_LIST_ITEM && list_item_number(program, node, &x)) {
        *scratch = zt_compiler_number(x);
        return scratch;
    }
    if (node.kind == ZT_COMPILER_NATIVE && (n != program->root || !program->linear)) {
        // What computed_value gives a call other than a linear program's root.
        *scratch = zt_compiler_number(native_result(program, node));
        return scratch;
    }
    return node_value(program, n, scratch);
}

// The entry's list, made when new (as the runtime block makes it).
inline zt_json_node* statement_list(statement& entry) {
    const uint32_t serial = *entry.program->list_serial;
    if (entry.list == nullptr || entry.found_serial != serial) {
        entry.list = zt_vector_named_list(entry.name, &entry.list_entry);
        // Making the list changed the count.
        entry.found_serial = *entry.program->list_serial;
    }
    return entry.list;
}

// Runs a list command or an if. An if answers its mouth when its condition
// holds, else NULL; everything else NULL.
[[gnu::noinline]] const zt_compiler_chain* run_other(zt_engine* engine, statement* entry) {
    zt_compiler_program* program = entry->program;
    zt_runtime_context* runtime = engine->runtime;
    const uint32_t suspensions = runtime->suspensions;
    if (entry->kind == IF_STATEMENT) {
        // As the interpreter reads the condition: whether the compiled block's
        // number value is not 0 (a NaN or infinite result is the real 0).
        bool truth = condition_truth(program, entry->plain_condition);
        if (runtime->error[0] != '\0' || runtime->suspensions != suspensions || zt_runtime_halted()) return nullptr;
        return truth ? entry->body : entry->else_body;
    }
    // The inputs in order, as the runtime block pulls them; a failing or
    // waiting one stops the statement, as pull evaluation skips the block.
    zt_value first_scratch{};
    zt_value scratch{};
    const zt_value* first = entry->first_root >= 0 ? leaf_value(program, entry->first_root, &first_scratch) : nullptr;
    // A call in the other input may rewrite what the first borrows: the
    // first is then kept as its own, as the runtime block keeps its inputs.
    zt_value kept{};
    if (first != nullptr && program->nodes[program->root].has_call) {
        kept = zt_value_copy(first);
        first = &kept;
    }
    const zt_value* value = leaf_value(program, program->root, &scratch);
    zt_json_node* list = nullptr;
    if (runtime->error[0] != '\0' || runtime->suspensions != suspensions || zt_runtime_halted() ||
        (list = statement_list(*entry)) == nullptr) {
        zt_value_destroy(&kept);
        return nullptr;
    }
    switch (entry->kind - LIST_STATEMENT) {
        case ZT_VECTOR_SET_AT:
            zt_vector_set_at(list, first, value, runtime);
            break;
        case ZT_VECTOR_PUSH:
            zt_vector_push(list, value, runtime);
            break;
        default:  // ZT_VECTOR_DELETE_AT
            zt_vector_delete_at(list, value);
            break;
    }
    zt_value_destroy(&kept);
    return nullptr;
}

// A plain if over a comparison: two plain numbers decide at once, else as
// run_other decides.
[[gnu::noinline]] const zt_compiler_chain* run_if_compare(zt_engine* engine, statement* entry) {
    zt_compiler_program* program = entry->program;
    zt_compiler_node& top = program->nodes[program->root];
    double a = 0.0;
    double b = 0.0;
    if (engine->runtime->error[0] == '\0' && plain_number(program, top.children[0], &a) &&
        plain_number(program, top.children[1], &b)) {
        const int c = a < b ? -1 : a > b ? 1 : 0;
        const bool truth = (top.operation == ZT_NATIVE_LESS && c < 0) || (top.operation == ZT_NATIVE_EQUAL && c == 0) ||
                           (top.operation == ZT_NATIVE_GREATER && c > 0);
        return truth ? entry->body : entry->else_body;
    }
    return run_other(engine, entry);
}

// A set of a number item of a named list over a number: read and written in place.
[[gnu::noinline]] void run_set_item(zt_engine* engine, statement* entry) {
    zt_compiler_program* program = entry->program;
    if (engine->runtime->error[0] == '\0') {
        double x = 0.0;
        zt_value* current = statement_variable(*entry);
        if (current != nullptr && is_number(current) && list_item_number(program, program->nodes[program->root], &x)) {
            const zt_value value = zt_compiler_number(x);
            current->tag = value.tag;
            current->as.i = value.as.i;
            return;
        }
    }
    run_entry(engine, entry);
}

// argument_of with a variable's, a constant's and a number item's number
// read inline (the operands of a set's arithmetic).
[[gnu::always_inline]] inline double operand_number(zt_compiler_program* program, int index) {
    zt_compiler_node& child = program->nodes[index];
    if (child.kind == ZT_COMPILER_CONSTANT) return child.number;
    if (child.kind == ZT_COMPILER_VARIABLE) {
        const zt_value* value = variable_of(program, child);
        return value != nullptr ? number_of(value) : 0.0;
    }
    double item = 0.0;
    if (child.kind == ZT_COMPILER_LIST_ITEM && list_item_number(program, child, &item)) {
        return item == 0.0 || !std::isfinite(item) ? 0.0 : item;
    }
    return argument_of(program, index);
}

// A set of a native call's number (a tree that is not linear, such as
// arithmetic over list items): the number the call gives, by the number
// rule, written over a number in place, else stored as run_entry stores it.
[[gnu::noinline]] void run_set_native(zt_engine* engine, statement* entry) {
    zt_compiler_program* program = entry->program;
    zt_runtime_context* runtime = engine->runtime;
    const uint32_t suspensions = runtime->suspensions;
    // What computed_value gives the root call of a program that is not
    // linear: native_result, its inline arithmetic's operands read here.
    const zt_compiler_node& top = program->nodes[program->root];
    double x = 0.0;
    if (top.opcode != ZT_COMPILER_OP_CALL) {
        const double a = operand_number(program, top.children[0]);
        const double b = operand_number(program, top.children[1]);
        x = arithmetic(top.opcode, a, b);
    } else {
        x = native_result(program, top);
    }
    const zt_value value = zt_compiler_number(x);
    if (runtime->error[0] != '\0' || runtime->suspensions != suspensions || zt_runtime_halted()) return;
    zt_value* current = statement_variable(*entry);
    if (current != nullptr && is_number(current)) {
        current->tag = value.tag;
        current->as.i = value.as.i;
    } else if (zt_value* local = entry->local_slot >= 0 ? declared_local(engine, entry->local_slot) : nullptr) {
        zt_value_destroy(local);
        *local = value;  // a number owns nothing
    } else {
        zt_scope_assign_cached(entry->name, &value, &entry->lookup);
    }
}

// The runs other than the short paths of run_compiled.
[[gnu::noinline]] const zt_compiler_chain* run_slow(zt_engine* engine, statement* entry) {
    switch (entry->runner) {
        case RUN_SET_ITEM:
            run_set_item(engine, entry);
            return nullptr;
        case RUN_SET_NATIVE:
            run_set_native(engine, entry);
            return nullptr;
        case RUN_IF_COMPARE:
            return run_if_compare(engine, entry);
        case RUN_LIST:
        case RUN_IF:
            return run_other(engine, entry);
        case RUN_CALL: {
            // A command gives nothing; an error stays for the thread.
            zt_value scratch{};
            node_value(entry->program, entry->program->root, &scratch);
            return nullptr;
        }
        default:
            run_entry(engine, entry);
            return nullptr;
    }
}

// Runs a compiled statement entry; an if answers its mouth when its
// condition holds, everything else NULL. Kept small, so that the loops
// that run chains take the counter's and the integer chain's short paths
// inline.
[[gnu::always_inline]] inline const zt_compiler_chain* run_compiled(zt_engine* engine, statement* entry) {
    if (entry->runner == RUN_COUNTER && engine->runtime->error[0] == '\0') {
        // The loop counter's case: an integer variable changed by an integer
        // constant while the sum fits (what change_variable does first).
        zt_value* current = statement_variable(*entry);
        int64_t total = 0;
        if (current != nullptr && current->tag == ZT_TAG_INT &&
            !__builtin_add_overflow(current->as.i, entry->counter_step, &total)) {
            current->as.i = total;
            return nullptr;
        }
    } else if (entry->runner == RUN_SET_CHAIN && engine->runtime->error[0] == '\0') {
        // Arithmetic on integers stored over a number: worked out and written in place.
        zt_compiler_program* program = entry->program;
        zt_value value{};
        zt_value* current = statement_variable(*entry);
        if (current != nullptr && is_number(current) &&
            (program->chain_constants ? constant_chain(program, &value) : integer_chain(program, &value))) {
            current->tag = value.tag;
            current->as.i = value.as.i;
            return nullptr;
        }
    }
    return run_slow(engine, entry);
}

}  // namespace

extern "C" {

bool zt_compiler_run_live_statement(zt_engine* engine, zt_block_store* store, int index, zt_block_type* type) {
    statement* entry = statement_for(engine, store, index, type);
    if (entry == nullptr || entry->kind == 0) return false;
    run_compiled(engine, entry);
    return true;
}

zt_compiler_body_statement* zt_compiler_compile_body_statement(zt_engine* engine, zt_block_store* store, int index,
                                                    zt_compiler_body* body, zt_compiler_program** program) {
    *program = nullptr;
    if (engine == nullptr || body == nullptr || !zt_vm_is_live(store, index)) return nullptr;
    const zt_block_type* type = zt_vm_type_of(engine, store, index);
    if (type == nullptr) return nullptr;
    const int kind = type->native.kind;
    if (zt_vector_command_kind(type) == 0 && kind != ZT_NATIVE_SET_VARIABLE && kind != ZT_NATIVE_CHANGE_VARIABLE) {
        return nullptr;
    }
    std::unique_ptr<statement> entry = build_statement(engine, store, index, type, body);
    if (entry == nullptr) return nullptr;
    if (entry->kind == 0 || entry->program == nullptr) {
        free_program(engine->runtime, entry->program);
        return nullptr;
    }
    auto* made = new (std::nothrow) zt_compiler_body_statement{std::move(entry)};
    if (made == nullptr) return nullptr;
    *program = made->entry->program;
    return made;
}

const char* zt_compiler_body_statement_variable(const zt_compiler_body_statement* held) {
    const statement& entry = *held->entry;
    const bool variable = entry.kind == ZT_NATIVE_SET_VARIABLE || entry.kind == ZT_NATIVE_CHANGE_VARIABLE;
    return variable ? entry.name : nullptr;
}

bool zt_compiler_body_statement_changes(const zt_compiler_body_statement* held) {
    return held->entry->kind == ZT_NATIVE_CHANGE_VARIABLE;
}

void zt_compiler_body_statement_set_local(zt_compiler_body_statement* statement, int slot) {
    statement->entry->local_slot = slot;
}

void zt_compiler_run_body_statement(zt_engine* engine, zt_compiler_body_statement* statement) {
    run_compiled(engine, statement->entry.get());
}

void zt_compiler_free_body_statement(zt_engine* engine, zt_compiler_body_statement* statement) {
    if (statement == nullptr) return;
    if (engine != nullptr) free_program(engine->runtime, statement->entry->program);
    delete statement;
}

zt_compiler_program* zt_compiler_compile_body_call(zt_engine* engine, zt_block_store* store, int index, zt_compiler_body* body) {
    if (engine == nullptr || body == nullptr || !zt_vm_is_live(store, index)) return nullptr;
    const zt_block_type* type = zt_vm_type_of(engine, store, index);
    if (!zt_compiler_body_takes_type(type)) return nullptr;
    auto b = new_build(engine, store);
    if (b == nullptr) return nullptr;
    b->body = body;
    const int root = compile_call(*b, index, type, false);
    if (b->failed || root < 0) {
        destroy_constants(b->nodes, b->node_count);
        return nullptr;
    }
    zt_compiler_program* program = make_program(engine->runtime, engine, *b, root);
    if (program == nullptr) destroy_constants(b->nodes, b->node_count);
    return program;
}

}  // extern "C"

namespace {

// Whether a statement's run takes a short, bounded time: a change, or a set
// of a computed number, over constants, variables and arithmetic only.
bool bounded_statement(const statement& entry) {
    const zt_compiler_program* program = entry.program;
    for (int n = 0; n < program->node_count; n++) {
        const zt_compiler_node& node = program->nodes[n];
        if (node.kind == ZT_COMPILER_CONSTANT ? node.has_number == 0
                                         : node.kind != ZT_COMPILER_VARIABLE && node.kind != ZT_COMPILER_NATIVE) {
            return false;
        }
    }
    return entry.kind == ZT_NATIVE_CHANGE_VARIABLE || zt_compiler_is_computed(program->nodes[program->root].kind);
}

// Whether a C-block type is the plain if (one mouth) or the plain if/else
// (two mouths), without an error handler.
// The chain of mouth m of an if for its statement: true with the chain (NULL
// for an empty mouth) when the mouth is empty or a chain that never waits,
// nested no deeper than MAX_CHAIN_NESTING.
bool if_mouth(zt_engine* engine, zt_block_store* store, int index, int m, const zt_compiler_chain** out) {
    *out = nullptr;
    if (store->blocks[index].mouths[m] < 0) return true;
    const zt_compiler_chain* chain = zt_compiler_chain_for(engine, store, index, m);
    if (chain == nullptr || chain->may_wait || chain->nesting >= MAX_CHAIN_NESTING) return false;
    *out = chain;
    return true;
}

int if_nesting(const statement& entry) {
    int nesting = entry.body != nullptr ? entry.body->nesting : 0;
    if (entry.else_body != nullptr) nesting = std::max(nesting, entry.else_body->nesting);
    return nesting + 1;
}

// The if statement entry of a plain if for this run and depth, made when
// needed (found by its key: the block's own tag names its chains); NULL when
// memory runs out. Its kind is 0 unless the condition is plugged, compiles
// to a computed tree without runtime blocks (it never waits) and the mouth
// is a chain that never waits, nested no deeper than MAX_CHAIN_NESTING.
statement* if_statement(zt_engine* engine, zt_block_store* store, int index) {
    zt_compiler_statements* list = engine->compiled_statements;
    const zt_eblock& block = store->blocks[index];
    statement_key key{store, index, zt_vm_instance_level(engine)};
    try {
        auto found = list->by_key.find(key);
        if (found != list->by_key.end()) {
            statement* entry = list->entries[static_cast<size_t>(found->second)].get();
            if (entry->generation == engine->run_generation && entry->serial == block.serial) return entry;
        }
        std::unique_ptr<statement> made = blank_statement(engine, store, index);
        if (made == nullptr) return nullptr;
        const zt_block_type* type = zt_vm_type_of(engine, store, index);
        const bool two_mouths = type != nullptr && type->cblock != nullptr && type->cblock->mouths == 2;
        if (!zt_compiler_disabled() && block.inputs[0] >= 0 && (block.mouths[0] >= 0 || two_mouths)) {
            made->program = compile_input_program(engine, store, index, 0, true);
            // Made first, so that the mouths' chains may make entries of their own.
            const zt_compiler_chain* body = nullptr;
            const zt_compiler_chain* else_body = nullptr;
            if (made->program != nullptr && !has_fallback(made->program) &&
                if_mouth(engine, store, index, 0, &body) &&
                (!two_mouths || if_mouth(engine, store, index, 1, &else_body))) {
                made->kind = IF_STATEMENT;
                made->body = body;
                made->else_body = else_body;
                pick_runner(*made);
            }
        }
        list->entries.push_back(std::move(made));
        int number = static_cast<int>(list->entries.size() - 1);
        list->by_key[key] = number;
        return list->entries.back().get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Whether a block of the type runs when a chain reaches it, as the
// interpreter decides: hats, reporters and booleans are skipped there.
bool runs_as_command(const zt_block_type* type) {
    if (type->shape != ZT_SHAPE_DERIVED) return type->shape == ZT_SHAPE_COMMAND;
    if (type->output_spec_count <= 0) return true;
    const int shape = zt_eblock_type_shape(type);
    return shape != ZT_SHAPE_CLASS_HAT && shape != ZT_SHAPE_CLASS_REPORTER && shape != ZT_SHAPE_CLASS_BOOLEAN;
}

// Fills the chain of the mouth that starts at `first`: every block a set,
// change or list statement or a user-block command with a fast-path entry,
// or a plain if whose entry holds, at most ZT_COMPILER_MAX_CHAIN of them; count 0
// otherwise.
void build_chain(zt_engine* engine, zt_block_store* store, int first, zt_compiler_chain& chain) {
    chain.count = 0;
    chain.bounded = true;
    chain.may_wait = false;
    chain.nesting = 0;
    int count = 0;
    for (int at = first; at >= 0; at = store->blocks[at].next) {
        if (count == ZT_COMPILER_MAX_CHAIN || !zt_vm_is_live(store, at)) return;
        zt_block_type* type = zt_vm_type_of(engine, store, at);
        if (type == nullptr) return;
        statement* entry = nullptr;
        if (type->cblock != nullptr) {
            if (!zt_compiler_is_plain_if(type)) return;
            entry = if_statement(engine, store, at);
        } else if (type->native.kind == ZT_NATIVE_SET_VARIABLE || type->native.kind == ZT_NATIVE_CHANGE_VARIABLE ||
                   zt_vector_command_kind(type) != 0 || (zt_compiler_body_takes_type(type) && runs_as_command(type))) {
            entry = statement_for(engine, store, at, type);
        }
        if (entry == nullptr || entry->kind == 0) return;
        chain.steps[count] = entry;
        chain.blocks[count] = at;
        // Only variable commands count as bounded.
        chain.bounded = chain.bounded && entry->kind < LIST_STATEMENT && bounded_statement(*entry);
        chain.may_wait = chain.may_wait || entry->may_wait;
        if (entry->kind == IF_STATEMENT) chain.nesting = std::max(chain.nesting, if_nesting(*entry));
        count++;
    }
    chain.count = count;
}

[[gnu::noinline]] chain_entry* find_or_make_chain(zt_engine* engine, zt_block_store* store, int index) {
    zt_compiler_statements* list = engine->compiled_statements;
    zt_eblock& block = store->blocks[index];
    if (list == nullptr) {
        list = engine->compiled_statements = new (std::nothrow) zt_compiler_statements();
        if (list == nullptr) return nullptr;
    }
    statement_key key{store, index, zt_vm_instance_level(engine)};
    try {
        auto found = list->chains_by_key.find(key);
        if (found != list->chains_by_key.end()) {
            chain_entry* entry = list->chains[static_cast<size_t>(found->second)].get();
            if (entry->generation == engine->run_generation && entry->serial == block.serial) {
                block.compiled = reinterpret_cast<void*>(static_cast<uintptr_t>(found->second) + 1);
                return entry;
            }
        }
        auto made = std::unique_ptr<chain_entry>(new (std::nothrow) chain_entry{});
        if (made == nullptr) return nullptr;
        made->store = store;
        made->index = index;
        made->depth = zt_vm_instance_level(engine);
        made->generation = engine->run_generation;
        made->serial = block.serial;
        list->chains.push_back(std::move(made));
        int number = static_cast<int>(list->chains.size() - 1);
        list->chains_by_key[key] = number;
        block.compiled = reinterpret_cast<void*>(static_cast<uintptr_t>(number) + 1);
        return list->chains.back().get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The C-block's chain entry for this run and level: the one its own tag
// names while it holds, else found or made; NULL when memory runs out.
inline chain_entry* chain_entry_for(zt_engine* engine, zt_block_store* store, int index) {
    zt_compiler_statements* list = engine->compiled_statements;
    zt_eblock& block = store->blocks[index];
    if (list == nullptr) return find_or_make_chain(engine, store, index);
    const int level = zt_vm_instance_level(engine);
    auto holds = [&](const chain_entry* held) {
        return held->generation == engine->run_generation && held->store == store && held->index == index &&
               held->depth == level && held->serial == block.serial;
    };
    auto tag = reinterpret_cast<uintptr_t>(block.compiled);
    if (tag != 0 && tag <= list->chains.size() && holds(list->chains[tag - 1].get())) return list->chains[tag - 1].get();
    int32_t& recent = list->recent_chains[statement_key_hash{}({store, index, level}) & (RECENT_CHAINS - 1)];
    if (recent > 0 && static_cast<size_t>(recent) <= list->chains.size() &&
        holds(list->chains[static_cast<size_t>(recent) - 1].get())) {
        block.compiled = reinterpret_cast<void*>(static_cast<uintptr_t>(recent));
        return list->chains[static_cast<size_t>(recent) - 1].get();
    }
    chain_entry* made = find_or_make_chain(engine, store, index);
    if (made != nullptr) recent = static_cast<int32_t>(reinterpret_cast<uintptr_t>(block.compiled));
    return made;
}

// The condition entry of a C-block: its plugged input 0 compiled to a
// computed tree without runtime blocks (so it never waits and changes
// nothing); NULL when it is not one or the compiler is off. The entry joins
// the statement list, which owns its program.
statement* condition_statement(zt_engine* engine, zt_block_store* store, int index) {
    const zt_eblock& block = store->blocks[index];
    if (zt_compiler_disabled() || block.inputs[0] < 0) return nullptr;
    try {
        std::unique_ptr<statement> made = blank_statement(engine, store, index);
        if (made == nullptr) return nullptr;
        made->program = compile_input_program(engine, store, index, 0, true);
        if (made->program == nullptr) return nullptr;
        made->plain_condition = plain_shape(made->program, made->program->root);
        // Its truth is taken at once, with nothing to resume: a long join in
        // it waits in place.
        for (int n = 0; n < made->program->node_count; n++) made->program->nodes[n].parks = 0;
        const bool usable = !has_fallback(made->program);
        zt_compiler_statements* list = engine->compiled_statements;
        list->entries.push_back(std::move(made));
        return usable ? list->entries.back().get() : nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The condition entry of a live C-block for this run and level, made when
// first asked; NULL when it is not a computed tree.
statement* condition_entry(zt_engine* engine, zt_block_store* store, int index) {
    if (!zt_vm_is_live(store, index)) return nullptr;
    chain_entry* entry = chain_entry_for(engine, store, index);
    if (entry == nullptr) return nullptr;
    if (!entry->condition_built) {
        entry->condition_built = true;
        entry->condition = condition_statement(engine, store, index);
    }
    return entry->condition;
}

}  // namespace

extern "C" {

bool zt_compiler_condition(zt_engine* engine, zt_block_store* store, int index, bool* truth) {
    if (engine == nullptr || truth == nullptr) return false;
    const statement* condition = condition_entry(engine, store, index);
    if (condition == nullptr) return false;
    // As the interpreter reads a condition: whether the compiled block's
    // number value is not 0 (a NaN or infinite result is the real 0).
    *truth = condition_truth(condition->program, condition->plain_condition);
    return true;
}

const zt_compiler_test_entry* zt_compiler_condition_of(zt_engine* engine, zt_block_store* store, int index) {
    return engine != nullptr ? reinterpret_cast<const zt_compiler_test_entry*>(condition_entry(engine, store, index))
                             : nullptr;
}

bool zt_compiler_condition_truth(const zt_compiler_test_entry* condition) {
    const auto* entry = reinterpret_cast<const statement*>(condition);
    return condition_truth(entry->program, entry->plain_condition);
}

const zt_compiler_chain* zt_compiler_chain_for(zt_engine* engine, zt_block_store* store, int index, int m) {
    if (m < 0 || m >= ZT_EBLOCK_MOUTHS) return nullptr;
    zt_eblock& block = store->blocks[index];
    chain_entry* entry = chain_entry_for(engine, store, index);
    if (entry == nullptr) return nullptr;
    if (!entry->built[m]) {
        // Marked first: building makes statement entries, which may grow the lists.
        entry->built[m] = true;
        zt_compiler_chain chain{};
        build_chain(engine, store, block.mouths[m], chain);
        entry->mouths[m] = chain;
    }
    return entry->mouths[m].count > 0 ? &entry->mouths[m] : nullptr;
}

int zt_compiler_chain_length(const zt_compiler_chain* chain) { return chain->count; }

int zt_compiler_chain_block(const zt_compiler_chain* chain, int k) { return chain->blocks[k]; }

bool zt_compiler_chain_is_bounded(const zt_compiler_chain* chain) { return chain->bounded; }

int zt_compiler_chain_nesting(const zt_compiler_chain* chain) { return chain->nesting; }

bool zt_compiler_chain_may_wait(const zt_compiler_chain* chain) { return chain->may_wait; }

const zt_compiler_chain* zt_compiler_chain_run(zt_engine* engine, const zt_compiler_chain* chain, int k) {
    return run_compiled(engine, chain->steps[k]);
}

void zt_compiler_free_statement_cache(zt_engine* engine) {
    if (engine == nullptr || engine->compiled_statements == nullptr) return;
    zt_compiler_statements* list = engine->compiled_statements;
    zt_compiler_bodies_clear(engine, list->bodies);
    for (auto& entry : list->entries) free_program(engine->runtime, entry->program);
    list->entries.clear();
    list->by_key.clear();
    list->chains.clear();
    list->chains_by_key.clear();
    std::fill(list->recent_chains.begin(), list->recent_chains.end(), 0);
}

void zt_compiler_free_all(zt_engine* engine) {
    if (engine == nullptr) return;
    zt_compiler_free_statement_cache(engine);
    if (engine->compiled_statements != nullptr) zt_compiler_bodies_delete(engine->compiled_statements->bodies);
    delete engine->compiled_statements;
    engine->compiled_statements = nullptr;
}

}  // extern "C"
