// The block palette: categories and sample blocks, their rows, colours and
// hiding rules, dragging a block out, scrolling and drawing the "Blocos" panel.
#pragma once

#include "zt_blockspec.h"
#include "zt_rect.h"
#include "zt_tunables.h"

struct zt_editor;
struct zt_block_type;
struct zt_draw_list;
struct zt_library;
struct zt_a11y_tree;

inline constexpr int ZT_PALETTE_MAX_CATEGORIES = 64;
inline constexpr int ZT_PALETTE_NAME_SIZE = 32;
inline constexpr int ZT_PALETTE_FIRST_ROWS = 256;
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

// A category's name as its column row shows it under the pill: whole on one
// line, or broken at a blank into two, at the largest size from the row's
// usual one down to ZT_PALETTE_LABEL_MIN_SIZE at which every line fits the
// column and the lines and the pill fit the row (the pill shrinks to
// ZT_PALETTE_PILL_MIN first). A name that fits no way is cut with "…" and
// marked `cut`; the column then shows it whole in a tip on hover.
inline constexpr float ZT_PALETTE_LABEL_MIN_SIZE = 9.0f;
inline constexpr float ZT_PALETTE_PILL_MIN = 16.0f;
struct zt_palette_label {
    char lines[2][ZT_PALETTE_NAME_SIZE + 4];
    int line_count;
    float size;         // text size of the lines
    float line_height;  // from one line's middle to the next
    float pill, radius, dot;
    float pill_top;     // from the row's top
    float first_line;   // the first line's middle, from the row's top
    bool cut;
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
// A sample block wider than the list is drawn smaller so that it shows whole,
// its texts at a whole pixel size (fonts come in no other) down to this one;
// a block wider still is cut at the list's edge.
inline constexpr float ZT_PALETTE_SAMPLE_MIN_TEXT = 7.0f;
// The scale the row's sample block is drawn, named and pressed at: 1 when it
// fits the list's width, else the largest that makes it fit and draws its
// texts at a whole pixel size, at least the one of ZT_PALETTE_SAMPLE_MIN_TEXT.
float zt_palette_sample_scale(const zt_editor* editor, const zt_palette_row* row);
// A window point over the row's sample block in the palette store's own
// units (those of its layout), undoing the scale the block is drawn at.
void zt_palette_sample_point(const zt_editor* editor, const zt_palette_row* row, float x, float y, float* out_x,
                             float* out_y);
// Lays out a category's name for a column row `row_height` tall (see
// zt_palette_label); widths come from the widgets table's text metric.
void zt_palette_fit_label(const char* name, float row_height, zt_palette_label* out);
// The widest a label line may be drawn: the column less a margin each side.
float zt_palette_label_room(void);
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
// a panel, 9 the list "Paleta" or an overlay's scrolling list (the library
// chooser's, the settings panel's), 11 the tab list "Categorias"; 0 for none.
int zt_a11y_scroll_role(zt_a11y_tree* tree, int node);

}  // extern "C"
