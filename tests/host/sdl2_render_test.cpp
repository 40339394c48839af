// The SDL2 backend's draw-list renderer, checked pixel by pixel on SDL's
// software renderer (or on the renderer the test variables name, see
// sdl2_test_support.h). Shapes are drawn white on black, so a pixel's red
// channel is the alpha its coverage gave.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

#include "sdl2_test_support.h"
#include "zt_image.h"
#include "zt_sdl2_coverage.h"
#include "zt_sdl2_screen.h"

namespace {

// The size open_window() asks for and the shape of the frames that expected(), same_pixels(), at()
// and lit_box() handle: W * H values, row by row, with pixel (x, y) at y * W + x. Tests that open
// a window of another size can't use those helpers and compare with same_frame() instead, which
// takes the width as an argument.
constexpr int W = 64;
constexpr int H = 48;

// Coverage spans of one pixel row, one per sub-scanline.
using Spans = std::array<std::array<double, 3>, 4>;  // {left, right, valid}

// An independent per-pixel model: every pixel's coverage is the mean over four
// sub-scanlines of the part of [px, px + 1] that the sub-scanline's span covers.
double coverage(const Spans& spans, int px) {
    double sum = 0.0;
    for (const auto& s : spans) {
        if (s[2] == 0.0) continue;
        double overlap = std::min(s[1], px + 1.0) - std::max(s[0], static_cast<double>(px));
        // A span wholly to the left or right of the pixel gives a negative overlap. Adding it
        // would take coverage away from the other sub-scanlines.
        if (overlap > 0.0) sum += overlap;
    }
    return sum * 0.25;
}

// Spans of a rounded box (x, y, w, h, r) at a row, as the box's outline defines them.
Spans box_spans(double x, double y, double w, double h, double r, int row) {
    // The radius can't exceed half of either side, or the corner arcs would cross. A radius of 40
    // on a 50 × 10 box becomes 5, which makes a pill, and a negative one becomes 0.
    r = std::min({std::max(r, 0.0), w / 2, h / 2});
    Spans spans{};
    for (int j = 0; j < 4; j++) {
        // Samples sit at the middle of each quarter row: row + 0.125, 0.375, 0.625 and 0.875. For
        // a box starting at y = 5.75, row 5 keeps just the sample at 5.875, so its full-width
        // pixels are a quarter covered.
        double sy = row + (j + 0.5) * 0.25;
        if (sy < y || sy > y + h) continue;
        // Vertical distance from the sample to the centre line of the nearer corner arcs, or 0 in
        // the straight middle part, where the sides are not inset.
        double d = sy < y + r ? y + r - sy : sy > y + h - r ? sy - (y + h - r) : 0.0;
        // How far the arc moves both sides inwards at this height. With y = 4.25 and r = 6, the
        // sample at 4.375 has d = 5.875, so t = 6 - sqrt(36 - 34.52), about 4.78. The inner max
        // keeps rounding from handing sqrt a negative number when d is very close to r.
        double t = d > 0 ? r - std::sqrt(std::max(r * r - d * d, 0.0)) : 0.0;
        // A span whose sides meet or cross is marked invalid, so coverage() skips it.
        spans[j] = {x + t, x + w - t, x + w - t > x + t ? 1.0 : 0.0};
    }
    return spans;
}

// Rounds to nearest by adding a half and truncating: coverage 0.5 gives 127.5 + 0.5 = 128, and
// 0.25 gives 64.25, so 64. Coverage outside 0..1 is held to 0 or 255. The tests' literal 128 for a
// half-covered pixel comes from this rounding.
int alpha_of(double c) { return c <= 0 ? 0 : static_cast<int>(std::trunc(std::min(c, 1.0) * 255 + 0.5)); }

// The expected red channel of every pixel for a coverage function.
std::vector<int> expected(const std::function<double(int, int)>& cov) {
    std::vector<int> out(W * H);
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) out[y * W + x] = alpha_of(cov(x, y));
    }
    return out;
}

// Pixels arrive as 0xAARRGGBB, so red is bits 16 to 23. Shapes are white on black in the tests
// that use this, which makes one channel enough.
std::vector<int> reds(const std::vector<uint32_t>& pixels) {
    std::vector<int> out(pixels.size());
    for (size_t i = 0; i < pixels.size(); i++) out[i] = static_cast<int>((pixels[i] >> 16) & 0xFF);
    return out;
}

// The first differing pixel, for a readable failure.
::testing::AssertionResult same_pixels(const std::vector<int>& got, const std::vector<int>& want) {
    for (int i = 0; i < W * H; i++) {
        if (got[i] != want[i]) {
            return ::testing::AssertionFailure() << "pixel (" << i % W << ", " << i / W << ") is " << got[i]
                                                 << ", expected " << want[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// Tests queue commands in the shared list and then call draw() or draw_reds(), which opens the
// window on first use, draws, and leaves the list empty for the next scene. A test that touches
// the window or needs a font before that must call open_window(), or start() and open() for
// another size.
class Sdl2Render : public Sdl2Test {
protected:
    zt_sdl2_window* window = nullptr;
    zt_draw_list* list = nullptr;

    void SetUp() override {
        Sdl2Test::SetUp();
        list = zt_draw_list_acquire();
        ASSERT_NE(list, nullptr);
    }

    void open_window() {
        start();
        window = open(W, H);
        ASSERT_NE(window, nullptr);
    }

    // Draws the list onto black and empties it; the window's pixels. The list
    // is drawn twice, over a black frame by draw_list and as the window's own
    // frame by the render slot, and both must give the same pixels.
    std::vector<uint32_t> draw() {
        if (window == nullptr) open_window();
        // Brings the renderer to a known state, black and with no clip rectangle, so nothing an
        // earlier drawing left there reaches the pixels read below.
        SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
        SDL_RenderSetClipRect(window->renderer, nullptr);
        SDL_RenderClear(window->renderer);
        zt_sdl2_draw_list(window->renderer, list);
        // Read back before the window's own frame is drawn, so the first result is already held in
        // memory when the second drawing uses the window.
        std::vector<uint32_t> pixels = sdl2_read_pixels(window->renderer);
        EXPECT_EQ(sdl2_frame_pixels(window, list), pixels) << "the window's frame differs from draw_list's";
        // Emptied only after both drawings, as both walk the same commands. Setting the count to 0
        // makes the next command go to index 0 again.
        list->count = 0;
        return pixels;
    }

    std::vector<int> draw_reds() { return reds(draw()); }

    void white_rect(float x, float y, float w, float h) { zt_draw_rect(list, x, y, w, h, 1, 1, 1, 1); }
};

// No bounds check: x must lie in 0..W - 1 and y in 0..H - 1.
int at(const std::vector<int>& r, int x, int y) { return r[y * W + x]; }

// The first differing pixel of two frames `width` pixels wide.
::testing::AssertionResult same_frame(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, int width) {
    // Sizes are compared first because the loop indexes both vectors by the length of the first.
    // The width serves just to turn an index into coordinates for the message.
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i] != want[i]) {
            return ::testing::AssertionFailure() << "pixel (" << i % width << ", " << i / width << ") is " << std::hex
                                                 << got[i] << ", expected " << want[i];
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(Sdl2Render, FractionalRectangleHasHalfCoveredEdgeColumns) {
    white_rect(10.5f, 10, 20, 10);
    std::vector<int> r = draw_reds();
    for (int y = 9; y <= 20; y++) {
        // The loops go one pixel beyond the shape on every side, so a spill into a neighbouring
        // row or column is caught too.
        for (int x = 9; x <= 31; x++) {
            SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
            // The box spans x = 10.5 to 30.5 and y = 10 to 20. Columns 10 and 30 are half covered,
            // giving 128, columns 11 to 29 are full, and rows 10 to 19 are whole rows because the
            // vertical edges fall on pixel boundaries.
            int want = y < 10 || y > 19 || x < 10 || x > 30 ? 0 : x == 10 || x == 30 ? 128 : 255;
            EXPECT_EQ(at(r, x, y), want);
        }
    }
}

TEST_F(Sdl2Render, FilledShapesMatchThePerPixelCoverageModel) {
    struct Row {
        const char* name;
        float x, y, w, h, radius;
    };
    // The values are multiples of a quarter, which float holds exactly, so the model in double and
    // the commands in float describe the same outline. A new row should keep to such values, or a
    // rounding difference could look like a rendering one. As an example, the quarter-pixel
    // rectangle covers pixel (4, 5) by 0.75 in one sub-scanline of four: 0.1875, so alpha 48.
    const Row rows[] = {
        {"integer rectangle", 4, 5, 20, 10, 0},
        {"quarter-pixel rectangle", 4.25f, 5.75f, 20.5f, 10.25f, 0},
        {"thin rectangle within one column", 7.25f, 3, 0.5f, 20, 0},
        {"rounded rectangle", 3.5f, 4.25f, 40, 20, 6},
        {"rounded rectangle with fractional radius", 10, 10, 30.75f, 17.5f, 4.5f},
        {"pill: radius above half the height", 5, 20, 50, 10, 40},
        {"partly outside the window", -10.5f, 40.25f, 30, 20, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zt_draw_round_rect(list, row.x, row.y, row.w, row.h, row.radius, 1, 1, 1, 1);
        std::vector<int> want = expected([&](int px, int py) {
            return coverage(box_spans(row.x, row.y, row.w, row.h, row.radius, py), px);
        });
        EXPECT_TRUE(same_pixels(draw_reds(), want));
    }
}

TEST_F(Sdl2Render, PillRadiusIsHalfTheHeight) {
    zt_draw_round_rect(list, 5, 20, 50, 10, 40, 1, 1, 1, 1);
    // The oversized radius is compared with the renderer's own drawing at radius 5, half of the
    // height 10, rather than with the model. The two must agree whatever way the corners are
    // rasterised.
    std::vector<int> big = draw_reds();
    zt_draw_round_rect(list, 5, 20, 50, 10, 5, 1, 1, 1, 1);
    EXPECT_TRUE(same_pixels(big, draw_reds()));
}

TEST_F(Sdl2Render, CircleMatchesTheModelAndIsSymmetric) {
    zt_draw_circle(list, 32, 24, 9.5f, 1, 1, 1, 1);
    std::vector<int> r = draw_reds();
    // A circle is modelled as a rounded box whose radius is half its side: centre (32, 24) and
    // radius 9.5 give a 19 × 19 box from (22.5, 14.5).
    EXPECT_TRUE(same_pixels(r, expected([](int px, int py) {
        return coverage(box_spans(32 - 9.5, 24 - 9.5, 19, 19, 9.5, py), px);
    })));
    EXPECT_EQ(at(r, 32, 24), 255);
    EXPECT_EQ(at(r, 21, 24), 0);
    // The centre lies on the boundary between columns 31 and 32, so mirrored pairs are 31 - d and
    // 32 + d: 31 with 32, 30 with 33, and so on. The last step, d = 10, compares columns 21 and
    // 42, the first ones wholly outside the circle. Rows pair the same way around y = 24.
    for (int d = 0; d < 11; d++) {
        SCOPED_TRACE(d);
        EXPECT_EQ(at(r, 32 - 1 - d, 24), at(r, 32 + d, 24));
        EXPECT_EQ(at(r, 32, 24 - 1 - d), at(r, 32, 24 + d));
    }
}

TEST_F(Sdl2Render, RingIsOuterDiscLessInnerDisc) {
    zt_draw_ring(list, 30, 22, 12, 3.5f, 1, 1, 1, 1);
    std::vector<int> r = draw_reds();
    // The radius 12 is the outer edge and the thickness 3.5 goes inwards, so the hole has radius
    // 8.5 and its box starts at (21.5, 13.5). The coverages are subtracted before rounding to an
    // alpha. Rounding both discs first and then subtracting could differ by one.
    EXPECT_TRUE(same_pixels(r, expected([](int px, int py) {
        return coverage(box_spans(18, 10, 24, 24, 12, py), px) -
               coverage(box_spans(21.5, 13.5, 17, 17, 8.5, py), px);
    })));
    EXPECT_EQ(at(r, 30, 22), 0) << "the hole";
    EXPECT_EQ(at(r, 19, 22), 255) << "the band";
}

TEST_F(Sdl2Render, RingThickerThanItsRadiusIsADisc) {
    // A thickness of 20 on a radius of 10 would give a negative inner radius. It has to count as
    // no hole at all, so the ring must equal the disc of the same radius.
    zt_draw_ring(list, 30, 22, 10, 20, 1, 1, 1, 1);
    std::vector<int> ring = draw_reds();
    zt_draw_circle(list, 30, 22, 10, 1, 1, 1, 1);
    EXPECT_TRUE(same_pixels(ring, draw_reds()));
    EXPECT_EQ(at(ring, 30, 22), 255);
}

TEST_F(Sdl2Render, LinesAreQuadsHalfAPixelLongerAtBothEnds) {
    // Coordinates name pixels, and the line runs between pixel centres: (10, 10) means (10.5,
    // 10.5). Half a pixel of extra length at both ends and a thickness of 1 then give exactly the
    // box [10, 11) × [10, 11).
    zt_draw_line(list, 10, 10, 10, 10, 1, 1, 1, 1, 1);
    std::vector<int> dot = draw_reds();
    EXPECT_TRUE(same_pixels(dot, expected([](int px, int py) { return px == 10 && py == 10 ? 1.0 : 0.0; })))
        << "a zero-length line is a 1 × 1 box";

    // Both end pixels are included: from 5 to 25 the line covers x = 5.0 to 26.0, which is 21 full
    // columns.
    zt_draw_line(list, 5, 20, 25, 20, 1, 1, 1, 1, 1);
    EXPECT_TRUE(same_pixels(draw_reds(), expected([](int px, int py) {
        return py == 20 && px >= 5 && px <= 25 ? 1.0 : 0.0;
    })));

    zt_draw_line(list, 40, 5, 40, 15, 3, 1, 1, 1, 1);
    EXPECT_TRUE(same_pixels(draw_reds(), expected([](int px, int py) {
        // 3 wide around x = 40.5: [39, 42) fully, rows 5..15 plus the half-pixel ends.
        return px >= 39 && px <= 41 && py >= 5 && py <= 15 ? 1.0 : 0.0;
    })));

    zt_draw_line(list, 5, 5, 35, 35, 2, 1, 1, 1, 1);
    std::vector<int> diagonal = draw_reds();
    // The antialiased edge values of the diagonal are not modelled. The test checks a pixel on the
    // line, one far from it, and the symmetry below, which would break if one end or one side were
    // treated differently from the other.
    EXPECT_EQ(at(diagonal, 20, 20), 255);
    EXPECT_EQ(at(diagonal, 5, 35), 0);
    // Symmetric about the line's midpoint (20.5, 20.5): pixel (x, y) mirrors (40 - x, 40 - y).
    for (int y = 0; y <= 40; y++) {
        // ASSERT stops at the first unequal pair, where EXPECT would report it again at the
        // mirrored pixel along with all the others.
        for (int x = 0; x <= 40; x++) ASSERT_EQ(at(diagonal, x, y), at(diagonal, 40 - x, 40 - y)) << x << ", " << y;
    }
}

TEST_F(Sdl2Render, RectangleOutlineIsFourBandsOrAFilledBox) {
    // Bands of 2 from opposite sides of a 4 × 4 box meet in the middle and leave no hole, so the
    // outline must equal the filled box.
    zt_draw_rect_outline(list, 10, 10, 4, 4, 2, 1, 1, 1, 1);
    std::vector<int> small = draw_reds();
    white_rect(10, 10, 4, 4);
    EXPECT_TRUE(same_pixels(small, draw_reds())) << "4 × 4 with thickness 2 is filled";

    zt_draw_rect_outline(list, 5, 6, 20, 10, 0.25f, 1, 1, 1, 1);
    // With the thickness raised from 0.25 to 1, the box from (5, 6) to (25, 16) has its border in
    // columns 5 and 24 and in rows 6 and 15, all fully covered.
    EXPECT_TRUE(same_pixels(draw_reds(), expected([](int px, int py) {
        bool inside = px >= 5 && px < 25 && py >= 6 && py < 16;
        bool border = px == 5 || px == 24 || py == 6 || py == 15;
        return inside && border ? 1.0 : 0.0;
    }))) << "thickness below 1 draws 1";
}

TEST_F(Sdl2Render, PolygonsFillTheirPerRowHull) {
    // The second point dips to (20, 20) between two corners at y = 10. Around y = 12.5 the outline
    // itself leaves a gap from about x = 12.5 to 27.5. The renderer fills from the leftmost to the
    // rightmost crossing of a row, so pixel (20, 12) is lit. Callers can't draw a shape with such
    // a gap as one polygon.
    const zt_draw_point chevron[] = {{10, 10}, {20, 20}, {30, 10}, {30, 30}, {10, 30}};
    zt_draw_polygon(list, chevron, 5, 1, 1, 1, 1);
    std::vector<int> r = draw_reds();
    EXPECT_EQ(at(r, 20, 12), 255) << "the notch is filled across";
    EXPECT_EQ(at(r, 15, 25), 255);
    EXPECT_EQ(at(r, 31, 25), 0);

    const zt_draw_point triangle[] = {{0, 0}, {20, 0}, {0, 20}};
    // Written straight into the list, so that a polygon of two points reaches the renderer
    // whatever zt_draw_polygon would do with it. The memset gives the fields not set here a known
    // value and must come before the points are stored.
    zt_draw_command& c = list->commands[list->count++];
    std::memset(&c, 0, sizeof c);
    c.kind = ZT_DRAW_POLYGON;
    c.r = c.g = c.b = c.a = 1;
    zt_draw_set_points(&c, triangle, 2);
    EXPECT_TRUE(same_pixels(draw_reds(), std::vector<int>(W * H, 0))) << "two points draw nothing";
}

// Polygons whose sides are upright over many rows, at fractional positions:
// each row against the spans its outline gives, including rows whose first
// and last sub-scanlines lie on different sides of a corner.
TEST_F(Sdl2Render, UprightPolygonsMatchTheModelRowByRow) {
    struct Case {
        const char* name;
        std::vector<zt_draw_point> points;
        float alpha;
        std::function<Spans(int)> spans;
    };
    // The height of sub-scanline j of a row, the same sample positions box_spans() uses.
    auto sub = [](int row, int j) { return row + (j + 0.5) * 0.25; };
    const Case cases[] = {
        {"box as a polygon", {{10.25f, 5.75f}, {30.5f, 5.75f}, {30.5f, 40.25f}, {10.25f, 40.25f}}, 1,
         [](int row) { return box_spans(10.25, 5.75, 20.25, 34.5, 0, row); }},
        {"thin upright bar within one column", {{20.25f, 3.5f}, {20.75f, 3.5f}, {20.75f, 44.5f}, {20.25f, 44.5f}}, 1,
         [](int row) { return box_spans(20.25, 3.5, 0.5, 41, 0, row); }},
        {"step: the right side moves out at y = 15.5",
         {{10.25f, 5.5f}, {20.75f, 5.5f}, {20.75f, 15.5f}, {30.5f, 15.5f}, {30.5f, 30.25f}, {10.25f, 30.25f}},
         0.6f,
         [&](int row) {
             // Row 15 holds the corner at y = 15.5: its samples at 15.125 and 15.375 end at x =
             // 20.75, those at 15.625 and 15.875 at 30.5. Pixel (25, 15) is therefore half
             // covered. A renderer that took one side for the whole row would give it nothing or
             // everything.
             Spans s{};
             for (int j = 0; j < 4; j++) {
                 double sy = sub(row, j);
                 if (sy < 5.5 || sy > 30.25) continue;
                 s[j] = {10.25, sy < 15.5 ? 20.75 : 30.5, 1.0};
             }
             return s;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zt_draw_polygon(list, c.points.data(), static_cast<int>(c.points.size()), 1, 1, 1, c.alpha);
        // White over black at the packed alpha a: a pixel's red is its coverage's alpha out of a.
        double a = std::trunc(static_cast<double>(c.alpha) * 255.0 + 0.5);
        std::vector<int> want(W * H);
        for (int y = 0; y < H; y++) {
            Spans spans = c.spans(y);
            for (int x = 0; x < W; x++) {
                double cov = coverage(spans, x);
                want[y * W + x] = cov <= 0 ? 0 : static_cast<int>(std::trunc(std::min(cov, 1.0) * a + 0.5));
            }
        }
        EXPECT_TRUE(same_pixels(draw_reds(), want));
    }
}

TEST_F(Sdl2Render, ClipLimitsShapesUntilReset) {
    // The left edge 10.9 is truncated to 10, so the clip takes whole columns 10 to 19 and has no
    // partly covered edge.
    zt_draw_set_clip(list, 10.9f, 10, 10, 10);
    white_rect(0, 0, W, H);
    zt_draw_circle(list, 15, 15, 30, 1, 1, 1, 1);
    zt_draw_reset_clip(list);
    white_rect(40.5f, 40, 2, 2);
    std::vector<int> r = draw_reds();
    // Rectangle and circle both cover the whole clip, and white over white stays white, so the
    // clipped area is plainly 255. The box drawn after the reset spans x = 40.5 to 42.5: columns
    // 40 and 42 are half covered and column 41 is full.
    EXPECT_TRUE(same_pixels(r, expected([](int px, int py) {
        bool clipped = px >= 10 && px < 20 && py >= 10 && py < 20;
        bool small = py >= 40 && py < 42 && px >= 40 && px <= 42;
        if (clipped) return 1.0;
        if (small) return px == 41 ? 1.0 : 0.5;
        return 0.0;
    })));
}

TEST_F(Sdl2Render, ClipLeftSetByOneListDoesNotCarryIntoTheNext) {
    // This list ends with the clip still set. If it carried over, the next list's full-window
    // rectangle would light pixel (0, 0) alone, and the far corner checked below would stay black.
    zt_draw_set_clip(list, 0, 0, 1, 1);
    draw();
    white_rect(0, 0, W, H);
    std::vector<int> r = draw_reds();
    EXPECT_EQ(at(r, W - 1, H - 1), 255);
}

TEST_F(Sdl2Render, ClearUsesTruncatedChannelsAndUnknownKindsAreSkipped) {
    zt_draw_clear(list, 0.5f, 0.25f, 1.0f, 1.0f);
    // A copy of the clear with an unknown kind and full red. If the renderer treated it as a
    // clear, the red channel would become 0xFF instead of 0x7F.
    list->commands[list->count] = list->commands[0];
    list->commands[list->count].kind = 12;
    list->commands[list->count].r = 1;
    list->count++;
    std::vector<uint32_t> p = draw();
    // Clear truncates where shapes round: 0.5 × 255 = 127.5 gives 127 (0x7F) and 0.25 × 255 =
    // 63.75 gives 63 (0x3F). The same 0.5 as a shape's alpha packs to 128, as the next test shows.
    EXPECT_EQ(p[0] & 0xFFFFFF, 0x7F3FFFu);
}

TEST_F(Sdl2Render, TranslucentShapesBlendWithThePackedAlpha) {
    zt_draw_rect(list, 0, 0, 8, 8, 1, 1, 1, 0.5f);
    // 0.001 × 255 + 0.5 is about 0.76, which truncates to a packed alpha of 0.
    zt_draw_rect(list, 8, 0, 8, 8, 1, 1, 1, 0.001f);
    std::vector<int> r = draw_reds();
    EXPECT_EQ(at(r, 1, 1), 128);
    EXPECT_EQ(at(r, 9, 1), 0) << "alpha packing to 0 draws nothing";
}

TEST_F(Sdl2Render, HugeAndInvalidCoordinatesFinishAndDrawOnlyWhatShows) {
    auto started = std::chrono::steady_clock::now();
    // Converting a float beyond int's range, an infinity or a NaN to int is undefined in C++, so
    // the renderer has to limit or reject such values before it makes pixel coordinates of them.
    // The first rectangle alone fills the window, which is why the last pixel must be white
    // whatever the other commands add.
    zt_draw_rect(list, 0, 0, W, 1e9f, 1, 1, 1, 1);
    zt_draw_circle(list, 0, 0, 1e9f, 1, 1, 1, 1);
    zt_draw_ring(list, 0, 0, 1e8f, 5e7f, 1, 1, 1, 1);
    zt_draw_line(list, -1e9f, -1e9f, 1e9f, 1e9f, 3, 1, 1, 1, 1);
    zt_draw_rect(list, NAN, 0, 10, 10, 1, 1, 1, 1);
    zt_draw_round_rect(list, 0, 0, INFINITY, 10, 3, 1, 1, 1, 1);
    zt_draw_set_clip(list, -1e30f, -1e30f, 1e30f, 1e30f);
    zt_draw_text(list, 1e30f, NAN, "x", 1e30f, 1, 1, 1, 1);
    std::vector<int> r = draw_reds();
    EXPECT_EQ(at(r, W - 1, H - 1), 255);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "off-window rows cost nothing";
}

TEST_F(Sdl2Render, ImagesOfOneThreeAndFourChannels) {
    zt_image* gray = zt_image_new(2, 1, 1);
    zt_image* rgb = zt_image_new(1, 1, 3);
    zt_image* rgba = zt_image_new(2, 1, 4);
    // Allocated with three channels and relabelled as two further down, after the valid images are
    // queued. The count goes back to 3 before release, so the image is handed back with the layout
    // it was made with.
    zt_image* two = zt_image_new(1, 1, 2 + 1);
    ASSERT_TRUE(gray && rgb && rgba && two);
    gray->pixels[0] = 100;
    gray->pixels[1] = 200;
    rgb->pixels[0] = 10;
    rgb->pixels[1] = 20;
    rgb->pixels[2] = 30;
    const unsigned char quad[] = {255, 0, 0, 255, 0, 255, 0, 0};
    std::memcpy(rgba->pixels, quad, sizeof quad);
    // A 2 × 1 image drawn into 4 × 2 gives each source pixel a 2 × 2 block: pixel (0, 0) shows 100
    // (0x64) and pixel (3, 1) shows 200 (0xC8).
    zt_draw_image(list, 0, 0, 4, 2, gray);
    zt_draw_image(list, 10, 0, 3, 3, rgb);
    zt_draw_image(list, 20, 0, 2, 1, rgba);
    two->channels = 2;  // not a drawable layout
    zt_draw_image(list, 30, 0, 4, 4, two);
    std::vector<uint32_t> p = draw();
    EXPECT_EQ(p[0], 0xFF646464u) << "gray draws as opaque grey";
    EXPECT_EQ(p[3 + W], 0xFFC8C8C8u);
    EXPECT_EQ(p[11 + 2 * W], 0xFF0A141Eu);
    EXPECT_EQ(p[20], 0xFFFF0000u);
    EXPECT_EQ(p[21], 0xFF000000u) << "a transparent pixel leaves the background";
    EXPECT_EQ(p[31 + W], 0xFF000000u);
    two->channels = 3;
    zt_image_release(gray);
    zt_image_release(rgb);
    zt_image_release(rgba);
    zt_image_release(two);
}

// The canvas blends a shape's coverage as SDL's software renderer blends a
// filled rectangle: every alpha over every background value, a row per
// colour value, a column per background.
TEST_F(Sdl2Render, ShapesBlendAsTheSoftwareRenderersFills) {
    start();
    zt_sdl2_window* big = open(256, 256);
    ASSERT_NE(big, nullptr);
    if (!sdl2_software_renderer(big->renderer)) GTEST_SKIP() << "compares with the software renderer's own fills";
    SDL_Renderer* r = big->renderer;
    SDL_Texture* ramp = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 256, 1);
    ASSERT_NE(ramp, nullptr);
    std::vector<uint32_t> values(256);
    // Opaque grey x in column x. The one-row texture is stretched over the whole window, so each
    // column offers one background value to every row.
    for (int x = 0; x < 256; x++) values[x] = static_cast<uint32_t>(x) * 0x010101u | 0xFF000000u;
    SDL_UpdateTexture(ramp, nullptr, values.data(), 256 * 4);
    auto paint_background = [&] {
        // The draw blend mode is for the SDL_RenderFillRect calls that follow. The ramp itself is
        // opaque, so copying it replaces whatever the last round left in the window.
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        SDL_RenderSetClipRect(r, nullptr);
        SDL_RenderCopy(r, ramp, nullptr, nullptr);
    };
    zt_draw_list* rows = zt_draw_list_acquire();
    ASSERT_NE(rows, nullptr);
    // Steps through 1, 4, 7 and so on to 253, which is 85 alphas, each tested with 256 colours
    // over 256 backgrounds.
    for (int alpha = 1; alpha < 256; alpha += 3) {
        SCOPED_TRACE(alpha);
        float a = static_cast<float>(alpha) / 255.0f;
        paint_background();
        for (int y = 0; y < 256; y++) {
            float v = static_cast<float>(y) / 255.0f;
            // The packed colour holds red in the lowest byte, then green, blue and alpha. SDL gets
            // the channels already rounded by zt_sdl2_pack_colour, so a difference in the result
            // can come from the blending and not from how the floats became bytes.
            uint32_t packed = zt_sdl2_pack_colour(v, 1.0f - v, v * 0.5f, a);
            SDL_SetRenderDrawColor(r, packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF, packed >> 24);
            SDL_Rect line{0, y, 256, 1};
            SDL_RenderFillRect(r, &line);
        }
        std::vector<uint32_t> theirs = sdl2_read_pixels(r);
        // Blending changed the background, so it is painted again before the second drawing.
        // Otherwise the shapes would lie over SDL's result.
        paint_background();
        rows->count = 0;
        for (int y = 0; y < 256; y++) {
            float v = static_cast<float>(y) / 255.0f;
            zt_draw_rect(rows, 0, static_cast<float>(y), 256, 1, v, 1.0f - v, v * 0.5f, a);
        }
        zt_sdl2_draw_list(r, rows);
        ASSERT_EQ(sdl2_read_pixels(r), theirs);
    }
    zt_draw_list_release(rows);
    SDL_DestroyTexture(ramp);
}

// Texts and images are composed as SDL's software renderer copies the same
// pixels: a text of full alpha, one of alpha 0.5 (modulated), an image at its
// own size and one scaled, over a background of every grey.
TEST_F(Sdl2Render, TextsAndImagesComposeAsTheSoftwareRenderersCopies) {
    start();
    zt_sdl2_window* big = open(256, 64);
    ASSERT_NE(big, nullptr);
    if (!sdl2_software_renderer(big->renderer)) GTEST_SKIP() << "compares with the software renderer's own copies";
    TTF_Font* font = zt_sdl2_font(22, 0);
    ASSERT_NE(font, nullptr);
    SDL_Renderer* r = big->renderer;
    zt_image* rgba = zt_image_new(16, 8, 4);
    zt_image* rgb = zt_image_new(5, 3, 3);
    ASSERT_TRUE(rgba && rgb);
    // The pattern runs through the alpha bytes as well, so the image mixes many alphas and the
    // blend is tested beyond opaque and transparent.
    for (int i = 0; i < 16 * 8 * 4; i++) rgba->pixels[i] = static_cast<unsigned char>(i * 37 + 11);
    for (int i = 0; i < 5 * 3 * 3; i++) rgb->pixels[i] = static_cast<unsigned char>(i * 53 + 7);
    auto background = [&] {
        SDL_RenderSetClipRect(r, nullptr);
        for (int x = 0; x < 256; x++) {
            SDL_SetRenderDrawColor(r, x, 255 - x, (x * 3) & 0xFF, 255);
            SDL_RenderDrawLine(r, x, 0, x, 63);
        }
    };
    struct Row {
        const char* name;
        float alpha;
    };
    for (const Row& row : {Row{"opaque", 1.0f}, Row{"half", 0.5f}, Row{"faint", 0.2f}}) {
        SCOPED_TRACE(row.name);
        // The alpha goes in twice and is rounded differently: truncated in the glyph colour (0.5
        // gives 127) and rounded in the texture's modulation below (0.5 gives 128). zt_draw_text
        // must do the same to match these pixels.
        SDL_Color colour{200, 90, 30, static_cast<Uint8>(row.alpha * 255)};
        background();
        SDL_Surface* surface = TTF_RenderUTF8_Blended(font, "Olá, gráfico!", colour);
        ASSERT_NE(surface, nullptr);
        SDL_Texture* text = SDL_CreateTextureFromSurface(r, surface);
        if (row.alpha < 1) SDL_SetTextureAlphaMod(text, static_cast<Uint8>(row.alpha * 255 + 0.5f));
        // SDL places a texture by its top edge while zt_draw_text takes the baseline, so the
        // font's ascent is subtracted from y = 30.
        SDL_Rect at{3, 30 - TTF_FontAscent(font), surface->w, surface->h};
        SDL_RenderCopy(r, text, nullptr, &at);
        SDL_DestroyTexture(text);
        SDL_FreeSurface(surface);
        std::vector<uint32_t> theirs = sdl2_read_pixels(r);
        background();
        zt_draw_text(list, 3, 30, "Olá, gráfico!", 22, 200 / 255.0f, 90 / 255.0f, 30 / 255.0f, row.alpha);
        zt_sdl2_draw_list(r, list);
        list->count = 0;
        EXPECT_TRUE(same_frame(sdl2_read_pixels(r), theirs, 256));
    }
    struct Image {
        const char* name;
        zt_image* image;
        SDL_Rect dest;
    };
    const Image images[] = {
        {"RGBA at its size", rgba, {200, 3, 16, 8}},
        {"RGBA scaled up", rgba, {150, 20, 45, 29}},
        {"RGBA scaled down", rgba, {10, 50, 7, 5}},
        {"RGB scaled", rgb, {60, 40, 13, 11}},
    };
    for (const Image& image : images) {
        SCOPED_TRACE(image.name);
        background();
        zt_image* img = image.image;
        // The surface borrows the image's pixels, with rows packed without padding (5 × 3 = 15
        // bytes for the RGB image). Freeing the surface leaves them alone, and the image must
        // outlive it. The two formats name byte order in memory, R first, on any machine.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            img->pixels, img->width, img->height, img->channels * 8, img->width * img->channels,
            img->channels == 4 ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24);
        SDL_Texture* texture = SDL_CreateTextureFromSurface(r, surface);
        SDL_RenderCopy(r, texture, nullptr, &image.dest);
        SDL_DestroyTexture(texture);
        SDL_FreeSurface(surface);
        std::vector<uint32_t> theirs = sdl2_read_pixels(r);
        background();
        zt_draw_image(list, image.dest.x, image.dest.y, image.dest.w, image.dest.h, img);
        zt_sdl2_draw_list(r, list);
        list->count = 0;
        EXPECT_TRUE(same_frame(sdl2_read_pixels(r), theirs, 256));
    }
    zt_image_release(rgba);
    zt_image_release(rgb);
}

TEST_F(Sdl2Render, ClipLimitsTextsAndImages) {
    open_window();
    zt_image* image = zt_image_new(20, 20, 3);
    ASSERT_NE(image, nullptr);
    std::memset(image->pixels, 200, 20 * 20 * 3);
    // The same scene is drawn whole and then clipped. Inside the clip the pixels must equal the
    // unclipped ones, which also catches a clip that shifts or rescales the text or image instead
    // of just cutting it.
    auto scene = [&] {
        zt_draw_text(list, 2, 30, "HHHH", 24, 1, 1, 1, 1);
        zt_draw_image(list, 30, 10, 30, 30, image);
    };
    scene();
    std::vector<uint32_t> whole = draw();
    zt_draw_set_clip(list, 10.7f, 12, 30, 20);
    scene();
    zt_draw_reset_clip(list);
    std::vector<uint32_t> clipped = draw();
    int lit = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            // The left edge 10.7 is truncated to 10 and the width 30 is kept, so columns 10 to 39
            // and rows 12 to 31 show.
            bool inside = x >= 10 && x < 40 && y >= 12 && y < 32;
            uint32_t want = inside ? whole[y * W + x] : 0xFF000000u;
            ASSERT_EQ(clipped[y * W + x], want) << x << ", " << y;
            // Counts the lit pixels inside the clip, so that two black frames can't pass as equal.
            lit += inside && want != 0xFF000000u ? 1 : 0;
        }
    }
    EXPECT_GT(lit, 100) << "text and image both show inside the clip";
    zt_image_release(image);
}

// --- frames drawn over the last one ----------------------------------------------------

// The render slot draws only the tiles whose commands changed since the
// window's last frame. Every frame of a sequence must give the pixels of the
// same list drawn afresh, whatever changed since the frame before.
TEST_F(Sdl2Render, FramesDrawnOverTheLastGiveTheFreshPixels) {
    open_window();
    // Every shape kind, clipped and not, opaque and translucent, in one colour set.
    auto scene = [&](zt_draw_list* l, float r, float g, float alpha, float dx) {
        zt_draw_rect(l, 1.5f + dx, 2, 20, 6, r, g, 1, 1);
        zt_draw_round_rect(l, 3 + dx, 10.25f, 30, 12, 5, g, r, 0.5f, alpha);
        zt_draw_circle(l, 40 + dx, 12, 7.5f, r, 1, g, alpha);
        zt_draw_line(l, 2 + dx, 40, 60 + dx, 30, 2, 1, r, g, 1);
        zt_draw_rect_outline(l, 34 + dx, 24, 20, 12, 1.5f, r, g, r, 0.75f);
        zt_draw_set_clip(l, 10, 20, 30, 20);
        zt_draw_ring(l, 20 + dx, 30, 9, 3, 1, 1, r, alpha);
        const zt_draw_point tri[] = {{5 + dx, 45}, {30 + dx, 26}, {44 + dx, 46}};
        zt_draw_polygon(l, tri, 3, g, g, r, 0.6f);
        zt_draw_reset_clip(l);
        zt_draw_circle(l, 40 + dx, 12, 7.5f, r, 1, g, alpha);  // the same shape twice blends twice
        // Abutting one-row shapes: the writes of one shape never run into the next's.
        zt_draw_rect(l, 50 + dx, 44, 5, 1, r, g, 1, 1);
        zt_draw_rect(l, 55 + dx, 44, 5, 1, g, r, 0, 1);
    };
    struct Frame {
        const char* name;
        float r, g, alpha, dx;
        bool reversed;       // the same shapes in the opposite order
        bool starts_clear;   // the list begins with a translucent clear
    };
    // Consecutive frames matter, not single ones: the tiles redrawn depend on the frame before.
    // Two of them repeat their predecessor, "the same again" and "still 5". "still 2" has the
    // commands of "moved again" but follows a frame with a clear, so it counts as changed.
    const Frame frames[] = {
        {"first frame", 1, 0.2f, 0.5f, 0, false, false},
        {"the same again", 1, 0.2f, 0.5f, 0, false, false},
        {"other colours", 0.3f, 0.9f, 0.5f, 0, false, false},
        {"other alpha", 0.3f, 0.9f, 0.8f, 0, false, false},
        {"another order", 0.3f, 0.9f, 0.8f, 0, true, false},
        {"moved a quarter pixel", 0.3f, 0.9f, 0.8f, 0.25f, false, false},
        {"moved again", 0.3f, 0.9f, 0.8f, 0.5f, false, false},
        {"still 1", 0.3f, 0.9f, 0.8f, 0.5f, false, true},
        {"still 2", 0.3f, 0.9f, 0.8f, 0.5f, false, false},
        {"still 3", 0.3f, 0.9f, 0.8f, 0.5f, false, true},
        {"still 4", 0.3f, 0.9f, 0.8f, 0.5f, false, false},
        {"still 5", 0.3f, 0.9f, 0.8f, 0.5f, false, false},
        {"still 6", 0.6f, 0.1f, 0.8f, 0.5f, false, false},
    };
    std::vector<zt_draw_command> previous;
    int repeats = 0;
    zt_draw_list* shapes = zt_draw_list_acquire();
    ASSERT_NE(shapes, nullptr);
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        shapes->count = 0;
        scene(shapes, f.r, f.g, f.alpha, f.dx);
        list->count = 0;
        if (f.starts_clear) zt_draw_clear(list, 0.1f, 0.2f, 0.3f, 0.5f);
        for (int i = 0; i < shapes->count; i++) {
            // Reversing swaps the clip commands too. The reset then comes first and the clip
            // later, so the ring and the polygon are drawn unclipped, and the shapes that open the
            // scene are drawn inside a clip that stays set to the end of the list.
            list->commands[list->count++] = shapes->commands[f.reversed ? shapes->count - 1 - i : i];
        }
        // Afresh: black, then the list without the window's cache.
        SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
        SDL_RenderClear(window->renderer);
        zt_sdl2_draw_list(window->renderer, list);
        std::vector<uint32_t> fresh = sdl2_read_pixels(window->renderer);
        // What the renderer holds must not show through either.
        SDL_SetRenderDrawColor(window->renderer, 255, 255, 255, 255);
        SDL_RenderClear(window->renderer);
        EXPECT_EQ(sdl2_frame_pixels(window, list), fresh);
        // Worked out from the command bytes alone, apart from the window's own bookkeeping, so the
        // two can be held against each other. The sizes are compared first, as memcmp reads as
        // many bytes as the previous frame had.
        bool repeated = previous.size() == static_cast<size_t>(list->count) &&
                        std::memcmp(previous.data(), list->commands, previous.size() * sizeof(zt_draw_command)) == 0;
        if (repeated) EXPECT_EQ(window->screen->damage.changed_count(), 0) << "a repeated frame draws nothing anew";
        else EXPECT_GT(window->screen->damage.changed_count(), 0);
        repeats += repeated ? 1 : 0;
        previous.assign(list->commands, list->commands + list->count);
    }
    // Makes sure the branch for repeated frames has really run. The frames above give exactly two
    // repeats, so dropping one of them fails here.
    EXPECT_GE(repeats, 2);
    zt_draw_list_release(shapes);
    list->count = 0;
}

// A frame large enough to be drawn band by band on the helper threads gives
// the pixels draw_list gives on the calling thread alone, also when only a
// part of it changed.
TEST_F(Sdl2Render, FramesDrawnOnHelperThreadsMatchOneThread) {
    constexpr int BW = 700, BH = 500;
    start();
    window = open(BW, BH);
    ASSERT_NE(window, nullptr);
    zt_image* image = zt_image_new(9, 7, 4);
    ASSERT_NE(image, nullptr);
    for (int i = 0; i < 9 * 7 * 4; i++) image->pixels[i] = static_cast<unsigned char>(i * 29 + 3);
    auto scene = [&](float dx, float hue) {
        list->count = 0;
        zt_draw_clear(list, 0.1f, 0.12f, 0.2f, 1);
        // Cycles through six kinds of command, 50 of each, scattered over the window. From shape
        // 151 on a clip of 420 × 300 at (100, 80) applies, so a band must know the clip in force
        // at its commands even when the command that set it lies elsewhere.
        for (int i = 0; i < 300; i++) {
            float x = static_cast<float>((i * 97) % BW) + dx, y = static_cast<float>((i * 57) % BH);
            switch (i % 6) {
            case 0: zt_draw_round_rect(list, x, y, 80, 24, 6, hue, 0.5f, 0.9f, 0.9f); break;
            case 1: zt_draw_line(list, x, y, x + 40, y + 17, 2, 1, hue, 0.2f, 1); break;
            case 2: zt_draw_circle(list, x, y, 5.5f, 1, 1, hue, 0.8f); break;
            case 3: zt_draw_text(list, x, y, "olá bloco", 13, 1, 1, hue, 1); break;
            case 4: zt_draw_image(list, x, y, 18, 14, image); break;
            default: zt_draw_ring(list, x, y, 9, 2, hue, 1, 1, 0.7f); break;
            }
            if (i == 150) zt_draw_set_clip(list, 100, 80, 420, 300);
        }
        zt_draw_reset_clip(list);
    };
    struct Frame {
        const char* name;
        float dx, hue;
    };
    // The window's cache carries over from one frame to the next: a full first frame, a shift of a
    // quarter pixel, a change of colour, and a repeat that must still give the right pixels.
    for (Frame f : {Frame{"first", 0, 0.3f}, Frame{"moved", 0.25f, 0.3f}, Frame{"recoloured", 0.25f, 0.6f},
                    Frame{"again", 0.25f, 0.6f}}) {
        SCOPED_TRACE(f.name);
        scene(f.dx, f.hue);
        std::vector<uint32_t> shown = sdl2_frame_pixels(window, list);
        SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
        SDL_RenderClear(window->renderer);
        zt_sdl2_draw_list(window->renderer, list);
        EXPECT_TRUE(same_frame(shown, sdl2_read_pixels(window->renderer), BW));
    }
    // One block changes colour: only its tiles, on the calling thread.
    list->commands[1].r = 0.95f;
    std::vector<uint32_t> shown = sdl2_frame_pixels(window, list);
    EXPECT_GT(window->screen->damage.changed_count(), 0);
    EXPECT_LT(window->screen->damage.changed_count(), 6);
    SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
    SDL_RenderClear(window->renderer);
    zt_sdl2_draw_list(window->renderer, list);
    EXPECT_TRUE(same_frame(shown, sdl2_read_pixels(window->renderer), BW));
    list->count = 0;
    zt_image_release(image);
}

// A frame where one small thing changed draws and sends only the tiles it
// touches, and still gives the pixels of the whole list drawn afresh.
TEST_F(Sdl2Render, OneChangeRedrawsOnlyItsTiles) {
    start();
    window = open(300, 200);
    ASSERT_NE(window, nullptr);
    auto scene = [&](float highlight) {
        zt_draw_clear(list, 0.1f, 0.1f, 0.15f, 1);
        for (int i = 0; i < 40; i++) {
            zt_draw_round_rect(list, static_cast<float>(7 * i), static_cast<float>(4 * i), 60, 20, 5, 0.3f, 0.5f, 0.9f, 0.8f);
        }
        // The circle covers x = 216 to 232 and y = 152 to 168. The count of one tile expected
        // below depends on this position, so moving or enlarging the circle can break it.
        zt_draw_circle(list, 224, 160, 8, 1, highlight, 0, 1);
    };
    scene(0);
    // Gives the window a last frame to compare with. Its pixels are not needed.
    sdl2_frame_pixels(window, list);
    list->count = 0;
    scene(1);  // the circle changes colour
    std::vector<uint32_t> shown = sdl2_frame_pixels(window, list);
    EXPECT_EQ(window->screen->damage.changed_count(), 1) << "the circle lies within one tile";
    SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
    SDL_RenderClear(window->renderer);
    zt_sdl2_draw_list(window->renderer, list);
    EXPECT_TRUE(same_frame(shown, sdl2_read_pixels(window->renderer), 300));
    list->count = 0;
}

// An image whose pixels change in place, the same image drawn at the same
// place, is a changed frame, by every way of writing pixels; an image nobody
// wrote is not drawn again however large it is.
TEST_F(Sdl2Render, ImagePixelsChangedInPlaceAreDrawnAgain) {
    struct Writer {
        const char* name;
        void (*write)(zt_image* image);
    };
    const Writer writers[] = {
        {"writable pixels", [](zt_image* image) { std::memset(zt_image_pixels(image), 255, 4 * 4 * 3); }},
        {"one pixel", [](zt_image* image) { zt_image_set_pixel(image, 1, 1, 255, 255, 255, 255); }},
        {"pointer kept, touched after writing",
         [](zt_image* image) {
             unsigned char* kept = image->pixels;  // as a writer holding its pointer across frames
             std::memset(kept, 255, 4 * 4 * 3);
             zt_image_touch(image);
         }},
    };
    open_window();
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        zt_image* image = zt_image_new(4, 4, 3);
        ASSERT_NE(image, nullptr);
        zt_draw_image(list, 8, 8, 8, 8, image);
        std::vector<uint32_t> dark = sdl2_frame_pixels(window, list);
        // The same list a second time, to show that the image counts as unchanged before the
        // write. Without it, the change seen afterwards could have another cause.
        sdl2_frame_pixels(window, list);
        EXPECT_FALSE(window->screen->damage.any_changed()) << "nothing was written";
        writer.write(image);
        std::vector<uint32_t> light = sdl2_frame_pixels(window, list);
        EXPECT_TRUE(window->screen->damage.any_changed());
        EXPECT_EQ(dark[10 * W + 10], 0xFF000000u);
        // The 4 × 4 image is drawn at (8, 8) in twice its size, so window pixel (10, 10) shows
        // image pixel (1, 1), the one that all three writers set.
        EXPECT_EQ(light[10 * W + 10], 0xFFFFFFFFu);
        list->count = 0;
        zt_image_release(image);
    }
}

// A picture of 4096 × 4096 drawn again unchanged costs no look at its pixels:
// the frame is found unchanged; a copy of it (same pixels, another image) is
// drawn, and a write to the copy shows.
TEST_F(Sdl2Render, ALargeUnchangedImageIsNotDrawnAgainAndACopyIs) {
    open_window();
    zt_image* big = zt_image_new(4096, 4096, 3);
    ASSERT_NE(big, nullptr);
    zt_draw_image(list, 0, 0, W, H, big);
    sdl2_frame_pixels(window, list);
    for (int frame = 0; frame < 3; frame++) {
        sdl2_frame_pixels(window, list);
        EXPECT_FALSE(window->screen->damage.any_changed()) << "frame " << frame;
    }
    // The copy has the same pixels, so a change can be noticed only if images are told apart by
    // more than their contents.
    zt_image* copy = zt_image_copy(big);
    ASSERT_NE(copy, nullptr);
    list->count = 0;
    zt_draw_image(list, 0, 0, W, H, copy);
    sdl2_frame_pixels(window, list);
    EXPECT_TRUE(window->screen->damage.any_changed()) << "another image, even with the same pixels";
    // One grey over the whole copy, so the pixel checked in the middle of the window is 0x808080
    // whichever source pixels the reduction to 64 × 48 picks.
    std::memset(zt_image_pixels(copy), 0x80, size_t{4096} * 4096 * 3);
    std::vector<uint32_t> shown = sdl2_frame_pixels(window, list);
    EXPECT_TRUE(window->screen->damage.any_changed());
    EXPECT_EQ(shown[(H / 2) * W + W / 2] & 0xFFFFFFu, 0x808080u) << "the write to the copy is drawn";
    list->count = 0;
    zt_image_release(copy);
    zt_image_release(big);
}

// A frame that repeats the last is not sent to the renderer again, unless the
// window asked for it; the render slot then presents nothing.
TEST_F(Sdl2Render, RepeatedFramesAreShownAgainOnlyWhenTheWindowAsks) {
    open_window();
    white_rect(3, 4, 10, 10);
    // The events of the window's opening must be taken in first. One that arrived later could set
    // must_show again and spoil the checks below.
    zt_sdl2_pump_events();  // opening queued window events
    zt_sdl2_render(window, list);
    EXPECT_FALSE(window->must_show);
    EXPECT_FALSE(zt_sdl2_render_frame(window, list, false)) << "nothing changed";
    // The last argument asks for the frame to be shown even though nothing in it changed. The
    // result tells whether it was shown.
    EXPECT_TRUE(zt_sdl2_render_frame(window, list, true));
    SDL_Event exposed{};
    // Stands in for the window system asking for a repaint. The window id leads the event to this
    // window, and must_show is set only once the events are pumped.
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    exposed.window.windowID = window->id;
    ASSERT_EQ(SDL_PushEvent(&exposed), 1);
    zt_sdl2_pump_events();
    EXPECT_TRUE(window->must_show);
    zt_sdl2_render(window, list);
    EXPECT_FALSE(window->must_show) << "shown";
    list->count = 0;
}

// The window changes size between frames: the next frame is drawn whole at
// the new size, the same as drawn afresh.
TEST_F(Sdl2Render, AWindowResizedBetweenFramesIsDrawnWholeAtItsNewSize) {
    open_window();
    auto scene = [&](int w, int h) {
        list->count = 0;
        zt_draw_rect(list, 2, 2, static_cast<float>(w - 4), static_cast<float>(h - 4), 0.2f, 0.6f, 0.4f, 1);
        zt_draw_circle(list, static_cast<float>(w - 10), static_cast<float>(h - 10), 6.5f, 1, 1, 1, 0.7f);
        zt_draw_text(list, 4, 20, "Ab", 14, 1, 1, 1, 1);
    };
    struct Size {
        int w, h;
    };
    for (Size size : {Size{W, H}, Size{120, 90}, Size{30, 20}, Size{200, 40}}) {
        SCOPED_TRACE(::testing::Message() << size.w << " × " << size.h);
        SDL_SetWindowSize(window->window, size.w, size.h);
        // A display server resizes in its own time: pump until its events are
        // in. (An OpenGL driver may give the back buffer its new size only at
        // a present.)
        int ow = 0, oh = 0;
        // Waits up to about half a second. It also goes round at least four times when the size
        // already fits, so events still on their way are taken in before the frame is drawn.
        for (int wait = 0; wait < 50; wait++) {
            zt_sdl2_pump_events();
            SDL_RenderPresent(window->renderer);
            ASSERT_EQ(SDL_GetRendererOutputSize(window->renderer, &ow, &oh), 0);
            if (ow == size.w && oh == size.h && wait >= 3) break;
            SDL_Delay(10);
        }
        if (ow != size.w || oh != size.h) GTEST_SKIP() << "this video driver did not resize the window";
        scene(ow, oh);
        std::vector<uint32_t> shown = sdl2_frame_pixels(window, list);
        ASSERT_EQ(shown.size(), static_cast<size_t>(ow) * static_cast<size_t>(oh));
        SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
        SDL_RenderClear(window->renderer);
        zt_sdl2_draw_list(window->renderer, list);
        EXPECT_TRUE(same_frame(shown, sdl2_read_pixels(window->renderer), ow));
        // The rectangle ends at y = oh - 2, so row oh - 3 is its last. Its colour 0.2, 0.6, 0.4
        // packs to 0x33, 0x99, 0x66. A frame still drawn at an earlier, smaller size would miss
        // this row.
        EXPECT_EQ(shown[static_cast<size_t>(oh - 3) * static_cast<size_t>(ow) + 3], 0xFF339966u) << "drawn to the new edge";
    }
    list->count = 0;
}

// --- text ----------------------------------------------------------------------

struct Box {
    // Starts inside out, so the first lit pixel sets all four sides. The bounds are inclusive, and
    // a frame with nothing lit keeps x1 = y1 = -1 and max = 0.
    int x0 = W, y0 = H, x1 = -1, y1 = -1, max = 0;
};

Box lit_box(const std::vector<int>& r) {
    Box b;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            int v = at(r, x, y);
            if (v == 0) continue;
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x);
            b.y1 = std::max(b.y1, y);
            b.max = std::max(b.max, v);
        }
    }
    return b;
}

TEST_F(Sdl2Render, TextSitsOnItsBaselineFromTheLeftEdge) {
    open_window();
    TTF_Font* font = zt_sdl2_font(20, 0);
    ASSERT_NE(font, nullptr);
    zt_draw_text(list, 6, 30, "HH", 20, 1, 1, 1, 1);
    Box b = lit_box(draw_reds());
    int w = 0, h = 0;
    TTF_SizeUTF8(font, "HH", &w, &h);
    EXPECT_GE(b.x0, 6);
    EXPECT_LE(b.x1, 6 + w);
    // The baseline y = 30 is the boundary above row 30, so the last lit row of a letter without a
    // descender is 29.
    EXPECT_EQ(b.y1, 29) << "H stands on the baseline";
    EXPECT_GE(b.y0, 30 - TTF_FontAscent(font));
    EXPECT_EQ(b.max, 255);
}

TEST_F(Sdl2Render, TranslucentTextBlendsTwiceWithColourAndTextureAlpha) {
    zt_draw_text(list, 6, 30, "HH", 20, 1, 1, 1, 0.5f);
    Box b = lit_box(draw_reds());
    // Glyph alpha 127 from the colour, then the texture's alpha 128.
    EXPECT_GE(b.max, 60);
    EXPECT_LE(b.max, 66);
}

TEST_F(Sdl2Render, TextFromTheWindowsCacheMatchesFreshlyRenderedText) {
    open_window();
    auto frame = [&](float r, float g) {
        zt_draw_text(list, 2, 20, "Olá, mundo", 14, r, g, 1, 1);
        zt_draw_text_styled(list, 2, 40, "Medium", 16, 1, r, g, 1, 0.75f);
        zt_draw_text(list, 2, 46, "HH", 14, r, g, 1, 0.5f);
    };
    frame(1, 0);
    std::vector<uint32_t> fresh = draw();
    for (int i = 0; i < 2; i++) {
        frame(1, 0);
        // The commands equal the last frame's, so without forgetting that frame nothing would be
        // drawn and the text cache would not be used at all.
        window->screen->damage.forget();  // drawn anew, the texts from the cache
        EXPECT_EQ(sdl2_frame_pixels(window, list), fresh) << "frame " << i;
        list->count = 0;
    }
    // Three texts per frame and three frames so far, yet three entries: the later frames found
    // theirs instead of adding more.
    EXPECT_EQ(window->screen->texts.size(), 3u);
    frame(0, 1);
    std::vector<uint32_t> green = draw();
    frame(0, 1);
    window->screen->damage.forget();
    EXPECT_EQ(sdl2_frame_pixels(window, list), green) << "another colour is another cache entry";
    EXPECT_NE(green, fresh);
}

TEST_F(Sdl2Render, TextOfEveryStyleDrawsAndUnknownStylesAreRegular) {
    if (!sdl2_icon_fonts_built()) GTEST_SKIP() << "icon fonts not built (scripts/fonts.sh)";
    const char home[] = "\xee\xa2\x8a";  // U+E88A
    for (int style : {2, 3}) {
        SCOPED_TRACE(style);
        zt_draw_text_styled(list, 10, 34, home, 24, style, 1, 1, 1, 1);
        EXPECT_GT(lit_box(draw_reds()).max, 0);
    }
    zt_draw_text_styled(list, 10, 34, home, 24, 2, 1, 1, 1, 1);
    std::vector<int> outlined = draw_reds();
    zt_draw_text_styled(list, 10, 34, home, 24, 3, 1, 1, 1, 1);
    EXPECT_NE(outlined, draw_reds()) << "filled and outlined icons differ";
    // Style 9 is not a known one, so it must give the same pixels as style 0.
    zt_draw_text_styled(list, 2, 30, "Ab", 16, 9, 1, 1, 1, 1);
    std::vector<int> nine = draw_reds();
    zt_draw_text_styled(list, 2, 30, "Ab", 16, 0, 1, 1, 1, 1);
    EXPECT_EQ(nine, draw_reds());
}

// --- channel order -------------------------------------------------------------------

// A frame takes the channel order of the texture that shows it; only the
// colours going in differ. Every way into the canvas (clear, coverage, ring,
// images copied and blended at their size and scaled, the three source
// blends) drawn in both orders: the one frame is the other with red and blue
// changed over.
TEST(Sdl2Canvas, EitherChannelOrderHoldsTheSamePixels) {
    zt_image* rgb = zt_image_new(3, 2, 3);
    zt_image* rgba = zt_image_new(3, 2, 4);
    zt_draw_list* list = zt_draw_list_acquire();
    ASSERT_TRUE(rgb && rgba && list);
    for (int i = 0; i < 3 * 2 * 3; i++) rgb->pixels[i] = static_cast<unsigned char>(i * 37 + 11);
    for (int i = 0; i < 3 * 2 * 4; i++) rgba->pixels[i] = static_cast<unsigned char>(i * 53 + 7);
    zt_draw_line(list, 2, 3, 40, 20, 3, 0.9f, 0.2f, 0.4f, 0.7f);
    zt_draw_ring(list, 30, 20, 9, 2.5f, 0.1f, 0.8f, 0.3f, 0.6f);
    zt_draw_image(list, 5, 25, 3, 2, rgb);
    zt_draw_image(list, 10, 25, 7, 5, rgb);
    zt_draw_image(list, 20, 25, 3, 2, rgba);
    zt_draw_image(list, 25, 25, 9, 7, rgba);
    // Half, full, zero and about a quarter alpha, with red and blue different in the pixels that
    // can show, so a blend that mixes up the channels is noticed.
    const uint32_t source[] = {0x80FF2010u, 0xFF10C0F0u, 0x00FFFFFFu, 0x3F405060u};

    // Draws straight into a frame of 48 × 40 without a window or renderer. The channel order is
    // set before the frame gets its size, and is the one thing that differs between the two calls.
    auto draw = [&](zt_sdl2_order order) {
        zt_sdl2_frame frame;
        frame.set_order(order);
        EXPECT_TRUE(frame.resize(48, 40));
        zt_sdl2_canvas canvas(frame);
        std::vector<uint32_t> scratch;
        canvas.clear(frame.whole(), 0x203040);
        canvas.begin_shape(frame.whole(), zt_sdl2_pack_colour(0.8f, 0.3f, 0.1f, 0.55f));
        zt_sdl2_fill_round_rect_aa(canvas, 3.3, 4.6, 30.2, 12.7, 5.0);
        for (int i = 0; i < list->count; i++) {
            const zt_draw_command& c = list->commands[i];
            uint32_t packed = zt_sdl2_pack_colour(c.r, c.g, c.b, c.a);
            // Images bring their own pixels and skip begin_shape, which sets the area and colour
            // that the coverage drawing after it uses.
            if (c.kind == ZT_DRAW_IMAGE) {
                zt_sdl2_compose_image(canvas, c, frame.whole(), scratch);
                continue;
            }
            canvas.begin_shape(zt_sdl2_intersect(zt_sdl2_shape_extent(c), frame.whole()), packed);
            if (c.kind == ZT_DRAW_LINE) zt_sdl2_draw_line(canvas, c);
            if (c.kind == ZT_DRAW_RING) zt_sdl2_draw_ring(canvas, c, packed);
        }
        // Rows 37 to 39 lie below all the shapes and images, so the three blends work over the
        // plain clear colour.
        canvas.blend_row_argb(37, 0, source, 4, zt_sdl2_canvas::SourceBlend::text);
        canvas.blend_row_argb(38, 0, source, 4, zt_sdl2_canvas::SourceBlend::exact, 200);
        canvas.blend_row_argb(39, 0, source, 4, zt_sdl2_canvas::SourceBlend::image);
        // Copied out because the frame is local and its pixels go with it.
        return std::vector<uint32_t>(frame.pixels(), frame.pixels() + 48 * 40);
    };
    std::vector<uint32_t> xrgb = draw(zt_sdl2_order::xrgb);
    std::vector<uint32_t> xbgr = draw(zt_sdl2_order::xbgr);
    for (uint32_t& p : xbgr) p = zt_sdl2_in_order(p, zt_sdl2_order::xbgr);  // changed over again
    auto differs = std::mismatch(xbgr.begin(), xbgr.end(), xrgb.begin());
    EXPECT_EQ(differs.first, xbgr.end()) << "first difference at pixel " << (differs.first - xbgr.begin());
    // Pixel 0 holds the clear colour 0x203040, whose red and blue differ. Were they equal,
    // changing them over would do nothing and the comparison above would prove little.
    EXPECT_NE(xrgb[0], zt_sdl2_in_order(xrgb[0], zt_sdl2_order::xbgr)) << "red and blue differ in the test's colours";
    zt_draw_list_release(list);
    zt_image_release(rgb);
    zt_image_release(rgba);
}

// The texture format chosen is one the renderer lists, and the frame's order
// is its byte for byte: on a renderer that copies on the processor, the
// window's own format.
TEST_F(Sdl2Render, TheTextureFormatIsListedAndTheFramesOrderMatchesIt) {
    open_window();
    SDL_RendererInfo info;
    ASSERT_EQ(SDL_GetRendererInfo(window->renderer, &info), 0);
    zt_sdl2_texture_format chosen = zt_sdl2_choose_texture_format(window->renderer);
    // std::find returns the end of the list when the format isn't in it, and only the first
    // num_texture_formats entries are filled in.
    EXPECT_NE(std::find(info.texture_formats, info.texture_formats + info.num_texture_formats, chosen.format),
              info.texture_formats + info.num_texture_formats);
    bool red_high = chosen.format == SDL_PIXELFORMAT_ARGB8888 || chosen.format == SDL_PIXELFORMAT_RGB888;
    EXPECT_EQ(chosen.order, red_high ? zt_sdl2_order::xrgb : zt_sdl2_order::xbgr);
    if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) {
        EXPECT_EQ(chosen.format, SDL_GetWindowPixelFormat(SDL_RenderGetWindow(window->renderer)));
    }
    // A drawn frame is in that order.
    zt_draw_rect(list, 1, 1, 5, 5, 1, 0, 0, 1);
    // draw() gives pixels with red in bits 16 to 23 whichever order the frame holds inside, so
    // this red value is expected on any renderer.
    EXPECT_EQ(draw()[1 + W], 0xFFFF0000u);
    EXPECT_EQ(window->screen->frame.order(), chosen.order);
}

// --- interface scale -------------------------------------------------------------

class Sdl2RenderScaled : public Sdl2Render {};

TEST_F(Sdl2RenderScaled, ScaleTwoDrawsWhatDoubledCommandsDrawAtScaleOne) {
    // Multiplies positions, sizes, thicknesses and the font size alike. At k = 2 the clip is 60 ×
    // 46, so the doubled scene still fits the 64 × 48 window.
    auto commands = [&](float k) {
        zt_draw_round_rect(list, 2.25f * k, 3 * k, 10 * k, 6 * k, 2 * k, 1, 1, 1, 1);
        zt_draw_ring(list, 20 * k, 8 * k, 5 * k, 1.5f * k, 1, 1, 1, 1);
        zt_draw_line(list, 2 * k, 15 * k, 12 * k, 20 * k, 1 * k, 1, 1, 1, 1);
        const zt_draw_point tri[] = {{20 * k, 12 * k}, {30 * k, 14 * k}, {24 * k, 20 * k}};
        zt_draw_polygon(list, tri, 3, 1, 1, 1, 1);
        zt_draw_set_clip(list, 0, 0, 30 * k, 23 * k);
        zt_draw_text_styled(list, 1 * k, 22 * k, "Hi", 7 * k, 0, 1, 1, 1, 1);
        zt_draw_reset_clip(list);
    };
    commands(2);
    std::vector<uint32_t> plain = draw();
    // The scale has to be in the environment before the backend starts again. Clearing the pointer
    // makes the next draw() open a new window instead of using the one that the shutdown ended.
    // The list is kept and used again.
    zt_sdl2_shutdown();
    window = nullptr;
    setenv("ZENTRO_UI_SCALE", "2", 1);
    commands(1);
    std::vector<uint32_t> scaled = draw();
    ASSERT_EQ(zt_sdl2_ui_scale(), 2.0f);
    EXPECT_TRUE(same_pixels(reds(scaled), reds(plain)));
}

}  // namespace
