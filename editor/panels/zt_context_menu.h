// The canvas context menu: what a secondary click offers for a block, a group
// or the empty canvas, the same popup as the main menu's export submenu and the
// menu bar's overflow list, its rows' actions and its drawing.
#pragma once

#include "zt_rect.h"

struct zt_editor;
struct zt_draw_list;

// The menu's actions: what a row runs, with the label and icon it shows. The
// six from ZT_CONTEXT_OPEN_PROJECT on are the main menu's actions in its order
// (zt_main_action), as the export submenu and the overflow list offer them.
enum zt_context_action_id : int {
    ZT_CONTEXT_DUPLICATE = 0,
    ZT_CONTEXT_DELETE_BLOCK = 1,
    ZT_CONTEXT_EDIT_DEFINITION = 2,
    ZT_CONTEXT_ARRANGE_STACKS = 3,
    ZT_CONTEXT_MAKE_BLOCK = 4,
    ZT_CONTEXT_EXPORT_JSON = 5,
    ZT_CONTEXT_EXPORT_XML = 6,
    ZT_CONTEXT_EXPORT_CSV = 7,
    ZT_CONTEXT_EXPORT_SCRATCHBLOCKS = 8,
    ZT_CONTEXT_PASTE_SCRATCHBLOCKS = 9,
    ZT_CONTEXT_NEW_GROUP = 10,
    ZT_CONTEXT_GROUP_STACK = 11,
    ZT_CONTEXT_RENAME_GROUP = 12,
    ZT_CONTEXT_GROUP_COLOR = 13,
    ZT_CONTEXT_DELETE_GROUP = 14,
    ZT_CONTEXT_OPEN_PROJECT = 15,
    ZT_CONTEXT_SAVE_PROJECT = 16,
    ZT_CONTEXT_EXPORT = 17,
    ZT_CONTEXT_LIBRARIES = 18,
    ZT_CONTEXT_LOAD_LIBRARY = 19,
    ZT_CONTEXT_SETTINGS = 20,
    ZT_CONTEXT_VIEW_SOURCE = 21,
    ZT_CONTEXT_SHARE_STACK = 22,
    ZT_CONTEXT_SHARE_TAB = 23,
    ZT_CONTEXT_RECEIVE_QR = 24,
    ZT_CONTEXT_ACTIONS = 25,
};
inline constexpr float ZT_CONTEXT_W = 248.0f;
inline constexpr float ZT_CONTEXT_ROW = 40.0f;

struct zt_context_action {
    const char* label;
    int icon;
};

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
