// Agent tools for running: run, stop and get_output, and the output report
// (console, variables and whether scripts still run) they answer with.
#include <cstring>

#include "zt_agent.h"
#include "zt_eblock.h"
#include "zt_editor_internal.h"
#include "zt_json.h"
#include "zt_tabs.h"
#include "zt_value.h"
#include "zt_variables.h"
#include "zt_vm.h"

namespace {

constexpr int VALUE_TEXT_SIZE = 128;

// Appends the output report's text and answers its structured form. The
// console (up to 16 KB) travels once, in the text every client shows; the
// structured form gives its length in bytes.
zt_json_node* output_report(zt_editor* editor, zt_mcp_call* call) {
    bool running = editor->vm_running != 0;
    zt_mcp_result_printf(call, "Rodando: %s\nSaida:\n%s\n", zt_agent_yes_no(running),
                         editor->console[0] != '\0' ? editor->console : "(vazia)");
    zt_json_node* report = zt_json_new_object();
    zt_json_object_take(report, "running", zt_json_new_bool(running));
    zt_json_object_take(report, "console_bytes", zt_json_new_number(static_cast<double>(std::strlen(editor->console))));
    zt_json_node* variables = zt_json_new_object();
    int count = zt_variables_global_count();
    if (count > 0) zt_mcp_result_printf(call, "Variaveis:\n");
    for (int i = 0; i < count; i++) {
        char value[VALUE_TEXT_SIZE];
        zt_value_format_start(zt_variables_global_value(i), value, sizeof value);
        const char* name = zt_variables_global_name(i);
        zt_mcp_result_printf(call, "  %s = %s\n", name, value);
        zt_json_object_take(variables, name, zt_json_new_string(value));
    }
    zt_json_object_take(report, "variables", variables);
    return report;
}

// Appends the output report text and sets it as structured content.
void zt_mcp_output_report(zt_editor* editor, zt_mcp_call* call) {
    zt_mcp_result_set_structured(call, output_report(editor, call));
}

}  // namespace

extern "C" {

void zt_mcp_tool_run(void* user, zt_mcp_call* call) {
    zt_editor* editor = zt_agent_editor(user);
    int index = -1;
    zt_tab* tab = zt_agent_block_tab(editor, call, &index);
    if (tab == nullptr) return;
    int block = -1;
    if (zt_mcp_args_has(call, "stack")) {
        block = zt_mcp_arg_block(call, tab, "stack");
        if (block < 0) return;
    }
    // The green flag and clicked stacks work on the current tab.
    if (index != editor->current_tab) zt_tab_select(editor, index);
    bool reporter = false;
    int stopped = 0;
    bool restarted = false;
    if (block >= 0) {
        int root = zt_eblock_root(&tab->store, block);
        reporter = zt_eblock_shape_is_reporter(zt_eblock_type_shape(tab->store.blocks[root].type));
        // The stack joins the scripts that run; the answer names what it had to stop.
        stopped = zt_vm_run_stack(editor, block, &restarted);
    } else {
        zt_vm_green_flag(editor);
    }
    zt_mcp_result_printf(call,
                         "Iniciado. Os scripts rodam a cada quadro do editor: chame get_output para ver a saida (e stop "
                         "para parar um \"sempre\").\n");
    if (restarted) zt_mcp_result_printf(call, "Esta pilha ja rodava: recomecou do topo; as outras seguem rodando.\n");
    if (stopped == 1) zt_mcp_result_printf(call, "Parado o script que rodava antes: esta pilha roda sozinha.\n");
    if (stopped > 1) {
        zt_mcp_result_printf(call, "Parados os %d scripts que rodavam antes: esta pilha roda sozinha.\n", stopped);
    }
    if (reporter) {
        // A reporter's value is shown in a bubble on screen; the agent gets it here.
        zt_mcp_result_printf(call, "Valor: %s (%s)\n", editor->bubble_value, editor->bubble_type);
    }
    zt_json_node* report = output_report(editor, call);
    if (reporter) {
        zt_json_object_take(report, "value", zt_json_new_string(editor->bubble_value));
        zt_json_object_take(report, "value_type", zt_json_new_string(editor->bubble_type));
    }
    zt_mcp_result_set_structured(call, report);
}

void zt_mcp_tool_stop(void* user, zt_mcp_call* call) {
    zt_editor* editor = zt_agent_editor(user);
    zt_vm_stop_run(editor);
    zt_mcp_result_printf(call, "Parado.\n");
    zt_mcp_output_report(editor, call);
}

void zt_mcp_tool_get_output(void* user, zt_mcp_call* call) { zt_mcp_output_report(zt_agent_editor(user), call); }

}  // extern "C"
