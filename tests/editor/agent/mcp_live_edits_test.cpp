// Agent edits reach the script that runs: deleting, moving out, adding into
// and retyping an input of a running loop change what it does at its next
// pass, with the expression compiler on and off; and running one stack
// leaves the others running.
#include <cstdint>
#include <cstdlib>

#include "agent_fixture.h"
#include "../live_edit.h"

namespace {

using livetest::number;
using nlohmann::json;

// One editor with the standard libraries, the compiler on or off (the parameter).
class LiveEdits : public agenttest::Editor, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            unsetenv("ZENTRO_NO_JIT");
        } else {
            setenv("ZENTRO_NO_JIT", "1", 1);
        }
        agenttest::Editor::SetUp();
        // Every read of the clock moves it past the slice budget: a frame runs a pass or two.
        zt_vm_set_clock(+[]() -> uint32_t {
            static uint32_t now = 0;
            return now += 50;
        });
    }

    void TearDown() override {
        agenttest::Editor::TearDown();
        unsetenv("ZENTRO_NO_JIT");
        zt_vm_set_clock(nullptr);
    }

    // Frames go by: each runs one VM slice, as the editor's frame does.
    void frames(int count) {
        for (int i = 0; i < count && editor->vm_running; i++) zt_vm_schedule(editor);
    }

    // set m, m2 to 0; forever { change m by 1; change m2 by 1 }, running. Answers the first change.
    int start_counting() {
        int set = add({{"type", "Variables.Set"}, {"inputs", {"m", 0}}});
        int set2 = add({{"type", "Variables.Set"}, {"inputs", {"m2", 0}}, {"below", set}});
        forever = add({{"type", "Control.Forever"}, {"below", set2}});
        int first = add({{"type", "Variables.Change"}, {"inputs", {"m", 1}}, {"into", forever}, {"mouth", 0}});
        second = add({{"type", "Variables.Change"}, {"inputs", {"m2", 1}}, {"below", first}});
        top = set;
        ok("run", {{"stack", set}});
        EXPECT_TRUE(editor->vm_running);
        frames(3);
        EXPECT_GT(number("m"), 0);
        return first;
    }

    int top = -1;
    int forever = -1;
    int second = -1;
};

TEST_P(LiveEdits, DeletingABlockOfTheLoopStopsItsWork) {
    int first = start_counting();
    ok("delete_block", {{"block", first}});
    const double m = number("m");
    const double m2 = number("m2");
    frames(5);
    EXPECT_TRUE(editor->vm_running);
    EXPECT_EQ(number("m"), m) << "the deleted change still runs";
    EXPECT_GT(number("m2"), m2) << "the change that stayed no longer runs";
}

TEST_P(LiveEdits, MovingABlockOutOfTheLoopStopsItsWork) {
    int first = start_counting();
    // The first change with the one below it leave the loop as a loose stack.
    ok("move_block", {{"block", first}, {"x", 400}, {"y", 400}});
    const double m = number("m");
    const double m2 = number("m2");
    frames(5);
    EXPECT_EQ(number("m"), m);
    EXPECT_EQ(number("m2"), m2);
    // Back into the loop: it counts again.
    ok("move_block", {{"block", first}, {"into", forever}, {"mouth", 0}});
    frames(5);
    EXPECT_GT(number("m"), m);
    EXPECT_GT(number("m2"), m2);
}

TEST_P(LiveEdits, ChangingAnInputTakesEffectAtOnce) {
    int first = start_counting();
    ok("set_inputs", {{"block", first}, {"inputs", {{"valor", 0.5}}}});
    ok("set_inputs", {{"block", second}, {"inputs", {{"valor", 2}}}});
    const double m = number("m");
    const double m2 = number("m2");
    frames(3);
    // Every pass since the edits added 0.5 to m and 2 to m2.
    ASSERT_GT(number("m"), m);
    EXPECT_EQ((number("m2") - m2), 4 * (number("m") - m));
}

TEST_P(LiveEdits, ABlockAddedIntoTheLoopRunsAtItsNextPass) {
    start_counting();
    add({{"type", "Variables.Change"}, {"inputs", {"k", 1}}, {"below", second}});
    double m = number("m");
    frames(3);
    EXPECT_GT(number("k"), 0);
    EXPECT_EQ(number("k"), number("m") - m) << "the added block missed passes";
    // At the mouth's start too.
    add({{"type", "Variables.Change"}, {"inputs", {"j", 1}}, {"into", forever}, {"mouth", 0}});
    m = number("m");
    frames(3);
    EXPECT_GT(number("j"), 0);
    EXPECT_EQ(number("j"), number("m") - m);
}

TEST_P(LiveEdits, DeletingTheFirstBlockLeavesTheRestRunning) {
    start_counting();
    ok("delete_block", {{"block", top}});  // the block below takes its place
    const double m = number("m");
    frames(3);
    EXPECT_TRUE(editor->vm_running);
    EXPECT_GT(number("m"), m);
    // The stack as it is now runs again from its new top, alone.
    std::string text = ok("run", {{"stack", forever}})["content"][0]["text"];
    EXPECT_NE(text.find("recomecou do topo"), std::string::npos) << text;
}

TEST_P(LiveEdits, DeletingTheLoopOrTheStackEndsTheScript) {
    start_counting();
    ok("delete_block", {{"block", forever}});
    frames(2);
    EXPECT_FALSE(editor->vm_running);
    start_counting();
    // Deleted slots handed to new blocks are not run as the old ones.
    ok("delete_stack", {{"stack", top}});
    for (int i = 0; i < 6; i++) add({{"type", "Variables.Change"}, {"inputs", {"z", 1}}});
    frames(3);
    EXPECT_FALSE(editor->vm_running);
    EXPECT_EQ(number("z"), 0);
}

TEST_P(LiveEdits, RunningOneStackLeavesTheOthersRunning) {
    start_counting();
    int other = add({{"type", "Variables.Set"}, {"inputs", {"o", 0}}, {"x", 400}, {"y", 40}});
    int loop = add({{"type", "Control.Forever"}, {"below", other}});
    add({{"type", "Variables.Change"}, {"inputs", {"o", 1}}, {"into", loop}, {"mouth", 0}});
    json answer = ok("run", {{"stack", other}});
    std::string text = answer["content"][0]["text"];
    EXPECT_EQ(text.find("Parados"), std::string::npos) << text;
    const double m = number("m");
    frames(10);
    EXPECT_GT(number("m"), m) << "the first stack was stopped";
    EXPECT_GT(number("o"), 2);
    // The same stack again starts over from its top; the other keeps its count.
    const double o = number("o");
    text = ok("run", {{"stack", loop}})["content"][0]["text"];
    EXPECT_NE(text.find("recomecou do topo"), std::string::npos) << text;
    EXPECT_LT(number("o"), o);
    frames(2);
    EXPECT_GT(number("m"), m);
    ok("stop");
    EXPECT_FALSE(editor->vm_running);
}

TEST_P(LiveEdits, AReporterRunStopsTheOthersAndSaysSo) {
    start_counting();
    int get = add({{"type", "Variables.Get"}, {"inputs", {"m"}}, {"x", 400}, {"y", 400}});
    std::string text = ok("run", {{"stack", get}})["content"][0]["text"];
    EXPECT_NE(text.find("Parado o script que rodava antes"), std::string::npos) << text;
    EXPECT_FALSE(editor->vm_running);
}

INSTANTIATE_TEST_SUITE_P(Compiler, LiveEdits, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace
