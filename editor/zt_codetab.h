// The code tab: a text buffer with highlighting, editing and saving.
#pragma once

struct zt_editor;

extern "C" {

void zt_codetab_select_word(zt_editor* editor, float x, float y);
// Opens the sample code tab "exemplo.c".
void zt_codetab_open_sample(zt_editor* editor);

}  // extern "C"
