// Block layout: label segments, block sizes, stack placement and the stack
// queries of the canvas (stack bounds, arranging). Sizes are canvas units;
// positions inside a block are relative to its top-left corner.
#pragma once

#include <cstddef>

#include "zt_tunables.h"

struct zt_block_store;
struct zt_eblock;
struct zt_editor;

inline constexpr int ZT_LAYOUT_TEXT_MAX = 95;     // bytes of a label text that are measured and drawn
inline constexpr int ZT_TEXT_LINE_MAX = 48;       // bytes of one shown line of an input text
inline constexpr int ZT_TEXT_LINE_SIZE = 52;      // room for a shown line, its "=" mark and the NUL
inline constexpr float ZT_LAYOUT_HAT_TOP = 18.0f;
inline constexpr float ZT_LAYOUT_C_ARM = 22.0f;       // bottom arm and least mouth height
inline constexpr float ZT_LAYOUT_C_MIDDLE_ARM = 26.0f;
inline constexpr float ZT_LAYOUT_C_INSET = 16.0f;     // mouths start this far right
inline constexpr float ZT_LAYOUT_PREVIEW = 64.0f;
inline constexpr int ZT_SLIDE_MS = 280;

extern "C" {

// Appends a segment when fewer than 40 exist; a text segment (input -1) is
// trimmed of blanks and adds nothing when empty.
void zt_eblock_add_segment(zt_eblock* block, int input, const char* text, int length);
// Lays out block i and every block plugged into it or hanging in its mouths.
void zt_eblock_layout_label(zt_block_store* store, int i);
// Places a laid-out block and everything in it at an absolute canvas position.
void zt_eblock_place(zt_block_store* store, int i, float x, float y);
// Lays out and places every top-level stack, then starts slides (not in the palette store).
void zt_eblock_relayout_all(zt_block_store* store);
// Lays out and places the one stack that holds `block` (when anything its
// layout reads changed), for an edit that touched that stack alone; the
// other stacks are left as they are until the next full layout.
void zt_eblock_relayout_stack_of(zt_block_store* store, int block);
// Copies line n (0-based) of a multi-line text into out (ZT_TEXT_LINE_SIZE
// bytes); a line longer than 48 bytes is cut at a character start and marked
// with "="; a text with fewer lines leaves out unchanged.
void zt_eblock_text_line(const char* text, int n, char* out);
// The bounding box of the stack whose root is `root`: (1e9, 1e9, -1e9, -1e9) when empty.
void zt_eblock_stack_bounds(const zt_block_store* store, int root, float* min_x, float* min_y, float* max_x,
                            float* max_y);
// The bounding box of the stack at place s of the store's stack list, as
// zt_eblock_stack_bounds gives it after the store's last layout; remembered
// while the store's layout signature stays (the layout then stays too).
void zt_layout_stack_box(const zt_block_store* store, int s, float* min_x, float* min_y, float* max_x,
                         float* max_y);
// "Organizar blocos": the current tab's stacks in one column from the view's top-left.
void zt_tab_arrange_stacks(zt_editor* editor);
// Width of a label text (its first `length` bytes, at most 95) at a size, through
// the widgets table's text width, remembered per text so a steady frame measures nothing.
float zt_layout_text_width(const char* text, int length, float size);
// The text a label segment shows: for the segments that name a block's own
// texts it is read from the block as it is now, so a store that has moved
// since the layout is never read through a stale pointer.
const char* zt_eblock_segment_text(const zt_eblock* block, int segment, int* length);

}  // extern "C"
