// Pointer handling of the editor: the press and its dispatch over everything on
// screen, the motion of every drag a press started, and the release that ends
// it (drops, clicks on blocks, palette categories).
#include "zt_edinput.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "zt_canvas.h"
#include "zt_codetab.h"
#include "zt_compiler.h"
#include "zt_context_menu.h"
#include "zt_detached.h"
#include "zt_eblock_edit.h"
#include "zt_eblock_hit.h"
#include "zt_eblock_layout.h"
#include "zt_editbar.h"
#include "zt_editor_internal.h"
#include "zt_hit_test.h"
#include "zt_libchooser.h"
#include "zt_panel.h"
#include "zt_menu.h"
#include "zt_on_top.h"
#include "zt_overlays.h"
#include "zt_stage_panels.h"
#include "zt_tabstrip.h"
#include "zt_toasts.h"
#include "zt_userblock.h"
#include "zt_userblock_dialog.h"
#include "zt_userblock_tab.h"
#include "zt_utf8.h"
#include "zt_vm.h"
#include "zt_widgets.h"

namespace {

// Motion is measured as |dx| + |dy| and must exceed the slop, so a press that moved 3 across and 1
// down (sum 4) is still a click, while 3 and 2 starts a drag.
constexpr float CLICK_SLOP = 4.0f;
constexpr float PALETTE_SLOP = 6.0f;
constexpr float TAB_SLOP = 6.0f;

using zt_hit::inside;

// Accepts any index, -1 and stale ones included, so the link fields of a block (next, parent,
// inputs, mouths) can be passed without a check beforehand.
bool live(const zt_block_store* store, int i) {
    return store != nullptr && i >= 0 && i < store->slot_count && store->blocks[i].in_use;
}

// A zoom of zero or less counts as 1, which keeps the divisions by zoom in this code from dividing
// by zero.
float zoom_of(const zt_tab* tab) { return tab != nullptr && tab->zoom > 0 ? tab->zoom : 1.0f; }

bool holds_blocks(const zt_tab* tab) { return tab != nullptr && zt_tab_kind_of(tab)->holds_blocks; }

// Turns a window point into canvas units: the offset from the canvas corner, which lies below the
// panel header, is divided by the zoom and added to the scroll. With the panel at x 200, scroll 50
// and zoom 2, px 300 gives 50 + 100 / 2 = 100. The tab must not be null.
void canvas_point(zt_editor* editor, const zt_tab* tab, float px, float py, float* cx, float* cy) {
    const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
    float z = zoom_of(tab);
    *cx = tab->scroll_x + (px - s.x) / z;
    *cy = tab->scroll_y + (py - (s.y + ZT_PANEL_HEADER)) / z;
}

// Keeps 60 units of the content in view at the far end: a content height of 500 allows a scroll up
// to 440, and one of 40 allows none.
float palette_max_scroll(const zt_editor* editor) {
    float max = editor->palette_content_height - 60.0f;
    return max > 0 ? max : 0.0f;
}

int shape_of(zt_editor* editor, zt_eblock* block) { return zt_eblock_type_shape(zt_eblock_type(editor, block)); }

// Reporters and booleans go into inputs; the other shapes join above, below or inside blocks. The
// snap search and the click rules both branch on this.
bool is_value_shape(int shape) { return shape == ZT_SHAPE_CLASS_REPORTER || shape == ZT_SHAPE_CLASS_BOOLEAN; }

// The input flags of a block type's input k (1 condition, 4 block code, 8 stack code).
bool input_is_condition(const zt_block_type* type, int k) { return zt_eblock_input_is_boolean(type, k); }

void end_input_edit(zt_editor* editor) {
    editor->editing_block = -1;
    editor->editing_input = 0;
}

// --- the press --------------------------------------------------------------

void press_palette(zt_editor* editor, zt_pointer_state* in, float x, float y) {
    const zt_rect& p = editor->panel_rects[ZT_PANEL_PALETTE];
    // A press on the header leaves the drag mode alone, so no scroll or block drag can follow from
    // it.
    if (y < p.y + ZT_PANEL_HEADER) return;
    if (x < p.x + ZT_PALETTE_COLUMN) {
        const zt_rect extension = zt_palette_extension_rect(editor);
        if (inside(x, y, extension)) {
            zt_libchooser_open(editor);
            return;
        }
        // The column's dividing line beside the button takes no press.
        if (y >= extension.y) return;
        // The category is only remembered here. The jump to it happens at release, and only if the
        // motion stayed within the slop, as a longer motion turns the press into a scroll of the
        // column.
        in->pressed_category = zt_palette_category_at(editor, y);
        in->in_category = 1;
        in->palette_row = -1;
        // Scrolling is computed from this starting value and the total motion. The column and the
        // block list scroll separately, so each branch stores its own.
        in->start_scroll_y = editor->palette_column_scroll;
        editor->drag_mode = ZT_DRAG_PALETTE;
        return;
    }
    in->in_category = 0;
    in->palette_row = -1;
    in->start_scroll_y = editor->palette_scroll;
    int r = zt_palette_row_at(editor, x, y);
    if (r >= 0) {
        const zt_palette_row& row = editor->palette_rows[r];
        float lx = 0;
        float ly = 0;
        // The rows show sample blocks that live in a store of their own; the hit test below needs
        // the point in that store's coordinates.
        zt_palette_sample_point(editor, &row, x, y, &lx, &ly);
        if (row.kind == ZT_PALETTE_ROW_MAKE_BLOCK && inside(x, y, zt_palette_make_block_rect(editor, &row))) {
            zt_userblock_open_dialog_over_tab(editor);
            return;
        }
        if (row.kind == ZT_PALETTE_ROW_BLOCK && zt_eblock_hit_subtree(&editor->palette_store.store, row.block, lx, ly) >= 0) {
            // With several columns the new block is dragged at once. In one column the same
            // gesture may mean scrolling, so the row is kept and the direction of the first real
            // motion decides.
            if (!editor->one_column) {
                zt_palette_drag_new_block(editor, r, x, y);
                if (editor->drag_mode == ZT_DRAG_CHAIN) in->press_window = editor->processing_window;
                return;
            }
            in->palette_row = r;
        }
    }
    // Also reached when no row was hit, so a drag that starts on empty palette space scrolls the
    // list.
    editor->drag_mode = ZT_DRAG_PALETTE;
}

// Frees the list of carried stacks and marks no group as held. It can be called again with nothing
// carried, as freeing a null pointer does nothing.
void end_group_drag(zt_pointer_state* in) {
    in->group = -1;
    std::free(in->carried_stacks);
    in->carried_stacks = nullptr;
    in->carried_count = in->carried_capacity = 0;
    in->carried_group_count = 0;
}

// Appends a stack with its starting position, growing the array from 64 entries by doubling. False
// means memory ran out; the entries collected so far remain valid.
bool carry_stack(zt_pointer_state* in, int block, float x, float y) {
    if (in->carried_count == in->carried_capacity) {
        int capacity = in->carried_capacity > 0 ? in->carried_capacity * 2 : 64;
        // The result goes into a separate pointer because a failed realloc leaves the old array
        // allocated; overwriting the field with null would lose it.
        auto* grown = static_cast<zt_carried*>(std::realloc(in->carried_stacks, sizeof(zt_carried) * static_cast<size_t>(capacity)));
        if (grown == nullptr) return false;
        in->carried_stacks = grown;
        in->carried_capacity = capacity;
    }
    in->carried_stacks[in->carried_count++] = zt_carried{block, x, y};
    return true;
}

// A press on a group's title bar or resize corner.
void press_group(zt_editor* editor, zt_pointer_state* in, zt_tab* tab, int g, float cx, float cy, float x, float y) {
    // Drops whatever an earlier drag still carried, since the lists below are filled by appending.
    end_group_drag(in);
    const zt_canvas_group& group = tab->groups[g];
    in->press_window = editor->processing_window;
    // The press point is kept in window pixels and the rectangle in canvas units. Each motion
    // derives the new rectangle from these two, so rounding does not add up over a long drag.
    in->group_press_x = x;
    in->group_press_y = y;
    in->group_start[0] = group.x;
    in->group_start[1] = group.y;
    in->group_start[2] = group.w;
    in->group_start[3] = group.h;
    // The resize corner is tested before the title press, so pressing it twice quickly does not
    // open the title for editing. Kind 2 resizes, kind 1 moves.
    if (cx > group.x + group.w - ZT_CANVAS_GROUP_CORNER && cy > group.y + group.h - ZT_CANVAS_GROUP_CORNER) {
        in->group = g;
        in->group_kind = 2;
        return;
    }
    uint32_t now = zt_vm_now_ms();
    // A second press on the same group within the click time edits its title and starts no drag.
    // The unsigned difference stays right when the millisecond counter wraps around.
    if (g == in->last_group && now - in->last_group_ms <= static_cast<uint32_t>(ZT_CLICK_MS)) {
        editor->editing_group = g;
        // Forgetting the group makes a third quick press count as a first one again.
        in->last_group = -1;
        return;
    }
    in->last_group = g;
    in->last_group_ms = now;
    in->group = g;
    in->group_kind = 1;
    zt_block_store* store = &tab->store;
    // The stacks to carry are chosen once, at the press, by whether their origin lies inside the
    // group. Stacks the group passes over during the drag are therefore not picked up.
    for (int s = 0; s < store->stack_count; s++) {
        int b = store->stacks[s];
        if (!live(store, b)) continue;
        const zt_eblock& block = store->blocks[b];
        // Running out of memory ends the collection; the stacks already listed still move with the
        // group.
        if (inside(block.x, block.y, group.x, group.y, group.w, group.h) && !carry_stack(in, b, block.x, block.y)) break;
    }
    int count = tab->group_count < ZT_CANVAS_MAX_GROUPS ? tab->group_count : ZT_CANVAS_MAX_GROUPS;
    for (int o = 0; o < count && in->carried_group_count < ZT_CARRIED_GROUPS; o++) {
        const zt_canvas_group& other = tab->groups[o];
        // Only groups lying wholly inside are carried, with touching edges allowed: in a group
        // spanning 100 to 300, one at 100 with width 200 is carried, and one with width 201 stays.
        if (o == g || other.x < group.x || other.y < group.y || other.x + other.w > group.x + group.w ||
            other.y + other.h > group.y + group.h) {
            continue;
        }
        in->carried_groups[in->carried_group_count++] = zt_carried{o, other.x, other.y};
    }
}

// A parameter pill of a "Port.Define" hat: a "Port.In" block of that name is
// made at the pill's place and dragged at once.
bool press_parameter(zt_editor* editor, zt_pointer_state* in, zt_tab* tab, int hit, float cx, float cy, float x,
                     float y) {
    zt_block_store* store = &tab->store;
    const zt_eblock& hat = store->blocks[hit];
    // False hands the press back to press_canvas, which goes on to treat it as a press on an
    // ordinary block.
    if (std::strcmp(hat.type_name, "Port.Define") != 0) return false;
    zt_define_hat_label label{};
    zt_userblock_define_segments(&hat, &label);
    // The vertical middle of the hat's label row. The pill area is 22 units high, from 11 above
    // this line to 11 below it.
    float row = hat.layout_y + hat.label_top + hat.header_height / 2;
    for (int k = 0; k < label.segment_count && k < ZT_DEFINE_MAX_SEGMENTS; k++) {
        float px = hat.layout_x + zt_userblock_define_piece_x(&hat, &label, k);
        if (!label.input[k] || !inside(cx, cy, px, row - 11, label.width[k], 22)) continue;
        char name[ZT_EBLOCK_TEXT_SIZE];
        zt_utf8_copy(name, sizeof name, label.text[k] != nullptr ? label.text[k] : "");
        int made = zt_eblock_create_named(editor, "Port.In", name, nullptr);
        // When no block could be made the press still counts as taken; otherwise the hat itself
        // would be picked up instead.
        if (made < 0) return true;
        zt_eblock& block = store->blocks[made];
        // The new block starts with its corner exactly on the pill, so the drag seems to pull the
        // parameter out of the hat.
        block.x = px;
        block.y = row - 11;
        zt_eblock_stack_add(store, made);
        const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
        float z = zoom_of(tab);
        // The grip is the pointer's distance in window pixels from the block's corner on screen.
        // The chain step of the motion subtracts it again, so the block keeps its place under the
        // pointer.
        editor->grab_x = x - (s.x + (px - tab->scroll_x) * z);
        editor->grab_y = y - (s.y + ZT_PANEL_HEADER + (row - 11 - tab->scroll_y) * z);
        // The mark keeps the new block out of the snap search's candidates, so it is not offered
        // to itself.
        zt_eblock_mark_dragged(store, made, 1);
        editor->drag_block = made;
        editor->drag_mode = ZT_DRAG_CHAIN;
        editor->drop_action = ZT_DROP_NONE;
        in->press_window = editor->processing_window;
        zt_eblock_relayout_all(store);
        return true;
    }
    return false;
}

// Tries the targets in a fixed order: a parameter pill, an editable input, the block as a whole, a
// group, and finally the empty canvas, which pans. Whatever is found first ends the search.
void press_canvas(zt_editor* editor, zt_pointer_state* in, zt_tab* tab, float x, float y) {
    float cx = 0;
    float cy = 0;
    canvas_point(editor, tab, x, y, &cx, &cy);
    // Any press on the canvas ends the editing of a group's title; press_group may start it again
    // further on.
    editor->editing_group = -1;
    zt_block_store* store = &tab->store;
    int hit = zt_eblock_hit_test(store, cx, cy);
    if (hit >= 0 && press_parameter(editor, in, tab, hit, cx, cy, x, y)) return;
    if (hit >= 0) {
        zt_eblock& block = store->blocks[hit];
        zt_block_type* type = zt_eblock_type(editor, &block);
        int count = zt_eblock_type_input_count(type);
        if (count > ZT_EBLOCK_INPUTS) count = ZT_EBLOCK_INPUTS;
        for (int k = 0; k < count; k++) {
            // An input that holds a block, or one that takes a stack of code, has no text to edit
            // here, so the press goes to the block as a whole.
            if (live(store, block.inputs[k]) || zt_eblock_input_is_substack(type, k)) continue;
            if (!inside(cx, cy, block.layout_x + block.input_x[k], block.layout_y + block.input_y[k], block.input_w[k],
                        block.input_h[k])) {
                continue;
            }
            // A condition input takes no typed text: leaving the loop lets the press fall through
            // and grab the block.
            if (input_is_condition(type, k)) break;
            editor->editing_block = hit;
            editor->editing_input = k;
            zt_textfield_bind(editor, block.input_texts[k]);
            // The limit is set after the bind so that it applies to this text. The function then
            // returns without setting a drag mode, so the press does not pick the block up.
            editor->field.capacity = ZT_EBLOCK_TEXT_SIZE;
            return;
        }
        zt_eblock_stack_add(store, zt_eblock_root(store, hit));
        // Whether this is a click or a drag is still open: motion beyond the click slop unlinks
        // the block and drags it, and a release before that runs it as a click.
        editor->drag_mode = ZT_DRAG_PRESSED;
        in->pressed_block = hit;
        in->press_window = editor->processing_window;
        return;
    }
    // Groups are asked only after blocks, so a block lying over a title bar can still be picked
    // up.
    int g = zt_canvas_group_at(tab, true, cx, cy);
    if (g >= 0) {
        press_group(editor, in, tab, g, cx, cy, x, y);
        return;
    }
    // Empty canvas pans. The starting scroll is stored because the motion computes the scroll from
    // the whole distance since the press.
    editor->drag_mode = ZT_DRAG_PAN;
    in->press_window = editor->processing_window;
    in->start_scroll_x = tab->scroll_x;
    in->start_scroll_y = tab->scroll_y;
}

// Detaches a panel, or asks its window to dock again: the window is closed by
// the main window's update, never from its own evaluation.
void toggle_detached(zt_editor* editor, int panel) {
    zt_editor_window& window = editor->panel_windows[panel];
    if (window.window != nullptr) window.redock_request = 1;
    else zt_panel_detach(editor, panel);
}

// The stop button also empties the console, by ending the text at its first byte and setting the
// length to zero; both describe the same text and must change together.
void press_stage(zt_editor* editor, float x, float y) {
    zt_stage_header_buttons b;
    zt_stage_header_layout(editor, &b);
    if (inside(x, y, b.run)) {
        zt_vm_green_flag(editor);
    } else if (inside(x, y, b.stop)) {
        zt_vm_stop_run(editor);
        editor->console[0] = '\0';
        editor->console_length = 0;
    } else if (zt_stage_header_button_hit(editor, x, y)) {
        toggle_detached(editor, ZT_PANEL_STAGE);
    }
}

// --- the snap search -----------------------------------------------------------

struct Best {
    // The distance starts at the snap limit, so a target must be strictly nearer than that to
    // count. On equal distances the earlier offer stays: after one at 10, another at 10 changes
    // nothing.
    float distance = ZT_SNAP_DISTANCE;
    int action = ZT_DROP_NONE;
    int target = -1;
    int slot = 0;
    void offer(float d, int a, int t, int s) {
        if (d < distance) {
            distance = d;
            action = a;
            target = t;
            slot = s;
        }
    }
};

// Blocks marked as dragged are left out, so a chain cannot be joined to itself.
bool candidate(const zt_block_store* store, int i) { return live(store, i) && !store->blocks[i].dragged; }

// --- the release ----------------------------------------------------------------

void release(zt_editor* editor, zt_pointer_state* in, float x, float y);

void delete_dragged(zt_editor* editor, zt_pointer_state* in, zt_block_store* store, int d) {
    // The vanishing effect is captured before the deletion, while the blocks still exist. It needs
    // the canvas corner that the last chain motion recorded, so it is skipped when no motion has
    // set chain_tab, and also under reduced motion.
    if (!editor->reduce_motion && in->chain_tab >= 0) {
        zt_canvas_capture_vanish(editor, store, d, true, in->chain_x, in->chain_y, true);
    }
    zt_eblock_delete_chain(editor, store, d);
}

// A detached window asks the main window's update to dock it (panel windows)
// or close it (tab windows); it is never destroyed from its own evaluation.
void request_dock(zt_editor_window& window, bool tab_window) {
    // A panel window gets the dock request alone; a tab window is asked to close as well.
    window.redock_request = 1;
    if (tab_window) window.close_request = 1;
}

// The main window's current tab, also while a tab window is processed.
int main_window_tab(const zt_editor* editor, const zt_pointer_state* in) {
    // While a tab window is processed, current_tab belongs to that window, so the main window's
    // tab comes from the value noted during the main window's pointer motion.
    return editor->processing_window < 0 ? editor->current_tab : in->main_tab;
}

// Tab window slot k's rectangle in the coordinates all editor windows share.
zt_rect tab_window_rect(const zt_editor* editor, int k) {
    // Window positions are made relative to the main window's corner: with the main window at 100
    // and the tab window at 900, the rectangle starts at x 800. It can be negative for a window
    // further left.
    const zt_editor_window& window = editor->tab_windows[k];
    return zt_rect{static_cast<float>(window.x - editor->window_x), static_cast<float>(window.y - editor->window_y),
                   static_cast<float>(window.w), static_cast<float>(window.h)};
}

// What the main window draws on top at a point while a tab window is being
// processed: the main window's layout is put in place for the question.
zt_on_top main_window_top(zt_editor* editor, const zt_pointer_state* in, float x, float y) {
    // The state is saved, replaced and put back around one question. The layout is computed twice
    // because the panel rectangles depend on it: once for the main window's answer, and again so
    // the caller goes on with its own window's rectangles.
    const int slot = editor->processing_window;
    const int pointer = editor->pointer_window;
    const int tab = editor->current_tab;
    editor->processing_window = -1;
    editor->pointer_window = ZT_AREA_MAIN;
    // A remembered tab that is out of range, such as the initial -1, is ignored and the current
    // one stays.
    if (in->main_tab >= 0 && in->main_tab < editor->tab_count) editor->current_tab = in->main_tab;
    zt_panel_relayout(editor);
    const zt_on_top top = zt_editor_on_top(editor, x, y);
    editor->processing_window = slot;
    editor->pointer_window = pointer;
    editor->current_tab = tab;
    zt_panel_relayout(editor);
    return top;
}

// Moves the dragged chain d of the current tab into tab `target`, whose
// scripts panel lies at `target_rect`: the copy stays where it was seen on
// screen, then, with `snap`, snaps and drops there as it would have in its own
// window. False, after saying why, when the target cannot take it (nothing
// changed).
bool move_chain_to_tab(zt_editor* editor, int d, int target, const zt_rect& target_rect, bool snap) {
    zt_tab* source = zt_editor_current_tab(editor);
    // Moving a chain into the tab it already lies in is refused here without a message; the
    // callers then drop it in place.
    if (source == nullptr || target < 0 || target >= editor->tab_count || target == editor->current_tab) return false;
    zt_tab* destination = &editor->tabs[target];
    if (!holds_blocks(destination)) {
        zt_editor_set_status(editor, false, "A aba \"%s\" não é de blocos", destination->name);
        return false;
    }
    // The copy is made before anything is removed, so when the target store is full the source
    // chain is still whole and can be dropped where it was.
    int copy = zt_eblock_copy_tree(&source->store, d, &destination->store, true);
    if (copy < 0) {
        zt_editor_set_status(editor, false, ZT_STORE_FULL_MESSAGE, ZT_STORE_MAX_BLOCKS);
        return false;
    }
    zt_eblock_stack_add(&destination->store, copy);
    // Taken by value, as this entry of the panel rectangles is overwritten below and has to be put
    // back afterwards.
    const zt_rect scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
    const float z = zoom_of(source);
    const zt_eblock& seen = source->store.blocks[d];
    // The corner goes from source canvas to screen with the source's zoom, then into the target
    // canvas with the target's. Layout x 100 at zoom 1 in a panel at 200 is seen at 300; in a
    // target at 50 with zoom 2 and no scroll it becomes (300 - 50) / 2 = 125.
    const float screen_x = scripts.x + z * (seen.layout_x - source->scroll_x);
    const float screen_y = scripts.y + ZT_PANEL_HEADER + z * (seen.layout_y - source->scroll_y);
    const float tz = zoom_of(destination);
    destination->store.blocks[copy].x = destination->scroll_x + (screen_x - target_rect.x) / tz;
    destination->store.blocks[copy].y = destination->scroll_y + (screen_y - (target_rect.y + ZT_PANEL_HEADER)) / tz;
    // The source chain may go only now, after its layout position has been read through the
    // reference above.
    zt_eblock_delete_chain(editor, &source->store, d);

    // The snap search and the drop run as in the target's own window.
    const int former_tab = editor->current_tab;
    // The snap search and the drop work on the current tab and drag_block, so the target takes
    // their place for a moment and is swapped out again below.
    editor->current_tab = target;
    editor->panel_rects[ZT_PANEL_SCRIPTS] = target_rect;
    // The copy's heights and the target's positions must be laid out before the search, which
    // measures distances with them.
    zt_eblock_relayout_all(&destination->store);
    // The copy is marked only for the search, so that its own blocks are no candidates, and
    // unmarked before the drop.
    zt_eblock_mark_dragged(&destination->store, copy, 1);
    editor->drag_block = copy;
    zt_edinput_snap_target(editor);
    zt_eblock_mark_dragged(&destination->store, copy, 0);
    // Without the snap the chain simply stays at the place computed above, joined to nothing.
    if (snap) zt_eblock_apply_drop(editor);
    zt_eblock_relayout_all(&destination->store);
    editor->current_tab = former_tab;
    editor->panel_rects[ZT_PANEL_SCRIPTS] = scripts;
    // The index belongs to the target's store; kept any longer, it would point at some other block
    // of the tab that is current again.
    editor->drag_block = -1;
    return true;
}

// The release of a dragged chain: over a tab window's body it lands in that
// window's tab, from a tab window over the main window's body in the main
// window's tab, over the palette it is deleted; anywhere else it drops here,
// joined to nothing when something drawn over the canvas (a menu, a dialog,
// a toast, another window) lies under the pointer, as what it would join may
// lie hidden there.
void release_chain(zt_editor* editor, zt_pointer_state* in, float x, float y) {
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr) return;
    zt_block_store* store = &tab->store;
    int d = editor->drag_block;
    if (!live(store, d)) return;
    // The mark comes off before any of the ways out below, so a chain that stays in this tab can
    // be a snap target for the next drag.
    zt_eblock_mark_dragged(store, d, 0);
    const zt_on_top top = zt_editor_on_top(editor, x, y);
    const bool over_palette = top == zt_on_top::palette;
    const int here = editor->processing_window;
    for (int k = 0; k < ZT_TAB_WINDOWS; k++) {
        const zt_editor_window& window = editor->tab_windows[k];
        // The window being processed is skipped: a drop over its own body is the ordinary case
        // handled at the end.
        if (window.window == nullptr || k == here) continue;
        const zt_rect r = tab_window_rect(editor, k);
        // A window's header does not count as its body, so a chain let go there is not moved into
        // its tab.
        if (!inside(x, y, r.x, r.y + ZT_PANEL_HEADER, r.w, r.h - ZT_PANEL_HEADER)) continue;
        // The palette wins over a tab window that lies at the same point: the chain is deleted and
        // not moved.
        if (over_palette) delete_dragged(editor, in, store, d);
        else if (!move_chain_to_tab(editor, d, window.tab, r, true)) zt_eblock_apply_drop(editor);
        return;
    }
    // Only for a drag out of a tab window: the pointer must have left that window and lie in the
    // main window below the header height. While the main window has no size yet, the chain drops
    // in its own window.
    if (here >= 0 && here < ZT_TAB_WINDOWS && editor->window_w > 0 && editor->window_h > 0 &&
        !inside(x, y, tab_window_rect(editor, here)) &&
        inside(x, y, 0, ZT_PANEL_HEADER, static_cast<float>(editor->window_w),
               static_cast<float>(editor->window_h) - ZT_PANEL_HEADER)) {
        // The earlier answer was for the tab window being processed, so the main window is asked
        // separately what it shows at this point.
        const zt_on_top there = main_window_top(editor, in, x, y);
        if (there == zt_on_top::palette) delete_dragged(editor, in, store, d);
        else if (!move_chain_to_tab(editor, d, main_window_tab(editor, in), editor->main_scripts_rect,
                                    !zt_on_top_hides_canvas(there))) {
            // The move was refused, so the chain still exists in this window and is joined to
            // whatever the last snap search found here.
            zt_eblock_apply_drop(editor);
        }
        return;
    }
    if (over_palette) {
        delete_dragged(editor, in, store, d);
        return;
    }
    // When the canvas is hidden at the pointer nothing more is needed: the blocks already lie
    // where the last motion put them.
    if (!zt_on_top_hides_canvas(top)) zt_eblock_apply_drop(editor);
}

// A dragged tab let go: near the strip it stays where the drag put it; farther
// away it is torn out into a window of its own. A tab window's tab let go over
// the main window's top strip goes back to the main window.
void release_tab(zt_editor* editor, zt_pointer_state* in, float x, float y) {
    // The state is copied and cleared first, so whichever way the function ends, no tab is left
    // held.
    const int t = in->tab_pressed;
    const bool dragged = in->tab_dragging != 0;
    in->tab_pressed = -1;
    in->tab_dragging = 0;
    if (!dragged || t < 0 || t >= editor->tab_count) return;
    const int slot = editor->processing_window;
    if (slot >= 0 && slot < ZT_TAB_WINDOWS) {
        // The strip area reaches from 10 pixels above the main window's top to 60 below it, across
        // its whole width, which forgives a release slightly too high.
        if (editor->tab_windows[slot].window != nullptr && editor->window_w > 0 && editor->window_h > 0 &&
            inside(x, y, 0, -10, static_cast<float>(editor->window_w), 70)) {
            request_dock(editor->tab_windows[slot], true);
        }
        return;
    }
    const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
    // Only the height decides: with the panel's top at 56, a release between 26 and 136 leaves the
    // tab in the strip however far sideways it is. The order was already changed during the
    // motion.
    if (y >= s.y - 30 && y <= s.y + 80) return;
    zt_tab_open_window(editor, t);
}

// A statement block runs on every click. A value block runs only on a second click within the
// click time, so a single click on it is merely remembered.
void release_click(zt_editor* editor, zt_pointer_state* in) {
    editor->drag_mode = ZT_DRAG_NONE;
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr) return;
    int b = in->pressed_block;
    if (!live(&tab->store, b)) return;
    int shape = shape_of(editor, &tab->store.blocks[b]);
    uint32_t now = zt_vm_now_ms();
    if (b == in->last_clicked && now - in->last_click_ms <= static_cast<uint32_t>(ZT_CLICK_MS)) {
        // The time is renewed and the block stays remembered, so a third quick click runs a value
        // block again.
        in->last_click_ms = now;
        zt_vm_run_clicked(editor, b);
        return;
    }
    in->last_clicked = b;
    in->last_click_ms = now;
    if (!is_value_shape(shape)) zt_vm_run_clicked(editor, b);
}

void release_category(zt_editor* editor, zt_pointer_state* in) {
    int c = in->pressed_category;
    if (c >= 0 && c < editor->palette_category_count) {
        // Leaves 4 units above the category and keeps the result in range: with a maximum of 250,
        // a category at 300 scrolls to 250, and one at 2 gives -2 and so 0.
        float target = editor->palette_categories[c].y - 4.0f;
        float max = palette_max_scroll(editor);
        editor->palette_scroll = target < 0 ? 0 : (target > max ? max : target);
        if (editor->one_column) {
            // In one column the chosen category's blocks become visible only once the palette is
            // expanded, which needs a new layout.
            editor->palette_expanded = 1;
            zt_panel_relayout(editor);
        }
    }
}

// The detached panel whose window took the press, or -1 (the main window or a
// tab window).
int press_panel_window(const zt_editor* editor) {
    // Areas below ZT_PANEL_WINDOWS are panel windows, numbered like the panels they show, so the
    // area can be returned as the panel. The window pointer is checked because the panel may have
    // been docked since.
    const int area = editor->pointer_window;
    return area >= 0 && area < ZT_PANEL_WINDOWS && editor->panel_windows[area].window != nullptr ? area : -1;
}

// Whether a panel's header controls are drawn in the window that took the
// press: a panel window shows only its own, a tab window none, the main
// window those of its docked panels.
bool chrome_here(const zt_editor* editor, int panel) {
    if (!editor->panel_visible[panel] || editor->processing_window >= 0) return false;
    const int own = press_panel_window(editor);
    return own >= 0 ? panel == own : editor->panel_windows[panel].window == nullptr;
}

// Split borders, the panels' move handles and detach buttons; true when one took the press.
bool press_chrome(zt_editor* editor, float x, float y) {
    // Split borders exist between docked panels, so neither a tab window nor a detached panel
    // tests for them.
    if (editor->processing_window < 0 && press_panel_window(editor) < 0) {
        int border = zt_panel_border_at(editor, x, y);
        if (border >= 0) {
            editor->held_border = border;
            return true;
        }
    }
    for (int panel = 0; panel < ZT_PANELS; panel++) {
        if (!chrome_here(editor, panel)) continue;
        if (inside(x, y, zt_panel_move_handle_rect(editor, panel))) {
            editor->moving_panel = panel;
            // No target is known until the pointer moves. A press on the handle that is let go at
            // once therefore swaps nothing.
            zt_pointer(editor)->target_panel = -1;
            return true;
        }
    }
    // The stage is missing from this list because press_stage handles its detach button together
    // with run and stop.
    for (int panel : {ZT_PANEL_PALETTE, ZT_PANEL_SCRIPTS, ZT_PANEL_OUTPUT}) {
        if (!chrome_here(editor, panel)) continue;
        if (inside(x, y, zt_panel_detach_button_rect(editor, panel))) {
            toggle_detached(editor, panel);
            return true;
        }
    }
    return false;
}

// "Salvar" of a definition tab's bar: the user block named in the field is
// created when new, tied to the tab and brought in line with it.
void save_definition(zt_editor* editor) {
    // An empty name is refused before the lookup, so nothing is created or tied to the tab.
    if (editor->definition_name[0] == '\0') {
        zt_editor_set_status(editor, false, "Digite um nome para o bloco antes de salvar.");
        return;
    }
    zt_user_block* definition = zt_userblock_find(editor, editor->definition_name);
    if (definition == nullptr) {
        // The limit applies to new blocks only; saving under a name that exists goes straight to
        // the sync below, even when the list is full.
        if (editor->user_block_count >= ZT_MAX_USER_BLOCKS) {
            zt_editor_set_status(editor, false, "Limite de blocos compostos atingido.");
            return;
        }
        definition = zt_userblock_add(editor, editor->definition_name);
        if (definition == nullptr) {
            zt_editor_set_status(editor, false, "Limite de blocos compostos atingido.");
            return;
        }
        // A new block gets its tab and its input names, read from the tab's "Port.In" blocks,
        // before the sync sees it.
        definition->definition_tab = editor->current_tab;
        zt_tab* tab = zt_editor_current_tab(editor);
        int count = 0;
        zt_userblock_collect_port_names(&tab->store, "Port.In", definition->input_names, &count, "in%d");
        definition->input_count = count;
    }
    zt_userblock_sync_definition_tab(editor, definition, editor->current_tab);
    zt_editor_set_status(editor, true, "Bloco \"%s\" salvo em Meus Blocos", definition->name);
}

// The bar of a definition tab; true when the press lies in it.
bool press_definition_bar(zt_editor* editor, float x, float y) {
    zt_rect bar{};
    zt_rect edit{};
    zt_rect save{};
    zt_userblock_toolbar_layout(editor, &bar, &edit, &save);
    // Inside the bar the press counts as taken even between the buttons, so it does not go on to
    // the canvas below.
    if (!inside(x, y, bar)) return false;
    if (inside(x, y, save)) {
        save_definition(editor);
    } else if (inside(x, y, edit)) {
        // "Editar": the dialog for this tab's definition.
        const zt_tab& tab = editor->tabs[editor->current_tab];
        // A negative index means the tab has no definition yet, so there is nothing for the dialog
        // to open.
        if (tab.definition_index >= 0) zt_userblock_open_dialog(editor, tab.definition_index);
    }
    return true;
}

}  // namespace

extern "C" {

// Returns the pointer state and fills it on the first call. The indices start at -1 because 0 is a
// valid index, and press_window at -2 because -1 already stands for the main window. Later calls
// change nothing.
zt_pointer_state* zt_pointer(zt_editor* editor) {
    zt_pointer_state* in = &editor->pointer_state;
    if (!in->ready) {
        *in = zt_pointer_state{};
        in->ready = 1;
        in->press_window = -2;
        in->pressed_block = -1;
        in->palette_row = -1;
        in->pressed_category = -1;
        in->last_clicked = -1;
        in->hovered_border = -1;
        in->target_panel = -1;
        in->tab_pressed = -1;
        in->main_tab = -1;
        in->chain_tab = -1;
        in->context_row = -1;
        in->new_tab_row = -1;
        in->menu_block = -1;
        in->menu_group = -1;
        in->group = -1;
        in->last_group = -1;
    }
    return in;
}

// Finds the tab and scripts rectangle of the window that took the press. With no press on record
// it gives the current ones. False means the tab window has closed or its tab index is out of
// range; the outputs may still have been written then, so use them only on true.
bool zt_edinput_drag_home(zt_editor* editor, int* out_tab, zt_rect* out_scripts) {
    if (editor == nullptr || out_tab == nullptr || out_scripts == nullptr) return false;
    const zt_pointer_state* in = zt_pointer(editor);
    const int slot = in->press_window;
    if (slot >= 0 && slot < ZT_TAB_WINDOWS) {
        if (editor->tab_windows[slot].window == nullptr) return false;
        *out_tab = editor->tab_windows[slot].tab;
        *out_scripts = tab_window_rect(editor, slot);
    } else if (slot == -1) {
        *out_tab = main_window_tab(editor, in);
        *out_scripts = editor->main_scripts_rect;
    } else {
        *out_tab = editor->current_tab;
        *out_scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
    }
    return *out_tab >= 0 && *out_tab < editor->tab_count;
}

void zt_edinput_invalidate_compiled(zt_editor* editor) {
    if (editor == nullptr) return;
    // Typed literals too: a running script's runtime blocks read them again.
    editor->run_generation++;
    // The compiled statements are dropped, so a block that runs after this is not run from a form
    // that predates the edit.
    if (editor->compiled_statements != nullptr) zt_compiler_free_statement_cache(editor);
}

void zt_panel_update_hover(zt_editor* editor, float x, float y) {
    if (editor == nullptr) return;
    zt_pointer_state* in = zt_pointer(editor);
    zt_stage_header_buttons b;
    zt_stage_header_layout(editor, &b);
    // A hidden stage panel still gets a button layout here, so the run and stop buttons may light
    // up only while the panel is shown.
    bool shown = editor->panel_visible[ZT_PANEL_STAGE] != 0;
    in->run_hover = shown && inside(x, y, b.run);
    in->stop_hover = shown && inside(x, y, b.stop);
    in->detach_hover = zt_stage_header_button_hit(editor, x, y);
    // -1 stands for no row under the pointer, and also replaces the old row once the menu has
    // closed.
    in->context_row = in->menu_open ? zt_menu_context_row_at(editor, x, y) : -1;
    in->new_tab_row = -1;
    if (in->new_tab_open) in->new_tab_row = zt_menu_new_tab_row_at(editor, x, y);
}

// Carries every kind of drag forward, one step after another in a single call. The order matters:
// a step may change the drag mode and a later one acts on it at once, so a pressed block starts
// its drag in step 7 and already follows the pointer in step 8.
int zt_edinput_pointer_move(zt_editor* editor, int window, float x, float y) {
    if (editor == nullptr) return 0;
    zt_pointer_state* in = zt_pointer(editor);
    // Press windows count the main window (and the panel windows, which share
    // its tabs) as -1 and tab windows by their slot; `window` is an area index.
    const int here = window >= ZT_AREA_FIRST_TAB_WINDOW ? window - ZT_AREA_FIRST_TAB_WINDOW : -1;
    // True in the window where the press began, or when none is on record. Otherwise motion
    // reported for another window would move things in that window's tab.
    bool press_window = in->press_window == here || in->press_window == -2;
    // Noted on each motion in the main window, so that main_window_tab can still answer while a
    // tab window is processed.
    if (editor->processing_window < 0) in->main_tab = editor->current_tab;
    float dx = x - editor->press_x;
    float dy = y - editor->press_y;
    float moved = std::fabs(dx) + std::fabs(dy);
    zt_tab* tab = zt_editor_current_tab(editor);

    // 1-3. Split border, panel move, hovered border.
    if (editor->held_border >= 0) zt_panel_drag_border(editor, editor->held_border, x, y);
    if (editor->moving_panel >= 0) in->target_panel = zt_panel_at_point(editor, x, y);
    // No border is highlighted under an open overlay or in the one-column layout.
    in->hovered_border =
        zt_overlay_first_open(editor) == nullptr && !editor->one_column ? zt_panel_border_at(editor, x, y) : -1;

    // 4. Tab dragging.
    if (in->tab_pressed >= 0 && press_window) {
        // Once the slop is passed the tab stays in dragging state until the release, even if the
        // pointer comes back to where it started.
        if (!in->tab_dragging && std::fabs(x - in->tab_press_x) + std::fabs(y - in->tab_press_y) > TAB_SLOP) {
            in->tab_dragging = 1;
        }
        if (in->tab_dragging) {
            // The place the dragged tab's card has reached among the drawn tabs.
            zt_tabstrip_geometry g;
            zt_tabstrip_layout(editor, &g);
            int from = -1;
            for (int j = 0; j < g.shown; j++) {
                // The search covers the drawn tabs only; when the held one is not among them, from
                // stays -1 and nothing is moved.
                if (g.tabs[g.first + j] == in->tab_pressed) from = j;
            }
            if (from >= 0) {
                const int place = zt_tabstrip_drag_place(&g, from, x - in->tab_grab_x);
                int to = g.tabs[g.first + place];
                if (to != in->tab_pressed && to >= 0 && to < editor->tab_count) {
                    zt_tab_move(editor, in->tab_pressed, to);
                    // The held tab is known by its index, which the move has just changed. Without
                    // this the next motion would drag the neighbour that took its old place.
                    in->tab_pressed = to;
                }
            }
        }
    }

    // 5. Pressed in the palette.
    if (editor->drag_mode == ZT_DRAG_PALETTE && moved > PALETTE_SLOP) {
        // Sideways motion takes the block out, steeper motion scrolls. 10 across and 12 down takes
        // it out, as 10 > 9.6; 5 across and 10 down scrolls, as 5 is not above 8.
        if (!in->in_category && in->palette_row >= 0 && std::fabs(dx) > 0.8f * std::fabs(dy)) {
            // The block is made at the press point, not where the pointer is now, so it keeps the
            // grip it had in the palette; the chain step then brings it to the pointer.
            zt_palette_drag_new_block(editor, in->palette_row, editor->press_x, editor->press_y);
            in->press_window = here;
        } else {
            // Leaving the palette mode also means that the release will no longer count as a click
            // on a category.
            editor->drag_mode = ZT_DRAG_SCROLL;
        }
    }
    // 6. Scrolling the palette.
    if (editor->drag_mode == ZT_DRAG_SCROLL) {
        // The content follows the pointer: from a start of 100, moving up by 30 (dy -30) gives
        // 130.
        float scroll = in->start_scroll_y - dy;
        if (in->in_category) {
            // This call takes a difference and not a position, so the wanted scroll is turned into
            // one.
            zt_palette_scroll_categories(editor, scroll - editor->palette_column_scroll);
        } else {
            float max = palette_max_scroll(editor);
            editor->palette_scroll = scroll < 0 ? 0 : (scroll > max ? max : scroll);
        }
    }
    // 7. A pressed block starts to move.
    if (editor->drag_mode == ZT_DRAG_PRESSED && press_window && moved > CLICK_SLOP && tab != nullptr) {
        zt_block_store* store = &tab->store;
        int b = in->pressed_block;
        if (live(store, b)) {
            const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
            float z = zoom_of(tab);
            zt_eblock& block = store->blocks[b];
            // The screen corner and the layout position are read before the unlink, while the
            // block still sits in its old place.
            float sx = s.x + (block.layout_x - tab->scroll_x) * z;
            float sy = s.y + ZT_PANEL_HEADER + (block.layout_y - tab->scroll_y) * z;
            float lx = block.layout_x;
            float ly = block.layout_y;
            zt_eblock_unlink(store, b);
            zt_eblock_stack_add(store, b);
            // A block inside another one has its place from the layout. As the start of its own
            // stack it is placed by x and y, so they take over the last layout position and it
            // does not jump.
            store->blocks[b].x = lx;
            store->blocks[b].y = ly;
            // The block keeps the grip it was pressed at, so a drag whose
            // first motion already passes the slop lands under the pointer.
            editor->grab_x = editor->press_x - sx;
            editor->grab_y = editor->press_y - sy;
            zt_eblock_mark_dragged(store, b, 1);
            editor->drag_block = b;
            editor->drag_mode = ZT_DRAG_CHAIN;
            editor->drop_action = ZT_DROP_NONE;
            // The bubble and the input being edited refer to places on the canvas that are about
            // to move, so both are closed when the drag starts.
            zt_editor_close_bubble(editor);
            end_input_edit(editor);
        } else {
            // The pressed block no longer exists, so the press is dropped and the release will not
            // run anything.
            editor->drag_mode = ZT_DRAG_NONE;
        }
    }
    // 8. Dragging a chain.
    if (editor->drag_mode == ZT_DRAG_CHAIN && press_window && tab != nullptr && live(&tab->store, editor->drag_block)) {
        const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
        float z = zoom_of(tab);
        // The tab and the canvas corner are recorded for delete_dragged, which needs them for the
        // vanishing effect.
        in->chain_tab = editor->current_tab;
        in->chain_x = s.x;
        in->chain_y = s.y + ZT_PANEL_HEADER;
        zt_eblock& block = tab->store.blocks[editor->drag_block];
        // Pointer minus grip is the block's corner on screen, then converted to canvas units. With
        // x 310, grip 10, panel at 200, zoom 2 and no scroll it is 100 / 2 = 50.
        block.x = tab->scroll_x + (x - editor->grab_x - s.x) / z;
        block.y = tab->scroll_y + (y - editor->grab_y - (s.y + ZT_PANEL_HEADER)) / z;
        // The layout must come before the snap search, which reads positions and heights from it.
        zt_eblock_relayout_all(&tab->store);
        zt_edinput_snap_target(editor);
    }
    // 9. A group moved or resized.
    if (in->group >= 0 && press_window && tab != nullptr && in->group < tab->group_count) {
        float z = zoom_of(tab);
        // The motion is in pixels and the group in canvas units: 40 pixels at zoom 2 move it by
        // 20.
        float gx = (x - in->group_press_x) / z;
        float gy = (y - in->group_press_y) / z;
        zt_canvas_group& group = tab->groups[in->group];
        if (in->group_kind == 2) {
            // A group cannot get smaller than 120 by 68: a width of 200 dragged back by 150 stops
            // at 120 instead of 50.
            group.w = std::max(in->group_start[2] + gx, 120.0f);
            group.h = std::max(in->group_start[3] + gy, 68.0f);
        } else {
            group.x = in->group_start[0] + gx;
            group.y = in->group_start[1] + gy;
            for (int i = 0; i < in->carried_count; i++) {
                const zt_carried& c = in->carried_stacks[i];
                // A carried block may have been deleted since the press, so each index is checked
                // again before it is used; the groups below are checked the same way.
                if (!live(&tab->store, c.index)) continue;
                tab->store.blocks[c.index].x = c.x + gx;
                tab->store.blocks[c.index].y = c.y + gy;
            }
            for (int i = 0; i < in->carried_group_count; i++) {
                const zt_carried& c = in->carried_groups[i];
                if (c.index >= tab->group_count) continue;
                tab->groups[c.index].x = c.x + gx;
                tab->groups[c.index].y = c.y + gy;
            }
            // Needed only after a move, as resizing shifts no block.
            zt_eblock_relayout_all(&tab->store);
        }
    }
    // 10. Panning.
    if (editor->drag_mode == ZT_DRAG_PAN && press_window && tab != nullptr) {
        float z = zoom_of(tab);
        // The canvas moves with the pointer, so the scroll goes the other way: 40 pixels to the
        // right at zoom 2 lowers it by 20. It is not limited and may become negative.
        tab->scroll_x = in->start_scroll_x - dx / z;
        tab->scroll_y = in->start_scroll_y - dy / z;
    }
    // 11. The tab kind's own motion.
    const zt_tab_kind* kind = zt_tab_kind_of(tab);
    // The result is that of the tab kind's own handler; the drags handled above do not show in it.
    if (tab != nullptr && kind->pointer_move != nullptr) return kind->pointer_move(editor, x, y) ? 1 : 0;
    return 0;
}

// Finds the nearest place where the dragged chain may join and stores it as the pending drop. It
// changes no links; zt_eblock_apply_drop does that at the release. The layout must be up to date
// and the chain marked as dragged.
void zt_edinput_snap_target(zt_editor* editor) {
    if (editor == nullptr) return;
    // Cleared first, so every early return leaves no drop pending from an earlier position.
    editor->drop_action = ZT_DROP_NONE;
    editor->drop_target = -1;
    editor->drop_slot = 0;
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr) return;
    zt_block_store* store = &tab->store;
    int d = editor->drag_block;
    if (!live(store, d)) return;
    zt_eblock& dragged = store->blocks[d];
    int shape = shape_of(editor, &dragged);
    Best best;
    if (is_value_shape(shape)) {
        // A value block is measured from the middle of its left edge to the middle of the input's
        // left edge, so blocks and inputs of different heights line up.
        float ax = dragged.x;
        float ay = dragged.y + dragged.height / 2;
        for (int b = 0; b < store->slot_count; b++) {
            if (!candidate(store, b)) continue;
            zt_eblock& block = store->blocks[b];
            zt_block_type* type = zt_eblock_type(editor, &block);
            if (type == nullptr) continue;
            int count = zt_eblock_type_input_count(type);
            if (count > ZT_EBLOCK_INPUTS) count = ZT_EBLOCK_INPUTS;
            for (int j = 0; j < count; j++) {
                if (zt_eblock_input_is_substack(type, j)) continue;
                // A reporter is not offered to a condition input, while a boolean may go into
                // either kind. Inputs that already hold a block are offered as well.
                if (shape == ZT_SHAPE_CLASS_REPORTER && input_is_condition(type, j)) continue;
                float d2 = std::hypot(ax - (block.layout_x + block.input_x[j]),
                                      ay - (block.layout_y + block.input_y[j] + block.input_h[j] / 2));
                best.offer(d2, ZT_DROP_INPUT, b, j);
            }
        }
    } else {
        bool hat = shape == ZT_SHAPE_CLASS_HAT;
        float chain_h = 0;
        int last = d;
        // Sums the height of the chain and finds its last block. The step limit ends the walk even
        // if the links formed a loop.
        for (int b = d, steps = 0; live(store, b) && steps < store->slot_count; b = store->blocks[b].next, steps++) {
            chain_h += store->blocks[b].height;
            last = b;
        }
        // Nothing can follow a cap, so a chain ending in one may only go where no block would come
        // after it. Each of the offers below checks this in its own way.
        bool cap_chain = zt_eblock_type_is_cap(zt_eblock_type(editor, &store->blocks[last]));
        for (int v = 0; v < store->slot_count; v++) {
            if (!candidate(store, v)) continue;
            zt_eblock& block = store->blocks[v];
            zt_block_type* type = zt_eblock_type(editor, &block);
            int vshape = zt_eblock_type_shape(type);
            if (is_value_shape(vshape)) continue;
            if (!hat) {
                // Below a block: the target must not be a cap, and a chain ending in one fits only
                // where nothing follows yet. The distance runs to the target's lower left corner.
                if (!zt_eblock_type_is_cap(type) && (!cap_chain || !live(store, block.next))) {
                    best.offer(std::hypot(dragged.x - block.layout_x, dragged.y - (block.layout_y + block.height)),
                               ZT_DROP_BELOW, v, 0);
                }
                int mouths = zt_eblock_shape_mouths(vshape);
                for (int j = 0; j < mouths && j < ZT_EBLOCK_MOUTHS; j++) {
                    // Blocks already in the mouth would end up after the cap, so such a chain is
                    // offered empty mouths only.
                    if (cap_chain && live(store, block.mouths[j])) continue;
                    best.offer(std::hypot(dragged.x - (block.layout_x + 16), dragged.y - (block.layout_y + block.mouth_top[j])),
                               ZT_DROP_MOUTH, v, j);
                }
            }
            // Above a block: the target must start its stack and must not be a hat, and the chain
            // must not end in a cap. A dragged hat is allowed here, its only way to join.
            if (!live(store, block.parent) && vshape != ZT_SHAPE_CLASS_HAT && !cap_chain) {
                // The chain's lower edge is compared with the target's top: a chain at y 100 with
                // height 60 is 5 away from a block at 165.
                best.offer(std::hypot(dragged.x - block.layout_x, dragged.y + chain_h - block.layout_y), ZT_DROP_ABOVE, v, 0);
            }
        }
        if (!hat) {
            for (int b = 0; b < store->slot_count; b++) {
                if (!candidate(store, b)) continue;
                zt_eblock& block = store->blocks[b];
                zt_block_type* type = zt_eblock_type(editor, &block);
                if (type == nullptr) continue;
                int count = zt_eblock_type_input_count(type);
                if (count > ZT_EBLOCK_INPUTS) count = ZT_EBLOCK_INPUTS;
                for (int k = 0; k < count; k++) {
                    // Only inputs taking a stack of code are offered here; these may sit in value
                    // blocks too, which the loop above skips, hence the separate pass.
                    if (!zt_eblock_input_is_substack(type, k)) continue;
                    if (cap_chain && live(store, block.inputs[k])) continue;
                    best.offer(std::hypot(dragged.x - (block.layout_x + block.input_x[k] + 6),
                                          dragged.y - (block.layout_y + block.input_y[k] + 6)),
                               ZT_DROP_STACK_CODE, b, k);
                }
            }
        }
    }
    // With nothing within the snap distance this stores ZT_DROP_NONE, and the chain stays free.
    editor->drop_action = best.action;
    editor->drop_target = best.target;
    editor->drop_slot = best.slot;
}

void zt_edinput_pointer_down(zt_editor* editor, float x, float y) {
    if (editor == nullptr) return;
    // Called for its effect alone: the pointer state is set up before the code below may use it.
    zt_pointer(editor);
    // The close button of a toast keeps the press. Anywhere else on a toast the press removes it
    // and goes on, as the next step shows.
    if (zt_toast_close_at(editor, x, y)) return;
    // A toast never takes a press: it goes away and what it covered gets it.
    if (editor->pointer_window == ZT_AREA_MAIN) zt_toast_dismiss_at(editor, x, y);
    if (zt_editbar_press(editor, x, y)) return;
    zt_edinput_click_dispatch(editor, x, y);
}

// Offers the press to the layers from the front to the back, and the first one that takes it ends
// the search. Small menus close on the way even when the press goes on, so the order of the steps
// decides both who gets it and what is closed. True means it was taken.
bool zt_edinput_click_dispatch(zt_editor* editor, float x, float y) {
    if (editor == nullptr) return false;
    zt_pointer_state* in = zt_pointer(editor);
    // 1. The active text field, when the last drawing showed it.
    if (editor->field.buffer != nullptr && editor->field.drawn_frame == editor->draw_counter) {
        int offset = 0;
        if (zt_textfield_pos_from_point(editor, true, x, y, &offset)) {
            uint32_t now = zt_vm_now_ms();
            // A time of 0 stands for no earlier press. The second press must come within the click
            // time and less than 6 pixels away, counted as the sum of both directions.
            bool twice = in->field_press_ms != 0 && now - in->field_press_ms <= static_cast<uint32_t>(ZT_CLICK_MS) &&
                         std::fabs(x - in->field_press_x) + std::fabs(y - in->field_press_y) < 6;
            if (twice) {
                zt_textfield_select_word(editor, x, y);
                // Reset, so a third quick press places the cursor again and does not select the
                // word once more.
                in->field_press_ms = 0;
            } else {
                editor->field.cursor = offset;
                // With shift held the anchor stays, so the press extends the selection from there;
                // without it anchor and cursor meet and the selection is empty.
                if (!editor->shift) editor->field.anchor = offset;
                // A clock value of exactly 0 is stored as 1, since 0 already means no press.
                in->field_press_ms = now != 0 ? now : 1;
                in->field_press_x = x;
                in->field_press_y = y;
                // Under touch the press only places the cursor and does not begin a selection by
                // dragging.
                if (editor->touch_count == 0) zt_textfield_start_selection_drag(editor, 1);
            }
            return true;
        }
    }
    // 2. Overlays.
    if (zt_overlay_first_open(editor) != nullptr) {
        // An open overlay receives every press that gets here, so nothing behind it can be
        // reached.
        zt_overlay_pointer(editor, x, y);
        return true;
    }
    // 3. The new-tab menu. A press on its "+" only closes it: the "+" toggles
    // it; a press on its card between the rows ends there too.
    if (in->new_tab_open) {
        // Asked before the flag is cleared, as the answer depends on the menu still being open.
        const bool on_menu = zt_editor_on_top(editor, x, y) == zt_on_top::menu;
        in->new_tab_open = 0;
        const int r = zt_menu_new_tab_row_at(editor, x, y);
        if (r >= 0) {
            zt_menu_new_tab_row(editor, r);
            return true;
        }
        if (on_menu) return true;
        zt_tabstrip_geometry g;
        zt_tabstrip_layout(editor, &g);
        // Ending here keeps the same press from reaching the strip, where the "+" would open the
        // menu again at once. A press elsewhere goes on to the steps below.
        if (g.plus_shown && inside(x, y, g.plus_x, g.y, ZT_TABSTRIP_PLUS_W, ZT_PANEL_HEADER)) return true;
    }
    // 4. The source popover: a press on it opens its source; every press closes it.
    if (editor->popover.shown) {
        // A press outside the popover closes it and still goes on to whatever lies there.
        editor->popover.shown = 0;
        if (inside(x, y, editor->popover.x, editor->popover.y, ZT_POPOVER_WIDTH, editor->popover.h)) {
            zt_codetab_open_source(editor, editor->popover.source_path, editor->popover.line);
            return true;
        }
    }
    // 5. The context menu: a press anywhere closes it, on a row runs that row.
    if (in->menu_open) {
        int row = zt_menu_context_row_at(editor, x, y);
        // The action is read before the menu closes, and run after it, so an action that opens
        // another menu does not have it closed again. A press beside the menu closes it and goes
        // no further.
        int action = row >= 0 && row < in->menu_count ? in->menu_items[row] : -1;
        in->overflow_active = 0;
        zt_menu_close_context(editor);
        if (action >= 0) zt_menu_context_action_run(editor, action);
        return true;
    }
    // 6. Clean-up of every remaining press.
    end_input_edit(editor);
    zt_editor_close_bubble(editor);
    // 7. The top bar: the menu entries (the main window's alone).
    if (y < 56 && x >= 0 && y >= 0 && press_panel_window(editor) < 0) {
        // Detached windows have a chip in the bar; pressing it asks the window to dock. Both
        // arrays are walked in one loop, and comparing the pointer tells which count and which
        // kind of request apply.
        for (zt_editor_window* windows : {editor->panel_windows, editor->tab_windows}) {
            int count = windows == editor->panel_windows ? ZT_PANEL_WINDOWS : ZT_TAB_WINDOWS;
            for (int k = 0; k < count; k++) {
                zt_editor_window& window = windows[k];
                if (window.window != nullptr && window.chip_w > 0 &&
                    inside(x, y, zt_topbar_chip_rect(window.chip_x, window.chip_w))) {
                    request_dock(window, windows == editor->tab_windows);
                    return true;
                }
            }
        }
        const zt_topbar_layout& bar = editor->topbar;
        if (editor->one_column && bar.segment_w > 0) {
            const zt_rect segment = zt_topbar_segment_rect(&bar);
            if (inside(x, y, segment)) {
                // The left and right halves of the switch choose view 0 and view 1; an expanded
                // palette is closed along with it, since it belongs to the view being left or
                // chosen anew.
                editor->one_column_view = inside(x, y, zt_topbar_segment_half_rect(&bar, 0)) ? 0 : 1;
                if (editor->palette_expanded) editor->palette_expanded = 0;
                zt_panel_relayout(editor);
                return true;
            }
            if (inside(x, y, zt_topbar_run_rect(&bar))) {
                zt_vm_green_flag(editor);
                // Running from the bar also switches to view 1, the one the second half of the
                // switch shows.
                editor->one_column_view = 1;
                zt_panel_relayout(editor);
                return true;
            }
            if (inside(x, y, zt_topbar_stop_rect(&bar))) {
                zt_vm_stop_run(editor);
                editor->console[0] = '\0';
                editor->console_length = 0;
                return true;
            }
        }
        for (int e = 0; e < ZT_TOPBAR_ENTRIES; e++) {
            if (bar.entries[e].shown && inside(x, y, zt_topbar_entry_hit_rect(&bar, e))) {
                zt_menu_main_action(editor, e);
                return true;
            }
        }
        // The overflow button lists the entries the bar does not show.
        if (bar.compact && inside(x, y, zt_topbar_menu_hit_rect(&bar))) {
            int items[ZT_TOPBAR_ENTRIES];
            int count = 0;
            for (int e = 0; e < ZT_TOPBAR_ENTRIES; e++) {
                // The list can hold all entries of the bar, so it cannot overflow even when none
                // of them is shown.
                if (!bar.entries[e].shown) items[count++] = zt_action_of_bar_entry(e);
            }
            zt_menu_open_items(editor, bar.menu_x, ZT_TOP_BAR_HEIGHT, items, count);
            in->overflow_active = 1;
        }
        // The bar's area ends the search here, so a press between its entries does not reach the
        // panels.
        return false;
    }
    // 8. Panel chrome: split borders, move handles, detach buttons.
    if (!editor->one_column && press_chrome(editor, x, y)) return true;
    // 9. What is drawn on top under the pointer.
    const zt_on_top top = zt_editor_on_top(editor, x, y);
    zt_tab* tab = zt_editor_current_tab(editor);
    if (top == zt_on_top::stage) {
        press_stage(editor, x, y);
        return true;
    }
    if (top == zt_on_top::palette) {
        // The palette's later motion is measured from this point, and a block taken out in one
        // column is created at it.
        editor->press_x = x;
        editor->press_y = y;
        in->press_window = editor->processing_window;
        press_palette(editor, in, x, y);
        return true;
    }
    if (top == zt_on_top::scripts_header) {
        zt_tabstrip_press(editor, x, y);
        return true;
    }
    // Whatever else lies on top keeps the press away from the canvas behind it.
    if (top != zt_on_top::definition_bar && top != zt_on_top::canvas) return false;
    // In one column an expanded palette is closed by a press on the canvas or the definition bar,
    // and that press does nothing else.
    if (editor->one_column && editor->palette_expanded) {
        editor->palette_expanded = 0;
        zt_panel_relayout(editor);
        return true;
    }
    if (top == zt_on_top::definition_bar) {
        press_definition_bar(editor, x, y);
        return true;
    }
    if (tab == nullptr) return false;
    const zt_tab_kind* kind = zt_tab_kind_of(tab);
    // A tab kind with its own handler gets the press whole; the block handling below is for kinds
    // without one.
    if (kind->pointer_down != nullptr) {
        kind->pointer_down(editor, x, y);
        return true;
    }
    if (!holds_blocks(tab)) return false;
    // Set before press_canvas because each later motion, and the grip of a picked-up block, is
    // counted from here.
    editor->press_x = x;
    editor->press_y = y;
    press_canvas(editor, in, tab, x, y);
    return true;
}

// Abandons a drag without carrying out its drop. Held groups, borders and panels are not touched
// here; release clears those itself when an overlay has taken over.
void zt_edinput_finish_drag(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_pointer_state* in = zt_pointer(editor);
    zt_tab* tab = zt_editor_current_tab(editor);
    // The chain stays where it is, joined to nothing: what it would have
    // joined lies under what took over.
    if (editor->drag_mode == ZT_DRAG_CHAIN && tab != nullptr && live(&tab->store, editor->drag_block)) {
        zt_eblock_mark_dragged(&tab->store, editor->drag_block, 0);
    }
    editor->drag_mode = ZT_DRAG_NONE;
    editor->drag_block = -1;
    editor->drop_action = ZT_DROP_NONE;
    // Back to no press on record, so the next motion is accepted from any window.
    in->press_window = -2;
    in->tab_pressed = -1;
    in->tab_dragging = 0;
}

// Ends the press in the context of the window where it began. If the release arrives in another
// window, that window's slot, tab and scripts rectangle are put in place for the call and the
// former ones restored afterwards.
void zt_edinput_pointer_up(zt_editor* editor, float x, float y) {
    if (editor == nullptr) return;
    zt_pointer_state* in = zt_pointer(editor);
    // The system may hand the release to the window under the pointer instead
    // of the one that took the press: it is then carried out as in the press
    // window (its tab and scripts panel); the point is in the coordinates all
    // windows share either way.
    const int press = in->press_window;
    const int here = editor->processing_window;
    int tab = -1;
    zt_rect scripts{};
    // The last test runs only for a release in a foreign window. If the press window has closed
    // meanwhile, there is no home to return to and the release is handled here.
    if (press == here || press == -2 || !zt_edinput_drag_home(editor, &tab, &scripts)) {
        release(editor, in, x, y);
    } else {
        const int former_tab = editor->current_tab;
        // A copy and not a reference, since the entry is overwritten two lines further on.
        const zt_rect former = editor->panel_rects[ZT_PANEL_SCRIPTS];
        editor->processing_window = press;
        editor->current_tab = tab;
        editor->panel_rects[ZT_PANEL_SCRIPTS] = scripts;
        release(editor, in, x, y);
        // Called while the press window's tab is still current, so the edit made there is
        // followed; the call at the end does the same for the window that is current again.
        zt_userblock_follow_edit(editor);
        editor->processing_window = here;
        editor->current_tab = former_tab;
        editor->panel_rects[ZT_PANEL_SCRIPTS] = former;
    }
    zt_userblock_follow_edit(editor);
}

}  // extern "C"

namespace {

// The release proper, in the window that took the press.
void release(zt_editor* editor, zt_pointer_state* in, float x, float y) {
    // 2. An overlay took over: a drag in progress is not left stuck to the pointer.
    if (zt_overlay_first_open(editor) != nullptr) {
        zt_edinput_finish_drag(editor);
        // Group, border and panel drags are kept in fields of their own, which the call above
        // leaves alone, so each is cleared here.
        end_group_drag(in);
        editor->held_border = -1;
        editor->moving_panel = -1;
        return;
    }
    // 3. Split border.
    if (editor->held_border >= 0) {
        // The layout is saved once, when the border is let go, and not with every motion of it.
        editor->held_border = -1;
        zt_panel_save_layout(editor);
    }
    // 4. Tab press.
    if (in->tab_pressed >= 0) release_tab(editor, in, x, y);
    // Cleared again here so that these hold their resting values also when release_tab was not
    // called.
    in->tab_pressed = -1;
    in->tab_dragging = 0;
    // 5. Panel move.
    if (editor->moving_panel >= 0) {
        int moved = editor->moving_panel;
        int target = in->target_panel;
        int slot = editor->processing_window;
        bool tab_window = slot >= 0 && slot < ZT_TAB_WINDOWS;
        // The size is that of the window being processed, as the point counts as outside only in
        // relation to it.
        float ww = static_cast<float>(tab_window ? editor->tab_windows[slot].w : editor->window_w);
        float wh = static_cast<float>(tab_window ? editor->tab_windows[slot].h : editor->window_h);
        bool outside = x < 0 || y < 0 || x >= ww || y >= wh;
        if (target >= 0 && target != moved) {
            // A target in a window of its own has no place in the main layout to trade, so nothing
            // happens then.
            if (editor->panel_windows[target].window == nullptr) {
                if (editor->panel_windows[moved].window != nullptr) {
                    // Swapped once the detached panel is back in the main window.
                    editor->panel_windows[moved].redock_request = 1;
                    // The detached panel docks later, in the main window's update, so the pair is
                    // noted for then; a swap now would act on a panel that is not in the layout
                    // yet.
                    editor->pending_swap[0] = moved;
                    editor->pending_swap[1] = target;
                } else {
                    zt_panel_swap(editor, moved, target);
                    zt_panel_save_layout(editor);
                }
            }
        } else if (target < 0 && outside && editor->panel_windows[moved].window == nullptr) {
            // Let go outside the window and over no panel, a docked panel becomes a window; one
            // that is already detached stays as it is.
            zt_panel_detach(editor, moved);
        }
        editor->moving_panel = -1;
        in->target_panel = -1;
    }
    // 6. Group drag.
    if (in->group >= 0) end_group_drag(in);
    // 7. Drops and clicks.
    if (editor->drag_mode != ZT_DRAG_PALETTE && editor->drag_mode != ZT_DRAG_SCROLL) {
        // Done before the click is handled, so a block run by this release is compiled from its
        // present state. It happens for each release outside the palette, whether or not something
        // was changed.
        zt_edinput_invalidate_compiled(editor);
        zt_tab* tab = zt_editor_current_tab(editor);
        const zt_tab_kind* kind = zt_tab_kind_of(tab);
        // The tab kind is asked first; when it takes the release, neither a drop nor a click
        // follows.
        bool taken = tab != nullptr && kind->pointer_up != nullptr && kind->pointer_up(editor, x, y);
        if (!taken) {
            if (editor->drag_mode == ZT_DRAG_CHAIN) release_chain(editor, in, x, y);
            else if (editor->drag_mode == ZT_DRAG_PRESSED) release_click(editor, in);
        }
        // The drop has been carried out by now, so the pending one is cleared and cannot be
        // applied a second time.
        editor->drag_mode = ZT_DRAG_NONE;
        editor->drag_block = -1;
        editor->drop_action = ZT_DROP_NONE;
        in->press_window = -2;
        return;
    }
    // 8. A category of the palette's column.
    if (editor->drag_mode == ZT_DRAG_PALETTE && in->in_category) release_category(editor, in);
    // Ends a palette press or scroll. No block has changed, so the compiled statements are kept.
    editor->drag_mode = ZT_DRAG_NONE;
    in->palette_row = -1;
    in->in_category = 0;
    in->press_window = -2;
}

}  // namespace
