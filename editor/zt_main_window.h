// Main window drawing: panels, the top bar, floating things, overlays and
// toasts, with the accessibility tree rebuilt in the same pass.
#pragma once

struct zt_block;
struct zt_runtime_context;
struct zt_draw_list;

extern "C" {

// The draw hook of "Editor.Scene".
bool zt_editor_draw(zt_block* block, zt_runtime_context* runtime, zt_draw_list** out);

}  // extern "C"
