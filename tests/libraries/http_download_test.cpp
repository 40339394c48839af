// Background downloads against a scripted server on 127.0.0.1: resuming the
// part file with a Range request and checking the answer's Content-Range,
// starting over, progress, errors, one job per resolved destination, and
// stalled workers cut and joined when the library goes away.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../fifo_guard.h"
#include "net_fixture.h"

namespace {

using nettest::answer;
using nettest::canned;
using nettest::scripted_server;

// Runs downloads in the background and watches them from outside: a block starts the job, and
// others then report its state, error, bytes and progress, finding the job by its destination
// path. The server plays canned answers in order and records the requests, so a test can check
// both what was asked for and what reached the disk. Data gathers in the destination's name plus
// ".parte", which gives way to the finished file on success and remains after a cut. Since a
// worker does the writing, a test waits through finish or reaches before it judges files.
class Download : public NetTest {
  protected:
    // Clears the last error first, so that error() afterwards tells whether this start was
    // refused. What goes wrong later, in the worker, is reported by Http.Error instead.
    void start(const std::string& url, const std::string& destination) {
        clear_error();
        eval("Http.Download", {T(url.c_str()), T(destination.c_str())});
    }
    std::string poll(const char* type, const std::string& destination) {
        return eval(type, {T(destination.c_str())});
    }
    // Polls Http.Done until it is true (at most 10 s); answers Http.Error.
    std::string finish(const std::string& destination) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (poll("Http.Done", destination) != "int 1" && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return poll("Http.Error", destination);
    }
    // Polls the block until it describes `expected` (at most 10 s).
    bool reaches(const char* type, const std::string& destination, const std::string& expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Compares the whole description, so a value that passes between two polls would be
        // missed. It suits values that hold for a while, such as the byte count at which the
        // server stalls.
        while (poll(type, destination) != expected) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    std::string range_of(const std::string& request) {
        // The line break in front makes the match start at the beginning of a header line. It is
        // skipped by the + 2, and the text runs to the next line break, giving for example "Range:
        // bytes=1000-". A request without the header gives the empty string, which the tests use
        // to see that a download started over.
        const size_t at = request.find("\r\nRange: ");
        return at == std::string::npos ? "" : request.substr(at + 2, request.find("\r\n", at + 2) - at - 2);
    }

    temp_folder files_;
};

TEST_F(Download, APartFileIsResumedWithARangeAndTheAnswerAppended) {
    const std::string destination = files_ / "d.bin";
    // The part holds bytes 0 to 999, so the request has to ask from 1000, and the answer's range
    // starts exactly there. The two letters show in the result which bytes came from where.
    files_.write("d.bin.parte", std::string(1000, 'a'));
    scripted_server server(
        {{.bytes = answer(206, std::string(1000, 'b'), "Content-Range: bytes 1000-1999/2000\r\n")}});
    start(server.url("/d.bin"), destination);
    EXPECT_EQ(error(), "");
    EXPECT_EQ(finish(destination), "text \"\"");
    EXPECT_EQ(files_.read("d.bin"), std::string(1000, 'a') + std::string(1000, 'b'));
    EXPECT_FALSE(std::filesystem::exists(destination + ".parte"));
    EXPECT_EQ(range_of(server.requests().at(0)), "Range: bytes=1000-");
    // The count covers the 1000 bytes already on disk as well as those received now, which keeps
    // progress at 2000 of 2000.
    EXPECT_EQ(poll("Http.Bytes", destination), "int 2000");
    EXPECT_EQ(poll("Http.Progress", destination), "real 1");
}

TEST_F(Download, AnswersThatDoNotContinueThePartStartOver) {
    struct row {
        const char* name;
        std::vector<canned> answers;
        size_t requests;
    };
    const std::string whole = std::string(1500, 'w');
    const row rows[] = {
        {"the server ignores the range", {{.bytes = answer(200, whole)}}, 1},
        {"416", {{.bytes = answer(416, "")}, {.bytes = answer(200, whole)}}, 2},
        {"206 from another offset",
         {{.bytes = answer(206, whole, "Content-Range: bytes 0-1499/1500\r\n")}, {.bytes = answer(200, whole)}},
         2},
        {"206 without Content-Range", {{.bytes = answer(206, "x")}, {.bytes = answer(200, whole)}}, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string destination = files_ / "w.bin";
        // The row before turned its part into the finished file, so each row lays a new one. Its
        // letter differs from that of the whole text, and any byte kept by mistake would show.
        files_.write("w.bin.parte", std::string(1000, 'a'));
        scripted_server server(r.answers);
        start(server.url("/w"), destination);
        EXPECT_EQ(finish(destination), "text \"\"");
        EXPECT_EQ(files_.read("w.bin"), whole);
        const std::vector<std::string> requests = server.requests();
        ASSERT_EQ(requests.size(), r.requests);
        EXPECT_EQ(range_of(requests.front()), "Range: bytes=1000-");
        // With one request, front and back are the same and carry the range. With two, the second
        // must carry none, or the server could again answer with a piece.
        EXPECT_EQ(range_of(requests.back()), r.requests == 1 ? "Range: bytes=1000-" : "");
    }
}

TEST_F(Download, ProgressIsZeroWhileTheSizeIsUnknownAndOneAtTheEnd) {
    const std::string destination = files_ / "p.txt";
    // Without a Content-Length the body ends when the connection closes. The 300 ms stall keeps it
    // open after "abc", which leaves time to look at the job while it runs.
    scripted_server server({{.bytes = "HTTP/1.1 200 OK\r\n\r\nabc", .stall_ms = 300}});
    start(server.url("/"), destination);
    ASSERT_TRUE(reaches("Http.Bytes", destination, "int 3"));
    // Three bytes have come but there is no total to divide by, so progress stays at 0 until the
    // end makes it 1.
    EXPECT_EQ(poll("Http.Progress", destination), "real 0");
    EXPECT_EQ(poll("Http.Done", destination), "int 0");
    EXPECT_EQ(poll("Http.Error", destination), "text \"\"");
    EXPECT_EQ(finish(destination), "text \"\"");
    EXPECT_EQ(poll("Http.Progress", destination), "real 1");
    EXPECT_EQ(files_.read("p.txt"), "abc");
}

TEST_F(Download, FailuresAreReportedByHttpError) {
    struct row {
        const char* name;
        std::string bytes;
        std::string message;
    };
    const row rows[] = {
        {"missing page", answer(404, "não"), "o servidor respondeu 404"},
        {"cut body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "a conexão fechou faltando 7 bytes"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Both rows use the same destination, and the check after the loop reads what the last one
        // left, so the cut body has to stay last.
        const std::string destination = files_ / "f.bin";
        scripted_server server({{.bytes = r.bytes}});
        start(server.url("/"), destination);
        EXPECT_EQ(finish(destination), "text \"" + r.message + "\"");
        EXPECT_FALSE(std::filesystem::exists(destination));
    }
    // The cut body stays as the part file for the next try.
    EXPECT_EQ(files_.read("f.bin.parte"), "abc");
}

TEST_F(Download, APipeInThePartFilesPlaceIsRefusedWithoutWaiting) {
    const std::string destination = files_ / "p.bin";
    // Opening a pipe for writing waits until someone reads from it, which would hold the worker
    // for good. The pipe has to be recognised for what it is, and the message names the part file,
    // not the destination.
    fifo_guard fifo(destination + ".parte");
    ASSERT_TRUE(fifo.made());
    scripted_server server({{.bytes = answer(200, "conteúdo")}});
    start(server.url("/"), destination);
    EXPECT_EQ(finish(destination),
              "text \"não abriu '" + fifo.path() + "' para gravar: é um pipe, não um arquivo\"");
    EXPECT_FALSE(fifo.fired()) << "the download waited on the pipe";
}

TEST_F(Download, MissingFoldersOfTheDestinationAreMade) {
    // Neither "x" nor "x/y" exists in the new folder, so more than one level has to be made.
    const std::string destination = files_ / "x/y/z.txt";
    scripted_server server({{.bytes = answer(200, "fundo")}});
    start(server.url("/"), destination);
    EXPECT_EQ(finish(destination), "text \"\"");
    EXPECT_EQ(files_.read("x/y/z.txt"), "fundo");
}

TEST_F(Download, OneDestinationHasOneJobWhateverItsSpelling) {
    const std::string destination = files_ / "um.txt";
    // The first answer sends no body and stalls for 300 ms, so the job is still running while the
    // other spellings are tried. The second answer is for the restart at the end.
    scripted_server server({{.bytes = "HTTP/1.1 200 OK\r\n\r\n", .stall_ms = 300}, {.bytes = answer(200, "dois")}});
    start(server.url("/"), destination);
    EXPECT_EQ(error(), "");
    for (const std::string& spelling :
         {destination, files_.path() + "/./um.txt", files_.path() + "/x/../um.txt", files_.path() + "//um.txt"}) {
        SCOPED_TRACE(spelling);
        start(server.url("/"), spelling);
        // The message repeats the path as the caller wrote it, not the resolved one. The folder
        // "x" in one spelling does not exist, and its ".." must still lead to the same job.
        EXPECT_EQ(error(), "'" + spelling + "' já está sendo baixado");
    }
    // Polling resolves the path too. Taken as written, this spelling would be a destination never
    // downloaded, and those answer 1.
    EXPECT_EQ(poll("Http.Done", files_.path() + "/./um.txt"), "int 0");
    EXPECT_EQ(finish(destination), "text \"\"");
    // A finished job is taken again.
    start(server.url("/"), files_.path() + "/./um.txt");
    EXPECT_EQ(error(), "");
    EXPECT_EQ(finish(destination), "text \"\"");
    EXPECT_EQ(files_.read("um.txt"), "dois");
}

TEST_F(Download, DestinationsNeverDownloadedAndEmptyOnes) {
    // An unknown destination counts as done, so a script that waits for it does not wait for ever.
    EXPECT_EQ(poll("Http.Done", "nunca.txt"), "int 1");
    EXPECT_EQ(poll("Http.Error", "nunca.txt"), "text \"\"");
    EXPECT_EQ(poll("Http.Progress", "nunca.txt"), "real 0");
    EXPECT_EQ(poll("Http.Bytes", "nunca.txt"), "int 0");
    // The empty destination is refused at once through error(), with no job left to poll.
    start("http://127.0.0.1:1/", "");
    EXPECT_EQ(error(), "baixe: falta o arquivo de destino");
}

TEST_F(Download, UnloadingCutsAStalledWorkerAndKeepsItsPart) {
    const std::string destination = files_ / "s.bin";
    files_.write("s.bin.parte", std::string(1000, 'a'));
    // The rest is promised but only half of it comes; then the server stalls.
    scripted_server server({{.bytes = "HTTP/1.1 206 X\r\nContent-Range: bytes 1000-1999/2000\r\nContent-Length: "
                                      "1000\r\n\r\n" + std::string(500, 'b'),
                             .stall_ms = -1}});
    start(server.url("/"), destination);
    // Waits until all 1500 bytes are counted, 1000 from the part and 500 received, so the unload
    // meets a worker with nothing more to read. Of the 2000 promised, that is 0.75.
    ASSERT_TRUE(reaches("Http.Bytes", destination, "int 1500"));
    EXPECT_EQ(poll("Http.Progress", destination), "real 0.75");
    const auto before = std::chrono::steady_clock::now();
    zt_library_unload(runtime_, zt_runtime_find_library(runtime_, "zentro-http"));
    // The server does not go on by itself, so unloading can return this soon only if it cuts the
    // connection instead of waiting for the worker's read to end.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    // The bytes received before the cut are kept behind the old ones, so a later start can resume
    // from them.
    EXPECT_EQ(files_.read("s.bin.parte"), std::string(1000, 'a') + std::string(500, 'b'));
    EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST_F(Download, TeardownJoinsAWorkerStalledInTheHeaders) {
    scripted_server server({{.bytes = "HTTP/1.1 200 OK\r\n", .stall_ms = -1}});
    start(server.url("/"), files_ / "h.bin");
    // The headers never end, so no byte of the body is counted and there is nothing to poll for.
    // The pause gives the worker time to connect and wait for the rest of the headers.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto before = std::chrono::steady_clock::now();
    zt_runtime_destroy(&runtime_);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

}  // namespace
