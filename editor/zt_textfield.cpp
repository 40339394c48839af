// Text fields. No field is active yet, so there is no selection to act on.
#include "zt_textfield.h"

extern "C" {

int zt_textfield_selection_press(zt_editor*, float, float, float) { return ZT_SELECTION_NONE; }
bool zt_textfield_text_at(zt_editor*, float, float) { return false; }
void zt_textfield_selection_follow(zt_editor*, float, float) {}
void zt_textfield_select_word(zt_editor*, float, float) {}
void zt_textfield_start_selection_drag(zt_editor*, int) {}
bool zt_textfield_selection_drag_active(zt_editor*) { return false; }
void zt_textfield_end_selection_drag(zt_editor*) {}

}  // extern "C"
