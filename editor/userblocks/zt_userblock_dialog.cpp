// The make-a-block dialog and the definition tab bar.
//
// Sections: geometry; opening; chip layout; clicks and part moves; keys and
// typed text; drawing with accessibility nodes; the definition tab bar.
//
// The dialog edits a copy of a definition (name, parts, colour) held in the
// editor state; nothing reaches the definition until "OK" saves it. Drawing
// and clicks share one geometry, computed from the window size and the chip
// layout each time, so what is drawn is what a click finds.
#include "zt_userblock_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zt_a11y.h"
#include "zt_a11y_blocks.h"
#include "zt_blockdraw.h"
#include "zt_buttons.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_key_bindings.h"
#include "zt_textfield.h"
#include "zt_theme.h"
#include "zt_userblock.h"
#include "zt_utf8.h"
#include "zt_widgets.h"

namespace {

// --- geometry ---------------------------------------------------------------------

constexpr float CHIP_SIZE = 12.0f;  // text size of the chips and of their measure
// Horizontal places inside the preview: the first chip starts 14 px in, chips are 8 px apart, and
// `PREVIEW_RIGHT` leaves the same 14 px after the last one.
constexpr float CHIP_START = 14.0f;
constexpr float CHIP_GAP = 8.0f;
constexpr float CHIP_TOP = 7.0f;
constexpr float CHIP_H = 26.0f;
constexpr float PREVIEW_RIGHT = 14.0f;

constexpr float CLOSE_W = 44.0f;
constexpr float CLOSE_H = 58.0f;
constexpr float TOOL_RISE = 42.0f;  // the part buttons sit this far above the preview
constexpr float TOOL_H = 32.0f;
constexpr float CARD_LEFT = 28.0f;
// A step of 180 with cards 164 wide leaves 16 px between them. The third card ends at 28 + 360 +
// 164 = 552, which is also where "OK" ends (468 + 84).
constexpr float CARD_STEP = 180.0f;
constexpr float CARD_DOWN = 70.0f;  // below the preview's top
constexpr float CARD_W = 164.0f;
constexpr float CARD_H = 84.0f;
constexpr float SWATCH_LEFT = 28.0f;
constexpr float SWATCH_STEP = 30.0f;
constexpr float SWATCH_TOP = 310.0f;
constexpr float SWATCH_SIZE = 22.0f;
constexpr float BUTTON_TOP = 302.0f;
constexpr float BUTTON_W = 84.0f;
constexpr float BUTTON_H = 36.0f;
constexpr float OK_LEFT = 468.0f;
constexpr float CANCEL_LEFT = 372.0f;

constexpr int CARD_COUNT = 3;
// The kind each card adds, by card place. `CARDS` holds the texts in the same order, so both
// arrays must change together.
constexpr int CARD_KINDS[CARD_COUNT] = {ZT_PART_INPUT, ZT_PART_BOOLEAN, ZT_PART_LABEL};

// Icons.
constexpr int ICON_BLOCK = 0xE87B;
constexpr int ICON_CLOSE = 0xE5CD;
constexpr int ICON_LEFT = 0xE5CB;
constexpr int ICON_DELETE = 0xE92E;
constexpr int ICON_RIGHT = 0xE5CC;
constexpr int ICON_CHECK = 0xE668;
constexpr int ICON_EDIT = 0xE3C9;

// Colours.
constexpr float SHADE_DARK = 0.78f;

struct rect {
    float x, y, w, h;
    // The left and top edges belong to the rectangle and the right and bottom ones do not, so a
    // point on the border of two touching rectangles falls in just one of them.
    bool holds(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Everything a click and the drawing need, in window pixels.
struct dialog_geometry {
    rect panel;
    rect close;
    rect preview;
    rect move_left, remove, move_right;
    rect cards[CARD_COUNT];
    rect swatches[ZT_USER_BLOCK_COLORS];
    rect ok, cancel;
};

// Gives 0 while no text measure is available. The name and input chips then fall back to their
// least widths, and layout and clicks keep working.
float measure(const char* text) {
    const zt_widgets_table* ui = zt_widgets();
    return ui->text_width != nullptr ? ui->text_width(text, CHIP_SIZE) : 0.0f;
}

// Clamps the stored count so that loops over `parts`, `chip_x` and `chip_w` stay inside their
// arrays.
int part_count_of(const zt_block_dialog& dialog) { return std::clamp(dialog.part_count, 0, ZT_DIALOG_PARTS); }

// The name part has no text of its own: its chip shows `dialog.name`. Code that reads a chip's
// text has to come through here, or it would show the part's unused `text`.
const char* shown_text(const zt_block_dialog& dialog, int i) {
    const zt_user_block_part& part = dialog.parts[i];
    return part.kind == ZT_PART_NAME ? dialog.name : part.text;
}

// What an empty chip shows in its place.
const char* placeholder(int kind) {
    switch (kind) {
        case ZT_PART_LABEL: return "rótulo";
        case ZT_PART_NAME: return "nome do bloco";
        default: return "entrada";
    }
}

float chip_width(const zt_block_dialog& dialog, int i) {
    int kind = dialog.parts[i].kind;
    const char* text = shown_text(dialog, i);
    // An empty chip is measured by its placeholder, so the hint fits and the chip is wide enough
    // to click.
    float w = measure(text[0] != '\0' ? text : placeholder(kind));
    // The extra width is twice the text inset `draw_chip` uses for that kind: 2, 13, 21 and 12 px.
    // For a text 30 px wide, a label is 34, the name 96 (its least width), a boolean 72 and an
    // input 54.
    switch (kind) {
        case ZT_PART_LABEL: return w + 4;
        case ZT_PART_NAME: return std::max(w + 26, 96.0f);
        case ZT_PART_BOOLEAN: return std::max(w + 42, 48.0f);
        default: return std::max(w + 24, 48.0f);
    }
}

// Computes every rectangle from the current window size. It also refreshes `chip_x` and `chip_w`
// through `zt_userblock_dialog_layout`, so it has to run before `chip_rect` is used.
dialog_geometry geometry_of(zt_editor* editor) {
    dialog_geometry g{};
    float left = (static_cast<float>(editor->window_w) - ZT_BLOCK_DIALOG_W) / 2;
    float top = (static_cast<float>(editor->window_h) - ZT_BLOCK_DIALOG_H) / 2;
    g.panel = {left, top, ZT_BLOCK_DIALOG_W, ZT_BLOCK_DIALOG_H};
    g.close = {left + ZT_BLOCK_DIALOG_W - CLOSE_W, top, CLOSE_W, CLOSE_H};
    zt_userblock_dialog_layout(editor, &g.preview.x, &g.preview.y, &g.preview.w, &g.preview.h);
    // The part buttons are centred on the preview, not on the current chip: delete spans c - 16 to
    // c + 16 and the move buttons lie 10 px to either side. They therefore shift when typing
    // changes the preview's width.
    float c = g.preview.x + g.preview.w / 2;
    float y = g.preview.y - TOOL_RISE;
    g.remove = {c - 16, y, 32, TOOL_H};
    g.move_left = {c - 60, y, 34, TOOL_H};
    g.move_right = {c + 26, y, 34, TOOL_H};
    for (int k = 0; k < CARD_COUNT; k++) {
        g.cards[k] = {left + CARD_LEFT + CARD_STEP * static_cast<float>(k), g.preview.y + CARD_DOWN, CARD_W, CARD_H};
    }
    for (int j = 0; j < ZT_USER_BLOCK_COLORS; j++) {
        g.swatches[j] = {left + SWATCH_LEFT + SWATCH_STEP * static_cast<float>(j), top + SWATCH_TOP, SWATCH_SIZE,
                         SWATCH_SIZE};
    }
    g.ok = {left + OK_LEFT, top + BUTTON_TOP, BUTTON_W, BUTTON_H};
    g.cancel = {left + CANCEL_LEFT, top + BUTTON_TOP, BUTTON_W, BUTTON_H};
    return g;
}

rect chip_rect(const zt_block_dialog& dialog, const rect& preview, int i) {
    // The stored chip places are relative to the preview's left edge, so they must come from the
    // same layout run as `preview`.
    return {preview.x + dialog.chip_x[i], preview.y + CHIP_TOP, dialog.chip_w[i], CHIP_H};
}

// Only lowers the flags. The edited copy stays in memory until the next opening clears it, and the
// definition is not touched.
void close_dialog(zt_block_dialog& dialog) {
    dialog.open = 0;
    dialog.editing = 0;
}

// `current` is the part the move and delete buttons act on, while `selected` is the one that is
// outlined and takes typing. They can differ, since a click on empty panel space clears only
// `selected`.
bool has_current(const zt_block_dialog& dialog) {
    return dialog.current >= 0 && dialog.current < part_count_of(dialog);
}

// --- part edits ---------------------------------------------------------------------

void remove_part(zt_block_dialog& dialog, int i) {
    // Needs 0 <= i < count. Later parts move down one slot to keep their order, and the freed last
    // slot is cleared so no old text is left behind the count.
    int count = part_count_of(dialog);
    for (int k = i; k + 1 < count; k++) dialog.parts[k] = dialog.parts[k + 1];
    dialog.parts[count - 1] = {};
    dialog.part_count = count - 1;
}

// Deletes the current part. The name part stays: a non-empty label right
// after it gives the name its text and goes instead.
void delete_current(zt_block_dialog& dialog) {
    // Callers check `has_current` first; `b` is used as an index without another test.
    int b = dialog.current;
    int count = part_count_of(dialog);
    if (dialog.parts[b].kind == ZT_PART_NAME) {
        int next = b + 1;
        // With no usable label after it the name part cannot be deleted, and the selection stays
        // as it was.
        if (next >= count || dialog.parts[next].kind != ZT_PART_LABEL || dialog.parts[next].text[0] == '\0') return;
        // For example, name "a", label "b" and an input, with the name current, become name "b"
        // and the input. The text is copied before `remove_part` overwrites the label's slot.
        zt_utf8_copy(dialog.name, sizeof dialog.name, dialog.parts[next].text);
        b = next;
    }
    remove_part(dialog, b);
    dialog.selected = -1;
    dialog.current = -1;  // its slot now holds another part, or none
    dialog.editing = 0;
}

// Adds a part of that kind and selects it. An input past the ones a block
// holds is refused with the reason in the status, never kept and dropped later.
void add_part(zt_editor* editor, zt_block_dialog& dialog, int kind) {
    int count = part_count_of(dialog);
    // A full dialog ignores the request without a message; only the limit on inputs below reports
    // a reason.
    if (count >= ZT_DIALOG_PARTS) return;
    if (kind == ZT_PART_INPUT || kind == ZT_PART_BOOLEAN) {
        int inputs = 0;
        for (int p = 0; p < count; p++) {
            // Number or text inputs and boolean inputs share one limit, so both kinds are counted
            // together.
            inputs += dialog.parts[p].kind == ZT_PART_INPUT || dialog.parts[p].kind == ZT_PART_BOOLEAN ? 1 : 0;
        }
        if (inputs >= ZT_USER_BLOCK_PORTS) {
            zt_editor_set_status(editor, false, "Um bloco tem no máximo %d entradas", ZT_USER_BLOCK_PORTS);
            return;
        }
    }
    // Clears the whole slot before setting the kind, so the new part starts with empty text and
    // shows its placeholder.
    dialog.parts[count] = {};
    dialog.parts[count].kind = kind;
    dialog.part_count = count + 1;
    // The new part becomes both current and selected, with editing on, so the next typed text goes
    // into it and the part buttons act on it.
    dialog.current = dialog.selected = count;
    dialog.editing = 1;
}

// The make-a-block dialog's field that takes typing: the selected part's text,
// or the block's name when no part (or the name part) is selected; NULL
// without a focused field.
char* dialog_field(zt_editor* editor, int* capacity) {
    // Writes `capacity` only when it returns a field, so callers must test the pointer first. The
    // pointer leads into the dialog's own arrays: after a move or a deletion the same address may
    // hold another part's text.
    zt_block_dialog& dialog = editor->block_dialog;
    if (!dialog.editing) return nullptr;
    // With editing on and nothing selected, typing goes to the block's name.
    if (dialog.selected < 0 || dialog.selected >= dialog.part_count ||
        dialog.parts[dialog.selected].kind == ZT_PART_NAME) {
        *capacity = ZT_NAME_SIZE;
        return dialog.name;
    }
    *capacity = ZT_USER_BLOCK_PART_TEXT_SIZE;
    return dialog.parts[dialog.selected].text;
}

// --- drawing helpers ----------------------------------------------------------------

bool hovered(zt_editor* editor, const rect& r) { return r.holds(editor->pointer_x, editor->pointer_y); }

void text_centred(zt_draw_list* list, float cx, float cy, const char* text, zt_widget_color c, float size,
                  int style) {
    const zt_widgets_table* ui = zt_widgets();
    // Calls `text_width` without a test; the drawing functions that lead here return early when it
    // is missing.
    float w = ui->text_width(text, size);
    ui->text_styled(list, cx - w / 2, cy, text, c.r, c.g, c.b, c.a, size, style);
}

int add_button(zt_a11y_tree* tree, const char* name, const rect& r) {
    int node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, name, r.x, r.y, r.w, r.h);
    zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
    return node;
}

// The text buffer a chip edits and its capacity (the same field the keys reach).
char* chip_buffer(zt_block_dialog& dialog, int i, int* capacity) {
    // Looks the buffer up by chip place, whatever the selection. For the selected chip it must
    // agree with `dialog_field`, because the caret and selection are drawn over the buffer that
    // the keys change.
    if (dialog.parts[i].kind == ZT_PART_NAME) {
        *capacity = ZT_NAME_SIZE;
        return dialog.name;
    }
    *capacity = ZT_USER_BLOCK_PART_TEXT_SIZE;
    return dialog.parts[i].text;
}

void draw_chip(zt_editor* editor, zt_draw_list* list, const rect& r, int i, const float* fill) {
    const zt_theme& theme = zt_theme_of(editor);
    const zt_widgets_table* ui = zt_widgets();
    zt_block_dialog& dialog = editor->block_dialog;
    int kind = dialog.parts[i].kind;
    const char* text = shown_text(dialog, i);
    bool empty = text[0] == '\0';
    float cy = r.y + r.h / 2;
    // Each case sets the text's left edge to half the padding that `chip_width` added for the
    // kind. Changing one without the other would put the text off centre or outside its chip.
    float text_x = r.x;
    zt_widget_color color = theme.dialog_text;
    const zt_theme_rgba white = zt_theme_rgba_of(theme.surface);
    switch (kind) {
        case ZT_PART_LABEL:
            text_x = r.x + 2;
            // A label has no box and sits straight on the block's colour, so it uses the accent's
            // text colour. An empty one is drawn at 60 % opacity to tell the placeholder from real
            // text.
            color = {theme.on_accent.r, theme.on_accent.g, theme.on_accent.b, empty ? 0.6f : 1.0f};
            break;
        case ZT_PART_NAME:
            ui->round_rect(list, r.x, r.y, r.w, r.h, 4, theme.surface.r, theme.surface.g, theme.surface.b,
                           theme.surface.a);
            text_x = r.x + 13;
            break;
        case ZT_PART_BOOLEAN:
            zt_blockdraw_hexagon(list, r.x, r.y, r.w, r.h, white.v);
            text_x = r.x + 21;
            break;
        default:
            ui->round_rect(list, r.x, r.y, r.w, r.h, r.h / 2, theme.surface.r, theme.surface.g, theme.surface.b,
                           theme.surface.a);
            text_x = r.x + 12;
            break;
    }
    if (empty) {
        // The other kinds have a light box of their own, so their placeholder takes the dialog's
        // hint colour instead of a faded label colour.
        zt_widget_color faint = kind == ZT_PART_LABEL ? color : theme.dialog_hint;
        ui->text(list, text_x, cy, placeholder(kind), faint.r, faint.g, faint.b, faint.a, CHIP_SIZE);
    } else {
        ui->text(list, text_x, cy, text, color.r, color.g, color.b, color.a, CHIP_SIZE);
    }
    if (i == dialog.selected) {
        zt_widget_color edge = ui->shade(fill[0], fill[1], fill[2], 1, 0.5f);
        // The outline lies 2 px outside the chip on every side and is a darker shade of the
        // block's own colour, so it follows the chosen swatch.
        ui->rect_outline(list, r.x - 2, r.y - 2, r.w + 4, r.h + 4, 2, edge.r, edge.g, edge.b, 1);
        if (dialog.editing) {
            int capacity = 0;
            char* buffer = chip_buffer(dialog, i, &capacity);
            // Uses the same `text_x` and text size as the text above, so the caret and selection
            // line up with the characters. A chip selected without editing gets just the outline.
            zt_textfield_draw_selection(editor, list, buffer, capacity, false, text_x, cy, CHIP_H, CHIP_SIZE, color);
        }
    }
}

void draw_round_tool(zt_editor* editor, zt_draw_list* list, const rect& r, int icon) {
    const zt_theme& theme = zt_theme_of(editor);
    const zt_widgets_table* ui = zt_widgets();
    float cx = r.x + r.w / 2;
    float cy = r.y + r.h / 2;
    // The card-coloured circle of radius 16 shows as a 1 px rim around the one of radius 15. The
    // hover tint goes over the inner circle and under the icon, so the rim and the icon keep their
    // colours.
    ui->circle(list, cx, cy, 16, theme.dialog_card.r, theme.dialog_card.g, theme.dialog_card.b, 1);
    ui->circle(list, cx, cy, 15, theme.surface.r, theme.surface.g, theme.surface.b, theme.surface.a);
    if (hovered(editor, r))
        ui->circle(list, cx, cy, 15, theme.dialog_text.r, theme.dialog_text.g, theme.dialog_text.b, theme.hover_alpha);
    ui->icon(list, cx, cy, icon, 20, theme.dialog_text.r, theme.dialog_text.g, theme.dialog_text.b, 1, 0);
}

// Two cards share the title "Entrada" and differ only in their description, so the accessible name
// spells out the whole action.
struct card_text {
    const char* title;
    const char* description;
    const char* a11y;
};
constexpr card_text CARDS[CARD_COUNT] = {
    {"Entrada", "número ou texto", "Adicionar entrada de número ou texto"},
    {"Entrada", "booleana", "Adicionar entrada booleana"},
    {"Rótulo", "texto fixo", "Adicionar rótulo"},
};

void draw_card(zt_editor* editor, zt_draw_list* list, const rect& r, int k, const float* fill) {
    const zt_theme& theme = zt_theme_of(editor);
    const zt_widgets_table* ui = zt_widgets();
    ui->round_rect(list, r.x, r.y, r.w, r.h, 12, theme.dialog_card.r, theme.dialog_card.g, theme.dialog_card.b, 1);
    // The inner box is 1 px smaller on each side, and its corner radius is 11 instead of 12 so
    // that the border stays even around the corners.
    ui->round_rect(list, r.x + 1, r.y + 1, r.w - 2, r.h - 2, 11, theme.surface.r, theme.surface.g, theme.surface.b,
                   theme.surface.a);
    if (hovered(editor, r))
        ui->round_rect(list, r.x + 1, r.y + 1, r.w - 2, r.h - 2, 11, fill[0], fill[1], fill[2], theme.hover_alpha);
    float cx = r.x + r.w / 2;
    float sy = r.y + 14;
    // Draws a small sample of the part in the block's current colour, so the cards change with the
    // swatch. The sample takes y 14 to 36 of the card, above the title at 52 and the description
    // at 69.
    switch (CARD_KINDS[k]) {
        case ZT_PART_INPUT:
            ui->round_rect(list, cx - 22, sy, 44, 22, 11, fill[0], fill[1], fill[2], 1);
            ui->round_rect(list, cx - 14, sy + 6, 28, 10, 5, theme.surface.r, theme.surface.g, theme.surface.b,
                           theme.surface.a);
            break;
        case ZT_PART_BOOLEAN: zt_blockdraw_hexagon(list, cx - 20, sy, 40, 22, fill); break;
        default:
            ui->round_rect(list, cx - 22, sy, 44, 22, 4, fill[0], fill[1], fill[2], 1);
            text_centred(list, cx, sy + 11, "text", theme.on_accent, CHIP_SIZE, ZT_DRAW_STYLE_REGULAR);
            break;
    }
    text_centred(list, cx, r.y + 52, CARDS[k].title, theme.dialog_text, 14, ZT_DRAW_STYLE_MEDIUM);
    text_centred(list, cx, r.y + 69, CARDS[k].description, theme.dialog_hint, 12, ZT_DRAW_STYLE_REGULAR);
}

const char* part_a11y_name(int kind) {
    switch (kind) {
        case ZT_PART_NAME: return "Nome do bloco";
        case ZT_PART_BOOLEAN: return "Entrada booleana";
        case ZT_PART_LABEL: return "Rótulo";
        default: return "Entrada";
    }
}

// The definition a definition tab shows, or NULL.
zt_user_block* tab_definition(zt_editor* editor) {
    zt_tab* tab = zt_editor_current_tab(editor);
    // Ordinary tabs are ruled out first, because `definition_index` is read only for a definition
    // tab.
    if (tab == nullptr || !tab->definition) return nullptr;
    return zt_userblock_at(editor, tab->definition_index);
}

}  // namespace

extern "C" {

void zt_userblock_color(const zt_editor* editor, int color, float rgba[4]) {
    if (rgba == nullptr) return;
    const zt_theme& theme = zt_theme_of(editor);
    // Stops the build if the theme's palette and `ZT_USER_BLOCK_COLORS` differ in length, since
    // the line below checks the index against the constant and not the array.
    static_assert(sizeof theme.user_block_colors / sizeof theme.user_block_colors[0] == ZT_USER_BLOCK_COLORS);
    // A colour index outside the palette falls back to colour 0, so a bad stored value still
    // draws.
    const zt_widget_color& c = theme.user_block_colors[color >= 0 && color < ZT_USER_BLOCK_COLORS ? color : 0];
    rgba[0] = c.r;
    rgba[1] = c.g;
    rgba[2] = c.b;
    rgba[3] = c.a;
}

// --- opening ----------------------------------------------------------------------

void zt_userblock_open_dialog(zt_editor* editor, int index) {
    if (editor == nullptr) return;
    zt_block_dialog& dialog = editor->block_dialog;
    // Clears everything left from the previous opening, including `place_in_current_tab`. Anything
    // a caller wants to set on the dialog must therefore be set after this call.
    dialog = {};
    dialog.open = 1;
    dialog.selected = dialog.current = -1;
    const zt_user_block* definition = zt_userblock_at(editor, index);
    // An index that finds no definition, such as -1, opens the dialog for a new block; `edited`
    // stays -1 and the title then says so.
    dialog.edited = definition != nullptr ? index : -1;
    if (definition != nullptr) {
        zt_utf8_copy(dialog.name, sizeof dialog.name, definition->name);
        dialog.color = std::clamp(definition->color, 0, ZT_USER_BLOCK_COLORS - 1);
        int count = std::clamp(definition->part_count, 0, ZT_USER_BLOCK_PARTS);
        for (int p = 0; p < count; p++) dialog.parts[p] = definition->parts[p];
        dialog.part_count = count;
        // When the definition has a name part, it is selected for typing and the function ends
        // here, leaving the parts in their stored order.
        for (int p = 0; p < count; p++) {
            if (dialog.parts[p].kind != ZT_PART_NAME) continue;
            dialog.selected = p;
            dialog.editing = 1;
            return;
        }
    }
    int count = part_count_of(dialog);
    // Reached for a new block, or a definition without a name part: every part moves up one slot
    // and the name goes first. Copying runs from the end so nothing is overwritten before it is
    // read. The dialog's arrays must hold at least one part more than a definition can have.
    for (int p = count; p > 0; p--) dialog.parts[p] = dialog.parts[p - 1];
    dialog.parts[0] = {};
    dialog.parts[0].kind = ZT_PART_NAME;
    dialog.part_count = count + 1;
    dialog.selected = 0;
    dialog.editing = 1;
}

void zt_userblock_open_dialog_over_tab(zt_editor* editor) {
    if (editor == nullptr) return;
    // Has to come first: opening clears the whole dialog, so a flag set earlier would be lost.
    zt_userblock_open_dialog(editor, -1);
    const zt_tab* tab = zt_editor_current_tab(editor);
    // The flag is set only when the current tab holds blocks and is not itself a definition tab.
    const bool block_tab = tab != nullptr && zt_tab_kind_of(tab)->holds_blocks && !tab->definition;
    editor->block_dialog.place_in_current_tab = block_tab ? 1 : 0;
}

// --- chip layout ----------------------------------------------------------------------

void zt_userblock_dialog_layout(zt_editor* editor, float* x, float* y, float* w, float* h) {
    if (editor == nullptr) return;
    zt_block_dialog& dialog = editor->block_dialog;
    int count = part_count_of(dialog);
    // Chips are set side by side from 14 px on. Widths of 96 and 54 give x 14 and 118, the last
    // chip ends at 172, and the preview is 172 + 14 = 186 wide.
    float at = CHIP_START;
    float right = CHIP_START;
    for (int i = 0; i < count; i++) {
        // The chip places are stored in the dialog even when the caller passes no output pointers.
        // They are worked out anew on each call because typing changes the widths.
        dialog.chip_x[i] = at;
        dialog.chip_w[i] = chip_width(dialog, i);
        right = at + dialog.chip_w[i];
        at = right + CHIP_GAP;
    }
    float width = right + PREVIEW_RIGHT;
    float left = (static_cast<float>(editor->window_w) - ZT_BLOCK_DIALOG_W) / 2;
    float top = (static_cast<float>(editor->window_h) - ZT_BLOCK_DIALOG_H) / 2;
    // Centres the preview on the panel. A preview wider than the panel gets an x left of the
    // panel's edge and sticks out equally on both sides.
    if (x != nullptr) *x = left + (ZT_BLOCK_DIALOG_W - width) / 2;
    if (y != nullptr) *y = top + ZT_BLOCK_DIALOG_PREVIEW_TOP;
    if (w != nullptr) *w = width;
    if (h != nullptr) *h = ZT_BLOCK_DIALOG_PREVIEW_H;
}

// --- clicks and part moves ------------------------------------------------------------

bool zt_userblock_dialog_pointer(zt_editor* editor, float x, float y) {
    // Answers true for every press while the dialog is open, including presses outside the panel,
    // so none of them is passed on as unhandled.
    if (editor == nullptr || !editor->block_dialog.open) return false;
    zt_block_dialog& dialog = editor->block_dialog;
    dialog_geometry g = geometry_of(editor);
    // Chips come first: a preview with many parts is wider than the panel, and
    // a click on a chip shown beside the panel must not close the dialog and
    // lose the edits.
    int count = part_count_of(dialog);
    for (int i = 0; i < count; i++) {
        // The close button wins over a chip that lies beneath it, so a very wide preview cannot
        // block the way out.
        if (!chip_rect(dialog, g.preview, i).holds(x, y) || g.close.holds(x, y)) continue;
        dialog.current = dialog.selected = i;
        dialog.editing = 1;
        return true;
    }
    // A press outside the panel counts as cancelling, and the edits are dropped without being
    // saved.
    if (!g.panel.holds(x, y) || g.close.holds(x, y)) {
        close_dialog(dialog);
        return true;
    }
    // The part buttons are drawn only while there is a current part, so their places are ignored
    // otherwise.
    if (has_current(dialog)) {
        if (g.remove.holds(x, y)) {
            delete_current(dialog);
            return true;
        }
        if (g.move_left.holds(x, y) || g.move_right.holds(x, y)) {
            zt_userblock_dialog_move_part(editor, g.move_left.holds(x, y) ? -1 : 1);
            return true;
        }
    }
    for (int k = 0; k < CARD_COUNT; k++) {
        if (!g.cards[k].holds(x, y)) continue;
        add_part(editor, dialog, CARD_KINDS[k]);
        return true;
    }
    for (int j = 0; j < ZT_USER_BLOCK_COLORS; j++) {
        if (!g.swatches[j].holds(x, y)) continue;
        // Choosing a colour leaves the selection and editing alone, so typing can go on in the
        // same chip.
        dialog.color = j;
        return true;
    }
    if (g.ok.holds(x, y)) {
        zt_userblock_save_dialog(editor);
        return true;
    }
    if (g.cancel.holds(x, y)) {
        close_dialog(dialog);
        return true;
    }
    // A press on empty panel space ends typing and removes the outline, but keeps `current`: the
    // part buttons stay and still act on the last chip.
    dialog.selected = -1;
    dialog.editing = 0;
    return true;
}

// Swaps the current part with the one `offset` places away; the dialog's buttons pass -1 or 1.
// With name, input and label, and the label current, -1 gives name, label and input, with
// `current` going from 2 to 1.
void zt_userblock_dialog_move_part(zt_editor* editor, int offset) {
    if (editor == nullptr) return;
    zt_block_dialog& dialog = editor->block_dialog;
    int count = part_count_of(dialog);
    int b = dialog.current;
    int a = b + offset;
    // Covers a missing current part as well as a move past either end; the order then stays as it
    // is.
    if (b < 0 || b >= count || a < 0 || a >= count) return;
    // A full dialog keeps its name part where it is, so the 16 stored parts survive the save.
    if (count == ZT_DIALOG_PARTS && (dialog.parts[a].kind == ZT_PART_NAME || dialog.parts[b].kind == ZT_PART_NAME)) {
        return;
    }
    std::swap(dialog.parts[a], dialog.parts[b]);
    dialog.current = a;
    // The selection follows its part and not its slot, whichever of the two swapped parts it was
    // on. Otherwise typing would carry on in the other part.
    if (dialog.selected == b) {
        dialog.selected = a;
    } else if (dialog.selected == a) {
        dialog.selected = b;
    }
}

// --- keys and typed text ----------------------------------------------------------------

bool zt_userblock_dialog_key(zt_editor* editor, int key, bool ctrl) {
    // Does not test whether the dialog is open, so that is up to the caller.
    if (editor == nullptr) return false;
    // The key table is asked first, so the keys that cancel and confirm never reach the text
    // field.
    switch (zt_key_action_at(zt_key_where::block_dialog, key, ctrl)) {
        case zt_key_action::cancel: editor->block_dialog.open = 0; return true;
        case zt_key_action::confirm: zt_userblock_save_dialog(editor); return true;
        default: break;
    }
    int capacity = 0;
    char* field = dialog_field(editor, &capacity);
    if (field != nullptr) zt_textfield_key(editor, field, capacity, key, false);
    // Keys the field has no use for, or pressed with no field focused, still count as handled.
    return true;
}

bool zt_userblock_dialog_text(zt_editor* editor, const char* text) {
    if (editor == nullptr) return false;
    int capacity = 0;
    char* field = dialog_field(editor, &capacity);
    // Unlike the keys, typed text is reported as not handled when no field is focused.
    if (field == nullptr) return false;
    zt_textfield_insert(editor, field, capacity, text, false);
    return true;
}

// --- drawing ----------------------------------------------------------------------

void zt_userblock_dialog_draw(zt_editor* editor, zt_draw_list* list) {
    const zt_theme& theme = zt_theme_of(editor);
    if (editor == nullptr || list == nullptr || !editor->block_dialog.open) return;
    const zt_widgets_table* ui = zt_widgets();
    if (ui->round_rect == nullptr || ui->text_width == nullptr) return;
    zt_block_dialog& dialog = editor->block_dialog;
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    // Also refreshes the stored chip places that `chip_rect` reads below, so this must come before
    // the chips are drawn.
    dialog_geometry g = geometry_of(editor);
    const rect& p = g.panel;
    float fill[4];
    zt_userblock_color(editor, dialog.color, fill);
    // One darker shade of the block's colour serves the preview's outline, the header icon and the
    // "Cancelar" button, so all three follow the chosen swatch.
    zt_widget_color dark = ui->shade(fill[0], fill[1], fill[2], 1, SHADE_DARK);
    const float outline[4] = {dark.r, dark.g, dark.b, 1};
    const char* title = dialog.edited >= 0 ? "Editar Bloco" : "Criar um Bloco";

    // 1. Scrim, shadow and panel.
    const zt_widget_color& scrim = theme.dialog_scrim;
    ui->fill_rect(list, 0, 0, static_cast<float>(editor->window_w), static_cast<float>(editor->window_h), scrim.r,
                  scrim.g, scrim.b, scrim.a);
    ui->shadow(list, p.x, p.y, p.w, p.h, 30, 3);
    ui->round_rect(list, p.x, p.y, p.w, p.h, 30, theme.surface.r, theme.surface.g, theme.surface.b, theme.surface.a);
    // This node stays open until the end of the function, so what is added in between becomes part
    // of the dialog. Each open needs its close, also for the preview's node nested inside it.
    zt_a11y_open_node(tree, ZT_ROLE_DIALOG, title, p.x, p.y, p.w, p.h);

    // 2. Header and the close button.
    ui->icon(list, p.x + 36, p.y + 34, ICON_BLOCK, 24, dark.r, dark.g, dark.b, 1, 0);
    ui->text_styled(list, p.x + 60, p.y + 34, title, theme.dialog_text.r, theme.dialog_text.g, theme.dialog_text.b, 1,
                    24, ZT_DRAW_STYLE_REGULAR);
    // The icon sits 6 px left of the middle of its 44 px press area, which puts its centre 28 px
    // from the panel's right edge while the area still reaches the corner.
    float close_cx = g.close.x + g.close.w / 2 - 6;
    float close_cy = p.y + 34;
    if (hovered(editor, g.close))
        ui->circle(list, close_cx, close_cy, 18, theme.dialog_text.r, theme.dialog_text.g, theme.dialog_text.b,
                   theme.hover_alpha);
    ui->icon(list, close_cx, close_cy, ICON_CLOSE, 24, theme.dialog_text.r, theme.dialog_text.g, theme.dialog_text.b, 1,
             0);
    add_button(tree, "Fechar", g.close);

    // 3. The preview and its chips.
    const rect& v = g.preview;
    zt_blockdraw_command_shape(list, v.x, v.y, v.w, v.h, v.x + 12, fill, outline);
    zt_a11y_open_node(tree, ZT_ROLE_BLOCK, "Protótipo", v.x, v.y, v.w, v.h);
    int count = part_count_of(dialog);
    for (int i = 0; i < count; i++) {
        rect r = chip_rect(dialog, v, i);
        draw_chip(editor, list, r, i, fill);
        // The editing state follows `selected`, while the selected state below follows `current`.
        // After a press on empty space a chip can thus be reported as selected without being
        // edited.
        bool editing = dialog.editing && i == dialog.selected;
        int node = zt_a11y_add_text_field(editor, part_a11y_name(dialog.parts[i].kind), shown_text(dialog, i),
                                          editing, r.x, r.y, r.w, r.h);
        if (i == dialog.current) zt_a11y_add_states(tree, node, ZT_A11Y_SELECTED);
    }
    zt_a11y_close_node(tree);

    // 4. The part buttons.
    if (has_current(dialog)) {
        draw_round_tool(editor, list, g.move_left, ICON_LEFT);
        draw_round_tool(editor, list, g.remove, ICON_DELETE);
        draw_round_tool(editor, list, g.move_right, ICON_RIGHT);
        add_button(tree, "Mover para a esquerda", g.move_left);
        add_button(tree, "Mover para a direita", g.move_right);
        add_button(tree, "Apagar a parte", g.remove);
    }

    // 5. The add cards.
    for (int k = 0; k < CARD_COUNT; k++) {
        draw_card(editor, list, g.cards[k], k, fill);
        add_button(tree, CARDS[k].a11y, g.cards[k]);
    }

    // 6. Colours and the closing buttons.
    for (int j = 0; j < ZT_USER_BLOCK_COLORS; j++) {
        const rect& s = g.swatches[j];
        float c[4];
        zt_userblock_color(editor, j, c);
        ui->circle(list, s.x + s.w / 2, s.y + s.h / 2, s.w / 2, c[0], c[1], c[2], 1);
        if (j == dialog.color)
            ui->icon(list, s.x + s.w / 2, s.y + s.h / 2, ICON_CHECK, 16, theme.on_accent.r, theme.on_accent.g,
                     theme.on_accent.b, theme.on_accent.a, 0);
        char name[16];
        // Colours are named from 1 although their index starts at 0: swatch 0 is "Cor 1".
        std::snprintf(name, sizeof name, "Cor %d", j + 1);
        int node = zt_a11y_add_node(tree, ZT_ROLE_OPTION, name, s.x, s.y, s.w, s.h);
        zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
        if (j == dialog.color) zt_a11y_set_states(tree, node, ZT_A11Y_CHECKED);
    }
    zt_ui_draw_button(list, ZT_BUTTON_TEXT, "Cancelar", g.cancel.x, g.cancel.y, g.cancel.w, g.cancel.h, 0, dark,
                      hovered(editor, g.cancel), theme);
    zt_ui_draw_button(list, ZT_BUTTON_FILLED, "OK", g.ok.x, g.ok.y, g.ok.w, g.ok.h, 0, {fill[0], fill[1], fill[2], 1},
                      hovered(editor, g.ok), theme);
    add_button(tree, "Cancelar", g.cancel);
    add_button(tree, "OK", g.ok);
    zt_a11y_close_node(tree);
}

// --- the definition tab bar -------------------------------------------------------------

void zt_userblock_toolbar_layout(const zt_editor* editor, zt_rect* bar, zt_rect* edit, zt_rect* save) {
    // Places are counted from the scripts panel's right edge. For an area at x 0 and 1000 wide,
    // the bar covers 550 to 990, "Salvar" 902 to 980 and "Editar" 806 to 894. In a panel narrower
    // than 450 px the bar starts left of the panel.
    const zt_rect& area = editor->panel_rects[ZT_PANEL_SCRIPTS];
    *bar = zt_rect{area.x + area.w - 450, area.y + 50, 440, 44};
    *save = zt_rect{bar->x + 352, bar->y + 6, 78, 32};
    *edit = zt_rect{save->x - 96, bar->y + 6, 88, 32};
}

void zt_userblock_draw_toolbar(zt_editor* editor, zt_draw_list* list) {
    const zt_theme& theme = zt_theme_of(editor);
    if (editor == nullptr || list == nullptr) return;
    const zt_widgets_table* ui = zt_widgets();
    if (ui->round_rect == nullptr || ui->text_width == nullptr) return;
    zt_tab* tab = zt_editor_current_tab(editor);
    // The bar belongs to definition tabs; on any other tab nothing is drawn and no accessibility
    // nodes are added.
    if (tab == nullptr || !tab->definition) return;
    zt_rect bar_rect{};
    zt_rect edit_rect{};
    zt_rect save_rect{};
    zt_userblock_toolbar_layout(editor, &bar_rect, &edit_rect, &save_rect);
    // Copies the shared rectangles into the local type, which is what `hovered` and `add_button`
    // take.
    const rect bar = {bar_rect.x, bar_rect.y, bar_rect.w, bar_rect.h};
    const rect save = {save_rect.x, save_rect.y, save_rect.w, save_rect.h};
    const rect edit = {edit_rect.x, edit_rect.y, edit_rect.w, edit_rect.h};
    const zt_user_block* definition = tab_definition(editor);
    float fill[4];
    // Without a definition to read from, the colour comes from the tab itself.
    zt_userblock_color(editor, definition != nullptr ? definition->color : tab->color_index, fill);
    // The title comes from the editor's `definition_name` rather than the definition, with "Novo
    // bloco" standing in while that is empty.
    const char* title = editor->definition_name[0] != '\0' ? editor->definition_name : "Novo bloco";

    ui->shadow(list, bar.x, bar.y, bar.w, bar.h, 16, 2);
    ui->round_rect(list, bar.x, bar.y, bar.w, bar.h, 16, theme.surface.r, theme.surface.g, theme.surface.b,
                   theme.surface.a);
    float cy = bar.y + bar.h / 2;
    ui->circle(list, bar.x + 24, cy, 12, fill[0], fill[1], fill[2], 1);
    ui->icon(list, bar.x + 24, cy, ICON_BLOCK, 16, theme.on_accent.r, theme.on_accent.g, theme.on_accent.b,
             theme.on_accent.a, 0);
    ui->text_styled(list, bar.x + 46, cy, title, theme.dialog_text.r, theme.dialog_text.g, theme.dialog_text.b, 1, 14,
                    ZT_DRAW_STYLE_MEDIUM);
    zt_widget_color color = {fill[0], fill[1], fill[2], 1};
    zt_ui_draw_button(list, ZT_BUTTON_TONAL, "Editar", edit.x, edit.y, edit.w, edit.h, ICON_EDIT, color,
                      hovered(editor, edit), theme);
    zt_ui_draw_button(list, ZT_BUTTON_FILLED, "Salvar", save.x, save.y, save.w, save.h, 0, color, hovered(editor, save),
                      theme);

    zt_a11y_tree* tree = zt_editor_a11y(editor);
    // Groups the two buttons under a toolbar node with the same title as the one drawn, closed
    // again once both are added.
    zt_a11y_open_node(tree, ZT_ROLE_TOOLBAR, title, bar.x, bar.y, bar.w, bar.h);
    add_button(tree, "Editar bloco", edit);
    add_button(tree, "Salvar", save);
    zt_a11y_close_node(tree);
}

}  // extern "C"
