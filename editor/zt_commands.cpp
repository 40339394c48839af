// Commands. Projects cannot be opened yet.
#include "zt_commands.h"

extern "C" {

void zt_project_open_path(zt_editor*, const char*) {}
void zt_project_path_action(zt_editor*, int, const char*) {}
void zt_project_prompt_path(zt_editor*, int, const char*) {}

}  // extern "C"
