// The image editor's screen geometry, zoom and pointer routing: the layout
// derived from the content rectangle, the rectangles that drawing and hit
// tests share, the image's place on screen, the slider and wheel zoom, and
// the four pointer hooks that route a press, a drag, a release and a wheel
// step to the tools, the selection, the colour picker and the layer list.
#include "zt_editor_internal.h"
#include "zt_imgedit_view.h"

#include <algorithm>
#include <cmath>

#include "zt_commands.h"
#include "zt_imgedit_colour.h"
#include "zt_imgedit_select.h"
#include "zt_imgedit_tools.h"

namespace {

// Defined below.
void zt_imgedit_set_zoom(zt_editor* editor, float z);

// These positions are offsets from the content rectangle, and the rectangle functions below add
// its origin. Drawing and hit tests both depend on them, so a change here moves a control and its
// hit area together.
constexpr float TOOL_X = 5.0f;
constexpr float TOOL_Y = 80.0f;
constexpr float TOOL_PITCH = 50.0f;
constexpr float TOOL_SIZE = 44.0f;
constexpr float TOP_BUTTON_Y = 44.0f;
constexpr float TOP_BUTTON_H = 26.0f;
constexpr zt_rect TOP_BUTTONS[2] = {{64, TOP_BUTTON_Y, 62, TOP_BUTTON_H}, {134, TOP_BUTTON_Y, 62, TOP_BUTTON_H}};
constexpr float COLORS_BUTTON_RIGHT = 74.0f;
constexpr float COLORS_BUTTON_W = 66.0f;
constexpr float BOTTOM_BUTTON_UP = 31.0f;  // from the bottom edge
constexpr float BOTTOM_BUTTON_H = 28.0f;
constexpr float BOTTOM_BUTTONS[2][2] = {{62, 112}, {178, 96}};  // x offset, width
constexpr float SLIDER_X = 294.0f;
constexpr float SLIDER_UP = 16.0f;
constexpr float SLIDER_H = 6.0f;
constexpr float SLIDER_SHORTER = 268.0f;  // than the canvas area
constexpr float LIST_INSET = 8.0f;
constexpr float LIST_W = 194.0f;
constexpr float ROWS_TOP = 384.0f;
constexpr float ROWS_LIMIT_UP = 94.0f;  // the layer buttons start here, from the bottom edge
constexpr float ROW_PITCH = 38.0f;
constexpr float ROW_H = 34.0f;
// Rows stop shrinking at this pitch, so a long enough list runs past the limit above the layer
// buttons.
constexpr float ROW_PITCH_MIN = 24.0f;
constexpr float ROW_H_MIN = 20.0f;
constexpr float ROW_GAP = 4.0f;
constexpr float LAYER_BUTTON_PITCH = 32.0f;
constexpr float LAYER_BUTTON_H = 26.0f;
// The slider's ends are 7 pixels inside the track; its scale is logarithmic,
// 0.1 x 80^f, so 1.0 lies at ln 10 / ln 80.
constexpr float SLIDER_END = 7.0f;
constexpr double ZOOM_RANGE = 80.0;
// This must stay the natural logarithm of ZOOM_RANGE. The slider raises ZOOM_RANGE to a power and
// the knob divides by this value to undo it; if they differed, the knob would not sit under the
// pointer.
constexpr double LN_ZOOM_RANGE = 4.3820267;
constexpr float WHEEL_FACTOR = 1.18f;  // single precision, raised in double
// The zoom is stored in single precision, so a stored limit may differ slightly from the same
// limit in double; the comparisons need this tolerance.
constexpr double ZOOM_EPSILON = 0.0001;

constexpr float LAYER_EYE_W = 22.0f;     // a press left of this in a row toggles the visibility
constexpr float SLIDER_HIT_MARGIN = 6.0f;  // the slider's hit area reaches this far beside the track

constexpr const char* DEFAULT_OPEN_NAME = "imagem.png";
constexpr const char* DEFAULT_SAVE_NAME = "saida.png";
constexpr const char* DEFAULT_RASTER_NAME = "camada.png";
constexpr const char* DEFAULT_VECTOR_NAME = "camada.svg";

// The right and bottom edges are excluded, so two rectangles that touch do not both claim a press
// on their shared edge.
bool inside(const zt_rect& r, float x, float y) { return r.x <= x && x < r.x + r.w && r.y <= y && y < r.y + r.h; }

// The point carries the origin and zoom of the same placement that gave its pixel, so the
// selection can place its handles on screen without working out the layout again. When *ok is
// false, px and py keep their 0 and the callers drop the point.
zt_imgedit_canvas_point canvas_point(const zt_editor* editor, const zt_imgedit_document* doc, float x, float y,
                                     bool* ok) {
    zt_imgedit_placement placement = zt_imgedit_canvas_rect(editor, doc);
    zt_imgedit_canvas_point point{x, y, 0, 0, placement.image.x, placement.image.y, placement.zoom};
    *ok = zt_imgedit_placement_pixel(&placement, x, y, &point.px, &point.py);
    return point;
}

// Only x is compared because the caller has already found the press in the top band; the full
// height of the band counts as the button.
void press_top_band(zt_editor* editor, const zt_imgedit_layout& layout, zt_imgedit_document* doc, float x) {
    zt_rect open = zt_imgedit_top_button_rect(&layout, ZT_IMGEDIT_OPEN_BUTTON);
    zt_rect save = zt_imgedit_top_button_rect(&layout, ZT_IMGEDIT_SAVE_BUTTON);
    if (open.x <= x && x < open.x + open.w) {
        // The document's own path is offered when it has one, otherwise the default name.
        zt_project_prompt_path(editor, ZT_PROMPT_OPEN_IMAGE, doc->path[0] != '\0' ? doc->path : DEFAULT_OPEN_NAME);
    } else if (save.x <= x && x < save.x + save.w) {
        zt_project_prompt_path(editor, ZT_PROMPT_SAVE_IMAGE, doc->path[0] != '\0' ? doc->path : DEFAULT_SAVE_NAME);
    } else if (!layout.wide && x >= zt_imgedit_top_button_rect(&layout, ZT_IMGEDIT_COLORS_BUTTON).x) {
        // The wide layout shows the panel permanently, so this toggle is reached in the narrow one
        // alone.
        editor->image_colors_open = editor->image_colors_open != 0 ? 0 : 1;
    }
}

void press_tools(const zt_imgedit_layout& layout, zt_imgedit_document* doc, float x, float y) {
    for (int i = 0; i < ZT_IMGEDIT_TOOL_COUNT; i++) {
        if (!inside(zt_imgedit_tool_button_rect(&layout, i), x, y)) continue;
        // Choosing another tool pastes the floating pixels first, so that tool works on the
        // complete layer. Choosing the selection tool again keeps them floating.
        if (doc->selection.active && i != ZT_IMGEDIT_TOOL_SELECT) zt_imgedit_commit_selection(doc);
        doc->tool = i;
        return;
    }
}

void press_panel(zt_editor* editor, const zt_imgedit_layout& layout, zt_imgedit_document* doc, float x, float y) {
    // The rows are tested before the buttons. When the list is so long that it reaches down over
    // them, a press on the overlap goes to the row.
    for (int i = 0; i < doc->layer_count && i < ZT_IMGEDIT_MAX_LAYERS; i++) {
        zt_rect row = zt_imgedit_layer_row_rect(&layout, i, doc->layer_count);
        if (!inside(row, x, y)) continue;
        // The row's left strip toggles visibility without changing which layer is active; the rest
        // of the row selects it.
        if (x < row.x + LAYER_EYE_W) {
            zt_imgedit_toggle_layer_visibility(doc, i);
        } else {
            zt_imgedit_select_layer(doc, i);
        }
        return;
    }
    if (inside(zt_imgedit_layer_button_rect(&layout, 0), x, y)) {
        zt_imgedit_delete_layer(editor, doc);
        return;
    }
    const bool raster = inside(zt_imgedit_layer_button_rect(&layout, 1), x, y);
    if (raster || inside(zt_imgedit_layer_button_rect(&layout, 2), x, y)) {
        // At the limit the person learns it before picking a file, not after.
        if (doc->layer_count >= ZT_IMGEDIT_MAX_LAYERS) {
            zt_editor_set_status(editor, false, "Limite de %d camadas atingido", ZT_IMGEDIT_MAX_LAYERS);
        } else if (raster) {
            zt_project_prompt_path(editor, ZT_PROMPT_ADD_RASTER_LAYER, DEFAULT_RASTER_NAME);
        } else {
            zt_project_prompt_path(editor, ZT_PROMPT_ADD_VECTOR_LAYER, DEFAULT_VECTOR_NAME);
        }
        return;
    }
    // Whatever is neither a row nor a button is handed to the colour picker, which does its own
    // hit test.
    zt_imgedit_color_press(editor, doc, &layout, x, y);
}

void press_bottom(zt_editor* editor, const zt_imgedit_layout& layout, zt_imgedit_document* doc, float x, float y) {
    const zt_rect& v = layout.view;
    zt_rect track = zt_imgedit_zoom_slider_rect(&layout);
    // The hit area is as high as the whole bar, since the track itself is just 6 pixels high and
    // hard to hit.
    zt_rect slider{track.x - SLIDER_HIT_MARGIN, v.y + v.h - ZT_IMGEDIT_BAR, track.w + 2 * SLIDER_HIT_MARGIN,
                   ZT_IMGEDIT_BAR};
    if (inside(slider, x, y)) {
        // The zoom jumps to the pressed place at once. The drag mode set next makes later moves go
        // to the slider, even when the pointer leaves the track, until the release.
        zt_imgedit_set_zoom(editor, zt_imgedit_slider_zoom_at(track, x));
        doc->drag_mode = ZT_IMGEDIT_DRAG_ZOOM;
        doc->dragging = 1;
        zt_imgedit_record_pointer(editor, x, y);
    } else if (inside(zt_imgedit_bottom_button_rect(&layout, ZT_IMGEDIT_UNDO_BUTTON), x, y)) {
        zt_imgedit_undo(doc);
    } else if (inside(zt_imgedit_bottom_button_rect(&layout, ZT_IMGEDIT_CLEAR_BUTTON), x, y)) {
        zt_imgedit_clear_layer(doc);
    }
}

}  // namespace

extern "C" {

// Adding 0.5 before the cut rounds to the nearest whole percent for positive zooms: 0.125 gives
// 12.5 + 0.5, so 13.
int zt_imgedit_zoom_percent(double zoom) { return static_cast<int>(zoom * 100.0 + 0.5); }

// The panel takes width from the canvas in the wide layout alone. In the narrow one it lies over
// the canvas, so opening it does not shift the image. panel_x is set even while the panel is
// hidden, so users of it look at panel_shown or wide as well.
zt_imgedit_layout zt_imgedit_layout_for(zt_rect view, bool colors_open) {
    zt_imgedit_layout layout{};
    layout.view = view;
    layout.wide = view.w >= ZT_IMGEDIT_WIDE_MIN;
    layout.panel_shown = layout.wide || colors_open;
    layout.panel_x = view.x + view.w - ZT_IMGEDIT_PANEL;
    layout.canvas = {view.x + ZT_IMGEDIT_TOOL_COLUMN, view.y + ZT_IMGEDIT_TOP,
                     view.w - ZT_IMGEDIT_TOOL_COLUMN - (layout.wide ? ZT_IMGEDIT_PANEL : 0.0f),
                     view.h - ZT_IMGEDIT_TOP - ZT_IMGEDIT_BAR};
    return layout;
}

zt_imgedit_layout zt_imgedit_layout_of(const zt_editor* editor) {
    if (editor == nullptr) return zt_imgedit_layout_for(zt_rect{}, false);
    return zt_imgedit_layout_for(editor->panel_rects[ZT_PANEL_SCRIPTS], editor->image_colors_open != 0);
}

// The order settles the corners: the top band has the full width, the tool column runs down to the
// bottom edge, and a shown panel also covers the right end of the bottom bar. Points outside the
// view are not rejected; they fall into one of the regions too.
int zt_imgedit_region_at(const zt_imgedit_layout* layout, float x, float y) {
    const zt_rect& v = layout->view;
    if (y < v.y + ZT_IMGEDIT_TOP) return ZT_IMGEDIT_REGION_TOP;
    if (x < v.x + ZT_IMGEDIT_TOOL_COLUMN) return ZT_IMGEDIT_REGION_TOOLS;
    if (layout->panel_shown && x >= layout->panel_x) return ZT_IMGEDIT_REGION_PANEL;
    if (y >= v.y + v.h - ZT_IMGEDIT_BAR) return ZT_IMGEDIT_REGION_BOTTOM;
    return ZT_IMGEDIT_REGION_CANVAS;
}

zt_rect zt_imgedit_tool_button_rect(const zt_imgedit_layout* layout, int i) {
    const zt_rect& v = layout->view;
    // Button 3 starts 80 + 3 * 50 = 230 below the view's top. The pitch exceeds the size by 6, and
    // a press in that gap hits no tool.
    return {v.x + TOOL_X, v.y + TOOL_Y + TOOL_PITCH * static_cast<float>(i), TOOL_SIZE, TOOL_SIZE};
}

zt_rect zt_imgedit_top_button_rect(const zt_imgedit_layout* layout, int k) {
    const zt_rect& v = layout->view;
    if (k == ZT_IMGEDIT_COLORS_BUTTON) {
        // This button is measured from the right edge and follows it when the view is resized; the
        // other two keep their distance from the left. Any k other than the colours or save button
        // gives the open button.
        return {v.x + v.w - COLORS_BUTTON_RIGHT, v.y + TOP_BUTTON_Y, COLORS_BUTTON_W, TOP_BUTTON_H};
    }
    const zt_rect& r = TOP_BUTTONS[k == ZT_IMGEDIT_SAVE_BUTTON ? 1 : 0];
    return {v.x + r.x, v.y + r.y, r.w, r.h};
}

zt_rect zt_imgedit_bottom_button_rect(const zt_imgedit_layout* layout, int k) {
    const zt_rect& v = layout->view;
    const float* b = BOTTOM_BUTTONS[k == ZT_IMGEDIT_CLEAR_BUTTON ? 1 : 0];
    return {v.x + b[0], v.y + v.h - BOTTOM_BUTTON_UP, b[1], BOTTOM_BUTTON_H};
}

zt_rect zt_imgedit_zoom_slider_rect(const zt_imgedit_layout* layout) {
    const zt_rect& v = layout->view;
    // The track grows with the canvas. On a canvas no wider than 268 its width is zero or
    // negative, which zt_imgedit_slider_zoom_at has to catch.
    return {v.x + SLIDER_X, v.y + v.h - SLIDER_UP, layout->canvas.w - SLIDER_SHORTER, SLIDER_H};
}

zt_rect zt_imgedit_layer_row_rect(const zt_imgedit_layout* layout, int i, int layer_count) {
    const zt_rect& v = layout->view;
    float top = v.y + ROWS_TOP;
    float limit = v.y + v.h - ROWS_LIMIT_UP;
    // At least one row is assumed, so the division below has no zero divisor when there are no
    // layers.
    float n = static_cast<float>(std::max(1, layer_count));
    float pitch = ROW_PITCH;
    float height = ROW_H;
    // In a view 700 high, rows start at 384 and the limit is 606, which leaves 222. Five rows need
    // 190 and keep the pitch of 38. Eight need 304, so the pitch falls to 27.75 and the height to
    // 23.75. Ten would get 22.2, below the minimum, so they take pitch 24 and height 20 and end
    // past the limit.
    if (top + ROW_PITCH * n > limit) {
        pitch = (limit - top) / n;
        if (pitch < ROW_PITCH_MIN) {
            pitch = ROW_PITCH_MIN;
            height = ROW_H_MIN;
        } else {
            height = pitch - ROW_GAP;
        }
    }
    return {layout->panel_x + LIST_INSET, top + static_cast<float>(i) * pitch, LIST_W, height};
}

zt_rect zt_imgedit_layer_button_rect(const zt_imgedit_layout* layout, int k) {
    const zt_rect& v = layout->view;
    // Three buttons fit in this space: the last one ends 2 * 32 + 26 = 90 below the start, 4
    // pixels above the bottom edge.
    return {layout->panel_x + LIST_INSET, v.y + v.h - ROWS_LIMIT_UP + LAYER_BUTTON_PITCH * static_cast<float>(k),
            LIST_W, LAYER_BUTTON_H};
}

// The image is centred in the canvas and the pan is added in screen pixels. On a canvas at x 50
// and 800 wide, an image 100 wide at zoom 2 starts at 50 + (800 - 200) / 2 = 350 with no pan. An
// image larger than the canvas overhangs both sides equally.
zt_imgedit_placement zt_imgedit_place_image(const zt_imgedit_layout* layout, int width, int height, float zoom,
                                            float pan_x, float pan_y) {
    const zt_rect& c = layout->canvas;
    float sw = static_cast<float>(width) * zoom;
    float sh = static_cast<float>(height) * zoom;
    return {{c.x + (c.w - sw) / 2 + pan_x, c.y + (c.h - sh) / 2 + pan_y, sw, sh}, zoom};
}

bool zt_imgedit_placement_pixel(const zt_imgedit_placement* placement, float x, float y, int* px, int* py) {
    const zt_rect& r = placement->image;
    // Written as negations, these tests also reject NaN. The outputs stay unassigned when false is
    // returned.
    if (!(r.w > 0) || !(r.h > 0) || !(placement->zoom > 0)) return false;
    // Rounding down matters left of and above the image: with the image at 350 and zoom 2, x = 349
    // gives -0.5 and so pixel -1, where a plain cast would give 0 and paint on the edge. x = 355
    // gives 2.5 and so pixel 2.
    double fx = std::floor((static_cast<double>(x) - r.x) / placement->zoom);
    double fy = std::floor((static_cast<double>(y) - r.y) / placement->zoom);
    // Far points stay far, but within int: the tools treat them as outside the canvas.
    constexpr double FAR = 1 << 30;
    *px = static_cast<int>(std::clamp(fx, -FAR, FAR));
    *py = static_cast<int>(std::clamp(fy, -FAR, FAR));
    return true;
}

float zt_imgedit_slider_zoom_at(zt_rect track, float x) {
    double span = static_cast<double>(track.w) - 2 * SLIDER_END;
    // A track without usable width yields 0, the smallest zoom, instead of a division by zero.
    // With a track 214 wide the span is 200; x at 107 from its start gives f = 0.5 and a zoom of
    // 0.1 * √80, about 0.89.
    double f = span > 0 ? (static_cast<double>(x) - (track.x + SLIDER_END)) / span : 0.0;
    f = std::clamp(f, 0.0, 1.0);
    return static_cast<float>(ZT_IMGEDIT_ZOOM_MIN * std::pow(ZOOM_RANGE, f));
}

// This is the inverse of zt_imgedit_slider_zoom_at. Zoom 1 gives t = 10 and f = 2.303 / 4.382,
// about 0.525, so on a track 214 wide the knob sits near 112. The clamp holds a zoom outside the
// range at the nearer end.
float zt_imgedit_slider_knob_x(zt_rect track, float zoom) {
    double t = std::clamp(static_cast<double>(zoom) / ZT_IMGEDIT_ZOOM_MIN, 1.0, ZOOM_RANGE);
    double f = std::log(t) / LN_ZOOM_RANGE;
    return static_cast<float>(track.x + SLIDER_END + f * (static_cast<double>(track.w) - 2 * SLIDER_END));
}

// The slider does not anchor the zoom at any image point. Up to zoom 1 the pan is reset, which
// centres the image again; above it the pan is kept as it was.
zt_imgedit_zoom_change zt_imgedit_slider_change(float z, float pan_x, float pan_y) {
    zt_imgedit_zoom_change change{true, z, pan_x, pan_y, 0};
    if (z < ZT_IMGEDIT_ZOOM_MIN) {
        change.zoom = ZT_IMGEDIT_ZOOM_MIN;
        change.pan_x = change.pan_y = 0;
        // The percentages at the two limits are written out, so they have to change along with the
        // limits.
        change.percent = 10;
    } else if (z > ZT_IMGEDIT_ZOOM_MAX) {
        change.zoom = ZT_IMGEDIT_ZOOM_MAX;
        change.percent = 800;
    } else {
        change.percent = zt_imgedit_zoom_percent(z);
        if (z <= 1) change.pan_x = change.pan_y = 0;
    }
    return change;
}

// The result is computed without touching a document; the caller applies it when changed is set. A
// pointer outside the canvas, a zero direction or a zoom already at its limit yields no change.
zt_imgedit_zoom_change zt_imgedit_wheel_change(const zt_imgedit_layout* layout, int width, int height, float zoom,
                                               float pan_x, float pan_y, float x, float y, int direction) {
    zt_imgedit_zoom_change none{false, zoom, pan_x, pan_y, zt_imgedit_zoom_percent(zoom)};
    const zt_rect& c = layout->canvas;
    if (direction == 0 || !(c.x <= x && x < c.x + c.w && c.y <= y && y < c.y + c.h)) return none;
    double z0 = zoom;
    // Direction is used as an exponent, so its size counts too: 1 multiplies by 1.18, 2 by about
    // 1.39, and -1 divides by 1.18.
    double z = z0 * std::pow(static_cast<double>(WHEEL_FACTOR), direction);
    bool anchored = false;
    if (z < ZT_IMGEDIT_ZOOM_MIN) {
        // A step past the limit first snaps to it. Once there, further steps report no change, and
        // the status line is not written again.
        if (std::fabs(z0 - ZT_IMGEDIT_ZOOM_MIN) < ZOOM_EPSILON) return none;
        z = ZT_IMGEDIT_ZOOM_MIN;
    } else if (z > ZT_IMGEDIT_ZOOM_MAX) {
        if (std::fabs(z0 - ZT_IMGEDIT_ZOOM_MAX) < ZOOM_EPSILON) return none;
        z = ZT_IMGEDIT_ZOOM_MAX;
        anchored = true;
    } else {
        if (std::fabs(z - z0) < ZOOM_EPSILON) return none;
        anchored = z > 1;
    }
    // The pan starts at zero, so a result that is not anchored, at zoom 1 or less, centres the
    // image.
    zt_imgedit_zoom_change change{true, static_cast<float>(z), 0, 0, zt_imgedit_zoom_percent(z)};
    if (anchored && z0 > 0) {
        // The image point under the pointer stays under it.
        zt_imgedit_placement before = zt_imgedit_place_image(layout, width, height, zoom, pan_x, pan_y);
        // ix and iy are the image point under the pointer, and the new pan puts it back there. On
        // a canvas 800 wide at x 0, a 100 wide image at zoom 2 starts at 300, so x = 350 is image
        // point 25. At zoom 2.36 the centred start is 282 and the pan is 350 - 59 - 282 = 9,
        // giving 291 + 59 = 350 again.
        double ix = (static_cast<double>(x) - before.image.x) / z0;
        double iy = (static_cast<double>(y) - before.image.y) / z0;
        double ox = c.x + (c.w - z * width) / 2;
        double oy = c.y + (c.h - z * height) / 2;
        change.pan_x = static_cast<float>(x - z * ix - ox);
        change.pan_y = static_cast<float>(y - z * iy - oy);
    }
    return change;
}

zt_imgedit_placement zt_imgedit_canvas_rect(const zt_editor* editor, const zt_imgedit_document* doc) {
    zt_imgedit_layout layout = zt_imgedit_layout_of(editor);
    // The empty rectangle makes zt_imgedit_placement_pixel return false, so no pixel is reported
    // without a document.
    if (doc == nullptr) return zt_imgedit_placement{{layout.canvas.x, layout.canvas.y, 0, 0}, 1};
    return zt_imgedit_place_image(&layout, doc->width, doc->height, doc->zoom, doc->pan_x, doc->pan_y);
}

bool zt_imgedit_screen_to_pixel(const zt_editor* editor, const zt_imgedit_document* doc, float x, float y, int* px,
                                int* py) {
    if (doc == nullptr || px == nullptr || py == nullptr) return false;
    zt_imgedit_placement placement = zt_imgedit_canvas_rect(editor, doc);
    return zt_imgedit_placement_pixel(&placement, x, y, px, py);
}

void zt_imgedit_record_pointer(zt_editor* editor, float x, float y) {
    if (editor == nullptr) return;
    editor->last_pointer_x = x;
    editor->last_pointer_y = y;
}

}  // extern "C"

namespace {

// Sets the current document's zoom from the slider's value z; status "Zoom %d%%".
void zt_imgedit_set_zoom(zt_editor* editor, float z) {
    zt_imgedit_document* doc = zt_imgedit_current_document(editor);
    if (doc == nullptr) return;
    zt_imgedit_zoom_change change = zt_imgedit_slider_change(z, doc->pan_x, doc->pan_y);
    doc->zoom = change.zoom;
    doc->pan_x = change.pan_x;
    doc->pan_y = change.pan_y;
    zt_editor_set_status(editor, true, "Zoom %d%%", change.percent);
}

}  // namespace

extern "C" {

void zt_imgedit_pointer_down(zt_editor* editor, float x, float y) {
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr || tab->kind != ZT_TAB_IMAGE) return;
    // The document has to be ensured before it is fetched below.
    zt_imgedit_ensure_document(editor, tab);
    zt_imgedit_document* doc = zt_imgedit_current_document(editor);
    if (doc == nullptr) return;
    // A mode left from an earlier drag must not steer this one. The slider sets its own mode
    // afterwards; a canvas press leaves NONE, which the move and release hooks read as a tool
    // drag.
    doc->drag_mode = ZT_IMGEDIT_DRAG_NONE;
    zt_imgedit_layout layout = zt_imgedit_layout_of(editor);
    int region = zt_imgedit_region_at(&layout, x, y);
    // The top band and the tool column are handled before the popover check, so they keep working
    // while it is open, and the colours button can close it.
    if (region == ZT_IMGEDIT_REGION_TOP) {
        press_top_band(editor, layout, doc, x);
        return;
    }
    if (region == ZT_IMGEDIT_REGION_TOOLS) {
        press_tools(layout, doc, x, y);
        return;
    }
    // The narrow layout's popover lies over the canvas: a press beside it only closes it.
    if (!layout.wide && editor->image_colors_open && x < layout.panel_x) {
        // The press ends here, so closing the popover does not also paint on the canvas or move
        // the slider.
        editor->image_colors_open = 0;
        return;
    }
    if (region == ZT_IMGEDIT_REGION_PANEL) {
        press_panel(editor, layout, doc, x, y);
        return;
    }
    if (region == ZT_IMGEDIT_REGION_BOTTOM) {
        press_bottom(editor, layout, doc, x, y);
        return;
    }
    bool ok = false;
    zt_imgedit_canvas_point point = canvas_point(editor, doc, x, y, &ok);
    if (ok) zt_imgedit_tool_press(editor, doc, &point);
}

void zt_imgedit_pointer_move(zt_editor* editor, float x, float y) {
    zt_imgedit_document* doc = zt_imgedit_current_document(editor);
    if (doc == nullptr) return;
    zt_imgedit_record_pointer(editor, x, y);
    zt_imgedit_layout layout = zt_imgedit_layout_of(editor);
    switch (doc->drag_mode) {
        case ZT_IMGEDIT_DRAG_ZOOM:
            // Only x matters during a slider drag, and values beyond the track are clamped to its
            // ends. The track is worked out again for each move, so it fits the current layout.
            zt_imgedit_set_zoom(editor, zt_imgedit_slider_zoom_at(zt_imgedit_zoom_slider_rect(&layout), x));
            return;
        case ZT_IMGEDIT_DRAG_HUE:
        case ZT_IMGEDIT_DRAG_SQUARE: zt_imgedit_color_drag(doc, &layout, x, y); return;
        case ZT_IMGEDIT_DRAG_NONE: {
            bool ok = false;
            zt_imgedit_canvas_point point = canvas_point(editor, doc, x, y, &ok);
            if (ok) zt_imgedit_tool_drag(editor, doc, &point);
            return;
        }
        default: return;
    }
}

void zt_imgedit_pointer_up(zt_editor* editor, float x, float y) {
    zt_imgedit_document* doc = zt_imgedit_current_document(editor);
    if (doc == nullptr) return;
    doc->dragging = 0;
    // A slider or colour drag ends here without reaching the tool. Otherwise releasing the slider
    // with the line tool active would draw a line from the start of an earlier drag.
    if (doc->drag_mode != ZT_IMGEDIT_DRAG_NONE) {
        doc->drag_mode = ZT_IMGEDIT_DRAG_NONE;
        return;
    }
    bool ok = false;
    zt_imgedit_canvas_point point = canvas_point(editor, doc, x, y, &ok);
    if (ok) zt_imgedit_tool_release(editor, doc, &point);
}

void zt_imgedit_wheel(zt_editor* editor, float x, float y, int direction) {
    zt_imgedit_document* doc = zt_imgedit_current_document(editor);
    if (doc == nullptr) return;
    zt_imgedit_layout layout = zt_imgedit_layout_of(editor);
    zt_imgedit_zoom_change change = zt_imgedit_wheel_change(&layout, doc->width, doc->height, doc->zoom, doc->pan_x,
                                                            doc->pan_y, x, y, direction);
    // Without a change the document and the status text both stay as they are.
    if (!change.changed) return;
    // Zoom and pan are computed as a pair and have to be stored together; one without the other
    // would shift the image under the pointer.
    doc->zoom = change.zoom;
    doc->pan_x = change.pan_x;
    doc->pan_y = change.pan_y;
    zt_editor_set_status(editor, true, "Zoom %d%%", change.percent);
}

}  // extern "C"
