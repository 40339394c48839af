// The canvas context menu, the main menu and the new-tab menu.
#pragma once

struct zt_editor;

extern "C" {

void zt_menu_open_context(zt_editor* editor, float x, float y);
void zt_menu_open_new_tab(zt_editor* editor);

}  // extern "C"
