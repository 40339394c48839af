// Vector drawings: the refcounted object, its appenders, the renderer and the
// vector block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "zt_draw_list.h"
#include "zt_runtime.h"
#include "zt_vector_drawing.h"

namespace {

// Owns one reference to a drawing for the length of a test.
struct drawing_ref {
    // May be null, as when making the drawing failed; releasing null does nothing.
    zt_drawing* drawing;
    explicit drawing_ref(zt_drawing* d) : drawing(d) {}
    ~drawing_ref() { zt_drawing_release(drawing); }
    // A copy would release the same reference a second time.
    drawing_ref(const drawing_ref&) = delete;
    drawing_ref& operator=(const drawing_ref&) = delete;
    zt_drawing* get() const { return drawing; }
};

// The temporary value takes its own reference and gives it back when destroyed, so the caller's
// reference count is unchanged afterwards.
std::string formatted(zt_drawing* drawing) {
    zt_value value = zt_value_from_drawing(drawing);
    char* text = zt_value_to_text(&value);
    std::string s = text != nullptr ? text : "";
    std::free(text);
    zt_value_destroy(&value);
    return s;
}

TEST(Drawing, NewIsEmptyWithOneReference) {
    drawing_ref drawing(zt_drawing_new());
    ASSERT_NE(drawing.get(), nullptr);
    EXPECT_EQ(drawing.get()->count, 0);
    EXPECT_EQ(drawing.get()->capacity, ZT_DRAWING_FIRST_CAPACITY);
    EXPECT_EQ(zt_ref_count(drawing.get()), 1);
    EXPECT_STREQ(drawing.get()->cls->name, "desenho vetorial");
}

TEST(Drawing, EachAppenderStoresItsKindAndZeroesUnusedParameters) {
    struct row {
        const char* name;
        // A std::function lets appenders that take only the drawing stand in the table as they
        // are, while lambdas supply the arguments of the others.
        std::function<bool(zt_drawing*)> append;
        zt_drawing_command want;
    };
    const row rows[] = {
        {"begin path", zt_drawing_begin_path, {ZT_VCMD_BEGIN_PATH, {0, 0, 0, 0, 0}}},
        {"move to", [](zt_drawing* d) { return zt_drawing_move_to(d, 1, 2); }, {ZT_VCMD_MOVE_TO, {1, 2, 0, 0, 0}}},
        {"line to", [](zt_drawing* d) { return zt_drawing_line_to(d, 3, 4); }, {ZT_VCMD_LINE_TO, {3, 4, 0, 0, 0}}},
        {"close path", zt_drawing_close_path, {ZT_VCMD_CLOSE_PATH, {0, 0, 0, 0, 0}}},
        {"stroke", [](zt_drawing* d) { return zt_drawing_stroke(d, .1f, .2f, .3f, .4f, 5); },
         {ZT_VCMD_STROKE, {.1f, .2f, .3f, .4f, 5}}},
        {"set colour", [](zt_drawing* d) { return zt_drawing_set_color(d, .1f, .2f, .3f, .4f); },
         {ZT_VCMD_SET_COLOR, {.1f, .2f, .3f, .4f, 0}}},
        {"rect", [](zt_drawing* d) { return zt_drawing_rect(d, 1, 2, 3, 4); }, {ZT_VCMD_RECT, {1, 2, 3, 4, 0}}},
        {"circle", [](zt_drawing* d) { return zt_drawing_circle(d, 1, 2, 3); }, {ZT_VCMD_CIRCLE, {1, 2, 3, 0, 0}}},
        {"raw push", [](zt_drawing* d) { return zt_drawing_push(d, 42, 1, 2, 3, 4, 5); }, {42, {1, 2, 3, 4, 5}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        drawing_ref drawing(zt_drawing_new());
        ASSERT_TRUE(r.append(drawing.get()));
        ASSERT_EQ(drawing.get()->count, 1);
        const zt_drawing_command& c = drawing.get()->commands[0];
        EXPECT_EQ(c.kind, r.want.kind);
        // Exact comparison is right here, since the same float literals are stored without any
        // arithmetic. The array index starts at 0 while the message counts the parameters from p1.
        for (int i = 0; i < 5; i++) EXPECT_EQ(c.p[i], r.want.p[i]) << "p" << i + 1;
        // The appenders must refuse a null drawing and report it instead of dereferencing it.
        EXPECT_FALSE(r.append(nullptr));
    }
}

TEST(Drawing, GrowsByDoublingAndKeepsTheOrder) {
    drawing_ref drawing(zt_drawing_new());
    // The 17th command no longer fits in 16 places, so the storage doubles to 32; the 33rd doubles
    // it again to 64. The index kept as x shows afterwards that no command was lost or moved out
    // of order.
    for (int i = 0; i < 17; i++) ASSERT_TRUE(zt_drawing_move_to(drawing.get(), static_cast<float>(i), 0));
    EXPECT_EQ(drawing.get()->capacity, 32);
    for (int i = 17; i < 33; i++) ASSERT_TRUE(zt_drawing_move_to(drawing.get(), static_cast<float>(i), 0));
    EXPECT_EQ(drawing.get()->capacity, 64);
    ASSERT_EQ(drawing.get()->count, 33);
    for (int i = 0; i < 33; i++) EXPECT_EQ(drawing.get()->commands[i].p[0], static_cast<float>(i)) << i;
}

TEST(Drawing, CopyIsIndependent) {
    drawing_ref original(zt_drawing_new());
    for (int i = 0; i < 20; i++) zt_drawing_line_to(original.get(), static_cast<float>(i), 1);
    drawing_ref copy(zt_drawing_copy(original.get()));
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(zt_ref_count(copy.get()), 1);
    ASSERT_EQ(copy.get()->count, 20);
    for (int i = 0; i < 20; i++) EXPECT_EQ(copy.get()->commands[i].p[0], static_cast<float>(i)) << i;

    // Appending to either side, past the copy's capacity, leaves the other alone.
    for (int i = 0; i < 30; i++) ASSERT_TRUE(zt_drawing_circle(copy.get(), 0, 0, 1));
    zt_drawing_rect(original.get(), 1, 1, 1, 1);
    EXPECT_EQ(original.get()->count, 21);
    EXPECT_EQ(copy.get()->count, 50);
    EXPECT_EQ(copy.get()->commands[20].kind, ZT_VCMD_CIRCLE);
    EXPECT_EQ(original.get()->commands[20].kind, ZT_VCMD_RECT);

    // Copying a drawing without commands must still give one that can be appended to.
    drawing_ref empty(zt_drawing_new());
    drawing_ref empty_copy(zt_drawing_copy(empty.get()));
    ASSERT_NE(empty_copy.get(), nullptr);
    EXPECT_EQ(empty_copy.get()->count, 0);
    EXPECT_TRUE(zt_drawing_begin_path(empty_copy.get()));
    EXPECT_EQ(zt_drawing_copy(nullptr), nullptr);
}

TEST(Drawing, LastReleaseDestroys) {
    zt_drawing* drawing = zt_drawing_new();
    // Every retain needs its own release: the count goes to 2, back to 1, and the second release
    // ends the drawing's life. After that the pointer must not be used.
    zt_drawing_retain(drawing);
    EXPECT_EQ(zt_ref_count(drawing), 2);
    zt_drawing_release(drawing);
    EXPECT_EQ(zt_ref_count(drawing), 1);
    zt_drawing_release(drawing);  // freed here; the sanitizer reports a leak otherwise
    zt_drawing_retain(nullptr);
    zt_drawing_release(nullptr);
}

TEST(Drawing, ValueFormatsTheCountAndIsTrueWithCommands) {
    drawing_ref drawing(zt_drawing_new());
    zt_value value = zt_value_from_drawing(drawing.get());
    // The count is put into the text without adapting the noun, so one command also reads
    // "comandos".
    EXPECT_EQ(formatted(drawing.get()), "[desenho com 0 comandos]");
    EXPECT_FALSE(zt_value_truthy(&value));
    zt_drawing_move_to(drawing.get(), 1, 1);
    EXPECT_EQ(formatted(drawing.get()), "[desenho com 1 comandos]");
    // The value refers to the drawing itself and not to a snapshot, so the command added after the
    // value was made already changes its truth.
    EXPECT_TRUE(zt_value_truthy(&value));
    // The pointer returned is borrowed: no reference is added, which is why the count is back at 1
    // once the value is destroyed.
    EXPECT_EQ(zt_value_as_drawing(&value), drawing.get());
    zt_value_destroy(&value);
    EXPECT_EQ(zt_ref_count(drawing.get()), 1);
}

// ---------------------------------------------------------------------------
// Rendering into a draw list

class DrawingRender : public ::testing::Test {
protected:
    void SetUp() override {
        list = zt_draw_list_acquire();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // `list` without checking it.
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override { zt_draw_list_release(list); }

    zt_draw_list* list = nullptr;
};

// For a line, `w` and `h` hold the end point, not a width and height, and `extra` is the
// thickness, which is 1 for every line expected here.
void expect_line(const zt_draw_command& c, float x1, float y1, float x2, float y2) {
    EXPECT_EQ(c.kind, ZT_DRAW_LINE);
    EXPECT_FLOAT_EQ(c.x, x1);
    EXPECT_FLOAT_EQ(c.y, y1);
    EXPECT_FLOAT_EQ(c.w, x2);
    EXPECT_FLOAT_EQ(c.h, y2);
    EXPECT_FLOAT_EQ(c.extra, 1.0f);
}

void expect_colour(const zt_draw_command& c, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(c.r, r);
    EXPECT_FLOAT_EQ(c.g, g);
    EXPECT_FLOAT_EQ(c.b, b);
    EXPECT_FLOAT_EQ(c.a, a);
}

TEST_F(DrawingRender, ClosedTriangleDrawsThreeLinesBackToTheStart) {
    drawing_ref drawing(zt_drawing_new());
    zt_drawing_begin_path(drawing.get());
    zt_drawing_move_to(drawing.get(), 0, 0);
    zt_drawing_line_to(drawing.get(), 10, 0);
    zt_drawing_line_to(drawing.get(), 10, 10);
    // Closing adds the third side, from the pen at (10, 10) back to (0, 0). Beginning the path and
    // moving draw nothing, so five commands give three lines.
    zt_drawing_close_path(drawing.get());
    ASSERT_TRUE(zt_drawing_render(list, drawing.get()));
    ASSERT_EQ(list->count, 3);
    expect_line(list->commands[0], 0, 0, 10, 0);
    expect_line(list->commands[1], 10, 0, 10, 10);
    expect_line(list->commands[2], 10, 10, 0, 0);
    for (int i = 0; i < 3; i++) expect_colour(list->commands[i], 1, 1, 1, 1);  // white to start
}

TEST_F(DrawingRender, SubPathsStartAtTheirMoveAndThePenStartsAtTheOrigin) {
    drawing_ref drawing(zt_drawing_new());
    zt_drawing_line_to(drawing.get(), 5, 5);  // from (0, 0)
    zt_drawing_close_path(drawing.get());     // back to (0, 0)
    zt_drawing_move_to(drawing.get(), 20, 20);
    zt_drawing_line_to(drawing.get(), 30, 20);
    zt_drawing_close_path(drawing.get());
    // Closing left the pen at (20, 20), the point of the last move, so this line starts there and
    // not at (30, 20).
    zt_drawing_line_to(drawing.get(), 40, 40);  // the pen is back at the sub-path start
    ASSERT_TRUE(zt_drawing_render(list, drawing.get()));
    ASSERT_EQ(list->count, 5);
    expect_line(list->commands[0], 0, 0, 5, 5);
    expect_line(list->commands[1], 5, 5, 0, 0);
    expect_line(list->commands[2], 20, 20, 30, 20);
    expect_line(list->commands[3], 30, 20, 20, 20);
    expect_line(list->commands[4], 20, 20, 40, 40);
}

TEST_F(DrawingRender, ColourCommandsColourWhatFollows) {
    drawing_ref drawing(zt_drawing_new());
    zt_drawing_rect(drawing.get(), 1, 2, 3, 4);
    zt_drawing_set_color(drawing.get(), 1, 0, 0, 0.5f);
    zt_drawing_circle(drawing.get(), 5, 6, 7);
    // A stroke draws nothing by itself. It sets the colour for what follows, here blue, and its
    // width of 9 does not reach the line, which keeps a thickness of 1.
    zt_drawing_stroke(drawing.get(), 0, 0, 1, 1, 9);
    zt_drawing_line_to(drawing.get(), 1, 1);
    zt_drawing_push(drawing.get(), 99, 1, 1, 1, 1, 1);  // unknown kinds draw nothing
    ASSERT_TRUE(zt_drawing_render(list, drawing.get()));
    // Six commands give three shapes: the two colour changes and the unknown kind add nothing to
    // the list.
    ASSERT_EQ(list->count, 3);

    const zt_draw_command& rect = list->commands[0];
    EXPECT_EQ(rect.kind, ZT_DRAW_RECT);
    EXPECT_FLOAT_EQ(rect.x, 1);
    EXPECT_FLOAT_EQ(rect.h, 4);
    // The rectangle came before any colour command, so it keeps the starting white; later colours
    // do not reach back.
    expect_colour(rect, 1, 1, 1, 1);

    const zt_draw_command& circle = list->commands[1];
    EXPECT_EQ(circle.kind, ZT_DRAW_CIRCLE);
    EXPECT_FLOAT_EQ(circle.x, 5);
    EXPECT_FLOAT_EQ(circle.y, 6);
    // The radius travels in `extra`, the same field that holds the thickness of a line.
    EXPECT_FLOAT_EQ(circle.extra, 7);
    expect_colour(circle, 1, 0, 0, 0.5f);

    expect_line(list->commands[2], 0, 0, 1, 1);  // the stroke width is not used
    expect_colour(list->commands[2], 0, 0, 1, 1);
}

TEST_F(DrawingRender, NullListOrDrawingDrawsNothing) {
    drawing_ref drawing(zt_drawing_new());
    zt_drawing_rect(drawing.get(), 1, 2, 3, 4);
    EXPECT_FALSE(zt_drawing_render(nullptr, drawing.get()));
    EXPECT_FALSE(zt_drawing_render(list, nullptr));
    // A refused call must leave the list untouched as well as return false.
    EXPECT_EQ(list->count, 0);
}

// ---------------------------------------------------------------------------
// The vector block

class VectorBlock : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(zt_runtime_create(&context, nullptr)); }
    // Destroying the context also destroys the blocks still in it, so tests need to destroy only
    // the blocks whose release they want to observe.
    void TearDown() override { zt_runtime_destroy(&context); }

    static std::string described(zt_block* block) {
        char text[64];
        zt_block_describe(block, text, sizeof text);
        return text;
    }

    zt_runtime_context* context = nullptr;
};

TEST_F(VectorBlock, NewHoldsAnEmptyDrawingAndEvaluatesToIt) {
    zt_block* block = zt_drawing_block_new(context);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->kind, ZT_KIND_VECTOR);
    EXPECT_EQ(block->input_count, 0);
    EXPECT_EQ(block->output_count, 1);
    // The block lends its drawing without adding a reference, so the count of 1 is the block's own
    // and the test must not release it.
    zt_drawing* drawing = zt_drawing_block_get(block);
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(drawing->count, 0);
    EXPECT_EQ(zt_ref_count(drawing), 1);
    EXPECT_EQ(described(block), "[Vector 0 cmds]");

    zt_block_evaluate(block, context);
    EXPECT_EQ(block->dirty, 0);
    EXPECT_EQ(zt_value_as_drawing(&block->outputs[0]), drawing);
    EXPECT_EQ(zt_ref_count(drawing), 2);  // the output holds its own reference
    // Evaluating again puts a new value in the output. If the old one were not released, the count
    // would climb to 3.
    zt_block_evaluate(block, context);
    EXPECT_EQ(zt_ref_count(drawing), 2);  // the old output value was released
    zt_block_destroy(block, context);
}

TEST_F(VectorBlock, SetSwapsTheHeldDrawingAndMarksTheBlockDirty) {
    zt_block* block = zt_drawing_block_new(context);
    zt_drawing* first = zt_drawing_block_get(block);
    // This extra reference keeps the first drawing alive after the block drops it, so that its
    // count can still be read.
    zt_drawing_retain(first);
    zt_block_evaluate(block, context);
    // Clearing the output removes the reference that evaluating added. The count of `first` goes
    // 1, 2 with the retain, 3 with the evaluation and 2 here, so the swap below must bring it to
    // exactly 1.
    zt_block_set_output(block, 0, zt_value{});

    drawing_ref second(zt_drawing_new());
    zt_drawing_move_to(second.get(), 1, 1);
    zt_drawing_line_to(second.get(), 2, 2);
    ASSERT_TRUE(zt_drawing_block_set(block, second.get()));
    EXPECT_EQ(block->dirty, 1);
    EXPECT_EQ(zt_drawing_block_get(block), second.get());
    // One reference belongs to the test and one to the block: the block takes its own and leaves
    // the caller's alone.
    EXPECT_EQ(zt_ref_count(second.get()), 2);
    EXPECT_EQ(zt_ref_count(first), 1);  // the block let go of it
    zt_drawing_release(first);
    EXPECT_EQ(described(block), "[Vector 2 cmds]");

    ASSERT_TRUE(zt_drawing_block_set(block, second.get()));  // the held drawing again
    // Setting the drawing already held must neither add a reference nor lose one.
    EXPECT_EQ(zt_ref_count(second.get()), 2);
    EXPECT_FALSE(zt_drawing_block_set(block, nullptr));
    // A refused null leaves the block with the drawing it had.
    EXPECT_EQ(zt_drawing_block_get(block), second.get());

    // A block of another kind holds no drawing, so setting one fails and getting one gives null.
    // This block is left for the context to destroy.
    zt_block* other = zt_int_const_new(context, 3);
    EXPECT_FALSE(zt_drawing_block_set(other, second.get()));
    EXPECT_EQ(zt_drawing_block_get(other), nullptr);
    EXPECT_FALSE(zt_drawing_block_set(nullptr, second.get()));

    zt_block_destroy(block, context);
    // Destroying the block gave back its reference, leaving only the test's.
    EXPECT_EQ(zt_ref_count(second.get()), 1);
}

TEST_F(VectorBlock, CloneHoldsAnIndependentCopy) {
    zt_block* block = zt_drawing_block_new(context);
    zt_drawing_rect(zt_drawing_block_get(block), 0, 0, 1, 1);
    zt_block* clone = zt_block_clone(block, context);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->kind, ZT_KIND_VECTOR);
    zt_drawing* copy = zt_drawing_block_get(clone);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, zt_drawing_block_get(block));
    // The clone copies the commands into a new drawing instead of sharing the old one, so the new
    // drawing has a single holder.
    EXPECT_EQ(zt_ref_count(copy), 1);
    EXPECT_EQ(described(clone), "[Vector 1 cmds]");
    // Appending through the borrowed pointer changes the clone's own drawing at once: its
    // description goes to 2 commands while the original stays at 1.
    zt_drawing_circle(copy, 0, 0, 1);
    EXPECT_EQ(zt_drawing_block_get(block)->count, 1);
    EXPECT_EQ(described(clone), "[Vector 2 cmds]");
    zt_block_destroy(clone, context);
    // `block` is destroyed with the context: its drawing must not leak.
}

}  // namespace
