// The "zentro-vg" block library and the vector rasteriser.
//
//   1. Pixel ranges and blending
//   2. Shapes: capsules, circles, rectangles, fills
//   3. The rasteriser
//   4. Shape appenders
//   5. Blocks
//
// The rasteriser has no anti-aliasing: a pixel is painted or not, and painting
// blends the colour into it with its alpha. Every loop runs over pixel rows
// and columns clipped to the image, and every coordinate is a finite double
// before it becomes an index, so huge or non-finite input never loops for long
// or converts out of range.
#include "zt_vg.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_image.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_vector_drawing.h"

namespace {

// Defined below.
bool zt_vg_init(zt_runtime_context* runtime, zt_library* library);

// Bytes per pixel. The blending code indexes the first three as colour and the fourth as alpha, so
// images with another channel count are turned away before their pixels are touched.
constexpr int CHANNELS = 4;
// A squared length of 1e-12 is a length of a millionth of a pixel. Below it the projection in
// segment_distance2 would divide by almost nothing, so both that function and draw_capsule treat
// the segment as its start point.
constexpr double DEGENERATE_SEGMENT = 1e-12;  // squared length below which a segment is a point

// ---------------------------------------------------------------------------
// 1. Pixel ranges and blending
// ---------------------------------------------------------------------------

// The pixel indexes floor(lo)..ceil(hi), both inclusive, clipped to
// 0..limit-1. False when the range is empty, lies outside, or is not a number.
bool pixel_range(double lo, double hi, int limit, int* first, int* last) {
    // Written as a negated comparison because every comparison with NaN is false; `lo > hi` would
    // let NaN through to the integer casts below.
    if (!(lo <= hi)) return false;  // also NaN
    const double f = std::floor(lo);
    const double l = std::ceil(hi);
    // Rejecting ranges that miss the image, then clamping while the values are still doubles,
    // keeps each cast to int within 0..limit-1 even for infinite bounds. With limit 10, the range
    // -3.2..4.1 gives 0..5, and 12..15 is refused.
    if (l < 0.0 || f > static_cast<double>(limit - 1)) return false;
    *first = f < 0.0 ? 0 : static_cast<int>(f);
    *last = l > static_cast<double>(limit - 1) ? limit - 1 : static_cast<int>(l);
    // Still needed for a limit of 0: a range spanning zero passes the test above, then gets first
    // 0 and last -1.
    return *first <= *last;
}

// Clamps a colour part to 0..1, so that scaling it by 255 and adding one half stays inside an
// unsigned char.
float unit(float v) {
    if (!(v > 0.0f)) return 0.0f;  // also NaN
    return v > 1.0f ? 1.0f : v;
}

// The default is fully transparent, and the blenders skip an alpha of 0, so a shape drawn before a
// colour is set leaves no mark.
struct colour {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// Blends one colour into the pixels of one row, run by run: the image's
// checks, its pixels and the colour's clamped values are taken once for the
// row, and each pixel gets what zt_vg_blend_pixel gives it.
class row_blender {
  public:
    // Each early return leaves row_ null, which is how run knows there is nothing to paint. The
    // object keeps a raw pointer into the image's pixels, so it must not outlive them; the callers
    // here build one per row and drop it at once.
    row_blender(zt_image* image, int y, const colour& c) {
        if (image == nullptr || image->channels != CHANNELS || y < 0 || y >= image->height) return;
        alpha_ = unit(c.a);
        if (alpha_ <= 0.0f) return;
        unsigned char* pixels = zt_image_pixels(image);
        if (pixels == nullptr) return;
        width_ = image->width;
        // Rows are packed with no padding, so row y starts y * width * 4 bytes in. The casts make
        // the product size_t arithmetic, which a large image could overflow as int.
        row_ = pixels + static_cast<size_t>(y) * static_cast<size_t>(width_) * CHANNELS;
        source_[0] = unit(c.r);
        source_[1] = unit(c.g);
        source_[2] = unit(c.b);
        // Adding one half before the cast rounds to nearest: 0.5 becomes 128, not 127. The bytes
        // are worked out once because an opaque run only stores them.
        for (int k = 0; k < 3; k++) opaque_[k] = static_cast<unsigned char>(source_[k] * 255.0f + 0.5f);
    }

    // Pixels first..last (both inclusive) of the row; those outside the image are left out.
    void run(int first, int last) {
        if (row_ == nullptr) return;
        first = std::max(first, 0);
        last = std::min(last, width_ - 1);
        unsigned char* px = row_ + static_cast<size_t>(first) * CHANNELS;
        // At full alpha the old pixel has no weight in the formula below, so the run is stored
        // directly without reading it.
        if (alpha_ >= 1.0f) {
            for (int j = first; j <= last; j++, px += CHANNELS) {
                px[0] = opaque_[0];
                px[1] = opaque_[1];
                px[2] = opaque_[2];
                px[3] = 255;
            }
            return;
        }
        const float sa = alpha_;
        for (int j = first; j <= last; j++, px += CHANNELS) {
            const float da = px[3] / 255.0f;
            // Source-over blending on colours not premultiplied by alpha. The new alpha is the
            // source's plus what the old pixel shows through it, and each colour part is the
            // weighted mean divided by that alpha. With sa 0.5 over an opaque 200 and source 0,
            // the result is (0.5 * 200 + 0) / 1 = 100. Over a fully transparent pixel, the old
            // colour drops out and the source colour is stored as it is.
            const float oa = sa + da * (1.0f - sa);
            if (oa <= 0.0f) continue;
            for (int k = 0; k < 3; k++) {
                const float v = ((1.0f - sa) * da * px[k] + sa * (source_[k] * 255.0f)) / oa + 0.5f;
                // Float rounding can carry the value slightly past 255, and converting an
                // out-of-range float to unsigned char is undefined, hence the cap.
                px[k] = static_cast<unsigned char>(v >= 255.0f ? 255.0f : v);
            }
            const float alpha = oa * 255.0f + 0.5f;
            px[3] = static_cast<unsigned char>(alpha >= 255.0f ? 255.0f : alpha);
        }
    }

  private:
    unsigned char* row_ = nullptr;
    int width_ = 0;
    float alpha_ = 0.0f;
    float source_[3] = {};
    unsigned char opaque_[3] = {};
};

// Blends the pixels of row i, columns first..last, that `inside` takes, run by run.
template <typename Inside>
void blend_where(zt_image* image, int i, int first, int last, const colour& c, Inside&& inside) {
    row_blender row(image, i, c);
    int start = -1;
    for (int j = first; j <= last; j++) {
        if (inside(j)) {
            if (start < 0) start = j;
        } else if (start >= 0) {
            row.run(start, j - 1);
            start = -1;
        }
    }
    // A run that reaches the last column never meets a rejected pixel to end it, so it is flushed
    // here.
    if (start >= 0) row.run(start, last);
}

// ---------------------------------------------------------------------------
// 2. Shapes
// ---------------------------------------------------------------------------

// The squared distance from (px, py), relative to the segment's start, to the
// nearest point of the segment (dx, dy).
double segment_distance2(double px, double py, double dx, double dy) {
    // Projects the point on the segment's line as a fraction t of its length and clamps t to 0..1.
    // For the segment (10, 0), the point (3, 4) has t = 0.3 and squared distance 16; the point
    // (13, 4) has t = 1.3, so the end is nearest and the result is 9 + 16 = 25. Before the start,
    // or for a degenerate segment, the nearest point stays (0, 0). Squares are compared throughout
    // to avoid a square root per pixel.
    const double length2 = dx * dx + dy * dy;
    double nx = 0.0;
    double ny = 0.0;
    if (length2 > DEGENERATE_SEGMENT) {
        const double t = (dx * px + dy * py) / length2;
        if (t > 1.0) {
            nx = dx;
            ny = dy;
        } else if (t >= 0.0) {
            nx = t * dx;
            ny = t * dy;
        }
    }
    return (px - nx) * (px - nx) + (py - ny) * (py - ny);
}

// Paints every pixel whose centre lies within half the width of the segment, which gives round
// ends; a segment of no length becomes a disc. Work goes row by row: clip the bounding box, narrow
// the columns for the row, then test each candidate exactly.
void draw_capsule(zt_image* image, double x0, double y0, double x1, double y1, double width, const colour& c) {
    // Widths under one pixel are drawn as one pixel, since a thinner line could slip between pixel
    // centres and vanish. A NaN width fails the comparison, gives a NaN radius and is refused by
    // the check below.
    const double r = width < 1.0 ? 0.5 : width / 2.0;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(r)) {
        return;
    }
    const int w = zt_image_width(image);
    const int h = zt_image_height(image);
    int row0 = 0, row1 = -1, col0 = 0, col1 = -1;
    if (!pixel_range(std::min(y0, y1) - r, std::max(y0, y1) + r, h, &row0, &row1) ||
        !pixel_range(std::min(x0, x1) - r, std::max(x0, x1) + r, w, &col0, &col1)) {
        return;
    }
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double r2 = r * r;
    const double length = std::sqrt(dx * dx + dy * dy);
    const bool point = dx * dx + dy * dy <= DEGENERATE_SEGMENT;
    for (int i = row0; i <= row1; i++) {
        const double py = i + 0.5 - y0;
        // The row's candidate columns: those whose centres lie within r of the
        // segment's line (or of the point), widened by one for rounding. The
        // exact test below decides; this only keeps a diagonal from costing
        // its whole box.
        int first = col0;
        int last = col1;
        if (point) {
            // The disc's chord on this row: half its length is the square root of r² - py², and a
            // negative value means the row's centre line misses the disc.
            const double rest = r2 - py * py;
            if (rest < 0.0) continue;
            const double half = std::sqrt(rest);
            // Column j has its centre at j + 0.5, so centres from a to b mean columns a - 0.5 to b
            // - 0.5. One more column on each side gives the -1.5 and +0.5 used here and in the
            // other range calls of this kind.
            if (!pixel_range(x0 - half - 1.5, x0 + half + 0.5, w, &first, &last)) continue;
        } else if (dy != 0.0) {
            // |dx·py − dy·(x − x0)| ≤ r·length on the centre line x = j + 0.5.
            double a = x0 + (dx * py - r * length) / dy;
            double b = x0 + (dx * py + r * length) / dy;
            // A negative dy turns the two limits round, and pixel_range refuses a range whose low
            // end is above its high end.
            if (a > b) std::swap(a, b);
            if (!pixel_range(a - 1.5, b + 0.5, w, &first, &last)) continue;
        }
        // The line limits ignore where the segment ends, so they can run past the box; both bounds
        // must hold.
        first = std::max(first, col0);
        last = std::min(last, col1);
        blend_where(image, i, first, last, c, [&](int j) { return segment_distance2(j + 0.5 - x0, py, dx, dy) <= r2; });
    }
}

// Paints the pixels whose centres lie in the disc, edge included, finding each row's chord first.
// With centre (10, 10) and radius 3, row 8 has py = -1.5 and half = 2.6; the widened range, cut to
// the box, is columns 7 to 13, and the exact test keeps 7 to 12.
void draw_circle(zt_image* image, double cx, double cy, double r, const colour& c) {
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || r < 0.0) return;
    const int w = zt_image_width(image);
    const int h = zt_image_height(image);
    int row0 = 0, row1 = -1, col0 = 0, col1 = -1;
    if (!pixel_range(cy - r, cy + r, h, &row0, &row1) || !pixel_range(cx - r, cx + r, w, &col0, &col1)) return;
    const double r2 = r * r;
    for (int i = row0; i <= row1; i++) {
        const double py = i + 0.5 - cy;
        const double rest = r2 - py * py;
        if (rest < 0.0) continue;
        const double half = std::sqrt(rest);
        int first = 0, last = -1;
        if (!pixel_range(cx - half - 1.5, cx + half + 0.5, w, &first, &last)) continue;
        first = std::max(first, col0);
        last = std::min(last, col1);
        blend_where(image, i, first, last, c, [&](int j) {
            const double px = j + 0.5 - cx;
            return px * px + py * py <= r2;
        });
    }
}

void draw_rect(zt_image* image, double x, double y, double w, double h, const colour& c) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) || w < 0.0 || h < 0.0) {
        return;
    }
    // Columns floor(x) up to but excluding ceil(x + w): every pixel the
    // rectangle touches.
    const double right = std::ceil(x + w) - 1.0;
    const double bottom = std::ceil(y + h) - 1.0;
    int row0 = 0, row1 = -1, col0 = 0, col1 = -1;
    if (!pixel_range(std::floor(y), bottom, zt_image_height(image), &row0, &row1) ||
        !pixel_range(std::floor(x), right, zt_image_width(image), &col0, &col1)) {
        return;
    }
    for (int i = row0; i <= row1; i++) row_blender(image, i, c).run(col0, col1);
}

struct point {
    double x, y;
};

// The rasteriser's working state: fixed arrays, so a render allocates nothing
// but its image.
struct raster_state {
    // Carried from command to command: rectangles and circles hold no colour of their own and use
    // this one. It starts transparent.
    colour current;
    point path[ZT_VG_PATH_MAX];
    // How many entries of path are in use; the rest of the array is uninitialised.
    int count = 0;
    // Set by a close command and read when the path is painted. It must be reset whenever count
    // is, or the next path would be closed too.
    bool closed = false;
    double crossings[ZT_VG_CROSSINGS_MAX];
};

// Fills the path by the even-odd rule, sampling each row at its centre.
void fill_path(zt_image* image, raster_state& s, const colour& c) {
    const int n = s.count;
    double ymin = s.path[0].y;
    double ymax = s.path[0].y;
    for (int k = 1; k < n; k++) {
        ymin = std::min(ymin, s.path[k].y);
        ymax = std::max(ymax, s.path[k].y);
    }
    const int w = zt_image_width(image);
    int row0 = 0, row1 = -1;
    if (!pixel_range(ymin, ymax, zt_image_height(image), &row0, &row1)) return;
    for (int i = row0; i <= row1; i++) {
        const double sy = i + 0.5;
        int found = 0;
        // The second condition keeps the crossings within their fixed array; further edges on the
        // row are not looked at.
        for (int k = 0; k < n && found < ZT_VG_CROSSINGS_MAX; k++) {
            const point& a = s.path[k];
            const point& b = s.path[(k + 1) % n];
            // Each edge owns its upper end but not its lower one, so a vertex lying exactly on the
            // sample line where two edges continue downwards counts once, not twice, and the
            // pairing stays right. A horizontal edge can never satisfy either half, so the
            // division below never has a zero divisor.
            if ((a.y <= sy && sy < b.y) || (b.y <= sy && sy < a.y)) {
                // Linear interpolation along the edge: from (0, 0) to (10, 20), the row sampled at
                // 5.5 crosses at x = 2.75.
                s.crossings[found++] = a.x + (sy - a.y) / (b.y - a.y) * (b.x - a.x);
            }
        }
        // Edges come in path order, but the even-odd rule needs crossings from left to right:
        // inside lies between the first and second, the third and fourth, and so on.
        std::sort(s.crossings, s.crossings + found);
        row_blender row(image, i, c);
        // Pairs are taken while both ends exist, so an odd crossing left over is ignored.
        // Crossings at 2.3 and 5.6 paint columns 2 to 6.
        for (int k = 0; k + 1 < found; k += 2) {
            int first = 0, last = -1;
            if (!pixel_range(s.crossings[k], s.crossings[k + 1], w, &first, &last)) continue;
            row.run(first, last);
        }
    }
}

// Capsules along the path's segments, and back to the start when closing.
void outline_path(zt_image* image, const raster_state& s, double width, bool closing, const colour& c) {
    for (int k = 0; k + 1 < s.count; k++) {
        draw_capsule(image, s.path[k].x, s.path[k].y, s.path[k + 1].x, s.path[k + 1].y, width, c);
    }
    // Indexes path[count - 1], so closing needs a path that is not empty; the callers ask for two
    // or three points first.
    if (closing) {
        const point& last = s.path[s.count - 1];
        draw_capsule(image, last.x, last.y, s.path[0].x, s.path[0].y, width, c);
    }
}

// ---------------------------------------------------------------------------
// 3. The rasteriser
// ---------------------------------------------------------------------------

void run_commands(zt_image* image, const zt_drawing* drawing, double scale, raster_state& s) {
    for (int index = 0; index < drawing->count; index++) {
        const zt_drawing_command& cmd = drawing->commands[index];
        const float* p = cmd.p;
        switch (cmd.kind) {
            case ZT_VCMD_BEGIN_PATH:
                s.count = 0;
                s.closed = false;
                break;
            case ZT_VCMD_MOVE_TO:
                // Moving drops any points gathered so far, so a path holds a single outline; the
                // fall-through then adds this point as its first.
                s.count = 0;
                s.closed = false;
                [[fallthrough]];
            case ZT_VCMD_LINE_TO: {
                // Points that are not finite are left out of the path.
                const point q{p[0] * scale, p[1] * scale};
                // Points beyond ZT_VG_PATH_MAX are dropped and the path painted with those it has.
                if (s.count < ZT_VG_PATH_MAX && std::isfinite(q.x) && std::isfinite(q.y)) s.path[s.count++] = q;
                break;
            }
            case ZT_VCMD_CLOSE_PATH: s.closed = true; break;
            case ZT_VCMD_STROKE: {
                s.current = {p[0], p[1], p[2], p[3]};
                // A width that is zero, negative or NaN counts as 1 before scaling, so the
                // fallback grows with the drawing like any other width.
                const double width = (p[4] > 0.0f ? p[4] : 1.0f) * scale;
                if (s.count >= 2) outline_path(image, s, width, s.closed, s.current);
                s.count = 0;
                s.closed = false;
                break;
            }
            case ZT_VCMD_SET_COLOR:
                // This command has two roles: with no path gathered it only chooses the colour for
                // later shapes, and with three points or more it also fills the path in the new
                // colour. A shorter path is discarded unpainted.
                s.current = {p[0], p[1], p[2], p[3]};
                if (s.count >= 3) {
                    fill_path(image, s, s.current);
                    // The closed outline is one drawing unit wide, hence the scale passed as the
                    // width, and uses the fill's colour.
                    if (s.closed) outline_path(image, s, scale, true, s.current);
                }
                s.count = 0;
                s.closed = false;
                break;
            case ZT_VCMD_RECT:
                draw_rect(image, p[0] * scale, p[1] * scale, p[2] * scale, p[3] * scale, s.current);
                break;
            case ZT_VCMD_CIRCLE: draw_circle(image, p[0] * scale, p[1] * scale, p[2] * scale, s.current); break;
            default: break;  // unknown kinds are ignored
        }
    }
}

// ---------------------------------------------------------------------------
// 5. Blocks
// ---------------------------------------------------------------------------

const zt_library_descriptor DESCRIPTOR = {"zentro-vg", "1.0.0", zt_vg_init, nullptr};

const zt_category_record CATEGORY = zt_builtin_category("Vetor", {171, 71, 188, 255}, {123, 31, 162, 255});

// Clamping happens before the colour is recorded, so the drawing keeps parts within 0..1 whatever
// number arrives.
float colour_input(zt_block* block, zt_runtime_context* context, int input) {
    return unit(static_cast<float>(zt_block_input_number(block, context, input, 0.0)));
}

float number_input(zt_block* block, zt_runtime_context* context, int input) {
    return zt_vg_to_float(zt_block_input_number(block, context, input, 0.0));
}

// The drawing arriving at input 0 (borrowed), or NULL.
zt_drawing* drawing_input(zt_block* block, zt_runtime_context* context) {
    return zt_value_as_drawing(zt_block_get_input(block, context, 0));
}

// Outputs a value of the drawing (a new reference), or one holding no drawing.
void output_drawing(zt_block* block, zt_drawing* drawing) {
    zt_block_set_output(block, 0, zt_value_from_drawing(drawing));
    // Marks the block as evaluated; each evaluator must clear this itself, and eval_render does so
    // without this helper.
    block->dirty = 0;
}

int size_input(zt_block* block, zt_runtime_context* context, int input) {
    return zt_vg_truncated_int(zt_block_input_number(block, context, input, 0.0));
}

void eval_new(zt_block* block, zt_runtime_context*) {
    zt_drawing* drawing = zt_vg_new_drawing();
    output_drawing(block, drawing);
    // The output holds its own reference, so the one from creation is given up here; without this
    // each evaluation would leak a drawing.
    zt_drawing_release(drawing);
}

// Appends to the drawing that arrived and passes on that same drawing, not a copy, so every holder
// of it sees the new line. The rectangle, circle and polygon blocks work alike. With no drawing at
// the input, nothing is appended and the output holds none. There is no alpha input; 1 is passed.
void eval_line(zt_block* block, zt_runtime_context* context) {
    zt_drawing* drawing = drawing_input(block, context);
    zt_vg_add_line(drawing, number_input(block, context, 1), number_input(block, context, 2),
                   number_input(block, context, 3), number_input(block, context, 4), colour_input(block, context, 5),
                   colour_input(block, context, 6), colour_input(block, context, 7), 1.0f,
                   number_input(block, context, 8));
    output_drawing(block, drawing);
}

void eval_rect(zt_block* block, zt_runtime_context* context) {
    zt_drawing* drawing = drawing_input(block, context);
    zt_vg_add_rect(drawing, number_input(block, context, 1), number_input(block, context, 2),
                   number_input(block, context, 3), number_input(block, context, 4), colour_input(block, context, 5),
                   colour_input(block, context, 6), colour_input(block, context, 7), 1.0f);
    output_drawing(block, drawing);
}

void eval_circle(zt_block* block, zt_runtime_context* context) {
    zt_drawing* drawing = drawing_input(block, context);
    zt_vg_add_circle(drawing, number_input(block, context, 1), number_input(block, context, 2),
                     number_input(block, context, 3), colour_input(block, context, 4),
                     colour_input(block, context, 5), colour_input(block, context, 6), 1.0f);
    output_drawing(block, drawing);
}

void eval_polygon(zt_block* block, zt_runtime_context* context) {
    zt_drawing* drawing = drawing_input(block, context);
    const zt_json_node* list = zt_value_as_json(zt_block_get_input(block, context, 1));
    const bool closed = size_input(block, context, 2) != 0;
    // Without a drawing or a list, the block appends nothing but still passes its input on.
    if (drawing != nullptr && zt_json_kind(list) == ZT_JSON_ARRAY) {
        std::vector<double> points;
        const int length = zt_json_array_length(list);
        for (int k = 0; k < length; k++) {
            zt_json_node* item = zt_json_array_get(list, k);
            // Items that are not arrays of at least two are skipped, and elements past the second
            // are ignored: [[0,0],[10],[10,10,5]] gives the two points (0, 0) and (10, 10). Since
            // both axes are pushed together, the vector's size is always even.
            if (zt_json_kind(item) == ZT_JSON_ARRAY && zt_json_array_length(item) >= 2) {
                for (int axis = 0; axis < 2; axis++) {
                    zt_json_node* value = zt_json_array_get(item, axis);
                    points.push_back(zt_json_as_number(value, 0.0));  // a bool as 1 or 0, others 0
                    zt_json_release(value);
                }
            }
            // zt_json_array_get hands over a reference, so each item, skipped or used, must be
            // released, as each coordinate is above.
            zt_json_release(item);
        }
        zt_vg_add_polygon(drawing, points.data(), static_cast<int>(points.size() / 2), closed,
                          colour_input(block, context, 3), colour_input(block, context, 4),
                          colour_input(block, context, 5), 1.0f);
    }
    output_drawing(block, drawing);
}

void eval_render(zt_block* block, zt_runtime_context* context) {
    zt_drawing* drawing = drawing_input(block, context);
    const int width = size_input(block, context, 1);
    const int height = size_input(block, context, 2);
    const float scale = number_input(block, context, 3);
    // Cleared before rasterising so that a failed render also counts as done.
    block->dirty = 0;
    zt_image* image = zt_vg_rasterize(drawing, width, height, scale);
    if (image == nullptr) return;  // the output keeps its value; nothing reported
    zt_block_set_output(block, 0, zt_value_from_image(image));
    // As in eval_new, the output keeps its own reference and the creator's is dropped.
    zt_image_release(image);
}

// Serves as the output port of every type here except VG.Render.
const zt_port_spec DRAWING_PORT[] = {{"vetor", ZT_TAG_DRAWING}};
// The position of a port is the index its evaluator reads, so reordering a row here or in the
// tables below means changing the evaluator, the label and the defaults with it.
const zt_port_spec LINE_INPUTS[] = {{"vetor", ZT_TAG_DRAWING}, {"x1", ZT_TAG_REAL}, {"y1", ZT_TAG_REAL},
                                    {"x2", ZT_TAG_REAL},       {"y2", ZT_TAG_REAL}, {"r", ZT_TAG_REAL},
                                    {"g", ZT_TAG_REAL},        {"b", ZT_TAG_REAL},  {"espessura", ZT_TAG_REAL}};
const zt_port_spec RECT_INPUTS[] = {{"vetor", ZT_TAG_DRAWING}, {"x", ZT_TAG_REAL}, {"y", ZT_TAG_REAL},
                                    {"largura", ZT_TAG_REAL},  {"altura", ZT_TAG_REAL}, {"r", ZT_TAG_REAL},
                                    {"g", ZT_TAG_REAL},        {"b", ZT_TAG_REAL}};
const zt_port_spec CIRCLE_INPUTS[] = {{"vetor", ZT_TAG_DRAWING}, {"cx", ZT_TAG_REAL}, {"cy", ZT_TAG_REAL},
                                      {"raio", ZT_TAG_REAL},     {"r", ZT_TAG_REAL},  {"g", ZT_TAG_REAL},
                                      {"b", ZT_TAG_REAL}};
const zt_port_spec POLYGON_INPUTS[] = {{"vetor", ZT_TAG_DRAWING}, {"pontos", ZT_TAG_JSON}, {"fechar", ZT_TAG_INT},
                                       {"r", ZT_TAG_REAL},        {"g", ZT_TAG_REAL},      {"b", ZT_TAG_REAL}};
const zt_port_spec RENDER_INPUTS[] = {{"vetor", ZT_TAG_DRAWING}, {"largura", ZT_TAG_INT}, {"altura", ZT_TAG_INT},
                                      {"escala", ZT_TAG_REAL}};
const zt_port_spec IMAGE_OUTPUT[] = {{"imagem", ZT_TAG_IMAGE}};

// Labels count inputs from 1 while evaluators count from 0: %9 in VG.Line is the width read as
// input 8. Defaults are separated by bars, one field for each input in port order, and the leading
// empty field belongs to the drawing. Each input_count must equal the length of its port table.
const zt_builtin_type TYPES[] = {
    {.name = "VG.New", .outputs = DRAWING_PORT, .output_count = 1, .evaluate = eval_new,
     .spec = "novo desenho vetorial"},
    {.name = "VG.Line", .inputs = LINE_INPUTS, .input_count = 9, .outputs = DRAWING_PORT, .output_count = 1,
     .evaluate = eval_line,
     .spec = "linha do vetor %1 de (%2,%3) a (%4,%5) cor r %6 g %7 b %8 esp %9", .defaults = "|0|0|50|50|0|0|0|2"},
    {.name = "VG.Rect", .inputs = RECT_INPUTS, .input_count = 8, .outputs = DRAWING_PORT, .output_count = 1,
     .evaluate = eval_rect,
     .spec = "retangulo no vetor %1 em (%2,%3) %4 x %5 cor r %6 g %7 b %8", .defaults = "|0|0|40|40|255|0|0"},
    {.name = "VG.Circle", .inputs = CIRCLE_INPUTS, .input_count = 7, .outputs = DRAWING_PORT, .output_count = 1,
     .evaluate = eval_circle,
     .spec = "circulo no vetor %1 em (%2,%3) raio %4 cor r %5 g %6 b %7", .defaults = "|20|20|15|0|0|255"},
    {.name = "VG.Polygon", .inputs = POLYGON_INPUTS, .input_count = 6, .outputs = DRAWING_PORT, .output_count = 1,
     .evaluate = eval_polygon,
     .spec = "poligono no vetor %1 pontos %2 fechar %3 cor r %4 g %5 b %6", .defaults = "||1|0|255|0"},
    {.name = "VG.Render", .inputs = RENDER_INPUTS, .input_count = 4, .outputs = IMAGE_OUTPUT, .output_count = 1,
     .evaluate = eval_render,
     .spec = "rasterize o vetor %1 em %2 x %3 escala %4", .defaults = "|64|64|1"},
};

}  // namespace

std::span<const zt_builtin_type> zt_vg_type_rows(void) { return TYPES; }

extern "C" {

// Does for one pixel what row_blender does for a run, with the same checks, clamping and rounding.
// The two must be changed together, or a pixel would differ by the route that painted it.
void zt_vg_blend_pixel(zt_image* image, int x, int y, float sr, float sg, float sb, float sa) {
    if (image == nullptr || image->channels != CHANNELS) return;
    if (x < 0 || y < 0 || x >= image->width || y >= image->height) return;
    sa = unit(sa);
    if (sa <= 0.0f) return;
    unsigned char* pixels = zt_image_pixels(image);
    if (pixels == nullptr) return;
    unsigned char* px = pixels + (static_cast<size_t>(y) * static_cast<size_t>(image->width) + x) * CHANNELS;
    const float source[3] = {unit(sr), unit(sg), unit(sb)};
    if (sa >= 1.0f) {
        // Opaque: what the general formula gives with sa = 1, without its work.
        for (int k = 0; k < 3; k++) px[k] = static_cast<unsigned char>(source[k] * 255.0f + 0.5f);
        px[3] = 255;
        return;
    }
    const float da = px[3] / 255.0f;
    const float oa = sa + da * (1.0f - sa);
    if (oa <= 0.0f) return;
    for (int k = 0; k < 3; k++) {
        const float v = ((1.0f - sa) * da * px[k] + sa * (source[k] * 255.0f)) / oa + 0.5f;
        px[k] = static_cast<unsigned char>(v >= 255.0f ? 255.0f : v);
    }
    const float alpha = oa * 255.0f + 0.5f;
    px[3] = static_cast<unsigned char>(alpha >= 255.0f ? 255.0f : alpha);
}

void zt_vg_draw_capsule(zt_image* image, double x0, double y0, double x1, double y1, double width, float r,
                        float g, float b, float a) {
    // Checked here because draw_capsule asks for the image's size before any blender looks at the
    // pointer. Colour parts need no clamping at this level, as row_blender does it.
    if (image == nullptr) return;
    draw_capsule(image, x0, y0, x1, y1, width, colour{r, g, b, a});
}

// Returns a new image that the caller must release, or NULL for no drawing, a side outside
// 1..ZT_VG_SIZE_MAX, or a failed allocation. The drawing is only read, so it can be rendered
// repeatedly at different sizes and scales.
zt_image* zt_vg_rasterize(const zt_drawing* drawing, int width, int height, float scale) {
    if (drawing == nullptr || width < 1 || height < 1 || width > ZT_VG_SIZE_MAX || height > ZT_VG_SIZE_MAX) {
        return nullptr;
    }
    zt_image* image = zt_image_new(width, height, CHANNELS);
    if (image == nullptr) return nullptr;
    // A scale that is zero, negative, infinite or NaN falls back to 1 instead of failing the
    // render.
    const double s = std::isfinite(scale) && scale > 0.0f ? scale : 1.0;
    static_assert(sizeof(raster_state) < 128 * 1024, "the working state lives on the stack");
    raster_state state;
    run_commands(image, drawing, s, state);
    return image;
}

bool zt_vg_add_line(zt_drawing* drawing, float x0, float y0, float x1, float y1, float r, float g, float b,
                    float a, float width) {
    if (drawing == nullptr) return false;
    // The negated test also replaces a NaN width.
    if (!(width > 0.0f)) width = 1.0f;
    zt_drawing_set_color(drawing, r, g, b, a);
    zt_drawing_begin_path(drawing);
    zt_drawing_move_to(drawing, x0, y0);
    zt_drawing_line_to(drawing, x1, y1);
    // The stroke carries its own colour and empties the path on replay, so nothing of this line
    // leaks into the next shape. Only this last append's result is returned.
    return zt_drawing_stroke(drawing, r, g, b, a, width);
}

bool zt_vg_add_rect(zt_drawing* drawing, float x, float y, float w, float h, float r, float g, float b, float a) {
    if (drawing == nullptr) return false;
    // Must come before the rectangle: the shape is recorded without a colour and painted with
    // whichever is current on replay. The circle below relies on the same order.
    zt_drawing_set_color(drawing, r, g, b, a);
    return zt_drawing_rect(drawing, x, y, w, h);
}

bool zt_vg_add_circle(zt_drawing* drawing, float cx, float cy, float radius, float r, float g, float b, float a) {
    if (drawing == nullptr) return false;
    zt_drawing_set_color(drawing, r, g, b, a);
    return zt_drawing_circle(drawing, cx, cy, radius);
}

// Expects 2 * count doubles, x and y alternating. A null array or fewer than two points is refused
// before anything is recorded.
bool zt_vg_add_polygon(zt_drawing* drawing, const double* points, int count, bool closed, float r, float g,
                       float b, float a) {
    if (drawing == nullptr || points == nullptr || count < 2) return false;
    zt_drawing_set_color(drawing, r, g, b, a);
    zt_drawing_begin_path(drawing);
    zt_drawing_move_to(drawing, zt_vg_to_float(points[0]), zt_vg_to_float(points[1]));
    for (int k = 1; k < count; k++) {
        zt_drawing_line_to(drawing, zt_vg_to_float(points[2 * k]), zt_vg_to_float(points[2 * k + 1]));
    }
    // Has to precede the final colour command, which paints the path and then resets the closed
    // mark.
    if (closed) zt_drawing_close_path(drawing);
    // Repeats the first colour on purpose: the one before the path sets the colour, and this one,
    // coming after the points, is what makes the rasteriser fill them.
    return zt_drawing_set_color(drawing, r, g, b, a);
}

zt_drawing* zt_vg_new_drawing(void) { return zt_drawing_new(); }

const zt_library_descriptor* zt_vg_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_vg_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    // Registers the rows in table order and takes their number from the array, so a new row in
    // TYPES needs no change here.
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace
