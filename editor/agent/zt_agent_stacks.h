// The shared steps of the agent tools for whole stacks: a stack's listing
// entry, the listing of a chain and the answer of the tools that make stacks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// The `count` labels of list_block_types nearest to a line no block matched,
// each in double quotes, joined by ", " (nearest first).
std::string zt_agent_nearest_labels(zt_editor* editor, std::string_view line, int count);
