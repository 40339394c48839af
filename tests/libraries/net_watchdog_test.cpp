// The watchdog stops scripts that run 3 s without a pause, but the time a
// script waits in a blocking network block is not the script's: the block
// brackets its wait, and the watchdog leaves that time out.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <string>
#include <vector>

#include "../editor/vm_fixture.h"
#include "net_test_server.h"
#include "zt_socket.h"

namespace {

using nettest::canned;
using nettest::scripted_server;

// True when the thread sleeps (state 'S' in /proc).
bool sleeping(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'S';
}

// What the server does before it answers: once the script's thread sleeps in
// its receive (seen twice in a row), the script's clock jumps 5 s, as if the
// answer had taken that long.
std::function<void()> slow_answer(pid_t script_thread) {
    return [script_thread] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int seen = 0;
        while (seen < 2 && std::chrono::steady_clock::now() < deadline) {
            seen = sleeping(script_thread) ? seen + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        vmtest::clock_now() += 5000;
    };
}

class NetWatchdog : public vmtest::VmTest {
  protected:
    void register_libraries() override {
        VmTest::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_socket_descriptor()), nullptr);
    }

    // A flag script: log the line the server sends, then 3,000 more steps
    // without a pause, each one checked by the watchdog. The clock moves
    // only while the server makes the script wait.
    void script(int port) {
        int connect = make("Socket.Connect", {"127.0.0.1", std::to_string(port).c_str()});
        int line = make("Socket.RecvLine");
        plug(line, 0, connect);
        int log_line = make("T.Log");
        plug(log_line, 0, line);
        std::vector<int> body = {log_line};
        for (int i = 0; i < 3000; i++) body.push_back(make("T.Log", {"passo"}));
        hat_script("T.Flag", {}, body);
    }
};

TEST_F(NetWatchdog, TimeSpentWaitingOnTheNetworkIsNotCounted) {
    // The server holds the answer for what the script's clock sees as 5 s.
    scripted_server server({{.bytes = "linha\n", .read_request = false, .before_answer = slow_answer(gettid())}});
    script(server.port());
    zt_vm_green_flag(editor);
    run_out();
    EXPECT_STREQ(editor->console, "");
    EXPECT_EQ(vmtest::log().front(), "linha");
    EXPECT_EQ(std::count(vmtest::log().begin(), vmtest::log().end(), "passo"), 3000);
}

TEST_F(NetWatchdog, ThePausedClockStillStopsAScriptThatSpinsAfterTheWait) {
    scripted_server server({{.bytes = "linha\n", .read_request = false, .before_answer = slow_answer(gettid())}});
    script(server.port());
    vmtest::clock_step() = 10;  // every clock read is 10 ms later: the script's own time counts
    int spin = make("T.Spin");
    mouth(spin, 0, make("T.Log", {"gira"}));
    flag_script({spin}, 200.0f);
    zt_vm_green_flag(editor);
    run_out();
    EXPECT_NE(std::string(editor->console).find("o script ficou 3 s sem pausa"), std::string::npos)
        << editor->console;
}

TEST_F(NetWatchdog, WaitsNestAndMoveTheSliceStartByTheOutermostWaitOnly) {
    zt_editor_set_current(editor);
    editor->slice_start = 900;
    zt_vm_wait_begin();
    vmtest::clock_now() += 400;
    zt_vm_wait_begin();
    vmtest::clock_now() += 600;
    zt_vm_wait_end();
    EXPECT_EQ(editor->slice_start, 900u);
    zt_vm_wait_end();
    EXPECT_EQ(editor->slice_start, 1900u);
    zt_vm_wait_end();  // unbalanced: ignored
    EXPECT_EQ(editor->slice_start, 1900u);
}

}  // namespace
