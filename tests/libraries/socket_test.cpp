// The socket library against servers of the test's own on 127.0.0.1: the
// blocks, their messages, the line reader with its read-ahead, and the
// connect and receive time-outs of the transport.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <climits>

#include "builtin_library_fixture.h"
#include "net_test_server.h"
#include "zt_doc.h"
#include "zt_http.h"
#include "zt_socket.h"
#include "zt_ssl.h"

namespace {

using nettest::canned;
using nettest::scripted_server;

// A port on 127.0.0.1 where nothing listens (bound, then closed).
int closed_port() {
    // The port number is filled in by the bind and stays valid as a number after the close, so a
    // connection to it is refused at once.
    int port = 0;
    close(nettest::bind_loopback(&port));
    return port;
}

// Tests here run real blocks in a runtime: connect_to makes the connection, and reader makes
// blocks wired to its output, so they all work on the same connection.
class Socket : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        add(zt_socket_descriptor());
    }

    // A Socket.Connect to the server, evaluated; its output is the connection.
    zt_block* connect_to(int port) {
        // Running the block is what opens the connection; readers wired to it later use the block
        // its output holds.
        zt_block* connect = block("Socket.Connect", {T("127.0.0.1"), I(port)});
        run(connect);
        EXPECT_EQ(error(), "");
        return connect;
    }

    // A reader block of the type with its connection input wired to the connect block.
    zt_block* reader(const char* type, zt_block* connect, std::initializer_list<test_value> more = {}) {
        zt_block* b = block(type);
        // Socket.Send has its text in input 0 and the connection in input 1; the other readers
        // have the connection in input 0.
        const int input = std::string(type) == "Socket.Send" ? 1 : 0;
        zt_block_connect(b, input, connect, 0);
        // The remaining values start at the first input the connection does not take. For
        // Socket.Recv the count goes to input 1, for Socket.Send the text goes to input 0.
        int i = input == 0 ? 1 : 0;
        for (const test_value& value : more) set_input(b, i++, value);
        return b;
    }
};

// A line is cut at 4095 characters and the rest is delivered as the next line, so 5000 x's arrive
// as 4095 and 905 with nothing lost. Carriage returns are dropped wherever they stand, not just
// before a newline: "r\rs" is read as "rs".
TEST_F(Socket, RecvLineSplitsLinesDropsCarriageReturnsAndCutsLongLines) {
    const std::string long_line(5000, 'x');
    scripted_server server({{.bytes = "abc\r\ndef\n" + long_line + "\nr\rs", .read_request = false}});
    zt_block* connect = connect_to(server.port());
    zt_block* line = reader("Socket.RecvLine", connect);
    EXPECT_EQ(run(line), "text \"abc\"");
    EXPECT_EQ(run(line), "text \"def\"");
    EXPECT_EQ(run(line), "text \"" + std::string(4095, 'x') + "\"");
    EXPECT_EQ(run(line), "text \"" + std::string(905, 'x') + "\"");
    // The peer closing ends the last line; after that the line is empty.
    EXPECT_EQ(run(line), "text \"rs\"");
    EXPECT_EQ(run(line), "text \"\"");
    // Reaching the end of the stream is not an error, so a stack sees the same empty text for it
    // as for a blank line.
    EXPECT_EQ(error(), "");
}

// Reading "um" also takes later bytes off the socket, and these stay with the connection, not with
// the block that read them. Recv must therefore take its four bytes from that remainder before it
// reads the socket, and the next RecvLine goes on at " tres".
TEST_F(Socket, RecvHandsOutWhatRecvLineReadAhead) {
    scripted_server server({{.bytes = "um\ndois tres", .read_request = false}});
    zt_block* connect = connect_to(server.port());
    zt_block* line = reader("Socket.RecvLine", connect);
    zt_block* recv = reader("Socket.Recv", connect, {I(4)});
    EXPECT_EQ(run(line), "text \"um\"");
    EXPECT_EQ(run(recv), "text \"dois\"");
    EXPECT_EQ(run(line), "text \" tres\"");
}

// Counts of 0 and -5 are raised to 1, so one byte comes back. 100000000 is above 16 MiB (16777216)
// and is lowered to that; the count is an upper limit, so the three bytes sent are a complete
// answer.
TEST_F(Socket, RecvClampsItsCountToOneAndSixteenMebibytes) {
    struct row {
        int64_t count;
        const char* expected;
    };
    for (const row& r : {row{0, "text \"a\""}, row{-5, "text \"a\""}, row{100000000, "text \"abc\""}}) {
        SCOPED_TRACE(r.count);
        // Each row gets a server and connection of its own, so bytes left over by one row cannot
        // reach the next.
        scripted_server server({{.bytes = "abc", .stall_ms = 200, .read_request = false}});
        zt_block* connect = connect_to(server.port());
        // Wait until all three bytes are there, so one read can take them.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(run(reader("Socket.Recv", connect, {I(r.count)})), r.expected);
    }
}

TEST_F(Socket, SendWritesTheTextAndConnectTwiceKeepsTheConnectionBlock) {
    scripted_server server({{.bytes = "", .read_request = false, .before_answer = nullptr}});
    scripted_server echo({{.bytes = "ok\n", .stall_ms = 100}});
    zt_block* connect = connect_to(echo.port());
    // Kept to compare after the second connect below.
    zt_block* connection = connect->outputs[0].as.block;
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(describe(&connect->outputs[0]), "bloco conexão tcp aberta");
    run(reader("Socket.Send", connect, {T("GET / HTTP/1.0\r\n\r\n")}));
    EXPECT_EQ(error(), "");
    EXPECT_EQ(run(reader("Socket.RecvLine", connect)), "text \"ok\"");
    EXPECT_EQ(echo.requests(), std::vector<std::string>{"GET / HTTP/1.0\r\n\r\n"});

    // Running the same connect block with another port must refill the existing connection block
    // and not make a new one, so whatever already points at it sees the new connection.
    set_input(connect, 1, I(server.port()));
    run(connect);
    EXPECT_EQ(connect->outputs[0].as.block, connection);
    EXPECT_EQ(describe(&connect->outputs[0]), "bloco conexão tcp aberta");

    // Closing leaves the block in place in a closed state, which its description shows; a later
    // send reports that state as an error.
    run(reader("Socket.Close", connect));
    EXPECT_EQ(describe(&connect->outputs[0]), "bloco conexão fechada");
    run(reader("Socket.Send", connect, {T("x")}));
    EXPECT_EQ(error(), "a conexão está fechada");
}

TEST_F(Socket, BlocksTellWhatTheyGotInsteadOfAConnection) {
    struct row {
        const char* type;
        test_value value;
        // The input that gets the wrong value: 1 for Socket.Send, whose connection comes second.
        // Socket.Close is the one row that stays silent when it is given no connection.
        int input;
        const char* message;
    };
    const row rows[] = {
        {"Socket.Send", I(3), 1, "esperava uma conexão e veio número inteiro"},
        {"Socket.RecvLine", T("x"), 0, "esperava uma conexão e veio texto"},
        {"Socket.Recv", NADA(), 0, "esperava uma conexão e veio nada"},
        {"Socket.Close", I(3), 0, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.type);
        clear_error();
        zt_block* b = block(r.type);
        // Gives Socket.Send a text to send, so that its connection input is the only wrong one. In
        // the other rows the next line overwrites it.
        set_input(b, 0, T("texto"));
        set_input(b, r.input, r.value);
        run(b);
        EXPECT_EQ(error(), r.message);
    }
}

TEST_F(Socket, ConnectFailuresNameTheHostPortAndReason) {
    const int port = closed_port();
    run(block("Socket.Connect", {T("127.0.0.1"), I(port)}));
    EXPECT_EQ(error(), "não conectou a 127.0.0.1:" + std::to_string(port) + ": Connection refused");
    clear_error();
    run(block("Socket.Connect", {T(""), I(80)}));
    // Only the start is compared, because the reason in the parentheses comes from the system's
    // resolver and its wording varies.
    EXPECT_EQ(error().rfind("não achei o endereço de '' (", 0), 0u) << error();
}

TEST_F(Socket, ResolveGivesTheNumericAddress) {
    EXPECT_EQ(eval("Socket.Resolve", {T("127.0.0.1")}), "text \"127.0.0.1\"");
    // The system's host configuration decides whether localhost is an IPv4 or an IPv6 address, so
    // either is accepted.
    const std::string local = eval("Socket.Resolve", {T("localhost")});
    EXPECT_TRUE(local == "text \"127.0.0.1\"" || local == "text \"::1\"") << local;
}

TEST_F(Socket, DestroyingTheConnectBlockClosesItsConnection) {
    scripted_server server({{.bytes = "", .stall_ms = -1, .read_request = false}});
    zt_block* connect = connect_to(server.port());
    // Taken after connecting, so it counts both the connect block and the connection block it
    // made; destroying the first must remove two.
    const int before = runtime_->block_count;
    zt_block_destroy(connect, runtime_);
    // The connection block went with it, and its transport (ASan's leak check).
    EXPECT_EQ(runtime_->block_count, before - 2);
}

// The transport's own time-outs, with short limits through the service.
TEST(SocketTimeouts, AServerThatNeverAnswersTimesOutTheReceive) {
    scripted_server server({{.bytes = "", .stall_ms = -1, .read_request = false}});
    char message[256] = "";
    // Calls the transport without any block. The limit of 150 given here applies to later reads as
    // well, which is what the read below runs into.
    zt_transport* transport = zt_socket_connect("127.0.0.1", server.port(), 150, message, sizeof message);
    ASSERT_NE(transport, nullptr) << message;
    char buffer[16];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(transport->ops->read(transport, buffer, sizeof buffer), -1);
    EXPECT_STREQ(transport->error, "tempo esgotado esperando dados");
    // A generous bound that only tells a read that timed out from one that hangs, so a slow
    // machine does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The caller owns a transport it got from zt_socket_connect and ends it through its own close
    // operation.
    transport->ops->close(transport);
}

// The kernel completes connections for a listening socket without an accept until the queue is
// full; after that an attempt gets no reply and has to run into its limit. How many fit depends on
// the system, so the loop tries up to eight times and stops at the first failure.
TEST(SocketTimeouts, AListenerThatNeverAcceptsTimesOutTheConnectOnceItsQueueIsFull) {
    int port = 0;
    const int listener = nettest::bind_loopback(&port);
    listen(listener, 0);
    // Earlier connections stay open until the end, since they are what keeps the queue full.
    std::vector<zt_transport*> open;
    std::string last;
    for (int i = 0; i < 8 && last.empty(); i++) {
        char message[256] = "";
        zt_transport* transport = zt_socket_connect("127.0.0.1", port, 150, message, sizeof message);
        if (transport != nullptr) {
            open.push_back(transport);
        } else {
            last = message;
        }
    }
    EXPECT_EQ(last, "não conectou a 127.0.0.1:" + std::to_string(port) + ": tempo esgotado conectando");
    for (zt_transport* transport : open) transport->ops->close(transport);
    close(listener);
}

// Other code reaches the socket functions through the library's interface table, so the version
// and the connect pointer in it are a contract. The test creates its own runtime and must destroy
// it.
TEST(SocketService, TheLibraryPublishesVersionOneAndWithdrawsItAtUnload) {
    zt_runtime_context* runtime = nullptr;
    ASSERT_TRUE(zt_runtime_create(&runtime, nullptr));
    zt_library* library = zt_library_register(runtime, zt_socket_descriptor());
    ASSERT_NE(library, nullptr);
    const auto* service = static_cast<const zt_socket_service*>(zt_library_interface_table(library));
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->version, 1u);
    EXPECT_EQ(service->connect, &zt_socket_connect);
    zt_library_unload(runtime, library);
    // After the unload a lookup by name finds nothing, so a user of the service must not count on
    // a library it found earlier.
    EXPECT_EQ(zt_runtime_find_library(runtime, "zentro-socket"), nullptr);
    zt_runtime_destroy(&runtime);
}

}  // namespace

namespace {

// Every block of the three network libraries names its category and a
// function the source popover finds in the named source file.
class NetDocs : public BuiltinLibraryTest {};

// Walks the types each library registered and matches them with the documentation table. A visible
// type needs an entry, a block text and a function that can be located in its source; a hidden
// type must have no entry at all.
TEST_F(NetDocs, EveryBlockHasItsCategoryAndItsFunctionInItsSource) {
    struct row {
        const zt_library_descriptor* descriptor;
        const char* category;
        float r, g, b;
        int documented;
    };
    const row rows[] = {
        {zt_socket_descriptor(), "Socket", 0.2f, 0.6f, 0.62f, 6},
        {zt_ssl_descriptor(), "SSL", 0.4f, 0.55f, 0.3f, 1},
        {zt_http_descriptor(), "HTTP", 0.2f, 0.55f, 0.85f, 8},
    };
    char saved[PATH_MAX] = "";
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The entries name their source files relative to the source tree, so the search for a
    // function's line has to run from there.
    ASSERT_EQ(chdir(ZT_SOURCE_DIR), 0);
    for (const row& r : rows) {
        SCOPED_TRACE(r.category);
        zt_library* library = add(r.descriptor);
        ASSERT_NE(library, nullptr);
        EXPECT_STREQ(r.descriptor->version, "1.0.0");
        const zt_category_record* category = zt_library_category(library);
        ASSERT_NE(category, nullptr);
        EXPECT_STREQ(category->name, r.category);
        EXPECT_FLOAT_EQ(category->r, r.r);
        EXPECT_FLOAT_EQ(category->g, r.g);
        EXPECT_FLOAT_EQ(category->b, r.b);
        int documented = 0;
        for (int i = 0; i < zt_library_type_count(library); i++) {
            const zt_block_type* type = zt_library_types(library)[i];
            SCOPED_TRACE(type->name);
            const zt_doc_entry* entry = zt_doc_find(type->name);
            if ((type->flags & ZT_TYPE_HIDDEN) != 0) {
                // Hidden types are not offered to the user, so an entry for one would be a
                // mistake; they are also left out of the count.
                EXPECT_EQ(entry, nullptr);
                continue;
            }
            ASSERT_NE(entry, nullptr);
            EXPECT_NE(type->spec, nullptr);
            // A line number above 0 means the function was found, so renaming or moving a function
            // without updating its entry fails here.
            EXPECT_GT(zt_doc_find_line(entry), 0) << entry->function_name << " in " << entry->source_path;
            documented++;
        }
        // Fails when a block is added, removed or hidden and the table above is not updated with
        // it.
        EXPECT_EQ(documented, r.documented);
    }
    // The working directory belongs to the whole process, so it is put back for the tests that run
    // after this one.
    EXPECT_EQ(chdir(saved), 0);
}

}  // namespace
