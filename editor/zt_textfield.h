// Text fields and UTF-8 editing: the active field, its caret and selection,
// selection handles and long-press word selection.
#pragma once

struct zt_editor;

// What a press did to an active text selection.
inline constexpr int ZT_SELECTION_NONE = 0;    // outside the selected field (selection mode ends)
inline constexpr int ZT_SELECTION_HANDLE = 1;  // a handle drag started
inline constexpr int ZT_SELECTION_INSIDE = 2;  // inside the selected field

extern "C" {

int zt_textfield_selection_press(zt_editor* editor, float x, float y, float reach);
bool zt_textfield_text_at(zt_editor* editor, float x, float y);
void zt_textfield_selection_follow(zt_editor* editor, float x, float y);
void zt_textfield_select_word(zt_editor* editor, float x, float y);
void zt_textfield_start_selection_drag(zt_editor* editor, int kind);
bool zt_textfield_selection_drag_active(zt_editor* editor);
void zt_textfield_end_selection_drag(zt_editor* editor);

}  // extern "C"
