// The canvas context menu: contents by what lies under the pointer, the export
// submenu and overflow list it also serves, and its drawing. What its rows
// show and do is the actions table's (zt_actions.cpp).
#include "zt_context_menu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zt_a11y.h"
#include "zt_canvas.h"
#include "zt_codetab.h"
#include "zt_commands.h"
#include "zt_doc.h"
#include "zt_eblock_hit.h"
#include "zt_eblock_layout.h"
#include "zt_pointer_state.h"
#include "zt_editor_internal.h"
#include "zt_gfx.h"
#include "zt_menu.h"
#include "zt_on_top.h"
#include "zt_overlays.h"
#include "zt_qr_overlays.h"
#include "zt_scratchblocks_preview.h"
#include "zt_userblock_dialog.h"
#include "zt_utf8.h"
#include "zt_widgets.h"
#include "zt_theme.h"

namespace {


// Fills, places, hit-tests and draws a popup menu whose state lives in zt_pointer_state: the open
// flag, the action ids, the screen and canvas points, and the block or group it was opened on.
// Opening resets that state and then adds ids according to what lies under the point. Drawing and
// hit testing take their geometry from the same rectangle functions, so a row is clicked where it
// is seen. The chosen id goes to zt_action_run, whose functions read the target back from the same
// state. Ids beyond ZT_CONTEXT_MAX_ITEMS are dropped.
void add(zt_pointer_state* in, int action) {
    if (in->menu_count < ZT_CONTEXT_MAX_ITEMS) in->menu_items[in->menu_count++] = action;
}

}  // namespace

extern "C" {

const zt_context_action* zt_menu_context_action(int id) { return zt_action_of(id); }

// Gives null for a null block, a type with no documentation entry, or an entry with no source
// path. The menu uses it to decide whether to offer the source row and the action uses it to open
// the source, so the two agree.
const zt_doc_entry* zt_menu_source_entry(const zt_eblock* block) {
    const zt_doc_entry* entry = block != nullptr ? zt_doc_find(block->type_name) : nullptr;
    return entry != nullptr && entry->source_path != nullptr && entry->source_path[0] != '\0' ? entry : nullptr;
}

// Replaces whatever menu was open. The target and the export flag are reset here, so a caller that
// needs them must set them after this call. A count of 0 with null items is allowed and gives an
// empty menu to add to.
void zt_menu_open_items(zt_editor* editor, float x, float y, const int* items, int count) {
    if (editor == nullptr) return;
    zt_pointer_state* in = zt_pointer(editor);
    in->menu_open = 1;
    in->menu_export = 0;
    in->menu_count = 0;
    for (int i = 0; i < count; i++) add(in, items[i]);
    in->menu_x = static_cast<int>(x);
    in->menu_y = static_cast<int>(y);
    in->menu_block = -1;
    in->menu_group = -1;
    in->context_row = -1;
}

void zt_menu_close_context(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_pointer_state* in = zt_pointer(editor);
    // Only the flags are cleared. The items, the block and the group keep their values until the
    // next menu opens.
    in->menu_open = 0;
    in->menu_export = 0;
}

void zt_menu_open_context(zt_editor* editor, float x, float y) {
    if (editor == nullptr || zt_overlay_first_open(editor) != nullptr) return;
    zt_pointer_state* in = zt_pointer(editor);
    // A second request while the menu is open closes it and opens nothing.
    if (in->menu_open) {
        zt_menu_close_context(editor);
        return;
    }
    // Only the canvas drawn on top at the point has a menu: never a block
    // hidden under the palette, a popup, a toast or another window.
    if (editor->drag_mode != ZT_DRAG_NONE || zt_editor_on_top(editor, x, y) != zt_on_top::canvas) return;
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr || !zt_tab_kind_of(tab)->holds_blocks) return;
    const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
    // A zoom of 0 or less would break the divisions below, so it counts as 1.
    float z = tab->zoom > 0 ? tab->zoom : 1.0f;
    // From screen to canvas: the offset inside the panel is divided by the zoom and added to the
    // scroll. With scroll 50, panel edge 100, zoom 2 and x 300 this gives 50 + 200 / 2 = 150. The
    // y also leaves out the panel's header.
    float cx = tab->scroll_x + (x - s.x) / z;
    float cy = tab->scroll_y + (y - (s.y + ZT_PANEL_HEADER)) / z;
    // Opened empty first because this call clears the target; the canvas point and the block or
    // group are filled in afterwards.
    zt_menu_open_items(editor, x, y, nullptr, 0);
    in->menu_cx = cx;
    in->menu_cy = cy;
    // Blocks are tested before groups, so a block lying inside a group gets the block menu.
    int b = zt_eblock_hit_test(&tab->store, cx, cy);
    if (b >= 0) {
        zt_eblock& block = tab->store.blocks[b];
        in->menu_block = b;
        zt_block_type* type = zt_eblock_type(editor, &block);
        // A define hat is not offered duplication, but its definition can be edited without the
        // type lookup that a "User." block must pass.
        if (std::strcmp(block.type_name, "Port.Define") == 0) {
            add(in, ZT_CONTEXT_DELETE_BLOCK);
            add(in, ZT_CONTEXT_EDIT_DEFINITION);
        } else {
            add(in, ZT_CONTEXT_DUPLICATE);
            add(in, ZT_CONTEXT_DELETE_BLOCK);
            if (type != nullptr && std::strncmp(block.type_name, "User.", 5) == 0) add(in, ZT_CONTEXT_EDIT_DEFINITION);
        }
        add(in, ZT_CONTEXT_GROUP_STACK);
        if (zt_menu_source_entry(&block) != nullptr) add(in, ZT_CONTEXT_VIEW_SOURCE);
        add(in, ZT_CONTEXT_SHARE_STACK);
        return;
    }
    int g = zt_canvas_group_at(tab, false, cx, cy);
    if (g >= 0) {
        in->menu_group = g;
        for (int action : {ZT_CONTEXT_RENAME_GROUP, ZT_CONTEXT_GROUP_COLOR, ZT_CONTEXT_DELETE_GROUP, ZT_CONTEXT_NEW_GROUP}) {
            add(in, action);
        }
        return;
    }
    add(in, ZT_CONTEXT_ARRANGE_STACKS);
    add(in, ZT_CONTEXT_MAKE_BLOCK);
    add(in, ZT_CONTEXT_NEW_GROUP);
    // Sharing the whole tab is offered only when it has at least one stack.
    if (tab->store.stack_count > 0) add(in, ZT_CONTEXT_SHARE_TAB);
    add(in, ZT_CONTEXT_RECEIVE_QR);
}

void zt_menu_context_rect(zt_editor* editor, float* out_x, float* out_y) {
    zt_pointer_state* in = zt_pointer(editor);
    float x = static_cast<float>(in->menu_x);
    float y = static_cast<float>(in->menu_y);
    // The 16 is 8 of padding above the rows and 8 below, and must match the 8 added in the row
    // rectangle and the height used for drawing.
    float h = static_cast<float>(in->menu_count) * ZT_CONTEXT_ROW + 16;
    float ww = static_cast<float>(editor->window_w);
    float wh = static_cast<float>(editor->window_h);
    // Pushes the menu back inside the right and bottom edges: in a window 600 high, a menu 200
    // high opened at y 500 is placed at 400. The stored point is left unchanged.
    if (x + ZT_CONTEXT_W > ww) x = ww - ZT_CONTEXT_W;
    if (y + h > wh) y = wh - h;
    *out_x = x;
    *out_y = y;
}

int zt_menu_context_row_at(zt_editor* editor, float px, float py) {
    if (editor == nullptr) return -1;
    zt_pointer_state* in = zt_pointer(editor);
    if (!in->menu_open || in->menu_count <= 0) return -1;
    for (int i = 0; i < in->menu_count; i++) {
        const zt_rect r = zt_menu_context_row_rect(editor, i);
        // The far edges are excluded, so a point on the border of two rows belongs to the lower
        // one alone. A point in the padding matches no row and gives -1.
        if (r.x <= px && px < r.x + r.w && r.y <= py && py < r.y + r.h) return i;
    }
    return -1;
}

zt_rect zt_menu_context_row_rect(zt_editor* editor, int row) {
    float x = 0;
    float y = 0;
    zt_menu_context_rect(editor, &x, &y);
    return zt_rect{x, y + 8 + ZT_CONTEXT_ROW * static_cast<float>(row), ZT_CONTEXT_W, ZT_CONTEXT_ROW};
}

void zt_menu_context_action_run(zt_editor* editor, int action) {
    // Stricter than zt_action_run: with no current tab, no action is run from here.
    if (editor == nullptr || zt_editor_current_tab(editor) == nullptr) return;
    zt_action_run(editor, action);
}

void zt_menu_draw_context(zt_editor* editor, zt_draw_list* list) {
    if (editor == nullptr || list == nullptr) return;
    zt_pointer_state* in = zt_pointer(editor);
    if (!in->menu_open) return;
    const zt_widgets_table* w = zt_widgets();
    float x = 0;
    float y = 0;
    zt_menu_context_rect(editor, &x, &y);
    float h = static_cast<float>(in->menu_count) * ZT_CONTEXT_ROW + 16;
    // Each entry of the widget table may be null and is tested before its call, so a missing one
    // leaves out only its own part of the drawing.
    if (w->shadow != nullptr) w->shadow(list, x, y, ZT_CONTEXT_W, h, 4, 2);
    const zt_theme& theme = zt_theme_of(editor);
    const zt_widget_color& surface = theme.surface;
    if (w->round_rect != nullptr)
        w->round_rect(list, x, y, ZT_CONTEXT_W, h, 4, surface.r, surface.g, surface.b, surface.a);
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    // Opens the parent of the row nodes added in the loop, so it must be matched by the close
    // after it.
    zt_a11y_open_node(tree, ZT_ROLE_MENU, "Menu de contexto", x, y, ZT_CONTEXT_W, h);
    for (int i = 0; i < in->menu_count; i++) {
        const zt_context_action* action = zt_menu_context_action(in->menu_items[i]);
        // An id with no action is skipped, but the rows after it keep their places because
        // positions follow i.
        if (action == nullptr) continue;
        const zt_rect row = zt_menu_context_row_rect(editor, i);
        float ry = row.y;
        if (i == in->context_row && w->fill_rect != nullptr) {
            w->fill_rect(list, x, ry, ZT_CONTEXT_W, ZT_CONTEXT_ROW, theme.ink.r, theme.ink.g, theme.ink.b,
                         theme.hover_alpha);
        }
        if (w->ripple_draw != nullptr)
            w->ripple_draw(list, x, ry, ZT_CONTEXT_W, ZT_CONTEXT_ROW, 0, theme.ink.r, theme.ink.g, theme.ink.b, 1);
        // The label starts 12 from the edge, or 44 when an icon is drawn, so that the two do not
        // overlap.
        float text_x = x + 12;
        if (action->icon != 0 && w->icon != nullptr) {
            w->icon(list, x + 22, ry + 20, action->icon, 20, theme.ink_muted.r, theme.ink_muted.g, theme.ink_muted.b, 1,
                    0);
            text_x = x + 44;
        }
        // Both deleting actions are drawn in the danger color to set them apart from the others.
        bool red = in->menu_items[i] == ZT_CONTEXT_DELETE_BLOCK || in->menu_items[i] == ZT_CONTEXT_DELETE_GROUP;
        const zt_widget_color& ink = red ? theme.ink_danger : theme.ink;
        if (w->text != nullptr) w->text(list, text_x, ry + 20, action->label, ink.r, ink.g, ink.b, 1, 14);
        // This row opens a further menu instead of acting at once, and gets a second icon near its
        // right edge.
        if (in->menu_items[i] == ZT_CONTEXT_EXPORT && w->icon != nullptr) {
            w->icon(list, x + 226, ry + 20, 0xE5DF, 20, theme.ink_muted.r, theme.ink_muted.g, theme.ink_muted.b, 1, 0);
        }
        // The node takes the same rectangle as the hit test, so assistive tools point at the area
        // that reacts to a click.
        int node = zt_a11y_add_node(tree, ZT_ROLE_MENU_ITEM, action->label, row.x, row.y, row.w, row.h);
        zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
    }
    zt_a11y_close_node(tree);
}

}  // extern "C"
