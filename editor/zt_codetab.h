// The code tab: a text buffer with highlighting, editing and saving.
#pragma once

#include <cstddef>

struct zt_editor;
struct zt_code_tab;

// Files larger than this are not loaded into a code tab (16 MiB).
inline constexpr size_t ZT_CODETAB_MAX_FILE = 16u * 1024u * 1024u;

extern "C" {

void zt_codetab_select_word(zt_editor* editor, float x, float y);
// Opens the sample code tab "exemplo.c".
void zt_codetab_open_sample(zt_editor* editor);

// Reads the whole file into the buffer, replacing its text (cursor and
// selection back to the start, highlighting pending). False with the reason in
// error (when given) when the file cannot be opened or read, is larger than
// 16 MiB, or the buffer cannot grow; the text is then unchanged.
bool zt_codetab_load_file(zt_code_tab* buffer, const char* path, char* error, size_t error_size);
// Writes the buffer's bytes to the path through a temporary file renamed over
// it once every byte is written and the file closed; the previous file stays
// as it was on any failure. False when anything failed.
bool zt_codetab_save_file(const zt_code_tab* buffer, const char* path);

}  // extern "C"
