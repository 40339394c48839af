// The editor's agent tools: the table of 22 tools the agent server offers,
// the argument conventions every editor tool shares (tabs, blocks, inputs,
// free places, shapes), the small helpers of the handlers and the handlers,
// one file per group of tools.
#pragma once

#include <cstddef>

#include "zt_mcp.h"

struct zt_editor;
struct zt_tab;
struct zt_block_type;
struct zt_block_store;
struct zt_json_node;

inline constexpr int ZT_AGENT_TOOL_COUNT = 22;
// The ids agents see for blocks and stacks: block serials, printed with %llu.
using zt_agent_id = unsigned long long;
inline constexpr int ZT_AGENT_INPUT_LIST_SIZE = 256;
inline constexpr int ZT_AGENT_LABEL_SIZE = 128;
inline constexpr float ZT_AGENT_FREE_MARGIN = 40.0f;
// Positions an agent may give, in script-area units: beyond this a float
// loses whole units and the editor's layout and project files go wrong.
inline constexpr double ZT_AGENT_MAX_POSITION = 1000000.0;

extern "C" {

// The 22 rows in registration order.
const zt_mcp_tool_row* zt_agent_tool_table(void);
// The text sent by initialize and server/discover.
const char* zt_agent_instructions(void);

// --- Shared arguments (each failure writes its message and answers -1) -----

int zt_mcp_arg_tab(zt_editor* editor, zt_mcp_call* call);
// zt_mcp_arg_tab, then the tab must hold stacks; NULL after a message.
zt_tab* zt_agent_block_tab(zt_editor* editor, zt_mcp_call* call, int* out_index);
// The block slot named by the id argument `name`: a JSON integer, the block's
// serial (unique for the editor's life, so a deleted block's id is never
// given again); -1 after a message when it is missing, not an integer, or no
// block of the tab carries it.
int zt_mcp_arg_block(zt_mcp_call* call, zt_tab* tab, const char* name);
// The id an agent sees for a block slot (its serial); 0 when the slot holds no block.
zt_agent_id zt_agent_block_id(const zt_block_store* store, int slot);
// The slot of the block with that id, or -1.
int zt_agent_block_slot(const zt_block_store* store, zt_agent_id id);
// A JSON integer argument (a number with no fraction, within 2^53): false when
// the node is anything else (bools, texts and 1.5 included).
bool zt_agent_json_integer(const zt_json_node* node, long long* out);
int zt_mcp_input_index(const zt_block_type* type, const zt_json_node* node);
void zt_mcp_input_list(const zt_block_type* type, char* buffer);
void zt_mcp_free_spot(zt_tab* tab, float* x, float* y);
// Appends n bytes whole to a growable malloc'ed text (first 1,024 bytes, then
// doubled until it fits), which stays NUL-terminated; unchanged when memory
// runs out.
void zt_agent_text_append(char** text, size_t* length, size_t* capacity, const char* piece, size_t n);
// Formats into 512 bytes (cut at a character boundary), then appends that piece.
void zt_mcp_text_appendf(char** text, size_t* length, size_t* capacity, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// An optional position argument: the fallback when absent or null; false
// after a message when it is not a finite number within ZT_AGENT_MAX_POSITION.
bool zt_agent_arg_position(zt_mcp_call* call, const char* name, float fallback, float* out);

// Shape names of the listings: "chapeu", "c", "c_tampa", "reporter", "booleano", "comando".
const char* zt_agent_shape_name(const zt_block_type* type);
// The input kind names of list_block_types: "booleano", "numero", "texto".
const char* zt_agent_input_kind(const zt_block_type* type, int input);
// The name of input k of the type; "?" when it has none or there is no such input.
const char* zt_agent_input_name(const zt_block_type* type, int k);
// False for the types the palette hides (hidden, host and "_" types; ports outside definitions).
bool zt_agent_type_offered(zt_editor* editor, const zt_block_type* type);
// The block's one-line readable text, the one the accessibility tree gives
// (its label words with inputs filled in); lays out a stack never laid out.
void zt_agent_describe_block(zt_block_store* store, int block, char* buffer, size_t size);
// The name of the palette category that holds the type (empty when none does).
void zt_agent_category_of(zt_editor* editor, const zt_block_type* type, char* buffer, size_t size);

// --- Small helpers of the tool handlers -----------------------------------

// The editor a tool was registered with (its user pointer).
zt_editor* zt_agent_editor(void* user);
// The editor's tab count, clamped to 0..ZT_MAX_TABS.
int zt_agent_tab_count(const zt_editor* editor);
// "sim" or "nao", as the tools' texts spell a flag.
const char* zt_agent_yes_no(bool value);
// True when i names a block in use in the store.
bool zt_agent_block_live(const zt_block_store* store, int i);

// --- Tools -----------------------------------------------------------------

// zt_agent_state.cpp: the editor's state and the block types.
void zt_mcp_tool_get_editor(void* user, zt_mcp_call* call);
void zt_mcp_tool_list_block_types(void* user, zt_mcp_call* call);
// zt_agent_stacks.cpp: whole stacks and scratchblocks text.
void zt_mcp_tool_list_stacks(void* user, zt_mcp_call* call);
void zt_mcp_tool_get_scratchblocks(void* user, zt_mcp_call* call);
void zt_mcp_tool_add_scratchblocks(void* user, zt_mcp_call* call);
void zt_mcp_tool_replace_stack(void* user, zt_mcp_call* call);
void zt_mcp_tool_delete_stack(void* user, zt_mcp_call* call);
void zt_mcp_tool_move_stack(void* user, zt_mcp_call* call);
// zt_agent_blocks.cpp: single blocks.
void zt_mcp_tool_add_block(void* user, zt_mcp_call* call);
void zt_mcp_tool_move_block(void* user, zt_mcp_call* call);
void zt_mcp_tool_delete_block(void* user, zt_mcp_call* call);
void zt_mcp_tool_set_inputs(void* user, zt_mcp_call* call);
// zt_agent_run.cpp: running and the output.
void zt_mcp_tool_run(void* user, zt_mcp_call* call);
void zt_mcp_tool_stop(void* user, zt_mcp_call* call);
void zt_mcp_tool_get_output(void* user, zt_mcp_call* call);
// zt_agent_tabs.cpp: tabs.
void zt_mcp_tool_new_tab(void* user, zt_mcp_call* call);
void zt_mcp_tool_select_tab(void* user, zt_mcp_call* call);
// zt_agent_projects.cpp: project files.
void zt_mcp_tool_save_project(void* user, zt_mcp_call* call);
void zt_mcp_tool_open_project(void* user, zt_mcp_call* call);
// zt_agent_ui.cpp: the interface through its accessibility tree.
void zt_mcp_tool_ui_tree(void* user, zt_mcp_call* call);
void zt_mcp_tool_ui_action(void* user, zt_mcp_call* call);
void zt_mcp_tool_ui_type(void* user, zt_mcp_call* call);

}  // extern "C"
