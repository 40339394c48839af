// Pointer and keyboard handling of the editor: motion and drags, presses and
// clicks, releases and drops, keys and typed text.
#pragma once

struct zt_editor;

extern "C" {

int zt_edinput_pointer_move(zt_editor* editor, int window, float x, float y);
void zt_edinput_pointer_down(zt_editor* editor, float x, float y);
void zt_edinput_pointer_up(zt_editor* editor, float x, float y);
void zt_edinput_key_down(zt_editor* editor, int key, bool ctrl);
void zt_edinput_text(zt_editor* editor, const char* text);
// Hover flags that the drawing reads, from the pointer of the window being processed.
void zt_panel_update_hover(zt_editor* editor, float x, float y);

}  // extern "C"
