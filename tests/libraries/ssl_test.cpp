// The TLS transport against servers of the test's own on 127.0.0.1, with a CA
// and certificates made in the test: a good certificate by name and by
// address, a wrong host, an expired one, a server that speaks only TLS 1.1,
// an untrusted CA, and ends with and without close_notify.
#include <string>

#include "net_fixture.h"

namespace {

using nettest::answer;
using nettest::canned;
using nettest::scripted_server;

// The servers listen on the loopback address whatever host is written in the URL, so a test picks
// the name the certificate is checked against separately from the server it reaches.
class Tls : public NetTest {
  protected:
    // An https address on the server under the given host name.
    static std::string at(const scripted_server& server, const char* host, const std::string& path = "/") {
        return std::string("https://") + host + ":" + std::to_string(server.port()) + path;
    }
};

TEST_F(Tls, AGoodCertificateIsCheckedByNameOrByAddress) {
    scripted_server server({{.bytes = answer(200, "seguro")}}, tls());
    EXPECT_EQ(get(at(server, "localhost")), "text \"seguro\"");
    EXPECT_EQ(get(at(server, "127.0.0.1")), "text \"seguro\"");
    // A name goes out as the server name; an address does not.
    EXPECT_EQ(server.server_names(), (std::vector<std::string>{"localhost", ""}));
}

// Days are counted from now: -1 to 30 is valid today, -10 to -1 ended yesterday. The third row
// shows that an address is matched only against IP entries, so a DNS entry spelling the same
// address does not count.
TEST_F(Tls, CertificatesThatDoNotHoldAreRefusedWithTheReason) {
    struct row {
        const char* name;
        std::string names;
        long from_days, to_days;
        const char* host;
        std::string message;
    };
    const row rows[] = {
        {"another host", "DNS:outro.example", -1, 30, "localhost",
         "certificado de localhost recusado: hostname mismatch"},
        {"another address", "IP:127.0.0.2", -1, 30, "127.0.0.1",
         "certificado de 127.0.0.1 recusado: IP address mismatch"},
        {"an address as a name", "DNS:127.0.0.1", -1, 30, "127.0.0.1",
         "certificado de 127.0.0.1 recusado: IP address mismatch"},
        {"expired", "DNS:localhost", -10, -1, "localhost",
         "certificado de localhost recusado: certificate has expired"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scripted_server server({{.bytes = answer(200, "nunca")}}, tls(r.names, r.from_days, r.to_days));
        EXPECT_EQ(get(at(server, r.host)), "erro: " + r.message);
        // The refusal comes during the handshake, before any HTTP request is sent, so the server
        // must have seen none.
        EXPECT_TRUE(server.requests().empty());
    }
}

TEST_F(Tls, AServerThatSpeaksOnlyTls11FailsTheHandshake) {
    scripted_server server({{.bytes = answer(200, "velho")}}, tls("DNS:localhost", -1, 30, true));
    const std::string result = get(at(server, "localhost"));
    // Only the fixed start and the word "protocol" are compared; the rest is OpenSSL's own error
    // text, which differs between releases.
    EXPECT_EQ(result.rfind("erro: aperto de mão TLS falhou: error:", 0), 0u) << result;
    EXPECT_NE(result.find("protocol"), std::string::npos) << result;
}

// Without a Content-Length the body lasts until the connection ends. In TLS only close_notify
// marks an intended end, so a bare close has to be an error, or a cut-off body would pass as a
// whole one.
TEST_F(Tls, ABodyUntilTheCloseNeedsCloseNotify) {
    const std::string bytes = "HTTP/1.1 200 OK\r\n\r\naté o fim";
    scripted_server clean({{.bytes = bytes}}, tls());
    EXPECT_EQ(get(at(clean, "localhost")), "text \"até o fim\"");
    scripted_server cut({{.bytes = bytes, .close_notify = false}}, tls());
    const std::string result = get(at(cut, "localhost"));
    EXPECT_EQ(result.rfind("erro: falha ao ler (TLS)", 0), 0u) << result;
}

// A 307 keeps the method and the body, so following it would send "segredo" unencrypted. The plain
// server must therefore see no connection at all, not merely no request.
TEST_F(Tls, ARedirectFromHttpsToHttpIsRefused) {
    scripted_server plain({{.bytes = answer(200, "em claro")}});
    scripted_server server({{.bytes = answer(307, "", "Location: " + plain.url("/") + "\r\n")}}, tls());
    EXPECT_EQ(post(at(server, "localhost"), "segredo"),
              "erro: redirecionamento de https para http recusado: " + plain.url("/"));
    EXPECT_EQ(plain.connections(), 0);
}

TEST_F(Tls, VersionNamesOpenSsl) {
    const std::string version = eval("SSL.Version", {});
    EXPECT_EQ(version.rfind("text \"OpenSSL 3", 0), 0u) << version;
    EXPECT_EQ(version, std::string("text \"") + zt_ssl_version_text() + "\"");
}

// Registers nothing in advance, so the test can change the environment before the libraries are
// added.
class TlsWithoutBundle : public NetTest {
  protected:
    bool register_all() const override { return false; }
};

TEST_F(TlsWithoutBundle, AnAppFolderWithoutTheBundleLeavesOnlyTheSystemAuthorities) {
    temp_folder empty;
    // The 1 replaces a value that is already set.
    setenv("ZENTRO_APPDIR", empty.path().c_str(), 1);
    // Starts as "x", so an empty result shows that the call cleared the buffer and did not leave
    // it untouched.
    char bundle[1100] = "x";
    zt_ssl_bundle_path(bundle, sizeof bundle);
    EXPECT_STREQ(bundle, "");
    add(zt_socket_descriptor());
    add(zt_ssl_descriptor());
    add(zt_http_descriptor());
    scripted_server server({{.bytes = answer(200, "nunca")}}, tls());
    // The same default certificate is accepted in the first test of this file. Here the test's CA
    // is not among the known authorities, so the chain cannot be completed and the request fails.
    EXPECT_EQ(get("https://localhost:" + std::to_string(server.port()) + "/"),
              "erro: certificado de localhost recusado: unable to get local issuer certificate");
}

}  // namespace
