// The stop button seen while a long script slice holds the frame: the
// waiting presses are placed as the frame will place them (main window or
// the detached stage's window) and tested against the stop button's
// rectangle and what is drawn on top there.
#include "zt_stop_peek.h"

#include "zt_detached.h"
#include "zt_edinput.h"
#include "zt_editor_internal.h"
#include "zt_gfx.h"
#include "zt_on_top.h"
#include "zt_overlays.h"
#include "zt_panel.h"
#include "zt_pointer_state.h"
#include "zt_sdl2.h"
#include "zt_stage_panels.h"
#include "zt_topbar.h"

namespace {

bool inside(const zt_rect& r, float x, float y) { return r.x <= x && x < r.x + r.w && r.y <= y && y < r.y + r.h; }

bool any_window_detached(const zt_editor* editor) {
    for (const zt_editor_window& window : editor->panel_windows) {
        if (window.window != nullptr) return true;
    }
    for (const zt_editor_window& window : editor->tab_windows) {
        if (window.window != nullptr) return true;
    }
    return false;
}

// What the frame's press handling would find at (x, y) of the area's window:
// the stop button, with nothing over it that takes the press first.
bool lands_on_stop(zt_editor* editor, int area, float x, float y) {
    // The one-column top bar's own stop button, drawn whichever view is shown.
    if (area == ZT_AREA_MAIN && editor->one_column && editor->topbar.segment_w > 0 &&
        inside(zt_topbar_stop_rect(&editor->topbar), x, y)) {
        const int former_pointer = editor->pointer_window;
        editor->pointer_window = area;
        const bool bar = zt_editor_on_top(editor, x, y) == zt_on_top::top_bar;
        editor->pointer_window = former_pointer;
        return bar;
    }
    zt_stage_header_buttons buttons;
    zt_stage_header_layout(editor, &buttons);
    if (!inside(buttons.stop, x, y)) return false;
    const int former_pointer = editor->pointer_window;
    const int former_processing = editor->processing_window;
    editor->pointer_window = area;
    editor->processing_window = -1;
    // The panel chrome (split borders, the move handle) takes a press before the panel does.
    const bool chrome = !editor->one_column && ((area == ZT_AREA_MAIN && zt_panel_border_at(editor, x, y) >= 0) ||
                                                inside(zt_panel_move_handle_rect(editor, ZT_PANEL_STAGE), x, y));
    const bool stage = !chrome && zt_editor_on_top(editor, x, y) == zt_on_top::stage;
    editor->pointer_window = former_pointer;
    editor->processing_window = former_processing;
    return stage;
}

struct look {
    zt_editor* editor;
    bool detached;        // some panel or tab has a window of its own
    bool stage_detached;  // the stage has
};

bool press_stops(const zt_sdl2_queued_press* press, void* data) {
    const look& here = *static_cast<const look*>(data);
    zt_editor* editor = here.editor;
    // The frame places the pointer as the editor's windows share it: from the
    // desktop when some window is detached, else in the main window.
    const float desktop_x = press->desktop_x - static_cast<float>(editor->window_x);
    const float desktop_y = press->desktop_y - static_cast<float>(editor->window_y);
    if (press->main_window) {
        return here.detached ? lands_on_stop(editor, ZT_AREA_MAIN, desktop_x, desktop_y)
                             : lands_on_stop(editor, ZT_AREA_MAIN, press->x, press->y);
    }
    return here.stage_detached && lands_on_stop(editor, ZT_PANEL_STAGE, desktop_x, desktop_y);
}

}  // namespace

extern "C" {

bool zt_stop_peek_press(zt_editor* editor) {
    if (editor == nullptr || zt_gfx_backend_current() != zt_sdl2_backend() || !zt_gfx_backend_started()) {
        return false;
    }
    // The folded layout's top bar carries a stop button of its own.
    if (!editor->panel_visible[ZT_PANEL_STAGE] && !editor->one_column) return false;
    // A press first closes an open menu or lands on the open dialog.
    const zt_pointer_state* pointer = zt_pointer(editor);
    if (zt_overlay_first_open(editor) != nullptr || pointer->menu_open || pointer->new_tab_open) {
        return false;
    }
    look here{editor, any_window_detached(editor), editor->panel_windows[ZT_PANEL_STAGE].window != nullptr};
    return zt_sdl2_peek_presses(press_stops, &here);
}

}  // extern "C"
