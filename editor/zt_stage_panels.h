// The stage and output panels: the stage with its run and stop buttons, the
// variables and the console.
#pragma once

struct zt_editor;
struct zt_draw_list;

extern "C" {

// Draw functions of the panel table.
void zt_panel_draw_stage(zt_editor* editor, zt_draw_list* list);
void zt_panel_draw_output(zt_editor* editor, zt_draw_list* list);

}  // extern "C"
