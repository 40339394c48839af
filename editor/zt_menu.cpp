// Menus. No menu exists yet, so none opens.
#include "zt_menu.h"

extern "C" {

void zt_menu_open_context(zt_editor*, float, float) {}
void zt_menu_open_new_tab(zt_editor*) {}

void zt_panel_draw_scripts_popups(zt_editor*, zt_draw_list*) {}

}  // extern "C"
