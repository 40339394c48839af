// Certificates made at test time with the OpenSSL API: a CA, and server
// certificates it signs for given names and addresses, valid now or expired.
// Also server contexts over them, one of which speaks only TLS 1.1.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

namespace nettest {

// A key and a certificate, owned.
struct key_and_cert {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;

    key_and_cert() = default;
    key_and_cert(const key_and_cert&) = delete;
    key_and_cert& operator=(const key_and_cert&) = delete;
    key_and_cert(key_and_cert&& other) noexcept : key(other.key), cert(other.cert) {
        other.key = nullptr;
        other.cert = nullptr;
    }
    ~key_and_cert() {
        EVP_PKEY_free(key);
        X509_free(cert);
    }

    // The certificate as PEM text.
    std::string pem() const {
        BIO* out = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(out, cert);
        char* data = nullptr;
        const long length = BIO_get_mem_data(out, &data);
        std::string text(data, static_cast<size_t>(length));
        BIO_free(out);
        return text;
    }
};

inline void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension != nullptr) {
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
}

// A certificate for common_name signed by the issuer (itself when NULL),
// valid from `from_days` to `to_days` days from now; `alt_names` is a
// subjectAltName value such as "DNS:localhost,IP:127.0.0.1" (none when empty).
inline key_and_cert make_cert(const char* common_name, const key_and_cert* issuer, long from_days, long to_days,
                              const std::string& alt_names, bool authority) {
    static long serial = 1;
    key_and_cert made;
    made.key = EVP_EC_gen("P-256");
    made.cert = X509_new();
    X509_set_version(made.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(made.cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(made.cert), from_days * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(made.cert), to_days * 86400L);
    X509_set_pubkey(made.cert, made.key);
    X509_NAME* name = X509_get_subject_name(made.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    X509* issuer_cert = issuer != nullptr ? issuer->cert : made.cert;
    X509_set_issuer_name(made.cert, X509_get_subject_name(issuer_cert));
    if (authority) {
        add_extension(made.cert, issuer_cert, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(made.cert, issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(made.cert, issuer_cert, NID_basic_constraints, "CA:FALSE");
    }
    add_extension(made.cert, issuer_cert, NID_subject_key_identifier, "hash");
    if (issuer != nullptr) add_extension(made.cert, issuer_cert, NID_authority_key_identifier, "keyid:always");
    if (!alt_names.empty()) add_extension(made.cert, issuer_cert, NID_subject_alt_name, alt_names.c_str());
    X509_sign(made.cert, issuer != nullptr ? issuer->key : made.key, EVP_sha256());
    return made;
}

inline key_and_cert make_ca() { return make_cert("Zentro Test CA", nullptr, -1, 30, "", true); }

// A server context with the certificate; `tls11_only` limits it to TLS 1.1.
inline SSL_CTX* server_context(const key_and_cert& server, bool tls11_only = false) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context, server.cert);
    SSL_CTX_use_PrivateKey(context, server.key);
    if (tls11_only) {
        SSL_CTX_set_security_level(context, 0);
        SSL_CTX_set_min_proto_version(context, TLS1_1_VERSION);
        SSL_CTX_set_max_proto_version(context, TLS1_1_VERSION);
    }
    return context;
}

}  // namespace nettest
