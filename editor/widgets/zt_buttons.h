// Shared small drawings: the pill buttons of overlays and dialogs, the chips
// of detached windows in the top bar, the header of full-screen overlays and
// the marks (selection or caret) of the active text field.
#pragma once

#include "zt_rect.h"
#include "zt_theme.h"
#include "zt_widgets.h"

struct zt_editor;
struct zt_draw_list;

// Button styles.
inline constexpr int ZT_BUTTON_FILLED = 0;
inline constexpr int ZT_BUTTON_TONAL = 1;
inline constexpr int ZT_BUTTON_OUTLINED = 2;
inline constexpr int ZT_BUTTON_TEXT = 3;

inline constexpr float ZT_OVERLAY_HEADER_HEIGHT = 64.0f;
inline constexpr float ZT_OVERLAY_BACK_WIDTH = 170.0f;


extern "C" {

// A pill button; icon 0 for none. Its content and outline take their colours
// from theme.
void zt_ui_draw_button(zt_draw_list* list, int style, const char* label, float x, float y, float w, float h, int icon,
                       zt_widget_color color, bool hovered, const zt_theme& theme = zt_theme_default());
// The top bar chip of a detached window.
void zt_ui_draw_window_chip(zt_draw_list* list, const char* label, bool hovered, float x, float w,
                            const zt_theme& theme = zt_theme_default());
// The 64-px header of a full-screen overlay with its back arrow.
void zt_ui_draw_overlay_header(zt_editor* editor, zt_draw_list* list, const char* title);
// The overlay header's back button "Voltar" (its left end, the header's
// height): where it is hovered, pressed and named to the accessibility tree.
zt_rect zt_ui_overlay_back_rect(void);
// Binds buffer as the active text field at (x, y) and draws its selection or caret.
void zt_textfield_draw_selection(zt_editor* editor, zt_draw_list* list, char* buffer, int capacity, bool multi_line,
                                 float x, float y, float line_height, float font_size, zt_widget_color text_color);

}  // extern "C"
