// The block palette: categories and sample blocks, their rows, colours and
// hiding rules, dragging a block out, scrolling and drawing the "Blocos" panel.
#pragma once

#include "zt_blockspec.h"
#include "zt_rect.h"

struct zt_editor;
struct zt_block_type;
struct zt_draw_list;
struct zt_library;
struct zt_a11y_tree;

inline constexpr int ZT_PALETTE_MAX_CATEGORIES = 64;
inline constexpr int ZT_PALETTE_NAME_SIZE = 32;
inline constexpr int ZT_PALETTE_FIRST_ROWS = 256;
inline constexpr float ZT_PALETTE_COLUMN = 68.0f;  // width of the category column
inline constexpr float ZT_PALETTE_HEADER = 40.0f;
inline constexpr float ZT_PALETTE_EXTENSION = 56.0f;  // the "Adicionar extensão" strip

inline constexpr int ZT_PALETTE_ROW_HEADER = 0;
inline constexpr int ZT_PALETTE_ROW_MAKE_BLOCK = 1;
inline constexpr int ZT_PALETTE_ROW_BLOCK = 2;

struct zt_palette_category {
    char name[ZT_PALETTE_NAME_SIZE];
    char prefix[ZT_PALETTE_NAME_SIZE];  // empty for library categories and "Meus Blocos"
    float fill[4];
    float outline[4];
    float y;  // the header row's position in the list
    zt_library* owner;
};

struct zt_palette_row {
    int kind;
    int category;
    int block;  // palette block index, -1 for headers and the button
    float y;
    float height;
};

extern "C" {

int zt_palette_rebuild(zt_editor* editor);
// -1 for a NULL id or a type that no library registers.
int zt_palette_category_of_name(zt_editor* editor, const char* type_id);
bool zt_palette_hides_type(zt_editor* editor, const zt_block_type* type);
// Fill and outline RGBA of a block of the type.
void zt_palette_block_colors(zt_editor* editor, const zt_block_type* type, float* fill, float* outline);
void zt_palette_drag_new_block(zt_editor* editor, int row, float px, float py);
void zt_palette_scroll_categories(zt_editor* editor, float delta);
// The category column's row height: the room between the panel header and
// the "Adicionar extensão" strip shared by the categories, 44 to 58 (58 with
// no categories).
float zt_palette_column_row_height(const zt_editor* editor);
// The category whose column row lies at height y (scrolled), as the column
// draws its rows; it may lie out of range.
int zt_palette_category_at(const zt_editor* editor, float y);
// The "Adicionar extensão" button at the column's bottom: where it is drawn,
// named, hovered and pressed.
zt_rect zt_palette_extension_rect(const zt_editor* editor);
// The "Criar um Bloco" button of a make-a-block row, scrolled: where it is
// drawn, named, hovered and pressed.
zt_rect zt_palette_make_block_rect(const zt_editor* editor, const zt_palette_row* row);
// The draw function of the "Blocos" panel.
void zt_palette_draw(zt_editor* editor, zt_draw_list* list);
void zt_palette_free_rows(zt_editor* editor);
// Advances the eased list and column scrolls (once per frame).
void zt_palette_advance_scroll(zt_editor* editor);
// A wheel step over the palette, dy in steps.
void zt_palette_wheel(zt_editor* editor, float dy);
// The row under a window point of the list, or -1.
int zt_palette_row_at(zt_editor* editor, float x, float y);
// The role of the nearest scrolling ancestor of a node (itself included): 13
// a panel, 9 the list "Paleta", 11 the tab list "Categorias"; 0 for none.
int zt_a11y_scroll_role(zt_a11y_tree* tree, int node);

}  // extern "C"
