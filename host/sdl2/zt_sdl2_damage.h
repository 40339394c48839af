// Which parts of a window's frame changed since the frame before. The frame
// is cut into tiles; every command folds a hash of itself and of the part of
// the tile it can write into each tile it reaches, in drawing order. A tile
// whose hash matches the last frame's holds the same pixels already, so only
// the changed tiles are drawn and sent to the screen.
#pragma once

#include <cstdint>
#include <vector>

#include "zt_draw_list.h"
#include "zt_sdl2_canvas.h"

inline constexpr int ZT_SDL2_TILE_SIZE = 64;

class zt_sdl2_damage {
public:
    // Starts a frame of w × h pixels; a new size makes every tile changed.
    void begin(int w, int h);
    // Folds a command's hash into every tile the area (within the frame) reaches.
    void add(const zt_sdl2_bounds& area, uint64_t hash);
    // Ends the frame's hashes: the tiles whose hash differs are the changed ones.
    void finish();
    // The next frame draws every tile.
    void forget() { valid_ = false; }

    bool any_changed() const { return changed_count_ > 0; }
    bool all_changed() const { return changed_count_ == static_cast<int>(changed_.size()); }
    int changed_count() const { return changed_count_; }

    // Calls f(rect) for each run of changed tiles along a tile row, within
    // the area: rectangles that together cover the area's changed pixels.
    template <class F>
    void each_changed_run(const zt_sdl2_bounds& area, const F& f) const {
        if (area.empty() || columns_ == 0) return;
        int c0 = area.x0 / ZT_SDL2_TILE_SIZE, c1 = (area.x1 - 1) / ZT_SDL2_TILE_SIZE;
        int r0 = area.y0 / ZT_SDL2_TILE_SIZE, r1 = (area.y1 - 1) / ZT_SDL2_TILE_SIZE;
        for (int r = r0; r <= r1; r++) {
            const uint8_t* row = changed_.data() + static_cast<size_t>(r) * static_cast<size_t>(columns_);
            for (int c = c0; c <= c1;) {
                if (row[c] == 0) {
                    c++;
                    continue;
                }
                int end = c;
                while (end <= c1 && row[end] != 0) end++;
                zt_sdl2_bounds run{c * ZT_SDL2_TILE_SIZE, r * ZT_SDL2_TILE_SIZE, end * ZT_SDL2_TILE_SIZE,
                                   (r + 1) * ZT_SDL2_TILE_SIZE};
                f(zt_sdl2_intersect(run, area));
                c = end;
            }
        }
    }

private:
    int width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
    bool valid_ = false;  // last_ holds the previous frame's hashes
    std::vector<uint64_t> hashes_, last_;
    std::vector<uint8_t> changed_;
    int changed_count_ = 0;
};
