// Pointer and keyboard handling of the editor: motion and drags, presses and
// clicks, releases and drops, keys and typed text. What lower rooms ask of it
// is declared with what it belongs to and comes in with this header: the
// pointer state (zt_pointer_state.h) and the edits of blocks (zt_eblock_edit.h).
#pragma once

#include "zt_eblock_edit.h"
#include "zt_pointer_state.h"
#include "zt_rect.h"

struct zt_editor;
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

}  // extern "C"
