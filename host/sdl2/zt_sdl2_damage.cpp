// Tile hashes of a frame and the tiles that changed since the last one.
#include "zt_sdl2_damage.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps one running hash per tile and compares it with the previous frame's. A frame runs begin,
// then add in drawing order, then finish, which also makes this frame's hashes the reference for
// the next.
constexpr uint64_t SEED = ZT_DRAW_HASH_SEED;
constexpr auto mix = zt_draw_hash_mix;

}  // namespace

void zt_sdl2_damage::begin(int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (w != width_ || h != height_) {
        width_ = w;
        height_ = h;
        // Rounds up so a partial edge tile counts: width 100 gives (100 + 63) / 64 = 2 columns.
        columns_ = (w + ZT_SDL2_TILE_SIZE - 1) / ZT_SDL2_TILE_SIZE;
        rows_ = (h + ZT_SDL2_TILE_SIZE - 1) / ZT_SDL2_TILE_SIZE;
        size_t tiles = static_cast<size_t>(columns_) * static_cast<size_t>(rows_);
        hashes_.assign(tiles, SEED);
        last_.assign(tiles, 0);
        changed_.assign(tiles, 1);
        valid_ = false;
    }
    std::fill(hashes_.begin(), hashes_.end(), SEED);
}

void zt_sdl2_damage::add(const zt_sdl2_bounds& area, uint64_t hash) {
    zt_sdl2_bounds a = zt_sdl2_intersect(area, zt_sdl2_bounds{0, 0, width_, height_});
    if (a.empty()) return;
    // x1 and y1 are exclusive, hence the - 1: x from 60 to 128 reaches columns 0 and 1, not 2.
    int c0 = a.x0 / ZT_SDL2_TILE_SIZE, c1 = (a.x1 - 1) / ZT_SDL2_TILE_SIZE;
    int r0 = a.y0 / ZT_SDL2_TILE_SIZE, r1 = (a.y1 - 1) / ZT_SDL2_TILE_SIZE;
    for (int r = r0; r <= r1; r++) {
        // The part of the area in this tile row, then in each tile.
        int top = std::max(a.y0, r * ZT_SDL2_TILE_SIZE), bottom = std::min(a.y1, (r + 1) * ZT_SDL2_TILE_SIZE);
        uint64_t row_hash = mix(hash, static_cast<uint64_t>(top) << 32 | static_cast<uint32_t>(bottom));
        uint64_t* tiles = hashes_.data() + static_cast<size_t>(r) * static_cast<size_t>(columns_);
        for (int c = c0; c <= c1; c++) {
            int left = std::max(a.x0, c * ZT_SDL2_TILE_SIZE), right = std::min(a.x1, (c + 1) * ZT_SDL2_TILE_SIZE);
            tiles[c] = mix(tiles[c], mix(row_hash, static_cast<uint64_t>(left) << 32 | static_cast<uint32_t>(right)));
        }
    }
}

void zt_sdl2_damage::finish() {
    changed_count_ = 0;
    for (size_t i = 0; i < hashes_.size(); i++) {
        // After a resize or forget, last_ is ignored and the tile counts as changed.
        bool changed = !valid_ || hashes_[i] != last_[i];
        changed_[i] = changed ? 1 : 0;
        changed_count_ += changed ? 1 : 0;
    }
    // Leaves the older frame's values in hashes_, so begin must reseed them before the next add.
    last_.swap(hashes_);
    valid_ = true;
}
