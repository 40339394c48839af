// The make-a-block dialog: opening it for a new or an existing user block, the
// chip layout of its preview, its clicks, part moves, keys and typed text,
// drawing and accessibility nodes; "OK" saves through zt_userblock_save_dialog.
// Also the bar a definition tab shows over its scripts.
#pragma once

#include <cstdint>

#include "zt_rect.h"
#include "zt_userblock.h"

struct zt_editor;
struct zt_draw_list;
struct zt_eblock;

inline constexpr int ZT_DEFINE_MAX_SEGMENTS = 17;

inline constexpr int ZT_DIALOG_PARTS = ZT_USER_BLOCK_PARTS + 1;  // the parts and the block-name part

// The make-a-block dialog's fields in the editor state: what it edits and
// what "OK" saves.
struct zt_block_dialog {
    uint8_t open;
    int edited;                    // the definition edited, -1 for a new block
    uint8_t place_in_current_tab;  // a new block's define hat goes into the current tab
    uint8_t editing;               // the selected part's text is being typed
    int selected;                  // -1 none
    int current;                   // -1 none
    char name[ZT_NAME_SIZE];
    zt_user_block_part parts[ZT_DIALOG_PARTS];
    int part_count;
    int color;
    float chip_x[ZT_DIALOG_PARTS];
    float chip_w[ZT_DIALOG_PARTS];
};

// What the block drawing needs to draw a "Port.Define" hat's label.
struct zt_define_hat_label {
    int segment_count;
    float x[ZT_DEFINE_MAX_SEGMENTS];
    float width[ZT_DEFINE_MAX_SEGMENTS];
    const char* text[ZT_DEFINE_MAX_SEGMENTS];
    uint8_t input[ZT_DEFINE_MAX_SEGMENTS];
};

// Panel geometry, relative to the panel's top-left corner unless stated.
inline constexpr float ZT_BLOCK_DIALOG_W = 580.0f;
inline constexpr float ZT_BLOCK_DIALOG_H = 352.0f;
inline constexpr float ZT_BLOCK_DIALOG_PREVIEW_TOP = 102.0f;
inline constexpr float ZT_BLOCK_DIALOG_PREVIEW_H = 40.0f;

extern "C" {

// The colour a definition's dialog and toolbar show for colour index `color`
// (outside 0..7 counts as 0), from the editor's theme, as RGBA floats.
void zt_userblock_color(const zt_editor* editor, int color, float rgba[4]);

// Creates or updates a definition from the make-a-block dialog.
void zt_userblock_save_dialog(zt_editor* editor);
void zt_userblock_open_dialog_sample(zt_editor* editor);

// Lays out a "Port.Define" hat's label.
void zt_userblock_define_segments(const zt_eblock* hat, zt_define_hat_label* out);
// The x of piece k of that label from the hat's left edge: the label's place
// among the hat's segments plus the piece's own x. A parameter pill is drawn,
// pressed and named there, 22 high about the label row's centre line.
float zt_userblock_define_piece_x(const zt_eblock* hat, const zt_define_hat_label* label, int k);

// Opens the dialog for definition `index`, or for a new block with -1. The
// name part is selected for typing.
void zt_userblock_open_dialog(zt_editor* editor, int index);
// Opens the dialog for a new block asked for over the current tab: when that
// is a block tab and not a definition tab, the new block's define hat will go
// into it, below its scripts; otherwise the block gets a definition tab.
void zt_userblock_open_dialog_over_tab(zt_editor* editor);
// Fills the chip layout and answers the preview's rectangle in window pixels.
void zt_userblock_dialog_layout(zt_editor* editor, float* x, float* y, float* w, float* h);
// A click at a window point; true (consumed) whenever the dialog is open.
bool zt_userblock_dialog_pointer(zt_editor* editor, float x, float y);
// Swaps the current part with its neighbour at offset -1 or +1.
void zt_userblock_dialog_move_part(zt_editor* editor, int offset);
// The overlay row's keys: Escape closes the dialog, Enter saves it, any other
// key edits the focused field (the block's name or the selected part's text);
// always handled.
bool zt_userblock_dialog_key(zt_editor* editor, int key, bool ctrl);
// Typed text goes into the focused field; false when no field takes it.
bool zt_userblock_dialog_text(zt_editor* editor, const char* text);
// Draws the open dialog and adds its accessibility nodes; nothing when closed.
void zt_userblock_dialog_draw(zt_editor* editor, zt_draw_list* list);
// The definition tab's bar with its name and the "Salvar" and "Editar" buttons.
void zt_userblock_draw_toolbar(zt_editor* editor, zt_draw_list* list);
// That bar over the scripts panel and its "Editar" and "Salvar" buttons, in
// window pixels: where they are drawn, named, hovered and pressed.
void zt_userblock_toolbar_layout(const zt_editor* editor, zt_rect* bar, zt_rect* edit, zt_rect* save);

}  // extern "C"
