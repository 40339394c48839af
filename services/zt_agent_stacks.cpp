// Agent tools for stacks and scratchblocks text: list_stacks,
// get_scratchblocks, add_scratchblocks, replace_stack, delete_stack and
// move_stack. They need the scratchblocks writer and reader; until those are
// in the editor each answers with an error that says so.
#include "zt_agent.h"

namespace {

constexpr const char* NOT_YET = "Esta ferramenta ainda nao esta disponivel nesta versao do editor (%s)";

}  // namespace

extern "C" {

void zt_mcp_tool_list_stacks(void*, zt_mcp_call* call) { zt_mcp_result_error(call, NOT_YET, "list_stacks"); }
void zt_mcp_tool_get_scratchblocks(void*, zt_mcp_call* call) { zt_mcp_result_error(call, NOT_YET, "get_scratchblocks"); }
void zt_mcp_tool_add_scratchblocks(void*, zt_mcp_call* call) { zt_mcp_result_error(call, NOT_YET, "add_scratchblocks"); }
void zt_mcp_tool_replace_stack(void*, zt_mcp_call* call) { zt_mcp_result_error(call, NOT_YET, "replace_stack"); }
void zt_mcp_tool_delete_stack(void*, zt_mcp_call* call) { zt_mcp_result_error(call, NOT_YET, "delete_stack"); }
void zt_mcp_tool_move_stack(void*, zt_mcp_call* call) { zt_mcp_result_error(call, NOT_YET, "move_stack"); }

}  // extern "C"
