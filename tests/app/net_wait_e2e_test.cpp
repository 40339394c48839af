// The real program, driven through its agent server: a script that waits on a
// silent loopback server does not hold the editor, whether the network block
// stands in the script, in a user-defined block's body or under a clicked
// reporter. The agent server answers, another script goes on counting, "stop"
// ends the wait and closes the connection, and a termination signal ends the
// program while it waits.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "app_e2e_support.h"

namespace {

using e2e::eventually;
using e2e::json;

// Accepts one connection, reads what comes and notes when the client closes.
class silent_server {
  public:
    silent_server() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        listen(listener_, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~silent_server() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    silent_server(const silent_server&) = delete;
    silent_server& operator=(const silent_server&) = delete;

    int port() const { return port_; }
    bool accepted() const { return accepted_; }
    bool closed() const { return closed_; }

  private:
    void serve() {
        int client = -1;
        while (!stop_ && !closed_) {
            pollfd watch{client >= 0 ? client : listener_, POLLIN, 0};
            if (poll(&watch, 1, 10) <= 0) continue;
            if (client < 0) {
                client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                accepted_ = client >= 0;
                continue;
            }
            char buffer[4096];
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) closed_ = true;
        }
        if (client >= 0) close(client);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> accepted_{false};
    std::atomic<bool> closed_{false};
};

class NetWaitProgram : public e2e::headless_program_test {
  protected:
    NetWaitProgram() : headless_program_test(ZT_PROGRAM_PATH, "netwait", SIGTERM) {}

    // A flag script that prints what the reporter gives, and one that counts
    // into the global "n" for ever.
    void scripts(const json& reporter) {
        int print = add({{"type", "IO.Print"}, {"below", add({{"type", "Events.WhenRun"}, {"x", 40}, {"y", 40}})}});
        json placed = reporter;
        placed["into"] = print;
        placed["input"] = 0;
        int waiting = add(placed);
        if (reporter["type"] == "Socket.RecvLine") {
            add({{"type", "Socket.Connect"}, {"into", waiting}, {"input", 0}, {"inputs", {"127.0.0.1", server.port()}}});
        }
        int declare = add({{"type", "Variables.DeclareGlobal"},
                           {"below", add({{"type", "Events.WhenRun"}, {"x", 500}, {"y", 40}})},
                           {"inputs", {"n", 0}}});
        int forever = add({{"type", "Control.Forever"}, {"below", declare}});
        add({{"type", "Variables.Change"}, {"into", forever}, {"mouth", 0}, {"inputs", {"n", 1}}});
    }

    // Runs the scripts with the reporter waiting on the silent server.
    void check(const json& reporter) {
        scripts(reporter);
        call("run");
        ASSERT_TRUE(eventually([&] { return server.accepted(); }));
        // While the script waits, the agent server answers and the counter climbs.
        const int before = counted();
        ASSERT_GE(before, 0);
        ASSERT_TRUE(eventually([&] { return counted() > before + 100; }));
        EXPECT_TRUE(running());
        EXPECT_FALSE(server.closed());
        call("stop");
        EXPECT_FALSE(running());
        EXPECT_TRUE(eventually([&] { return server.closed(); }));
        EXPECT_EQ(call("get_output").value("console", std::string("?")).find("[ERRO]"), std::string::npos);
    }

    // The counting script of scripts() and the code's stacks, then runs the
    // flag scripts; while the code's script waits, the counter climbs.
    void check_code(const std::string& code) {
        int declare = add({{"type", "Variables.DeclareGlobal"},
                           {"below", add({{"type", "Events.WhenRun"}, {"x", 500}, {"y", 40}})},
                           {"inputs", {"n", 0}}});
        int forever = add({{"type", "Control.Forever"}, {"below", declare}});
        add({{"type", "Variables.Change"}, {"into", forever}, {"mouth", 0}, {"inputs", {"n", 1}}});
        json added = e2e::agent_client{port}.call("add_scratchblocks", {{"code", code}, {"x", 40}, {"y", 300}});
        ASSERT_TRUE(added.value("structuredContent", json::object()).contains("stacks")) << added.dump();
        call("run");
        ASSERT_TRUE(eventually([&] { return server.accepted(); })) << call("get_output").dump();
        const int before = counted();
        ASSERT_GE(before, 0);
        ASSERT_TRUE(eventually([&] { return counted() > before + 100; })) << "the editor is held by the wait";
        EXPECT_TRUE(running());
        EXPECT_FALSE(server.closed());
    }

    // A loose reporter, clicked: it runs alone (a click stops the other
    // scripts), and while it waits the agent server, which answers inside
    // the editor's frames, keeps answering.
    void check_clicked(const std::string& code) {
        json added = e2e::agent_client{port}.call("add_scratchblocks", {{"code", code}, {"x", 40}, {"y", 300}});
        json content = added.value("structuredContent", json::object());
        ASSERT_TRUE(content.contains("stacks") && !content["stacks"].empty()) << added.dump();
        call("run", {{"stack", content["stacks"][0].value("id", -1)}});
        ASSERT_TRUE(eventually([&] { return server.accepted(); })) << call("get_output").dump();
        for (int i = 0; i < 20; i++) ASSERT_TRUE(running()) << "the frames stopped answering while it waits";
        EXPECT_FALSE(server.closed());
    }

    int counted() {
        json output = call("get_output");
        if (!output.contains("variables") || !output["variables"].contains("n")) return -1;
        return std::stoi(output["variables"]["n"].get<std::string>());
    }

    silent_server server;
};

TEST_F(NetWaitProgram, AScriptWaitingInAReceiveLeavesTheEditorFreeAndStopEndsIt) {
    check({{"type", "Socket.RecvLine"}});
}

TEST_F(NetWaitProgram, AScriptWaitingForAnHttpAnswerLeavesTheEditorFreeAndStopEndsIt) {
    check({{"type", "Http.Get"}, {"inputs", {"http://127.0.0.1:" + std::to_string(server.port()) + "/"}}});
}

// A user-defined block whose body waits for an HTTP answer.
std::string waiting_body(int server_port) {
    return "define espera\nsay (Http.Get [http://127.0.0.1:" + std::to_string(server_port) +
           "/] :: extension)\n\nwhen flag clicked\nespera\n";
}

TEST_F(NetWaitProgram, AWaitInsideAUserBlockBodyLeavesTheEditorFreeAndStopEndsIt) {
    check_code(waiting_body(server.port()));
    call("stop");
    EXPECT_FALSE(running());
    EXPECT_TRUE(eventually([&] { return server.closed(); }));
}

TEST_F(NetWaitProgram, AClickedReporterWaitingLeavesTheEditorFreeAndStopEndsIt) {
    check_clicked("(Http.Get [http://127.0.0.1:" + std::to_string(server.port()) + "/] :: extension)\n");
    call("stop");
    EXPECT_FALSE(running());
    EXPECT_TRUE(eventually([&] { return server.closed(); }));
}

TEST_F(NetWaitProgram, ATerminationSignalEndsTheProgramWhileABodyWaits) {
    check_code(waiting_body(server.port()));
    const double sent = e2e::now_ms();
    kill(program, SIGTERM);
    int status = -1;
    bool ended = eventually([&] { return waitpid(program, &status, WNOHANG) == program; });
    ASSERT_TRUE(ended) << "the program outlived SIGTERM";
    std::printf("[ SIGTERM ] the program ended %.0f ms after the signal\n", e2e::now_ms() - sent);
    program = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
