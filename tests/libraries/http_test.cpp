// The HTTP request engine and the Get, Post and Status blocks against a
// scripted server on 127.0.0.1 that records what it was asked.
#include <string>
#include <vector>

#include "net_fixture.h"

namespace {

using nettest::answer;
using nettest::canned;
using nettest::scripted_server;

// Without a "\r\n" in the request, find gives npos and substr returns the whole string, so a cut
// request fails the comparison with its full text shown.
std::string first_line(const std::string& request) { return request.substr(0, request.find("\r\n")); }

class Http : public NetTest {};

TEST_F(Http, AddressesBecomeRequestLinesWithTheHostAndItsPort) {
    struct row {
        std::string tail;  // after http://127.0.0.1:<port>
        const char* line;
    };
    // An address with no path asks for "/", and a query right after the port gains that slash:
    // "?q=1" becomes "/?q=1". The fragment from "#" on is not sent. A space becomes %20 in the
    // path and in the query alike.
    const row rows[] = {
        {"", "GET / HTTP/1.1"},          {"?q=1", "GET /?q=1 HTTP/1.1"},  {"/a#b", "GET /a HTTP/1.1"},
        {"/a b?c d", "GET /a%20b?c%20d HTTP/1.1"}, {"#x", "GET / HTTP/1.1"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.tail);
        // A server per row keeps requests()[0] the request of this row, and its port goes into the
        // expected Host header.
        scripted_server server({{.bytes = answer(200, "ok")}});
        const std::string port = std::to_string(server.port());
        // The scheme is in capitals, so each row also needs it to be recognised whatever its case.
        EXPECT_EQ(get("HTTP://127.0.0.1:" + port + r.tail), "text \"ok\"");
        // The size is asserted, not just expected, because the next line indexes the list.
        ASSERT_EQ(server.requests().size(), 1u);
        const std::string request = server.requests()[0];
        EXPECT_EQ(first_line(request), r.line);
        // The line breaks on both sides make this match a whole header line, so a longer port
        // number or a name that merely ends in "Host" would not pass.
        EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + port + "\r\n"), std::string::npos) << request;
        EXPECT_NE(request.find("\r\nConnection: close\r\n"), std::string::npos) << request;
    }
}

TEST_F(Http, AddressesThatCannotBeAskedAreRefusedBeforeAnyConnection) {
    // This server is here to count connections. The rows built from `at` hold its real port, so a
    // request that slipped past the checks would reach it.
    scripted_server server({{.bytes = answer(200, "ok")}});
    const std::string at = "http://127.0.0.1:" + std::to_string(server.port());
    struct row {
        std::string url;
        std::string message;
    };
    // A name of 256 bytes is refused with the same message as an empty one. A port must be a
    // number in range with nothing after it, so 99999 (above 65535) and "80x" both fail. The last
    // row has a path of 2101 bytes, slash included, against a maximum of 2047. A line break in the
    // path would otherwise start a header of its own in the request; the message repeats such an
    // address unchanged, while the message for a bad host name leaves it out.
    const row rows[] = {
        {"ftp://x/", "endereço sem http:// ou https://: ftp://x/"},
        {"http://", "endereço sem nome de computador"},
        {"http:///a", "endereço sem nome de computador"},
        {"https://:443/", "endereço sem nome de computador"},
        {"http://" + std::string(256, 'h') + "/", "endereço sem nome de computador"},
        {at + "/a\r\nX-Injetado: 1", "endereço com caractere de controle: " + at + "/a\r\nX-Injetado: 1"},
        {at + "/a\tb", "endereço com caractere de controle: " + at + "/a\tb"},
        {"http://127.0.0.1\r\nX: 1/", "endereço com espaço ou caractere de controle no nome do computador"},
        {"http://127.0.0.1:99999/", "endereço com porta inválida: http://127.0.0.1:99999/"},
        {"http://127.0.0.1:80x/", "endereço com porta inválida: http://127.0.0.1:80x/"},
        {at + "/" + std::string(2100, 'p'), "endereço longo demais (máximo 2047 bytes no caminho)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.url);
        EXPECT_EQ(get(r.url), "erro: " + r.message);
    }
    // Counted once after the loop, so a connection made by any row fails the test.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(Http, PostBodiesCarryTheirTypeAndLength) {
    struct row {
        const char* body;
        const char* type;
    };
    // The type follows the content of the body: text that reads as a JSON list or object is sent
    // as application/json, and other text, the empty one included, as plain text in UTF-8.
    for (const row& r : {row{"[1,2]", "application/json"}, row{"{}", "application/json"},
                         row{"olá", "text/plain; charset=utf-8"}, row{"", "text/plain; charset=utf-8"}}) {
        SCOPED_TRACE(r.body);
        scripted_server server({{.bytes = answer(201, "feito")}});
        EXPECT_EQ(post(server.url("/p"), r.body), "text \"feito\"");
        ASSERT_EQ(server.requests().size(), 1u);
        const std::string request = server.requests()[0];
        EXPECT_EQ(first_line(request), "POST /p HTTP/1.1");
        EXPECT_NE(request.find(std::string("\r\nContent-Type: ") + r.type + "\r\n"), std::string::npos);
        // The length counts bytes, not letters: "olá" takes 4 bytes in UTF-8. An empty body still
        // sends Content-Length: 0.
        EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(std::strlen(r.body)) + "\r\n"),
                  std::string::npos);
        // The body must be the very end of the request, with nothing after it. For the empty body
        // this compares two empty strings, so the length header above is what checks that row.
        EXPECT_EQ(request.substr(request.size() - std::strlen(r.body)), r.body);
    }
}

TEST_F(Http, SevenRedirectsAreFollowedAndTheEighthFails) {
    // The two counts lie on either side of the limit: with 7 the page is reached, with 8 the error
    // comes back.
    for (int redirects : {7, 8}) {
        SCOPED_TRACE(redirects);
        std::vector<canned> answers;
        for (int i = 0; i < redirects; i++) {
            // Answer i sends the client to /r(i+1), so request n asks for /rn. Even answers are
            // 302 and odd ones 301, which makes both kinds count towards the same limit.
            answers.push_back({.bytes = answer(i % 2 == 0 ? 302 : 301, "", "Location: /r" + std::to_string(i + 1) +
                                                                                "\r\n")});
        }
        // With eight redirects this answer is never asked for, because the client gives up on
        // receiving the eighth.
        answers.push_back({.bytes = answer(200, "fim")});
        scripted_server server(answers);
        EXPECT_EQ(get(server.url("/r0")), redirects == 7 ? "text \"fim\"" : "erro: redirecionamentos demais");
        const std::vector<std::string> requests = server.requests();
        // Seven redirects and the page, or eight redirects.
        ASSERT_EQ(requests.size(), 8u);
        EXPECT_EQ(first_line(requests[3]), "GET /r3 HTTP/1.1");
    }
}

TEST_F(Http, RedirectsChooseMethodBodyAndAddressAsTheirKindSays) {
    struct row {
        int status;
        const char* location;
        const char* path;  // of the first request
        const char* second;
        bool body_again;
    };
    // A 303 turns the POST into a GET without a body; 302, 307 and 308 repeat the POST with it. A
    // relative location replaces what follows the last slash of the path: "next" from /a/b.html
    // gives /a/next. In the last row the last slash of the whole address is inside the query, and
    // cutting there would give /a/b.html?q=/next.
    const row rows[] = {
        {303, "/b", "/a", "GET /b HTTP/1.1", false},
        {307, "/b", "/a", "POST /b HTTP/1.1", true},
        {308, "next", "/a/b.html", "POST /a/next HTTP/1.1", true},
        // The query of the current address is no folder.
        {302, "next?x=1", "/a/b.html?q=/z", "POST /a/next?x=1 HTTP/1.1", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.status);
        scripted_server server({{.bytes = answer(r.status, "", std::string("Location: ") + r.location + "\r\n")},
                                {.bytes = answer(200, "ok")}});
        EXPECT_EQ(post(server.url(r.path), "{\"k\":1}"), "text \"ok\"");
        const std::vector<std::string> requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(first_line(requests[1]), r.second);
        const bool has_body = requests[1].find("{\"k\":1}") != std::string::npos;
        EXPECT_EQ(has_body, r.body_again);
        // The GET after a 303 must drop the header as well as the body; a Content-Length of 0
        // would fail here too.
        EXPECT_EQ(requests[1].find("Content-Length") != std::string::npos, r.body_again);
    }
}

TEST_F(Http, ARedirectToAnotherServerByFullOrSchemeRelativeAddressIsFollowed) {
    // The target lives outside the loop and serves both passes, so its list of requests grows to
    // two.
    scripted_server target({{.bytes = answer(200, "la")}});
    const std::string other = "//127.0.0.1:" + std::to_string(target.port()) + "/x";
    // The second form has no scheme and takes that of the current address. Its leading "//" must
    // be read as the start of a host, not as a path on the redirecting server.
    for (const std::string& location : {"http:" + other, other}) {
        SCOPED_TRACE(location);
        scripted_server server({{.bytes = answer(301, "", "Location: " + location + "\r\n")}});
        EXPECT_EQ(get(server.url("/")), "text \"la\"");
    }
    // Index 1 is the request of the second pass, the one without a scheme. at() throws if that
    // request never came, instead of reading past the end.
    EXPECT_EQ(first_line(target.requests().at(1)), "GET /x HTTP/1.1");
}

TEST_F(Http, BodiesAndBrokenResponses) {
    struct row {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    // `ok` stops before the blank line, so a row can add headers and must end them itself.
    // `chunked` includes the blank line, so its rows start at the first chunk size.
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // Chunk sizes are hexadecimal: "E" covers the 14 bytes of " in\r\n\r\nchunks.", line breaks
    // included. A Content-Length of 10 with 4 bytes received reports 6 missing, while a length of
    // 2 keeps "ab" and ignores the rest. With neither header, the close ends the body. A close
    // before the blank line is an error even after a complete header line, and a 204 has no body
    // whatever follows it.
    const row rows[] = {
        {"chunks", chunked + "4\r\nWiki\r\n5\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\n\r\n",
         "text \"Wikipedia in\r\n\r\nchunks.\""},
        {"chunk extension", chunked + "4;nome=valor\r\nWiki\r\n0\r\n\r\n", "text \"Wiki\""},
        {"cut inside a chunk", chunked + "5\r\npe", "erro: conexão fechou no meio do chunked"},
        {"cut before the last chunk", chunked + "4\r\nWiki\r\n", "erro: conexão fechou no meio do chunked"},
        {"chunk size not hexadecimal", chunked + "zz\r\nWiki\r\n0\r\n\r\n", "erro: tamanho de chunk inválido: zz"},
        {"chunk size with junk", chunked + "4 x\r\nWiki\r\n0\r\n\r\n", "erro: tamanho de chunk inválido: 4 x"},
        {"chunk size past 64 bits", chunked + "fffffffffffffffffff\r\n",
         "erro: tamanho de chunk inválido: fffffffffffffffffff"},
        {"length longer than the body", ok + "Content-Length: 10\r\n\r\nabcd",
         "erro: a conexão fechou faltando 6 bytes"},
        {"length shorter than the body", ok + "Content-Length: 2\r\n\r\nabcd", "text \"ab\""},
        {"until the close", ok + "\r\naté o fim", "text \"até o fim\""},
        {"cut inside the headers", ok + "Content-Le", "erro: a conexão fechou no meio dos cabeçalhos de 127.0.0.1"},
        {"cut before the blank line", ok + "Content-Length: 2\r\n",
         "erro: a conexão fechou no meio dos cabeçalhos de 127.0.0.1"},
        {"bad length", ok + "Content-Length: -5\r\n\r\n", "erro: Content-Length inválido em 127.0.0.1"},
        {"not a status line", "HTX 200\r\n\r\n", "erro: resposta inválida de 127.0.0.1"},
        {"status of two digits", "HTTP/1.1 20 OK\r\n\r\n", "erro: resposta inválida de 127.0.0.1"},
        {"status below 100", "HTTP/1.1 020 OK\r\n\r\n", "erro: resposta inválida de 127.0.0.1"},
        {"nothing at all", "", "erro: resposta inválida de 127.0.0.1"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\nlixo", "text \"\""},
        {"bare line feeds", "HTTP/1.0 200 OK\nContent-Length: 3\n\nabc", "text \"abc\""},
        {"headers without colon are skipped", ok + "bobagem\r\nContent-Length: 1\r\n\r\nz", "text \"z\""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scripted_server server({{.bytes = r.bytes}});
        EXPECT_EQ(get(server.url("/")), r.expected);
    }
}

TEST_F(Http, StatusIsTheLastAnswersAndTheBodyOfAMissingPageStillArrives) {
    scripted_server server({{.bytes = answer(404, "não achei")}, {.bytes = answer(200, "achei")}});
    EXPECT_EQ(get(server.url("/falta")), "text \"não achei\"");
    // Status reports the answer to the latest request, so it has to be read before the next Get. A
    // 404 is no error for Get: its body comes back as text.
    EXPECT_EQ(eval("Http.Status", {}), "int 404");
    EXPECT_EQ(get(server.url("/")), "text \"achei\"");
    EXPECT_EQ(eval("Http.Status", {}), "int 200");
}

TEST_F(Http, BodiesPastSixteenMebibytesAreLeftToDownloads) {
    // One byte over the maximum, the smallest body that must be refused.
    scripted_server server({{.bytes = answer(200, std::string(ZT_HTTP_FETCH_MAX + 1, 'a'))}});
    EXPECT_EQ(get(server.url("/")), "erro: resposta maior que 16 MB (use \"baixe\")");
    // The status stays readable although Get failed, since it arrived ahead of the body that was
    // too large.
    EXPECT_EQ(eval("Http.Status", {}), "int 200");
}

TEST_F(Http, HeadersWithoutEndAreRefused) {
    // The loop adds whole header lines until the text is larger than the maximum and never adds
    // the blank line, so the size limit has to end the reading.
    std::string endless = "HTTP/1.1 200 OK\r\n";
    while (endless.size() <= ZT_HTTP_HEADERS_MAX) endless += "X-Mais: " + std::string(100, 'm') + "\r\n";
    scripted_server server({{.bytes = endless, .stall_ms = -1}});
    EXPECT_EQ(get(server.url("/")), "erro: cabeçalhos grandes demais em 127.0.0.1");
}

class HttpAlone : public NetTest {
  protected:
    // The tests start with no library registered and add the ones they need, which makes a missing
    // one observable.
    bool register_all() const override { return false; }
};

// The order of the steps matters: each add removes one lack, so the next request gets one step
// further. HTTP alone asks for the socket library, HTTP with sockets still lacks TLS for https,
// and plain http then works without it.
TEST_F(HttpAlone, RequestsNameTheLibrariesTheyLack) {
    add(zt_http_descriptor());
    EXPECT_EQ(get("http://127.0.0.1:1/"), "erro: o HTTP precisa da library zentro-socket carregada");
    add(zt_socket_descriptor());
    EXPECT_EQ(get("https://127.0.0.1:1/"), "erro: https:// precisa da library zentro-ssl carregada");
    scripted_server server({{.bytes = answer(200, "sem TLS")}});
    EXPECT_EQ(get(server.url("/")), "text \"sem TLS\"");
}

}  // namespace
