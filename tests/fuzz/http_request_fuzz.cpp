// The agent server's HTTP request reader on arbitrary bytes: header lookup
// and the handling of a whole request (request line, Origin, Host, path,
// method, Content-Type, the MCP headers and the body handed to the
// dispatcher) never crash, and every response is a well-formed HTTP answer
// whose body, when it has one, is valid JSON.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_json.h"
#include "zt_mcp.h"

namespace {

void echo(void*, zt_mcp_call* call) {
    zt_mcp_result_printf(call, "%s", zt_mcp_args_string(call, "texto", ""));
}

const zt_mcp_tool_row ECHO = {"echo", "Eco", nullptr, nullptr, ZT_MCP_READ_ONLY, echo};

zt_mcp_server* g_server = nullptr;

zt_mcp_server* server() {
    if (g_server == nullptr) {
        g_server = zt_mcp_server_new(nullptr, nullptr, "instrucoes");
        zt_mcp_server_add_tool(g_server, &ECHO, nullptr);
        std::atexit([] { zt_mcp_server_free(g_server); });
    }
    return g_server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string request(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"Origin", "Content-Length", "Mcp-Name", "Host"}) {
        char out[64];
        if (zt_mcp_http_header(request.data(), request.size(), name, out, sizeof out) && std::strlen(out) >= sizeof out) {
            std::abort();
        }
    }
    size_t h = request.find("\r\n\r\n");
    if (h == std::string::npos) {
        request += "\r\n\r\n";
        h = size;
    }
    size_t length = 0;
    char* response = zt_mcp_http_respond(server(), request.data(), h, request.size() - h - 4, &length);
    if (response == nullptr) return 0;
    std::string text(response, length);
    std::free(response);
    if (text.compare(0, 9, "HTTP/1.1 ") != 0) std::abort();
    size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) std::abort();
    std::string body = text.substr(end + 4);
    if (text.find("Content-Length: " + std::to_string(body.size()) + "\r\n") == std::string::npos) std::abort();
    if (!body.empty()) {
        zt_json_node* node = zt_json_parse(body.c_str(), nullptr, 0);
        if (node == nullptr) std::abort();
        zt_json_release(node);
    }
    return 0;
}
