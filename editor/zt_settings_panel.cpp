// The settings panel. Not built yet: nothing opens.
#include "zt_settings_panel.h"

extern "C" {

void zt_settingspanel_open(zt_editor*) {}

}  // extern "C"
