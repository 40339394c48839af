// Plot rendering: the primitives, the built-in font and the tick rules, pixel
// by pixel on small fixtures, and whole figures (an axis with its ticks, one
// line, one bar) whose pixels follow from the layout rules. Figures here are
// local records, so these tests share nothing with the library's global one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zt_image.h"
#include "zt_plot.h"
#include "zt_plot_font.h"
#include "zt_plot_render.h"

namespace {

constexpr uint32_t GREY = 0x333333;  // 51 in each channel

// A white RGBA canvas of its own pixels; the clip is the whole canvas unless set.
struct test_canvas {
    test_canvas(int w, int h) : pixels(static_cast<size_t>(w) * h * 4, 255) {
        canvas = {pixels.data(), w, h, 0, 0, w, h};
    }
    int channel(int x, int y, int k = 0) const { return pixels[(static_cast<size_t>(y) * canvas.width + x) * 4 + k]; }
    // How many pixels are no longer white.
    int painted() const {
        int n = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) n += pixels[i] != 255 || pixels[i + 1] != 255 || pixels[i + 2] != 255;
        return n;
    }
    std::vector<unsigned char> pixels;
    zt_plot_canvas canvas;
};

// The red channel of a rendered image.
int red(const zt_image* image, int x, int y) {
    int r = 0;
    zt_image_get_pixel(image, x, y, &r, nullptr, nullptr, nullptr);
    return r;
}

// The red, green and blue of a rendered pixel.
std::vector<int> rgb(const zt_image* image, int x, int y) {
    int r = 0, g = 0, b = 0;
    zt_image_get_pixel(image, x, y, &r, &g, &b, nullptr);
    return {r, g, b};
}

struct image_ptr {
    explicit image_ptr(zt_image* i) : image(i) {}
    ~image_ptr() { zt_image_release(image); }
    image_ptr(const image_ptr&) = delete;
    image_ptr& operator=(const image_ptr&) = delete;
    zt_image* image;
};

// A figure record over series the test owns.
struct test_figure {
    explicit test_figure(int w = 160, int h = 120) {
        record.width = w;
        record.height = h;
    }
    void add(int kind, std::vector<float> x, std::vector<float> y, uint32_t colour, const char* label = "") {
        xs.push_back(std::move(x));
        ys.push_back(std::move(y));
        zt_plot_series s{};
        s.kind = kind;
        s.colour = colour;
        std::snprintf(s.label, sizeof s.label, "%s", label);
        series.push_back(s);
        for (size_t i = 0; i < series.size(); i++) {
            series[i].x = xs[i].data();
            series[i].y = ys[i].data();
            series[i].count = static_cast<int32_t>(xs[i].size());
        }
        record.series = series.data();
        record.series_count = static_cast<int32_t>(series.size());
    }
    void limits(double x0, double x1, double y0, double y1) {
        record.x_limits = record.y_limits = 1;
        record.x_min = x0;
        record.x_max = x1;
        record.y_min = y0;
        record.y_max = y1;
    }
    zt_plot_figure_record record{};
    std::vector<std::vector<float>> xs, ys;
    std::vector<zt_plot_series> series;
};

// --- primitives --------------------------------------------------------------

TEST(PlotPrimitives, BlendRoundsEachChannelTowardsTheColour) {
    test_canvas c(1, 1);
    zt_plot_blend(c.pixels.data(), 1, 0, 0, 0x00FF33, 0.5f);
    // 255 + 0.5 x (0 - 255) + 0.5 = 128; 255 stays; 255 + 0.5 x (51 - 255) + 0.5 = 153.5 -> 153.
    EXPECT_EQ(c.channel(0, 0, 0), 128);
    EXPECT_EQ(c.channel(0, 0, 1), 255);
    EXPECT_EQ(c.channel(0, 0, 2), 153);
    zt_plot_blend(c.pixels.data(), 1, 0, 0, 0x000000, 7.0f);  // coverage capped at 1
    EXPECT_EQ(c.channel(0, 0, 0), 0);
    EXPECT_EQ(c.channel(0, 0, 3), 255);
}

TEST(PlotPrimitives, FillRectCoversFractionalEdgesAndStopsAtTheClip) {
    test_canvas c(8, 5);
    c.canvas.x1 = 4;  // column 4 lies outside the clip
    zt_plot_fill_rect(&c.canvas, 0x000000, 4.5f, 2.0f, 1.5f, 3.0f, 1.0f);  // corners given in any order
    const int row2[8] = {255, 128, 0, 0, 255, 255, 255, 255};
    for (int x = 0; x < 8; x++) {
        SCOPED_TRACE(x);
        EXPECT_EQ(c.channel(x, 2), row2[x]);
        EXPECT_EQ(c.channel(x, 1), 255);
        EXPECT_EQ(c.channel(x, 3), 255);
    }
    // One pixel thick, centred on a pixel boundary: two rows at one half each.
    test_canvas d(3, 4);
    zt_plot_fill_rect(&d.canvas, GREY, 0.0f, 1.5f, 3.0f, 2.5f, 1.0f);
    EXPECT_EQ(d.channel(1, 1), 153);
    EXPECT_EQ(d.channel(1, 2), 153);
    EXPECT_EQ(d.channel(1, 0), 255);
    EXPECT_EQ(d.channel(1, 3), 255);
}

TEST(PlotPrimitives, LineIsAboutThreePixelsWideWithRoundEnds) {
    test_canvas c(12, 8);
    zt_plot_line(&c.canvas, GREY, 2.0f, 4.0f, 8.0f, 4.0f);
    // Centres 0.5 from the segment: coverage 0.9 -> 255 - 0.9 x 204 + 0.5 = 71.9 -> 71.
    // Centres 0.71 from an end point: 0.693 -> 114. Centres 1.5 away: nothing.
    const int row3[12] = {255, 114, 71, 71, 71, 71, 71, 71, 114, 255, 255, 255};
    for (int x = 0; x < 12; x++) {
        SCOPED_TRACE(x);
        EXPECT_EQ(c.channel(x, 3), row3[x]);
        EXPECT_EQ(c.channel(x, 4), row3[x]);
        EXPECT_EQ(c.channel(x, 2), 255);
        EXPECT_EQ(c.channel(x, 5), 255);
    }
}

TEST(PlotPrimitives, DiscCoverageIsRadiusAndAHalfMinusTheDistance) {
    test_canvas c(8, 8);
    zt_plot_disc(&c.canvas, 0x000000, 4.0f, 4.0f, 1.0f);
    // Centre distance 0.707: coverage 0.793 -> 255 - 202.2 + 0.5 = 53; 1.58: 0 -> white.
    EXPECT_EQ(c.channel(3, 3), 53);
    EXPECT_EQ(c.channel(4, 4), 53);
    EXPECT_EQ(c.channel(2, 3), 255);
    EXPECT_EQ(c.painted(), 4);
}

TEST(PlotPrimitives, HugeOrNonFiniteCoordinatesStayInsideTheClip) {
    struct row {
        const char* name;
        void (*draw)(zt_plot_canvas*);
        int painted;  // of the 6 x 5 clip inside an 8 x 7 canvas
    };
    const row rows[] = {
        {"rectangle far past every edge", [](zt_plot_canvas* c) { zt_plot_fill_rect(c, 0, -1e30f, -1e30f, 1e30f, 1e30f, 1); }, 30},
        {"rectangle with NaN", [](zt_plot_canvas* c) { zt_plot_fill_rect(c, 0, NAN, 0, 3, 3, 1); }, 0},
        {"rectangle to infinity", [](zt_plot_canvas* c) { zt_plot_fill_rect(c, 0, 0, 0, INFINITY, 3, 1); }, 0},
        {"disc far away", [](zt_plot_canvas* c) { zt_plot_disc(c, 0, 1e30f, -1e30f, 3); }, 0},
        {"disc of huge radius", [](zt_plot_canvas* c) { zt_plot_disc(c, 0, 3, 3, 1e30f); }, 30},
        {"disc with NaN radius", [](zt_plot_canvas* c) { zt_plot_disc(c, 0, 3, 3, NAN); }, 0},
        {"line across from afar", [](zt_plot_canvas* c) { zt_plot_line(c, 0, -1e30f, 3.0f, 1e30f, 3.0f); }, 12},
        {"line with NaN", [](zt_plot_canvas* c) { zt_plot_line(c, 0, 1, 1, NAN, 4); }, 0},
        {"line to infinity", [](zt_plot_canvas* c) { zt_plot_line(c, 0, 1, 1, 5, INFINITY); }, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        test_canvas c(8, 7);
        c.canvas.x0 = 1;
        c.canvas.y0 = 1;
        c.canvas.x1 = 7;
        c.canvas.y1 = 6;
        r.draw(&c.canvas);
        EXPECT_EQ(c.painted(), r.painted);
        for (int x = 0; x < 8; x++) {
            EXPECT_EQ(c.channel(x, 0), 255);
            EXPECT_EQ(c.channel(x, 6), 255);
        }
    }
}

// --- font and text -------------------------------------------------------------

TEST(PlotFont, GlyphTableHasTheWidthsTheLayoutNeeds) {
    size_t bytes = 0;
    for (int i = 0; i < ZT_PLOT_GLYPH_COUNT; i++) {
        const zt_plot_glyph& g = ZT_PLOT_GLYPHS[i];
        SCOPED_TRACE(g.code_point);
        EXPECT_EQ(g.code_point, i < 95 ? 32 + i : 160 + (i - 95));
        EXPECT_GE(g.width, 3);
        EXPECT_LE(g.width, 12);
        EXPECT_EQ(static_cast<size_t>(g.offset), bytes);
        bytes += static_cast<size_t>(g.width) * ZT_PLOT_FONT_ROWS;
    }
    EXPECT_EQ(bytes, ZT_PLOT_GLYPH_ALPHA_SIZE);
    for (char c : std::string(" .,-")) EXPECT_EQ(zt_plot_glyph_of(static_cast<unsigned char>(c)).width, 4) << c;
    for (char c = '0'; c <= '9'; c++) EXPECT_EQ(zt_plot_glyph_of(static_cast<unsigned char>(c)).width, 8) << c;
    EXPECT_EQ(zt_plot_glyph_of('e').width, 7);
    EXPECT_EQ(zt_plot_glyph_of('+').width, 10);
    for (uint32_t c = 'A'; c <= 'Z'; c++) EXPECT_GE(zt_plot_glyph_of(c).width, 4);
    EXPECT_EQ(zt_plot_glyph_of(0x20AC).code_point, '?');
    EXPECT_EQ(zt_plot_glyph_of(31).code_point, '?');
    EXPECT_EQ(zt_plot_glyph_of(0xE9).code_point, 0xE9);
}

TEST(PlotFont, Utf8GivesLatin1AndAQuestionMarkForAnythingElse) {
    struct row {
        const char* text;
        uint32_t code_point;
        int length;
    };
    const row rows[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},            // é
        {"\xC3", '?', 1},                 // cut two-byte sequence
        {"\xE2\x82\xAC", '?', 3},         // € is outside Latin-1
        {"\xE2\x82", '?', 2},             // cut three-byte sequence
        {"\xF0\x9F\x98\x80", '?', 4},     // an emoji
        {"\xF0\x9F", '?', 2},
        {"\x80", '?', 1},
        {"\xFF", '?', 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        uint32_t code_point = 0;
        const char* next = zt_plot_utf8_next(r.text, &code_point);
        EXPECT_EQ(code_point, r.code_point);
        EXPECT_EQ(next - r.text, r.length);
    }
    const int a = zt_plot_glyph_of('a').width, q = zt_plot_glyph_of('?').width;
    EXPECT_EQ(zt_plot_text_width("a\xF0\x9F\x98\x80" "a"), a + q + a);
    EXPECT_EQ(zt_plot_text_width("1.5e+06"), 8 + 4 + 8 + 7 + 10 + 8 + 8);
}

TEST(PlotFont, TextStampsEachGlyphByItsAlphaAcrossOrUpwards) {
    const zt_plot_glyph& a = zt_plot_glyph_of('A');
    const zt_plot_glyph& b = zt_plot_glyph_of('b');
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical" : "across");
        test_canvas c(40, 40);
        test_canvas expected(40, 40);
        zt_plot_text(&c.canvas, GREY, 3, vertical ? 30 : 2, "Ab", vertical);
        int pen = 0;
        for (const zt_plot_glyph* g : {&a, &b}) {
            for (int r = 0; r < ZT_PLOT_FONT_ROWS; r++) {
                for (int col = 0; col < g->width; col++) {
                    const unsigned char alpha = ZT_PLOT_GLYPH_ALPHA[g->offset + r * g->width + col];
                    if (alpha == 0) continue;
                    const int x = vertical ? 3 + r : 3 + pen + col;
                    const int y = vertical ? 30 - pen - col : 2 + r;
                    zt_plot_blend(expected.pixels.data(), 40, x, y, GREY, alpha / 255.0f);
                }
            }
            pen += g->width;
        }
        EXPECT_GT(expected.painted(), 20);
        EXPECT_EQ(c.pixels, expected.pixels);
    }
    // Text running past the canvas is cut at its edge, not wrapped.
    test_canvas narrow(10, 20);
    zt_plot_text(&narrow.canvas, GREY, 2, 0, "WWWWWWWWWW", false);
    EXPECT_GT(narrow.painted(), 0);
}

// --- ticks ---------------------------------------------------------------------

TEST(PlotTicks, StepIsOneTwoOrFiveTimesAPowerOfTen) {
    struct row {
        double range;
        int wished;
        double step;
    };
    const row rows[] = {
        {1, 5, 0.2}, {7, 5, 1}, {0, 5, 1}, {11, 5, 2}, {-3, 5, 1}, {NAN, 5, 1}, {1, 0, 0.2}, {1.1, 5, 0.2},
        {4, 1, 5},   {12, 1, 10}, {700, 5, 100}, {3.4, 1, 5},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.range << " / " << r.wished);
        EXPECT_DOUBLE_EQ(zt_plot_tick_step(r.range, r.wished), r.step);
    }
}

TEST(PlotTicks, LabelsShowTheDecimalsTheStepNeeds) {
    struct row {
        double value, step;
        const char* text;
    };
    const row rows[] = {
        {0.25, 0.05, "0.25"}, {1000000, 100000, "1e+06"}, {1e-9, 1, "0"},   {1e-9, 0.5, "0.0"},
        {-0.0, 1, "0"},       {2.5, 0.5, "2.5"},          {0.001, 0.001, "0.001"}, {0.00005, 0.00001, "5e-05"},
        {-4, 2, "-4"},        {0.4, 0.2, "0.4"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.value << " step " << r.step);
        char text[ZT_PLOT_TICK_TEXT_SIZE];
        zt_plot_format_tick(text, r.value, r.step);
        EXPECT_STREQ(text, r.text);
    }
}

TEST(PlotTicks, TicksEndEvenWhenTheStepIsBelowOneUnitInTheLastPlace) {
    double ticks[ZT_PLOT_TICKS_MAX];
    // 1e16 + 1 == 1e16: adding the step to the last tick would never reach the end.
    const int n = zt_plot_ticks(1e16, 1e16 + 4, 1.0, ticks, ZT_PLOT_TICKS_MAX);
    EXPECT_GE(n, 3);
    EXPECT_LE(n, 6);
    for (int k = 0; k < n; k++) {
        EXPECT_GE(ticks[k], 1e16);
        EXPECT_LE(ticks[k], 1e16 + 4);
    }
    EXPECT_EQ(zt_plot_ticks(0, 1e9, 1, ticks, ZT_PLOT_TICKS_MAX), ZT_PLOT_TICKS_MAX);
    EXPECT_EQ(zt_plot_ticks(-INFINITY, 1, 1, ticks, ZT_PLOT_TICKS_MAX), 0);
    EXPECT_EQ(zt_plot_ticks(0, 1, INFINITY, ticks, ZT_PLOT_TICKS_MAX), 0);
    ASSERT_EQ(zt_plot_ticks(-0.05, 1.05, 0.2, ticks, ZT_PLOT_TICKS_MAX), 6);
    EXPECT_DOUBLE_EQ(ticks[0], 0.0);
    EXPECT_NEAR(ticks[5], 1.0, 1e-12);
}

// --- whole figures -------------------------------------------------------------
//
// The 160 x 120 fixture with both axes limited to 0..10: one x tick wished
// (160 / 90) and two y ticks (120 / 55), so the x ticks are 0 and 10 and the y
// ticks 0, 5 and 10. The widest y label "10" is 16 pixels, so the plot area is
// left 36, right 144, top 12, bottom 87 (pw 108, ph 75).

TEST(PlotRender, AnAxisHasItsTicksAndLabels) {
    test_figure f;
    f.limits(0, 10, 0, 10);
    image_ptr image(zt_plot_render_figure(&f.record));
    ASSERT_NE(image.image, nullptr);
    ASSERT_EQ(zt_image_width(image.image), 160);
    ASSERT_EQ(zt_image_height(image.image), 120);
    // The y tick at 0 (py 87) spans rows 86 and 87 at half coverage over columns 32..35;
    // in row 86 column 35 also carries the left axis at half coverage.
    for (int x = 32; x <= 34; x++) {
        EXPECT_EQ(red(image.image, x, 86), 153) << x;
        EXPECT_EQ(red(image.image, x, 87), 153) << x;
        EXPECT_EQ(red(image.image, x, 85), 255) << x;
    }
    EXPECT_EQ(red(image.image, 35, 86), 102);
    EXPECT_EQ(red(image.image, 31, 86), 255);
    // The y tick at 5 (py 49.5) covers row 49 whole.
    EXPECT_EQ(red(image.image, 33, 49), 51);
    EXPECT_EQ(red(image.image, 33, 48), 255);
    EXPECT_EQ(red(image.image, 33, 50), 255);
    // The left axis: columns 35 and 36 at half coverage; beside them white.
    EXPECT_EQ(red(image.image, 35, 60), 153);
    EXPECT_EQ(red(image.image, 36, 60), 153);
    EXPECT_EQ(red(image.image, 37, 60), 255);
    // The x tick at 0 hangs 4 rows below the bottom axis, at px 36.
    for (int y = 88; y <= 90; y++) {
        EXPECT_EQ(red(image.image, 35, y), 153) << y;
        EXPECT_EQ(red(image.image, 36, y), 153) << y;
        EXPECT_EQ(red(image.image, 37, y), 255) << y;
    }
    EXPECT_EQ(red(image.image, 36, 91), 255);
    // The label "10" of the top y tick: at x = 36 - 7 - 16, y = trunc(12 - 9.5).
    test_canvas expected(160, 120);
    zt_plot_text(&expected.canvas, GREY, 13, 2, "10", false);
    for (int y = 0; y < 20; y++) {
        for (int x = 10; x < 32; x++) {
            ASSERT_EQ(red(image.image, x, y), expected.channel(x, y)) << x << "," << y;
        }
    }
}

TEST(PlotRender, OneLineIsDrawnInsideThePlotAreaOnly) {
    test_figure f;
    f.limits(0, 10, 0, 10);
    f.add(ZT_PLOT_LINE, {-5, 15}, {5, 5}, 0xFF0000);  // py 49.5 across and beyond the area
    image_ptr image(zt_plot_render_figure(&f.record));
    ASSERT_NE(image.image, nullptr);
    EXPECT_EQ(rgb(image.image, 80, 49), (std::vector<int>{255, 0, 0}));
    // Centres one pixel away: coverage 0.4 -> 255 - 102 + 0.5 = 153.
    EXPECT_EQ(rgb(image.image, 80, 48), (std::vector<int>{255, 153, 153}));
    EXPECT_EQ(rgb(image.image, 80, 50), (std::vector<int>{255, 153, 153}));
    EXPECT_EQ(rgb(image.image, 80, 47), (std::vector<int>{255, 255, 255}));
    // Clipped: nothing right of the area, and the tick mark left of it stays grey.
    EXPECT_EQ(rgb(image.image, 146, 49), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(rgb(image.image, 33, 49), (std::vector<int>{51, 51, 51}));
}

TEST(PlotRender, OneBarIsEightTenthsOfAUnitWideAndStandsOnTheBaseline) {
    test_figure f;
    f.limits(0, 12, 0, 10);  // 9 pixels per x unit: the bar at 2 spans 50.4..57.6
    f.add(ZT_PLOT_BARS, {2}, {5}, 0x000000);
    image_ptr image(zt_plot_render_figure(&f.record));
    ASSERT_NE(image.image, nullptr);
    // Row 60, inside the bar: edges at 0.6 coverage (255 - 153 + 0.5 -> 102).
    const int row60[10] = {255, 102, 0, 0, 0, 0, 0, 0, 102, 255};
    for (int x = 49; x <= 58; x++) EXPECT_EQ(red(image.image, x, 60), row60[x - 49]) << x;
    // The top at py 49.5: row 49 at half coverage, corners at 0.3.
    EXPECT_EQ(red(image.image, 53, 49), 128);
    EXPECT_EQ(red(image.image, 50, 49), 179);
    EXPECT_EQ(red(image.image, 53, 48), 255);
    // Down to the baseline py 87: row 85 whole, row 86 under the bottom axis'
    // half coverage (0 half way to 51 -> 26).
    EXPECT_EQ(red(image.image, 53, 85), 0);
    EXPECT_EQ(red(image.image, 53, 86), 26);
}

TEST(PlotRender, AnEmptyFigureShowsTheUnitRangeAndATinyOneStaysWhite) {
    test_figure f(480, 320);
    image_ptr image(zt_plot_render_figure(&f.record));
    ASSERT_NE(image.image, nullptr);
    // y ticks 0.0 .. 1.0 (labels 20 pixels wide): left = 40; bottom = 287.
    EXPECT_EQ(red(image.image, 39, 150), 153);  // left axis
    EXPECT_EQ(red(image.image, 40, 150), 153);
    // The x tick at 0: px = 40 + 424 x 0.05 / 1.1 = 59.27, below the axis.
    EXPECT_LT(red(image.image, 59, 289), 255);
    EXPECT_EQ(red(image.image, 57, 289), 255);

    test_figure tiny(64, 64);
    std::snprintf(tiny.record.title, sizeof tiny.record.title, "Título");
    std::snprintf(tiny.record.x_label, sizeof tiny.record.x_label, "x");
    tiny.add(ZT_PLOT_LINE, {1, 2}, {1, 2}, 0);
    image_ptr white(zt_plot_render_figure(&tiny.record));
    ASSERT_NE(white.image, nullptr);
    const unsigned char* p = zt_image_const_pixels(white.image);
    EXPECT_TRUE(std::all_of(p, p + 64 * 64 * 4, [](unsigned char v) { return v == 255; }));
}

TEST(PlotRender, BarsStartTheYAxisAtZero) {
    test_figure f(480, 320);
    f.add(ZT_PLOT_BARS, {1, 2, 3}, {3, 5, 2}, 0x1f77b4);
    image_ptr image(zt_plot_render_figure(&f.record));
    ASSERT_NE(image.image, nullptr);
    // y range 0..5.25 (no padding below 0): ticks 0..5, left 28, bottom 287. The
    // bars stand on py 287: row 285 is bar colour, and row 286 is bar colour under
    // the bottom axis' half coverage (0x1f77b4 half way to 0x333333 is 41, 85, 116).
    auto count = [&](int y, std::vector<int> colour) {
        int n = 0;
        for (int x = 28; x < 464; x++) {
            n += rgb(image.image, x, y) == colour;
        }
        return n;
    };
    EXPECT_GT(count(285, {0x1f, 0x77, 0xb4}), 3 * 100);
    EXPECT_GT(count(286, {41, 85, 116}), 3 * 100);
    EXPECT_EQ(count(287, {0x1f, 0x77, 0xb4}), 0);
}

TEST(PlotRender, HostileDataAndLimitsRenderWithoutHangingOrNaN) {
    struct row {
        const char* name;
        std::vector<float> x, y;
        bool limits;
        double x0, x1, y0, y1;
    };
    const float big = 3e38f;
    const row rows[] = {
        {"limits 1e16 .. 1e16 + 4", {1, 2}, {1, 2}, true, 1e16, 1e16 + 4, 1e16, 1e16 + 4},
        {"limits wider than a double", {1, 2}, {1, 2}, true, -1e308, 1e308, -1e308, 1e308},
        {"tiny limits far from the data", {0, 1e30f}, {0, -1e30f}, true, 0, 1e-300, 0, 1e-300},
        {"data at the float limits", {-big, big}, {big, -big}, false, 0, 0, 0, 0},
        {"infinite and NaN points", {1, INFINITY, 3, NAN, 5}, {1, 2, -INFINITY, 4, NAN}, false, 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        for (int kind : {ZT_PLOT_LINE, ZT_PLOT_SCATTER, ZT_PLOT_BARS}) {
            test_figure f(200, 150);
            if (r.limits) f.limits(r.x0, r.x1, r.y0, r.y1);
            f.add(kind, r.x, r.y, 0xFF0000, "s");
            f.record.legend = f.record.grid = 1;
            image_ptr image(zt_plot_render_figure(&f.record));
            ASSERT_NE(image.image, nullptr);
            EXPECT_EQ(zt_image_width(image.image), 200);
        }
    }
}

TEST(PlotRender, SizesAreHeldToTheFigureLimits) {
    test_figure f(100000, -3);
    image_ptr image(zt_plot_render_figure(&f.record));
    ASSERT_NE(image.image, nullptr);
    EXPECT_EQ(zt_image_width(image.image), ZT_PLOT_SIZE_MAX);
    EXPECT_EQ(zt_image_height(image.image), ZT_PLOT_SIZE_MIN);
    EXPECT_EQ(zt_image_channels(image.image), 4);
}

TEST(PlotRender, LegendBoxListsTheLabelledSeries) {
    test_figure f;
    f.limits(0, 10, 0, 10);
    f.add(ZT_PLOT_LINE, {1, 2}, {1, 2}, 0xFF0000, "ab");
    f.add(ZT_PLOT_SCATTER, {1, 2}, {1, 2}, 0x00FF00, "");
    f.record.legend = 1;
    image_ptr image(zt_plot_render_figure(&f.record));
    ASSERT_NE(image.image, nullptr);
    // One entry: lx = 144 - (w + 40); the box spans x lx - 8 .. 136 and y 20 .. 47,
    // bordered in 0xCCCCCC along its inner edges.
    const int lx = 144 - (zt_plot_text_width("ab") + 40);
    EXPECT_EQ(red(image.image, lx - 8, 27), 0xCC);
    EXPECT_EQ(red(image.image, 135, 27), 0xCC);
    EXPECT_EQ(red(image.image, 120, 20), 0xCC);
    EXPECT_EQ(red(image.image, 120, 46), 0xCC);
    EXPECT_EQ(red(image.image, lx - 9, 27), 255);
    EXPECT_EQ(red(image.image, 120, 47), 255);
    // The line sample at cy = 32.5 from lx - 2 to lx + 16, in red.
    EXPECT_EQ(rgb(image.image, lx + 7, 32), (std::vector<int>{255, 0, 0}));
}

}  // namespace
