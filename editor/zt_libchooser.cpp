// The library chooser. Library files are not loaded from the editor yet.
#include "zt_libchooser.h"

extern "C" {

void zt_libchooser_load_path(zt_editor*, const char*) {}
void zt_libchooser_open(zt_editor*) {}

}  // extern "C"
