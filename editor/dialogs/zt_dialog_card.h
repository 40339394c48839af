// The card of a modal question: centred in the main window over a scrim, a
// title and a line of text, and its answer buttons right-aligned along its
// foot. One layout serves the drawing and the press, so a button is pressed
// where it is drawn.
#pragma once

#include "zt_theme.h"
#include "zt_widgets.h"

struct zt_editor;
struct zt_draw_list;

inline constexpr int ZT_DIALOG_CARD_BUTTONS = 3;  // at most this many answers

// One answer button: its label, its style (ZT_BUTTON_*) and the theme role
// that colours it.
struct zt_dialog_card_button {
    const char* label;
    int style;
    zt_widget_color zt_theme::*color;
};

// Where the card and its buttons lie in the main window; the buttons in the
// order given, left to right, the last one at the card's right edge.
struct zt_dialog_card_layout {
    float x, y, w, h;
    float button_y, button_h;
    int button_count;
    float button_x[ZT_DIALOG_CARD_BUTTONS];
    float button_w[ZT_DIALOG_CARD_BUTTONS];
};

extern "C" {

// The card `width` wide (narrowed to leave a margin in a small window),
// centred in the editor's window, with the buttons (1..ZT_DIALOG_CARD_BUTTONS;
// more are left out) each as wide as its label and a padding.
zt_dialog_card_layout zt_dialog_card_layout_of(const zt_editor* editor, float width,
                                               const zt_dialog_card_button* buttons, int count);

// Draws the scrim, the card, the title and the text, and the buttons (the
// hovered one under the editor's pointer); the accessibility tree gets a
// dialog named `name` with the buttons, the last one focused: Enter answers
// with it. Nothing without the widgets' drawing.
void zt_dialog_card_draw(zt_editor* editor, zt_draw_list* list, const zt_dialog_card_layout* card,
                         const zt_dialog_card_button* buttons, const char* title, const char* text,
                         const char* name);

// The index of the button at the point, -1 when none.
int zt_dialog_card_button_at(const zt_dialog_card_layout* card, float x, float y);

}  // extern "C"
