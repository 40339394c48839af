// Image tab glue: the handlers of the "Imagem" row of the tab-kind table,
// forwarding the tab's events to the image editor hooks.
#pragma once

struct zt_editor;
struct zt_draw_list;
struct zt_tab;

extern "C" {

// Gives a new image tab's document its first size (the ensure-document hook).
void zt_image_tab_init(zt_editor* editor, zt_tab* tab);
void zt_image_tab_draw(zt_editor* editor, zt_draw_list* list);
void zt_image_tab_pointer_down(zt_editor* editor, float x, float y);
// Handled only while a stroke or drag is in progress.
bool zt_image_tab_pointer_up(zt_editor* editor, float x, float y);
// Forwarded only while a stroke or drag is in progress and the pointer moved.
bool zt_image_tab_pointer_move(zt_editor* editor, float x, float y);
// Handled only while a floating selection exists (Backspace, Delete, Escape).
bool zt_image_tab_key(zt_editor* editor, int key, bool ctrl);
// Always handled: the wheel's vertical direction goes to the image editor.
bool zt_image_tab_wheel(zt_editor* editor, float x, float y, double dx, double dy);
// The kind's icon on the tab chip.
void zt_image_tab_icon(zt_editor* editor, zt_draw_list* list, float x, float y);

}  // extern "C"
