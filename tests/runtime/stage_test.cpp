// The stage: pens, shapes, the view mapping, rendering and image lifetimes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "zt_draw_list.h"
#include "zt_image.h"
#include "zt_stage.h"

namespace {

// Drives the stage through its C functions and checks the outcome in two places: the state that
// zt_stage_get returns, and the commands that zt_stage_render appends to a draw list. The stage
// and the image store are reached without a handle, so all tests share them and the fixture resets
// both before and after each one. A shape copies the pen when it is added, while the view size is
// applied at render time, so one set of shapes can be rendered again under another view. Image
// shapes also hold references, which the lifetime tests follow by count.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class Stage : public ::testing::Test {
protected:
    void SetUp() override {
        zt_stage_reset();
        zt_imagestore_clear();
        list = zt_draw_list_acquire();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use list
        // without checking it again.
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        zt_draw_list_release(list);
        // The reset also drops the image references that leftover shapes still hold; the last
        // lifetime test counts on this.
        zt_stage_reset();
        zt_imagestore_clear();
    }

    const zt_stage_state& stage() const { return *zt_stage_get(); }
    // Needs at least one command in the list, since an empty one would give index -1.
    const zt_draw_command& last() const { return list->commands[list->count - 1]; }

    // The commands the shapes produced: those between the clip and its reset.
    const zt_draw_command& shape_command(int index) const {
        // Searching for the clip keeps the index right with and without bars. With bars the list
        // starts bars, background, clip, so shape 0 is command 3; without them it is command 2.
        // Call it only after a successful render, and with an index below the number of shapes
        // drawn, because neither is checked here.
        int clip = 0;
        while (clip < list->count && list->commands[clip].kind != ZT_DRAW_SET_CLIP) clip++;
        return list->commands[clip + 1 + index];
    }

    zt_draw_list* list = nullptr;
};

// Compares the four raw fields. For a line command w and h hold the end point and not a size, so
// callers pass absolute coordinates there.
void expect_box(const zt_draw_command& c, float x, float y, float w, float h) {
    EXPECT_FLOAT_EQ(c.x, x);
    EXPECT_FLOAT_EQ(c.y, y);
    EXPECT_FLOAT_EQ(c.w, w);
    EXPECT_FLOAT_EQ(c.h, h);
}

void expect_colour(const zt_draw_command& c, float r, float g, float b) {
    EXPECT_FLOAT_EQ(c.r, r);
    EXPECT_FLOAT_EQ(c.g, g);
    EXPECT_FLOAT_EQ(c.b, b);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
}

TEST_F(Stage, ResetRestoresTheStartValuesAndClearKeepsPensAndView) {
    zt_stage_set_background(0, 0, 0);
    zt_stage_set_pen_color(255, 0, 0);
    zt_stage_set_pen_size(7);
    zt_stage_set_view_size(800, 600);
    ASSERT_TRUE(zt_stage_rect(0, 0, 1, 1));

    // Clear removes the shapes only: the background, the pen and the view set above must all
    // survive it.
    zt_stage_clear();
    EXPECT_EQ(stage().count, 0);
    EXPECT_FLOAT_EQ(stage().background_r, 0.0f);
    EXPECT_FLOAT_EQ(stage().pen_r, 1.0f);
    EXPECT_FLOAT_EQ(stage().pen_size, 7.0f);
    EXPECT_FLOAT_EQ(stage().view_width, 800.0f);

    // A shape is added again so that reset has something to remove; the count was already 0 after
    // the clear.
    ASSERT_TRUE(zt_stage_rect(0, 0, 1, 1));
    zt_stage_reset();
    EXPECT_EQ(stage().count, 0);
    // Reset gives up the shape array itself, so a pointer into shapes must not be kept across it.
    EXPECT_EQ(stage().shapes, nullptr);
    EXPECT_FLOAT_EQ(stage().background_r, 1.0f);
    EXPECT_FLOAT_EQ(stage().background_g, 1.0f);
    EXPECT_FLOAT_EQ(stage().background_b, 1.0f);
    // The tolerance is narrower than one step of a 0 to 255 channel (about 0.0039), so of the
    // whole channel values only 76 passes here, as 76 / 255 = 0.29804.
    EXPECT_NEAR(stage().pen_r, 0.298f, 0.001f);
    EXPECT_NEAR(stage().pen_g, 0.592f, 0.001f);
    EXPECT_FLOAT_EQ(stage().pen_b, 1.0f);
    EXPECT_FLOAT_EQ(stage().pen_size, 2.0f);
    EXPECT_FLOAT_EQ(stage().view_width, 480.0f);
    EXPECT_FLOAT_EQ(stage().view_height, 360.0f);
}

TEST_F(Stage, ColourChannelsAreClampedAndScaled) {
    struct row {
        float in;
        float want;
    };
    // Input runs from 0 to 255 and is stored as 0 to 1: 127.5 / 255 = 0.5, while 300 would give
    // 1.18 and is held at 1. NaN fails every ordered comparison, so a clamp has to be written to
    // catch it; here it must become 0.
    const row rows[] = {{300, 1.0f}, {-5, 0.0f}, {127.5f, 0.5f}, {0, 0.0f}, {255, 1.0f}, {kNaN, 0.0f}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        zt_stage_set_pen_color(r.in, r.in, r.in);
        zt_stage_set_background(r.in, r.in, r.in);
        EXPECT_FLOAT_EQ(stage().pen_r, r.want);
        EXPECT_FLOAT_EQ(stage().pen_b, r.want);
        EXPECT_FLOAT_EQ(stage().background_g, r.want);
    }
    // Three different values in one call show that each channel is clamped by itself and that none
    // are swapped, which the equal values above cannot show.
    zt_stage_set_pen_color(300, -5, 127.5f);
    EXPECT_FLOAT_EQ(stage().pen_r, 1.0f);
    EXPECT_FLOAT_EQ(stage().pen_g, 0.0f);
    EXPECT_FLOAT_EQ(stage().pen_b, 0.5f);
}

TEST_F(Stage, PenSizeIsAtLeastOne) {
    // Each row is the input and the size expected. Sizes from 1 up are kept with their fraction,
    // anything below is raised to 1, and NaN counts as too small.
    const float rows[][2] = {{0.5f, 1.0f}, {-3, 1.0f}, {1, 1.0f}, {4.5f, 4.5f}, {kNaN, 1.0f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r[0]);
        zt_stage_set_pen_size(r[0]);
        EXPECT_FLOAT_EQ(stage().pen_size, r[1]);
    }
}

TEST_F(Stage, ShapesKeepThePenTheyWereMadeWith) {
    zt_stage_set_pen_color(255, 0, 0);
    zt_stage_set_pen_size(5);
    ASSERT_TRUE(zt_stage_line(1, 2, 3, 4));
    // Changing the pen between the two shapes is the point of the test: if shapes read the pen at
    // render time, the line would turn blue and 9 wide.
    zt_stage_set_pen_color(0, 0, 255);
    zt_stage_set_pen_size(9);
    ASSERT_TRUE(zt_stage_circle(5, 6, 7));

    ASSERT_EQ(stage().count, 2);
    const zt_stage_shape& line = stage().shapes[0];
    EXPECT_EQ(line.kind, ZT_STAGE_SHAPE_LINE);
    EXPECT_FLOAT_EQ(line.pen_r, 1.0f);
    EXPECT_FLOAT_EQ(line.pen_b, 0.0f);
    EXPECT_FLOAT_EQ(line.pen_size, 5.0f);
    EXPECT_FLOAT_EQ(line.c, 3.0f);
    const zt_stage_shape& circle = stage().shapes[1];
    EXPECT_EQ(circle.kind, ZT_STAGE_SHAPE_CIRCLE);
    EXPECT_FLOAT_EQ(circle.pen_b, 1.0f);
    EXPECT_FLOAT_EQ(circle.pen_size, 9.0f);
    EXPECT_FLOAT_EQ(circle.c, 7.0f);
}

TEST_F(Stage, TextIsCutTo95BytesAtACharacterBoundary) {
    const std::string ascii(200, 'x');
    std::string accents;
    for (int i = 0; i < 100; i++) accents += "é";  // 2 bytes each: byte 95 is a continuation byte
    struct row {
        const char* name;
        const char* in;
        std::string want;
    };
    // Null text still adds a shape, with an empty string. For the accents a plain cut at 95 bytes
    // would keep 47 whole characters and the first byte of the 48th, which is broken UTF-8, so the
    // cut moves back to 47 * 2 = 94 bytes.
    const row rows[] = {
        {"null", nullptr, ""},
        {"short", "olá", "olá"},
        {"ascii 200", ascii.c_str(), ascii.substr(0, 95)},
        {"two-byte characters", accents.c_str(), accents.substr(0, 94)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Clearing first means that the text under test is shape 0 in each round.
        zt_stage_clear();
        ASSERT_TRUE(zt_stage_text(r.in, 1, 2));
        EXPECT_EQ(stage().shapes[0].kind, ZT_STAGE_SHAPE_TEXT);
        EXPECT_EQ(std::string(stage().shapes[0].text), r.want);
    }
}

TEST_F(Stage, The4001stShapeIsRefusedUntilTheStageIsCleared) {
    for (int i = 0; i < ZT_STAGE_SHAPES_MAX; i++) ASSERT_TRUE(zt_stage_rect(0, 0, 1, 1)) << i;
    EXPECT_EQ(stage().count, ZT_STAGE_SHAPES_MAX);
    // The array still has 96 free slots at this point, so it is the limit on the count that
    // refuses the next shape, not a lack of room.
    EXPECT_EQ(stage().capacity, 4096);
    EXPECT_FALSE(zt_stage_rect(0, 0, 1, 1));
    // The limit is shared by the shape kinds: text is refused on a stage filled with rectangles.
    EXPECT_FALSE(zt_stage_text("x", 0, 0));
    EXPECT_EQ(stage().count, ZT_STAGE_SHAPES_MAX);
    zt_stage_clear();
    EXPECT_TRUE(zt_stage_line(0, 0, 1, 1));
    EXPECT_EQ(stage().count, 1);
}

TEST_F(Stage, ARefusedShapeIsSaidOnceARun) {
    auto overflow = [] {
        // The capture covers the filling as well as the refusals, so the exact comparison below
        // also shows that reaching the limit prints nothing by itself.
        testing::internal::CaptureStdout();
        while (zt_stage_get()->count < ZT_STAGE_SHAPES_MAX) zt_stage_rect(0, 0, 1, 1);
        // EXPECT is needed here because the ASSERT macros return without a value, which does not
        // compile in a lambda that returns a string.
        for (int i = 0; i < 3; i++) EXPECT_FALSE(zt_stage_line(0, 0, 1, 1));
        return testing::internal::GetCapturedStdout();
    };
    const std::string said =
        "[AVISO] o palco chegou ao limite de 4000 formas; o que passou disso não foi desenhado\n";
    // Another test in the same process may already have overflowed the stage, so a new run is
    // begun to make the message due again.
    zt_stage_begin_run();
    EXPECT_EQ(overflow(), said);
    zt_stage_clear();
    EXPECT_EQ(overflow(), "");  // the same run, cleared and full again
    // No clear is needed before this call: the loop in overflow adds only the shapes that are
    // missing, whether or not the stage is still full.
    zt_stage_begin_run();
    EXPECT_EQ(overflow(), said);
}

TEST_F(Stage, ViewSizeIsTakenOnlyWhenBothArePositive) {
    // Each pair has one bad side and one usable 100. The pair is refused as a whole, so neither
    // side may change from the 480 x 360 that the fixture's reset left.
    const float rejected[][2] = {{0, 100}, {100, 0}, {-1, 100}, {kNaN, 100}, {100, kInf}};
    for (const auto& size : rejected) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        zt_stage_set_view_size(size[0], size[1]);
        EXPECT_FLOAT_EQ(stage().view_width, 480.0f);
        EXPECT_FLOAT_EQ(stage().view_height, 360.0f);
    }
    zt_stage_set_view_size(960, 720);
    EXPECT_FLOAT_EQ(stage().view_width, 960.0f);
    EXPECT_FLOAT_EQ(stage().view_height, 720.0f);
}

TEST_F(Stage, WindowPointsMapToStageUnits) {
    struct row {
        const char* name;
        float view_w, view_h;
        float px, py;
        float want_x, want_y;
        bool on_stage;
    };
    // The scale is the smaller of view_w / 480 and view_h / 360, and the stage is centred in what
    // remains. For 960x360 the scale is min(2, 1) = 1 and the left bar is (960 - 480) / 2 = 240
    // wide, so px 100 gives 100 - 240 - 240 = -380. Stage y grows upwards, hence 180 at the top.
    // Points exactly on an edge count as on the stage.
    const row rows[] = {
        {"centre of 480x360", 480, 360, 240, 180, 0, 0, true},
        {"top-left of 480x360", 480, 360, 0, 0, -240, 180, true},
        {"bottom-right of 480x360", 480, 360, 480, 360, 240, -180, true},
        {"centre of 960x360", 960, 360, 480, 180, 0, 0, true},
        {"left bar of 960x360", 960, 360, 100, 180, -380, 0, false},
        {"stage edge of 960x360", 960, 360, 240, 0, -240, 180, true},
        {"scale 2", 960, 720, 960, 720, 240, -180, true},
        {"below the stage", 480, 360, 240, 400, 0, -220, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_stage_set_view_size(r.view_w, r.view_h);
        // Start values that no row expects show that both results are written even when the point
        // is off the stage.
        float x = 1e9f, y = 1e9f;
        EXPECT_EQ(zt_stage_from_window(r.px, r.py, &x, &y), r.on_stage);
        EXPECT_FLOAT_EQ(x, r.want_x);
        EXPECT_FLOAT_EQ(y, r.want_y);
    }
    EXPECT_TRUE(zt_stage_from_window(0, 0, nullptr, nullptr));  // NULL outs are allowed
}

TEST_F(Stage, RenderLetterboxesTheStageInTheView) {
    struct row {
        const char* name;
        float view_w, view_h;
        bool bars;
        float x, y, w, h;  // the stage rectangle
    };
    // The height 361 leaves (361 - 360) / 2 = 0.5 above the stage, which moves the stage but draws
    // no bar; 362 leaves 1 and does.
    const row rows[] = {
        {"960x360: scale 1, bars left and right", 960, 360, true, 240, 0, 480, 360},
        {"960x720: scale 2, no bars", 960, 720, false, 0, 0, 960, 720},
        {"480x360: exact", 480, 360, false, 0, 0, 480, 360},
        {"480x361: half a pixel is no bar", 480, 361, false, 0, 0.5f, 480, 360},
        {"480x362: one pixel makes bars", 480, 362, true, 0, 1, 480, 360},
    };
    zt_stage_set_background(0, 255, 0);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Render appends to the list, so it is emptied before each row.
        list->count = 0;
        zt_stage_set_view_size(r.view_w, r.view_h);
        ASSERT_TRUE(zt_stage_render(list));
        int i = 0;
        // The bars are a single rectangle over the whole view, drawn first; the background then
        // covers the stage part and leaves only the edges visible.
        if (r.bars) {
            ASSERT_EQ(list->commands[i].kind, ZT_DRAW_RECT);
            expect_box(list->commands[i], 0, 0, r.view_w, r.view_h);
            EXPECT_FLOAT_EQ(list->commands[i].r, 0.12f);
            EXPECT_FLOAT_EQ(list->commands[i].b, 0.14f);
            i++;
        }
        // With no shapes, what follows the bars is exactly the background, the clip and its reset.
        ASSERT_EQ(list->count, i + 3);
        ASSERT_EQ(list->commands[i].kind, ZT_DRAW_RECT);
        expect_box(list->commands[i], r.x, r.y, r.w, r.h);
        expect_colour(list->commands[i], 0, 1, 0);
        ASSERT_EQ(list->commands[i + 1].kind, ZT_DRAW_SET_CLIP);
        expect_box(list->commands[i + 1], r.x, r.y, r.w, r.h);
        EXPECT_EQ(list->commands[i + 2].kind, ZT_DRAW_RESET_CLIP);
    }
    EXPECT_FALSE(zt_stage_render(nullptr));
}

TEST_F(Stage, RenderPlacesEachShapeKind) {
    zt_image* image = zt_image_new(10, 20, 4);
    ASSERT_NE(image, nullptr);
    zt_stage_set_pen_color(255, 0, 0);
    zt_stage_set_pen_size(3);
    ASSERT_TRUE(zt_stage_rect(0, 0, 100, 50));
    ASSERT_TRUE(zt_stage_circle(10, 20, 5));
    ASSERT_TRUE(zt_stage_line(-240, 180, 240, -180));
    ASSERT_TRUE(zt_stage_text("olá", 0, 0));
    ASSERT_TRUE(zt_stage_image_scaled(image, 0, 0, 2));
    ASSERT_TRUE(zt_stage_image_scaled(image, 100, 0, -1));  // a scale not above 0 is 1
    // The caller's reference goes before the first render, so from here on the two image shapes
    // keep the image alive.
    zt_image_release(image);

    struct row {
        const char* name;
        float view_w, view_h;
        float s, ox, oy;
    };
    // For 1000x720 the scale is min(2.083, 2) = 2, the stage is 960 wide and the offset is (1000 -
    // 960) / 2 = 20.
    const row rows[] = {{"scale 1", 480, 360, 1, 0, 0}, {"scale 2 with bars", 1000, 720, 2, 20, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        list->count = 0;
        zt_stage_set_view_size(r.view_w, r.view_h);
        ASSERT_TRUE(zt_stage_render(list));
        const float s = r.s, ox = r.ox, oy = r.oy;

        const zt_draw_command& rect = shape_command(0);
        ASSERT_EQ(rect.kind, ZT_DRAW_RECT);
        // A rectangle is given by its centre: for 100 x 50 at (0, 0) the left edge is 240 - 50 =
        // 190 and the top is 180 - 25 = 155, in units from the stage's top left corner.
        expect_box(rect, ox + s * 190, oy + s * 155, s * 100, s * 50);
        expect_colour(rect, 1, 0, 0);

        const zt_draw_command& circle = shape_command(1);
        ASSERT_EQ(circle.kind, ZT_DRAW_CIRCLE);
        EXPECT_FLOAT_EQ(circle.x, ox + s * 250);
        // The y axis flips, so 20 units up becomes 180 - 20 = 160 from the top.
        EXPECT_FLOAT_EQ(circle.y, oy + s * 160);
        EXPECT_FLOAT_EQ(circle.extra, s * 5);

        const zt_draw_command& line = shape_command(2);
        ASSERT_EQ(line.kind, ZT_DRAW_LINE);
        expect_box(line, ox, oy, ox + s * 480, oy + s * 360);
        EXPECT_FLOAT_EQ(line.extra, 3 * s);

        const zt_draw_command& text = shape_command(3);
        ASSERT_EQ(text.kind, ZT_DRAW_TEXT);
        EXPECT_FLOAT_EQ(text.x, ox + s * 240);
        // The text's y lies 0.36 of the font size below the stage point. At scale 2 the size is 28
        // and y is 360 + 10.08 = 370.08.
        EXPECT_FLOAT_EQ(text.y, oy + s * 180 + 0.36f * 14 * s);
        EXPECT_FLOAT_EQ(text.size, 14 * s);
        EXPECT_STREQ(text.payload.text, "olá");

        const zt_draw_command& scaled = shape_command(4);
        ASSERT_EQ(scaled.kind, ZT_DRAW_IMAGE);
        // Images are centred too: 10 x 20 at scale 2 is 20 x 40, so the corner lies 10 left of and
        // 20 above the centre.
        expect_box(scaled, ox + s * (240 - 10), oy + s * (180 - 20), s * 20, s * 40);
        EXPECT_EQ(scaled.image, stage().shapes[4].image);

        const zt_draw_command& plain = shape_command(5);
        ASSERT_EQ(plain.kind, ZT_DRAW_IMAGE);
        expect_box(plain, ox + s * (340 - 5), oy + s * (180 - 10), s * 10, s * 20);

        EXPECT_EQ(last().kind, ZT_DRAW_RESET_CLIP);
        // Background, clip and reset make 3, the shapes 6, and the bars one more when there is an
        // offset: 9 commands in the first row and 10 in the second.
        EXPECT_EQ(list->count, 3 + 6 + (r.ox > 0.5f ? 1 : 0));
    }
}

TEST_F(Stage, RenderStopsShapesSoTheClipResetAlwaysFits) {
    for (int i = 0; i < 300; i++) ASSERT_TRUE(zt_stage_circle(0, 0, 1));
    // Reset commands serve as filler because they differ from circles, so a circle at index 8189
    // can only come from a shape.
    for (int i = 0; i < 8000; i++) zt_draw_reset_clip(list);
    // Render still reports success although 300 - 188 = 112 circles were left out. The view is the
    // initial 480 x 360, which adds no bar command that would shift these counts.
    ASSERT_TRUE(zt_stage_render(list));
    // background 8001, clip 8002; shapes are added while the list holds at
    // most 8189 commands (188 of them), then the reset makes 8191.
    EXPECT_EQ(list->count, 8191);
    EXPECT_EQ(list->commands[8189].kind, ZT_DRAW_CIRCLE);
    EXPECT_EQ(last().kind, ZT_DRAW_RESET_CLIP);
}

TEST_F(Stage, ImageShapesFindTheirImageAndRefuseMissingOnes) {
    zt_image* cat = zt_image_new(2, 2, 3);
    ASSERT_EQ(zt_imagestore_put("gato.png", cat), 1);
    zt_image_release(cat);

    // The image was stored as gato.png and is found without the extension.
    EXPECT_TRUE(zt_stage_named_image("gato", 1, 2));
    EXPECT_TRUE(zt_stage_image_number(1, 3, 4));
    EXPECT_FALSE(zt_stage_named_image("cachorro", 0, 0));
    EXPECT_FALSE(zt_stage_named_image(nullptr, 0, 0));
    // Image numbers start at 1, so with one image stored both 0 and 2 are out of range.
    EXPECT_FALSE(zt_stage_image_number(0, 0, 0));
    EXPECT_FALSE(zt_stage_image_number(2, 0, 0));
    EXPECT_FALSE(zt_stage_image(nullptr, 0, 0));
    EXPECT_FALSE(zt_stage_image_scaled(nullptr, 0, 0, 2));

    // The six refused calls must not leave a half-made shape behind.
    ASSERT_EQ(stage().count, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(stage().shapes[i].kind, ZT_STAGE_SHAPE_IMAGE);
        EXPECT_EQ(stage().shapes[i].image, cat);
        EXPECT_FLOAT_EQ(stage().shapes[i].d, 1.0f);
    }
    EXPECT_FLOAT_EQ(stage().shapes[1].a, 3.0f);
}

TEST_F(Stage, AnImageShapeKeepsItsImageAliveUntilTheShapeGoes) {
    zt_image* image = zt_image_new(8, 4, 4);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(zt_imagestore_put("sprite", image), 1);
    ASSERT_TRUE(zt_stage_named_image("sprite", 0, 0));
    ASSERT_TRUE(zt_stage_image(image, 10, 10));
    EXPECT_EQ(zt_ref_count(image), 4);  // caller, store, two shapes

    // The script drops its value and the store forgets the name.
    zt_image_release(image);
    zt_imagestore_clear();
    EXPECT_EQ(zt_ref_count(image), 2);

    ASSERT_TRUE(zt_stage_render(list));
    const zt_draw_command& drawn = shape_command(0);
    ASSERT_EQ(drawn.kind, ZT_DRAW_IMAGE);
    EXPECT_EQ(drawn.image, image);
    EXPECT_FLOAT_EQ(drawn.w, 8.0f);  // read from the live image

    // Clearing releases the shapes' references; reset does too.
    zt_image_retain(image);
    zt_stage_clear();
    // The draw list still holds the command rendered above, yet the count is 1: commands point at
    // images without a reference of their own, so a list must be consumed before its shapes go.
    EXPECT_EQ(zt_ref_count(image), 1);
    ASSERT_TRUE(zt_stage_image(image, 0, 0));
    zt_stage_reset();
    EXPECT_EQ(zt_ref_count(image), 1);
    ASSERT_TRUE(zt_stage_image(image, 0, 0));  // released by the fixture's reset
    zt_image_release(image);
    EXPECT_EQ(zt_ref_count(image), 1);
}

}  // namespace
