// The shared steps of the agent tools for whole stacks: a stack's listing
// entry, the listing of a chain and the answer of the tools that make stacks.
#pragma once

#include <cstddef>

#include "zt_mcp.h"

struct zt_editor;
struct zt_tab;
struct zt_json_node;

// A growable listing text (malloc'ed), as zt_agent_text_append grows it.
struct zt_agent_listing {
    char* text;
    size_t length;
    size_t capacity;
};

extern "C" {

// The entry object of the stack at root (id, x, y, scratchblocks, blocks);
// appends the stack's text block to the listing. The stack's text is never cut.
zt_json_node* zt_mcp_stack_entry(zt_editor* editor, zt_tab* tab, int root, zt_agent_listing* listing);
// Appends the objects and lines of a chain and everything nested in it.
void zt_mcp_list_chain(zt_tab* tab, int first, int depth, zt_json_node* blocks, zt_agent_listing* listing);
// The answer of add_scratchblocks and replace_stack.
void zt_mcp_report_stacks(zt_editor* editor, zt_mcp_call* call, zt_tab* tab, const int* roots, int count,
                          const char* warning);

}  // extern "C"
