// The editor's agent service: the server the editor starts with its 22 tools,
// polls once per frame between its input handling and its VM slice, and
// stops when it is destroyed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_agent.h"
#include "zt_agent_service.h"
#include "zt_block.h"
#include "zt_editor_internal.h"
#include "zt_gfx.h"
#include "zt_mcp.h"

namespace {

constexpr int HIGHEST_PORT = 65535;

// ZENTRO_MCP_PORT: unset or empty gives the default; otherwise its leading
// decimal integer (0 for text that is not a number), saturated to int.
long configured_port() {
    const char* text = std::getenv("ZENTRO_MCP_PORT");
    if (text == nullptr || text[0] == '\0') return ZT_MCP_DEFAULT_PORT;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    return end != text ? value : 0;
}

}  // namespace

extern "C" {

void zt_mcp_editor_start(zt_editor* editor) {
    if (editor == nullptr) return;
    editor->mcp = zt_mcp_server_new("zentro-editor", "1.0.0", zt_agent_instructions());
    if (editor->mcp == nullptr) return;
    const zt_mcp_tool_row* rows = zt_agent_tool_table();
    for (int i = 0; i < ZT_AGENT_TOOL_COUNT; i++) zt_mcp_server_add_tool(editor->mcp, &rows[i], editor);

    long port = configured_port();
    if (port < 1) return;
    // Ten ports from the first, never past the highest port there is.
    for (long p = port; p < port + ZT_MCP_PORT_TRIES && p <= HIGHEST_PORT; p++) {
        if (zt_mcp_server_listen(editor->mcp, static_cast<int>(p))) {
            std::fprintf(stderr, "[zentro] servidor MCP em http://127.0.0.1:%d/mcp\n", zt_mcp_server_port(editor->mcp));
            // A request wakes a frame loop that waits for events.
            zt_mcp_server_set_wake(editor->mcp, zt_gfx_request_frame);
            return;
        }
    }
    std::fprintf(stderr, "[zentro] servidor MCP: nenhuma porta livre a partir de %ld\n", port);
}

int zt_mcp_editor_poll(zt_editor* editor) {
    if (editor == nullptr || editor->mcp == nullptr) return 0;
    editor->in_agent_call = 1;
    // Blocks an agent creates in one poll pop in one after another.
    uint8_t import_animation = editor->import_animation;
    editor->import_animation = 1;
    editor->popin_counter = 0;
    int answered = zt_mcp_server_poll(editor->mcp);
    editor->import_animation = import_animation;
    editor->in_agent_call = 0;
    return answered;
}

bool zt_mcp_editor_stop_waiting(zt_editor* editor) {
    // What reads or changes nothing of the editor need not wait for the script.
    return editor != nullptr && editor->mcp != nullptr && zt_mcp_server_attend(editor->mcp, "stop");
}

void zt_mcp_editor_stop(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_mcp_server_free(editor->mcp);
    editor->mcp = nullptr;
}

zt_mcp_server* zt_mcp_editor_server(zt_block* scene) {
    if (scene == nullptr || scene->state == nullptr) return nullptr;
    return static_cast<zt_editor*>(scene->state)->mcp;
}

}  // extern "C"
