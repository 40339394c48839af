// A stop asked while a script holds the frame thread (a user block's body
// that runs for long, a long block) is seen before the script's next block:
// an agent's "stop" request read between blocks through the agent server's
// watcher, and the process-wide interrupt of a quit signal. The statement
// that called the stopped body neither prints nor assigns.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../app/app_e2e_support.h"
#include "vm_fixture.h"
#include "zt_agent_service.h"
#include "zt_appearance.h"
#include "zt_control.h"
#include "zt_events.h"
#include "zt_mcp.h"
#include "zt_operators.h"
#include "zt_userblock.h"
#include "zt_variables.h"
#include "zt_work.h"

namespace vmtest {
namespace {

// Set once the test's agent has asked for the stop.
std::atomic<bool>& asked() {
    static std::atomic<bool> flag{false};
    return flag;
}

// T.Sleep: holds the frame thread, as a long block does, until the stop was
// asked and the VM was called to look (at most input 0 ms).
void eval_sleep(zt_block* block, zt_runtime_context* context) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(zt_block_input_int(block, context, 0, 0));
    while (!(asked() && zt_runtime_attention.load()) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    log().push_back("slept");
}

// Set once a script passed T.Mark: the run holds the frame thread from then on.
std::atomic<bool>& marked() {
    static std::atomic<bool> flag{false};
    return flag;
}

void eval_mark(zt_block*, zt_runtime_context*) { marked() = true; }

bool sleep_library_init(zt_runtime_context* context, zt_library* library) {
    const zt_port_spec ms[] = {{"ms", ZT_TAG_INT}};
    return zt_library_add_type(library, zt_type_create(context, "T.Sleep", ms, 1, nullptr, 0, eval_sleep)) &&
           zt_library_add_type(library, zt_type_create(context, "T.Mark", nullptr, 0, nullptr, 0, eval_mark));
}

const zt_library_descriptor SLEEP_LIBRARY = {"zentro-sleeptest", "1.0.0", sleep_library_init, nullptr};

void no_wake() {}

// An agent's "stop" call as an HTTP request.
std::string stop_request() {
    return e2e::post_request(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"stop","arguments":{}}})");
}

class VmStopRequest : public VmTest {
protected:
    void register_libraries() override {
        for (const zt_library_descriptor* descriptor :
             {zt_events_descriptor(), zt_control_descriptor(), zt_operators_descriptor(), zt_variables_descriptor(),
              zt_appearance_descriptor(), &SLEEP_LIBRARY}) {
            ASSERT_NE(zt_library_register(context, descriptor), nullptr) << descriptor->id;
        }
    }

    void SetUp() override {
        VmTest::SetUp();
        // The editor's agent server on a port of the system's choosing, with its watcher.
        // (The fixture's port 0 leaves the server made, with its tools, but not listening.)
        ASSERT_NE(editor->mcp, nullptr);
        ASSERT_TRUE(zt_mcp_server_listen(editor->mcp, 0));
        ASSERT_TRUE(zt_mcp_server_set_wake(editor->mcp, no_wake));
        zt_runtime_clear_attention();
    }

    void TearDown() override {
        if (agent.joinable()) agent.join();
        if (client >= 0) close(client);
        zt_runtime_clear_interrupt();
        zt_runtime_clear_attention();
        VmTest::TearDown();
    }

    int print(const char* label, int reporter) {
        int block = make("IO.Print", {label, ""});
        plug(block, 1, reporter);
        return block;
    }
    int when_flag(std::initializer_list<int> body) { return hat_script("Events.WhenRun", {}, body, 40.0f); }

    // User block "longo" with result "r": a counting loop that never yields
    // (the clock stands still, so the watchdog never ends it), then "r".
    void define_long_body() {
        zt_user_block* definition = zt_userblock_add(editor, "longo");
        ASSERT_NE(definition, nullptr);
        definition->output_count = 1;
        std::snprintf(definition->output_names[0], ZT_USER_BLOCK_PORT_NAME_SIZE, "r");
        zt_userblock_register(editor, definition);
        int loop = make("Control.Repeat", {"100000000000"});
        mouth(loop, 0, make("Variables.Change", {"i", "1"}));
        int out = make("Port.Out", {"r", "resultado"});
        hat_script("Port.Define", {"longo"}, {loop, out}, 400.0f, 400.0f);
    }

    // User block "fibo" with input n and result r: fib(n) by recursion
    // (fibo(n - 1) + fibo(n - 2) below 2), a body the compiler takes whole;
    // fib 31 (31 calls deep) takes seconds here.
    void define_recursion() {
        zt_user_block* definition = zt_userblock_find(editor, "fibo");
        if (definition == nullptr) definition = zt_userblock_add(editor, "fibo");
        ASSERT_NE(definition, nullptr);
        definition->parts[0].kind = ZT_PART_INPUT;
        std::snprintf(definition->parts[0].text, sizeof definition->parts[0].text, "n");
        definition->part_count = 1;
        zt_userblock_make_input_names(definition);
        definition->output_count = 1;
        std::snprintf(definition->output_names[0], ZT_USER_BLOCK_PORT_NAME_SIZE, "r");
        zt_userblock_register(editor, definition);
        auto op = [this](const char* type, int a, int b, const char* b_text) {
            int block = make(type, {"", b_text});
            plug(block, 0, a);
            if (b >= 0) plug(block, 1, b);
            return block;
        };
        auto call = [this](int argument) {
            int block = make("User.fibo", {""});
            plug(block, 0, argument);
            return block;
        };
        auto give = [this](int reporter) {
            int out = make("Port.Out", {"r", ""});
            plug(out, 1, reporter);
            return out;
        };
        int branch = make("Control.IfElse");
        plug(branch, 0, op("Operators.Lt", make("Port.In", {"n"}), -1, "2"));
        mouth(branch, 0, give(make("Port.In", {"n"})));
        mouth(branch, 1,
              give(op("Math.Add", call(op("Math.Sub", make("Port.In", {"n"}), -1, "1")),
                      call(op("Math.Sub", make("Port.In", {"n"}), -1, "2")), "")));
        hat_script("Port.Define", {"fibo"}, {branch}, 400.0f, 400.0f);
    }

    // After `delay`, an agent sends `request` to the editor's server (or, with
    // an empty request, the process is interrupted as a quit signal does).
    // A guard interrupts the process if the run is still going 30 s later.
    void ask_after(std::chrono::milliseconds delay, std::string request) {
        const int port = zt_mcp_server_port(editor->mcp);
        client = request.empty() ? -1 : e2e::connect_loopback(port);
        ASSERT_TRUE(request.empty() || client >= 0);
        agent = std::thread([this, delay, request] {
            std::this_thread::sleep_for(delay);
            if (request.empty()) {
                zt_runtime_interrupt();
            } else {
                ssize_t sent = send(client, request.data(), request.size(), MSG_NOSIGNAL);
                EXPECT_EQ(sent, static_cast<ssize_t>(request.size()));
            }
            asked() = true;
            for (int i = 0; i < 3000 && !finished; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!finished) {
                guard_fired = true;
                zt_runtime_interrupt();
            }
        });
    }

    // Runs the flag scripts until the run ends.
    void run_to_end() {
        clock_step() = 0;
        zt_vm_green_flag(editor);
        for (int i = 0; i < 100000 && editor->vm_running; i++) zt_vm_schedule(editor);
        finished = true;
    }

    std::thread agent;
    int client = -1;
    std::atomic<bool> finished{false};
    std::atomic<bool> guard_fired{false};
};

struct stop_row {
    const char* trace;
    bool long_block;  // a long block holds the frame thread, else a user block's body
    bool from_agent;  // an agent's stop, else a quit signal's interrupt
    bool recursion = false;  // the body is a compiled recursion rather than a loop
};

TEST_F(VmStopRequest, AStopAskedWhileTheFrameThreadIsHeldEndsTheScriptBeforeItsNextBlock) {
    const stop_row rows[] = {
        {"an agent's stop during a user block's body", false, true},
        {"an agent's stop during a long block", true, true},
        {"a quit signal during a user block's body", false, false},
        {"a quit signal during a long block", true, false},
        {"an agent's stop during a compiled recursion", false, true, true},
        {"a quit signal during a compiled recursion", false, false, true},
    };
    for (const stop_row& row : rows) {
        SCOPED_TRACE(row.trace);
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        log().clear();
        finished = false;
        guard_fired = false;
        asked() = false;
        if (row.long_block) {
            when_flag({make("T.Sleep", {"20000"}), print("depois", make("Literal.Text", {"1"}))});
        } else if (row.recursion) {
            define_recursion();
            when_flag({print("r", make("User.fibo", {"31"})), print("depois", make("Literal.Text", {"1"}))});
        } else {
            define_long_body();
            when_flag({print("r", make("User.longo")), print("depois", make("Literal.Text", {"1"}))});
        }
        ask_after(std::chrono::milliseconds(200), row.from_agent ? stop_request() : "");
        run_to_end();
        agent.join();
        EXPECT_FALSE(guard_fired) << "the stop was not seen";
        EXPECT_FALSE(editor->vm_running);
        EXPECT_EQ(std::string(editor->console), "");
        EXPECT_EQ(row.long_block ? joined_log() : "", row.long_block ? "slept\n" : "");
        if (row.from_agent) {
            // The request itself is answered by the next poll.
            for (int i = 0; i < 100; i++) zt_mcp_editor_poll(editor);
            char reply[4096] = {};
            ssize_t n = recv(client, reply, sizeof reply - 1, MSG_DONTWAIT);
            EXPECT_GT(n, 0);
            EXPECT_NE(std::string(reply).find("Parado"), std::string::npos) << reply;
            close(client);
            client = -1;
        }
        zt_runtime_clear_interrupt();
        zt_runtime_clear_attention();
    }
}

// --- Requests that call no tool, answered while a body holds the frame -------

// The whole HTTP reply on the socket (up to its Content-Length), or "" when
// none came within the socket's time limit.
std::string read_reply(int socket) {
    std::string reply;
    char chunk[4096];
    for (;;) {
        ssize_t n = recv(socket, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        reply.append(chunk, static_cast<size_t>(n));
        size_t head = reply.find("\r\n\r\n");
        size_t length_at = reply.find("Content-Length: ");
        if (head == std::string::npos || length_at == std::string::npos || length_at > head) continue;
        if (reply.size() >= head + 4 + std::stoul(reply.substr(length_at + 16))) break;
    }
    return reply;
}

// An agent connection with a request sent whole; -1 when it could not be made.
int send_request(int port, const std::string& body) {
    int s = e2e::connect_loopback(port);
    if (s < 0) return -1;
    timeval limit{10, 0};  // a hang guard: the answers are expected at once
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const std::string request = e2e::post_request(body);
    if (send(s, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        close(s);
        return -1;
    }
    return s;
}

// True when nothing has come on the socket yet (its request waits).
bool unanswered(int socket) {
    char byte = 0;
    return recv(socket, &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

struct toolless_row {
    const char* trace;
    bool compiler;
    bool by_agent_run;  // the run starts from the agent's "run" call (its first slice inside the request)
};

TEST_F(VmStopRequest, RequestsThatCallNoToolAreAnsweredWhileABodyHoldsTheFrameAndToolCallsWait) {
    const toolless_row rows[] = {
        {"green flag, compiler on", true, false},
        {"green flag, compiler off", false, false},
        {"the agent's run, compiler on", true, true},
        {"the agent's run, compiler off", false, true},
    };
    const std::pair<const char*, const char*> quiet[] = {
        {"initialize",
         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
         R"("clientInfo":{"name":"teste","version":"1"}}})"},
        {"notifications/initialized", R"({"jsonrpc":"2.0","method":"notifications/initialized"})"},
        {"ping", R"({"jsonrpc":"2.0","id":2,"method":"ping"})"},
        {"tools/list", R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})"},
    };
    const std::string reads_editor = R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"list_stacks","arguments":{}}})";
    const std::string run = R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"run","arguments":{}}})";
    const std::string stop = R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"stop","arguments":{}}})";
    const int port = zt_mcp_server_port(editor->mcp);
    for (const toolless_row& row : rows) {
        SCOPED_TRACE(row.trace);
        use_compiler(row.compiler);
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        finished = false;
        marked() = false;
        define_long_body();
        when_flag({make("T.Mark"), print("r", make("User.longo")), print("depois", make("Literal.Text", {"1"}))});

        // The agent: once the body runs (started by it or by the flag), every
        // request that calls no tool is answered, while a tool call that reads
        // the editor (and the run itself) still waits; then it stops the run.
        std::vector<std::string> answers;
        bool tool_call_waited = false;
        bool run_waited = false;
        std::string run_reply;
        std::string stop_reply;
        agent = std::thread([&] {
            int running = row.by_agent_run ? send_request(port, run) : -1;
            // From the mark on, the frame thread is held by the body until the stop below.
            for (int i = 0; i < 30000 && !marked(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            int reading = send_request(port, reads_editor);
            for (const auto& [method, body] : quiet) {
                int s = send_request(port, body);
                answers.push_back(s >= 0 ? read_reply(s) : "");
                if (s >= 0) close(s);
            }
            tool_call_waited = reading >= 0 && unanswered(reading);
            run_waited = running >= 0 && unanswered(running);
            int stopping = send_request(port, stop);
            if (running >= 0) run_reply = read_reply(running);
            if (stopping >= 0) stop_reply = read_reply(stopping);
            for (int s : {running, reading, stopping}) {
                if (s >= 0) close(s);
            }
            finished = true;
        });
        clock_step() = 0;
        if (row.by_agent_run) {
            // Frames as the editor makes them: the run's first slice holds the poll that took it.
            for (int i = 0; i < 30000 && !finished; i++) {
                zt_mcp_editor_poll(editor);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } else {
            zt_vm_green_flag(editor);
            for (int i = 0; i < 100000 && editor->vm_running; i++) zt_vm_schedule(editor);
            for (int i = 0; i < 30000 && !finished; i++) {
                zt_mcp_editor_poll(editor);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        agent.join();
        EXPECT_FALSE(editor->vm_running);
        EXPECT_EQ(std::string(editor->console), "") << "the body was stopped, so nothing printed";
        ASSERT_EQ(answers.size(), std::size(quiet));
        for (size_t i = 0; i < answers.size(); i++) {
            SCOPED_TRACE(quiet[i].first);
            EXPECT_NE(answers[i].find("HTTP/1.1 2"), std::string::npos) << answers[i];
        }
        EXPECT_NE(answers[0].find("\"protocolVersion\":\"2025-06-18\""), std::string::npos) << answers[0];
        EXPECT_NE(answers[1].find("HTTP/1.1 202"), std::string::npos) << answers[1];
        EXPECT_NE(answers[3].find("\"name\":\"list_stacks\""), std::string::npos) << answers[3];
        EXPECT_TRUE(tool_call_waited) << "a tool call that reads the editor was answered while the body ran";
        if (row.by_agent_run) {
            EXPECT_TRUE(run_waited) << "the run answered before its body ended";
            EXPECT_NE(run_reply.find("\"id\":5"), std::string::npos) << run_reply;
        }
        EXPECT_NE(stop_reply.find("\"id\":6"), std::string::npos) << stop_reply;
        // The tool call that waited is answered by the next poll, and every client closed.
        for (int i = 0; i < 100 && editor->mcp->client_count > 0; i++) zt_mcp_editor_poll(editor);
        EXPECT_EQ(editor->mcp->client_count, 0);
    }
    use_compiler(true);
}

// With every client place taken, a connection that comes while the agent's
// run holds the frame waits for the next poll: making room then would close
// the oldest waiting client, the run's own, and its answer would go to another.
TEST_F(VmStopRequest, AFullTableMakesNoRoomWhileTheRunItAnswersHoldsTheFrame) {
    marked() = false;
    define_long_body();
    when_flag({make("T.Mark"), print("r", make("User.longo"))});
    const int port = zt_mcp_server_port(editor->mcp);
    const std::string run = R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"run","arguments":{}}})";
    const std::string stop = R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"stop","arguments":{}}})";
    const std::string ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
    std::string run_reply, stop_reply, ping_reply;
    bool run_kept = true;
    agent = std::thread([&] {
        // The run's connection first (the oldest), then enough idle ones to fill the table.
        int running = e2e::connect_loopback(port);
        std::vector<int> idle;
        for (int i = 1; i < ZT_MCP_MAX_CLIENTS; i++) idle.push_back(e2e::connect_loopback(port));
        timeval limit{10, 0};
        for (int s : idle) setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(running, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const std::string request = e2e::post_request(run);
        send(running, request.data(), request.size(), MSG_NOSIGNAL);
        for (int i = 0; i < 30000 && !marked(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A newcomer while the body runs; the run's connection must stay open meanwhile.
        int newcomer = send_request(port, ping);
        for (int i = 0; i < 100 && run_kept; i++) {
            char byte = 0;
            run_kept = recv(running, &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The stop comes on a connection the table already holds.
        const std::string stopping = e2e::post_request(stop);
        send(idle[0], stopping.data(), stopping.size(), MSG_NOSIGNAL);
        run_reply = read_reply(running);
        stop_reply = read_reply(idle[0]);
        if (newcomer >= 0) ping_reply = read_reply(newcomer);
        for (int s : idle) close(s);
        for (int s : {running, newcomer}) {
            if (s >= 0) close(s);
        }
        finished = true;
    });
    clock_step() = 0;
    for (int i = 0; i < 30000 && !finished; i++) {
        zt_mcp_editor_poll(editor);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    agent.join();
    EXPECT_TRUE(run_kept) << "the run's connection was closed while its run went on";
    EXPECT_NE(run_reply.find("\"id\":5"), std::string::npos) << run_reply;
    EXPECT_NE(stop_reply.find("\"id\":6"), std::string::npos) << stop_reply;
    EXPECT_NE(ping_reply.find("\"id\":7"), std::string::npos) << ping_reply;
    EXPECT_FALSE(editor->vm_running);
}

}  // namespace
}  // namespace vmtest
