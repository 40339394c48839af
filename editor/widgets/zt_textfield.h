// Text fields and UTF-8 editing: the one active field, its caret and selection,
// insertion and deletion that never split a character or overflow the buffer,
// pointer positions mapped to byte offsets, and the routing of typed text.
#pragma once

#include <cstdint>

struct zt_editor;

// The active text field: a NUL-terminated buffer owned by the place that shows
// it, rebound every frame by whatever draws it.
struct zt_text_field {
    char* buffer;
    int capacity;  // bytes, NUL included
    uint8_t multi_line;
    int cursor;  // byte offsets, 0..length
    int anchor;  // the selection lies between cursor and anchor
    int bound_frame;
    int drawn_frame;
    float x, y;  // left edge of the text, centre line of its first line
    float line_height;
    float font_size;
    uint8_t on_canvas;  // geometry in canvas space, mapped through the tab's zoom
    uint8_t next_on_canvas;
};

inline constexpr int ZT_TEXTFIELD_INSERT_MAX = 1024;
inline constexpr int ZT_TEXTFIELD_COPY_MAX = 2047;
inline constexpr int ZT_TEXTFIELD_MEASURE_MAX = 1023;

// Caret rectangle kinds.
inline constexpr int ZT_CARET_FIELD = 0;
inline constexpr int ZT_CARET_CODE_TAB = 2;

// What a press did to an active text selection.
inline constexpr int ZT_SELECTION_NONE = 0;    // outside the selected field (selection mode ends)
inline constexpr int ZT_SELECTION_HANDLE = 1;  // a handle drag started
inline constexpr int ZT_SELECTION_INSIDE = 2;  // inside the selected field

extern "C" {

// Makes buffer the active field; a field bound in this frame or the previous one
// keeps its caret (clamped), another starts with the caret at its end.
int zt_textfield_bind(zt_editor* editor, char* buffer);
// Inserts text at the caret, replacing the selection; CR is dropped and, unless
// multi_line, TAB and LF become blanks. At most 1024 bytes, never beyond the
// capacity, never half a UTF-8 character.
void zt_textfield_insert(zt_editor* editor, char* buffer, int capacity, const char* text, bool multi_line);
bool zt_textfield_delete_selection(zt_editor* editor);
void zt_textfield_copy(zt_editor* editor, bool cut);
void zt_textfield_paste(zt_editor* editor);
// One editing key (Backspace, Delete, arrows, Home, End, Ctrl+A/C/X/V); false when not handled.
bool zt_textfield_key(zt_editor* editor, char* buffer, int capacity, int key, bool multi_line);
// Selects the word (letters, digits, '_', bytes >= 0x80) around a byte offset.
void zt_textfield_select_word_at(zt_editor* editor, int offset);
bool zt_textfield_pos_from_point(zt_editor* editor, bool hit_test, float x, float y, int* out_offset);
bool zt_textfield_caret_rect(zt_editor* editor, int kind, int offset, float* out_x, float* out_y, float* out_h);
// Width of bytes [from, to) at the font size (at most 1023 bytes measured).
float zt_textfield_text_width(const char* text, int from, int to, float size);

// Selection drags. A press near one of the edit bar's two handles starts
// dragging that end of the selection (ZT_SELECTION_HANDLE); a press inside the
// selected field or code text answers ZT_SELECTION_INSIDE; any other press
// outside the bar closes it. `reach` is the distance, in x and in y, that
// still counts as on a handle.
int zt_textfield_selection_press(zt_editor* editor, float x, float y, float reach);
// Whether the point lies on the text of the active field drawn last.
bool zt_textfield_text_at(zt_editor* editor, float x, float y);
// Every frame: while a drag is active and the pointer moved, the moving end of
// the selection goes to the character under the pointer.
void zt_textfield_selection_follow(zt_editor* editor, float x, float y);
// Selects the word under a window point of the active field.
void zt_textfield_select_word(zt_editor* editor, float x, float y);
// Starts a drag of kind 1 (the active field) or 2 (the current code tab) in
// which the caret follows the pointer; from a touch it also opens the edit bar.
void zt_textfield_start_selection_drag(zt_editor* editor, int kind);
bool zt_textfield_selection_drag_active(zt_editor* editor);
void zt_textfield_end_selection_drag(zt_editor* editor);

}  // extern "C"
