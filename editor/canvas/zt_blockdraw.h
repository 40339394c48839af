// Block drawing: the bodies of the seven shape classes with their notches and
// tabs, label rows, input and code slots, mouths, previews, pop-in and slides,
// the shape primitives the canvas, palette and dialogs share, and in-place
// transforms of the commands appended to a draw list.
#pragma once

#include "zt_draw_list.h"

struct zt_editor;
struct zt_block_store;
struct zt_eblock;

inline constexpr float ZT_BLOCK_CULL_MARGIN = 80.0f;
inline constexpr int ZT_POPIN_MS = 380;
// Below this zoom a block is drawn as its plain silhouette with its slots, no
// texts, notches or tabs: a few commands each, so a far view of a large tab
// still fits the draw list.
inline constexpr float ZT_BLOCK_DETAIL_ZOOM = 0.5f;
// Commands a block needs at most before it is started; when the editor's draw
// limit leaves less room the block (and what it holds) is not drawn.
inline constexpr int ZT_BLOCK_COMMAND_ROOM = 48;

extern "C" {

// Blocks.
void zt_blockdraw_block(zt_editor* editor, zt_draw_list* list, zt_block_store* store, int index, float ox, float oy);
void zt_blockdraw_block_body(zt_editor* editor, zt_draw_list* list, zt_block_store* store, int index, float ox,
                             float oy);
// A block and every block below it, the last first so each tab lies over the block below.
void zt_blockdraw_chain(zt_editor* editor, zt_draw_list* list, zt_block_store* store, int first, float ox, float oy);
void zt_blockdraw_dragged(zt_editor* editor, zt_draw_list* list);
// While editing, the slot's text is bound as the active text field.
void zt_blockdraw_input_slot(zt_editor* editor, zt_draw_list* list, zt_eblock* block, int input, float bx, float by,
                             const float* fill, const float* outline, bool editing);
void zt_blockdraw_code_slot(zt_draw_list* list, const zt_eblock* block, int input, float bx, float by,
                            const float* fill, const float* outline);

// Shapes; colours are RGBA arrays. Rectangles go through the widget module
// when it draws them, else straight onto the list; a negative radius counts as 0.
void zt_blockdraw_fill_rect(zt_draw_list* list, float x, float y, float w, float h, const float* color);
void zt_blockdraw_round_rect(zt_draw_list* list, float x, float y, float w, float h, float radius,
                             const float* color);
void zt_blockdraw_hexagon(zt_draw_list* list, float x, float y, float w, float h, const float* color);
int zt_blockdraw_corner_points(zt_draw_point* out, int count, zt_draw_point previous, zt_draw_point corner,
                               zt_draw_point next, float radius);
void zt_blockdraw_arm(zt_draw_list* list, float x, float y, float w, float h, float radius, float notch_start,
                      float notch_end, const float* color, float overlap);
void zt_blockdraw_command_shape(zt_draw_list* list, float x, float y, float w, float h, float notch_x,
                                const float* fill, const float* outline);
void zt_blockdraw_tab_shape(zt_draw_list* list, float x0, float x1, float y0, float y1, float radius,
                            const float* color);
void zt_blockdraw_bubble_tail(const zt_editor* editor, zt_draw_list* list, float x, float y);

// Transforms of every command from `start` to the end of the list; clears,
// clip sets and clip resets are left alone.
void zt_blockdraw_transform(zt_draw_list* list, int start, float cx, float cy, float scale, float alpha);
// Draws the commands from..to-1 of the list faded toward grey, their texts as
// they are: the stack of a replaced define hat.
void zt_blockdraw_fade(zt_draw_list* list, int from, int to);
void zt_blockdraw_scale(zt_draw_list* list, int start, float ox, float oy, float scale);
void zt_blockdraw_translate(zt_draw_list* list, float dx, float dy);

}  // extern "C"
