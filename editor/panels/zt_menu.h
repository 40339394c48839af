// The main menu, the new-tab menu and the scripts panel's popup layer.
#pragma once

#include "zt_rect.h"

struct zt_editor;
struct zt_draw_list;

// The main menu's actions, in the order of the top bar's entries: entry e
// runs action e.
enum zt_main_action : int {
    ZT_MAIN_OPEN_PROJECT = 0,  // "Abrir": the path prompt to open a project
    ZT_MAIN_SAVE_PROJECT = 1,  // "Salvar": the path prompt to save the project
    ZT_MAIN_EXPORT = 2,        // "Exportar": the export submenu
    ZT_MAIN_LIBRARIES = 3,     // "Bibliotecas": the library chooser (Ctrl+L)
    ZT_MAIN_LOAD_LIBRARY = 4,  // "Carregar library...": the path prompt for a module (Ctrl+O)
    ZT_MAIN_SETTINGS = 5,      // "Config": the settings panel
    ZT_MAIN_ACTIONS = 6,
};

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

// Runs main-menu action `entry` (a zt_main_action; other values do nothing).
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
