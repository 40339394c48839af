// The main menu, the new-tab menu and the scripts panel's popup layer.
#pragma once

#include "zt_rect.h"

struct zt_editor;
struct zt_draw_list;

// Rows of the new-tab menu, top to bottom, one per kind of tab it makes.
enum zt_new_tab_row : int {
    ZT_NEW_TAB_BLUEPRINT = 0,   // "Blueprint": a block tab
    ZT_NEW_TAB_USER_BLOCK = 1,  // "Novo bloco": the make-a-block dialog, whose block gets a definition tab
    ZT_NEW_TAB_IMAGE = 2,       // "Edição de Imagem": an image tab
    ZT_NEW_TAB_CODE = 3,        // "Editor de Código": a code tab with an empty C text
    ZT_NEW_TAB_ROWS = 4,
};

extern "C" {

void zt_menu_open_new_tab(zt_editor* editor);
// The popups over the scripts panel (context menu, new-tab menu) in a panel window.
void zt_panel_draw_scripts_popups(zt_editor* editor, zt_draw_list* list);

// Runs the action of the main menu's entry (a top-bar entry, ZT_TOPBAR_*;
// other values do nothing): the actions table's row that offers it.
void zt_menu_main_action(zt_editor* editor, int entry);
// Carries out a row of the new-tab menu (a zt_new_tab_row; other values do nothing).
void zt_menu_new_tab_row(zt_editor* editor, int row);
void zt_menu_draw_new_tab(zt_editor* editor, zt_draw_list* list);
// The new-tab menu's card below the "+": where it is drawn and what it covers.
zt_rect zt_menu_new_tab_rect(zt_editor* editor);
// Row r of the new-tab menu below the "+": where it is drawn, named, hovered
// and pressed.
zt_rect zt_menu_new_tab_row_rect(zt_editor* editor, int row);
// The new-tab menu's row under the point, or -1.
int zt_menu_new_tab_row_at(zt_editor* editor, float x, float y);

}  // extern "C"
