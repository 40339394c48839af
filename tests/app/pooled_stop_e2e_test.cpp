// The real program, driven through its agent server: a script parked on a
// large convolution (computed on the tensor pool) is stopped, and a
// termination signal then ends the program cleanly while the work the stop let
// go may still be ending; or the signal comes while the script is still parked.
// Either way the program exits with status 0 and no sanitizer report (its own
// teardown, or the quit guard when the teardown outlasts it).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "app_e2e_support.h"

namespace {

using e2e::eventually;
using e2e::json;

class PooledStopProgram : public e2e::headless_program_test {
  protected:
    PooledStopProgram() : headless_program_test(ZT_PROGRAM_PATH, "pooledstop") {}

    // when the flag is clicked: print the shape of a convolution of 16
    // filters over zeros [16, 16, 256, 256]; print "fim". Run, and parked.
    void run_convolution() {
        int print = add({{"type", "IO.Print"}, {"below", add({{"type", "Events.WhenRun"}, {"x", 40}, {"y", 40}})},
                         {"inputs", json::array({"n", ""})}});
        add({{"type", "IO.Print"}, {"below", print}, {"inputs", json::array({"fim", ""})}});
        int shape = add({{"type", "Tensor.Shape"}, {"into", print}, {"input", 1}});
        int conv = add({{"type", "AI.Conv"}, {"into", shape}, {"input", 0}, {"inputs", json::array({"", 16, 3, 1, 1})}});
        add({{"type", "Tensor.Zeros"}, {"into", conv}, {"input", 0}, {"inputs", json::array({"16,16,256,256"})}});
        call("run");
        // The agent answers while the script is parked on the convolution.
        for (int i = 0; i < 10; i++) ASSERT_TRUE(running()) << call("get_output").dump();
    }

    // Sends SIGTERM and answers the exit status (-1 when the program outlived the guard).
    int terminate() {
        const double sent = e2e::now_ms();
        kill(program, SIGTERM);
        int status = -1;
        const bool ended = eventually([&] { return waitpid(program, &status, WNOHANG) == program; });
        if (!ended) return -1;
        std::printf("[ SIGTERM ] the program ended %.0f ms after the signal%s\n", e2e::now_ms() - sent,
                    e2e::output_of("cat '" + log + "'").find("encerrado:") != std::string::npos ? " (quit guard)" : "");
        program = -1;
        return status;
    }

};

TEST_F(PooledStopProgram, ATerminationSignalAfterAStopEndsTheProgramCleanly) {
    run_convolution();
    call("stop");
    EXPECT_FALSE(running());
    EXPECT_EQ(call("get_output").value("console", std::string("?")).find("fim"), std::string::npos);
    const int status = terminate();
    ASSERT_NE(status, -1) << "the program outlived SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << e2e::output_of("cat '" + log + "'");
}

TEST_F(PooledStopProgram, ATerminationSignalWhileParkedOnTheConvolutionEndsTheProgramCleanly) {
    run_convolution();
    const int status = terminate();
    ASSERT_NE(status, -1) << "the program outlived SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << e2e::output_of("cat '" + log + "'");
}

}  // namespace
