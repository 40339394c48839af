// The frame's pixels and the canvas's writes: clears, coverage fills and the source blends.
#include "zt_sdl2_canvas.h"

#include <cmath>
#include <new>

namespace {

// Coordinates are held within this range before they become ints, so that a
// wild value from a script can neither overflow a conversion nor loop for long.
constexpr double COORD_LIMIT = 1 << 28;

// Truncates toward zero, so 2.9 gives 2 and -0.5 gives 0. NaN is caught first because clamp would
// let it through to a conversion with no defined result.
int to_int(double v) {
    if (!(v == v)) return 0;  // NaN
    return static_cast<int>(std::clamp(v, -COORD_LIMIT, COORD_LIMIT));
}

// The text blend and the image blend of one channel, for an alpha of 1 to 254.
uint32_t text_blend(uint32_t c, uint32_t d, uint32_t a) { return ((c * a) >> 8) + ((d * (255 - a)) >> 8); }
// The difference is signed, and the shift rounds down rather than toward zero: c 0 over d 1 at a
// 128 gives -128 >> 8 = -1, so the result is 0.
uint32_t image_blend(uint32_t c, uint32_t d, uint32_t a) {
    int difference = static_cast<int>(c) - static_cast<int>(d);
    return static_cast<uint32_t>(static_cast<int>(d) + ((difference * static_cast<int>(a)) >> 8));  // floor
}

}  // namespace

// A canvas copies the pixel pointer, size and order when it is made, so one made before a change
// of size must not be used after it.
bool zt_sdl2_frame::resize(int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    // The same size keeps the old pixels; nothing is cleared here.
    if (w == width_ && h == height_) return true;
    try {
        pixels_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), ZT_SDL2_OPAQUE);
    } catch (const std::bad_alloc&) {
        // The frame falls back to 0 × 0, so its size never promises pixels it does not have, and a
        // later call can try again.
        pixels_.clear();
        width_ = height_ = 0;
        return false;
    }
    width_ = w;
    height_ = h;
    return true;
}

void zt_sdl2_canvas::clear(const zt_sdl2_bounds& area, uint32_t rgb) {
    // An area wholly outside the frame becomes the zero rectangle, and the loop below does not
    // run.
    zt_sdl2_bounds a = zt_sdl2_intersect(area, whole());
    uint32_t value = in_order(ZT_SDL2_OPAQUE | (rgb & 0xFFFFFF));
    for (int y = a.y0; y < a.y1; y++) std::fill(row(y) + a.x0, row(y) + a.x1, value);
}

void zt_sdl2_canvas::put_row(uint32_t* p, int x0, int x1, unsigned alpha) const {
    if (alpha == 0) return;
    if (alpha == 255) {
        std::fill(p + x0, p + x1, opaque());
        return;
    }
    // The colour's share is the same for the whole run, so it is worked out once; only the pixel's
    // share changes.
    Blend blend{255 - alpha, lanes_mul(r_ << 16 | b_, alpha), lanes_mul(g_, alpha)};
    for (int x = x0; x < x1; x++) p[x] = blend.over(p[x]);
}

void zt_sdl2_canvas::fill(double x0, double y0, double x1, double y1, double coverage) {
    unsigned alpha = alpha_of(coverage);
    if (alpha == 0) return;
    // Only the shape's bounds limit the writes, not the frame's size, so begin_shape must have
    // been given bounds that lie inside the frame.
    int ix0 = to_int(std::max(x0, static_cast<double>(bounds_.x0)));
    int iy0 = to_int(std::max(y0, static_cast<double>(bounds_.y0)));
    int ix1 = to_int(std::min(x1, static_cast<double>(bounds_.x1)));
    int iy1 = to_int(std::min(y1, static_cast<double>(bounds_.y1)));
    for (int y = iy0; y < iy1; y++) {
        if (ix0 < ix1) put_row(row(y), ix0, ix1, alpha);
    }
}

// Both pixels must already be in the same channel order, since the lanes are blended without
// regard to which is red.
uint32_t zt_sdl2_canvas::blend_exact_argb(uint32_t dest, uint32_t source) {
    uint32_t a = source >> 24;
    if (a == 255) return source;
    if (a == 0) return dest;
    Blend blend{255 - a, lanes_mul(source & LANES, a), lanes_mul((source >> 8) & 0xFF, a)};
    return blend.over(dest);
}

// Nothing is clipped here: the caller must keep y and [x, x + count) inside the frame.
void zt_sdl2_canvas::blend_row_argb(int y, int x, const uint32_t* source, int count, SourceBlend blend,
                                    int modulate) {
    uint32_t* p = row(y) + x;
    switch (blend) {
    case SourceBlend::exact: {
        auto m = static_cast<uint32_t>(std::clamp(modulate, 0, 255));
        for (int i = 0; i < count; i++) {
            uint32_t s = in_order(source[i]);
            // A source alpha of 200 with m 128 becomes 25600 / 255 = 100.
            uint32_t a = (s >> 24) * m / 255;
            p[i] = blend_exact_argb(p[i], (s & 0xFFFFFF) | a << 24);
        }
        return;
    }
    case SourceBlend::text:
    case SourceBlend::image:
        for (int i = 0; i < count; i++) {
            uint32_t s = in_order(source[i]);
            uint32_t a = s >> 24;
            if (a == 0) continue;
            // The shifts divide by 256, so at 255 a channel of 255 would come out as 254; full
            // alpha is therefore written directly.
            if (a == 255) {
                p[i] = s;
                continue;
            }
            uint32_t d = p[i];
            // For c 200 over d 100 at a 128, text gives 100 + 49 = 149 and image gives 100 + 50 =
            // 150.
            auto channel = blend == SourceBlend::text ? text_blend : image_blend;
            uint32_t r = channel((s >> 16) & 0xFF, (d >> 16) & 0xFF, a);
            uint32_t g = channel((s >> 8) & 0xFF, (d >> 8) & 0xFF, a);
            uint32_t b = channel(s & 0xFF, d & 0xFF, a);
            p[i] = ZT_SDL2_OPAQUE | r << 16 | g << 8 | b;
        }
        return;
    }
}
