// Texts and images composed into the canvas, and the cache of rendered texts.
//
// Sections: text requests · the text cache · texts · images.
#include "zt_sdl2_compose.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "zt_sdl2_internal.h"

namespace {

constexpr size_t TEXT_CACHE_MAX_ENTRIES = 2048;
// 48 MiB of surface pixels; find also refuses to store a single text above a quarter of this, 12
// MiB.
constexpr size_t TEXT_CACHE_MAX_BYTES = size_t{48} << 20;
// One above the highest real modulate, so that an alpha just under 1 that rounds to 255 still
// counts as modulated and takes the exact blend.
constexpr int NO_MODULATE = 256;

// Coordinates are held within this range before they become ints.
constexpr double COORD_LIMIT = 1 << 28;

int trunc_int(double v) {
    if (!(v == v)) return 0;  // NaN
    return static_cast<int>(std::clamp(std::trunc(v), -COORD_LIMIT, COORD_LIMIT));
}

// trunc(c × 255) within 0..255.
uint32_t channel_truncated(float c) {
    double v = static_cast<double>(c) * 255.0;
    // NaN fails both comparisons and gives 0, as negative values do; 0.5 gives 127.
    return static_cast<uint32_t>(v >= 255.0 ? 255 : v > 0.0 ? v : 0);
}

// The text rendered into a 0xAARRGGBB surface, or no surface.
zt_sdl2_text_image render_text(const zt_sdl2_text_request& request) {
    // Every failure returns this image with its null surface; on success the caller owns the
    // surface.
    zt_sdl2_text_image image;
    // The view carries a length but no promise of a closing NUL, which the font lookup and SDL_ttf
    // need, hence the copy.
    std::string text(request.text);
    TTF_Font* font = zt_sdl2_font_for_text(request.pixel_size, request.style, text.c_str());
    if (font == nullptr) return image;
    SDL_Color colour{static_cast<Uint8>(request.colour & 0xFF), static_cast<Uint8>((request.colour >> 8) & 0xFF),
                     static_cast<Uint8>((request.colour >> 16) & 0xFF), static_cast<Uint8>(request.colour >> 24)};
    SDL_Surface* surface = TTF_RenderUTF8_Blended(font, text.c_str(), colour);
    if (surface == nullptr) return image;
    // blend_row_argb reads 32-bit 0xAARRGGBB pixels, so any other format is converted. The first
    // surface is freed whether or not the conversion worked.
    if (surface->format->format != SDL_PIXELFORMAT_ARGB8888) {
        SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(surface);
        surface = converted;
        if (surface == nullptr) return image;
    }
    image.surface = surface;
    image.ascent = TTF_FontAscent(font);
    return image;
}

size_t bytes_of(const zt_sdl2_text_image& image) {
    // The pitch counts any padding at the end of a row, so this is the memory held rather than
    // width × 4 × height.
    return static_cast<size_t>(image.surface->pitch) * static_cast<size_t>(image.surface->h);
}

}  // namespace

// --- text requests -------------------------------------------------------------------

zt_sdl2_text_request zt_sdl2_text_request_of(const zt_draw_command& c) {
    // Each early return hands back the default request, whose empty text makes find return null,
    // so nothing is drawn.
    zt_sdl2_text_request request;
    // The payload is NUL-terminated by the builders; a command made elsewhere may not be.
    size_t length = strnlen(c.payload.text, ZT_DRAW_PAYLOAD_SIZE);
    // A length equal to the payload size means no NUL was found; such a command is dropped.
    if (length == 0 || length >= ZT_DRAW_PAYLOAD_SIZE) return request;
    // Rounds to the nearest whole size: 13.5 becomes 14, while 0.4 becomes 0 and is refused below.
    // The negated test refuses NaN too.
    double size = std::trunc(static_cast<double>(c.size) + 0.5);
    if (!(size >= 1.0)) return request;
    int style = std::isfinite(c.extra) ? trunc_int(c.extra) : 0;
    if (style < ZT_DRAW_STYLE_REGULAR || style > ZT_DRAW_STYLE_ICONS_FILLED) style = ZT_DRAW_STYLE_REGULAR;
    // The view points into the command's own payload, so the request must not outlive the command.
    request.text = std::string_view(c.payload.text, length);
    request.pixel_size = trunc_int(size);
    request.style = style;
    request.colour = channel_truncated(c.r) | channel_truncated(c.g) << 8 | channel_truncated(c.b) << 16 |
                     channel_truncated(c.a) << 24;
    // The texture alpha of a text of alpha a: trunc(max(a, 0) × 255 + 0.5) below 1.
    if (c.a < 1.0f) request.modulate = static_cast<int>(std::max(static_cast<double>(c.a), 0.0) * 255.0 + 0.5);
    return request;
}

// --- the text cache ------------------------------------------------------------------

size_t zt_sdl2_text_cache::KeyHash::operator()(const Key& k) const {
    size_t h = std::hash<std::string_view>{}(k.text);
    // Mixes in every field that equality compares. Keys that still collide are told apart by
    // operator==, so a collision costs time, not correctness.
    h ^= (static_cast<size_t>(k.colour) << 24) ^ (static_cast<size_t>(k.size) << 2) ^ static_cast<size_t>(k.style);
    return h * 0x9E3779B97F4A7C15ull;
}

zt_sdl2_text_cache::~zt_sdl2_text_cache() { clear(); }

// Pointers returned by find are dead after this, this frame's included, since end_frame frees the
// transient texts as well.
void zt_sdl2_text_cache::clear() {
    for (Entry& e : entries_) SDL_FreeSurface(e.image.surface);
    entries_.clear();
    index_.clear();
    bytes_ = 0;
    end_frame();
}

void zt_sdl2_text_cache::end_frame() {
    for (zt_sdl2_text_image& image : transient_) SDL_FreeSurface(image.surface);
    transient_.clear();
    // The new number makes all stored texts evictable again, so call this only once the frame's
    // texts have been composed.
    frame_++;
}

// The list must not be empty.
void zt_sdl2_text_cache::evict_last() {
    Entry& victim = entries_.back();
    // This comes before pop_back because the key's text views the string inside the entry; erasing
    // later would hash and compare freed memory.
    index_.erase(victim.key);
    bytes_ -= victim.bytes;
    SDL_FreeSurface(victim.image.surface);
    entries_.pop_back();
}

// A hit is moved to the front and stamped with the frame. A miss is rendered, then stored if there
// is room or else kept as transient. Either way the cache owns the surface.
const zt_sdl2_text_image* zt_sdl2_text_cache::find(const zt_sdl2_text_request& request) {
    if (request.text.empty()) return nullptr;
    // The probe views the request's text, so a lookup copies no string.
    Key probe{request.text, request.pixel_size, request.style, request.colour};
    auto found = index_.find(probe);
    if (found != index_.end()) {
        // Splicing relinks the node without moving it, so the iterator in index_ and image
        // pointers handed out earlier stay valid. It also keeps this frame's texts together at the
        // front, which is why the eviction loop need only look at the last entry.
        entries_.splice(entries_.begin(), entries_, found->second);
        found->second->frame = frame_;
        return &found->second->image;
    }
    zt_sdl2_text_image image = render_text(request);
    // A failure is not remembered; the next request for this text tries again.
    if (image.surface == nullptr) return nullptr;
    size_t bytes = bytes_of(image);
    // Texts of this frame are in use until it ends: room is made only by older ones.
    while (!entries_.empty() && entries_.back().frame != frame_ &&
           (entries_.size() >= TEXT_CACHE_MAX_ENTRIES || bytes_ + bytes > TEXT_CACHE_MAX_BYTES)) {
        evict_last();
    }
    if (bytes > TEXT_CACHE_MAX_BYTES / 4 || entries_.size() >= TEXT_CACHE_MAX_ENTRIES ||
        bytes_ + bytes > TEXT_CACHE_MAX_BYTES) {
        // Transient texts are not in index_, so asking for the same one again renders it again.
        transient_.push_back(image);
        return &transient_.back();
    }
    // The entry goes in with an empty key, because the key must view the string at its final
    // address: a short string keeps its characters inside the object, and moving it would leave
    // the view dangling.
    entries_.push_front(Entry{std::string(request.text), {}, image, bytes, frame_});
    Entry& entry = entries_.front();
    entry.key = Key{entry.text, request.pixel_size, request.style, request.colour};
    index_.emplace(entry.key, entries_.begin());
    bytes_ += bytes;
    return &entry.image;
}

// --- texts ---------------------------------------------------------------------------

zt_sdl2_bounds zt_sdl2_text_extent(const zt_sdl2_text_image& text, int x, int baseline) {
    // With baseline 100, ascent 12 and a surface 16 high, the text covers rows 88 to 103.
    int top = baseline - text.ascent;
    return zt_sdl2_bounds{x, top, x + text.surface->w, top + text.surface->h};
}

void zt_sdl2_compose_text(zt_sdl2_canvas& canvas, const zt_sdl2_text_image& text, int x, int baseline,
                          int modulate, const zt_sdl2_bounds& bounds) {
    zt_sdl2_bounds dest = zt_sdl2_text_extent(text, x, baseline);
    // Cut to the canvas as well as the bounds, since blend_row_argb checks neither.
    zt_sdl2_bounds area = zt_sdl2_intersect(zt_sdl2_intersect(dest, bounds), canvas.whole());
    if (area.empty()) return;
    const auto* pixels = static_cast<const uint8_t*>(text.surface->pixels);
    for (int y = area.y0; y < area.y1; y++) {
        // The pitch is in bytes, so rows are stepped on a byte pointer. Columns cut off at the
        // left are skipped in the source too: with dest.x0 at -5 and area.x0 at 0, reading starts
        // at source column 5.
        const auto* source = reinterpret_cast<const uint32_t*>(pixels + static_cast<ptrdiff_t>(y - dest.y0) *
                                                                            text.surface->pitch);
        if (modulate < NO_MODULATE) {
            canvas.blend_row_argb(y, area.x0, source + (area.x0 - dest.x0), area.x1 - area.x0,
                                  zt_sdl2_canvas::SourceBlend::exact, modulate);
        } else {
            canvas.blend_row_argb(y, area.x0, source + (area.x0 - dest.x0), area.x1 - area.x0,
                                  zt_sdl2_canvas::SourceBlend::text);
        }
    }
}

// --- images --------------------------------------------------------------------------

zt_sdl2_bounds zt_sdl2_image_extent(const zt_draw_command& c) {
    // Position and size are truncated separately: x 10.7 with w 5.6 covers columns 10 to 14. Each
    // is held to 2^28, so the sums below fit an int.
    int x = trunc_int(c.x), y = trunc_int(c.y), w = trunc_int(c.w), h = trunc_int(c.h);
    if (w <= 0 || h <= 0) return zt_sdl2_bounds{};
    return zt_sdl2_bounds{x, y, x + w, y + h};
}

bool zt_sdl2_image_drawable(const zt_image* image) {
    return image != nullptr && image->width > 0 && image->height > 0 && image->pixels != nullptr &&
           (image->channels == 1 || image->channels == 3 || image->channels == 4);
}

namespace {

// The image's pixel (x, y) as 0xAARRGGBB.
inline uint32_t image_pixel(const zt_image& image, int x, int y) {
    // Worked out in size_t so that a large image does not overflow an int. Rows are taken as
    // tightly packed, with no padding.
    size_t at = (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) *
                static_cast<size_t>(image.channels);
    const unsigned char* p = image.pixels + at;
    switch (image.channels) {
    case 4: return static_cast<uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
    case 3: return ZT_SDL2_OPAQUE | p[0] << 16 | p[1] << 8 | p[2];
    // One multiplication copies the grey into all three channels: 0x80 becomes 0x808080.
    default: return ZT_SDL2_OPAQUE | p[0] * 0x010101u;
    }
}

}  // namespace

void zt_sdl2_compose_image(zt_sdl2_canvas& canvas, const zt_draw_command& c, const zt_sdl2_bounds& bounds,
                           std::vector<uint32_t>& row) {
    const zt_image* image = c.image;
    if (!zt_sdl2_image_drawable(image)) return;
    zt_sdl2_bounds dest = zt_sdl2_image_extent(c);
    zt_sdl2_bounds area = zt_sdl2_intersect(zt_sdl2_intersect(dest, bounds), canvas.whole());
    if (area.empty()) return;
    int dw = dest.x1 - dest.x0, dh = dest.y1 - dest.y0;
    bool blended = image->channels == 4;
    int count = area.x1 - area.x0;
    // The scratch row only grows, so a caller that passes the same vector again seldom allocates.
    if (row.size() < static_cast<size_t>(count)) {
        try {
            row.resize(static_cast<size_t>(count));
        } catch (const std::bad_alloc&) {
            return;  // drawn on a helper thread, where nothing may throw
        }
    }
    if (dw == image->width && dh == image->height) {
        // At its own size: the pixel-alpha blend, or a copy.
        for (int y = area.y0; y < area.y1; y++) {
            if (blended) {
                // The row is left in 0xAARRGGBB because blend_row_argb changes the order itself;
                // the copy below has no such step and calls in_order per pixel.
                for (int i = 0; i < count; i++) row[static_cast<size_t>(i)] = image_pixel(*image, area.x0 - dest.x0 + i, y - dest.y0);
                canvas.blend_row_argb(y, area.x0, row.data(), count, zt_sdl2_canvas::SourceBlend::image);
            } else {
                uint32_t* p = canvas.row(y) + area.x0;
                for (int i = 0; i < count; i++) p[i] = canvas.in_order(image_pixel(*image, area.x0 - dest.x0 + i, y - dest.y0));
            }
        }
        return;
    }
    // Scaled: destination pixel i samples source pixel (step / 2 + i × step)
    // >> 16, with step = (source size << 16) / destination size.
    int64_t step_x = (static_cast<int64_t>(image->width) << 16) / dw;
    // Widened to 64 bits first, as a size of 32768 or more shifted by 16 would overflow an int.
    // The division is sound because a non-empty area means dw and dh are positive.
    int64_t step_y = (static_cast<int64_t>(image->height) << 16) / dh;
    auto source_of = [](int64_t step, int i, int size) {
        // Half a step aims at the middle of the destination pixel. Scaling 4 to 8 gives step
        // 32768, and i = 3 gives (16384 + 98304) >> 16 = 1; scaling 4 to 2 gives step 131072 and
        // picks pixels 1 and 3.
        int64_t s = (step / 2 + static_cast<int64_t>(i) * step) >> 16;
        return static_cast<int>(std::clamp<int64_t>(s, 0, size - 1));
    };
    for (int y = area.y0; y < area.y1; y++) {
        int sy = source_of(step_y, y - dest.y0, image->height);
        uint32_t* p = canvas.row(y);
        for (int x = area.x0; x < area.x1; x++) {
            // Put in the frame's order before blending, since blend_exact_argb expects both pixels
            // in it.
            uint32_t s = canvas.in_order(image_pixel(*image, source_of(step_x, x - dest.x0, image->width), sy));
            p[x] = blended ? zt_sdl2_canvas::blend_exact_argb(p[x], s) : s;
        }
    }
}
