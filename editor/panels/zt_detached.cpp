// Detached panels and tab windows. The editor builds each window out of
// ordinary runtime blocks, as the program builds its main window: a window
// block that owns the system window, an input block that receives its events
// and an area block whose evaluation runs the editor's frame update for that
// window and whose draw hook draws it (here).
//
// Windows are only created and destroyed by the main window's update; a
// detached window asks to be docked by setting its redock request.
#include "zt_detached.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "zt_a11y.h"
#include "zt_block.h"
#include "zt_blockdraw.h"
#include "zt_canvas.h"
#include "zt_draw_list.h"
#include "zt_eblock.h"
#include "zt_eblock_layout.h"
#include "zt_editor_internal.h"
#include "zt_gfx.h"
#include "zt_panel.h"
#include "zt_pointer_state.h"
#include "zt_runtime.h"
#include "zt_script_area.h"
#include "zt_tabs.h"
#include "zt_tabstrip.h"
#include "zt_theme.h"
#include "zt_topbar.h"
#include "zt_type.h"
#include "zt_userblock.h"
#include "zt_userblock_dialog.h"
#include "zt_utf8.h"
#include "zt_value.h"

namespace {

// A pointer_owner value that matches no window: -1 is the main window and 0 upwards are the
// detached areas, so "nobody holds the press" needs a number outside both.
constexpr int NO_PRESS = -2;

// The three runtime blocks of a window, created together or not at all.
struct window_blocks {
    zt_block* input = nullptr;
    zt_block* area = nullptr;
    zt_block* window = nullptr;
};

// The window goes first because its inputs name the area and the input block, then the area, whose
// own input names the input block; in this order no remaining block refers to a destroyed one.
// Null pointers are skipped, so a half-made set can be passed as it is.
void destroy_blocks(zt_runtime_context* runtime, zt_block* window, zt_block* area, zt_block* input) {
    if (window != nullptr) zt_block_destroy(window, runtime);
    if (area != nullptr) zt_block_destroy(area, runtime);
    if (input != nullptr) zt_block_destroy(input, runtime);
}

// Creates and wires the blocks of a window for the area index; false (and
// nothing left behind) when a type is missing or a block is not created.
bool create_window_blocks(zt_editor* editor, int area, const char* title, int width, int height,
                          window_blocks* out) {
    zt_runtime_context* runtime = editor->runtime;
    zt_block_type* window_type = zt_type_find(runtime, "Graphics.Window");
    zt_block_type* input_type = zt_type_find(runtime, "Graphics.Input");
    zt_block_type* area_type = zt_type_find(runtime, "Editor.Area");
    // The types are looked up before the first block is created, so a missing one returns with
    // nothing to undo.
    if (window_type == nullptr || input_type == nullptr || area_type == nullptr) return false;
    window_blocks made;
    made.input = zt_block_create(runtime, input_type);
    made.area = zt_block_create(runtime, area_type);
    made.window = zt_block_create(runtime, window_type);
    // The area's state is tested together with the blocks because the editor and the area index
    // are written into it next.
    if (made.input == nullptr || made.area == nullptr || made.window == nullptr || made.area->state == nullptr) {
        destroy_blocks(runtime, made.window, made.area, made.input);
        return false;
    }
    auto* state = static_cast<zt_editor_area_state*>(made.area->state);
    // zt_editor_area_draw receives just the block and finds its editor and its window again
    // through these two fields, so they are set before anything evaluates the window.
    state->editor = editor;
    state->area = area;
    zt_value value = zt_value_block(made.input);
    zt_block_set_input_default(made.area, 0, &value);

    // The window block's inputs go by position: 0 title, 1 width, 2 height, 3 area block, 4 input
    // block, 5 principal flag. A change of order in the block type has to be followed here.
    value = zt_value_text(title);
    zt_block_set_input_default(made.window, 0, &value);
    // The text value is released before `value` is reused, since overwriting it first would lose
    // it. The integer and block values are simply overwritten.
    zt_value_destroy(&value);
    value = zt_value_int(width);
    zt_block_set_input_default(made.window, 1, &value);
    value = zt_value_int(height);
    zt_block_set_input_default(made.window, 2, &value);
    value = zt_value_block(made.area);
    zt_block_set_input_default(made.window, 3, &value);
    value = zt_value_block(made.input);
    zt_block_set_input_default(made.window, 4, &value);
    value = zt_value_int(0);  // not the principal window: closing it does not end the program
    zt_block_set_input_default(made.window, 5, &value);
    *out = made;
    return true;
}

// The window of an area index, or NULL.
zt_editor_window* window_of(zt_editor* editor, int area) {
    // Panel windows use their panel index directly, and tab windows follow from
    // ZT_AREA_FIRST_TAB_WINDOW: area 5 gives slot 5 - 4 = 1. The main window's -1 fails both range
    // tests and yields NULL.
    if (area >= 0 && area < ZT_PANEL_WINDOWS) return &editor->panel_windows[area];
    const int slot = area - ZT_AREA_FIRST_TAB_WINDOW;
    if (slot >= 0 && slot < ZT_TAB_WINDOWS) return &editor->tab_windows[slot];
    return nullptr;
}

// Puts a new window where `place` says (zt_detached_place) and records it in
// the window's slot.
void place_window(zt_editor_window& window, const zt_window_place& place) {
    // Just the corner is taken from `place`; its size is not applied here, so whoever opens a
    // window sets w and h on the slot itself. The stored corner is what zt_detached_keep_clear
    // later measures from.
    window.x = place.x;
    window.y = place.y;
    zt_gfx_window_move(window.window, window.x, window.y);
}

// Where tab t lies in the main window's strip (its top-left corner); the
// strip's first place when the strip does not draw it.
void tab_origin(zt_editor* editor, int t, float* x, float* y) {
    // The strip's layout depends on the window being processed, so the main window (-1) is put in
    // for this one call and the former value restored right after it.
    const int former_window = editor->processing_window;
    editor->processing_window = -1;
    zt_tabstrip_geometry g;
    zt_tabstrip_layout(editor, &g);
    editor->processing_window = former_window;
    *x = g.tab_x;
    *y = g.y;
    // g.tabs is indexed from the first tab drawn while g.place_x is indexed by drawn position.
    // With g.first = 2, the second place drawn (j = 1) holds g.tabs[3] and its x is g.place_x[1].
    for (int j = 0; j < g.shown; j++) {
        if (g.tabs[g.first + j] == t) *x = g.place_x[j];
    }
}

void forget_area(zt_editor* editor, int area) {
    // Area indexes are reused by the next window opened in the same slot, so a press or focus left
    // on the old index would pass to that new window. Focus falls back to the main window, the
    // press to nobody.
    if (editor->pointer_owner == area) editor->pointer_owner = NO_PRESS;
    if (editor->focused_window == area) editor->focused_window = ZT_AREA_MAIN;
}

// The dragged chain drawn by a window that is not necessarily the one the drag
// started in: with the tab and scripts rectangle of the drag's own window, so
// that it shows in the same place in every window it crosses.
void draw_dragged_chain(zt_editor* editor, zt_draw_list* list) {
    if (editor->drag_mode != ZT_DRAG_CHAIN) return;
    int tab = -1;
    zt_rect scripts{};
    // Without a home tab and rectangle for the drag nothing is drawn, and no editor state has been
    // changed yet.
    if (!zt_edinput_drag_home(editor, &tab, &scripts)) return;
    const int former_tab = editor->current_tab;
    const zt_rect former = editor->panel_rects[ZT_PANEL_SCRIPTS];
    // The drawing code reads the current tab and the scripts rectangle from the editor, so both
    // are swapped for the drag's own and put back afterwards. The caller goes on using its own
    // values, for instance to shift its list, so a return added between swap and restore would
    // upset it.
    editor->current_tab = tab;
    editor->panel_rects[ZT_PANEL_SCRIPTS] = scripts;
    zt_blockdraw_dragged(editor, list);
    editor->current_tab = former_tab;
    editor->panel_rects[ZT_PANEL_SCRIPTS] = former;
}

void draw_panel_window(zt_editor* editor, int panel, zt_draw_list* list) {
    const zt_panel_row* row = zt_panel_row_of(panel);
    // The layout is refreshed first because the panel's rectangle is read below for the
    // accessibility node and, at the end, for the shift into window pixels.
    zt_panel_relayout(editor);
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab != nullptr) zt_eblock_relayout_all(&tab->store);
    const zt_widget_color& backdrop = zt_theme_of(editor).window_background;
    zt_draw_clear(list, backdrop.r, backdrop.g, backdrop.b, backdrop.a);
    // The other panels are hidden while this window is drawn, so code that consults panel_visible
    // sees this panel alone. The saved flags are written back before returning; leaving early
    // would keep the main window's panels hidden.
    uint8_t visible[ZT_PANELS];
    for (int p = 0; p < ZT_PANELS; p++) {
        visible[p] = editor->panel_visible[p];
        if (p != panel) editor->panel_visible[p] = 0;
    }
    // Its nodes sit in an area node of the panel, as in the main window; the
    // accessibility actions find the window by it.
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    const zt_rect& area = editor->panel_rects[panel];
    int node = zt_a11y_open_node(tree, ZT_ROLE_AREA, row != nullptr ? row->title : "", area.x, area.y, area.w, area.h);
    zt_a11y_set_actions(tree, node, ZT_A11Y_DROP);
    // The id is stored again at each drawing, because the node is opened anew each time. When the
    // node cannot be found, the previous id stays.
    if (const zt_a11y_node* n = zt_a11y_node_at(tree, node)) editor->panel_windows[panel].a11y_id = n->id;
    if (row != nullptr && row->draw != nullptr) row->draw(editor, list);
    zt_a11y_close_node(tree);
    draw_dragged_chain(editor, list);  // a drag may cross windows
    zt_panel_draw_move_feedback(editor, list);
    if (row != nullptr && row->overlay_draw != nullptr) row->overlay_draw(editor, list);
    if (zt_popover_area(editor) == panel) zt_canvas_draw_source_popover(editor, list);
    for (int p = 0; p < ZT_PANELS; p++) editor->panel_visible[p] = visible[p];
    // Everything above was drawn at the panel's rectangle in editor coordinates. The whole list is
    // shifted once at the end, so a panel at (900, 60) lands at (0, 0) of its window. The chain,
    // the move feedback and the popover must be added before this shift to move along with it.
    const zt_rect& r = editor->panel_rects[panel];
    zt_blockdraw_translate(list, -r.x, -r.y);
}

void draw_tab_window(zt_editor* editor, int slot, zt_draw_list* list) {
    const int former_window = editor->processing_window;
    const int former_tab = editor->current_tab;
    const int tab_index = editor->tab_windows[slot].tab;
    // The slot and its tab stand in for the processed window and the current tab during the
    // drawing, since the layout and the drawing calls below read them from the editor. They are
    // set before zt_panel_relayout, so the scripts rectangle is the one for this window.
    editor->processing_window = slot;
    // A tab index out of range leaves the current tab as it was, so the window then draws that
    // one.
    if (tab_index >= 0 && tab_index < editor->tab_count) editor->current_tab = tab_index;
    zt_panel_relayout(editor);
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab != nullptr) zt_eblock_relayout_all(&tab->store);
    const zt_widget_color& backdrop = zt_theme_of(editor).window_background;
    zt_draw_clear(list, backdrop.r, backdrop.g, backdrop.b, backdrop.a);
    // Its nodes sit in an area node named by the tab; the accessibility
    // actions find the window by that node's id.
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    const zt_rect& area = editor->panel_rects[ZT_PANEL_SCRIPTS];
    int node = zt_a11y_open_node(tree, ZT_ROLE_AREA, tab != nullptr ? tab->name : "", area.x, area.y, area.w, area.h);
    zt_a11y_set_actions(tree, node, ZT_A11Y_DROP);
    if (const zt_a11y_node* n = zt_a11y_node_at(tree, node)) editor->tab_windows[slot].a11y_id = n->id;
    zt_scripts_draw_area(editor, list);
    if (tab != nullptr && tab->definition) zt_userblock_draw_toolbar(editor, list);
    if (editor->panel_visible[ZT_PANEL_SCRIPTS]) zt_tabstrip_draw(editor, list);
    zt_a11y_close_node(tree);
    draw_dragged_chain(editor, list);
    // Copied by value, because the relayout below computes the rectangles again for the former
    // window while the final shift still needs this window's corner.
    const zt_rect origin = editor->panel_rects[ZT_PANEL_SCRIPTS];
    // The popover is drawn by the one window that shows it.
    if (zt_popover_area(editor) == ZT_AREA_FIRST_TAB_WINDOW + slot) zt_canvas_draw_source_popover(editor, list);
    // Tab and window are put back before the relayout, in this order, so that the rectangles left
    // in the editor belong to the former window again and not to this one.
    editor->current_tab = former_tab;
    editor->processing_window = former_window;
    zt_panel_relayout(editor);
    zt_blockdraw_translate(list, -origin.x, -origin.y);
}

}  // namespace

extern "C" {

// The size is settled first because the furthest allowed corner depends on it. In bounds of 1920 x
// 1080 at (0, 0), a window 300 wide wanted at x = 1800 moves to 1920 - 300 = 1620. The inner max
// calls keep each upper limit from falling below its lower one, which std::clamp requires, even
// when the bounds are empty; the result is at least 1 x 1.
zt_window_place zt_detached_fit(zt_window_place wanted, zt_window_place bounds) {
    zt_window_place out = wanted;
    out.w = std::clamp(wanted.w, 1, std::max(bounds.w, 1));
    out.h = std::clamp(wanted.h, 1, std::max(bounds.h, 1));
    out.x = std::clamp(wanted.x, bounds.x, bounds.x + std::max(bounds.w - out.w, 0));
    out.y = std::clamp(wanted.y, bounds.y, bounds.y + std::max(bounds.h - out.h, 0));
    return out;
}

namespace {

// The display the main window's centre lies on, or the main window itself
// where the backend cannot tell.
zt_window_place screen_of_main_window(const zt_editor* editor) {
    const zt_window_place main{editor->window_x, editor->window_y, std::max(editor->window_w, 1),
                               std::max(editor->window_h, 1)};
    zt_window_place screen = main;
    // The centre decides the display when the main window spans two: at x = 100 and 1280 wide it
    // is x = 740.
    if (!zt_gfx_display_bounds(main.x + main.w / 2, main.y + main.h / 2, &screen.x, &screen.y, &screen.w,
                               &screen.h)) {
        // The failed call was given pointers into `screen`, so the main window's values are put
        // back whole rather than relying on them being untouched.
        screen = main;
    }
    return screen;
}

}  // namespace

zt_window_place zt_detached_place(const zt_editor* editor, float x, float y, int w, int h) {
    const zt_window_place screen = screen_of_main_window(editor);
    // The wanted corner is in main window coordinates; adding the window's own corner makes it a
    // desktop position. The top bar is compared before that sum, since its height counts from the
    // main window's top edge.
    const zt_window_place wanted{static_cast<int>(x) + editor->window_x,
                                 static_cast<int>(std::max(y, ZT_TOP_BAR_HEIGHT)) + editor->window_y, w, h};
    return zt_detached_fit(wanted, screen);
}

zt_window_place zt_detached_clear_of(zt_window_place window, const zt_window_place* keep, int keep_count,
                                     zt_window_place screen) {
    // Sums the overlap with each rect, so an area that two of them share counts twice. A window of
    // 300 x 200 at (100, 20) against a bar of 1280 x 48 at (0, 0) overlaps 300 x 28, giving 8400.
    // Rects that merely touch give a width or height of 0 and add nothing.
    auto covered = [&](const zt_window_place& at) {
        long area = 0;
        for (int k = 0; k < keep_count; k++) {
            const zt_window_place& r = keep[k];
            const int w = std::min(at.x + at.w, r.x + r.w) - std::max(at.x, r.x);
            const int h = std::min(at.y + at.h, r.y + r.h) - std::max(at.y, r.y);
            if (w > 0 && h > 0) area += static_cast<long>(w) * h;
        }
        return area;
    };
    zt_window_place best = zt_detached_fit(window, screen);
    long best_covered = covered(best);
    if (best_covered == 0 || keep == nullptr) return best;
    // Zero means that a place covering just as much as the first one cannot replace it, because no
    // distance is below 0: the window moves for a real gain alone.
    long best_moved = 0;
    for (int k = 0; k < keep_count; k++) {
        const zt_window_place& r = keep[k];
        // Four places touching this rect: below, right, above and left. As the comparison below is
        // strict, the earlier one wins when cover and distance are equal.
        const zt_window_place tries[4] = {{window.x, r.y + r.h, window.w, window.h},
                                          {r.x + r.w, window.y, window.w, window.h},
                                          {window.x, r.y - window.h, window.w, window.h},
                                          {r.x - window.w, window.y, window.w, window.h}};
        for (const zt_window_place& wanted : tries) {
            // Each try is fitted to the screen before it is scored, because the fit can push it
            // back onto the rect it was meant to avoid. The score counts all the rects, so
            // stepping clear of one header onto another is no gain.
            const zt_window_place at = zt_detached_fit(wanted, screen);
            const long c = covered(at);
            // The distance is horizontal plus vertical travel from the window's given corner, not
            // from the best place so far: 30 px right and 40 px down counts as 70.
            const long moved = std::labs(static_cast<long>(at.x - window.x)) + std::labs(static_cast<long>(at.y - window.y));
            if (c < best_covered || (c == best_covered && moved < best_moved)) {
                best = at;
                best_covered = c;
                best_moved = moved;
            }
        }
    }
    return best;
}

void zt_detached_keep_clear(zt_editor* editor) {
    if (editor == nullptr) return;
    // What must stay in reach: the top bar and the header of every docked panel.
    zt_window_place keep[1 + ZT_PANELS];
    int count = 0;
    keep[count++] = {editor->window_x, editor->window_y, std::max(editor->window_w, 1),
                     static_cast<int>(ZT_TOP_BAR_HEIGHT)};
    for (int panel = 0; panel < ZT_PANELS; panel++) {
        const bool docked = editor->panel_windows[panel].window == nullptr;
        const zt_rect& r = editor->panel_rects[panel];
        // Panels that are detached, hidden or without area have no header in the main window to
        // protect.
        if (!docked || !editor->panel_visible[panel] || r.w <= 0 || r.h <= 0) continue;
        // Only the header strip is kept free; a detached window may go on lying over the panel's
        // body. Panel rectangles are relative to the main window, hence the added corner.
        keep[count++] = {editor->window_x + static_cast<int>(r.x), editor->window_y + static_cast<int>(r.y),
                         static_cast<int>(r.w), static_cast<int>(ZT_PANEL_HEADER)};
    }
    const zt_window_place screen = screen_of_main_window(editor);
    auto clear = [&](zt_editor_window& window) {
        if (window.window == nullptr) return;
        const zt_window_place now{window.x, window.y, window.w, window.h};
        const zt_window_place to = zt_detached_clear_of(now, keep, count, screen);
        // A window already in the clear is not moved at all. Detached windows are checked against
        // the main window's rects and not against each other, so two of them may still overlap.
        if (to.x != now.x || to.y != now.y) place_window(window, to);
    };
    for (zt_editor_window& window : editor->panel_windows) clear(window);
    for (zt_editor_window& window : editor->tab_windows) clear(window);
}

void zt_detached_draw_dragged(zt_editor* editor, zt_draw_list* list) {
    if (editor != nullptr && list != nullptr) draw_dragged_chain(editor, list);
}

int zt_popover_area(const zt_editor* editor) {
    if (editor == nullptr) return ZT_AREA_MAIN;
    const int area = editor->pointer_window;
    // The pointer's window counts if it can show scripts and is still open. Over any other
    // detached panel, or when the slot has been closed since, the popover belongs to the main
    // window.
    if (area == ZT_PANEL_SCRIPTS && editor->panel_windows[ZT_PANEL_SCRIPTS].window != nullptr) return area;
    const int slot = area - ZT_AREA_FIRST_TAB_WINDOW;
    if (slot >= 0 && slot < ZT_TAB_WINDOWS && editor->tab_windows[slot].window != nullptr) return area;
    return ZT_AREA_MAIN;
}

void zt_panel_detach(zt_editor* editor, int panel) {
    if (editor == nullptr || panel < 0 || panel >= ZT_PANEL_WINDOWS) return;
    if (editor->panel_windows[panel].window != nullptr) return;
    int docked = 0;
    for (const zt_editor_window& window : editor->panel_windows) docked += window.window == nullptr ? 1 : 0;
    // The count includes the panel being detached, still docked at this point, so 1 means it is
    // the last one left in the main window.
    if (docked < 2) {
        zt_editor_set_status(editor, false, "A janela principal precisa de pelo menos uma área");
        return;
    }
    const zt_panel_row* row = zt_panel_row_of(panel);
    const zt_rect r = editor->panel_rects[panel];
    // Where the panel was on the screen, kept on the screen.
    const zt_window_place place =
        zt_detached_place(editor, r.x, r.y, static_cast<int>(std::max(r.w, static_cast<float>(ZT_DETACHED_MIN_W))),
                          static_cast<int>(std::max(r.h, static_cast<float>(ZT_DETACHED_MIN_H))));
    const int width = place.w;
    const int height = place.h;
    char title[64];
    zt_utf8_format(title, sizeof title, "%s - Zentro", row->title);
    window_blocks made;
    if (!create_window_blocks(editor, panel, title, width, height, &made)) return;

    // The slot is filled before the window block is evaluated: zt_editor_area_draw refuses to draw
    // an area whose slot has no window. Requests left from an earlier window are cleared too, so
    // the new one does not start with a pending dock or close.
    zt_editor_window& window = editor->panel_windows[panel];
    window.window = made.window;
    window.input = made.input;
    window.area = made.area;
    window.redock_request = 0;
    window.close_request = 0;
    window.w = width;
    window.h = height;

    zt_block_evaluate(made.window, editor->runtime);
    // Evaluating the window block is what opens the system window, so success can be tested and
    // the window moved only after it.
    if (zt_gfx_window_is_open(made.window)) {
        place_window(window, place);
        zt_panel_relayout(editor);
        zt_detached_keep_clear(editor);
        return;
    }
    // The slot is already filled, so the normal docking path undoes the attempt: it empties the
    // slot, destroys the three blocks and lays out the panels again.
    zt_panel_redock(editor, panel);
    zt_editor_set_status(editor, false, "Não foi possível abrir a janela de %s", row->title);
}

void zt_panel_redock(zt_editor* editor, int panel) {
    if (editor == nullptr || panel < 0 || panel >= ZT_PANEL_WINDOWS) return;
    zt_editor_window& window = editor->panel_windows[panel];
    if (window.window == nullptr) return;
    zt_block* blocks[3] = {window.window, window.area, window.input};
    // The slot is emptied before the blocks are destroyed, so whatever looks at it meanwhile finds
    // the panel docked and no pointer to a dying block. The relayout below also needs the empty
    // slot to give the panel its place back.
    window.window = window.area = window.input = nullptr;
    window.redock_request = 0;
    window.close_request = 0;
    window.chip_w = 0;
    destroy_blocks(editor->runtime, blocks[0], blocks[1], blocks[2]);
    forget_area(editor, panel);
    zt_panel_relayout(editor);
    zt_detached_keep_clear(editor);
}

int zt_tab_open_window(zt_editor* editor, int tab) {
    if (editor == nullptr || tab < 0 || tab >= editor->tab_count) return -1;
    // A tab has one window at most; asking again for a tab already torn out is refused without a
    // message.
    for (const zt_editor_window& window : editor->tab_windows) {
        if (window.window != nullptr && window.tab == tab) return -1;
    }
    int shown[ZT_MAX_TABS];
    const int former_window = editor->processing_window;
    // The tabs are listed as the main window shows them, whichever window is being processed. At
    // least two are needed, so that one remains there once this tab leaves.
    editor->processing_window = -1;
    const int shown_count = zt_tab_list_visible(editor, shown);
    editor->processing_window = former_window;
    if (shown_count < 2) return -1;

    int slot = -1;
    for (int s = 0; s < ZT_TAB_WINDOWS && slot < 0; s++) {
        if (editor->tab_windows[s].window == nullptr) slot = s;
    }
    if (slot < 0) {
        zt_editor_set_status(editor, false, "Limite de %d abas em janelas", ZT_TAB_WINDOWS);
        return -1;
    }
    const zt_rect scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
    float tab_x = scripts.x;
    float tab_y = scripts.y;
    tab_origin(editor, tab, &tab_x, &tab_y);  // while the main window's strip still shows it
    // Where the tab was on the screen, the size of the scripts panel, kept on the screen.
    const zt_window_place place = zt_detached_place(
        editor, tab_x, tab_y, static_cast<int>(std::max(scripts.w, static_cast<float>(ZT_TAB_WINDOW_MIN_W))),
        static_cast<int>(std::max(scripts.h, static_cast<float>(ZT_TAB_WINDOW_MIN_H))));
    const int width = place.w;
    const int height = place.h;
    char title[96];
    zt_utf8_format(title, sizeof title, "%s - Zentro", editor->tabs[tab].name);
    window_blocks made;
    if (!create_window_blocks(editor, ZT_AREA_FIRST_TAB_WINDOW + slot, title, width, height, &made)) return -1;

    zt_editor_window& window = editor->tab_windows[slot];
    // The tab goes into the slot before the selection and the evaluation below, as the drawing of
    // this window takes its tab from there.
    window.tab = tab;
    window.window = made.window;
    window.input = made.input;
    window.area = made.area;
    window.redock_request = 0;
    window.close_request = 0;
    window.w = width;
    window.h = height;

    // The main window must not stay on the tab that is leaving, so it moves to the first other tab
    // of the list taken earlier. With tabs 0, 2 and 3 shown and 0 torn out, tab 2 is selected.
    if (editor->current_tab == tab) {
        for (int i = 0; i < shown_count; i++) {
            if (shown[i] != tab) {
                zt_tab_select(editor, shown[i]);
                break;
            }
        }
    }
    zt_block_evaluate(made.window, editor->runtime);
    if (zt_gfx_window_is_open(made.window)) {
        place_window(window, place);
        zt_panel_relayout(editor);
        return slot;
    }
    // The slot is in use by now, so the attempt is undone through the regular closing of a tab
    // window before the failure is reported.
    zt_tab_close_window(editor, slot);
    zt_editor_set_status(editor, false, "Não foi possível abrir a janela da aba");
    return -1;
}

bool zt_editor_area_draw(zt_block* block, zt_runtime_context*, zt_draw_list** out) {
    if (block == nullptr || out == nullptr || block->state == nullptr) return false;
    const auto* state = static_cast<const zt_editor_area_state*>(block->state);
    zt_editor* editor = state->editor;
    const int area = state->area;
    // A negative area is not a detached window and is not drawn here.
    if (editor == nullptr || area < 0) return false;
    const zt_editor_window* window = window_of(editor, area);
    if (window == nullptr || window->window == nullptr) return false;
    zt_draw_list* list = zt_draw_list_acquire();
    if (list == nullptr) return false;
    // The list is taken after the checks, so a refusal holds none, and it is emptied before the
    // window's first command is added. `out` is written on success alone.
    list->count = 0;
    if (area < ZT_PANEL_WINDOWS) draw_panel_window(editor, area, list);
    else draw_tab_window(editor, area - ZT_AREA_FIRST_TAB_WINDOW, list);
    *out = list;
    return true;
}

}  // extern "C"
