// The image editor's geometry, zoom and pointer routing: the layout of a
// content rectangle, the regions a press lands in, the image's place on
// screen and its pixels, the slider and wheel zoom, and tables of presses,
// drags and releases fed to the pointer hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "imgedit_screen_fixture.h"
#include "zt_commands.h"
#include "zt_image.h"
#include "zt_imgedit_hooks.h"
#include "zt_imgedit_select.h"
#include "zt_imgedit_tools.h"
#include "zt_tabs.h"

namespace {

// Gives most layout, zoom and pointer cases one content rectangle, so their literal coordinates
// follow from it. Its canvas starts at (100 + 54, 50 + 74) = (154, 124), is 1000 - 54 - 210 = 736
// wide and 700 - 74 - 34 = 592 high, and the right panel begins at x 890. Changing a number here
// shifts nearly every expected value and every press position below.
constexpr zt_rect V{100, 50, 1000, 700};

// Compares field by field, so a failure names the coordinate that is off; the float comparison
// allows a few units in the last place for rounding in the layout sums.
void expect_rect(zt_rect got, zt_rect want) {
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.w, want.w);
    EXPECT_FLOAT_EQ(got.h, want.h);
}

// Pins the wide/narrow switch between widths 599 and 600. A wide view gives up 210 for the panel
// (600 - 54 - 210 = 336), while a narrow one keeps that width for the canvas (599 - 54 = 545).
TEST(ImageLayout, CanvasAreaAndPanelFollowTheContentWidth) {
    const struct {
        zt_rect view;
        bool colors_open;
        bool wide, panel_shown;
        zt_rect canvas;
    } rows[] = {
        {V, false, true, true, {154, 124, 736, 592}},
        {{100, 50, 500, 700}, false, false, false, {154, 124, 446, 592}},
        // The popover lies over the canvas: the canvas area keeps its width.
        {{100, 50, 500, 700}, true, false, true, {154, 124, 446, 592}},
        {{0, 0, 600, 400}, false, true, true, {54, 74, 336, 292}},
        {{0, 0, 599, 400}, false, false, false, {54, 74, 545, 292}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.view.w);
        zt_imgedit_layout layout = zt_imgedit_layout_for(row.view, row.colors_open);
        EXPECT_EQ(layout.wide, row.wide);
        EXPECT_EQ(layout.panel_shown, row.panel_shown);
        // The panel's x is filled in even where the panel is hidden, so it is checked for every
        // row and not just where panel_shown is true.
        EXPECT_FLOAT_EQ(layout.panel_x, row.view.x + row.view.w - 210);
        expect_rect(layout.canvas, row.canvas);
    }
}

// Places points on both sides of each border and in the corners where two bands cross. The top
// band wins over the tools and the panel, and both of those win over the bottom bar. A border
// belongs to the region that starts there: x 890 is panel and 889.9 is canvas, y 716 is bottom bar
// and 715.9 is canvas.
TEST(ImageLayout, PressRegionsAreTestedInOrder) {
    zt_imgedit_layout wide = zt_imgedit_layout_for(V, false);
    zt_imgedit_layout narrow = zt_imgedit_layout_for({100, 50, 500, 700}, false);
    // On the 500-wide view the open popover takes the panel's place, from x 100 + 500 - 210 = 390,
    // so the same point (550, 400) changes from canvas to panel.
    zt_imgedit_layout popover = zt_imgedit_layout_for({100, 50, 500, 700}, true);
    const struct {
        const char* name;
        const zt_imgedit_layout* layout;
        float x, y;
        int region;
    } rows[] = {
        {"tab strip", &wide, 500, 60, ZT_IMGEDIT_REGION_TOP},
        {"top band over the panel", &wide, 1000, 123.9f, ZT_IMGEDIT_REGION_TOP},
        {"top band over the tools", &wide, 110, 100, ZT_IMGEDIT_REGION_TOP},
        {"tool column", &wide, 153.9f, 400, ZT_IMGEDIT_REGION_TOOLS},
        {"tool column over the bottom bar", &wide, 120, 740, ZT_IMGEDIT_REGION_TOOLS},
        {"panel's left edge", &wide, 890, 400, ZT_IMGEDIT_REGION_PANEL},
        {"panel over the bottom bar", &wide, 1000, 740, ZT_IMGEDIT_REGION_PANEL},
        {"bottom bar", &wide, 500, 716, ZT_IMGEDIT_REGION_BOTTOM},
        {"canvas above the bottom bar", &wide, 500, 715.9f, ZT_IMGEDIT_REGION_CANVAS},
        {"canvas left of the panel", &wide, 889.9f, 400, ZT_IMGEDIT_REGION_CANVAS},
        {"narrow: no panel", &narrow, 550, 400, ZT_IMGEDIT_REGION_CANVAS},
        {"narrow with the popover", &popover, 550, 400, ZT_IMGEDIT_REGION_PANEL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zt_imgedit_region_at(row.layout, row.x, row.y), row.region);
    }
}

// The presses of the pointer tests rely on these rectangles. Tool buttons are 44 high and 50
// apart, so button 7 is at 130 + 7 * 50 = 480; the layer buttons are 32 apart, which puts button 1
// at y 688.
TEST(ImageLayout, ButtonsAndSliderSitAtFixedOffsets) {
    zt_imgedit_layout layout = zt_imgedit_layout_for(V, false);
    expect_rect(zt_imgedit_tool_button_rect(&layout, 0), {105, 130, 44, 44});
    expect_rect(zt_imgedit_tool_button_rect(&layout, 7), {105, 480, 44, 44});
    expect_rect(zt_imgedit_top_button_rect(&layout, ZT_IMGEDIT_OPEN_BUTTON), {164, 94, 62, 26});
    expect_rect(zt_imgedit_top_button_rect(&layout, ZT_IMGEDIT_SAVE_BUTTON), {234, 94, 62, 26});
    expect_rect(zt_imgedit_top_button_rect(&layout, ZT_IMGEDIT_COLORS_BUTTON), {1026, 94, 66, 26});
    expect_rect(zt_imgedit_bottom_button_rect(&layout, ZT_IMGEDIT_UNDO_BUTTON), {162, 719, 112, 28});
    expect_rect(zt_imgedit_bottom_button_rect(&layout, ZT_IMGEDIT_CLEAR_BUTTON), {278, 719, 96, 28});
    expect_rect(zt_imgedit_zoom_slider_rect(&layout), {394, 734, 468, 6});
    expect_rect(zt_imgedit_layer_button_rect(&layout, 0), {898, 656, 194, 26});
    expect_rect(zt_imgedit_layer_button_rect(&layout, 2), {898, 720, 194, 26});
}

// The pitch is the free height divided by the number of layers, held between 24 and 38, and a row
// is 4 shorter than its pitch. At height 600 the rows have 506 - 384 = 122, so four layers get
// 30.5 each.
TEST(ImageLayout, LayerRowsSqueezeWhenTheyDoNotFit) {
    const struct {
        float height;
        int layers;
        float pitch, row_height;
    } rows[] = {
        {700, 1, 38, 34},
        {700, 5, 38, 34},   // 384 + 190 <= 606
        {700, 6, 37, 33},   // 222 / 6
        {600, 4, 30.5f, 26.5f},
        {600, 8, 24, 20},   // 122 / 8 is below 24: rows overflow past the buttons
        {600, 0, 38, 34},   // counted as one
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.layers);
        zt_imgedit_layout layout = zt_imgedit_layout_for({0, 0, 1000, row.height}, false);
        zt_rect first = zt_imgedit_layer_row_rect(&layout, 0, row.layers);
        // The second row is asked for even when there are fewer than two layers: the rectangle
        // comes from the index and the count alone, and the distance between two rows is what
        // shows the pitch.
        zt_rect second = zt_imgedit_layer_row_rect(&layout, 1, row.layers);
        EXPECT_FLOAT_EQ(first.y, 384);
        EXPECT_FLOAT_EQ(second.y - first.y, row.pitch);
        EXPECT_FLOAT_EQ(first.h, row.row_height);
        EXPECT_FLOAT_EQ(first.x, 1000 - 210 + 8);
    }
}

// A 100 x 100 image at zoom 2 covers 200 x 200, so centring leaves (736 - 200) / 2 = 268 at the
// left and (592 - 200) / 2 = 196 above. A pixel is the distance from that corner divided by the
// zoom: x 410 gives (410 - 422) / 2 = -6.
TEST(ImageLayout, ImageIsCentredAndPixelsAreFloored) {
    zt_imgedit_layout layout = zt_imgedit_layout_for(V, false);
    zt_imgedit_placement placement = zt_imgedit_place_image(&layout, 100, 100, 2, 0, 0);
    expect_rect(placement.image, {154 + 268, 124 + 196, 200, 200});
    const struct {
        float x, y;
        int px, py;
    } rows[] = {
        {422, 320, 0, 0},
        {423.9f, 321.9f, 0, 0},
        {424, 322, 1, 1},
        {621.9f, 519.9f, 99, 99},
        {622, 520, 100, 100},  // beside the image: outside it, for the canvas to grow
        {421.9f, 319.9f, -1, -1},
        {410, 300, -6, -10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        int px = 0;
        int py = 0;
        // The call succeeds for points outside the image too. Flooring matters there: 421.9 gives
        // -0.05, which must become -1, since cutting off the fraction would make it pixel 0 and
        // paint the image's edge.
        ASSERT_TRUE(zt_imgedit_placement_pixel(&placement, row.x, row.y, &px, &py));
        EXPECT_EQ(px, row.px);
        EXPECT_EQ(py, row.py);
    }
    // The pan is added in screen units and isn't multiplied by the zoom: 422 - 30 = 392 and 320 +
    // 12 = 332.
    zt_imgedit_placement panned = zt_imgedit_place_image(&layout, 100, 100, 2, -30, 12);
    EXPECT_FLOAT_EQ(panned.image.x, 392);
    EXPECT_FLOAT_EQ(panned.image.y, 332);
    // Points far beyond any image stay far, within int.
    zt_imgedit_placement tiny = zt_imgedit_place_image(&layout, 100, 100, 0.1f, 0, 0);
    int far_x = 0;
    int far_y = 0;
    // At zoom 0.1 this distance is about 3e10 pixels, more than an int holds, so the result is
    // held at 2^30 on either side before it is converted.
    ASSERT_TRUE(zt_imgedit_placement_pixel(&tiny, 3e9f, -3e9f, &far_x, &far_y));
    EXPECT_EQ(far_x, 1 << 30);
    EXPECT_EQ(far_y, -(1 << 30));
    zt_imgedit_placement empty = zt_imgedit_place_image(&layout, 0, 100, 2, 0, 0);
    int px = 0;
    int py = 0;
    // An image without width has no pixels to name, and the false result tells the caller not to
    // use px and py.
    EXPECT_FALSE(zt_imgedit_placement_pixel(&empty, 500, 500, &px, &py));
}

// The zoom is 0.1 * 80^t, where t is the pointer's share of the knob's travel. Zoom 1 therefore
// sits at t = ln 10 / ln 80 = 0.52546, and the middle gives 0.1 * sqrt(80), about 0.894, rather
// than the average of the two ends.
TEST(ImageZoom, SliderMapsItsTrackLogarithmically) {
    zt_rect track{394, 734, 468, 6};
    // The knob's centre stays 7 inside each end of the track, so its travel runs from 401 to 855.
    const float span = 468 - 14;
    const struct {
        float x;
        float zoom;
    } rows[] = {
        {394, 0.1f},  // left of the end: clamped
        {401, 0.1f},
        {401 + span * 0.52546126f, 1.0f},
        {401 + span, 8.0f},
        {900, 8.0f},
        {401 + span / 2, 0.1f * std::sqrt(80.0f)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        float zoom = zt_imgedit_slider_zoom_at(track, row.x);
        // The tolerance grows with the zoom, because one absolute limit would be loose at 0.1 or
        // too strict at 8.
        EXPECT_NEAR(zoom, row.zoom, row.zoom * 1e-5f);
        // Only positions within the travel survive the way back from zoom to knob; 394 and 900
        // were clamped, so their knob sits at an end and not under the pointer.
        if (row.x >= 401 && row.x <= 401 + span) {
            EXPECT_NEAR(zt_imgedit_slider_knob_x(track, zoom), row.x, 1e-3f);
        }
    }
    EXPECT_FLOAT_EQ(zt_imgedit_slider_knob_x(track, 0.01f), 401);
    EXPECT_FLOAT_EQ(zt_imgedit_slider_knob_x(track, 50.0f), 401 + span);
    // A track too short for its ends gives the smallest zoom, never a NaN.
    EXPECT_FLOAT_EQ(zt_imgedit_slider_zoom_at({10, 0, 10, 6}, 15), 0.1f);
}

// The value is clamped to 0.1..8 and the percent is rounded from the clamped zoom, so 9 reports
// 800 and 2.345 reports 235. In these rows the pan of 7 survives only above zoom 1; at 1 or less
// it becomes 0 and the image is centred.
TEST(ImageZoom, SliderValueSetsZoomPercentAndPan) {
    const struct {
        float z;
        float zoom, pan_x;
        int percent;
    } rows[] = {
        {0.05f, 0.1f, 0, 10},  {0.1f, 0.1f, 0, 10}, {0.5f, 0.5f, 0, 50},   {1.0f, 1.0f, 0, 100},
        {2.345f, 2.345f, 7, 235}, {8.0f, 8.0f, 7, 800}, {9.0f, 8.0f, 7, 800},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.z);
        zt_imgedit_zoom_change change = zt_imgedit_slider_change(row.z, 7, 5);
        // Even a value at a limit counts as a change here, unlike a wheel step that is stopped at
        // a limit.
        EXPECT_TRUE(change.changed);
        EXPECT_FLOAT_EQ(change.zoom, row.zoom);
        EXPECT_FLOAT_EQ(change.pan_x, row.pan_x);
        EXPECT_EQ(change.percent, row.percent);
    }
}

// One wheel step multiplies or divides the zoom by 1.18 and picks the pan that keeps the pointed
// image position in place. The 736 x 592 image fills the canvas at zoom 1, so x 300 is image
// position 146. At 1.18 the left edge must be 300 - 146 * 1.18 = 127.72; centring alone gives
// 87.76, so pan_x becomes about 39.96.
TEST(ImageZoom, WheelStepsKeepThePixelUnderThePointer) {
    zt_imgedit_layout layout = zt_imgedit_layout_for(V, false);
    const float x = 300;
    const float y = 200;
    // Up from 1.0: 1.18, the image point under the pointer stays there.
    zt_imgedit_zoom_change up = zt_imgedit_wheel_change(&layout, 736, 592, 1.0f, 0, 0, x, y, 1);
    ASSERT_TRUE(up.changed);
    EXPECT_FLOAT_EQ(up.zoom, 1.18f);
    EXPECT_EQ(up.percent, 118);
    zt_imgedit_placement before = zt_imgedit_place_image(&layout, 736, 592, 1.0f, 0, 0);
    zt_imgedit_placement after = zt_imgedit_place_image(&layout, 736, 592, up.zoom, up.pan_x, up.pan_y);
    // Both sides are image coordinates under the pointer, before and after the step. Comparing
    // them leaves the test independent of how the pan is computed.
    EXPECT_NEAR((x - before.image.x) / 1.0f, (x - after.image.x) / up.zoom, 1e-3f);
    EXPECT_NEAR((y - before.image.y) / 1.0f, (y - after.image.y) / up.zoom, 1e-3f);

    // Down again: 1.0, and the image is centred once more.
    zt_imgedit_zoom_change down = zt_imgedit_wheel_change(&layout, 736, 592, up.zoom, up.pan_x, up.pan_y, x, y, -1);
    ASSERT_TRUE(down.changed);
    EXPECT_FLOAT_EQ(down.zoom, 1.0f);
    EXPECT_FLOAT_EQ(down.pan_x, 0);
    EXPECT_FLOAT_EQ(down.pan_y, 0);

    // Zooming in twice from a panned state keeps anchoring on the panned image.
    zt_imgedit_zoom_change again = zt_imgedit_wheel_change(&layout, 736, 592, up.zoom, up.pan_x, up.pan_y, 700, 600, 1);
    zt_imgedit_placement panned = zt_imgedit_place_image(&layout, 736, 592, up.zoom, up.pan_x, up.pan_y);
    zt_imgedit_placement moved = zt_imgedit_place_image(&layout, 736, 592, again.zoom, again.pan_x, again.pan_y);
    // The pointer has moved to (700, 600) since the first step, so the anchor must come from the
    // present pan and not from the earlier pointer position.
    EXPECT_NEAR((700 - panned.image.x) / up.zoom, (700 - moved.image.x) / again.zoom, 1e-3f);
}

// A step that would pass a limit lands on it: 0.11 / 1.18 is about 0.093 and becomes 0.1, 7.5 *
// 1.18 = 8.85 becomes 8. A step that starts on the limit, has no direction or lies off the canvas
// reports no change and hands back the zoom it was given.
TEST(ImageZoom, WheelStopsAtTheLimitsAndOutsideTheCanvas) {
    zt_imgedit_layout layout = zt_imgedit_layout_for(V, false);
    const struct {
        const char* name;
        float zoom;
        float x, y;
        int direction;
        bool changed;
        float result;
    } rows[] = {
        {"outward at 0.1", 0.1f, 300, 200, -1, false, 0.1f},
        {"inward at 8", 8.0f, 300, 200, 1, false, 8.0f},
        {"outward near 0.1 lands on it", 0.11f, 300, 200, -1, true, 0.1f},
        {"inward near 8 lands on it", 7.5f, 300, 200, 1, true, 8.0f},
        {"over the tool column", 1.0f, 120, 200, 1, false, 1.0f},
        {"over the right panel", 1.0f, 950, 200, 1, false, 1.0f},
        {"over the bottom bar", 1.0f, 300, 720, 1, false, 1.0f},
        {"no direction", 1.0f, 300, 200, 0, false, 1.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zt_imgedit_zoom_change change =
            zt_imgedit_wheel_change(&layout, 100, 100, row.zoom, 5, 5, row.x, row.y, row.direction);
        EXPECT_EQ(change.changed, row.changed);
        EXPECT_FLOAT_EQ(change.zoom, row.result);
    }
    // The 0.1 limit re-centres the image.
    zt_imgedit_zoom_change low = zt_imgedit_wheel_change(&layout, 100, 100, 0.11f, 5, 5, 300, 200, -1);
    EXPECT_FLOAT_EQ(low.pan_x, 0);
}

// Pointer routing: the hooks on an image tab with V = (100, 50, 1000, 700).
class ImagePointer : public ImageScreen {};

// Runs each press on a fresh document and compares all the state a press could touch, so a press
// that also triggers a second target fails as well. Presses on the ring or the square drop the
// palette choice to -1, because the colour no longer comes from a swatch.
TEST_F(ImagePointer, PressesReachTheirTargets) {
    // What a press changes: tool, prompt kind and text, layer 0's visibility,
    // palette index, drag mode and dragging flag.
    struct outcome {
        int tool;
        int prompt_kind;
        const char* prompt_text;
        int visible;
        int palette_index;
        int drag_mode;
        int dragging;
    };
    // The defaults of a fresh document: tool 1, layer 0 visible, palette index 2 and no drag. Rows
    // that name another value differ from this in that field only by the press.
    constexpr outcome NOTHING{1, 0, "", 1, 2, 0, 0};
    // Some targets take presses outside their rectangles: \"Salvar\" is hit at y 60 though its
    // button starts at y 94, and the slider at (390, 720) though its track starts at (394, 734).
    const struct {
        const char* name;
        float x, y;
        outcome want;
    } rows[] = {
        {"tool 3", 127, 302, {3, 0, "", 1, 2, 0, 0}},
        {"between tools 0 and 1", 127, 177, NOTHING},
        {"Abrir", 170, 100, {1, ZT_PROMPT_OPEN_IMAGE, "imagem.png", 1, 2, 0, 0}},
        {"Salvar", 240, 60, {1, ZT_PROMPT_SAVE_IMAGE, "saida.png", 1, 2, 0, 0}},
        {"between Abrir and Salvar", 130, 100, NOTHING},
        {"top band over the panel", 1000, 100, NOTHING},
        {"layer eye", 905, 450, {1, 0, "", 0, 2, 0, 0}},
        {"layer row", 1000, 450, NOTHING},
        {"Nova camada raster", 1000, 700, {1, ZT_PROMPT_ADD_RASTER_LAYER, "camada.png", 1, 2, 0, 0}},
        {"Nova camada vetorial", 1000, 730, {1, ZT_PROMPT_ADD_VECTOR_LAYER, "camada.svg", 1, 2, 0, 0}},
        {"swatch Amarelo", 970, 310, {1, 0, "", 1, 4, 0, 0}},
        {"hue ring", 1049, 190, {1, 0, "", 1, -1, ZT_IMGEDIT_DRAG_HUE, 1}},
        {"square", 995, 190, {1, 0, "", 1, -1, ZT_IMGEDIT_DRAG_SQUARE, 1}},
        {"zoom slider", 401, 737, {1, 0, "", 1, 2, ZT_IMGEDIT_DRAG_ZOOM, 1}},
        {"zoom slider's margin", 390, 720, {1, 0, "", 1, 2, ZT_IMGEDIT_DRAG_ZOOM, 1}},
        {"Desfazer with nothing to undo", 200, 730, NOTHING},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The document is freed and rebuilt for each row, since a tool, a colour or a hidden layer
        // left by one press would change the outcome of the next.
        zt_imgedit_free_document(doc);
        zt_imgedit_document_defaults(doc);
        editor->prompt_open = 0;
        editor->prompt_kind = 0;
        editor->prompt_text[0] = '\0';
        point_at(row.x, row.y);
        zt_imgedit_pointer_down(editor, row.x, row.y);
        // The layer buttons only open a prompt at this point; a layer is not added by the press
        // itself.
        EXPECT_EQ(doc->layer_count, 1);
        EXPECT_EQ(doc->tool, row.want.tool);
        EXPECT_EQ(editor->prompt_kind, row.want.prompt_kind);
        EXPECT_STREQ(editor->prompt_text, row.want.prompt_text);
        EXPECT_EQ(doc->layers[0].visible, row.want.visible);
        EXPECT_EQ(doc->palette_index, row.want.palette_index);
        EXPECT_EQ(doc->drag_mode, row.want.drag_mode);
        EXPECT_EQ(doc->dragging, row.want.dragging);
        EXPECT_EQ(doc->undo_count, 0);
        // A press that starts a drag records its position, which later moves are compared with.
        if (row.want.dragging) {
            EXPECT_EQ(editor->last_pointer_x, row.x);
            EXPECT_EQ(editor->last_pointer_y, row.y);
        }
    }
}

// At eight layers "Raster" and "Vetor" say the limit at once: no dialog asks
// for a file that could not be added.
TEST_F(ImagePointer, TheLayerLimitIsSaidBeforeAnyFileIsAsked) {
    // The document must exist before its layers are filled in by hand below.
    ensure();
    // Fills the slots after the existing layers, each with its own transparent image of the
    // document's size, and raises the count only once all the slots are valid.
    for (int i = doc->layer_count; i < ZT_IMGEDIT_MAX_LAYERS; i++) {
        doc->layers[i] = zt_imgedit_layer{};
        doc->layers[i].image = zt_imgedit_new_filled_image(doc->width, doc->height, 0, 0, 0, 0);
        doc->layers[i].visible = 1;
    }
    doc->layer_count = ZT_IMGEDIT_MAX_LAYERS;
    const zt_imgedit_layout shown = layout();
    for (int button : {1, 2}) {
        SCOPED_TRACE(button);
        const zt_rect r = zt_imgedit_layer_button_rect(&shown, button);
        // Cleared for each button, so that the message and the closed prompt are the result of
        // this click and not of the one before.
        editor->prompt_open = 0;
        editor->prompt_kind = 0;
        editor->status[0] = '\0';
        click(r.x + r.w / 2, r.y + r.h / 2);
        EXPECT_EQ(editor->prompt_open, 0);
        EXPECT_EQ(editor->prompt_kind, 0);
        EXPECT_FALSE(editor->filedlg_open);
        EXPECT_STREQ(editor->status, "Limite de 8 camadas atingido");
        EXPECT_EQ(editor->status_ok, 0);
    }
    EXPECT_EQ(doc->layer_count, ZT_IMGEDIT_MAX_LAYERS);
}

// Once the document has a path, both prompts start from it instead of the default names
// \"imagem.png\" and \"saida.png\".
TEST_F(ImagePointer, PromptsOfferTheDocumentsPath) {
    ensure();
    std::strcpy(doc->path, "/tmp/desenho.png");
    click(170, 100);
    EXPECT_EQ(editor->prompt_kind, ZT_PROMPT_OPEN_IMAGE);
    EXPECT_STREQ(editor->prompt_text, "/tmp/desenho.png");
    click(240, 100);
    EXPECT_EQ(editor->prompt_kind, ZT_PROMPT_SAVE_IMAGE);
    EXPECT_STREQ(editor->prompt_text, "/tmp/desenho.png");
}

TEST_F(ImagePointer, BrushStrokeThroughTheHooksPaintsTheCanvas) {
    ensure();
    // The coordinates below depend on this width: an image as wide as the canvas area starts at
    // its left edge, so screen x is 154 plus the pixel's column.
    ASSERT_EQ(doc->width, 736);
    // The image's top left is (154, 124) at zoom 1.
    click(154 + 10.5f, 124 + 20.5f);
    int r = 0, g = 0, b = 0, a = 0;
    zt_image_get_pixel(doc->layers[0].image, 10, 20, &r, &g, &b, &a);
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{230, 38, 38, 255}));
    zt_image_get_pixel(doc->layers[0].image, 12, 20, &r, &g, &b, &a);
    EXPECT_EQ(g, 255);  // a click paints one pixel

    // A drag: press, moves, release; the stroke joins the points.
    point_at(154 + 30.5f, 124 + 40.5f);
    zt_imgedit_pointer_down(editor, 154 + 30.5f, 124 + 40.5f);
    ASSERT_EQ(doc->dragging, 1);
    zt_imgedit_pointer_move(editor, 154 + 40.5f, 124 + 40.5f);
    EXPECT_EQ(editor->last_pointer_x, 154 + 40.5f);
    zt_imgedit_pointer_up(editor, 154 + 40.5f, 124 + 40.5f);
    EXPECT_EQ(doc->dragging, 0);
    // The row checked is one below the pointer's line at y 40, and x runs one pixel past both ends
    // of the stroke, so its thickness is tested along with its length. Red alone tells paint from
    // paper: 230 against 255.
    for (int x = 29; x <= 41; x++) {
        zt_image_get_pixel(doc->layers[0].image, x, 41, &r, &g, &b, &a);
        EXPECT_EQ(r, 230) << x;
    }
    // The click and the drag count one undo step each; the move within the drag adds none.
    EXPECT_EQ(doc->undo_count, 2);
}

// The target is chosen once, at the press. Later moves go to it wherever the pointer is, and the
// release clears both the drag mode and the dragging flag.
TEST_F(ImagePointer, DragsStayWithTheirTargetAndReleasesEndThem) {
    ensure();
    // The ring: hue follows the pointer's angle anywhere on screen.
    click(995 + 54, 190);  // press and release at hue 0
    point_at(995 + 54, 190);
    zt_imgedit_pointer_down(editor, 995 + 54, 190);
    ASSERT_EQ(doc->drag_mode, ZT_IMGEDIT_DRAG_HUE);
    // The ring's centre is (995, 190) and only the direction from it counts, not the distance.
    // Screen y grows downwards, so a point straight below is at 90 degrees.
    zt_imgedit_pointer_move(editor, 995, 190 + 300);  // far below the centre: 90 degrees
    EXPECT_NEAR(doc->hue, 90, 1e-3);
    zt_imgedit_pointer_up(editor, 995, 490);
    EXPECT_EQ(doc->drag_mode, 0);
    EXPECT_EQ(doc->dragging, 0);
    EXPECT_EQ(doc->undo_count, 0);  // the release did not reach a tool

    // The zoom slider follows x without a hit test.
    point_at(401, 737);
    zt_imgedit_pointer_down(editor, 401, 737);
    EXPECT_FLOAT_EQ(doc->zoom, 0.1f);
    // x 2000 is far past the travel's end at 855 and is clamped to zoom 8; y 100 lies in the top
    // band, where a new press would not reach the slider.
    zt_imgedit_pointer_move(editor, 2000, 100);
    EXPECT_FLOAT_EQ(doc->zoom, 8.0f);
    EXPECT_STREQ(editor->status, "Zoom 800%");
    zt_imgedit_pointer_up(editor, 2000, 100);
    EXPECT_EQ(doc->dragging, 0);
}

TEST_F(ImagePointer, ToolChangeCommitsAFloatingSelectionButSelectKeepsIt) {
    ensure();
    // The selection is set up directly, without lifted pixels, because only its active flag
    // matters here.
    doc->selection.active = 1;
    doc->selection.x = doc->selection.y = 2;
    doc->selection.w = doc->selection.h = 3;
    click(127, 152);  // "selecionar"
    EXPECT_EQ(doc->tool, ZT_IMGEDIT_TOOL_SELECT);
    EXPECT_EQ(doc->selection.active, 1);
    click(127, 202);  // "pincel"
    EXPECT_EQ(doc->tool, ZT_IMGEDIT_TOOL_BRUSH);
    EXPECT_EQ(doc->selection.active, 0);
}

TEST_F(ImagePointer, NarrowPopoverOpensOverTheCanvasAndClosesOnAPressBesideIt) {
    set_view(100, 50, 500, 700);
    ensure();
    // On this view the button starts at 600 - 74 = 526, the same distance from the right edge as
    // on the wide one.
    click(560, 100);  // "Cores"
    EXPECT_EQ(editor->image_colors_open, 1);
    // Inside the popover: the palette (P = 390).
    click(390 + 14 + 62 + 5, 50 + 226 + 30 + 5);
    EXPECT_EQ(doc->palette_index, 4);
    // Beside it, over the canvas: only closes, paints nothing.
    int before = doc->revision;
    click(300, 300);
    EXPECT_EQ(editor->image_colors_open, 0);
    EXPECT_EQ(doc->revision, before);
    EXPECT_EQ(doc->undo_count, 0);
    // Closed, the same place is canvas again.
    click(300, 300);
    EXPECT_EQ(doc->undo_count, 1);
    // The button toggles: the first press opens the popover and the second closes it.
    click(560, 100);
    click(560, 100);
    EXPECT_EQ(editor->image_colors_open, 0);
}

TEST_F(ImagePointer, WheelZoomsOnlyOverTheCanvasAndReportsIt) {
    ensure();
    editor->status[0] = '\0';
    zt_imgedit_wheel(editor, 120, 300, 1);
    EXPECT_FLOAT_EQ(doc->zoom, 1.0f);
    EXPECT_STREQ(editor->status, "");
    zt_imgedit_wheel(editor, 300, 300, 1);
    EXPECT_FLOAT_EQ(doc->zoom, 1.18f);
    EXPECT_STREQ(editor->status, "Zoom 118%");
    // Puts the zoom on its lower limit, where an outward step changes nothing and so must not
    // write a status either.
    doc->zoom = 0.1f;
    editor->status[0] = '\0';
    zt_imgedit_wheel(editor, 300, 300, -1);
    EXPECT_STREQ(editor->status, "");
}

// The image tab's row of the tab-kind table, with the image editor's hooks installed.
class ImageTabGlue : public ImageScreen {
protected:
    // Exercises the hooks through the tab-kind row instead of calling them directly. The hooks
    // table outlives a test, so its content is saved before the image editor's hooks are copied
    // in, and it is put back before the base fixture is torn down.
    void SetUp() override {
        ImageScreen::SetUp();
        saved_hooks = *zt_imgedit_hooks_table();
        *zt_imgedit_hooks_table() = *zt_imgedit_module_hooks();
        kind = zt_tab_kind_of(tab);
        ensure();
    }
    void TearDown() override {
        *zt_imgedit_hooks_table() = saved_hooks;
        ImageScreen::TearDown();
    }
    // Starts from an empty selection and only marks the area as floating. No pixels are taken from
    // the layer until zt_imgedit_lift_selection is called, which the tests that need them do
    // themselves.
    void select_area(int x, int y, int w, int h) {
        doc->tool = ZT_IMGEDIT_TOOL_SELECT;
        doc->selection = {};
        doc->selection.active = 1;
        doc->selection.x = x;
        doc->selection.y = y;
        doc->selection.w = w;
        doc->selection.h = h;
    }

    const zt_tab_kind* kind = nullptr;
    zt_imgedit_hooks saved_hooks{};
};

TEST_F(ImageTabGlue, RowForwardsToTheHooks) {
    EXPECT_STREQ(kind->name, "Imagem");
    EXPECT_FALSE(kind->holds_blocks);
    EXPECT_EQ(kind->text, nullptr);
    EXPECT_EQ(kind->accessibility, nullptr);
    ASSERT_NE(kind->draw, nullptr);
    kind->draw(editor, list);
    EXPECT_TRUE(has_text("Camadas"));
    // Empties the list so that the icon's command is the first one; otherwise index 0 would still
    // hold a command from the draw call.
    list->count = 0;
    kind->icon(editor, list, 10, 20);
    ASSERT_EQ(list->count, 1);
    EXPECT_FLOAT_EQ(list->commands[0].x, 10 + 21 - 10);  // centred at (x + 21, y), size 20
    EXPECT_FLOAT_EQ(list->commands[0].size, 20);
    EXPECT_NEAR(list->commands[0].r, 0.588f, 1e-6f);
}

// The returned flag tells the editor whether the event was used up. Moves and releases are taken
// only between a press and its release, so the second release at the end is refused.
TEST_F(ImageTabGlue, ReleasesAndMovesAreTakenOnlyDuringAStroke) {
    // A release with no stroke in progress is left to the editor (a block drag ends normally).
    EXPECT_FALSE(kind->pointer_up(editor, 300, 300));
    EXPECT_FALSE(kind->pointer_move(editor, 310, 300));
    kind->pointer_down(editor, 154 + 5.5f, 124 + 5.5f);
    ASSERT_EQ(doc->dragging, 1);
    // The pointer where the image editor saw it last: no move is sent.
    int revision = doc->revision;
    EXPECT_FALSE(kind->pointer_move(editor, 154 + 5.5f, 124 + 5.5f));
    EXPECT_EQ(doc->revision, revision);
    // Ten pixels from the last seen position, so this move is sent on and the stroke changes the
    // document.
    EXPECT_TRUE(kind->pointer_move(editor, 154 + 15.5f, 124 + 5.5f));
    EXPECT_GT(doc->revision, revision);
    EXPECT_TRUE(kind->pointer_up(editor, 154 + 15.5f, 124 + 5.5f));
    EXPECT_EQ(doc->dragging, 0);
    EXPECT_FALSE(kind->pointer_up(editor, 154 + 15.5f, 124 + 5.5f));
}

// The size of dy is dropped and its sign kept: -2.5 is one step outwards, to 1 / 1.18, not two and
// a half. A purely sideways wheel leaves the zoom alone but still counts as taken.
TEST_F(ImageTabGlue, WheelSendsOnlyTheVerticalDirection) {
    const struct {
        double dx, dy;
        float zoom;
    } rows[] = {{0, 1, 1.18f}, {0, -2.5, 1 / 1.18f}, {3, 0, 1.0f}, {0, 0, 1.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dy);
        doc->zoom = 1;
        EXPECT_TRUE(kind->wheel(editor, 300, 300, row.dx, row.dy));
        EXPECT_NEAR(doc->zoom, row.zoom, 1e-6f);
    }
}

// Keys 3 and 4 delete the floating selection and say so, key 1 ends it without a message, and
// other keys are refused and leave it floating.
TEST_F(ImageTabGlue, SelectionKeys) {
    // Without a floating selection no key is taken: Delete goes on to the editor.
    for (int key : {1, 3, 4}) EXPECT_FALSE(kind->key(editor, key, false)) << key;

    const struct {
        int key;
        bool taken;
        bool still_active;
        const char* status;
    } rows[] = {
        {4, true, false, "Selecao apagada"},
        {3, true, false, "Selecao apagada"},
        {1, true, false, ""},
        {2, false, true, ""},
        {64, false, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        select_area(2, 2, 4, 4);
        editor->status[0] = '\0';
        // Read again for every row, since the earlier rows have already raised the revision.
        int revision = doc->revision;
        EXPECT_EQ(kind->key(editor, row.key, false), row.taken);
        EXPECT_EQ(doc->selection.active != 0, row.still_active);
        EXPECT_STREQ(editor->status, row.status);
        if (row.key == 3 || row.key == 4) {
            EXPECT_GT(doc->revision, revision);
        }
    }
}

TEST_F(ImageTabGlue, EscapePastesTheSelectionWhereItIsAndDeleteDropsIt) {
    // A red 4 x 4 square lifted and moved right by 10 pixels.
    for (int y = 2; y < 6; y++) {
        // Pure red differs from the untouched white layer in green and blue, so the later checks
        // can tell the square from the background.
        for (int x = 2; x < 6; x++) zt_image_set_pixel(doc->layers[0].image, x, y, 255, 0, 0, 255);
    }
    select_area(2, 2, 4, 4);
    zt_imgedit_lift_selection(doc);
    doc->selection.x += 10;
    // Pixel (3, 3) of the square has moved to (13, 3) by the time it is pasted, while the place it
    // was lifted from stays transparent.
    EXPECT_TRUE(kind->key(editor, 1, false));
    int r = 0, g = 0, b = 0, a = 0;
    zt_image_get_pixel(doc->layers[0].image, 13, 3, &r, &g, &b, &a);
    // Checks two channels in one number: red gives 255 * 1000 + 0 = 255000, while white would give
    // 255255.
    EXPECT_EQ(r * 1000 + g, 255000);
    zt_image_get_pixel(doc->layers[0].image, 3, 3, &r, &g, &b, &a);
    EXPECT_EQ(a, 0);

    // Lifts the square that was just pasted. Deleting it leaves the hole made by the lift, so the
    // same pixel that was red is now transparent.
    select_area(12, 2, 4, 4);
    zt_imgedit_lift_selection(doc);
    EXPECT_TRUE(kind->key(editor, 4, false));
    zt_image_get_pixel(doc->layers[0].image, 13, 3, &r, &g, &b, &a);
    EXPECT_EQ(a, 0);
}

}  // namespace
