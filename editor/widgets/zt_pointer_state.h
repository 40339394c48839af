// What the pointer, the keys and the popup menus keep between frames: press
// and drag state beside the editor's drag mode, click memory, hover flags and
// the new-tab menu. Filled with its "none" values on first use. Every room
// that draws or answers a press reads it, so it sits with the widgets; the
// pointer handling (input/zt_edinput.cpp) fills it and defines the calls
// declared here.
#pragma once

#include <cstdint>

#include "zt_rect.h"

struct zt_editor;

inline constexpr int ZT_DRAG_NONE = 0;
inline constexpr int ZT_DRAG_PRESSED = 1;   // pressed on a block; still a click
inline constexpr int ZT_DRAG_CHAIN = 2;     // dragging a chain of blocks
inline constexpr int ZT_DRAG_PAN = 3;       // panning the canvas
inline constexpr int ZT_DRAG_PALETTE = 4;   // pressed in the palette
inline constexpr int ZT_DRAG_SCROLL = 5;    // scrolling the palette or its category column

// Where a dragged chain lands when it is let go (the editor's drop action,
// with its drop target and drop slot).
inline constexpr int ZT_DROP_NONE = 0;        // stays a free stack where it is
inline constexpr int ZT_DROP_BELOW = 1;       // attached below the target
inline constexpr int ZT_DROP_MOUTH = 2;       // into mouth `slot` of the target C-block
inline constexpr int ZT_DROP_ABOVE = 3;       // above the target stack: the chain's bottom joins its top
inline constexpr int ZT_DROP_INPUT = 4;       // into input `slot` of the target (reporters and booleans)
inline constexpr int ZT_DROP_STACK_CODE = 5;  // into stack-code input `slot` of the target

inline constexpr float ZT_SNAP_DISTANCE = 28.0f;
inline constexpr int ZT_CLICK_MS = 400;
inline constexpr int ZT_CONTEXT_MAX_ITEMS = 8;

// A stack or a group carried by a group being moved, with its start position.
struct zt_carried {
    int index;
    float x, y;
};

inline constexpr int ZT_CARRIED_GROUPS = 32;

struct zt_pointer_state {
    uint8_t ready;
    int press_window;  // -1 main window, 0..5 tab window slot, -2 none
    int pressed_block;
    float start_scroll_x, start_scroll_y;
    int palette_row;         // -1 none
    uint8_t in_category;     // the press was in the palette's category column
    int pressed_category;    // -1 none
    int last_clicked;        // -1 none
    uint32_t last_click_ms;
    int hovered_border;      // -1 none
    int target_panel;        // -1 none
    int tab_pressed;         // -1 none
    uint8_t tab_dragging;
    float tab_press_x, tab_press_y, tab_grab_x;
    int tab_first;           // the main window strip's first drawn tab, a place among its tabs
    int main_tab;            // the main window's current tab, kept while a tab window is processed
    int chain_tab;           // where the dragged chain was last drawn
    float chain_x, chain_y;
    // Hover flags the drawing reads.
    uint8_t run_hover, stop_hover, detach_hover;
    int context_row;         // -1 none
    int new_tab_row;         // -1 none
    // The new-tab menu.
    uint8_t new_tab_open;
    // The context menu.
    uint8_t menu_open;
    uint8_t menu_export;  // opened as the export submenu of the main menu
    uint8_t overflow_active;
    int menu_items[ZT_CONTEXT_MAX_ITEMS];
    int menu_count;
    int menu_x, menu_y;  // window pixels
    int menu_block;      // -1 none
    int menu_group;      // -1 none
    float menu_cx, menu_cy;  // canvas units
    // A group moved (kind 1) or resized (kind 2).
    int group;  // -1 none
    int group_kind;
    float group_press_x, group_press_y;
    float group_start[4];  // x, y, w, h
    zt_carried* carried_stacks;  // grows from 64, doubling; freed when the drag ends
    int carried_count, carried_capacity;
    zt_carried carried_groups[ZT_CARRIED_GROUPS];
    int carried_group_count;
    int last_group;  // for the double press that renames, -1 none
    uint32_t last_group_ms;
    // The last press in the active text field, for the double press that selects a word.
    uint32_t field_press_ms;  // 0 none
    float field_press_x, field_press_y;
};

extern "C" {

// The input state, filled with its "none" values on first use.
zt_pointer_state* zt_pointer(zt_editor* editor);
// Where the dragged chain lives: the tab of the window the drag started in and
// that window's scripts panel rectangle, in the coordinates all editor windows
// share. False when there is no such tab.
bool zt_edinput_drag_home(zt_editor* editor, int* tab, zt_rect* scripts);

}  // extern "C"
