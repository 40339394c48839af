// Stack layout: label segments, block sizes, stack placement and the geometric queries of the canvas.
#pragma once

struct zt_block_store;

extern "C" {

void zt_eblock_relayout_all(zt_block_store* store);

}  // extern "C"
