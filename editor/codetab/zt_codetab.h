// The code tab: a text buffer shown with line numbers and syntax colours,
// edited with keys and the pointer, opened and saved through the path prompt.
//
// Highlighting works on the visible lines only: the highlighter scans each
// line on its own, so the token XML of the lines on screen is exact whatever
// the rest of the file holds. A per-editor cache keeps the byte offset of
// every line (updated in place by edits) and the spans of the visible lines.
#pragma once

#include <cstddef>

#include "zt_tunables.h"

struct zt_editor;
struct zt_code_tab;
struct zt_draw_list;

// Files larger than this are not loaded into a code tab (16 MiB).
inline constexpr size_t ZT_CODETAB_MAX_FILE = 16u * 1024u * 1024u;

// Geometry inside the script area (window pixels).
inline constexpr float ZT_CODETAB_STRIP = 30.0f;   // the tab's own header strip
inline constexpr float ZT_CODETAB_LINE = 18.0f;
inline constexpr float ZT_CODETAB_GUTTER = 46.0f;
inline constexpr float ZT_CODETAB_TEXT_PAD = 8.0f;
inline constexpr float ZT_CODETAB_TEXT_SIZE = 13.0f;

// One drawn piece of a visible line: its text (unescaped, NUL-terminated, in
// the cache's text pool) and its colour.
struct zt_code_span {
    int line;  // 0-based line of the file
    int text;  // offset in the cache's pool
    int length;
    char color[12];
};

extern "C" {

// Buffer operations. Offsets are byte offsets; every edit marks the text changed.
void zt_codetab_insert(zt_code_tab* buffer, const char* bytes, int n);
void zt_codetab_delete_range(zt_code_tab* buffer, int from, int to);
bool zt_codetab_delete_selection(zt_code_tab* buffer);
void zt_codetab_copy(zt_code_tab* buffer, bool cut);
void zt_codetab_paste(zt_code_tab* buffer);
void zt_codetab_select_word_at(zt_code_tab* buffer, int offset);
// Bytes of line n (0-based) up to its LF or the end; 0 past the last line.
int zt_codetab_line_length(const char* text, int length, int n);

// Reads the whole file into the buffer, replacing its text (cursor and
// selection back to the start, highlighting pending). False with the reason in
// error (when given) when the file cannot be opened or read, is larger than
// 16 MiB, or the buffer cannot grow; the text is then unchanged.
bool zt_codetab_load_file(zt_code_tab* buffer, const char* path, char* error, size_t error_size);
// Takes the buffer's text as the one its file holds (after a read or a write).
void zt_codetab_mark_saved(zt_code_tab* buffer);
// True when the buffer holds text that is not what its file was last read or
// written as (any text when it has not been read or written).
bool zt_codetab_unsaved(const zt_code_tab* buffer);
// Writes the buffer's bytes to the path through a temporary file renamed over
// it once every byte is written and the file closed; the previous file stays
// as it was on any failure. False when anything failed.
bool zt_codetab_save_file(const zt_code_tab* buffer, const char* path);

// The handlers of the "Código" tab kind; they work on the current tab.
void zt_codetab_draw(zt_editor* editor, zt_draw_list* list);
void zt_codetab_pointer_down(zt_editor* editor, float x, float y);
bool zt_codetab_pointer_up(zt_editor* editor, float x, float y);
bool zt_codetab_pointer_move(zt_editor* editor, float x, float y);
bool zt_codetab_key(zt_editor* editor, int key, bool ctrl);
bool zt_codetab_text(zt_editor* editor, const char* text);
bool zt_codetab_wheel(zt_editor* editor, float x, float y, double dx, double dy);
void zt_codetab_tab_icon(zt_editor* editor, zt_draw_list* list, float x, float y);
int zt_codetab_describe(zt_editor* editor);

// The byte offset under a window point in the current code tab.
int zt_codetab_pos_from_point(zt_editor* editor, zt_code_tab* buffer, float x, float y);
// The caret rectangle of a byte offset of the current code tab (window
// pixels, 18 px high); false when the code tab is not current or the offset's
// line is scrolled out of view.
bool zt_codetab_caret_rect(zt_editor* editor, int offset, float* out_x, float* out_y, float* out_h);
// Scrolls so that the 1-based line shows.
void zt_codetab_keep_line_visible(zt_editor* editor, zt_code_tab* buffer, int line);
// Brings the spans of the visible lines up to date; answers how many there are.
int zt_codetab_highlight(zt_editor* editor, zt_code_tab* buffer);
// The spans of the last highlight and their text.
const zt_code_span* zt_codetab_spans(const zt_editor* editor, int* count);
const char* zt_codetab_span_text(const zt_editor* editor, const zt_code_span* span);
// The 0-based line of a byte offset of the buffer.
int zt_codetab_line_of(zt_editor* editor, zt_code_tab* buffer, int offset);
// Frees the editor's code tab cache.
void zt_codetab_free_cache(zt_editor* editor);

// Opens a documented block's source file at a line (from the source popover).
void zt_codetab_open_source(zt_editor* editor, const char* documented_path, int line);
// Selects the word under a window point in the current code tab (touch long press).
void zt_codetab_select_word(zt_editor* editor, float x, float y);
// Opens the sample code tab "exemplo.c".
void zt_codetab_open_sample(zt_editor* editor);

}  // extern "C"
