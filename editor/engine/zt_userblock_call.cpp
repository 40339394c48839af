// User blocks: the composite call every "User.%s" type evaluates (a nested
// value-mode run of the VM over the body, with its own scope and frame, at
// most 32 calls deep, parked with its instance while the body waits) and the
// argument and result ports its body reads and writes.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

#include "zt_block.h"
#include "zt_eblock.h"
#include "zt_engine.h"
#include "zt_compiler_body.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_type.h"
#include "zt_userblock.h"
#include "zt_userblock_call.h"
#include "zt_userblock_internal.h"
#include "zt_vm.h"
#include "zt_vm_internal.h"

namespace {

// The definition a user block type was registered for: the index kept in the
// type, checked, else the first definition whose registered type it is.
zt_user_block* definition_of_type(zt_engine* engine, const zt_block_type* type) {
    zt_user_block* definitions = zt_userblock_definitions(engine);
    int count = zt_userblock_definition_count(engine);
    if (definitions == nullptr || type == nullptr) return nullptr;
    auto kept = static_cast<int>(type->spare[0]) - 1;
    if (kept >= 0 && kept < count && definitions[kept].type == type) return &definitions[kept];
    for (int u = 0; u < count; u++) {
        if (definitions[u].type == type) return &definitions[u];
    }
    // A type made elsewhere under a user name: the definition of that name.
    if (type->name == nullptr || !std::string_view(type->name).starts_with(ZT_USERBLOCK_USER_PREFIX)) return nullptr;
    return zt_userblock_find(engine, type->name + ZT_USERBLOCK_USER_PREFIX.size());
}

// The body's define hat, from the definition's own record while it holds for
// this run generation, else searched again.
int body_hat(zt_engine* engine, zt_user_block* definition, int* tab) {
    int t = definition->body_tab;
    if (definition->body_generation == engine->run_generation && t >= 0 && t < zt_userblock_tab_count(engine)) {
        const zt_block_store* store = &engine->tabs[t].store;
        int index = definition->body_index;
        if (zt_vm_is_live(store, index)) {
            const zt_eblock& hat = store->blocks[index];
            if (hat.serial == definition->body_serial && hat.parent < 0 && ZT_USERBLOCK_PORT_DEFINE == hat.type_name &&
                zt_userblock_same_text(hat.input_texts[0], definition->name)) {
                *tab = t;
                return index;
            }
        }
    }
    int index = zt_userblock_find_define_block(engine, definition, tab);
    definition->body_generation = engine->run_generation;
    definition->body_tab = index >= 0 ? *tab : -1;
    definition->body_index = index;
    definition->body_serial = index >= 0 ? engine->tabs[*tab].store.blocks[index].serial : 0;
    return index;
}

// A composite call whose body waits parked: the body's thread, scope,
// arguments and results, kept in the user block's instance until its
// statement runs again (resuming), or let go when the instance goes or a
// fresh call starts.
struct parked_call {
    zt_vm_thread* thread;  // NULL: nothing parked
    zt_scope* scope;
    int next_stack;  // a saved body: the place in its order of the stack after the parked one
    zt_value arguments[ZT_USER_BLOCK_PORTS];
    zt_value results[ZT_USER_BLOCK_PORTS];
};

void drop_parked(parked_call* call) {
    if (call == nullptr) return;
    // Without a thread or scope nothing is parked: arguments and results
    // are only ever held while one is.
    if (call->thread == nullptr && call->scope == nullptr) {
        call->next_stack = 0;
        return;
    }
    // Allocated with malloc by the VM, and no longer in its spare list.
    std::free(call->thread);
    call->thread = nullptr;
    if (call->scope != nullptr) zt_scope_free(call->scope);
    call->scope = nullptr;
    call->next_stack = 0;
    for (zt_value& value : call->arguments) zt_value_destroy(&value);
    for (zt_value& value : call->results) zt_value_destroy(&value);
}

void parked_call_deinit(zt_block* block, zt_runtime_context*) {
    if (block != nullptr) drop_parked(static_cast<parked_call*>(block->state));
}

// Runs a chain of a body from its first block, or goes on with the chain
// parked in the call: true when it waits parked again (its thread is then
// the call's), false when it ended.
bool run_chain(zt_engine* engine, parked_call* call, zt_block_store* store, int first) {
    zt_vm_thread* thread = call != nullptr ? call->thread : nullptr;
    if (call != nullptr) call->thread = nullptr;
    // A parked body goes on with its blocks as they are now.
    if (thread != nullptr) zt_vm_follow_edits(engine, thread);
    if (thread == nullptr) {
        thread = zt_vm_take_thread(engine);
        if (thread == nullptr) {
            zt_vm_stop_with_message(engine, "sem memória para rodar o bloco");
            return false;
        }
        thread->depth = 0;
        thread->scope = nullptr;
        thread->waiting = false;
        zt_vm_push_frame(engine, thread, store, first, ZT_VM_FRAME_SEQUENCE);
    }
    if (zt_vm_interpret_body(engine, thread) && call != nullptr) {
        call->thread = thread;
        return true;
    }
    zt_vm_give_thread(engine, thread);
    return false;
}

// Every top-level stack of the saved store by the y of its first block (equal
// y keep the list order), reporters and booleans left out, until the VM stops
// or one waits parked (true; the call records where to go on).
bool run_saved_body(zt_engine* engine, zt_block_store* store, parked_call* call, bool resume) {
    std::vector<int> order;
    if (!zt_vm_stacks_by_y(store, order)) return false;
    size_t from = 0;
    if (resume && call != nullptr) {
        from = static_cast<size_t>(std::max(call->next_stack, 0));
        if (run_chain(engine, call, store, -1)) return true;
    }
    for (size_t k = from; k < order.size(); k++) {
        int first = order[k];
        if (engine->stop_flag) return false;
        if (!zt_vm_is_live(store, first)) continue;
        int shape = zt_eblock_type_shape(zt_eblock_type(engine, &store->blocks[first]));
        if (shape == ZT_SHAPE_CLASS_REPORTER || shape == ZT_SHAPE_CLASS_BOOLEAN) continue;
        if (run_chain(engine, call, store, first)) {
            call->next_stack = static_cast<int>(k + 1);
            return true;
        }
    }
    return false;
}

// The innermost composite call frame, or NULL outside a call.
zt_composite_frame* innermost_frame(zt_engine* engine) {
    if (engine == nullptr || engine->composite_depth <= 0 || engine->composite_depth > ZT_USER_BLOCK_CALL_DEPTH) {
        return nullptr;
    }
    return &engine->composite_frames[engine->composite_depth - 1];
}

// Runs the body's blocks for a call whose depth was checked: a call that
// resumes takes the arguments its parked call kept; a fresh one takes
// `arguments` (owned) when the caller read them, else reads them now.
void run_interpreted(zt_engine* engine, zt_block* block, zt_user_block* definition, parked_call* call, int tab,
                     int hat, bool resume, zt_value* arguments) {
    zt_runtime_context* context = engine->runtime;
    // A frame is left empty by the call that used it, so it starts clear.
    zt_composite_frame& frame = engine->composite_frames[engine->composite_depth];
    frame.definition = definition;

    zt_scope* caller_scope = zt_scope_current();
    zt_scope* scope = nullptr;
    int inputs = std::min(block->input_count, ZT_USER_BLOCK_PORTS);
    if (resume) {
        scope = call->scope;
        call->scope = nullptr;
        for (int j = 0; j < ZT_USER_BLOCK_PORTS; j++) {
            frame.arguments[j] = call->arguments[j];
            frame.results[j] = call->results[j];
            call->arguments[j] = zt_value{};
            call->results[j] = zt_value{};
        }
    } else if (arguments != nullptr) {
        for (int j = 0; j < inputs; j++) frame.arguments[j] = arguments[j];
    } else {
        // The arguments are read in the caller's scope and depth.
        for (int j = 0; j < inputs; j++) frame.arguments[j] = zt_value_copy(zt_block_get_input(block, context, j));
    }
    if (!resume) scope = zt_vm_take_scope(engine);
    zt_scope_set_current(scope);
    engine->composite_depth++;

    bool parked = false;
    if (hat >= 0) {
        zt_block_store* store = &engine->tabs[tab].store;
        parked = run_chain(engine, call, store, store->blocks[hat].next);
    } else {
        parked = run_saved_body(engine, &definition->saved_store->store, call, resume);
    }

    if (parked) {
        // Waiting: everything of the call stays with the instance, and the
        // outputs stay as they were until the body ends.
        for (int j = 0; j < ZT_USER_BLOCK_PORTS; j++) {
            call->arguments[j] = frame.arguments[j];
            call->results[j] = frame.results[j];
            frame.arguments[j] = zt_value{};
            frame.results[j] = zt_value{};
        }
        call->scope = scope;
        frame.definition = nullptr;
        engine->composite_depth--;
        zt_scope_set_current(caller_scope);
        return;
    }
    if (call != nullptr) call->next_stack = 0;
    int outputs = std::min(block->output_count, ZT_USER_BLOCK_PORTS);
    for (int j = 0; j < outputs; j++) {
        zt_block_set_output(block, j, frame.results[j]);
        frame.results[j] = zt_value{};
    }
    // Only the first inputs and outputs of the definition are ever written
    // (a call that waited brought all eight back); most are nada.
    for (zt_value& value : frame.arguments) {
        if (value.tag != ZT_TAG_NADA) zt_value_destroy(&value);
    }
    for (zt_value& value : frame.results) {
        if (value.tag != ZT_TAG_NADA) zt_value_destroy(&value);
    }
    frame.definition = nullptr;
    engine->composite_depth--;
    zt_scope_set_current(caller_scope);
    zt_vm_give_scope(engine, scope);
}


}  // namespace

size_t zt_userblock_call_state_size() { return sizeof(parked_call); }

void zt_userblock_call_state_deinit(zt_block* block, zt_runtime_context* context) {
    parked_call_deinit(block, context);
}

// Evaluate of every user block type: one composite call.
void zt_userblock_run(zt_block* block, zt_runtime_context* context) {
    if (block == nullptr) return;
    block->dirty = 0;
    zt_engine* engine = zt_engine_current();
    if (engine == nullptr || block->type == nullptr) return;
    auto* call = static_cast<parked_call*>(block->state);
    // The body goes on where it waited only when its statement runs again;
    // a fresh call lets a parked one go.
    const bool resume = call != nullptr && call->thread != nullptr && zt_runtime_resuming(context);
    if (!resume) drop_parked(call);
    zt_user_block* definition = definition_of_type(engine, block->type);
    if (definition == nullptr) {
        drop_parked(call);
        return;
    }
    int tab = -1;
    int hat = body_hat(engine, definition, &tab);
    if (hat < 0 && definition->saved_store == nullptr) {
        drop_parked(call);
        return;
    }
    if (!zt_userblock_call_fits(engine)) {
        drop_parked(call);
        return;
    }
    int inputs = std::min(block->input_count, ZT_USER_BLOCK_PORTS);
    if (!resume && hat >= 0) {
        // A body the compiler takes runs compiled (it never waits), through
        // the one call of compiled bodies. The arguments are read in the
        // caller's scope and depth.
        zt_value arguments[ZT_USER_BLOCK_PORTS] = {};
        for (int j = 0; j < inputs; j++) arguments[j] = zt_value_copy(zt_block_get_input(block, context, j));
        zt_compiler_body* compiled = zt_compiler_body_for(engine, definition, &engine->tabs[tab].store, hat);
        if (compiled != nullptr) {
            zt_value results[ZT_USER_BLOCK_PORTS] = {};
            const int outputs = std::min(block->output_count, ZT_USER_BLOCK_PORTS);
            zt_compiler_body_call(engine, compiled, arguments, inputs, results, outputs);
            if (call != nullptr) call->next_stack = 0;
            for (int j = 0; j < outputs; j++) zt_block_set_output(block, j, results[j]);
            return;
        }
        run_interpreted(engine, block, definition, call, tab, hat, false, arguments);
        return;
    }
    run_interpreted(engine, block, definition, call, tab, hat, resume, nullptr);
}



extern "C" {

void zt_userblock_port_in_eval(zt_block* block, zt_runtime_context* context) {
    if (block == nullptr) return;
    block->dirty = 0;
    zt_composite_frame* frame = innermost_frame(zt_engine_current());
    zt_value value{};
    if (frame != nullptr && frame->definition != nullptr) {
        const char* name = zt_block_input_text(block, context, 0);
        int count = std::clamp(frame->definition->input_count, 0, ZT_USER_BLOCK_PORTS);
        for (int j = 0; j < count; j++) {
            if (zt_userblock_same_text(frame->definition->input_names[j], name)) {
                value = zt_value_copy(&frame->arguments[j]);
                break;
            }
        }
    }
    if (block->output_count > 0) zt_block_set_output(block, 0, value);
}

const zt_value* zt_userblock_argument(zt_engine* engine, const char* name, const void** owner, int* index) {
    zt_composite_frame* frame = innermost_frame(engine);
    if (frame == nullptr || frame->definition == nullptr || name == nullptr) return nullptr;
    const zt_user_block* definition = frame->definition;
    const int count = std::clamp(definition->input_count, 0, ZT_USER_BLOCK_PORTS);
    const int kept = *index;
    if (*owner == definition && kept >= 0 && kept < count &&
        zt_userblock_same_text(definition->input_names[kept], name)) {
        return &frame->arguments[kept];
    }
    for (int j = 0; j < count; j++) {
        if (zt_userblock_same_text(definition->input_names[j], name)) {
            *owner = definition;
            *index = j;
            return &frame->arguments[j];
        }
    }
    return nullptr;
}

void zt_userblock_port_out_eval(zt_block* block, zt_runtime_context* context) {
    if (block == nullptr) return;
    block->dirty = 0;
    zt_composite_frame* frame = innermost_frame(zt_engine_current());
    if (frame == nullptr || frame->definition == nullptr) return;
    const char* name = zt_block_input_text(block, context, 0);
    // An unnamed result is the one the collection of outputs calls "resultado".
    if (name[0] == '\0') name = ZT_USER_BLOCK_DEFAULT_RESULT;
    int count = std::clamp(frame->definition->output_count, 0, ZT_USER_BLOCK_PORTS);
    for (int j = 0; j < count; j++) {
        if (!zt_userblock_same_text(frame->definition->output_names[j], name)) continue;
        zt_value value = zt_value_copy(zt_block_get_input(block, context, 1));
        zt_value_destroy(&frame->results[j]);
        frame->results[j] = value;
        return;
    }
}

void zt_userblock_define_eval(zt_block* block, zt_runtime_context*) {
    if (block != nullptr) block->dirty = 0;
}

bool zt_userblock_call_fits(zt_engine* engine) {
    if (engine->composite_depth < ZT_USER_BLOCK_CALL_DEPTH) return true;
    zt_vm_stop_with_message(engine, "recursão profunda demais em bloco composto");
    return false;
}

zt_user_block* zt_userblock_definition_of(zt_engine* engine, const zt_block_type* type) {
    return engine != nullptr ? definition_of_type(engine, type) : nullptr;
}

int zt_userblock_body_hat(zt_engine* engine, zt_user_block* definition, int* tab) {
    if (engine == nullptr || definition == nullptr || tab == nullptr) return -1;
    return body_hat(engine, definition, tab);
}

}  // extern "C"
