// Panel layout: the split tree of the editor's panels, their rectangles and the saved layout.
#pragma once

struct zt_editor;

extern "C" {

void zt_panel_default_layout(zt_editor* editor);
void zt_panel_load_layout(zt_editor* editor);
void zt_panel_save_layout(zt_editor* editor);
void zt_panel_relayout(zt_editor* editor);
void zt_panel_swap(zt_editor* editor, int panel_a, int panel_b);

}  // extern "C"
