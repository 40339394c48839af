// The question asked before a tab that holds work is closed: what counts as
// work, the dialog's layout (shared by its drawing and its press), drawing,
// press and keys.
#include "zt_tab_close_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zt_a11y.h"
#include "zt_buttons.h"
#include "zt_draw_list.h"
#include "zt_editor.h"
#include "zt_keys.h"
#include "zt_main_window.h"
#include "zt_ui_colors.h"
#include "zt_utf8.h"
#include "zt_widgets.h"

namespace {

constexpr float CARD_W = 460.0f;
constexpr float CARD_H = 156.0f;
constexpr float MARGIN = 16.0f;
constexpr float PAD = 24.0f;
constexpr float BUTTON_H = 40.0f;
constexpr float BUTTON_GAP = 8.0f;
constexpr float BUTTON_PAD = 48.0f;  // a button's width beyond its label
constexpr float LABEL_SIZE = 14.0f;
constexpr float TITLE_SIZE = 16.0f;
constexpr float TEXT_SIZE = 14.0f;
constexpr float SCRIM = 0.32f;
constexpr const char* FORGET = "O que não foi salvo se perde.";

// Where the card and its two buttons lie in the main window.
struct dialog_layout {
    float x, y, w, h;
    float close_x, cancel_x, button_y;
    float close_w, cancel_w;
};

float label_width(const char* label) {
    const zt_widgets_table* ui = zt_widgets();
    return ui->text_width != nullptr ? ui->text_width(label, LABEL_SIZE) * 1.04f : 0.0f;
}

dialog_layout layout_of(const zt_editor* editor) {
    dialog_layout d{};
    const float window_w = static_cast<float>(editor->window_w);
    const float window_h = static_cast<float>(editor->window_h);
    d.w = std::max(std::min(CARD_W, window_w - 2 * MARGIN), 0.0f);
    d.h = CARD_H;
    d.x = (window_w - d.w) / 2;
    d.y = std::max((window_h - d.h) / 2, 0.0f);
    d.close_w = label_width("Fechar") + BUTTON_PAD;
    d.cancel_w = label_width("Cancelar") + BUTTON_PAD;
    d.button_y = d.y + d.h - PAD / 2 - BUTTON_H;
    d.close_x = d.x + d.w - PAD / 2 - d.close_w;
    d.cancel_x = d.close_x - BUTTON_GAP - d.cancel_w;
    return d;
}

bool inside(float px, float py, float x, float y, float w, float h) {
    return px >= x && px < x + w && py >= y && py < y + h;
}

bool is_live(const zt_block_store& store) {
    for (int i = 0; i < store.slot_count; i++) {
        if (store.blocks[i].in_use) return true;
    }
    return false;
}

}  // namespace

extern "C" {

bool zt_tab_holds_work(const zt_tab* tab) {
    if (tab == nullptr) return false;
    switch (tab->kind) {
        case ZT_TAB_CODE: return tab->code.text != nullptr && tab->code.length > 0;
        case ZT_TAB_IMAGE: return tab->image_document.undo_count > 0;
        default: return is_live(tab->store);
    }
}

void zt_tab_close_asking(zt_editor* editor, int t) {
    if (editor == nullptr || editor->tab_count < 2 || t < 0 || t >= editor->tab_count) return;
    if (!zt_tab_holds_work(&editor->tabs[t])) {
        zt_tab_close(editor, t);
        return;
    }
    zt_tab_close_dialog& dialog = editor->close_dialog;
    dialog.open = 1;
    dialog.tab = t;
    std::memcpy(dialog.name, editor->tabs[t].name, sizeof dialog.name);
    dialog.name[sizeof dialog.name - 1] = '\0';
}

}  // extern "C"

namespace {

// Answers the open dialog: true closes its tab (when it is still there and
// not the last one), false keeps it; the dialog closes either way.
void zt_tab_close_dialog_answer(zt_editor* editor, bool close) {
    if (editor == nullptr || !editor->close_dialog.open) return;
    zt_tab_close_dialog& dialog = editor->close_dialog;
    dialog.open = 0;
    const int t = dialog.tab;
    dialog.tab = -1;
    // The tab may have moved or gone while the question was open.
    if (!close || t < 0 || t >= editor->tab_count || std::strcmp(editor->tabs[t].name, dialog.name) != 0) return;
    zt_tab_close(editor, t);
}

}  // namespace

extern "C" {

bool zt_tab_close_dialog_is_open(zt_editor* editor) { return editor != nullptr && editor->close_dialog.open != 0; }

void zt_tab_close_dialog_draw(zt_editor* editor, zt_draw_list* list) {
    const zt_widgets_table* ui = zt_widgets();
    if (editor == nullptr || list == nullptr || ui->fill_rect == nullptr || ui->round_rect == nullptr ||
        ui->text_styled == nullptr || ui->text_width == nullptr) {
        return;
    }
    const dialog_layout d = layout_of(editor);
    char title[ZT_TAB_NAME_SIZE + 32];
    zt_utf8_format(title, sizeof title, "Fechar a aba %s?", editor->close_dialog.name);
    char question[sizeof title + 48];
    zt_utf8_format(question, sizeof question, "%s %s", title, FORGET);

    ui->fill_rect(list, 0, 0, static_cast<float>(editor->window_w), static_cast<float>(editor->window_h), 0, 0, 0,
                  SCRIM);
    if (ui->shadow != nullptr) ui->shadow(list, d.x, d.y, d.w, d.h, 12, 3);
    ui->round_rect(list, d.x, d.y, d.w, d.h, 12, 1, 1, 1, 1);
    zt_draw_set_clip(list, d.x + PAD, d.y, d.w - 2 * PAD, d.h);
    ui->text_styled(list, d.x + PAD, d.y + PAD + 10, title, ZT_UI_INK.r, ZT_UI_INK.g, ZT_UI_INK.b, 1, TITLE_SIZE, 1);
    ui->text_styled(list, d.x + PAD, d.y + PAD + 40, FORGET, ZT_UI_INK.r, ZT_UI_INK.g, ZT_UI_INK.b, 1, TEXT_SIZE, 0);
    zt_draw_reset_clip(list);
    const float px = editor->pointer_x;
    const float py = editor->pointer_y;
    zt_ui_draw_button(list, ZT_BUTTON_TEXT, "Cancelar", d.cancel_x, d.button_y, d.cancel_w, BUTTON_H, 0, ZT_UI_ACCENT,
                      inside(px, py, d.cancel_x, d.button_y, d.cancel_w, BUTTON_H));
    zt_ui_draw_button(list, ZT_BUTTON_FILLED, "Fechar", d.close_x, d.button_y, d.close_w, BUTTON_H, 0,
                      ZT_UI_STOP_RED, inside(px, py, d.close_x, d.button_y, d.close_w, BUTTON_H));

    zt_a11y_tree* tree = zt_editor_a11y(editor);
    zt_a11y_open_node(tree, ZT_ROLE_DIALOG, question, d.x, d.y, d.w, d.h);
    int node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Cancelar", d.cancel_x, d.button_y, d.cancel_w, BUTTON_H);
    zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
    node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Fechar", d.close_x, d.button_y, d.close_w, BUTTON_H);
    zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
    zt_a11y_set_states(tree, node, ZT_A11Y_FOCUSED);  // Enter answers with it
    zt_a11y_close_node(tree);
}

bool zt_tab_close_dialog_pointer(zt_editor* editor, float x, float y) {
    if (!zt_tab_close_dialog_is_open(editor)) return false;
    const dialog_layout d = layout_of(editor);
    if (inside(x, y, d.close_x, d.button_y, d.close_w, BUTTON_H)) zt_tab_close_dialog_answer(editor, true);
    else if (inside(x, y, d.cancel_x, d.button_y, d.cancel_w, BUTTON_H)) zt_tab_close_dialog_answer(editor, false);
    return true;
}

bool zt_tab_close_dialog_key(zt_editor* editor, int key, bool) {
    if (!zt_tab_close_dialog_is_open(editor)) return false;
    if (key == ZT_KEY_ENTER) zt_tab_close_dialog_answer(editor, true);
    else if (key == ZT_KEY_ESCAPE) zt_tab_close_dialog_answer(editor, false);
    return true;
}

}  // extern "C"
