// The image editor's colour panel: HSV and RGB conversions, the palette's
// picked colours, presses and drags on the ring, the square and the
// swatches, and the panel's drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "imgedit_screen_fixture.h"

namespace {

// The rows take the six corners of the hue circle, points between them, and colours of lower
// saturation or value. For (210, 0.5, 0.8) the lowest channel is 0.8 * (1 - 0.5) = 0.4, the
// highest is 0.8, and green lies half way from cyan at 180 to blue at 240, so 0.6. At 359.9 blue
// is 0.1 / 60 = 0.00167: the last sixth closes on red without a jump.
TEST(ImageColour, HsvToRgbCoversEverySixth) {
    const struct {
        float hue, s, v;
        float r, g, b;
    } rows[] = {
        {0, 1, 1, 1, 0, 0},        {60, 1, 1, 1, 1, 0},     {120, 1, 1, 0, 1, 0},   {180, 1, 1, 0, 1, 1},
        {240, 1, 1, 0, 0, 1},      {300, 1, 1, 1, 0, 1},    {30, 1, 1, 1, 0.5f, 0}, {330, 1, 1, 1, 0, 0.5f},
        {359.9f, 1, 1, 1, 0, 0.00167f}, {210, 0.5f, 0.8f, 0.4f, 0.6f, 0.8f}, {77, 0, 0.6f, 0.6f, 0.6f, 0.6f},
        {0, 0, 0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hue);
        zt_widget_color c = zt_imgedit_hsv_to_rgb(row.hue, row.s, row.v);
        EXPECT_NEAR(c.r, row.r, 1e-4f);
        EXPECT_NEAR(c.g, row.g, 1e-4f);
        EXPECT_NEAR(c.b, row.b, 1e-4f);
        EXPECT_EQ(c.a, 1.0f);
    }
}

// The hue follows from the largest channel and the spread. For (140, 97, 61) red leads and the
// spread is 79, so the hue is 60 * (97 - 61) / 79 = 27.34, the saturation 79 / 140 and the value
// 140 / 255.
TEST(ImageColour, RgbToHsvAndBackGivesTheSameColour) {
    const struct {
        int r, g, b;
        float hue, s, v;
    } rows[] = {
        {255, 0, 0, 0, 1, 1},          {0, 255, 0, 120, 1, 1},         {0, 0, 255, 240, 1, 1},
        {255, 0, 128, 329.88f, 1, 1},  {26, 158, 229, 200.98f, 0.8865f, 0.898f},
        {140, 97, 61, 27.34f, 0.5643f, 0.549f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hue);
        // The outputs start at -1, outside their ranges, so one that the conversion leaves
        // unwritten fails below.
        float hue = -1;
        float s = -1;
        float v = -1;
        zt_imgedit_rgb_to_hsv(row.r, row.g, row.b, &hue, &s, &v);
        EXPECT_NEAR(hue, row.hue, 0.01f);
        EXPECT_NEAR(s, row.s, 1e-3f);
        EXPECT_NEAR(v, row.v, 1e-3f);
        // The range is half open, since 360 would be a second name for 0. For (255, 0, 128) the
        // plain formula gives -30.12, which has to be wrapped to 329.88.
        EXPECT_GE(hue, 0);
        EXPECT_LT(hue, 360);
        zt_widget_color c = zt_imgedit_hsv_to_rgb(hue, s, v);
        // Adding 0.5 before the cast rounds to the nearest byte; a bare cast would turn 157.9999
        // into 157.
        EXPECT_EQ(static_cast<int>(c.r * 255 + 0.5f), row.r);
        EXPECT_EQ(static_cast<int>(c.g * 255 + 0.5f), row.g);
        EXPECT_EQ(static_cast<int>(c.b * 255 + 0.5f), row.b);
    }
    // A grey keeps the hue it had.
    float hue = 212;
    float s = 1;
    float v = 1;
    zt_imgedit_rgb_to_hsv(153, 153, 153, &hue, &s, &v);
    EXPECT_FLOAT_EQ(hue, 212);
    EXPECT_FLOAT_EQ(s, 0);
    EXPECT_NEAR(v, 0.6f, 1e-6f);
    // For black the largest channel is 0, so spread over maximum would be 0 / 0; saturation has to
    // come out as 0.
    zt_imgedit_rgb_to_hsv(0, 0, 0, &hue, &s, &v);
    EXPECT_FLOAT_EQ(hue, 212);
    EXPECT_FLOAT_EQ(s, 0);
    EXPECT_FLOAT_EQ(v, 0);
}

TEST(ImageColour, PaletteGivesItsTableOfColours) {
    const struct {
        const char* name;
        int r, g, b;
    } rows[] = {
        {"Preto", 26, 26, 26},        {"Branco", 255, 255, 255}, {"Vermelho", 229, 38, 38}, {"Laranja", 255, 158, 0},
        {"Amarelo", 255, 235, 51},    {"Verde", 56, 191, 77},    {"Azul-claro", 26, 158, 229}, {"Azul", 77, 89, 229},
        {"Roxo", 158, 77, 217},       {"Rosa", 242, 115, 184},   {"Marrom", 140, 97, 61},   {"Cinza", 153, 153, 153},
    };
    // The loop below runs to the palette's size and indexes rows with it, so the two lengths must
    // agree first.
    ASSERT_EQ(std::size(rows), static_cast<size_t>(ZT_IMGEDIT_PALETTE_SIZE));
    for (int j = 0; j < ZT_IMGEDIT_PALETTE_SIZE; j++) {
        SCOPED_TRACE(rows[j].name);
        EXPECT_STREQ(zt_imgedit_palette_entry(j)->name, rows[j].name);
        int r = -1, g = -1, b = -1;
        zt_imgedit_palette_rgb(j, &r, &g, &b);
        EXPECT_EQ(r, rows[j].r);
        EXPECT_EQ(g, rows[j].g);
        EXPECT_EQ(b, rows[j].b);
    }
    // palette_index holds -1 when no swatch is marked, so a lookup with it must give null; 12 is
    // the first index past the end.
    EXPECT_EQ(zt_imgedit_palette_entry(-1), nullptr);
    EXPECT_EQ(zt_imgedit_palette_entry(12), nullptr);
}

// The panel of V = (100, 50, 1000, 700): P = 890, ring centre (995, 190),
// square origin (966, 161).
class ImagePicker : public ImageScreen {
protected:
    // The layout is taken once, after the document exists, and the tests' fixed coordinates rely
    // on it.
    void SetUp() override {
        ImageScreen::SetUp();
        ensure();
        panel = layout();
    }
    bool press(float x, float y) { return zt_imgedit_color_press(editor, doc, &panel, x, y); }
    std::string hex() const {
        char out[ZT_IMGEDIT_HEX_SIZE];
        zt_imgedit_color_hex(doc, out);
        return out;
    }
    zt_imgedit_layout panel{};
};

TEST_F(ImagePicker, GeometryFollowsThePanel) {
    zt_imgedit_picker_geometry g = zt_imgedit_picker_geometry_of(&panel);
    EXPECT_FLOAT_EQ(g.cx, 995);
    EXPECT_FLOAT_EQ(g.cy, 190);
    EXPECT_FLOAT_EQ(g.ox, 966);
    EXPECT_FLOAT_EQ(g.oy, 161);
    // The square's origin is 29 left of and above the ring's centre. The last swatch is checked
    // because it carries the offsets of both its column and its row.
    zt_rect last = zt_imgedit_swatch_rect(&panel, 11);
    EXPECT_FLOAT_EQ(last.x, 890 + 14 + 124);
    EXPECT_FLOAT_EQ(last.y, 50 + 226 + 90);
    EXPECT_FLOAT_EQ(last.w, 34);
    EXPECT_FLOAT_EQ(last.h, 22);
}

// The hue is the angle of the press around the ring's centre, with y growing downwards, so 90 is
// below. Both edges of the band, 40 and 68, belong to it.
TEST_F(ImagePicker, RingPressesChangeTheHueOnlyBetween40And68) {
    doc->saturation = 1;
    doc->value = 1;
    const struct {
        const char* name;
        float dx, dy;
        bool hit;
        float hue;
    } rows[] = {
        {"right, radius 54", 54, 0, true, 0},
        {"below: 90 degrees, clockwise on screen", 0, 54, true, 90},
        {"left", -54, 0, true, 180},
        {"above", 0, -54, true, 270},
        {"radius 40", 40, 0, true, 0},
        {"radius 68", 0, 68, true, 90},
        {"radius 39, beside the square", 39, 0, false, 0},
        {"radius 69 below the square misses", 0, 69, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // No row expects 33, so a miss that still wrote the hue would show.
        doc->hue = 33;
        // A hit leaves the drag mode set; without this reset a later miss would look like a hit.
        doc->drag_mode = 0;
        doc->dragging = 0;
        press(995 + row.dx, 190 + row.dy);
        EXPECT_EQ(doc->drag_mode == ZT_IMGEDIT_DRAG_HUE, row.hit);
        EXPECT_NEAR(doc->hue, row.hit ? row.hue : 33, 1e-3f);
    }
    // Hue 120 at full saturation and value paints pure green, unmarked.
    doc->saturation = 1;
    doc->value = 1;
    // 2.0943951 is 120 degrees in radians, so the press lands at about (968, 236.8), below and
    // left of the centre.
    press(995 + 54 * std::cos(2.0943951f), 190 + 54 * std::sin(2.0943951f));
    EXPECT_EQ(doc->color_r, 0);
    EXPECT_EQ(doc->color_g, 255);
    EXPECT_EQ(doc->color_b, 0);
    EXPECT_EQ(doc->palette_index, -1);
    EXPECT_EQ(hex(), "#00FF00");
    EXPECT_EQ(doc->dragging, 1);
}

// Saturation grows to the right and value upwards over a side of 58. A press slightly outside
// still counts and is clamped: at y = 158 the value would be 1 + 3 / 58, so it becomes 1. A press
// 3.9 outside hits, one 4.1 outside misses.
TEST_F(ImagePicker, SquarePressesClampInTheMargin) {
    doc->hue = 0;
    const struct {
        const char* name;
        float x, y;
        bool hit;
        float s, v;
    } rows[] = {
        {"centre", 995, 190, true, 0.5f, 0.5f},
        {"top margin", 995, 158, true, 0.5f, 1},
        {"left margin", 963, 190, true, 0, 0.5f},
        {"right margin", 1027.9f, 190, true, 1, 0.5f},
        {"bottom margin", 995, 222.9f, true, 0.5f, 0},
        {"beyond the margin", 961.9f, 190, false, 0.25f, 0.75f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        doc->saturation = 0.25f;
        doc->value = 0.75f;
        doc->drag_mode = 0;
        bool hit = press(row.x, row.y);
        EXPECT_EQ(hit && doc->drag_mode == ZT_IMGEDIT_DRAG_SQUARE, row.hit);
        EXPECT_NEAR(doc->saturation, row.s, 1e-5f);
        EXPECT_NEAR(doc->value, row.v, 1e-5f);
    }
    // The square's corners lie in the ring's band: the ring wins.
    press(966, 161);
    // The corner is 29 * sqrt(2) = 41.01 from the centre, just past the band's inner edge of 40.
    EXPECT_EQ(doc->drag_mode, ZT_IMGEDIT_DRAG_HUE);
    // Hue 0 at full saturation and value: pure red.
    doc->hue = 0;
    doc->saturation = 1;
    doc->value = 1;
    // The three fields were written directly, so the RGB colour must be rebuilt before hex() reads
    // it.
    zt_imgedit_color_from_hsv(doc);
    EXPECT_EQ(hex(), "#FF0000");
}

TEST_F(ImagePicker, SwatchesMarkThemselvesAndGreysKeepTheHue) {
    // "Vermelho" gives (229, 38, 38), not the tab's starting (230, 38, 38).
    ASSERT_EQ(doc->color_r, 230);
    zt_rect red = zt_imgedit_swatch_rect(&panel, 2);
    EXPECT_TRUE(press(red.x + 1, red.y + 1));
    EXPECT_EQ(doc->color_r, 229);
    EXPECT_EQ(doc->palette_index, 2);
    EXPECT_EQ(hex(), "#E52626");
    // A swatch is a single pick: unlike the ring, it starts no drag.
    EXPECT_EQ(doc->dragging, 0);

    // "Azul" then "Cinza": the grey keeps the blue hue.
    zt_rect blue = zt_imgedit_swatch_rect(&panel, 7);
    press(blue.x + 5, blue.y + 5);
    float hue = doc->hue;
    // Blue leads in (77, 89, 229) with a spread of 152: 240 + 60 * (77 - 89) / 152 = 235.26.
    EXPECT_NEAR(hue, 235.26f, 0.01f);
    zt_rect grey = zt_imgedit_swatch_rect(&panel, 11);
    press(grey.x + grey.w - 1, grey.y + grey.h - 1);
    EXPECT_EQ(doc->palette_index, 11);
    EXPECT_FLOAT_EQ(doc->hue, hue);
    EXPECT_FLOAT_EQ(doc->saturation, 0);
    EXPECT_NEAR(doc->value, 0.6f, 1e-6f);

    // Any ring or square change clears the marking; a press beside the swatches does nothing.
    press(995, 190);
    EXPECT_EQ(doc->palette_index, -1);
    // x + w is already outside: a swatch's right edge does not belong to it.
    EXPECT_FALSE(press(grey.x + grey.w, grey.y));
}

TEST_F(ImagePicker, DragsKeepChangingWhereverThePointerGoes) {
    doc->saturation = 1;
    doc->value = 1;
    press(995 + 54, 190);
    ASSERT_EQ(doc->drag_mode, ZT_IMGEDIT_DRAG_HUE);
    // The drag goes by the mode set at the press, not by where the pointer is, so a point far
    // outside the ring still gives its angle.
    zt_imgedit_color_drag(doc, &panel, 995 - 500, 190);  // far to the left
    EXPECT_NEAR(doc->hue, 180, 1e-3f);
    EXPECT_EQ(hex(), "#00FFFF");
    // The raw angle is about -0.0057 degrees, which wraps to about 359.994.
    zt_imgedit_color_drag(doc, &panel, 995 + 1, 190 - 1e-4f);  // just above the right: below 360, never 360
    EXPECT_GE(doc->hue, 0);
    EXPECT_LT(doc->hue, 360);

    press(995, 190);
    ASSERT_EQ(doc->drag_mode, ZT_IMGEDIT_DRAG_SQUARE);
    // Outside the square each axis clamps by itself: far right and above gives (1, 1), far left
    // and below (0, 0).
    zt_imgedit_color_drag(doc, &panel, 2000, -500);
    EXPECT_FLOAT_EQ(doc->saturation, 1);
    EXPECT_FLOAT_EQ(doc->value, 1);
    zt_imgedit_color_drag(doc, &panel, 0, 2000);
    EXPECT_FLOAT_EQ(doc->saturation, 0);
    EXPECT_FLOAT_EQ(doc->value, 0);
    EXPECT_EQ(hex(), "#000000");
}

TEST_F(ImagePicker, DrawingShowsRingSquareSwatchesAndCode) {
    // The mark is set without picking the swatch, so the colour stays (230, 38, 38) and the code
    // drawn is still #E62626. The pointer at (-100, -100) hovers over nothing.
    doc->palette_index = 4;
    point_at(-100, -100);
    zt_imgedit_color_draw(list, doc, &panel, -100, -100);
    EXPECT_EQ(count_kind(ZT_DRAW_LINE), 144);
    // 100 square cells.
    int cells = 0;
    for (int i = 0; i < list->count; i++) {
        const zt_draw_command& c = list->commands[i];
        // A tenth of the square's side of 58 is 5.8, so cells of 6.8 overlap their neighbours by
        // 1.
        if (c.kind == ZT_DRAW_RECT && near(c.w, 6.8f) && near(c.h, 6.8f)) cells++;
    }
    EXPECT_EQ(cells, 100);
    EXPECT_TRUE(has_text("Cores"));
    EXPECT_TRUE(has_text("Paleta"));
    EXPECT_TRUE(has_text("#E62626"));
    // The marked swatch has its accent halo; the hovered one its grey halo.
    zt_rect yellow = zt_imgedit_swatch_rect(&panel, 4);
    // The halo reaches 2 pixels past the 34 x 22 swatch on each side, hence 38 x 26.
    EXPECT_EQ(count_at(ZT_DRAW_ROUND_RECT, yellow.x - 2, yellow.y - 2, 38, 26), 1);
    // Emptying the list makes the counts below cover the second drawing alone.
    list->count = 0;
    zt_rect green = zt_imgedit_swatch_rect(&panel, 5);
    zt_imgedit_color_draw(list, doc, &panel, green.x + 3, green.y + 3);
    int halos = 0;
    for (int i = 0; i < list->count; i++) {
        const zt_draw_command& c = list->commands[i];
        if (c.kind == ZT_DRAW_ROUND_RECT && near(c.w, 38) && near(c.h, 26)) {
            halos++;
            if (near(c.x, green.x - 2)) {
                EXPECT_NEAR(c.r, 0.588f, 1e-3f);
            }
        }
    }
    // One halo for the marked swatch 4 and one for the hovered swatch 5: hovering does not replace
    // the mark.
    EXPECT_EQ(halos, 2);
}

}  // namespace
