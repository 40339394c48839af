// The top bar's layout: which menu entries, title and controls fit the window
// width, and where each one lies.
#pragma once

#include <cstdint>

#include "zt_rect.h"

struct zt_editor;

inline constexpr float ZT_TOP_BAR_HEIGHT = 56.0f;

// One control of the top bar: its x, width and whether it is shown.
struct zt_topbar_entry {
    float x, w;
    uint8_t shown;
};

// The entries, left to right; the actions table names the action, label and
// icon of each.
inline constexpr int ZT_TOPBAR_OPEN = 0;
inline constexpr int ZT_TOPBAR_SAVE = 1;
inline constexpr int ZT_TOPBAR_EXPORT = 2;
inline constexpr int ZT_TOPBAR_LIBRARIES = 3;
inline constexpr int ZT_TOPBAR_LOAD_LIBRARY = 4;
inline constexpr int ZT_TOPBAR_CONFIG = 5;
inline constexpr int ZT_TOPBAR_ENTRIES = 6;

struct zt_topbar_layout {
    zt_topbar_entry entries[ZT_TOPBAR_ENTRIES];  // 0..4 the menu entries, 5 "Config"
    uint8_t compact;                             // the menu button is shown
    float menu_x;
    uint8_t title_shown;
    float title_x;
    float chips_right;  // right limit of the window chips
    float segment_x, segment_w;  // the one-column segmented control; width 0 otherwise
};

extern "C" {

// The top bar's labels: entries 0..4 and "Config" (the actions table's).
const char* zt_topbar_label(int entry);
// The top bar layout for the window width (last step of the panel relayout).
void zt_topbar_layout_compute(zt_editor* editor);

// The rectangles of the top bar's controls, read by its drawing, its
// accessibility nodes and its press. A menu entry, "Config" and the menu
// button are pressed and hovered over the bar's whole height (x, 0, w, 56)
// and drawn as a button (x, 10, w, 36).
zt_rect zt_topbar_entry_hit_rect(const zt_topbar_layout* bar, int entry);
zt_rect zt_topbar_entry_button_rect(const zt_topbar_layout* bar, int entry);
zt_rect zt_topbar_menu_hit_rect(const zt_topbar_layout* bar);
zt_rect zt_topbar_menu_button_rect(const zt_topbar_layout* bar);
// One-column mode: the run and stop buttons left of the segmented control
// (shown whichever view is chosen), the whole control and its half for view 0
// ("Código") or 1 ("Palco").
zt_rect zt_topbar_run_rect(const zt_topbar_layout* bar);
zt_rect zt_topbar_stop_rect(const zt_topbar_layout* bar);
zt_rect zt_topbar_segment_rect(const zt_topbar_layout* bar);
zt_rect zt_topbar_segment_half_rect(const zt_topbar_layout* bar, int view);
// A detached window's chip at its stored x and width.
zt_rect zt_topbar_chip_rect(float chip_x, float chip_w);

}  // extern "C"
