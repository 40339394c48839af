// The virtual machine that runs the editor's scripts: threads and frames over
// editor blocks, the interpreter, runtime blocks made for editor blocks, the
// scheduler with its time budget and watchdog, green flag, clicked stacks and
// stop. Everything here runs on the main thread.
#pragma once

#include <cstdint>

#include "zt_tunables.h"
#include "zt_type.h"
#include "zt_value.h"

struct zt_engine;
struct zt_block;
struct zt_block_store;
struct zt_eblock;
struct zt_scope;
struct zt_json_node;
struct zt_user_block;

inline constexpr int ZT_VM_STOP_MESSAGE_SIZE = 160;
// A runtime error text whole (zt_runtime.h ZT_ERROR_TEXT_SIZE): an uncaught
// error reaches the console as the block gave it.
inline constexpr int ZT_VM_ERROR_MESSAGE_SIZE = 512;
inline constexpr int ZT_BUBBLE_VALUE_SIZE = 128;
inline constexpr int ZT_BUBBLE_TYPE_SIZE = 48;

inline constexpr int ZT_VM_FRAME_SEQUENCE = 0;
inline constexpr int ZT_VM_FRAME_CONTROL = 1;

// One frame of a thread. A sequence frame names the next block of a chain
// still to run (-1 when the chain is done); a control frame names the C-block
// that stays on the stack while the mouths it chose run above it.
struct zt_vm_frame {
    zt_block_store* store;
    int index;
    int kind;
    // A control frame's C-block type and its descriptor, resolved when first
    // run and trusted while the editor block still has that type.
    const zt_block_type* type;
    const zt_cblock_descriptor* cblock;
    // The serial of the block the frame was pushed for: an edit that freed
    // the block and gave its slot to another is told apart.
    uint64_t serial;
    zt_control_frame_state state;  // handed to the C-block's next and on_error
};

// A running script. depth 0 means the thread has ended.
struct zt_vm_thread {
    zt_vm_frame frames[ZT_VM_MAX_FRAMES];
    int depth;
    zt_scope* scope;  // the thread's own scope; NULL for the temporary thread of a composite body
    // Parked: a block of its top frame's step waits for something outside
    // (the runtime's suspension); that step runs again on its next turn.
    bool waiting;
    // The first block of the chain the thread's first frame walks (where it
    // started, unless edits took that block away) with its serial; and the
    // store's edit count the frames last agreed with (see zt_vm_follow_edits).
    int root;
    uint64_t root_serial;
    uint64_t edits_seen;
};

// Local variables a compiled body keeps in its call's frame (see zt_compiler_body.h).
inline constexpr int ZT_VM_BODY_LOCALS = 8;

// One nested call of a user block: the definition, the argument values and
// the result values, all owned by the frame. A compiled body whose locals
// live in slots keeps them here too: `declared` has bit k set while slot k
// holds a local this call declared, `local_names` names the slots (the
// body's, for what must read them by name).
struct zt_composite_frame {
    zt_user_block* definition;
    zt_value arguments[8];
    zt_value results[8];
    zt_value locals[ZT_VM_BODY_LOCALS];
    uint32_t declared;
    const char (*local_names)[64];
};

// The VM's runtime-block table, private to the VM.
struct zt_vm_instance_cache;

// A millisecond clock (unsigned, wraps); the scheduler and the watchdog read
// time only through it.
using zt_vm_clock_fn = uint32_t (*)(void);

// What a long slice asks, at most every ZT_VM_STOP_PEEK_MS: true when a stop
// is waiting to be handled (a press on "Parar" not yet taken). The VM then
// stops every script as the stop does (no message) and leaves the waiting
// input to the frame.
using zt_vm_stop_peek_fn = bool (*)(zt_engine* engine);

// What the VM asks of the interface around it. The editor installs its table
// in its state when it starts (the VM field vm_hooks); with no table, or a
// hook left NULL, the VM asks nothing.
struct zt_vm_hooks {
    // A run started or ended, or the global variables changed: the palette
    // shows them, so it is made again.
    void (*palette_changed)(zt_engine* engine);
    // Looks at the window's waiting presses for a stop.
    zt_vm_stop_peek_fn stop_peek;
    // True when the agent server asks to end the run (a request of its own
    // waits on it); the server answers meanwhile what calls no tool.
    bool (*agent_stop_waiting)(zt_engine* engine);
    // A user block's type was registered anew: every store takes the types
    // again and the palette is made again, so its blocks show the new shape.
    void (*types_changed)(zt_engine* engine);
    // A block was made in a store (the block store asks, of the current
    // editor): the interface may animate its coming.
    void (*block_made)(zt_engine* engine, zt_block_store* store, zt_eblock* block);
};

extern "C" {

// --- Life within the editor state ------------------------------------------

// Sets up the VM fields of a fresh editor state (no capture, no run).
void zt_vm_init(zt_engine* engine);
// Frees what the VM holds: thread scopes, the instance table and the
// temporaries list (the runtime blocks themselves belong to the runtime).
void zt_vm_free(zt_engine* engine);

// --- Threads, frames and the interpreter -----------------------------------

// Pushes a frame with a cleared control state; a thread already holding 64
// frames gets nothing and the VM stops with "blocos aninhados demais".
void zt_vm_push_frame(zt_engine* engine, zt_vm_thread* thread, zt_block_store* store, int index, int kind);
// Runs the thread; true when it yielded and is still alive, false when it
// ended (its depth is then 0). Value mode never yields.
bool zt_vm_interpret(zt_engine* engine, zt_vm_thread* thread, bool value_mode);
// Runs a composite body's thread in value mode. Its blocks may wait parked
// when the statement that called the body may (the runtime's leave): then the
// thread stays parked and the answer is true; the caller keeps the thread and
// goes on with it when its statement runs again. False when the body ended.
bool zt_vm_interpret_body(zt_engine* engine, zt_vm_thread* thread);
// Runs the chain from the block to its end in value mode on a temporary thread.
void zt_vm_run_script(zt_engine* engine, zt_block_store* store, int index);
// The argument callback of every frame: the value of input i of the frame's block.
void zt_vm_input_provider(zt_value* out, zt_control_frame_state* state, int input);
// Stops the VM with a message; the first reason stays (159 bytes kept).
void zt_vm_stop_with_message(zt_engine* engine, const char* message);

// --- Edits of running blocks ------------------------------------------------

// An edit of blocks while scripts run reaches them at their next turn: when
// any tab's blocks changed since the last look, every compiled entry and
// cached runtime block is made again from the blocks as they are now (the
// run generation moves), and every thread follows the edits of its store.
// Called by the scheduler before each slice; harmless at any other time
// between two steps.
void zt_vm_check_edits(zt_engine* engine);
// Brings one thread in line with its store after edits: a frame whose block
// was deleted, or moved out of the chain or mouth the frame walks, ends that
// chain there (the blocks that left it no longer run in this thread), unless
// the block after it stayed (it was taken out alone); the chain below a
// C-block goes on with the block that follows it now. A thread whose first
// block went goes on in the chain where its outermost C-block stands now;
// one without such a block left ends. True when a frame changed.
bool zt_vm_follow_edits(zt_engine* engine, zt_vm_thread* thread);

// --- Runtime blocks for editor blocks --------------------------------------

// The editor block's cached type, else the type found by its name (then cached).
zt_block_type* zt_eblock_type(zt_engine* engine, zt_eblock* block);
// The run's runtime block for (store, index, composite depth), made on first
// use; always returned marked dirty with its sources. NULL when none can be made.
zt_block* zt_vm_instance_for(zt_engine* engine, zt_block_store* store, int index);
// A new runtime block for the editor block, inputs wired; NULL when none.
zt_block* zt_vm_instantiate(zt_engine* engine, zt_block_store* store, int index);
// A new runtime block for the editor block alone: its typed inputs set as
// zt_vm_instantiate sets them, its plugged inputs left unwired (the
// expression compiler hands it their values). NULL when none.
zt_block* zt_vm_instantiate_alone(zt_engine* engine, zt_block_store* store, int index);
// The value of a reporter editor block (nada when it has no runtime block).
void zt_vm_eval_reporter(zt_value* out, zt_engine* engine, zt_block_store* store, int index);
// Records a runtime block of the run so that the next stop destroys it.
void zt_vm_keep_temporary(zt_engine* engine, zt_block* block);
// A literal text converted by a declared input type code (0 any, 1 integer,
// 2 real, 3 text, others nada).
void zt_eblock_literal_value(zt_value* out, const char* text, int type_code);
// Marks the block and, up to 64 levels, every block feeding its inputs dirty.
void zt_vm_mark_dirty(zt_block* block, int depth);
// The editor-block serial recorded in a runtime block made by the VM.
uint64_t zt_vm_block_serial(const zt_block* block);

// --- Scheduler, green flag, clicked stacks, watchdog and stop --------------

void zt_vm_schedule(zt_engine* engine);
// The number of flag scripts found (0: none, and the console says so).
int zt_vm_green_flag(zt_engine* engine);
void zt_vm_run_clicked(zt_engine* engine, int index);
// Runs the stack of a block of the current tab beside the scripts that run
// already: it becomes one more thread of the run (the first slice runs at
// once). When the stack itself runs, that thread starts over from the top
// and *restarted (may be NULL) says so. A reporter or boolean stack, or a run
// whose 32 threads are taken, runs as a clicked stack does, alone: the answer
// is the number of scripts that were stopped for it (0 when none).
int zt_vm_run_stack(zt_engine* engine, int index, bool* restarted);
void zt_vm_stop(zt_engine* engine);
// 0 when nothing ran.
int zt_vm_stop_run(zt_engine* engine);
void zt_vm_reset_types(zt_engine* engine);
// False when the run must stop; called before every step.
bool zt_vm_watchdog(zt_engine* engine);
// A block that has to wait in place on the main thread (where its statement
// cannot be parked: a composite body, a clicked reporter) brackets its wait
// with these (nesting is allowed): the time between them is not the
// script's, so the watchdog of the current editor does not count it.
void zt_vm_wait_begin(void);
void zt_vm_wait_end(void);
bool zt_vm_value_is_point_list(const zt_json_node* node);
bool zt_vm_result_point_at(const zt_json_node* node, int i, double* x, double* y);
// Output i of a block when it holds a JSON array (borrowed), or NULL.
zt_json_node* zt_editor_input_list(zt_block* block, int output);

// The clock in use: the monotonic clock in ms unless a test installed its own
// (NULL puts the monotonic clock back).
uint32_t zt_vm_now_ms(void);
void zt_vm_set_clock(zt_vm_clock_fn clock);
// A replacement for the editor's stop_peek hook (see zt_vm_hooks), for tests
// and measurements; NULL (the start) asks the editor's own hook.
void zt_vm_set_stop_peek(zt_vm_stop_peek_fn peek);
// The slice budget: ZENTRO_VM_MS read once as a decimal integer, 12 when
// absent or below 1. zt_vm_reread_budget makes the next use read it again.
int zt_vm_budget_ms(void);
void zt_vm_reread_budget(void);

// Standard output captured into the console while the VM runs a slice (the
// capture lives with the console, in zt_console.cpp).
// Redirects standard output into a new temporary file (no capture when none
// can be made, or no room to read it back). Captures never nest: a second
// begin does nothing. The buffer a capture is read back through is made by
// the first capture and kept until zt_console_free.
void zt_vm_capture_begin(zt_engine* engine);
// Restores standard output, appends what was captured, then an error text left
// in the runtime as "[AVISO] %s\n" and the stop message as "[ERRO] %s\n".
void zt_vm_capture_end(zt_engine* engine);
// True while standard output goes to the capture file.
bool zt_vm_capture_active(const zt_engine* engine);

}  // extern "C"
