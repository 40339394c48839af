// The image editor's screen: one frame of drawing through the widgets table
// (tool column, top bar, canvas with its layers, selection and shape preview,
// bottom bar with the zoom slider, and the right panel with the colour picker
// and the layer list) and the accessibility subtree rebuilt with it.
//
// Sections: pill button; tool column; top bar; canvas; bottom bar and zoom
// slider; right panel and layer list; accessibility; the frame.
#include "zt_editor_internal.h"
#include "zt_imgedit_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zt_a11y.h"
#include "zt_draw_list.h"
#include "zt_image.h"
#include "zt_imgedit_colour.h"
#include "zt_imgedit_select.h"
#include "zt_imgedit_tools.h"
#include "zt_imgedit_view.h"
#include "zt_theme.h"
#include "zt_utf8.h"

namespace {

using namespace zt_imgedit_paint;

// Draws one frame of the image tab and, while accessibility is on, describes the same frame as a
// tree of nodes. The entry point makes sure the tab has a document, gathers editor, layout, canvas
// placement and pointer into one record, and passes that record to a describing pass and then to
// the drawing functions. These paint from back to front, so their order decides what covers what.
// Hover is worked out afresh from the pointer each frame. What outlives a frame is cached in the
// document: the checkerboard tile and the layer previews.
constexpr float TONAL_BASE = 0.84f;
// Base and mix add up to 1, so a tint channel between 0 and 1 lands between 0.84 and 1: the tonal
// fill stays pale and in range for such a tint.
constexpr float TONAL_MIX = 0.16f;
constexpr float TONAL_CONTENT = 0.8f;
constexpr float PILL_LABEL_SIZE = 14.0f;
// The label is measured without a style but drawn in STYLE_MEDIUM, so the measured width is
// widened by 4 % before centring: 50 px counts as 52.
constexpr float PILL_LABEL_SPREAD = 1.04f;
constexpr float PILL_ICON_SIZE = 18.0f;
// Distance from the start of the icon and label group to the label. The 18 px icon is centred 9 px
// in and ends at 18, which leaves 8 px before the text.
constexpr float PILL_ICON_GAP = 26.0f;
constexpr float PILL_ICON_X = 9.0f;

constexpr float TOOL_RADIUS = 12.0f;
constexpr float TOOL_ICON_SIZE = 24.0f;
constexpr float TOOLTIP_SIZE = 12.0f;

constexpr float FILE_LABEL_X = 208.0f;
constexpr float BAR_TEXT_Y = 57.0f;
constexpr float BAR_TEXT_SIZE = 12.0f;
constexpr float FILE_LABEL_ROOM = 260.0f;  // the file label keeps this far from the right edge
// Bytes, not characters, and without the terminator: an accented letter in UTF-8 uses up two of
// them.
constexpr size_t FILE_LABEL_BYTES = 30;
constexpr float STATUS_RIGHT = 12.0f;
constexpr size_t STATUS_SIZE = 128;
constexpr size_t LAYER_NAME_BYTES = 24;

constexpr float CHECKER_CELL = 16.0f;
constexpr unsigned char CHECKER_GREY_BYTE = 238;
constexpr int CHECKER_TILE_CELLS = 256;  // 4096 pixels a side on screen

// A fraction of the track without its 7 px ends. It has to agree with where
// zt_imgedit_slider_knob_x puts a zoom of 1, or the mark and the knob part ways at 100 %.
constexpr float SLIDER_MARK = 0.52546126f;  // where 100 % lies on the slider
// Used for the accessibility tree alone; the drawn slider shows no such stops besides the 100 %
// mark.
constexpr int SLIDER_POINTS[] = {25, 50, 100, 200, 400, 800};  // the slider's named zooms
constexpr float LABEL_SIZE = 8.5f;

constexpr float PANEL_RULE_Y = 354.0f;
constexpr float LAYERS_TITLE_Y = 368.0f;

constexpr int ICON_UNDO = 0xE166;
constexpr int ICON_CLEAR = 0xE92E;
constexpr int ICON_LAYERS = 0xE53B;
constexpr int ICON_VISIBLE = 0xE8F4;
constexpr int ICON_HIDDEN = 0xE8F5;
constexpr int ICON_DELETE_LAYER = 0xE15B;
constexpr int ICON_ADD = 0xE145;

// One button under the layer list, with a short label to draw and a fuller name for accessibility.
struct layer_button {
    const char* label;
    const char* accessible;
    int icon;
    int style;
    // A pointer to a theme member rather than a colour, so the constant table holds for whichever
    // theme the frame is drawn with.
    color zt_theme::*tint;
};
// The index doubles as the argument of zt_imgedit_layer_button_rect. Entry 0 must stay the delete
// button, because draw_panel and describe_layers disable index 0 when fewer than two layers are
// left.
constexpr layer_button LAYER_BUTTONS[ZT_IMGEDIT_LAYER_BUTTONS] = {
    {"Camada", "Excluir camada", ICON_DELETE_LAYER, ZT_IMGEDIT_PILL_OUTLINED, &zt_theme::image_danger},
    {"Raster", "Nova camada raster", ICON_ADD, ZT_IMGEDIT_PILL_TONAL, &zt_theme::image_accent},
    {"Vetor", "Nova camada vetorial", ICON_ADD, ZT_IMGEDIT_PILL_TONAL, &zt_theme::image_vector_badge},
};

// The selection's drawing.
constexpr float DASH = 5.0f;
// Start to start, so 5 px of dash and 4 px of gap. A 20 px edge gets dashes at 0, 9 and 18, the
// last one cut to 2 px.
constexpr float DASH_PITCH = 9.0f;
constexpr float HANDLE_HALF = 4.0f;
// With HANDLE_HALF this covers 4 px before the point, the pixel at the point and 4 px after it.
constexpr float HANDLE_SIZE = 9.0f;
constexpr float HANDLE_LINE = 1.4f;
constexpr float DELETE_INSET = 11.0f;
// Inset 11 less radius 9 leaves 2 px between the circle and the selection's top and right edges.
// The "Excluir seleção" node in describe repeats this geometry as plain numbers.
constexpr float DELETE_RADIUS = 9.0f;
constexpr float DELETE_TEXT_SIZE = 12.0f;

// The answer may point into the layer itself, so use it before the layer is renamed or removed.
const char* layer_name(const zt_imgedit_layer& layer) { return layer.name[0] != '\0' ? layer.name : "camada"; }

// The frame's shared values.
struct frame {
    zt_editor* editor;
    zt_draw_list* list;
    // Borrowed from the current tab. It is not const, because drawing fills the document's
    // checkerboard and preview caches.
    zt_imgedit_document* doc;
    zt_imgedit_layout layout;
    // Left empty when the record is built and set right after, since it is worked out from the
    // document. on_screen and everything placed on the sheet depend on it.
    zt_imgedit_placement placement;
    float px, py;  // the pointer
};

bool hovered(const frame& f, const zt_rect& r) { return hit(f.px, f.py, r); }

// ---------------------------------------------------------------------------
// Tool column
// ---------------------------------------------------------------------------

void draw_tools(const frame& f, int* tooltip_tool) {
    const zt_theme& theme = zt_theme_of(f.editor);
    const zt_rect& v = f.layout.view;
    fill(f.list, v.x, v.y + ZT_PANEL_HEADER, ZT_IMGEDIT_TOOL_COLUMN, v.h - ZT_PANEL_HEADER, theme.surface);
    line(f.list, v.x + ZT_IMGEDIT_TOOL_COLUMN - 1, v.y + ZT_PANEL_HEADER, v.x + ZT_IMGEDIT_TOOL_COLUMN - 1, v.y + v.h,
         1, theme.rule);
    *tooltip_tool = -1;
    for (int i = 0; i < ZT_IMGEDIT_TOOL_COUNT; i++) {
        zt_rect b = zt_imgedit_tool_button_rect(&f.layout, i);
        bool active = f.doc->tool == i;
        bool over = hovered(f, b);
        // The content colour flips on the active tool, whose box is filled with the accent. The
        // hover film and the ripple use it too, so they contrast with either background.
        color content = active ? theme.surface : theme.ink;
        if (active) box(f.list, b.x, b.y, b.w, b.h, TOOL_RADIUS, theme.image_accent);
        if (over) box(f.list, b.x, b.y, b.w, b.h, TOOL_RADIUS, with_alpha(content, theme.hover_alpha));
        ripple(f.list, b.x, b.y, b.w, b.h, TOOL_RADIUS, content);
        icon(f.list, b.x + b.w / 2, b.y + b.h / 2, static_cast<int>(zt_imgedit_tool_icon(i)), TOOL_ICON_SIZE,
             active ? theme.surface : theme.ink_muted, active ? ICON_FILLED : ICON_OUTLINED);
        // Only noted here: zt_imgedit_draw keeps the index and draws the tooltip at the end of the
        // frame. The active tool gets none.
        if (over && !active) *tooltip_tool = i;
    }
}

// Drawn last: the tooltip reaches over the canvas, which would cover it.
void draw_tooltip(const frame& f, int tool) {
    const zt_theme& theme = zt_theme_of(f.editor);
    // -1 means that no inactive tool is under the pointer.
    if (tool < 0) return;
    zt_rect b = zt_imgedit_tool_button_rect(&f.layout, tool);
    const char* name = zt_imgedit_tool_name(tool);
    float tw = text_width(name, TOOLTIP_SIZE);
    // The text starts 8 px inside the box and has 8 px after it, hence tw + 16. Its y is the
    // middle of the 24 px box: 10 + 12 = 22.
    box(f.list, b.x + 50, b.y + 10, tw + 16, 24, 4, theme.tooltip);
    text(f.list, b.x + 58, b.y + 22, name, theme.tooltip_text, TOOLTIP_SIZE);
}

// ---------------------------------------------------------------------------
// Top bar
// ---------------------------------------------------------------------------

constexpr int STATUS_FORMS = 4;

// The status line in form 0 (whole) to 3 (zoom and size only): a narrower
// bar shows a shorter form rather than none.
void format_status(const zt_imgedit_document* doc, int form, char* out, size_t size) {
    // The index is checked first because active_layer may be -1, which must not reach the array.
    // Without a valid layer the text says "raster".
    bool vector = zt_imgedit_layer_valid(doc, doc->active_layer) &&
                  doc->layers[doc->active_layer].kind == ZT_IMGEDIT_LAYER_VECTOR;
    const char* tool = zt_imgedit_tool_name(doc->tool);
    // Shown counting from 1, so having no active layer (-1) reads as 0.
    const int layer = doc->active_layer + 1;
    const int zoom = zt_imgedit_zoom_percent(doc->zoom);
    switch (form) {
        case 0:
            // For a raster layer, the first of two, this gives for example "pincel | camada 1/2
            // (raster) | 100% | 800 x 600 px"; the last form leaves "100% | 800x600".
            zt_utf8_format(out, size, "%s | camada %d/%d (%s) | %d%% | %d x %d px", tool, layer, doc->layer_count,
                           vector ? "vetor" : "raster", zoom, doc->width, doc->height);
            break;
        case 1:
            zt_utf8_format(out, size, "%s | camada %d/%d | %d%% | %d x %d px", tool, layer, doc->layer_count, zoom,
                           doc->width, doc->height);
            break;
        case 2: zt_utf8_format(out, size, "camada %d/%d | %d%% | %d x %d", layer, doc->layer_count, zoom, doc->width,
                               doc->height);
            break;
        default: zt_utf8_format(out, size, "%d%% | %dx%d", zoom, doc->width, doc->height); break;
    }
}

// The longest form of the status that fits between `left` and `right`, drawn
// ending at `right`.
void draw_status(const frame& f, float left, float right) {
    const zt_theme& theme = zt_theme_of(f.editor);
    char status[STATUS_SIZE];
    // Tries the forms from longest to shortest and stops at the first that fits. With left 300 and
    // right 500, a 260 px text would start at 240 and is passed over, while a 180 px one starts at
    // 320 and is drawn. If even the last is too wide, nothing is drawn.
    for (int form = 0; form < STATUS_FORMS; form++) {
        format_status(f.doc, form, status, sizeof status);
        const float x = right - text_width(status, BAR_TEXT_SIZE);
        if (x < left) continue;
        text(f.list, x, f.layout.view.y + BAR_TEXT_Y, status, theme.ink_muted, BAR_TEXT_SIZE);
        return;
    }
}

// The buttons and the file label are laid out from the left, and label_end records how far they
// reach. The status then gets the room between that point and either the "Cores" button or the
// right panel.
void draw_top_bar(const frame& f) {
    const zt_theme& theme = zt_theme_of(f.editor);
    const zt_rect& v = f.layout.view;
    fill(f.list, v.x + ZT_IMGEDIT_TOOL_COLUMN, v.y + ZT_PANEL_HEADER, v.w - ZT_IMGEDIT_TOOL_COLUMN, ZT_IMGEDIT_BAR,
         theme.surface);
    line(f.list, v.x + ZT_IMGEDIT_TOOL_COLUMN, v.y + ZT_IMGEDIT_TOP - 1, v.x + v.w, v.y + ZT_IMGEDIT_TOP - 1, 1,
         theme.rule);
    zt_rect open = zt_imgedit_top_button_rect(&f.layout, ZT_IMGEDIT_OPEN_BUTTON);
    zt_rect save = zt_imgedit_top_button_rect(&f.layout, ZT_IMGEDIT_SAVE_BUTTON);
    zt_imgedit_pill_button(f.list, ZT_IMGEDIT_PILL_TONAL, "Abrir", open.x, open.y, open.w, open.h, 0,
                           theme.image_accent, hovered(f, open), theme);
    zt_imgedit_pill_button(f.list, ZT_IMGEDIT_PILL_FILLED, "Salvar", save.x, save.y, save.w, save.h, 0,
                           theme.image_accent, hovered(f, save), theme);

    char label[FILE_LABEL_BYTES + 1];
    zt_imgedit_file_label(f.doc, label, sizeof label);
    float label_w = text_width(label, BAR_TEXT_SIZE);
    // Starts at the label's left edge and moves on only if the label is drawn, so a label left out
    // gives its room to the status.
    float label_end = v.x + FILE_LABEL_X;
    // The label is drawn whole or not at all. A 100 px label needs a view wider than 208 + 100 +
    // 260 = 568 px.
    if (v.x + v.w - FILE_LABEL_ROOM > v.x + FILE_LABEL_X + label_w) {
        text(f.list, v.x + FILE_LABEL_X, v.y + BAR_TEXT_Y, label, theme.ink_muted, BAR_TEXT_SIZE);
        label_end += label_w;
    }
    // The narrow layout has no fixed right panel, so this button opens it as a popover; it is
    // filled while the popover is open.
    if (!f.layout.wide) {
        zt_rect colors = zt_imgedit_top_button_rect(&f.layout, ZT_IMGEDIT_COLORS_BUTTON);
        int style = f.editor->image_colors_open ? ZT_IMGEDIT_PILL_FILLED : ZT_IMGEDIT_PILL_TONAL;
        zt_imgedit_pill_button(f.list, style, "Cores", colors.x, colors.y, colors.w, colors.h, 0, theme.image_accent,
                               hovered(f, colors), theme);
        draw_status(f, label_end + STATUS_RIGHT, colors.x - STATUS_RIGHT);
    } else {
        // Right-aligned before the right panel, which covers the bar's right
        // end; shortened, or left out, where it would run into the file label.
        draw_status(f, label_end + STATUS_RIGHT, f.layout.panel_x - STATUS_RIGHT);
    }
}

// ---------------------------------------------------------------------------
// Canvas
// ---------------------------------------------------------------------------

// The backdrop tile: CHECKER_TILE_CELLS cells a side, one pixel per cell,
// grey where the row and column add up to an even number.
zt_image* checker_tile(zt_imgedit_document* doc) {
    // Made once per document and owned by it from then on; zt_imgedit_free_document releases it.
    if (doc->checker != nullptr) return doc->checker;
    zt_image* tile = zt_image_new(CHECKER_TILE_CELLS, CHECKER_TILE_CELLS, 3);
    // Nothing is cached on failure, so the next frame tries again and this one goes without a
    // checkerboard.
    if (tile == nullptr) return nullptr;
    unsigned char* p = zt_image_pixels(tile);
    for (int y = 0; y < CHECKER_TILE_CELLS; y++) {
        // The pointer runs on from row to row without a stride, so it relies on rows of exactly
        // 256 x 3 bytes.
        for (int x = 0; x < CHECKER_TILE_CELLS; x++, p += 3) {
            unsigned char shade = (x + y) % 2 == 0 ? CHECKER_GREY_BYTE : 255;
            p[0] = p[1] = p[2] = shade;
        }
    }
    doc->checker = tile;
    return tile;
}

// The checkerboard under the document, in cells of CHECKER_CELL pixels from
// the canvas's corner: the tile scaled up cell for cell, once for a canvas up
// to CHECKER_TILE_CELLS cells a side, so the command count does not follow the
// canvas's size.
void draw_checkerboard(const frame& f) {
    const zt_rect& c = f.layout.canvas;
    if (c.w <= 0 || c.h <= 0) return;
    zt_image* tile = checker_tile(f.doc);
    if (tile == nullptr) return;
    const float span = CHECKER_CELL * static_cast<float>(CHECKER_TILE_CELLS);
    // One pass covers up to 4096 px; a canvas 5000 px wide takes two tiles. What hangs over the
    // edge is cut by the clip draw_canvas has set. A tile has an even number of cells a side, so
    // grey and white keep alternating across a seam.
    for (float y = 0; y < c.h; y += span) {
        for (float x = 0; x < c.w; x += span) zt_draw_image(f.list, c.x + x, c.y + y, span, span, tile);
    }
}

// Maps the top left corner of an image pixel to the screen. With the image's left edge at 100 and
// zoom 2, pixel 30 lies at 160.
zt_draw_point on_screen(const frame& f, int ix, int iy) {
    return {f.placement.image.x + f.placement.zoom * static_cast<float>(ix),
            f.placement.image.y + f.placement.zoom * static_cast<float>(iy)};
}

// Paints the lifted pixels first, then the dashed frame, the handles and the delete mark, so that
// the controls stay visible over the picture.
void draw_selection(const frame& f) {
    const zt_theme& theme = zt_theme_of(f.editor);
    const zt_imgedit_selection& s = f.doc->selection;
    if (!s.active) return;
    float z = f.placement.zoom;
    zt_draw_point origin = on_screen(f, s.x, s.y);
    zt_rect r{origin.x, origin.y, z * static_cast<float>(s.w), z * static_cast<float>(s.h)};
    // Before the lift there is no image and the pixels still show through from their layer.
    // Afterwards the lifted image is stretched to the current rectangle, so a resize is seen
    // before it is pasted.
    if (s.image != nullptr) zt_draw_image(f.list, r.x, r.y, r.w, r.h, s.image);
    for (float t = 0; t < r.w; t += DASH_PITCH) {
        // The last dash is shortened to end at the corner instead of sticking out past it.
        float d = std::min(DASH, r.w - t);
        fill(f.list, r.x + t, r.y, d, 1, theme.image_accent);
        // One pixel in from the far edge, so the frame lies wholly inside the rectangle.
        fill(f.list, r.x + t, r.y + r.h - 1, d, 1, theme.image_accent);
    }
    for (float t = 0; t < r.h; t += DASH_PITCH) {
        float d = std::min(DASH, r.h - t);
        fill(f.list, r.x, r.y + t, 1, d, theme.image_accent);
        fill(f.list, r.x + r.w - 1, r.y + t, 1, d, theme.image_accent);
    }
    // The handle points come back in image pixels and go through on_screen, but the squares have a
    // fixed screen size and do not grow with the zoom.
    for (int k : ZT_IMGEDIT_HANDLES) {
        int hx = 0;
        int hy = 0;
        zt_imgedit_handle_point(&s, k, &hx, &hy);
        zt_draw_point h = on_screen(f, hx, hy);
        fill(f.list, h.x - HANDLE_HALF, h.y - HANDLE_HALF, HANDLE_SIZE, HANDLE_SIZE, theme.surface);
        outline(f.list, h.x - HANDLE_HALF, h.y - HANDLE_HALF, HANDLE_SIZE, HANDLE_SIZE, HANDLE_LINE,
                theme.image_accent);
    }
    float cx = r.x + r.w - DELETE_INSET;
    float cy = r.y + DELETE_INSET;
    circle(f.list, cx, cy, DELETE_RADIUS, theme.surface);
    ring(f.list, cx, cy, DELETE_RADIUS, HANDLE_LINE, theme.image_accent);
    text(f.list, cx - text_width("x", DELETE_TEXT_SIZE) / 2, cy, "x", theme.image_accent, DELETE_TEXT_SIZE);
}

void draw_shape_preview(const frame& f) {
    const zt_theme& theme = zt_theme_of(f.editor);
    const zt_imgedit_document* doc = f.doc;
    bool shape = doc->tool == ZT_IMGEDIT_TOOL_LINE || doc->tool == ZT_IMGEDIT_TOOL_RECTANGLE ||
                 doc->tool == ZT_IMGEDIT_TOOL_ELLIPSE;
    // Only a drag that began on the canvas counts: the hue, square and zoom drags set their own
    // drag_mode and must not draw a shape.
    if (!doc->dragging || doc->drag_mode != ZT_IMGEDIT_DRAG_NONE || !shape) return;
    // The start is a whole image pixel mapped back to the screen, so it follows the sheet, while
    // the other end is the raw pointer position.
    zt_draw_point s = on_screen(f, doc->drag_start_x, doc->drag_start_y);
    float px = f.px;
    float py = f.py;
    if (doc->tool == ZT_IMGEDIT_TOOL_LINE) {
        line(f.list, s.x, s.y, px, py, 1, theme.image_accent);
    } else if (doc->tool == ZT_IMGEDIT_TOOL_RECTANGLE) {
        // The minimum and the absolute difference let the drag go in any direction: from 200 back
        // to 150 gives left 150 and width 50.
        outline(f.list, std::min(s.x, px), std::min(s.y, py), std::fabs(px - s.x), std::fabs(py - s.y), 1,
                theme.image_accent);
    } else {
        ring(f.list, (s.x + px) / 2, (s.y + py) / 2, std::fabs(px - s.x) / 2, 1, theme.image_accent);
    }
}

// Works from the bottom up: backdrop, checkerboard, layers, selection, sheet border, shape
// preview.
void draw_canvas(const frame& f) {
    const zt_theme& theme = zt_theme_of(f.editor);
    const zt_rect& c = f.layout.canvas;
    fill(f.list, c.x, c.y, c.w, c.h, theme.image_backdrop);
    // The sheet and the checkerboard can be larger than the canvas area, and without the clip they
    // would paint over the bars and tools. Every push needs the pop at the end, so do not return
    // early in between.
    zt_ui_clip_push(f.editor, f.list, c.x, c.y, c.w, c.h);
    draw_checkerboard(f);
    const zt_rect& image = f.placement.image;
    // Index 0 is the bottom layer, so counting up stacks them correctly. The second bound keeps a
    // wrong layer_count from reading past the array.
    for (int i = 0; i < f.doc->layer_count && i < ZT_IMGEDIT_MAX_LAYERS; i++) {
        const zt_imgedit_layer& layer = f.doc->layers[i];
        if (layer.visible && layer.image != nullptr) zt_draw_image(f.list, image.x, image.y, image.w, image.h, layer.image);
    }
    // Drawn after all the layers, so a lifted piece shows on top even when its own layer lies
    // lower in the stack.
    draw_selection(f);
    // One pixel outside the sheet on each side, so the border hides none of the image's edge
    // pixels.
    outline(f.list, image.x - 1, image.y - 1, image.w + 2, image.h + 2, 1, theme.image_border);
    draw_shape_preview(f);
    zt_ui_clip_pop(f.editor, f.list);
}

// ---------------------------------------------------------------------------
// Bottom bar and zoom slider
// ---------------------------------------------------------------------------

void draw_bottom_bar(const frame& f) {
    const zt_theme& theme = zt_theme_of(f.editor);
    const zt_rect& v = f.layout.view;
    const zt_rect& c = f.layout.canvas;
    float top = v.y + v.h - ZT_IMGEDIT_BAR;
    fill(f.list, c.x, top, c.w, ZT_IMGEDIT_BAR, theme.surface);
    line(f.list, c.x, top, v.x + v.w, top, 1, theme.rule);
    zt_rect undo = zt_imgedit_bottom_button_rect(&f.layout, ZT_IMGEDIT_UNDO_BUTTON);
    // With an empty stack the button is greyed and does not react to hover; describe marks it
    // disabled by the same test.
    bool can_undo = f.doc->undo_count > 0;
    zt_imgedit_pill_button(f.list, ZT_IMGEDIT_PILL_TEXT, "Desfazer", undo.x, undo.y, undo.w, undo.h, ICON_UNDO,
                           can_undo ? theme.image_accent : with_alpha(theme.ink, DISABLED_ALPHA),
                           can_undo && hovered(f, undo), theme);
    zt_rect clear = zt_imgedit_bottom_button_rect(&f.layout, ZT_IMGEDIT_CLEAR_BUTTON);
    zt_imgedit_pill_button(f.list, ZT_IMGEDIT_PILL_TEXT, "Limpar", clear.x, clear.y, clear.w, clear.h, ICON_CLEAR,
                           theme.image_accent, hovered(f, clear), theme);
}

void draw_zoom_slider(const frame& f) {
    const zt_theme& theme = zt_theme_of(f.editor);
    zt_rect t = zt_imgedit_zoom_slider_rect(&f.layout);
    float cy = t.y + t.h / 2;
    float k = zt_imgedit_slider_knob_x(t, f.doc->zoom);
    // The hover zone is larger than the thin track: 6 px more at either end and 10 px more above
    // and below.
    bool over = hit(f.px, f.py, zt_rect{t.x - 6, t.y - 10, t.w + 12, t.h + 20});
    box(f.list, t.x, cy - 2, t.w, 4, 2, theme.selected);
    box(f.list, t.x, cy - 2, k - t.x, 4, 2, theme.image_accent);
    // The track is inset by 7 px at both ends. For a width of 134 the mark lies at 7 + 120 x
    // 0.525, about 70 px in.
    float mark = t.x + 7 + (t.w - 14) * SLIDER_MARK;
    // Once the accent-coloured part of the track reaches past the mark, the mark switches to the
    // surface colour, or it would vanish into it.
    circle(f.list, mark, cy, 1.5f, k > mark ? theme.surface : theme.image_accent);
    if (over) circle(f.list, k, cy, 14, with_alpha(theme.image_accent, theme.hover_alpha));
    circle(f.list, k, cy, 8, theme.image_accent);
    char label[16];
    std::snprintf(label, sizeof label, "%d%%", zt_imgedit_zoom_percent(f.doc->zoom));
    float w = text_width(label, LABEL_SIZE);
    // Centred over the knob but held within 2 px of the track's ends, so the label does not run
    // off at the lowest and highest zoom.
    float x = std::max(k - w / 2, t.x - 2);
    x = std::min(x, t.x + t.w + 2 - w);
    text(f.list, x, t.y - 7, label, theme.ink, LABEL_SIZE);
}

// ---------------------------------------------------------------------------
// Right panel and layer list
// ---------------------------------------------------------------------------

// A layer row's thumbnail: 4:3, from 3 px below the row's top to 3 px above its bottom.
zt_rect layer_thumb_rect(const zt_rect& row) {
    // A 30 px row gives a 32 x 24 thumbnail, 3 px from the top. Rows under 14 px keep the minimum
    // height of 8, still centred: in a 10 px row it starts 1 px down.
    const float h = std::max(row.h - 6, 8.0f);
    return {row.x + 20, row.y + (row.h - h) / 2, std::round(h * 4 / 3), h};
}

// Backgrounds go first (selection, hover, ripple), then the eye, the thumbnail, the kind's badge
// and the name from left to right, each placed from the one before.
void draw_layer_row(const frame& f, int i) {
    const zt_theme& theme = zt_theme_of(f.editor);
    zt_imgedit_document* doc = f.doc;
    const zt_imgedit_layer& layer = doc->layers[i];
    zt_rect r = zt_imgedit_layer_row_rect(&f.layout, i, doc->layer_count);
    if (doc->active_layer == i) box(f.list, r.x, r.y, r.w, r.h, 8, theme.selected);
    if (hovered(f, r)) box(f.list, r.x, r.y, r.w, r.h, 8, with_alpha(theme.ink, theme.hover_alpha));
    ripple(f.list, r.x, r.y, r.w, r.h, 8, theme.ink);
    icon(f.list, r.x + 11, r.y + r.h / 2, layer.visible ? ICON_VISIBLE : ICON_HIDDEN, 16, theme.ink_muted,
         ICON_OUTLINED);
    // A 4:3 thumbnail as tall as the row allows, then the kind's badge and
    // the name beside it: at 8 layers the picture stays recognisable.
    const zt_rect thumb = layer_thumb_rect(r);
    fill(f.list, thumb.x, thumb.y, thumb.w, thumb.h, theme.surface);
    outline(f.list, thumb.x, thumb.y, thumb.w, thumb.h, 1, theme.image_frame);
    if (layer.image != nullptr) {
        // Asked for on each frame, but remade only when the document's revision has moved, so an
        // idle panel stays cheap.
        zt_image* preview = zt_imgedit_layer_preview(doc, i);
        // The rectangle lies 1 px inside the thumbnail's frame and takes the document's
        // proportions, not the preview's own 40 x 30.
        zt_rect fit =
            zt_imgedit_preview_rect({thumb.x + 1, thumb.y + 1, thumb.w - 2, thumb.h - 2}, doc->width, doc->height);
        if (preview != nullptr) zt_draw_image(f.list, fit.x, fit.y, fit.w, fit.h, preview);
    }
    bool vector = layer.kind == ZT_IMGEDIT_LAYER_VECTOR;
    const float badge_x = thumb.x + thumb.w + 6;
    const float mid = r.y + r.h / 2;
    box(f.list, badge_x, mid - 5.5f, 13, 11, 3, vector ? theme.image_vector_badge : theme.image_raster_badge);
    const char* letter = vector ? "V" : "R";
    text(f.list, badge_x + (13 - text_width(letter, 8)) / 2, mid, letter, theme.surface, 8);
    char name[LAYER_NAME_BYTES + 1];
    // Works on a copy of at most 24 bytes, so a long name does not spread across the row and the
    // layer's own name stays whole.
    zt_utf8_copy(name, sizeof name, layer_name(layer));
    text(f.list, badge_x + 17, mid, name, theme.ink, 10);
}

// Painted after the canvas and the bars, so it covers whatever they drew beneath it, such as the
// right end of the top bar.
void draw_panel(const frame& f) {
    const zt_theme& theme = zt_theme_of(f.editor);
    const zt_rect& v = f.layout.view;
    float p = f.layout.panel_x;
    fill(f.list, p, v.y + ZT_PANEL_HEADER, ZT_IMGEDIT_PANEL, v.h - ZT_PANEL_HEADER, theme.surface);
    line(f.list, p - 1, v.y + ZT_PANEL_HEADER, p - 1, v.y + v.h, 1, theme.rule);
    zt_imgedit_color_draw(f.list, f.doc, &f.layout, f.px, f.py, theme);
    line(f.list, p + 8, v.y + PANEL_RULE_Y, p + 202, v.y + PANEL_RULE_Y, 1, theme.rule);
    icon(f.list, p + 17, v.y + LAYERS_TITLE_Y, ICON_LAYERS, 18, theme.ink_muted, ICON_OUTLINED);
    text(f.list, p + 32, v.y + LAYERS_TITLE_Y, "Camadas", theme.ink, 14, STYLE_MEDIUM);
    for (int i = 0; i < f.doc->layer_count && i < ZT_IMGEDIT_MAX_LAYERS; i++) draw_layer_row(f, i);
    for (int k = 0; k < ZT_IMGEDIT_LAYER_BUTTONS; k++) {
        const layer_button& b = LAYER_BUTTONS[k];
        zt_rect r = zt_imgedit_layer_button_rect(&f.layout, k);
        // The last layer cannot be removed: zt_imgedit_delete_layer asks for at least two, and the
        // greyed button shows the same rule.
        bool disabled = k == 0 && f.doc->layer_count < 2;
        // Reads the theme member the table entry points at, unless the button is disabled.
        const color tint = disabled ? with_alpha(theme.ink, DISABLED_ALPHA) : theme.*b.tint;
        zt_imgedit_pill_button(f.list, b.style, b.label, r.x, r.y, r.w, r.h, b.icon, tint, !disabled && hovered(f, r),
                               theme);
    }
}

// ---------------------------------------------------------------------------
// Accessibility
// ---------------------------------------------------------------------------

int add_button(zt_a11y_tree* tree, const char* name, zt_rect r, int states = 0) {
    int node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, name, r.x, r.y, r.w, r.h);
    zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
    // 0 stands for no special state, and the node is then left as it was added.
    if (states != 0) zt_a11y_set_states(tree, node, states);
    return node;
}

// Adds the list, one item per layer with its visibility checkbox inside, and the layer buttons.
// Each opened node must be closed again, or what follows would end up nested in it.
void describe_layers(const frame& f, zt_a11y_tree* tree) {
    const zt_rect& v = f.layout.view;
    const zt_imgedit_document* doc = f.doc;
    zt_a11y_open_node(tree, ZT_ROLE_LIST, "Camadas", f.layout.panel_x, v.y + LAYERS_TITLE_Y, ZT_IMGEDIT_PANEL,
                      v.h - LAYERS_TITLE_Y);
    for (int i = 0; i < doc->layer_count && i < ZT_IMGEDIT_MAX_LAYERS; i++) {
        const zt_imgedit_layer& layer = doc->layers[i];
        zt_rect r = zt_imgedit_layer_row_rect(&f.layout, i, doc->layer_count);
        int item = zt_a11y_open_node(tree, ZT_ROLE_ITEM, layer_name(layer), r.x, r.y, r.w, r.h);
        zt_a11y_set_value(tree, item, layer.kind == ZT_IMGEDIT_LAYER_VECTOR ? "vetor" : "raster");
        zt_a11y_set_actions(tree, item, ZT_A11Y_ACTIVATE);
        // Puts the press 60 % across the row, 120 px into a 200 px one, well away from the eye at
        // its left end, so that activating the item selects the layer instead of hiding it.
        zt_a11y_set_action_point(tree, item, r.x + 0.6f * r.w, r.y + r.h / 2);
        if (doc->active_layer == i) zt_a11y_set_states(tree, item, ZT_A11Y_SELECTED);
        // A 12 px square around the eye icon, which draw_layer_row centres 11 px into the row: 5 +
        // 6 = 11.
        int check = zt_a11y_add_node(tree, ZT_ROLE_CHECKBOX, "Visível", r.x + 5, r.y + r.h / 2 - 6, 12, 12);
        zt_a11y_set_actions(tree, check, ZT_A11Y_ACTIVATE);
        if (layer.visible) zt_a11y_set_states(tree, check, ZT_A11Y_CHECKED);
        zt_a11y_close_node(tree);
    }
    for (int k = 0; k < ZT_IMGEDIT_LAYER_BUTTONS; k++) {
        // Must stay the same test as in draw_panel, so that the tree and the picture agree on when
        // deleting is possible.
        int states = k == 0 && doc->layer_count < 2 ? ZT_A11Y_DISABLED : 0;
        add_button(tree, LAYER_BUTTONS[k].accessible, zt_imgedit_layer_button_rect(&f.layout, k), states);
    }
    zt_a11y_close_node(tree);
}

// Describes the screen in sections that follow one another in the tree: tools, file bar, sheet,
// bottom buttons, zoom, then colours and layers. Each section closes its container before the next
// one opens.
void describe(const frame& f, zt_a11y_tree* tree) {
    const zt_rect& v = f.layout.view;
    const zt_imgedit_document* doc = f.doc;
    char value[ZT_IMGEDIT_VALUE_SIZE];

    // 1. The tools.
    zt_a11y_open_node(tree, ZT_ROLE_TOOLBAR, "Ferramentas", v.x, v.y + ZT_PANEL_HEADER, ZT_IMGEDIT_TOOL_COLUMN,
                      v.h - ZT_PANEL_HEADER);
    for (int i = 0; i < ZT_IMGEDIT_TOOL_COUNT; i++) {
        zt_rect b = zt_imgedit_tool_button_rect(&f.layout, i);
        int option = zt_a11y_add_node(tree, ZT_ROLE_OPTION, zt_imgedit_tool_name(i), b.x, b.y, b.w, b.h);
        zt_a11y_set_actions(tree, option, ZT_A11Y_ACTIVATE);
        if (doc->tool == i) zt_a11y_set_states(tree, option, ZT_A11Y_CHECKED);
    }
    zt_a11y_close_node(tree);

    // 2. The file bar.
    zt_a11y_open_node(tree, ZT_ROLE_TOOLBAR, "Arquivo", v.x + ZT_IMGEDIT_TOOL_COLUMN, v.y + ZT_PANEL_HEADER,
                      v.w - ZT_IMGEDIT_TOOL_COLUMN, ZT_IMGEDIT_BAR);
    // These positions are written out, while draw_top_bar takes its own from
    // zt_imgedit_top_button_rect. Moving a top bar button means changing both.
    add_button(tree, "Abrir", zt_rect{v.x + 64, v.y + 45, 62, 24});
    add_button(tree, "Salvar", zt_rect{v.x + 134, v.y + 45, 62, 24});
    int file = zt_a11y_add_node(tree, ZT_ROLE_TEXT, "Arquivo", v.x + FILE_LABEL_X, v.y + 45, 200, 24);
    // Gives the full path, where the drawn label shows only a shortened file name.
    zt_a11y_set_value(tree, file, doc->path[0] != '\0' ? doc->path : "sem arquivo");
    if (!f.layout.wide) {
        add_button(tree, "Cores", zt_rect{v.x + v.w - 74, v.y + 45, 66, 24},
                   f.editor->image_colors_open ? ZT_A11Y_OPEN : 0);
    }
    zt_a11y_close_node(tree);

    // 3. The sheet and the selection on it.
    const zt_rect& image = f.placement.image;
    // Stays open while the selection is described, so the selection and its delete button become
    // children of the sheet and fall under the clip set on it.
    int sheet = zt_a11y_open_node(tree, ZT_ROLE_CANVAS, "Folha", image.x, image.y, image.w, image.h);
    // The sheet and what lies on it show only inside the canvas area: a large
    // image's rect runs past it, over the bars, which stay pressable.
    const zt_rect& area = f.layout.canvas;
    zt_a11y_set_clip(tree, sheet, area.x, area.y, area.w, area.h);
    zt_utf8_format(value, sizeof value, "%d x %d, %s", doc->width, doc->height, zt_imgedit_tool_name(doc->tool));
    zt_a11y_set_value(tree, sheet, value);
    zt_a11y_set_actions(tree, sheet, ZT_A11Y_ACTIVATE | ZT_A11Y_DRAG | ZT_A11Y_DROP);
    if (doc->selection.active) {
        const zt_imgedit_selection& s = doc->selection;
        float z = f.placement.zoom;
        zt_draw_point origin = on_screen(f, s.x, s.y);
        zt_a11y_add_node(tree, ZT_ROLE_GROUP, "Seleção", origin.x, origin.y, z * static_cast<float>(s.w),
                         z * static_cast<float>(s.h));
        // The square around the circle from draw_selection: 11 + 9 = 20 px in from the right edge,
        // 11 - 9 = 2 px down, and 2 x 9 = 18 px a side.
        add_button(tree, "Excluir seleção",
                   zt_rect{image.x + z * static_cast<float>(s.x + s.w) - 20, image.y + z * static_cast<float>(s.y) + 2,
                           18, 18});
    }
    zt_a11y_close_node(tree);

    // 4. The bottom bar's buttons.
    add_button(tree, "Desfazer", zt_imgedit_bottom_button_rect(&f.layout, ZT_IMGEDIT_UNDO_BUTTON),
               doc->undo_count > 0 ? 0 : ZT_A11Y_DISABLED);
    add_button(tree, "Limpar", zt_imgedit_bottom_button_rect(&f.layout, ZT_IMGEDIT_CLEAR_BUTTON));

    // 5. The zoom.
    // The slider, with the zooms an agent presses where the mouse would.
    zt_rect t = zt_imgedit_zoom_slider_rect(&f.layout);
    int zoom = zt_a11y_open_node(tree, ZT_ROLE_GROUP, "Zoom", t.x, t.y - 10, t.w, 26);
    std::snprintf(value, sizeof value, "%d%%", zt_imgedit_zoom_percent(doc->zoom));
    zt_a11y_set_value(tree, zoom, value);
    for (int percent : SLIDER_POINTS) {
        // Uses the same mapping as the drawn knob, so pressing the node for 200 lands where the
        // knob stands at zoom 2.
        const float x = zt_imgedit_slider_knob_x(t, static_cast<float>(percent) / 100.0f);
        const float y = t.y + t.h / 2;
        std::snprintf(value, sizeof value, "%d%%", percent);
        // An 8 px square centred on the point, which is also set as the spot to press.
        int point = zt_a11y_add_node(tree, ZT_ROLE_OPTION, value, x - 4, y - 4, 8, 8);
        zt_a11y_set_actions(tree, point, ZT_A11Y_ACTIVATE);
        zt_a11y_set_action_point(tree, point, x, y);
        // Checked only when the shown percentage is exactly this one; at 150 % none of the points
        // is checked.
        if (zt_imgedit_zoom_percent(doc->zoom) == percent) zt_a11y_set_states(tree, point, ZT_A11Y_CHECKED);
    }
    zt_a11y_close_node(tree);

    // 6. The colours and the layers.
    if (f.layout.wide || f.editor->image_colors_open) {
        // Left out while a narrow layout has its popover closed, so the tree offers no controls
        // that are not on screen.
        zt_imgedit_color_describe(f.editor, doc, &f.layout);
        describe_layers(f, tree);
    }
}

}  // namespace

extern "C" {

// Draws the background for the style, then the hover film, the ripple and the centred content. It
// handles no press and keeps no state; the caller decides on the highlight and passes an already
// dimmed colour for a disabled button.
void zt_imgedit_pill_button(zt_draw_list* list, int style, const char* label, float x, float y, float w, float h,
                            int icon_code, zt_widget_color c, bool highlighted, const zt_theme& theme) {
    if (list == nullptr) return;
    // Half the height as radius turns the ends into half circles.
    float r = h / 2;
    color content = c;
    switch (style) {
        case ZT_IMGEDIT_PILL_FILLED:
            box(list, x, y, w, h, r, c);
            content = theme.on_accent;
            break;
        case ZT_IMGEDIT_PILL_TONAL:
            box(list, x, y, w, h, r,
                color{TONAL_BASE + TONAL_MIX * c.r, TONAL_BASE + TONAL_MIX * c.g, TONAL_BASE + TONAL_MIX * c.b, 1});
            // The shade slot may be empty; the label then keeps the plain tint.
            if (widgets().shade != nullptr) content = widgets().shade(c.r, c.g, c.b, c.a, TONAL_CONTENT);
            break;
        case ZT_IMGEDIT_PILL_OUTLINED:
            // The outline is two filled boxes: one in the rule colour and one 1 px smaller on
            // every side in the surface colour. The inner radius is 1 less too, so the line keeps
            // its width round the ends.
            box(list, x, y, w, h, r, theme.rule);
            box(list, x + 1, y + 1, w - 2, h - 2, r - 1, theme.surface);
            break;
        default: break;
    }
    // Laid over the background but under the label, in the content colour, so the film shows on
    // filled and on pale styles.
    if (highlighted) box(list, x, y, w, h, r, with_alpha(content, theme.hover_alpha));
    ripple(list, x, y, w, h, r, content);
    const char* shown = label != nullptr ? label : "";
    float tw = text_width(shown, PILL_LABEL_SIZE) * PILL_LABEL_SPREAD;
    float cx = x + w / 2;
    float cy = y + h / 2;
    if (icon_code != 0) {
        // Centres icon and label as one group. With a widened label of 52 px the group is 78 wide:
        // it starts 39 px left of the centre, the icon's middle is at -30 and the text runs from
        // -13 to 39.
        float start = cx - (tw + PILL_ICON_GAP) / 2;
        icon(list, start + PILL_ICON_X, cy, icon_code, PILL_ICON_SIZE, content, ICON_OUTLINED);
        text(list, start + PILL_ICON_GAP, cy, shown, content, PILL_LABEL_SIZE, STYLE_MEDIUM);
    } else {
        text(list, cx - tw / 2, cy, shown, content, PILL_LABEL_SIZE, STYLE_MEDIUM);
    }
}

// Writes the last part of the document's path, or "sem arquivo" when there is no document or no
// path. A missing or zero-sized buffer is left alone.
void zt_imgedit_file_label(const zt_imgedit_document* doc, char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    const char* path = doc != nullptr ? doc->path : "";
    if (path[0] == '\0') {
        zt_utf8_copy(out, size, "sem arquivo");
        return;
    }
    const char* slash = std::strrchr(path, '/');
    // "fotos/praia.png" gives "praia.png". A path that ends in a slash has nothing after it and is
    // shown whole rather than as an empty label.
    const char* name = slash != nullptr && slash[1] != '\0' ? slash + 1 : path;
    // Keeps to the smaller of the caller's buffer and 30 bytes plus the terminator, so a large
    // buffer does not bring a longer label.
    zt_utf8_copy(out, std::min(size, FILE_LABEL_BYTES + 1), name);
}

// Fits a width x height picture into the box without distorting it. A 200 x 100 picture in a 40 x
// 30 box gets the scale min(0.2, 0.3) = 0.2, so it becomes 40 x 20 and sits 5 px down. A narrower
// picture stays at the left edge, centred only in height.
zt_rect zt_imgedit_preview_rect(zt_rect box, int width, int height) {
    // An empty size would divide by zero below, so the box is returned unchanged.
    if (width <= 0 || height <= 0 || box.w <= 0 || box.h <= 0) return box;
    float scale = std::min(box.w / static_cast<float>(width), box.h / static_cast<float>(height));
    float w = static_cast<float>(width) * scale;
    float h = static_cast<float>(height) * scale;
    return {box.x, box.y + (box.h - h) / 2, w, h};
}

// The frame's entry point, also installed as the draw slot of the module's hooks. It does nothing
// unless the current tab is an image tab.
void zt_imgedit_draw(zt_editor* editor, zt_draw_list* list) {
    const zt_theme& theme = zt_theme_of(editor);
    if (editor == nullptr || list == nullptr) return;
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr || tab->kind != ZT_TAB_IMAGE) return;
    // 1. The document exists before anything is measured.
    zt_imgedit_ensure_document(editor, tab);
    frame f{editor, list, &tab->image_document, zt_imgedit_layout_of(editor), {}, editor->pointer_x,
            editor->pointer_y};
    // Needs the document that was ensured above and must come before describe and draw_canvas,
    // which both place things by it.
    f.placement = zt_imgedit_canvas_rect(editor, f.doc);

    // 2. The accessibility subtree.
    zt_a11y_tree* tree = editor->a11y_enabled ? editor->a11y : nullptr;
    // Skipped when accessibility is off or there is no tree. Description and drawing read the same
    // frame record, so both see one layout and one pointer position.
    if (tree != nullptr) describe(f, tree);

    // 3.-9. Backdrop, tools, top bar, canvas, bottom bar and zoom.
    const zt_rect& v = f.layout.view;
    fill(list, v.x, v.y + ZT_PANEL_HEADER, v.w, v.h - ZT_PANEL_HEADER, theme.image_backdrop);
    int tooltip = -1;
    // The tools hand back which one wants a tooltip; the index travels to draw_tooltip at the end.
    draw_tools(f, &tooltip);
    draw_top_bar(f);
    draw_canvas(f);
    draw_bottom_bar(f);
    draw_zoom_slider(f);

    // 10.-13. The right panel, in the narrow layout only while the popover is open.
    if (f.layout.panel_shown) draw_panel(f);
    // Comes after the canvas and the panel, since anything drawn later would cover it.
    draw_tooltip(f, tooltip);
}

}  // extern "C"
