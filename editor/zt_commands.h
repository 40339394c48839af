// Commands: path prompts, opening, saving, importing and exporting projects.
#pragma once

struct zt_editor;

// Path prompt kinds.
inline constexpr int ZT_PROMPT_OPEN_PROJECT = 2;

extern "C" {

void zt_project_open_path(zt_editor* editor, const char* path);
void zt_project_path_action(zt_editor* editor, int purpose, const char* path);
void zt_project_prompt_path(zt_editor* editor, int kind, const char* default_text);

}  // extern "C"
