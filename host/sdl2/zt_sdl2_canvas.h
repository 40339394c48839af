// The frame buffer the renderer draws into: 32-bit opaque pixels in memory
// of our own, in the channel order of the texture that shows them (so that no
// one converts them on the way), and the blending rules every write follows,
// so that a frame has the same pixels whichever SDL renderer later shows it.
//
// Four ways of putting a colour c at alpha a over a pixel d, per channel:
// - exact blend (shapes; modulated texts; scaled images):
//   trunc(d × (255 - a) / 255) + trunc(c × a / 255); a of 255 writes c;
// - text blend (texts at full alpha): a of 0 keeps d, a of 255 writes c,
//   else (c × a >> 8) + (d × (255 - a) >> 8);
// - image blend (4-channel images at their own size): a of 255 writes c,
//   else d + floor((c - d) × a / 256);
// - copy (images without alpha, clear).
// These are the results SDL's software renderer gives for the same fills
// and copies, so its pixels stay what they were.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The pixel rectangle [x0, x1) × [y0, y1).
struct zt_sdl2_bounds {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    bool operator==(const zt_sdl2_bounds&) const = default;
};

inline zt_sdl2_bounds zt_sdl2_intersect(const zt_sdl2_bounds& a, const zt_sdl2_bounds& b) {
    zt_sdl2_bounds r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    return r.empty() ? zt_sdl2_bounds{} : r;
}

// The columns of one row of a shape, within the bounds: a run of per-pixel
// coverage, a run at one coverage, and another per-pixel run.
struct zt_sdl2_row_runs {
    int left_first, left_end, inside_first, inside_end, right_first, right_end;
};

inline constexpr uint32_t ZT_SDL2_OPAQUE = 0xFF000000u;

// How a frame's 32-bit pixels hold the channels: 0xFFRRGGBB (bytes B, G, R,
// A in memory), or red and blue changed over, 0xFFBBGGRR (bytes R, G, B, A).
// Every blend treats red and blue alike, so only the colours going in differ.
enum class zt_sdl2_order { xrgb, xbgr };

// 0xAARRGGBB in the order: red and blue changed over for xbgr.
inline uint32_t zt_sdl2_in_order(uint32_t argb, zt_sdl2_order order) {
    if (order == zt_sdl2_order::xrgb) return argb;
    return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16;
}

// The pixels of a frame, owned: w × h pixels in its order, row after row.
class zt_sdl2_frame {
public:
    // Resizes to w × h (contents undefined after a change); false without memory.
    bool resize(int w, int h);
    // The channel order of the pixels drawn from now on (xrgb at first).
    void set_order(zt_sdl2_order order) { order_ = order; }
    zt_sdl2_order order() const { return order_; }
    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t* row(int y) { return pixels_.data() + static_cast<ptrdiff_t>(y) * width_; }
    const uint32_t* row(int y) const { return pixels_.data() + static_cast<ptrdiff_t>(y) * width_; }
    const uint32_t* pixels() const { return pixels_.data(); }
    int pitch() const { return width_ * 4; }
    zt_sdl2_bounds whole() const { return zt_sdl2_bounds{0, 0, width_, height_}; }

private:
    std::vector<uint32_t> pixels_;
    int width_ = 0, height_ = 0;
    zt_sdl2_order order_ = zt_sdl2_order::xrgb;
};

// Drawing into a frame: the writes and the colour and bounds of the shape
// being drawn. Canvases over one frame may draw at once as long as they
// write different pixels.
class zt_sdl2_canvas {
public:
    explicit zt_sdl2_canvas(zt_sdl2_frame& frame)
        : pixels_(frame.row(0)), width_(frame.width()), height_(frame.height()), order_(frame.order()) {}
    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t* row(int y) { return pixels_ + static_cast<ptrdiff_t>(y) * width_; }
    zt_sdl2_bounds whole() const { return zt_sdl2_bounds{0, 0, width_, height_}; }
    // 0xAARRGGBB as a pixel of this frame.
    uint32_t in_order(uint32_t argb) const { return zt_sdl2_in_order(argb, order_); }

    // Every pixel of the area becomes the opaque colour 0xRRGGBB.
    void clear(const zt_sdl2_bounds& area, uint32_t rgb);

    // --- shapes: coverage at the shape's colour, within its bounds ---------------

    // Starts a shape: its colour packed r | g << 8 | b << 16 | a << 24, and the
    // pixels it may write.
    void begin_shape(const zt_sdl2_bounds& bounds, uint32_t packed) {
        bounds_ = bounds;
        r_ = packed & 0xFF;
        g_ = (packed >> 8) & 0xFF;
        b_ = (packed >> 16) & 0xFF;
        a_ = (packed >> 24) & 0xFF;
        if (order_ == zt_sdl2_order::xbgr) std::swap(r_, b_);  // r_ is the channel at bit 16
    }
    const zt_sdl2_bounds& bounds() const { return bounds_; }

    // The coverage fill: the pixel rectangle [x0, x1) × [y0, y1), within the
    // bounds, at coverage c: alpha trunc(min(c, 1) × a + 0.5), nothing at 0.
    void fill(double x0, double y0, double x1, double y1, double coverage);

    // One row of a shape, within the bounds: each pixel of the left and the
    // right run at its own coverage(px), the inside run at `inner`.
    template <class Coverage>
    void write_row(int py, const zt_sdl2_row_runs& runs, double inner, const Coverage& coverage) {
        uint32_t* p = row(py);
        const uint32_t colour_lanes = r_ << 16 | b_, colour_green = g_, value = opaque();
        const double a = a_;
        auto write = [&](int px, double c) __attribute__((always_inline)) {
            if (!(c > 0.0)) return;
            auto alpha = static_cast<unsigned>(std::min(c, 1.0) * a + 0.5);  // truncated
            if (alpha == 0) return;
            if (alpha == 255) {
                p[px] = value;
                return;
            }
            p[px] = Blend{255 - alpha, lanes_mul(colour_lanes, alpha), lanes_mul(colour_green, alpha)}.over(p[px]);
        };
        for (int px = runs.left_first; px < runs.left_end; px++) write(px, coverage(px));
        if (runs.inside_first < runs.inside_end) put_row(p, runs.inside_first, runs.inside_end, alpha_of(inner));
        for (int px = runs.right_first; px < runs.right_end; px++) write(px, coverage(px));
    }

    // --- texts and images --------------------------------------------------------

    enum class SourceBlend { exact, text, image };
    // Blends source pixels 0xAARRGGBB (whatever the frame's order) over the
    // row's pixels [x, x + count).
    // For the exact blend each source alpha is first modulated: trunc(A ×
    // modulate / 255).
    void blend_row_argb(int y, int x, const uint32_t* source, int count, SourceBlend blend, int modulate = 255);
    // Exact blend of one source pixel, alpha on top and the colour in the
    // frame's order (scaled copies).
    static uint32_t blend_exact_argb(uint32_t dest, uint32_t source);

private:
    static constexpr uint32_t LANES = 0x00FF00FF;  // two 8-bit channels, 16 bits apart

    // Each of the two lanes times k, divided by 255 and truncated: exact,
    // since (x + (x >> 8) + 1) >> 8 is floor(x / 255) for every x up to 255².
    static uint32_t lanes_mul(uint32_t lanes, unsigned k) {
        uint32_t x = lanes * k;
        return ((x + ((x >> 8) & LANES) + 0x00010001u) >> 8) & LANES;
    }

    // The exact blend at one alpha: keep × pixel / 255 + alpha × colour / 255.
    struct Blend {
        unsigned keep;
        uint32_t red_blue;  // the colour's lanes times alpha / 255
        uint32_t green;
        uint32_t over(uint32_t p) const {
            uint32_t rb = lanes_mul(p & LANES, keep) + red_blue;
            uint32_t g = lanes_mul((p >> 8) & 0xFF, keep) + green;
            return rb | g << 8 | ZT_SDL2_OPAQUE;
        }
    };

    unsigned alpha_of(double coverage) const {
        if (!(coverage > 0.0)) return 0;
        return static_cast<unsigned>(std::min(coverage, 1.0) * a_ + 0.5);  // truncated
    }
    uint32_t opaque() const { return ZT_SDL2_OPAQUE | r_ << 16 | g_ << 8 | b_; }
    void put_row(uint32_t* p, int x0, int x1, unsigned alpha) const;

    uint32_t* pixels_;
    int width_, height_;
    zt_sdl2_order order_;
    zt_sdl2_bounds bounds_;
    unsigned r_ = 0, g_ = 0, b_ = 0, a_ = 0;  // r_ and b_ as they lie in the order
};
