// The "zentro-http" block library: an HTTP/1.1 client for scripts. The
// request engine (one request is one connection, "Connection: close") runs
// on the calling thread and talks to connections only through the transport
// operations; it finds the socket and TLS service records by library id at
// run time. The blocks Http.Get, Http.Post and Http.Status, and the
// background downloads (zt_http_download.cpp) share it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_socket.h"
#include "zt_ssl.h"

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

inline constexpr size_t ZT_HTTP_ERROR_SIZE = 256;
inline constexpr size_t ZT_HTTP_BUFFER_SIZE = 65536;
inline constexpr size_t ZT_HTTP_LOCATION_SIZE = 2048;
inline constexpr size_t ZT_HTTP_PATH_MAX = 2047;
inline constexpr size_t ZT_HTTP_HOST_MAX = 255;
inline constexpr size_t ZT_HTTP_REQUEST_MAX = 4095;
// Header lines longer than this are cut; more header bytes than
// ZT_HTTP_HEADERS_MAX in all refuse the response.
inline constexpr size_t ZT_HTTP_LINE_SIZE = 8192;
inline constexpr size_t ZT_HTTP_HEADERS_MAX = 262144;
// The redirect allowance: meeting this many redirects fails the request.
inline constexpr int ZT_HTTP_REDIRECTS = 8;
inline constexpr int ZT_HTTP_CONNECT_TIMEOUT_MS = 30000;
// Http.Get and Http.Post hold at most this many body bytes.
inline constexpr size_t ZT_HTTP_FETCH_MAX = 16777216;

// The services an https or http request needs; tls is NULL without the
// TLS library, and only https addresses fail then.
struct zt_http_services {
    const zt_socket_service* socket;
    const zt_tls_service* tls;
};

// One response, zero-filled, released by zt_http_release after its body was
// read.
struct zt_http_response {
    zt_transport* transport;  // closed by the release
    int status;
    int64_t content_length;  // -1 when not given
    bool chunked;
    char location[ZT_HTTP_LOCATION_SIZE];
    unsigned char buffer[ZT_HTTP_BUFFER_SIZE];
    size_t read_position;
    size_t fill;
    int64_t chunk_left;
    int64_t body_left;  // -1: until the peer closes
    bool body_done;
    char error[ZT_HTTP_ERROR_SIZE];
    // The first byte a "Content-Range: bytes N-M/T" header names; -1 without
    // one (downloads check that a 206 continues where the part file ends).
    int64_t range_start;
};

// Told the socket descriptor of each connection a request opens, and -1 just
// before that connection is closed (downloads use it to cut a stalled
// connection when they are stopped).
using zt_http_connection_fn = void (*)(void* user, int fd);

extern "C" {

const zt_library_descriptor* zt_http_descriptor(void);

// The socket and TLS service records of the libraries "zentro-socket" and
// "zentro-ssl" (each only when its version word is 1). False, with the
// runtime error set, without the socket record.
bool zt_http_find_services(zt_runtime_context* runtime, zt_http_services* services);

// Sends the request and reads the status and headers, following redirects.
// The response, or NULL with the message in error (ZT_HTTP_ERROR_SIZE bytes).
zt_http_response* zt_http_request(const zt_http_services* services, const char* url, const char* method,
                                  const char* body, const char* extra_headers, char* error);
// The same, telling watch about every connection it opens and closes; a
// connect gives up ("cancelado") once the cancel request is made (NULL: never).
zt_http_response* zt_http_request_watched(const zt_http_services* services, const char* url, const char* method,
                                          const char* body, const char* extra_headers, char* error,
                                          zt_http_connection_fn watch, void* user, const zt_net_cancel* cancel);
// Reads the status line and headers of a response from the transport, which
// the response then owns (it is closed here on failure). "HEAD" reads no
// body. NULL with the message in error.
zt_http_response* zt_http_read_head(zt_transport* transport, const char* host, const char* method, char* error);
// One line from the receive buffer, refilled from the transport as needed:
// carriage returns dropped, bytes beyond size - 1 dropped; false when the
// peer closed before a line feed or a read failed (then the transport's
// error text is in the response's).
bool zt_http_read_line(zt_http_response* response, char* buffer, size_t size);
// Body bytes: the count, 0 at the end of the body, -1 with the response's
// error text set.
int64_t zt_http_read_body(zt_http_response* response, void* buffer, size_t size);
// Closes the transport and frees the response; NULL does nothing.
void zt_http_release(zt_http_response* response);
// The whole body as a zero-terminated text the caller frees (at most
// ZT_HTTP_FETCH_MAX bytes), or NULL with the message in error. *status gets
// the status code whenever the response came (also when its body failed).
char* zt_http_fetch(const zt_http_services* services, const char* url, const char* method, const char* body,
                    char* error, int* status, size_t* length);

}  // extern "C"
