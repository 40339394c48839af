// The editor's agent service: it starts the agent server with the editor's
// tools, polls it once per frame and stops it with the editor.
#pragma once

struct zt_editor;
struct zt_block;
struct zt_mcp_server;

extern "C" {

void zt_mcp_editor_start(zt_editor* editor);
int zt_mcp_editor_poll(zt_editor* editor);
// Asked between two blocks of a script that holds the frame thread: answers
// at once the requests that call no tool (initialize, ping, tools/list), and
// is true when an agent's request to the tool `stop` waits for the next poll
// (read without answering it). Every tool call waits its turn (see
// zt_mcp_server_attend).
bool zt_mcp_editor_stop_waiting(zt_editor* editor);
void zt_mcp_editor_stop(zt_editor* editor);
zt_mcp_server* zt_mcp_editor_server(zt_block* scene);

}  // extern "C"
