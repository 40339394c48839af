// The agent server: JSON-RPC 2.0 over HTTP on the loopback interface (and a
// line transport over two streams) and the dispatcher with its tool calls.
// The editor starts, polls and stops it through its agent service
// (editor/agent/zt_agent_service.h).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct zt_json_node;

inline constexpr int ZT_MCP_MAX_CLIENTS = 16;
// The sockets a wake-up watches: the listening socket and every client.
inline constexpr int ZT_MCP_WATCH_MAX = ZT_MCP_MAX_CLIENTS + 1;
inline constexpr int ZT_MCP_BACKLOG = 16;
inline constexpr size_t ZT_MCP_FIRST_BUFFER = 8192;
inline constexpr size_t ZT_MCP_READ_ROOM = 4097;
inline constexpr size_t ZT_MCP_MAX_HEADER = 65536;
inline constexpr size_t ZT_MCP_MAX_BODY = 4194304;
inline constexpr int64_t ZT_MCP_CLIENT_MS = 5000;
inline constexpr int ZT_MCP_FIRST_TOOLS = 16;
inline constexpr int ZT_MCP_DEFAULT_PORT = 7811;
inline constexpr int ZT_MCP_PORT_TRIES = 10;

// Tool annotation flags.
inline constexpr int ZT_MCP_READ_ONLY = 1 << 0;
inline constexpr int ZT_MCP_DESTRUCTIVE = 1 << 1;
inline constexpr int ZT_MCP_IDEMPOTENT = 1 << 2;

struct zt_mcp_call;
struct zt_mcp_watch;
struct pollfd;

// A tool as the server lists and calls it. Rows are static; the server keeps a pointer.
struct zt_mcp_tool_row {
    const char* name;
    const char* title;         // or NULL
    const char* description;   // or NULL (sent as the empty text)
    const char* input_schema;  // JSON text, or NULL
    int annotations;
    void (*handler)(void* user, zt_mcp_call* call);
};

struct zt_mcp_tool_entry {
    const zt_mcp_tool_row* row;
    void* user;
};

// One accepted connection: what it sent so far and, once its request was
// answered, the reply still to be written.
struct zt_mcp_client {
    int socket;
    char* buffer;
    size_t length;
    size_t capacity;
    int64_t accept_ms;
    char* reply;  // NULL until the request is answered
    size_t reply_length;
    size_t reply_sent;
    int64_t reply_ms;  // when the reply was queued
    // A refusal answered before the request was read whole: once the reply is
    // out, what still arrives is read and dropped until the peer closes, so
    // that closing with unread bytes does not reset the connection and take
    // the reply with it.
    bool drain;
};

struct zt_mcp_server {
    char* name;
    char* version;
    char* instructions;
    zt_mcp_tool_entry* tools;
    int tool_count;
    int tool_capacity;
    int listen_socket;
    int port;
    zt_mcp_client clients[ZT_MCP_MAX_CLIENTS];
    int client_count;
    // The result of tools/list as JSON text: it depends on nothing but the
    // server's texts and tools, so it is written once and dropped when a tool
    // is added. NULL until asked for.
    char* tools_list_result;
    // The same for a client that negotiated an earlier protocol version.
    char* tools_list_result_earlier;
    // The wake-up thread while one is set (zt_mcp_server_set_wake), else NULL.
    zt_mcp_watch* watch;
    // A poll is answering a request (a tool call may run scripts, which
    // answer requests out of turn): no client is closed until it is done.
    int answering;
};

// The three MCP request headers; absent ones are NULL.
struct zt_mcp_request_headers {
    const char* protocol_version;
    const char* method;
    const char* name;
};

extern "C" {

// --- Server and transport --------------------------------------------------

zt_mcp_server* zt_mcp_server_new(const char* name, const char* version, const char* instructions);
void zt_mcp_server_free(zt_mcp_server* server);
// From now on `wake` runs (on a thread of its own) whenever one of the
// server's sockets has something for the next poll: a connection, request
// bytes, room for a pending reply; once per poll at most. NULL stops it.
// False when the thread could not start.
bool zt_mcp_server_set_wake(zt_mcp_server* server, void (*wake)(void));
// The wake-up thread itself (zt_mcp_watch.cpp): started with the function to
// call, told after every poll which sockets to watch, stopped and freed.
zt_mcp_watch* zt_mcp_watch_start(void (*wake)(void));
void zt_mcp_watch_set(zt_mcp_watch* watch, const pollfd* fds, int count);
void zt_mcp_watch_stop(zt_mcp_watch* watch);
int zt_mcp_server_add_tool(zt_mcp_server* server, const zt_mcp_tool_row* row, void* user);
int zt_mcp_server_tool_count(const zt_mcp_server* server);
bool zt_mcp_server_listen(zt_mcp_server* server, int port);
int zt_mcp_server_port(const zt_mcp_server* server);
void zt_mcp_server_close_sockets(zt_mcp_server* server);
// Requests answered in this pass. Never blocks: replies are written as far as
// the socket takes them and the rest in later passes.
int zt_mcp_server_poll(zt_mcp_server* server);
// Out of turn, between two blocks of a script that holds the frame thread:
// reads what waits on the sockets (connections, request bytes) as a poll
// does and answers at once every whole request that calls no tool
// (initialize, ping, tools/list, notifications, malformed requests), since
// none reads or changes the editor. Tool calls wait for the next poll, which
// also closes the clients answered here. True when a whole request read so
// far calls the tool `name` (alone or in a batch). Never blocks.
bool zt_mcp_server_attend(zt_mcp_server* server, const char* name);
int zt_mcp_serve_stdio(zt_mcp_server* server, FILE* input, FILE* output);

// The value of a header in a header block, cut to out_size - 1 bytes.
bool zt_mcp_http_header(const char* block, size_t length, const char* name, char* out, size_t out_size);
// The HTTP answer to one whole request (header part of header_length bytes,
// the blank line, then body_length bytes): a malloc'ed response with its
// status line and headers, its length in *out_length; NULL when out of memory.
// The transport's pure step, shared by the poll and the tests.
char* zt_mcp_http_respond(zt_mcp_server* server, const char* request, size_t header_length, size_t body_length,
                          size_t* out_length);

// --- JSON-RPC --------------------------------------------------------------

// The malloc'ed response text, or NULL for a notification; the HTTP status in *status.
char* zt_mcp_jsonrpc_dispatch(zt_mcp_server* server, const char* request, const zt_mcp_request_headers* headers,
                              int* status);

// True when the arguments (an object) fit the tool's input schema text: the
// types and enums of the arguments it lists, and no other argument when it
// says "additionalProperties": false (null counts as absent). Otherwise false
// with the reason, in Portuguese, in message.
bool zt_mcp_arguments_fit(const char* schema, const zt_json_node* arguments, char* message, size_t size);

zt_json_node* zt_mcp_args_get(zt_mcp_call* call, const char* name);  // borrowed
bool zt_mcp_args_has(zt_mcp_call* call, const char* name);
const char* zt_mcp_args_string(zt_mcp_call* call, const char* name, const char* fallback);
double zt_mcp_args_number(zt_mcp_call* call, const char* name, double fallback);
bool zt_mcp_args_bool(zt_mcp_call* call, const char* name, bool fallback);
zt_json_node* zt_mcp_call_args(zt_mcp_call* call);  // borrowed

void zt_mcp_result_printf(zt_mcp_call* call, const char* format, ...) __attribute__((format(printf, 2, 3)));
void zt_mcp_result_error(zt_mcp_call* call, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Takes ownership of the node (released when there is no call).
void zt_mcp_result_set_structured(zt_mcp_call* call, zt_json_node* node);

}  // extern "C"
