// The library chooser. Library files are not loaded from the editor yet.
#include "zt_libchooser.h"

extern "C" {

void zt_libchooser_load_path(zt_editor*, const char*) {}
void zt_libchooser_open(zt_editor*) {}

bool zt_libchooser_is_open(zt_editor*) { return false; }
void zt_libchooser_draw(zt_editor*, zt_draw_list*) {}
bool zt_libchooser_pointer(zt_editor*, float, float) { return false; }
bool zt_libchooser_key(zt_editor*, int, bool) { return false; }
bool zt_libchooser_text(zt_editor*, const char*) { return false; }
void zt_libchooser_wheel(zt_editor*, float) {}

}  // extern "C"
