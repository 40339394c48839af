// SDL2.Delay in flag scripts: a delay longer than a frame leaves its script
// parked while frames and other scripts go on, the script continues once the
// delay is over, and a stop ends the wait at once.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "../editor/vm_fixture.h"
#include "zt_sdl2_library.h"

namespace {

class Sdl2Delay : public vmtest::VmTest {
  protected:
    void SetUp() override {
        VmTest::SetUp();
        vmtest::clock_step() = 1;  // every clock read is a millisecond later, so a busy slice ends
    }
    void register_libraries() override {
        VmTest::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_sdl2_library_descriptor()), nullptr);
    }

    // "espere ms; registre depois" under the green flag, beside a script that
    // logs "tique" once a pass for a long time.
    void delay_then_log(const char* ms) {
        flag_script({make("SDL2.Delay", {ms}), make("T.Log", {"depois"})});
        int loop = make("T.Loop", {"1000000"});
        mouth(loop, 0, make("T.Log", {"tique"}));
        flag_script({loop}, 200.0f);
    }

    static int ticks() { return static_cast<int>(std::count(vmtest::log().begin(), vmtest::log().end(), "tique")); }
    static bool logged_after_delay() {
        return std::find(vmtest::log().begin(), vmtest::log().end(), "depois") != vmtest::log().end();
    }
};

// The other script ticks while the delay waits, and the delayed script
// logs only once the delay is over.
TEST_F(Sdl2Delay, ALongDelayParksItsScriptWhileTheOthersGoOnAndItContinuesAfter) {
    constexpr int DELAY_MS = 1000;
    delay_then_log(std::to_string(DELAY_MS).c_str());
    const auto start = std::chrono::steady_clock::now();
    zt_vm_green_flag(editor);
    ASSERT_TRUE(slices_until(logged_after_delay));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(DELAY_MS));
    const auto after = std::find(vmtest::log().begin(), vmtest::log().end(), "depois");
    EXPECT_GE(std::count(vmtest::log().begin(), after, "tique"), 5);
    EXPECT_TRUE(editor->vm_running);
    EXPECT_STREQ(editor->console, "");
    zt_vm_stop_run(editor);
}

// A delay of a minute: a wait that held the frame thread, or missed the
// stop, would hold the test that long (the limits are hang guards).
TEST_F(Sdl2Delay, AStopEndsALongDelayAtOnceAndANewRunWaitsAgain) {
    delay_then_log("60000");
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        vmtest::log().clear();
        const auto start = std::chrono::steady_clock::now();
        zt_vm_green_flag(editor);
        ASSERT_TRUE(slices_until([] { return ticks() >= 20; }));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_TRUE(editor->vm_running);
        EXPECT_FALSE(logged_after_delay());
        // The stop waits for the delay's worker to be over.
        const auto stop_start = std::chrono::steady_clock::now();
        EXPECT_NE(zt_vm_stop_run(editor), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - stop_start, std::chrono::seconds(20));
        EXPECT_FALSE(editor->vm_running);
        for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
        EXPECT_FALSE(logged_after_delay());
        EXPECT_STREQ(editor->console, "");
    }
}

TEST_F(Sdl2Delay, AShortDelayLetsTheScriptGoOn) {
    flag_script({make("SDL2.Delay", {"5"}), make("T.Log", {"depois"})});
    zt_vm_green_flag(editor);
    ASSERT_TRUE(slices_until(logged_after_delay));
    EXPECT_EQ(vmtest::log(), std::vector<std::string>{"depois"});
}

}  // namespace
