// The question asked before a tab that holds work is closed or filled from a
// file, and before a save writes over a project file that changed on disk: a
// modal dialog of the overlay table with "Cancelar" and the answer that goes
// on, and the rule for what counts as work in a tab.
#pragma once

#include <cstdint>

#include "zt_tabs.h"

struct zt_editor;
struct zt_draw_list;

// What the question asks before: closing a tab, opening a file into a tab
// that holds work (the file replaces it), or saving the project over its file
// that changed on disk since it was opened or saved here.
inline constexpr int ZT_QUESTION_CLOSE_TAB = 0;
inline constexpr int ZT_QUESTION_OPEN_INTO_TAB = 1;
inline constexpr int ZT_QUESTION_SAVE_OVER_CHANGED = 2;
inline constexpr int ZT_QUESTION_PATH_SIZE = 1024;

// The dialog's state in the editor: open while it asks about `tab`, whose
// name it keeps so that an answer never closes or fills another tab; for an
// open or a save, the path prompt's kind and the path the answer goes on with.
struct zt_tab_close_dialog {
    uint8_t open;
    int tab;
    char name[ZT_NAME_SIZE];
    int purpose;  // ZT_QUESTION_*
    int prompt_kind;
    char path[ZT_QUESTION_PATH_SIZE];
};

extern "C" {

// True when closing the tab (or opening a file into it) would lose something,
// as its kind's row says: a block tab with any block, a code tab with text its
// file does not hold as it is, an image tab with painting.
bool zt_tab_holds_work(const zt_tab* tab);
// The close button of tab t: a tab that holds work asks first (the dialog
// opens); any other tab closes at once (`zt_tab_close`).
void zt_tab_close_asking(zt_editor* editor, int t);

// A file chosen to open into the current tab (prompt kind ZT_PROMPT_OPEN_CODE
// or ZT_PROMPT_OPEN_IMAGE): true when the tab holds work and the question
// opened instead ("Abrir" goes on with the open, "Cancelar" keeps the tab);
// false when nothing would be lost and the caller opens at once.
bool zt_question_open_into_tab(zt_editor* editor, int prompt_kind, const char* path);
// A project save to path (prompt kind ZT_PROMPT_SAVE_PROJECT or
// ZT_PROMPT_SAVE_PROJECT_AND_QUIT): true when path is the project's file and it
// changed on disk since it was opened or saved here, and the question opened
// instead ("Salvar por cima" saves, "Cancelar" writes nothing).
bool zt_question_save_over_changed(zt_editor* editor, int prompt_kind, const char* path);

// Overlay table row "fechar aba" (every purpose of the question).
bool zt_tab_close_dialog_is_open(zt_editor* editor);
void zt_tab_close_dialog_draw(zt_editor* editor, zt_draw_list* list);
// "Fechar" (or "Abrir", "Salvar por cima") answers yes, "Cancelar" keeps
// things as they are; a press elsewhere does nothing.
bool zt_tab_close_dialog_pointer(zt_editor* editor, float x, float y);
// Enter answers yes, Escape keeps things as they are; every other key is swallowed.
bool zt_tab_close_dialog_key(zt_editor* editor, int key, bool ctrl);

}  // extern "C"
