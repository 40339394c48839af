// "Parar" ends the network work of the scripts it stops: a connect still
// waiting for an answer is given up at once, and a name lookup that was
// already asked (it cannot be cut) ends with no connection made after it.
// Everything runs on the loopback interface; the lookup is a stand-in that
// waits until the test lets it answer.
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../editor/vm_fixture.h"
#include "net_test_server.h"
#include "zt_http.h"
#include "zt_let_go.h"
#include "zt_net_cancel.h"
#include "zt_socket.h"

namespace {

// The threads of this process, from /proc/self/status.
int live_threads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
}

// Waits (a hang guard, not a timing) until the condition holds.
bool eventually(const std::function<bool()>& condition, int guard_s = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(guard_s);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Connections that reached the listener and wait in its queue; each is
// taken and closed.
int take_arrivals(int listener) {
    int n = 0;
    for (;;) {
        pollfd ready{listener, POLLIN, 0};
        if (poll(&ready, 1, 0) != 1) return n;
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return n;
        close(fd);
        n++;
    }
}

// A listener that never accepts, its one-place queue already taken: a
// connect to it gets no answer until the queue is emptied.
class full_listener {
  public:
    full_listener() {
        listener_ = nettest::bind_loopback(&port_);
        listen(listener_, 0);
        for (int i = 0; i < 8; i++) {
            char message[256] = "";
            zt_transport* transport = zt_socket_connect("127.0.0.1", port_, 150, message, sizeof message);
            if (transport == nullptr) {
                full_ = std::string(message).find("tempo esgotado conectando") != std::string::npos;
                break;
            }
            fillers_.push_back(transport);
        }
    }
    ~full_listener() {
        close_fillers();
        close(listener_);
    }
    full_listener(const full_listener&) = delete;
    full_listener& operator=(const full_listener&) = delete;

    bool full() const { return full_; }
    int port() const { return port_; }
    int fd() const { return listener_; }
    // Empties the queue (the fillers' connections go): from now on a connect
    // still trying is answered.
    void make_room() {
        take_arrivals(listener_);
        close_fillers();
    }

  private:
    void close_fillers() {
        for (zt_transport* transport : fillers_) transport->ops->close(transport);
        fillers_.clear();
    }

    int listener_ = -1;
    int port_ = 0;
    bool full_ = false;
    std::vector<zt_transport*> fillers_;
};

// The stand-in lookup: "lento" is answered as 127.0.0.1 once the test lets
// it, other names at once by the system.
std::mutex g_lookup_lock;
std::condition_variable g_lookup_wake;
bool g_lookup_asked = false;
bool g_lookup_free = false;

int slow_lookup(const char* host, const char* service, const addrinfo* hints, addrinfo** list) {
    if (std::string(host) != "lento") return getaddrinfo(host, service, hints, list);
    std::unique_lock<std::mutex> hold(g_lookup_lock);
    g_lookup_asked = true;
    g_lookup_wake.notify_all();
    g_lookup_wake.wait(hold, [] { return g_lookup_free; });
    return getaddrinfo("127.0.0.1", service, hints, list);
}

class NetStop : public vmtest::VmTest {
  protected:
    void SetUp() override {
        VmTest::SetUp();
        vmtest::clock_step() = 1;
        g_lookup_asked = false;
        g_lookup_free = false;
        zt_socket_set_lookup(slow_lookup);
        // The freeing worker, a thread for the life of the process, starts at
        // the first stop; started here, so that the threads counted are the
        // network works' alone.
        zt_let_go_give_back();
        zt_let_go_drain();
    }
    void TearDown() override {
        free_lookup();
        zt_socket_set_lookup(nullptr);
        VmTest::TearDown();
    }
    void register_libraries() override {
        VmTest::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_socket_descriptor()), nullptr);
        ASSERT_NE(zt_library_register(context, zt_http_descriptor()), nullptr);
    }

    static void free_lookup() {
        std::lock_guard<std::mutex> hold(g_lookup_lock);
        g_lookup_free = true;
        g_lookup_wake.notify_all();
    }
    static bool lookup_asked() {
        std::lock_guard<std::mutex> hold(g_lookup_lock);
        return g_lookup_asked;
    }

    // A flag script that logs what the network reporter gives: a connect or a GET.
    void waiting_script(bool http, const std::string& host, int port) {
        const std::string port_text = std::to_string(port);
        const std::string url = "http://" + host + ":" + port_text + "/";
        int reporter = http ? make("Http.Get", {url.c_str()}) : make("Socket.Connect", {host.c_str(), port_text.c_str()});
        int log_block = make("T.Log");
        plug(log_block, 0, reporter);
        flag_script({log_block});
    }

    // Runs slices, as frames would, until the condition holds (hang guard).
    bool slices_until(const std::function<bool()>& condition) {
        return eventually([&] {
            zt_vm_schedule(editor);
            return condition();
        });
    }
};

const struct {
    const char* name;
    bool http;
} WAITING_BLOCKS[] = {{"Socket.Connect", false}, {"Http.Get", true}};

TEST_F(NetStop, StopGivesUpAConnectThatHasNoAnswerYet) {
    for (const auto& row : WAITING_BLOCKS) {
        SCOPED_TRACE(row.name);
        full_listener listener;
        ASSERT_TRUE(listener.full()) << "the listener's queue did not fill";
        zt_eblock_store_clear(&store());
        const int idle = live_threads();
        waiting_script(row.http, "127.0.0.1", listener.port());
        zt_vm_green_flag(editor);
        ASSERT_TRUE(slices_until([&] { return live_threads() > idle; })) << "no worker started";
        for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
        ASSERT_TRUE(editor->vm_running);
        EXPECT_EQ(zt_vm_stop_run(editor), 1);
        // With room in the queue, a connect still trying would now be answered.
        listener.make_room();
        ASSERT_TRUE(eventually([&] { return live_threads() == idle; })) << "the worker never ended";
        EXPECT_EQ(take_arrivals(listener.fd()), 0) << "the connect went on after the stop";
        EXPECT_TRUE(vmtest::log().empty());
    }
}

TEST_F(NetStop, AfterALookupAskedBeforeTheStopNothingConnects) {
    for (const auto& row : WAITING_BLOCKS) {
        SCOPED_TRACE(row.name);
        g_lookup_asked = false;
        g_lookup_free = false;
        int port = 0;
        const int listener = nettest::bind_loopback(&port);
        listen(listener, 16);
        zt_eblock_store_clear(&store());
        const int idle = live_threads();
        waiting_script(row.http, "lento", port);
        zt_vm_green_flag(editor);
        ASSERT_TRUE(slices_until([] { return lookup_asked(); }));
        for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
        ASSERT_TRUE(editor->vm_running);
        EXPECT_EQ(zt_vm_stop_run(editor), 1);
        // The lookup answers only now, after the stop.
        free_lookup();
        ASSERT_TRUE(eventually([&] { return live_threads() == idle; })) << "the worker never ended";
        EXPECT_EQ(take_arrivals(listener), 0) << "a connect was started after the stop";
        EXPECT_TRUE(vmtest::log().empty());
        close(listener);
    }
}

TEST(SocketCancel, ACancelledConnectSaysSoAndAConnectNeverCancelledWorks) {
    full_listener listener;
    ASSERT_TRUE(listener.full());
    zt_net_cancel cancel;
    char message[256] = "";
    std::thread asker([&] {
        zt_transport* transport = zt_socket_connect_cancellable("127.0.0.1", listener.port(), 60000, &cancel,
                                                                message, sizeof message);
        if (transport != nullptr) transport->ops->close(transport);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.request();
    asker.join();
    EXPECT_STREQ(message, "cancelado");

    int port = 0;
    const int open_listener = nettest::bind_loopback(&port);
    listen(open_listener, 4);
    zt_net_cancel unused;
    zt_transport* transport =
        zt_socket_connect_cancellable("127.0.0.1", port, 1000, &unused, message, sizeof message);
    ASSERT_NE(transport, nullptr) << message;
    transport->ops->close(transport);
    close(open_listener);
}

}  // namespace
