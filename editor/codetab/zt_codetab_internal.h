// What the code tab's own files share and nothing else calls: the per-editor
// cache (the line index and the spans of the visible lines), the buffer's
// character and line helpers, the current code tab and its view, and the
// header strip's language button.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "zt_codetab.h"
#include "zt_editor_internal.h"
#include "zt_tabs.h"

// The line index of one buffer and the spans of its visible lines.
struct zt_codetab_cache {
    const zt_code_tab* buffer = nullptr;  // the buffer indexed, or NULL
    const char* text = nullptr;           // its text when indexed
    int length = 0;
    std::vector<int> starts;  // byte offset of every line; starts[0] == 0

    bool spans_valid = false;
    int span_first = 0;
    int span_last = 0;  // one past the last highlighted line
    char span_language[16] = "";
    std::vector<zt_code_span> spans;
    std::string pool;
};

namespace zt_codetab_internal {

inline constexpr int LANGUAGE_SIZE = 16;

// --- buffer and line index (zt_codetab_buffer.cpp) ---------------------------

// The editor's cache, bound to the buffer and indexed; NULL when out of memory.
zt_codetab_cache* indexed_cache(zt_editor* editor, zt_code_tab* buffer);
int line_count(const zt_codetab_cache* cache);
int line_of_offset(const zt_codetab_cache* cache, int offset);

int length_of(const zt_code_tab* buffer);
// The start of the character holding offset (a CR LF is one character).
int char_start(const zt_code_tab* buffer, int offset);
int prev_char(const zt_code_tab* buffer, int offset);
int next_char(const zt_code_tab* buffer, int offset);
void fix_anchor(zt_code_tab* buffer);
int line_start_of(const zt_code_tab* buffer, int offset);
// The offset of the LF that ends the line of offset (the length on the last line).
int line_break_of(const zt_code_tab* buffer, int offset);
// Where the caret ends the line: before its LF, or before the CR of a CR LF.
int line_end_of(const zt_code_tab* buffer, int offset);
// True when offset falls between the CR and the LF of a CR LF line end, where
// the caret never stands: a CR LF counts as one character.
bool inside_line_break(const zt_code_tab* buffer, int offset);

// --- the current code tab and its view ---------------------------------------

inline zt_tab* current_code_tab(zt_editor* editor) {
    zt_tab* tab = zt_editor_current_tab(editor);
    return tab != nullptr && tab->kind == ZT_TAB_CODE ? tab : nullptr;
}

inline int& first_line_of(zt_editor*, zt_tab* tab) { return tab->code.first_line; }

inline zt_rect area_of(const zt_editor* editor) { return editor->panel_rects[ZT_PANEL_SCRIPTS]; }

inline int visible_rows(const zt_rect& area) {
    return std::max(1, static_cast<int>(std::floor((area.h - ZT_PANEL_HEADER - ZT_CODETAB_STRIP) / ZT_CODETAB_LINE)));
}

// --- the header strip (zt_codetab_draw.cpp) -----------------------------------

float language_button_left(const zt_rect& area, const char* language);
const char* shown_language(const zt_code_tab* buffer);

}  // namespace zt_codetab_internal
