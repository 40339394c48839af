// The library chooser: lists, searches and loads block libraries.
#pragma once

struct zt_editor;

extern "C" {

void zt_libchooser_load_path(zt_editor* editor, const char* path);
void zt_libchooser_open(zt_editor* editor);

}  // extern "C"
