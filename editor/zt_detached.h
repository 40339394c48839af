// Detached panels and tab windows: further windows run by the same frame loop.
#pragma once

struct zt_block;
struct zt_runtime_context;
struct zt_draw_list;
struct zt_editor;

extern "C" {

// The draw hook of "Editor.Area".
bool zt_editor_area_draw(zt_block* block, zt_runtime_context* runtime, zt_draw_list** out);
void zt_panel_redock(zt_editor* editor, int panel);

}  // extern "C"
