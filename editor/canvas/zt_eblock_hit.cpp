// Hit tests of the canvas: which block lies under a point of a laid-out store,
// the innermost one first (inputs and mouths before the block that holds them).
#include "zt_eblock_hit.h"

#include "zt_eblock.h"
#include "zt_eblock_layout.h"

namespace {

// Above a hat's body, a point further right than this lies beside its dome.
constexpr float HAT_MISS_X = 96.0f;

bool is_live(const zt_block_store* store, int i) {
    return store != nullptr && store->blocks != nullptr && i >= 0 && i < store->slot_count &&
           store->blocks[i].in_use != 0;
}

}  // namespace

extern "C" {

int zt_eblock_hit_test(const zt_block_store* store, float x, float y) {
    if (store == nullptr || store->blocks == nullptr) return -1;
    // Later entries of the stack list are tried first, so where stacks overlap the last one listed
    // wins.
    for (int s = store->stack_count - 1; s >= 0; s--) {
        // The step limit ends the walk even if the next links form a loop.
        for (int b = store->stacks[s], steps = 0; is_live(store, b) && steps < store->slot_count;
             b = store->blocks[b].next, steps++) {
            int hit = zt_eblock_hit_subtree(store, b, x, y);
            if (hit >= 0) return hit;
        }
    }
    return -1;
}

int zt_eblock_hit_subtree(const zt_block_store* store, int i, float x, float y) {
    if (!is_live(store, i)) return -1;
    const zt_eblock& block = store->blocks[i];
    // What is plugged in lies over its holder, so it is asked before the block's own box, which
    // would otherwise claim the point.
    for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) {
        int child = block.inputs[k];
        if (!is_live(store, child)) continue;
        bool chain = zt_eblock_input_is_substack(block.type, k);
        for (int b = child, steps = 0; is_live(store, b) && steps < store->slot_count; steps++) {
            int hit = zt_eblock_hit_subtree(store, b, x, y);
            if (hit >= 0) return hit;
            // Only a substack input holds a chain; elsewhere the plugged block alone is tested.
            if (!chain) break;
            b = store->blocks[b].next;
        }
    }
    for (int first : block.mouths) {
        for (int b = first, steps = 0; is_live(store, b) && steps < store->slot_count; b = store->blocks[b].next, steps++) {
            int hit = zt_eblock_hit_subtree(store, b, x, y);
            if (hit >= 0) return hit;
        }
    }
    // Right and bottom edges are excluded: a block at y 100 with height 36 takes 100 up to but not
    // including 136, which belongs to the block below. A NaN coordinate misses.
    if (!(x >= block.layout_x && x < block.layout_x + block.width && y >= block.layout_y &&
          y < block.layout_y + block.height)) {
        return -1;
    }
    float lx = x - block.layout_x;
    float ly = y - block.layout_y;
    int mouths = zt_eblock_shape_mouths(zt_eblock_type_shape(block.type));
    if (mouths > 0 && lx >= ZT_LAYOUT_C_INSET && ly >= block.header_height && ly < block.height - ZT_LAYOUT_C_ARM) {
        // The arm between two mouths is solid: with a first mouth at 36 of height 50, it runs from
        // 86 to the second mouth's top.
        for (int j = 1; j < mouths; j++) {
            if (ly >= block.mouth_top[j - 1] + block.mouth_height[j - 1] && ly < block.mouth_top[j]) return i;
        }
        // An open mouth is no part of the block, so the search goes on to stacks behind it.
        return -1;
    }
    if (zt_eblock_type_shape(block.type) == ZT_SHAPE_CLASS_HAT && ly < ZT_LAYOUT_HAT_TOP && lx > HAT_MISS_X) return -1;
    return i;
}

}  // extern "C"
