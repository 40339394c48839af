// The real program, driven through its agent server: one script draws a large
// random tensor while a second script waits for the generator. The agent is
// answered while both are parked; a stop leaves nothing waiting (the next run
// gives the seeded numbers), and a termination signal while both are parked
// ends the program cleanly.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "app_e2e_support.h"

namespace {

using e2e::eventually;
using e2e::json;

class DrawWaitProgram : public e2e::headless_program_test {
  protected:
    DrawWaitProgram() : headless_program_test(ZT_PROGRAM_PATH, "drawwait") {}

    // when the flag is clicked, at y: [seed 7;] print (label) (the second
    // number of a normal tensor of the shape); answers the hat.
    int draw_script(int y, const char* label, const char* shape, bool seed) {
        const int hat = add({{"type", "Events.WhenRun"}, {"x", 40}, {"y", y}});
        int below = hat;
        if (seed) below = add({{"type", "Tensor.Seed"}, {"below", below}, {"inputs", json::array({7})}});
        int print = add({{"type", "IO.Print"}, {"below", below}, {"inputs", json::array({label, ""})}});
        int item = add({{"type", "Tensor.Item"}, {"into", print}, {"input", 1}, {"inputs", json::array({"", 2})}});
        add({{"type", "Tensor.Randn"}, {"into", item}, {"input", 0}, {"inputs", json::array({shape})}});
        return hat;
    }

    // A large draw (seeded) and, below it, a small one in a second script;
    // run, and both parked. Answers the two hats.
    std::pair<int, int> run_large_and_waiting() {
        const int large = draw_script(40, "grande", "6000,6000", true);
        const int small = draw_script(400, "pequeno", "2", false);
        call("run");
        for (int i = 0; i < 5; i++) EXPECT_TRUE(running()) << console();
        EXPECT_EQ(console().find("pequeno"), std::string::npos) << console();
        return {large, small};
    }

};

TEST_F(DrawWaitProgram, AStopWithAUserWaitingLeavesTheGeneratorAsItWas) {
    const auto [large, small] = run_large_and_waiting();
    call("stop");
    EXPECT_FALSE(running());
    call("delete_stack", {{"stack", large}});
    call("delete_stack", {{"stack", small}});
    // Not seeded again: the first small draw after the stop.
    const int next = draw_script(40, "depois", "2", false);
    call("run");
    ASSERT_TRUE(eventually([&] { return !running(); })) << console();
    const std::string after = console();
    call("delete_stack", {{"stack", next}});
    ASSERT_NE(after.find("depois"), std::string::npos) << after;
    // The same small draw right after the seed, with no large draw begun.
    draw_script(40, "depois", "2", true);
    call("run");
    ASSERT_TRUE(eventually([&] { return !running(); })) << console();
    EXPECT_EQ(console(), after);
}

TEST_F(DrawWaitProgram, ATerminationSignalWithAUserWaitingEndsTheProgramCleanly) {
    run_large_and_waiting();
    kill(program, SIGTERM);
    int status = -1;
    ASSERT_TRUE(eventually([&] { return waitpid(program, &status, WNOHANG) == program; }))
        << "the program outlived SIGTERM";
    program = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << e2e::output_of("cat '" + log + "'");
}

}  // namespace
