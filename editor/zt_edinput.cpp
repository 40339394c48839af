// Pointer and keyboard handling. The interface does not take input yet.
#include "zt_edinput.h"

extern "C" {

int zt_edinput_pointer_move(zt_editor*, int, float, float) { return 0; }
void zt_edinput_pointer_down(zt_editor*, float, float) {}
void zt_edinput_pointer_up(zt_editor*, float, float) {}
void zt_edinput_key_down(zt_editor*, int, bool) {}
void zt_edinput_text(zt_editor*, const char*) {}

void zt_panel_update_hover(zt_editor*, float, float) {}

}  // extern "C"
