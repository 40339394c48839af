// The "zentro-http" library: the request engine and the Get, Post and Status
// blocks. Requests are synchronous and touch only their own response and
// transport, so download workers run the same engine at the same time. Get
// and Post run their request on a worker (zt_park) while the VM keeps
// their script parked, and wait in place only where it cannot be parked; the
// last status is written only by the blocks on the main thread.
//
//   1. Addresses
//   2. Reading lines, the head and the body
//   3. Requests and redirects
//   4. Blocks
//   5. Services, requests, heads, bodies and the library
#include "zt_http.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "zt_block.h"
#include "zt_blocking_wait.h"
#include "zt_builtin.h"
#include "zt_http_download.h"
#include "zt_library.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_utf8.h"

namespace {

// Defined below.
char* zt_http_fetch_watched(const zt_http_services* services, const char* url, const char* method, const char* body,
                            char* error, int* status, size_t* length, zt_http_connection_fn watch, void* user,
                            const zt_net_cancel* cancel);
void zt_http_fini(zt_runtime_context* runtime, zt_library* library);
bool zt_http_init(zt_runtime_context* runtime, zt_library* library);

constexpr const char* SOURCE = "libraries/zentro-http/src/zt_http.cpp";
constexpr const char* SAMPLE_URL = "https://example.com/";

const zt_library_descriptor DESCRIPTOR = {"zentro-http", "1.0.0", zt_http_init, zt_http_fini};

const zt_category_record CATEGORY = {"HTTP", 0.2f, 0.55f, 0.85f, 1.0f, 0.13f, 0.42f, 0.68f, 1.0f};

// The status of the last Http.Get or Http.Post (main thread only).
int g_last_status = 0;

// Callers pass just the pointer, so error must have room for ZT_HTTP_ERROR_SIZE bytes. The format
// attribute makes the compiler check the arguments against the text, counting from 1: the format
// is argument 2 and its values start at 3.
void set_error(char* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_error(char* error, const char* format, ...) {
    va_list args;
    va_start(args, format);
    zt_utf8_vformat(error, ZT_HTTP_ERROR_SIZE, format, args);
    va_end(args);
}

// ---------------------------------------------------------------------------
// 1. Addresses
// ---------------------------------------------------------------------------

struct address {
    // Besides choosing the TLS wrap, this decides which port counts as the default when the Host
    // header is built, and whether a later redirect to plain http is refused.
    bool tls = false;
    // The bare name, without scheme or port. The same text goes to the connect call, the TLS wrap
    // and the Host header.
    std::string host;
    int port = 0;
    std::string path;  // what the request line carries, spaces encoded
};

bool is_control_or_space(unsigned char c) { return c <= 0x20 || c == 0x7f; }

// Splits an http or https address. The path keeps everything from its '/'
// (or a '?' right after the host) up to a '#'; a space becomes %20, and
// control bytes are refused so that nothing can end the request line early.
bool parse_address(const char* url, address* out, char* error) {
    // A view over url that loses its front as each part is recognised, so nothing is copied until
    // a part is stored. The error texts still quote url, which stays whole.
    std::string_view rest(url);
    if (rest.size() >= 8 && strncasecmp(url, "https://", 8) == 0) {
        out->tls = true;
        out->port = 443;
        rest.remove_prefix(8);
    } else if (rest.size() >= 7 && strncasecmp(url, "http://", 7) == 0) {
        out->tls = false;
        out->port = 80;
        rest.remove_prefix(7);
    } else {
        set_error(error, "endereço sem http:// ou https://: %.200s", url);
        return false;
    }
    // find_first_of gives npos when the address ends with the host, and the min turns that into
    // the whole remaining length. For "example.com:8080/a" host_end is 11, for "example.com" it is
    // also 11, and for "/a" it is 0, which is refused as a missing name.
    const size_t host_end = std::min(rest.find_first_of(":/?#"), rest.size());
    if (host_end < 1 || host_end > ZT_HTTP_HOST_MAX) {
        set_error(error, "endereço sem nome de computador");
        return false;
    }
    out->host.assign(rest.substr(0, host_end));
    rest.remove_prefix(host_end);
    // The host is written into the Host header as it stands, so a space or line break inside it
    // would change the shape of the request.
    for (unsigned char c : out->host) {
        if (is_control_or_space(c)) {
            set_error(error, "endereço com espaço ou caractere de controle no nome do computador");
            return false;
        }
    }
    if (!rest.empty() && rest.front() == ':') {
        rest.remove_prefix(1);
        long port = 0;
        size_t digits = 0;
        // The loop stops as soon as port passes 65535, so a long run of digits cannot overflow it.
        // "99999999" stops at 99999 with digits left over, and the checks below refuse it.
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])) && port <= 65535) {
            port = port * 10 + (rest[digits] - '0');
            digits++;
        }
        // The port must run up to the end of the address or to the start of the path, query or
        // fragment. "80/x" passes, while "80x" is refused.
        const bool ends = digits == rest.size() || std::strchr("/?#", rest[digits]) != nullptr;
        if (digits == 0 || !ends || port < 1 || port > 65535) {
            set_error(error, "endereço com porta inválida: %.200s", url);
            return false;
        }
        out->port = static_cast<int>(port);
        rest.remove_prefix(digits);
    }
    // The fragment is dropped here because it belongs to the client and is not sent to the server.
    // Without a '#' the min keeps the whole rest.
    rest = rest.substr(0, std::min(rest.find('#'), rest.size()));
    out->path.clear();
    if (rest.empty() || rest.front() != '/') out->path.push_back('/');
    for (unsigned char c : rest) {
        // This test comes before is_control_or_space, which also matches a space and would refuse
        // it. "/a b" becomes "/a%20b"; bytes from 0x80 up pass through unchanged.
        if (c == ' ') {
            out->path += "%20";
        } else if (is_control_or_space(c)) {
            set_error(error, "endereço com caractere de controle: %.200s", url);
            return false;
        } else {
            out->path.push_back(static_cast<char>(c));
        }
    }
    // Measured after encoding, so each space counts as three bytes against the limit.
    if (out->path.size() > ZT_HTTP_PATH_MAX) {
        set_error(error, "endereço longo demais (máximo %zu bytes no caminho)", ZT_HTTP_PATH_MAX);
        return false;
    }
    return true;
}

// Other 3xx statuses, such as 304, are handed to the caller as ordinary responses instead of being
// followed.
bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The address a Location leads to from the current one.
std::string next_address(const address& current, const char* location) {
    const char* scheme = current.tls ? "https" : "http";
    // A complete address is returned untouched. It is checked when zt_http_request_watched passes
    // it to parse_address on its next turn, as are the addresses built below.
    if (strncasecmp(location, "http://", 7) == 0 || strncasecmp(location, "https://", 8) == 0) return location;
    const std::string origin = std::string(scheme) + "://" + current.host + ":" + std::to_string(current.port);
    // A "//host/path" location changes the host but keeps the scheme. It must be tested before the
    // single '/' case, which would otherwise take it for a path on the current host.
    if (location[0] == '/' && location[1] == '/') return std::string(scheme) + ":" + location;
    if (location[0] == '/') return origin + location;
    // The folder of the current path; a '/' inside its query is no folder.
    const std::string path = current.path.substr(0, current.path.find('?'));
    // With the current path "/a/b?x=/c" and the location "d", the query is cut to leave "/a/b",
    // the last '/' is at 1... the folder kept is "/a/", and the result ends in "/a/d".
    const size_t slash = path.rfind('/');
    return origin + path.substr(0, slash == std::string::npos ? 0 : slash + 1) + location;
}

// ---------------------------------------------------------------------------
// 2. Reading lines, the head and the body
// ---------------------------------------------------------------------------

// One transport read into the empty receive buffer: the count, 0 when the
// peer closed, -1 with the transport's error text copied.
ssize_t refill(zt_http_response* response) {
    zt_transport* transport = response->transport;
    // The read fills the buffer from its start, so callers must come here only when read_position
    // equals fill; bytes not yet taken would be overwritten.
    const ssize_t n = transport->ops->read(transport, response->buffer, sizeof response->buffer);
    response->read_position = 0;
    // A closed or failed read leaves fill at 0, equal to read_position, so the buffer still counts
    // as empty afterwards.
    response->fill = n > 0 ? static_cast<size_t>(n) : 0;
    if (n < 0) zt_utf8_copy(response->error, sizeof response->error, transport->error);
    return n;
}

// A line as zt_http_read_line reads it; *consumed counts every byte taken.
bool read_line_counted(zt_http_response* response, char* buffer, size_t size, size_t* consumed) {
    size_t stored = 0;
    for (;;) {
        // Any end before the line feed makes the read fail, even if part of a line has arrived.
        // That part stays in buffer, terminated, and response->error is filled only when the
        // transport failed, which lets callers tell a failure from a plain close.
        if (response->read_position == response->fill && refill(response) <= 0) {
            if (size > 0) buffer[std::min(stored, size - 1)] = '\0';
            return false;
        }
        const unsigned char* begin = response->buffer + response->read_position;
        const unsigned char* end = response->buffer + response->fill;
        const unsigned char* feed = std::find(begin, end, '\n');
        for (const unsigned char* p = begin; p < feed; p++) {
            // Carriage returns are dropped wherever they stand, so lines ending in CRLF and in a
            // bare LF read alike. Bytes that do not fit are dropped too, but the loop still runs
            // to the line feed, so the next read starts on a new line.
            if (*p != '\r' && stored + 1 < size) buffer[stored++] = static_cast<char>(*p);
        }
        // The line feed is counted as taken but not stored. If the buffer ran out before one came,
        // all its bytes are taken and the loop refills it for the rest of the line.
        const size_t taken = static_cast<size_t>(feed - begin) + (feed < end ? 1 : 0);
        response->read_position += taken;
        *consumed += taken;
        if (feed < end) {
            if (size > 0) buffer[stored] = '\0';
            return true;
        }
    }
}

// The decimal digits at *p (at least one), moving *p past them; false for
// no digit or a number beyond about 2^62.
bool read_decimal(const char** p, int64_t* out) {
    int64_t value = 0;
    if (!std::isdigit(static_cast<unsigned char>(**p))) return false;
    for (; std::isdigit(static_cast<unsigned char>(**p)); (*p)++) {
        // Tested before the multiplication, so the value cannot overflow int64_t: the largest one
        // let through gives at most ten times 2^62 / 10, plus 9.
        if (value > (INT64_C(1) << 62) / 10) return false;
        value = value * 10 + (**p - '0');
    }
    *out = value;
    return true;
}

// A decimal Content-Length, 0 to 2^62; false for anything else.
bool parse_length(const char* text, int64_t* out) {
    int64_t value = 0;
    const char* p = text;
    // Needing a digit first also refuses an empty value and a sign, so -1 stays free to mean that
    // no length was given.
    if (!read_decimal(&p, &value)) return false;
    while (*p == ' ' || *p == '\t') p++;
    // After trailing blanks the text must end, so "12" and "12 " give 12, while "12, 12" and
    // "12kb" are refused.
    if (*p != '\0') return false;
    *out = value;
    return true;
}

// The N of "bytes N-M/T" (T may be '*'); -1 for anything else.
int64_t parse_range_start(const char* value) {
    if (strncasecmp(value, "bytes ", 6) != 0) return -1;
    const char* p = value + 6;
    while (*p == ' ') p++;
    int64_t start = 0;
    if (!read_decimal(&p, &start)) return -1;
    return *p == '-' ? start : -1;
}

// "HTTP/<digits>.<digits> <three digits>", the status (100 to 999) as a
// number; -1 otherwise.
int parse_status_line(const char* line) {
    if (std::strncmp(line, "HTTP/", 5) != 0) return -1;
    const char* p = line + 5;
    auto digits = [&p] {
        const char* start = p;
        while (std::isdigit(static_cast<unsigned char>(*p))) p++;
        return p > start;
    };
    // The steps run in order and each moves p on. "HTTP/1.1 200 OK" passes through "1", ".", "1"
    // and the space, while "HTTP/2 200" fails for want of a dot.
    if (!digits() || *p++ != '.' || !digits() || *p != ' ') return -1;
    while (*p == ' ') p++;
    int status = 0;
    int count = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)) && count < 3; p++, count++) status = status * 10 + (*p - '0');
    // Exactly three digits are needed: "20" stops with count 2, "2000" leaves a digit after the
    // third, and "099" is below 100. A reason text after the number is optional and ignored.
    if (count != 3 || std::isdigit(static_cast<unsigned char>(*p)) || status < 100) return -1;
    return status;
}

// A chunk-size line: hexadecimal digits, then nothing, blanks or an
// extension after ';'. Sizes above 2^62 are refused.
bool parse_chunk_size(const char* line, int64_t* out) {
    int64_t value = 0;
    const char* p = line;
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); p++) {
        // Checked before each further digit, so the largest result is 2^58 * 16 + 15, which still
        // fits an int64_t.
        if (value > (INT64_C(1) << 58)) return false;
        const int digit = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10);
        // For "1a;name=x" the value goes from 1 to 1 * 16 + 10 = 26, and the extension after the
        // ';' is ignored.
        value = value * 16 + digit;
    }
    while (*p == ' ' || *p == '\t') p++;
    if (*p != '\0' && *p != ';') return false;
    *out = value;
    return true;
}

// The caller must already have limited take to both the size of buffer and the unread bytes;
// nothing is checked here.
void copy_out(zt_http_response* response, void* buffer, size_t take) {
    std::memcpy(buffer, response->buffer + response->read_position, take);
    response->read_position += take;
}

// Reads at most one piece of one chunk per call, so a short count does not mean the end.
// chunk_left carries the place between calls, and 0 means that a size line comes next. Returns the
// count, 0 after the last chunk, or -1 with response->error filled.
int64_t read_chunked(zt_http_response* response, void* buffer, size_t size) {
    if (response->chunk_left == 0) {
        char line[256];
        size_t consumed = 0;
        bool got = read_line_counted(response, line, sizeof line, &consumed);
        // The data of a chunk is followed by a line end of its own, which reads as an empty line
        // before the next size. The first chunk has none before it, so the second read happens
        // only when the first line was empty.
        if (got && line[0] == '\0') got = read_line_counted(response, line, sizeof line, &consumed);
        if (!got) {
            // A transport failure has already left its own message, which says more than this one.
            // The text is empty only when the peer just closed.
            if (response->error[0] == '\0') zt_utf8_copy(response->error, sizeof response->error,
                                                         "conexão fechou no meio do chunked");
            return -1;
        }
        int64_t chunk = 0;
        if (!parse_chunk_size(line, &chunk)) {
            set_error(response->error, "tamanho de chunk inválido: %.40s", line);
            return -1;
        }
        // A chunk of size 0 ends the body. Anything after it is left unread, because each
        // connection carries a single request.
        if (chunk == 0) {
            response->body_done = true;
            return 0;
        }
        response->chunk_left = chunk;
    }
    // Body bytes that arrived together with the head or the size line are used up before the
    // transport is read again.
    if (response->read_position == response->fill) {
        const ssize_t n = refill(response);
        // A close inside a chunk is an error, unlike in read_to_close, because the size line
        // promised more bytes. When n is below 0, refill has already copied the transport's
        // message.
        if (n == 0) zt_utf8_copy(response->error, sizeof response->error, "conexão fechou no meio do chunked");
        if (n <= 0) return -1;
    }
    const size_t available = response->fill - response->read_position;
    // The smallest of three limits: what the caller can hold, what the chunk still has and what is
    // buffered. With size 4096, 100 left in the chunk and 1500 buffered, 100 bytes are taken, and
    // the rest stays for the next size line.
    const size_t take = static_cast<size_t>(
        std::min<uint64_t>({static_cast<uint64_t>(size), static_cast<uint64_t>(response->chunk_left), available}));
    copy_out(response, buffer, take);
    response->chunk_left -= static_cast<int64_t>(take);
    return static_cast<int64_t>(take);
}

// Reads a body whose length is known from Content-Length, counting body_left down to 0. The end is
// reported without touching the transport, so a peer that keeps the connection open does not stall
// it.
int64_t read_known(zt_http_response* response, void* buffer, size_t size) {
    if (response->body_left == 0) {
        response->body_done = true;
        return 0;
    }
    if (response->read_position == response->fill) {
        const ssize_t n = refill(response);
        // A body cut short is a failure, so that a partial text is not taken for a whole one. The
        // message gives how many bytes were still owed.
        if (n == 0) {
            set_error(response->error, "a conexão fechou faltando %lld bytes",
                      static_cast<long long>(response->body_left));
        }
        if (n <= 0) return -1;
    }
    const size_t available = response->fill - response->read_position;
    // body_left is one of the limits, so bytes sent beyond the announced length are not handed
    // out.
    const size_t take = static_cast<size_t>(
        std::min<uint64_t>({static_cast<uint64_t>(size), static_cast<uint64_t>(response->body_left), available}));
    copy_out(response, buffer, take);
    response->body_left -= static_cast<int64_t>(take);
    return static_cast<int64_t>(take);
}

// With neither chunks nor a length, the close of the connection marks the end of the body. A
// transfer cut off by a plain close therefore looks the same as a complete one here.
int64_t read_to_close(zt_http_response* response, void* buffer, size_t size) {
    if (response->read_position == response->fill) {
        const ssize_t n = refill(response);
        if (n == 0) {
            response->body_done = true;
            return 0;
        }
        if (n < 0) return -1;
    }
    const size_t take = std::min(size, response->fill - response->read_position);
    copy_out(response, buffer, take);
    return static_cast<int64_t>(take);
}

// ---------------------------------------------------------------------------
// 3. Requests and redirects
// ---------------------------------------------------------------------------

void tell(zt_http_connection_fn watch, void* user, int fd) {
    // Watching is optional: callers with nothing to cancel pass a null watch.
    if (watch != nullptr) watch(user, fd);
}

// The request text, or false when it does not fit ZT_HTTP_REQUEST_MAX.
bool build_request(const address& target, const char* method, const char* body, const char* extra,
                   std::string* out) {
    // The port is named in the Host header only when it differs from the scheme's own:
    // "example.com" for https on 443, but "example.com:8443" for https on 8443.
    const bool default_port = target.port == (target.tls ? 443 : 80);
    std::string host = target.host;
    if (!default_port) host += ":" + std::to_string(target.port);
    *out = std::string(method) + " " + target.path + " HTTP/1.1\r\nHost: " + host +
           "\r\nUser-Agent: Zentro/1.0\r\nAccept: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n";
    // Null and empty bodies differ: null sends no body headers at all, while "" sends
    // Content-Length: 0. The length is measured up to the first zero byte, the same measure
    // attempt uses when it sends the body.
    if (body != nullptr) {
        // The type is chosen from the first byte alone, without parsing: "{}" and "[1]" go out as
        // JSON. A leading blank, as in " {}", makes it plain text.
        const char* type = body[0] == '{' || body[0] == '[' ? "application/json" : "text/plain; charset=utf-8";
        *out += std::string("Content-Type: ") + type + "\r\nContent-Length: " + std::to_string(std::strlen(body)) +
                "\r\n";
    }
    // The extra headers are added as they are, so each of their lines must bring its own CRLF. The
    // blank line that ends the head follows them.
    if (extra != nullptr) *out += extra;
    *out += "\r\n";
    // The limit covers the head alone. The body is not part of this text and is sent separately.
    return out->size() <= ZT_HTTP_REQUEST_MAX;
}

// One attempt: connect (and wrap), send, read the head. NULL with the message.
zt_http_response* attempt(const zt_http_services* services, const address& target, const char* method,
                          const char* body, const char* extra, char* error, zt_http_connection_fn watch,
                          void* user, const zt_net_cancel* cancel) {
    std::string request;
    if (!build_request(target, method, body, extra, &request)) {
        set_error(error, "pedido grande demais (máximo %zu bytes)", ZT_HTTP_REQUEST_MAX);
        return nullptr;
    }
    const zt_socket_service* socket = services->socket;
    // The cancellable connect is optional in the socket service. Without it the plain connect is
    // used, and a cancel takes effect once the connection has been told to watch.
    zt_transport* transport =
        cancel != nullptr && socket->connect_cancellable != nullptr
            ? socket->connect_cancellable(target.host.c_str(), target.port, ZT_HTTP_CONNECT_TIMEOUT_MS, cancel, error,
                                          ZT_HTTP_ERROR_SIZE)
            : socket->connect(target.host.c_str(), target.port, ZT_HTTP_CONNECT_TIMEOUT_MS, error, ZT_HTTP_ERROR_SIZE);
    if (transport == nullptr) return nullptr;
    // Told before the TLS handshake and the sending, so that a cancel can also cut a connection
    // that is waiting in either of them.
    tell(watch, user, transport->fd);
    if (target.tls) {
        // From here on transport is the wrapped one, so the sending, the reading and the close
        // below all go through TLS. The host name goes along for the handshake.
        transport = services->tls->wrap(transport, target.host.c_str(), error, ZT_HTTP_ERROR_SIZE);
        if (transport == nullptr) {
            tell(watch, user, -1);
            return nullptr;
        }
    }
    // The head goes first and the body right after it. The && chain stops at the first failure, so
    // no body follows a head that was not sent.
    const bool sent = services->socket->send_all(transport, request.data(), request.size()) &&
                      (body == nullptr || services->socket->send_all(transport, body, std::strlen(body)));
    if (!sent) {
        // The message is built before the close, because it reads the error text held by the
        // transport.
        set_error(error, "falha ao enviar o pedido: %s", transport->error);
        tell(watch, user, -1);
        transport->ops->close(transport);
        return nullptr;
    }
    zt_http_response* response = zt_http_read_head(transport, target.host.c_str(), method, error);
    // zt_http_read_head has already closed the transport when it returns null, so only the watcher
    // remains to be told.
    if (response == nullptr) tell(watch, user, -1);
    return response;
}

// ---------------------------------------------------------------------------
// 4. Blocks
// ---------------------------------------------------------------------------

// What a whole-body request brought: the body (NULL with the message), and
// the response's status, 0 when none came.
struct fetched {
    // The text comes from malloc in zt_http_fetch_watched, so its deleter must be free rather than
    // delete.
    std::unique_ptr<char, decltype(&std::free)> text{nullptr, &std::free};
    int status = 0;
    char error[ZT_HTTP_ERROR_SIZE] = "";
};

// A whole-body request on a worker. A block that lets it go unfinished cuts
// its connection or the connect it is in, so the worker ends at once (a name
// lookup cannot be cut: the worker ends when it returns, connecting nowhere).
class fetch_work {
  public:
    // Copies the services table, address and body, so the worker does not depend on texts owned by
    // the block. The watched record lives on the heap because a mutex cannot be moved, while this
    // object can be; the pointer given to the engine stays valid across the move.
    fetch_work(const zt_http_services& services, std::string url, const char* method, const char* body)
        : services_(services), url_(std::move(url)), method_(method), has_body_(body != nullptr),
          body_(body != nullptr ? body : ""), watched_(std::make_unique<watched>()) {}

    fetched operator()(const zt_park_cancel& cancel) {
        fetched made;
        // Two ways of cancelling are passed on: cancel.net() reaches a connect still in progress,
        // and watch with its record reaches a connection already open.
        made.text.reset(zt_http_fetch_watched(&services_, url_.c_str(), method_, has_body_ ? body_.c_str() : nullptr,
                                              made.error, &made.status, nullptr, watch, watched_.get(),
                                              cancel.net()));
        return made;
    }
    void cancel() {
        // The lock orders this against watch. If the connection is already recorded it is shut
        // down here; if it comes later, watch sees cancelled and shuts it down itself, so neither
        // order misses it.
        std::lock_guard<std::mutex> hold(watched_->lock);
        watched_->cancelled = true;
        // shutdown acts on the connection itself, which the duplicate shares with the worker's own
        // descriptor, so a read blocked on the worker returns. The descriptor stays open until
        // watch or the destructor closes it.
        if (watched_->fd >= 0) shutdown(watched_->fd, SHUT_RDWR);
    }

  private:
    // The connection the request has open, as a duplicate, so that cancel
    // never cuts a reused number.
    struct watched {
        std::mutex lock;
        bool cancelled = false;
        int fd = -1;
        ~watched() {
            if (fd >= 0) close(fd);
        }
    };

    // The engine tells of each connection it opens (fd) and is about to close
    // (-1).
    static void watch(void* user, int fd) {
        auto* seen = static_cast<watched*>(user);
        std::lock_guard<std::mutex> hold(seen->lock);
        // Releases the duplicate of the previous connection, since a request that follows
        // redirects opens several in turn. Without this each redirect would leave a descriptor
        // behind.
        if (seen->fd >= 0) close(seen->fd);
        seen->fd = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
        // Covers a cancel that came before this connection was known, when there was no descriptor
        // to shut down.
        if (seen->fd >= 0 && seen->cancelled) shutdown(seen->fd, SHUT_RDWR);
    }

    zt_http_services services_;
    std::string url_;
    const char* method_;  // a literal
    // Keeps a missing body apart from an empty one, as body_ is "" in both cases and the engine
    // sends different headers for each.
    bool has_body_;
    std::string body_;
    std::unique_ptr<watched> watched_;
};

// The request's end on the block's thread: the body as the output, the
// status as the last status, a failure as the runtime error.
void finish_fetch(fetched& made, zt_block* block, zt_runtime_context* context) {
    // The status is kept even when the body then failed, since it is filled as soon as the head
    // has been read. With no response it is 0, and the previous status stays.
    if (made.status != 0) g_last_status = made.status;
    // A status such as 404 is not a failure here: its body becomes the output like any other. This
    // is reached when no response came, or its body could not be read whole.
    if (made.text == nullptr) return zt_runtime_set_error(context, "%s", made.error);
    zt_block_set_output(block, 0, zt_value_text(made.text.get()));
}

// Runs a whole-body request for a block: parked while the request runs, when
// the VM allows; on a worker this thread waits for otherwise. A fresh
// evaluation (not the same statement resuming) lets an older request go.
void fetch_into(zt_block* block, zt_runtime_context* context, const char* method, bool with_body) {
    // Parking needs the zt_park_state these block types reserve, so without it nothing is started.
    if (block->state == nullptr) return;
    zt_park(block, context, [&](zt_park_start& start) {
        zt_http_services services{};
        // zt_http_find_services has already set the runtime error when it returns false, and no
        // request is started.
        if (!zt_http_find_services(context, &services)) return;
        const char* url = zt_block_input_text(block, context, 0);
        const std::string body = with_body ? zt_block_input_text(block, context, 1) : "";
        // The inputs are read on the block's own thread and copied by fetch_work, so the local
        // body may end with this function. finish_fetch receives the result afterwards.
        start(true, fetch_work(services, url, method, with_body ? body.c_str() : nullptr), finish_fetch);
    });
}

void eval_get(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    fetch_into(block, context, "GET", false);
}

void eval_post(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    fetch_into(block, context, "POST", true);
}

void eval_status(zt_block* block, zt_runtime_context*) {
    block->dirty = 0;
    // Gives 0 until some request has brought a response.
    zt_block_set_output(block, 0, zt_value_int(g_last_status));
}

const zt_port_spec GET_INPUTS[] = {{"endereço", ZT_TAG_TEXT}};
const zt_port_spec POST_INPUTS[] = {{"endereço", ZT_TAG_TEXT}, {"corpo", ZT_TAG_TEXT}};
const zt_port_spec TEXT_OUTPUTS[] = {{"texto", ZT_TAG_TEXT}};
const zt_port_spec VALUE_OUTPUTS[] = {{"valor", 0}};

// Get and Post reserve a zt_park_state, which fetch_into needs to park them, and name the function
// that cleans it up. Status reserves none because it just reads g_last_status.
const zt_builtin_type TYPES[] = {
    {.name = "Http.Get", .inputs = GET_INPUTS, .input_count = 1, .outputs = TEXT_OUTPUTS, .output_count = 1,
     .evaluate = eval_get, .spec = "conteúdo de %1", .defaults = SAMPLE_URL, .state_size = sizeof(zt_park_state),
     .state_deinit = zt_park_state_deinit, .documented_name = "eval_get",
     .description = "Busca o texto do endereço (GET; até 16 MB)"},
    {.name = "Http.Post", .inputs = POST_INPUTS, .input_count = 2, .outputs = TEXT_OUTPUTS, .output_count = 1,
     .evaluate = eval_post, .spec = "resposta de POST para %1 com %2", .defaults = "https://example.com/|{}",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit,
     .documented_name = "eval_post",
     .description = "Envia o corpo (JSON se começar com { ou [) e devolve a resposta"},
    {.name = "Http.Status", .outputs = VALUE_OUTPUTS, .output_count = 1, .evaluate = eval_status,
     .spec = "código da última resposta", .documented_name = "eval_status",
     .description = "Status HTTP do último conteúdo/POST (200, 404...)"},
};

}  // namespace

// ---------------------------------------------------------------------------
// 5. Services, requests, heads, bodies and the library
// ---------------------------------------------------------------------------

extern "C" {

const zt_library_descriptor* zt_http_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_http_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    // The download types are added only if these were accepted, and a failure of either makes the
    // whole init fail.
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES)) &&
           zt_http_download_add_types(runtime, library);
}

// Stops the downloads: sets the stop flag, cuts their connections, joins
// every worker and frees the jobs (the library's deinit).
void zt_http_fini(zt_runtime_context*, zt_library*) { zt_http_download_stop_all(); }

}  // namespace

extern "C" {

bool zt_http_find_services(zt_runtime_context* runtime, zt_http_services* services) {
    *services = zt_http_services{};
    // Reads the table first as the common interface, to check its version before it is cast to a
    // particular service. A table of another version is treated like a library that is not loaded.
    auto record = [runtime](const char* id) -> const void* {
        const void* table = zt_library_interface_table(zt_runtime_find_library(runtime, id));
        return table != nullptr && static_cast<const zt_library_interface*>(table)->version == 1 ? table : nullptr;
    };
    services->socket = static_cast<const zt_socket_service*>(record("zentro-socket"));
    services->tls = static_cast<const zt_tls_service*>(record("zentro-ssl"));
    // Only the socket service is required. A missing TLS service leaves tls null, and http
    // addresses still work; an https one is refused later, when a request needs it.
    if (services->socket != nullptr) return true;
    zt_runtime_set_error(runtime, "o HTTP precisa da library zentro-socket carregada");
    return false;
}

zt_http_response* zt_http_request(const zt_http_services* services, const char* url, const char* method,
                                  const char* body, const char* extra_headers, char* error) {
    return zt_http_request_watched(services, url, method, body, extra_headers, error, nullptr, nullptr, nullptr);
}

// Runs the request and follows redirects, one attempt per turn of the loop. The caller owns the
// response returned and must give it to zt_http_release; null means failure, with the message in
// error.
zt_http_response* zt_http_request_watched(const zt_http_services* services, const char* url, const char* method,
                                          const char* body, const char* extra_headers, char* error,
                                          zt_http_connection_fn watch, void* user, const zt_net_cancel* cancel) {
    error[0] = '\0';
    if (services == nullptr || services->socket == nullptr) {
        set_error(error, "o HTTP precisa da library zentro-socket carregada");
        return nullptr;
    }
    // A null address becomes "", which parse_address refuses for lacking a scheme. Owned copies
    // are needed because a redirect replaces both the address and the verb.
    std::string current = url != nullptr ? url : "";
    std::string verb = method != nullptr ? method : "GET";
    const char* payload = body;
    bool came_over_tls = false;
    for (int redirects = 0;;) {
        address target;
        if (!parse_address(current.c_str(), &target, error)) return nullptr;
        // Once one hop has used TLS, all later ones must, so a request begun over https never goes
        // on in the clear. A move from http to https is allowed.
        if (came_over_tls && !target.tls) {
            set_error(error, "redirecionamento de https para http recusado: %.200s", current.c_str());
            return nullptr;
        }
        if (target.tls && services->tls == nullptr) {
            set_error(error, "https:// precisa da library zentro-ssl carregada");
            return nullptr;
        }
        zt_http_response* response =
            attempt(services, target, verb.c_str(), payload, extra_headers, error, watch, user, cancel);
        if (response == nullptr) return nullptr;
        // A redirect status without a Location has nowhere to lead, so it is returned as an
        // ordinary response.
        if (!is_redirect(response->status) || response->location[0] == '\0') return response;
        // A location that fills its whole field cannot be told from one that was truncated. It is
        // refused below, rather than followed to an address that may be wrong.
        const bool cut = std::strlen(response->location) >= ZT_HTTP_LOCATION_SIZE - 1;
        // Location and status are copied out because the release below frees the response that
        // holds them.
        const std::string location = response->location;
        const int status = response->status;
        tell(watch, user, -1);
        zt_http_release(response);
        // Counted before the next attempt, so at most ZT_HTTP_REDIRECTS requests are sent in all.
        // With a limit of 5, the fifth redirect response ends in this error.
        if (++redirects >= ZT_HTTP_REDIRECTS) {
            set_error(error, "redirecionamentos demais");
            return nullptr;
        }
        if (cut) {
            set_error(error, "endereço de redirecionamento longo demais");
            return nullptr;
        }
        came_over_tls = came_over_tls || target.tls;
        current = next_address(target, location.c_str());
        // A 303 asks for the result to be fetched with GET, so the verb changes and the body is
        // dropped for the following hops. The other redirect statuses repeat the same verb and
        // body.
        if (status == 303) {
            verb = "GET";
            payload = nullptr;
        }
    }
}

// Takes over the transport in all cases: on success the response owns it, and on failure it is
// already closed when null comes back, so the caller must not close it again.
zt_http_response* zt_http_read_head(zt_transport* transport, const char* host, const char* method, char* error) {
    // The zeroed memory is a valid starting state: an empty receive buffer, no error text, no
    // location and a body that is not done.
    auto* response = static_cast<zt_http_response*>(std::calloc(1, sizeof(zt_http_response)));
    if (response == nullptr) {
        transport->ops->close(transport);
        set_error(error, "sem memória");
        return nullptr;
    }
    response->transport = transport;
    // 0 is a valid length and a valid range start, so -1 marks both as not given.
    response->content_length = -1;
    response->range_start = -1;
    char line[ZT_HTTP_LINE_SIZE];
    size_t consumed = 0;
    const bool got = read_line_counted(response, line, sizeof line, &consumed);
    // A line that was cut off is not parsed, so a partial status line counts as an invalid
    // response.
    response->status = got ? parse_status_line(line) : -1;
    if (response->status < 0) {
        set_error(error, "resposta inválida de %.100s%s%.120s", host, response->error[0] != '\0' ? ": " : "",
                  response->error);
        zt_http_release(response);
        return nullptr;
    }
    for (;;) {
        if (!read_line_counted(response, line, sizeof line, &consumed)) {
            // A response is whole only once its blank line arrived.
            if (response->error[0] != '\0') {
                set_error(error, "falha ao receber os cabeçalhos de %.100s: %.120s", host, response->error);
            } else {
                set_error(error, "a conexão fechou no meio dos cabeçalhos de %.100s", host);
            }
            zt_http_release(response);
            return nullptr;
        }
        // consumed adds up all lines since the status line, including bytes too long to be stored,
        // so many short headers and a few long ones meet the same limit.
        if (consumed > ZT_HTTP_HEADERS_MAX) {
            set_error(error, "cabeçalhos grandes demais em %.100s", host);
            zt_http_release(response);
            return nullptr;
        }
        // The empty line ends the head. Body bytes already received stay in the buffer, where
        // zt_http_read_body finds them.
        if (line[0] == '\0') break;
        char* colon = std::strchr(line, ':');
        // A line without a colon is skipped instead of failing the whole response.
        if (colon == nullptr) continue;
        *colon = '\0';
        // The colon has become a terminator, so line now holds just the header name and value
        // starts right after it, with leading blanks skipped.
        const char* value = colon + 1;
        while (*value == ' ' || *value == '\t') value++;
        if (strcasecmp(line, "content-length") == 0) {
            if (!parse_length(value, &response->content_length)) {
                set_error(error, "Content-Length inválido em %.100s", host);
                zt_http_release(response);
                return nullptr;
            }
        } else if (strcasecmp(line, "transfer-encoding") == 0) {
            if (strcasestr(value, "chunked") != nullptr) response->chunked = true;
        } else if (strcasecmp(line, "content-range") == 0) {
            response->range_start = parse_range_start(value);
        } else if (strcasecmp(line, "location") == 0) {
            zt_utf8_copy(response->location, sizeof response->location, value);
        }
    }
    // Chunked framing wins over a Content-Length given beside it. A body_left of -1 without chunks
    // sends zt_http_read_body to read until the close.
    response->body_left = response->chunked ? -1 : response->content_length;
    // These responses end with their head even when they give a length, as a HEAD response may.
    // Waiting for that many bytes would block or fail.
    const bool no_body = (method != nullptr && std::strcmp(method, "HEAD") == 0) || response->status == 204 ||
                         response->status == 304;
    if (no_body) response->body_done = true;
    return response;
}

bool zt_http_read_line(zt_http_response* response, char* buffer, size_t size) {
    size_t consumed = 0;
    return read_line_counted(response, buffer, size, &consumed);
}

// Returns the count read, 0 at the end of the body, or -1 with the message in response->error.
// Callers must loop until 0, as one call may give fewer bytes than asked; a size of 0 also returns
// 0, with no end reached.
int64_t zt_http_read_body(zt_http_response* response, void* buffer, size_t size) {
    if (response == nullptr || response->body_done || size == 0) return 0;
    if (response->chunked) return read_chunked(response, buffer, size);
    if (response->body_left >= 0) return read_known(response, buffer, size);
    return read_to_close(response, buffer, size);
}

void zt_http_release(zt_http_response* response) {
    if (response == nullptr) return;
    // The transport is closed before the memory that points to it is freed. The response came from
    // calloc, so it goes back with free.
    if (response->transport != nullptr) response->transport->ops->close(response->transport);
    std::free(response);
}

char* zt_http_fetch(const zt_http_services* services, const char* url, const char* method, const char* body,
                    char* error, int* status, size_t* length) {
    return zt_http_fetch_watched(services, url, method, body, error, status, length, nullptr, nullptr, nullptr);
}

}  // extern "C"

namespace {

// The same, telling watch about every connection it opens and closes, and
// giving up a connect as zt_http_request_watched does.
char* zt_http_fetch_watched(const zt_http_services* services, const char* url, const char* method, const char* body,
                            char* error, int* status, size_t* length, zt_http_connection_fn watch, void* user,
                            const zt_net_cancel* cancel) {
    if (status != nullptr) *status = 0;
    zt_http_response* response =
        zt_http_request_watched(services, url, method, body, nullptr, error, watch, user, cancel);
    if (response == nullptr) return nullptr;
    // Set before the body is read, so the caller learns the status even if the body then fails.
    if (status != nullptr) *status = response->status;
    size_t capacity = ZT_HTTP_BUFFER_SIZE;
    size_t used = 0;
    auto* text = static_cast<char*>(std::malloc(capacity));
    bool failed = text == nullptr;
    if (failed) set_error(error, "sem memória");
    while (!failed) {
        // Grows whenever less than one buffer's worth is free, doubling up to ZT_HTTP_FETCH_MAX +
        // 1; the extra byte is for the terminator. Starting from a capacity of one buffer, the
        // first bytes received lead to a capacity of two.
        if (capacity - used < ZT_HTTP_BUFFER_SIZE && capacity < ZT_HTTP_FETCH_MAX + 1) {
            const size_t grown = std::min(capacity * 2, ZT_HTTP_FETCH_MAX + 1);
            // The result goes to a second pointer because a failed realloc leaves the old block
            // alive, and text must still reach the free at the end.
            auto* bigger = static_cast<char*>(std::realloc(text, grown));
            if (bigger == nullptr) {
                set_error(error, "sem memória");
                failed = true;
                break;
            }
            text = bigger;
            capacity = grown;
        }
        // One byte is held back for the closing zero, so room reaches 0 only when exactly
        // ZT_HTTP_FETCH_MAX bytes are stored.
        const size_t room = capacity - 1 - used;
        char probe = 0;
        // With no room left, one byte is read into probe to tell a body of exactly the maximum
        // size, which ends here with 0, from a longer one, which gives 1 and is refused below.
        const int64_t n = zt_http_read_body(response, room > 0 ? text + used : &probe, room > 0 ? room : 1);
        if (n == 0) break;
        if (n < 0) {
            zt_utf8_copy(error, ZT_HTTP_ERROR_SIZE, response->error);
            failed = true;
        } else if (room == 0) {
            static_assert(ZT_HTTP_FETCH_MAX % (1024u * 1024u) == 0, "the message gives whole MB");
            set_error(error, "resposta maior que %zu MB (use \"baixe\")", ZT_HTTP_FETCH_MAX / (1024u * 1024u));
            failed = true;
        } else {
            used += static_cast<size_t>(n);
        }
    }
    // The watcher lets go of its duplicate before the release closes the connection. Both the
    // successful and the failed path come through here.
    tell(watch, user, -1);
    zt_http_release(response);
    if (failed) {
        // A failed body is dropped whole, and no partial text is returned. text may be null here
        // after a failed malloc, which free accepts.
        std::free(text);
        return nullptr;
    }
    text[used] = '\0';
    // The length matters for bodies that contain zero bytes, where the terminator alone would give
    // a shorter text. The caller owns the returned text and frees it with free.
    if (length != nullptr) *length = used;
    return text;
}

}  // namespace
