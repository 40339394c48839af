// The block palette: categories and sample blocks, and the label and default texts of each block type.
#include "zt_palette.h"

extern "C" {

int zt_palette_rebuild(zt_editor*) { return 0; }

void zt_palette_draw(zt_editor*, zt_draw_list*) {}

void zt_palette_free_rows(zt_editor*) {}

void zt_palette_advance_scroll(zt_editor*) {}

void zt_palette_wheel(zt_editor*, float) {}

const zt_block_spec_row* zt_palette_spec_of(const zt_block_type*) { return nullptr; }

}  // extern "C"
