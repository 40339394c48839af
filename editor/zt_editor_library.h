// The editor library "zentro-editor": the port, stage, scene and area block
// types, and the editor bundle with the module hook tables.
#pragma once

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;
struct zt_block;
struct zt_draw_list;
struct zt_editor;

extern "C" {

const zt_library_descriptor* zt_editor_descriptor(void);
bool zt_editor_bundle_install(zt_editor* editor);
int zt_editor_bundle_poll(void);
void zt_editor_path_chosen(zt_editor* editor, int purpose, const char* path);
// False when nothing took the text.
bool zt_editor_type_text(zt_editor* editor, const char* text);
void zt_editor_press_key(zt_editor* editor, int key);

}  // extern "C"
