// Agent tools for the interface: the accessibility tree as text, actions on
// its components and typing into the focused one.
#pragma once

struct zt_editor;
struct zt_mcp_call;

extern "C" {

// The component named by the arguments prefix + "role", prefix + "name" and
// prefix + "within" (prefix "" or "target_"), or -1 after writing the error.
int zt_mcp_ui_find_arg(zt_editor* editor, zt_mcp_call* call, const char* prefix);

}  // extern "C"
