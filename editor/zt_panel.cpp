// Panel layout: the split tree of the editor's panels, their rectangles and the saved layout.
#include "zt_panel.h"

extern "C" {

void zt_panel_default_layout(zt_editor*) {}

void zt_panel_load_layout(zt_editor*) {}

void zt_panel_save_layout(zt_editor*) {}

void zt_panel_relayout(zt_editor*) {}

void zt_panel_swap(zt_editor*, int, int) {}

}  // extern "C"
