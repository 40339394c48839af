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

class FileReadStopProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        big = e2e::temp_path("filereadstop", "grande.txt");
        ASSERT_TRUE(write_big_file(big, size_t{96} << 20)) << "the big file was not made";
        port = e2e::free_port();
        log = e2e::temp_path("filereadstop", "log.txt");
        program = e2e::spawn_headless(ZT_PROGRAM_PATH, "filereadstop", port, log);
        ASSERT_TRUE(eventually([&] { return e2e::post(port, e2e::request("get_output", json::object())).has_value(); }))
            << "the agent server never answered";
    }
    void TearDown() override {
        if (program > 0) {
            kill(program, SIGKILL);
            int status = 0;
            waitpid(program, &status, 0);
        }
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

    json call(const char* tool, const json& arguments = json::object()) {
        return e2e::agent_client{port}.call(tool, arguments).value("structuredContent", json::object());
    }
    int add(const json& arguments) {
        json answer = call("add_block", arguments);
        EXPECT_TRUE(answer.contains("block")) << arguments.dump();
        return answer.value("block", -1);
    }
    bool running() { return call("get_output").value("running", false); }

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
    int port = 0;
    std::string log;
    pid_t program = -1;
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
