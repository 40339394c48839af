// Main window drawing: panels, the top bar, floating things, overlays and
// toasts, with the accessibility tree rebuilt in the same pass; the panel
// header controls, declared with the panels (zt_panel.h; the scripts panel's
// tab strip is in zt_tabstrip.h).
//
// The chrome (top bar, overlays, toasts) always fits in the draw list: the
// panels draw into the list with a number of commands held back for it.
#pragma once

#include "zt_tabstrip.h"
#include "zt_rect.h"

struct zt_block;
struct zt_runtime_context;
struct zt_draw_list;
struct zt_editor;

// Commands of the 8,192-command list kept for the chrome while the panels
// draw; with an overlay open (it covers the panels) the larger share.
inline constexpr int ZT_CHROME_RESERVE = 1024;
inline constexpr int ZT_OVERLAY_RESERVE = 4096;

extern "C" {

// The draw hook of "Editor.Scene".
bool zt_editor_draw(zt_block* block, zt_runtime_context* runtime, zt_draw_list** out);
// Draws the main window into the list (cleared first).
void zt_main_window_draw(zt_editor* editor, zt_draw_list* list);
// The chrome over the panels: top bar, move feedback, overlays, toasts. The
// list is first cut back so that ZT_CHROME_RESERVE commands are free.
void zt_main_window_draw_chrome(zt_editor* editor, zt_draw_list* list);

}  // extern "C"
