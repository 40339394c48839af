// The settings panel ("Configurações"): lists, edits, adds and deletes
// settings and saves them as the settings CSV file.
#pragma once

struct zt_editor;
struct zt_draw_list;

extern "C" {

void zt_settingspanel_open(zt_editor* editor);
// Saves the settings CSV (header key "arquivo_config" holding the path) at path,
// or at the panel's path when path is NULL or empty; the outcome goes to the
// status line. True when the file was written.
bool zt_settingspanel_save(zt_editor* editor, const char* path);

// Handlers of its overlay row.
bool zt_settingspanel_is_open(zt_editor* editor);
void zt_settingspanel_draw(zt_editor* editor, zt_draw_list* list);
bool zt_settingspanel_pointer(zt_editor* editor, float x, float y);
bool zt_settingspanel_key(zt_editor* editor, int key, bool ctrl);
bool zt_settingspanel_text(zt_editor* editor, const char* text);
void zt_settingspanel_wheel(zt_editor* editor, float steps);
// Scrolls the rows forward by `change` pixels at once, within their range
// (nothing while closed); answers how far they moved.
float zt_settingspanel_scroll_by(zt_editor* editor, float change);

}  // extern "C"
