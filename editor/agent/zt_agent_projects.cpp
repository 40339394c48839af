// Agent tools for projects: save_project and open_project, which save and
// open through the editor's own commands and answer with its status line.
#include <cstring>

#include "zt_agent.h"
#include "zt_commands.h"
#include "zt_editor_internal.h"

namespace {

// The path argument of the project tools; NULL after the message.
const char* project_path(zt_mcp_call* call) {
    const char* path = zt_mcp_args_string(call, "path", "");
    if (path[0] == '\0') {
        zt_mcp_result_error(call, "Falta \"path\" (arquivo .json)");
        return nullptr;
    }
    // The request's text gives a NUL (\u0000) as U+FFFD, as it does a byte
    // that is not UTF-8: neither names a file the agent meant.
    if (std::strstr(path, "\xEF\xBF\xBD") != nullptr) {
        zt_mcp_result_error(call, "O caminho tem um caractere nulo ou invalido; nada foi feito");
        return nullptr;
    }
    return path;
}

// The editor's status line as the answer: an error when the operation failed.
void answer_with_status(zt_editor* editor, zt_mcp_call* call, bool ok) {
    if (ok) {
        zt_mcp_result_printf(call, "%s", editor->status);
    } else {
        zt_mcp_result_error(call, "%s", editor->status);
    }
}

}  // namespace

extern "C" {

void zt_mcp_tool_save_project(void* user, zt_mcp_call* call) {
    zt_editor* editor = zt_agent_editor(user);
    const char* path = project_path(call);
    if (path != nullptr) answer_with_status(editor, call, zt_project_save_path(editor, path));
}

void zt_mcp_tool_open_project(void* user, zt_mcp_call* call) {
    zt_editor* editor = zt_agent_editor(user);
    const char* path = project_path(call);
    if (path != nullptr) answer_with_status(editor, call, zt_project_open_path(editor, path));
}

}  // extern "C"
