// The "zentro-socket" block library. The transport calls block the calling
// thread, bounded by their time-outs. The blocks never hold the main thread
// where the VM can park their script (zt_runtime_suspend): receives and sends
// go non-blocking and keep their progress in the connection, connects and
// name lookups run on a worker (zt_job); the script is parked until they
// end, time out or the run stops. Elsewhere they wait in place, bracketed so
// that the VM's watchdog does not count the wait.
//
//   1. System messages
//   2. TCP transports and the service
//   3. Connection values
//   4. Blocks
//   5. Types and the library
#include "zt_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "zt_block.h"
#include "zt_blocking_wait.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_net_cancel.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_utf8.h"
#include "zt_work.h"

namespace {

// Defined below.
void zt_socket_deinit(zt_runtime_context* runtime, zt_library* library);
bool zt_socket_init(zt_runtime_context* runtime, zt_library* library);
bool zt_socket_send_all(zt_transport* transport, const void* data, size_t size);
void zt_socket_system_message(int code, char* buffer, size_t size);

constexpr const char* SOURCE = "libraries/zentro-socket/src/zt_socket.cpp";
constexpr size_t MESSAGE_SIZE = 256;

const zt_library_descriptor DESCRIPTOR = {"zentro-socket", "1.0.0", zt_socket_init, zt_socket_deinit};

const zt_category_record CATEGORY = {"Socket", 0.2f, 0.6f, 0.62f, 1.0f, 0.13f, 0.45f, 0.47f, 1.0f};

// ---------------------------------------------------------------------------
// 1. System messages
// ---------------------------------------------------------------------------

void set_system_message(zt_transport* transport, int code) {
    zt_socket_system_message(code, transport->error, sizeof transport->error);
}

// ---------------------------------------------------------------------------
// 2. TCP transports and the service
// ---------------------------------------------------------------------------

ssize_t tcp_read(zt_transport* transport, void* buffer, size_t size) {
    for (;;) {
        const ssize_t n = recv(transport->fd, buffer, size, 0);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) {
            zt_utf8_copy(transport->error, sizeof transport->error, "tempo esgotado esperando dados");
        } else {
            set_system_message(transport, errno);
        }
        return -1;
    }
}

ssize_t tcp_write(zt_transport* transport, const void* data, size_t size) {
    for (;;) {
        const ssize_t n = send(transport->fd, data, size, MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        set_system_message(transport, errno);
        return -1;
    }
}

void tcp_close(zt_transport* transport) {
    if (transport == nullptr) return;
    if (transport->fd >= 0) close(transport->fd);
    std::free(transport);
}

const zt_transport_ops TCP_OPS = {"tcp", tcp_read, tcp_write, tcp_close};

const zt_socket_service SERVICE = {ZT_SOCKET_SERVICE_VERSION, zt_socket_connect, zt_socket_send_all,
                                   zt_socket_connect_cancellable};

// The name lookup in use: getaddrinfo unless a test put its own.
std::atomic<zt_socket_lookup_fn> g_lookup{nullptr};

int look_up(const char* host, const char* service, const addrinfo* hints, addrinfo** list) {
    const zt_socket_lookup_fn lookup = g_lookup.load();
    return lookup != nullptr ? lookup(host, service, hints, list) : getaddrinfo(host, service, hints, list);
}

bool cancelled(const zt_net_cancel* cancel) { return cancel != nullptr && cancel->requested(); }

// How long a wait without the cancel descriptor goes before it tests the flag.
constexpr int CANCEL_STEP_MS = 50;

// Waits until the connecting socket is writable, for at most timeout_ms in all
// (signals do not restart the wait from the beginning), or until the cancel
// request is made. Answers poll's result for the socket (0 on time-out), or
// -2 when cancelled.
int wait_writable(int fd, int timeout_ms, const zt_net_cancel* cancel) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    const int cancel_fd = cancel != nullptr ? cancel->fd() : -1;
    for (;;) {
        if (cancelled(cancel)) return -2;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        left = std::max<long long>(left, 0);
        if (cancel != nullptr && cancel_fd < 0) left = std::min<long long>(left, CANCEL_STEP_MS);
        pollfd watch[2] = {{fd, POLLOUT, 0}, {cancel_fd, POLLIN, 0}};
        const int ready = poll(watch, cancel_fd >= 0 ? 2 : 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return ready;
        if (cancelled(cancel)) return -2;
        if (watch[0].revents != 0) return 1;
        if (clock::now() >= deadline) return 0;
    }
}

// Connects one resolved address. The connected socket, or -1 with the reason in last.
int connect_address(const addrinfo* address, int timeout_ms, const zt_net_cancel* cancel, char* last,
                    size_t last_size) {
    const int fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) {
        zt_socket_system_message(errno, last, last_size);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (connect(fd, address->ai_addr, address->ai_addrlen) == 0) return fd;
    if (errno != EINPROGRESS) {
        zt_socket_system_message(errno, last, last_size);
        close(fd);
        return -1;
    }
    const int ready = wait_writable(fd, timeout_ms, cancel);
    if (ready == -2) {
        zt_utf8_copy(last, last_size, ZT_SOCKET_CANCELLED);
    } else if (ready > 0) {
        int pending = 0;
        socklen_t length = sizeof pending;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) pending = errno;
        if (pending == 0) return fd;
        zt_socket_system_message(pending, last, last_size);
    } else if (ready == 0) {
        zt_utf8_copy(last, last_size, "tempo esgotado conectando");
    } else {
        zt_socket_system_message(errno, last, last_size);
    }
    close(fd);
    return -1;
}

// ---------------------------------------------------------------------------
// 3. Connection values
// ---------------------------------------------------------------------------

int64_t steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

zt_socket_connection* connection_state(zt_block* block) {
    if (block == nullptr || block->kind != ZT_KIND_INSTANCE || block->type == nullptr || block->state == nullptr ||
        block->type->name == nullptr || std::strcmp(block->type->name, ZT_SOCKET_CONNECTION_TYPE) != 0) {
        return nullptr;
    }
    return static_cast<zt_socket_connection*>(block->state);
}

void drop_outgoing(zt_socket_connection* connection) {
    std::free(connection->outgoing);
    connection->outgoing = nullptr;
    connection->outgoing_length = connection->outgoing_sent = 0;
}

void reset_line(zt_socket_connection* connection) {
    connection->line_length = 0;
    connection->line_taken = false;
    connection->line_waiting = false;
}

void forget_transport(zt_socket_connection* connection) {
    if (connection->transport != nullptr) connection->transport->ops->close(connection->transport);
    connection->transport = nullptr;
    connection->pending_start = connection->pending_end = 0;
    reset_line(connection);
    connection->recv_waiting = false;
    drop_outgoing(connection);
}

// The open connection of the input, or NULL with the runtime error set.
zt_socket_connection* connection_input(zt_block* block, zt_runtime_context* context, int input) {
    const zt_value* value = zt_block_get_input(block, context, input);
    zt_socket_connection* connection = value->tag == ZT_TAG_BLOCK ? connection_state(value->as.block) : nullptr;
    if (connection == nullptr) {
        zt_runtime_set_error(context, "esperava uma conexão e veio %s", zt_value_type_name(value));
        return nullptr;
    }
    if (connection->transport == nullptr) {
        zt_runtime_set_error(context, "a conexão está fechada");
        return nullptr;
    }
    return connection;
}

constexpr int64_t IN_PLACE_POLL_MS = 50;

// What a receive or send that cannot go on now does.
enum class wait_answer { again, parked, timed_out };

// The connection is not ready for `events`: the script is parked when its
// statement can run again later; otherwise the wait happens here, until the
// socket is ready or the deadline passes.
wait_answer wait_ready(zt_runtime_context* context, const zt_transport* transport, short events, int64_t deadline) {
    const int64_t left = deadline - steady_ms();
    if (left <= 0) return wait_answer::timed_out;
    if (zt_runtime_can_suspend(context)) {
        zt_runtime_suspend(context);
        return wait_answer::parked;
    }
    // In place the wait goes in short polls, so that a quit signal (the
    // process-wide interrupt) ends it as a time-out at once.
    zt_blocking_wait wait;
    if (zt_runtime_interrupted()) return wait_answer::timed_out;
    pollfd watch{transport->fd, events, 0};
    poll(&watch, 1, static_cast<int>(std::min<int64_t>(left, IN_PLACE_POLL_MS)));
    return wait_answer::again;
}

// A receive that does not wait: the bytes read, 0 when the peer closed, -1
// on failure (the transport's error text set), -2 when nothing is there yet.
// A transport that is not plain TCP reads as it does.
ssize_t read_now(zt_transport* transport, void* buffer, size_t size) {
    if (transport->ops != &TCP_OPS) return transport->ops->read(transport, buffer, size);
    for (;;) {
        const ssize_t n = recv(transport->fd, buffer, size, MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -2;
        set_system_message(transport, errno);
        return -1;
    }
}

// True when a receive would not wait (bytes, the peer's close or an error).
bool readable_now(const zt_transport* transport) {
    if (transport->ops != &TCP_OPS) return true;
    pollfd watch{transport->fd, POLLIN, 0};
    return poll(&watch, 1, 0) != 0;
}

const char* const TIMED_OUT_READING = "tempo esgotado esperando dados";

// One read into the connection's empty read-ahead buffer, waiting (parked or
// in place) until bytes come or the read deadline passes: the bytes read, 0
// when the peer closed, -1 on failure or time-out, -2 when parked.
ssize_t fill_pending(zt_runtime_context* context, zt_socket_connection* connection) {
    zt_transport* transport = connection->transport;
    for (;;) {
        const ssize_t n = readable_now(transport) ? read_now(transport, connection->pending, sizeof connection->pending)
                                                  : -2;
        if (n != -2) {
            connection->pending_start = 0;
            connection->pending_end = n > 0 ? static_cast<size_t>(n) : 0;
            // The next read has a whole time-out again.
            connection->read_deadline = steady_ms() + ZT_SOCKET_BLOCK_TIMEOUT_MS;
            return n;
        }
        switch (wait_ready(context, transport, POLLIN, connection->read_deadline)) {
            case wait_answer::parked:
                return -2;
            case wait_answer::timed_out:
                zt_utf8_copy(transport->error, sizeof transport->error, TIMED_OUT_READING);
                return -1;
            case wait_answer::again:
                break;
        }
    }
}

bool connection_init(zt_block*, zt_runtime_context*) { return true; }

void connection_deinit(zt_block* block, zt_runtime_context*) {
    zt_socket_connection* connection = connection_state(block);
    if (connection == nullptr) return;
    forget_transport(connection);
    zt_block* owner = connection->owner;
    connection->owner = nullptr;
    if (owner == nullptr || owner->state == nullptr) return;
    auto** held = static_cast<zt_block**>(owner->state);
    if (*held != block) return;
    *held = nullptr;
    // The owner's output would otherwise name a destroyed block.
    if (owner->output_count > 0 && owner->outputs[0].tag == ZT_TAG_BLOCK && owner->outputs[0].as.block == block) {
        zt_block_set_output(owner, 0, zt_value{});
    }
}

int connection_format(zt_block* block, char* buffer, size_t size) {
    zt_socket_connection* connection = connection_state(block);
    if (connection == nullptr || connection->transport == nullptr) return std::snprintf(buffer, size, "conexão fechada");
    return std::snprintf(buffer, size, "conexão %s aberta", connection->transport->ops->name);
}

// ---------------------------------------------------------------------------
// 4. Blocks
// ---------------------------------------------------------------------------

// What a connect made: the transport (closed unless taken), or the message.
struct connected {
    zt_transport* transport = nullptr;
    char message[MESSAGE_SIZE] = "";

    connected() = default;
    connected(connected&& other) noexcept : transport(std::exchange(other.transport, nullptr)) {
        std::memcpy(message, other.message, sizeof message);
    }
    connected& operator=(connected&&) = delete;
    ~connected() {
        if (transport != nullptr) transport->ops->close(transport);
    }
};

// A name lookup on a worker: the first address in numeric form, or the message.
zt_park_result resolve_host(const std::string& host, const zt_park_cancel& cancel) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = look_up(host.c_str(), nullptr, &hints, &list);
    if (cancelled(cancel.net())) {
        // The block let it go while the lookup ran: its answer is not kept.
        if (list != nullptr) freeaddrinfo(list);
        return zt_park_result::failed(ZT_SOCKET_CANCELLED);
    }
    char address[NI_MAXHOST] = "";
    if (rc == 0 && list != nullptr) {
        rc = getnameinfo(list->ai_addr, list->ai_addrlen, address, sizeof address, nullptr, 0, NI_NUMERICHOST);
    }
    if (list != nullptr) freeaddrinfo(list);
    if (rc != 0 || address[0] == '\0') {
        char message[MESSAGE_SIZE];
        zt_utf8_format(message, sizeof message, "não achei o endereço de '%s' (%s)", host.c_str(),
                       rc != 0 ? gai_strerror(rc) : "");
        return zt_park_result::failed(message);
    }
    return zt_park_result(zt_value_text(address));
}

// Socket.Connect keeps its connection instance (first, as the connection's
// deinit reads it) and the connect it waits on.
struct connect_state {
    zt_block* connection;
    zt_job* job;
};

bool connect_init(zt_block*, zt_runtime_context*) { return true; }

void connect_deinit(zt_block* block, zt_runtime_context* context) {
    auto* state = static_cast<connect_state*>(block->state);
    if (state == nullptr) return;
    if (state->job != nullptr) state->job->abandon();
    state->job = nullptr;
    if (state->connection == nullptr) return;
    zt_block* connection = state->connection;
    state->connection = nullptr;
    if (zt_socket_connection* held = connection_state(connection)) held->owner = nullptr;
    if (block->output_count > 0 && block->outputs[0].tag == ZT_TAG_BLOCK && block->outputs[0].as.block == connection) {
        zt_block_set_output(block, 0, zt_value{});
    }
    zt_block_destroy(connection, context);
}

// The connect's end on the block's thread: the transport becomes the
// connection's (made the first time), or the message the runtime error.
void adopt_connection(connected& made, zt_block* block, zt_runtime_context* context) {
    auto* held = static_cast<connect_state*>(block->state);
    zt_transport* transport = std::exchange(made.transport, nullptr);
    if (transport == nullptr) return zt_runtime_set_error(context, "%s", made.message);
    if (held->connection == nullptr) {
        zt_block_type* type = zt_runtime_find_type(context, ZT_SOCKET_CONNECTION_TYPE);
        zt_block* connection = type != nullptr ? zt_block_create(context, type) : nullptr;
        zt_socket_connection* state = connection_state(connection);
        if (state == nullptr) {
            if (connection != nullptr) zt_block_destroy(connection, context);
            transport->ops->close(transport);
            zt_runtime_set_error(context, "sem memória");
            return;
        }
        state->owner = block;
        held->connection = connection;
    }
    zt_socket_connection* state = connection_state(held->connection);
    forget_transport(state);
    state->transport = transport;
    zt_block_set_output(block, 0, zt_value_block(held->connection));
}

// A connect on a worker, parked: the transport, or the message.
void eval_connect(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    auto* held = static_cast<connect_state*>(block->state);
    if (held == nullptr) return;
    zt_park(block, context, &held->job, [&](zt_park_start& start) {
        const char* host = zt_block_input_text(block, context, 0);
        const int64_t port = zt_block_input_int(block, context, 1, 80);
        const int number = port < 0 || port > 65535 ? -1 : static_cast<int>(port);
        auto connect = [host = std::string(host != nullptr ? host : ""), number](const zt_park_cancel& cancel) {
            connected made;
            made.transport = zt_socket_connect_cancellable(host.c_str(), number, ZT_SOCKET_BLOCK_TIMEOUT_MS,
                                                           cancel.net(), made.message, sizeof made.message);
            return made;
        };
        start(true, std::move(connect), adopt_connection);
    });
}

// Socket.Send remembers that its text is in the connection's queue while its
// script is parked.
struct send_state {
    bool queued;
};

bool send_init(zt_block*, zt_runtime_context*) { return true; }

// Adds the bytes to the connection's queue; false when memory runs out.
bool queue_outgoing(zt_socket_connection* connection, const char* text, size_t length) {
    if (connection->outgoing_sent == connection->outgoing_length) drop_outgoing(connection);
    auto* grown = static_cast<char*>(std::realloc(connection->outgoing, connection->outgoing_length + length));
    if (grown == nullptr) return false;
    std::memcpy(grown + connection->outgoing_length, text, length);
    if (connection->outgoing_length == 0) connection->write_deadline = steady_ms() + ZT_SOCKET_BLOCK_TIMEOUT_MS;
    connection->outgoing = grown;
    connection->outgoing_length += length;
    return true;
}

// Writes the queue without waiting. True when it went out, or on failure
// (with the runtime error set, the queue dropped); false when the script was
// parked with bytes still queued.
bool flush_outgoing(zt_runtime_context* context, zt_socket_connection* connection) {
    zt_transport* transport = connection->transport;
    while (connection->outgoing_sent < connection->outgoing_length) {
        const char* from = connection->outgoing + connection->outgoing_sent;
        const size_t left = connection->outgoing_length - connection->outgoing_sent;
        ssize_t n = 0;
        if (transport->ops == &TCP_OPS) {
            n = send(transport->fd, from, left, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
        } else {
            n = transport->ops->write(transport, from, left);
        }
        if (n > 0) {
            connection->outgoing_sent += static_cast<size_t>(n);
            connection->write_deadline = steady_ms() + ZT_SOCKET_BLOCK_TIMEOUT_MS;
            continue;
        }
        int code = errno;
        if (transport->ops == &TCP_OPS && n < 0 && (code == EAGAIN || code == EWOULDBLOCK)) {
            const wait_answer answer = wait_ready(context, transport, POLLOUT, connection->write_deadline);
            if (answer == wait_answer::parked) return false;
            if (answer == wait_answer::again) continue;
            code = EAGAIN;  // as a send whose time-out passed
        }
        if (transport->ops == &TCP_OPS) set_system_message(transport, n == 0 ? EPIPE : code);
        zt_runtime_set_error(context, "falha ao enviar: %s", transport->error);
        drop_outgoing(connection);
        return true;
    }
    drop_outgoing(connection);
    return true;
}

void eval_send(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    auto* state = static_cast<send_state*>(block->state);
    const char* text = zt_block_input_text(block, context, 0);
    zt_socket_connection* connection = connection_input(block, context, 1);
    if (connection == nullptr || state == nullptr) return;
    if (!state->queued || !zt_runtime_resuming(context)) {
        state->queued = false;
        const size_t length = std::strlen(text);
        if (length == 0) return;
        if (!queue_outgoing(connection, text, length)) {
            zt_runtime_set_error(context, "sem memória");
            return;
        }
    }
    state->queued = !flush_outgoing(context, connection);
}

// Bytes up to a line feed, which is dropped with every carriage return; the
// line also ends after ZT_SOCKET_LINE_SIZE - 1 stored bytes or when the peer
// closes. The line so far and the read-ahead stay with the connection, for a
// parked script's next pass and for the next read.
void eval_recv_line(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    zt_socket_connection* connection = connection_input(block, context, 0);
    if (connection == nullptr) return;
    if (!connection->line_waiting || !zt_runtime_resuming(context)) {
        connection->read_deadline = steady_ms() + ZT_SOCKET_BLOCK_TIMEOUT_MS;
    }
    connection->line_waiting = false;
    for (;;) {
        if (connection->pending_start == connection->pending_end) {
            const ssize_t n = fill_pending(context, connection);
            if (n == -2) {
                connection->line_waiting = true;
                return;
            }
            if (n == 0) break;
            if (n < 0) {
                if (connection->line_taken) break;
                zt_runtime_set_error(context, "falha ao receber: %s", connection->transport->error);
                reset_line(connection);
                return;
            }
        }
        const char* begin = connection->pending + connection->pending_start;
        const char* end = connection->pending + connection->pending_end;
        const char* feed = std::find(begin, end, '\n');
        const char* stop = begin;
        size_t& length = connection->line_length;
        while (stop < feed && length < ZT_SOCKET_LINE_SIZE - 1) {
            if (*stop != '\r') connection->line[length++] = *stop;
            stop++;
        }
        connection->line_taken = connection->line_taken || stop > begin;
        connection->pending_start = static_cast<size_t>(stop - connection->pending);
        if (length >= ZT_SOCKET_LINE_SIZE - 1) break;
        if (stop < end) {  // the line feed
            connection->pending_start++;
            break;
        }
    }
    connection->line[connection->line_length] = '\0';
    zt_block_set_output(block, 0, zt_value_text(connection->line));
    reset_line(connection);
}

void eval_recv(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    zt_socket_connection* connection = connection_input(block, context, 0);
    if (connection == nullptr) return;
    const int64_t wanted = std::clamp<int64_t>(zt_block_input_int(block, context, 1, 1024), 1, ZT_SOCKET_RECV_MAX);
    const auto n = static_cast<size_t>(wanted);
    if (connection->pending_start < connection->pending_end) {
        const size_t take = std::min(n, connection->pending_end - connection->pending_start);
        std::string bytes(connection->pending + connection->pending_start, take);
        connection->pending_start += take;
        zt_block_set_output(block, 0, zt_value_text(bytes.c_str()));
        return;
    }
    if (!connection->recv_waiting || !zt_runtime_resuming(context)) {
        connection->read_deadline = steady_ms() + ZT_SOCKET_BLOCK_TIMEOUT_MS;
    }
    connection->recv_waiting = false;
    zt_transport* transport = connection->transport;
    ssize_t got = -2;
    char* buffer = nullptr;
    for (;;) {
        if (readable_now(transport)) {
            if (buffer == nullptr) buffer = static_cast<char*>(std::malloc(n + 1));
            if (buffer == nullptr) {
                zt_runtime_set_error(context, "sem memória");
                return;
            }
            got = read_now(transport, buffer, n);
            if (got != -2) break;
        }
        const wait_answer answer = wait_ready(context, transport, POLLIN, connection->read_deadline);
        if (answer == wait_answer::parked) {
            connection->recv_waiting = true;
            std::free(buffer);
            return;
        }
        if (answer == wait_answer::timed_out) {
            zt_utf8_copy(transport->error, sizeof transport->error, TIMED_OUT_READING);
            got = -1;
            break;
        }
    }
    if (got < 0) {
        zt_runtime_set_error(context, "falha ao receber: %s", transport->error);
        got = 0;
    }
    zt_value text = zt_value_text(buffer != nullptr ? (buffer[got] = '\0', buffer) : "");
    zt_block_set_output(block, 0, text);
    std::free(buffer);
}

void eval_close(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const zt_value* value = zt_block_get_input(block, context, 0);
    zt_socket_connection* connection = value->tag == ZT_TAG_BLOCK ? connection_state(value->as.block) : nullptr;
    if (connection != nullptr) forget_transport(connection);
}

// A name lookup on a worker, parked.
void eval_resolve(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    if (block->state == nullptr) return;
    zt_park(block, context, [&](zt_park_start& start) {
        const char* host = zt_block_input_text(block, context, 0);
        start(true, [host = std::string(host != nullptr ? host : "")](const zt_park_cancel& cancel) {
            return resolve_host(host, cancel);
        });
    });
}

// ---------------------------------------------------------------------------
// 5. Types and the library
// ---------------------------------------------------------------------------

const zt_port_spec CONNECT_INPUTS[] = {{"host", ZT_TAG_TEXT}, {"porta", ZT_TAG_INT}};
const zt_port_spec CONNECTION_OUTPUTS[] = {{"conexão", ZT_TAG_BLOCK}};
const zt_port_spec SEND_INPUTS[] = {{"texto", ZT_TAG_TEXT}, {"conexão", 0}};
const zt_port_spec CONNECTION_INPUTS[] = {{"conexão", 0}};
const zt_port_spec RECV_INPUTS[] = {{"conexão", 0}, {"bytes", ZT_TAG_INT}};
const zt_port_spec HOST_INPUTS[] = {{"host", ZT_TAG_TEXT}};
const zt_port_spec TEXT_OUTPUTS[] = {{"texto", ZT_TAG_TEXT}};

const zt_builtin_type TYPES[] = {
    {.name = ZT_SOCKET_CONNECTION_TYPE, .type_flags = ZT_TYPE_HIDDEN, .state_size = sizeof(zt_socket_connection),
     .state_init = connection_init, .state_deinit = connection_deinit, .formatter = connection_format},
    {.name = "Socket.Connect", .inputs = CONNECT_INPUTS, .input_count = 2, .outputs = CONNECTION_OUTPUTS,
     .output_count = 1, .evaluate = eval_connect, .spec = "conecte a %1 porta %2", .defaults = "example.com|80",
     .state_size = sizeof(connect_state), .state_init = connect_init, .state_deinit = connect_deinit,
     .documented_name = "eval_connect", .description = "Abre uma conexão TCP"},
    {.name = "Socket.Send", .inputs = SEND_INPUTS, .input_count = 2, .evaluate = eval_send,
     .spec = "envie %1 por %2", .defaults = "olá\\n|", .state_size = sizeof(send_state), .state_init = send_init,
     .documented_name = "eval_send",
     .description = "Envia o texto pela conexão"},
    {.name = "Socket.RecvLine", .inputs = CONNECTION_INPUTS, .input_count = 1, .outputs = TEXT_OUTPUTS,
     .output_count = 1, .evaluate = eval_recv_line, .spec = "receba uma linha de %1",
     .documented_name = "eval_recv_line", .description = "Lê até o fim da linha (espera até 15 s)"},
    {.name = "Socket.Recv", .inputs = RECV_INPUTS, .input_count = 2, .outputs = TEXT_OUTPUTS, .output_count = 1,
     .evaluate = eval_recv, .spec = "receba até %2 bytes de %1", .defaults = "|1024", .documented_name = "eval_recv",
     .description = "Lê o que chegar (até N bytes)"},
    {.name = "Socket.Close", .inputs = CONNECTION_INPUTS, .input_count = 1, .evaluate = eval_close,
     .spec = "feche %1", .documented_name = "eval_close", .description = "Fecha a conexão"},
    {.name = "Socket.Resolve", .inputs = HOST_INPUTS, .input_count = 1, .outputs = TEXT_OUTPUTS, .output_count = 1,
     .evaluate = eval_resolve, .spec = "endereço de %1", .defaults = "example.com",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit,
     .documented_name = "eval_resolve", .description = "IP do computador com esse nome (DNS)"},
};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_socket_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_socket_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    // The socket layer: a write to a connection the peer closed must fail
    // with a message, not end the program. TCP writes say so per call; TLS
    // writes go through the library's own sockets, so the signal is ignored
    // unless the program already handles it.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
    zt_library_set_interface(library, &SERVICE);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

// Withdraws the service record.
void zt_socket_deinit(zt_runtime_context*, zt_library* library) { zt_library_set_interface(library, nullptr); }

}  // namespace

extern "C" {

zt_transport* zt_socket_connect(const char* host, int port, int timeout_ms, char* error, size_t error_size) {
    return zt_socket_connect_cancellable(host, port, timeout_ms, nullptr, error, error_size);
}

void zt_socket_set_lookup(zt_socket_lookup_fn lookup) { g_lookup.store(lookup); }

zt_transport* zt_socket_connect_cancellable(const char* host, int port, int timeout_ms, const zt_net_cancel* cancel,
                                            char* error, size_t error_size) {
    if (host == nullptr) host = "";
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = look_up(host, service, &hints, &list);
    if (cancelled(cancel)) {
        // Given up while the lookup ran: no connect is started.
        if (rc == 0 && list != nullptr) freeaddrinfo(list);
        zt_utf8_copy(error, error_size, ZT_SOCKET_CANCELLED);
        return nullptr;
    }
    if (rc != 0) {
        zt_utf8_format(error, error_size, "não achei o endereço de '%s' (%s)", host, gai_strerror(rc));
        return nullptr;
    }
    const int timeout = timeout_ms > 0 ? timeout_ms : ZT_SOCKET_DEFAULT_TIMEOUT_MS;
    char last[ZT_TRANSPORT_ERROR_SIZE];
    zt_utf8_copy(last, sizeof last, "nenhum endereço respondeu");
    int fd = -1;
    for (const addrinfo* address = list; address != nullptr && fd < 0 && !cancelled(cancel);
         address = address->ai_next) {
        fd = connect_address(address, timeout, cancel, last, sizeof last);
    }
    freeaddrinfo(list);
    if (fd < 0 && cancelled(cancel)) {
        zt_utf8_copy(error, error_size, ZT_SOCKET_CANCELLED);
        return nullptr;
    }
    if (fd < 0) {
        zt_utf8_format(error, error_size, "não conectou a %s:%d: %s", host, port, last);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval limit{};
    limit.tv_sec = timeout / 1000;
    limit.tv_usec = static_cast<suseconds_t>(timeout % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto* transport = static_cast<zt_transport*>(std::calloc(1, sizeof(zt_transport)));
    if (transport == nullptr) {
        close(fd);
        zt_utf8_copy(error, error_size, "sem memória");
        return nullptr;
    }
    transport->ops = &TCP_OPS;
    transport->fd = fd;
    return transport;
}

}  // extern "C"

namespace {

// Writes until every byte is out; false as soon as a write answers 0 or less.
bool zt_socket_send_all(zt_transport* transport, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = transport->ops->write(transport, bytes, size);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The system's text for a socket error code without trailing line breaks and
// full stops, or "erro de rede %d".
void zt_socket_system_message(int code, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    char text[ZT_TRANSPORT_ERROR_SIZE] = "";
    const char* system = strerror_r(code, text, sizeof text);
    if (system == nullptr || system[0] == '\0' || std::strncmp(system, "Unknown error", 13) == 0) {
        zt_utf8_format(buffer, size, "erro de rede %d", code);
        return;
    }
    zt_utf8_copy(buffer, std::min(size, ZT_TRANSPORT_ERROR_SIZE), system);
    size_t length = std::strlen(buffer);
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' || buffer[length - 1] == '.')) {
        buffer[--length] = '\0';
    }
}

}  // namespace
