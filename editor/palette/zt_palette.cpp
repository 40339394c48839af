// The block palette: categories formed from libraries and type-id prefixes,
// the hiding rules, sample blocks and their rows, colours, dragging a block
// out, the eased scrolls and the drawing of the "Blocos" panel.
//
// Sections: categories; hiding; colours; rows and rebuild; dragging out;
// scrolling; drawing.
#include "zt_palette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "zt_a11y.h"
#include "zt_a11y_blocks.h"
#include "zt_blockdraw.h"
#include "zt_canvas.h"
#include "zt_eblock.h"
#include "zt_eblock_layout.h"
#include "zt_editor_internal.h"
#include "zt_library.h"
#include "zt_panel.h"
#include "zt_runtime.h"
#include "zt_textfit.h"
#include "zt_theme.h"
#include "zt_type.h"
#include "zt_userblock.h"
#include "zt_utf8.h"
#include "zt_variables.h"
#include "zt_widgets.h"

namespace {

// Types whose ids begin with "User." or "Port." share the "Meus Blocos" category whatever library
// owns them. The prefixes carry their dot, so an id such as "Users" does not match.
constexpr std::string_view USER_PREFIX = "User.";
constexpr std::string_view PORT_PREFIX = "Port.";
constexpr std::string_view PORT_IN = "Port.In";
constexpr const char* USER_CATEGORY = "Meus Blocos";

// These heights are in list units, measured from the list's top before scrolling.
// zt_palette_rebuild adds them up row by row, so the drawing, the hit test and the accessibility
// nodes all read the stored row positions and need no layout of their own.
constexpr float FIRST_ROW_Y = 8.0f;
constexpr float HEADER_ROW = 34.0f;
constexpr float BUTTON_ROW = 42.0f;
constexpr float BLOCK_ROW_GAP = 14.0f;
constexpr float CATEGORY_GAP = 10.0f;
constexpr float SAMPLE_X = 12.0f;
constexpr float SAMPLE_RIGHT = 8.0f;  // kept free between a sample block and the list's right edge
constexpr float WHEEL_STEP = 48.0f;
// Bounds of a category row's height. At the lower bound the rows stop shrinking and the column
// scrolls instead; at the upper one a short list of categories leaves the column's lower part
// empty.
constexpr float ROW_MIN = 44.0f;
constexpr float ROW_MAX = 58.0f;
// Room for a category's label under its pill: the column less a margin each side.
constexpr float LABEL_ROOM = ZT_PALETTE_COLUMN - 4.0f;
// The drawn label is taken as this much wider than measured.
constexpr float LABEL_SPREAD = 1.04f;
constexpr float LABEL_SIZE_STEP = 1.0f;      // a label too wide tries the next whole size down
constexpr float LABEL_LEADING = 1.5f;        // a line's height is its size and this
constexpr float LABEL_GAP = 4.0f;            // between the pill and a one-line label
constexpr float LABEL_GAP_TWO_LINES = 2.0f;  // and a two-line one
constexpr float LABEL_ROW_MARGIN = 2.0f;     // left free in a column row, top and bottom together
constexpr float DOT_INSET = 1.5f;            // the least room between a category's dot and its pill's edge
constexpr float TIP_SIZE = 13.0f;            // the tip that shows a cut category name whole
constexpr float TIP_H = 26.0f;
constexpr float TIP_PAD = 10.0f;

constexpr int ICON_ADD = 0xE145;
constexpr int ICON_EXTENSION = 0xE03C;
// Bounds the walk up the accessibility tree in zt_a11y_scroll_role, which therefore ends even if
// the parent links formed a loop.
constexpr int MAX_ANCESTORS = 256;

void copy_rgba(float* out, const float* in) { std::memcpy(out, in, sizeof(float) * 4); }
void copy_rgba(float* out, const zt_widget_color& in) { copy_rgba(out, zt_theme_rgba_of(in).v); }

// Takes the shade from the installed table when it has that slot. Otherwise it multiplies the
// three colour channels and keeps alpha: 0.5 at factor 0.8 becomes 0.4, and a half transparent
// colour stays half transparent.
void shade_into(float* out, const float* in, float factor) {
    zt_widgets_table* widgets = zt_widgets();
    if (widgets->shade != nullptr) {
        zt_widget_color c = widgets->shade(in[0], in[1], in[2], in[3], factor);
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
        out[3] = c.a;
        return;
    }
    out[0] = in[0] * factor;
    out[1] = in[1] * factor;
    out[2] = in[2] * factor;
    out[3] = in[3];
}

// The text before the first '.', at most 31 bytes.
void type_prefix(const char* name, char* out, size_t size) {
    // A name without a dot is its own prefix, since find then gives npos and substr keeps
    // everything: "Math.Add" and "Math" both give "Math". The length is the smaller of the
    // caller's buffer and a category name, less one byte for the terminator written below.
    std::string_view view = name;
    std::string_view prefix = view.substr(0, view.find('.'));
    size_t n = zt_utf8_fit(prefix.data(), prefix.size(), std::min<size_t>(size - 1, ZT_PALETTE_NAME_SIZE - 1));
    std::memcpy(out, prefix.data(), n);
    out[n] = '\0';
}

zt_tab* current_tab(zt_editor* editor) { return zt_editor_current_tab(editor); }

// The test to make before using a row's block index. Header and button rows carry -1, which the
// range check refuses, and a slot that is no longer in use is refused too.
bool is_live(const zt_block_store* store, int i) {
    return store != nullptr && store->blocks != nullptr && i >= 0 && i < store->slot_count && store->blocks[i].in_use;
}

// --- drawing helpers -------------------------------------------------------

constexpr auto& fill_rect = zt_blockdraw_fill_rect;
constexpr auto& round_rect = zt_blockdraw_round_rect;

// Like the text helper below, this works with an empty widgets table: it draws straight on the
// draw list when the slot is not installed.
void circle(zt_draw_list* list, float cx, float cy, float r, const float* c) {
    zt_widgets_table* widgets = zt_widgets();
    if (widgets->circle != nullptr) widgets->circle(list, cx, cy, r, c[0], c[1], c[2], c[3]);
    else zt_draw_circle(list, cx, cy, r, c[0], c[1], c[2], c[3]);
}

// cy is the text's middle, not its baseline. The two widget slots take it as it is, while the
// direct call needs a lower y: at size 14 the text is placed 0.36 x 14 = 5.04 below cy. The plain
// text slot has no style parameter, so the style is dropped there.
void text(zt_draw_list* list, float x, float cy, const char* s, const float* c, float size, int style) {
    if (s == nullptr || s[0] == '\0') return;
    zt_widgets_table* widgets = zt_widgets();
    if (widgets->text_styled != nullptr) widgets->text_styled(list, x, cy, s, c[0], c[1], c[2], c[3], size, style);
    else if (widgets->text != nullptr) widgets->text(list, x, cy, s, c[0], c[1], c[2], c[3], size);
    else zt_draw_text_styled(list, x, cy + 0.36f * size, s, size, style, c[0], c[1], c[2], c[3]);
}

// Icons have no fallback: with an empty slot nothing is drawn, and callers need no test of their
// own.
void icon(zt_draw_list* list, float cx, float cy, int code, float size, const float* c) {
    zt_widgets_table* widgets = zt_widgets();
    if (widgets->icon != nullptr) widgets->icon(list, cx, cy, code, size, c[0], c[1], c[2], c[3], 0);
}

float text_width(const char* s, float size) {
    return zt_layout_text_width(s, static_cast<int>(std::strlen(s)), size);
}

// The left and top edges belong to the rectangle, the right and bottom ones do not, so a point on
// the border between two adjoining rows falls in just one of them.
bool hit(float px, float py, float x, float y, float w, float h) {
    return px >= x && px < x + w && py >= y && py < y + h;
}


// What the rows take beyond the visible column, or 0 when they fit. With 12 categories and 400
// visible, the even share of 33.3 is raised to 44, the rows take 528 and the column scrolls by up
// to 128.
float column_max_scroll(const zt_editor* editor) {
    const zt_rect& p = editor->panel_rects[ZT_PANEL_PALETTE];
    float visible = p.h - ZT_PANEL_HEADER - ZT_PALETTE_EXTENSION;
    return std::max(static_cast<float>(editor->palette_category_count) * zt_palette_column_row_height(editor) - visible, 0.0f);
}

// The list may scroll until only the last 60 of its content remain at the top, whatever the
// panel's height: content of 900 scrolls to 840. Content of 60 or less does not scroll.
float list_max_scroll(const zt_editor* editor) { return std::max(editor->palette_content_height - 60.0f, 0.0f); }

float column_visible(const zt_editor* editor) {
    return editor->panel_rects[ZT_PANEL_PALETTE].h - ZT_PANEL_HEADER - ZT_PALETTE_EXTENSION;
}

// Moves a scroll value to a target, at once or over time. With reduced motion the value is set
// here and any running tween ends, as it would otherwise go on overwriting the value. In the other
// case only the tween is recorded, and the value changes when zt_palette_advance_scroll runs.
void ease_to(zt_editor* editor, zt_tween* tween, float* value, float target) {
    if (editor->reduce_motion) {
        *value = target;
        tween->active = 0;
        return;
    }
    // Starting from the value as it stands, even in the middle of an earlier tween, keeps a new
    // target from making the view jump.
    tween->from = *value;
    tween->to = target;
    // A frame clock of 0 is stored as 1, so a running tween never has a start of 0.
    tween->start = editor->frame_clock_ms != 0 ? editor->frame_clock_ms : 1;
    tween->active = 1;
}

// When the selected category changes (the list scrolled, a category was
// chosen), the column scrolls the least that shows its whole row; a column the
// user scrolled stays where it is while the selection does not change.
void follow_selection(zt_editor* editor, int selected, float rh) {
    // Without this test each draw would pull the column back to the selected row and undo the
    // user's own scrolling. The new selection is stored before the -1 check, so losing the
    // selection is remembered too.
    if (selected == editor->palette_column_selected) return;
    editor->palette_column_selected = selected;
    if (selected < 0) return;
    zt_tween& tween = editor->palette_column_tween;
    // Measured from where the column is heading, not from where it is, so a second change during a
    // tween builds on the first one's end position.
    const float from = tween.active ? tween.to : editor->palette_column_scroll;
    const float top = rh * static_cast<float>(selected);
    const float visible = column_visible(editor);
    float target = from;
    // A row above the view is aligned with its top, a row below with its bottom. With rows of 44,
    // a visible height of 300 and no scroll, selecting row 8 gives 8 x 44 + 44 - 300 = 96; row 3
    // ends at 176 and moves nothing.
    if (top < from) target = top;
    else if (top + rh > from + visible) target = top + rh - visible;
    target = std::clamp(target, 0.0f, column_max_scroll(editor));
    // An unchanged target starts nothing, so a tween already on its way there is not restarted.
    if (target != from) ease_to(editor, &tween, &editor->palette_column_scroll, target);
}

// A text of a scaled sample: the font's glyphs round to whole pixels, so a
// smaller size may draw wider than its share of the full size's width; it
// steps down a whole size at a time until it keeps within that share, so a
// label never runs under the input after it.
void fit_scaled_text(zt_draw_command& c, float scale) {
    // The length is bounded by the payload array, so a text that fills it without a terminator is
    // not read past its end.
    const int length = static_cast<int>(strnlen(c.payload.text, sizeof c.payload.text));
    // c.size has already been scaled, so dividing by the scale gives back the full size. At scale
    // 0.8 a size of 12 stands for 15, and the room is the width at 15 times 0.8.
    const float room = zt_layout_text_width(c.payload.text, length, c.size / scale) * scale;
    // The size is tested before it is lowered, so it never steps below ZT_PALETTE_SAMPLE_MIN_TEXT,
    // even if the text is then still wider than its room.
    while (c.size - 1.0f >= ZT_PALETTE_SAMPLE_MIN_TEXT && zt_layout_text_width(c.payload.text, length, c.size) > room) {
        c.size -= 1.0f;
    }
}

// A sample block drawn from command `start` on, scaled about its top-left
// (ox, oy) with the clips of its previews.
void scale_sample(zt_draw_list* list, int start, float ox, float oy, float scale) {
    // This has to come first, because fit_scaled_text expects sizes that are already scaled.
    // Commands before start belong to the rest of the panel and stay as they are.
    zt_blockdraw_scale(list, start, ox, oy, scale);
    for (int i = start; i < list->count; i++) {
        zt_draw_command& c = list->commands[i];
        if (c.kind == ZT_DRAW_TEXT) fit_scaled_text(c, scale);
        if (c.kind != ZT_DRAW_SET_CLIP) continue;
        // The clip moves about the same corner as the shapes. With ox 100 and scale 0.5, a clip at
        // 140 that is 60 wide lands at 120 and is 30 wide.
        c.x = ox + scale * (c.x - ox);
        c.y = oy + scale * (c.y - oy);
        c.w *= scale;
        c.h *= scale;
    }
}

// The list's nodes: "Paleta", a group per category holding its rows; rows
// outside the list are marked out of view.
void list_nodes(zt_editor* editor, float x, float y, float w, float h) {
    // With accessibility off the function leaves before it opens a node, so the opens and closes
    // below stay paired.
    zt_a11y_tree* tree = editor->a11y_enabled ? editor->a11y : nullptr;
    if (tree == nullptr) return;
    float list_x = x + ZT_PALETTE_COLUMN;
    float list_top = y + ZT_PANEL_HEADER;
    float origin_y = list_top - editor->palette_scroll;
    int list_node = zt_a11y_open_node(tree, ZT_ROLE_LIST, "Paleta", list_x, list_top, w - ZT_PALETTE_COLUMN,
                                      h - ZT_PANEL_HEADER);
    zt_a11y_set_actions(tree, list_node, ZT_A11Y_DROP);
    bool group_open = false;
    // A row that only touches the list's edge counts as outside. Such rows still get their nodes
    // and are only marked.
    auto outside = [&](float top, float height) { return top + height <= list_top || top >= y + h; };
    for (int r = 0; r < editor->palette_row_count; r++) {
        const zt_palette_row& row = editor->palette_rows[r];
        float top = origin_y + row.y;
        if (row.kind == ZT_PALETTE_ROW_HEADER) {
            // Groups have no end row of their own: the next header closes the group before it, and
            // the last one is closed after the loop.
            if (group_open) zt_a11y_close_node(tree);
            int c = row.category;
            // A group reaches down to the next category's header, the last one to the end of the
            // content, so its height covers the sample rows and the gap below them.
            float end = c + 1 < editor->palette_category_count ? editor->palette_categories[c + 1].y
                                                              : editor->palette_content_height;
            float height = end - row.y;
            int group = zt_a11y_open_node(tree, ZT_ROLE_GROUP, editor->palette_categories[c].name, list_x, top,
                                          w - ZT_PALETTE_COLUMN, height);
            if (outside(top, height)) zt_a11y_set_states(tree, group, ZT_A11Y_OUT_OF_VIEW);
            group_open = true;
        } else if (row.kind == ZT_PALETTE_ROW_MAKE_BLOCK) {
            const zt_rect b = zt_palette_make_block_rect(editor, &row);
            int button = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Criar um Bloco", b.x, b.y, b.w, b.h);
            zt_a11y_set_actions(tree, button, ZT_A11Y_ACTIVATE);
            if (outside(top, row.height)) zt_a11y_set_states(tree, button, ZT_A11Y_OUT_OF_VIEW);
        } else if (row.kind == ZT_PALETTE_ROW_BLOCK) {
            // The node count before the block is added is the index its first node will get. It is
            // kept for the scaling and the marking below.
            int node = zt_a11y_node_count(tree);
            zt_a11y_add_block_nodes(editor, &editor->palette_store.store, row.block, list_x, origin_y,
                                    ZT_A11Y_ACTIVATE | ZT_A11Y_DRAG);
            const float scale = zt_palette_sample_scale(editor, &row);
            // The nodes are laid out at the block's full size, so a sample drawn smaller needs
            // them shrunk about the same corner that zt_palette_draw uses, or they would not match
            // the picture.
            if (scale < 1) zt_a11y_scale_nodes(tree, node, list_x + SAMPLE_X, top, scale);
            if (outside(top, row.height)) zt_a11y_add_states(tree, node, ZT_A11Y_OUT_OF_VIEW);
        }
    }
    if (group_open) zt_a11y_close_node(tree);
    zt_a11y_close_node(tree);
}

// The category column's nodes: "Categorias" and a tab per category.
void column_nodes(zt_editor* editor, float x, float top, float h, float rh, int selected) {
    zt_a11y_tree* tree = editor->a11y_enabled ? editor->a11y : nullptr;
    if (tree == nullptr) return;
    // top already lies below the panel header while h is the whole panel's height, so the header
    // is taken off again here. The tabs end above the extension button.
    float bottom = top + h - ZT_PANEL_HEADER - ZT_PALETTE_EXTENSION;
    zt_a11y_open_node(tree, ZT_ROLE_TAB_LIST, "Categorias", x, top, ZT_PALETTE_COLUMN, bottom - top);
    for (int c = 0; c < std::clamp(editor->palette_category_count, 0, ZT_PALETTE_MAX_CATEGORIES); c++) {
        float t = top + rh * static_cast<float>(c) - editor->palette_column_scroll;
        int node = zt_a11y_add_node(tree, ZT_ROLE_TAB, editor->palette_categories[c].name, x, t, ZT_PALETTE_COLUMN, rh);
        zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
        int states = c == selected ? ZT_A11Y_SELECTED : 0;
        if (t + rh <= top || t >= bottom) states |= ZT_A11Y_OUT_OF_VIEW;
        zt_a11y_set_states(tree, node, states);
    }
    zt_a11y_close_node(tree);
}

// A category name the column cuts, whole in a dark tip beside its row.
void draw_category_tip(zt_editor* editor, zt_draw_list* list, const char* name, float left, float row_top, float rh) {
    // The tip appears only when the round_rect slot is installed. Without it neither the tip nor
    // its tooltip node is made.
    zt_widgets_table* widgets = zt_widgets();
    if (widgets->round_rect == nullptr) return;
    // The measured width is enlarged as for the column's labels, then padded on both sides: a name
    // of 100 gives 104 + 20 = 124.
    const float w = text_width(name, TIP_SIZE) * LABEL_SPREAD + 2 * TIP_PAD;
    const float top = row_top + (rh - TIP_H) / 2;
    const zt_theme& theme = zt_theme_of(editor);
    round_rect(list, left + 4, top, w, TIP_H, 6, zt_theme_rgba_of(theme.category_tip).v);
    text(list, left + 4 + TIP_PAD, top + TIP_H / 2, name, zt_theme_rgba_of(theme.name_tip_text).v, TIP_SIZE,
         ZT_DRAW_STYLE_REGULAR);
    zt_a11y_tree* tree = editor->a11y_enabled ? editor->a11y : nullptr;
    zt_a11y_add_node(tree, ZT_ROLE_TOOLTIP, name, left + 4, top, w, TIP_H);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Categories
// ---------------------------------------------------------------------------

}  // extern "C"

namespace {

// Finds a type's category in three steps: the user and port prefixes, the owning library compared
// by pointer, then the prefix of the id. A type whose library has no category thus falls through
// to the prefix search. It reads the category table as filled so far, which zt_palette_rebuild
// relies on while building it. -1 means no category.
int zt_palette_category_of(zt_editor* editor, const zt_block_type* type) {
    if (editor == nullptr || type == nullptr || type->name == nullptr) return -1;
    std::string_view name = type->name;
    if (name.starts_with(USER_PREFIX) || name.starts_with(PORT_PREFIX)) return editor->palette_user_category;
    int count = std::clamp(editor->palette_category_count, 0, ZT_PALETTE_MAX_CATEGORIES);
    const zt_block* owner = type->library;
    if (owner != nullptr && owner->kind == ZT_KIND_LIBRARY) {
        for (int c = 0; c < count; c++) {
            if (editor->palette_categories[c].owner == owner) return c;
        }
    }
    char prefix[ZT_PALETTE_NAME_SIZE];
    type_prefix(type->name, prefix, sizeof prefix);
    for (int c = 0; c < count; c++) {
        // Library categories and "Meus Blocos" have an empty prefix and are passed over here, so a
        // type is not matched to them by name.
        const char* own = editor->palette_categories[c].prefix;
        if (own[0] != '\0' && std::strcmp(own, prefix) == 0) return c;
    }
    return -1;
}

}  // namespace

extern "C" {

// Gives -1 both for an id the runtime does not know and for a type without a category, so a caller
// cannot tell the two apart.
int zt_palette_category_of_name(zt_editor* editor, const char* type_id) {
    if (editor == nullptr || type_id == nullptr) return -1;
    zt_block_type* type = zt_type_find(editor->runtime, type_id);
    return type != nullptr ? zt_palette_category_of(editor, type) : -1;
}

// ---------------------------------------------------------------------------
// Hiding
// ---------------------------------------------------------------------------

bool zt_palette_hides_type(zt_editor* editor, const zt_block_type* type) {
    // The answer depends on the current tab as well as on the type, so rows built for one tab may
    // be wrong for another until zt_palette_rebuild runs again.
    if (zt_eblock_type_hidden(type)) return true;
    std::string_view name = type->name;
    zt_tab* tab = current_tab(editor);
    bool definition = tab != nullptr && tab->definition;
    // Port.In is offered only in a definition's own tab. The other port types also appear in a tab
    // whose store holds a define block. With no current tab every port type is hidden.
    if (name == PORT_IN) return !definition;
    if (name.starts_with(PORT_PREFIX)) return !(definition || (tab != nullptr && zt_eblock_store_has_define(&tab->store)));
    return false;
}

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------

void zt_palette_block_colors(zt_editor* editor, const zt_block_type* type, float* fill, float* outline) {
    const zt_theme& theme = zt_theme_of(editor);
    if (fill == nullptr || outline == nullptr) return;
    // A block without a type gets the theme's colour for it, and an outline derived from that
    // fill.
    if (type == nullptr || type->name == nullptr) {
        copy_rgba(fill, theme.untyped_block);
        shade_into(outline, fill, 0.75f);
        return;
    }
    std::string_view name = type->name;
    // The length test leaves out a bare "User.", which names no definition. For "User.Jump" the
    // lookup gets "Jump"; when no definition is found the block takes the colour of group 0. These
    // blocks do not use the colours of their category.
    if (name.starts_with(USER_PREFIX) && name.size() > USER_PREFIX.size()) {
        const zt_user_block* definition = zt_userblock_find(editor, type->name + USER_PREFIX.size());
        zt_canvas_group_color(editor, definition != nullptr ? definition->color : 0, fill);
        shade_into(outline, fill, 0.8f);
        return;
    }
    int c = zt_palette_category_of(editor, type);
    if (c >= 0) {
        copy_rgba(fill, editor->palette_categories[c].fill);
        copy_rgba(outline, editor->palette_categories[c].outline);
    } else {
        copy_rgba(fill, theme.library_block_fill);
        copy_rgba(outline, theme.library_block_outline);
    }
    // Port.In sits in the same category as the other port types and is set apart by a darker shade
    // of its colours. The results pass through f and o, so shade_into is not given one array as
    // both input and output.
    if (name == PORT_IN) {
        float f[4];
        float o[4];
        shade_into(f, fill, 0.82f);
        shade_into(o, outline, 0.82f);
        copy_rgba(fill, f);
        copy_rgba(outline, o);
    }
}

// ---------------------------------------------------------------------------
// Rows and rebuild
// ---------------------------------------------------------------------------

}  // extern "C"

namespace {

// Appends a row and returns it, or null when the array cannot grow. The pointer holds only until
// the next row is added, because growing may move the array.
zt_palette_row* zt_palette_add_row(zt_editor* editor, int kind, int category, int block, float y, float height) {
    if (editor == nullptr) return nullptr;
    if (editor->palette_row_count >= editor->palette_row_capacity) {
        // The capacity doubles, so adding n rows moves the array only a few times. If realloc
        // fails, the old array, its count and its capacity are all still valid and just this row
        // is lost.
        int grown = editor->palette_row_capacity > 0 ? editor->palette_row_capacity * 2 : ZT_PALETTE_FIRST_ROWS;
        auto* rows = static_cast<zt_palette_row*>(std::realloc(editor->palette_rows, sizeof(zt_palette_row) * static_cast<size_t>(grown)));
        if (rows == nullptr) return nullptr;
        editor->palette_rows = rows;
        editor->palette_row_capacity = grown;
    }
    zt_palette_row& row = editor->palette_rows[editor->palette_row_count++];
    row = zt_palette_row{kind, category, block, y, height};
    return &row;
}

// Makes a sample block in the palette's own store, adds its row and moves *y past it. If no block
// can be created, *y stays and no gap appears in the list.
void zt_palette_add_block(zt_editor* editor, int category, zt_block_type* type, const char* text, float* y) {
    if (editor == nullptr || y == nullptr) return;
    zt_block_store* store = &editor->palette_store.store;
    int b = zt_eblock_create_from_type(store, type);
    if (b < 0) return;
    // The text goes into the first input before the label is laid out, as the block's size depends
    // on it.
    if (text != nullptr) zt_utf8_copy(store->blocks[b].input_texts[0], ZT_EBLOCK_TEXT_SIZE, text);
    zt_eblock_layout_label(store, b);
    zt_eblock_place(store, b, SAMPLE_X, *y);
    store->blocks[b].x = SAMPLE_X;
    store->blocks[b].y = *y;
    // The height is read only after the layout. The row is 4 taller than the block while *y
    // advances by 14: a block of 40 at y 100 has its row from 100 to 144 and the next starts at
    // 154, so the 10 between them belongs to no row.
    float height = store->blocks[b].height;
    zt_palette_add_row(editor, ZT_PALETTE_ROW_BLOCK, category, b, *y, height + 4);
    *y += height + BLOCK_ROW_GAP;
}

}  // namespace

extern "C" {

int zt_palette_rebuild(zt_editor* editor) {
    const zt_theme& theme = zt_theme_of(editor);
    if (editor == nullptr) return 0;
    zt_runtime_context* runtime = editor->runtime;
    int count = 0;
    // Cleared first, because zt_palette_category_of returns this index for user and port types and
    // the one from the last build may no longer be right.
    editor->palette_user_category = -1;

    // 1. Categories of libraries.
    for (int l = 0; runtime != nullptr && l < runtime->library_count && count < ZT_PALETTE_MAX_CATEGORIES - 1; l++) {
        zt_library* library = runtime->libraries[l];
        const zt_category_record* record = zt_library_category(library);
        // A library without a named category gets no entry here. Its types are picked up by prefix
        // in step 3.
        if (record == nullptr || record->name == nullptr || record->name[0] == '\0') continue;
        zt_palette_category& c = editor->palette_categories[count++];
        // The table is reused from one rebuild to the next. Resetting the entry removes an old
        // prefix or owner that would otherwise still match types.
        c = zt_palette_category{};
        zt_utf8_copy(c.name, sizeof c.name, record->name);
        c.fill[0] = record->r;
        c.fill[1] = record->g;
        c.fill[2] = record->b;
        c.fill[3] = record->a;
        c.outline[0] = record->dark_r;
        c.outline[1] = record->dark_g;
        c.outline[2] = record->dark_b;
        c.outline[3] = record->dark_a;
        c.owner = library;
    }
    // 2. "Meus Blocos".
    if (count < ZT_PALETTE_MAX_CATEGORIES) {
        // The library loop stops one entry short of the limit, so there is room left for this
        // category even with many libraries.
        zt_palette_category& c = editor->palette_categories[count];
        c = zt_palette_category{};
        zt_utf8_copy(c.name, sizeof c.name, USER_CATEGORY);
        copy_rgba(c.fill, theme.user_block_fill);
        copy_rgba(c.outline, theme.user_block_outline);
        editor->palette_user_category = count++;
    }
    // The count has to be stored before step 3, since zt_palette_category_of searches only that
    // many entries.
    editor->palette_category_count = count;
    // 3. Categories of type-id prefixes.
    for (int t = 0; runtime != nullptr && t < runtime->type_count && count < ZT_PALETTE_MAX_CATEGORIES; t++) {
        zt_block_type* type = runtime->types[t];
        // Only a visible type that no category takes yet opens a new one. A prefix whose types are
        // all hidden therefore gives no empty category.
        if (zt_palette_hides_type(editor, type) || zt_palette_category_of(editor, type) >= 0) continue;
        zt_palette_category& c = editor->palette_categories[count];
        c = zt_palette_category{};
        type_prefix(type->name, c.name, sizeof c.name);
        // The same text serves as the label and as the key that zt_palette_category_of compares.
        std::memcpy(c.prefix, c.name, sizeof c.prefix);
        copy_rgba(c.fill, theme.library_block_fill);
        copy_rgba(c.outline, theme.library_block_outline);
        // Storing the count at once lets the next type find this entry: "Math.Add" opens "Math",
        // and "Math.Sub" then already has a category. Counting only after the loop would give one
        // category for each type.
        editor->palette_category_count = ++count;
    }

    // 4. The sample store and the rows are emptied; their arrays stay.
    zt_eblock_store_clear(&editor->palette_store.store);
    // The rows hold indices into the sample store, so both are emptied together. The row array
    // keeps its capacity for the rows added below.
    editor->palette_row_count = 0;

    // 5. Rows.
    zt_block_type* get = runtime != nullptr ? zt_type_find(runtime, "Variables.Get") : nullptr;
    // Looked up once here, so the loop below can tell in which category the blocks of the global
    // variables belong.
    int get_category = get != nullptr ? zt_palette_category_of(editor, get) : -1;
    float y = FIRST_ROW_Y;
    for (int i = 0; i < count; i++) {
        // The header's position is also what zt_palette_draw compares with the scroll to find the
        // selected category. For example, the first header is at 8; a category with no blocks and
        // no button ends at 8 + 34 + 10 = 52, where the next begins.
        editor->palette_categories[i].y = y;
        zt_palette_add_row(editor, ZT_PALETTE_ROW_HEADER, i, -1, y, HEADER_ROW);
        y += HEADER_ROW;
        if (i == editor->palette_user_category) {
            zt_palette_add_row(editor, ZT_PALETTE_ROW_MAKE_BLOCK, i, -1, y, BUTTON_ROW);
            y += BUTTON_ROW;
        }
        // The types are scanned again for each category, which groups them while keeping the
        // runtime's order within a group. A type left without a category, once the table is full,
        // matches no i and gets no row.
        for (int t = 0; runtime != nullptr && t < runtime->type_count; t++) {
            zt_block_type* type = runtime->types[t];
            if (zt_palette_hides_type(editor, type) || zt_palette_category_of(editor, type) != i) continue;
            zt_palette_add_block(editor, i, type, nullptr, &y);
        }
        // After the category's own types comes one more Variables.Get sample for each global
        // variable, with the variable's name in its first input.
        if (i == get_category && get != nullptr) {
            int globals = zt_variables_global_count();
            for (int g = 0; g < globals; g++) {
                const char* name = zt_variables_global_name(g);
                if (name != nullptr) zt_palette_add_block(editor, i, get, name, &y);
            }
        }
        y += CATEGORY_GAP;
    }
    // 6. Content height.
    editor->palette_content_height = y;
    return editor->palette_row_count;
}

void zt_palette_free_rows(zt_editor* editor) {
    if (editor == nullptr) return;
    // Clearing the pointer and the capacity with the count lets a later rebuild start from an
    // empty array, and makes a second call do nothing. The sample blocks are not released here.
    std::free(editor->palette_rows);
    editor->palette_rows = nullptr;
    editor->palette_row_count = 0;
    editor->palette_row_capacity = 0;
}

// Turns a screen point into a row index. Header and button rows are found as well as samples, so
// the caller has to look at the row's kind; points in the gaps, the header or the category column
// give -1.
int zt_palette_row_at(zt_editor* editor, float x, float y) {
    if (editor == nullptr) return -1;
    const zt_rect& p = editor->panel_rects[ZT_PANEL_PALETTE];
    if (!hit(x, y, p.x + ZT_PALETTE_COLUMN, p.y + ZT_PANEL_HEADER, p.w - ZT_PALETTE_COLUMN, p.h - ZT_PANEL_HEADER)) {
        return -1;
    }
    // Takes the point from the screen to list units: 100 below the list's top with a scroll of 250
    // is list position 350.
    float list_y = y - (p.y + ZT_PANEL_HEADER) + editor->palette_scroll;
    for (int r = 0; r < editor->palette_row_count; r++) {
        const zt_palette_row& row = editor->palette_rows[r];
        if (list_y >= row.y && list_y < row.y + row.height) return r;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Dragging out
// ---------------------------------------------------------------------------

void zt_palette_drag_new_block(zt_editor* editor, int row, float px, float py) {
    if (editor == nullptr || row < 0 || row >= editor->palette_row_count) return;
    zt_tab* tab = current_tab(editor);
    if (tab == nullptr) return;
    zt_block_store* palette = &editor->palette_store.store;
    int b = editor->palette_rows[row].block;
    // Headers and the button row have no block, so a drag from them ends here with nothing
    // changed.
    if (!is_live(palette, b)) return;
    zt_block_store* store = &tab->store;
    // The sample stays in the palette and the current tab receives a copy. When that store cannot
    // take it, the user sees a message and no drag begins.
    int copy = zt_eblock_copy_tree(palette, b, store, false);
    if (copy < 0) {
        zt_editor_set_status(editor, false, ZT_STORE_FULL_MESSAGE, ZT_STORE_MAX_BLOCKS);
        return;
    }
    zt_eblock_stack_add(store, copy);

    const zt_rect& scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
    // A zoom of 0 or less is read as 1, because the position below is divided by it.
    float z = tab->zoom > 0 ? tab->zoom : 1.0f;
    const zt_eblock& sample = palette->blocks[b];
    // The grip on the sample, drawn smaller when it is wide, is kept at full size.
    float sample_x = 0;
    float sample_y = 0;
    zt_palette_sample_point(editor, &editor->palette_rows[row], px, py, &sample_x, &sample_y);
    // The grab offset is in screen pixels at the tab's zoom. Gripping a sample drawn at 0.8 a
    // distance of 40 from its left edge is 50 at full size, and at zoom 2 the offset is 100, so
    // the pointer stays on the same part of the block although its size jumps.
    editor->grab_x = (sample_x - sample.layout_x) * z;
    editor->grab_y = (sample_y - sample.layout_y) * z;
    // This reference is taken only after the calls that add to the store, since those may move its
    // block array.
    zt_eblock& block = store->blocks[copy];
    // From screen to tab coordinates, so that the copy lies under the pointer at its grip. With px
    // 500, an offset of 100, the scripts panel at 300, zoom 2 and scroll 10, x is (500 - 100 -
    // 300) / 2 + 10 = 60.
    block.x = (px - editor->grab_x - scripts.x) / z + tab->scroll_x;
    block.y = (py - editor->grab_y - (scripts.y + ZT_PANEL_HEADER)) / z + tab->scroll_y;
    // These are cleared so that the copy starts without movement state taken over from the sample.
    block.has_previous_place = 0;
    block.slide_start = 0;

    // From here on the copy is an ordinary block chain being dragged, with no drop target chosen
    // yet.
    editor->drag_block = copy;
    zt_eblock_mark_dragged(store, copy, 1);
    editor->drag_mode = ZT_DRAG_CHAIN;
    editor->drop_action = ZT_DROP_NONE;
    // 6. The palette shown over the one-column layout closes for the drop.
    if (editor->one_column && editor->palette_expanded) {
        // Done last among the panel work, because the position above was computed from the panel
        // rectangles as they were when the block was gripped.
        editor->palette_expanded = 0;
        zt_panel_relayout(editor);
    }
    zt_eblock_relayout_all(store);
}

// ---------------------------------------------------------------------------
// Scrolling
// ---------------------------------------------------------------------------

float zt_palette_column_row_height(const zt_editor* editor) {
    // Shares the visible column evenly among the categories, within the row bounds. With 600
    // visible, 12 categories get 50 each, 5 would get 120 and are held at 58, and 20 would get 30
    // and are raised to 44, which makes the column scroll. The early return avoids dividing by
    // zero.
    const zt_rect& p = editor->panel_rects[ZT_PANEL_PALETTE];
    float visible = p.h - ZT_PANEL_HEADER - ZT_PALETTE_EXTENSION;
    if (editor->palette_category_count <= 0) return ROW_MAX;
    return std::clamp(visible / static_cast<float>(editor->palette_category_count), ROW_MIN, ROW_MAX);
}

int zt_palette_category_at(const zt_editor* editor, float y) {
    // With rows of 50 and a scroll of 30, a point 120 below the header gives 150 / 50 = 3. The
    // index is not limited to the category count: a point below the last row gives the count or
    // more, so callers have to check it.
    const zt_rect& p = editor->panel_rects[ZT_PANEL_PALETTE];
    return static_cast<int>((y - (p.y + ZT_PANEL_HEADER) + editor->palette_column_scroll) /
                            zt_palette_column_row_height(editor));
}

zt_rect zt_palette_extension_rect(const zt_editor* editor) {
    // One narrower than the column, which leaves the dividing line on its right edge uncovered.
    const zt_rect& p = editor->panel_rects[ZT_PANEL_PALETTE];
    return zt_rect{p.x, p.y + p.h - ZT_PALETTE_EXTENSION, ZT_PALETTE_COLUMN - 1, ZT_PALETTE_EXTENSION};
}

zt_rect zt_palette_make_block_rect(const zt_editor* editor, const zt_palette_row* row) {
    // The drawing's hover test and the accessibility node both use this rectangle, so the two
    // agree while the list scrolls.
    const zt_rect& p = editor->panel_rects[ZT_PANEL_PALETTE];
    const float origin_y = p.y + ZT_PANEL_HEADER - editor->palette_scroll;
    return zt_rect{p.x + (ZT_PALETTE_COLUMN + 12), origin_y + row->y + 2, 150, 32};
}

float zt_palette_sample_scale(const zt_editor* editor, const zt_palette_row* row) {
    // Rows without a live sample count as full size, so callers can divide by the result without
    // testing the row first.
    if (editor == nullptr || row == nullptr || row->kind != ZT_PALETTE_ROW_BLOCK) return 1.0f;
    const zt_block_store* store = &editor->palette_store.store;
    if (!is_live(store, row->block)) return 1.0f;
    const float width = store->blocks[row->block].width;
    // The list's width less the left margin at which samples stand and the strip kept free on the
    // right.
    const float room = editor->panel_rects[ZT_PANEL_PALETTE].w - ZT_PALETTE_COLUMN - SAMPLE_X - SAMPLE_RIGHT;
    if (width <= room || width <= 0) return 1.0f;
    // The scale is chosen so that the block's text has a whole size. If ZT_BLOCK_TEXT_SIZE were
    // 14, a block 300 wide in a room of 240 would give 11.2, floored to 11: the scale is 11/14 and
    // the block about 236 wide. Rounding down keeps it within the room; only the minimum text size
    // can leave it wider.
    const float text = std::floor(ZT_BLOCK_TEXT_SIZE * room / width);
    return std::max(text, ZT_PALETTE_SAMPLE_MIN_TEXT) / ZT_BLOCK_TEXT_SIZE;
}

void zt_palette_sample_point(const zt_editor* editor, const zt_palette_row* row, float x, float y, float* out_x,
                             float* out_y) {
    // Undoes the scaling of scale_sample: a screen point becomes the point of the full-size sample
    // drawn there, in list units. At scale 1 it only removes the panel's origin and the scroll.
    // The outputs are left untouched when an argument is null.
    if (editor == nullptr || row == nullptr || out_x == nullptr || out_y == nullptr) return;
    const zt_rect& p = editor->panel_rects[ZT_PANEL_PALETTE];
    const float lx = x - (p.x + ZT_PALETTE_COLUMN);
    const float ly = y - (p.y + ZT_PANEL_HEADER) + editor->palette_scroll;
    const float scale = zt_palette_sample_scale(editor, row);
    *out_x = SAMPLE_X + (lx - SAMPLE_X) / scale;
    *out_y = row->y + (ly - row->y) / scale;
}

// The room before the allowance for wider drawing. zt_palette_fit_label divides it by LABEL_SPREAD
// before comparing measured widths.
float zt_palette_label_room(void) { return LABEL_ROOM; }

void zt_palette_fit_label(const char* name, float row_height, zt_palette_label* out) {
    // Tries each text size from the usual one down, first on one line and then on two, so a name
    // is broken before it is made smaller. Only when no size works is it cut, and out->cut tells
    // zt_palette_draw to offer the tip.
    if (out == nullptr) return;
    *out = zt_palette_label{};
    if (name == nullptr) name = "";
    const size_t length = strnlen(name, ZT_PALETTE_NAME_SIZE - 1);
    // Rows of 48 or more start at size 12, lower ones at 11.
    const float usual = row_height >= 48 ? 12.0f : 11.0f;
    // The pill as the row's height gives it, before any room is taken for a second line.
    out->pill = 32.0f;
    out->radius = 16.0f;
    out->dot = 8.0f;
    if (row_height < 56) {
        // The pill shrinks with the row, measured against a height of 56. A row of 44 gives 0.786:
        // pill 25.1, radius 12.6, and a dot of 6.8 as the factor is below 0.85. The branch under
        // 0.7 needs a row lower than 39.2, which zt_palette_column_row_height does not return.
        const float s = row_height / 56;
        if (s < 0.7f) {
            out->pill = 22.4f;
            out->radius = 11.2f;
            out->dot = 6.8f;
        } else {
            out->pill = 32 * s;
            out->radius = 16 * s;
            out->dot = s < 0.85f ? 6.8f : 8 * s;
        }
    }
    const float room = LABEL_ROOM / LABEL_SPREAD;
    // Measures the first n bytes through a terminated copy. n has to stay below
    // ZT_PALETTE_NAME_SIZE, which holds because length is capped one below it.
    auto fits = [&](const char* text, size_t n, float size) {
        char piece[ZT_PALETTE_NAME_SIZE];
        std::memcpy(piece, text, n);
        piece[n] = '\0';
        return text_width(piece, size) <= room;
    };
    // The pill, gap and lines stacked in the row, the pill shrunk as far as
    // its least height: false when they cannot fit.
    auto stack = [&](int lines, float size) {
        const float line_height = size + LABEL_LEADING;
        const float gap = lines > 1 ? LABEL_GAP_TWO_LINES : LABEL_GAP;
        const float text_h = line_height * static_cast<float>(lines);
        float pill = out->pill;
        // In a row of 44, one line of size 11 needs 25.1 + 4 + 12.5 = 41.6 of the 42 available, so
        // the pill keeps its size. Two lines need 2 + 25 for gap and text and leave it 15.
        if (pill + gap + text_h > row_height - LABEL_ROW_MARGIN) pill = row_height - LABEL_ROW_MARGIN - gap - text_h;
        // A failed try returns before out is written, so the next size again starts from the pill
        // that the row's height gave.
        if (pill < ZT_PALETTE_PILL_MIN) return false;
        out->pill = pill;
        // A shrunk pill also limits its corner radius to half its height and keeps the dot inside
        // with a small inset.
        out->radius = std::min(out->radius, pill / 2);
        out->dot = std::min(out->dot, pill / 2 - DOT_INSET);
        out->size = size;
        out->line_height = line_height;
        out->line_count = lines;
        // The whole stack is centred in the row. first_line is the middle of the first line, as
        // the text helper expects, not its top.
        out->pill_top = (row_height - (pill + gap + text_h)) / 2;
        out->first_line = out->pill_top + pill + gap + line_height / 2;
        return true;
    };
    for (float size = usual; size >= ZT_PALETTE_LABEL_MIN_SIZE; size -= LABEL_SIZE_STEP) {
        if (fits(name, length, size) && stack(1, size)) {
            zt_utf8_format(out->lines[0], sizeof out->lines[0], "%.*s", static_cast<int>(length), name);
            return;
        }
        // Two lines: the break at a blank that leaves the longer line shortest.
        size_t best = 0;
        float best_width = 0;
        // The first and last bytes are left out, as a break there would leave one line empty. This
        // also frees 0 to mean that no break has been found.
        for (size_t i = 1; i + 1 < length; i++) {
            if (name[i] != ' ') continue;
            size_t first_end = i;
            while (first_end > 0 && name[first_end - 1] == ' ') first_end--;
            size_t second = i;
            while (second < length && name[second] == ' ') second++;
            // Runs of blanks around the break belong to neither line. If nothing is left on one
            // side, the break is no use.
            if (first_end == 0 || second >= length) continue;
            if (!fits(name, first_end, size) || !fits(name + second, length - second, size)) continue;
            char a[ZT_PALETTE_NAME_SIZE];
            char b[ZT_PALETTE_NAME_SIZE];
            zt_utf8_format(a, sizeof a, "%.*s", static_cast<int>(first_end), name);
            zt_utf8_format(b, sizeof b, "%.*s", static_cast<int>(length - second), name + second);
            const float widest = std::max(text_width(a, size), text_width(b, size));
            // The break with the narrower widest line wins, and on a tie the earlier one stays.
            // "Meus Blocos" has a single candidate, giving "Meus" and "Blocos".
            if (best == 0 || widest < best_width) {
                best = i;
                best_width = widest;
            }
        }
        // Lines that fit in width may still be too tall for the row. The loop then goes on with a
        // smaller size.
        if (best != 0 && stack(2, size)) {
            size_t first_end = best;
            while (first_end > 0 && name[first_end - 1] == ' ') first_end--;
            size_t second = best;
            while (second < length && name[second] == ' ') second++;
            zt_utf8_format(out->lines[0], sizeof out->lines[0], "%.*s", static_cast<int>(first_end), name);
            zt_utf8_format(out->lines[1], sizeof out->lines[1], "%.*s", static_cast<int>(length - second), name + second);
            return;
        }
    }
    // No way whole: one line at the least size, cut with "…".
    if (!stack(1, ZT_PALETTE_LABEL_MIN_SIZE)) {
        // Reached when the row is too low even for the smallest pill with one line. The text is
        // then centred in the row by itself.
        out->size = ZT_PALETTE_LABEL_MIN_SIZE;
        out->line_height = ZT_PALETTE_LABEL_MIN_SIZE + LABEL_LEADING;
        out->line_count = 1;
        out->first_line = row_height / 2;
    }
    // The capped name is copied first because the ellipsis function takes a terminated string.
    char whole[ZT_PALETTE_NAME_SIZE];
    zt_utf8_format(whole, sizeof whole, "%.*s", static_cast<int>(length), name);
    out->cut = zt_textfit_ellipsis(whole, ZT_PALETTE_LABEL_MIN_SIZE, room, out->lines[0], sizeof out->lines[0]);
}

void zt_palette_scroll_categories(zt_editor* editor, float delta) {
    // Moves the column at once, without easing, and keeps it within its range. A positive delta
    // shows later categories.
    if (editor == nullptr) return;
    editor->palette_column_scroll = std::clamp(editor->palette_column_scroll + delta, 0.0f, column_max_scroll(editor));
}

void zt_palette_advance_scroll(zt_editor* editor) {
    // ease_to only records a tween, so this has to run as frames pass for the list and the column
    // to move. Each is advanced only while its own tween is active.
    if (editor == nullptr) return;
    if (editor->palette_scroll_tween.active) zt_canvas_tween_value(editor, &editor->palette_scroll_tween, &editor->palette_scroll);
    if (editor->palette_column_tween.active) {
        zt_canvas_tween_value(editor, &editor->palette_column_tween, &editor->palette_column_scroll);
    }
}

void zt_palette_wheel(zt_editor* editor, float dy) {
    if (editor == nullptr) return;
    const zt_rect& p = editor->panel_rects[ZT_PANEL_PALETTE];
    float px = editor->pointer_x;
    float py = editor->pointer_y;
    // The header does not scroll. Below it, the pointer's x alone decides between column and list;
    // whether the pointer is over the panel at all is not tested here.
    if (py < p.y + ZT_PANEL_HEADER) return;
    if (px < p.x + ZT_PALETTE_COLUMN) {
        // Steps add to the running tween's target rather than to the current value, so two quick
        // steps from 0 aim at 96 and none of the turning is lost. A positive dy scrolls back
        // towards the top.
        float from = editor->palette_column_tween.active ? editor->palette_column_tween.to : editor->palette_column_scroll;
        float target = std::clamp(from - dy * WHEEL_STEP, 0.0f, column_max_scroll(editor));
        ease_to(editor, &editor->palette_column_tween, &editor->palette_column_scroll, target);
        return;
    }
    float from = editor->palette_scroll_tween.active ? editor->palette_scroll_tween.to : editor->palette_scroll;
    float target = std::clamp(from - dy * WHEEL_STEP, 0.0f, list_max_scroll(editor));
    ease_to(editor, &editor->palette_scroll_tween, &editor->palette_scroll, target);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void zt_palette_draw(zt_editor* editor, zt_draw_list* list) {
    const zt_theme& theme = zt_theme_of(editor);
    if (editor == nullptr || list == nullptr || !editor->panel_visible[ZT_PANEL_PALETTE]) return;
    const zt_rect& p = editor->panel_rects[ZT_PANEL_PALETTE];
    float x = p.x;
    float y = p.y;
    float w = p.w;
    float h = p.h;
    float px = editor->pointer_x;
    float py = editor->pointer_y;
    zt_block_store* store = &editor->palette_store.store;

    // 1. The list.
    float list_x = x + ZT_PALETTE_COLUMN;
    float list_top = y + ZT_PANEL_HEADER;
    // A panel hardly wider than the column has no room for the list, so its drawing is skipped
    // while the header and the column are still drawn.
    if (w - ZT_PALETTE_COLUMN >= 2) {
        fill_rect(list, list_x, list_top, w - ZT_PALETTE_COLUMN, h - ZT_PANEL_HEADER,
                  zt_theme_rgba_of(theme.palette_list).v);
        fill_rect(list, x + w - 1, list_top, 1, h - ZT_PANEL_HEADER, zt_theme_rgba_of(theme.rule).v);
        zt_draw_set_clip(list, list_x, list_top, w - ZT_PALETTE_COLUMN - 1, h - ZT_PANEL_HEADER);
        // The culling flag and rectangle belong to the editor, not to this call. They are set just
        // for the sample blocks and switched off below, so later drawing is not limited to the
        // palette's list.
        editor->culling = 1;
        editor->cull_rect = zt_rect{list_x, list_top, w - ZT_PALETTE_COLUMN, h - ZT_PANEL_HEADER};
        float origin_y = list_top - editor->palette_scroll;
        for (int r = 0; r < editor->palette_row_count; r++) {
            const zt_palette_row& row = editor->palette_rows[r];
            float top = origin_y + row.y;
            // Rows outside the view are skipped before their blocks are drawn, so a long palette
            // costs little more than its visible part.
            if (top + row.height < list_top || top > y + h) continue;
            if (row.kind == ZT_PALETTE_ROW_HEADER) {
                const char* name = editor->palette_categories[row.category].name;
                text(list, x + 80, top + 0.55f * row.height, name, zt_theme_rgba_of(theme.ink).v, 14,
                     ZT_DRAW_STYLE_MEDIUM);
            } else if (row.kind == ZT_PALETTE_ROW_MAKE_BLOCK) {
                const zt_rect b = zt_palette_make_block_rect(editor, &row);
                bool hover = hit(px, py, b.x, b.y, b.w, b.h);
                round_rect(list, b.x, b.y, b.w, b.h, 16,
                           hover ? zt_theme_rgba_of(theme.accent).v : zt_theme_rgba_of(theme.surface).v);
                const zt_theme_rgba ink = zt_theme_rgba_of(hover ? theme.on_accent : theme.accent);
                round_rect(list, b.x, b.y, b.w, b.h, 16, zt_theme_rgba_of(theme.rule).v);
                round_rect(list, x + 81, top + 3, 148, 30, 15,
                           hover ? zt_theme_rgba_of(theme.selected).v : zt_theme_rgba_of(theme.surface).v);
                icon(list, x + 98, top + 18, ICON_ADD, 18, ink.v);
                text(list, x + 112, top + 18, "Criar um Bloco", zt_theme_rgba_of(theme.ink).v, 13,
                     ZT_DRAW_STYLE_MEDIUM);
            } else if (is_live(store, row.block)) {
                // Remembers where the block's commands begin. The block is drawn at full size and
                // then exactly these commands are shrunk, with the scale that
                // zt_palette_sample_point undoes when a block is gripped.
                const int start = list->count;
                zt_blockdraw_block(editor, list, store, row.block, list_x, origin_y);
                const float scale = zt_palette_sample_scale(editor, &row);
                if (scale < 1) scale_sample(list, start, list_x + SAMPLE_X, top, scale);
            }
        }
        editor->culling = 0;
        zt_draw_reset_clip(list);
    }
    list_nodes(editor, x, y, w, h);

    // 2. The header.
    fill_rect(list, x, y, w, ZT_PANEL_HEADER, zt_theme_rgba_of(theme.surface).v);
    fill_rect(list, x, y + ZT_PANEL_HEADER - 1, w, 1, zt_theme_rgba_of(theme.rule).v);
    text(list, x + 16, y + 20, "Blocos", zt_theme_rgba_of(theme.ink).v, 14, ZT_DRAW_STYLE_MEDIUM);
    // The header buttons draw through the whole widgets table.
    zt_widgets_table* table = zt_widgets();
    // The panel's buttons are drawn only when all four slots are present, and not in the
    // one-column layout.
    if (!editor->one_column && table->icon != nullptr && table->circle != nullptr && table->fill_rect != nullptr &&
        table->round_rect != nullptr) {
        zt_panel_draw_detach_button(editor, list, ZT_PANEL_PALETTE);
        zt_panel_draw_move_handle(editor, list, ZT_PANEL_PALETTE);
    }

    // 3. The category column.
    float col_top = y + ZT_PANEL_HEADER;
    fill_rect(list, x, col_top, ZT_PALETTE_COLUMN, h - ZT_PANEL_HEADER, zt_theme_rgba_of(theme.surface).v);
    fill_rect(list, x + ZT_PALETTE_COLUMN - 1, col_top, 1, h - ZT_PANEL_HEADER, zt_theme_rgba_of(theme.rule).v);
    float rh = zt_palette_column_row_height(editor);
    // The range changes with the panel's height and the number of categories, so the stored scroll
    // is brought back into it before it is used.
    editor->palette_column_scroll = std::clamp(editor->palette_column_scroll, 0.0f, column_max_scroll(editor));
    int count = std::clamp(editor->palette_category_count, 0, ZT_PALETTE_MAX_CATEGORIES);
    int selected = -1;
    for (int c = 0; c < count; c++) {
        // The last category whose header has reached the top, give or take 16, is selected. With
        // headers at 8, 94 and 300 and a scroll of 80, the limit is 96 and the second is chosen.
        // The allowance also selects the first, at 8, while the list is not scrolled.
        if (editor->palette_categories[c].y <= editor->palette_scroll + 16) selected = c;
    }
    follow_selection(editor, selected, rh);
    // The clip leaves out the dividing line and the extension button, so rows scrolled halfway do
    // not draw over them.
    zt_draw_set_clip(list, x, col_top, ZT_PALETTE_COLUMN - 1, h - ZT_PANEL_HEADER - ZT_PALETTE_EXTENSION);
    float cx = x + ZT_PALETTE_COLUMN / 2;
    int tip = -1;
    float tip_top = 0;
    for (int c = 0; c < count; c++) {
        float t = col_top + rh * static_cast<float>(c) - editor->palette_column_scroll;
        if (t + rh < col_top || t > y + h) continue;
        zt_palette_label label;
        zt_palette_fit_label(editor->palette_categories[c].name, rh, &label);
        const float pill_top = t + label.pill_top;
        const bool hovered = hit(px, py, x, t, ZT_PALETTE_COLUMN, rh);
        if (c == selected)
            round_rect(list, cx - 26, pill_top, 52, label.pill, label.radius, zt_theme_rgba_of(theme.selected).v);
        else if (hovered)
            round_rect(list, cx - 26, pill_top, 52, label.pill, label.radius, zt_theme_rgba_of(theme.hover_wash).v);
        circle(list, cx, pill_top + label.pill / 2, label.dot, editor->palette_categories[c].fill);
        for (int k = 0; k < label.line_count; k++) {
            // Centred by the enlarged width: a label measured at 40 is taken as 41.6 and starts
            // 20.8 left of the column's middle.
            const float tw = text_width(label.lines[k], label.size) * LABEL_SPREAD;
            text(list, cx - tw / 2, t + label.first_line + label.line_height * static_cast<float>(k), label.lines[k],
                 c == selected ? zt_theme_rgba_of(theme.ink).v : zt_theme_rgba_of(theme.ink_muted).v, label.size,
                 ZT_DRAW_STYLE_REGULAR);
        }
        // The pointer also has to be in the visible part of the column, since a row scrolled
        // halfway under the header or the extension button still reaches there. The tip is only
        // noted here and drawn after the clip is lifted, because it lies beside the column.
        if (label.cut && hovered && py >= col_top && py < y + h - ZT_PALETTE_EXTENSION) {
            tip = c;
            tip_top = t;
        }
    }
    zt_draw_reset_clip(list);
    column_nodes(editor, x, col_top, h, rh, selected);
    if (tip >= 0) draw_category_tip(editor, list, editor->palette_categories[tip].name, x + ZT_PALETTE_COLUMN, tip_top, rh);

    // 4. "Adicionar extensão".
    const zt_rect extension = zt_palette_extension_rect(editor);
    fill_rect(list, extension.x, extension.y, extension.w, extension.h, zt_theme_rgba_of(theme.surface).v);
    // The whole area at the column's foot reacts to the pointer, not just the smaller rounded
    // button drawn inside it.
    bool hover = hit(px, py, extension.x, extension.y, extension.w, extension.h);
    zt_widgets_table* widgets = zt_widgets();
    if (widgets->shadow != nullptr) widgets->shadow(list, cx - 22, y + h - 50, 44, 44, 12, hover ? 4.0f : 3.0f);
    round_rect(list, cx - 22, y + h - 50, 44, 44, 12, zt_theme_rgba_of(theme.extension).v);
    if (hover) {
        round_rect(list, cx - 22, y + h - 50, 44, 44, 12, zt_theme_rgba_of(theme.press_veil).v);
    }
    icon(list, cx, y + h - 50 + 22, ICON_EXTENSION, 24, zt_theme_rgba_of(theme.on_accent).v);
    zt_a11y_tree* tree = editor->a11y_enabled ? editor->a11y : nullptr;
    int node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Adicionar extensão", extension.x, extension.y, extension.w,
                                extension.h);
    zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
}

// Finds what would scroll for a node by climbing from the node itself to the nearest panel, known
// list or category column. It returns that ancestor's role, or 0 when there is none.
int zt_a11y_scroll_role(zt_a11y_tree* tree, int node) {
    for (int steps = 0; node >= 0 && steps < MAX_ANCESTORS; steps++) {
        const zt_a11y_node* n = zt_a11y_node_at(tree, node);
        if (n == nullptr) return 0;
        if (n->role == ZT_ROLE_PANEL) return ZT_ROLE_PANEL;
        // Other lists are passed over and the climb goes on to their parents. "Paleta" here and
        // "Categorias" below have to stay the same as the names given in list_nodes and
        // column_nodes, or the palette's parts would no longer be recognised.
        if (n->role == ZT_ROLE_LIST && (std::strcmp(n->name, "Paleta") == 0 || zt_a11y_list_scroller(n->name) != nullptr)) {
            return ZT_ROLE_LIST;
        }
        if (n->role == ZT_ROLE_TAB_LIST && std::strcmp(n->name, "Categorias") == 0) return ZT_ROLE_TAB_LIST;
        node = n->parent;
    }
    return 0;
}

}  // extern "C"
