// Compiled user-block bodies: compiling a body's statements (results, plain
// ifs, repeats, locals, variable and list statements, calls) into steps over
// the expression compiler's programs, once per definition and run, and
// running them against the composite call frames, for the outer call (from
// a user block's runtime block) and for the calls inside (the call nodes of
// the programs, in bodies and in a script's statements).
//
// A compiled body never waits and makes no runtime block while it runs, so
// one copy serves every depth and every script: the arguments and results
// live in the frame of the call, which the call takes at its depth and
// leaves empty. A run of calls allocates nothing but what the values
// themselves hold.
#include "zt_compiler_body.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "zt_eblock.h"
#include "zt_engine.h"
#include "zt_compiler.h"
#include "zt_compiler_body_internal.h"
#include "zt_compiler_body_number.h"
#include "zt_compiler_internal.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_type.h"
#include "zt_userblock.h"
#include "zt_userblock_call.h"
#include "zt_userblock_internal.h"
#include "zt_vm.h"
#include "zt_vm_internal.h"
#include "zt_work.h"

namespace {

// Ifs nest at most this deep in a compiled body (the interpreter would need
// two frames for each level).
constexpr int MAX_BODY_NESTING = 16;
// A compiled body holds at most this many steps.
constexpr size_t MAX_BODY_STEPS = 256;


constexpr int STEP_RESULT = ZT_COMPILER_STEP_RESULT;
constexpr int STEP_IF = ZT_COMPILER_STEP_IF;
constexpr int STEP_STATEMENT = ZT_COMPILER_STEP_STATEMENT;
constexpr int STEP_LOCAL = ZT_COMPILER_STEP_LOCAL;
constexpr int STEP_CALL = ZT_COMPILER_STEP_CALL;
constexpr int STEP_REPEAT = ZT_COMPILER_STEP_REPEAT;
constexpr int STEP_UNTIL = ZT_COMPILER_STEP_UNTIL;
constexpr int BODY_COMPILING = ZT_COMPILER_BODY_COMPILING;
constexpr int BODY_READY = ZT_COMPILER_BODY_READY;
constexpr int BODY_FAILED = ZT_COMPILER_BODY_FAILED;

using body_step = zt_compiler_body_step;
static_assert(ZT_COMPILER_BODY_NAME_SIZE == ZT_COMPILER_NAME_SIZE, "a local's name holds what a variable's name holds");

}  // namespace

namespace {

zt_compiler_bodies* bodies_of(zt_engine* engine) {
    zt_compiler_bodies** slot = zt_compiler_bodies_slot(engine);
    if (slot == nullptr) return nullptr;
    if (*slot == nullptr) *slot = new (std::nothrow) zt_compiler_bodies();
    return *slot;
}

int port_count(int count) { return std::clamp(count, 0, ZT_USER_BLOCK_PORTS); }

// Nada and numbers: copied and dropped without a call.
inline bool owns_nothing(const zt_value& value) { return value.tag <= ZT_TAG_REAL; }

// Leaves the value nada, letting go of what it holds.
inline void drop(zt_value& value) {
    if (!owns_nothing(value)) zt_value_destroy(&value);
    value = zt_value{};
}

// A plain if whose mouths the interpreter runs as chains.
bool is_plain_if(const zt_block_type* type) { return zt_compiler_is_plain_if(type) && type->cblock->next != nullptr; }

// The repeat and the repeat until of the control library, without an error
// handler: a loop whose mouth is a chain.
bool is_loop(const zt_block_type* type, const char* name) {
    const zt_cblock_descriptor* cblock = type->cblock;
    return cblock != nullptr && type->name != nullptr && cblock->on_error == nullptr && cblock->mouths == 1 &&
           cblock->next != nullptr && type->input_spec_count >= 1 && std::strcmp(type->name, name) == 0;
}

bool is_local(const zt_block_type* type, const zt_eblock& block) {
    return type->cblock == nullptr && type->name != nullptr && std::strcmp(type->name, ZT_COMPILER_LOCAL_TYPE) == 0 &&
           type->input_spec_count >= 2 && block.inputs[0] < 0 && block.input_texts[0][0] != '\0' &&
           std::strlen(block.input_texts[0]) < static_cast<size_t>(ZT_COMPILER_BODY_NAME_SIZE);
}

bool is_result(const zt_block_type* type) {
    return type->cblock == nullptr && type->name != nullptr && ZT_USERBLOCK_PORT_OUT == type->name &&
           type->input_spec_count >= 2;
}

// Whether the program reads a variable by name (its runtime blocks never do:
// they are fed by its nodes).
bool reads_variable(const zt_compiler_program* program) {
    for (int n = 0; n < program->node_count; n++) {
        if (program->nodes[n].kind == ZT_COMPILER_VARIABLE) return true;
    }
    return false;
}

void free_step(zt_engine* engine, body_step& step) {
    if (step.statement != nullptr) {
        zt_compiler_free_body_statement(engine, step.statement);
    } else {
        zt_compiler_free_program(engine, step.program);
    }
    step.statement = nullptr;
    step.program = nullptr;
}

// Compiles the chain that starts at `first` into steps; *out is its first
// step (-1 for an empty chain). False when a block of it cannot be compiled.
bool compile_chain(zt_engine* engine, zt_compiler_body& body, int first, int nesting, int* out) {
    zt_block_store* store = body.store;
    *out = -1;
    if (nesting > MAX_BODY_NESTING) return false;
    int previous = -1;
    for (int at = first; at >= 0; at = store->blocks[at].next) {
        if (!zt_vm_is_live(store, at) || body.steps.size() >= MAX_BODY_STEPS) return false;
        const zt_block_type* type = zt_vm_type_of(engine, store, at);
        if (type == nullptr || zt_eblock_type_refused(type)) return false;
        const zt_eblock& block = store->blocks[at];
        body_step step{};
        step.result = -1;
        step.local_slot = -1;
        step.mouths[0] = step.mouths[1] = -1;
        step.next = -1;
        if (is_result(type)) {
            // Only a name typed in place names the result.
            if (block.inputs[0] >= 0) return false;
            const char* name = block.input_texts[0][0] != '\0' ? block.input_texts[0] : ZT_USER_BLOCK_DEFAULT_RESULT;
            for (int j = 0; j < body.output_count; j++) {
                if (zt_userblock_same_text(body.output_names[j], name)) {
                    step.result = j;
                    break;
                }
            }
            step.kind = STEP_RESULT;
            step.program = zt_compiler_compile_body_input(engine, store, at, 1, &body);
        } else if (is_plain_if(type)) {
            step.kind = STEP_IF;
            step.program = zt_compiler_compile_body_input(engine, store, at, 0, &body);
            if (step.program != nullptr) {
                const bool ok =
                    compile_chain(engine, body, block.mouths[0], nesting + 1, &step.mouths[0]) &&
                    (type->cblock->mouths < 2 || compile_chain(engine, body, block.mouths[1], nesting + 1, &step.mouths[1]));
                if (!ok) {
                    zt_compiler_free_program(engine, step.program);
                    return false;
                }
            }
        } else if (is_loop(type, ZT_COMPILER_REPEAT_TYPE) || is_loop(type, ZT_COMPILER_UNTIL_TYPE)) {
            step.kind = is_loop(type, ZT_COMPILER_REPEAT_TYPE) ? STEP_REPEAT : STEP_UNTIL;
            step.program = zt_compiler_compile_body_input(engine, store, at, 0, &body);
            if (step.program != nullptr && !compile_chain(engine, body, block.mouths[0], nesting + 1, &step.mouths[0])) {
                zt_compiler_free_program(engine, step.program);
                return false;
            }
        } else if (is_local(type, block)) {
            step.kind = STEP_LOCAL;
            std::snprintf(step.name, sizeof step.name, "%s", block.input_texts[0]);
            step.program = zt_compiler_compile_body_input(engine, store, at, 1, &body);
            // Declared in the call's own scope, as the interpreted call makes one.
            body.needs_scope = true;
        } else if (zt_compiler_body_takes_type(type)) {
            // A reporter left in a chain is skipped by the interpreter, not called.
            const int shape = zt_eblock_type_shape(type);
            if (shape == ZT_SHAPE_CLASS_REPORTER || shape == ZT_SHAPE_CLASS_BOOLEAN) return false;
            step.kind = STEP_CALL;
            step.program = zt_compiler_compile_body_call(engine, store, at, &body);
        } else {
            step.kind = STEP_STATEMENT;
            step.statement = zt_compiler_compile_body_statement(engine, store, at, &body, &step.program);
            // A variable set or changed is found from the call's own scope.
            if (type->native.kind == ZT_NATIVE_SET_VARIABLE || type->native.kind == ZT_NATIVE_CHANGE_VARIABLE) {
                body.needs_scope = true;
            }
        }
        if (step.program == nullptr) return false;
        body.needs_scope = body.needs_scope || reads_variable(step.program);
        try {
            body.steps.push_back(step);
        } catch (const std::bad_alloc&) {
            free_step(engine, step);
            return false;
        }
        const int index = static_cast<int>(body.steps.size() - 1);
        if (previous >= 0) {
            body.steps[static_cast<size_t>(previous)].next = index;
        } else {
            *out = index;
        }
        previous = index;
    }
    return true;
}

// The slot of a local's name in the body, or -1.
int slot_of(const zt_compiler_body& body, const char* name) {
    for (int k = 0; k < body.local_count; k++) {
        if (std::strcmp(body.local_names[k], name) == 0) return k;
    }
    return -1;
}

// Gives the body's locals slots of the call's frame when they fit (see
// zt_compiler_body::slots): the locals' steps, the reads of their names and the
// sets and changes of them are bound to their slots.
void bind_slots(zt_compiler_body& body) {
    body.slots = false;
    body.local_count = 0;
    for (const body_step& step : body.steps) {
        if (step.kind != STEP_LOCAL || slot_of(body, step.name) >= 0) continue;
        if (body.local_count == ZT_VM_BODY_LOCALS) {
            body.local_count = 0;
            return;
        }
        std::memcpy(body.local_names[body.local_count++], step.name, sizeof step.name);
    }
    body.slots = true;
    for (body_step& step : body.steps) {
        if (step.kind == STEP_LOCAL) step.local_slot = slot_of(body, step.name);
        if (step.statement != nullptr) {
            const char* name = zt_compiler_body_statement_variable(step.statement);
            if (name != nullptr) zt_compiler_body_statement_set_local(step.statement, slot_of(body, name));
        }
        zt_compiler_program* program = step.program;
        for (int n = 0; program != nullptr && n < program->node_count; n++) {
            zt_compiler_node& node = program->nodes[n];
            if (node.kind == ZT_COMPILER_VARIABLE) node.local_slot = slot_of(body, node.name);
        }
    }
}

// Lets go of the locals the innermost call declared in its slots.
void drop_locals(zt_composite_frame& frame) {
    for (int k = 0; frame.declared != 0 && k < ZT_VM_BODY_LOCALS; k++) {
        if ((frame.declared >> k & 1u) == 0) continue;
        frame.declared &= ~(1u << k);
        drop(frame.locals[k]);
    }
    frame.local_names = nullptr;
}

// Links the last step of every mouth in the chain from `first` to the step
// that runs after its if, and the chain's last step to `after`.
void link_steps(zt_compiler_body& body, int first, int after) {
    for (int at = first; at >= 0;) {
        body_step& step = body.steps[static_cast<size_t>(at)];
        const int following = step.next;
        const int then = following >= 0 ? following : after;
        if (step.kind == STEP_IF) {
            link_steps(body, step.mouths[0], then);
            link_steps(body, step.mouths[1], then);
        } else if (step.kind == STEP_REPEAT || step.kind == STEP_UNTIL) {
            link_steps(body, step.mouths[0], -1);
        }
        step.next = then;
        at = following;
    }
}

void free_steps(zt_engine* engine, zt_compiler_body& body) {
    for (body_step& step : body.steps) free_step(engine, step);
    body.steps.clear();
    body.first = -1;
    body.numbers_alone = false;
    body.numbers = false;
    body.number_code.clear();
}

// The body of the type compiled in this run, whatever its state; NULL when
// there is none.
zt_compiler_body* find_body(zt_engine* engine, zt_compiler_bodies* bodies, const zt_block_type* type) {
    for (const auto& body : bodies->all) {
        if (body->type == type && body->generation == engine->run_generation) return body.get();
    }
    return nullptr;
}

// Compiles the definition's body (hat in the store); the body answered is
// ready or failed. A body that fails takes with it every body compiled while
// it was being compiled (they may call it, having found it in progress).
zt_compiler_body* compile_body(zt_engine* engine, zt_compiler_bodies* bodies, zt_user_block* definition, zt_block_store* store,
                          int hat) {
    auto made = std::unique_ptr<zt_compiler_body>(new (std::nothrow) zt_compiler_body{});
    if (made == nullptr) return nullptr;
    zt_compiler_body& body = *made;
    body.type = definition->type;
    body.definition = definition;
    body.definition_index = static_cast<int>(definition - zt_userblock_definitions(engine));
    body.store = store;
    body.hat = hat;
    body.hat_serial = store->blocks[hat].serial;
    body.generation = engine->run_generation;
    body.state = BODY_COMPILING;
    body.started = ++bodies->started;
    body.first = -1;
    body.input_count = port_count(definition->input_count);
    body.output_count = port_count(definition->output_count);
    std::memcpy(body.input_names, definition->input_names, sizeof body.input_names);
    std::memcpy(body.output_names, definition->output_names, sizeof body.output_names);
    try {
        bodies->all.push_back(std::move(made));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    bodies->compiling++;
    const bool ok = compile_chain(engine, body, store->blocks[hat].next, 0, &body.first);
    bodies->compiling--;
    if (ok) {
        link_steps(body, body.first, -1);
        bind_slots(body);
        body.numbers_alone = zt_compiler_numbers_compile(body);
        if (!body.numbers_alone) zt_compiler_loops_compile(body);
        bodies->numbers_stale = true;
        body.state = BODY_READY;
        return &body;
    }
    for (const auto& other : bodies->all) {
        if (other.get() == &body || (other->started > body.started && other->state == BODY_READY)) {
            other->state = BODY_FAILED;
            free_steps(engine, *other);
        }
    }
    return &body;
}

// Whether every ready body still stands for its definition as compiled: the
// same type, ports and define hat. Refreshes the definitions' addresses.
bool bodies_hold(zt_engine* engine, zt_compiler_bodies* bodies) {
    zt_user_block* definitions = zt_userblock_definitions(engine);
    const int count = zt_userblock_definition_count(engine);
    for (const auto& held : bodies->all) {
        zt_compiler_body& body = *held;
        if (body.state != BODY_READY || body.generation != engine->run_generation) continue;
        if (definitions == nullptr || body.definition_index < 0 || body.definition_index >= count) return false;
        zt_user_block& definition = definitions[body.definition_index];
        if (definition.type != body.type || port_count(definition.input_count) != body.input_count ||
            port_count(definition.output_count) != body.output_count ||
            !zt_vm_is_live(body.store, body.hat) || body.store->blocks[body.hat].serial != body.hat_serial) {
            return false;
        }
        for (int j = 0; j < body.input_count; j++) {
            if (!zt_userblock_same_text(definition.input_names[j], body.input_names[j])) return false;
        }
        for (int j = 0; j < body.output_count; j++) {
            if (!zt_userblock_same_text(definition.output_names[j], body.output_names[j])) return false;
        }
        body.definition = &definition;
    }
    return true;
}

// Lets go of the steps of every body of this run, which is then compiled
// again when next asked for. The records stay until the run's statements go
// (zt_compiler_bodies_clear): a script's compiled statement may hold a call of
// one, which then gives nada instead of reading freed memory.
void retire_bodies(zt_engine* engine, zt_compiler_bodies* bodies) {
    for (const auto& body : bodies->all) {
        if (body->generation != engine->run_generation) continue;
        free_steps(engine, *body);
        body->state = BODY_FAILED;
        body->generation = -1;
    }
}

// Runs the steps from `at` to the end of the body (the steps are linked
// through every mouth, see zt_compiler_body_step): false when the body ends
// early (an error, a stop, the watchdog).
bool run_steps(zt_engine* engine, const zt_compiler_body& body, int at) {
    zt_runtime_context* runtime = engine->runtime;
    const body_step* steps = body.steps.data();
    while (at >= 0) {
        if (!zt_vm_step_allowed(engine)) return false;
        const body_step& step = steps[at];
        zt_compiler_program* program = step.program;
        if (step.kind == STEP_IF) {
            // The condition as the C-block reads it: the truth of its value.
            const bool truth = zt_compiler_root_truth(program);
            if (runtime->error[0] != '\0' || zt_runtime_halted()) return false;
            const int mouth = step.mouths[truth ? 0 : 1];
            at = mouth >= 0 ? mouth : step.next;
            continue;
        }
        if (step.kind == STEP_STATEMENT) {
            zt_compiler_run_body_statement(engine, step.statement);
            if (runtime->error[0] != '\0' || zt_runtime_halted()) return false;
            at = step.next;
            continue;
        }
        if (step.kind == STEP_UNTIL) {
            // The condition is read before every pass, as the C-block reads it.
            for (;;) {
                const bool done = zt_compiler_root_truth(program);
                if (runtime->error[0] != '\0' || zt_runtime_halted()) return false;
                if (done) break;
                if (step.number_loop) {
                    // The passes left over number locals, once they hold numbers.
                    const int ran = zt_compiler_loop_run(engine, body, step, -1);
                    if (ran == 0) return false;
                    if (ran > 0) break;
                }
                if (!run_steps(engine, body, step.mouths[0]) || !zt_vm_step_allowed(engine)) return false;
            }
            at = step.next;
            continue;
        }
        zt_value scratch{};
        const zt_value* value = zt_compiler_root_value(program, &scratch);
        // A failing input stops the statement (and the body with it).
        if (runtime->error[0] != '\0' || zt_runtime_halted()) return false;
        if (step.kind == STEP_REPEAT) {
            // The count as the C-block reads it, once.
            for (int64_t passes = zt_value_to_int(value, 0); passes > 0; passes--) {
                if (step.number_loop) {
                    // The passes left over number locals, once they hold numbers.
                    const int ran = zt_compiler_loop_run(engine, body, step, passes);
                    if (ran == 0) return false;
                    if (ran > 0) break;
                }
                if (!run_steps(engine, body, step.mouths[0]) || !zt_vm_step_allowed(engine)) return false;
            }
            at = step.next;
            continue;
        }
        if (step.kind == STEP_LOCAL) {
            // An empty value declares the integer 0, as the block does.
            zt_value declared = value->tag == ZT_TAG_NADA ? zt_value_int(0) : zt_value_copy(value);
            if (step.local_slot >= 0) {
                zt_composite_frame& frame = engine->composite_frames[engine->composite_depth - 1];
                zt_value old = frame.locals[step.local_slot];
                frame.locals[step.local_slot] = declared;
                frame.declared |= 1u << step.local_slot;
                drop(old);
            } else {
                zt_scope_set_local(step.name, &declared);
                zt_value_destroy(&declared);
            }
            at = step.next;
            continue;
        }
        if (step.kind == STEP_CALL) {
            // What the call gives is held for its reader, as any call's value.
            at = step.next;
            continue;
        }
        if (step.result >= 0) {
            zt_value& result = engine->composite_frames[engine->composite_depth - 1].results[step.result];
            if (owns_nothing(*value) && owns_nothing(result)) {
                result = *value;
            } else {
                // A join's text is taken over rather than copied.
                zt_value copy{};
                if (!zt_compiler_take_join(program, program->root, value, &copy)) copy = zt_value_copy(value);
                zt_value_destroy(&result);
                result = copy;
            }
        }
        at = step.next;
    }
    return true;
}

}  // namespace

zt_compiler_body* zt_compiler_body_for(zt_engine* engine, zt_user_block* definition, zt_block_store* store, int hat) {
    if (engine == nullptr || definition == nullptr || definition->type == nullptr || !zt_vm_is_live(store, hat)) {
        return nullptr;
    }
    zt_compiler_bodies* bodies = bodies_of(engine);
    if (bodies == nullptr) return nullptr;
    if (bodies->checked_generation != engine->run_generation) {
        bodies->checked_generation = engine->run_generation;
        bodies->disabled = zt_compiler_disabled();
    }
    if (bodies->disabled || bodies->compiling > 0) return nullptr;
    if (bodies->active == 0 && !bodies_hold(engine, bodies)) retire_bodies(engine, bodies);
    zt_compiler_body* body = find_body(engine, bodies, definition->type);
    if (body == nullptr) body = compile_body(engine, bodies, definition, store, hat);
    if (bodies->numbers_stale && bodies->compiling == 0) {
        zt_compiler_numbers_mark(bodies);
        bodies->numbers_stale = false;
    }
    if (body == nullptr || body->state != BODY_READY || body->store != store || body->hat != hat ||
        body->definition != definition) {
        return nullptr;
    }
    return body;
}

bool zt_compiler_body_takes_type(const zt_block_type* type) {
    return type != nullptr && type->evaluate == zt_userblock_run;
}

zt_compiler_body* zt_compiler_body_callee(zt_engine* engine, const zt_block_type* type) {
    if (engine == nullptr || !zt_compiler_body_takes_type(type)) return nullptr;
    zt_compiler_bodies* bodies = bodies_of(engine);
    if (bodies == nullptr) return nullptr;
    if (zt_compiler_body* found = find_body(engine, bodies, type)) {
        return found->state == BODY_FAILED ? nullptr : found;
    }
    zt_user_block* definition = zt_userblock_definition_of(engine, type);
    if (definition == nullptr || definition->type != type) return nullptr;
    int tab = -1;
    const int hat = zt_userblock_body_hat(engine, definition, &tab);
    if (hat < 0) return nullptr;
    zt_compiler_body* body = compile_body(engine, bodies, definition, &engine->tabs[tab].store, hat);
    // Called from a script's statement rather than from another body: the
    // number bodies are marked once nothing is being compiled.
    if (bodies->numbers_stale && bodies->compiling == 0) {
        zt_compiler_numbers_mark(bodies);
        bodies->numbers_stale = false;
    }
    return body != nullptr && body->state == BODY_READY ? body : nullptr;
}

int zt_compiler_body_argument(const zt_compiler_body* body, const char* name) {
    if (body == nullptr || name == nullptr) return -1;
    for (int j = 0; j < body->input_count; j++) {
        if (zt_userblock_same_text(body->input_names[j], name)) return j;
    }
    return -1;
}

void zt_compiler_body_call(zt_engine* engine, zt_compiler_body* body, zt_value* arguments, int count, zt_value* results,
                      int result_count) {
    for (int j = 0; j < result_count; j++) results[j] = zt_value{};
    if (body->state != BODY_READY || !zt_userblock_call_fits(engine)) {
        for (int j = 0; j < count; j++) drop(arguments[j]);
        return;
    }
    if (body->numbers && result_count > 0 && zt_compiler_numbers_call(engine, body, arguments, count, &results[0])) return;
    // The bodies are in use until the call ends (none is compiled again);
    // the list exists, since this body is in it.
    zt_compiler_bodies* bodies = bodies_of(engine);
    bodies->active++;
    const int depth = engine->composite_depth;
    // A frame is left empty by the call that used it, so it starts clear.
    zt_composite_frame& frame = engine->composite_frames[depth];
    frame.definition = body->definition;
    for (int j = 0; j < count; j++) frame.arguments[j] = arguments[j];
    if (body->local_count > 0) frame.local_names = body->local_names;
    zt_scope* caller_scope = nullptr;
    zt_scope* scope = nullptr;
    if (body->needs_scope) {
        caller_scope = zt_scope_current();
        // With slots no scope is made: none current reads as an empty one.
        scope = body->slots ? nullptr : zt_vm_take_scope(engine);
        zt_scope_set_current(scope);
    }
    // A body runs in place: nothing in it resumes, whatever its caller does.
    zt_runtime_context* runtime = engine->runtime;
    const bool resuming = runtime->resuming;
    runtime->resuming = false;
    engine->composite_depth = depth + 1;
    run_steps(engine, *body, body->first);
    engine->composite_depth = depth;
    runtime->resuming = resuming;
    if (body->needs_scope) {
        zt_scope_set_current(caller_scope);
        zt_vm_give_scope(engine, scope);
    }
    if (frame.declared != 0) drop_locals(frame);
    frame.local_names = nullptr;
    const int outputs = std::min(result_count, body->output_count);
    for (int j = 0; j < outputs; j++) {
        results[j] = frame.results[j];
        frame.results[j] = zt_value{};
    }
    for (int j = outputs; j < body->output_count; j++) drop(frame.results[j]);
    for (int j = 0; j < count; j++) drop(frame.arguments[j]);
    frame.definition = nullptr;
    bodies->active--;
}

zt_value* zt_compiler_body_held(zt_engine* engine) {
    zt_compiler_bodies* bodies = bodies_of(engine);
    // Bodies exist whenever a call node runs.
    const int depth = std::clamp(engine->composite_depth, 0, ZT_USER_BLOCK_CALL_DEPTH);
    return &bodies->held[depth];
}

void zt_compiler_bodies_clear(zt_engine* engine, zt_compiler_bodies* bodies) {
    if (engine == nullptr || bodies == nullptr) return;
    for (const auto& body : bodies->all) free_steps(engine, *body);
    bodies->all.clear();
    for (zt_value& value : bodies->held) zt_value_destroy(&value);
}

void zt_compiler_bodies_delete(zt_compiler_bodies* bodies) { delete bodies; }
