// Block drawing onto a draw list through the widgets table.
//
// Sections: colours and widget calls; shapes; slots; block bodies; pop-in and
// chains; the dragged chain; transforms.
//
// Blocks are drawn in canvas pixels at zoom 1 relative to an origin; the
// caller scales what it appended. Nothing here allocates: shapes are built in
// small arrays on the stack and appended as commands.
#include "zt_blockdraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "zt_buttons.h"
#include "zt_canvas.h"
#include "zt_eblock.h"
#include "zt_eblock_layout.h"
#include "zt_editor_internal.h"
#include "zt_palette.h"
#include "zt_tabs.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_theme.h"
#include "zt_userblock.h"
#include "zt_widgets.h"

namespace {

// Samples per rounded corner. Each half of zt_blockdraw_arm takes up to 13 points (two corners of
// 5 plus 3 others) and zt_blockdraw_tab_shape up to 14 (two of 6 plus 2), so raising either count
// must keep those sums within ZT_DRAW_POINTS_MAX, the size of their stack arrays.
constexpr int CORNER_POINTS = 5;
constexpr int TAB_CORNER_POINTS = 6;
// Both how deep the notch goes and how far its sides slope inward, so the slopes run at 45
// degrees. zt_blockdraw_tab_shape narrows by a literal 4 on each side to match; change the two
// together or tabs stop fitting notches.
constexpr float NOTCH_DEPTH = 4.0f;
// A replaced define hat: its colours drawn this far toward the grey, and
// its caption right of the hat's dome, above its body.
constexpr float REPLACED_FADE = 0.55f;
constexpr float REPLACED_GREY = 0.62f;
// The hat's dome is 96 wide and the body begins 18 below the top, so 104 leaves a gap of 8 beside
// the dome, and a centre line at 8 keeps the caption above the body.
constexpr float REPLACED_CAPTION_X = 104.0f;
constexpr float REPLACED_CAPTION_CY = 8.0f;

// --- colours and widget calls ----------------------------------------------

struct Rgba {
    // Kept as an array so that `.c` can be handed to the drawing helpers, which take a colour as a
    // pointer to four floats.
    float c[4];
};

Rgba rgba(const zt_widget_color& c) { return Rgba{{c.r, c.g, c.b, c.a}}; }

// The widgets table may leave a hook null, and then the built-in path is used. Here that path
// multiplies red, green and blue and keeps alpha: 0.5 with factor 0.8 gives 0.4. The factors used
// in this file lie between 0.6 and 0.92, so they darken.
Rgba shade(const float* color, float factor) {
    zt_widgets_table* widgets = zt_widgets();
    if (widgets->shade != nullptr) {
        zt_widget_color shaded = widgets->shade(color[0], color[1], color[2], color[3], factor);
        return Rgba{{shaded.r, shaded.g, shaded.b, shaded.a}};
    }
    return Rgba{{color[0] * factor, color[1] * factor, color[2] * factor, color[3]}};
}

// Short names for the exported helpers defined further down, so code here and outside goes through
// the same hook-or-fallback choice.
constexpr auto& fill_rect = zt_blockdraw_fill_rect;
constexpr auto& round_rect = zt_blockdraw_round_rect;

void line(zt_draw_list* list, float x1, float y1, float x2, float y2, float thickness, const float* c) {
    zt_widgets_table* widgets = zt_widgets();
    if (widgets->line != nullptr) widgets->line(list, x1, y1, x2, y2, thickness, c[0], c[1], c[2], c[3]);
    else zt_draw_line(list, x1, y1, x2, y2, thickness, c[0], c[1], c[2], c[3]);
}

// A text placed by its vertical centre line.
void text(zt_draw_list* list, float x, float cy, const char* s, const float* c, float size) {
    if (s == nullptr || s[0] == '\0') return;
    zt_widgets_table* widgets = zt_widgets();
    // The hook takes the centre line itself, while zt_draw_text gets a y lower by 0.36 of the
    // size: centre 20 at size 10 becomes 23.6. Without the shift the two paths would put the same
    // text at different heights.
    if (widgets->text != nullptr) widgets->text(list, x, cy, s, c[0], c[1], c[2], c[3], size);
    else zt_draw_text(list, x, cy + 0.36f * size, s, size, c[0], c[1], c[2], c[3]);
}

// A text of `length` bytes (not necessarily terminated), cut to 95 bytes.
void text_n(zt_draw_list* list, float x, float cy, const char* s, int length, const float* c, float size) {
    if (s == nullptr || length <= 0) return;
    char buffer[ZT_LAYOUT_TEXT_MAX + 1];
    size_t n = std::min<size_t>(static_cast<size_t>(length), ZT_LAYOUT_TEXT_MAX);
    // A NUL inside the range ends the text early. The loop after this backs up while the first
    // byte left out is a UTF-8 continuation byte, so a letter is not split: if n is 10 and s[10]
    // continues a letter begun at s[9], n drops to 9 and the letter goes as a whole.
    n = strnlen(s, n);
    while (n > 0 && n < static_cast<size_t>(length) && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;
    std::memcpy(buffer, s, n);
    buffer[n] = '\0';
    text(list, x, cy, buffer, c, size);
}

float text_width(const char* s, float size) {
    return zt_layout_text_width(s, static_cast<int>(std::strlen(s)), size);
}

// Asks for the room of a whole block before its first command is appended, so a full list drops
// blocks rather than stopping in the middle of one. With a limit of 1000 and a room of 100, a
// block may still start at count 900 but not at 901. A draw_limit of zero or less means the list's
// own capacity.
bool has_room(zt_editor* editor, const zt_draw_list* list) {
    if (list == nullptr) return false;
    int limit = editor != nullptr && editor->draw_limit > 0 ? editor->draw_limit : ZT_DRAW_LIST_CAPACITY;
    return list->count + ZT_BLOCK_COMMAND_ROOM <= limit;
}

bool in_range(const zt_block_store* store, int i) {
    return store != nullptr && store->blocks != nullptr && i >= 0 && i < store->slot_count;
}

// The range test comes first, so block links can be passed in unchecked: a negative or too large
// index counts as not live instead of reading outside the store.
bool is_live(const zt_block_store* store, int i) { return in_range(store, i) && store->blocks[i].in_use != 0; }

int now_ms(const zt_editor* editor) { return editor != nullptr ? editor->frame_clock_ms : 0; }

// Without an editor there is no frame clock either, as now_ms then answers 0, so animation counts
// as switched off.
bool reduced(const zt_editor* editor) { return editor == nullptr || editor->reduce_motion != 0; }

// --- shapes ----------------------------------------------------------------

void polygon(zt_draw_list* list, const zt_draw_point* points, int count, const float* c) {
    zt_draw_polygon(list, points, count, c[0], c[1], c[2], c[3]);
}

// The picture of a running instance inside its preview area: the type's draw
// hook fills a list that is appended at (ox, oy) under a clip to the area.
// The clip command is not touched by the canvas's zoom pass, so on the canvas
// it is written in the screen pixels that pass maps the area to, and it never
// reaches past the canvas's view; the canvas's clip comes back afterwards.
void draw_preview(zt_editor* editor, zt_draw_list* list, const zt_block_type* type, zt_block* instance,
                  zt_rect area, float ox, float oy) {
    // An instance its type let go of (a library going away finishes every
    // instance of its types) has no state left for the hook to read.
    if (instance->type != type) return;
    zt_rect clip = area;
    zt_rect view{};
    if (editor->canvas_drawing) {
        const zt_rect& scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
        // The view is the scripts panel without its header. Its top left corner is also the fixed
        // point of the zoom mapping that follows.
        view = zt_rect{scripts.x, scripts.y + ZT_PANEL_HEADER, scripts.w, scripts.h - ZT_PANEL_HEADER};
        const zt_tab* tab = zt_editor_current_tab(editor);
        float z = tab != nullptr && tab->zoom > 0 ? tab->zoom : 1.0f;
        // Maps the area by the zoom about the view's corner, then intersects it with the view.
        // With view.x 100, zoom 2 and an area from 150 to 210, left is 100 + 50 * 2 = 200 and
        // right is 100 + 110 * 2 = 320, unless the view ends sooner.
        float left = std::max(view.x, view.x + (area.x - view.x) * z);
        float top = std::max(view.y, view.y + (area.y - view.y) * z);
        float right = std::min(view.x + view.w, view.x + (area.x + area.w - view.x) * z);
        float bottom = std::min(view.y + view.h, view.y + (area.y + area.h - view.y) * z);
        if (right <= left || bottom <= top) return;  // the area lies outside the view
        clip = zt_rect{left, top, right - left, bottom - top};
    }
    // The picture keeps the room the list leaves for the rest of the block
    // and for whatever is drawn after the blocks.
    int limit = editor->draw_limit > 0 ? editor->draw_limit : ZT_DRAW_LIST_CAPACITY;
    // Two commands are the least needed: the clip set here and the one that undoes it at the end.
    // Starting with less room could leave the picture's clip in force for everything drawn later.
    if (list->count + 2 > limit) return;
    zt_draw_set_clip(list, clip.x, clip.y, clip.w, clip.h);
    // Taken after the clip command, so the cut below cannot reach back to that clip or to anything
    // the block drew before it.
    const int start = list->count;
    zt_draw_list* picture = nullptr;
    type->draw(instance, editor->runtime, &picture);  // what it answers is not used
    // The hook may leave the pointer null, which draws nothing. The second test keeps the list
    // from being appended to itself and then released while the caller still uses it.
    if (picture != nullptr && picture != list) {
        zt_draw_append_list(list, picture, ox, oy);
        zt_draw_list_release(picture);
    }
    // Cuts a long picture back to the limit less one block's room, but not below `start`. If the
    // list was already past that mark, the whole picture goes and the block's earlier commands
    // stay.
    zt_draw_list_cut(list, std::max(start, limit - ZT_BLOCK_COMMAND_ROOM));
    if (editor->canvas_drawing) {
        // Sets the canvas's view again rather than resetting, since a reset would let the blocks
        // that follow draw over the neighbouring panels.
        zt_draw_set_clip(list, view.x, view.y, view.w, view.h);
    } else {
        zt_draw_reset_clip(list);
    }
}

}  // namespace

extern "C" {

void zt_blockdraw_fill_rect(zt_draw_list* list, float x, float y, float w, float h, const float* c) {
    zt_widgets_table* widgets = zt_widgets();
    if (widgets->fill_rect != nullptr) widgets->fill_rect(list, x, y, w, h, c[0], c[1], c[2], c[3]);
    else zt_draw_rect(list, x, y, w, h, c[0], c[1], c[2], c[3]);
}

void zt_blockdraw_round_rect(zt_draw_list* list, float x, float y, float w, float h, float radius, const float* c) {
    zt_widgets_table* widgets = zt_widgets();
    // Callers draw an inner shape with the outer radius less 1, which falls below zero for small
    // boxes: a height of 1 gives 1 / 2 - 1 = -0.5, raised to 0 here.
    radius = std::max(radius, 0.0f);
    if (widgets->round_rect != nullptr) widgets->round_rect(list, x, y, w, h, radius, c[0], c[1], c[2], c[3]);
    else zt_draw_round_rect(list, x, y, w, h, radius, c[0], c[1], c[2], c[3]);
}

// ---------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------

void zt_blockdraw_hexagon(zt_draw_list* list, float x, float y, float w, float h, const float* color) {
    if (color == nullptr) return;
    // Half the height gives 45 degree points, but a narrow box limits it to half the width. A 40
    // by 20 box has its top edge from x + 10 to x + 30; a 10 by 20 box has r = 5, both top points
    // meet and it becomes a diamond.
    float r = std::min(w / 2, h / 2);
    zt_draw_point points[6] = {{x, y + h / 2}, {x + r, y},     {x + w - r, y},
                               {x + w, y + h / 2}, {x + w - r, y + h}, {x + r, y + h}};
    polygon(list, points, 6, color);
}

// Writes a rounded corner as points on a quadratic curve that starts on the side toward
// `previous`, ends on the side toward `next` and has the corner as its control point. `out` must
// have room for `count` points. The answer is how many were written, which can be fewer than
// asked, so callers advance by it and not by `count`.
int zt_blockdraw_corner_points(zt_draw_point* out, int count, zt_draw_point previous, zt_draw_point corner,
                               zt_draw_point next, float radius) {
    if (out == nullptr || count <= 0) return 0;
    float d1 = std::hypot(previous.x - corner.x, previous.y - corner.y);
    float d2 = std::hypot(next.x - corner.x, next.y - corner.y);
    // A side of no length has no direction and would divide by zero below, and so would count - 1
    // with a single point. The corner itself is written instead, or nothing when count is zero or
    // less.
    if (d1 < 0.001f || d2 < 0.001f || count == 1) {
        out[0] = corner;
        return 1;
    }
    // Takes at most half of the shorter side, so the two corners sharing a side cannot cross: on a
    // side of 6 a radius of 4 becomes 3.
    float u = std::min(std::min(d1, d2) / 2, radius);
    zt_draw_point a{corner.x + (previous.x - corner.x) * u / d1, corner.y + (previous.y - corner.y) * u / d1};
    zt_draw_point b{corner.x + (next.x - corner.x) * u / d2, corner.y + (next.y - corner.y) * u / d2};
    for (int i = 0; i < count; i++) {
        // t runs from 0 to 1 inclusive, so the first point is exactly a and the last exactly b.
        // For a corner at (0, 0) with a = (0, 4) and b = (4, 0), the middle of five points has t =
        // 0.5 and lands on (1, 1).
        float t = static_cast<float>(i) / static_cast<float>(count - 1);
        float s = 1 - t;
        out[i] = zt_draw_point{s * s * a.x + 2 * s * t * corner.x + t * t * b.x,
                               s * s * a.y + 2 * s * t * corner.y + t * t * b.y};
    }
    return count;
}

// Fills a bar with a notch cut in its top edge, from three pieces: a polygon on each side and a
// rectangle below the cut. The notched outline is concave, while each piece is convex. `overlap`
// widens the rectangle into both side pieces so no gap shows where they meet. For a notch from 12
// to 30 the sides end at 16 and 26, and an overlap of 1 makes the rectangle run from 15 to 27.
void zt_blockdraw_arm(zt_draw_list* list, float x, float y, float w, float h, float radius, float notch_start,
                      float notch_end, const float* color, float overlap) {
    if (color == nullptr || w <= 0 || h <= 0) return;
    float cut_left = notch_start + NOTCH_DEPTH;
    float cut_right = notch_end - NOTCH_DEPTH;
    zt_draw_point points[ZT_DRAW_POINTS_MAX];
    // Left of the notch: down the left side and back up under the cut.
    int n = 0;
    points[n++] = {notch_start, y};
    n += zt_blockdraw_corner_points(points + n, CORNER_POINTS, {notch_start, y}, {x, y}, {x, y + h}, radius);
    n += zt_blockdraw_corner_points(points + n, CORNER_POINTS, {x, y}, {x, y + h}, {cut_left, y + h}, radius);
    points[n++] = {cut_left, y + h};
    points[n++] = {cut_left, y + NOTCH_DEPTH};
    polygon(list, points, n, color);
    // Right of the notch.
    n = 0;
    points[n++] = {notch_end, y};
    points[n++] = {cut_right, y + NOTCH_DEPTH};
    points[n++] = {cut_right, y + h};
    n += zt_blockdraw_corner_points(points + n, CORNER_POINTS, {cut_right, y + h}, {x + w, y + h}, {x + w, y}, radius);
    n += zt_blockdraw_corner_points(points + n, CORNER_POINTS, {x + w, y + h}, {x + w, y}, {notch_end, y}, radius);
    polygon(list, points, n, color);
    // Under the cut.
    fill_rect(list, cut_left - overlap, y + NOTCH_DEPTH, notch_end - notch_start - 2 * NOTCH_DEPTH + 2 * overlap,
              h - NOTCH_DEPTH, color);
}

// Draws the outline as a full shape and the fill as a second one inset by 1, leaving a border one
// pixel wide. The fill's notch is wider by 1 at each end, 20 against 18, so the border also
// follows the sloped sides; at the notch's floor the outline starts at y + 4 and the fill at y +
// 5.
void zt_blockdraw_command_shape(zt_draw_list* list, float x, float y, float w, float h, float notch_x,
                                const float* fill, const float* outline) {
    zt_blockdraw_arm(list, x, y, w, h, 4.0f, notch_x, notch_x + 18.0f, outline, 1.0f);
    zt_blockdraw_arm(list, x + 1, y + 1, w - 2, h - 2, 3.0f, notch_x - 1, notch_x + 19.0f, fill, 1.0f);
}

// Fills a tab that hangs from y0 to y1, with its lower edge 4 shorter at each end and its two
// lower corners rounded. The upper corners stay square because that edge joins the block above it.
void zt_blockdraw_tab_shape(zt_draw_list* list, float x0, float x1, float y0, float y1, float radius,
                            const float* color) {
    if (color == nullptr) return;
    zt_draw_point points[ZT_DRAW_POINTS_MAX];
    int n = 0;
    points[n++] = {x0, y0};
    points[n++] = {x1, y0};
    n += zt_blockdraw_corner_points(points + n, TAB_CORNER_POINTS, {x1, y0}, {x1 - 4, y1}, {x0 + 4, y1}, radius);
    n += zt_blockdraw_corner_points(points + n, TAB_CORNER_POINTS, {x1 - 4, y1}, {x0 + 4, y1}, {x0, y0}, radius);
    polygon(list, points, n, color);
}

}  // extern "C"

namespace {

// Draws the tab that sits in the notch of the block below. For a block at x the fill spans x + 12
// to x + 30, the span zt_blockdraw_command_shape gives the notch. Both parts start above y: the
// fill, from y - 1.5, covers the block's bottom outline there, so body and tab look like one
// piece, and its end at y + 3 leaves one pixel of outline below.
void zt_blockdraw_notch(zt_draw_list* list, float x, float y, const float* fill, const float* outline) {
    zt_blockdraw_tab_shape(list, x + 11, x + 31, y - 1, y + 4, 1.6f, outline);
    zt_blockdraw_tab_shape(list, x + 12, x + 30, y - 1.5f, y + 3, 1.2f, fill);
}

}  // namespace

extern "C" {

void zt_blockdraw_bubble_tail(const zt_editor* editor, zt_draw_list* list, float x, float y) {
    const zt_theme& theme = zt_theme_of(editor);
    const zt_theme_rgba grey = zt_theme_rgba_of(theme.bubble_tail_edge);
    const zt_theme_rgba white = zt_theme_rgba_of(theme.surface);
    for (int i = 0; i < 6; i++) {
        // The tail is a triangle built from one-pixel rows, each narrower than the last: the half
        // width goes from 4 in the first row to 4 * (1 - 5/6), about 0.67, in the sixth.
        float half = 4.0f * (1.0f - static_cast<float>(i) / 6.0f);
        line(list, x - half, y + static_cast<float>(i), x + half, y + static_cast<float>(i), 1.0f, grey.v);
    }
    // The inner rows start one pixel higher, over the bubble's own edge, so the tail opens into
    // the bubble. They are narrower and end two rows sooner, which leaves the grey as the tail's
    // border.
    for (int i = 0; i < 5; i++) {
        float half = 2.6f * (1.0f - static_cast<float>(i) / 5.0f);
        float ly = y - 1 + static_cast<float>(i);
        line(list, x - half, ly, x + half, ly, 1.0f, white.v);
    }
}

// ---------------------------------------------------------------------------
// Slots
// ---------------------------------------------------------------------------

void zt_blockdraw_input_slot(zt_editor* editor, zt_draw_list* list, zt_eblock* block, int input, float bx, float by,
                             const float* fill, const float* outline, bool editing) {
    if (block == nullptr || input < 0 || input >= ZT_EBLOCK_INPUTS || fill == nullptr || outline == nullptr) return;
    float x = bx + block->input_x[input];
    float y = by + block->input_y[input];
    float w = block->input_w[input];
    float h = block->input_h[input];
    int flags = block->type != nullptr ? zt_type_input_flags(block->type, input) : 0;
    if ((flags & ZT_INPUT_BOOLEAN) != 0) {
        // A yes/no slot has no text to show, so a darker hexagon in the outline's colour is the
        // whole slot, also while `editing` is set.
        Rgba c = shade(outline, 0.9f);
        zt_blockdraw_hexagon(list, x, y, w, h, c.c);
        return;
    }
    const char* s = zt_eblock_input_text(block, input);
    int lines = 1;
    for (const char* p = s; *p != '\0'; p++) lines += *p == '\n';
    // One line makes a pill; more lines get small fixed corners, since half the height of a tall
    // slot would round off into the text.
    float radius = lines == 1 ? h / 2 : 4.0f;
    const zt_theme& theme = zt_theme_of(editor);
    Rgba edge{};
    Rgba inside{};
    Rgba ink{};
    if ((flags & ZT_INPUT_VARIABLE_NAME) != 0) {
        const Rgba variable = rgba(theme.variable_slot);
        edge = shade(variable.c, 0.6f);
        inside = shade(variable.c, 0.82f);
        ink = rgba(theme.on_accent);
    } else {
        edge = rgba(theme.slot_outline);
        inside = rgba(theme.surface);
        ink = rgba(theme.ink);
    }
    // Comes after the choice of colours so that it replaces the edge of either kind of slot.
    if (editing) edge = rgba(theme.slot_editing);
    if (editor != nullptr && editor->simple_blocks) {
        // Simple blocks stop here: the slot keeps its inside colour but gets no edge, text or
        // selection.
        round_rect(list, x, y, w, h, radius, inside.c);
        return;
    }
    round_rect(list, x, y, w, h, radius, edge.c);
    round_rect(list, x + 1, y + 1, w - 2, h - 2, radius - 1, inside.c);
    // Centre line of the first text line: the stack of lines is centred in the slot's height and
    // 7.5 leads from the top of the stack to that centre. The later lines follow in steps of
    // ZT_BLOCK_LINE_HEIGHT.
    float top = y + (h - static_cast<float>(lines) * ZT_BLOCK_LINE_HEIGHT) / 2 + 7.5f;
    if (editing && editor != nullptr) {
        // Compares addresses, not contents: the text either is the block's long_text buffer or
        // comes from the input's own short one. The answer picks the buffer, its size and the
        // multi-line flag for the text field, which must agree with one another.
        bool long_text = s == block->long_text;
        float tx = lines == 1 ? x + (w - text_width(s, ZT_BLOCK_TEXT_SIZE)) / 2 : x + 7.0f;
        // Set before the selection is drawn, which in turn comes before the text so that the
        // letters lie on top. `tx` here uses the same rule as in the loop below; change both or
        // the selection shifts away from its letters.
        editor->field.next_on_canvas = editor->canvas_drawing;
        zt_textfield_draw_selection(editor, list, long_text ? block->long_text : block->input_texts[input],
                                    long_text ? ZT_EBLOCK_LONG_TEXT_SIZE : ZT_EBLOCK_TEXT_SIZE, long_text, tx, top,
                                    ZT_BLOCK_LINE_HEIGHT, ZT_BLOCK_TEXT_SIZE,
                                    zt_widget_color{ink.c[0], ink.c[1], ink.c[2], ink.c[3]});
    }
    char shown[ZT_TEXT_LINE_SIZE];
    for (int n = 0; n < lines; n++) {
        // Emptied for each line, so a line that gets nothing written shows as blank instead of
        // repeating the one before.
        shown[0] = '\0';
        zt_eblock_text_line(s, n, shown);
        float cy = top + static_cast<float>(n) * ZT_BLOCK_LINE_HEIGHT;
        float tx = lines == 1 ? x + (w - text_width(shown, ZT_BLOCK_TEXT_SIZE)) / 2 : x + 7.0f;
        text(list, tx, cy, shown, ink.c, ZT_BLOCK_TEXT_SIZE);
    }
}

// Draws the recess for a block or a stack used as a value, in a darker shade of the parent's fill.
// The stack flag is tested before the boolean one, so an input with both gets the stack's box.
// That box has a tab at its top edge in the parent's colours, where the first block of the stack
// has its notch.
void zt_blockdraw_code_slot(zt_draw_list* list, const zt_eblock* block, int input, float bx, float by,
                            const float* fill, const float* outline) {
    if (block == nullptr || input < 0 || input >= ZT_EBLOCK_INPUTS || fill == nullptr || outline == nullptr) return;
    float x = bx + block->input_x[input];
    float y = by + block->input_y[input];
    float w = block->input_w[input];
    float h = block->input_h[input];
    int flags = block->type != nullptr ? zt_type_input_flags(block->type, input) : 0;
    Rgba inner = shade(fill, 0.8f);
    if ((flags & ZT_INPUT_STACK_CODE) != 0) {
        round_rect(list, x, y, w, h, 4.0f, outline);
        round_rect(list, x + 1, y + 1, w - 2, h - 2, 3.0f, inner.c);
        zt_blockdraw_notch(list, x + 6, y + 1, fill, outline);
    } else if ((flags & ZT_INPUT_BOOLEAN) != 0) {
        zt_blockdraw_hexagon(list, x, y, w, h, outline);
        zt_blockdraw_hexagon(list, x + 1, y + 1, w - 2, h - 2, inner.c);
    } else {
        round_rect(list, x, y, w, h, h / 2, outline);
        round_rect(list, x + 1, y + 1, w - 2, h - 2, h / 2 - 1, inner.c);
    }
}

// ---------------------------------------------------------------------------
// Block bodies
// ---------------------------------------------------------------------------

void zt_blockdraw_block_body(zt_editor* editor, zt_draw_list* list, zt_block_store* store, int index, float ox,
                             float oy) {
    const zt_theme& theme = zt_theme_of(editor);
    if (!is_live(store, index) || list == nullptr) return;
    // Drawing the nested blocks comes back into this function with the same store, so the later
    // steps read their fields through store->blocks[index] again.
    const zt_eblock& block = store->blocks[index];

    // 1. Culling and room.
    if (editor != nullptr && editor->culling) {
        const zt_rect& view = editor->cull_rect;
        float bx = ox + block.layout_x;
        float by = oy + block.layout_y;
        // The test uses the layout position before any slide is added. A block skipped here takes
        // its mouths and plugged inputs with it, as they are drawn from this function; the next
        // blocks of its chain are tested on their own by zt_blockdraw_chain.
        if (bx + block.width < view.x - ZT_BLOCK_CULL_MARGIN || bx > view.x + view.w + ZT_BLOCK_CULL_MARGIN ||
            by + block.height < view.y - ZT_BLOCK_CULL_MARGIN || by > view.y + view.h + ZT_BLOCK_CULL_MARGIN) {
            return;
        }
    }
    // Tested for each block, nested ones included, so a parent may appear without some of its
    // children when the list runs full.
    if (!has_room(editor, list)) return;

    // 2. Position and colours.
    float dx = 0.0f;
    float dy = 0.0f;
    // The slide moves this block's own shapes through x and y. Nested blocks are given the plain
    // ox and oy and ask for their own slide, so the parent's offset is not added to theirs.
    zt_canvas_block_slide(editor, &block, &dx, &dy);
    float x = ox + block.layout_x + dx;
    float y = oy + block.layout_y + dy;
    float w = block.width;
    float h = block.height;
    float fill[4];
    float outline[4];
    zt_palette_block_colors(editor, block.type, fill, outline);
    // A define hat whose name has a newer body in force has a caption that
    // says which tab's body runs instead (the canvas draws its stack faded).
    char replaced_by[ZT_NAME_SIZE];
    bool replaced = zt_userblock_define_replaced(editor, store, index, replaced_by, sizeof replaced_by);
    const zt_block_type* type = block.type;
    int shape = zt_eblock_type_shape(type);
    int mouths = zt_eblock_shape_mouths(shape);
    bool simple = editor != nullptr && editor->simple_blocks;

    // 3. Body.
    if (simple) {
        if (mouths > 0) {
            // The plain form of a block with mouths: header, spine down the left and bottom arm,
            // then one middle arm between each pair of mouths. With two mouths the loop runs once,
            // at the end of mouth 0.
            fill_rect(list, x, y, w, block.header_height, fill);
            fill_rect(list, x, y, ZT_LAYOUT_C_INSET, h, fill);
            fill_rect(list, x, y + h - ZT_LAYOUT_C_ARM, w, ZT_LAYOUT_C_ARM, fill);
            for (int i = 0; i + 1 < mouths; i++) {
                fill_rect(list, x, y + block.mouth_top[i] + block.mouth_height[i], w, ZT_LAYOUT_C_MIDDLE_ARM, fill);
            }
        } else if (shape == ZT_SHAPE_CLASS_BOOLEAN) {
            zt_blockdraw_hexagon(list, x, y, w, h, fill);
        } else {
            round_rect(list, x, y, w, h, shape == ZT_SHAPE_CLASS_REPORTER ? h / 2 : 4.0f, fill);
        }
    } else if (mouths > 0) {
        // A header, mouths - 1 middle arms and a bottom arm make mouths + 1 entries, which is why
        // the arrays hold one more than ZT_EBLOCK_MOUTHS.
        float arm_y[1 + ZT_EBLOCK_MOUTHS];
        float arm_h[1 + ZT_EBLOCK_MOUTHS];
        float arm_notch[1 + ZT_EBLOCK_MOUTHS];
        int arms = 0;
        arm_y[arms] = y;
        arm_h[arms] = block.header_height;
        // The header's notch takes the tab of the block above at x + 12. The arms below take the
        // tab of the last block inside a mouth, set in by the 16 wide spine, hence x + 28.
        arm_notch[arms++] = x + 12;
        for (int i = 0; i + 1 < mouths; i++) {
            arm_y[arms] = y + block.mouth_top[i] + block.mouth_height[i];
            arm_h[arms] = ZT_LAYOUT_C_MIDDLE_ARM;
            arm_notch[arms++] = x + 28;
        }
        arm_y[arms] = y + h - ZT_LAYOUT_C_ARM;
        arm_h[arms] = ZT_LAYOUT_C_ARM;
        arm_notch[arms++] = x + 28;
        // All outlines, arms and spine, are appended before any fill. The fills then cover the
        // outline where arm and spine overlap, and the block reads as one shape instead of stacked
        // bars.
        for (int a = 0; a < arms; a++) {
            zt_blockdraw_arm(list, x, arm_y[a], w, arm_h[a], 4.0f, arm_notch[a], arm_notch[a] + 18, outline, 1.0f);
        }
        round_rect(list, x, y + 6, 16, h - 6, 4.0f, outline);
        round_rect(list, x + 1, y + 4, 14, h - 6, 3.0f, fill);
        for (int a = 0; a < arms; a++) {
            zt_blockdraw_arm(list, x + 1, arm_y[a] + 1, w - 2, arm_h[a] - 2, 3.0f, arm_notch[a] - 1, arm_notch[a] + 19,
                             fill, 1.0f);
        }
    } else if (shape == ZT_SHAPE_CLASS_HAT) {
        // Dome and body overlap from y + 18 to y + 40. Both outlines come before both fills, so
        // the edges inside that overlap are painted over.
        round_rect(list, x, y, 96, 40, 18, outline);
        round_rect(list, x, y + 18, w, h - 18, 4, outline);
        round_rect(list, x + 1, y + 1, 94, 38, 17, fill);
        round_rect(list, x + 1, y + 19, w - 2, h - 20, 3, fill);
    } else if (shape == ZT_SHAPE_CLASS_REPORTER) {
        bool stack_code = false;
        for (int k = 0; k < zt_eblock_type_input_count(type); k++) stack_code |= zt_eblock_input_is_substack(type, k);
        // A reporter is a pill unless it holds a preview or a stack, which make it tall; half the
        // height would then cut deep into its contents, so the corners stay at 8.
        float r = (block.preview_top > 0 || stack_code) ? 8.0f : h / 2;
        round_rect(list, x, y, w, h, r, outline);
        round_rect(list, x + 1, y + 1, w - 2, h - 2, r - 1, fill);
    } else if (shape == ZT_SHAPE_CLASS_BOOLEAN) {
        zt_blockdraw_hexagon(list, x, y, w, h, outline);
        zt_blockdraw_hexagon(list, x + 1, y + 1, w - 2, h - 2, fill);
    } else {
        zt_blockdraw_command_shape(list, x, y, w, h, x + 12, fill, outline);
    }

    // 4.-5. Label row.
    float cy = y + block.label_top + block.header_height / 2;
    // Remembers which inputs have a place in the label row, so the loop after the row can draw the
    // stack slots that have none.
    bool labelled[ZT_EBLOCK_INPUTS] = {};
    int segments = std::min(block.segment_count, ZT_EBLOCK_MAX_SEGMENTS);
    for (int s = 0; s < segments; s++) {
        const zt_label_segment& segment = block.segments[s];
        if (segment.input == -1) {
            if (simple) continue;
            int length = 0;
            const char* shown = zt_eblock_segment_text(&block, s, &length);
            text_n(list, x + segment.x, cy, shown, length, rgba(theme.on_accent).c, ZT_BLOCK_TEXT_SIZE);
        } else if (segment.input == -2) {
            if (simple) continue;
            // The band of a define hat's name: 30 high and centred on the label row, with the fill
            // inset by 1. The name's pieces are laid over it, plain words as text and inputs as 22
            // high pills with their text 10 in from the left.
            round_rect(list, x + segment.x, cy - 15, segment.width, 30, 6, outline);
            Rgba band = shade(fill, 0.92f);
            round_rect(list, x + segment.x + 1, cy - 14, segment.width - 2, 28, 5, band.c);
            zt_define_hat_label label{};
            zt_userblock_define_segments(&block, &label);
            Rgba pill_edge = shade(outline, 0.82f);
            Rgba pill = shade(fill, 0.82f);
            int parts = std::min(label.segment_count, ZT_DEFINE_MAX_SEGMENTS);
            for (int p = 0; p < parts; p++) {
                float part_x = x + zt_userblock_define_piece_x(&block, &label, p);
                if (label.input[p]) {
                    round_rect(list, part_x, cy - 11, label.width[p], 22, 11, pill_edge.c);
                    round_rect(list, part_x + 1, cy - 10, label.width[p] - 2, 20, 10, pill.c);
                    text(list, part_x + 10, cy, label.text[p], rgba(theme.on_accent).c, ZT_BLOCK_TEXT_SIZE);
                } else {
                    text(list, part_x, cy, label.text[p], rgba(theme.on_accent).c, ZT_BLOCK_TEXT_SIZE);
                }
            }
        } else if (segment.input >= 0 && segment.input < ZT_EBLOCK_INPUTS) {
            int k = segment.input;
            labelled[k] = true;
            int flags = type != nullptr ? zt_type_input_flags(type, k) : 0;
            // Code slots are drawn even when something is plugged in, and the plugged chain or
            // block is painted over them in step 7. Other slots are drawn when nothing live is
            // plugged in, as the plugged block takes their place.
            if ((flags & (ZT_INPUT_BLOCK_CODE | ZT_INPUT_STACK_CODE)) != 0) {
                zt_blockdraw_code_slot(list, &block, k, x, y, fill, outline);
            } else if (!is_live(store, block.inputs[k])) {
                // The index alone is not enough, since another store can hold a different block at
                // the same index. Comparing the store's address with the current tab's ties the
                // editing look to the one block being edited.
                bool editing = editor != nullptr && editor->editing_block == index && editor->editing_input == k &&
                               editor->current_tab >= 0 && store == &editor->tabs[editor->current_tab].store;
                zt_blockdraw_input_slot(editor, list, &store->blocks[index], k, x, y, fill, outline, editing);
            }
        }
    }
    for (int k = 0; k < zt_eblock_type_input_count(type); k++) {
        if (!labelled[k] && zt_eblock_input_is_substack(type, k)) zt_blockdraw_code_slot(list, &block, k, x, y, fill, outline);
    }

    // 6. Mouths: the labels of the later mouths, the chains and their tabs.
    for (int i = 0; i < mouths; i++) {
        // The label of mouth i stands in the arm above it, which starts where mouth i - 1 ends;
        // the text's centre line is 13 below that point. The first mouth has no such label, as the
        // header row serves it.
        if (i > 0 && !simple && type != nullptr && type->cblock != nullptr) {
            const char* label = i == 1 ? type->cblock->second_mouth_label : type->cblock->third_mouth_label;
            if (label != nullptr) {
                text(list, x + 10, y + block.mouth_top[i - 1] + block.mouth_height[i - 1] + 13, label,
                     rgba(theme.on_accent).c, ZT_BLOCK_TEXT_SIZE);
            }
        }
        int first = store->blocks[index].mouths[i];
        float mouth_top = store->blocks[index].mouth_top[i];
        // The chain goes first and the tab after it, so the tab lies over the notch of the chain's
        // first block. With x + 16 the tab spans x + 28 to x + 46, in line with the notches of the
        // lower arms.
        if (is_live(store, first)) zt_blockdraw_chain(editor, list, store, first, ox, oy);
        if (!simple) zt_blockdraw_notch(list, x + 16, y + mouth_top, fill, outline);
    }

    // 7. Plugged inputs.
    for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) {
        int child = store->blocks[index].inputs[k];
        if (!is_live(store, child)) continue;
        // A stack input holds the head of a chain, so its following blocks are drawn as well; a
        // plain input draws the plugged block alone.
        if (zt_eblock_input_is_substack(store->blocks[index].type, k)) {
            zt_blockdraw_chain(editor, list, store, child, ox, oy);
        } else {
            zt_blockdraw_block(editor, list, store, child, ox, oy);
        }
    }

    // 8. Preview.
    const zt_eblock& again = store->blocks[index];
    if (again.preview_top > 0 && !simple) {
        Rgba back = shade(fill, 0.85f);
        float px = x + 4;
        float py = y + again.preview_top;
        round_rect(list, px, py, w - 8, 60, 4, back.c);
        zt_block* instance = again.instance;
        if (instance != nullptr && type != nullptr && type->draw != nullptr && editor != nullptr) {
            // The clip is the 60 high box, but the picture's origin is the block's left edge x, 4
            // to the left of the box, so what the hook draws in its first 4 pixels is clipped off.
            draw_preview(editor, list, type, instance, zt_rect{px, py, w - 8, 60}, x, py);
        }
    }

    // 9. The tab below.
    if (!simple && !zt_eblock_shape_is_reporter(shape) && !zt_eblock_type_is_cap(type)) {
        // Reporters and caps take no block below and get no tab. In a chain the block below is
        // already in the list by now, so the tab is painted over its notch.
        zt_blockdraw_notch(list, x, y + h, fill, outline);
    }

    // 10. The caption of a replaced hat, beside its dome.
    if (replaced && !simple) {
        char caption[ZT_NAME_SIZE + 48];
        zt_userblock_replaced_caption(replaced_by, caption, sizeof caption);
        text(list, x + REPLACED_CAPTION_X, y + REPLACED_CAPTION_CY, caption, rgba(theme.replaced_caption).c,
             ZT_BLOCK_TEXT_SIZE);
    }
}

// ---------------------------------------------------------------------------
// Pop-in and chains
// ---------------------------------------------------------------------------

void zt_blockdraw_block(zt_editor* editor, zt_draw_list* list, zt_block_store* store, int index, float ox, float oy) {
    if (!is_live(store, index) || list == nullptr) return;
    zt_eblock& block = store->blocks[index];
    if (block.popin_start == 0 || reduced(editor)) {
        // A start of 0 means no animation. Clearing it here too means that turning motion back on
        // later does not replay an old pop-in.
        block.popin_start = 0;
        zt_blockdraw_block_body(editor, list, store, index, ox, oy);
        return;
    }
    int elapsed = now_ms(editor) - block.popin_start;
    if (elapsed >= ZT_POPIN_MS) {
        block.popin_start = 0;
        zt_blockdraw_block_body(editor, list, store, index, ox, oy);
        return;
    }
    float cx = ox + block.layout_x + block.width / 2;
    float cy = oy + block.layout_y + block.height / 2;
    // Eases the elapsed share of ZT_POPIN_MS along a curve. At p = 0 the block is at 0.6 of its
    // size and invisible, at p = 0.5 it has scale 0.8 and alpha 0.5, and at p = 1 it is in its
    // normal state.
    float p = elapsed < 1 ? 0.0f
                          : zt_canvas_bezier(static_cast<float>(elapsed) / ZT_POPIN_MS, 0.05f, 0.7f, 0.1f, 1.0f);
    // Every command from here on belongs to the block, nested blocks included, so they grow and
    // fade with it about its centre. A nested block in its own pop-in has that transform applied
    // first.
    int start = list->count;
    zt_blockdraw_block_body(editor, list, store, index, ox, oy);
    zt_blockdraw_transform(list, start, cx, cy, 0.6f + 0.4f * p, p);
}

// Draws a chain from its last block up to `first`, so each block's bottom tab lies over the block
// below it. The step count is held to slot_count, which ends the walk even if the next links form
// a loop. Going back relies on parent links, and a parent_slot other than ZT_SLOT_NEXT stops it,
// so a block that holds the chain in a mouth is not drawn.
void zt_blockdraw_chain(zt_editor* editor, zt_draw_list* list, zt_block_store* store, int first, float ox, float oy) {
    if (!is_live(store, first)) return;
    // Walk to the last block, then draw back up through the parent links.
    int last = first;
    int steps = 0;
    while (is_live(store, store->blocks[last].next) && steps < store->slot_count) {
        last = store->blocks[last].next;
        steps++;
    }
    for (int b = last, back = 0; back <= steps; b = store->blocks[b].parent, back++) {
        zt_blockdraw_block(editor, list, store, b, ox, oy);
        if (b == first || !is_live(store, store->blocks[b].parent) || store->blocks[b].parent_slot != ZT_SLOT_NEXT) break;
    }
}

// ---------------------------------------------------------------------------
// The dragged chain
// ---------------------------------------------------------------------------

void zt_blockdraw_dragged(zt_editor* editor, zt_draw_list* list) {
    if (editor == nullptr || list == nullptr || editor->drag_mode != ZT_DRAG_CHAIN) return;
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr || !is_live(&tab->store, editor->drag_block)) return;
    const zt_rect& scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
    float z = tab->zoom > 0 ? tab->zoom : 1.0f;
    float origin_x = scripts.x;
    float origin_y = scripts.y + ZT_PANEL_HEADER;
    int start = list->count;
    // Laid out at zoom 1 with the scroll taken off, then scaled about the panel's corner. With
    // origin 100, scroll 10, zoom 2 and a block at 50, it is drawn at 140 and ends at 100 + 40 * 2
    // = 180.
    zt_blockdraw_chain(editor, list, &tab->store, editor->drag_block, origin_x - tab->scroll_x,
                       origin_y - tab->scroll_y);
    if (z == 1.0f) return;
    zt_blockdraw_scale(list, start, origin_x, origin_y, z);
    // The scaling leaves clips alone; those of the chain's previews follow it.
    for (int i = start; i < list->count; i++) {
        zt_draw_command& c = list->commands[i];
        if (c.kind != ZT_DRAW_SET_CLIP) continue;
        // This suits clips that draw_preview wrote in unzoomed pixels. Those it writes while
        // canvas_drawing is set already include the zoom and would be scaled twice.
        c.x = origin_x + z * (c.x - origin_x);
        c.y = origin_y + z * (c.y - origin_y);
        c.w *= z;
        c.h *= z;
    }
}

// ---------------------------------------------------------------------------
// Transforms
// ---------------------------------------------------------------------------

void zt_blockdraw_transform(zt_draw_list* list, int start, float cx, float cy, float scale, float alpha) {
    if (list == nullptr) return;
    for (int i = std::max(start, 0); i < list->count; i++) {
        zt_draw_command& c = list->commands[i];
        // Clips stay as they are, so a caller that scales a list holding previews must map them
        // itself, as zt_blockdraw_dragged does.
        if (c.kind == ZT_DRAW_CLEAR || c.kind == ZT_DRAW_SET_CLIP || c.kind == ZT_DRAW_RESET_CLIP) continue;
        // Before the scale test, so that a pure fade with scale 1 still takes effect.
        c.a *= alpha;
        if (scale == 1.0f) continue;
        if (c.kind == ZT_DRAW_POLYGON) {
            // A polygon keeps its number of points in `extra`, so it is used as a count, held to
            // the size of the array, and not scaled as it is for other shapes.
            int n = std::clamp(static_cast<int>(c.extra), 0, ZT_DRAW_POINTS_MAX);
            for (int p = 0; p < n; p++) {
                c.payload.points[p].x = cx + scale * (c.payload.points[p].x - cx);
                c.payload.points[p].y = cy + scale * (c.payload.points[p].y - cy);
            }
            c.x = cx + scale * (c.x - cx);
            c.y = cy + scale * (c.y - cy);
            c.w *= scale;
            c.h *= scale;
            continue;
        }
        if (c.kind == ZT_DRAW_LINE) {
            c.x = cx + scale * (c.x - cx);
            c.y = cy + scale * (c.y - cy);
            // A line stores its second end in w and h, so they move as a position and not as a
            // size. Scaling by 2 about 10, an end at 30 goes to 10 + 2 * 20 = 50; treated as a
            // width it would become 60.
            c.w = cx + scale * (c.w - cx);
            c.h = cy + scale * (c.h - cy);
            c.extra *= scale;
            continue;
        }
        c.x = cx + scale * (c.x - cx);
        c.y = cy + scale * (c.y - cy);
        c.w *= scale;
        c.h *= scale;
        if (c.kind != ZT_DRAW_TEXT) c.extra *= scale;
        c.size *= scale;
    }
}

void zt_blockdraw_fade(zt_draw_list* list, int from, int to) {
    if (list == nullptr) return;
    to = std::min(to, list->count);
    for (int i = std::max(from, 0); i < to; i++) {
        zt_draw_command& command = list->commands[i];
        if (command.kind == ZT_DRAW_TEXT) continue;
        command.r = command.r * (1.0f - REPLACED_FADE) + REPLACED_GREY * REPLACED_FADE;
        command.g = command.g * (1.0f - REPLACED_FADE) + REPLACED_GREY * REPLACED_FADE;
        command.b = command.b * (1.0f - REPLACED_FADE) + REPLACED_GREY * REPLACED_FADE;
    }
}

void zt_blockdraw_scale(zt_draw_list* list, int start, float ox, float oy, float scale) {
    zt_blockdraw_transform(list, start, ox, oy, scale, 1.0f);
}

// Moves the whole list, with no start index. Unlike zt_blockdraw_transform it moves clip
// rectangles too, so pictures stay inside their clips.
void zt_blockdraw_translate(zt_draw_list* list, float dx, float dy) {
    if (list == nullptr) return;
    for (int i = 0; i < list->count; i++) {
        zt_draw_command& c = list->commands[i];
        if (c.kind == ZT_DRAW_CLEAR || c.kind == ZT_DRAW_RESET_CLIP) continue;
        if (c.kind == ZT_DRAW_POLYGON) {
            int n = std::clamp(static_cast<int>(c.extra), 0, ZT_DRAW_POINTS_MAX);
            for (int p = 0; p < n; p++) {
                c.payload.points[p].x += dx;
                c.payload.points[p].y += dy;
            }
        } else if (c.kind == ZT_DRAW_LINE) {
            // The second end of a line is a position and has to move with the first; for the other
            // kinds w and h are sizes and stay.
            c.w += dx;
            c.h += dy;
        }
        c.x += dx;
        c.y += dy;
    }
}

}  // extern "C"
