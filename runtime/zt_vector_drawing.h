// Vector drawings: refcounted lists of path, colour and shape commands that
// scripts pass around as values, their renderer into a draw list, and the
// vector block that holds one drawing.
#pragma once

#include "zt_block.h"
#include "zt_ref.h"

struct zt_draw_list;
struct zt_runtime_context;

inline constexpr int ZT_DRAWING_FIRST_CAPACITY = 16;

inline constexpr int ZT_VCMD_BEGIN_PATH = 0;
inline constexpr int ZT_VCMD_MOVE_TO = 1;
inline constexpr int ZT_VCMD_LINE_TO = 2;
inline constexpr int ZT_VCMD_CLOSE_PATH = 3;
inline constexpr int ZT_VCMD_STROKE = 4;
inline constexpr int ZT_VCMD_SET_COLOR = 5;
inline constexpr int ZT_VCMD_RECT = 6;
inline constexpr int ZT_VCMD_CIRCLE = 7;

struct zt_drawing_command {
    int kind;
    float p[5];
};
static_assert(sizeof(zt_drawing_command) == 24, "a drawing command is 24 bytes");

struct zt_drawing : zt_refcounted {
    zt_drawing_command* commands;
    int count;
    int capacity;
};

// A block of kind ZT_KIND_VECTOR: no inputs, one output, one reference to its drawing.
struct zt_vector_block : zt_block {
    zt_drawing* drawing;
};

extern "C" {

// An empty drawing with count 1 and room for 16 commands; NULL when out of memory.
zt_drawing* zt_drawing_new(void);
void zt_drawing_retain(zt_drawing* drawing);
void zt_drawing_release(zt_drawing* drawing);
// A new drawing (count 1) with the same commands; NULL for NULL or out of memory.
zt_drawing* zt_drawing_copy(const zt_drawing* drawing);
// Appenders: true when the command was appended; false for a NULL drawing or
// when the array cannot grow (the capacity doubles when full). zt_drawing_push
// appends a raw command as given.
bool zt_drawing_push(zt_drawing* drawing, int kind, float p1, float p2, float p3, float p4, float p5);
bool zt_drawing_begin_path(zt_drawing* drawing);
bool zt_drawing_move_to(zt_drawing* drawing, float x, float y);
bool zt_drawing_line_to(zt_drawing* drawing, float x, float y);
bool zt_drawing_close_path(zt_drawing* drawing);
bool zt_drawing_stroke(zt_drawing* drawing, float r, float g, float b, float a, float width);
bool zt_drawing_set_color(zt_drawing* drawing, float r, float g, float b, float a);
bool zt_drawing_rect(zt_drawing* drawing, float x, float y, float w, float h);
bool zt_drawing_circle(zt_drawing* drawing, float cx, float cy, float radius);

// Draws the commands in order into the list, with a current colour that starts
// white and a pen that starts at (0, 0): move to sets the pen and the sub-path
// start; line to draws a 1-pixel line from the pen and moves it; close path
// draws a 1-pixel line back to the sub-path start; stroke and set colour make
// their colour current (the stroke width is not used); rectangles and circles
// are filled in the current colour; begin path and unknown kinds draw nothing.
// False for a NULL list or drawing.
bool zt_drawing_render(zt_draw_list* list, const zt_drawing* drawing);

// A vector block holding a new empty drawing; NULL when out of memory.
// Evaluating it sets output 0 to a value of its drawing; it describes itself as
// "[Vector N cmds]"; a clone holds a copy of the drawing.
zt_block* zt_drawing_block_new(zt_runtime_context* context);
// The block takes a reference to the drawing and releases the one it held,
// then is marked dirty. False (nothing changes) for a block that is not a
// vector block or a NULL drawing.
bool zt_drawing_block_set(zt_block* block, zt_drawing* drawing);
// The drawing a vector block holds (borrowed); NULL for any other block.
zt_drawing* zt_drawing_block_get(zt_block* block);

}  // extern "C"
