// Hit tests of the canvas: the block under a point of a laid-out store.
#pragma once

struct zt_block_store;

extern "C" {

// The block under a canvas point, or -1: top-level stacks from the topmost.
int zt_eblock_hit_test(const zt_block_store* store, float x, float y);
// The block under a canvas point within block i and what is plugged into it or
// hangs in its mouths, the innermost first; -1 when the point misses them all.
int zt_eblock_hit_subtree(const zt_block_store* store, int i, float x, float y);

}  // extern "C"
