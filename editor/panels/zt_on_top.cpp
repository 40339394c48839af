// What an editor window draws on top at a point. The main window draws, from
// the bottom up: its panels (the palette over the scripts in the one-column
// layout), the top bar, the new-tab menu, the source popover, the context
// menu, the overlays, the edit bar and the toasts (which take nothing, so the
// answer passes them by); a panel window draws its
// panel and the popups of the scripts panel; a tab window the scripts of its
// tab and the source popover. The answer walks the same things top first.
#include "zt_on_top.h"

#include "zt_canvas.h"
#include "zt_context_menu.h"
#include "zt_detached.h"
#include "zt_editbar.h"
#include "zt_editor_internal.h"
#include "zt_hit_test.h"
#include "zt_menu.h"
#include "zt_overlays.h"
#include "zt_tabstrip.h"
#include "zt_topbar.h"
#include "zt_userblock_dialog.h"

namespace {

// The context menu's rows sit 8 px inside its card, top and bottom.
constexpr float CONTEXT_MENU_PAD = 16.0f;

using zt_hit::inside;

bool panel_window_open(const zt_editor* editor, int area) {
    return area >= 0 && area < ZT_PANEL_WINDOWS && editor->panel_windows[area].window != nullptr;
}

bool tab_window_open(const zt_editor* editor, int area) {
    const int slot = area - ZT_AREA_FIRST_TAB_WINDOW;
    return slot >= 0 && slot < ZT_TAB_WINDOWS && editor->tab_windows[slot].window != nullptr;
}

constexpr int POINTER_ELSEWHERE = -2;

// The area of the window that shows the point (ZT_AREA_MAIN, a panel window
// 0..3 or a tab window 4..9), or POINTER_ELSEWHERE when the pointer lies in
// another editor window than the one being processed.
int window_here(const zt_editor* editor) {
    const int pointer = editor->pointer_window;
    const int slot = editor->processing_window;
    if (slot >= 0 && slot < ZT_TAB_WINDOWS && editor->tab_windows[slot].window != nullptr) {
        const int here = ZT_AREA_FIRST_TAB_WINDOW + slot;
        const bool elsewhere = pointer != here && (pointer == ZT_AREA_MAIN || panel_window_open(editor, pointer) ||
                                                   tab_window_open(editor, pointer));
        return elsewhere ? POINTER_ELSEWHERE : here;
    }
    if (tab_window_open(editor, pointer)) return POINTER_ELSEWHERE;
    return panel_window_open(editor, pointer) ? pointer : ZT_AREA_MAIN;
}

// The popups that lie over the scripts wherever they are drawn.
bool in_menu(zt_editor* editor, float x, float y, bool main_window) {
    const zt_pointer_state& in = editor->pointer_state;
    if (in.ready && in.menu_open && in.menu_count > 0) {
        float mx = 0;
        float my = 0;
        zt_menu_context_rect(editor, &mx, &my);
        const float h = static_cast<float>(in.menu_count) * ZT_CONTEXT_ROW + CONTEXT_MENU_PAD;
        if (inside(x, y, mx, my, ZT_CONTEXT_W, h)) return true;
    }
    const zt_source_popover& popover = editor->popover;
    if (popover.shown && inside(x, y, popover.x, popover.y, ZT_POPOVER_WIDTH, popover.h)) return true;
    if (main_window && in.ready && in.new_tab_open) {
        if (inside(x, y, zt_menu_new_tab_rect(editor))) return true;
    }
    return false;
}

// The scripts panel at a point inside it: its strip, a definition tab's bar,
// or the canvas.
zt_on_top scripts_part(zt_editor* editor, float x, float y) {
    const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
    if (y < s.y + ZT_PANEL_HEADER) return zt_on_top::scripts_header;
    const zt_tab* tab = zt_editor_current_tab(editor);
    if (tab != nullptr && tab->definition) {
        zt_rect bar{};
        zt_rect edit{};
        zt_rect save{};
        zt_userblock_toolbar_layout(editor, &bar, &edit, &save);
        if (inside(x, y, bar)) return zt_on_top::definition_bar;
    }
    return zt_on_top::canvas;
}

zt_on_top panel_answer(int panel) {
    switch (panel) {
        case ZT_PANEL_PALETTE: return zt_on_top::palette;
        case ZT_PANEL_STAGE: return zt_on_top::stage;
        case ZT_PANEL_OUTPUT: return zt_on_top::output;
        default: return zt_on_top::nothing;
    }
}

// A panel of the window `area` at the point, the later drawn first: in the
// one-column layout the palette lies over the scripts.
zt_on_top panel_at(zt_editor* editor, int area, float x, float y) {
    static constexpr int TOP_FIRST[ZT_PANELS] = {ZT_PANEL_OUTPUT, ZT_PANEL_STAGE, ZT_PANEL_PALETTE, ZT_PANEL_SCRIPTS};
    for (int panel : TOP_FIRST) {
        const bool shown_here = area == ZT_AREA_MAIN ? editor->panel_windows[panel].window == nullptr : panel == area;
        if (!shown_here || !editor->panel_visible[panel] || !inside(x, y, editor->panel_rects[panel])) continue;
        return panel == ZT_PANEL_SCRIPTS ? scripts_part(editor, x, y) : panel_answer(panel);
    }
    return zt_on_top::nothing;
}

}  // namespace

zt_on_top zt_editor_on_top(zt_editor* editor, float x, float y) {
    if (editor == nullptr) return zt_on_top::nothing;
    const int area = window_here(editor);
    if (area == POINTER_ELSEWHERE) return zt_on_top::other_window;
    const bool main_window = area == ZT_AREA_MAIN;
    if (main_window && editor->edit_bar_open && editor->edit_bar_drawn && zt_editbar_holds(editor, x, y)) {
        return zt_on_top::edit_bar;
    }
    if (zt_overlay_first_open(editor) != nullptr) return zt_on_top::overlay;
    if (in_menu(editor, x, y, main_window)) return zt_on_top::menu;
    if (area >= ZT_AREA_FIRST_TAB_WINDOW) {
        const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
        return inside(x, y, s) ? scripts_part(editor, x, y) : zt_on_top::nothing;
    }
    if (main_window && y >= 0 && y < ZT_TOP_BAR_HEIGHT && x >= 0 && x < static_cast<float>(editor->window_w)) {
        return zt_on_top::top_bar;
    }
    return panel_at(editor, area, x, y);
}

bool zt_on_top_hides_canvas(zt_on_top top) {
    switch (top) {
        case zt_on_top::other_window:
        case zt_on_top::edit_bar:
        case zt_on_top::overlay:
        case zt_on_top::menu:
        case zt_on_top::definition_bar: return true;
        default: return false;
    }
}
