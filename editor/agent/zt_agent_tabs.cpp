// Agent tools for tabs: new_tab makes a blank blocks tab and selects it,
// select_tab shows a tab named by name or number.
#include <cstring>

#include "zt_agent.h"
#include "zt_editor_internal.h"
#include "zt_tabs.h"

extern "C" {

void zt_mcp_tool_new_tab(void* user, zt_mcp_call* call) {
    zt_editor* editor = zt_agent_editor(user);
    const char* name = zt_mcp_args_string(call, "name", "");
    if (!zt_tab_add(editor, name, false, ZT_TAB_BLOCKS)) {
        zt_mcp_result_error(call, "%s", editor->status);
        return;
    }
    const char* made = editor->tabs[editor->current_tab].name;
    zt_mcp_result_printf(call, "Aba %d \"%s\" criada e selecionada", editor->current_tab, made);
    // Names are kept to ZT_NAME_SIZE - 1 bytes, cut at a character boundary.
    if (name[0] != '\0' && std::strcmp(made, name) != 0 && std::strncmp(made, name, std::strlen(made)) == 0) {
        zt_mcp_result_printf(call, " (nome cortado de %zu para %zu bytes; o maximo e %d)", std::strlen(name),
                             std::strlen(made), ZT_NAME_SIZE - 1);
    }
}

void zt_mcp_tool_select_tab(void* user, zt_mcp_call* call) {
    zt_editor* editor = zt_agent_editor(user);
    if (!zt_mcp_args_has(call, "tab")) {
        zt_mcp_result_error(call, "Falta \"tab\" (nome ou numero)");
        return;
    }
    int index = zt_mcp_arg_tab(editor, call);
    if (index < 0) return;
    zt_tab_select(editor, index);
    zt_mcp_result_printf(call, "Aba %d \"%s\" selecionada", editor->current_tab, editor->tabs[editor->current_tab].name);
}

}  // extern "C"
