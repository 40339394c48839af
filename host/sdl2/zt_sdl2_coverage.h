// Anti-aliased shapes written into the canvas with four sub-scanlines per
// pixel row, each pixel's coverage blended at the shape's colour. Every
// function writes only within the canvas's shape bounds (begin_shape).
#pragma once

#include <cstdint>

#include "zt_draw_list.h"
#include "zt_sdl2_canvas.h"

// The rounded-rectangle fill of the box (x, y, w, h) with corner radius r
// (clamped to 0..min(w, h) / 2); rectangles have radius 0, circles are boxes
// with radius half their side.
void zt_sdl2_fill_round_rect_aa(zt_sdl2_canvas& canvas, double x, double y, double w, double h, double radius);
// The polygon fill of n points (nothing below 3): each sub-scanline spans from
// its leftmost to its rightmost edge crossing, exact for convex polygons.
void zt_sdl2_fill_polygon_aa(zt_sdl2_canvas& canvas, const zt_draw_point* points, int n);
// A line command: the quad around its two ends, half a pixel longer at both.
void zt_sdl2_draw_line(zt_sdl2_canvas& canvas, const zt_draw_command& c);
// A rectangle-outline command: four bands, or the whole box when it is too small.
void zt_sdl2_draw_rect_outline(zt_sdl2_canvas& canvas, const zt_draw_command& c);
// A ring command: the outer disc's coverage less the inner disc's.
void zt_sdl2_draw_ring(zt_sdl2_canvas& canvas, const zt_draw_command& c, uint32_t packed);

// The pixels a shape command (kinds 1 to 6 and 11) may write, before any
// clip: a box that holds every pixel its fill can reach (whole when its
// coordinates are not finite).
zt_sdl2_bounds zt_sdl2_shape_extent(const zt_draw_command& c);
