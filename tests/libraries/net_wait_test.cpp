// A script that waits on the network is parked, not waited for: slices keep
// returning, other threads run, the line or body arrives exactly once where
// the script asked for it, and a stop ends the wait and closes the
// connection at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../editor/vm_fixture.h"
#include "net_test_server.h"
#include "zt_http.h"
#include "zt_socket.h"

namespace {

// A loopback server that accepts connections and says nothing until told to;
// it counts the connections that came and the ones the client closed.
class silent_server {
  public:
    explicit silent_server(bool reading = true) : reading_(reading) {
        listener_ = nettest::bind_loopback(&port_, true);
        listen(listener_, 16);
        thread_ = std::thread([this] { serve(); });
    }
    ~silent_server() {
        stop_ = true;
        thread_.join();
        for (int fd : clients_) close(fd);
        close(listener_);
    }
    silent_server(const silent_server&) = delete;
    silent_server& operator=(const silent_server&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    int accepted() const { return accepted_.load(); }
    // Reads what the clients send from now on (a server made not reading
    // leaves it in the socket buffers).
    void start_reading() { reading_ = true; }
    int closed() const { return closed_.load(); }
    // What the clients sent, all connections together.
    std::string received() {
        std::lock_guard<std::mutex> hold(lock_);
        return received_;
    }
    // Sends the bytes on the n-th connection (from 0), and closes it when asked.
    void answer(int n, const std::string& bytes, bool close_after = false) {
        std::lock_guard<std::mutex> hold(lock_);
        ASSERT_LT(static_cast<size_t>(n), clients_.size());
        ASSERT_EQ(send(clients_[static_cast<size_t>(n)], bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
        if (close_after) shutdown(clients_[static_cast<size_t>(n)], SHUT_WR);
    }

  private:
    void serve() {
        std::vector<bool> open;
        while (!stop_) {
            std::vector<pollfd> watch{{listener_, POLLIN, 0}};
            {
                std::lock_guard<std::mutex> hold(lock_);
                for (size_t i = 0; i < clients_.size() && reading_; i++) {
                    if (open[i]) watch.push_back({clients_[i], POLLIN, 0});
                }
            }
            if (poll(watch.data(), watch.size(), 10) <= 0) continue;
            if (watch[0].revents & POLLIN) {
                const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    std::lock_guard<std::mutex> hold(lock_);
                    clients_.push_back(fd);
                    open.push_back(true);
                    accepted_++;
                }
            }
            for (size_t w = 1; w < watch.size(); w++) {
                if (watch[w].revents == 0) continue;
                char buffer[65536];
                const ssize_t n = recv(watch[w].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                std::lock_guard<std::mutex> hold(lock_);
                const size_t at = static_cast<size_t>(
                    std::find(clients_.begin(), clients_.end(), watch[w].fd) - clients_.begin());
                if (n > 0) {
                    received_.append(buffer, static_cast<size_t>(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    open[at] = false;
                    closed_++;
                }
            }
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> reading_;
    std::atomic<int> accepted_{0};
    std::atomic<int> closed_{0};
    std::mutex lock_;
    std::vector<int> clients_;
    std::string received_;
};

// Waits (a hang guard, not a timing) until the condition holds.
bool eventually(const std::function<bool()>& condition, int guard_s = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(guard_s);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Counts its evaluations and joins its two inputs.
int g_joins = 0;
void eval_join(zt_block* block, zt_runtime_context* context) {
    g_joins++;
    std::string joined = zt_block_input_text(block, context, 0);
    joined += zt_block_input_text(block, context, 1);
    zt_block_set_output(block, 0, zt_value_text(joined.c_str()));
}

// Far more bytes than the socket buffers hold.
constexpr size_t BIG_SIZE = 16u << 20;
void eval_big(zt_block* block, zt_runtime_context*) {
    zt_block_set_output(block, 0, zt_value_text(std::string(BIG_SIZE, 'x').c_str()));
}

bool wait_library_init(zt_runtime_context* context, zt_library* library) {
    const zt_port_spec texts[] = {{"a", ZT_TAG_TEXT}, {"b", ZT_TAG_TEXT}};
    const zt_port_spec out[] = {{"valor", 0}};
    return zt_library_add_type(library, zt_type_create(context, "T.Join", texts, 2, out, 1, eval_join)) &&
           zt_library_add_type(library, zt_type_create(context, "T.Big", nullptr, 0, out, 1, eval_big));
}

const zt_library_descriptor WAIT_LIBRARY = {"zentro-waittest", "1.0.0", wait_library_init, nullptr};

class NetWait : public vmtest::VmTest {
  protected:
    void SetUp() override {
        VmTest::SetUp();
        g_joins = 0;
        // Every clock read is a millisecond later, so a busy slice ends.
        vmtest::clock_step() = 1;
    }

    void register_libraries() override {
        VmTest::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_socket_descriptor()), nullptr);
        ASSERT_NE(zt_library_register(context, zt_http_descriptor()), nullptr);
        ASSERT_NE(zt_library_register(context, &WAIT_LIBRARY), nullptr);
    }

    // "receba uma linha de (conecte a 127.0.0.1 porta P)".
    int recv_line_of(int port) {
        int connect = make("Socket.Connect", {"127.0.0.1", std::to_string(port).c_str()});
        int line = make("Socket.RecvLine");
        plug(line, 0, connect);
        return line;
    }

    int get_of(const std::string& url) { return make("Http.Get", {url.c_str()}); }
    int post_of(const std::string& url) { return make("Http.Post", {url.c_str(), "{\"a\": 1}"}); }

    // A logging statement for the reporter.
    int log_of(int reporter) {
        int log_block = make("T.Log");
        plug(log_block, 0, reporter);
        return log_block;
    }

    // A second script that logs "tique" once per pass, for a long time.
    void ticking_script() {
        int loop = make("T.Loop", {"1000000"});
        mouth(loop, 0, make("T.Log", {"tique"}));
        flag_script({loop}, 200.0f);
    }

    // Runs slices, as frames would, until the condition holds (hang guard).
    bool slices_until(const std::function<bool()>& condition, int guard_s = 20) {
        return eventually(
            [&] {
                zt_vm_schedule(editor);
                return condition();
            },
            guard_s);
    }

    bool editor_console_has_error() const { return std::string(editor->console).find("[ERRO]") != std::string::npos; }

    static int ticks() { return static_cast<int>(std::count(vmtest::log().begin(), vmtest::log().end(), "tique")); }
    static std::vector<std::string> logged_besides_ticks() {
        std::vector<std::string> rest;
        for (const std::string& line : vmtest::log()) {
            if (line != "tique") rest.push_back(line);
        }
        return rest;
    }
};

struct waiting_case {
    const char* name;
    // The reporter that waits on the server, and what the server then sends
    // on its first connection (closing it after) to end the wait.
    bool http;
    std::string answer;
    std::string logged;
    bool post = false;  // an Http.Post rather than an Http.Get
};

TEST_F(NetWait, AWaitingScriptIsParkedAndGetsItsValueOnceItComes) {
    const waiting_case cases[] = {
        {"Socket.RecvLine", false, "olá\r\nresto", "olá"},
        {"Http.Get", true, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\ncorpo", "corpo"},
        {"Http.Post", true, "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nrecebido", "recebido", true},
    };
    for (const waiting_case& row : cases) {
        SCOPED_TRACE(row.name);
        zt_vm_stop_run(editor);
        zt_eblock_store_clear(&store());
        vmtest::log().clear();
        silent_server server;
        const std::string url = server.url();
        int reporter = !row.http ? recv_line_of(server.port()) : row.post ? post_of(url) : get_of(url);
        flag_script({log_of(reporter), make("T.Log", {"depois"})});
        ticking_script();
        zt_vm_green_flag(editor);
        // The server has the connection and says nothing: the other script
        // ticks on, slice after slice, while this one waits.
        ASSERT_TRUE(slices_until([&] { return server.accepted() == 1 && ticks() >= 50; }));
        if (row.http) {
            ASSERT_TRUE(eventually([&] { return server.received().find("\r\n\r\n") != std::string::npos; }));
        }
        for (int i = 0; i < 20; i++) zt_vm_schedule(editor);
        EXPECT_TRUE(editor->vm_running);
        EXPECT_TRUE(logged_besides_ticks().empty());
        EXPECT_STREQ(editor->console, "");
        server.answer(0, row.answer, true);
        ASSERT_TRUE(slices_until([] { return logged_besides_ticks().size() == 2; }));
        EXPECT_EQ(logged_besides_ticks(), (std::vector<std::string>{row.logged, "depois"}));
        EXPECT_EQ(server.accepted(), 1);  // nothing was asked twice
        EXPECT_STREQ(editor->console, "");
    }
}

TEST_F(NetWait, AParkedReceiveStillTimesOutAfterFifteenSecondsWithItsMessage) {
    silent_server server;
    flag_script({log_of(recv_line_of(server.port())), make("T.Log", {"depois"})});
    ticking_script();
    zt_vm_green_flag(editor);
    ASSERT_TRUE(slices_until([&] { return editor_console_has_error(); }, 90));
    EXPECT_STREQ(editor->console, "[ERRO] falha ao receber: tempo esgotado esperando dados\n");
    EXPECT_TRUE(logged_besides_ticks().empty());
    EXPECT_TRUE(editor->vm_running);  // the other script goes on
}

TEST_F(NetWait, StopEndsTheWaitAtOnceAndClosesTheConnection) {
    const struct {
        const char* name;
        bool http;
        bool post;
    } cases[] = {{"Socket.RecvLine", false, false}, {"Http.Get", true, false}, {"Http.Post", true, true}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        silent_server server;
        zt_eblock_store_clear(&store());
        const std::string url = server.url();
        int reporter = !row.http ? recv_line_of(server.port()) : row.post ? post_of(url) : get_of(url);
        flag_script({log_of(reporter)});
        zt_vm_green_flag(editor);
        ASSERT_TRUE(slices_until([&] { return server.accepted() == 1; }));
        for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
        ASSERT_TRUE(editor->vm_running);
        EXPECT_EQ(zt_vm_stop_run(editor), 1);
        EXPECT_FALSE(editor->vm_running);
        EXPECT_TRUE(eventually([&] { return server.closed() == 1; }));
        EXPECT_TRUE(vmtest::log().empty());
    }
}

TEST_F(NetWait, ASendThatFillsTheConnectionIsParkedUntilTheServerReads) {
    silent_server server(false);
    int connect = make("Socket.Connect", {"127.0.0.1", std::to_string(server.port()).c_str()});
    int send_block = make("Socket.Send");
    plug(send_block, 0, make("T.Big"));
    plug(send_block, 1, connect);
    flag_script({send_block, make("T.Log", {"enviado"})});
    ticking_script();
    zt_vm_green_flag(editor);
    ASSERT_TRUE(slices_until([] { return ticks() >= 50; }));
    EXPECT_TRUE(logged_besides_ticks().empty());
    EXPECT_STREQ(editor->console, "");
    server.start_reading();
    ASSERT_TRUE(slices_until([&] { return !logged_besides_ticks().empty(); }));
    EXPECT_EQ(logged_besides_ticks(), std::vector<std::string>{"enviado"});
    EXPECT_TRUE(eventually([&] { return server.received().size() == BIG_SIZE; }));
    EXPECT_EQ(server.received(), std::string(BIG_SIZE, 'x'));
    EXPECT_STREQ(editor->console, "");
}

TEST_F(NetWait, TwoRequestsInOneStatementEachRunOnceWhateverOrderTheyEndIn) {
    silent_server first;
    silent_server second;
    int join = make("T.Join");
    plug(join, 0, get_of(first.url()));
    plug(join, 1, get_of(second.url()));
    flag_script({log_of(join)});
    zt_vm_green_flag(editor);
    ASSERT_TRUE(slices_until([&] { return first.accepted() == 1 && second.accepted() == 1; }));
    // The second ends first; the statement waits on for the first.
    second.answer(0, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nB", true);
    ASSERT_TRUE(eventually([&] { return second.closed() == 1; }));
    for (int i = 0; i < 20; i++) zt_vm_schedule(editor);
    EXPECT_TRUE(vmtest::log().empty());
    EXPECT_EQ(g_joins, 0);
    ASSERT_TRUE(eventually([&] { return first.received().find("\r\n\r\n") != std::string::npos; }));
    first.answer(0, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nA", true);
    ASSERT_TRUE(slices_until([] { return !vmtest::log().empty(); }));
    EXPECT_EQ(vmtest::log(), std::vector<std::string>{"AB"});
    EXPECT_EQ(g_joins, 1);
    EXPECT_EQ(first.accepted(), 1);
    EXPECT_EQ(second.accepted(), 1);
}

TEST_F(NetWait, ACBlockWhoseArgumentWaitsAsksAgainFromTheSameStep) {
    silent_server server;
    // repeat (receba uma linha de ...) times: log "volta"
    int loop = make("T.Loop");
    plug(loop, 0, recv_line_of(server.port()));
    mouth(loop, 0, make("T.Log", {"volta"}));
    flag_script({loop, make("T.Log", {"fim"})});
    zt_vm_green_flag(editor);
    ASSERT_TRUE(slices_until([&] { return server.accepted() == 1; }));
    for (int i = 0; i < 20; i++) zt_vm_schedule(editor);
    EXPECT_TRUE(vmtest::log().empty());
    server.answer(0, "3\n");
    ASSERT_TRUE(slices_until([] { return !vmtest::log().empty() && vmtest::log().back() == "fim"; }));
    EXPECT_EQ(vmtest::log(), (std::vector<std::string>{"volta", "volta", "volta", "fim"}));
}

}  // namespace
