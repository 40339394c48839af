// The settings panel: edits, adds and exports settings.
#pragma once

struct zt_editor;
struct zt_draw_list;

extern "C" {

void zt_settingspanel_open(zt_editor* editor);

// Handlers of its overlay row.
bool zt_settingspanel_is_open(zt_editor* editor);
void zt_settingspanel_draw(zt_editor* editor, zt_draw_list* list);
bool zt_settingspanel_pointer(zt_editor* editor, float x, float y);
bool zt_settingspanel_key(zt_editor* editor, int key, bool ctrl);
bool zt_settingspanel_text(zt_editor* editor, const char* text);
void zt_settingspanel_wheel(zt_editor* editor, float steps);

}  // extern "C"
