// The code tab's drawing: the header strip, the gutter, the visible lines with
// their spans, selection and caret, the tab icon and the accessibility node;
// and the geometry shared with the pointer (offset under a point, caret
// rectangle, scrolling a line into view).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_a11y.h"
#include "zt_a11y_blocks.h"
#include "zt_codetab_internal.h"
#include "zt_syntax.h"
#include "zt_theme.h"
#include "zt_utf8.h"
#include "zt_widgets.h"

using namespace zt_codetab_internal;

namespace {

// One less than the stack buffer in width_of, whose last byte is kept for the terminating zero.
constexpr int MEASURE_LIMIT = 1023;

// A highlighted span's colour: the "#rrggbb" the highlighter gives it, or the
// code's text colour.
zt_widget_color color_of(const char* text, const zt_widget_color& plain) {
    // Null, empty and any text not starting with '#' take the plain colour. "#d4d4d4" is read as
    // hexadecimal from after the '#', which gives 0xd4d4d4.
    if (text == nullptr || text[0] != '#') return plain;
    return zt_widget_hex(static_cast<unsigned>(std::strtoul(text + 1, nullptr, 16)));
}

// Width of n bytes of text at the code size (at most 1023 bytes measured).
float width_of(const char* text, int n) {
    char piece[MEASURE_LIMIT + 1];
    // Clamped before the copy, so a negative n measures as empty text and a long run cannot
    // overrun the buffer.
    n = std::clamp(n, 0, MEASURE_LIMIT);
    std::memcpy(piece, text, static_cast<size_t>(n));
    piece[n] = '\0';
    // The measuring call takes no length, hence the zero-terminated copy. With no measuring
    // function each width is 0 and every offset falls on the left edge.
    return zt_widgets()->text_width != nullptr ? zt_widgets()->text_width(piece, ZT_CODETAB_TEXT_SIZE) : 0.0f;
}

// The x of a byte offset within its line.
float x_of(const zt_code_tab* buffer, int line_start, int offset, float left) {
    // The offset counts from the start of the buffer, not of the line, so it must not be below
    // line_start; the difference is the number of bytes measured.
    return left + width_of(buffer->text + line_start, offset - line_start);
}

const char* strip_title(const zt_tab* tab) {
    if (tab->code.path[0] != '\0') return tab->code.path;
    if (tab->name[0] != '\0') return tab->name;
    return "sem titulo";
}

}  // namespace

namespace zt_codetab_internal {

// The button is drawn 16 wider than its label, and the other 10 are the margin to the right edge.
// With area.x 0, area.w 800 and a label 40 wide, it starts at 734 and ends at 790. Drawing and
// pointer handling both use this, so the two must keep agreeing.
float language_button_left(const zt_rect& area, const char* language) {
    float width = zt_widgets()->text_width != nullptr ? zt_widgets()->text_width(language, 11) : 0.0f;
    return area.x + area.w - width - 26;
}

// Gives the name on the button. The pointer code measures this same string, so a buffer with no
// language of its own still has its button where it was drawn.
const char* shown_language(const zt_code_tab* buffer) {
    return buffer->language[0] != '\0' ? buffer->language : zt_syntax_language_for(buffer->language);
}

}  // namespace zt_codetab_internal

extern "C" {

// Finds the row from y, then walks that line one character at a time, adding up widths until x is
// passed. Without a tab, a line index or text the answer is offset 0.
int zt_codetab_pos_from_point(zt_editor* editor, zt_code_tab* buffer, float x, float y) {
    zt_tab* tab = current_code_tab(editor);
    zt_codetab_cache* cache = indexed_cache(editor, buffer);
    if (cache == nullptr || tab == nullptr || buffer->text == nullptr) return 0;
    zt_rect area = area_of(editor);
    int lines = line_count(cache);
    // floor and not a plain cast: a point slightly above the first row, say -0.3 rows, must give
    // -1, while a cast would round it to 0.
    int line = first_line_of(editor, tab) +
               static_cast<int>(std::floor((y - (area.y + ZT_PANEL_HEADER + ZT_CODETAB_STRIP)) / ZT_CODETAB_LINE));
    line = std::clamp(line, 0, lines - 1);
    int start = cache->starts[line];
    int end = line_end_of(buffer, start);
    float left = area.x + ZT_CODETAB_GUTTER + ZT_CODETAB_TEXT_PAD;
    int offset = start;
    while (offset < end) {
        // Steps over whole characters, so the returned offset does not split a multi-byte one.
        int next = next_char(buffer, offset);
        float width = width_of(buffer->text + offset, next - offset);
        // The nearer side of the character wins. For one 8 wide that starts at 100, x = 104 gives
        // the offset before it and x = 105 the offset after it.
        if (x <= left + width / 2) break;
        left += width;
        offset = next;
    }
    // When x is beyond the last character the loop runs out and this is the end of the line.
    return offset;
}

// Gives the caret's place in the same coordinates as the drawing. Any out pointer may be null, and
// on false they are all left unwritten, so the caller must check the result first.
bool zt_codetab_caret_rect(zt_editor* editor, int offset, float* out_x, float* out_y, float* out_h) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr) return false;
    zt_code_tab* buffer = &tab->code;
    zt_codetab_cache* cache = indexed_cache(editor, buffer);
    if (cache == nullptr) return false;
    zt_rect area = area_of(editor);
    offset = std::clamp(offset, 0, length_of(buffer));
    int line = line_of_offset(cache, offset);
    int first = first_line_of(editor, tab);
    // The one extra row that drawing adds at the bottom does not count as visible here.
    if (line < first || line >= first + visible_rows(area)) return false;
    float left = area.x + ZT_CODETAB_GUTTER + ZT_CODETAB_TEXT_PAD;
    // A buffer with no text has its caret at the left text edge, where the drawing puts it too.
    if (out_x != nullptr) *out_x = buffer->text != nullptr ? x_of(buffer, cache->starts[line], offset, left) : left;
    if (out_y != nullptr) {
        *out_y = area.y + ZT_PANEL_HEADER + ZT_CODETAB_STRIP + static_cast<float>(line - first) * ZT_CODETAB_LINE;
    }
    if (out_h != nullptr) *out_h = ZT_CODETAB_LINE;
    return true;
}

// Takes a line counted from 1, while the stored first line counts from 0, hence each line - 1. It
// moves the view just as far as needed and leaves it alone when the line already shows.
void zt_codetab_keep_line_visible(zt_editor* editor, zt_code_tab*, int line) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr) return;
    zt_rect area = area_of(editor);
    int rows = std::max(1, static_cast<int>(std::floor((area.h - ZT_PANEL_HEADER - 12) / ZT_CODETAB_LINE)));
    // A reference to the stored scroll position, so the assignments below scroll the view
    // directly.
    int& first = first_line_of(editor, tab);
    if (line - 1 < first) first = line - 1;
    if (line - 1 >= first + rows - 2) first = line - rows + 2;
    // A line below 1 would otherwise leave a negative first line.
    first = std::max(first, 0);
}

// Paints from back to front, so the order of the calls matters: a later fill covers what is
// already there. The header strip is drawn even when the line index below turns out to be
// unavailable.
void zt_codetab_draw(zt_editor* editor, zt_draw_list* list) {
    const zt_theme& theme = zt_theme_of(editor);
    zt_tab* tab = current_code_tab(editor);
    const zt_widgets_table* w = zt_widgets();
    // These two drawing functions are required; the others in the table are optional and are
    // tested where they are used.
    if (tab == nullptr || list == nullptr || w->fill_rect == nullptr || w->text == nullptr) return;
    zt_code_tab* buffer = &tab->code;
    zt_rect area = area_of(editor);
    float body = area.y + ZT_PANEL_HEADER;
    float strip_mid = body + ZT_CODETAB_STRIP / 2;

    // 1.-3. Background, header strip, title and buttons.
    w->fill_rect(list, area.x, body, area.w, area.h - ZT_PANEL_HEADER, theme.code_background.r, theme.code_background.g,
                 theme.code_background.b, 1);
    w->fill_rect(list, area.x, body, area.w, ZT_CODETAB_STRIP, theme.code_strip.r, theme.code_strip.g,
                 theme.code_strip.b, 1);
    w->fill_rect(list, area.x, body + ZT_CODETAB_STRIP - 1, area.w, 1, theme.code_rule.r, theme.code_rule.g,
                 theme.code_rule.b, 1);
    if (w->icon != nullptr)
        w->icon(list, area.x + 19, strip_mid, 0xE873, 18, theme.code_muted.r, theme.code_muted.g, theme.code_muted.b, 1,
                0);
    w->text(list, area.x + 34, strip_mid, strip_title(tab), theme.code_text.r, theme.code_text.g, theme.code_text.b, 1,
            12);
    const char* language = shown_language(buffer);
    float button = language_button_left(area, language);
    float language_width = w->text_width != nullptr ? w->text_width(language, 11) : 0;
    // Half open, so the row of pixels just under the strip already belongs to the text.
    bool over_strip = editor->pointer_y >= body && editor->pointer_y < body + ZT_CODETAB_STRIP;
    if (w->round_rect != nullptr) {
        w->round_rect(list, button, body + 4, language_width + 16, 22, 8, theme.code_rule.r, theme.code_rule.g,
                      theme.code_rule.b, 1);
    }
    // The hover wash goes over the button but under the label, which is drawn next and stays
    // readable.
    if (over_strip && editor->pointer_x >= button && editor->pointer_x < button + language_width + 16 &&
        w->round_rect != nullptr) {
        w->round_rect(list, button, body + 4, language_width + 16, 22, 8, theme.code_wash.r, theme.code_wash.g,
                      theme.code_wash.b, theme.hover_alpha);
    }
    if (w->text_styled != nullptr) {
        w->text_styled(list, button + 8, body + 15, language, theme.code_accent.r, theme.code_accent.g,
                       theme.code_accent.b, 1, 11, 1);
    }
    // The save button is 58 wide with a gap of 4 before the language button. With that one at 734
    // it covers 672 to 730. The pointer code tests button - 62, the same sum, so change both
    // together.
    float save = button - 4 - 58;
    if (over_strip && editor->pointer_x >= save && editor->pointer_x < save + 58 && w->round_rect != nullptr) {
        w->round_rect(list, save, body + 4, 58, 22, 11, theme.code_wash.r, theme.code_wash.g, theme.code_wash.b,
                      theme.hover_alpha);
    }
    if (w->icon != nullptr)
        w->icon(list, save + 13, body + 15, 0xE161, 14, theme.code_text.r, theme.code_text.g, theme.code_text.b, 1, 0);
    if (w->text_styled != nullptr)
        w->text_styled(list, save + 23, body + 15, "Salvar", theme.code_text.r, theme.code_text.g, theme.code_text.b, 1,
                       11, 1);

    // 4. Gutter.
    float top = body + ZT_CODETAB_STRIP;
    w->fill_rect(list, area.x, top, ZT_CODETAB_GUTTER, area.y + area.h - top, theme.code_strip.r, theme.code_strip.g,
                 theme.code_strip.b, 1);
    w->fill_rect(list, area.x + ZT_CODETAB_GUTTER - 1, top, 1, area.y + area.h - top, theme.code_rule.r,
                 theme.code_rule.g, theme.code_rule.b, 1);

    // 5. Highlight when changed; the visible lines.
    zt_codetab_highlight(editor, buffer);
    // Read after the highlight call, which has refreshed the index and clamped the first line that
    // is fetched below.
    zt_codetab_cache* cache = editor->code_cache;
    // An index made for another buffer has line starts that do not fit this text. Leaving here,
    // before the clip is pushed, keeps push and pop paired.
    if (cache == nullptr || cache->buffer != buffer) return;
    int lines = line_count(cache);
    int first = first_line_of(editor, tab);
    int rows = visible_rows(area);
    // The same range that zt_codetab_highlight uses, one row past the visible count, so each line
    // drawn here has had its spans made.
    int last = std::min(lines, first + rows + 1);
    zt_ui_clip_push(editor, list, area.x, top, area.w, area.y + area.h - top);

    // Comes before the selection is worked out, since both of its ends are read from the anchor.
    fix_anchor(buffer);
    int sel_from = std::min(buffer->cursor, buffer->anchor);
    int sel_to = std::max(buffer->cursor, buffer->anchor);
    int caret_line = line_of_offset(cache, std::clamp(buffer->cursor, 0, length_of(buffer)));
    float left = area.x + ZT_CODETAB_GUTTER + ZT_CODETAB_TEXT_PAD;
    // The parser appends spans in line order, so a single index that moves forward serves all the
    // rows and nothing is searched again for each line.
    size_t span = 0;
    while (span < cache->spans.size() && cache->spans[span].line < first) span++;
    for (int line = first; line < last; line++) {
        float y = top + static_cast<float>(line - first) * ZT_CODETAB_LINE;
        int start = cache->starts[line];
        // The end leaves out the line feed, and the last line has none. In "ab\ncd" the starts are
        // 0 and 3, so the lines end at 2 and 5.
        int end = line + 1 < lines ? cache->starts[line + 1] - 1 : length_of(buffer);
        if (line == caret_line)
            w->fill_rect(list, area.x, y, area.w, ZT_CODETAB_LINE, theme.code_caret_line.r, theme.code_caret_line.g,
                         theme.code_caret_line.b, 1);
        // Marked lines count from 1. The value -1 used for no mark becomes -2 here and matches no
        // row.
        if (line == buffer->marked_line - 1)
            w->fill_rect(list, area.x, y, area.w, ZT_CODETAB_LINE, theme.code_marked.r, theme.code_marked.g,
                         theme.code_marked.b, 1);
        // The comparisons include equality, so an empty line inside the selection, where start
        // equals end, is drawn too.
        if (sel_from < sel_to && sel_from <= end && sel_to >= start) {
            int a = std::max(sel_from, start);
            int b = std::min(sel_to, end);
            float x0 = buffer->text != nullptr ? x_of(buffer, start, a, left) : left;
            float x1 = buffer->text != nullptr ? x_of(buffer, start, b, left) : left;
            // Shows that the line break is selected as well, and gives an empty line a visible
            // width. Selecting 1 to 4 in "ab\ncd" adds it on the first line and not on the second.
            if (sel_to > end) x1 += 6;
            w->fill_rect(list, x0, y + 1, x1 - x0, 16, theme.code_selection.r, theme.code_selection.g,
                         theme.code_selection.b, 1);
        }
        char number[16];
        std::snprintf(number, sizeof number, "%d", line + 1);
        float number_width = w->text_width != nullptr ? w->text_width(number, 11) : 0;
        // Right-aligned: each number ends 8 before the gutter's edge, whatever its count of
        // digits.
        w->text(list, area.x + ZT_CODETAB_GUTTER - 8 - number_width, y + ZT_CODETAB_LINE / 2, number,
                theme.code_muted.r, theme.code_muted.g, theme.code_muted.b, 1, 11);
        float x = left;
        // Stops at the first span of a later line and leaves the index there for the next row.
        for (; span < cache->spans.size() && cache->spans[span].line == line; span++) {
            const zt_code_span& s = cache->spans[span];
            // Spans hold offsets into the pool, where each text ends with a zero and can be passed
            // on as a string.
            const char* text = cache->pool.c_str() + s.text;
            zt_widget_color color = color_of(s.color, theme.code_text);
            w->text(list, x, y + ZT_CODETAB_LINE / 2, text, color.r, color.g, color.b, 1, ZT_CODETAB_TEXT_SIZE);
            x += width_of(text, s.length);
        }
    }

    // 7. The caret.
    if (sel_from == sel_to && !editor->code_selecting && caret_line >= first && caret_line < last && buffer->text != nullptr) {
        float y = top + static_cast<float>(caret_line - first) * ZT_CODETAB_LINE;
        float x = x_of(buffer, cache->starts[caret_line], std::clamp(buffer->cursor, 0, length_of(buffer)), left);
        w->fill_rect(list, x, y + 2, 1.6f, 14, theme.code_caret.r, theme.code_caret.g, theme.code_caret.b,
                     theme.code_caret.a);
    } else if (buffer->text == nullptr && !editor->code_selecting) {
        // With no text allocated there is nothing to measure, so the caret stands at the first
        // text position.
        w->fill_rect(list, left, top + 2, 1.6f, 14, theme.code_caret.r, theme.code_caret.g, theme.code_caret.b,
                     theme.code_caret.a);
    }
    zt_ui_clip_pop(editor, list);
}

void zt_codetab_tab_icon(zt_editor* editor, zt_draw_list* list, float x, float y) {
    const zt_theme& theme = zt_theme_of(editor);
    const zt_widgets_table* w = zt_widgets();
    if (list != nullptr && w->icon != nullptr)
        w->icon(list, x + 21, y, 0xE86F, 20, theme.code_muted.r, theme.code_muted.g, theme.code_muted.b, 1, 0);
}

// Offers the tab as one text field whose value is just the caret's line, not the whole file.
// Returns -1 without a code tab, otherwise whatever adding the node gave.
int zt_codetab_describe(zt_editor* editor) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr) return -1;
    zt_code_tab* buffer = &tab->code;
    char value[128] = "";
    int line = 0;
    if (buffer->text != nullptr) {
        int cursor = std::clamp(buffer->cursor, 0, length_of(buffer));
        int start = line_start_of(buffer, cursor);
        int end = line_end_of(buffer, cursor);
        // The line is not zero-terminated inside the buffer, so the precision ends it. At most 127
        // bytes are taken, leaving one for the zero.
        zt_utf8_format(value, sizeof value, "%.*s", std::min(end - start, 127), buffer->text + start);
        line = zt_codetab_line_of(editor, buffer, cursor);
    }
    zt_rect area = area_of(editor);
    int node = zt_a11y_add_text_field(editor, "Código", value, true, area.x, area.y + ZT_PANEL_HEADER, area.w,
                                      area.h - ZT_PANEL_HEADER);
    if (node >= 0 && editor->a11y_enabled) {
        char description[ZT_A11Y_DESCRIPTION_SIZE];
        // The line index counts from 0 and is announced from 1.
        zt_utf8_format(description, sizeof description, "linha %d - %.150s", line + 1,
                       buffer->path[0] != '\0' ? buffer->path : "sem arquivo");
        zt_a11y_set_description(editor->a11y, node, description);
    }
    return node;
}

}  // extern "C"
