// The network libraries registered in a fresh runtime, with a test CA that
// the TLS context trusts through ZENTRO_APPDIR (its certs/ca-bundle.crt) and
// server certificates signed by it.
#pragma once

#include <cstdlib>
#include <string>

#include "builtin_library_fixture.h"
#include "net_test_certs.h"
#include "net_test_server.h"
#include "temp_folder.h"
#include "zt_http.h"
#include "zt_socket.h"
#include "zt_ssl.h"

class NetTest : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        const char* saved = std::getenv("ZENTRO_APPDIR");
        had_appdir_ = saved != nullptr;
        if (had_appdir_) saved_appdir_ = saved;
        folder_.write("certs/ca-bundle.crt", ca_.pem());
        setenv("ZENTRO_APPDIR", folder_.path().c_str(), 1);
        if (register_all()) {
            add(zt_socket_descriptor());
            add(zt_ssl_descriptor());
            add(zt_http_descriptor());
        }
    }

    void TearDown() override {
        BuiltinLibraryTest::TearDown();
        if (had_appdir_) {
            setenv("ZENTRO_APPDIR", saved_appdir_.c_str(), 1);
        } else {
            unsetenv("ZENTRO_APPDIR");
        }
    }

    virtual bool register_all() const { return true; }

    // A TLS server context for a certificate the CA signs for the names.
    SSL_CTX* tls(const std::string& names = "DNS:localhost,IP:127.0.0.1", long from_days = -1, long to_days = 30,
                 bool tls11_only = false) {
        nettest::key_and_cert server = nettest::make_cert("servidor", &ca_, from_days, to_days, names, false);
        return nettest::server_context(server, tls11_only);
    }

    // Http.Get of the address: its output described, or "erro: <message>".
    std::string get(const std::string& url) {
        clear_error();
        const std::string out = eval("Http.Get", {T(url.c_str())});
        return error().empty() ? out : "erro: " + error();
    }

    std::string post(const std::string& url, const char* body) {
        clear_error();
        const std::string out = eval("Http.Post", {T(url.c_str()), T(body)});
        return error().empty() ? out : "erro: " + error();
    }

    nettest::key_and_cert ca_ = nettest::make_ca();
    temp_folder folder_;
    bool had_appdir_ = false;
    std::string saved_appdir_;
};
