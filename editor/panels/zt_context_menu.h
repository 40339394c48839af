// The canvas context menu: what a secondary click offers for a block, a group
// or the empty canvas, the same popup as the main menu's export submenu and the
// menu bar's overflow list, and its drawing; its rows are the actions table's
// (zt_actions.h).
#pragma once

#include "zt_actions.h"
#include "zt_rect.h"

struct zt_editor;
struct zt_draw_list;
struct zt_eblock;
struct zt_doc_entry;

inline constexpr float ZT_CONTEXT_W = 248.0f;
inline constexpr float ZT_CONTEXT_ROW = 40.0f;

extern "C" {

// The row of a context action (zt_actions.h), or NULL.
const zt_context_action* zt_menu_context_action(int id);
// The documentation entry that names a block's source file, or NULL: the
// block offers "Ver código-fonte" when there is one.
const zt_doc_entry* zt_menu_source_entry(const zt_eblock* block);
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
// Runs a context action on the menu's target block, group and point, while
// the editor has a current tab.
void zt_menu_context_action_run(zt_editor* editor, int action);
void zt_menu_draw_context(zt_editor* editor, zt_draw_list* list);

}  // extern "C"
