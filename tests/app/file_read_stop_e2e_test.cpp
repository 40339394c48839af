// The real program, driven through its agent server: a script reads a big
// file over and over ("leia o arquivo" into a variable, for ever), so it is
// parked on a read most of the time. "Parar" ends it, and a termination
// signal then ends the program cleanly; or the signal comes while the script
// is parked on a read. Either way the program exits with status 0 and no
// sanitizer report.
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

class FileReadStopProgram : public e2e::headless_program_test {
  protected:
    FileReadStopProgram() : headless_program_test(ZT_PROGRAM_PATH, "filereadstop") {}
    void SetUp() override {
        big = e2e::temp_path("filereadstop", "grande.txt");
        ASSERT_TRUE(write_big_file(big, size_t{96} << 20)) << "the big file was not made";
        headless_program_test::SetUp();
    }
    void TearDown() override {
        headless_program_test::TearDown();
        std::remove(big.c_str());
    }

    static bool write_big_file(const std::string& path, size_t size) {
        std::string block;
        while (block.size() < (size_t{1} << 20)) block += "uma linha de texto para ler\n";
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return false;
        bool written = true;
        for (size_t at = 0; at < size && written; at += block.size()) {
            written = std::fwrite(block.data(), 1, block.size(), file) == block.size();
        }
        return std::fclose(file) == 0 && written;
    }


    // when the flag is clicked: for ever, set texto to (leia o arquivo big).
    void run_reads() {
        int forever = add({{"type", "Control.Forever"}, {"below", add({{"type", "Events.WhenRun"}, {"x", 40}, {"y", 40}})}});
        int set = add({{"type", "Variables.Set"}, {"into", forever}, {"mouth", 0}, {"inputs", json::array({"texto", ""})}});
        add({{"type", "FS.ReadText"}, {"into", set}, {"input", 1}, {"inputs", json::array({big})}});
        call("run");
        // The agent answers while the script reads.
        for (int i = 0; i < 10; i++) ASSERT_TRUE(running()) << call("get_output").dump();
    }

    // Sends SIGTERM and answers the exit status (-1 when the program outlived the guard).
    int terminate() {
        const double sent = e2e::now_ms();
        kill(program, SIGTERM);
        int status = -1;
        const bool ended = eventually([&] { return waitpid(program, &status, WNOHANG) == program; });
        if (!ended) return -1;
        std::printf("[ SIGTERM ] the program ended %.0f ms after the signal\n", e2e::now_ms() - sent);
        program = -1;
        return status;
    }

    std::string big;
};

TEST_F(FileReadStopProgram, AStopEndsTheReadsAndATerminationSignalThenEndsTheProgram) {
    run_reads();
    call("stop");
    EXPECT_FALSE(running());
    const int status = terminate();
    ASSERT_NE(status, -1) << "the program outlived SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << e2e::output_of("cat '" + log + "'");
}

TEST_F(FileReadStopProgram, ATerminationSignalWhileParkedOnAReadEndsTheProgram) {
    run_reads();
    const int status = terminate();
    ASSERT_NE(status, -1) << "the program outlived SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << e2e::output_of("cat '" + log + "'");
}

}  // namespace
