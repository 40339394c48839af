// The scheduler: runs start (green flag, clicked block), slices share the
// frame's time between threads, the watchdog stops scripts that never yield,
// and a stop destroys everything the run made while globals survive.
#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "zt_block.h"
#include "zt_console.h"
#include "zt_eblock.h"
#include "zt_engine.h"
#include "zt_image.h"
#include "zt_inputstate.h"
#include "zt_compiler.h"
#include "zt_json.h"
#include "zt_let_go.h"
#include "zt_ref.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_stage.h"
#include "zt_type.h"
#include "zt_userblock.h"
#include "zt_utf8.h"
#include "zt_variables.h"
#include "zt_vm.h"
#include "zt_vm_internal.h"
#include "zt_work.h"

namespace {

constexpr const char* NO_FLAG_SCRIPT = "Nenhum script começa com \"quando a bandeira for clicado\".\n";
// The watchdog's message gives its limit in whole seconds.
static_assert(ZT_VM_WATCHDOG_MS % 1000 == 0, "the watchdog's limit is whole seconds");
constexpr const char* FLAG_ICON = "bandeira";
// Reading the clock costs about as much as a cheap pass, so cheap passes
// share one read: the passes between two reads double while the reads come
// less than a sixteenth of the budget apart, up to MAX_CLOCK_STRIDE, and fall
// back to one (a read after every pass) as soon as a read comes later. More than
// MAX_STEPS_UNREAD steps since the last read force a read too. So a slice
// whose passes turn costly overruns its budget by a few passes at most, never
// by seconds (which would also wake the watchdog on a script that yields).
constexpr uint32_t MAX_CLOCK_STRIDE = 16;
constexpr unsigned MAX_STEPS_UNREAD = 256;

zt_vm_clock_fn g_clock = nullptr;
zt_vm_stop_peek_fn g_stop_peek = nullptr;  // a test's replacement for the editor's hook
int g_budget_ms = 0;  // 0: not read yet
// The open blocking waits (main thread only) and when the outermost began.
int g_wait_depth = 0;
uint32_t g_wait_start = 0;

uint32_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

// The interface's hooks (zt_vm_hooks); each does nothing when not installed.
void palette_changed(zt_engine* engine) {
    if (engine->vm_hooks != nullptr && engine->vm_hooks->palette_changed != nullptr)
        engine->vm_hooks->palette_changed(engine);
}

zt_vm_stop_peek_fn stop_peek_of(const zt_engine* engine) {
    if (g_stop_peek != nullptr) return g_stop_peek;
    return engine->vm_hooks != nullptr ? engine->vm_hooks->stop_peek : nullptr;
}

bool agent_stop_waiting(zt_engine* engine) {
    return engine->vm_hooks != nullptr && engine->vm_hooks->agent_stop_waiting != nullptr &&
           engine->vm_hooks->agent_stop_waiting(engine);
}

void free_thread_scope(zt_vm_thread& thread) {
    // Cleared at once: a freed address may come back for another scope.
    if (thread.scope != nullptr) zt_scope_free(thread.scope);
    thread.scope = nullptr;
}

void free_all_thread_scopes(zt_engine* engine) {
    for (zt_vm_thread& thread : engine->threads) {
        free_thread_scope(thread);
        thread.depth = 0;
        thread.waiting = false;
    }
}

void for_each_store(zt_engine* engine, bool with_saved_and_palette, void (*visit)(zt_block_store*)) {
    int tabs = std::clamp(engine->tab_count, 0, ZT_MAX_TABS);
    for (int t = 0; t < tabs; t++) visit(&engine->tabs[t].store);
    if (!with_saved_and_palette) return;
    for (int u = 0; u < engine->user_block_count; u++) {
        zt_user_block* definition = zt_userblock_at(engine, u);
        if (definition != nullptr && definition->saved_store != nullptr) visit(&definition->saved_store->store);
    }
    visit(&engine->palette_store.store);
}

void clear_running_instances(zt_block_store* store) {
    int used = std::min(store->used_count, store->slot_count);
    for (int i = 0; i < used; i++) store->blocks[i].instance = nullptr;
}

void forget_types(zt_block_store* store) {
    int used = std::min(store->used_count, store->slot_count);
    for (int i = 0; i < used; i++) {
        store->blocks[i].type = nullptr;
        store->blocks[i].instance = nullptr;
    }
}

void fill_bubble(zt_engine* engine, int root, int shape, zt_value* value);

// Evaluates the clicked reporter of the current tab, parked where it waits
// (resuming: its blocks that already gave their value are not run again);
// false when it waits, else the bubble shows the value.
bool eval_clicked_reporter(zt_engine* engine, zt_block_store* store, int root, int shape, bool resuming) {
    zt_runtime_context* runtime = engine->runtime;
    const bool outer_can_suspend = runtime->can_suspend;
    const bool outer_resuming = runtime->resuming;
    const uint32_t suspensions = runtime->suspensions;
    runtime->can_suspend = true;
    runtime->resuming = resuming;
    zt_vm_capture_begin(engine);
    zt_value value{};
    zt_vm_eval_reporter(&value, engine, store, root);
    const bool waits = runtime->suspensions != suspensions && runtime->error[0] == '\0';
    runtime->can_suspend = outer_can_suspend;
    runtime->resuming = outer_resuming;
    zt_runtime_halt.store(false, std::memory_order_relaxed);
    zt_vm_capture_end(engine);
    if (waits) {
        zt_value_destroy(&value);
        return false;
    }
    fill_bubble(engine, root, shape, &value);
    zt_value_destroy(&value);
    return true;
}

// Marks the sources a kept block reads (at most ZT_VM_MAX_DIRTY_DEPTH levels below it) as kept too.
void keep_sources(zt_block* block, std::unordered_set<const zt_block*>& kept, int depth) {
    for (int i = 0; i < block->input_count && depth < ZT_VM_MAX_DIRTY_DEPTH; i++) {
        zt_block* source = block->inputs[i].source;
        if (source == nullptr || !kept.insert(source).second) continue;
        keep_sources(source, kept, depth + 1);
    }
}

// A run that is over lets go of what its runtime blocks hold (the values of
// their outputs, their private state and caches, compiled statements with
// the texts they joined), which the next run would only throw away when it
// starts: the memory goes back to the system now, not at the next run or
// "Parar". What a user sees of the run stays: the console, variables, named
// lists, the stage and a clicked reporter's bubble are held elsewhere. Two
// things need runtime blocks after the run: a block that draws a preview
// (shown until the next run or a stop) with the blocks it reads, and a block
// that made a block its output names (a tensor's holder, a connection, a
// window), which a variable may hold and whose end would close it. While
// either is there, the blocks stay: the preview's keep everything, the
// others let go of their outputs' values.
void let_go_of_run_blocks(zt_engine* engine) {
    zt_compiler_free_statement_cache(engine);
    if (engine->temporary_count <= 0) return;
    std::unordered_set<const zt_block*> kept;
    bool makers = false;  // a block whose output names a block it made
    try {
        for (int i = 0; i < engine->temporary_count; i++) {
            zt_block* block = engine->temporaries[i];
            if (block == nullptr) continue;
            makers = makers || (block->output_count > 0 && block->outputs[0].tag == ZT_TAG_BLOCK);
            if (block->type == nullptr || block->type->draw == nullptr) continue;
            kept.insert(block);
            keep_sources(block, kept, 0);
        }
    } catch (const std::bad_alloc&) {
        return;  // everything stays until the next run or a stop
    }
    if (!kept.empty() || makers || zt_scope_holds_blocks()) {
        for (int i = 0; i < engine->temporary_count; i++) {
            zt_block* block = engine->temporaries[i];
            if (block == nullptr || kept.count(block) != 0) continue;
            for (int o = 0; o < block->output_count; o++) {
                // A block a variable may hold is named by its maker's output; that name stays.
                if (block->outputs[o].tag != ZT_TAG_BLOCK) zt_value_destroy(&block->outputs[o]);
            }
            block->dirty = 1;
        }
        return;
    }
    engine->instance_cache_count = 0;
    zt_vm_cache_clear(engine);
    zt_runtime_context* runtime = engine->runtime;
    for (int i = engine->temporary_count - 1; i >= 0; i--) zt_block_destroy(engine->temporaries[i], runtime);
    engine->temporary_count = 0;
    for_each_store(engine, false, clear_running_instances);
}

void leave_run(zt_engine* engine) {
    engine->waiting_reporter = 0;
    free_all_thread_scopes(engine);
    let_go_of_run_blocks(engine);
    engine->vm_running = 0;
    engine->thread_count = 0;
    engine->running_store = nullptr;
    palette_changed(engine);
    // What the run's scopes, and on a stop its blocks and the works they let
    // go, held leaves the process, given back off this thread.
    zt_let_go_give_back();
}

void common_start(zt_engine* engine, zt_tab* tab) {
    zt_engine_set_current(engine);
    if (!engine->vm_running) zt_userblock_scan_definitions(engine);
    zt_vm_stop(engine);
    engine->watchdog_steps = 0;
    engine->stop_flag = 0;
    engine->stop_message[0] = '\0';
    zt_runtime_halt.store(false, std::memory_order_relaxed);
    engine->composite_depth = 0;
    engine->slice_start = zt_vm_now_ms();
    engine->stop_peek_ms = engine->slice_start;
    engine->running_store = tab != nullptr ? &tab->store : nullptr;
    engine->seen_global_count = zt_variables_global_count();
    zt_stage_begin_run();
}

// A slot for one more thread of the run: an ended one first, else a new one; -1 when all 32 are taken.
int free_thread_slot(const zt_engine* engine) {
    for (int i = 0; i < engine->thread_count && i < ZT_VM_MAX_THREADS; i++) {
        if (engine->threads[i].depth <= 0 && engine->threads[i].scope == nullptr) return i;
    }
    return engine->thread_count < ZT_VM_MAX_THREADS ? engine->thread_count : -1;
}

bool start_thread(zt_engine* engine, zt_block_store* store, int first) {
    const int slot = free_thread_slot(engine);
    if (slot < 0) return false;
    zt_scope* scope = zt_scope_create(nullptr);
    if (scope == nullptr) return false;
    if (slot == engine->thread_count) engine->thread_count++;
    zt_vm_thread& thread = engine->threads[slot];
    thread.depth = 0;
    thread.scope = scope;
    thread.waiting = false;
    zt_vm_push_frame(engine, &thread, store, first, ZT_VM_FRAME_SEQUENCE);
    engine->vm_running = 1;
    return true;
}

void fill_bubble(zt_engine* engine, int root, int shape, zt_value* value) {
    zt_json_release(engine->bubble_json);
    zt_image_release(engine->bubble_image);
    engine->bubble_json = nullptr;
    engine->bubble_image = nullptr;
    engine->bubble_block = root;
    engine->bubble_value[0] = '\0';
    engine->bubble_type[0] = '\0';

    bool points = value->tag == ZT_TAG_JSON && zt_vm_value_is_point_list(value->as.json);
    zt_utf8_copy(engine->bubble_type, sizeof engine->bubble_type,
                 points ? "lista de pontos" : zt_value_type_name(value));
    if (shape == ZT_SHAPE_CLASS_BOOLEAN && (value->tag == ZT_TAG_INT || value->tag == ZT_TAG_REAL)) {
        bool truth = value->tag == ZT_TAG_INT ? value->as.i != 0 : value->as.d != 0.0;
        zt_utf8_copy(engine->bubble_type, sizeof engine->bubble_type, "booleano");
        zt_utf8_copy(engine->bubble_value, sizeof engine->bubble_value, truth ? "verdadeiro" : "falso");
    } else if (points) {
        zt_json_retain(value->as.json);
        engine->bubble_json = value->as.json;
        zt_utf8_format(engine->bubble_value, sizeof engine->bubble_value, "%u pontos",
                       static_cast<unsigned>(zt_json_array_length(value->as.json)));
    } else if (value->tag == ZT_TAG_IMAGE && value->as.image != nullptr) {
        zt_image_retain(value->as.image);
        engine->bubble_image = value->as.image;
        zt_utf8_format(engine->bubble_value, sizeof engine->bubble_value, "%dx%d", value->as.image->width,
                       value->as.image->height);
    } else {
        zt_value_format_start(value, engine->bubble_value, sizeof engine->bubble_value);
        if (engine->bubble_value[0] == '\0') {
            zt_utf8_copy(engine->bubble_value, sizeof engine->bubble_value, "(vazio)");
        }
    }
}

}  // namespace

bool zt_vm_stacks_by_y(const zt_block_store* store, std::vector<int>& order) {
    try {
        order.assign(store->stacks, store->stacks + store->stack_count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto y_of = [store](int index) { return zt_vm_is_live(store, index) ? store->blocks[index].y : 0.0f; };
    for (size_t i = 1; i < order.size(); i++) {
        int moving = order[i];
        float y = y_of(moving);
        size_t j = i;
        while (j > 0 && y_of(order[j - 1]) > y) {
            order[j] = order[j - 1];
            j--;
        }
        order[j] = moving;
    }
    return true;
}

extern "C" {

uint32_t zt_vm_now_ms(void) { return g_clock != nullptr ? g_clock() : monotonic_ms(); }

void zt_vm_set_clock(zt_vm_clock_fn clock) { g_clock = clock; }

void zt_vm_set_stop_peek(zt_vm_stop_peek_fn peek) { g_stop_peek = peek; }

int zt_vm_budget_ms(void) {
    if (g_budget_ms == 0) {
        const char* text = std::getenv("ZENTRO_VM_MS");
        long long ms = text != nullptr ? std::strtoll(text, nullptr, 10) : 0;
        g_budget_ms = ms < 1 ? ZT_VM_DEFAULT_BUDGET_MS : static_cast<int>(std::min<long long>(ms, INT_MAX));
    }
    return g_budget_ms;
}

void zt_vm_reread_budget(void) { g_budget_ms = 0; }

bool zt_vm_watchdog(zt_engine* engine) {
    if (zt_runtime_attention.load(std::memory_order_relaxed) && !zt_vm_attend(engine)) return false;
    auto steps = static_cast<unsigned>(engine->watchdog_steps) + 1u;
    engine->watchdog_steps = static_cast<int>(steps & static_cast<unsigned>(INT_MAX));
    if (steps % ZT_VM_WATCHDOG_STRIDE != 0 || engine->stop_flag) return !engine->stop_flag;
    const uint32_t now = zt_vm_now_ms();
    if (now - engine->slice_start > static_cast<uint32_t>(ZT_VM_WATCHDOG_MS)) {
        char message[ZT_VM_STOP_MESSAGE_SIZE];
        zt_utf8_format(message, sizeof message, "o script ficou %d s sem pausa (laço infinito?)",
                       ZT_VM_WATCHDOG_MS / 1000);
        zt_vm_stop_with_message(engine, message);
    } else if (zt_vm_stop_peek_fn peek = stop_peek_of(engine);
               peek != nullptr && now - engine->stop_peek_ms >= static_cast<uint32_t>(ZT_VM_STOP_PEEK_MS)) {
        // A slice held this long has kept the window's input waiting: a press
        // on "Parar" among it stops the scripts now, and is still taken by
        // the frame as every press is.
        engine->stop_peek_ms = now;
        if (peek(engine)) zt_vm_stop_with_message(engine, "");
    }
    return !engine->stop_flag;
}

void zt_vm_wait_begin(void) {
    if (g_wait_depth++ == 0) g_wait_start = zt_vm_now_ms();
}

void zt_vm_wait_end(void) {
    if (g_wait_depth <= 0 || --g_wait_depth > 0) return;
    // The watchdog measures from the slice start: moving it past the wait
    // leaves the wait out.
    if (zt_engine* engine = zt_engine_current()) engine->slice_start += zt_vm_now_ms() - g_wait_start;
}

void zt_vm_schedule(zt_engine* engine) {
    if (engine == nullptr) return;
    zt_engine_set_current(engine);
    // What was edited since the last slice runs as it is now.
    zt_vm_check_edits(engine);
    zt_vm_capture_begin(engine);
    engine->redraw_request = 0;
    engine->watchdog_steps = 0;
    uint32_t start = zt_vm_now_ms();
    engine->slice_start = start;
    engine->stop_peek_ms = start;
    auto budget = static_cast<uint32_t>(zt_vm_budget_ms());
    uint32_t last_read = start;
    uint32_t stride = 1;
    uint32_t countdown = 1;
    unsigned steps_at_read = 0;
    bool run_over = false;
    if (engine->waiting_reporter > 0) {
        zt_vm_capture_end(engine);
        const int root = engine->waiting_reporter - 1;
        zt_block_store* store = engine->running_store;
        if (engine->stop_flag || store == nullptr || !zt_vm_is_live(store, root) ||
            eval_clicked_reporter(engine, store, root, engine->waiting_reporter_shape, true)) {
            leave_run(engine);
        }
        return;
    }
    for (;;) {
        if (engine->thread_count <= 0) {
            run_over = true;
            break;
        }
        bool yielded = false;
        bool busy = false;  // a thread yielded that does not wait for something outside
        bool left = false;
        // A lone live thread runs the passes until the next clock read in one
        // call: between them the loop below would only run it again.
        int live = 0;
        for (int i = 0; i < engine->thread_count && live < 2; i++) live += engine->threads[i].depth > 0 ? 1 : 0;
        zt_vm_passes passes{countdown, steps_at_read, MAX_STEPS_UNREAD, engine->thread_count, engine->run_generation};
        zt_vm_passes* allowance = live == 1 ? &passes : nullptr;
        for (int i = 0; i < engine->thread_count; i++) {
            if (engine->stop_flag) {
                left = true;
                break;
            }
            zt_vm_thread& thread = engine->threads[i];
            if (thread.depth <= 0) continue;
            zt_scope_set_current(thread.scope);
            engine->running_thread = i;
            bool alive = zt_vm_interpret_passes(engine, &thread, false, allowance);
            engine->running_thread = -1;
            zt_scope_set_current(nullptr);
            if (alive) {
                yielded = true;
                busy = busy || !thread.waiting;
            } else {
                free_thread_scope(thread);
            }
        }
        if (left) break;
        if (!yielded) {
            run_over = true;
            break;
        }
        if (engine->stop_flag || engine->redraw_request) break;
        // Every thread waits: more passes would only ask again; the next frame does.
        if (!busy) break;
        auto steps = static_cast<unsigned>(engine->watchdog_steps);
        // A lone thread counted its passes itself, this turn's last one included.
        countdown = allowance != nullptr ? passes.left : countdown - 1;
        if (countdown > 0 && steps - steps_at_read < MAX_STEPS_UNREAD) continue;
        uint32_t now = zt_vm_now_ms();
        if (now - start >= budget) break;
        bool quick = static_cast<uint64_t>(now - last_read) * 16 < budget;
        stride = quick ? std::min(stride * 2, MAX_CLOCK_STRIDE) : 1;
        countdown = stride;
        last_read = now;
        steps_at_read = steps;
    }
    zt_vm_capture_end(engine);
    // What the editor evaluates after the slice runs again.
    zt_runtime_halt.store(false, std::memory_order_relaxed);
    if (run_over || engine->stop_flag) {
        leave_run(engine);
        return;
    }
    int globals = zt_variables_global_count();
    if (globals != engine->seen_global_count) {
        engine->seen_global_count = globals;
        palette_changed(engine);
    }
}

int zt_vm_green_flag(zt_engine* engine) {
    if (engine == nullptr) return 0;
    zt_tab* tab = zt_editor_current_tab(engine);
    common_start(engine, tab);
    zt_console_clear(engine);
    // Only the green flag restarts the timer; a clicked stack leaves it running.
    zt_inputstate_reset_timer();
    zt_block_store* store = tab != nullptr ? &tab->store : nullptr;
    int found = 0;
    int started = 0;
    std::vector<int> order;
    if (store != nullptr && store->stack_count > 0 && zt_vm_stacks_by_y(store, order)) {
        for (int first : order) {
            if (!zt_vm_is_live(store, first)) continue;
            zt_block_type* type = zt_eblock_type(engine, &store->blocks[first]);
            if (type == nullptr || type->icon == nullptr || std::strcmp(type->icon, FLAG_ICON) != 0) continue;
            found++;
            if (start_thread(engine, store, first)) started++;
        }
    }
    if (found > ZT_VM_MAX_THREADS) {
        char warning[96];
        zt_utf8_format(warning, sizeof warning,
                       "[AVISO] só %d scripts começam com a bandeira; os demais foram ignorados\n", ZT_VM_MAX_THREADS);
        zt_console_append(engine, warning);
    }
    if (found > 0 && started > 0) {
        zt_vm_schedule(engine);
        return found;
    }
    leave_run(engine);
    if (found == 0) zt_console_append(engine, NO_FLAG_SCRIPT);
    return found;
}

void zt_vm_run_clicked(zt_engine* engine, int index) {
    if (engine == nullptr) return;
    zt_tab* tab = zt_editor_current_tab(engine);
    if (tab == nullptr) return;
    zt_block_store* store = &tab->store;
    if (!zt_vm_is_live(store, index)) return;
    int root = index;
    for (int steps = 0; steps < ZT_STORE_MAX_BLOCKS && zt_vm_is_live(store, store->blocks[root].parent); steps++) {
        root = store->blocks[root].parent;
    }
    int shape = zt_eblock_type_shape(zt_eblock_type(engine, &store->blocks[root]));
    common_start(engine, tab);
    if (shape != ZT_SHAPE_CLASS_REPORTER && shape != ZT_SHAPE_CLASS_BOOLEAN) {
        if (start_thread(engine, store, root)) {
            zt_vm_schedule(engine);
        } else {
            leave_run(engine);
        }
        return;
    }
    if (!eval_clicked_reporter(engine, store, root, shape, false)) {
        // It waits: the run goes on, each slice asks again.
        engine->waiting_reporter = root + 1;
        engine->waiting_reporter_shape = shape;
        engine->vm_running = 1;
        return;
    }
    leave_run(engine);
}

int zt_vm_run_stack(zt_engine* engine, int index, bool* restarted) {
    if (restarted != nullptr) *restarted = false;
    if (engine == nullptr) return 0;
    zt_tab* tab = zt_editor_current_tab(engine);
    if (tab == nullptr) return 0;
    zt_block_store* store = &tab->store;
    if (!zt_vm_is_live(store, index)) return 0;
    const int root = zt_eblock_root(store, index);
    const int shape = zt_eblock_type_shape(zt_eblock_type(engine, &store->blocks[root]));
    int others = 0;  // live threads of other stacks
    int same = -1;   // the live thread of this stack
    for (int i = 0; i < engine->thread_count && i < ZT_VM_MAX_THREADS; i++) {
        const zt_vm_thread& thread = engine->threads[i];
        if (thread.depth <= 0) continue;
        if (thread.frames[0].store == store && thread.root == root &&
            thread.root_serial == store->blocks[root].serial) {
            same = i;
        } else {
            others++;
        }
    }
    const bool joins = engine->vm_running && engine->waiting_reporter == 0 && !engine->stop_flag &&
                       shape != ZT_SHAPE_CLASS_REPORTER && shape != ZT_SHAPE_CLASS_BOOLEAN;
    if (joins) {
        if (same >= 0) {
            // This stack again: its thread starts over from the top.
            zt_vm_thread& thread = engine->threads[same];
            free_thread_scope(thread);
            thread.depth = 0;
            thread.waiting = false;
            if (restarted != nullptr) *restarted = true;
        }
        zt_engine_set_current(engine);
        if (start_thread(engine, store, root)) {
            zt_vm_schedule(engine);
            return 0;
        }
    }
    // Nothing runs, or the stack cannot join the run (a reporter shows its
    // value alone, or every thread slot is taken): a run of its own.
    const int stopped = engine->vm_running ? others + (engine->waiting_reporter > 0 ? 1 : 0) : 0;
    zt_vm_run_clicked(engine, index);
    return stopped;
}

void zt_vm_stop(zt_engine* engine) {
    if (engine == nullptr) return;
    engine->waiting_reporter = 0;
    free_all_thread_scopes(engine);
    zt_scope_set_current(nullptr);
    zt_runtime_halt.store(false, std::memory_order_relaxed);
    engine->run_generation++;
    engine->thread_count = 0;
    engine->vm_running = 0;
    engine->instance_cache_count = 0;
    zt_compiler_free_statement_cache(engine);
    zt_vm_cache_clear(engine);
    // Variables let go of the run's blocks before the blocks go: every block
    // reference, plain or inside a result, becomes the integer 0.
    zt_variables_drop_block_refs();
    zt_runtime_context* runtime = engine->runtime;
    for (int i = engine->temporary_count - 1; i >= 0; i--) zt_block_destroy(engine->temporaries[i], runtime);
    engine->temporary_count = 0;
    for_each_store(engine, false, clear_running_instances);
}

int zt_vm_stop_run(zt_engine* engine) {
    if (engine == nullptr) return 0;
    bool was_running = engine->vm_running != 0;
    zt_vm_stop(engine);
    if (!was_running) return 0;
    leave_run(engine);
    return 1;
}

void zt_vm_reset_types(zt_engine* engine) {
    if (engine == nullptr) return;
    zt_vm_stop(engine);
    for_each_store(engine, true, forget_types);
}

bool zt_vm_value_is_point_list(const zt_json_node* node) {
    if (zt_json_kind(node) != ZT_JSON_ARRAY || node->as.array.count < 2) return false;
    for (int i = 0; i < node->as.array.count; i++) {
        const zt_json_node* item = node->as.array.items[i];
        if (zt_json_kind(item) != ZT_JSON_ARRAY || item->as.array.count < 2) return false;
    }
    return true;
}

bool zt_vm_result_point_at(const zt_json_node* node, int i, double* x, double* y) {
    if (zt_json_kind(node) != ZT_JSON_ARRAY || i < 0 || i >= node->as.array.count) return false;
    const zt_json_node* item = node->as.array.items[i];
    if (zt_json_kind(item) != ZT_JSON_ARRAY || item->as.array.count < 2) return false;
    if (x != nullptr) *x = zt_json_as_number(item->as.array.items[0], 0.0);
    if (y != nullptr) *y = zt_json_as_number(item->as.array.items[1], 0.0);
    return true;
}

zt_json_node* zt_editor_input_list(zt_block* block, int output) {
    if (block == nullptr || output < 0 || output >= block->output_count) return nullptr;
    const zt_value& value = block->outputs[output];
    if (value.tag != ZT_TAG_JSON || zt_json_kind(value.as.json) != ZT_JSON_ARRAY) return nullptr;
    return value.as.json;
}

}  // extern "C"

bool zt_vm_attend(zt_engine* engine) {
    if (engine->stop_flag) return false;
    if (zt_runtime_interrupted()) {
        // The program quits: the call stays, so that every look stops at once.
        zt_vm_stop_with_message(engine, "");
        return false;
    }
    zt_runtime_clear_attention();
    if (agent_stop_waiting(engine)) zt_vm_stop_with_message(engine, "");
    return !engine->stop_flag;
}
