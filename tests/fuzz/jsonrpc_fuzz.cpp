// The agent server's JSON-RPC dispatcher on arbitrary request texts, with the
// 22 editor tools working on a live headless editor: no crash, and every
// reply is valid JSON. The first byte chooses which MCP headers accompany the
// request, so that the per-request checks are reached too.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zt_block.h"
#include "zt_control.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_gfx.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_mcp.h"
#include "zt_operators.h"
#include "zt_runtime.h"
#include "zt_variables.h"

namespace {

// The fuzzer must not write or read files named by its inputs: the project
// tools are replaced by ones that refuse (the last tool of a name wins).
void refuse(void*, zt_mcp_call* call) { zt_mcp_result_error(call, "desligado no fuzzer"); }
const zt_mcp_tool_row NO_SAVE = {"save_project", nullptr, nullptr, nullptr, 0, refuse};
const zt_mcp_tool_row NO_OPEN = {"open_project", nullptr, nullptr, nullptr, 0, refuse};

zt_runtime_context* g_context = nullptr;
zt_block* g_scene = nullptr;

zt_mcp_server* editor_server() {
    if (g_scene == nullptr) {
        setenv("ZENTRO_MCP_PORT", "0", 1);
        if (!zt_runtime_create(&g_context, nullptr)) std::abort();
        for (const zt_library_descriptor* descriptor : {zt_gfx_descriptor(), zt_editor_descriptor(), zt_control_descriptor(),
                                                        zt_operators_descriptor(), zt_variables_descriptor()}) {
            zt_library_register(g_context, descriptor);
        }
        g_scene = zt_block_create(g_context, zt_type_find(g_context, "Editor.Scene"));
        if (g_scene == nullptr) std::abort();
        zt_mcp_server* server = static_cast<zt_editor*>(g_scene->state)->mcp;
        zt_mcp_server_add_tool(server, &NO_SAVE, nullptr);
        zt_mcp_server_add_tool(server, &NO_OPEN, nullptr);
        std::atexit([] {
            zt_block_destroy(g_scene, g_context);
            zt_runtime_destroy(&g_context);
        });
    }
    return static_cast<zt_editor*>(g_scene->state)->mcp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    zt_mcp_server* server = editor_server();
    std::string request(reinterpret_cast<const char*>(data) + 1, size - 1);
    zt_mcp_request_headers headers{"2026-07-28", "tools/call", "=?base64?YWRkX2Jsb2Nr?="};
    const zt_mcp_request_headers* given = (data[0] & 1) != 0 ? &headers : nullptr;
    int status = 0;
    char* reply = zt_mcp_jsonrpc_dispatch(server, request.c_str(), given, &status);
    if (reply == nullptr) {
        if (status != 202) std::abort();
        return 0;
    }
    zt_json_node* node = zt_json_parse(reply, nullptr, 0);
    if (node == nullptr) std::abort();
    zt_json_release(node);
    std::free(reply);
    return 0;
}
