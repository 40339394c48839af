// Agent tools for the interface: the accessibility tree as text, actions on
// its components and typing into the focused one.
#pragma once

struct zt_editor;
struct zt_mcp_call;

extern "C" {

}  // extern "C"
