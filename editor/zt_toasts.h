// Toasts and the status line: editor messages shown for a while at the bottom of the window.
#pragma once

struct zt_editor;

extern "C" {

void zt_toast_push(zt_editor* editor, const char* text, bool ok);
void zt_toast_age(zt_editor* editor, int elapsed_ms, float pointer_x, float pointer_y);

}  // extern "C"
