// The top bar's layout: which menu entries, title and controls fit the window
// width, and where each one lies.
#pragma once

#include <cstdint>

struct zt_editor;

inline constexpr float ZT_TOP_BAR_HEIGHT = 56.0f;

// One control of the top bar: its x, width and whether it is shown.
struct zt_topbar_entry {
    float x, w;
    uint8_t shown;
};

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

// The top bar's labels: entries 0..4 and "Config".
const char* zt_topbar_label(int entry);
// The top bar layout for the window width (last step of the panel relayout).
void zt_topbar_layout_compute(zt_editor* editor);

}  // extern "C"
