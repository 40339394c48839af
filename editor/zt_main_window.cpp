// Main window drawing. The interface is not drawn yet: the hook hands out no list.
#include "zt_main_window.h"

extern "C" {

bool zt_editor_draw(zt_block*, zt_runtime_context*, zt_draw_list**) { return false; }

}  // extern "C"
