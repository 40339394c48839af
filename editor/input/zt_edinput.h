// Pointer and keyboard handling of the editor: motion and drags, presses and
// clicks, releases and drops, keys and typed text.
#pragma once

#include "zt_rect.h"

struct zt_editor;
struct zt_pointer_state;
struct zt_block_store;

extern "C" {

int zt_edinput_pointer_move(zt_editor* editor, int window, float x, float y);
void zt_edinput_pointer_down(zt_editor* editor, float x, float y);
void zt_edinput_pointer_up(zt_editor* editor, float x, float y);
bool zt_edinput_key_down(zt_editor* editor, int key, bool ctrl);
// False when nothing took the text (no overlay, prompt, text field or input being edited).
bool zt_edinput_text(zt_editor* editor, const char* text);
// Hover flags that the drawing reads, from the pointer of the window being processed.
void zt_panel_update_hover(zt_editor* editor, float x, float y);

// The ordered chain of hit tests of a primary press; true when something took it.
bool zt_edinput_click_dispatch(zt_editor* editor, float x, float y);
// Recomputes the drop decision for the dragged block of the current tab.
void zt_edinput_snap_target(zt_editor* editor);
// Ends a chain drag at once (an overlay opened or the pointer went away): the
// chain stays where it is, joined to nothing, since what it would join lies
// under what took over; any other drag mode just stops.
void zt_edinput_finish_drag(zt_editor* editor);

// Where the dragged chain lives: the tab of the window the drag started in and
// that window's scripts panel rectangle, in the coordinates all editor windows
// share. False when there is no such tab.
bool zt_edinput_drag_home(zt_editor* editor, int* tab, zt_rect* scripts);

// The input state, filled with its "none" values on first use.
zt_pointer_state* zt_pointer(zt_editor* editor);
// Compiled expressions are dropped as after any edit of blocks.
void zt_edinput_invalidate_compiled(zt_editor* editor);

}  // extern "C"
