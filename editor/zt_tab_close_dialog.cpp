// The question asked before a tab that holds work is closed: what counts as
// work, the dialog's card and its two answers, press and keys.
#include "zt_tab_close_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "zt_a11y.h"
#include "zt_buttons.h"
#include "zt_dialog_card.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_key_bindings.h"
#include "zt_main_window.h"
#include "zt_ui_colors.h"
#include "zt_utf8.h"
#include "zt_widgets.h"

namespace {

constexpr float CARD_W = 460.0f;
constexpr const char* FORGET = "O que não foi salvo se perde.";

// The card's two buttons, left to right: "Fechar" last, at the right edge.
enum answer { ANSWER_CANCEL, ANSWER_CLOSE };
const zt_dialog_card_button BUTTONS[] = {{"Cancelar", ZT_BUTTON_TEXT, ZT_UI_ACCENT},
                                         {"Fechar", ZT_BUTTON_FILLED, ZT_UI_STOP_RED}};

zt_dialog_card_layout layout_of(const zt_editor* editor) {
    return zt_dialog_card_layout_of(editor, CARD_W, BUTTONS, static_cast<int>(std::size(BUTTONS)));
}

}  // namespace

extern "C" {

bool zt_tab_holds_work(const zt_tab* tab) {
    return tab != nullptr && zt_tab_kind_of(tab)->holds_work(tab);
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
    if (editor == nullptr) return;
    char title[ZT_NAME_SIZE + 32];
    zt_utf8_format(title, sizeof title, "Fechar a aba %s?", editor->close_dialog.name);
    char question[sizeof title + 48];
    zt_utf8_format(question, sizeof question, "%s %s", title, FORGET);
    const zt_dialog_card_layout card = layout_of(editor);
    zt_dialog_card_draw(editor, list, &card, BUTTONS, title, FORGET, question);
}

bool zt_tab_close_dialog_pointer(zt_editor* editor, float x, float y) {
    if (!zt_tab_close_dialog_is_open(editor)) return false;
    const zt_dialog_card_layout card = layout_of(editor);
    const int answer = zt_dialog_card_button_at(&card, x, y);
    if (answer == ANSWER_CLOSE) zt_tab_close_dialog_answer(editor, true);
    else if (answer == ANSWER_CANCEL) zt_tab_close_dialog_answer(editor, false);
    return true;
}

bool zt_tab_close_dialog_key(zt_editor* editor, int key, bool ctrl) {
    if (!zt_tab_close_dialog_is_open(editor)) return false;
    switch (zt_key_action_at(zt_key_where::tab_close_dialog, key, ctrl)) {
        case zt_key_action::confirm: zt_tab_close_dialog_answer(editor, true); break;
        case zt_key_action::cancel: zt_tab_close_dialog_answer(editor, false); break;
        default: break;
    }
    return true;
}

}  // extern "C"
