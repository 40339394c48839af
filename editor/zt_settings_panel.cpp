// The settings panel. Not built yet: nothing opens.
#include "zt_settings_panel.h"

extern "C" {

void zt_settingspanel_open(zt_editor*) {}

bool zt_settingspanel_is_open(zt_editor*) { return false; }
void zt_settingspanel_draw(zt_editor*, zt_draw_list*) {}
bool zt_settingspanel_pointer(zt_editor*, float, float) { return false; }
bool zt_settingspanel_key(zt_editor*, int, bool) { return false; }
bool zt_settingspanel_text(zt_editor*, const char*) { return false; }
void zt_settingspanel_wheel(zt_editor*, float) {}

}  // extern "C"
