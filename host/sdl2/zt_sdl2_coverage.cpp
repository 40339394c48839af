// Coverage maths of the anti-aliased shapes: four sub-scanlines per pixel
// row, each giving a span of the shape; a pixel's coverage is the mean over
// the sub-scanlines of the part of the pixel its span covers. Rounded
// rectangles (and with them rectangles and circles), convex polygons (and
// lines, which are quads), rectangle outlines and rings are written into the
// canvas through its coverage fill and row writes.
//
// Sections: numbers · spans and row fills · shapes.
#include "zt_sdl2_coverage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace {

// --- numbers -------------------------------------------------------------------------

constexpr int SUBSCANLINES = 4;
constexpr double SUBSCANLINE_WEIGHT = 1.0 / SUBSCANLINES;
constexpr double LINE_MIN_LENGTH = 0.0001;
// Coordinates are held within this range before they become ints, so that a
// wild value from a script can neither overflow a conversion nor loop for long.
constexpr double COORD_LIMIT = 1 << 28;

int to_int(double v) {
    if (!(v == v)) return 0;  // NaN
    return static_cast<int>(std::clamp(v, -COORD_LIMIT, COORD_LIMIT));
}

// Above this magnitude every double is a whole number.
constexpr double WHOLE_ABOVE = 4503599627370496.0;  // 2^52

// std::floor and std::ceil for the scanline loops, inline on any x86-64.
inline double floor_fast(double v) {
    if (!(std::fabs(v) < WHOLE_ABOVE)) return v;
    double t = static_cast<double>(static_cast<int64_t>(v));
    return t > v ? t - 1.0 : t;
}

inline double ceil_fast(double v) {
    if (!(std::fabs(v) < WHOLE_ABOVE)) return v;
    double t = static_cast<double>(static_cast<int64_t>(v));
    return t < v ? t + 1.0 : t;
}

using Bounds = zt_sdl2_bounds;
using RowRuns = zt_sdl2_row_runs;
using Canvas = zt_sdl2_canvas;

// --- spans and row fills ---------------------------------------------------------

struct Span {
    double left = 0.0;
    double right = 0.0;
    bool valid = false;
};

using RowSpans = std::array<Span, SUBSCANLINES>;

double subscanline(int row, int j) { return row + (j + 0.5) * SUBSCANLINE_WEIGHT; }

// A box with corner radius, with the radius already clamped.
struct RoundBox {
    double x, y, w, h, r;
    double top() const { return y + r; }
    double bottom() const { return y + h - r; }
};

RoundBox round_box(double x, double y, double w, double h, double r) {
    r = std::max(r, 0.0);
    r = std::min(r, w / 2);
    r = std::min(r, h / 2);
    return RoundBox{x, y, w, h, r};
}

Span round_rect_span(const RoundBox& box, double sy) {
    Span span;
    if (sy < box.y || sy > box.y + box.h) return span;
    double d = 0.0;
    if (sy < box.top()) d = box.top() - sy;
    else if (sy > box.bottom()) d = sy - box.bottom();
    double t = d > 0.0 ? box.r - std::sqrt(std::max(box.r * box.r - d * d, 0.0)) : 0.0;
    span.left = box.x + t;
    span.right = box.x + box.w - t;
    span.valid = span.right > span.left;
    return span;
}

// For columns at or right of 0, which every drawn column is: a span that is not
// valid has right <= left, or lies at 0, so its overlap is never positive and
// needs no test of its flag.
[[gnu::always_inline]] inline double column_coverage(const RowSpans& spans, int px) {
    double lo = px, hi = px + 1.0;
    double o0 = std::max(std::min(spans[0].right, hi) - std::max(spans[0].left, lo), 0.0);
    double o1 = std::max(std::min(spans[1].right, hi) - std::max(spans[1].left, lo), 0.0);
    double o2 = std::max(std::min(spans[2].right, hi) - std::max(spans[2].left, lo), 0.0);
    double o3 = std::max(std::min(spans[3].right, hi) - std::max(spans[3].left, lo), 0.0);
    // Added in span order, as a running sum from 0 would add them; adding 0
    // for no overlap leaves the sum as skipping would.
    return (((o0 + o1) + o2) + o3) * SUBSCANLINE_WEIGHT;
}

// The columns [from, to) that lie within the bounds.
[[gnu::always_inline]] inline void clip_columns(const Bounds& b, double from, double to, int& first, int& end) {
    first = to_int(std::max(from, static_cast<double>(b.x0)));
    end = to_int(std::min(to, static_cast<double>(b.x1)));
}

// Where the spans of one row lie: outer_left and outer_right bound every
// column with coverage (floor of the leftmost end, ceil of the rightmost);
// inner_left and inner_right bound the columns that every span covers fully
// (ceil of the rightmost left end, floor of the leftmost right end).
struct Extent {
    bool any = false;  // a span is valid
    bool all = true;   // all four are valid
    double outer_left = 0, outer_right = 0, inner_left = 0, inner_right = 0;
};

[[gnu::always_inline]] inline Extent extent_of(const RowSpans& spans) {
    // ceil and floor keep order, so the ceil of the largest left end is the
    // largest of their ceils, and so on.
    Extent e;
    double left = 0, right = 0, inner_left = 0, inner_right = 0;
    for (const Span& s : spans) {
        if (!s.valid) {
            e.all = false;
        } else if (!e.any) {
            left = inner_left = s.left;
            right = inner_right = s.right;
            e.any = true;
        } else {
            left = std::min(left, s.left);
            right = std::max(right, s.right);
            inner_left = std::max(inner_left, s.left);
            inner_right = std::min(inner_right, s.right);
        }
    }
    e.outer_left = floor_fast(left);
    e.outer_right = ceil_fast(right);
    e.inner_left = ceil_fast(inner_left);
    e.inner_right = floor_fast(inner_right);
    return e;
}

// How one row is written: nothing unless `any`; else its runs of columns, and
// the coverage of the middle run.
struct RowPlan {
    bool any = false;
    RowRuns runs{};
    double inside = 0.0;
};

// Between inner_left and inner_right every valid span covers each column
// fully (an overlap of exactly 1) and every other span not at all, so those
// columns share one coverage, the one column_coverage gives for any of them:
// 1 when all four spans are valid. They are written as one fill.
RowPlan plan_row(const Bounds& b, const RowSpans& spans) {
    RowPlan plan;
    Extent e = extent_of(spans);
    if (!e.any) return plan;
    plan.any = true;
    RowRuns& runs = plan.runs;
    if (e.inner_left < e.inner_right) {
        clip_columns(b, e.outer_left, e.inner_left, runs.left_first, runs.left_end);
        clip_columns(b, e.inner_left, e.inner_right, runs.inside_first, runs.inside_end);
        if (runs.inside_first < runs.inside_end) plan.inside = e.all ? 1.0 : column_coverage(spans, runs.inside_first);
        clip_columns(b, e.inner_right, e.outer_right, runs.right_first, runs.right_end);
    } else {
        clip_columns(b, e.outer_left, e.outer_right, runs.left_first, runs.left_end);
    }
    return plan;
}

void write_planned_row(Canvas& sink, int row, const RowPlan& plan, const RowSpans& spans) {
    if (!plan.any) return;
    sink.write_row(row, plan.runs, plan.inside,
                   [&spans](int px) __attribute__((always_inline)) { return column_coverage(spans, px); });
}

void fill_row(Canvas& sink, int row, const RowSpans& spans) {
    write_planned_row(sink, row, plan_row(sink.bounds(), spans), spans);
}

// The rows [from, to) that lie within the bounds.
void clip_rows(const Bounds& b, double from, double to, int& first, int& end) {
    first = to_int(std::max(from, static_cast<double>(b.y0)));
    end = to_int(std::min(to, static_cast<double>(b.y1)));
}

bool finite(std::initializer_list<double> values) {
    for (double v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

}  // namespace

// --- shapes ------------------------------------------------------------------------

void zt_sdl2_fill_round_rect_aa(Canvas& sink, double x, double y, double w, double h, double radius) {
    if (!(w > 0.0) || !(h > 0.0) || !finite({x, y, w, h, radius})) return;
    RoundBox box = round_box(x, y, w, h, radius);
    const Bounds& b = sink.bounds();
    double band_top = ceil_fast(box.top());
    double band_bottom = floor_fast(box.bottom());
    if (band_top < band_bottom) {
        double left = ceil_fast(x), right = floor_fast(x + w);
        if (left < right) {
            sink.fill(left, band_top, right, band_bottom, 1.0);
            sink.fill(left - 1, band_top, left, band_bottom, left - x);
            sink.fill(right, band_top, right + 1, band_bottom, x + w - right);
        } else {
            double column = floor_fast(x);
            sink.fill(column, band_top, column + 1, band_bottom, w);
        }
    }
    int first = 0, end = 0;
    clip_rows(b, floor_fast(y), ceil_fast(y + h), first, end);
    RowSpans spans;  // every span is set for each row
    for (int row = first; row < end; row++) {
        if (row >= band_top && row < band_bottom) continue;
        for (int j = 0; j < SUBSCANLINES; j++) spans[j] = round_rect_span(box, subscanline(row, j));
        fill_row(sink, row, spans);
    }
}

void zt_sdl2_fill_polygon_aa(Canvas& sink, const zt_draw_point* points, int n) {
    if (n < 3) return;
    double min_y = points[0].y, max_y = points[0].y;
    for (int k = 0; k < n; k++) {
        if (!finite({points[k].x, points[k].y})) return;
        min_y = std::min(min_y, static_cast<double>(points[k].y));
        max_y = std::max(max_y, static_cast<double>(points[k].y));
    }
    struct Edge {
        double x0, y0, x1, y1, low, high;
    };
    Edge edges[ZT_DRAW_POINTS_MAX];
    for (int k = 0; k < n; k++) {
        const zt_draw_point& p = points[k];
        const zt_draw_point& q = points[(k + 1) % n];
        edges[k] = Edge{p.x, p.y, q.x, q.y, std::min<double>(p.y, q.y), std::max<double>(p.y, q.y)};
    }
    int first = 0, end = 0;
    clip_rows(sink.bounds(), floor_fast(min_y), ceil_fast(max_y), first, end);
    RowSpans spans;  // every span is set for each row
    // A row whose edges are all upright and pass through the whole row has
    // the same spans on its four sub-scanlines; the next row with the same
    // edges, all upright and passing through it too, has the very same spans,
    // so it is written as the one before was planned.
    static_assert(ZT_DRAW_POINTS_MAX <= 32, "the edges of a row are noted as bits of a uint32_t");
    RowPlan plan;
    uint32_t upright_edges = 0;  // of the row before, when it was such a row; else 0
    for (int row = first; row < end; row++) {
        // The edges that reach into this row.
        const Edge* active[ZT_DRAW_POINTS_MAX];
        int count = 0;
        uint32_t reaching = 0;
        bool upright = true;
        for (int k = 0; k < n; k++) {
            const Edge& e = edges[k];
            if (e.low <= row + 1.0 && e.high >= row) {
                active[count++] = &e;
                reaching |= uint32_t{1} << k;
                upright = upright && e.x0 == e.x1 && e.low <= row && e.high >= row + 1.0;
            }
        }
        if (!upright || count == 0) reaching = 0;
        if (reaching != 0 && reaching == upright_edges) {
            write_planned_row(sink, row, plan, spans);
            continue;
        }
        upright_edges = reaching;
        for (int j = 0; j < SUBSCANLINES; j++) {
            double sy = subscanline(row, j);
            bool crossed = false;
            double lo = 0.0, hi = 0.0;
            for (int k = 0; k < count; k++) {
                const Edge& e = *active[k];
                if (sy < e.low || sy > e.high) continue;
                double a, c;
                if (e.y0 == e.y1) {
                    a = std::min(e.x0, e.x1);
                    c = std::max(e.x0, e.x1);
                } else if (e.x0 == e.x1) {
                    a = c = e.x0;  // what the crossing formula gives for an upright edge
                } else {
                    a = c = e.x0 + (sy - e.y0) / (e.y1 - e.y0) * (e.x1 - e.x0);
                }
                lo = crossed ? std::min(lo, a) : a;
                hi = crossed ? std::max(hi, c) : c;
                crossed = true;
            }
            spans[j] = Span{lo, hi, crossed && hi > lo};
        }
        plan = plan_row(sink.bounds(), spans);
        write_planned_row(sink, row, plan, spans);
    }
}

void zt_sdl2_draw_line(Canvas& sink, const zt_draw_command& c) {
    double t = std::max(1.0, static_cast<double>(c.extra));
    double p0x = c.x + 0.5, p0y = c.y + 0.5, p1x = c.w + 0.5, p1y = c.h + 0.5;
    if (!finite({p0x, p0y, p1x, p1y, t})) return;
    double dx = p1x - p0x, dy = p1y - p0y;
    double length = std::sqrt(dx * dx + dy * dy);
    double ux = 1.0, uy = 0.0;
    if (length >= LINE_MIN_LENGTH) {
        ux = dx / length;
        uy = dy / length;
    }
    double sx = p0x - 0.5 * ux, sy = p0y - 0.5 * uy;
    double ex = p1x + 0.5 * ux, ey = p1y + 0.5 * uy;
    double nx = -uy * t / 2, ny = ux * t / 2;
    zt_draw_point quad[4] = {
        {static_cast<float>(sx + nx), static_cast<float>(sy + ny)},
        {static_cast<float>(ex + nx), static_cast<float>(ey + ny)},
        {static_cast<float>(ex - nx), static_cast<float>(ey - ny)},
        {static_cast<float>(sx - nx), static_cast<float>(sy - ny)},
    };
    zt_sdl2_fill_polygon_aa(sink, quad, 4);
}

void zt_sdl2_draw_rect_outline(Canvas& sink, const zt_draw_command& c) {
    double t = c.extra >= 1.0f ? c.extra : 1.0;
    double x = c.x, y = c.y, w = c.w, h = c.h;
    if (w <= 2 * t || h <= 2 * t) {
        zt_sdl2_fill_round_rect_aa(sink, x, y, w, h, 0.0);
        return;
    }
    zt_sdl2_fill_round_rect_aa(sink, x, y, w, t, 0.0);
    zt_sdl2_fill_round_rect_aa(sink, x, y + h - t, w, t, 0.0);
    zt_sdl2_fill_round_rect_aa(sink, x, y + t, t, h - 2 * t, 0.0);
    zt_sdl2_fill_round_rect_aa(sink, x + w - t, y + t, t, h - 2 * t, 0.0);
}

void zt_sdl2_draw_ring(Canvas& sink, const zt_draw_command& c, uint32_t packed) {
    double outer = c.extra, x = c.x, y = c.y;
    if (!(outer > 0.0) || (packed >> 24) == 0 || !finite({x, y, outer, c.w})) return;
    double thickness = std::max(1.0, static_cast<double>(c.w));
    double inner = std::max(0.0, outer - thickness);
    RoundBox outer_box = round_box(x - outer, y - outer, 2 * outer, 2 * outer, outer);
    RoundBox inner_box = round_box(x - inner, y - inner, 2 * inner, 2 * inner, inner);
    const Bounds& b = sink.bounds();
    int first_row = 0, end_row = 0, first_col = 0, end_col = 0;
    clip_rows(b, floor_fast(y - outer), ceil_fast(y + outer), first_row, end_row);
    clip_columns(b, floor_fast(x - outer), ceil_fast(x + outer), first_col, end_col);
    RowSpans outer_spans, inner_spans;  // outer set for each row; inner too unless it stays empty
    for (int row = first_row; row < end_row; row++) {
        for (int j = 0; j < SUBSCANLINES; j++) {
            double sy = subscanline(row, j);
            outer_spans[j] = round_rect_span(outer_box, sy);
            if (inner > 0.0) inner_spans[j] = round_rect_span(inner_box, sy);
        }
        // Columns outside the outer spans have no coverage, and columns that
        // both the outer and the inner spans cover fully have none left.
        Extent out = extent_of(outer_spans), in = extent_of(inner_spans);
        if (!out.any) continue;
        int from = std::max(first_col, to_int(out.outer_left));
        int to = std::min(end_col, to_int(out.outer_right));
        int hole_from = to, hole_to = to;
        if (in.all && out.all) {
            hole_from = to_int(std::max(in.inner_left, out.inner_left));
            hole_to = to_int(std::min(in.inner_right, out.inner_right));
        }
        RowRuns runs{from, to, 0, 0, to, to};
        if (hole_from < hole_to) {
            runs.left_end = std::clamp(hole_from, from, std::max(from, to));
            runs.right_first = std::clamp(hole_to, from, std::max(from, to));
        }
        sink.write_row(row, runs, 0.0, [&outer_spans, &inner_spans](int px) __attribute__((always_inline)) {
            return column_coverage(outer_spans, px) - column_coverage(inner_spans, px);
        });
    }
}

zt_sdl2_bounds zt_sdl2_shape_extent(const zt_draw_command& c) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    switch (c.kind) {
    case ZT_DRAW_RECT:
    case ZT_DRAW_ROUND_RECT:
    case ZT_DRAW_RECT_OUTLINE:
        x0 = c.x, y0 = c.y, x1 = static_cast<double>(c.x) + c.w, y1 = static_cast<double>(c.y) + c.h;
        break;
    case ZT_DRAW_CIRCLE:
    case ZT_DRAW_RING: {
        double r = std::fabs(static_cast<double>(c.extra));
        x0 = c.x - r, y0 = c.y - r, x1 = c.x + r, y1 = c.y + r;
        break;
    }
    case ZT_DRAW_LINE: {
        // The quad reaches half the thickness and half a pixel beyond the
        // pixel centres of its ends.
        double t = std::max(1.0, static_cast<double>(c.extra)) / 2 + 1.0;
        x0 = std::min(c.x, c.w) - t, x1 = std::max(c.x, c.w) + 1.0 + t;
        y0 = std::min(c.y, c.h) - t, y1 = std::max(c.y, c.h) + 1.0 + t;
        break;
    }
    case ZT_DRAW_POLYGON: {
        zt_draw_point points[ZT_DRAW_POINTS_MAX];
        int n = zt_draw_get_points(&c, points);
        if (n <= 0) return zt_sdl2_bounds{};
        x0 = x1 = points[0].x, y0 = y1 = points[0].y;
        for (int k = 1; k < n; k++) {
            x0 = std::min(x0, static_cast<double>(points[k].x)), x1 = std::max(x1, static_cast<double>(points[k].x));
            y0 = std::min(y0, static_cast<double>(points[k].y)), y1 = std::max(y1, static_cast<double>(points[k].y));
        }
        break;
    }
    default:
        return zt_sdl2_bounds{};
    }
    if (!finite({x0, y0, x1, y1})) {
        int limit = to_int(COORD_LIMIT);
        return zt_sdl2_bounds{-limit, -limit, limit, limit};
    }
    return zt_sdl2_bounds{to_int(floor_fast(x0) - 1), to_int(floor_fast(y0) - 1), to_int(ceil_fast(x1) + 1),
                          to_int(ceil_fast(y1) + 1)};
}
