// The settings panel: edits, adds and exports settings.
#pragma once

struct zt_editor;

extern "C" {

void zt_settingspanel_open(zt_editor* editor);

}  // extern "C"
