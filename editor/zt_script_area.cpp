// Script area drawing. The canvas content is not drawn yet.
#include "zt_script_area.h"

extern "C" {

void zt_panel_draw_scripts(zt_editor*, zt_draw_list*) {}

void zt_scripts_draw_area(zt_editor*, zt_draw_list*) {}

}  // extern "C"
