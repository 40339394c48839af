// The script canvas: zoom about a point, eased values, groups, block slides,
// the vanish effect of deleted blocks, deleting one block, and the source
// popover of a hovered block.
//
// Sections: easing; zoom; groups; slides; vanish effect; deleting a block;
// source popover.
#include "zt_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_a11y.h"
#include "zt_blockdraw.h"
#include "zt_doc.h"
#include "zt_draw_list.h"
#include "zt_eblock.h"
#include "zt_eblock_edit.h"
#include "zt_eblock_hit.h"
#include "zt_eblock_layout.h"
#include "zt_editor_internal.h"
#include "zt_tabs.h"
#include "zt_theme.h"
#include "zt_utf8.h"
#include "zt_widgets.h"

namespace {

// A zoom closer to 1 than this becomes exactly 1, so 1.015 turns into 1 while 1.03 is kept.
constexpr float ZOOM_SNAP = 0.02f;
// The bezier search halves the range 0..1 this many times, which leaves an interval of about
// 2^-24, near the resolution of a float.
constexpr int BISECTION_STEPS = 24;
constexpr float GROUP_SCROLL_MARGIN = 6.0f;
// Share of its size a vanishing block has lost at the end of the effect: it finishes at 0.7 of its
// drawn size.
constexpr float VANISH_SHRINK = 0.3f;

// Tests the slot number against slot_count but says nothing about whether the slot holds a block;
// is_live adds that. A link of -1 fails here, so links can be passed in unchecked.
bool in_range(const zt_block_store* store, int i) {
    return store != nullptr && store->blocks != nullptr && i >= 0 && i < store->slot_count;
}

bool is_live(const zt_block_store* store, int i) { return in_range(store, i) && store->blocks[i].in_use != 0; }

// Without an editor the clock reads 0. Start times use 0 for "not started", which is why code that
// stores the clock as a start time replaces 0 with 1.
int clock_of(const zt_editor* editor) { return editor != nullptr ? editor->frame_clock_ms : 0; }

// Frees the commands the effect owns and closes the gap, keeping the order oldest first. The last
// entry is then blanked, because after the shift it would still hold the same pointer as its
// neighbour and the memory could be freed twice. Entries after k move down by one, so a loop over
// the effects must look at k again.
void free_effect(zt_editor* editor, int k) {
    std::free(editor->vanish[k].commands);
    for (int j = k + 1; j < editor->vanish_count; j++) editor->vanish[j - 1] = editor->vanish[j];
    editor->vanish_count--;
    editor->vanish[editor->vanish_count] = zt_vanish_effect{};
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Easing
// ---------------------------------------------------------------------------

float zt_canvas_bezier(float t, float x1, float y1, float x2, float y2) {
    // The curve runs from (0, 0) to (1, 1) with the two given control points. Time is the x axis,
    // so the curve parameter v whose x equals t has to be found first, and its y is the result.
    // Bisection works because x rises with v as long as x1 and x2 lie in 0..1. With (0.2, 0) (0,
    // 1) and t = 0.5 the search ends near v = 0.78, giving about 0.88: most of the way is covered
    // in the first half.
    float low = 0.0f;
    float high = 1.0f;
    float v = 0.5f;
    for (int i = 0; i < BISECTION_STEPS; i++) {
        v = (low + high) / 2;
        float x = 3 * v * (1 - v) * (1 - v) * x1 + 3 * v * v * (1 - v) * x2 + v * v * v;
        if (t > x) low = v;
        else high = v;
    }
    return 3 * v * (1 - v) * (1 - v) * y1 + 3 * v * v * (1 - v) * y2 + v * v * v;
}

}  // extern "C"

namespace {

// The cubic Bézier easing (0.2, 0) (0, 1) at progress t in 0..1.
float zt_canvas_ease(float t) { return zt_canvas_bezier(t, 0.2f, 0.0f, 0.0f, 1.0f); }

}  // namespace

extern "C" {

// Writes the tween's value at the current frame clock. A start of 0 or reduced motion yields the
// target at once. Once the target is returned, active is cleared, which is how
// zt_canvas_advance_scroll learns to stop; start, from and to keep their values.
void zt_canvas_tween_value(zt_editor* editor, zt_tween* tween, float* out) {
    if (tween == nullptr || out == nullptr) return;
    bool reduced = editor != nullptr && editor->reduce_motion;
    int now = clock_of(editor);
    if (!reduced && tween->start != 0) {
        int elapsed = now - tween->start;
        // In the frame that started the tween no time has passed yet, so the start value is shown;
        // a clock behind the start is treated the same way.
        if (elapsed <= 0) {
            *out = tween->from;
            return;
        }
        if (elapsed < ZT_TWEEN_MS) {
            float t = static_cast<float>(elapsed) / ZT_TWEEN_MS;
            *out = tween->from + (tween->to - tween->from) * zt_canvas_ease(t);
            return;
        }
    }
    *out = tween->to;
    tween->active = 0;
}

// A positive change lowers the scroll position. The eased path leaves *scroll untouched and just
// sets up the tween; zt_canvas_advance_scroll has to run on later frames to move it.
void zt_canvas_wheel_scroll(zt_editor* editor, zt_tween* tween, int* scroll, float change, float max) {
    auto clamp = [max](float target) {
        // The upper limit is applied before the lower one, so a negative max, from content shorter
        // than its view, ends at 0.
        if (target > max) target = max;
        if (target < 0.0f) target = 0.0f;
        return target;
    };
    // A touch drag has to follow the finger directly, so it skips the easing just as reduced
    // motion does.
    bool eased = !editor->reduce_motion && !editor->overlay_touch_drag;
    if (!eased) {
        *scroll = static_cast<int>(clamp(static_cast<float>(*scroll) - change));
        tween->active = 0;
        return;
    }
    // Wheel steps during a running tween add up on its target, not on the position reached so far.
    // With *scroll at 40 on the way to 120, a change of 30 gives a new target of 90, while the
    // movement restarts from 40 and so does not jump.
    float from = tween->active ? std::round(tween->to) : static_cast<float>(*scroll);
    tween->active = 1;
    tween->from = static_cast<float>(*scroll);
    tween->to = clamp(from - change);
    // A start of 0 would make zt_canvas_tween_value finish immediately, so a clock of 0 is stored
    // as 1.
    tween->start = editor->frame_clock_ms != 0 ? editor->frame_clock_ms : 1;
}

// Scrolls at once and returns the distance really moved, which is smaller than change when a limit
// is hit. From 10 with a change of -25.4 the target rounds to -15, is clamped to 0, and the result
// is -10. Here a positive change raises the position, the opposite of zt_canvas_wheel_scroll.
float zt_canvas_jump_scroll(zt_tween* tween, int* scroll, float change, float max) {
    const int before = *scroll;
    float target = std::round(static_cast<float>(before) + change);
    if (target > max) target = max;
    if (target < 0.0f) target = 0.0f;
    *scroll = static_cast<int>(target);
    // A tween left running would pull the position back to its own path on the next advance.
    tween->active = 0;
    return static_cast<float>(*scroll - before);
}

// Does nothing without an active tween, so positions set directly in between are kept. The call
// that reaches the target still writes it, since active is cleared inside zt_canvas_tween_value
// before the rounding here.
void zt_canvas_advance_scroll(zt_editor* editor, zt_tween* tween, int* scroll) {
    if (!tween->active) return;
    float now = 0.0f;
    zt_canvas_tween_value(editor, tween, &now);
    *scroll = static_cast<int>(std::round(now));
}

// ---------------------------------------------------------------------------
// Zoom
// ---------------------------------------------------------------------------

void zt_canvas_zoom_at(zt_editor* editor, zt_tab* tab, float zoom, float px, float py) {
    if (editor == nullptr || tab == nullptr) return;
    // Limits come first, then the snap to 1, which lets a gesture return to exact full size
    // despite rounding.
    zoom = std::fmin(ZT_CANVAS_ZOOM_MAX, std::fmax(ZT_CANVAS_ZOOM_MIN, zoom));
    if (std::fabs(zoom - 1.0f) < ZOOM_SNAP) zoom = 1.0f;
    const zt_rect& scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
    // Distance of the fixed point from the top left of the canvas area, in window pixels; the
    // panel header lies above that area.
    float dx = px - scripts.x;
    float dy = py - (scripts.y + ZT_PANEL_HEADER);
    float old_zoom = tab->zoom > 0 ? tab->zoom : 1.0f;
    // Keeps the canvas point under (px, py) in place: scroll + d / zoom must be the same before
    // and after. With scroll 100, d 200 and a zoom from 1 to 2, the new scroll is 100 + 200 - 100
    // = 200, and the point is 300 both times.
    tab->scroll_x = tab->scroll_x + dx / old_zoom - dx / zoom;
    tab->scroll_y = tab->scroll_y + dy / old_zoom - dy / zoom;
    tab->zoom = zoom;
}

// ---------------------------------------------------------------------------
// Groups
// ---------------------------------------------------------------------------

void zt_canvas_group_color(const zt_editor* editor, int index, float* out) {
    static_assert(sizeof zt_theme::group / sizeof zt_theme::group[0] == ZT_CANVAS_GROUP_COLORS);
    if (out == nullptr) return;
    // The remainder of a negative number is negative in C++, so the count is added and the
    // remainder taken again. Index -1 thus gives the last colour, and any index stays inside the
    // theme's array.
    int i = ((index % ZT_CANVAS_GROUP_COLORS) + ZT_CANVAS_GROUP_COLORS) % ZT_CANVAS_GROUP_COLORS;
    const zt_widget_color& c = zt_theme_of(editor).group[i];
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// Takes canvas coordinates and returns the group's index or -1. Later groups win where groups
// overlap. With edge set, a group counts just by its title strip or its bottom right corner; a
// point elsewhere inside it falls through to the groups before it.
int zt_canvas_group_at(const zt_tab* tab, bool edge, float cx, float cy) {
    if (tab == nullptr) return -1;
    int count = std::clamp(tab->group_count, 0, ZT_CANVAS_MAX_GROUPS);
    for (int g = count - 1; g >= 0; g--) {
        const zt_canvas_group& group = tab->groups[g];
        if (!(cx >= group.x && cx < group.x + group.w && cy >= group.y && cy < group.y + group.h)) continue;
        if (!edge) return g;
        bool title = cy <= group.y + ZT_CANVAS_GROUP_TITLE;
        bool corner = cx > group.x + group.w - ZT_CANVAS_GROUP_CORNER && cy > group.y + group.h - ZT_CANVAS_GROUP_CORNER;
        if (title || corner) return g;
    }
    return -1;
}

// Appends a group to the current tab and returns its index, or -1 without a tab or when the tab is
// full. The caller gives position and size in canvas units; they are stored as they are.
int zt_canvas_group_add(zt_editor* editor, float x, float y, float w, float h) {
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr) return -1;
    if (tab->group_count >= ZT_CANVAS_MAX_GROUPS) {
        zt_editor_set_status(editor, false, "Limite de %d grupos por aba", ZT_CANVAS_MAX_GROUPS);
        return -1;
    }
    int n = std::max(tab->group_count, 0);
    zt_canvas_group& group = tab->groups[n];
    group = zt_canvas_group{};
    group.x = x;
    group.y = y;
    group.w = w;
    group.h = h;
    // Colour and name both derive from the position in the list: the first group gets colour 1 and
    // the name "Grupo 1".
    group.color = (n + 1) % ZT_CANVAS_GROUP_COLORS;
    std::snprintf(group.name, sizeof group.name, "Grupo %d", n + 1);
    tab->group_count = n + 1;
    // Scrolls back just enough to show the group's top left with a margin: with y = 50 and
    // scroll_y = 48, 54 exceeds 50 and scroll_y becomes 44. A group beyond the right or bottom of
    // the view does not move it.
    if (tab->scroll_y + GROUP_SCROLL_MARGIN > y) tab->scroll_y = y - GROUP_SCROLL_MARGIN;
    if (tab->scroll_x + GROUP_SCROLL_MARGIN > x) tab->scroll_x = x - GROUP_SCROLL_MARGIN;
    return n;
}

// ---------------------------------------------------------------------------
// Slides
// ---------------------------------------------------------------------------

void zt_canvas_block_slide(zt_editor* editor, const zt_eblock* block, float* dx, float* dy) {
    // The factor is the part of the slide offset still left: 1 at the start, easing to 0 at
    // ZT_SLIDE_MS. The block's real position is already the final one, so a factor of 0 covers no
    // slide, a finished slide and reduced motion alike.
    float factor = 0.0f;
    if (block != nullptr && block->slide_start != 0 && editor != nullptr && !editor->reduce_motion) {
        int elapsed = clock_of(editor) - block->slide_start;
        if (elapsed < 1) {
            factor = 1.0f;
        } else if (elapsed < ZT_SLIDE_MS) {
            factor = 1.0f - zt_canvas_ease(static_cast<float>(elapsed) / ZT_SLIDE_MS);
        }
    }
    if (dx != nullptr) *dx = block != nullptr ? factor * block->slide_dx : 0.0f;
    if (dy != nullptr) *dy = block != nullptr ? factor * block->slide_dy : 0.0f;
}

// ---------------------------------------------------------------------------
// Vanish effect
// ---------------------------------------------------------------------------

void zt_canvas_capture_vanish(zt_editor* editor, zt_block_store* store, int index, bool chain, float origin_x,
                              float origin_y, bool clip) {
    if (editor == nullptr || !is_live(store, index)) return;
    // The block is drawn into a separate list so that its commands can be kept after the block is
    // deleted. From here on each way out must release the list.
    zt_draw_list* list = zt_draw_list_acquire();
    if (list == nullptr) return;
    zt_tab* tab = zt_editor_current_tab(editor);
    float scroll_x = tab != nullptr ? tab->scroll_x : 0.0f;
    float scroll_y = tab != nullptr ? tab->scroll_y : 0.0f;
    float zoom = tab != nullptr ? tab->zoom : 1.0f;

    // No caret is captured: block-input editing is off while drawing.
    int editing = editor->editing_block;
    uint8_t culling = editor->culling;
    int limit = editor->draw_limit;
    // These three editor fields steer normal drawing too, so they are changed for this one drawing
    // and restored right after it. Culling is off so that parts outside the view are captured as
    // well.
    editor->editing_block = -1;
    editor->culling = 0;
    editor->draw_limit = 0;
    if (chain) zt_blockdraw_chain(editor, list, store, index, origin_x - scroll_x, origin_y - scroll_y);
    else zt_blockdraw_block_body(editor, list, store, index, origin_x - scroll_x, origin_y - scroll_y);
    editor->editing_block = editing;
    editor->culling = culling;
    editor->draw_limit = limit;
    // Drawing happened at scale 1 with the scroll already subtracted. Scaling about the origin
    // then puts a point at origin + zoom * (position - scroll), where the canvas shows it.
    if (zoom > 0 && zoom != 1.0f) zt_blockdraw_scale(list, 0, origin_x, origin_y, zoom);

    int kept = 0;
    // The bounds start inverted, so x0 <= x1 later tells whether any shape was found. Texts are
    // kept but do not widen the bounds.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int i = 0; i < list->count; i++) {
        const zt_draw_command& c = list->commands[i];
        if (c.kind == ZT_DRAW_CLEAR || c.kind == ZT_DRAW_SET_CLIP || c.kind == ZT_DRAW_RESET_CLIP ||
            c.kind == ZT_DRAW_IMAGE) {
            continue;
        }
        kept++;
        if (c.kind == ZT_DRAW_RECT || c.kind == ZT_DRAW_ROUND_RECT || c.kind == ZT_DRAW_POLYGON) {
            x0 = std::min(x0, c.x);
            y0 = std::min(y0, c.y);
            x1 = std::max(x1, c.x + c.w);
            y1 = std::max(y1, c.y + c.h);
        }
    }
    // The copy belongs to the effect and is released by free_effect. With nothing to keep, or no
    // memory, the effect is dropped and the deletion goes on without it.
    zt_draw_command* copy = kept > 0 ? static_cast<zt_draw_command*>(std::malloc(sizeof(zt_draw_command) * static_cast<size_t>(kept))) : nullptr;
    if (copy == nullptr) {
        zt_draw_list_release(list);
        return;
    }
    int n = 0;
    // This pass must skip exactly the kinds the counting pass skipped, since the buffer holds just
    // the counted commands.
    for (int i = 0; i < list->count; i++) {
        const zt_draw_command& c = list->commands[i];
        if (c.kind == ZT_DRAW_CLEAR || c.kind == ZT_DRAW_SET_CLIP || c.kind == ZT_DRAW_RESET_CLIP ||
            c.kind == ZT_DRAW_IMAGE) {
            continue;
        }
        copy[n++] = c;
    }
    zt_draw_list_release(list);

    // With the table full the oldest effect gives way. This happens after the copy succeeded, so a
    // failed capture costs no running effect.
    if (editor->vanish_count >= ZT_VANISH_MAX) free_effect(editor, 0);
    zt_vanish_effect& effect = editor->vanish[editor->vanish_count++];
    effect = zt_vanish_effect{};
    effect.commands = copy;
    effect.count = n;
    // The effect shrinks toward the middle of the captured shapes, or toward the origin when there
    // were none.
    effect.cx = x0 <= x1 ? (x0 + x1) / 2 : origin_x;
    effect.cy = y0 <= y1 ? (y0 + y1) / 2 : origin_y;
    effect.start = clock_of(editor) != 0 ? clock_of(editor) : 1;
    effect.clip = clip ? 1 : 0;
    if (clip) {
        const zt_rect& scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
        // The clip area is fixed in window coordinates at this moment, like the captured commands,
        // so later scrolling or zooming does not affect a running effect.
        effect.clip_x = scripts.x;
        effect.clip_y = scripts.y + ZT_PANEL_HEADER;
        effect.clip_w = scripts.w;
        effect.clip_h = scripts.h - ZT_PANEL_HEADER;
    }
}

void zt_canvas_start_vanish(zt_editor* editor, zt_block_store* store, int index, bool chain, float origin_x,
                            float origin_y, bool clip) {
    if (editor == nullptr || editor->reduce_motion || !is_live(store, index)) return;
    zt_canvas_capture_vanish(editor, store, index, chain, origin_x, origin_y, clip);
}

// Replays the effects onto the list and drops those that have ended. It has to run per frame for
// effects to be released in time.
void zt_canvas_draw_vanish(zt_editor* editor, zt_draw_list* list) {
    if (editor == nullptr) return;
    for (int k = 0; k < editor->vanish_count;) {
        zt_vanish_effect& effect = editor->vanish[k];
        int elapsed = clock_of(editor) - effect.start;
        // The 2 leaves space for setting and resetting the clip. An effect that does not fit, or
        // has no list to go to, is dropped rather than postponed.
        bool room = list != nullptr && list->count + effect.count + 2 <= ZT_DRAW_LIST_CAPACITY;
        if (editor->reduce_motion || elapsed >= ZT_VANISH_MS || !room) {
            // The next effect has moved into slot k, so k stays as it is.
            free_effect(editor, k);
            continue;
        }
        // This curve starts slowly and speeds up. Its result p drives both size and opacity: at p
        // = 0.5 the block is at 0.85 of its size and half opaque, at p = 1 it would be invisible.
        float p = elapsed < 1 ? 0.0f
                              : zt_canvas_bezier(static_cast<float>(elapsed) / ZT_VANISH_MS, 0.3f, 0.0f, 0.8f, 0.15f);
        if (effect.clip) zt_draw_set_clip(list, effect.clip_x, effect.clip_y, effect.clip_w, effect.clip_h);
        int start = list->count;
        for (int i = 0; i < effect.count; i++) list->commands[list->count++] = effect.commands[i];
        // The transform changes commands in place, so it works on the fresh copies from start
        // onward; the stored ones stay unscaled for the next frame.
        zt_blockdraw_transform(list, start, effect.cx, effect.cy, 1.0f - VANISH_SHRINK * p, 1.0f - p);
        if (effect.clip) zt_draw_reset_clip(list);
        k++;
    }
}

void zt_canvas_free_vanish(zt_editor* editor) {
    if (editor == nullptr) return;
    while (editor->vanish_count > 0) free_effect(editor, editor->vanish_count - 1);
}

// ---------------------------------------------------------------------------
// Deleting a block
// ---------------------------------------------------------------------------

void zt_canvas_delete_block(zt_editor* editor, zt_block_store* store, int index) {
    if (!is_live(store, index)) return;
    zt_tab* tab = zt_editor_current_tab(editor);
    // The effect needs a place on screen, so it is captured just for a block of the current tab's
    // store while the scripts panel shows. It comes before the relinking below, while the block is
    // still in its old place.
    if (tab != nullptr && store == &tab->store && editor->panel_visible[ZT_PANEL_SCRIPTS] && !editor->reduce_motion) {
        const zt_rect& scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
        zt_canvas_capture_vanish(editor, store, index, false, scripts.x, scripts.y + ZT_PANEL_HEADER, true);
    }
    zt_eblock& block = store->blocks[index];
    // The links are read first because the steps below overwrite them.
    int parent = block.parent;
    int slot = block.parent_slot;
    int below = block.next;
    if (is_live(store, below)) {
        // The block below takes the deleted block's place.
        store->blocks[below].parent = store->blocks[below].parent_slot = -1;
        // Cuts the chain under the block. Without this the final zt_eblock_delete_chain would
        // still reach the blocks below, which are meant to survive.
        store->blocks[index].next = -1;
        // A block without a parent heads its own stack, so its successor takes over the position
        // and is registered as a stack. Otherwise the successor goes into the parent slot the
        // deleted block held.
        if (parent < 0) {
            store->blocks[below].x = store->blocks[index].x;
            store->blocks[below].y = store->blocks[index].y;
            zt_eblock_stack_add(store, below);
        } else {
            zt_eblock_link(store, parent, slot, below);
        }
    } else if (is_live(store, parent)) {
        // With nothing below, the parent's slot is emptied so it does not keep pointing at a
        // deleted block.
        zt_eblock_link(store, parent, slot, -1);
    }
    store->blocks[index].parent = store->blocks[index].parent_slot = -1;
    zt_eblock_delete_chain(editor, store, index);
}

// ---------------------------------------------------------------------------
// Source popover
// ---------------------------------------------------------------------------

void zt_canvas_update_source_popover(zt_editor* editor, bool allowed) {
    // Called with the current pointer position, this closes, keeps or opens the popover. Closing
    // and opening can happen in one call, so moving straight to another block switches over at
    // once. allowed limits opening; a popover under the pointer stays even when it is false.
    if (editor == nullptr) return;
    zt_source_popover& popover = editor->popover;
    zt_tab* tab = zt_editor_current_tab(editor);
    const zt_tab_kind* kind = tab != nullptr ? zt_tab_kind_of(tab) : nullptr;
    bool holds = kind != nullptr && kind->holds_blocks;
    const zt_rect& scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
    float px = editor->pointer_x;
    float py = editor->pointer_y;
    float z = tab != nullptr && tab->zoom > 0 ? tab->zoom : 1.0f;
    // Window to canvas coordinates: the distance from the canvas corner divided by the zoom, plus
    // the scroll. The placement further down uses the reverse.
    float cx = tab != nullptr ? tab->scroll_x + (px - scripts.x) / z : 0.0f;
    float cy = tab != nullptr ? tab->scroll_y + (py - scripts.y - ZT_PANEL_HEADER) / z : 0.0f;

    // 1. A shown popover stays while the pointer is on it or on its block.
    if (popover.shown) {
        bool on_popover = px >= popover.x && px < popover.x + ZT_POPOVER_WIDTH && py >= popover.y &&
                          py < popover.y + popover.h;
        bool on_block = holds && is_live(&tab->store, popover.block) &&
                        zt_eblock_hit_test(&tab->store, cx, cy) == popover.block;
        if (on_popover || on_block) return;
        popover.shown = 0;
    }

    // 2. Opening.
    bool in_body = px >= scripts.x && px < scripts.x + scripts.w && py >= scripts.y + ZT_PANEL_HEADER &&
                   py < scripts.y + scripts.h;
    if (!allowed || !holds || editor->drag_mode != ZT_DRAG_NONE || !in_body) return;
    int b = zt_eblock_hit_test(&tab->store, cx, cy);
    if (!is_live(&tab->store, b)) return;
    const zt_eblock& block = tab->store.blocks[b];
    const zt_doc_entry* entry = zt_doc_find(block.type_name);
    if (entry == nullptr) return;

    // 3. Where the source is.
    int line = std::max(zt_doc_find_line(entry), 1);
    char resolved[ZT_DOC_PATH_SIZE];
    const char* path = entry->source_path != nullptr ? entry->source_path : "?";
    if (zt_doc_locate_source(entry->source_path, resolved, sizeof resolved)) path = resolved;
    popover.line = line;
    std::snprintf(popover.location, sizeof popover.location, "%.280s:%d", path, line);
    zt_utf8_copy(popover.description, sizeof popover.description, entry->description != nullptr ? entry->description : "");
    zt_utf8_copy(popover.source_path, sizeof popover.source_path, entry->source_path != nullptr ? entry->source_path : "");
    zt_utf8_copy(popover.title, sizeof popover.title, entry->function_name != nullptr ? entry->function_name : "?");
    popover.code[0] = '\0';

    // 4. The first line read becomes the title, the rest the code.
    char lines[900];
    // Reads up to 8 lines. If none can be read, the title remains the function name and the code
    // stays empty.
    if (zt_doc_read_lines(entry, line, 8, lines, sizeof lines) > 0) {
        const char* first = lines;
        const char* brk = std::strchr(lines, '\n');
        const char* first_end = brk != nullptr ? brk : lines + std::strlen(lines);
        while (first < first_end && (*first == ' ' || *first == '\t')) first++;
        while (first_end > first && (first_end[-1] == ' ' || first_end[-1] == '\t')) first_end--;
        // The length is cut to the title's capacity, then zt_utf8_fit adjusts it to the text so
        // that a character of several bytes is not split.
        int length = static_cast<int>(std::min<size_t>(static_cast<size_t>(first_end - first), sizeof popover.title - 1));
        length = static_cast<int>(zt_utf8_fit(first, static_cast<size_t>(length), sizeof popover.title - 1));
        std::snprintf(popover.title, sizeof popover.title, "%.*s", length, first);
        if (brk != nullptr) zt_utf8_copy(popover.code, sizeof popover.code, brk + 1);
    }

    // 5. Size.
    int code_lines = 0;
    if (popover.code[0] != '\0') {
        code_lines = 1;
        for (const char* p = popover.code; *p != '\0'; p++) code_lines += *p == '\n';
    }
    // Each code line takes 14 units and the box 8 more. Three lines give 50, and with a
    // description the popover is 50 + 64 + 16 = 130 high. The drawing function repeats these
    // distances, so both must change together.
    popover.code_height = static_cast<float>(code_lines) * 14.0f + 8.0f;
    popover.h = popover.code_height + (popover.description[0] != '\0' ? 64.0f : 48.0f) + 16.0f;

    // 6. Place: right of the block, kept inside the window and the scripts panel.
    float x = scripts.x + z * (block.layout_x + block.width - tab->scroll_x) + 14.0f;
    float y = scripts.y + ZT_PANEL_HEADER + z * (block.layout_y - tab->scroll_y) - 6.0f;
    float window_w = static_cast<float>(editor->window_w);
    float window_h = static_cast<float>(editor->window_h);
    if (x + ZT_POPOVER_WIDTH > window_w - 8) x = window_w - ZT_POPOVER_WIDTH - 8;
    // Applied after the right limit, so in a narrow window the left edge stays inside the panel
    // and the right side may stick out. The vertical limits follow the same order.
    x = std::max(x, scripts.x + 4);
    if (y + popover.h > window_h - 8) y = window_h - popover.h - 8;
    y = std::max(y, scripts.y + ZT_PANEL_HEADER + 4);
    popover.x = x;
    popover.y = y;

    // 7. Shown.
    popover.block = b;
    popover.shown = 1;
}

// Draws from the stored popover fields without looking at the block, so it depends on
// zt_canvas_update_source_popover having filled them.
void zt_canvas_draw_source_popover(zt_editor* editor, zt_draw_list* list) {
    if (editor == nullptr || list == nullptr || !editor->popover.shown) return;
    const zt_source_popover& popover = editor->popover;
    zt_widgets_table* widgets = zt_widgets();
    const zt_theme& theme = zt_theme_of(editor);
    auto round = [&](float x, float y, float w, float h, float r, const zt_widget_color& c) {
        if (widgets->round_rect != nullptr)
            widgets->round_rect(list, x, y, w, h, r, c.r, c.g, c.b, c.a);
        else
            zt_draw_round_rect(list, x, y, w, h, r, c.r, c.g, c.b, c.a);
    };
    // cy is the vertical middle of the text for the widget module. The plain list call gets a y
    // lower by 0.36 of the size, for example 4.32 at size 12.
    auto text = [&](float x, float cy, const char* s, const zt_widget_color& c, float size, int style) {
        if (s == nullptr || s[0] == '\0') return;
        if (widgets->text_styled != nullptr)
            widgets->text_styled(list, x, cy, s, c.r, c.g, c.b, c.a, size, style);
        else
            zt_draw_text_styled(list, x, cy + 0.36f * size, s, size, style, c.r, c.g, c.b, c.a);
    };
    float x = popover.x;
    float y = popover.y;
    float w = ZT_POPOVER_WIDTH;
    if (widgets->shadow != nullptr) widgets->shadow(list, x, y, w, popover.h, 12, 2);
    round(x, y, w, popover.h, 12, theme.tooltip);
    text(x + 12, y + 12, popover.title, theme.tooltip_text, 12, ZT_DRAW_STYLE_MEDIUM);
    text(x + 12, y + 30, popover.location, theme.tooltip_link, 11, ZT_DRAW_STYLE_REGULAR);
    bool described = popover.description[0] != '\0';
    if (described) text(x + 12, y + 46, popover.description, theme.ink_muted, 11, ZT_DRAW_STYLE_REGULAR);
    // Without a description the code box moves up by 16, matching the 64 and 48 used for the
    // height.
    float box_top = y + (described ? 60.0f : 44.0f);
    round(x + 6, box_top, w - 12, popover.code_height + 4, 6, theme.tooltip_box);
    const char* line = popover.code;
    char shown[ZT_POPOVER_CODE_SIZE];
    char number[16];
    for (int i = 0; line != nullptr && *line != '\0'; i++) {
        const char* brk = std::strchr(line, '\n');
        size_t n = brk != nullptr ? static_cast<size_t>(brk - line) : std::strlen(line);
        std::memcpy(shown, line, n);
        shown[n] = '\0';
        float cy = box_top + 4 + 7 + 14.0f * static_cast<float>(i);
        // The line at popover.line serves as the title, so the first code line is numbered one
        // higher.
        std::snprintf(number, sizeof number, "%d", popover.line + 1 + i);
        text(x + 12, cy, number, theme.ink_muted, 10, ZT_DRAW_STYLE_REGULAR);
        text(x + 42, cy, shown, theme.tooltip_text, 11, ZT_DRAW_STYLE_REGULAR);
        line = brk != nullptr ? brk + 1 : nullptr;
    }
    text(x + 12, box_top + popover.code_height + 4 + 8, "clique para abrir o codigo nesta linha", theme.ink_muted, 9,
         ZT_DRAW_STYLE_REGULAR);

    zt_a11y_tree* tree = editor->a11y_enabled ? editor->a11y : nullptr;
    int node = zt_a11y_open_node(tree, ZT_ROLE_TOOLTIP, popover.title, x, y, w, popover.h);
    zt_a11y_set_value(tree, node, popover.location);
    zt_a11y_set_description(tree, node, popover.description);
    // The button covers the code box and is added before the tooltip node is closed, which places
    // it inside that node.
    int button = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Abrir o código nesta linha", x + 6, box_top, w - 12,
                                  popover.code_height + 4);
    zt_a11y_set_actions(tree, button, ZT_A11Y_ACTIVATE);
    zt_a11y_set_value(tree, button, popover.source_path);
    zt_a11y_close_node(tree);
}

}  // extern "C"
