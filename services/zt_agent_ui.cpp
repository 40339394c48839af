// Agent tools for the interface: ui_tree, ui_action and ui_type work on the
// editor's accessibility tree. Until the tree's queries are in the editor
// each answers with an error that says so.
#include "zt_agent.h"

namespace {

constexpr const char* NOT_YET = "Esta ferramenta ainda nao esta disponivel nesta versao do editor (%s)";

}  // namespace

extern "C" {

void zt_mcp_tool_ui_tree(void*, zt_mcp_call* call) { zt_mcp_result_error(call, NOT_YET, "ui_tree"); }
void zt_mcp_tool_ui_action(void*, zt_mcp_call* call) { zt_mcp_result_error(call, NOT_YET, "ui_action"); }
void zt_mcp_tool_ui_type(void*, zt_mcp_call* call) { zt_mcp_result_error(call, NOT_YET, "ui_type"); }

}  // extern "C"
