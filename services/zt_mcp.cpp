// The agent server. Not built yet: no server is started and a poll handles nothing.
#include "zt_mcp.h"

extern "C" {

void zt_mcp_editor_start(zt_editor*) {}
int zt_mcp_editor_poll(zt_editor*) { return 0; }
void zt_mcp_editor_stop(zt_editor*) {}

}  // extern "C"
