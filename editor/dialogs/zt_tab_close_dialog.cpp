// The question asked before a tab that holds work is closed or filled from a
// file, and before a save writes over a project file changed on disk: what
// counts as work, the dialog's card and its two answers, press and keys.
#include "zt_tab_close_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "zt_a11y.h"
#include "zt_buttons.h"
#include "zt_commands.h"
#include "zt_dialog_card.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_key_bindings.h"
#include "zt_project_stamp.h"
#include "zt_theme.h"
#include "zt_utf8.h"
#include "zt_widgets.h"

namespace {

constexpr float CARD_W = 460.0f;
constexpr const char* FORGET = "O que não foi salvo se perde.";
constexpr const char* OVERWRITE = "Outro programa gravou nele; o que ele gravou se perde.";

// The card's two buttons, left to right: the answer that goes on last, at the
// right edge, per purpose.
enum answer { ANSWER_CANCEL, ANSWER_YES };
const zt_dialog_card_button CLOSE_BUTTONS[] = {{"Cancelar", ZT_BUTTON_TEXT, &zt_theme::accent},
                                               {"Fechar", ZT_BUTTON_FILLED, &zt_theme::danger}};
const zt_dialog_card_button OPEN_BUTTONS[] = {{"Cancelar", ZT_BUTTON_TEXT, &zt_theme::accent},
                                              {"Abrir", ZT_BUTTON_FILLED, &zt_theme::danger}};
const zt_dialog_card_button SAVE_BUTTONS[] = {{"Cancelar", ZT_BUTTON_TEXT, &zt_theme::accent},
                                              {"Salvar por cima", ZT_BUTTON_FILLED, &zt_theme::danger}};

const zt_dialog_card_button* buttons_of(const zt_editor* editor) {
    switch (editor->close_dialog.purpose) {
        case ZT_QUESTION_OPEN_INTO_TAB: return OPEN_BUTTONS;
        case ZT_QUESTION_SAVE_OVER_CHANGED: return SAVE_BUTTONS;
        default: return CLOSE_BUTTONS;
    }
}

zt_dialog_card_layout layout_of(const zt_editor* editor) {
    return zt_dialog_card_layout_of(editor, CARD_W, buttons_of(editor), 2);
}

// The last part of a path, as the question names the file.
const char* file_name_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr && slash[1] != '\0' ? slash + 1 : path;
}

// Opens the question about tab t for a purpose, keeping the path the answer
// goes on with; false (and the status says why) when the path does not fit.
bool ask(zt_editor* editor, int purpose, int t, int prompt_kind, const char* path) {
    zt_tab_close_dialog& dialog = editor->close_dialog;
    if (path != nullptr && std::strlen(path) >= sizeof dialog.path) {
        zt_editor_set_status(editor, false, "Caminho longo demais (%zu bytes; o limite é %zu)", std::strlen(path),
                             sizeof dialog.path - 1);
        return false;
    }
    dialog.open = 1;
    dialog.purpose = purpose;
    dialog.tab = t;
    dialog.prompt_kind = prompt_kind;
    zt_utf8_copy(dialog.path, sizeof dialog.path, path != nullptr ? path : "");
    if (t >= 0 && t < editor->tab_count) {
        std::memcpy(dialog.name, editor->tabs[t].name, sizeof dialog.name);
        dialog.name[sizeof dialog.name - 1] = '\0';
    } else {
        dialog.name[0] = '\0';
    }
    return true;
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
    ask(editor, ZT_QUESTION_CLOSE_TAB, t, 0, nullptr);
}

bool zt_question_open_into_tab(zt_editor* editor, int prompt_kind, const char* path) {
    if (editor == nullptr || path == nullptr) return false;
    const int t = editor->current_tab;
    if (t < 0 || t >= editor->tab_count || !zt_tab_holds_work(&editor->tabs[t])) return false;
    // A path too long to keep opens nothing either: the status says why.
    ask(editor, ZT_QUESTION_OPEN_INTO_TAB, t, prompt_kind, path);
    return true;
}

bool zt_question_save_over_changed(zt_editor* editor, int prompt_kind, const char* path) {
    if (editor == nullptr || !zt_project_changed_on_disk(editor, path)) return false;
    ask(editor, ZT_QUESTION_SAVE_OVER_CHANGED, -1, prompt_kind, path);
    return true;
}

}  // extern "C"

namespace {

// Answers the open dialog: yes goes on with what it asked about (when its tab
// is still there, not moved or renamed), no keeps everything; the dialog
// closes either way.
void zt_tab_close_dialog_answer(zt_editor* editor, bool yes) {
    if (editor == nullptr || !editor->close_dialog.open) return;
    zt_tab_close_dialog& dialog = editor->close_dialog;
    dialog.open = 0;
    const int t = dialog.tab;
    dialog.tab = -1;
    if (!yes) return;
    if (dialog.purpose == ZT_QUESTION_SAVE_OVER_CHANGED) {
        zt_project_save_over(editor, dialog.prompt_kind, dialog.path);
        return;
    }
    // The tab may have moved or gone while the question was open.
    if (t < 0 || t >= editor->tab_count || std::strcmp(editor->tabs[t].name, dialog.name) != 0) return;
    if (dialog.purpose == ZT_QUESTION_OPEN_INTO_TAB) {
        // The file goes into the tab it was asked for, and only while that tab is the current one.
        if (editor->current_tab == t) zt_project_open_into_tab(editor, dialog.prompt_kind, dialog.path);
        return;
    }
    zt_tab_close(editor, t);
}

}  // namespace

extern "C" {

bool zt_tab_close_dialog_is_open(zt_editor* editor) { return editor != nullptr && editor->close_dialog.open != 0; }

void zt_tab_close_dialog_draw(zt_editor* editor, zt_draw_list* list) {
    if (editor == nullptr) return;
    const zt_tab_close_dialog& dialog = editor->close_dialog;
    char title[ZT_NAME_SIZE + 160];
    const char* detail = FORGET;
    switch (dialog.purpose) {
        case ZT_QUESTION_OPEN_INTO_TAB:
            zt_utf8_format(title, sizeof title, "Abrir %.100s no lugar da aba %s?", file_name_of(dialog.path),
                           dialog.name);
            break;
        case ZT_QUESTION_SAVE_OVER_CHANGED:
            zt_utf8_format(title, sizeof title, "%.100s mudou no disco. Salvar por cima?", file_name_of(dialog.path));
            detail = OVERWRITE;
            break;
        default: zt_utf8_format(title, sizeof title, "Fechar a aba %s?", dialog.name); break;
    }
    char question[sizeof title + 128];
    zt_utf8_format(question, sizeof question, "%s %s", title, detail);
    const zt_dialog_card_layout card = layout_of(editor);
    zt_dialog_card_draw(editor, list, &card, buttons_of(editor), title, detail, question);
}

bool zt_tab_close_dialog_pointer(zt_editor* editor, float x, float y) {
    if (!zt_tab_close_dialog_is_open(editor)) return false;
    const zt_dialog_card_layout card = layout_of(editor);
    const int answer = zt_dialog_card_button_at(&card, x, y);
    if (answer == ANSWER_YES) zt_tab_close_dialog_answer(editor, true);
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
