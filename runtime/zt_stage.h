// The stage: the process-wide 480 x 360 drawing surface of scripts (origin at
// the centre, y up), its shapes, pen and background, the mapping between
// window pixels of the view that shows it and stage units, and its rendering
// into a draw list.
#pragma once

#include <cstddef>

struct zt_image;
struct zt_draw_list;

inline constexpr float ZT_STAGE_WIDTH = 480.0f;
inline constexpr float ZT_STAGE_HEIGHT = 360.0f;
inline constexpr int ZT_STAGE_FIRST_CAPACITY = 64;
inline constexpr int ZT_STAGE_SHAPES_MAX = 4000;
inline constexpr size_t ZT_STAGE_TEXT_SIZE = 96;  // at most 95 bytes and the NUL

// Shape kinds, and what a, b, c, d hold for each (stage units).
inline constexpr int ZT_STAGE_SHAPE_RECT = 0;    // centre x, y; width, height
inline constexpr int ZT_STAGE_SHAPE_CIRCLE = 1;  // centre x, y; radius, unused
inline constexpr int ZT_STAGE_SHAPE_LINE = 2;    // first point x, y; second point x, y
inline constexpr int ZT_STAGE_SHAPE_TEXT = 3;    // left end x, y; unused
inline constexpr int ZT_STAGE_SHAPE_IMAGE = 4;   // centre x, y; unused, scale

struct zt_stage_shape {
    int kind;
    float a, b, c, d;
    float pen_size;            // the pen when the shape was made
    float pen_r, pen_g, pen_b;
    char text[ZT_STAGE_TEXT_SIZE];
    zt_image* image;           // one reference held by the shape, released when the shape goes
};

struct zt_stage_state {
    zt_stage_shape* shapes;
    int count;
    int capacity;
    float background_r, background_g, background_b;  // 0..1
    float pen_r, pen_g, pen_b;                       // 0..1
    float pen_size;                                  // at least 1
    float view_width, view_height;                   // window pixels of the area that shows the stage
    int limit_said;                                  // 1 once this run was told that a shape was refused at the limit
};

extern "C" {

// The stage, read-only (the editor and tests look at its shapes and pens).
const zt_stage_state* zt_stage_get(void);

// Frees the shapes and restores the start values: white background, pen
// colour (76/255, 151/255, 1), pen size 2, view 480 x 360. Also run at exit.
void zt_stage_reset(void);
// Removes every shape; colours, pen size and view size stay.
void zt_stage_clear(void);
// A run of scripts begins: the next shape refused at the limit is said again
// (once a run, on standard output, which the console shows).
void zt_stage_begin_run(void);

// Channels in 0..255: below 0 (or NaN) gives 0.0, above 255 gives 1.0,
// otherwise value / 255.
void zt_stage_set_background(float r, float g, float b);
void zt_stage_set_pen_color(float r, float g, float b);
// Sizes below 1 (or NaN) become 1.
void zt_stage_set_pen_size(float size);

// Shape makers: each new shape copies the current pen size and colour. True
// when the shape was added; false when 4000 shapes are held (the first refusal
// of a run prints a warning) or memory runs out.
bool zt_stage_line(float x1, float y1, float x2, float y2);
bool zt_stage_rect(float x, float y, float w, float h);
bool zt_stage_circle(float x, float y, float radius);
// NULL is the empty text; the text is cut to 95 bytes at a UTF-8 boundary.
bool zt_stage_text(const char* text, float x, float y);
// The shape holds its own reference to the image. A scale not greater than 0
// becomes 1. False for a NULL image.
bool zt_stage_image_scaled(zt_image* image, float x, float y, float scale);
bool zt_stage_image(zt_image* image, float x, float y);
// The image stored under that name, or the store's n-th image (1-based).
// False when the store holds no such image.
bool zt_stage_named_image(const char* name, float x, float y);
bool zt_stage_image_number(int n, float x, float y);

// Taken only when both are finite and greater than 0.
void zt_stage_set_view_size(float w, float h);
// Maps a window point of the view to stage units, written even when the point
// lies outside; true when -240 <= x <= 240 and -180 <= y <= 180.
bool zt_stage_from_window(float window_x, float window_y, float* stage_x, float* stage_y);
// Draws the bars (when letterboxed), the background and the shapes, clipped
// to the stage rectangle, in window pixels of the view. False for a NULL list.
bool zt_stage_render(zt_draw_list* list);

}  // extern "C"
