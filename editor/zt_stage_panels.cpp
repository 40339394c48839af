// The stage and output panels. Not drawn yet.
#include "zt_stage_panels.h"

extern "C" {

void zt_panel_draw_stage(zt_editor*, zt_draw_list*) {}

void zt_panel_draw_output(zt_editor*, zt_draw_list*) {}

}  // extern "C"
