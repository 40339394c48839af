// The "zentro-vg" block library: blocks that build vector drawings and render
// them into images, and the system's only rasteriser of vector drawings, which
// the SVG library also uses, with the shape appenders its parser calls.
#pragma once

#include <cfloat>
#include <climits>
#include <cstddef>

#include "zt_library_header.h"

struct zt_drawing;
struct zt_image;

// The most points a path holds and the most fill crossings of one row.
inline constexpr int ZT_VG_PATH_MAX = 4096;
inline constexpr int ZT_VG_CROSSINGS_MAX = 4096;
// The largest side of an image the rasteriser makes.
inline constexpr int ZT_VG_SIZE_MAX = 4096;

// A double narrowed to a float: finite values beyond the float range become
// the largest float of their sign (a plain conversion would be undefined);
// infinities and NaN stay what they are.
inline float zt_vg_to_float(double v) {
    if (v > FLT_MAX && v <= DBL_MAX) return FLT_MAX;
    if (v < -FLT_MAX && v >= -DBL_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}

// A number truncated toward zero to an int; NaN and numbers outside the int
// range become INT_MIN, which every size check refuses.
inline int zt_vg_truncated_int(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT_MIN;
    return static_cast<int>(v);
}

extern "C" {

const zt_library_descriptor* zt_vg_descriptor(void);

// A new RGBA image of width x height (transparent black where nothing is
// painted) with the drawing's commands rendered at the scale (0 or less, or
// not finite, is 1). NULL for a NULL drawing, a side outside 1..4096, or when
// the image cannot be made. Allocates nothing but the image.
zt_image* zt_vg_rasterize(const zt_drawing* drawing, int width, int height, float scale);

// Shape appenders; each answers the result of its last append (false for a
// NULL drawing or when memory runs out).
// Colour, begin path, move to, line to, stroke; a width of 0 or less is 1.
bool zt_vg_add_line(zt_drawing* drawing, float x0, float y0, float x1, float y1, float r, float g, float b,
                    float a, float width);
// Colour, then a filled rectangle.
bool zt_vg_add_rect(zt_drawing* drawing, float x, float y, float w, float h, float r, float g, float b, float a);
// Colour, then a filled circle.
bool zt_vg_add_circle(zt_drawing* drawing, float cx, float cy, float radius, float r, float g, float b, float a);
// points holds count (x, y) pairs. With fewer than 2 points nothing is
// appended (false). Otherwise colour, begin path, move to the first point,
// line to the others, close path when closed, and colour again: the second
// colour fills the path (and outlines a closed one one unit wide).
bool zt_vg_add_polygon(zt_drawing* drawing, const double* points, int count, bool closed, float r, float g,
                       float b, float a);
// A new empty drawing (count 1); NULL when out of memory.
zt_drawing* zt_vg_new_drawing(void);

// Blends the colour (components 0..1, straight alpha) over pixel (x, y) of a
// 4-channel image; pixels outside, and colours with alpha 0 or less, change
// nothing.
void zt_vg_blend_pixel(zt_image* image, int x, int y, float r, float g, float b, float a);
// Paints, once each, the pixels whose centres lie within the radius (0.5 for
// widths below 1, else width / 2) of the segment (x0, y0)-(x1, y1). The work
// follows the painted area (clipped to the image), not the segment's box.
void zt_vg_draw_capsule(zt_image* image, double x0, double y0, double x1, double y1, double width, float r,
                        float g, float b, float a);

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_vg_type_rows(void);
