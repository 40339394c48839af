// The vector rasteriser pixel by pixel on small drawings (strokes, fills,
// rectangles, circles, scale), its handling of huge, non-finite and oversized
// input, and the VG blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "builtin_library_fixture.h"
#include "zt_image.h"
#include "zt_vector_drawing.h"
#include "zt_vg.h"

namespace {

// Owns a drawing for one test.
struct drawing_owner {
    // One reference is held from construction to the end of the scope, so a test that leaves early
    // through a failed ASSERT still releases it. Keep the owner as a local: a copy would share the
    // pointer and release it twice.
    zt_drawing* d = zt_vg_new_drawing();
    ~drawing_owner() { zt_drawing_release(d); }
};

// The image's rows as text: '.' for alpha 0, '#' for alpha 255, '+' between.
std::string map(zt_image* image) {
    std::string out;
    // A refused image becomes text too, so a comparison fails with a readable difference instead
    // of the test crashing.
    if (image == nullptr) return "<null>";
    for (int y = 0; y < zt_image_height(image); y++) {
        for (int x = 0; x < zt_image_width(image); x++) {
            int a = 0;
            // The map shows coverage alone: the colours are not asked for, so a shape painted in
            // the wrong colour yields the same text. Alpha 128 shows as '+', and so does 254.
            zt_image_get_pixel(image, x, y, nullptr, nullptr, nullptr, &a);
            out += a == 0 ? '.' : a == 255 ? '#' : '+';
        }
        out += '\n';
    }
    return out;
}

std::string render(const zt_drawing* d, int w, int h, float scale = 1.0f) {
    // The caller gets text only, and the image is gone before the return. When the rasteriser
    // refuses the size, the null goes through map as "<null>" and on to the release.
    zt_image* image = zt_vg_rasterize(d, w, h, scale);
    std::string out = map(image);
    zt_image_release(image);
    return out;
}

TEST(VgRaster, PaintsShapesByTheirPixelRules) {
    struct row {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture and each one has to
        // hold its own points.
        void (*build)(zt_drawing*);
        int w, h;
        float scale;
        const char* expected;
    };
    // Rectangles are painted by touch: x from 0.6 to 2.4 touches columns 0, 1 and 2. Circles and
    // strokes are painted by pixel centres: with radius 2 around (2.5, 2.5), the centre (1.5, 1.5)
    // is 1.41 away and painted, while (0.5, 1.5) is 2.24 away and left out. Each expected text has
    // h lines of w characters, every line ended by a line feed.
    const row rows[] = {
        {"a rectangle paints every pixel it touches",
         [](zt_drawing* d) { zt_vg_add_rect(d, 0.6f, 1.2f, 1.8f, 0.5f, 1, 0, 0, 1); }, 4, 3, 1.0f,
         "....\n###.\n....\n"},
        {"a thin rectangle at x 0.6 paints column 0", [](zt_drawing* d) { zt_vg_add_rect(d, 0.6f, 0, 0.2f, 1, 1, 0, 0, 1); },
         2, 1, 1.0f, "#.\n"},
        {"a negative width paints nothing", [](zt_drawing* d) { zt_vg_add_rect(d, 0, 0, -5, 2, 1, 0, 0, 1); }, 2, 2,
         1.0f, "..\n..\n"},
        {"a rectangle before any colour paints nothing",
         [](zt_drawing* d) { zt_drawing_rect(d, 0, 0, 2, 2); }, 2, 2, 1.0f, "..\n..\n"},
        {"a circle of radius 0 on a pixel centre", [](zt_drawing* d) { zt_vg_add_circle(d, 1.5f, 0.5f, 0, 1, 1, 1, 1); },
         3, 1, 1.0f, ".#.\n"},
        {"a circle of radius 0 off the centres", [](zt_drawing* d) { zt_vg_add_circle(d, 1.4f, 0.5f, 0, 1, 1, 1, 1); },
         3, 1, 1.0f, "...\n"},
        {"a circle of radius 2", [](zt_drawing* d) { zt_vg_add_circle(d, 2.5f, 2.5f, 2, 1, 1, 1, 1); }, 5, 5, 1.0f,
         "..#..\n.###.\n#####\n.###.\n..#..\n"},
        {"a negative radius paints nothing", [](zt_drawing* d) { zt_vg_add_circle(d, 1, 1, -1, 1, 1, 1, 1); }, 2, 2,
         1.0f, "..\n..\n"},
        {"a stroke of width 0 is width 1",
         [](zt_drawing* d) { zt_vg_add_line(d, 0.5f, 1.5f, 3.5f, 1.5f, 0, 0, 0, 1, 0); }, 5, 3, 1.0f,
         ".....\n####.\n.....\n"},
        {"a stroke of width 0.5 has radius 0.5 too",
         [](zt_drawing* d) {
             zt_drawing_begin_path(d);
             zt_drawing_move_to(d, 0.5f, 1.5f);
             zt_drawing_line_to(d, 3.5f, 1.5f);
             // With radius 0.5 the four centres on y 1.5 lie on the line itself, and the rows
             // above and below are a whole unit away, so just one row is painted. A radius of half
             // the given width would still paint these four pixels.
             zt_drawing_stroke(d, 0, 0, 0, 1, 0.5f);
         },
         5, 3, 1.0f, ".....\n####.\n.....\n"},
        {"a diagonal stroke of width 1",
         [](zt_drawing* d) { zt_vg_add_line(d, 0.5f, 0.5f, 3.5f, 3.5f, 0, 0, 0, 1, 1); }, 4, 4, 1.0f,
         "#...\n.#..\n..#.\n...#\n"},
        {"a wide stroke has round caps",
         [](zt_drawing* d) { zt_vg_add_line(d, 2.5f, 2.5f, 4.5f, 2.5f, 0, 0, 0, 1, 4); }, 7, 5, 1.0f,
         "..###..\n.#####.\n#######\n.#####.\n..###..\n"},
        {"two points and a colour paint nothing",
         [](zt_drawing* d) {
             zt_drawing_begin_path(d);
             zt_drawing_move_to(d, 0, 0);
             zt_drawing_line_to(d, 3, 3);
             // Setting a colour ends the pending path. Two points enclose nothing, so rows 0 to 2
             // stay empty, and the rectangle that follows shows that the colour took effect
             // although there was nothing to fill.
             zt_drawing_set_color(d, 1, 0, 0, 1);
             zt_drawing_rect(d, 0, 3, 1, 1);  // the colour is current; the path is gone
         },
         4, 4, 1.0f, "....\n....\n....\n#...\n"},
        {"three points and a colour are filled",
         [](zt_drawing* d) {
             zt_drawing_begin_path(d);
             zt_drawing_move_to(d, 0, 0);
             zt_drawing_line_to(d, 4, 0);
             zt_drawing_line_to(d, 4, 4);
             // The colour command does the filling. Row 1 is taken at its centre, y 1.5, where the
             // triangle runs from x 1.5 to 4, and that paints columns 1 to 4. The centre of row 4
             // is at 4.5, below the triangle.
             zt_drawing_set_color(d, 1, 0, 0, 1);
         },
         5, 5, 1.0f, "#####\n.####\n..###\n...##\n.....\n"},
        {"a second move to drops the first sub-path",
         [](zt_drawing* d) {
             zt_drawing_begin_path(d);
             zt_drawing_move_to(d, 0, 0);
             zt_drawing_line_to(d, 2, 0);
             zt_drawing_line_to(d, 2, 2);
             // This starts the point list again. If the first triangle were kept, rows 0 and 1
             // would be painted, and the expected map has them empty.
             zt_drawing_move_to(d, 4, 4);
             zt_drawing_line_to(d, 6, 4);
             zt_drawing_line_to(d, 6, 6);
             zt_drawing_set_color(d, 1, 0, 0, 1);
         },
         6, 6, 1.0f, "......\n......\n......\n......\n....##\n.....#\n"},
        {"a path followed by a stroke is not filled",
         [](zt_drawing* d) {
             zt_drawing_begin_path(d);
             zt_drawing_move_to(d, 1.5f, 1.5f);
             zt_drawing_line_to(d, 4.5f, 1.5f);
             zt_drawing_line_to(d, 4.5f, 4.5f);
             zt_drawing_line_to(d, 1.5f, 4.5f);
             // Closing adds the side from (1.5, 4.5) back to (1.5, 1.5). Without it column 1 would
             // be empty in rows 2 and 3.
             zt_drawing_close_path(d);
             // The stroke uses up the path, so the inside of the square, columns 2 and 3 of rows 2
             // and 3, stays empty.
             zt_drawing_stroke(d, 0, 0, 0, 1, 1);
         },
         6, 6, 1.0f, "......\n.####.\n.#..#.\n.#..#.\n.####.\n......\n"},
        {"an open polygon is only filled",
         [](zt_drawing* d) {
             const double points[] = {0.5, 0.5, 6.5, 0.5, 6.5, 6.5};
             zt_vg_add_polygon(d, points, 3, false, 1, 0, 0, 1);
         },
         // Each span also paints the column of ceil(right end), column 7 here.
         8, 8, 1.0f, "########\n.#######\n..######\n...#####\n....####\n.....###\n........\n........\n"},
        {"a closed polygon is also outlined one unit wide",
         [](zt_drawing* d) {
             const double points[] = {0.5, 0.5, 6.5, 0.5, 6.5, 6.5};
             // The points are those of the open polygon, and only row 6 comes out different: its
             // pixel 6 has the centre (6.5, 6.5), which is the last corner and so lies on the
             // outline, though the fill does not reach that row.
             zt_vg_add_polygon(d, points, 3, true, 1, 0, 0, 1);
         },
         8, 8, 1.0f, "########\n.#######\n..######\n...#####\n....####\n.....###\n......#.\n........\n"},
        {"scale 2 doubles coordinates and lengths",
         [](zt_drawing* d) { zt_vg_add_rect(d, 1, 0, 1, 1, 1, 0, 0, 1); }, 4, 2, 2.0f, "..##\n..##\n"},
        {"scale 0 renders as scale 1", [](zt_drawing* d) { zt_vg_add_rect(d, 1, 0, 1, 1, 1, 0, 0, 1); }, 4, 2, 0.0f,
         ".#..\n....\n"},
        {"a negative scale renders as scale 1", [](zt_drawing* d) { zt_vg_add_rect(d, 1, 0, 1, 1, 1, 0, 0, 1); }, 4,
         2, -3.0f, ".#..\n....\n"},
        {"a NaN scale renders as scale 1",
         [](zt_drawing* d) { zt_vg_add_rect(d, 1, 0, 1, 1, 1, 0, 0, 1); }, 4, 2, std::nanf(""), ".#..\n....\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row gets a new drawing, so no colour, path or shape carries over from the row
        // before.
        drawing_owner owner;
        r.build(owner.d);
        EXPECT_EQ(render(owner.d, r.w, r.h, r.scale), r.expected);
    }
}

TEST(VgRaster, BlendsStraightAlphaAndOverlapsAtJoints) {
    drawing_owner owner;
    // A half-transparent polyline: both capsules cover the joint at (2.5, 0.5).
    zt_drawing_begin_path(owner.d);
    // The centre of pixel 1 is covered by the first segment alone, and that of pixel 2 is the
    // joint where the two segments meet. One pixel therefore shows a single blend and its
    // neighbour a double one.
    zt_drawing_move_to(owner.d, 0.5f, 0.5f);
    zt_drawing_line_to(owner.d, 2.5f, 0.5f);
    zt_drawing_line_to(owner.d, 4.5f, 0.5f);
    zt_drawing_stroke(owner.d, 1, 0, 0, 0.5f, 1);
    zt_image* image = zt_vg_rasterize(owner.d, 6, 1, 1);
    ASSERT_NE(image, nullptr);
    int r = 0, a = 0;
    zt_image_get_pixel(image, 1, 0, &r, nullptr, nullptr, &a);
    // Straight alpha: the red stays at full strength and the transparency is in the alpha alone.
    // Premultiplied storage would give about 128 here.
    EXPECT_EQ(r, 255);
    EXPECT_EQ(a, 128);  // 0.5 · 255 + 0.5
    zt_image_get_pixel(image, 2, 0, &r, nullptr, nullptr, &a);
    EXPECT_EQ(a, 192);  // (0.5 + 128/255 · 0.5) · 255 + 0.5: blended twice
    // The centre of pixel 5 is one whole unit past the end of the line at 4.5, and the round cap
    // reaches only 0.5.
    zt_image_get_pixel(image, 5, 0, nullptr, nullptr, nullptr, &a);
    EXPECT_EQ(a, 0);
    zt_image_release(image);

    // Blue at half alpha over opaque red: (127.5 + 0.5) red, 128 blue, opaque.
    drawing_owner over;
    zt_vg_add_rect(over.d, 0, 0, 1, 1, 1, 0, 0, 1);
    // Commands paint in the order in which they were added, so blue comes second. With the two
    // calls swapped, the opaque red would hide the blue and the pixel would be pure red.
    zt_vg_add_rect(over.d, 0, 0, 1, 1, 0, 0, 1, 0.5f);
    image = zt_vg_rasterize(over.d, 1, 1, 1);
    int g = 0, b = 0;
    zt_image_get_pixel(image, 0, 0, &r, &g, &b, &a);
    EXPECT_EQ(r, 128);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 128);
    EXPECT_EQ(a, 255);
    zt_image_release(image);
}

TEST(VgRaster, RefusesSizesOutsideTheLimit) {
    // Nothing is drawn into it, so any mark in an image that gets made would come from uncleared
    // pixels.
    drawing_owner owner;
    // Each side is judged by itself: 4096 is the largest accepted and 4097 is refused even when
    // the other side is 1. Zero and negative sides are refused as well.
    const struct {
        int w, h;
        bool made;
    } rows[] = {{0, 10, false}, {10, 0, false}, {-1, 5, false}, {4097, 1, false}, {1, 4097, false},
                {1, 1, true},   {4096, 2, true}, {2, 4096, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + " x " + std::to_string(r.h));
        zt_image* image = zt_vg_rasterize(owner.d, r.w, r.h, 1);
        EXPECT_EQ(image != nullptr, r.made);
        if (image != nullptr) {
            EXPECT_EQ(zt_image_channels(image), 4);
            EXPECT_EQ(map(image).find_first_not_of(".\n"), std::string::npos) << "starts transparent";
        }
        zt_image_release(image);
    }
    // The size is fine here, so the missing drawing alone is the reason for the refusal.
    EXPECT_EQ(zt_vg_rasterize(nullptr, 4, 4, 1), nullptr);
}

// Huge and non-finite numbers end quickly, clipped to the image, and never
// convert out of range (the sanitizers watch the conversions).
TEST(VgRaster, HugeAndNonFiniteInputStaysBounded) {
    // These must be constexpr: the lambdas below capture nothing and can still read them as
    // constants.
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Just below the largest float, which is about 3.4e38, so doubling it already leaves the float
    // range.
    constexpr float big = 3.0e38f;
    struct row {
        const char* name;
        void (*build)(zt_drawing*);
        const char* expected;
    };
    // The rectangle that starts at -3e38 with size 3e38 ends at 0, the image's border, and so
    // paints nothing, while the same size from the origin covers everything. An infinite width
    // paints nothing, unlike a huge finite one. In the clamped colours only the alpha shows in the
    // map: 7 becomes 1 and gives '#'.
    const row rows[] = {
        {"a circle of radius 1e9 covers the image", [](zt_drawing* d) { zt_vg_add_circle(d, 2, 2, 1e9f, 1, 0, 0, 1); },
         "####\n####\n####\n"},
        {"a circle far outside", [](zt_drawing* d) { zt_vg_add_circle(d, -1e30f, 1e30f, 1e9f, 1, 0, 0, 1); },
         "....\n....\n....\n"},
        {"a rectangle of huge size", [](zt_drawing* d) { zt_vg_add_rect(d, -big, -big, big, big, 1, 0, 0, 1); },
         "....\n....\n....\n"},
        {"a rectangle from the origin to huge", [](zt_drawing* d) { zt_vg_add_rect(d, 0, 0, big, big, 1, 0, 0, 1); },
         "####\n####\n####\n"},
        {"an infinite rectangle", [](zt_drawing* d) { zt_vg_add_rect(d, 0, 0, inf, 1, 1, 0, 0, 1); },
         "....\n....\n....\n"},
        {"a NaN circle", [](zt_drawing* d) { zt_vg_add_circle(d, nan, 1, 5, 1, 0, 0, 1); }, "....\n....\n....\n"},
        {"a line across huge coordinates",
         [](zt_drawing* d) { zt_vg_add_line(d, -big, 1.5f, big, 1.5f, 1, 0, 0, 1, 1); }, "....\n####\n....\n"},
        {"a stroke of width 1e9", [](zt_drawing* d) { zt_vg_add_line(d, 0, 0, 1, 1, 1, 0, 0, 1, 1e9f); },
         "####\n####\n####\n"},
        {"a line with a NaN end paints nothing",
         [](zt_drawing* d) { zt_vg_add_line(d, 0, 0, nan, 1, 1, 0, 0, 1, 1); }, "....\n....\n....\n"},
        {"a fill that skips a non-finite point",
         [](zt_drawing* d) {
             // With the infinite point left out, the other four are the corners of a 4 by 3
             // rectangle, which is the whole image.
             const double points[] = {0, 0, 4, 0, inf, 2, 4, 3, 0, 3};
             zt_vg_add_polygon(d, points, 5, false, 1, 0, 0, 1);
         },
         "####\n####\n####\n"},
        {"a huge triangle is filled where it meets the image",
         [](zt_drawing* d) {
             // The long side lies on the line y = x even at this size, so row 1 begins at column 1
             // and row 2 at column 2.
             const double points[] = {-1e6, -1e6, 1e6, -1e6, 1e6, 1e6};
             zt_vg_add_polygon(d, points, 3, true, 1, 0, 0, 1);
         },
         "####\n.###\n..##\n"},
        {"colours beyond 0..1 are clamped", [](zt_drawing* d) { zt_vg_add_rect(d, 0, 0, 1, 1, 9, -9, nan, 7); },
         "#...\n....\n....\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        drawing_owner owner;
        r.build(owner.d);
        EXPECT_EQ(render(owner.d, 4, 3), r.expected);
    }
    // A huge scale multiplies everything out of the float range.
    drawing_owner scaled;
    zt_vg_add_circle(scaled.d, 1, 1, 1, 1, 0, 0, 1);
    // By geometry the line is what covers the image: its width is scaled along with the rest and
    // it starts at the origin, whereas the circle's centre lies about 1.41 radii from the origin
    // at any scale.
    zt_vg_add_line(scaled.d, 0, 0, 1, 1, 1, 0, 0, 1, 1);
    EXPECT_EQ(render(scaled.d, 4, 3, 3.0e38f), "####\n####\n####\n");
}

// More points than a path holds: the rest are dropped, nothing overflows.
TEST(VgRaster, PathsHoldAtMost4096Points) {
    drawing_owner owner;
    std::vector<double> points;
    for (int k = 0; k < 5000; k++) {
        // The 4096 points that fit zigzag between x 0 and 8 while y climbs from 0 to 4.095. The
        // 904 after them all lie at (100, 100), outside the image.
        points.push_back(k < 4096 ? (k % 2 == 0 ? 0.0 : 8.0) : 100.0);
        points.push_back(k < 4096 ? k / 1000.0 : 100.0);
    }
    // The count is in points, half the number of doubles in the vector. Too many points do not
    // make the call fail: it reports success with the path cut short.
    ASSERT_TRUE(zt_vg_add_polygon(owner.d, points.data(), 5000, true, 0, 0, 1, 1));
    zt_image* image = zt_vg_rasterize(owner.d, 8, 8, 1);
    ASSERT_NE(image, nullptr);
    zt_image_release(image);
}

// The stroke and circle loops only visit the pixels near each row's span;
// they must paint exactly what the plain rule paints over the whole box.
TEST(VgRaster, RowSpansPaintWhatTheWholeBoxRulePaints) {
    unsigned long long state = 0x5EED;
    // A congruential generator with a fixed start, so each run tests the same shapes and a failing
    // round can be repeated. The state wraps at 64 bits, which is defined for unsigned numbers;
    // its upper 53 bits divided by 2 to the power 53 give a value from 0 up to, but not including,
    // 1.
    auto uniform = [&state](double lo, double hi) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return lo + (hi - lo) * static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    constexpr int SIZE = 24;
    for (int round = 0; round < 400; round++) {
        SCOPED_TRACE(round);
        // Ends may lie up to 4 units outside the image, so the clipping of the spans is tested as
        // well.
        const double x0 = uniform(-4, SIZE + 4), y0 = uniform(-4, SIZE + 4);
        // Some segments are short, some axis-aligned, some exact points.
        double x1 = uniform(-4, SIZE + 4), y1 = uniform(-4, SIZE + 4);
        if (round % 7 == 0) y1 = y0;
        if (round % 11 == 0) x1 = x0;
        if (round % 13 == 0) x1 = x0, y1 = y0;
        // The cases run in order and a later one overrides an earlier one: round 35 is first made
        // horizontal by the 7 and then replaced by this short segment. Round 0 matches all four
        // and ends up here.
        if (round % 5 == 0) x1 = x0 + uniform(-0.5, 0.5), y1 = y0 + uniform(-0.5, 0.5);
        // Every third round takes a width below 1, so that the smallest radius, 0.5, is used
        // often.
        const double width = round % 3 == 0 ? uniform(0, 1) : uniform(0, 9);
        zt_image* fast = zt_image_new(SIZE, SIZE, 4);
        zt_image* plain = zt_image_new(SIZE, SIZE, 4);
        // The capsule is drawn straight onto the image, without a drawing in between, so both
        // sides work from the same double coordinates.
        zt_vg_draw_capsule(fast, x0, y0, x1, y1, width, 1, 0, 0, 1);
        const double r = width < 1 ? 0.5 : width / 2;
        const double dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
        for (int i = 0; i < SIZE; i++) {
            for (int j = 0; j < SIZE; j++) {
                const double px = j + 0.5 - x0, py = i + 0.5 - y0;
                double nx = 0, ny = 0;
                // A segment of practically no length counts as its start point: the nearest offset
                // stays (0, 0) and the division by the squared length is avoided.
                if (length2 > 1e-12) {
                    // Where the pixel centre falls along the segment, 0 being the start and 1 the
                    // end. Past 1 the nearest point is the end, in between it is the projection,
                    // and below 0 it stays the start. The distance to that point decides the
                    // pixel.
                    const double t = (dx * px + dy * py) / length2;
                    if (t > 1) nx = dx, ny = dy;
                    else if (t >= 0) nx = t * dx, ny = t * dy;
                }
                if ((px - nx) * (px - nx) + (py - ny) * (py - ny) <= r * r) zt_vg_blend_pixel(plain, j, i, 1, 0, 0, 1);
            }
        }
        // A circle of the same centre and radius, by its own rule.
        zt_image* plain_circle = zt_image_new(SIZE, SIZE, 4);
        drawing_owner circle;
        zt_vg_add_circle(circle.d, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(width), 0, 0, 1,
                         1);
        zt_image* rendered = zt_vg_rasterize(circle.d, SIZE, SIZE, 1);
        // The drawing takes floats, so the reference has to round the same way; left as doubles, a
        // pixel right on the rim could come out differently. The radius is the whole width here,
        // not half of it.
        const double cx = static_cast<float>(x0), cy = static_cast<float>(y0), cr = static_cast<float>(width);
        for (int i = 0; i < SIZE; i++) {
            for (int j = 0; j < SIZE; j++) {
                const double px = j + 0.5 - cx, py = i + 0.5 - cy;
                if (px * px + py * py <= cr * cr) zt_vg_blend_pixel(plain_circle, j, i, 0, 0, 1, 1);
            }
        }
        EXPECT_EQ(map(fast), map(plain));
        EXPECT_EQ(map(rendered), map(plain_circle));
        for (zt_image* image : {fast, plain, plain_circle, rendered}) zt_image_release(image);
    }
}

class VgBlocks : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        // From here on block() can make the VG types that the tests below ask for.
        add(zt_vg_descriptor());
    }

    // A block of the type whose input 0 holds the drawing.
    zt_block* on(const char* type, zt_drawing* drawing, std::initializer_list<test_value> rest) {
        zt_block* b = block(type);
        zt_value v = zt_value_from_drawing(drawing);
        zt_block_set_input_default(b, 0, &v);
        // Only this function's own value is given up. The block must keep what it needs of the
        // drawing, as it is evaluated after this.
        zt_value_destroy(&v);
        // Input 0 is taken by the drawing, so the remaining values start at input 1.
        int i = 1;
        for (const test_value& input : rest) set_input(b, i++, input);
        return b;
    }
};

TEST_F(VgBlocks, BuildAndRenderDrawings) {
    zt_block* made = block("VG.New");
    zt_block_evaluate(made, runtime_);
    // The drawing is read from the output of the first block and is not released here. The later
    // blocks all add to this one drawing.
    zt_drawing* d = zt_value_as_drawing(&made->outputs[0]);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->count, 0);

    zt_block* rect = on("VG.Rect", d, {I(0), I(0), I(2), I(1), I(1), R(0.5), I(-3)});
    zt_block_evaluate(rect, runtime_);
    EXPECT_EQ(zt_value_as_drawing(&rect->outputs[0]), d) << "the same drawing goes on";
    // The last input, 0, is the stroke's width, which paints like width 1: row 2 of the image
    // below has four pixels.
    zt_block* line = on("VG.Line", d, {R(0.5), R(2.5), R(3.5), R(2.5), I(0), I(0), I(1), I(0)});
    zt_block_evaluate(line, runtime_);
    zt_block* circle = on("VG.Circle", d, {R(3.5), R(0.5), I(0), I(1), I(1), I(1)});
    zt_block_evaluate(circle, runtime_);
    // A text item and a one-item list are skipped; true reads as 1.
    zt_block* polygon = on("VG.Polygon", d, {J("[[4,4],\"x\",[4,5],[true,5],[5]]"), I(0), I(0), I(1), I(0)});
    zt_block_evaluate(polygon, runtime_);
    EXPECT_EQ(error(), "");
    // colour, rect; colour, begin, move, line, stroke; colour, circle;
    // colour, begin, move, two lines, colour.
    EXPECT_EQ(d->count, 2 + 5 + 2 + 6);
    // Counting from 0, the polygon's commands are 9 to 14: colour, begin, move to (4, 4), line to
    // (4, 5), line to (1, 5) and the colour that fills. So 12 is the first line and 13 the second.
    EXPECT_EQ(d->commands[12].kind, ZT_VCMD_LINE_TO);
    EXPECT_EQ(d->commands[12].p[0], 4.0f);
    EXPECT_EQ(d->commands[13].p[0], 1.0f) << "true counts as 1";

    zt_block* render = on("VG.Render", d, {I(5), I(6), R(1)});
    zt_block_evaluate(render, runtime_);
    zt_image* image = zt_value_as_image(&render->outputs[0]);
    ASSERT_NE(image, nullptr);
    // The polygon's points (4, 4), (4, 5), (1, 5) fill row 4 from 2.5 to 4.
    EXPECT_EQ(map(image), "##.#.\n.....\n####.\n.....\n..###\n.....\n");
    int r = 0, g = 0, b = 0;
    zt_image_get_pixel(image, 0, 0, &r, &g, &b, nullptr);
    EXPECT_EQ(r, 255);
    // 0.5 · 255 + 0.5 is 128.
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 0) << "colour inputs are clamped to 0..1";

    // A size below 1 or too large keeps the previous image and reports nothing.
    for (const test_value& width : {I(0), I(4097), R(1e12), R(NAN)}) {
        set_input(render, 1, width);
        zt_block_evaluate(render, runtime_);
        EXPECT_EQ(zt_value_as_image(&render->outputs[0]), image);
        EXPECT_EQ(error(), "");
    }
}

TEST_F(VgBlocks, BlocksWithoutADrawingAppendNothing) {
    for (const char* type : {"VG.Line", "VG.Rect", "VG.Circle", "VG.Polygon", "VG.Render"}) {
        SCOPED_TRACE(type);
        zt_block* b = block(type, {T("not a drawing")});
        zt_block_evaluate(b, runtime_);
        EXPECT_EQ(error(), "");
        if (std::string(type) != "VG.Render") {
            // The output is typed as a drawing even when it holds none, so these four blocks
            // differ from the render block, whose image is what is checked below.
            EXPECT_EQ(b->outputs[0].tag, ZT_TAG_DRAWING);
            EXPECT_EQ(zt_value_as_drawing(&b->outputs[0]), nullptr);
        } else {
            EXPECT_EQ(zt_value_as_image(&b->outputs[0]), nullptr);
        }
    }
}

}  // namespace
