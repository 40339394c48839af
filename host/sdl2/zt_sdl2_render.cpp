// The draw-list renderer: the twelve command kinds drawn with an SDL renderer.
// Filled shapes, lines and rings are anti-aliased here, four sub-scanlines per
// pixel row, each pixel's coverage written as an alpha-blended rectangle (on a
// software renderer's window, written straight into the window surface with
// the renderer's own blending, which gives the same pixels); text goes through
// SDL_ttf, kept as textures between frames per window; images become textures
// for the one frame. On a software renderer's window the writes of each shape
// are kept too, and a shape drawn again in the next frame replays them.
//
// Sections: coverage sinks · spans and row fills · shapes · text textures ·
// shapes kept between frames · images · the command loop · the render slot.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zt_draw.h"
#include "zt_image.h"
#include "zt_sdl2_internal.h"

namespace {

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

int trunc_int(double v) { return to_int(std::trunc(v)); }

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

// trunc(c × 255 + 0.5) within 0..255.
Uint8 channel_rounded(float c) {
    double v = static_cast<double>(c) * 255.0 + 0.5;
    return static_cast<Uint8>(v >= 255.0 ? 255 : v > 0.0 ? v : 0);  // NaN: 0
}

// trunc(c × 255) within 0..255.
Uint8 channel_truncated(float c) {
    double v = static_cast<double>(c) * 255.0;
    return static_cast<Uint8>(v >= 255.0 ? 255 : v > 0.0 ? v : 0);
}

// The pixel rectangle [x0, x1) × [y0, y1) where drawing can land.
struct Bounds {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// The columns of one row of a shape, within the bounds: a run of per-pixel
// coverage, a run at one coverage, and another per-pixel run.
struct RowRuns {
    int left_first, left_end, inside_first, inside_end, right_first, right_end;
};

// --- coverage sinks ----------------------------------------------------------------
//
// A shape hands its coverage to a sink: fill (a pixel rectangle at one
// coverage), write_row (one row within the bounds: pixels at their own
// coverage on both sides of a run at one coverage), flush (the shape is done).
//
// CoverageBatch sends it through the renderer. The coverage rectangles of one
// shape never overlap, so they are gathered by alpha, runs of equal alpha along
// a row are joined, and each alpha is sent as one batch when the shape is done.
// The pixels are those that one rectangle call per pixel would give.

class CoverageBatch {
public:
    void begin(SDL_Renderer* renderer, const Bounds& bounds, uint32_t packed) {
        renderer_ = renderer;
        bounds_ = bounds;
        r_ = static_cast<Uint8>(packed & 0xFF);
        g_ = static_cast<Uint8>((packed >> 8) & 0xFF);
        b_ = static_cast<Uint8>((packed >> 16) & 0xFF);
        a_ = static_cast<Uint8>((packed >> 24) & 0xFF);
    }

    // The coverage fill: pixel rectangle [x0, x1) × [y0, y1) at coverage c.
    void fill(double x0, double y0, double x1, double y1, double coverage) {
        if (!(coverage > 0.0)) return;
        int alpha = static_cast<int>(std::min(coverage, 1.0) * a_ + 0.5);  // truncated
        if (alpha <= 0) return;
        x0 = std::max(x0, static_cast<double>(bounds_.x0));
        y0 = std::max(y0, static_cast<double>(bounds_.y0));
        x1 = std::min(x1, static_cast<double>(bounds_.x1));
        y1 = std::min(y1, static_cast<double>(bounds_.y1));
        if (!(x0 < x1) || !(y0 < y1)) return;
        std::vector<SDL_FRect>& bucket = buckets_[static_cast<size_t>(alpha)];
        if (bucket.empty()) used_.push_back(static_cast<uint8_t>(alpha));
        auto fx0 = static_cast<float>(x0), fy0 = static_cast<float>(y0);
        auto fw = static_cast<float>(x1 - x0), fh = static_cast<float>(y1 - y0);
        if (!bucket.empty()) {
            SDL_FRect& last = bucket.back();
            if (last.y == fy0 && last.h == fh && last.x + last.w == fx0) {
                last.w += fw;
                return;
            }
        }
        bucket.push_back(SDL_FRect{fx0, fy0, fw, fh});
    }

    void pixel(int px, int py, double coverage) { fill(px, py, px + 1.0, py + 1.0, coverage); }

    // One row of a shape, within the bounds: each pixel of the left and the
    // right run at its own coverage(px), the inside run at `inner`; runs that
    // are empty write nothing.
    template <class Coverage>
    void write_row(int py, const RowRuns& runs, double inner, const Coverage& coverage) {
        for (int px = runs.left_first; px < runs.left_end; px++) pixel(px, py, coverage(px));
        if (runs.inside_first < runs.inside_end) fill(runs.inside_first, py, runs.inside_end, py + 1.0, inner);
        for (int px = runs.right_first; px < runs.right_end; px++) pixel(px, py, coverage(px));
    }

    void flush() {
        for (uint8_t alpha : used_) {
            std::vector<SDL_FRect>& bucket = buckets_[alpha];
            SDL_SetRenderDrawColor(renderer_, r_, g_, b_, alpha);
            // Blending at full alpha writes the colour itself; without blending
            // the renderer can fill instead of blending pixel by pixel.
            if (alpha == SDL_ALPHA_OPAQUE) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
            SDL_RenderFillRectsF(renderer_, bucket.data(), static_cast<int>(bucket.size()));
            if (alpha == SDL_ALPHA_OPAQUE) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
            bucket.clear();
        }
        used_.clear();
    }

    const Bounds& bounds() const { return bounds_; }

private:
    SDL_Renderer* renderer_ = nullptr;
    Bounds bounds_;
    Uint8 r_ = 0, g_ = 0, b_ = 0, a_ = 0;
    std::array<std::vector<SDL_FRect>, 256> buckets_;
    std::vector<uint8_t> used_;
};

// One write of a shape into the window surface: a pixel rectangle at one
// alpha. Shapes are kept as their writes between frames (see ShapeCache);
// the surface is at most SHAPE_SURFACE_MAX pixels on a side.
struct ShapePiece {
    uint16_t x, y, w;
    uint8_t h, alpha;
};
constexpr int SHAPE_PIECE_ROWS = UINT8_MAX;
constexpr int SHAPE_SURFACE_MAX = UINT16_MAX;

// SurfaceSink writes coverage straight into the XRGB8888 window surface that
// SDL's software renderer draws into, with that renderer's own rule for
// blended and opaque rectangle fills, so the pixels are those its rectangle
// calls would give, without a call per rectangle. The renderer's queued
// commands are run before each shape.
class SurfaceSink {
public:
    // The window surface the renderer draws into, when its pixels can be
    // written here: a software renderer drawing to its window, unscaled, with
    // the full viewport, on an XRGB8888 surface that needs no locking.
    bool attach(SDL_Renderer* renderer) {
        surface_ = nullptr;
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr ||
            std::strcmp(info.name, "software") != 0 || SDL_GetRenderTarget(renderer) != nullptr) {
            return false;
        }
        SDL_Window* window = SDL_RenderGetWindow(renderer);
        if (window == nullptr) return false;
        float sx = 0, sy = 0;
        SDL_RenderGetScale(renderer, &sx, &sy);
        int ow = 0, oh = 0;
        SDL_Rect viewport{};
        SDL_RenderGetViewport(renderer, &viewport);
        if (sx != 1.0f || sy != 1.0f || SDL_GetRendererOutputSize(renderer, &ow, &oh) != 0) return false;
        if (viewport.x != 0 || viewport.y != 0 || viewport.w != ow || viewport.h != oh) return false;
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (surface == nullptr || surface->w != ow || surface->h != oh || surface->pixels == nullptr) return false;
        if (surface->format->format != SDL_PIXELFORMAT_RGB888 || SDL_MUSTLOCK(surface)) return false;
        renderer_ = renderer;
        surface_ = surface;
        return true;
    }

    bool attached() const { return surface_ != nullptr; }

    void begin(const Bounds& bounds, uint32_t packed) {
        bounds_ = bounds;
        r_ = packed & 0xFF;
        g_ = (packed >> 8) & 0xFF;
        b_ = (packed >> 16) & 0xFF;
        a_ = (packed >> 24) & 0xFF;
        SDL_RenderFlush(renderer_);
    }

    void fill(double x0, double y0, double x1, double y1, double coverage) {
        unsigned alpha = alpha_of(coverage);
        if (alpha == 0) return;
        int ix0 = to_int(std::max(x0, static_cast<double>(bounds_.x0)));
        int iy0 = to_int(std::max(y0, static_cast<double>(bounds_.y0)));
        int ix1 = to_int(std::min(x1, static_cast<double>(bounds_.x1)));
        int iy1 = to_int(std::min(y1, static_cast<double>(bounds_.y1)));
        if (ix0 >= ix1 || iy0 >= iy1) return;
        if (record_ != nullptr) note(ix0, iy0, ix1, iy1, alpha);
        put(ix0, iy0, ix1, iy1, alpha);
    }

    // One row of a shape, within the bounds, as CoverageBatch::write_row
    // writes it: each pixel and the inside run written (and noted) as fill()
    // would write them, with what stays the same along the row worked out once.
    template <class Coverage>
    void write_row(int py, const RowRuns& runs, double inner, const Coverage& coverage) {
        const bool recording = record_ != nullptr;
        Uint32* p = row(py);
        const Uint32 value = opaque(), colour_lanes = r_ << 16 | b_, colour_green = g_;
        const double a = a_;
        auto write = [&](int px, double c) {
            if (!(c > 0.0)) return;
            auto alpha = static_cast<unsigned>(std::min(c, 1.0) * a + 0.5);  // truncated, as alpha_of
            if (alpha == 0) return;
            if (recording) note(px, py, px + 1, py + 1, alpha);
            if (alpha == SDL_ALPHA_OPAQUE) {
                p[px] = value;
                return;
            }
            Blend blend{255 - alpha, lanes_mul(colour_lanes, alpha), lanes_mul(colour_green, alpha)};
            p[px] = blend.over(p[px]);
        };
        for (int px = runs.left_first; px < runs.left_end; px++) write(px, coverage(px));
        if (runs.inside_first < runs.inside_end) {
            unsigned alpha = alpha_of(inner);
            if (recording && alpha != 0) note(runs.inside_first, py, runs.inside_end, py + 1, alpha);
            if (alpha == SDL_ALPHA_OPAQUE) {
                std::fill(p + runs.inside_first, p + runs.inside_end, value);
            } else if (alpha != 0) {
                Blend blend = blend_of(alpha);
                for (int px = runs.inside_first; px < runs.inside_end; px++) p[px] = blend.over(p[px]);
            }
        }
        for (int px = runs.right_first; px < runs.right_end; px++) write(px, coverage(px));
    }

    // While a list is given, every write of the shape is also appended to it.
    void record(std::vector<ShapePiece>* pieces) {
        record_ = pieces;
        record_from_ = pieces != nullptr ? pieces->size() : 0;
    }

    // Writes the noted pieces of a shape again, in the colour of this shape.
    void replay(const ShapePiece* pieces, size_t count) {
        for (size_t i = 0; i < count; i++) {
            const ShapePiece& p = pieces[i];
            put(p.x, p.y, p.x + p.w, p.y + p.h, p.alpha);
        }
    }

    void flush() {}

    const Bounds& bounds() const { return bounds_; }

private:
    static constexpr Uint32 LANES = 0x00FF00FF;  // two 8-bit channels, 16 bits apart

    // Each of the two lanes times k, divided by 255 and truncated: exact,
    // since (x + (x >> 8) + 1) >> 8 is floor(x / 255) for every x up to 255².
    static Uint32 lanes_mul(Uint32 lanes, unsigned k) {
        Uint32 x = lanes * k;
        return ((x + ((x >> 8) & LANES) + 0x00010001u) >> 8) & LANES;
    }

    // Blending at one alpha, as the renderer blends: every channel becomes
    // keep × surface / 255 + alpha × colour / 255, with keep = 255 - alpha,
    // and the unused top byte 0.
    struct Blend {
        unsigned keep;
        Uint32 red_blue;  // the colour's lanes times alpha / 255
        Uint32 green;
        Uint32 over(Uint32 p) const {
            Uint32 rb = lanes_mul(p & LANES, keep) + red_blue;
            Uint32 g = lanes_mul((p >> 8) & 0xFF, keep) + green;
            return rb | g << 8;
        }
    };

    unsigned alpha_of(double coverage) const {
        if (!(coverage > 0.0)) return 0;
        return static_cast<unsigned>(std::min(coverage, 1.0) * a_ + 0.5);  // truncated
    }
    Blend blend_of(unsigned alpha) const {
        return Blend{255 - alpha, lanes_mul(r_ << 16 | b_, alpha), lanes_mul(g_, alpha)};
    }
    Uint32 opaque() const { return r_ << 16 | g_ << 8 | b_; }

    // Writes [x0, x1) × [y0, y1), within the bounds, at one alpha.
    void put(int x0, int y0, int x1, int y1, unsigned alpha) {
        if (alpha == SDL_ALPHA_OPAQUE) {
            Uint32 value = opaque();
            for (int y = y0; y < y1; y++) std::fill(row(y) + x0, row(y) + x1, value);
            return;
        }
        Blend blend = blend_of(alpha);
        for (int y = y0; y < y1; y++) {
            Uint32* p = row(y);
            for (int x = x0; x < x1; x++) p[x] = blend.over(p[x]);
        }
    }

    // Notes a write; one-row writes at the same alpha that continue the last are joined.
    void note(int x0, int y0, int x1, int y1, unsigned alpha) {
        auto a = static_cast<uint8_t>(alpha);
        if (y1 - y0 == 1 && record_->size() > record_from_) {
            ShapePiece& last = record_->back();
            if (last.h == 1 && last.y == y0 && last.alpha == a && last.x + last.w == x0) {
                last.w = static_cast<uint16_t>(last.w + (x1 - x0));
                return;
            }
        }
        for (int y = y0; y < y1; y += SHAPE_PIECE_ROWS) {
            int h = std::min(y1 - y, SHAPE_PIECE_ROWS);
            record_->push_back(ShapePiece{static_cast<uint16_t>(x0), static_cast<uint16_t>(y),
                                          static_cast<uint16_t>(x1 - x0), static_cast<uint8_t>(h), a});
        }
    }
    Uint32* row(int y) const {
        return reinterpret_cast<Uint32*>(static_cast<unsigned char*>(surface_->pixels) +
                                         static_cast<ptrdiff_t>(y) * surface_->pitch);
    }

    SDL_Renderer* renderer_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    Bounds bounds_;
    unsigned r_ = 0, g_ = 0, b_ = 0, a_ = 0;
    std::vector<ShapePiece>* record_ = nullptr;
    size_t record_from_ = 0;  // where the shape's own writes start in record_
};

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

template <class Sink>
void write_planned_row(Sink& sink, int row, const RowPlan& plan, const RowSpans& spans) {
    if (!plan.any) return;
    sink.write_row(row, plan.runs, plan.inside,
                   [&spans](int px) __attribute__((always_inline)) { return column_coverage(spans, px); });
}

template <class Sink>
void fill_row(Sink& sink, int row, const RowSpans& spans) {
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

// --- shapes ------------------------------------------------------------------------

template <class Sink>
void fill_round_rect_aa(Sink& sink, double x, double y, double w, double h, double radius) {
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

template <class Sink>
void fill_polygon_aa(Sink& sink, const zt_draw_point* points, int n) {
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

template <class Sink>
void draw_line(Sink& sink, const zt_draw_command& c) {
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
    fill_polygon_aa(sink, quad, 4);
}

template <class Sink>
void draw_rect_outline(Sink& sink, const zt_draw_command& c) {
    double t = c.extra >= 1.0f ? c.extra : 1.0;
    double x = c.x, y = c.y, w = c.w, h = c.h;
    if (w <= 2 * t || h <= 2 * t) {
        fill_round_rect_aa(sink, x, y, w, h, 0.0);
        return;
    }
    fill_round_rect_aa(sink, x, y, w, t, 0.0);
    fill_round_rect_aa(sink, x, y + h - t, w, t, 0.0);
    fill_round_rect_aa(sink, x, y + t, t, h - 2 * t, 0.0);
    fill_round_rect_aa(sink, x + w - t, y + t, t, h - 2 * t, 0.0);
}

template <class Sink>
void draw_ring(Sink& sink, const zt_draw_command& c, uint32_t packed) {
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

// --- text textures -----------------------------------------------------------------

struct TextKey {
    std::string_view text;
    int size;
    int style;
    uint32_t colour;
    int alpha_mod;  // NO_ALPHA_MOD: none
    bool operator==(const TextKey&) const = default;
};

struct TextKeyHash {
    size_t operator()(const TextKey& k) const {
        size_t h = std::hash<std::string_view>{}(k.text);
        h ^= (static_cast<size_t>(k.colour) << 24) ^ (static_cast<size_t>(k.alpha_mod) << 12) ^
             (static_cast<size_t>(k.size) << 2) ^ static_cast<size_t>(k.style);
        return h * 0x9E3779B97F4A7C15ull;
    }
};

struct TextEntry {
    std::string text;  // the key's text points here
    TextKey key;
    SDL_Texture* texture;
    int w, h, ascent;
    size_t bytes;
};

constexpr size_t TEXT_CACHE_MAX_ENTRIES = 2048;
constexpr size_t TEXT_CACHE_MAX_BYTES = size_t{48} << 20;

// Rendered texts of one renderer, most recently used first; evicted by count
// and by pixel bytes, least recently used first.
struct TextCache {
    std::list<TextEntry> entries;
    std::unordered_map<TextKey, std::list<TextEntry>::iterator, TextKeyHash> index;
    size_t bytes = 0;

    TextCache() = default;
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;
    ~TextCache() {
        for (TextEntry& e : entries) SDL_DestroyTexture(e.texture);
    }
};

void evict_last(TextCache& cache) {
    TextEntry& victim = cache.entries.back();
    cache.index.erase(victim.key);
    cache.bytes -= victim.bytes;
    SDL_DestroyTexture(victim.texture);
    cache.entries.pop_back();
}

constexpr int NO_ALPHA_MOD = 256;

// The texture alpha of a text of alpha a: trunc(max(a, 0) × 255 + 0.5) below
// 1, else none.
int text_alpha_mod(float a) {
    if (!(a < 1.0f)) return NO_ALPHA_MOD;
    return static_cast<int>(std::max(static_cast<double>(a), 0.0) * 255.0 + 0.5);  // truncated
}

struct TextPaint {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0, ascent = 0;
    bool owned = false;  // destroy after drawing
};

TextPaint make_text(SDL_Renderer* renderer, const char* text, int pixel_size, int style, SDL_Color colour, float a) {
    TextPaint paint;
    TTF_Font* font = zt_sdl2_font(pixel_size, style);
    if (font == nullptr) return paint;
    SDL_Surface* surface = TTF_RenderUTF8_Blended(font, text, colour);
    if (surface == nullptr) return paint;
    paint.texture = SDL_CreateTextureFromSurface(renderer, surface);
    paint.w = surface->w;
    paint.h = surface->h;
    paint.ascent = TTF_FontAscent(font);
    SDL_FreeSurface(surface);
    int alpha_mod = text_alpha_mod(a);
    if (paint.texture != nullptr && alpha_mod != NO_ALPHA_MOD) {
        SDL_SetTextureAlphaMod(paint.texture, static_cast<Uint8>(alpha_mod));
    }
    return paint;
}

TextPaint cached_text(TextCache& cache, SDL_Renderer* renderer, std::string_view text, int pixel_size,
                      int style, SDL_Color colour, float a) {
    uint32_t packed = static_cast<uint32_t>(colour.r) | static_cast<uint32_t>(colour.g) << 8 |
                      static_cast<uint32_t>(colour.b) << 16 | static_cast<uint32_t>(colour.a) << 24;
    // The texture's alpha modulation follows from alpha, which trunc(a × 255) does not fix.
    int alpha_mod = text_alpha_mod(a);
    TextKey probe{text, pixel_size, style, packed, alpha_mod};
    auto found = cache.index.find(probe);
    if (found != cache.index.end()) {
        cache.entries.splice(cache.entries.begin(), cache.entries, found->second);
        const TextEntry& e = *found->second;
        return TextPaint{e.texture, e.w, e.h, e.ascent, false};
    }
    TextPaint paint = make_text(renderer, std::string(text).c_str(), pixel_size, style, colour, a);
    if (paint.texture == nullptr) return paint;
    size_t bytes = static_cast<size_t>(paint.w) * static_cast<size_t>(paint.h) * 4;
    if (bytes > TEXT_CACHE_MAX_BYTES / 4) {
        paint.owned = true;  // too large to keep
        return paint;
    }
    while (!cache.entries.empty() &&
           (cache.entries.size() >= TEXT_CACHE_MAX_ENTRIES || cache.bytes + bytes > TEXT_CACHE_MAX_BYTES)) {
        evict_last(cache);
    }
    cache.entries.push_front(TextEntry{std::string(text), {}, paint.texture, paint.w, paint.h, paint.ascent, bytes});
    TextEntry& entry = cache.entries.front();
    entry.key = TextKey{entry.text, pixel_size, style, packed, alpha_mod};
    cache.index.emplace(entry.key, cache.entries.begin());
    cache.bytes += bytes;
    return paint;
}

void draw_text(SDL_Renderer* renderer, const zt_draw_command& c, TextCache* cache) {
    // The payload is NUL-terminated by the builders; a command made elsewhere may not be.
    size_t length = strnlen(c.payload.text, ZT_DRAW_PAYLOAD_SIZE);
    if (length == 0 || length >= ZT_DRAW_PAYLOAD_SIZE) return;
    double size = std::trunc(static_cast<double>(c.size) + 0.5);
    if (!(size >= 1.0)) return;
    int pixel_size = to_int(size);
    int style = std::isfinite(c.extra) ? trunc_int(c.extra) : 0;
    if (style < ZT_DRAW_STYLE_REGULAR || style > ZT_DRAW_STYLE_ICONS_FILLED) style = ZT_DRAW_STYLE_REGULAR;
    SDL_Color colour{channel_truncated(c.r), channel_truncated(c.g), channel_truncated(c.b), channel_truncated(c.a)};
    TextPaint paint = cache != nullptr
                          ? cached_text(*cache, renderer, std::string_view(c.payload.text, length), pixel_size,
                                        style, colour, c.a)
                          : make_text(renderer, c.payload.text, pixel_size, style, colour, c.a);
    if (cache == nullptr) paint.owned = true;
    if (paint.texture == nullptr) return;
    SDL_Rect dest{trunc_int(c.x), trunc_int(c.y) - paint.ascent, paint.w, paint.h};
    SDL_RenderCopy(renderer, paint.texture, nullptr, &dest);
    if (paint.owned) SDL_DestroyTexture(paint.texture);
}

// --- shapes kept between frames ----------------------------------------------------
//
// A frame of the editor mostly repeats the one before it. On a software
// renderer's window each anti-aliased shape is kept as the writes it made
// (ShapePiece), keyed by everything that decides them: the kind, the
// geometry, the alpha and the clip. A shape drawn again replays its writes in
// its colour of the moment, which gives the pixels computing it anew would
// give. The shapes of a frame are kept in drawing order, so a frame that
// repeats the last one finds each shape where it expects it; a shape out of
// order is looked up by key. Shapes the frame did not draw are forgotten.

struct ShapeKey {
    static constexpr int WORDS = 1 + 4 + 5 + 2 * ZT_DRAW_POINTS_MAX;
    uint32_t words[WORDS];  // kind and alpha, clip bounds, x y w h extra, points: as bits
    int count;
    bool operator==(const ShapeKey& o) const {
        return count == o.count && std::memcmp(words, o.words, sizeof(uint32_t) * static_cast<size_t>(count)) == 0;
    }
};

struct ShapeKeyHash {
    size_t operator()(const ShapeKey& k) const {
        uint64_t h = 0xCBF29CE484222325ull;
        for (int i = 0; i < k.count; i++) h = (h ^ k.words[i]) * 0x100000001B3ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

uint32_t bits_of(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

ShapeKey shape_key(const zt_draw_command& c, uint32_t packed, const Bounds& bounds) {
    ShapeKey k;
    int n = 0;
    k.words[n++] = static_cast<uint32_t>(c.kind) << 8 | packed >> 24;
    for (int v : {bounds.x0, bounds.y0, bounds.x1, bounds.y1}) k.words[n++] = static_cast<uint32_t>(v);
    for (float v : {c.x, c.y, c.w, c.h, c.extra}) k.words[n++] = bits_of(v);
    if (c.kind == ZT_DRAW_POLYGON) {
        int points = zt_draw_get_points(&c, nullptr);
        for (int i = 0; i < points; i++) {
            k.words[n++] = bits_of(c.payload.points[i].x);
            k.words[n++] = bits_of(c.payload.points[i].y);
        }
    }
    k.count = n;
    return k;
}

// A shape of a frame: its key and its writes, [first, first + count) of the frame's pieces.
struct ShapeSlot {
    ShapeKey key;
    uint32_t first;
    uint32_t count;
    bool taken;  // carried into the next frame
};

constexpr size_t SHAPE_CACHE_MAX_PIECES = (size_t{32} << 20) / sizeof(ShapePiece);

// While frames keep changing (the canvas scrolls or zooms), noting writes that
// the next frame does not use only costs: after a frame that found fewer of
// the shapes kept from the one before than it drew anew, the cache rests for
// a frame, then for 2, 4 and at most 8 frames while that goes on.
constexpr int SHAPE_CACHE_REST_MAX = 8;

class ShapeCache {
public:
    // Starts a frame; false when the cache rests in this frame.
    bool begin_frame() {
        if (rest_ > 0) {
            rest_--;
            return false;
        }
        had_last_ = !last_.empty();
        found_ = added_ = 0;
        return true;
    }

    // The writes kept for the shape, now carried into this frame: true with
    // `pieces` and `count` set, or false.
    bool find(const ShapeKey& key, const ShapePiece*& pieces, size_t& count) {
        size_t at = cursor_;
        if (at >= last_.size() || last_[at].taken || !(last_[at].key == key)) {
            if (!lookup(key, at)) return false;
        }
        cursor_ = at + 1;
        found_++;
        ShapeSlot& slot = last_[at];
        slot.taken = true;
        pieces = last_pieces_.data() + slot.first;
        count = slot.count;
        if (next_pieces_.size() + count <= SHAPE_CACHE_MAX_PIECES) {
            next_.push_back(ShapeSlot{key, static_cast<uint32_t>(next_pieces_.size()), slot.count, false});
            next_pieces_.insert(next_pieces_.end(), pieces, pieces + count);
        }
        return true;
    }

    // Starts a new shape: the list its writes are noted in, from its current
    // end; NULL when the cache is full.
    std::vector<ShapePiece>* add(const ShapeKey& key) {
        added_++;
        if (next_pieces_.size() >= SHAPE_CACHE_MAX_PIECES) return nullptr;
        next_.push_back(ShapeSlot{key, static_cast<uint32_t>(next_pieces_.size()), 0, false});
        return &next_pieces_;
    }

    // Ends the shape last added.
    void added() { next_.back().count = static_cast<uint32_t>(next_pieces_.size() - next_.back().first); }

    // The shapes of the frame now ending become those looked for in the next,
    // unless the cache is to rest.
    void end_frame() {
        last_.swap(next_);
        last_pieces_.swap(next_pieces_);
        next_.clear();
        next_pieces_.clear();
        table_.clear();
        cursor_ = 0;
        if (had_last_ && found_ < added_) {
            rest_frames_ = std::min(rest_frames_ > 0 ? rest_frames_ * 2 : 1, SHAPE_CACHE_REST_MAX);
            rest_ = rest_frames_;
            last_.clear();
            last_pieces_.clear();
        } else if (had_last_) {
            rest_frames_ = 0;
        }
    }

    size_t size() const { return last_.size(); }

private:
    // The first shape of the previous frame with the key that is not taken
    // yet, through an open-addressed table of the previous frame's shapes
    // (slot number + 1, 0 for empty), built at the first shape out of order.
    bool lookup(const ShapeKey& key, size_t& at) {
        if (last_.empty()) return false;
        if (table_.empty()) {
            size_t size = 16;
            while (size < last_.size() * 2) size *= 2;
            table_.assign(size, 0);
            for (size_t i = 0; i < last_.size(); i++) {
                size_t h = ShapeKeyHash{}(last_[i].key) & (size - 1);
                while (table_[h] != 0) h = (h + 1) & (size - 1);
                table_[h] = static_cast<uint32_t>(i + 1);
            }
        }
        size_t mask = table_.size() - 1;
        for (size_t h = ShapeKeyHash{}(key) & mask; table_[h] != 0; h = (h + 1) & mask) {
            const ShapeSlot& slot = last_[table_[h] - 1];
            if (!slot.taken && slot.key == key) {
                at = table_[h] - 1;
                return true;
            }
        }
        return false;
    }

    std::vector<ShapeSlot> last_, next_;  // the previous frame's shapes and this frame's, in drawing order
    std::vector<ShapePiece> last_pieces_, next_pieces_;
    std::vector<uint32_t> table_;
    size_t cursor_ = 0;  // where the previous frame's order continues
    bool had_last_ = false;  // this frame had shapes of the one before to look for
    size_t found_ = 0, added_ = 0;
    int rest_ = 0;         // frames still to draw without the cache
    int rest_frames_ = 0;  // the length of the last rest
};

// --- images ------------------------------------------------------------------------

void draw_image(SDL_Renderer* renderer, const zt_draw_command& c) {
    const zt_image* image = c.image;
    if (image == nullptr || image->width <= 0 || image->height <= 0 || image->pixels == nullptr) return;
    size_t width = static_cast<size_t>(image->width), height = static_cast<size_t>(image->height);
    if (width > INT_MAX / 4) return;
    std::vector<unsigned char> expanded;
    void* pixels = image->pixels;
    int depth = 32, pitch = image->width * 4;
    Uint32 format = SDL_PIXELFORMAT_RGBA32;
    switch (image->channels) {
    case 4:
        break;
    case 3:
        depth = 24;
        pitch = image->width * 3;
        format = SDL_PIXELFORMAT_RGB24;
        break;
    case 1: {
        if (height > SIZE_MAX / 4 / width) return;
        expanded.resize(width * height * 4);
        for (size_t i = 0; i < width * height; i++) {
            unsigned char v = image->pixels[i];
            expanded[i * 4 + 0] = v;
            expanded[i * 4 + 1] = v;
            expanded[i * 4 + 2] = v;
            expanded[i * 4 + 3] = 255;
        }
        pixels = expanded.data();
        break;
    }
    default:
        return;
    }
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels, image->width, image->height, depth, pitch, format);
    if (surface == nullptr) return;
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
    if (texture != nullptr) {
        SDL_Rect dest{trunc_int(c.x), trunc_int(c.y), trunc_int(c.w), trunc_int(c.h)};
        SDL_RenderCopy(renderer, texture, nullptr, &dest);
        SDL_DestroyTexture(texture);
    }
    SDL_FreeSurface(surface);
}

// --- the command loop ----------------------------------------------------------------

zt_draw_command scaled(const zt_draw_command& c, float scale) {
    zt_draw_command s = c;
    s.x *= scale;
    s.y *= scale;
    s.w *= scale;
    s.h *= scale;
    if (c.kind == ZT_DRAW_POLYGON) {
        int n = zt_draw_get_points(&c, nullptr);
        for (int k = 0; k < n; k++) {
            s.payload.points[k].x *= scale;
            s.payload.points[k].y *= scale;
        }
    } else if (c.kind != ZT_DRAW_TEXT) {
        s.extra *= scale;
    }
    s.size *= scale;
    return s;
}

Bounds intersect(const Bounds& a, const Bounds& b) {
    Bounds r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    if (r.empty()) r = Bounds{};
    return r;
}

struct Painter {
    SDL_Renderer* renderer;
    TextCache* texts;
    ShapeCache* shapes;  // used with direct writes only
    Bounds output;
    Bounds bounds;  // output within the clip
    CoverageBatch& batch;
    SurfaceSink& direct;  // used when attached

    void draw(const zt_draw_command& c) {
        uint32_t packed = zt_sdl2_pack_colour(c.r, c.g, c.b, c.a);
        switch (c.kind) {
        case ZT_DRAW_CLEAR:
            SDL_SetRenderDrawColor(renderer, channel_truncated(c.r), channel_truncated(c.g), channel_truncated(c.b),
                                   channel_truncated(c.a));
            SDL_RenderClear(renderer);
            return;
        case ZT_DRAW_RECT:
            shape(c, packed, [&](auto& sink) { fill_round_rect_aa(sink, c.x, c.y, c.w, c.h, 0.0); });
            return;
        case ZT_DRAW_ROUND_RECT:
            shape(c, packed, [&](auto& sink) { fill_round_rect_aa(sink, c.x, c.y, c.w, c.h, c.extra); });
            return;
        case ZT_DRAW_CIRCLE: {
            double r = c.extra;
            shape(c, packed, [&](auto& sink) { fill_round_rect_aa(sink, c.x - r, c.y - r, 2 * r, 2 * r, r); });
            return;
        }
        case ZT_DRAW_LINE:
            shape(c, packed, [&](auto& sink) { draw_line(sink, c); });
            return;
        case ZT_DRAW_RECT_OUTLINE:
            shape(c, packed, [&](auto& sink) { draw_rect_outline(sink, c); });
            return;
        case ZT_DRAW_RING:
            shape(c, packed, [&](auto& sink) { draw_ring(sink, c, packed); });
            return;
        case ZT_DRAW_SET_CLIP: {
            SDL_Rect clip{trunc_int(c.x), trunc_int(c.y), trunc_int(c.w), trunc_int(c.h)};
            SDL_RenderSetClipRect(renderer, &clip);
            Bounds b{clip.x, clip.y, clip.x + std::max(clip.w, 0), clip.y + std::max(clip.h, 0)};
            bounds = intersect(output, b);
            return;
        }
        case ZT_DRAW_RESET_CLIP:
            SDL_RenderSetClipRect(renderer, nullptr);
            bounds = output;
            return;
        case ZT_DRAW_TEXT:
            draw_text(renderer, c, texts);
            return;
        case ZT_DRAW_IMAGE:
            draw_image(renderer, c);
            return;
        case ZT_DRAW_POLYGON: {
            zt_draw_point points[ZT_DRAW_POINTS_MAX];
            int n = zt_draw_get_points(&c, points);
            if (n > 2) shape(c, packed, [&](auto& sink) { fill_polygon_aa(sink, points, n); });
            return;
        }
        default:
            return;
        }
    }

    // Draws one anti-aliased shape into the surface when it can be written
    // directly, else through the renderer; nothing when it cannot show.
    template <class Draw>
    void shape(const zt_draw_command& c, uint32_t packed, const Draw& draw) {
        if ((packed >> 24) == 0 || bounds.empty()) return;
        if (direct.attached()) {
            direct.begin(bounds, packed);
            if (shapes == nullptr) {
                draw(direct);
                return;
            }
            ShapeKey key = shape_key(c, packed, bounds);
            const ShapePiece* kept = nullptr;
            size_t count = 0;
            if (shapes->find(key, kept, count)) {
                direct.replay(kept, count);
                return;
            }
            std::vector<ShapePiece>* pieces = shapes->add(key);
            direct.record(pieces);
            draw(direct);
            direct.record(nullptr);
            if (pieces != nullptr) shapes->added();
        } else {
            batch.begin(renderer, bounds, packed);
            draw(batch);
            batch.flush();
        }
    }
};

CoverageBatch& shared_batch() {
    static CoverageBatch batch;  // buffers reused from frame to frame
    return batch;
}

bool g_direct_fill = true;  // tests compare both ways of writing coverage

}  // namespace

uint32_t zt_sdl2_pack_colour(float r, float g, float b, float a) {
    return static_cast<uint32_t>(channel_rounded(r)) | static_cast<uint32_t>(channel_rounded(g)) << 8 |
           static_cast<uint32_t>(channel_rounded(b)) << 16 | static_cast<uint32_t>(channel_rounded(a)) << 24;
}

// What one window's renderer keeps between frames.
struct zt_sdl2_render_cache {
    TextCache texts;
    ShapeCache shapes;
};

zt_sdl2_render_cache* zt_sdl2_render_cache_new(void) { return new (std::nothrow) zt_sdl2_render_cache; }

void zt_sdl2_render_cache_free(zt_sdl2_render_cache* cache) { delete cache; }

size_t zt_sdl2_render_cache_texts(const zt_sdl2_render_cache* cache) {
    return cache != nullptr ? cache->texts.entries.size() : 0;
}

size_t zt_sdl2_render_cache_shapes(const zt_sdl2_render_cache* cache) {
    return cache != nullptr ? cache->shapes.size() : 0;
}

void zt_sdl2_draw_list_cached(SDL_Renderer* renderer, const zt_draw_list* list, zt_sdl2_render_cache* cache) {
    if (renderer == nullptr || list == nullptr) return;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    // Each list starts unclipped: a clip left set by an earlier list does not carry over.
    SDL_RenderSetClipRect(renderer, nullptr);
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0) return;
    Bounds output{0, 0, width, height};
    SurfaceSink direct;
    if (g_direct_fill) direct.attach(renderer);
    ShapeCache* shapes = nullptr;
    if (cache != nullptr && direct.attached() && width <= SHAPE_SURFACE_MAX && height <= SHAPE_SURFACE_MAX &&
        cache->shapes.begin_frame()) {
        shapes = &cache->shapes;
    }
    Painter painter{renderer, cache != nullptr ? &cache->texts : nullptr, shapes, output, output, shared_batch(),
                    direct};
    float scale = zt_sdl2_ui_scale();
    int count = std::clamp(list->count, 0, ZT_DRAW_LIST_CAPACITY);
    for (int i = 0; i < count; i++) {
        const zt_draw_command& c = list->commands[i];
        if (c.kind < ZT_DRAW_CLEAR || c.kind > ZT_DRAW_POLYGON) continue;
        if (scale != 1.0f) painter.draw(scaled(c, scale));
        else painter.draw(c);
    }
    if (shapes != nullptr) shapes->end_frame();
}

void zt_sdl2_set_direct_fill(bool on) { g_direct_fill = on; }

extern "C" {

void zt_sdl2_draw_list(SDL_Renderer* renderer, const zt_draw_list* list) {
    zt_sdl2_draw_list_cached(renderer, list, nullptr);
}

void zt_sdl2_render(void* window, const zt_draw_list* list) {
    auto* w = static_cast<zt_sdl2_window*>(window);
    if (w == nullptr || w->renderer == nullptr) return;
    SDL_RenderSetClipRect(w->renderer, nullptr);
    // A list that starts with a clear covers every pixel itself (a clear
    // ignores clip and blending): the black one would only be written over.
    bool list_clears = list != nullptr && list->count > 0 && list->commands[0].kind == ZT_DRAW_CLEAR;
    if (!list_clears) {
        SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
        SDL_RenderClear(w->renderer);
    }
    if (list != nullptr) zt_sdl2_draw_list_cached(w->renderer, list, w->cache);
    zt_sdl2_screenshot_hook(w);
    SDL_RenderPresent(w->renderer);
}

}  // extern "C"
