// Stack layout: label segments, block sizes, stack placement and the geometric queries of the canvas.
#pragma once

struct zt_block_store;
struct zt_editor;
struct zt_value;

extern "C" {

void zt_eblock_relayout_all(zt_block_store* store);
// The code attached to input k of block i as a JSON value; nada when none.
void zt_eblock_input_json_value(zt_value* out, zt_editor* editor, zt_block_store* blocks, int i, int k);

}  // extern "C"
