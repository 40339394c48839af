// The "zentro-ssl" block library. One client context per program, shared by
// every thread (a lock guards only its replacement); each TLS transport is
// used by one thread at a time. Time-outs come from the wrapped socket.
//
//   1. Context and CA bundle
//   2. TLS transports
//   3. Block and library
#include "zt_ssl.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_compat.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_utf8.h"

namespace {

// Defined below.
void zt_ssl_deinit(zt_runtime_context* runtime, zt_library* library);
bool zt_ssl_init(zt_runtime_context* runtime, zt_library* library);
zt_transport* zt_ssl_wrap(zt_transport* tcp, const char* host, char* error, size_t error_size);

constexpr const char* SOURCE = "libraries/zentro-ssl/src/zt_ssl.cpp";
constexpr size_t OPENSSL_TEXT_SIZE = 200;
constexpr size_t PATH_SIZE = 1100;
constexpr const char* BUNDLE = "certs/ca-bundle.crt";
// A bundle above this size is not read (the system's own is well below it).
constexpr size_t BUNDLE_MAX = 64u << 20;

const zt_library_descriptor DESCRIPTOR = {"zentro-ssl", "1.0.0", zt_ssl_init, zt_ssl_deinit};

const zt_category_record CATEGORY = {"SSL", 0.4f, 0.55f, 0.3f, 1.0f, 0.29f, 0.42f, 0.21f, 1.0f};

// ---------------------------------------------------------------------------
// 1. Context and CA bundle
// ---------------------------------------------------------------------------

// The context and how many inits hold it: every init makes a fresh one (its
// settings may have changed), the last deinit frees it. TLS connections keep
// their own reference to the context they were made from.
std::mutex g_context_lock;
SSL_CTX* g_context = nullptr;
int g_context_users = 0;

// "prefix" when OpenSSL queued no error, else "prefix: <first queued error>";
// the queue is emptied.
void openssl_text(const char* prefix, char* buffer, size_t size) {
    const unsigned long code = ERR_get_error();
    if (code == 0) {
        zt_utf8_copy(buffer, size, prefix);
    } else {
        char reason[OPENSSL_TEXT_SIZE];
        ERR_error_string_n(code, reason, sizeof reason);
        zt_utf8_format(buffer, size, "%s: %s", prefix, reason);
    }
    ERR_clear_error();
}

// Adds the certificates and revocation lists of a PEM bundle to the
// context's store. The bundle is read only as a regular file, so a pipe or a
// device in its place never holds the start.
void load_bundle(SSL_CTX* context, const char* path) {
    size_t length = 0;
    char* text = zt_compat_read_regular(path, BUNDLE_MAX, &length, nullptr, 0);
    if (text == nullptr) return;
    BIO* bio = BIO_new_mem_buf(text, static_cast<int>(length));
    STACK_OF(X509_INFO)* infos = bio != nullptr ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    for (int i = 0; infos != nullptr && i < sk_X509_INFO_num(infos); i++) {
        const X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509 != nullptr) X509_STORE_add_cert(store, info->x509);
        if (info->crl != nullptr) X509_STORE_add_crl(store, info->crl);
    }
    if (infos != nullptr) sk_X509_INFO_pop_free(infos, X509_INFO_free);
    BIO_free(bio);
    std::free(text);
}

// True when path names a regular file that opens for reading.
bool opens_as_regular_file(const char* path) {
    FILE* file = zt_compat_open_regular(path, nullptr, 0);
    if (file == nullptr) return false;
    zt_compat_fclose(file);
    return true;
}

SSL_CTX* make_context() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) return nullptr;
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
        SSL_CTX_free(context);
        return nullptr;
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(context);
    char bundle[PATH_SIZE];
    zt_ssl_bundle_path(bundle, sizeof bundle);
    if (bundle[0] != '\0') load_bundle(context, bundle);
    ERR_clear_error();
    return context;
}

bool is_ip_address(const char* host) {
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

// ---------------------------------------------------------------------------
// 2. TLS transports
// ---------------------------------------------------------------------------

// The transport's error text for a failed read or write.
void io_failure(zt_transport* transport, int result, const char* prefix) {
    const int kind = SSL_get_error(transport->tls->ssl, result);
    const bool timed_out = kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE ||
                           (kind == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK));
    if (timed_out) {
        zt_utf8_format(transport->error, sizeof transport->error, "%s: tempo esgotado esperando dados", prefix);
        ERR_clear_error();
    } else if (kind == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
        // The peer went away without close_notify: the data may be cut.
        zt_utf8_format(transport->error, sizeof transport->error, "%s: conexão cortada sem close_notify", prefix);
    } else {
        openssl_text(prefix, transport->error, sizeof transport->error);
    }
}

ssize_t tls_read(zt_transport* transport, void* buffer, size_t size) {
    ERR_clear_error();
    const int result = SSL_read(transport->tls->ssl, buffer, static_cast<int>(std::min(size, ZT_TLS_IO_MAX)));
    if (result > 0) return result;
    // Only close_notify is a clean end; an end without it is a truncation.
    if (SSL_get_error(transport->tls->ssl, result) == SSL_ERROR_ZERO_RETURN) return 0;
    io_failure(transport, result, "falha ao ler (TLS)");
    return -1;
}

ssize_t tls_write(zt_transport* transport, const void* data, size_t size) {
    ERR_clear_error();
    const int result = SSL_write(transport->tls->ssl, data, static_cast<int>(std::min(size, ZT_TLS_IO_MAX)));
    if (result > 0) return result;
    io_failure(transport, result, "falha ao escrever (TLS)");
    return -1;
}

void tls_close(zt_transport* transport) {
    if (transport == nullptr) return;
    if (zt_tls_binding* binding = transport->tls) {
        SSL_shutdown(binding->ssl);
        SSL_free(binding->ssl);
        ERR_clear_error();
        if (binding->tcp != nullptr) binding->tcp->ops->close(binding->tcp);
        std::free(binding);
    }
    std::free(transport);
}

const zt_transport_ops TLS_OPS = {"tls", tls_read, tls_write, tls_close};

const zt_tls_service SERVICE = {ZT_TLS_SERVICE_VERSION, zt_ssl_wrap, zt_ssl_version_text};

// ---------------------------------------------------------------------------
// 3. Block and library
// ---------------------------------------------------------------------------

void eval_version(zt_block* block, zt_runtime_context*) {
    block->dirty = 0;
    zt_block_set_output(block, 0, zt_value_text(zt_ssl_version_text()));
}

const zt_port_spec VERSION_OUTPUTS[] = {{"versão", ZT_TAG_TEXT}};

const zt_builtin_type TYPES[] = {
    {.name = "SSL.Version", .outputs = VERSION_OUTPUTS, .output_count = 1, .evaluate = eval_version,
     .spec = "versão do SSL", .documented_name = "eval_version", .description = "Versão da biblioteca de TLS"},
};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_ssl_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_ssl_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    if (OPENSSL_init_ssl(0, nullptr) != 1) return false;
    SSL_CTX* context = make_context();
    if (context == nullptr) return false;
    {
        std::lock_guard<std::mutex> hold(g_context_lock);
        if (g_context != nullptr) SSL_CTX_free(g_context);
        g_context = context;
        g_context_users++;
    }
    zt_library_set_interface(library, &SERVICE);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    if (zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES))) return true;
    zt_ssl_deinit(runtime, library);
    return false;
}

// Withdraws the service record and frees the context.
void zt_ssl_deinit(zt_runtime_context*, zt_library* library) {
    zt_library_set_interface(library, nullptr);
    std::lock_guard<std::mutex> hold(g_context_lock);
    if (g_context_users > 0 && --g_context_users == 0 && g_context != nullptr) {
        SSL_CTX_free(g_context);
        g_context = nullptr;
    }
}

// A TLS transport over the TCP transport after a verified handshake with
// host, or NULL with the message in error; on failure the TCP transport is
// closed. A host that is an IP address is checked as one and sent without
// server name.
zt_transport* zt_ssl_wrap(zt_transport* tcp, const char* host, char* error, size_t error_size) {
    if (tcp == nullptr) {
        zt_utf8_copy(error, error_size, "TLS não inicializado");
        return nullptr;
    }
    if (host == nullptr) host = "";
    SSL* ssl = nullptr;
    bool have_context = false;
    ERR_clear_error();
    {
        std::lock_guard<std::mutex> hold(g_context_lock);
        have_context = g_context != nullptr;
        if (have_context) ssl = SSL_new(g_context);
    }
    if (!have_context || ssl == nullptr) {
        if (!have_context) {
            zt_utf8_copy(error, error_size, "TLS não inicializado");
        } else {
            openssl_text("SSL_new", error, error_size);
        }
        tcp->ops->close(tcp);
        return nullptr;
    }
    SSL_set_fd(ssl, tcp->fd);
    // An address is checked as an address and sent without server name; a
    // name is sent as the server name and checked as a DNS name.
    if (is_ip_address(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host);
    } else {
        SSL_set_tlsext_host_name(ssl, host);
        SSL_set1_host(ssl, host);
    }
    if (SSL_connect(ssl) != 1) {
        const long verified = SSL_get_verify_result(ssl);
        if (verified != X509_V_OK) {
            zt_utf8_format(error, error_size, "certificado de %s recusado: %s", host,
                           X509_verify_cert_error_string(verified));
            ERR_clear_error();
        } else {
            openssl_text("aperto de mão TLS falhou", error, error_size);
        }
        SSL_free(ssl);
        tcp->ops->close(tcp);
        return nullptr;
    }
    auto* binding = static_cast<zt_tls_binding*>(std::calloc(1, sizeof(zt_tls_binding)));
    auto* transport = static_cast<zt_transport*>(std::calloc(1, sizeof(zt_transport)));
    if (binding == nullptr || transport == nullptr) {
        std::free(binding);
        std::free(transport);
        SSL_free(ssl);
        tcp->ops->close(tcp);
        zt_utf8_copy(error, error_size, "sem memória");
        return nullptr;
    }
    binding->ssl = ssl;
    binding->tcp = tcp;
    transport->ops = &TLS_OPS;
    transport->fd = tcp->fd;
    transport->tls = binding;
    return transport;
}

}  // namespace

extern "C" {

const char* zt_ssl_version_text(void) { return OpenSSL_version(OPENSSL_VERSION); }

void zt_ssl_bundle_path(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    buffer[0] = '\0';
    char path[PATH_SIZE];
    const char* appdir = std::getenv("ZENTRO_APPDIR");
    if (appdir != nullptr && appdir[0] != '\0') {
        zt_utf8_format(path, sizeof path, "%s/%s", appdir, BUNDLE);
        if (opens_as_regular_file(path)) zt_utf8_copy(buffer, size, path);
        return;
    }
    char program[PATH_SIZE];
    const ssize_t length = zt_compat_readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) return;
    program[length] = '\0';
    char* slash = std::strrchr(program, '/');
    if (slash == nullptr) return;
    slash[1] = '\0';
    // Beside the program, or where an installed program keeps it.
    for (const char* folder : {"", "../share/zentro/"}) {
        zt_utf8_format(path, sizeof path, "%s%s%s", program, folder, BUNDLE);
        if (opens_as_regular_file(path)) {
            zt_utf8_copy(buffer, size, path);
            return;
        }
    }
}

}  // extern "C"
