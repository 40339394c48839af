// Threads, frames and the interpreter: a thread walks the editor blocks of a
// store, making runtime blocks for plain statements and driving C-blocks
// through the next and on_error continuations of their descriptors.
//
// The hot path allocates nothing: frames live inside the thread record, the
// block type is cached in the editor block and the runtime block in the
// instance table.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "zt_block.h"
#include "zt_console.h"
#include "zt_control.h"
#include "zt_eblock.h"
#include "zt_eblock_json.h"
#include "zt_engine.h"
#include "zt_compiler.h"
#include "zt_compiler_body.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_utf8.h"
#include "zt_vm.h"
#include "zt_vector.h"
#include "zt_vm_internal.h"
#include "zt_work.h"

namespace {

constexpr size_t ERROR_LINE_SIZE = ZT_VM_ERROR_MESSAGE_SIZE + 16;  // "[ERRO] ", the message and the line feed
static_assert(static_cast<size_t>(ZT_VM_ERROR_MESSAGE_SIZE) >= ZT_ERROR_TEXT_SIZE, "an error is carried whole");

// Before every step (see zt_vm_step_allowed).
inline bool watchdog(zt_engine* engine) { return zt_vm_step_allowed(engine); }

// True for the shape classes a sequence skips: hat, reporter and boolean
// (the shape class of a type without a C-block descriptor).
inline bool skipped_shape(const zt_block_type* type) {
    switch (type->shape) {
        case ZT_SHAPE_COMMAND:
            return false;
        case ZT_SHAPE_HAT:
        case ZT_SHAPE_REPORTER:
        case ZT_SHAPE_BOOLEAN:
            return true;
        default: {
            if (type->output_spec_count <= 0) return false;
            int shape = zt_eblock_type_shape(type);
            return shape == ZT_SHAPE_CLASS_HAT || shape == ZT_SHAPE_CLASS_REPORTER || shape == ZT_SHAPE_CLASS_BOOLEAN;
        }
    }
}

// The first block of mouth m of a live C-block, -1 for none.
int mouth_of(const zt_block_store* store, int index, int m) {
    if (m < 0 || m >= ZT_EBLOCK_MOUTHS || !zt_vm_is_live(store, index)) return -1;
    return store->blocks[index].mouths[m];
}

// Pushes a frame; a control frame gets a cleared control state: its texts
// empty, step and counter 0. Only control frames read their state, so a
// sequence frame leaves it as it was. A 65th frame is not pushed and stops
// the VM.
inline void push(zt_engine* engine, zt_vm_thread* thread, zt_block_store* store, int index, int kind) {
    if (thread->depth >= ZT_VM_MAX_FRAMES) {
        zt_vm_stop_with_message(engine, "blocos aninhados demais");
        return;
    }
    zt_vm_frame& frame = thread->frames[thread->depth++];
    frame.store = store;
    frame.index = index;
    frame.kind = kind;
    if (kind != ZT_VM_FRAME_CONTROL) return;
    frame.type = nullptr;
    frame.cblock = nullptr;
    frame.serial = zt_vm_is_live(store, index) ? store->blocks[index].serial : 0;
    zt_control_frame_state& state = frame.state;
    state.step = 0;
    state.counter = 0;
    state.pending_error[0] = '\0';
    state.saved_caught[0] = '\0';
    state.context = engine->runtime;
    state.argument = zt_vm_input_provider;
}

// Runs one editor block that is not a C-block, of the type given: the
// compiled set, change, list command or user-block command statement when
// there is one, else its runtime block (hats, reporters and booleans are
// skipped).
inline void run_statement(zt_engine* engine, zt_block_store* store, int index, zt_block_type* type,
                          zt_runtime_context* runtime) {
    int native = type->native.kind;
    if ((native == ZT_NATIVE_SET_VARIABLE || native == ZT_NATIVE_CHANGE_VARIABLE || zt_vector_command_kind(type) != 0 ||
         (zt_compiler_body_takes_type(type) && !skipped_shape(type))) &&
        zt_compiler_run_live_statement(engine, store, index, type)) {
        return;
    }
    if (skipped_shape(type)) return;
    zt_block* instance = zt_vm_cached_instance(engine, store, index);
    if (instance != nullptr) {
        // Run again after a wait, the statement evaluates only what is still dirty.
        if (!runtime->resuming) zt_vm_mark_dirty_inline(instance, 0);
    } else {
        instance = zt_vm_instance_for(engine, store, index);
        if (instance == nullptr) return;
    }
    // A text grown by joins appends in place, as a compiled statement does.
    if (native == ZT_NATIVE_SET_VARIABLE && zt_vm_append_in_place(instance, runtime)) return;
    zt_block_evaluate(instance, runtime);
    if (type->flags & ZT_TYPE_ENDS_SLICE) engine->redraw_request = 1;
}

// Unwinds to the nearest frame whose C-block handles the error. True when a
// handler took it and the thread goes on; false when the thread ended.
bool handle_error(zt_engine* engine, zt_vm_thread* thread, bool value_mode) {
    zt_runtime_context* runtime = engine->runtime;
    char message[ZT_VM_ERROR_MESSAGE_SIZE];
    zt_utf8_copy(message, sizeof message, runtime->error);
    zt_runtime_clear_error(runtime);
    while (thread->depth > 0) {
        zt_vm_frame* frame = &thread->frames[thread->depth - 1];
        if (frame->kind == ZT_VM_FRAME_CONTROL && zt_vm_is_live(frame->store, frame->index)) {
            zt_block_type* type = zt_vm_type_of(engine, frame->store, frame->index);
            const zt_cblock_descriptor* cblock = type != nullptr ? type->cblock : nullptr;
            if (cblock != nullptr && cblock->on_error != nullptr) {
                int m = cblock->on_error(&frame->state, message);
                if (m >= 0 && m < cblock->mouths) {
                    push(engine, thread, frame->store, mouth_of(frame->store, frame->index, m),
                         ZT_VM_FRAME_SEQUENCE);
                    return true;
                }
            }
        }
        thread->depth--;
    }
    if (value_mode) {
        zt_runtime_set_error(runtime, "%s", message);
    } else {
        char line[ERROR_LINE_SIZE];
        zt_utf8_format(line, sizeof line, "[ERRO] %s\n", message);
        zt_console_append(engine, line);
    }
    thread->depth = 0;
    return false;
}

bool run_thread(zt_engine* engine, zt_vm_thread* thread, bool value_mode, zt_vm_passes* passes);

// What run_chain answers besides the block of a statement that waits.
constexpr int CHAIN_RAN = -1;
constexpr int CHAIN_BOUNDED = -2;  // ran to its end, and it is a bounded chain
constexpr int CHAIN_STOPPED = -3;  // the watchdog or a stop ends the thread
constexpr int CHAIN_FAILED = -4;   // a statement failed: the error unwinds from the C-block's frame

// Runs a chain's statements in order as the steps of the mouth's sequence
// frame would: a watchdog step before each, each as a step that does not
// resume, ending at an error or at a statement that waits (its block is
// answered, to be parked on). An if whose condition holds runs its mouth's
// chain there, which never waits; an error there unwinds from the same
// C-block, as the if has no handler.
int run_chain(zt_engine* engine, const zt_compiler_chain* chain, zt_runtime_context* runtime) {
    const int count = zt_compiler_chain_length(chain);
    for (int k = 0; k < count; k++) {
        if (!watchdog(engine)) return CHAIN_STOPPED;
        const uint32_t before = runtime->suspensions;
        runtime->resuming = false;
        const zt_compiler_chain* mouth = zt_compiler_chain_run(engine, chain, k);
        if (runtime->error[0] != '\0') return CHAIN_FAILED;
        if (runtime->suspensions != before) return zt_compiler_chain_block(chain, k);
        if (mouth != nullptr) {
            // A mouth's chain runs here, with nothing to resume: a long join
            // in it waits in place rather than parked.
            const bool could_suspend = runtime->can_suspend;
            runtime->can_suspend = false;
            const int ran = run_chain(engine, mouth, runtime);
            runtime->can_suspend = could_suspend;
            if (ran == CHAIN_STOPPED || ran == CHAIN_FAILED) return ran;
        }
    }
    return zt_compiler_chain_is_bounded(chain) ? CHAIN_BOUNDED : CHAIN_RAN;
}

// How a run of chained passes (see chained_passes) ends.
enum class passes_end {
    HAND_BACK,  // a yield hands the turn back to the scheduler
    STOPPED,    // the watchdog or a stop ends the thread
    DONE,       // the loop answered that it is done
    FAILED,     // a statement failed: the next turn goes on as after a failing chain
    PARKED,     // a statement waits (its block is in `parked_at`)
    TURNS,      // the loop's count is not at hand: its passes go on as turns
    RAN,        // (of one pass) the chain ran to its end
};

// One pass's chain, as run_chain runs it (a flat chain, bounded and without
// ifs, statement by statement here).
inline passes_end run_pass(zt_engine* engine, const zt_compiler_chain* chain, int count, bool flat,
                           zt_runtime_context* runtime, int& parked_at) {
    if (!flat) {
        const int ran = run_chain(engine, chain, runtime);
        if (ran == CHAIN_STOPPED) return passes_end::STOPPED;
        if (ran == CHAIN_FAILED) return passes_end::FAILED;
        if (ran >= 0) {
            parked_at = ran;
            return passes_end::PARKED;
        }
        return passes_end::RAN;
    }
    for (int k = 0; k < count; k++) {
        if (!watchdog(engine)) return passes_end::STOPPED;
        runtime->resuming = false;
        zt_compiler_chain_run(engine, chain, k);
        if (runtime->error[0] != '\0') return passes_end::FAILED;
    }
    return passes_end::RAN;
}

// Whether the pass allowance lets the next pass of a loop run in this turn,
// taking its share: checked after each yield outside value mode.
inline bool pass_allowed(zt_engine* engine, bool bounded, zt_vm_passes* passes, unsigned& passes_shared) {
    const bool share =
        bounded && passes != nullptr && passes->left > 1 && ++passes_shared % ZT_VM_BOUNDED_PASS_SHARE != 0;
    const unsigned unread =
        static_cast<unsigned>(engine->watchdog_steps) - (passes != nullptr ? passes->steps_at_read : 0u);
    return (share && unread < passes->max_unread * ZT_VM_BOUNDED_PASS_SHARE) ||
           (passes != nullptr && (share || --passes->left > 0) && !engine->redraw_request &&
            unread < passes->max_unread && engine->thread_count == passes->thread_count &&
            engine->run_generation == passes->run_generation);
}

// The passes of a counting loop (Control.Repeat or Control.Forever) over a
// chain that never waits, from the turn after a pass that ran the chain to
// its end: each pass takes the yield turn and the mouth turn exactly as the
// turn loop of run_thread takes them (the same watchdog steps, calls of
// next, shares of the pass allowance and checks), and runs the chain as
// run_chain does (a bounded chain without ifs statement by statement, here).
// A counting loop answers the yield after a pass and its mouth or done
// before one, reads no argument and sets no error. After the first yield
// turn, the control library hands out the passes its loop still allows, and
// the turns are taken without calling next: the count lives here and goes
// back into the frame state whenever the passes end. A loop whose count is
// not at hand goes on in the turn loop.
passes_end chained_passes(zt_engine* engine, zt_vm_frame* frame, const zt_cblock_descriptor* cblock,
                          const zt_compiler_chain* chain, bool value_mode, zt_vm_passes* passes,
                          unsigned& passes_shared, int& parked_at) {
    zt_runtime_context* runtime = engine->runtime;
    const int count = zt_compiler_chain_length(chain);
    // Only a bounded chain's passes use a share of the pass allowance.
    const bool bounded = zt_compiler_chain_is_bounded(chain);
    const bool flat = bounded && zt_compiler_chain_nesting(chain) == 0;
    zt_control_frame_state* state = &frame->state;
    // The yield turn after the pass that ran.
    if (!watchdog(engine)) return passes_end::STOPPED;
    runtime->resuming = false;
    cblock->next(state);
    if (!value_mode && !pass_allowed(engine, bounded, passes, passes_shared)) return passes_end::HAND_BACK;
    int64_t left = zt_control_passes_left(cblock, state);
    if (left < 0) return passes_end::TURNS;
    for (;;) {
        // The mouth turn: the body while passes are left, else done.
        if (!watchdog(engine)) {
            zt_control_passes_leave(cblock, state, left, true);
            return passes_end::STOPPED;
        }
        if (left <= 0) {
            zt_control_passes_leave(cblock, state, left, true);
            return passes_end::DONE;
        }
        left--;
        const passes_end end = run_pass(engine, chain, count, flat, runtime, parked_at);
        if (end != passes_end::RAN) {
            zt_control_passes_leave(cblock, state, left, false);
            return end;
        }
        // The yield turn.
        if (!watchdog(engine)) {
            zt_control_passes_leave(cblock, state, left, false);
            return passes_end::STOPPED;
        }
        if (!value_mode && !pass_allowed(engine, bounded, passes, passes_shared)) {
            zt_control_passes_leave(cblock, state, left, true);
            return passes_end::HAND_BACK;
        }
    }
}

// How a run of condition passes (see condition_passes) ends besides the
// ends of chained_passes.
enum class condition_end {
    PASSES,     // as the passes_end says
    FAILED,     // reading the condition failed: the error unwinds from the loop's frame
    WAITS,      // reading the condition waits: the thread parks on the loop's test
};

// The passes of a condition loop (Control.RepeatUntil) over a chain that
// never waits, from the turn after a pass that ran the chain to its end, as
// the turn loop of run_thread takes them: the yield turn (a watchdog step,
// the continuation's yield, a share of the pass allowance) and the test turn
// (a watchdog step, then the condition read in place by the compiler, as the
// continuation reads it, then the pass, run as run_chain runs it). A
// condition that does not compile (or no longer does) leaves the passes to
// the turn loop, which reads it through the continuation.
passes_end condition_passes(zt_engine* engine, zt_vm_frame* frame, const zt_cblock_descriptor* cblock,
                            const zt_compiler_chain* chain, bool value_mode, zt_vm_passes* passes,
                            unsigned& passes_shared, int& parked_at, condition_end& how) {
    zt_runtime_context* runtime = engine->runtime;
    const int count = zt_compiler_chain_length(chain);
    const bool bounded = zt_compiler_chain_is_bounded(chain);
    const bool flat = bounded && zt_compiler_chain_nesting(chain) == 0;
    zt_control_frame_state* state = &frame->state;
    // Held while the run's generation holds: a stop or an edit in a pass (either frees every
    // compiled entry) hands the test back to the turn loop.
    const zt_compiler_test_entry* condition = zt_compiler_condition_of(engine, frame->store, frame->index);
    const int generation = engine->run_generation;
    how = condition_end::PASSES;
    // The yield turn after the pass that ran.
    if (!watchdog(engine)) return passes_end::STOPPED;
    runtime->resuming = false;
    cblock->next(state);
    if (condition == nullptr) return passes_end::TURNS;
    for (;;) {
        if (!value_mode && !pass_allowed(engine, bounded, passes, passes_shared)) return passes_end::HAND_BACK;
        // The test turn.
        if (!watchdog(engine)) return passes_end::STOPPED;
        runtime->resuming = false;
        const uint32_t suspensions = runtime->suspensions;
        if (engine->run_generation != generation) {
            // The watchdog step of this turn is taken; the turn loop takes the test again.
            return passes_end::TURNS;
        }
        const bool truth = zt_compiler_condition_truth(condition);
        if (runtime->error[0] != '\0') {
            zt_control_condition_leave(cblock, state, false);
            how = condition_end::FAILED;
            return passes_end::FAILED;
        }
        if (runtime->suspensions != suspensions) {
            how = condition_end::WAITS;
            return passes_end::PARKED;
        }
        if (truth) return passes_end::DONE;
        zt_control_condition_leave(cblock, state, false);
        const passes_end end = run_pass(engine, chain, count, flat, runtime, parked_at);
        if (end != passes_end::RAN) return end;
        // The yield turn.
        if (!watchdog(engine)) return passes_end::STOPPED;
        zt_control_condition_leave(cblock, state, true);
    }
}

}  // namespace

extern "C" {

void zt_vm_stop_with_message(zt_engine* engine, const char* message) {
    if (engine == nullptr || engine->stop_flag) return;
    engine->stop_flag = 1;
    // Nothing runs from here to the end of the slice, not even what pulled the
    // block that stopped.
    zt_runtime_halt.store(true, std::memory_order_relaxed);
    zt_utf8_format(engine->stop_message, sizeof engine->stop_message, "%s", message != nullptr ? message : "");
}

void zt_vm_push_frame(zt_engine* engine, zt_vm_thread* thread, zt_block_store* store, int index, int kind) {
    if (engine == nullptr || thread == nullptr) return;
    if (thread->depth <= 0) {
        // The thread's start: what its edits are measured against.
        const bool live = zt_vm_is_live(store, index);
        thread->root = index;
        thread->root_serial = live ? store->blocks[index].serial : 0;
        thread->edits_seen = store != nullptr ? store->edits : 0;
    }
    push(engine, thread, store, index, kind);
}

bool zt_vm_interpret(zt_engine* engine, zt_vm_thread* thread, bool value_mode) {
    return zt_vm_interpret_passes(engine, thread, value_mode, nullptr);
}

bool zt_vm_interpret_passes(zt_engine* engine, zt_vm_thread* thread, bool value_mode, zt_vm_passes* passes) {
    if (engine == nullptr || thread == nullptr) return false;
    zt_runtime_context* runtime = engine->runtime;
    // A step of a normal thread may wait (it is parked and runs again); a
    // composite body may not. What called the body gets its own leave back.
    const bool outer_can_suspend = runtime->can_suspend;
    const bool outer_resuming = runtime->resuming;
    runtime->can_suspend = !value_mode;
    bool alive = run_thread(engine, thread, value_mode, passes);
    runtime->can_suspend = outer_can_suspend;
    runtime->resuming = outer_resuming;
    return alive;
}

bool zt_vm_interpret_body(zt_engine* engine, zt_vm_thread* thread) {
    if (engine == nullptr || thread == nullptr) return false;
    zt_runtime_context* runtime = engine->runtime;
    // The body's blocks may wait parked exactly when the caller's may.
    const bool outer_resuming = runtime->resuming;
    bool alive = run_thread(engine, thread, true, nullptr);
    runtime->resuming = outer_resuming;
    return alive;
}

}  // extern "C"

namespace {

// Leaves the thread parked on its top frame's step: that step runs again,
// resuming, on the thread's next turn.
inline bool park(zt_vm_thread* thread, int depth) {
    thread->depth = depth;
    thread->waiting = true;
    return true;
}

bool run_thread(zt_engine* engine, zt_vm_thread* thread, bool value_mode, zt_vm_passes* passes) {
    zt_runtime_context* runtime = engine->runtime;
    // Only the first step after a wait resumes.
    bool resume = thread->waiting;
    thread->waiting = false;
    // The depth lives in a register between the steps; it is written back
    // before anything that reads the thread record.
    int depth = thread->depth;
    // The last pass of a counting loop ran only a bounded chain (see run_chain).
    bool bounded = false;
    unsigned passes_shared = 0;
    while (depth > 0) {
        const bool resuming = resume;
        resume = false;
        if (engine->stop_flag) break;
        if (runtime->error[0] != '\0') {
            thread->depth = depth;
            if (!handle_error(engine, thread, value_mode)) return false;
            depth = thread->depth;
            continue;
        }
        zt_vm_frame* frame = &thread->frames[depth - 1];
        zt_block_store* store = frame->store;
        int index = frame->index;

        if (frame->kind == ZT_VM_FRAME_CONTROL) {
            if (!zt_vm_is_live(store, index)) {
                depth--;
                continue;
            }
            const zt_cblock_descriptor* cblock = frame->cblock;
            if (cblock == nullptr || store->blocks[index].type != frame->type) {
                zt_block_type* type = zt_vm_type_of(engine, store, index);
                cblock = type != nullptr ? type->cblock : nullptr;
                frame->type = type;
                frame->cblock = cblock;
            }
            if (cblock == nullptr || cblock->next == nullptr) {
                depth--;
                continue;
            }
            // Each turn calls next once and acts on its answer. A counting
            // loop over a bounded chain takes its next turn here at once: its
            // frame, block and type stay as they are, and no error is set.
            const zt_compiler_chain* fast_chain = nullptr;
            int fast_mouth = -1;
            // The last turn ran a chain that never waits to its end: the frame stays as it was.
            bool chained = false;
            // The chain of fast_mouth runs chained_passes (a counting loop) or
            // condition_passes (a condition loop whose condition compiles): it never waits.
            bool batched = false;
            for (bool first_turn = true;; first_turn = false) {
                if (batched && chained && runtime->error[0] == '\0') {
                    int parked_at = -1;
                    condition_end how = condition_end::PASSES;
                    const passes_end end =
                        zt_control_tests_condition(cblock)
                            ? condition_passes(engine, frame, cblock, fast_chain, value_mode, passes, passes_shared,
                                               parked_at, how)
                            : chained_passes(engine, frame, cblock, fast_chain, value_mode, passes, passes_shared,
                                             parked_at);
                    // The condition's own failure unwinds from here, as after the continuation's.
                    if (how == condition_end::FAILED) break;
                    // The condition waits: the test runs again, resuming, on the thread's next turn.
                    if (how == condition_end::WAITS) return park(thread, depth);
                    if (end == passes_end::HAND_BACK) {
                        thread->depth = depth;
                        return true;
                    }
                    if (end == passes_end::STOPPED) goto ended;
                    if (end == passes_end::DONE) {
                        bounded = false;
                        chained = false;
                        depth--;
                        break;
                    }
                    if (end == passes_end::TURNS) {
                        // The yield turn was taken, as the turn loop leaves it; that loop takes the next one.
                        batched = false;
                        chained = !bounded;
                        continue;
                    }
                    if (end == passes_end::PARKED) {
                        // Parked on the sequence frame it would have had.
                        thread->depth = depth;
                        push(engine, thread, store, parked_at, ZT_VM_FRAME_SEQUENCE);
                        return park(thread, thread->depth);
                    }
                    // The failing chain's turn is over; the next turn finds the error.
                    bounded = false;
                    chained = false;
                    continue;
                }
                if (!watchdog(engine)) goto ended;
                const bool after_bounded_chain = bounded;
                const bool after_chain = chained;
                bounded = false;
                chained = false;
                const int step = frame->state.step;
                const int64_t counter = frame->state.counter;
                const uint32_t suspensions = runtime->suspensions;
                runtime->resuming = first_turn && resuming;
                int m = cblock->next(&frame->state);
                // An error of the C-block's own continuation is offered to its on_error first.
                if (runtime->error[0] != '\0') break;
                if (runtime->suspensions != suspensions) {
                    // An argument waits: the continuation asks again from the same step.
                    frame->state.step = step;
                    frame->state.counter = counter;
                    return park(thread, depth);
                }
                if (m >= 0 && m < cblock->mouths) {
                    // A mouth of set and change statements that all take the fast
                    // path runs here, statement by statement, without a frame.
                    const zt_compiler_chain* chain =
                        m == fast_mouth ? fast_chain : zt_compiler_chain_for(engine, store, index, m);
                    // Ifs in the chain: where their frames would pass the limit, the
                    // frames run it and report the nesting.
                    if (chain != nullptr && m != fast_mouth && zt_compiler_chain_nesting(chain) > 0 &&
                        depth + 1 + 2 * zt_compiler_chain_nesting(chain) > ZT_VM_MAX_FRAMES) {
                        chain = nullptr;
                    }
                    if (chain != nullptr) {
                        const int parked_at = run_chain(engine, chain, runtime);
                        if (parked_at == CHAIN_STOPPED) goto ended;
                        if (parked_at >= 0) {
                            // A statement waits: parked on the sequence frame it would have had.
                            thread->depth = depth;
                            push(engine, thread, store, parked_at, ZT_VM_FRAME_SEQUENCE);
                            return park(thread, thread->depth);
                        }
                        bounded = parked_at == CHAIN_BOUNDED &&
                                  (m == fast_mouth || zt_vm_is_counting_loop(engine, frame->type));
                        if (!bounded && zt_compiler_chain_may_wait(chain)) break;
                        // The next turn comes here at once, with the same chain for the same mouth.
                        chained = true;
                        if (m != fast_mouth) {
                            batched = !zt_compiler_chain_may_wait(chain) &&
                                      (zt_vm_is_counting_loop(engine, frame->type) ||
                                       (zt_control_tests_condition(cblock) &&
                                        zt_compiler_condition_of(engine, store, index) != nullptr));
                        }
                        fast_chain = chain;
                        fast_mouth = m;
                        continue;
                    }
                    // The block was live before the call and m is below its mouth count.
                    int first = m < ZT_EBLOCK_MOUTHS ? store->blocks[index].mouths[m] : -1;
                    // A mouth holding one block that is not a C-block runs here: its
                    // sequence frame would run that block and go at once, leaving
                    // the same stack (an error unwinds from this frame either way).
                    // At the frame limit the push reports the nesting as before.
                    if (depth < ZT_VM_MAX_FRAMES && zt_vm_is_live(store, first) && store->blocks[first].next < 0) {
                        zt_block_type* type = zt_vm_type_of(engine, store, first);
                        if (type == nullptr || type->cblock == nullptr) {
                            if (!watchdog(engine)) goto ended;
                            if (type == nullptr) {
                                zt_vm_missing_type_error(engine, &store->blocks[first]);
                                break;
                            }
                            const uint32_t before = runtime->suspensions;
                            runtime->resuming = false;
                            run_statement(engine, store, first, type, runtime);
                            if (runtime->suspensions != before && runtime->error[0] == '\0') {
                                // It waits: parked on the sequence frame it would have had.
                                thread->depth = depth;
                                push(engine, thread, store, first, ZT_VM_FRAME_SEQUENCE);
                                return park(thread, thread->depth);
                            }
                            break;
                        }
                    }
                    thread->depth = depth;
                    push(engine, thread, store, first, ZT_VM_FRAME_SEQUENCE);
                    depth = thread->depth;
                    break;
                }
                if (m == ZT_MOUTH_YIELD) {
                    if (value_mode) {
                        if (after_bounded_chain) {
                            bounded = true;  // the answer after a yield is this loop's again
                            continue;
                        }
                        if (after_chain) {
                            chained = true;
                            continue;
                        }
                        break;
                    }
                    // The scheduler's next turn would run this thread again
                    // at once: while the pass allowance lasts, it goes on here.
                    // A counting loop's pass over a bounded chain uses a share of a
                    // pass, once the scheduler allows more than one (its reads of
                    // the clock came quickly).
                    const bool share = after_bounded_chain && passes != nullptr && passes->left > 1 &&
                                       ++passes_shared % ZT_VM_BOUNDED_PASS_SHARE != 0;
                    // A bounded chain asks for no redraw, starts no thread and makes no
                    // run, and its steps are short: they count by the same share.
                    if (share &&
                        static_cast<unsigned>(engine->watchdog_steps) - passes->steps_at_read <
                            passes->max_unread * ZT_VM_BOUNDED_PASS_SHARE) {
                        bounded = true;
                        continue;
                    }
                    if (passes != nullptr && (share || --passes->left > 0) && !engine->redraw_request &&
                        static_cast<unsigned>(engine->watchdog_steps) - passes->steps_at_read < passes->max_unread &&
                        engine->thread_count == passes->thread_count &&
                        engine->run_generation == passes->run_generation) {
                        if (after_bounded_chain) {
                            bounded = true;
                            continue;
                        }
                        if (after_chain) {
                            chained = true;
                            continue;
                        }
                        break;
                    }
                    thread->depth = depth;
                    return true;
                }
                depth--;
                break;
            }
            continue;
        }

        if (!zt_vm_is_live(store, index)) {
            depth--;
            continue;
        }
        bounded = false;
        zt_eblock* block = &store->blocks[index];
        frame->index = block->next;
        if (!watchdog(engine)) break;
        zt_block_type* type = zt_vm_type_of(engine, store, index);
        if (type == nullptr) {
            zt_vm_missing_type_error(engine, block);
            continue;
        }
        if (type->cblock != nullptr) {
            thread->depth = depth;
            push(engine, thread, store, index, ZT_VM_FRAME_CONTROL);
            depth = thread->depth;
            continue;
        }
        const uint32_t before = runtime->suspensions;
        runtime->resuming = resuming;
        run_statement(engine, store, index, type, runtime);
        if (runtime->suspensions != before && runtime->error[0] == '\0') {
            frame->index = index;  // the same statement, again
            return park(thread, depth);
        }
        // A chain that ran its last block without error is done: its frame
        // goes now rather than on the next turn of the loop. After an error
        // the frame stays, so that the thread itself unwinds and reports it
        // (the frame, with no handler, goes first).
        if (frame->index < 0 && runtime->error[0] == '\0') depth--;
    }
ended:
    thread->depth = 0;
    return false;
}

}  // namespace

extern "C" {

void zt_vm_run_script(zt_engine* engine, zt_block_store* store, int index) {
    if (engine == nullptr) return;
    // Only the first frame is filled; the interpreter never reads a frame above the depth.
    // The record is kept for the next body, so that calls in a loop allocate nothing.
    zt_vm_thread* thread = zt_vm_take_thread(engine);
    if (thread == nullptr) {
        zt_vm_stop_with_message(engine, "sem memória para rodar o bloco");
        return;
    }
    thread->depth = 0;
    thread->scope = nullptr;
    thread->waiting = false;
    zt_vm_push_frame(engine, thread, store, index, ZT_VM_FRAME_SEQUENCE);
    zt_vm_interpret(engine, thread, true);
    zt_vm_give_thread(engine, thread);
}

void zt_vm_input_provider(zt_value* out, zt_control_frame_state* state, int input) {
    if (out == nullptr) return;
    *out = zt_value{};
    zt_engine* engine = zt_engine_current();
    if (engine == nullptr || state == nullptr || input < 0 || input >= ZT_EBLOCK_INPUTS) return;
    // The state is part of its frame.
    auto* frame = reinterpret_cast<zt_vm_frame*>(reinterpret_cast<char*>(state) - offsetof(zt_vm_frame, state));
    zt_block_store* store = frame->store;
    int index = frame->index;
    if (!zt_vm_is_live(store, index)) return;
    zt_block_type* type = zt_vm_type_of(engine, store, index);
    if (type != nullptr && (zt_type_input_flags(type, input) & (ZT_INPUT_BLOCK_CODE | ZT_INPUT_STACK_CODE))) {
        zt_eblock_input_json_value(out, engine, store, index, input);
        return;
    }
    int plugged = store->blocks[index].inputs[input];
    if (plugged >= 0) {
        // A C-block's condition that the compiler computes in place.
        bool truth = false;
        if (input == 0 && type != nullptr && type->cblock != nullptr &&
            (zt_type_input_flags(type, 0) & ZT_INPUT_BOOLEAN) && zt_compiler_condition(engine, store, index, &truth)) {
            *out = zt_value_int(truth ? 1 : 0);
            return;
        }
        zt_vm_eval_reporter(out, engine, store, plugged);
        return;
    }
    if (type == nullptr) return;
    const zt_eblock& block = store->blocks[index];
    const char* text =
        input == 0 && type == zt_vm_literal_text_type(engine) ? block.long_text : block.input_texts[input];
    if (text[0] == '\0') return;
    int code = input < type->input_spec_count ? type->input_specs[input].type : 0;
    zt_eblock_literal_value(out, text, code);
}

}  // extern "C"
