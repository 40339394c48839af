// The code tab: editing keys, UTF-8-safe caret moves, the line index kept in
// place by edits, highlighted spans of the visible lines, loading limits.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <random>
#include <string>

#include "blocks_fixture.h"
#include "zt_codetab.h"
#include "zt_commands.h"
#include "zt_filedlg_hooks.h"
#include "zt_gfx.h"
#include "zt_keys.h"
#include "zt_menu.h"
#include "zt_textfield.h"
#include "zt_tabs.h"

namespace {

// These numbers go straight to the key handler, so they have to agree with its key codes. Tests
// that need further keys define them locally in the same way.
constexpr int KEY_ENTER = 2, KEY_BACKSPACE = 3, KEY_DELETE = 4, KEY_LEFT = 7, KEY_UP = 9, KEY_DOWN = 10, KEY_O = 78;

// Works on a code tab added after the base fixture's own tabs. The helpers reach it through the
// current tab, so a test that selects another tab also changes what they read and edit.
class CodeTabTest : public blockstest::BlocksTest {
protected:
    // The base set-up must run first, since it provides the editor that the tab is added to. The
    // language is then written explicitly, so the tests do not depend on how it is derived from
    // the name.
    void SetUp() override {
        BlocksTest::SetUp();
        ASSERT_TRUE(zt_tab_add(editor, "teste.c", false, ZT_TAB_CODE));
        std::snprintf(code().language, sizeof code().language, "%s", "c");
    }

    zt_code_tab& code() { return tab().code; }
    // Builds the string from pointer and length rather than up to a terminator, and gives an empty
    // string while the tab has no buffer yet.
    std::string text() { return code().text != nullptr ? std::string(code().text, code().length) : ""; }

    // Replaces the text through the editing calls and not by writing the buffer. Insertion happens
    // at the caret, so the caret goes to 0 first; afterwards caret and anchor meet at the
    // requested byte, which means no selection. The scroll position is not reset.
    void set_text(const std::string& value, int cursor) {
        zt_codetab_delete_range(&code(), 0, code().length);
        code().cursor = 0;
        zt_codetab_insert(&code(), value.data(), static_cast<int>(value.size()));
        code().cursor = code().anchor = cursor;
        zt_codetab_line_of(editor, &code(), 0);  // binds the line index to this buffer
    }

    // The result tells whether the tab took the key. Ctrl is passed as an argument, while Shift is
    // read from the editor and has to be set there.
    bool key(int k, bool ctrl = false) { return zt_codetab_key(editor, k, ctrl); }
};

// Checks the structure of the bytes: each lead byte must be followed by the right number of
// continuation bytes. It does not check which code points they form.
bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length: 0xC3, the first byte of "é", shifted
        // right by 5 is 6, so the length is 2. A stray continuation byte such as 0xA9 matches no
        // case and gives 0, which is refused.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length is compared with what is left before the loop below reads the continuation
        // bytes, so a character cut off at the end fails without a read past the string.
        if (n == 0 || i + n > s.size()) return false;
        for (int k = 1; k < n; k++) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

TEST_F(CodeTabTest, EnterKeepsTheLineIndentAsSpaces) {
    // The indent is that of the line the caret is on, with one space for each leading blank byte:
    // two tabs become two spaces. In the third row the caret is on "x", which has no indent, so
    // the indented line below has no influence.
    struct Row {
        std::string before;
        int cursor;
        std::string after;
    } rows[] = {
        {"    a", 5, "    a\n    "},
        {"\t\t", 2, "\t\t\n  "},
        {"x\n  y", 1, "x\n\n  y"},
        {"  ab", 3, "  a\n  b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.before);
        set_text(row.before, row.cursor);
        EXPECT_TRUE(key(KEY_ENTER));
        EXPECT_EQ(text(), row.after);
    }
}

// In the first row "é" takes two bytes, so the line above has bytes 0 to 5 and byte 3 is the
// second half of the middle "é"; the caret goes back to 2. In the second row column 3 of the lower
// line is byte 7, again inside a character, and the caret lands on 6.
TEST_F(CodeTabTest, UpAndDownLandOnCharacterBoundaries) {
    // Up from byte column 3 of "abc" would land inside the second "é" of the line above.
    struct Row {
        std::string text;
        int cursor;
        int key;
        int expected;
    } rows[] = {
        {"ééé\nabc", 10, KEY_UP, 2},
        {"abc\nééé", 3, KEY_DOWN, 6},
        {"x\nabcd", 4, KEY_UP, 1},  // below a one-byte line: the end of that line
        {"ab\ncd", 1, KEY_UP, 1},   // on the first line the caret stays
        {"ab\ncd", 4, KEY_DOWN, 4}, // on the last line too
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text + " key " + std::to_string(row.key));
        set_text(row.text, row.cursor);
        EXPECT_TRUE(key(row.key));
        EXPECT_EQ(code().cursor, row.expected);
        // Editing there keeps the text valid UTF-8.
        EXPECT_TRUE(key(KEY_BACKSPACE));
        EXPECT_TRUE(zt_codetab_text(editor, "ç"));
        EXPECT_TRUE(key(KEY_DELETE));
        EXPECT_TRUE(valid_utf8(text())) << text();
    }
}

TEST_F(CodeTabTest, DeletingKeysRemoveWholeCharacters) {
    // By bytes, "a" is 0, "é" is 1 and 2, the euro sign 3 to 5 and "b" 6. Backspace at 6 must take
    // three bytes, Left then moves over two to 1, and Delete there takes two.
    set_text("aé€b", 6);  // after the euro sign
    key(KEY_BACKSPACE);
    EXPECT_EQ(text(), "aéb");
    key(KEY_LEFT);
    EXPECT_EQ(code().cursor, 1);
    key(KEY_DELETE);
    EXPECT_EQ(text(), "ab");
    // A selection goes first and whole.
    code().anchor = 0;
    code().cursor = 2;
    key(KEY_BACKSPACE);
    EXPECT_EQ(text(), "");
}

TEST_F(CodeTabTest, LineIndexFollowsEditsInPlace) {
    std::string value;
    // Every seventh line is followed by an empty one, so the index also holds lines of zero length
    // from the start.
    for (int i = 0; i < 300; i++) value += "linha " + std::to_string(i) + (i % 7 == 0 ? "\n\n" : "\n");
    set_text(value, 0);
    // The fixed seed gives the same sequence of edits in each run, so a failing step number can be
    // reproduced.
    std::mt19937 random(7);
    for (int step = 0; step < 400; step++) {
        int length = code().length;
        if (random() % 3 == 0 && length > 0) {
            int from = static_cast<int>(random() % length);
            // The end is held to the text's length and may equal the start, so deletions of
            // nothing and deletions that reach the end both occur.
            int to = std::min(length, from + static_cast<int>(random() % 40));
            zt_codetab_delete_range(&code(), from, to);
        } else {
            // The added 1 allows the position after the last byte. Positions are bytes and may
            // split a character, which does not matter here because only line breaks are counted.
            code().cursor = length > 0 ? static_cast<int>(random() % (length + 1)) : 0;
            const char* pieces[] = {"a", "\n", "x\ny\n", "éç", "\n\n\n"};
            const char* piece = pieces[random() % 5];
            zt_codetab_insert(&code(), piece, static_cast<int>(std::strlen(piece)));
        }
        // A dirty flag would mean that the index is to be built anew, and the queries below would
        // then be right even if the update in place were wrong.
        ASSERT_EQ(code().highlight_dirty, 0) << "an edit went around the index at step " << step;
        std::string now = text();
        for (int probe = 0; probe < 5; probe++) {
            int offset = now.empty() ? 0 : static_cast<int>(random() % (now.size() + 1));
            // The expected line is counted from the text itself: the number of line breaks before
            // the offset. It shares nothing with the index it is checking.
            int lines = static_cast<int>(std::count(now.begin(), now.begin() + offset, '\n'));
            ASSERT_EQ(zt_codetab_line_of(editor, &code(), offset), lines) << "step " << step << " offset " << offset;
        }
    }
}

TEST_F(CodeTabTest, SpansCoverTheVisibleLinesInTheirColours) {
    set_text("int x = 1;\r\n// nota\n\"a<b\"", 0);
    int count = zt_codetab_highlight(editor, &code());
    ASSERT_GT(count, 0);
    // The call writes the number of spans into count again and hands out the spans that the
    // highlighting just before it produced.
    const zt_code_span* spans = zt_codetab_spans(editor, &count);
    std::string lines[3];
    for (int i = 0; i < count; i++) {
        ASSERT_GE(spans[i].line, 0);
        ASSERT_LT(spans[i].line, 3);
        // Joining the spans of a line must give the line back complete, blanks included. The first
        // line ends in CR LF, and the expected text shows that the CR belongs to no span.
        lines[spans[i].line] += zt_codetab_span_text(editor, &spans[i]);
    }
    EXPECT_EQ(lines[0], "int x = 1;");
    EXPECT_EQ(lines[1], "// nota");
    EXPECT_EQ(lines[2], "\"a<b\"");
    EXPECT_STREQ(spans[0].color, "#e5c07b");  // "int"
    EXPECT_STREQ(zt_codetab_span_text(editor, &spans[count - 1]), "\"a<b\"");
    EXPECT_STREQ(spans[count - 1].color, "#98c379");

    // Only the lines on screen are highlighted, however long the file.
    std::string big;
    for (int i = 0; i < 5000; i++) big += "int v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    set_text(big, 0);
    // Highlighting starts at the first line in view. The spans carry line numbers of the file and
    // not rows of the screen, so the first one says 4000.
    code().first_line = 4000;
    count = zt_codetab_highlight(editor, &code());
    spans = zt_codetab_spans(editor, &count);
    ASSERT_GT(count, 0);
    EXPECT_EQ(spans[0].line, 4000);
    // Index 2 because the blank after "int" is a span too.
    EXPECT_STREQ(zt_codetab_span_text(editor, &spans[2]), "v4000");
    // A span further down than 40 lines would show that the work grows with the file and not with
    // the window.
    EXPECT_LE(spans[count - 1].line, 4000 + 40);
}

// Three lines a notch in a short file, in proportion in a long one (a file of
// 10,000 lines is crossed in under 100 notches); never above the first line
// nor past the last.
TEST_F(CodeTabTest, WheelStepGrowsWithTheFileAndStopsAtItsEnds) {
    int& first = code().first_line;
    struct Row {
        int lines;
        int start;
        double dy;
        int expected;
    } rows[] = {{100, 10, -1, 13}, {100, 10, 2, 4},   {100, 2, 1, 0},      {100, 10, 0.5, 10},
                {100, 10, -0.9, 10}, {100, 98, -1, 99}, {10000, 0, -1, 125}, {10000, 9990, -1, 9999},
                {10000, 500, 3, 125}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.lines) + " lines from " + std::to_string(row.start) + " by " +
                     std::to_string(row.dy));
        // One line break fewer than lines, since the text after the last break is a line as well.
        set_text(std::string(static_cast<size_t>(row.lines - 1), '\n'), 0);
        first = row.start;
        EXPECT_TRUE(zt_codetab_wheel(editor, 0, 0, 0, row.dy));
        EXPECT_EQ(first, row.expected);
    }
    // Crossing the long file notch by notch.
    set_text(std::string(9999, '\n'), 0);
    first = 0;
    int notches = 0;
    // The second condition ends the loop if the view stops moving. At 125 lines a notch, 9,999
    // lines take 80 notches.
    while (first < 9999 && notches < 1000) {
        zt_codetab_wheel(editor, 0, 0, 0, -1);
        notches++;
    }
    EXPECT_EQ(first, 9999);
    EXPECT_LT(notches, 100);
}

// Every key, typed text, paste and click that moves the caret brings its line
// into view: the caret rectangle exists after each step.
TEST_F(CodeTabTest, TheViewFollowsTheCaret) {
    std::string lines;
    for (int i = 0; i < 400; i++) lines += "linha " + std::to_string(i) + "\n";
    set_text(lines, 0);
    code().first_line = 0;
    // The result is false when the caret's line is out of view. The null pointers leave out the
    // coordinates, as only visibility matters here.
    auto caret_shown = [&] { return zt_codetab_caret_rect(editor, code().cursor, nullptr, nullptr, nullptr); };
    for (int i = 0; i < 210; i++) {
        ASSERT_TRUE(key(KEY_DOWN));
        ASSERT_TRUE(caret_shown()) << "after " << i + 1 << " presses of Down";
    }
    EXPECT_EQ(zt_codetab_line_of(editor, &code(), code().cursor), 210);
    EXPECT_GT(code().first_line, 150);
    for (int i = 0; i < 210; i++) ASSERT_TRUE(key(KEY_UP));
    EXPECT_TRUE(caret_shown());
    EXPECT_EQ(code().first_line, 0);

    // Typing a long text into a new tab: each line break keeps the caret shown.
    set_text("", 0);
    for (int i = 0; i < 300; i++) {
        ASSERT_TRUE(zt_codetab_text(editor, "x = 1;"));
        ASSERT_TRUE(key(KEY_ENTER));
    }
    EXPECT_EQ(zt_codetab_line_of(editor, &code(), code().cursor), 300);
    EXPECT_TRUE(caret_shown());

    // Ctrl+A then a paste of many lines: the caret at the paste's end shows.
    zt_gfx_set_clipboard(lines.c_str());
    code().cursor = code().anchor = 0;
    code().first_line = 0;
    ASSERT_TRUE(key(ZT_KEY_V, true));
    EXPECT_EQ(zt_codetab_line_of(editor, &code(), code().cursor), 400);
    EXPECT_TRUE(caret_shown());

    // Scrolled away, a copy leaves the view; a click moves the caret where it lands.
    code().first_line = 10;
    code().cursor = code().anchor = 0;
    ASSERT_TRUE(key(ZT_KEY_C, true));
    EXPECT_EQ(code().first_line, 10);
    zt_rect area = editor->panel_rects[ZT_PANEL_SCRIPTS];
    zt_codetab_pointer_down(editor, area.x + 80, area.y + ZT_PANEL_HEADER + ZT_CODETAB_STRIP + 3 * ZT_CODETAB_LINE + 4);
    zt_codetab_pointer_up(editor, 0, 0);
    EXPECT_EQ(zt_codetab_line_of(editor, &code(), code().cursor), 13);
    EXPECT_EQ(code().first_line, 10);
}

// Each code tab keeps the line it was scrolled to when tabs are reordered or
// one before it is closed.
TEST_F(CodeTabTest, ScrollPositionMovesWithItsTab) {
    std::string lines;
    for (int i = 0; i < 200; i++) lines += "linha " + std::to_string(i) + "\n";  // three lines a notch
    set_text(lines, 0);
    ASSERT_TRUE(zt_tab_add(editor, "outro.c", false, ZT_TAB_CODE));
    set_text(lines, 0);
    // Counted from the end because the base fixture brings tabs of its own. Both numbers hold only
    // until the tabs are moved further down.
    const int first_tab = editor->tab_count - 2;  // "teste.c"
    const int second_tab = editor->tab_count - 1;  // "outro.c"
    // The wheel acts on the current tab, so each tab is selected before it is scrolled.
    zt_tab_select(editor, first_tab);
    zt_codetab_wheel(editor, 0, 0, 0, -10);  // 30 lines down
    zt_tab_select(editor, second_tab);
    zt_codetab_wheel(editor, 0, 0, 0, -20);  // 60 lines down

    // The line shown at the top of the text, read back through the pointer mapping.
    zt_rect area = editor->panel_rects[ZT_PANEL_SCRIPTS];
    // Looks the tab up by name because moving and closing change the indexes. Selecting it and
    // asking for the position 2 px below the top of the text gives the first line shown.
    auto top_line = [&](const char* name) {
        for (int t = 0; t < editor->tab_count; t++) {
            if (std::strcmp(editor->tabs[t].name, name) == 0) zt_tab_select(editor, t);
        }
        EXPECT_STREQ(tab().name, name);
        int offset = zt_codetab_pos_from_point(editor, &code(), area.x + 60,
                                               area.y + ZT_PANEL_HEADER + ZT_CODETAB_STRIP + 2);
        return zt_codetab_line_of(editor, &code(), offset);
    };
    EXPECT_EQ(top_line("teste.c"), 30);
    EXPECT_EQ(top_line("outro.c"), 60);
    zt_tab_move(editor, second_tab, 0);
    EXPECT_STREQ(editor->tabs[0].name, "outro.c");
    EXPECT_EQ(top_line("outro.c"), 60);
    EXPECT_EQ(top_line("teste.c"), 30);
    // The tab at 0 is "outro.c" after the move. Closing it shifts the others down by one, and a
    // scroll position kept by index would now belong to the wrong tab.
    zt_tab_close(editor, 0);
    EXPECT_EQ(top_line("teste.c"), 30);
}

// The caret rectangle the edit bar and the input method use: at the byte's x
// on its line, 18 px high, and none for a line scrolled out of view.
TEST_F(CodeTabTest, CaretRectangleOfTheCodeTab) {
    std::string lines;
    for (int i = 0; i < 100; i++) lines += "l" + std::to_string(i) + " = x;\n";
    set_text(lines, 0);
    code().first_line = 10;
    zt_rect area = editor->panel_rects[ZT_PANEL_SCRIPTS];
    const float left = area.x + ZT_CODETAB_GUTTER + ZT_CODETAB_TEXT_PAD;
    const float top = area.y + ZT_PANEL_HEADER + ZT_CODETAB_STRIP;
    const int rows = static_cast<int>((area.h - ZT_PANEL_HEADER - ZT_CODETAB_STRIP) / ZT_CODETAB_LINE);
    // The blank after the number keeps a short number from matching a longer one: "l1 " is not
    // found in "l10 ".
    auto start_of = [&](int line) { return static_cast<int>(lines.find("l" + std::to_string(line) + " ")); };
    struct Row {
        int line;
        int column;
        bool shown;
    } rows_table[] = {{10, 0, true}, {10, 3, true}, {12, 5, true}, {9, 0, false}, {10 + rows - 1, 2, true},
                      {10 + rows, 0, false}};
    for (const Row& row : rows_table) {
        SCOPED_TRACE(row.line);
        int offset = start_of(row.line) + row.column;
        float x = 0, y = 0, h = 0;
        ASSERT_EQ(zt_textfield_caret_rect(editor, ZT_CARET_CODE_TAB, offset, &x, &y, &h), row.shown);
        if (!row.shown) continue;
        // The expected x is the measured width of the text before the caret on its own line, not
        // the column times a fixed width.
        EXPECT_FLOAT_EQ(x, left + zt_textfield_text_width(lines.c_str(), start_of(row.line), offset,
                                                           ZT_CODETAB_TEXT_SIZE));
        EXPECT_FLOAT_EQ(y, top + ZT_CODETAB_LINE * static_cast<float>(row.line - 10));
        EXPECT_FLOAT_EQ(h, ZT_CODETAB_LINE);
    }
    // The same request made on a block tab has to fail, although the code tab still exists and
    // still has a caret.
    zt_tab_select(editor, 0);  // a block tab: no code caret
    float x = 0, y = 0, h = 0;
    EXPECT_FALSE(zt_textfield_caret_rect(editor, ZT_CARET_CODE_TAB, 0, &x, &y, &h));
}

TEST_F(CodeTabTest, LanguageButtonCyclesAndWraps) {
    zt_rect area = editor->panel_rects[ZT_PANEL_SCRIPTS];
    float strip_y = area.y + ZT_PANEL_HEADER + 10;
    // The rows fix parts of the cycle: "c" is followed by "texto", then "markdown", and "python"
    // leads back to "c". A tab without a language steps on as if it were "c".
    struct Row {
        const char* from;
        const char* to;
    } rows[] = {{"c", "texto"}, {"", "texto"}, {"texto", "markdown"}, {"python", "c"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.from);
        std::snprintf(code().language, sizeof code().language, "%s", row.from);
        zt_codetab_pointer_down(editor, area.x + area.w - 5, strip_y);
        EXPECT_STREQ(code().language, row.to);
    }
}

TEST_F(CodeTabTest, CtrlOAsksForACodeFileNotALibrary) {
    zt_filedlg_hooks saved = *zt_filedlg_hooks_table();
    // Without an open hook the command falls back to the editor's own prompt, which the test can
    // inspect. The table is shared by the whole process, so it is copied first and put back at the
    // end.
    zt_filedlg_hooks_table()->open = nullptr;
    EXPECT_TRUE(key(KEY_O, true));
    EXPECT_EQ(editor->prompt_kind, ZT_PROMPT_OPEN_CODE);
    EXPECT_STREQ(editor->prompt_text, "arquivo.c");
    *zt_filedlg_hooks_table() = saved;
}

TEST_F(CodeTabTest, EachKeyEditsOrMovesAsUsersExpect) {
    // More key numbers for the same handler, kept local because only this table uses them.
    constexpr int ESCAPE = 1, TAB = 5, RIGHT = 8, HOME = 11, END = 12, F5 = 17, A = 64, C = 66, V = 85, X = 87;
    // The rows depend on their order: the cut row leaves "ab" on the clipboard for the paste after
    // it, and the copy row leaves "xyz" for the last one. A row added between such a pair must not
    // copy or cut.
    struct Row {
        const char* name;
        std::string before;
        int cursor, anchor;
        int key;
        bool shift, ctrl;
        bool handled;
        std::string after;
        int cursor_after, anchor_after;
    } rows[] = {
        {"tab inserts four spaces", "ab", 1, 1, TAB, false, false, true, "a    b", 5, 5},
        {"tab replaces the selection", "abc", 0, 2, TAB, false, false, true, "    c", 4, 4},
        {"right over a character", "éa", 0, 0, RIGHT, false, false, true, "éa", 2, 2},
        {"right collapses a selection", "abc", 1, 3, RIGHT, false, false, true, "abc", 3, 3},
        {"shift right extends", "abc", 1, 1, RIGHT, true, false, true, "abc", 2, 1},
        {"left collapses a selection", "abc", 3, 1, KEY_LEFT, false, false, true, "abc", 1, 1},
        {"home goes to the line's start", "ab\ncd", 4, 4, HOME, false, false, true, "ab\ncd", 3, 3},
        {"end goes to the line's end", "ab\ncd", 0, 0, END, false, false, true, "ab\ncd", 2, 2},
        {"shift end extends", "ab\ncd", 3, 3, END, true, false, true, "ab\ncd", 5, 3},
        {"shift down extends", "ab\ncd", 1, 1, KEY_DOWN, true, false, true, "ab\ncd", 4, 1},
        {"escape drops the selection", "abc", 2, 0, ESCAPE, false, false, true, "abc", 2, 2},
        {"ctrl a selects everything", "abc", 1, 1, A, false, true, true, "abc", 3, 0},
        {"ctrl with a caret key is not taken", "abc", 1, 1, KEY_LEFT, false, true, false, "abc", 1, 1},
        {"ctrl backspace is not taken", "abc", 1, 1, KEY_BACKSPACE, false, true, false, "abc", 1, 1},
        {"a key without a use is not taken", "abc", 1, 1, F5, false, false, false, "abc", 1, 1},
        {"ctrl x cuts the selection", "abc", 2, 0, X, false, true, true, "c", 0, 0},
        {"ctrl v pastes what was cut", "c", 1, 1, V, false, true, true, "cab", 3, 3},
        {"ctrl c copies and keeps the text", "xyz", 0, 3, C, false, true, true, "xyz", 0, 3},
        {"ctrl v pastes what was copied", "", 0, 0, V, false, true, true, "xyz", 3, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set_text(row.before, row.cursor);
        // The set-up leaves no selection, so the anchor is moved afterwards. It may lie on either
        // side of the caret: with the caret at 0 and the anchor at 2, Tab still replaces both
        // bytes.
        code().anchor = row.anchor;
        editor->shift = row.shift ? 1 : 0;
        // A key that is refused must change nothing, which the three checks below confirm for
        // those rows as well.
        EXPECT_EQ(key(row.key, row.ctrl), row.handled);
        EXPECT_EQ(text(), row.after);
        EXPECT_EQ(code().cursor, row.cursor_after);
        EXPECT_EQ(code().anchor, row.anchor_after);
    }
    // The flag lives in the editor and would otherwise still apply to later key presses.
    editor->shift = 0;
}

TEST_F(CodeTabTest, TheEditBarClosesOnKeysWithoutCtrlButEscape) {
    constexpr int ESCAPE = 1, F5 = 17, A = 64;
    struct Row {
        const char* name;
        int key;
        bool ctrl;
        bool stays_open;
    } rows[] = {
        {"escape", ESCAPE, false, true},
        {"ctrl a", A, true, true},
        {"ctrl with a key without a use", KEY_LEFT, true, true},
        {"a caret key", KEY_LEFT, false, false},
        {"a key without a use", F5, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set_text("abc", 1);
        // Opened anew for each row, since a row that closes it would otherwise decide the outcome
        // of the next. What the key handler returns is ignored here.
        editor->edit_bar_open = 1;
        key(row.key, row.ctrl);
        EXPECT_EQ(editor->edit_bar_open != 0, row.stays_open);
    }
}

TEST_F(CodeTabTest, CtrlSAsksWhereToSaveTheCode) {
    zt_filedlg_hooks saved = *zt_filedlg_hooks_table();
    zt_filedlg_hooks_table()->open = nullptr;
    constexpr int S = 82;
    // The tab was never loaded from a file or saved, so there is no path to offer and the prompt
    // starts with the default name.
    EXPECT_TRUE(key(S, true));
    EXPECT_EQ(editor->prompt_kind, ZT_PROMPT_SAVE_CODE);
    EXPECT_STREQ(editor->prompt_text, "arquivo.c");
    *zt_filedlg_hooks_table() = saved;
}

TEST_F(CodeTabTest, WordSelection) {
    // "é" takes bytes 5 and 6, "+" is 8 and the line break 9. Offset 4, just after "ab_1", still
    // takes that word; a sign is selected alone; and at the line break after the sign there is no
    // word to take, so the selection is empty.
    set_text("ab_1 é +\nx", 0);
    struct Row {
        int offset;
        int anchor, cursor;
    } rows[] = {{1, 0, 4}, {4, 0, 4}, {5, 5, 7}, {8, 8, 9}, {9, 9, 9}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        zt_codetab_select_word_at(&code(), row.offset);
        EXPECT_EQ(code().anchor, row.anchor);
        EXPECT_EQ(code().cursor, row.cursor);
    }
}

TEST_F(CodeTabTest, CrLfLineEndsKeepTheCaretOutOfThePair) {
    constexpr int RIGHT = 8, END = 12;
    // "alpha" ends at 5, its CR LF takes 5 and 6, "beta" runs 7..10, CR LF 11 and 12.
    const std::string crlf = "alpha\r\nbeta\r\n";
    // Offset 6, between CR and LF, is never a resting place: Right goes from 5 to 7 and Left back
    // again. Enter copies the line end of its own line, or that of the line above when its own has
    // none, and inserts LF when there is neither. Removing the "X" of "a\rX\n" would leave the
    // caret at 2, inside the new pair, so it goes back to 1.
    struct Row {
        const char* name;
        std::string before;
        int cursor;
        int key;  // 0: type "Z"
        bool shift;
        std::string after;
        int cursor_after, anchor_after;
    } rows[] = {
        {"end stops before the CR", crlf, 0, END, false, crlf, 5, 5},
        {"typing at the end goes before the CR", crlf, 5, 0, false, "alphaZ\r\nbeta\r\n", 6, 6},
        {"right steps over the pair", crlf, 5, RIGHT, false, crlf, 7, 7},
        {"left steps back over the pair", crlf, 7, KEY_LEFT, false, crlf, 5, 5},
        {"shift right selects the pair whole", crlf, 5, RIGHT, true, crlf, 7, 5},
        {"down keeps the column within the line", crlf, 5, KEY_DOWN, false, crlf, 11, 11},
        {"up keeps the column within the line", crlf, 11, KEY_UP, false, crlf, 4, 4},
        {"backspace removes the pair whole", crlf, 7, KEY_BACKSPACE, false, "alphabeta\r\n", 5, 5},
        {"delete removes the pair whole", crlf, 5, KEY_DELETE, false, "alphabeta\r\n", 5, 5},
        {"enter keeps the line's CR LF", crlf, 5, KEY_ENTER, false, "alpha\r\n\r\nbeta\r\n", 7, 7},
        {"enter on an LF line inserts LF", "ab\ncd", 2, KEY_ENTER, false, "ab\n\ncd", 3, 3},
        {"enter on the last line takes the CR LF above", "a\r\nb", 4, KEY_ENTER, false, "a\r\nb\r\n", 6, 6},
        {"enter after the file's last CR LF keeps it", crlf, 13, KEY_ENTER, false, crlf + "\r\n", 15, 15},
        {"enter on the last line below an LF inserts LF", "a\r\nb\nc", 6, KEY_ENTER, false, "a\r\nb\nc\n", 7, 7},
        {"enter in a one-line text inserts LF", "ab", 2, KEY_ENTER, false, "ab\n", 3, 3},
        {"a deletion that joins CR and LF", "a\rX\n", 3, KEY_BACKSPACE, false, "a\r\n", 1, 1},
        {"a lone CR is a character", "a\rb", 1, RIGHT, false, "a\rb", 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set_text(row.before, row.cursor);
        editor->shift = row.shift ? 1 : 0;
        if (row.key == 0) EXPECT_TRUE(zt_codetab_text(editor, "Z"));
        else EXPECT_TRUE(key(row.key));
        EXPECT_EQ(text(), row.after);
        EXPECT_EQ(code().cursor, row.cursor_after);
        EXPECT_EQ(code().anchor, row.anchor_after);
    }
    editor->shift = 0;

    // Pasted bytes that end in CR before an LF leave the caret before the new pair.
    set_text("ab\n", 2);
    // Two bytes inserted at 2 would put the caret at 4, between the pasted CR and the LF already
    // there. It moves back to 3 instead.
    zt_codetab_insert(&code(), "x\r", 2);
    EXPECT_EQ(text(), "abx\r\n");
    EXPECT_EQ(code().cursor, 3);

    // A press right of a line's text lands before the CR; a double click
    // there, or on the LF, selects the word before it and never the pair.
    set_text(crlf, 0);
    const zt_rect area = editor->panel_rects[ZT_PANEL_SCRIPTS];
    float line_y = area.y + ZT_PANEL_HEADER + ZT_CODETAB_STRIP + ZT_CODETAB_LINE / 2;
    // A point far right of the text maps to the end of the line's text, byte 5, and not to the LF
    // at 6.
    EXPECT_EQ(zt_codetab_pos_from_point(editor, &code(), area.x + area.w - 4, line_y), 5);
    for (int offset : {5, 6}) {
        SCOPED_TRACE(offset);
        zt_codetab_select_word_at(&code(), offset);
        EXPECT_EQ(code().anchor, 0);
        EXPECT_EQ(code().cursor, 5);
    }
    set_text("a,\r\nb", 0);
    // Byte 2 is the CR, and the comma before it is not part of a word, so the selection is empty
    // and stays in front of the pair.
    zt_codetab_select_word_at(&code(), 2);
    EXPECT_EQ(code().anchor, 2);
    EXPECT_EQ(code().cursor, 2);
}

TEST_F(CodeTabTest, SavingToANewNameMakesItTheTabsFile) {
    zt_filedlg_hooks saved = *zt_filedlg_hooks_table();
    zt_filedlg_hooks_table()->open = nullptr;
    // A writable array, because mkdtemp replaces the six X's in place with the name it chose.
    char folder[] = "/tmp/zt-codetab-save-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string source = std::string(folder) + "/fonte.c";
    const std::string copy = std::string(folder) + "/copia.py";
    FILE* file = std::fopen(source.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("original\r\n", file);
    std::fclose(file);

    zt_project_path_action(editor, ZT_PROMPT_OPEN_CODE, source.c_str());
    ASSERT_STREQ(code().path, source.c_str());
    // Byte 8 is the end of "original", before its CR, so the typed mark goes in front of the line
    // end and the CR LF reaches the saved file intact.
    code().cursor = code().anchor = 8;
    zt_codetab_text(editor, "!");
    zt_project_path_action(editor, ZT_PROMPT_SAVE_CODE, copy.c_str());
    EXPECT_STREQ(code().path, copy.c_str());
    EXPECT_STREQ(tab().name, "copia.py");
    EXPECT_STREQ(code().language, "c");  // the language stays as the user had it

    // The next Ctrl+S offers the new file, and writing it leaves the source alone.
    constexpr int S = 82;
    EXPECT_TRUE(key(S, true));
    EXPECT_STREQ(editor->prompt_text, copy.c_str());
    zt_codetab_text(editor, "?");
    // The path passed here is the editor's own prompt buffer, so the action must not change that
    // buffer before it has finished with the path.
    zt_project_path_action(editor, ZT_PROMPT_SAVE_CODE, editor->prompt_text);
    // Reads the bytes in binary mode so that CR LF can be compared. A file that cannot be opened
    // reads as empty, which fails the comparisons below.
    auto read = [](const std::string& path) {
        std::string bytes;
        FILE* in = std::fopen(path.c_str(), "rb");
        for (int c; in != nullptr && (c = std::fgetc(in)) != EOF;) bytes += static_cast<char>(c);
        if (in != nullptr) std::fclose(in);
        return bytes;
    };
    EXPECT_EQ(read(source), "original\r\n");
    EXPECT_EQ(read(copy), "original!?\r\n");

    // A file whose path is longer than the tab keeps opens, but the tab holds
    // no cut path: the next Ctrl+S offers the default name, never a path that
    // names another file.
    const std::string deep = std::string(folder) + "/" + std::string(120, 'a');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    const std::string far = deep + "/" + std::string(120, 'b') + ".c";
    // The size does not count the terminator, so a path as long as the field already does not fit.
    // The check makes sure that this case is really reached if the field ever grows.
    ASSERT_GE(far.size(), sizeof code().path);
    file = std::fopen(far.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("longe\n", file);
    std::fclose(file);
    zt_project_path_action(editor, ZT_PROMPT_OPEN_CODE, far.c_str());
    EXPECT_EQ(text(), "longe\n");
    EXPECT_STREQ(code().path, "");
    EXPECT_TRUE(key(S, true));
    EXPECT_STREQ(editor->prompt_text, "arquivo.c");
    *zt_filedlg_hooks_table() = saved;
    // Removes the folder with both saved files and the deep folder inside it. The quotes keep the
    // name one argument for the shell.
    EXPECT_EQ(std::system(("rm -rf '" + std::string(folder) + "'").c_str()), 0);
}

TEST_F(CodeTabTest, LoadRefusesFilesAbove16MiB) {
    // Known text in the tab beforehand, to show that a refused load leaves the old content in
    // place and not an empty or half-filled buffer.
    set_text("antes", 0);
    char name[] = "/tmp/zt-codetab-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // Stretches the empty file to one byte above the limit without writing data, which is enough
    // to reach the size check.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(ZT_CODETAB_MAX_FILE) + 1), 0);
    close(fd);
    char error[160];
    EXPECT_FALSE(zt_codetab_load_file(&code(), name, error, sizeof error));
    EXPECT_NE(std::string(error).find("16 MiB"), std::string::npos) << error;
    EXPECT_EQ(text(), "antes");
    unlink(name);
    // A directory exists and has a size, but it is not a file that can be read as text. It is
    // refused in the same way, and the text is kept again.
    EXPECT_FALSE(zt_codetab_load_file(&code(), "/tmp", error, sizeof error));
    EXPECT_EQ(text(), "antes");
}

}  // namespace
