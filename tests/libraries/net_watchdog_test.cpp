// The watchdog stops scripts that run 3 s without a pause, but the time a
// script waits on the network is not the script's: a parked script yields,
// and a block that waits in place brackets its wait, which the watchdog
// leaves out.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "../editor/vm_fixture.h"
#include "net_test_server.h"
#include "zt_socket.h"

namespace {

using nettest::canned;
using nettest::scripted_server;

// What the server does before it answers: it holds the answer until the
// test lets it go.
std::function<void()> held_answer(std::atomic<bool>* release) {
    return [release] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!release->load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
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

    // Runs the script while the server holds its answer for what the
    // script's clock sees as 5 s.
    void run_with_held_answer(scripted_server& server, std::atomic<bool>& release) {
        zt_vm_green_flag(editor);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (server.connections() < 1 && std::chrono::steady_clock::now() < deadline) zt_vm_schedule(editor);
        for (int i = 0; i < 10; i++) zt_vm_schedule(editor);
        vmtest::clock_now() += 5000;
        release = true;
        while (editor->vm_running && std::chrono::steady_clock::now() < deadline) zt_vm_schedule(editor);
    }
};

TEST_F(NetWatchdog, TimeSpentWaitingOnTheNetworkIsNotCounted) {
    std::atomic<bool> release{false};
    scripted_server server({{.bytes = "linha\n", .read_request = false, .before_answer = held_answer(&release)}});
    script(server.port());
    run_with_held_answer(server, release);
    EXPECT_STREQ(editor->console, "");
    EXPECT_EQ(vmtest::log().front(), "linha");
    EXPECT_EQ(std::count(vmtest::log().begin(), vmtest::log().end(), "passo"), 3000);
}

TEST_F(NetWatchdog, ThePausedClockStillStopsAScriptThatSpinsAfterTheWait) {
    std::atomic<bool> release{false};
    scripted_server server({{.bytes = "linha\n", .read_request = false, .before_answer = held_answer(&release)}});
    script(server.port());
    vmtest::clock_step() = 10;  // every clock read is 10 ms later: the script's own time counts
    int spin = make("T.Spin");
    mouth(spin, 0, make("T.Log", {"gira"}));
    flag_script({spin}, 200.0f);
    run_with_held_answer(server, release);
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
