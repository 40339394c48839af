// Panel layout: the four panels of the main window, the split tree that
// arranges them (saved as the layout text "editor.layout"), their rectangles
// for the current window size (one column below 1000 px, detached panels in
// their own windows), the border hit test and the swap. The relayout ends
// with the top bar's layout (zt_topbar.h).
#pragma once

#include "zt_rect.h"
#include "zt_topbar.h"
#include "zt_tunables.h"

struct zt_editor;
struct zt_draw_list;

inline constexpr int ZT_PANEL_TREE_MAX_NODES = 16;
inline constexpr int ZT_LAYOUT_TEXT_SIZE = 256;
inline constexpr int ZT_PANEL_LEAF = 0;
inline constexpr int ZT_SPLIT_H = 1;  // children side by side, the border is vertical
inline constexpr int ZT_SPLIT_V = 2;  // children stacked, the border is horizontal
inline constexpr float ZT_PANEL_NO_BORDER = -1e9f;
inline constexpr const char* ZT_LAYOUT_KEY = "editor.layout";

struct zt_panel_node {
    int kind;
    int first, second;  // -1 for a leaf
    int panel;          // -1 for a split
    int flag;           // 0: size is the first child's extent, 1: the second's
    float size;         // pixels, 0 in a leaf
    float x, y, w, h;   // from the last assignment
    float border;       // x of an H border, y of a V border, ZT_PANEL_NO_BORDER when off screen
};

struct zt_panel_tree {
    zt_panel_node nodes[ZT_PANEL_TREE_MAX_NODES];
    int count;
    int root;
};

// One constant row per panel.
struct zt_panel_row {
    const char* title;
    char letter;
    float min_w, min_h;
    void (*draw)(zt_editor* editor, zt_draw_list* list);
    void (*overlay_draw)(zt_editor* editor, zt_draw_list* list);  // NULL: none
    // Top-left corner of the header's move handle in the panel rect; NULL: the default.
    void (*header_button)(float x, float y, float w, float h, float* out_x, float* out_y);
};

extern "C" {

// The panel table row of a panel id, or NULL outside 0..3.
const zt_panel_row* zt_panel_row_of(int panel);

// Writes the default tree H0:318(p,H1:360(s,V0:310(t,o))).
void zt_panel_default_layout(zt_editor* editor);
// Reads "editor.layout" (loading the settings file first when the table lacks
// it); an invalid text keeps the default tree and says so in the status line.
void zt_panel_load_layout(zt_editor* editor);
// Stores the tree's text in the settings and saves the settings file when it changed.
void zt_panel_save_layout(zt_editor* editor);
// Recomputes every panel rect and the top bar layout.
void zt_panel_relayout(zt_editor* editor);
// The split node whose border lies under the point, or -1.
int zt_panel_border_at(zt_editor* editor, float x, float y);
// Exchanges the panels of the leaves holding a and b, then relayouts; nothing when one is missing.
void zt_panel_swap(zt_editor* editor, int panel_a, int panel_b);
// Extent of a split's first child within `available` for the `wanted` one.
float zt_panel_first_extent(zt_editor* editor, int node, float available, float wanted);
float zt_panel_min_extent(zt_editor* editor, int node, bool horizontal);
// Appends the subtree's text to buffer (ZT_LAYOUT_TEXT_SIZE bytes, NUL-terminated), cut when full.
void zt_panel_layout_to_text(zt_editor* editor, int node, char* buffer);
// Parses one node at *cursor, appending nodes to the tree; answers its index or -1.
int zt_panel_parse_layout(zt_editor* editor, const char** cursor, int* seen_mask);
void zt_panel_header_button_pos(zt_editor* editor, int panel, float* out_x, float* out_y);
// The held border's new size for a pointer at (x, y), then a relayout.
void zt_panel_drag_border(zt_editor* editor, int node, float x, float y);

// A panel header's move handle (24 x 24 at the header-button position) and
// detach button (32 x 32, left of it): where they are drawn, named to the
// accessibility tree, hovered and pressed. The main window draws them
// (zt_main_window.cpp).
zt_rect zt_panel_move_handle_rect(zt_editor* editor, int panel);
zt_rect zt_panel_detach_button_rect(zt_editor* editor, int panel);

void zt_panel_draw_move_handle(zt_editor* editor, zt_draw_list* list, int panel);
void zt_panel_draw_detach_button(zt_editor* editor, zt_draw_list* list, int panel);
void zt_panel_draw_move_feedback(zt_editor* editor, zt_draw_list* list);

// The panel under a point of the main window (a ZT_PANEL_*, or -1), and
// whether the point lies on the scripts panel's canvas; the frame answers them
// (zt_editor_frame.cpp).
int zt_panel_at_point(zt_editor* editor, float x, float y);
bool zt_panel_scripts_contains(zt_editor* editor, float x, float y);

}  // extern "C"
