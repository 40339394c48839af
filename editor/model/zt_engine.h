// The part of the editor state that the script engine and the model read and
// write: the runtime, the palette's store, the tabs, the user-block
// definitions, the console with its capture, the VM, and what a clicked
// reporter answered. The editor state record (zt_editor_internal.h) begins
// with it; the interface's own state follows and stays out of sight here, so
// the engine and the model include this header and never the interface's.
#pragma once

#include <cstdint>
#include <cstdio>

#include "zt_console.h"
#include "zt_tab.h"
#include "zt_tunables.h"
#include "zt_userblock.h"
#include "zt_vm.h"

struct zt_runtime_context;
struct zt_json_node;
struct zt_image;
struct zt_compiler_statements;

struct zt_engine {
    // The runtime.
    zt_runtime_context* runtime;

    // The palette's store: the blocks the palette shows, laid out like a tab.
    zt_tab palette_store;

    // Tabs.
    zt_tab tabs[ZT_MAX_TABS];
    int tab_count;
    int current_tab;

    // User block definitions.
    int user_block_count;
    zt_user_block* user_blocks;  // the definitions, room for user_block_capacity
    int user_block_capacity;

    // The result bubble's value: what a clicked reporter answered and the
    // stack it belongs to. The bubble itself is drawn by the interface.
    zt_json_node* bubble_json;
    zt_image* bubble_image;
    int bubble_block;  // -1 for none

    // The console and the VM.
    char console[ZT_CONSOLE_SIZE];
    int console_length;
    FILE* capture_file;     // standard output goes here during a slice, or NULL
    int saved_stdout;       // duplicate of descriptor 1 while capturing, -1 for none
    long capture_consumed;  // bytes of the capture already moved to the console
    char* capture_read;     // ZT_CONSOLE_CAPTURE_READ bytes a capture is read back through, or NULL
    zt_vm_thread threads[ZT_VM_MAX_THREADS];
    int thread_count;  // slots of the run, ended threads included
    zt_composite_frame composite_frames[ZT_USER_BLOCK_CALL_DEPTH];
    int composite_depth;
    // The slot of the thread whose turn runs now, -1 outside a thread's turn
    // (a clicked reporter): a composite body's runtime blocks are its own.
    int running_thread;
    int watchdog_steps;
    uint32_t slice_start;  // ms
    uint32_t stop_peek_ms;  // the slice's last look at waiting presses
    uint8_t stop_flag;
    char stop_message[ZT_VM_STOP_MESSAGE_SIZE];
    uint8_t redraw_request;
    zt_block** temporaries;  // runtime blocks of the run, oldest first
    int temporary_count;
    int temporary_capacity;
    zt_vm_instance_cache* instance_cache;
    int instance_cache_count;
    int run_generation;
    uint64_t vm_edits_seen;  // the tabs' edit counts, summed, at the VM's last look
    zt_block_store* running_store;  // the store of the active run, or NULL
    // A clicked reporter whose value waits for something outside: its stack's
    // first block plus one (0 for none) and its shape class. Each slice asks
    // it again, resuming, until the bubble can show its value.
    int waiting_reporter;
    int waiting_reporter_shape;
    int seen_global_count;           // global variables at the last palette rebuild
    char bubble_value[ZT_BUBBLE_VALUE_SIZE];
    char bubble_type[ZT_BUBBLE_TYPE_SIZE];
    zt_compiler_statements* compiled_statements;  // the expression compiler's statement entries, or NULL
    uint8_t vm_running;
    const zt_vm_hooks* vm_hooks;  // what the VM asks of the interface, or NULL
};

extern "C" {

// The editor state whose update, VM slice or callbacks run now (seen as its
// engine part; zt_editor_current in zt_editor.h), or NULL.
zt_engine* zt_engine_current(void);
void zt_engine_set_current(zt_engine* engine);

// The current tab, or NULL.
zt_tab* zt_editor_current_tab(zt_engine* engine);

}  // extern "C"
