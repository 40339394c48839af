// The painting tools: what a press, a drag and a release on the canvas do with
// each of the eight tools, the 3-pixel stroke, the flood fill, the eyedropper
// and "Limpar". Every pixel goes through the document's set-pixel rules, so
// strokes past the right or bottom edge grow the canvas and strokes past the
// top or left edge land on row or column 0. Nothing is blended.
#include "zt_imgedit_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zt_editor.h"
#include "zt_image.h"
#include "zt_imgedit_colour.h"
#include "zt_imgedit_select.h"
#include "zt_imgedit_view.h"

namespace {

struct tool_row {
    const char* name;
    unsigned icon;
};

constexpr tool_row TOOLS[ZT_IMGEDIT_TOOL_COUNT] = {
    {"selecionar", 0xF82F}, {"pincel", 0xE3AE},    {"linha", 0xF41E},     {"retangulo", 0xEB54},
    {"elipse", 0xEF4A},     {"preencher", 0xE23A}, {"borracha", 0xE6D0}, {"conta-gotas", 0xE3B8},
};

constexpr int OPAQUE = 255;
constexpr int ELLIPSE_POINTS_PER_RADIUS = 24;
constexpr int ELLIPSE_POINTS_MAX = 4096;
// The flood fill packs a pixel as (y << 16) | x, so each side stays below 65536.
constexpr int FILL_SIDE_MAX = 65535;
constexpr double TWO_PI = 6.283185307179586;

// The 3 x 3 square centred on (x, y), row by row.
void stamp(zt_imgedit_document* doc, int x, int y, int r, int g, int b, int a) {
    for (int yy = y - 1; yy <= y + 1; yy++) {
        for (int xx = x - 1; xx <= x + 1; xx++) zt_imgedit_set_pixel(doc, xx, yy, r, g, b, a);
    }
}

void stamp_ellipse(zt_imgedit_document* doc, int sx, int sy, int ex, int ey) {
    int cx = (sx + ex) / 2, cy = (sy + ey) / 2;
    int rx = std::abs(ex - sx) >= 2 ? std::abs(ex - sx) / 2 : 1;
    int ry = std::abs(ey - sy) >= 2 ? std::abs(ey - sy) / 2 : 1;
    int n = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(ELLIPSE_POINTS_PER_RADIUS) * std::max(rx, ry),
                                               ELLIPSE_POINTS_MAX));
    for (int k = 0; k < n; k++) {
        double theta = TWO_PI * k / n;
        int x = cx + static_cast<int>(rx * std::cos(theta));
        int y = cy + static_cast<int>(ry * std::sin(theta));
        stamp(doc, x, y, doc->color_r, doc->color_g, doc->color_b, OPAQUE);
    }
}

void stamp_rectangle(zt_imgedit_document* doc, int sx, int sy, int ex, int ey) {
    int xl = std::min(sx, ex), xr = std::max(sx, ex);
    int yt = std::min(sy, ey), yb = std::max(sy, ey);
    int r = doc->color_r, g = doc->color_g, b = doc->color_b;
    zt_imgedit_stamp_line(doc, xl, yt, xr, yt, r, g, b, OPAQUE);
    zt_imgedit_stamp_line(doc, xl, yb, xr, yb, r, g, b, OPAQUE);
    zt_imgedit_stamp_line(doc, xl, yt, xl, yb, r, g, b, OPAQUE);
    zt_imgedit_stamp_line(doc, xr, yt, xr, yb, r, g, b, OPAQUE);
}

bool paints_strokes(int tool) {
    return tool == ZT_IMGEDIT_TOOL_BRUSH || tool == ZT_IMGEDIT_TOOL_LINE || tool == ZT_IMGEDIT_TOOL_RECTANGLE ||
           tool == ZT_IMGEDIT_TOOL_ELLIPSE || tool == ZT_IMGEDIT_TOOL_ERASER;
}

}  // namespace

extern "C" {

const char* zt_imgedit_tool_name(int tool) {
    return tool >= 0 && tool < ZT_IMGEDIT_TOOL_COUNT ? TOOLS[tool].name : "";
}

unsigned zt_imgedit_tool_icon(int tool) { return tool >= 0 && tool < ZT_IMGEDIT_TOOL_COUNT ? TOOLS[tool].icon : 0; }

void zt_imgedit_stamp_line(zt_imgedit_document* doc, int x0, int y0, int x1, int y1, int r, int g, int b, int a) {
    if (doc == nullptr) return;
    int dx = std::abs(x1 - x0), sx = x1 > x0 ? 1 : -1;
    int dy = std::abs(y1 - y0), sy = y1 > y0 ? 1 : -1;
    int err = dx - dy;
    int x = x0, y = y0;
    for (;;) {
        stamp(doc, x, y, r, g, b, a);
        if (x == x1 && y == y1) break;
        int e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void zt_imgedit_flood_fill(zt_imgedit_document* doc, int px, int py) {
    if (doc == nullptr || zt_imgedit_active_image(doc) == nullptr) return;
    zt_imgedit_grow_canvas(doc, &px, &py);
    zt_image* image = zt_imgedit_active_image(doc);
    if (image == nullptr) return;
    int w = zt_image_width(image), h = zt_image_height(image);
    if (px >= w || py >= h || w > FILL_SIDE_MAX || h > FILL_SIDE_MAX) return;
    int r = std::clamp(doc->color_r, 0, 255);
    int g = std::clamp(doc->color_g, 0, 255);
    int b = std::clamp(doc->color_b, 0, 255);
    int r0 = 0, g0 = 0, b0 = 0, a0 = 0;
    zt_image_get_pixel(image, px, py, &r0, &g0, &b0, &a0);
    if (r0 == r && g0 == g && b0 == b && a0 == OPAQUE) return;

    // The seed's stored bytes: a neighbour is filled when its bytes equal them.
    int channels = zt_image_channels(image);
    const unsigned char* pixels = zt_image_const_pixels(image);
    size_t pixel_size = static_cast<size_t>(channels);
    auto offset = [&](int x, int y) {
        return (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * pixel_size;
    };
    unsigned char seed[4] = {};
    std::memcpy(seed, pixels + offset(px, py), pixel_size);
    auto matches = [&](int x, int y) { return std::memcmp(pixels + offset(x, y), seed, pixel_size) == 0; };

    // Every pixel is painted when it is pushed and a painted pixel never
    // matches the seed again, so each pixel enters the stack at most once and
    // W x H + 8 entries suffice. A pixel that still reads as the seed after
    // painting (an image of fewer channels) is not pushed, and the stack is
    // never written past its end.
    size_t capacity = static_cast<size_t>(w) * static_cast<size_t>(h) + 8;
    auto* stack = static_cast<uint32_t*>(std::malloc(capacity * sizeof(uint32_t)));
    if (stack == nullptr) return;
    size_t top = 0;
    doc->revision++;
    auto fill = [&](int x, int y) {
        zt_image_set_pixel(image, x, y, r, g, b, OPAQUE);
        if (matches(x, y) || top >= capacity) return;
        stack[top++] = (static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x);
    };
    fill(px, py);
    while (top > 0) {
        uint32_t entry = stack[--top];
        int x = static_cast<int>(entry & 0xFFFF), y = static_cast<int>(entry >> 16);
        if (x + 1 < w && matches(x + 1, y)) fill(x + 1, y);
        if (x > 0 && matches(x - 1, y)) fill(x - 1, y);
        if (y + 1 < h && matches(x, y + 1)) fill(x, y + 1);
        if (y > 0 && matches(x, y - 1)) fill(x, y - 1);
    }
    std::free(stack);
}

}  // extern "C"

namespace {

// The eyedropper: the top visible layer with a non-transparent pixel there
// gives the colour (status "Cor do pixel: #RRGGBB"). False when none has one.
bool zt_imgedit_pick_color(zt_editor* editor, zt_imgedit_document* doc, int px, int py) {
    if (doc == nullptr) return false;
    for (int i = std::min(doc->layer_count, ZT_IMGEDIT_MAX_LAYERS) - 1; i >= 0; i--) {
        const zt_imgedit_layer& layer = doc->layers[i];
        int r = 0, g = 0, b = 0, a = 0;
        if (!layer.visible || layer.image == nullptr || !zt_image_get_pixel(layer.image, px, py, &r, &g, &b, &a) ||
            a == 0) {
            continue;
        }
        doc->color_r = r;
        doc->color_g = g;
        doc->color_b = b;
        zt_imgedit_hsv_from_color(doc);
        doc->palette_index = -1;
        zt_editor_set_status(editor, true, "Cor do pixel: #%02X%02X%02X", r, g, b);
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

void zt_imgedit_clear_layer(zt_imgedit_document* doc) {
    if (doc == nullptr) return;
    zt_imgedit_discard_selection(doc);
    zt_imgedit_push_undo(doc);
    zt_image* image = zt_imgedit_active_image(doc);
    if (image == nullptr) return;
    doc->revision++;
    int channels = zt_image_channels(image);
    size_t bytes = static_cast<size_t>(zt_image_width(image)) * static_cast<size_t>(zt_image_height(image)) *
                   static_cast<size_t>(channels);
    // NULL only when a buffer shared with a clone could not be copied.
    if (unsigned char* pixels = zt_image_pixels(image)) std::memset(pixels, 0, bytes);
}

void zt_imgedit_tool_press(zt_editor* editor, zt_imgedit_document* doc, const zt_imgedit_canvas_point* point) {
    if (doc == nullptr || point == nullptr) return;
    int px = point->px, py = point->py;
    switch (doc->tool) {
        case ZT_IMGEDIT_TOOL_SELECT: zt_imgedit_selection_press(editor, doc, point); return;
        case ZT_IMGEDIT_TOOL_EYEDROPPER: zt_imgedit_pick_color(editor, doc, px, py); return;
        case ZT_IMGEDIT_TOOL_FILL:
            zt_imgedit_push_undo(doc);
            zt_imgedit_flood_fill(doc, px, py);
            return;
        default: break;
    }
    if (!paints_strokes(doc->tool)) return;
    if (doc->selection.active) zt_imgedit_commit_selection(doc);
    zt_imgedit_push_undo(doc);
    doc->dragging = 1;
    doc->drag_start_x = px;
    doc->drag_start_y = py;
    zt_imgedit_record_pointer(editor, point->x, point->y);
    if (doc->tool == ZT_IMGEDIT_TOOL_BRUSH) {
        zt_imgedit_set_pixel(doc, px, py, doc->color_r, doc->color_g, doc->color_b, OPAQUE);
    } else if (doc->tool == ZT_IMGEDIT_TOOL_ERASER) {
        zt_imgedit_set_pixel(doc, px, py, 0, 0, 0, 0);
    }
}

void zt_imgedit_tool_drag(zt_editor* editor, zt_imgedit_document* doc, const zt_imgedit_canvas_point* point) {
    (void)editor;
    if (doc == nullptr || point == nullptr) return;
    int px = point->px, py = point->py;
    switch (doc->tool) {
        case ZT_IMGEDIT_TOOL_SELECT: zt_imgedit_selection_drag(doc, point); return;
        case ZT_IMGEDIT_TOOL_BRUSH:
            zt_imgedit_stamp_line(doc, doc->drag_start_x, doc->drag_start_y, px, py, doc->color_r, doc->color_g,
                                  doc->color_b, OPAQUE);
            break;
        case ZT_IMGEDIT_TOOL_ERASER:
            zt_imgedit_stamp_line(doc, doc->drag_start_x, doc->drag_start_y, px, py, 0, 0, 0, 0);
            break;
        default: return;
    }
    doc->drag_start_x = px;
    doc->drag_start_y = py;
}

void zt_imgedit_tool_release(zt_editor* editor, zt_imgedit_document* doc, const zt_imgedit_canvas_point* point) {
    if (doc == nullptr || point == nullptr) return;
    int sx = doc->drag_start_x, sy = doc->drag_start_y;
    int ex = point->px, ey = point->py;
    switch (doc->tool) {
        case ZT_IMGEDIT_TOOL_SELECT: zt_imgedit_selection_release(editor, doc); return;
        case ZT_IMGEDIT_TOOL_LINE:
            zt_imgedit_stamp_line(doc, sx, sy, ex, ey, doc->color_r, doc->color_g, doc->color_b, OPAQUE);
            return;
        case ZT_IMGEDIT_TOOL_RECTANGLE: stamp_rectangle(doc, sx, sy, ex, ey); return;
        case ZT_IMGEDIT_TOOL_ELLIPSE: stamp_ellipse(doc, sx, sy, ex, ey); return;
        default: return;
    }
}

}  // extern "C"
