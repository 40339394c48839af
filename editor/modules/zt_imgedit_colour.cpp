// The image editor's colour panel: HSV and RGB conversions, the palette, the
// hue ring and saturation/value square with their presses and drags, their
// drawing and their accessibility nodes.
#include "zt_editor_internal.h"
#include "zt_imgedit_colour.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "zt_a11y.h"
#include "zt_imgedit_screen.h"
#include "zt_imgedit_view.h"

namespace {

using namespace zt_imgedit_paint;

// The order here is the swatch order on screen, left to right in rows of three, and the value kept
// in palette_index. Components run from 0 to 1.
constexpr zt_imgedit_swatch PALETTE[ZT_IMGEDIT_PALETTE_SIZE] = {
    {"Preto", 0.1f, 0.1f, 0.1f, 1},       {"Branco", 1, 1, 1, 1},
    {"Vermelho", 0.9f, 0.15f, 0.15f, 1},  {"Laranja", 1, 0.62f, 0, 1},
    {"Amarelo", 1, 0.92f, 0.2f, 1},       {"Verde", 0.22f, 0.75f, 0.3f, 1},
    {"Azul-claro", 0.1f, 0.62f, 0.9f, 1}, {"Azul", 0.3f, 0.35f, 0.9f, 1},
    {"Roxo", 0.62f, 0.3f, 0.85f, 1},      {"Rosa", 0.95f, 0.45f, 0.72f, 1},
    {"Marrom", 0.55f, 0.38f, 0.24f, 1},   {"Cinza", 0.6f, 0.6f, 0.6f, 1},
};

// The ring and the square, from the panel's left edge P and the content top.
constexpr float RING_DX = 105.0f;
constexpr float RING_DY = 140.0f;
constexpr float RING_INNER = 48.0f;
constexpr float RING_OUTER = 60.0f;
constexpr float RING_MARKER = 54.0f;
// The pressable band reaches 8 pixels beyond the drawn ring on both sides: 40 to 68 against 48 to
// 60.
constexpr float RING_PRESS_MIN = 40.0f;
constexpr float RING_PRESS_MAX = 68.0f;
// One line every 2.5 degrees. At radius 60 neighbours are about 2.6 pixels apart, less than the
// line thickness of 4, so the ring shows no gaps. Fewer or thinner lines would open them.
constexpr int RING_LINES = 144;
constexpr float RING_LINE_THICKNESS = 4.0f;
// Half the diagonal of this square is about 41, just past the 40 where the ring's band begins,
// which is why its corners set the hue.
constexpr float SQUARE = 58.0f;
constexpr float SQUARE_MARGIN = 4.0f;
constexpr int SQUARE_CELLS = 10;
constexpr float SQUARE_CELL_STEP = 5.8f;
constexpr float SQUARE_CELL_SIZE = 6.8f;
constexpr float HUE_MARKER_RADIUS = 6.0f;
constexpr float SQUARE_MARKER_RADIUS = 5.0f;
constexpr float MARKER_HALO = 3.0f;
constexpr float MARKER_LINE = 1.2f;
// The swatches: three columns, four rows.
constexpr int SWATCH_COLUMNS = 3;
constexpr float SWATCH_X = 14.0f;
constexpr float SWATCH_Y = 226.0f;
constexpr float SWATCH_DX = 62.0f;
constexpr float SWATCH_DY = 30.0f;
constexpr float SWATCH_W = 34.0f;
constexpr float SWATCH_H = 22.0f;
// Texts and the current colour.
constexpr float TITLE_X = 12.0f;
constexpr float TITLE_Y = 58.0f;
constexpr float PALETTE_TITLE_Y = 212.0f;
constexpr float HEX_X = 12.0f;   // the panel's own margin, as its titles
constexpr float HEX_Y = 345.0f;  // between the last swatches (338) and the layers' rule (354)
constexpr float CURRENT_DX = 181.0f;
constexpr float CURRENT_DY = 60.0f;
// Accessibility rectangles.
constexpr float GROUP_TOP = 40.0f;
constexpr float GROUP_H = 314.0f;
// The node is the box around the current colour's outer circle: centre 181, 60 less the radius of
// 15 gives 166, 45, with a side of 30. Moving the circle means moving these too.
constexpr float CURRENT_NODE_X = 166.0f;
constexpr float CURRENT_NODE_Y = 45.0f;
constexpr float CURRENT_NODE_SIZE = 30.0f;
constexpr float RING_NODE_HALF = 62.0f;
constexpr float PALETTE_NODE_H = 120.0f;
// The picker's points an agent presses: every 30 degrees of the ring, and
// saturation and value in steps of a quarter in the square (but its corners,
// which lie in the ring's pressable band: a press there sets the hue).
constexpr int HUE_POINTS = 12;
constexpr int SQUARE_POINTS = 5;
constexpr float POINT_NODE = 8.0f;

constexpr double DEGREES_PER_RADIAN = 180.0 / std::numbers::pi;

// Rounds to the nearest step for a component from 0 to 1: 0.5 becomes 127.5 and then 128. Values
// outside that range are not clamped here.
int channel_of(double f) { return static_cast<int>(f * 255.0 + 0.5); }

// The angle is measured from the right of the centre and grows clockwise, since y grows downwards:
// straight below is 90 and straight above is -90, turned into 270. The distance from the centre
// plays no part.
float hue_at(const zt_imgedit_picker_geometry& g, float x, float y) {
    double hue = std::atan2(static_cast<double>(y) - g.cy, static_cast<double>(x) - g.cx) * DEGREES_PER_RADIAN;
    if (hue < 0) hue += 360.0;
    float out = static_cast<float>(hue);
    // A tiny negative angle rounds to 360 in single precision; the hue stays below 360.
    return out >= 360.0f ? 0.0f : out;
}

// Saturation grows to the right and value grows upwards: a point 14.5 from the left and 14.5 from
// the top gives 0.25 and 0.75. Clamping lets a drag leave the square and still follow its nearest
// edge.
void set_square(zt_imgedit_document* doc, const zt_imgedit_picker_geometry& g, float x, float y) {
    doc->saturation = std::clamp((x - g.ox) / SQUARE, 0.0f, 1.0f);
    doc->value = std::clamp(1.0f - (y - g.oy) / SQUARE, 0.0f, 1.0f);
}

color hsv(float hue, float s, float v) { return zt_imgedit_hsv_to_rgb(hue, s, v); }

}  // namespace

extern "C" {

const zt_imgedit_swatch* zt_imgedit_palette_entry(int j) {
    return j >= 0 && j < ZT_IMGEDIT_PALETTE_SIZE ? &PALETTE[j] : nullptr;
}

// An index outside the palette leaves the three outputs untouched, so the caller must not count on
// them being written.
void zt_imgedit_palette_rgb(int j, int* r, int* g, int* b) {
    const zt_imgedit_swatch* s = zt_imgedit_palette_entry(j);
    if (s == nullptr) return;
    *r = channel_of(s->r);
    *g = channel_of(s->g);
    *b = channel_of(s->b);
}

// Expects a hue from 0 to below 360. The hue's sextant decides which channel gets the full chroma
// c, which the partial x and which nothing; m then lifts all three to the wanted value. Hue 30 at
// full saturation and value gives c 1, x 0.5 and m 0, so the colour is 1, 0.5, 0.
zt_widget_color zt_imgedit_hsv_to_rgb(float hue, float saturation, float value) {
    float c = value * saturation;
    float h = hue / 60.0f;
    float x = c * (1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f));
    float m = value - c;
    // These starting values are the last sextant's answer, from 300 degrees up, which is why the
    // chain below has no branch for it.
    float r = c;
    float g = 0;
    float b = x;
    if (h < 1) {
        r = c, g = x, b = 0;
    } else if (h < 2) {
        r = x, g = c, b = 0;
    } else if (h < 3) {
        r = 0, g = c, b = x;
    } else if (h < 4) {
        r = 0, g = x, b = c;
    } else if (h < 5) {
        r = x, g = 0, b = c;
    }
    return {r + m, g + m, b + m, 1.0f};
}

// A grey has no hue, so *hue is left as it was: the caller must have set it beforehand, and the
// ring's marker then keeps its place. Near black the saturation is 0, which avoids dividing by
// zero.
void zt_imgedit_rgb_to_hsv(int r, int g, int b, float* hue, float* saturation, float* value) {
    double R = r / 255.0;
    double G = g / 255.0;
    double B = b / 255.0;
    double max = std::max({R, G, B});
    double min = std::min({R, G, B});
    double d = max - min;
    if (d > 0.0001) {
        double h;
        if (max == R) {
            // Adding 6 before the remainder keeps reds that lean to blue positive: channels 1, 0,
            // 0.5 give -0.5 + 6 = 5.5, so 330 degrees.
            h = 60.0 * std::fmod((G - B) / d + 6.0, 6.0);
        } else if (max == G) {
            h = 60.0 * ((B - R) / d + 2.0);
        } else {
            h = 60.0 * ((R - G) / d + 4.0);
        }
        if (h < 0) h += 360.0;
        if (h >= 360.0) h -= 360.0;
        *hue = static_cast<float>(h);
    }
    *saturation = max > 0.0001 ? static_cast<float>(d / max) : 0.0f;
    *value = static_cast<float>(max);
}

// Makes the stored channels follow the hue, saturation and value. A colour mixed this way belongs
// to no swatch, so the palette index becomes -1.
void zt_imgedit_color_from_hsv(zt_imgedit_document* doc) {
    if (doc == nullptr) return;
    zt_widget_color c = zt_imgedit_hsv_to_rgb(doc->hue, doc->saturation, doc->value);
    doc->color_r = channel_of(c.r);
    doc->color_g = channel_of(c.g);
    doc->color_b = channel_of(c.b);
    doc->palette_index = -1;
}

// The opposite direction, for when the channels were set first. It does not touch palette_index,
// and for a grey it keeps the document's earlier hue.
void zt_imgedit_hsv_from_color(zt_imgedit_document* doc) {
    if (doc == nullptr) return;
    zt_imgedit_rgb_to_hsv(doc->color_r, doc->color_g, doc->color_b, &doc->hue, &doc->saturation, &doc->value);
}

void zt_imgedit_color_hex(const zt_imgedit_document* doc, char* out) {
    // The clamp keeps each channel to two digits; a negative number turned unsigned would print
    // eight. Channels 255, 158, 0 give "#FF9E00". The output buffer must hold ZT_IMGEDIT_HEX_SIZE
    // bytes.
    auto byte = [](int v) { return static_cast<unsigned>(std::clamp(v, 0, 255)); };
    std::snprintf(out, ZT_IMGEDIT_HEX_SIZE, "#%02X%02X%02X", byte(doc->color_r), byte(doc->color_g),
                  byte(doc->color_b));
}

// Returns the ring's centre and the square's top left corner. Presses, drags, drawing and
// accessibility nodes all start from it, so what is pressed stays where it is drawn.
zt_imgedit_picker_geometry zt_imgedit_picker_geometry_of(const zt_imgedit_layout* layout) {
    float cx = layout->panel_x + RING_DX;
    float cy = layout->view.y + RING_DY;
    return {cx, cy, cx - SQUARE / 2, cy - SQUARE / 2};
}

// The remainder gives the column and the quotient the row: swatch 7 is in column 1, row 2, at 76,
// 286 from the panel's left edge and the content top.
zt_rect zt_imgedit_swatch_rect(const zt_imgedit_layout* layout, int j) {
    return {layout->panel_x + SWATCH_X + SWATCH_DX * static_cast<float>(j % SWATCH_COLUMNS),
            layout->view.y + SWATCH_Y + SWATCH_DY * static_cast<float>(j / SWATCH_COLUMNS), SWATCH_W, SWATCH_H};
}

bool zt_imgedit_color_press(zt_editor* editor, zt_imgedit_document* doc, const zt_imgedit_layout* layout, float x,
                            float y) {
    if (doc == nullptr || layout == nullptr) return false;
    zt_imgedit_picker_geometry g = zt_imgedit_picker_geometry_of(layout);
    double distance = std::hypot(static_cast<double>(x) - g.cx, static_cast<double>(y) - g.cy);
    int mode = ZT_IMGEDIT_DRAG_NONE;
    // The ring is tested before the square because the two areas overlap at the square's corners,
    // and there the hue wins.
    if (distance >= RING_PRESS_MIN && distance <= RING_PRESS_MAX) {
        doc->hue = hue_at(g, x, y);
        mode = ZT_IMGEDIT_DRAG_HUE;
    } else if (g.ox - SQUARE_MARGIN <= x && x < g.ox + SQUARE + SQUARE_MARGIN && g.oy - SQUARE_MARGIN <= y &&
               y < g.oy + SQUARE + SQUARE_MARGIN) {
        set_square(doc, g, x, y);
        mode = ZT_IMGEDIT_DRAG_SQUARE;
    }
    if (mode != ZT_IMGEDIT_DRAG_NONE) {
        zt_imgedit_color_from_hsv(doc);
        // The mode chosen by this press decides what later drags change. A press on a swatch sets
        // neither field, so it starts no drag here.
        doc->drag_mode = mode;
        doc->dragging = 1;
        zt_imgedit_record_pointer(editor, x, y);
        return true;
    }
    for (int j = 0; j < ZT_IMGEDIT_PALETTE_SIZE; j++) {
        zt_rect r = zt_imgedit_swatch_rect(layout, j);
        if (!(r.x <= x && x < r.x + r.w && r.y <= y && y < r.y + r.h)) continue;
        zt_imgedit_palette_rgb(j, &doc->color_r, &doc->color_g, &doc->color_b);
        // The hue, saturation and value must follow the swatch, or the markers would show the old
        // colour and the next drag would start from it. Black, white and grey keep the previous
        // hue.
        zt_imgedit_hsv_from_color(doc);
        doc->palette_index = j;
        return true;
    }
    return false;
}

// The drag keeps to the part where it began: a pointer that slides from the ring into the square
// goes on turning the hue. In other modes the document is left unchanged.
void zt_imgedit_color_drag(zt_imgedit_document* doc, const zt_imgedit_layout* layout, float x, float y) {
    if (doc == nullptr || layout == nullptr) return;
    zt_imgedit_picker_geometry g = zt_imgedit_picker_geometry_of(layout);
    if (doc->drag_mode == ZT_IMGEDIT_DRAG_HUE) {
        doc->hue = hue_at(g, x, y);
    } else if (doc->drag_mode == ZT_IMGEDIT_DRAG_SQUARE) {
        set_square(doc, g, x, y);
    } else {
        return;
    }
    zt_imgedit_color_from_hsv(doc);
}

void zt_imgedit_color_draw(zt_draw_list* list, const zt_imgedit_document* doc, const zt_imgedit_layout* layout,
                           float pointer_x, float pointer_y, const zt_theme& theme) {
    if (list == nullptr || doc == nullptr || layout == nullptr) return;
    float p = layout->panel_x;
    float top = layout->view.y;
    // 1. Title and the current colour.
    text(list, p + TITLE_X, top + TITLE_Y, "Cores", theme.ink, 14, STYLE_MEDIUM);
    color current{static_cast<float>(doc->color_r) / 255.0f, static_cast<float>(doc->color_g) / 255.0f,
                  static_cast<float>(doc->color_b) / 255.0f, 1.0f};
    // The larger circle goes first and leaves a rim 2 pixels wide around the current colour.
    circle(list, p + CURRENT_DX, top + CURRENT_DY, 15, theme.rule);
    circle(list, p + CURRENT_DX, top + CURRENT_DY, 13, current);

    // 2.-3. The hue ring and its marker.
    zt_imgedit_picker_geometry g = zt_imgedit_picker_geometry_of(layout);
    for (int i = 0; i < RING_LINES; i++) {
        double a = 2.0 * std::numbers::pi * i / RING_LINES;
        float ca = static_cast<float>(std::cos(a));
        float sa = static_cast<float>(std::sin(a));
        line(list, g.cx + RING_INNER * ca, g.cy + RING_INNER * sa, g.cx + RING_OUTER * ca, g.cy + RING_OUTER * sa,
             RING_LINE_THICKNESS, hsv(360.0f * static_cast<float>(i) / RING_LINES, 1, 1));
    }
    // This undoes hue_at: the hue becomes an angle again and the marker sits at radius 54, midway
    // between the ring's edges.
    double h = doc->hue / DEGREES_PER_RADIAN;
    float hx = g.cx + RING_MARKER * static_cast<float>(std::cos(h));
    float hy = g.cy + RING_MARKER * static_cast<float>(std::sin(h));
    // A wide stroke in the surface colour lies under a thin one in ink, so the marker stands out
    // on light and dark colours alike.
    ring(list, hx, hy, HUE_MARKER_RADIUS, MARKER_HALO, theme.surface);
    ring(list, hx, hy, HUE_MARKER_RADIUS, MARKER_LINE, theme.ink);

    // 4.-5. The saturation/value square and its marker.
    for (int i = 0; i < SQUARE_CELLS; i++) {
        for (int j = 0; j < SQUARE_CELLS; j++) {
            // Cells are sampled at their centres, so the first column has saturation 0.05 and the
            // top row value 0.95; pure edge colours are not drawn.
            float s = (static_cast<float>(j) + 0.5f) / SQUARE_CELLS;
            float v = 1.0f - (static_cast<float>(i) + 0.5f) / SQUARE_CELLS;
            fill(list, g.ox + SQUARE_CELL_STEP * static_cast<float>(j), g.oy + SQUARE_CELL_STEP * static_cast<float>(i),
                 SQUARE_CELL_SIZE, SQUARE_CELL_SIZE, hsv(doc->hue, s, v));
        }
    }
    // Drawn after the cells, which would otherwise paint over the frame.
    outline(list, g.ox, g.oy, SQUARE, SQUARE, 1, theme.image_frame);
    float mx = g.ox + SQUARE * doc->saturation;
    float my = g.oy + SQUARE * (1.0f - doc->value);
    ring(list, mx, my, SQUARE_MARKER_RADIUS, MARKER_HALO, theme.surface);
    ring(list, mx, my, SQUARE_MARKER_RADIUS, MARKER_LINE, theme.ink);

    // 6. The palette.
    text(list, p + TITLE_X, top + PALETTE_TITLE_Y, "Paleta", theme.ink_muted, 12, STYLE_MEDIUM);
    for (int j = 0; j < ZT_IMGEDIT_PALETTE_SIZE; j++) {
        zt_rect r = zt_imgedit_swatch_rect(layout, j);
        bool selected = doc->palette_index == j;
        bool hovered = hit(pointer_x, pointer_y, r);
        if (selected || hovered)
            box(list, r.x - 2, r.y - 2, r.w + 4, r.h + 4, 8, selected ? theme.image_accent : theme.ink_muted);
        // Three boxes are nested: a 38 by 26 frame when selected or hovered, this 34 by 22 one,
        // and the colour at 30 by 18. Selection outranks hovering in the frame's colour.
        box(list, r.x, r.y, r.w, r.h, 6, selected || hovered ? theme.surface : theme.rule);
        const zt_imgedit_swatch& s = PALETTE[j];
        box(list, r.x + 2, r.y + 2, r.w - 4, r.h - 4, 5, color{s.r, s.g, s.b, s.a});
    }

    // 7. The hexadecimal code.
    char hex[ZT_IMGEDIT_HEX_SIZE];
    zt_imgedit_color_hex(doc, hex);
    text(list, p + HEX_X, top + HEX_Y, hex, theme.ink, 13);
}

// Describes the panel as a tree whose nodes nest by call order, so each opened node needs its
// close. Without an enabled accessibility tree nothing is done.
void zt_imgedit_color_describe(zt_editor* editor, const zt_imgedit_document* doc, const zt_imgedit_layout* layout) {
    if (editor == nullptr || doc == nullptr || layout == nullptr) return;
    zt_a11y_tree* tree = editor->a11y_enabled ? editor->a11y : nullptr;
    if (tree == nullptr) return;
    float p = layout->panel_x;
    float top = layout->view.y;
    char value[ZT_IMGEDIT_VALUE_SIZE];
    zt_a11y_open_node(tree, ZT_ROLE_GROUP, "Cores", p, top + GROUP_TOP, ZT_IMGEDIT_PANEL, GROUP_H);

    int current = zt_a11y_add_node(tree, ZT_ROLE_TEXT, "Cor atual", p + CURRENT_NODE_X, top + CURRENT_NODE_Y,
                                   CURRENT_NODE_SIZE, CURRENT_NODE_SIZE);
    char hex[ZT_IMGEDIT_HEX_SIZE];
    zt_imgedit_color_hex(doc, hex);
    zt_a11y_set_value(tree, current, hex);

    zt_imgedit_picker_geometry g = zt_imgedit_picker_geometry_of(layout);
    int hue = zt_a11y_add_node(tree, ZT_ROLE_CANVAS, "Matiz", g.cx - RING_NODE_HALF, g.cy - RING_NODE_HALF,
                               2 * RING_NODE_HALF, 2 * RING_NODE_HALF);
    std::snprintf(value, sizeof value, "%.0f graus", static_cast<double>(doc->hue));
    zt_a11y_set_value(tree, hue, value);
    // The middle of this node lies in the square, where a press would change saturation and value,
    // so the action point is put on the ring at hue 0.
    zt_a11y_set_action_point(tree, hue, g.cx + RING_MARKER, g.cy);

    // Each named point of the ring is pressed where the mouse would set that hue.
    zt_a11y_open_node(tree, ZT_ROLE_LIST, "Matizes", g.cx - RING_NODE_HALF, g.cy - RING_NODE_HALF,
                      2 * RING_NODE_HALF, 2 * RING_NODE_HALF);
    for (int k = 0; k < HUE_POINTS; k++) {
        // Multiplying before dividing keeps the steps whole: k = 3 gives 1080 / 12 = 90.
        const int degrees = k * 360 / HUE_POINTS;
        const double a = degrees / DEGREES_PER_RADIAN;
        const float px = g.cx + RING_MARKER * static_cast<float>(std::cos(a));
        const float py = g.cy + RING_MARKER * static_cast<float>(std::sin(a));
        char name[24];
        std::snprintf(name, sizeof name, "%d graus", degrees);
        int point = zt_a11y_add_node(tree, ZT_ROLE_OPTION, name, px - POINT_NODE / 2, py - POINT_NODE / 2, POINT_NODE,
                                     POINT_NODE);
        zt_a11y_set_actions(tree, point, ZT_A11Y_ACTIVATE);
        zt_a11y_set_action_point(tree, point, px, py);
    }
    zt_a11y_close_node(tree);

    int square = zt_a11y_open_node(tree, ZT_ROLE_CANVAS, "Saturação e valor", g.ox, g.oy, SQUARE, SQUARE);
    std::snprintf(value, sizeof value, "saturação %.0f%%, valor %.0f%%", static_cast<double>(doc->saturation) * 100,
                  static_cast<double>(doc->value) * 100);
    zt_a11y_set_value(tree, square, value);
    constexpr int LAST = SQUARE_POINTS - 1;
    // Values run from high to low so that the points are listed from the top of the square down.
    for (int vi = LAST; vi >= 0; vi--) {
        for (int si = 0; si <= LAST; si++) {
            // Leaving out the four corners makes 21 points of the 25.
            if ((si == 0 || si == LAST) && (vi == 0 || vi == LAST)) continue;
            const int s = si * 100 / LAST;
            const int v = vi * 100 / LAST;
            // The far edges are pressed just inside the square.
            const float px = std::min(g.ox + SQUARE * static_cast<float>(s) / 100, g.ox + SQUARE - 0.5f);
            const float py = std::min(g.oy + SQUARE * (1 - static_cast<float>(v) / 100), g.oy + SQUARE - 0.5f);
            char name[48];
            std::snprintf(name, sizeof name, "saturação %d%%, valor %d%%", s, v);
            int point = zt_a11y_add_node(tree, ZT_ROLE_OPTION, name, px - POINT_NODE / 2, py - POINT_NODE / 2,
                                         POINT_NODE, POINT_NODE);
            zt_a11y_set_actions(tree, point, ZT_A11Y_ACTIVATE);
            zt_a11y_set_action_point(tree, point, px, py);
        }
    }
    zt_a11y_close_node(tree);

    zt_a11y_open_node(tree, ZT_ROLE_LIST, "Paleta de cores", p, top + SWATCH_Y, ZT_IMGEDIT_PANEL, PALETTE_NODE_H);
    for (int j = 0; j < ZT_IMGEDIT_PALETTE_SIZE; j++) {
        zt_rect r = zt_imgedit_swatch_rect(layout, j);
        int option = zt_a11y_add_node(tree, ZT_ROLE_OPTION, PALETTE[j].name, r.x, r.y, r.w, r.h);
        zt_a11y_set_actions(tree, option, ZT_A11Y_ACTIVATE);
        // After a picker colour the index is -1, so no swatch is reported as checked.
        if (doc->palette_index == j) zt_a11y_set_states(tree, option, ZT_A11Y_CHECKED);
    }
    zt_a11y_close_node(tree);
    // This second close ends the "Cores" group that holds everything above.
    zt_a11y_close_node(tree);
}

}  // extern "C"
