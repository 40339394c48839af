// The agent server's record and transports: the listening socket on the
// loopback interface, the per-frame poll that accepts, reads and answers
// without ever blocking, the HTTP request reader with its Origin and Host
// checks, the response writer, and the line transport over two streams.
//
// Sections: record and tools; sockets; HTTP requests; the poll; the line transport.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include "zt_compat.h"
#include "zt_json.h"
#include "zt_mcp.h"

namespace {

constexpr int MAX_ACCEPTS_PER_POLL = 64;
constexpr size_t METHOD_SIZE = 8;   // 7 characters
constexpr size_t PATH_SIZE = 128;   // 127 characters
constexpr size_t ORIGIN_SIZE = 256;
constexpr size_t HOST_SIZE = 256;
constexpr size_t CONTENT_TYPE_SIZE = 256;
constexpr size_t VERSION_SIZE = 64;
constexpr size_t MCP_METHOD_SIZE = 128;
constexpr size_t MCP_NAME_SIZE = 512;
constexpr size_t CONTENT_LENGTH_SIZE = 32;
constexpr size_t RESPONSE_HEADER_SIZE = 256;
constexpr std::string_view ENDPOINT = "/mcp";
constexpr std::string_view LOOPBACK_HOSTS[] = {"localhost", "127.0.0.1", "[::1]"};

constexpr const char* ORIGIN_REFUSED =
    "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32600,\"message\":\"Origin nao permitido\"}}";
constexpr const char* HOST_REFUSED =
    "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32600,\"message\":\"Host nao permitido\"}}";
constexpr const char* BODY_TOO_LARGE =
    "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32600,\"message\":\"Pedido grande demais: o corpo passa "
    "de 4 MiB (4194304 bytes)\"}}";
constexpr const char* HEADER_TOO_LARGE =
    "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32600,\"message\":\"Cabecalho HTTP grande demais (mais de "
    "64 KiB)\"}}";
constexpr size_t DRAIN_PIECE = 4096;
constexpr const char* WRONG_PATH = "{\"error\":\"o endpoint MCP e /mcp\"}";
constexpr const char* WRONG_CONTENT_TYPE =
    "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32600,\"message\":\"Content-Type deve ser "
    "application/json\"}}";

char* copy_text(const char* text, const char* fallback) {
    const char* source = text != nullptr ? text : fallback;
    size_t n = std::strlen(source);
    auto* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy != nullptr) std::memcpy(copy, source, n + 1);
    return copy;
}

int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool set_blocking(int socket, bool blocking) {
    int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0) return false;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(socket, F_SETFL, flags) == 0;
}

// The platform's socket service; nothing to start on POSIX systems.
bool zt_mcp_net_start(int, int) { return true; }

const char* reason_of(int status) {
    switch (status) {
        case 200: return "OK";
        case 202: return "Accepted";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        default: return "Error";
    }
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// True when text starts with a loopback host name followed by its end or one of `ends`.
bool is_loopback_host(std::string_view text, std::string_view ends) {
    for (std::string_view host : LOOPBACK_HOSTS) {
        if (!text.starts_with(host)) continue;
        if (text.size() == host.size() || ends.find(text[host.size()]) != std::string_view::npos) return true;
    }
    return false;
}

// An Origin passes when it is absent or empty, or names the loopback host as
// scheme "://" host followed by its end, ':' or '/'. "null" (sandboxed frames,
// local files) does not pass: such pages must not reach the editor.
bool origin_allowed(const char* origin) {
    std::string_view value = origin;
    if (value.empty()) return true;
    size_t scheme = value.find("://");
    if (scheme == std::string_view::npos) return false;
    return is_loopback_host(value.substr(scheme + 3), ":/");
}

// A Host header, when present, must name the loopback interface (a page
// reaching us through a rebound DNS name sends its own name).
bool host_allowed(const char* block, size_t length) {
    char host[HOST_SIZE];
    if (!zt_mcp_http_header(block, length, "Host", host, sizeof host)) return true;
    return is_loopback_host(host, ":");
}

bool content_type_is_json(const char* block, size_t length) {
    char type[CONTENT_TYPE_SIZE];
    if (!zt_mcp_http_header(block, length, "Content-Type", type, sizeof type)) return false;
    std::string_view value = type;
    value = value.substr(0, value.find(';'));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return equals_ignoring_case(value, "application/json");
}

// Reads the request line's method and path words (cut to their sizes); the path ends at '?'.
void read_request_line(const char* block, size_t length, char* method, char* path) {
    size_t i = 0;
    auto word = [&](char* out, size_t size) {
        while (i < length && block[i] == ' ') i++;
        size_t n = 0;
        while (i < length && block[i] != ' ' && block[i] != '\r' && block[i] != '\n') {
            if (n + 1 < size) out[n++] = block[i];
            i++;
        }
        out[n] = '\0';
    };
    word(method, METHOD_SIZE);
    word(path, PATH_SIZE);
    char* query = std::strchr(path, '?');
    if (query != nullptr) *query = '\0';
}

// The value of Content-Length: an unsigned decimal number (0 for other text),
// saturated just above the body limit.
size_t content_length_of(const char* block, size_t length) {
    char text[CONTENT_LENGTH_SIZE];
    if (!zt_mcp_http_header(block, length, "Content-Length", text, sizeof text)) return 0;
    size_t value = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + static_cast<size_t>(*p - '0');
        if (value > ZT_MCP_MAX_BODY) return ZT_MCP_MAX_BODY + 1;
    }
    return value;
}

// Position of the blank line ending the header part, or -1.
long find_header_end(const char* buffer, size_t length) {
    if (length < 4) return -1;
    const void* found = memmem(buffer, length, "\r\n\r\n", 4);
    return found != nullptr ? static_cast<const char*>(found) - buffer : -1;
}

void close_client(zt_mcp_server* server, int index) {
    zt_mcp_client& client = server->clients[index];
    if (client.socket >= 0) close(client.socket);
    std::free(client.buffer);
    std::free(client.reply);
    server->client_count--;
    server->clients[index] = server->clients[server->client_count];
    server->clients[server->client_count] = zt_mcp_client{};
    server->clients[server->client_count].socket = -1;
}

// Tells the wake-up thread, when there is one, what to watch after a change
// or a poll: the listening socket for connections, each client for request
// bytes, or for room while its reply waits to be sent.
void watch_sockets(zt_mcp_server* server) {
    if (server->watch == nullptr) return;
    pollfd fds[ZT_MCP_WATCH_MAX];
    int count = 0;
    if (server->listen_socket >= 0) fds[count++] = pollfd{server->listen_socket, POLLIN, 0};
    for (int i = 0; i < server->client_count && count < ZT_MCP_WATCH_MAX; i++) {
        const zt_mcp_client& client = server->clients[i];
        const bool sending = client.reply != nullptr && client.reply_sent < client.reply_length;
        // A reply sent whole out of turn waits only for the next poll to close
        // it; one that is draining an oversized body still reads.
        if (client.reply != nullptr && !sending && !client.drain) continue;
        fds[count++] = pollfd{client.socket, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
    }
    zt_mcp_watch_set(server->watch, fds, count);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Record and tools
// ---------------------------------------------------------------------------

zt_mcp_server* zt_mcp_server_new(const char* name, const char* version, const char* instructions) {
    auto* server = static_cast<zt_mcp_server*>(std::calloc(1, sizeof(zt_mcp_server)));
    if (server == nullptr) return nullptr;
    server->name = copy_text(name, "zentro");
    server->version = copy_text(version, "1.0.0");
    server->instructions = copy_text(instructions, "");
    server->listen_socket = -1;
    for (zt_mcp_client& client : server->clients) client.socket = -1;
    if (server->name == nullptr || server->version == nullptr || server->instructions == nullptr) {
        zt_mcp_server_free(server);
        return nullptr;
    }
    return server;
}

void zt_mcp_server_free(zt_mcp_server* server) {
    if (server == nullptr) return;
    zt_mcp_watch_stop(server->watch);
    server->watch = nullptr;
    zt_mcp_server_close_sockets(server);
    std::free(server->tools_list_result);
    std::free(server->tools_list_result_earlier);
    std::free(server->tools);
    std::free(server->name);
    std::free(server->version);
    std::free(server->instructions);
    std::free(server);
}

int zt_mcp_server_add_tool(zt_mcp_server* server, const zt_mcp_tool_row* row, void* user) {
    if (server == nullptr || row == nullptr || row->name == nullptr || row->handler == nullptr) return 0;
    if (server->tool_count == server->tool_capacity) {
        int capacity = server->tool_capacity > 0 ? server->tool_capacity * 2 : ZT_MCP_FIRST_TOOLS;
        auto* grown = static_cast<zt_mcp_tool_entry*>(
            std::realloc(server->tools, sizeof(zt_mcp_tool_entry) * static_cast<size_t>(capacity)));
        if (grown == nullptr) return 0;
        server->tools = grown;
        server->tool_capacity = capacity;
    }
    server->tools[server->tool_count++] = {row, user};
    std::free(server->tools_list_result);
    server->tools_list_result = nullptr;
    std::free(server->tools_list_result_earlier);
    server->tools_list_result_earlier = nullptr;
    return 1;
}

int zt_mcp_server_tool_count(const zt_mcp_server* server) { return server != nullptr ? server->tool_count : 0; }

// ---------------------------------------------------------------------------
// Sockets
// ---------------------------------------------------------------------------

bool zt_mcp_server_listen(zt_mcp_server* server, int port) {
    if (server == nullptr) return false;
    zt_mcp_server_close_sockets(server);
    if (port < 0 || port > 65535 || !zt_mcp_net_start(2, 2)) return false;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, ZT_MCP_BACKLOG) != 0) {
        close(s);
        return false;
    }
    socklen_t size = sizeof address;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0 || !set_blocking(s, false)) {
        close(s);
        return false;
    }
    server->listen_socket = s;
    server->port = ntohs(address.sin_port);
    watch_sockets(server);
    return true;
}

bool zt_mcp_server_set_wake(zt_mcp_server* server, void (*wake)(void)) {
    if (server == nullptr) return false;
    zt_mcp_watch_stop(server->watch);
    server->watch = zt_mcp_watch_start(wake);
    watch_sockets(server);
    return wake == nullptr || server->watch != nullptr;
}

int zt_mcp_server_port(const zt_mcp_server* server) {
    return server != nullptr && server->listen_socket >= 0 ? server->port : 0;
}

void zt_mcp_server_close_sockets(zt_mcp_server* server) {
    if (server == nullptr) return;
    while (server->client_count > 0) close_client(server, server->client_count - 1);
    if (server->listen_socket >= 0) close(server->listen_socket);
    server->listen_socket = -1;
    server->port = 0;
    watch_sockets(server);
}

// ---------------------------------------------------------------------------
// HTTP requests
// ---------------------------------------------------------------------------

bool zt_mcp_http_header(const char* block, size_t length, const char* name, char* out, size_t out_size) {
    if (block == nullptr || name == nullptr || out == nullptr || out_size == 0) return false;
    std::string_view rest(block, length);
    std::string_view key = name;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.size() <= key.size() || line[key.size()] != ':' || !equals_ignoring_case(line.substr(0, key.size()), key)) {
            continue;
        }
        std::string_view value = line.substr(key.size() + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.remove_suffix(1);
        size_t n = value.size() < out_size - 1 ? value.size() : out_size - 1;
        std::memcpy(out, value.data(), n);
        out[n] = '\0';
        return true;
    }
    return false;
}

}  // extern "C"

namespace {

// A whole response with no body or with a JSON body (malloc'ed).
char* zt_mcp_http_format(int status, const char* body, size_t* out_length) {
    size_t body_length = body != nullptr ? std::strlen(body) : 0;
    char header[RESPONSE_HEADER_SIZE];
    int n = std::snprintf(header, sizeof header, "HTTP/1.1 %d %s\r\n%sContent-Length: %zu\r\nConnection: close\r\n%s\r\n",
                          status, reason_of(status), body != nullptr ? "Content-Type: application/json\r\n" : "",
                          body_length, status == 405 ? "Allow: POST\r\n" : "");
    if (n < 0 || static_cast<size_t>(n) >= sizeof header) return nullptr;
    auto* response = static_cast<char*>(std::malloc(static_cast<size_t>(n) + body_length + 1));
    if (response == nullptr) return nullptr;
    std::memcpy(response, header, static_cast<size_t>(n));
    if (body_length > 0) std::memcpy(response + n, body, body_length);
    response[static_cast<size_t>(n) + body_length] = '\0';
    if (out_length != nullptr) *out_length = static_cast<size_t>(n) + body_length;
    return response;
}

}  // namespace

extern "C" {

char* zt_mcp_http_respond(zt_mcp_server* server, const char* request, size_t header_length, size_t body_length,
                          size_t* out_length) {
    std::string header(request, header_length);
    const char* block = header.c_str();
    char method[METHOD_SIZE];
    char path[PATH_SIZE];
    read_request_line(block, header_length, method, path);

    char origin[ORIGIN_SIZE] = "";
    zt_mcp_http_header(block, header_length, "Origin", origin, sizeof origin);
    if (!origin_allowed(origin)) return zt_mcp_http_format(403, ORIGIN_REFUSED, out_length);
    if (!host_allowed(block, header_length)) return zt_mcp_http_format(403, HOST_REFUSED, out_length);
    if (ENDPOINT != path) return zt_mcp_http_format(404, WRONG_PATH, out_length);
    if (std::strcmp(method, "POST") != 0) return zt_mcp_http_format(405, nullptr, out_length);
    // A browser sends text/plain without asking first; only JSON is taken.
    if (!content_type_is_json(block, header_length)) return zt_mcp_http_format(415, WRONG_CONTENT_TYPE, out_length);

    char version[VERSION_SIZE], mcp_method[MCP_METHOD_SIZE], mcp_name[MCP_NAME_SIZE];
    zt_mcp_request_headers headers{};
    if (zt_mcp_http_header(block, header_length, "MCP-Protocol-Version", version, sizeof version)) {
        headers.protocol_version = version;
    }
    if (zt_mcp_http_header(block, header_length, "Mcp-Method", mcp_method, sizeof mcp_method)) headers.method = mcp_method;
    if (zt_mcp_http_header(block, header_length, "Mcp-Name", mcp_name, sizeof mcp_name)) headers.name = mcp_name;

    char* body = zt_compat_strndup(request + header_length + 4, body_length);
    if (body == nullptr) return zt_mcp_http_format(413, nullptr, out_length);
    int status = 200;
    char* reply = zt_mcp_jsonrpc_dispatch(server, body, &headers, &status);
    std::free(body);
    char* response = reply != nullptr ? zt_mcp_http_format(status, reply, out_length)
                                      : zt_mcp_http_format(202, nullptr, out_length);
    std::free(reply);
    return response;
}

// ---------------------------------------------------------------------------
// The poll
// ---------------------------------------------------------------------------

namespace {

void accept_pending(zt_mcp_server* server, int64_t now) {
    for (int tries = 0; tries < MAX_ACCEPTS_PER_POLL; tries++) {
        // Making room closes a client; while a request is being answered the
        // newcomers wait in the backlog for the next poll instead.
        if (server->client_count == ZT_MCP_MAX_CLIENTS && server->answering > 0) return;
        int s = accept4(server->listen_socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (s < 0) {
            // A connection that went away before we took it: look at the next one.
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            return;  // none waiting, or out of descriptors or memory: try again next frame
        }
        if (server->client_count == ZT_MCP_MAX_CLIENTS) {
            // Full: the oldest connection still waiting for its request makes room,
            // so that idle connections cannot lock agents out.
            int oldest = -1;
            for (int i = 0; i < server->client_count; i++) {
                const zt_mcp_client& c = server->clients[i];
                if (c.reply == nullptr && (oldest < 0 || c.accept_ms < server->clients[oldest].accept_ms)) oldest = i;
            }
            if (oldest < 0) {
                close(s);
                continue;
            }
            close_client(server, oldest);
        }
        zt_mcp_client& client = server->clients[server->client_count++];
        client = zt_mcp_client{};
        client.socket = s;
        client.accept_ms = now;
    }
}

enum class ReadState { OPEN, FINISHED };

// Reads what the socket holds, never past `limit` bytes in the buffer.
ReadState read_client(zt_mcp_client& client, size_t limit) {
    while (client.length < limit) {
        if (client.capacity < client.length + ZT_MCP_READ_ROOM) {
            size_t capacity = client.capacity > 0 ? client.capacity * 2 : ZT_MCP_FIRST_BUFFER;
            auto* grown = static_cast<char*>(std::realloc(client.buffer, capacity));
            if (grown == nullptr) return ReadState::FINISHED;
            client.buffer = grown;
            client.capacity = capacity;
        }
        size_t room = client.capacity - client.length - 1;
        if (room > limit - client.length) room = limit - client.length;
        ssize_t n = recv(client.socket, client.buffer + client.length, room, 0);
        if (n > 0) {
            client.length += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return ReadState::OPEN;
        return ReadState::FINISHED;
    }
    return ReadState::OPEN;
}

enum class SendState { DONE, PENDING, FAILED };

SendState send_reply(zt_mcp_client& client) {
    while (client.reply_sent < client.reply_length) {
        ssize_t n = send(client.socket, client.reply + client.reply_sent, client.reply_length - client.reply_sent,
                         MSG_NOSIGNAL);
        if (n > 0) {
            client.reply_sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SendState::PENDING;
        return SendState::FAILED;
    }
    return SendState::DONE;
}

// Reads and drops what the peer still sends; FINISHED once it closed.
ReadState drain_client(zt_mcp_client& client) {
    char piece[DRAIN_PIECE];
    for (;;) {
        ssize_t n = recv(client.socket, piece, sizeof piece, 0);
        if (n > 0) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return ReadState::OPEN;
        return ReadState::FINISHED;
    }
}

// Queues a response (NULL: out of memory, nothing to send) and writes what the socket takes.
SendState queue_reply(zt_mcp_client& client, char* response, size_t length, int64_t now) {
    if (response == nullptr) return SendState::FAILED;
    client.reply = response;
    client.reply_length = length;
    client.reply_sent = 0;
    client.reply_ms = now;
    return send_reply(client);
}

}  // namespace

int zt_mcp_server_poll(zt_mcp_server* server) {
    if (server == nullptr || server->listen_socket < 0) return 0;
    int64_t now = now_ms();
    accept_pending(server, now);
    now = now_ms();
    int answered = 0;
    for (int i = server->client_count - 1; i >= 0; i--) {
        zt_mcp_client& client = server->clients[i];
        if (client.reply != nullptr) {
            SendState state = send_reply(client);
            if (state == SendState::DONE && client.drain) {
                shutdown(client.socket, SHUT_WR);  // again when it went out in this pass: harmless
                if (drain_client(client) == ReadState::FINISHED || now - client.reply_ms > ZT_MCP_CLIENT_MS) {
                    close_client(server, i);
                }
            } else if (state != SendState::PENDING || now - client.reply_ms > ZT_MCP_CLIENT_MS) {
                close_client(server, i);
            }
            continue;
        }
        // The header part first, then exactly the body it announces.
        long header_end = find_header_end(client.buffer, client.length);
        size_t limit = ZT_MCP_MAX_HEADER + 4;
        if (header_end >= 0) {
            limit = static_cast<size_t>(header_end) + 4 + content_length_of(client.buffer, static_cast<size_t>(header_end));
        }
        ReadState read = read_client(client, limit);
        if (header_end < 0) header_end = find_header_end(client.buffer, client.length);

        SendState sent = SendState::PENDING;
        bool queued = false;
        if (header_end >= 0) {
            size_t h = static_cast<size_t>(header_end);
            size_t body = content_length_of(client.buffer, h);
            if (body > ZT_MCP_MAX_BODY) {
                size_t length = 0;
                char* response = zt_mcp_http_format(413, BODY_TOO_LARGE, &length);
                sent = queue_reply(client, response, length, now);
                client.drain = true;
                queued = true;
            } else if (client.length >= h + 4 + body) {
                size_t length = 0;
                server->answering++;
                char* response = zt_mcp_http_respond(server, client.buffer, h, body, &length);
                server->answering--;
                answered++;
                sent = queue_reply(client, response, length, now);
                queued = true;
            }
        } else if (client.length > ZT_MCP_MAX_HEADER) {
            size_t length = 0;
            char* response = zt_mcp_http_format(413, HEADER_TOO_LARGE, &length);
            sent = queue_reply(client, response, length, now);
            client.drain = true;
            queued = true;
        }
        if (queued) {
            if (sent == SendState::DONE && client.drain) {
                shutdown(client.socket, SHUT_WR);
                if (drain_client(client) == ReadState::FINISHED) close_client(server, i);
            } else if (sent != SendState::PENDING) {
                close_client(server, i);
            }
        } else if (read == ReadState::FINISHED || now - client.accept_ms > ZT_MCP_CLIENT_MS) {
            close_client(server, i);
        }
    }
    watch_sockets(server);
    return answered;
}

namespace {

// Whether a JSON-RPC message (an object) calls the tool `name` (NULL: any tool).
bool calls_tool(const zt_json_node* message, const char* name) {
    if (zt_json_kind(message) != ZT_JSON_OBJECT) return false;
    zt_json_node* method = zt_json_object_get(message, "method");
    zt_json_node* params = zt_json_object_get(message, "params");
    zt_json_node* tool = params != nullptr ? zt_json_object_get(params, "name") : nullptr;
    const char* method_text = zt_json_as_string(method);
    const char* tool_text = zt_json_as_string(tool);
    bool calls = method_text != nullptr && std::strcmp(method_text, "tools/call") == 0 &&
                 (name == nullptr || (tool_text != nullptr && std::strcmp(tool_text, name) == 0));
    zt_json_release(tool);
    zt_json_release(params);
    zt_json_release(method);
    return calls;
}

// Whether a request body (a message or a batch of them) calls the tool (NULL: any tool).
bool body_calls_tool(const char* body, size_t length, const char* name) {
    std::string text(body, length);
    zt_json_node* parsed = zt_json_parse(text.c_str(), nullptr, 0);
    bool calls = calls_tool(parsed, name);
    if (zt_json_kind(parsed) == ZT_JSON_ARRAY) {
        for (int i = 0; !calls && i < zt_json_array_length(parsed); i++) {
            calls = calls_tool(parsed->as.array.items[i], name);
        }
    }
    zt_json_release(parsed);
    return calls;
}

// Reads what the client's socket holds as the poll does (the header part
// first, then the body it announces); true when its request is whole and
// within the limits, with the header part's and the body's lengths.
bool read_whole_request(zt_mcp_client& client, size_t* header, size_t* body) {
    long header_end = find_header_end(client.buffer, client.length);
    size_t limit = ZT_MCP_MAX_HEADER + 4;
    if (header_end >= 0) {
        limit = static_cast<size_t>(header_end) + 4 + content_length_of(client.buffer, static_cast<size_t>(header_end));
    }
    read_client(client, limit);
    if (header_end < 0) header_end = find_header_end(client.buffer, client.length);
    if (header_end < 0) return false;
    *header = static_cast<size_t>(header_end);
    *body = content_length_of(client.buffer, *header);
    return *body <= ZT_MCP_MAX_BODY && client.length >= *header + 4 + *body;
}

// After a send out of turn: a reply sent whole shows the client its end at
// once, and one that cannot go on is given up; either way the client waits,
// unwatched, for the next poll to close it.
void finish_out_of_turn(zt_mcp_client& client, SendState state) {
    if (state == SendState::PENDING) return;
    if (state == SendState::FAILED) client.reply_sent = client.reply_length;
    shutdown(client.socket, SHUT_WR);
}

}  // namespace

bool zt_mcp_server_attend(zt_mcp_server* server, const char* name) {
    if (server == nullptr || server->listen_socket < 0) return false;
    int64_t now = now_ms();
    accept_pending(server, now);
    bool calls = false;
    for (int i = 0; i < server->client_count; i++) {
        zt_mcp_client& client = server->clients[i];
        if (client.reply != nullptr) {
            // A reply begun out of turn goes on; the next poll closes the client.
            if (client.reply_sent < client.reply_length) finish_out_of_turn(client, send_reply(client));
            continue;
        }
        size_t header = 0, body = 0;
        if (!read_whole_request(client, &header, &body)) continue;
        const char* text = client.buffer + header + 4;
        if (body_calls_tool(text, body, nullptr)) {
            // A tool call waits its turn; the one asked about is told.
            calls = calls || (name != nullptr && body_calls_tool(text, body, name));
            continue;
        }
        size_t length = 0;
        char* response = zt_mcp_http_respond(server, client.buffer, header, body, &length);
        if (response != nullptr) finish_out_of_turn(client, queue_reply(client, response, length, now));
    }
    // What was read no longer makes its socket readable: the watcher looks again.
    watch_sockets(server);
    return calls;
}

// ---------------------------------------------------------------------------
// The line transport
// ---------------------------------------------------------------------------

int zt_mcp_serve_stdio(zt_mcp_server* server, FILE* input, FILE* output) {
    if (input == nullptr || output == nullptr) return 0;
    char* line = nullptr;
    size_t capacity = 0;
    int responses = 0;
    ssize_t n;
    while ((n = zt_compat_getline(&line, &capacity, input)) >= 0) {
        size_t length = static_cast<size_t>(n);
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
        if (length == 0) continue;
        char* reply = zt_mcp_jsonrpc_dispatch(server, line, nullptr, nullptr);
        if (reply == nullptr) continue;
        std::fputs(reply, output);
        std::fputs("\n", output);
        std::fflush(output);
        std::free(reply);
        responses++;
    }
    std::free(line);
    return responses;
}

}  // extern "C"
