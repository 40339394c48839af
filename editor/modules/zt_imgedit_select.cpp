// The floating selection: lift, move, stretch, paste or discard.
#include "zt_imgedit_select.h"

extern "C" {

void zt_imgedit_discard_selection(zt_imgedit_document*) {}
void zt_imgedit_commit_selection(zt_imgedit_document*) {}
void zt_imgedit_discard_tab_selection(zt_tab*) {}
void zt_imgedit_commit_tab_selection(zt_tab*) {}
void zt_imgedit_handle_point(const zt_imgedit_selection*, int, int*, int*) {}
void zt_imgedit_lift_selection(zt_imgedit_document*) {}
void zt_imgedit_selection_press(zt_editor*, zt_imgedit_document*, const zt_imgedit_canvas_point*) {}
void zt_imgedit_selection_drag(zt_imgedit_document*, const zt_imgedit_canvas_point*) {}
void zt_imgedit_selection_release(zt_editor*, zt_imgedit_document*) {}

}  // extern "C"
