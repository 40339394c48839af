// The "zentro-curves" block library: segments, Bezier curves, arcs and circles
// sampled into point lists (JSON arrays of [x, y] arrays).
#pragma once

#include "zt_library_header.h"

struct zt_json_node;

// Step counts are clamped to 1..ZT_CURVES_MAX_STEPS; n steps give n + 1 points.
inline constexpr int ZT_CURVES_MAX_STEPS = 100000;

extern "C" {

// Every sampler returns a new point list with reference count 1, or NULL when
// the list cannot be made. The points are taken at t = i / n for i = 0..n.
zt_json_node* zt_curves_line(double x0, double y0, double x1, double y1, int n);
zt_json_node* zt_curves_bezier(double x0, double y0, double cx1, double cy1, double cx2, double cy2, double x1,
                               double y1, int n);
zt_json_node* zt_curves_quadratic(double x0, double y0, double cx, double cy, double x1, double y1, int n);
// Angles in degrees, interpolated as given (90 to 0 runs clockwise).
zt_json_node* zt_curves_arc(double cx, double cy, double radius, double angle0, double angle1, int n);
// The arc from 0 to 360 degrees: the last point repeats the first.
zt_json_node* zt_curves_circle(double cx, double cy, double radius, int n);

// The item count of a JSON array; 0 for anything else.
int zt_curves_count(const zt_json_node* list);
// True when list is an array, 0 <= index < its length and the item there is
// an array of at least two items; x and y are then items 0 and 1 read as
// numbers (default 0, a bool as 1 or 0). x and y are left alone otherwise.
bool zt_curves_point(const zt_json_node* list, int index, double* x, double* y);
// Appends [x, y]; false when list is no array or memory runs out.
bool zt_curves_push_point(zt_json_node* list, double x, double y);

const zt_library_descriptor* zt_curves_descriptor(void);

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_curves_type_rows(void);
