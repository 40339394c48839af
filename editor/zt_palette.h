// The block palette: categories and sample blocks, and the label and default texts of each block type.
#pragma once

struct zt_editor;
struct zt_block_type;
struct zt_draw_list;

// The label and default input texts of one block type.
struct zt_block_spec_row {
    const char* type_id;
    const char* spec;      // "%1".."%9" stand for inputs 0..8
    const char* defaults;  // default input texts separated by '|', or NULL
};

extern "C" {

int zt_palette_rebuild(zt_editor* editor);
// The draw function of the "Blocos" panel.
void zt_palette_draw(zt_editor* editor, zt_draw_list* list);
void zt_palette_free_rows(zt_editor* editor);
void zt_palette_advance_scroll(zt_editor* editor);
void zt_palette_wheel(zt_editor* editor, float dy);
// The spec row of a type, or NULL when it has none.
const zt_block_spec_row* zt_palette_spec_of(const zt_block_type* type);

}  // extern "C"
