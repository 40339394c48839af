// The agent server: JSON-RPC 2.0 over HTTP on the loopback interface, with the
// tools through which an agent reads and changes the editor.
#pragma once

struct zt_editor;

extern "C" {

void zt_mcp_editor_start(zt_editor* editor);
int zt_mcp_editor_poll(zt_editor* editor);
void zt_mcp_editor_stop(zt_editor* editor);

}  // extern "C"
