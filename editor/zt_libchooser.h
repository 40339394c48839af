// The library chooser: lists, searches and loads block libraries.
#pragma once

struct zt_editor;
struct zt_draw_list;

extern "C" {

void zt_libchooser_load_path(zt_editor* editor, const char* path);
void zt_libchooser_open(zt_editor* editor);

// Handlers of its overlay row.
bool zt_libchooser_is_open(zt_editor* editor);
void zt_libchooser_draw(zt_editor* editor, zt_draw_list* list);
bool zt_libchooser_pointer(zt_editor* editor, float x, float y);
bool zt_libchooser_key(zt_editor* editor, int key, bool ctrl);
bool zt_libchooser_text(zt_editor* editor, const char* text);
void zt_libchooser_wheel(zt_editor* editor, float steps);

}  // extern "C"
