// The canvas context menu: what a secondary click offers for a block, a group
// or the empty canvas, the same popup as the main menu's export submenu and the
// menu bar's overflow list, its rows' actions and its drawing.
#pragma once

struct zt_editor;
struct zt_draw_list;

inline constexpr int ZT_CONTEXT_ACTIONS = 25;
inline constexpr float ZT_CONTEXT_W = 248.0f;
inline constexpr float ZT_CONTEXT_ROW = 40.0f;

struct zt_context_action {
    const char* label;
    int icon;
};

struct zt_rect;

extern "C" {

const zt_context_action* zt_menu_context_action(int id);
// A secondary click at the window point (x, y): closes an open menu, else
// opens the menu for what lies there in the scripts panel (nothing while an
// overlay is open or a drag goes on).
void zt_menu_open_context(zt_editor* editor, float x, float y);
// Opens the menu at (x, y) with the given items (at most 8), no target.
void zt_menu_open_items(zt_editor* editor, float x, float y, const int* items, int count);
void zt_menu_close_context(zt_editor* editor);
// Top-left of the open menu, kept inside the window.
void zt_menu_context_rect(zt_editor* editor, float* out_x, float* out_y);
int zt_menu_context_row_at(zt_editor* editor, float px, float py);
// Row i of the open context menu: where it is drawn, hovered, pressed and
// named to the accessibility tree.
zt_rect zt_menu_context_row_rect(zt_editor* editor, int row);
// Runs a context action on the menu's target block, group and point.
void zt_menu_context_action_run(zt_editor* editor, int action);
void zt_menu_draw_context(zt_editor* editor, zt_draw_list* list);

}  // extern "C"
