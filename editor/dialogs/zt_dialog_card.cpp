// The card of a modal question: its layout in the main window, its drawing
// with the accessibility dialog, and which button a press lands on.
#include "zt_dialog_card.h"

#include <algorithm>

#include "zt_a11y.h"
#include "zt_buttons.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_hit_test.h"

namespace {

// Lays out, draws and hit-tests a modal card from one zt_dialog_card_layout value. The layout is
// worked out from the window size and the button labels; the drawing and the hit test then read
// the same button rectangles from it, so a caller needs a layout made for the current window and
// labels before either. Nothing is kept here between calls: the pointer position, the theme and
// the accessibility tree come from the editor.
constexpr float CARD_H = 156.0f;
constexpr float MARGIN = 16.0f;
constexpr float PAD = 24.0f;
constexpr float BUTTON_H = 40.0f;
constexpr float BUTTON_GAP = 8.0f;
constexpr float BUTTON_PAD = 48.0f;  // a button's width beyond its label
constexpr float LABEL_SIZE = 14.0f;
constexpr float LABEL_STRETCH = 1.04f;
constexpr float TITLE_SIZE = 16.0f;
constexpr float TEXT_SIZE = 14.0f;

// Widens the measured width by 4 %. Without text_width a label counts as 0 and its button is just
// BUTTON_PAD wide; a measured 50 gives 52, so a button of 100.
float label_width(const char* label) {
    const zt_widgets_table* ui = zt_widgets();
    return ui->text_width != nullptr ? ui->text_width(label, LABEL_SIZE) * LABEL_STRETCH : 0.0f;
}

using zt_hit::inside;

}  // namespace

extern "C" {

zt_dialog_card_layout zt_dialog_card_layout_of(const zt_editor* editor, float width,
                                               const zt_dialog_card_button* buttons, int count) {
    zt_dialog_card_layout d{};
    const float window_w = static_cast<float>(editor->window_w);
    const float window_h = static_cast<float>(editor->window_h);
    // The floor at 0 covers a window narrower than its two margins. A width of 400 in a window of
    // 360 becomes 360 - 32 = 328, with the card at x = 16.
    d.w = std::max(std::min(width, window_w - 2 * MARGIN), 0.0f);
    d.h = CARD_H;
    d.x = (window_w - d.w) / 2;
    // In a window lower than the card the top stays at 0, so the title remains in view and the
    // foot runs off the bottom.
    d.y = std::max((window_h - d.h) / 2, 0.0f);
    d.button_y = d.y + d.h - PAD / 2 - BUTTON_H;
    d.button_h = BUTTON_H;
    // A null array gives no buttons, so the loop below never reads it; the clamp keeps the loop
    // within the layout's fixed arrays.
    d.button_count = buttons != nullptr ? std::clamp(count, 0, ZT_DIALOG_CARD_BUTTONS) : 0;
    float right = d.x + d.w - PAD / 2;
    // Placed from the last button leftwards, since only the right edge is known beforehand. With x
    // = 100 and w = 400 the last button ends at 488; if it is 100 wide, the one before it ends at
    // 380.
    for (int i = d.button_count - 1; i >= 0; i--) {
        d.button_w[i] = label_width(buttons[i].label) + BUTTON_PAD;
        d.button_x[i] = right - d.button_w[i];
        right = d.button_x[i] - BUTTON_GAP;
    }
    return d;
}

void zt_dialog_card_draw(zt_editor* editor, zt_draw_list* list, const zt_dialog_card_layout* card,
                         const zt_dialog_card_button* buttons, const char* title, const char* text,
                         const char* name) {
    const zt_widgets_table* ui = zt_widgets();
    // The shadow is not required here, as it is tested where it is used. The buttons array is not
    // tested either: it must hold at least the layout's button_count entries.
    if (editor == nullptr || list == nullptr || card == nullptr || ui->fill_rect == nullptr ||
        ui->round_rect == nullptr || ui->text_styled == nullptr || ui->text_width == nullptr) {
        return;
    }
    const zt_dialog_card_layout& d = *card;
    const zt_theme& theme = zt_theme_of(editor);
    const zt_widget_color& scrim = theme.scrim;
    const zt_widget_color& surface = theme.surface;
    const zt_widget_color& ink = theme.text;
    ui->fill_rect(list, 0, 0, static_cast<float>(editor->window_w), static_cast<float>(editor->window_h), scrim.r,
                  scrim.g, scrim.b, scrim.a);
    if (ui->shadow != nullptr) ui->shadow(list, d.x, d.y, d.w, d.h, 12, 3);
    ui->round_rect(list, d.x, d.y, d.w, d.h, 12, surface.r, surface.g, surface.b, surface.a);
    // Cuts a long title or text at the inner padding. It must be lifted before the buttons are
    // drawn, because they reach to PAD / 2 from the card's edge, outside this clip.
    zt_draw_set_clip(list, d.x + PAD, d.y, d.w - 2 * PAD, d.h);
    ui->text_styled(list, d.x + PAD, d.y + PAD + 10, title, ink.r, ink.g, ink.b, 1, TITLE_SIZE, 1);
    ui->text_styled(list, d.x + PAD, d.y + PAD + 40, text, ink.r, ink.g, ink.b, 1, TEXT_SIZE, 0);
    zt_draw_reset_clip(list);
    const float px = editor->pointer_x;
    const float py = editor->pointer_y;
    for (int i = 0; i < d.button_count; i++) {
        // The color field is a pointer to a member of zt_theme, resolved here against the editor's
        // current theme, so one button array serves every theme.
        zt_ui_draw_button(list, buttons[i].style, buttons[i].label, d.button_x[i], d.button_y, d.button_w[i],
                          d.button_h, 0, theme.*buttons[i].color,
                          inside(px, py, d.button_x[i], d.button_y, d.button_w[i], d.button_h), theme);
    }

    zt_a11y_tree* tree = zt_editor_a11y(editor);
    zt_a11y_open_node(tree, ZT_ROLE_DIALOG, name, d.x, d.y, d.w, d.h);
    for (int i = 0; i < d.button_count; i++) {
        const int node =
            zt_a11y_add_node(tree, ZT_ROLE_BUTTON, buttons[i].label, d.button_x[i], d.button_y, d.button_w[i], d.button_h);
        zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
        if (i == d.button_count - 1) zt_a11y_set_states(tree, node, ZT_A11Y_FOCUSED);  // Enter answers with it
    }
    zt_a11y_close_node(tree);
}

// A press on the card's body and one on the scrim both give -1; the result does not tell them
// apart.
int zt_dialog_card_button_at(const zt_dialog_card_layout* card, float x, float y) {
    if (card == nullptr) return -1;
    for (int i = 0; i < card->button_count; i++) {
        if (inside(x, y, card->button_x[i], card->button_y, card->button_w[i], card->button_h)) return i;
    }
    return -1;
}

}  // extern "C"
