// The editor's public face: the editor state's creation and destruction, the
// start-up paths and notices, the current editor, the status line, the
// result bubble and the current tab. The record itself, with the state of
// every part of the editor, is in zt_editor_internal.h, for the editor's own
// files.
#pragma once

struct zt_editor;
struct zt_runtime_context;
struct zt_block;

extern "C" {

void zt_editor_add_startup_path(const char* path);
int zt_editor_startup_path_count(void);
// A message the editor shows as an error toast when it starts (such as a
// module that could not be loaded before it existed); at most 16 are kept.
void zt_editor_add_startup_notice(const char* text);
bool zt_editor_create(zt_block* block, zt_runtime_context* runtime);
void zt_editor_destroy(zt_block* block, zt_runtime_context* runtime);
// After a quit signal, in place of the teardown: ends only what would outlive
// the process or leave a trace outside it, the module trials' child processes
// and the image saves under way (let go: a file being written stays as it
// was). What the editor holds in memory goes with the process.
void zt_editor_end_at_quit_signal(zt_block* block);

// The editor whose update, VM slice or callbacks run now, or NULL.
zt_editor* zt_editor_current(void);
void zt_editor_set_current(zt_editor* editor);

// Sets the status line (cut at a character boundary); ok false marks an error.
void zt_editor_set_status(zt_editor* editor, bool ok, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Closes the result bubble: its JSON value and image are released, no block shows it.
void zt_editor_close_bubble(zt_editor* editor);

// The current tab is asked of the engine part: zt_editor_current_tab in
// zt_engine.h.

}  // extern "C"
