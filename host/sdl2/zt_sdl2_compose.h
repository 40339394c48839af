// Texts and images composed into the canvas. A text is rendered by SDL_ttf
// (TTF_RenderUTF8_Blended with the command's colour, alpha included) and
// blended at its own size; a text of alpha below 1 is also modulated by that
// alpha. Images are copied or blended at their destination rectangle,
// nearest-pixel scaled when it differs from the image's size.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zt_draw_list.h"
#include "zt_image.h"
#include "zt_sdl2_canvas.h"

// A rendered text: its pixels (0xAARRGGBB) and the font's ascent.
struct zt_sdl2_text_image {
    SDL_Surface* surface = nullptr;
    int ascent = 0;
};

// What a text command asks for, read from the (scaled) command.
struct zt_sdl2_text_request {
    std::string_view text;  // empty: nothing to draw
    int pixel_size = 0;
    int style = 0;
    uint32_t colour = 0;    // r | g << 8 | b << 16 | a << 24, each trunc(c × 255)
    int modulate = 256;     // the texture alpha, 256 for none
};

zt_sdl2_text_request zt_sdl2_text_request_of(const zt_draw_command& c);

// Rendered texts, most recently used first; evicted by count and by pixel
// bytes, least recently used first, but never a text already used in the
// current frame: those that do not fit are kept until the frame ends.
class zt_sdl2_text_cache {
public:
    zt_sdl2_text_cache() = default;
    zt_sdl2_text_cache(const zt_sdl2_text_cache&) = delete;
    zt_sdl2_text_cache& operator=(const zt_sdl2_text_cache&) = delete;
    ~zt_sdl2_text_cache();

    // The text rendered, or NULL when it cannot be (no font, empty text). The
    // image stays valid until end_frame.
    const zt_sdl2_text_image* find(const zt_sdl2_text_request& request);
    // Ends a frame: the texts of this frame that did not fit are freed.
    void end_frame();
    // Frees every text.
    void clear();
    size_t size() const { return entries_.size(); }

private:
    struct Key {
        std::string_view text;
        int size;
        int style;
        uint32_t colour;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    struct Entry {
        std::string text;  // the key's text points here
        Key key;
        zt_sdl2_text_image image;
        size_t bytes;
        unsigned long frame;  // the last frame that used it
    };

    void evict_last();

    std::list<Entry> entries_;
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
    std::deque<zt_sdl2_text_image> transient_;  // this frame's texts that did not fit (a deque keeps them in place)
    size_t bytes_ = 0;
    unsigned long frame_ = 1;
};

// Blends the text with its left edge at x and its baseline at y, within the bounds.
void zt_sdl2_compose_text(zt_sdl2_canvas& canvas, const zt_sdl2_text_image& text, int x, int baseline,
                          int modulate, const zt_sdl2_bounds& bounds);
// The pixels a text covers: (x, baseline - ascent) and the text's size.
zt_sdl2_bounds zt_sdl2_text_extent(const zt_sdl2_text_image& text, int x, int baseline);

// The destination rectangle of an image command (trunc of x, y, w, h) as bounds.
zt_sdl2_bounds zt_sdl2_image_extent(const zt_draw_command& c);
// Whether the image can be drawn: positive size, pixels, 1, 3 or 4 channels.
bool zt_sdl2_image_drawable(const zt_image* image);
// Draws the command's image into its destination rectangle within the bounds:
// 4-channel pixels are blended by their alpha, 3- and 1-channel pixels copied
// (grey g as (g, g, g)). `row` is scratch room for one row.
void zt_sdl2_compose_image(zt_sdl2_canvas& canvas, const zt_draw_command& c, const zt_sdl2_bounds& bounds,
                           std::vector<uint32_t>& row);
