// The scratchblocks export preview of a tab.
#pragma once

struct zt_editor;
struct zt_draw_list;

extern "C" {

void zt_scratchblocks_open_preview(zt_editor* editor);

// Handlers of its overlay row.
bool zt_sbpreview_is_open(zt_editor* editor);
void zt_sbpreview_draw(zt_editor* editor, zt_draw_list* list);
bool zt_sbpreview_pointer(zt_editor* editor, float x, float y);
bool zt_sbpreview_key(zt_editor* editor, int key, bool ctrl);
void zt_sbpreview_wheel(zt_editor* editor, float steps);

}  // extern "C"
