// The agent server's HTTP transport: header lookup, the request checks
// (Origin, Host, path, method, Content-Type) on whole requests, and the
// non-blocking poll on real loopback sockets: requests in pieces, limits,
// clients that stall, idle connections and a client that never reads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "zt_json.h"
#include "zt_mcp.h"

namespace {

using nlohmann::json;

// The reply is as long as the caller's "size" argument, 10 when it is left out, so a test can ask
// for a reply bigger than a socket will hold.
void big_text(void*, zt_mcp_call* call) {
    double size = zt_mcp_args_number(call, "size", 10);
    std::string text(static_cast<size_t>(size), 'x');
    zt_mcp_result_printf(call, "%s", text.c_str());
}

// The row has static storage, so the pointer given to zt_mcp_server_add_tool stays valid for the
// whole run of the tests.
const zt_mcp_tool_row BIG = {"big", nullptr, nullptr, nullptr, 0, big_text};

// Content-Length is counted from the body, so it agrees with the bytes that follow: with PING it
// is 40 and the whole request is 131 bytes. The extra headers are pasted in as they are, so each
// one must end with its own \r\n or it would run into Content-Length.
std::string post(const std::string& body, const std::string& extra_headers = "",
                 const std::string& content_type = "application/json") {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + content_type +
           "\r\n" + extra_headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// It carries an id, so it is a request and gets a 200 with a body; a message without one is a
// notification and gets an empty 202.
const std::string PING = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// --- whole requests -----------------------------------------------------------

TEST(McpHttp, HeaderLookup) {
    const std::string block = "POST /mcp HTTP/1.1\r\nContent-Type:\t application/json  \r\nX-Long: abcdef\r\n"
                              "Origin http://x\r\nOriginal: no\r\norigin: http://localhost\r\n";
    struct Case {
        const char* name;
        // The room given to the lookup, counting the ending zero: with 4, "abcdef" is cut to "abc"
        // and still counts as found. It must not be more than the 64 bytes of out.
        size_t size;
        bool found;
        const char* value;
    };
    const Case cases[] = {{"content-type", 64, true, "application/json"},
                          {"X-Long", 4, true, "abc"},
                          {"Origin", 64, true, "http://localhost"},  // lines without ':' right after are passed over
                          {"Missing", 64, false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[64] = "";
        EXPECT_EQ(zt_mcp_http_header(block.data(), block.size(), c.name, out, c.size), c.found);
        if (c.found) {
            EXPECT_STREQ(out, c.value);
        }
    }
}

// These tests hand whole requests straight to zt_mcp_http_respond. The server does not listen, so
// no socket, poll or timing takes part.
class Requests : public ::testing::Test {
protected:
    void SetUp() override {
        server = zt_mcp_server_new(nullptr, nullptr, nullptr);
        ASSERT_NE(server, nullptr);
    }
    void TearDown() override { zt_mcp_server_free(server); }

    std::string respond(const std::string& request) {
        // h is where the header part ends, without the blank line. The body starts four bytes
        // later, so its size is the total less h and 4; for a GET that ends at the blank line this
        // gives 0. Every request in the table must therefore hold a blank line.
        size_t h = request.find("\r\n\r\n");
        EXPECT_NE(h, std::string::npos);
        size_t length = 0;
        char* response = zt_mcp_http_respond(server, request.data(), h, request.size() - h - 4, &length);
        EXPECT_NE(response, nullptr);
        // The response comes with a length and belongs to the caller, so it is copied by that
        // length and then freed.
        std::string text(response, length);
        std::free(response);
        return text;
    }

    zt_mcp_server* server = nullptr;
};

TEST_F(Requests, StatusOfEachRequest) {
    struct Case {
        std::string name;
        std::string request;
        int status;
        // A piece of text expected anywhere in the response, headers included; when empty, only
        // the checks common to all rows are made.
        std::string contains;
    };
    // Some rows also fix the order of the checks: a GET of /x with a foreign Origin answers 403,
    // not 404 or 405. The row with a query sends no Host at all and still gets 200, so only a Host
    // that is present and foreign is refused.
    const Case cases[] = {
        {"ping", post(PING), 200, "{\"_meta\":{\"io.modelcontextprotocol/serverInfo\""},
        {"unsupported version header", post(PING, "MCP-Protocol-Version: 2099-01-01\r\n"), 400, "-32022"},
        {"a response posted by a client", post(R"({"jsonrpc":"2.0","id":1,"result":{}})"), 202, "Content-Length: 0\r\n"},
        {"another protocol", post(R"({"jsonrpc":"1.0","id":1,"method":"ping"})"), 400, "-32600"},
        {"query after the path",
         "POST /mcp?session=1 HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(PING.size()) + "\r\n\r\n" + PING,
         200, ""},
        {"loopback name with port", post(PING, "Origin: http://localhost:5173\r\n"), 200, ""},
        {"loopback address", post(PING, "Origin: http://127.0.0.1\r\n"), 200, ""},
        {"bracketed loopback", post(PING, "Origin: https://[::1]:8080/app\r\n"), 200, ""},
        {"look-alike host", post(PING, "Origin: http://localhost.evil.com\r\n"), 403, "Origin nao permitido"},
        {"capitals", post(PING, "Origin: http://LOCALHOST\r\n"), 403, ""},
        {"sandboxed page", post(PING, "Origin: null\r\n"), 403, "Origin nao permitido"},
        {"no scheme", post(PING, "Origin: localhost\r\n"), 403, ""},
        {"rebound host name", "POST /mcp HTTP/1.1\r\nHost: evil.example:7811\r\nContent-Type: application/json\r\n"
                              "Content-Length: " + std::to_string(PING.size()) + "\r\n\r\n" + PING,
         403, "Host nao permitido"},
        {"host with port", "POST /mcp HTTP/1.1\r\nHost: localhost:7811\r\nContent-Type: application/json\r\n"
                           "Content-Length: " + std::to_string(PING.size()) + "\r\n\r\n" + PING,
         200, ""},
        {"GET", "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405, "Allow: POST\r\n"},
        {"other path", "POST /x HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}", 404,
         "{\"error\":\"o endpoint MCP e /mcp\"}"},
        {"bad origin before bad path", "GET /x HTTP/1.1\r\nOrigin: http://evil.com\r\n\r\n", 403, ""},
        {"text/plain, as a page posts without asking", post(PING, "", "text/plain"), 415, "application/json"},
        {"no content type", "POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", 415, ""},
        {"JSON with a charset", post(PING, "", "Application/JSON; charset=utf-8"), 200, ""},
        {"notification", post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), 202,
         "Content-Length: 0\r\n"},
        {"no body", post(""), 400, "-32700"},
        {"bad JSON", post("{nope"), 400, "-32700"},
        {"batch", post("[" + PING + "]"), 400, "lotes nao sao aceitos"},
        {"overlong method word", "POSTPOSTPOST /mcp HTTP/1.1\r\n\r\n", 405, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string response = respond(c.request);
        // "HTTP/1.1 " is 9 characters and the status 3, so the first 12 hold the whole code.
        EXPECT_EQ(response.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << response;
        // Each answer announces the close; the socket tests count on it, since response_of reads
        // until the connection ends.
        EXPECT_NE(response.find("Connection: close\r\n"), std::string::npos);
        if (!c.contains.empty()) {
            EXPECT_NE(response.find(c.contains), std::string::npos) << response;
        }
        size_t h = response.find("\r\n\r\n");
        ASSERT_NE(h, std::string::npos);
        std::string body = response.substr(h + 4);
        // The announced length must equal the bytes after the blank line, also for the empty 202
        // replies, or a client would wait for more or cut the body short.
        EXPECT_NE(response.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
        if (!body.empty()) {
            json parsed;
            // Refusals carry JSON too. A parse error is turned into a failure of this row, so the
            // rows after it still run.
            EXPECT_NO_THROW(parsed = json::parse(body)) << body;
        }
    }
}

// --- sockets ------------------------------------------------------------------

int connect_to(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connection closes its own socket, so the caller gets either -1 or a descriptor it
    // has to close.
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// This blocks while the socket's buffers are full. The server reads only when polled, so a text
// larger than the buffers must be sent from another thread than the one that polls.
void send_text(int s, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        // One send may take only part of the text, hence the loop. MSG_NOSIGNAL makes a connection
        // closed by the server an error here instead of a SIGPIPE that would end the test program.
        // The error is not reported; the test sees it in the reply.
        ssize_t n = send(s, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

// What the socket holds without waiting; sets *closed at end of stream.
std::string drain(int s, bool* closed) {
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // An empty queue (EAGAIN) leaves *closed as it was, while an end of stream or any other
        // error, a reset included, sets it. It is not cleared here, so the caller must start it at
        // false.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) *closed = true;
        return out;
    }
}

// A listening server with real clients on loopback. The tests drive it by calling
// zt_mcp_server_poll themselves, so a client gets its answer only while the test keeps polling.
class Sockets : public ::testing::Test {
protected:
    void SetUp() override {
        server = zt_mcp_server_new(nullptr, nullptr, nullptr);
        ASSERT_NE(server, nullptr);
        zt_mcp_server_add_tool(server, &BIG, nullptr);
        // Port 0 lets the system choose a free port, so runs side by side do not collide; the
        // chosen one is read back below.
        ASSERT_TRUE(zt_mcp_server_listen(server, 0));
        port = zt_mcp_server_port(server);
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        // The fixture owns the descriptors in this list. A test that closes one itself must take
        // it out first, or it would be closed twice, and by then its number may belong to another
        // socket.
        for (int s : sockets) close(s);
        zt_mcp_server_free(server);
    }

    // The connection is completed by the system's listen queue, so this returns before the server
    // has been polled.
    int open_client() {
        int s = connect_to(port);
        EXPECT_GE(s, 0);
        sockets.push_back(s);
        return s;
    }

    // Polls until the client's connection is closed (or `ms` pass); answers what it received.
    std::string response_of(int s, int ms = 3000) {
        // Polling and reading take turns on one thread. If the time runs out, whatever has arrived
        // is returned, and the caller's check of the status line fails instead of the test
        // hanging.
        std::string received;
        bool closed = false;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!closed && std::chrono::steady_clock::now() < end) {
            zt_mcp_server_poll(server);
            received += drain(s, &closed);
            if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return received;
    }

    zt_mcp_server* server = nullptr;
    int port = 0;
    std::vector<int> sockets;
};

TEST_F(Sockets, ListenOnPortZeroAndClose) {
    zt_mcp_server_close_sockets(server);
    EXPECT_EQ(zt_mcp_server_port(server), 0);
    EXPECT_EQ(zt_mcp_server_poll(server), 0);
    EXPECT_EQ(zt_mcp_server_poll(nullptr), 0);
    // 70000 is above the highest port, 65535. The refusal must leave the server able to listen,
    // which the next line checks.
    EXPECT_FALSE(zt_mcp_server_listen(server, 70000));
    EXPECT_TRUE(zt_mcp_server_listen(server, 0));
}

TEST_F(Sockets, ARequestInPiecesIsAnsweredWhenItsLastByteArrives) {
    int s = open_client();
    std::string request = post(PING);
    // The 131 bytes go in pieces of 7: the 13th ends exactly at the blank line (byte 91), and the
    // last, from byte 126, has 5 bytes. Until then nothing may be answered, not even once the
    // headers are complete.
    for (size_t i = 0; i < request.size(); i += 7) {
        send_text(s, request.substr(i, 7));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bool closed = false;
        zt_mcp_server_poll(server);
        if (i + 7 < request.size()) {
            EXPECT_EQ(drain(s, &closed), "");
        }
    }
    std::string response = response_of(s);
    EXPECT_EQ(response.substr(0, 15), "HTTP/1.1 200 OK");
}

TEST_F(Sockets, LimitsAnswer413) {
    struct Case {
        std::string name;
        std::string request;
    };
    // 4194305 is one byte over the limit of 4194304, and no body follows, so the announcement
    // alone is refused. The second row has no Content-Type and still gets 413, so size is judged
    // before type. The third never reaches a blank line.
    const Case cases[] = {
        {"announced body too large",
         "POST /mcp HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 4194305\r\n\r\n"},
        {"a number too long to read", "POST /mcp HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n"},
        {"endless header part", "POST /mcp HTTP/1.1\r\nX: " + std::string(70000, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int s = open_client();
        send_text(s, c.request);
        std::string response = response_of(s);
        EXPECT_EQ(response.substr(0, 12), "HTTP/1.1 413");
        // The refusal is a JSON-RPC error the client can read.
        size_t h = response.find("\r\n\r\n");
        ASSERT_NE(h, std::string::npos);
        json body = json::parse(response.substr(h + 4));
        EXPECT_EQ(body["error"]["code"], -32600);
        // The request was refused before its JSON was read, so there is no id to give back.
        EXPECT_TRUE(body["id"].is_null());
    }
}

// A client that sends a body over the limit whole, as fetch does, reads the
// 413 and its message: the server reads and drops the rest instead of closing
// with unread bytes, which would reset the connection and lose the reply.
TEST_F(Sockets, AnOversizedBodyIsAnsweredNotReset) {
    const std::string body(ZT_MCP_MAX_BODY + 1024 * 1024, 'x');
    int s = open_client();
    // The body is far larger than the socket buffers, so its sender would block until the server
    // reads. It needs its own thread while this one polls.
    std::thread writer([&] {
        send_text(s, "POST /mcp HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n");
        send_text(s, body);
    });
    std::string received;
    bool reset = false;
    bool closed = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(10000);
    while (!closed && std::chrono::steady_clock::now() < end) {
        zt_mcp_server_poll(server);
        char buffer[65536];
        // This reads directly instead of through drain, which would report a reset and an orderly
        // end alike.
        ssize_t n = recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            closed = true;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            reset = errno == ECONNRESET;
            closed = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    writer.join();
    EXPECT_FALSE(reset);
    ASSERT_EQ(received.substr(0, 12), "HTTP/1.1 413") << received.substr(0, 200);
    json reply = json::parse(received.substr(received.find("\r\n\r\n") + 4));
    EXPECT_EQ(reply["error"]["message"], "Pedido grande demais: o corpo passa de 4 MiB (4194304 bytes)");
    // The client closes; the server lets the connection go.
    close(s);
    // TearDown must not close this descriptor again.
    sockets.erase(std::find(sockets.begin(), sockets.end(), s));
    for (int i = 0; i < 100 && server->client_count > 0; i++) {
        zt_mcp_server_poll(server);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(server->client_count, 0);
}

TEST_F(Sockets, TheLargestBodyIsRead) {
    std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
    // The 3 bytes kept back are the closing quote and two braces, so the body is exactly at the
    // limit, which is still accepted.
    body += std::string(ZT_MCP_MAX_BODY - body.size() - 3, 'p') + "\"}}";
    ASSERT_EQ(body.size(), ZT_MCP_MAX_BODY);
    int s = open_client();
    std::thread writer([&] { send_text(s, post(body)); });
    std::string response = response_of(s, 10000);
    writer.join();
    EXPECT_EQ(response.substr(0, 15), "HTTP/1.1 200 OK");
}

// Idle connections, a client that stops halfway and one that never reads its
// reply: all dropped in time, and every other client is answered meanwhile.
TEST_F(Sockets, StalledClientsNeitherBlockNorLockOthersOut) {
    std::vector<int> idle;
    for (int i = 0; i < 50; i++) {
        idle.push_back(open_client());
        zt_mcp_server_poll(server);  // the listen queue holds only a few
    }
    int half = open_client();
    // 40 of the 131 bytes stop inside the name of the Content-Type header, so the server is left
    // waiting for the rest of the headers.
    send_text(half, post(PING).substr(0, 40));
    int deaf = open_client();
    int size = 1;
    socklen_t length = sizeof size;
    // The system raises the size to its own minimum, but the buffer stays small, so a reply of 16
    // million bytes cannot fit in it.
    setsockopt(deaf, SOL_SOCKET, SO_RCVBUF, &size, length);
    send_text(deaf, post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"big","arguments":{"size":16000000}}})"));

    int answered = 0;
    for (int round = 0; round < 20; round++) {
        zt_mcp_server_poll(server);
        int s = open_client();
        send_text(s, post(PING));
        std::string response = response_of(s);
        if (response.substr(0, 15) == "HTTP/1.1 200 OK") answered++;
    }
    EXPECT_EQ(answered, 20);

    // The deaf client's reply is still waiting for room in its socket: no
    // poll waited for it (a poll that did would have hung, or lasted until
    // the client's time-out dropped it).
    bool waiting = false;
    for (int i = 0; i < server->client_count; i++) {
        const zt_mcp_client& client = server->clients[i];
        if (client.reply != nullptr && client.reply_sent < client.reply_length) waiting = true;
    }
    EXPECT_TRUE(waiting);

    // After the time-out every stalled connection is closed by the server.
    std::this_thread::sleep_for(std::chrono::milliseconds(ZT_MCP_CLIENT_MS + 200));
    zt_mcp_server_poll(server);
    zt_mcp_server_poll(server);
    EXPECT_EQ(server->client_count, 0);
    bool closed = false;
    drain(half, &closed);
    EXPECT_TRUE(closed);
}

TEST_F(Sockets, ClientsClosingEarlyAreForgotten) {
    for (int i = 0; i < 5; i++) {
        // Opened without open_client, because the test closes the socket itself and the fixture
        // must not close it again. All five are gone before the server is first polled.
        int s = connect_to(port);
        send_text(s, "POST /mcp HTTP/1.1\r\n");
        close(s);
    }
    zt_mcp_server_poll(server);
    zt_mcp_server_poll(server);
    EXPECT_EQ(server->client_count, 0);
}

}  // namespace

// What a server's wake-up calls, counted for the test.
std::mutex g_wake_mutex;
std::condition_variable g_woken;
// Guarded by g_wake_mutex, because the wake-up comes while the test's thread is blocked waiting,
// so from another thread. The callback takes no argument, which is why the count is global.
int g_wakes = 0;

void count_wake(void) {
    std::lock_guard<std::mutex> lock(g_wake_mutex);
    g_wakes++;
    g_woken.notify_all();
}

int wakes() {
    std::lock_guard<std::mutex> lock(g_wake_mutex);
    return g_wakes;
}

// Waits for the count to reach n; a guard of many seconds turns a wake-up
// that never comes into a failure.
bool wait_for_wakes(int n) {
    std::unique_lock<std::mutex> lock(g_wake_mutex);
    // The count is checked before waiting, so a wake-up that came earlier is not missed. n is a
    // total since the last reset, not a number of further wake-ups.
    return g_woken.wait_for(lock, std::chrono::seconds(30), [n] { return g_wakes >= n; });
}

// A server whose frames wait for events is woken when a connection or request
// bytes arrive, once until it is polled again (a readable socket does not make
// the wake-up spin), and never once the wake-up is taken away.
TEST_F(Sockets, ConnectionsAndRequestsWakeTheServerOncePerPoll) {
    {
        // The count outlives each test, so it is reset before the wake-up is set; the inner block
        // releases the mutex that count_wake needs.
        std::lock_guard<std::mutex> lock(g_wake_mutex);
        g_wakes = 0;
    }
    ASSERT_TRUE(zt_mcp_server_set_wake(server, count_wake));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(wakes(), 0) << "nothing arrived";

    int s = open_client();
    ASSERT_TRUE(wait_for_wakes(1)) << "a connection";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(wakes(), 1) << "not again before the server is polled";
    // This poll arms the wake-up again, so the request's bytes can bring the second one.
    zt_mcp_server_poll(server);
    send_text(s, post(PING));
    ASSERT_TRUE(wait_for_wakes(2)) << "the request's bytes";
    EXPECT_EQ(response_of(s).substr(0, 15), "HTTP/1.1 200 OK");

    ASSERT_TRUE(zt_mcp_server_set_wake(server, nullptr));
    // The polls inside response_of may have allowed further wake-ups, so the count is compared
    // with its value now, not with 2.
    int before = wakes();
    open_client();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(wakes(), before) << "the wake-up was taken away";
}

// Closing and listening again while a wake-up runs watches the new socket;
// freeing the server ends the wake-up.
TEST_F(Sockets, AServerListeningAgainIsWatchedOnItsNewPort) {
    {
        std::lock_guard<std::mutex> lock(g_wake_mutex);
        g_wakes = 0;
    }
    ASSERT_TRUE(zt_mcp_server_set_wake(server, count_wake));
    // The wake-up is not set again after this, so it has to follow the server to its new socket by
    // itself.
    zt_mcp_server_close_sockets(server);
    ASSERT_TRUE(zt_mcp_server_listen(server, 0));
    // The new port may differ from the old one, and open_client connects to the port kept in the
    // fixture.
    port = zt_mcp_server_port(server);
    open_client();
    EXPECT_TRUE(wait_for_wakes(1));
}

