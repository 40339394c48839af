// The scratchblocks preview. Not built yet: nothing opens.
#include "zt_scratchblocks_preview.h"

extern "C" {

void zt_scratchblocks_open_preview(zt_editor*) {}

bool zt_sbpreview_is_open(zt_editor*) { return false; }
void zt_sbpreview_draw(zt_editor*, zt_draw_list*) {}
bool zt_sbpreview_pointer(zt_editor*, float, float) { return false; }
bool zt_sbpreview_key(zt_editor*, int, bool) { return false; }
void zt_sbpreview_wheel(zt_editor*, float) {}

}  // extern "C"
