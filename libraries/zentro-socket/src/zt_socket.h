// The "zentro-socket" block library: blocking TCP client connections for
// scripts, the transport (the table-driven connection object the TLS library
// wraps and the HTTP library reads and writes), and the socket service record
// through which other libraries open transports without linking to this one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct zt_block;
struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;
struct zt_transport;
struct zt_tls_binding;
struct addrinfo;
class zt_net_cancel;

inline constexpr size_t ZT_TRANSPORT_ERROR_SIZE = 160;
inline constexpr uint32_t ZT_SOCKET_SERVICE_VERSION = 1;
// The connect time-out when the caller gives 0 or less.
inline constexpr int ZT_SOCKET_DEFAULT_TIMEOUT_MS = 30000;
// Connect, receive and send time-out of the blocks.
inline constexpr int ZT_SOCKET_BLOCK_TIMEOUT_MS = 15000;
inline constexpr const char* ZT_SOCKET_CONNECTION_TYPE = "Socket._Conexao";
// Socket.RecvLine: a line holds at most this many bytes less one.
inline constexpr size_t ZT_SOCKET_LINE_SIZE = 4096;
// Socket.Recv reads at most this many bytes.
inline constexpr int64_t ZT_SOCKET_RECV_MAX = 16777216;

// The operations of a transport. read answers the bytes read, 0 when the peer
// closed, -1 on failure with the transport's error text set; write answers
// the bytes written or -1; close closes the connection and frees the
// transport.
struct zt_transport_ops {
    const char* name;  // "tcp" or "tls"
    ssize_t (*read)(zt_transport* transport, void* buffer, size_t size);
    ssize_t (*write)(zt_transport* transport, const void* data, size_t size);
    void (*close)(zt_transport* transport);
};

// One connection, allocated zero-filled and freed by its close operation.
// Used by one thread at a time.
struct zt_transport {
    const zt_transport_ops* ops;
    int fd;
    zt_tls_binding* tls;  // NULL for a plain TCP transport
    char error[ZT_TRANSPORT_ERROR_SIZE];
};

// The library interface table this library publishes (version 1).
struct zt_socket_service {
    uint32_t version;
    zt_transport* (*connect)(const char* host, int port, int timeout_ms, char* error, size_t error_size);
    bool (*send_all)(zt_transport* transport, const void* data, size_t size);
    // connect that gives up as soon as the cancel request is made (NULL: never).
    zt_transport* (*connect_cancellable)(const char* host, int port, int timeout_ms, const zt_net_cancel* cancel,
                                         char* error, size_t error_size);
};

// The name lookup the library uses, with getaddrinfo's contract (the list is
// freed with freeaddrinfo).
using zt_socket_lookup_fn = int (*)(const char* host, const char* service, const addrinfo* hints, addrinfo** list);

// The message of a connect or lookup given up on request.
inline constexpr const char* ZT_SOCKET_CANCELLED = "cancelado";

// The private state of a "Socket._Conexao" instance. Socket.RecvLine reads
// ahead into `pending`; Socket.Recv hands out those bytes before it reads.
// A receive or send that has to wait keeps its progress here while its
// script is parked: the line read so far, the bytes still to send (in the
// order the Send blocks gave them), and when the wait times out.
struct zt_socket_connection {
    zt_transport* transport;  // owned; NULL once closed
    zt_block* owner;          // the Socket.Connect instance that made it, not owned
    size_t pending_start;
    size_t pending_end;
    char pending[ZT_SOCKET_LINE_SIZE];
    // Socket.RecvLine: the line so far, and whether a byte was taken for it.
    char line[ZT_SOCKET_LINE_SIZE];
    size_t line_length;
    bool line_taken;
    bool line_waiting;
    bool recv_waiting;        // Socket.Recv waits
    int64_t read_deadline;    // ms of the steady clock
    // Bytes queued by Socket.Send and not yet written (malloc'd).
    char* outgoing;
    size_t outgoing_length;
    size_t outgoing_sent;
    int64_t write_deadline;
};

extern "C" {

const zt_library_descriptor* zt_socket_descriptor(void);

// A TCP transport to host:port, or NULL with the message in error. A time-out
// of 0 or less is ZT_SOCKET_DEFAULT_TIMEOUT_MS; it bounds the connect, and
// every later receive and send.
zt_transport* zt_socket_connect(const char* host, int port, int timeout_ms, char* error, size_t error_size);
// The same, giving up (NULL with ZT_SOCKET_CANCELLED) as soon as the cancel
// request is made: a wait for the connect ends at once, and once the lookup
// (which cannot be cut) returns, no connect is started. NULL cancel: never.
zt_transport* zt_socket_connect_cancellable(const char* host, int port, int timeout_ms, const zt_net_cancel* cancel,
                                            char* error, size_t error_size);
// Puts a name lookup in getaddrinfo's place (tests); NULL puts it back.
void zt_socket_set_lookup(zt_socket_lookup_fn lookup);

}  // extern "C"
