// Detached windows. Panels cannot be detached yet, so nothing is drawn or docked.
#include "zt_detached.h"

extern "C" {

bool zt_editor_area_draw(zt_block*, zt_runtime_context*, zt_draw_list**) { return false; }
void zt_panel_redock(zt_editor*, int) {}

}  // extern "C"
