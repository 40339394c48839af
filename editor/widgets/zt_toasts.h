// Toasts and the status line: editor messages shown for a while as cards at
// the bottom right of the scripts area, repeats merged into one card.
#pragma once

#include <cstdint>

#include "zt_rect.h"

struct zt_editor;
struct zt_draw_list;

inline constexpr int ZT_TOAST_MAX = 6;
inline constexpr int ZT_TOAST_TEXT_SIZE = 256;
inline constexpr int ZT_TOAST_MAX_LINES = 4;
inline constexpr float ZT_TOAST_OK_MS = 4000.0f;
inline constexpr float ZT_TOAST_ERROR_MS = 8000.0f;

struct zt_toast {
    char text[ZT_TOAST_TEXT_SIZE];
    uint8_t ok;
    int repeat;
    float remaining, total;  // milliseconds
    float x, y, w, h;        // where it was last drawn; 0 until drawn
};

// Wrapped lines of a toast text.
struct zt_toast_lines {
    char line[ZT_TOAST_MAX_LINES][ZT_TOAST_TEXT_SIZE];
    int count;
};


extern "C" {

// Adds a toast, or counts a repeat of a toast with the same text and flag, or
// gives its new text to a toast of the same kind (equal but for numbers).
void zt_toast_push(zt_editor* editor, const char* text, bool ok);
// Ages every toast not under the pointer by elapsed_ms; removes the expired ones.
void zt_toast_age(zt_editor* editor, int elapsed_ms, float pointer_x, float pointer_y);
// Turns a non-empty status line into a toast and empties it.
void zt_toast_take_status(zt_editor* editor);
// Removes every toast lying under the point (a press there goes on to what
// the toast covers); answers how many went.
int zt_toast_dismiss_at(zt_editor* editor, float x, float y);
// Removes the toast whose close button lies under the point; true when one was closed.
bool zt_toast_close_at(zt_editor* editor, float x, float y);
// A placed toast's close button "Fechar aviso" (22 x 22 near its top-right
// corner): where it is drawn, named, hovered and pressed.
zt_rect zt_toast_close_rect(const zt_toast* toast);
// Wraps text into at most four lines that fit `width` at the drawing size 14.
void zt_toast_wrap(const char* text, float width, zt_toast_lines* out);
void zt_toast_draw(zt_editor* editor, zt_draw_list* list);

}  // extern "C"
