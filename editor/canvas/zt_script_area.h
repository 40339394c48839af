// Script area drawing: the scripts panel's canvas with its grid, groups, stacks,
// drop previews and the result bubble.
#pragma once

struct zt_editor;
struct zt_draw_list;

extern "C" {

// The content of the current tab (also drawn by tab windows).
void zt_scripts_draw_area(zt_editor* editor, zt_draw_list* list);

}  // extern "C"
