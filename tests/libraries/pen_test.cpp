// The pen library: every block leaves its shape on the stage in stage units,
// point lists become polylines, and bad inputs name what is wrong.
#include <string>

#include "builtin_library_fixture.h"
#include "zt_image.h"
#include "zt_pen.h"
#include "zt_stage.h"

namespace {

// Fixture that runs pen blocks and then reads back the shapes they left. The stage and the image
// store are reached without a handle, so they are shared by every test in the program; both are
// emptied before and after each test so that no shape, pen setting or named image leaks into the
// next one.
class PenTest : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        zt_stage_reset();
        zt_imagestore_clear();
        add(zt_pen_descriptor());
    }
    void TearDown() override {
        zt_stage_reset();
        zt_imagestore_clear();
        BuiltinLibraryTest::TearDown();
    }

    // Looks the stage up again at each call, so a test sees it as it stands after its latest
    // run().
    static const zt_stage_state& stage() { return *zt_stage_get(); }
    // Does not compare i with the count; the tests assert stage().count first.
    static const zt_stage_shape& shape(int i) { return stage().shapes[i]; }
};

// Goes by the registered type alone and runs nothing. The flag is masked out because flags may
// hold other bits, and a null type stops the test before it is read.
TEST_F(PenTest, EveryTypeEndsTheSliceAndHasNoOutputs) {
    const char* names[] = {"Stage.Clear", "Stage.Background", "Stage.PenColor", "Stage.PenSize",
                           "Stage.Line",  "Stage.Rect",       "Stage.Circle",   "Stage.Text",
                           "Stage.Draw",  "Stage.ImageByName"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        zt_block_type* t = type(name);
        ASSERT_NE(t, nullptr);
        EXPECT_NE(t->flags & ZT_TYPE_ENDS_SLICE, 0);
        EXPECT_EQ(t->output_spec_count, 0);
    }
}

// Each shape keeps a copy of the pen as it was when the shape was drawn: the line stays red with
// size 1 after the pen changes, while the rectangle and the circle get the later colour and size
// 6. Colour inputs run from 0 to 255 and are stored from 0 to 1, so 255 becomes 1.
TEST_F(PenTest, ShapesTakeThePenOfTheirTime) {
    run(block("Stage.PenColor", {I(255), I(0), I(0)}));
    run(block("Stage.PenSize", {R(0.2)}));  // below 1 becomes 1
    // The two end points go into a, b, c and d in input order, so the text "50" ends up in d.
    run(block("Stage.Line", {I(-100), I(0), I(100), T("50")}));
    run(block("Stage.PenColor", {I(0), I(300), T("abc")}));
    run(block("Stage.PenSize", {I(6)}));
    run(block("Stage.Rect", {I(10), I(20), I(120), I(80)}));
    run(block("Stage.Circle", {I(-5), I(-6), I(50)}));
    ASSERT_EQ(stage().count, 3);

    EXPECT_EQ(shape(0).kind, ZT_STAGE_SHAPE_LINE);
    EXPECT_FLOAT_EQ(shape(0).a, -100);
    EXPECT_FLOAT_EQ(shape(0).d, 50);  // a numeric text reads as its number
    EXPECT_FLOAT_EQ(shape(0).pen_size, 1);
    EXPECT_FLOAT_EQ(shape(0).pen_r, 1);
    EXPECT_FLOAT_EQ(shape(0).pen_g, 0);

    EXPECT_EQ(shape(1).kind, ZT_STAGE_SHAPE_RECT);
    EXPECT_FLOAT_EQ(shape(1).a, 10);
    EXPECT_FLOAT_EQ(shape(1).b, 20);
    EXPECT_FLOAT_EQ(shape(1).c, 120);
    EXPECT_FLOAT_EQ(shape(1).d, 80);
    EXPECT_FLOAT_EQ(shape(1).pen_size, 6);
    EXPECT_FLOAT_EQ(shape(1).pen_r, 0);
    EXPECT_FLOAT_EQ(shape(1).pen_g, 1);  // 300 clamps
    EXPECT_FLOAT_EQ(shape(1).pen_b, 0);  // not numeric reads 0

    EXPECT_EQ(shape(2).kind, ZT_STAGE_SHAPE_CIRCLE);
    // A circle keeps its centre in a and b and its radius in c.
    EXPECT_FLOAT_EQ(shape(2).c, 50);

    run(block("Stage.Background", {I(0), I(0), I(255)}));
    EXPECT_FLOAT_EQ(stage().background_b, 1);
    // Clearing removes the shapes only; the background set just before must still be there.
    run(block("Stage.Clear"));
    EXPECT_EQ(stage().count, 0);
    EXPECT_FLOAT_EQ(stage().pen_size, 6);  // clearing keeps the pen
    EXPECT_FLOAT_EQ(stage().background_b, 1);
    EXPECT_EQ(error(), "");
}

// Numbers are written in their short form, so 1e20 gives "1e+20" rather than 21 digits. A JSON
// value or nada has no text form here, yet the block still adds a text shape, with an empty
// string.
TEST_F(PenTest, TextFormatsItsValue) {
    struct row {
        test_value value;
        const char* text;
    } rows[] = {
        {T("Olá!"), "Olá!"}, {I(-42), "-42"}, {R(2.5), "2.5"}, {R(1e20), "1e+20"}, {J("[1,2]"), ""}, {NADA(), ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        // Without this the shape of an earlier row would stay at index 0 and the count would grow
        // past 1.
        zt_stage_clear();
        run(block("Stage.Text", {r.value, I(-40), I(7)}));
        ASSERT_EQ(stage().count, 1);
        EXPECT_EQ(shape(0).kind, ZT_STAGE_SHAPE_TEXT);
        EXPECT_STREQ(shape(0).text, r.text);
        EXPECT_FLOAT_EQ(shape(0).a, -40);
        EXPECT_FLOAT_EQ(shape(0).b, 7);
    }
}

TEST_F(PenTest, LongTextIsCutAtACharacterBoundary) {
    // 94 ASCII bytes then "é" (2 bytes): 96 bytes, the limit 95 falls inside "é".
    std::string text(94, 'a');
    text += "é";
    run(block("Stage.Text", {T(text.c_str()), I(0), I(0)}));
    ASSERT_EQ(stage().count, 1);
    // The whole "é" is dropped, which leaves 94 bytes; filling the 95th would keep half a
    // character and break the UTF-8.
    EXPECT_EQ(std::string(shape(0).text), std::string(94, 'a'));
}

// The kind of the first input decides what is drawn: a text is looked up as an image name, a JSON
// list is read as points, and nada draws nothing without an error. Other kinds, an empty text and
// a JSON object get the message that asks for an image or a list.
TEST_F(PenTest, DrawByValueKind) {
    zt_image* image = zt_image_new(4, 4, 4);
    ASSERT_NE(image, nullptr);
    ASSERT_GT(zt_imagestore_put("gato.png", image), 0);

    struct row {
        const char* name;
        test_value value;
        test_value scale;
        int kind;  // the one shape expected, -1 none
        float d;   // the image scale
        const char* error;
    } rows[] = {
        {"nada", NADA(), I(1), -1, 0, ""},
        {"named image", T("gato.png"), I(3), ZT_STAGE_SHAPE_IMAGE, 1, ""},
        {"unknown name", T("cao.png"), I(1), -1, 0, "imagem 'cao.png' nao encontrada"},
        {"empty text", T(""), I(1), -1, 0, "desenhe: encaixe uma imagem ou uma lista de pontos"},
        {"json object", J("{\"a\":1}"), I(1), -1, 0, "desenhe: encaixe uma imagem ou uma lista de pontos"},
        {"number", I(5), I(1), -1, 0, "desenhe: encaixe uma imagem ou uma lista de pontos"},
        {"one point is a dot", J("[[3,4]]"), I(1), ZT_STAGE_SHAPE_CIRCLE, 0, ""},
        {"empty list", J("[]"), I(1), -1, 0, ""},
        {"not a pair", J("[[0,0], 5]"), I(1), -1, 0, "desenhe: a lista precisa ter pontos [x, y]"},
        {"short pair", J("[[1]]"), I(1), -1, 0, "desenhe: a lista precisa ter pontos [x, y]"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_stage_clear();
        // Rows that expect no error would otherwise see the message of the row before.
        clear_error();
        run(block("Stage.Draw", {r.value, I(5), I(5), r.scale}));
        EXPECT_EQ(error(), r.error);
        // Covers both the rows that fail with a message and those that draw nothing in silence,
        // nada and the empty list.
        if (r.kind < 0) {
            EXPECT_EQ(stage().count, 0);
            continue;
        }
        ASSERT_EQ(stage().count, 1);
        EXPECT_EQ(shape(0).kind, r.kind);
        // The point [3,4] is moved by the block's place (5,5), which gives a dot centred on (8,9)
        // with radius 1.
        if (r.kind == ZT_STAGE_SHAPE_CIRCLE) {
            EXPECT_FLOAT_EQ(shape(0).a, 8);
            EXPECT_FLOAT_EQ(shape(0).b, 9);
            EXPECT_FLOAT_EQ(shape(0).c, 1);
        } else {
            EXPECT_FLOAT_EQ(shape(0).a, 5);
            EXPECT_FLOAT_EQ(shape(0).d, r.d);  // a name ignores the scale
        }
    }
    zt_image_release(image);
}

// Runs one block three times and changes only its scale input, so the three shapes differ in d
// alone.
TEST_F(PenTest, DrawAnImageValueScales) {
    zt_image* image = zt_image_new(2, 2, 4);
    ASSERT_NE(image, nullptr);
    zt_value value = zt_value_from_image(image);  // its own reference
    zt_image_release(image);
    // NADA only holds the place of input 0 until the image value is set; the scale, input 3, is
    // set before each run.
    zt_block* b = block("Stage.Draw", {NADA(), I(-10), I(20)});
    zt_block_set_input_default(b, 0, &value);
    // The test has now given up both of its references, so the runs draw the image that the
    // block's input holds.
    zt_value_destroy(&value);
    set_input(b, 3, I(0));  // 0 or below is taken as 1
    run(b);
    set_input(b, 3, T("x"));  // not numeric: 1
    run(b);
    set_input(b, 3, R(2.5));
    run(b);
    ASSERT_EQ(stage().count, 3);
    EXPECT_FLOAT_EQ(shape(0).d, 1);
    EXPECT_FLOAT_EQ(shape(1).d, 1);
    EXPECT_FLOAT_EQ(shape(2).d, 2.5f);
    EXPECT_FLOAT_EQ(shape(2).a, -10);
    EXPECT_FLOAT_EQ(shape(2).b, 20);
    EXPECT_EQ(error(), "");
}

// A list of n points gives n - 1 lines, each starting where the last one ended, with the block's
// place added to both ends.
TEST_F(PenTest, PointListIsAPolylineOffsetByItsPlace) {
    run(block("Stage.Draw", {J("[[0,0],[10,0],[10,10]]"), I(5), I(5), I(1)}));
    ASSERT_EQ(stage().count, 2);
    // (0,0), (10,0) and (10,10) moved by (5,5) become (5,5), (15,5) and (15,15), joined by two
    // lines.
    const float expected[2][4] = {{5, 5, 15, 5}, {15, 5, 15, 15}};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shape(i).kind, ZT_STAGE_SHAPE_LINE);
        EXPECT_FLOAT_EQ(shape(i).a, expected[i][0]);
        EXPECT_FLOAT_EQ(shape(i).b, expected[i][1]);
        EXPECT_FLOAT_EQ(shape(i).c, expected[i][2]);
        EXPECT_FLOAT_EQ(shape(i).d, expected[i][3]);
    }

    // Booleans read 1 or 0, other nodes 0; lines before a bad item stay.
    zt_stage_clear();
    // [true,"a"] reads as (1,0) and [2,null,9] as (2,0), its third element ignored; with [1,1]
    // that makes two lines before the 7 stops the drawing.
    run(block("Stage.Draw", {J("[[true,\"a\"],[2,null,9],[1,1],7]"), I(0), I(0), I(1)}));
    EXPECT_EQ(error(), "desenhe: a lista precisa ter pontos [x, y]");
    ASSERT_EQ(stage().count, 2);
    EXPECT_FLOAT_EQ(shape(0).a, 1);
    EXPECT_FLOAT_EQ(shape(0).b, 0);
    EXPECT_FLOAT_EQ(shape(0).c, 2);
    EXPECT_FLOAT_EQ(shape(0).d, 0);
}

TEST_F(PenTest, ImageByName) {
    zt_image* image = zt_image_new(3, 3, 4);
    ASSERT_NE(image, nullptr);
    ASSERT_GT(zt_imagestore_put("sol", image), 0);
    // The test's reference goes before the drawing, so the block finds the image through the one
    // the store keeps.
    zt_image_release(image);

    run(block("Stage.ImageByName", {T("sol"), I(12), I(-3)}));
    ASSERT_EQ(stage().count, 1);
    EXPECT_EQ(shape(0).kind, ZT_STAGE_SHAPE_IMAGE);
    EXPECT_FLOAT_EQ(shape(0).a, 12);
    EXPECT_FLOAT_EQ(shape(0).b, -3);
    EXPECT_FLOAT_EQ(shape(0).d, 1);
    EXPECT_EQ(error(), "");

    run(block("Stage.ImageByName", {T("lua"), I(0), I(0)}));
    EXPECT_EQ(error(), "imagem 'lua' nao encontrada");
    clear_error();
    // Unlike Stage.Text, which writes -42 as "-42", this block does not turn a number into a name.
    run(block("Stage.ImageByName", {I(1), I(0), I(0)}));  // not a text: the empty name
    EXPECT_EQ(error(), "imagem '' nao encontrada");
    // Neither failed lookup added a shape; the one left is the "sol" drawn first.
    EXPECT_EQ(stage().count, 1);
}

TEST_F(PenTest, AFullStageDropsShapesSilently) {
    // Fills the stage by direct calls, each of which must succeed, so that the blocks below start
    // with no room left.
    for (int i = 0; i < ZT_STAGE_SHAPES_MAX; i++) ASSERT_TRUE(zt_stage_circle(0, 0, 1));
    // Three points would need two lines; both are dropped, like the single line after them, and no
    // error is set.
    run(block("Stage.Draw", {J("[[0,0],[1,1],[2,2]]"), I(0), I(0), I(1)}));
    run(block("Stage.Line", {I(0), I(0), I(1), I(1)}));
    EXPECT_EQ(stage().count, ZT_STAGE_SHAPES_MAX);
    EXPECT_EQ(error(), "");
}

}  // namespace
