// The top bar's layout: entry widths from their labels, the fit loop that
// drops entries and the title as the window narrows, and the positions of the
// title, the entries, "Config", the window chips and the one-column
// segmented control.
#include "zt_topbar.h"

#include "zt_actions.h"
#include "zt_editor_internal.h"
#include "zt_panel.h"
#include "zt_widgets.h"

namespace {

constexpr float TOPBAR_TEXT = 14.0f;
constexpr float TOPBAR_TITLE_TEXT = 22.0f;
constexpr float TEXT_STRETCH = 1.04f;  // measured widths are widened by 4 %
constexpr float BUTTON_Y = 10.0f;       // the drawn buttons' top and height
constexpr float BUTTON_H = 36.0f;
constexpr float MENU_BUTTON_W = 40.0f;
constexpr float RUN_BUTTON_W = 40.0f;  // one-column mode: run and stop, left of the segmented control
constexpr float RUN_BUTTON_GAP = 4.0f;
constexpr float CHIP_Y = 7.0f;  // a chip's pressed and hovered box
constexpr float CHIP_H = 42.0f;

// The fit loop's order of dropping: entries, then the title (-1), then the first two.
constexpr int DROP_ORDER[] = {ZT_TOPBAR_LOAD_LIBRARY, ZT_TOPBAR_LIBRARIES, ZT_TOPBAR_EXPORT, ZT_TOPBAR_CONFIG, -1,
                              ZT_TOPBAR_SAVE, ZT_TOPBAR_OPEN};

// Checks the bounds before indexing `panel_windows`, so an out-of-range panel counts as one
// without a window.
bool panel_has_window(const zt_editor* editor, int panel) {
    return panel >= 0 && panel < ZT_PANEL_WINDOWS && editor->panel_windows[panel].window != nullptr;
}

float measure(const zt_widgets_table* widgets, const char* text, float size) {
    return widgets->text_width(text, size) * TEXT_STRETCH;
}

}  // namespace

extern "C" {

// Goes from bar entry to action to its row in the actions table. An entry without an action gives
// "", never NULL, so the result can be measured directly; its button is then just the 54 px of
// padding wide.
const char* zt_topbar_label(int entry) {
    const zt_context_action* action = zt_action_of(zt_action_of_bar_entry(entry));
    return action != nullptr ? action->bar_label : "";
}

// Works in three passes: measure every control, drop controls until the sum fits, then place what
// is left from left to right. Without a `text_width` function the previous layout stays untouched.
void zt_topbar_layout_compute(zt_editor* editor) {
    const zt_widgets_table* widgets = zt_widgets();
    if (editor == nullptr || widgets->text_width == nullptr) return;
    zt_topbar_layout& bar = editor->topbar;
    float available = static_cast<float>(editor->window_w) - 10;
    bar.segment_x = 0;
    bar.segment_w = 0;
    if (editor->one_column) {
        bar.segment_w = measure(widgets, "Código", TOPBAR_TEXT) + measure(widgets, "Palco", TOPBAR_TEXT) + 48;
        bar.segment_x = available - bar.segment_w;
        // Takes 2 * (4 + 40) = 88 px more off the right for run and stop. `zt_topbar_run_rect`
        // subtracts the same 88 from `segment_x`, so the two must change together.
        available = bar.segment_x - 2 * (RUN_BUTTON_GAP + RUN_BUTTON_W);
    }
    // Chips count toward the total but are never dropped, so each detached window pushes entries
    // out sooner.
    float chips = 0;
    for (int panel = 0; panel < ZT_PANEL_WINDOWS; panel++) {
        if (panel_has_window(editor, panel)) chips += measure(widgets, zt_panel_row_of(panel)->title, TOPBAR_TEXT) + 50;
    }
    for (const zt_editor_window& window : editor->tab_windows) {
        // A window may hold a tab index outside the open tabs; it is skipped because the name is
        // read from `tabs` next.
        if (window.window == nullptr || window.tab < 0 || window.tab >= editor->tab_count) continue;
        chips += measure(widgets, editor->tabs[window.tab].name, TOPBAR_TEXT) + 50;
    }
    for (int entry = 0; entry < ZT_TOPBAR_CONFIG; entry++) {
        bar.entries[entry].w = measure(widgets, zt_topbar_label(entry), TOPBAR_TEXT) + 54;
        // Every computation starts with all entries shown, so those dropped in a narrow window
        // come back when it widens.
        bar.entries[entry].shown = 1;
    }
    bar.entries[ZT_TOPBAR_CONFIG].w = 40;
    bar.entries[ZT_TOPBAR_CONFIG].shown = 1;
    float title = widgets->text_width("Zentro", TOPBAR_TITLE_TEXT) + 24;
    bar.title_shown = 1;
    bar.compact = 0;
    // Adds up the widths again after each drop and stops at the first fit, or once the seven drops
    // are used up. The first drop also brings in the menu button's 44 px, but an entry frees at
    // least 54 + 4 = 58 px, so the total still shrinks.
    for (int step = 0;; step++) {
        float total = (bar.title_shown ? title + 18 : 18) + (bar.compact ? 44 : 0) + chips;
        for (const zt_topbar_entry& entry : bar.entries) {
            if (entry.shown) total += entry.w + 4;
        }
        if (total <= available || step >= static_cast<int>(sizeof DROP_ORDER / sizeof DROP_ORDER[0])) break;
        if (bar.title_shown) bar.compact = 1;
        int drop = DROP_ORDER[step];
        if (drop < 0) bar.title_shown = 0;
        else bar.entries[drop].shown = 0;
    }
    float next = 0;
    if (!bar.compact) {
        bar.menu_x = 0;
        bar.title_x = 16;
        next = bar.title_shown ? 16 + title : 8;
    } else {
        // The menu button covers 8 to 48; the title then starts at 56, or the entries at 52 when
        // the title is gone.
        bar.menu_x = 8;
        bar.title_x = 56;
        next = bar.title_shown ? 56 + title : 52;
    }
    for (int entry = 0; entry < ZT_TOPBAR_CONFIG; entry++) {
        // A dropped entry keeps the x of an earlier layout, so readers must test `shown` before
        // using its rectangle.
        if (!bar.entries[entry].shown) continue;
        bar.entries[entry].x = next;
        next += bar.entries[entry].w + 4;
    }
    // "Config" is placed from the right edge, not after the entries: its 40 px end at `available`,
    // and the chips stop 10 px before it.
    bar.entries[ZT_TOPBAR_CONFIG].x = available - 40;
    bar.chips_right = bar.entries[ZT_TOPBAR_CONFIG].shown ? available - 50 : available;
}

zt_rect zt_topbar_entry_hit_rect(const zt_topbar_layout* bar, int entry) {
    const zt_topbar_entry& e = bar->entries[entry];
    return zt_rect{e.x, 0, e.w, ZT_TOP_BAR_HEIGHT};
}

zt_rect zt_topbar_entry_button_rect(const zt_topbar_layout* bar, int entry) {
    const zt_topbar_entry& e = bar->entries[entry];
    return zt_rect{e.x, BUTTON_Y, e.w, BUTTON_H};
}

// Gives a rectangle even when the bar is not compact, at x 0 then, so the caller must test
// `compact` first.
zt_rect zt_topbar_menu_hit_rect(const zt_topbar_layout* bar) {
    return zt_rect{bar->menu_x, 0, MENU_BUTTON_W, ZT_TOP_BAR_HEIGHT};
}

zt_rect zt_topbar_menu_button_rect(const zt_topbar_layout* bar) {
    return zt_rect{bar->menu_x, BUTTON_Y, MENU_BUTTON_W, BUTTON_H};
}

zt_rect zt_topbar_run_rect(const zt_topbar_layout* bar) {
    // With `segment_x` at 300, run covers 212 to 252 and stop 256 to 296, leaving 4 px before the
    // control.
    return zt_rect{bar->segment_x - 2 * (RUN_BUTTON_W + RUN_BUTTON_GAP), BUTTON_Y, RUN_BUTTON_W, BUTTON_H};
}

zt_rect zt_topbar_stop_rect(const zt_topbar_layout* bar) {
    return zt_rect{bar->segment_x - (RUN_BUTTON_W + RUN_BUTTON_GAP), BUTTON_Y, RUN_BUTTON_W, BUTTON_H};
}

zt_rect zt_topbar_segment_rect(const zt_topbar_layout* bar) {
    return zt_rect{bar->segment_x, BUTTON_Y, bar->segment_w, BUTTON_H};
}

zt_rect zt_topbar_segment_half_rect(const zt_topbar_layout* bar, int view) {
    const float half = bar->segment_w / 2;
    // Both halves are equally wide whatever their labels: a control at 200 that is 120 wide puts
    // view 1 at 260, 60 wide.
    return zt_rect{bar->segment_x + half * static_cast<float>(view), BUTTON_Y, half, BUTTON_H};
}

zt_rect zt_topbar_chip_rect(float chip_x, float chip_w) { return zt_rect{chip_x, CHIP_Y, chip_w, CHIP_H}; }

}  // extern "C"
