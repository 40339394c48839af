// The JSON-RPC 2.0 dispatcher of the agent server: initialize with version
// negotiation, ping, tools/list, tools/call and server/discover, the
// per-request protocol mode, and the tool call context with its argument
// readers and result writers. All JSON goes through the core codec.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "zt_base64.h"
#include "zt_json.h"
#include "zt_mcp.h"
#include "zt_utf8.h"

// Turns one request text into one malloc'ed reply text, or NULL when nothing is to be answered.
// zt_mcp_jsonrpc_dispatch parses the request, checks its envelope, settles the protocol version
// and routes by method. For a tool call, call_tool keeps this struct on its stack, lends it to the
// tool's handler and builds the result from what the handler left in it. Handlers read through the
// zt_mcp_args functions and write through the zt_mcp_result ones, and nothing borrowed from the
// call may be kept after the handler returns. Between requests the code here stores only the
// printed tools/list results, on the server.
struct zt_mcp_call {
    zt_json_node* arguments;  // borrowed from the request, or owned when made empty
    // NULL until the first write; grown by zt_mcp_result_vappend and freed by call_tool.
    char* text;
    // Bytes of text without the terminator, so text[length] is where the next append starts.
    size_t length;
    size_t capacity;
    bool is_error;
    // One reference owned by the call, until call_tool takes it over.
    zt_json_node* structured;
};

namespace {

// The per-request version must stay first: the refusal in per-request mode lists VERSIONS[0] as
// the one supported version.
constexpr const char* VERSIONS[] = {"2026-07-28", "2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
constexpr std::string_view PER_REQUEST_VERSION = "2026-07-28";
// What initialize answers when the client asks for no version, an unknown one, or the per-request
// one.
constexpr const char* DEFAULT_VERSION = "2025-11-25";
constexpr const char* META_VERSION = "io.modelcontextprotocol/protocolVersion";
constexpr const char* META_CAPABILITIES = "io.modelcontextprotocol/clientCapabilities";
constexpr const char* META_SERVER_INFO = "io.modelcontextprotocol/serverInfo";
constexpr size_t PARSE_MESSAGE_SIZE = 160;
constexpr size_t MISMATCH_SIZE = 200;
// Holds the longest message: 25 bytes of "Ferramenta desconhecida: ", the 120 that "%.120s" lets
// through and the terminator make 146.
constexpr size_t UNKNOWN_SIZE = 160;
constexpr size_t FIRST_RESULT_TEXT = 256;
constexpr size_t ARGUMENT_PROBLEM_SIZE = 512;
constexpr double TTL_MS = 60000;

// A member's value, borrowed (the object keeps its reference).
zt_json_node* member(const zt_json_node* object, const char* key) {
    // The lookup returns a counted reference. Releasing it at once leaves the one the object
    // holds, so the pointer is good only while the object lives and keeps that member. Chained
    // lookups, such as "_meta" inside absent params, rely on a null object giving null.
    zt_json_node* value = zt_json_object_get(object, key);
    zt_json_release(value);
    return value;
}

// A member of another type reads the same as an absent one, so "method": 5 is later reported as a
// missing method. The text belongs to the node.
const char* member_string(const zt_json_node* object, const char* key) {
    zt_json_node* value = member(object, key);
    return zt_json_kind(value) == ZT_JSON_STRING ? zt_json_as_string(value) : nullptr;
}

zt_json_node* capabilities() {
    zt_json_node* tools = zt_json_new_object();
    zt_json_object_take(tools, "listChanged", zt_json_new_bool(false));
    zt_json_node* object = zt_json_new_object();
    zt_json_object_take(object, "tools", tools);
    return object;
}

zt_json_node* server_info(const zt_mcp_server* server) {
    zt_json_node* info = zt_json_new_object();
    zt_json_object_take(info, "name", zt_json_new_string(server != nullptr ? server->name : "zentro"));
    zt_json_object_take(info, "version", zt_json_new_string(server != nullptr ? server->version : "1.0.0"));
    return info;
}

// The fields every result starts with. "resultType" belongs to the
// per-request protocol: a client that negotiated an earlier version checks
// some results strictly (an empty ping result allows only "_meta") and would
// refuse it.
zt_json_node* base_result(const zt_mcp_server* server, bool per_request) {
    zt_json_node* result = zt_json_new_object();
    if (per_request) zt_json_object_take(result, "resultType", zt_json_new_string("complete"));
    zt_json_node* meta = zt_json_new_object();
    zt_json_object_take(meta, META_SERVER_INFO, server_info(server));
    zt_json_object_take(result, "_meta", meta);
    return result;
}

// The version must not be null, since strcmp reads it; the caller tests the header first.
bool known_version(const char* version) {
    for (const char* known : VERSIONS) {
        if (std::strcmp(known, version) == 0) return true;
    }
    return false;
}

// Empty instructions count as none, so the member is left out instead of being sent empty.
bool has_instructions(const zt_mcp_server* server) {
    return server != nullptr && server->instructions != nullptr && server->instructions[0] != '\0';
}

// The envelope's id: a copy of the request's, JSON null when there is none.
zt_json_node* id_copy(const zt_json_node* id) { return id != nullptr ? zt_json_clone(id) : zt_json_new_null(); }

// Takes over the result: it becomes part of the envelope and goes away with it on return, so the
// caller must not touch it again. The id is only copied.
char* success(const zt_json_node* id, zt_json_node* result) {
    zt_json_held envelope(zt_json_new_object());
    zt_json_object_take(envelope.node, "jsonrpc", zt_json_new_string("2.0"));
    zt_json_object_take(envelope.node, "id", id_copy(id));
    zt_json_object_take(envelope.node, "result", result);
    return zt_json_to_text(envelope.node);
}

// The envelope of success() around a result already written as text: the
// same bytes, without building the result's nodes again.
char* success_text(const zt_json_node* id, std::string_view result) {
    // These pieces must keep the member order of success() and the codec's spacing, or the two
    // paths would give different bytes.
    constexpr std::string_view HEAD = R"({"jsonrpc":"2.0","id":)";
    constexpr std::string_view MIDDLE = R"(,"result":)";
    char* id_text = zt_json_to_text(id);  // "null" for no id
    if (id_text == nullptr) return nullptr;
    size_t id_length = std::strlen(id_text);
    // The last 1 is the closing brace; the terminator is added in the malloc. With id 7 and result
    // {} this is 22 + 1 + 10 + 2 + 1 = 36, and 37 bytes are allocated.
    size_t length = HEAD.size() + id_length + MIDDLE.size() + result.size() + 1;
    auto* text = static_cast<char*>(std::malloc(length + 1));
    if (text != nullptr) {
        char* p = text;
        // Copies exactly the pieces counted in length, in output order; a piece added here must be
        // added to the sum too.
        for (std::string_view piece : {HEAD, std::string_view(id_text, id_length), MIDDLE, result, std::string_view("}")}) {
            std::memcpy(p, piece.data(), piece.size());
            p += piece.size();
        }
        *p = '\0';
    }
    std::free(id_text);
    return text;
}

// Error envelopes always carry "id": null when the request's id is unknown,
// as JSON-RPC 2.0 asks.
char* failure(const zt_json_node* id, int code, const char* message, zt_json_node* data = nullptr) {
    // Takes over data when it is given, as success() does with its result. The HTTP status is not
    // set here: the dispatcher sets it before calling.
    zt_json_held envelope(zt_json_new_object());
    zt_json_object_take(envelope.node, "jsonrpc", zt_json_new_string("2.0"));
    zt_json_object_take(envelope.node, "id", id_copy(id));
    zt_json_node* error = zt_json_new_object();
    zt_json_object_take(error, "code", zt_json_new_number(code));
    zt_json_object_take(error, "message", zt_json_new_string(message));
    if (data != nullptr) zt_json_object_take(error, "data", data);
    zt_json_object_take(envelope.node, "error", error);
    return zt_json_to_text(envelope.node);
}

// The Mcp-Name header's value, "=?base64?...?=" decoded; a value that is not
// base64 stays as it came, so the mismatch message shows it.
std::string decode_name(const char* header) {
    std::string_view value = header != nullptr ? header : "";
    constexpr std::string_view PREFIX = "=?base64?";
    constexpr std::string_view SUFFIX = "?=";
    // 11 is the 9 bytes of the prefix plus the 2 of the suffix. Without this test "=?base64?=" (10
    // bytes) would match both by sharing a question mark, and the length computed for the inner
    // part would wrap below zero. "=?base64?cGluZw==?=" passes and gives "ping".
    if (value.size() < 11 || !value.starts_with(PREFIX) || !value.ends_with(SUFFIX)) return std::string(value);
    std::string_view inner = value.substr(PREFIX.size(), value.size() - PREFIX.size() - SUFFIX.size());
    std::string out;
    if (!zt_base64_decode_bytes(inner, &out)) return std::string(value);
    // The text ends at its first NUL, as a C text would.
    return out.substr(0, out.find('\0'));
}

zt_json_node* tool_object(const zt_mcp_tool_row* row) {
    zt_json_node* tool = zt_json_new_object();
    zt_json_object_take(tool, "name", zt_json_new_string(row->name));
    if (row->title != nullptr) zt_json_object_take(tool, "title", zt_json_new_string(row->title));
    zt_json_object_take(tool, "description", zt_json_new_string(row->description != nullptr ? row->description : ""));
    // The schema text is parsed again each time the tool is described, which is affordable because
    // list_tools keeps the printed list.
    zt_json_node* schema = row->input_schema != nullptr ? zt_json_parse(row->input_schema, nullptr, 0) : nullptr;
    // A schema that is absent, unparsable or not an object is replaced by {"type":"object"}, so
    // inputSchema is an object in every listed tool.
    if (zt_json_kind(schema) != ZT_JSON_OBJECT) {
        zt_json_release(schema);
        schema = zt_json_new_object();
        zt_json_object_take(schema, "type", zt_json_new_string("object"));
    }
    zt_json_object_take(tool, "inputSchema", schema);
    zt_json_node* annotations = zt_json_new_object();
    // Each hint is sent as an explicit true or false, so a flag missing from the row reads as
    // false and not as unstated.
    zt_json_object_take(annotations, "readOnlyHint", zt_json_new_bool((row->annotations & ZT_MCP_READ_ONLY) != 0));
    zt_json_object_take(annotations, "destructiveHint", zt_json_new_bool((row->annotations & ZT_MCP_DESTRUCTIVE) != 0));
    zt_json_object_take(annotations, "idempotentHint", zt_json_new_bool((row->annotations & ZT_MCP_IDEMPOTENT) != 0));
    zt_json_object_take(annotations, "openWorldHint", zt_json_new_bool(false));
    zt_json_object_take(tool, "annotations", annotations);
    return tool;
}

zt_json_node* tools_list_result(const zt_mcp_server* server, bool per_request) {
    zt_json_node* result = base_result(server, per_request);
    zt_json_node* tools = zt_json_new_array();
    // Without a server the list is empty, but the result keeps its full shape.
    for (int i = 0; server != nullptr && i < server->tool_count; i++)
        zt_json_array_take(tools, tool_object(server->tools[i].row));
    zt_json_object_take(result, "tools", tools);
    zt_json_object_take(result, "ttlMs", zt_json_new_number(TTL_MS));
    zt_json_object_take(result, "cacheScope", zt_json_new_string("private"));
    return result;
}

// The tools/list reply: its result is written once per tool list (the
// schemas are parsed and the whole list printed only then) and each reply
// copies that text into its envelope.
char* list_tools(zt_mcp_server* server, const zt_json_node* id, bool per_request) {
    // With no server there is nowhere to keep the text, so the result is built for this reply
    // alone.
    if (server == nullptr) return success(id, tools_list_result(server, per_request));
    // The two modes need separate texts because base_result adds "resultType" only in per-request
    // mode.
    char** cached = per_request ? &server->tools_list_result : &server->tools_list_result_earlier;
    if (*cached == nullptr) {
        zt_json_held result(tools_list_result(server, per_request));
        *cached = zt_json_to_text(result.node);
        // When printing fails the cache stays NULL and the next request tries again. take() hands
        // the node over to success(), so that the holder does not release it a second time.
        if (*cached == nullptr) return success(id, result.take());
    }
    return success_text(id, *cached);
}

// Two kinds of failure leave here. An unknown tool or "arguments" of the wrong JSON type gives a
// JSON-RPC error; arguments that do not fit the schema, or a handler that reports an error, give a
// normal result with "isError" true. The HTTP status stays 200 in both.
char* call_tool(zt_mcp_server* server, const zt_json_node* id, const zt_json_node* params, bool per_request) {
    const char* name = member_string(params, "name");
    const zt_mcp_tool_entry* entry = nullptr;
    if (name != nullptr && server != nullptr) {
        for (int i = 0; i < server->tool_count; i++) {
            // The loop runs on after a match, so of two tools with the same name the one added
            // last is called.
            if (std::strcmp(server->tools[i].row->name, name) == 0) entry = &server->tools[i];
        }
    }
    if (entry == nullptr) {
        char message[UNKNOWN_SIZE];
        zt_utf8_format(message, sizeof message, "Ferramenta desconhecida: %.120s", name != nullptr ? name : "(sem nome)");
        return failure(id, -32602, message);
    }

    // Zeroed on purpose: the writers take a NULL text with capacity 0 as the sign to allocate
    // their first buffer.
    zt_mcp_call call{};
    zt_json_node* arguments = member(params, "arguments");
    // Owns only the object made below for absent arguments, and must outlive the handler.
    // Arguments found in the request stay owned by the parsed request.
    zt_json_held empty(nullptr);
    if (zt_json_kind(arguments) == ZT_JSON_OBJECT) {
        call.arguments = arguments;
    } else if (arguments == nullptr || zt_json_kind(arguments) == ZT_JSON_NULL) {
        // Absent and null arguments become an empty object, so the schema check and the handler
        // have an object to read in either case.
        empty.node = zt_json_new_object();
        call.arguments = empty.node;
    } else {
        // Anything else is not a set of named arguments: the tool is not run.
        return failure(id, -32602, "\"arguments\" deve ser um objeto JSON com os argumentos da ferramenta");
    }
    char problem[ARGUMENT_PROBLEM_SIZE];
    // The handler runs only when the arguments fit; otherwise the reason becomes the text of an
    // error result.
    if (zt_mcp_arguments_fit(entry->row->input_schema, call.arguments, problem, sizeof problem)) {
        entry->row->handler(entry->user, &call);
    } else {
        // The reason goes in as data, so a percent sign in it is not read as a format.
        zt_mcp_result_error(&call, "%s", problem);
    }

    zt_json_node* result = base_result(server, per_request);
    // The reference moves from the call to this local, which is still needed below to print the
    // text form and is released after that.
    zt_json_node* structured = call.structured;
    call.structured = nullptr;
    // Uses set and not take, so the result gets a reference of its own and the local one stays
    // valid.
    if (structured != nullptr) zt_json_object_set(result, "structuredContent", structured);
    zt_json_node* item = zt_json_new_object();
    zt_json_object_take(item, "type", zt_json_new_string("text"));
    // The single content item is the handler's text if it wrote any, else the structured result
    // printed as JSON, else an empty text. A client that reads only "content" thus still sees
    // structured data.
    if (call.length > 0) {
        zt_json_object_take(item, "text", zt_json_new_string(call.text));
    } else if (structured != nullptr) {
        char* text = zt_json_to_text(structured);
        zt_json_object_take(item, "text", zt_json_new_string(text != nullptr ? text : ""));
        std::free(text);
    } else {
        zt_json_object_take(item, "text", zt_json_new_string(""));
    }
    zt_json_release(structured);
    zt_json_node* content = zt_json_new_array();
    zt_json_array_take(content, item);
    zt_json_object_take(result, "content", content);
    zt_json_object_take(result, "isError", zt_json_new_bool(call.is_error));
    std::free(call.text);
    return success(id, result);
}

}  // namespace

extern "C" {

// The order of the checks matters, since each relies on the earlier ones. Status 202 goes with a
// NULL reply, while NULL with another status means the reply text could not be made. A caller
// without HTTP headers passes NULL for headers, which skips the header comparisons.
char* zt_mcp_jsonrpc_dispatch(zt_mcp_server* server, const char* request, const zt_mcp_request_headers* headers,
                              int* status) {
    int ignored = 0;
    // Callers that do not care about the HTTP status may pass NULL; the writes below then go to a
    // local.
    if (status == nullptr) status = &ignored;
    *status = 200;

    // 1. Parse.
    char message[PARSE_MESSAGE_SIZE] = "";
    // Holds the whole request until return. The id, method, params and the strings read below are
    // borrowed from it, so none of them may be stored beyond this call.
    zt_json_held root(request != nullptr ? zt_json_parse(request, message, sizeof message) : nullptr);
    if (root.node == nullptr) {
        *status = 400;
        // The fixed text serves when the parser left no message, as with a NULL request, which is
        // never parsed.
        return failure(nullptr, -32700, message[0] != '\0' ? message : "JSON invalido");
    }
    // 2. One object, no batches.
    if (zt_json_kind(root.node) != ZT_JSON_OBJECT) {
        *status = 400;
        return failure(nullptr, -32600, "Esperava um objeto JSON-RPC (lotes nao sao aceitos)");
    }
    zt_json_node* id = member(root.node, "id");
    const char* jsonrpc = member_string(root.node, "jsonrpc");
    if (jsonrpc == nullptr || std::strcmp(jsonrpc, "2.0") != 0) {
        *status = 400;
        return failure(id, -32600, "Pedido sem \"jsonrpc\": \"2.0\"");
    }
    // A version header the server does not speak is refused whatever the message.
    const char* header_version = headers != nullptr ? headers->protocol_version : nullptr;
    if (header_version != nullptr && !known_version(header_version)) {
        *status = 400;
        zt_json_node* data = zt_json_new_object();
        zt_json_node* supported = zt_json_new_array();
        for (const char* version : VERSIONS) zt_json_array_take(supported, zt_json_new_string(version));
        zt_json_object_take(data, "supported", supported);
        zt_json_object_take(data, "requested", zt_json_new_string(header_version));
        return failure(id, -32022, "Unsupported protocol version", data);
    }
    // A response the client sends back (to nothing this server asked) is taken and not answered.
    if (member(root.node, "method") == nullptr &&
        (member(root.node, "result") != nullptr || member(root.node, "error") != nullptr)) {
        *status = 202;
        return nullptr;
    }
    // 3. Notifications are not run.
    if (id == nullptr || zt_json_kind(id) == ZT_JSON_NULL) {
        *status = 202;
        // An id of JSON null counts as no id: a "tools/call" sent that way gets 202 and its tool
        // does not run.
        return nullptr;
    }
    // 4. A method.
    const char* method = member_string(root.node, "method");
    // Also reached when "method" is present but is not a string.
    if (method == nullptr) {
        *status = 400;
        return failure(id, -32600, "Pedido sem method");
    }
    // 5. The version of the request.
    zt_json_node* params = member(root.node, "params");
    zt_json_node* meta = member(params, "_meta");
    const char* meta_version = member_string(meta, META_VERSION);

    // 6. initialize before any other check.
    if (std::strcmp(method, "initialize") == 0) {
        const char* requested = member_string(params, "protocolVersion");
        // Asking for "2025-06-18" is answered with the same version. Asking for "2026-07-28" is
        // answered with "2025-11-25", because the per-request version is not negotiated through
        // initialize.
        const char* answered = DEFAULT_VERSION;
        for (const char* version : VERSIONS) {
            if (requested != nullptr && PER_REQUEST_VERSION != version && std::strcmp(requested, version) == 0) {
                answered = version;
            }
        }
        zt_json_node* result = zt_json_new_object();
        zt_json_object_take(result, "protocolVersion", zt_json_new_string(answered));
        zt_json_object_take(result, "capabilities", capabilities());
        zt_json_object_take(result, "serverInfo", server_info(server));
        if (has_instructions(server))
            zt_json_object_take(result, "instructions", zt_json_new_string(server->instructions));
        return success(id, result);
    }

    // 7. The per-request mode.
    bool per_request = meta_version != nullptr || (header_version != nullptr && PER_REQUEST_VERSION == header_version);
    // Either sign is enough to enter this mode: a version in "_meta", or the header naming the
    // per-request version.
    if (per_request) {
        // The version in "_meta" wins over the header here; a difference between the two is
        // reported further down.
        const char* version = meta_version != nullptr ? meta_version : header_version;
        // A version from VERSIONS can still be refused here: "2025-06-18" in "_meta" gives 400,
        // since only the per-request version may be named that way.
        if (PER_REQUEST_VERSION != version) {
            *status = 400;
            zt_json_node* data = zt_json_new_object();
            zt_json_node* supported = zt_json_new_array();
            zt_json_array_take(supported, zt_json_new_string(VERSIONS[0]));
            zt_json_object_take(data, "supported", supported);
            zt_json_object_take(data, "requested", zt_json_new_string(version));
            return failure(id, -32022, "Unsupported protocol version", data);
        }
        zt_json_node* capabilities_member = member(meta, META_CAPABILITIES);
        // A request that entered this mode through its header alone stops here, so meta_version is
        // not null in the comparisons below. The capabilities only have to be present; their type
        // is not checked.
        if (meta_version == nullptr || capabilities_member == nullptr) {
            *status = 400;
            return failure(id, -32602, "Faltam campos obrigatorios em _meta (protocolVersion e clientCapabilities)");
        }
        if (headers != nullptr) {
            // Stays empty while headers and body agree. The checks form one chain, so only the
            // first difference is reported.
            char mismatch[MISMATCH_SIZE] = "";
            // An absent header is compared as empty text, so leaving it out is a mismatch for any
            // named method.
            const char* header_method = headers->method != nullptr ? headers->method : "";
            if (header_version == nullptr || std::strcmp(header_version, meta_version) != 0) {
                zt_utf8_format(mismatch, sizeof mismatch, "Header mismatch: MCP-Protocol-Version '%s' != '%s'",
                               header_version != nullptr ? header_version : "", meta_version);
            } else if (std::strcmp(header_method, method) != 0) {
                zt_utf8_format(mismatch, sizeof mismatch, "Header mismatch: Mcp-Method '%s' != '%s'", header_method, method);
            } else if (std::strcmp(method, "tools/call") == 0) {
                std::string decoded = decode_name(headers->name);
                const char* name = member_string(params, "name");
                // Compared after decoding, so a base64 header matches the plain name in the body.
                // A call without a name is refused here even when the header is absent too.
                if (name == nullptr || decoded != name) {
                    zt_utf8_format(mismatch, sizeof mismatch, "Header mismatch: Mcp-Name '%s' != '%s'", decoded.c_str(),
                                   name != nullptr ? name : "");
                }
            }
            if (mismatch[0] != '\0') {
                *status = 400;
                return failure(id, -32020, mismatch);
            }
        }
    }

    // 8. By method.
    if (std::strcmp(method, "server/discover") == 0) {
        // Answered in both modes, and lists the negotiated versions as well as the per-request
        // one.
        zt_json_node* result = base_result(server, per_request);
        zt_json_node* versions = zt_json_new_array();
        for (const char* version : VERSIONS) zt_json_array_take(versions, zt_json_new_string(version));
        zt_json_object_take(result, "supportedVersions", versions);
        zt_json_object_take(result, "capabilities", capabilities());
        if (has_instructions(server))
            zt_json_object_take(result, "instructions", zt_json_new_string(server->instructions));
        zt_json_object_take(result, "ttlMs", zt_json_new_number(TTL_MS));
        zt_json_object_take(result, "cacheScope", zt_json_new_string("private"));
        return success(id, result);
    }
    if (std::strcmp(method, "ping") == 0) return success(id, base_result(server, per_request));
    if (std::strcmp(method, "tools/list") == 0) return list_tools(server, id, per_request);
    if (std::strcmp(method, "tools/call") == 0) return call_tool(server, id, params, per_request);

    char unknown[UNKNOWN_SIZE];
    // In per-request mode an unknown method also shows as HTTP 404; other clients get 200 and find
    // the error only in the body. The method name is cut to 120 bytes to fit the buffer.
    zt_utf8_format(unknown, sizeof unknown, "Metodo desconhecido: %.120s", method);
    *status = per_request ? 404 : 200;
    return failure(id, -32601, unknown);
}

// ---------------------------------------------------------------------------
// Argument readers
// ---------------------------------------------------------------------------

zt_json_node* zt_mcp_args_get(zt_mcp_call* call, const char* name) {
    if (call == nullptr || name == nullptr) return nullptr;
    return member(call->arguments, name);
}

bool zt_mcp_args_has(zt_mcp_call* call, const char* name) {
    // An explicit null counts as not given, which matches how the schema check treats it.
    zt_json_node* value = zt_mcp_args_get(call, name);
    return value != nullptr && zt_json_kind(value) != ZT_JSON_NULL;
}

const char* zt_mcp_args_string(zt_mcp_call* call, const char* name, const char* fallback) {
    // Absent, null and values of other types all give the fallback; a number is not turned into
    // text. The returned text belongs to the arguments and must be copied to outlive the call.
    zt_json_node* value = zt_mcp_args_get(call, name);
    return zt_json_kind(value) == ZT_JSON_STRING ? zt_json_as_string(value) : fallback;
}

double zt_mcp_args_number(zt_mcp_call* call, const char* name, double fallback) {
    zt_json_node* value = zt_mcp_args_get(call, name);
    // More lenient than the string reader: true and false count as 1 and 0, and text is read as a
    // number.
    switch (zt_json_kind(value)) {
        case ZT_JSON_NUMBER: return zt_json_as_number(value, fallback);
        case ZT_JSON_BOOL: return zt_json_as_bool(value, false) ? 1.0 : 0.0;
        case ZT_JSON_STRING: {
            const char* text = zt_json_as_string(value);
            char* end = nullptr;
            double number = std::strtod(text, &end);
            // strtod leaves end at the start when it finds no number. "12px" gives 12, while "px"
            // and the empty text give the fallback.
            return end != text ? number : fallback;
        }
        default: return fallback;
    }
}

bool zt_mcp_args_bool(zt_mcp_call* call, const char* name, bool fallback) {
    zt_json_node* value = zt_mcp_args_get(call, name);
    // A number counts as true unless it is 0. Text is not interpreted, so the string "true" gives
    // the fallback.
    if (zt_json_kind(value) == ZT_JSON_BOOL) return zt_json_as_bool(value, fallback);
    if (zt_json_kind(value) == ZT_JSON_NUMBER) return zt_json_as_number(value, 0) != 0;
    return fallback;
}

zt_json_node* zt_mcp_call_args(zt_mcp_call* call) { return call != nullptr ? call->arguments : nullptr; }

// ---------------------------------------------------------------------------
// Result writers
// ---------------------------------------------------------------------------

}  // extern "C"

namespace {

// Appends formatted text in two passes, first measuring and then writing, so output of any length
// fits without a fixed buffer.
void zt_mcp_result_vappend(zt_mcp_call* call, const char* format, va_list args) {
    if (call == nullptr || format == nullptr) return;
    // The measuring pass uses up the list it is given, so it gets a copy and args stays whole for
    // the writing pass.
    va_list measure;
    va_copy(measure, args);
    int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A format error or an empty output leaves the call as it was; text may then still be NULL
    // with length 0.
    if (n <= 0) return;
    size_t needed = call->length + static_cast<size_t>(n) + 1;
    if (needed > call->capacity) {
        // Doubles from the current size, or from 256 at first. With 250 bytes held and 300 more to
        // add, needed is 551 and 256 grows to 1024.
        size_t capacity = call->capacity > 0 ? call->capacity : FIRST_RESULT_TEXT;
        while (capacity < needed) capacity *= 2;
        auto* grown = static_cast<char*>(std::realloc(call->text, capacity));
        // A failed realloc keeps the old block, so this piece is dropped and the earlier text
        // remains valid.
        if (grown == nullptr) return;
        call->text = grown;
        call->capacity = capacity;
    }
    std::vsnprintf(call->text + call->length, call->capacity - call->length, format, args);
    // The terminator is not counted, so the next append overwrites it and the pieces join up.
    call->length += static_cast<size_t>(n);
}

}  // namespace

extern "C" {

// Adds to the text already there, so a handler can build its answer over several calls.
void zt_mcp_result_printf(zt_mcp_call* call, const char* format, ...) {
    va_list args;
    va_start(args, format);
    zt_mcp_result_vappend(call, format, args);
    va_end(args);
}

// Replaces whatever text the handler wrote so far, keeping the buffer for reuse. The error mark is
// not cleared again, so text printed afterwards follows the message in a result that is still an
// error. A structured node already set stays.
void zt_mcp_result_error(zt_mcp_call* call, const char* format, ...) {
    if (call == nullptr) return;
    call->is_error = true;
    call->length = 0;
    // Keeps the text terminated at its new length even if the append below adds nothing.
    if (call->text != nullptr) call->text[0] = '\0';
    va_list args;
    va_start(args, format);
    zt_mcp_result_vappend(call, format, args);
    va_end(args);
}

void zt_mcp_result_set_structured(zt_mcp_call* call, zt_json_node* node) {
    if (call == nullptr) {
        zt_json_release(node);
        return;
    }
    // The call holds one node at a time: setting another releases the earlier one.
    zt_json_release(call->structured);
    call->structured = node;
}

}  // extern "C"
