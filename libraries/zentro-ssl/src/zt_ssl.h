// The "zentro-ssl" block library: the program's TLS client context (OpenSSL
// 3), the TLS transport that wraps an open TCP transport with certificate and
// host-name checks, the TLS service record the HTTP library uses for
// "https" addresses, and the SSL.Version block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_socket.h"

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;
struct ssl_st;

inline constexpr uint32_t ZT_TLS_SERVICE_VERSION = 1;
// One TLS read or write moves at most this many bytes.
inline constexpr size_t ZT_TLS_IO_MAX = 1073741824;

// What a TLS transport wraps.
struct zt_tls_binding {
    ssl_st* ssl;
    zt_transport* tcp;  // owned, closed with the TLS transport
};

// The library interface table this library publishes (version 1).
struct zt_tls_service {
    uint32_t version;
    zt_transport* (*wrap)(zt_transport* tcp, const char* host, char* error, size_t error_size);
    const char* (*version_text)(void);
};

extern "C" {

const zt_library_descriptor* zt_ssl_descriptor(void);

// The TLS library's version text.
const char* zt_ssl_version_text(void);
// The CA bundle the context loads: "%s/certs/ca-bundle.crt" under
// ZENTRO_APPDIR when it is set and not empty, else beside the program, else
// in ../share/zentro/ from the program (an installed one); empty when that
// file cannot be read or is not a regular file.
void zt_ssl_bundle_path(char* buffer, size_t size);

}  // extern "C"
