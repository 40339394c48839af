// The script canvas: zoom about a point, eased values, groups, block slides,
// the vanish effect and the source popover.
#pragma once

#include <cstdint>

#include "zt_tab.h"
#include "zt_tunables.h"

struct zt_editor;
struct zt_tab;
struct zt_tween;
struct zt_eblock;
struct zt_block_store;
struct zt_draw_list;
struct zt_draw_command;

inline constexpr int ZT_TWEEN_MS = 260;
inline constexpr int ZT_VANISH_MS = 220;
inline constexpr float ZT_CANVAS_ZOOM_MIN = 0.3f;
inline constexpr float ZT_CANVAS_ZOOM_MAX = 3.0f;
inline constexpr float ZT_CANVAS_GROUP_TITLE = 28.0f;
inline constexpr float ZT_CANVAS_GROUP_CORNER = 16.0f;
inline constexpr int ZT_CANVAS_GROUP_COLORS = 8;
inline constexpr int ZT_VANISH_MAX = 8;

// The copied drawing of a deleted block, shrinking and fading out.
struct zt_vanish_effect {
    zt_draw_command* commands;
    int count;
    float cx, cy;  // window pixels
    int start;
    uint8_t clip;
    float clip_x, clip_y, clip_w, clip_h;
};

inline constexpr float ZT_POPOVER_WIDTH = 600.0f;
inline constexpr int ZT_POPOVER_LOCATION_SIZE = 320;
inline constexpr int ZT_POPOVER_TEXT_SIZE = 256;
inline constexpr int ZT_POPOVER_CODE_SIZE = 768;

// The implementation source of the hovered block, shown while a modifier is held.
struct zt_source_popover {
    uint8_t shown;
    int block;
    float x, y, h;  // the width is ZT_POPOVER_WIDTH
    char location[ZT_POPOVER_LOCATION_SIZE];
    char title[ZT_POPOVER_TEXT_SIZE];
    char description[ZT_POPOVER_TEXT_SIZE];
    char source_path[ZT_POPOVER_TEXT_SIZE];
    int line;
    char code[ZT_POPOVER_CODE_SIZE];
    float code_height;
};

extern "C" {

// Sets the tab's zoom (clamped to 0.3..3, snapped to 1 within 0.02) keeping the
// canvas point under the window point (px, py) fixed.
void zt_canvas_zoom_at(zt_editor* editor, zt_tab* tab, float zoom, float px, float py);
// The tween's current value; clears `active` at its end.
void zt_canvas_tween_value(zt_editor* editor, zt_tween* tween, float* out);
// A whole-pixel scroll moved by a wheel's `change` (positive moves it back),
// kept within 0..max: at once under reduced motion or a touch drag, otherwise
// eased from where a running ease was heading.
void zt_canvas_wheel_scroll(zt_editor* editor, zt_tween* tween, int* scroll, float change, float max);
// Moves a whole-pixel scroll forward by `change` at once (a running ease
// stops), kept within 0..max; answers how far it moved. Brings a row that an
// agent acts on into view before the press.
float zt_canvas_jump_scroll(zt_tween* tween, int* scroll, float change, float max);
// Steps a whole-pixel scroll along its running ease, if any.
void zt_canvas_advance_scroll(zt_editor* editor, zt_tween* tween, int* scroll);
// A cubic Bézier easing with control points (x1, y1) and (x2, y2) at progress t,
// solved by 24 bisection steps.
float zt_canvas_bezier(float t, float x1, float y1, float x2, float y2);

// Colour `index` (taken modulo 8) of the editor theme's eight group and
// user-block colours, RGBA.
void zt_canvas_group_color(const zt_editor* editor, int index, float* out);
// The group under a canvas point, or -1 (last group first). With the edge
// flag only the title bar and the resize corner count.
int zt_canvas_group_at(const zt_tab* tab, bool edge, float cx, float cy);
// Adds a group to the current tab; -1 with a status error at the limit.
int zt_canvas_group_add(zt_editor* editor, float x, float y, float w, float h);

// The offset still to be shown of a block's slide.
void zt_canvas_block_slide(zt_editor* editor, const zt_eblock* block, float* dx, float* dy);

// Records a vanish effect of a block (or its chain) drawn at the canvas origin
// (origin x, origin y) in window pixels.
void zt_canvas_capture_vanish(zt_editor* editor, zt_block_store* store, int index, bool chain, float origin_x,
                              float origin_y, bool clip);
// The same, unless motion is reduced or the index is not a block in use.
void zt_canvas_start_vanish(zt_editor* editor, zt_block_store* store, int index, bool chain, float origin_x,
                            float origin_y, bool clip);
// Draws the running vanish effects and drops the finished ones.
void zt_canvas_draw_vanish(zt_editor* editor, zt_draw_list* list);
// Frees every vanish effect.
void zt_canvas_free_vanish(zt_editor* editor);
// Deletes one block; the block below it takes its place.
void zt_canvas_delete_block(zt_editor* editor, zt_block_store* store, int index);

void zt_canvas_update_source_popover(zt_editor* editor, bool allowed);
void zt_canvas_draw_source_popover(zt_editor* editor, zt_draw_list* list);

}  // extern "C"
