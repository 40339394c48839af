// Edits made by hand on a running loop, through the editor's own input
// handling (drags, the Delete key, typing into an input), reach the loop at
// its next pass, with the expression compiler on and off.
#include "live_edit.h"
#include "pointer_fixture.h"

namespace pointertest {
namespace {

using livetest::number;

constexpr int ENTER = 2;
constexpr int BACKSPACE = 3;
constexpr int DELETE = 4;
constexpr int END = 12;
constexpr int F5 = 17;

class LivePointer : public Pointer, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        use_compiler(GetParam());
        Pointer::SetUp();
        // A frame's slice ends at its first read of the clock: a pass or a few.
        vmtest::clock_step() = 20;
    }
    void TearDown() override {
        Pointer::TearDown();
        use_compiler(true);
    }
    void register_libraries() override {
        Pointer::register_libraries();
        register_script_libraries();
    }

    void frames(int count) {
        for (int i = 0; i < count; i++) frame();
    }
    void type_text(const char* text) {
        zt_block_set_output(input, ZT_IN_TEXT, zt_value_text(text));
        frame();
        zt_block_set_output(input, ZT_IN_TEXT, zt_value_text(""));
    }

    // when flag: set m to 0; forever { change m by 1; change m2 by 1 }, started with F5.
    void start_counting() {
        first = make("Variables.Change", {"m", "1"});
        second = make("Variables.Change", {"m2", "1"});
        chain({first, second});
        forever = make("Control.Forever");
        mouth(forever, 0, first);
        flag_script({make("Variables.Set", {"m", "0"}), forever}, 60);
        frame();
        key(F5);
        ASSERT_TRUE(editor->vm_running);
        frames(3);
        ASSERT_GT(number("m"), 0);
    }

    int first = -1;
    int second = -1;
    int forever = -1;
};

TEST_P(LivePointer, DraggingBlocksOutOfTheLoopTakesThemOutOfTheRun) {
    start_counting();
    const float x = bx(first);
    const float y = by(first);
    press(x, y);
    move(x + 30, y + 10);
    move(x + 200, y + 250);
    const double m = number("m");
    const double m2 = number("m2");
    frames(2);  // held by the pointer: not in the loop
    release(x + 200, y + 250);
    EXPECT_EQ(at(forever).mouths[0], -1);
    frames(3);
    EXPECT_TRUE(editor->vm_running);
    EXPECT_EQ(number("m"), m);
    EXPECT_EQ(number("m2"), m2);
}

TEST_P(LivePointer, TheDeleteKeyTakesOneBlockOutOfTheLoop) {
    start_counting();
    move(bx(first), by(first));
    key(DELETE);
    ASSERT_FALSE(at(first).in_use);
    const double m = number("m");
    const double m2 = number("m2");
    frames(3);
    EXPECT_EQ(number("m"), m);
    EXPECT_GT(number("m2"), m2);
}

TEST_P(LivePointer, TypingIntoAnInputOfTheLoopChangesItsStep) {
    start_counting();
    const zt_eblock& block = at(second);
    click(sx(block.layout_x + block.input_x[1] + block.input_w[1] - 2),
          sy(block.layout_y + block.input_y[1] + block.input_h[1] / 2));
    ASSERT_EQ(editor->editing_block, second);
    key(END);
    for (int i = 0; i < 3; i++) key(BACKSPACE);
    type_text("5");
    key(ENTER);
    ASSERT_STREQ(at(second).input_texts[1], "5");
    const double m = number("m");
    const double m2 = number("m2");
    frames(3);
    ASSERT_GT(number("m"), m);
    EXPECT_EQ(number("m2") - m2, 5 * (number("m") - m));
}

INSTANTIATE_TEST_SUITE_P(Compiler, LivePointer, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace pointertest
