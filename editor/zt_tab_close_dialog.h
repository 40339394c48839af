// The question asked before a tab that holds work is closed: a modal dialog
// of the overlay table with "Fechar" and "Cancelar", and the rule for what
// counts as work in a tab.
#pragma once

#include <cstdint>

#include "zt_tabs.h"

struct zt_editor;
struct zt_draw_list;

// The dialog's state in the editor: open while it asks about `tab`, whose
// name it keeps so that an answer never closes another tab.
struct zt_tab_close_dialog {
    uint8_t open;
    int tab;
    char name[ZT_NAME_SIZE];
};

extern "C" {

// True when closing the tab would lose something, as its kind's row says: a
// block tab with any block, a code tab with any text, an image tab with painting.
bool zt_tab_holds_work(const zt_tab* tab);
// The close button of tab t: a tab that holds work asks first (the dialog
// opens); any other tab closes at once (`zt_tab_close`).
void zt_tab_close_asking(zt_editor* editor, int t);

// Overlay table row "fechar aba".
bool zt_tab_close_dialog_is_open(zt_editor* editor);
void zt_tab_close_dialog_draw(zt_editor* editor, zt_draw_list* list);
// "Fechar" closes, "Cancelar" keeps the tab; a press elsewhere does nothing.
bool zt_tab_close_dialog_pointer(zt_editor* editor, float x, float y);
// Enter closes, Escape keeps the tab; every other key is swallowed.
bool zt_tab_close_dialog_key(zt_editor* editor, int key, bool ctrl);

}  // extern "C"
