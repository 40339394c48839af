// The painting tools: presses, drags and releases on the canvas.
#include "zt_imgedit_tools.h"

extern "C" {

const char* zt_imgedit_tool_name(int) { return ""; }
unsigned zt_imgedit_tool_icon(int) { return 0; }
void zt_imgedit_stamp_line(zt_imgedit_document*, int, int, int, int, int, int, int, int) {}
void zt_imgedit_flood_fill(zt_imgedit_document*, int, int) {}
bool zt_imgedit_pick_color(zt_editor*, zt_imgedit_document*, int, int) { return false; }
void zt_imgedit_clear_layer(zt_imgedit_document*) {}
void zt_imgedit_tool_press(zt_editor*, zt_imgedit_document*, const zt_imgedit_canvas_point*) {}
void zt_imgedit_tool_drag(zt_editor*, zt_imgedit_document*, const zt_imgedit_canvas_point*) {}
void zt_imgedit_tool_release(zt_editor*, zt_imgedit_document*, const zt_imgedit_canvas_point*) {}

}  // extern "C"
