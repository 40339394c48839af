// The code tab's input: keys (editing, caret moves, Ctrl shortcuts, looked up
// in the key bindings table), typed text, the wheel and the pointer (caret,
// drag selection, double click, the header strip's buttons).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "zt_codetab_internal.h"
#include "zt_commands.h"
#include "zt_key_bindings.h"
#include "zt_syntax.h"
#include "zt_utf8.h"

using namespace zt_codetab_internal;

namespace {

// Compared with a strict less-than: 399 ms makes a double click, 400 does not.
constexpr int DOUBLE_CLICK_MS = 400;
// Limits the sum of the horizontal and vertical distances: 3 and 2 are near enough, 3 and 3 are
// not.
constexpr float DOUBLE_CLICK_DISTANCE = 6.0f;
// Must equal the number of spaces in the string inserted by the indent key.
constexpr int TAB_SPACES = 4;
// The least a notch scrolls; longer files use a larger step.
constexpr int WHEEL_LINES = 3;
// However long the file, this many wheel notches cross all of it.
constexpr int WHEEL_NOTCHES_ACROSS = 80;

// Offered in the path prompt when the buffer has no path yet.
constexpr const char* DEFAULT_FILE = "arquivo.c";

void close_edit_bar(zt_editor* editor) { editor->edit_bar_open = 0; }

// Scrolls the view so that the caret's line shows.
void follow_caret(zt_editor* editor, zt_code_tab* buffer) {
    // The line lookup counts from 0 and the scrolling function from 1, hence the + 1.
    zt_codetab_keep_line_visible(editor, buffer, zt_codetab_line_of(editor, buffer, buffer->cursor) + 1);
}

// With shift the anchor stays behind and the selection grows or shrinks; without it both ends meet
// at the new offset. Either way the line mark goes.
void move_to(zt_code_tab* buffer, int offset, bool shift) {
    buffer->cursor = offset;
    if (!shift) buffer->anchor = offset;
    buffer->marked_line = -1;
}

}  // namespace

extern "C" {

namespace {

// Returns whether the key was taken. The first switch handles commands and returns before the edit
// bar is touched; the second handles editing and caret moves, after the caret and anchor have been
// put in order.
bool code_key(zt_editor* editor, zt_tab* tab, int key, bool ctrl) {
    zt_code_tab* buffer = &tab->code;
    bool shift = editor->shift != 0;
    const zt_key_action action = zt_key_action_at(zt_key_where::code_tab, key, ctrl);
    switch (action) {
        case zt_key_action::select_all:
            buffer->anchor = 0;
            buffer->cursor = length_of(buffer);
            return true;
        case zt_key_action::copy: zt_codetab_copy(buffer, false); return true;
        case zt_key_action::cut: zt_codetab_copy(buffer, true); return true;
        case zt_key_action::paste: zt_codetab_paste(buffer); return true;
        case zt_key_action::open_file: zt_project_prompt_path(editor, ZT_PROMPT_OPEN_CODE, DEFAULT_FILE); return true;
        case zt_key_action::save_file:
            zt_project_prompt_path(editor, ZT_PROMPT_SAVE_CODE, buffer->path[0] != '\0' ? buffer->path : DEFAULT_FILE);
            return true;
        case zt_key_action::deselect:
            buffer->marked_line = -1;
            // Collapses the selection onto the caret, which does not move.
            buffer->anchor = buffer->cursor;
            zt_editor_close_bubble(editor);
            return true;
        default: break;
    }
    // Any other key without Ctrl closes the edit bar, taken or not.
    if (ctrl) return false;
    close_edit_bar(editor);
    if (action == zt_key_action::none) return false;
    int length = length_of(buffer);
    // Comes before the anchor is fixed and before any line or character lookup, all of which work
    // from this offset.
    buffer->cursor = std::clamp(buffer->cursor, 0, length);
    fix_anchor(buffer);
    // This and the two selection ends are taken before any edit. Branches that delete text must
    // read buffer->cursor again afterwards.
    int cursor = buffer->cursor;
    int sel_from = std::min(cursor, buffer->anchor);
    int sel_to = std::max(cursor, buffer->anchor);
    switch (action) {
        case zt_key_action::input_line_break: {
            // Deleting first means that the indentation and line ending below are read from the
            // line where the caret ends up.
            zt_codetab_delete_selection(buffer);
            int start = buffer->text != nullptr ? line_start_of(buffer, buffer->cursor) : 0;
            int blanks = 0;
            while (start + blanks < length_of(buffer) && (buffer->text[start + blanks] == ' ' || buffer->text[start + blanks] == '\t')) {
                blanks++;
            }
            // The new line ends as the caret's line does; the last line, which
            // has no end of its own, takes the end of the line above it.
            int caret = buffer->cursor;
            bool crlf = false;
            if (buffer->text != nullptr) {
                int line_break = line_break_of(buffer, caret);
                // For a line ending in "\r\n" the two helpers differ, as the end lies before the
                // '\r' and the break at the '\n'. In "a\r\nb" they give 1 and 2.
                if (line_break < length_of(buffer)) crlf = line_end_of(buffer, caret) != line_break;
                else crlf = start >= 2 && buffer->text[start - 2] == '\r';
            }
            std::string inserted = (crlf ? "\r\n" : "\n") + std::string(static_cast<size_t>(blanks), ' ');
            zt_codetab_insert(buffer, inserted.data(), static_cast<int>(inserted.size()));
            return true;
        }
        case zt_key_action::delete_back:
            // Removing a selection is the whole effect of the key. At offset 0 nothing is deleted,
            // yet the key still counts as taken.
            if (!zt_codetab_delete_selection(buffer) && buffer->cursor > 0) {
                // Goes back one whole character, so a multi-byte one disappears in a single press.
                zt_codetab_delete_range(buffer, prev_char(buffer, buffer->cursor), buffer->cursor);
            }
            return true;
        case zt_key_action::delete_forward:
            if (!zt_codetab_delete_selection(buffer) && buffer->cursor < length_of(buffer)) {
                zt_codetab_delete_range(buffer, buffer->cursor, next_char(buffer, buffer->cursor));
            }
            return true;
        case zt_key_action::indent:
            zt_codetab_delete_selection(buffer);
            zt_codetab_insert(buffer, "    ", TAB_SPACES);
            return true;
        case zt_key_action::caret_left:
            // A plain arrow first collapses the selection to its edge without stepping further:
            // with 3 to 8 selected, left goes to 3 and right to 8.
            if (sel_from != sel_to && !shift) {
                buffer->cursor = buffer->anchor = sel_from;
                buffer->marked_line = -1;
            } else {
                move_to(buffer, prev_char(buffer, cursor), shift);
            }
            return true;
        case zt_key_action::caret_right:
            if (sel_from != sel_to && !shift) {
                buffer->cursor = buffer->anchor = sel_to;
                buffer->marked_line = -1;
            } else {
                move_to(buffer, next_char(buffer, cursor), shift);
            }
            return true;
        case zt_key_action::caret_up:
        case zt_key_action::caret_down: {
            if (buffer->text == nullptr) {
                move_to(buffer, cursor, shift);
                return true;
            }
            int start = line_start_of(buffer, cursor);
            // Counted in bytes from the start of the line, not in characters or pixels.
            int column = cursor - start;
            int target = cursor;
            if (action == zt_key_action::caret_up && start > 0) {
                // start - 1 is the line break that ends the previous line, so looking up from
                // there finds that line's start.
                int previous = line_start_of(buffer, start - 1);
                // A shorter line limits the column: from column 10 to a line of 4 bytes the caret
                // goes to 4.
                target = previous + std::min(column, line_end_of(buffer, previous) - previous);
            } else if (action == zt_key_action::caret_down) {
                int end = line_break_of(buffer, cursor);
                // On the last line there is no break to step over, so the target remains the
                // caret's own offset.
                if (end < length_of(buffer)) {
                    int next = end + 1;
                    target = next + std::min(column, line_end_of(buffer, next) - next);
                }
            }
            // The same byte column may fall inside a character of the other line.
            move_to(buffer, char_start(buffer, target), shift);
            return true;
        }
        case zt_key_action::caret_home:
            move_to(buffer, buffer->text != nullptr ? line_start_of(buffer, cursor) : 0, shift);
            return true;
        case zt_key_action::caret_end:
            move_to(buffer, buffer->text != nullptr ? line_end_of(buffer, cursor) : 0, shift);
            return true;
        default: return false;
    }
}

}  // namespace

bool zt_codetab_key(zt_editor* editor, int key, bool ctrl) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr) return false;
    // Caret and length are noted before the key runs, because code_key changes them in place.
    const int cursor = tab->code.cursor;
    const int length = tab->code.length;
    if (!code_key(editor, tab, key, ctrl)) return false;
    // Only a key that moved the caret or changed the text scrolls: Ctrl+C
    // leaves the view where the person put it.
    if (tab->code.cursor != cursor || tab->code.length != length) follow_caret(editor, &tab->code);
    return true;
}

bool zt_codetab_text(zt_editor* editor, const char* text) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr || text == nullptr) return false;
    close_edit_bar(editor);
    // Typed text replaces the selection, so this has to run before the insertion.
    zt_codetab_delete_selection(&tab->code);
    zt_codetab_insert(&tab->code, text, static_cast<int>(std::strlen(text)));
    follow_caret(editor, &tab->code);
    return true;
}

bool zt_codetab_wheel(zt_editor* editor, float, float, double, double dy) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr) return false;
    // Rounds towards zero, so 0.7 and -0.7 both scroll nothing; the event still counts as handled.
    const int notches = static_cast<int>(std::trunc(dy));
    if (notches == 0) return true;
    // Three lines a notch, more in a long file: any file is crossed in about
    // 80 notches. Scrolling down stops with the last line at the top.
    zt_codetab_cache* cache = indexed_cache(editor, &tab->code);
    const int lines = cache != nullptr ? line_count(cache) : 1;
    // The division rounds up: 1000 lines give 1079 / 80 = 13 a notch, while 100 lines give 2 and
    // are raised to 3.
    const int step = std::max(WHEEL_LINES, (lines + WHEEL_NOTCHES_ACROSS - 1) / WHEEL_NOTCHES_ACROSS);
    int& first = first_line_of(editor, tab);
    // Not below the current position, which keeps the clamp's bounds in order and avoids a jump
    // back when scrolling down.
    const int last = std::max(first, lines - 1);
    first = std::clamp(first - step * notches, 0, notches < 0 ? last : std::max(first, 0));
    return true;
}

void zt_codetab_pointer_down(zt_editor* editor, float x, float y) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr) return;
    editor->editing_block = -1;
    zt_code_tab* buffer = &tab->code;
    zt_rect area = area_of(editor);
    // Anything above the text is handled here and returns, so a press on the strip leaves the
    // caret and selection alone.
    if (y < area.y + ZT_PANEL_HEADER + ZT_CODETAB_STRIP) {
        const char* language = shown_language(buffer);
        float button = language_button_left(area, language);
        if (x >= button) {
            // A language not found in the list, an unset one included, starts the cycle at the
            // first entry.
            int next = 0;
            for (int i = 0; i < zt_syntax_language_count(); i++) {
                if (std::strcmp(zt_syntax_language_name(i), buffer->language) == 0) {
                    // The remainder wraps the last entry back to 0.
                    next = (i + 1) % zt_syntax_language_count();
                    break;
                }
            }
            zt_utf8_copy(buffer->language, LANGUAGE_SIZE, zt_syntax_language_name(next));
            // Asks for new spans in the chosen language on the next highlight.
            if (editor->code_cache != nullptr) editor->code_cache->spans_valid = false;
        } else if (x >= button - 62) {
            // The 62 in the test above is the save button's width of 58 plus its gap of 4, as in
            // the drawing.
            zt_project_prompt_path(editor, ZT_PROMPT_SAVE_CODE, buffer->path[0] != '\0' ? buffer->path : DEFAULT_FILE);
        }
        return;
    }
    int offset = zt_codetab_pos_from_point(editor, buffer, x, y);
    int now = editor->frame_clock_ms;
    bool near = std::fabs(x - editor->code_click_x) + std::fabs(y - editor->code_click_y) < DOUBLE_CLICK_DISTANCE;
    // A stored time of 0 means there is no earlier click to pair with.
    if (editor->code_click_ms != 0 && now - editor->code_click_ms < DOUBLE_CLICK_MS && near) {
        buffer->cursor = offset;
        zt_codetab_select_word_at(buffer, offset);
        // No drag follows a double click; otherwise the next pointer move would replace the
        // selected word.
        editor->code_selecting = 0;
        // Forgets the pair, so a third quick click counts as a new first one.
        editor->code_click_ms = 0;
    } else {
        // A press when the clock reads 0 is stored as 1, because 0 is taken to mean no click.
        editor->code_click_ms = now != 0 ? now : 1;
        editor->code_click_x = x;
        editor->code_click_y = y;
        buffer->cursor = offset;
        // With shift held the old anchor stays, and the press extends the selection to this point.
        if (!editor->shift) buffer->anchor = offset;
        // A long press places the caret without starting a drag selection.
        editor->code_selecting = editor->long_press == 0 ? 1 : 0;
    }
    buffer->marked_line = -1;
    follow_caret(editor, buffer);
}

// Ends the drag whichever tab is current, so that code_selecting does not stay set and keep the
// caret hidden.
bool zt_codetab_pointer_up(zt_editor* editor, float, float) {
    if (editor == nullptr) return false;
    editor->code_selecting = 0;
    return current_code_tab(editor) != nullptr;
}

bool zt_codetab_pointer_move(zt_editor* editor, float x, float y) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr || !editor->code_selecting) return false;
    // Moves the caret alone. The anchor stays where the press left it, and the span between them
    // is the selection.
    tab->code.cursor = zt_codetab_pos_from_point(editor, &tab->code, x, y);
    follow_caret(editor, &tab->code);
    return true;
}

// Selects the word under a point directly, without the click timing that pointer_down keeps.
void zt_codetab_select_word(zt_editor* editor, float x, float y) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr) return;
    zt_codetab_select_word_at(&tab->code, zt_codetab_pos_from_point(editor, &tab->code, x, y));
}

}  // extern "C"
