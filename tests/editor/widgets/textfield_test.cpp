// Text fields: a table of edits on UTF-8 text (insertion, deletion, caret
// moves, selections, clipboard), binding across frames, word selection,
// pointer positions and the caret rectangle.
#include <string>

#include "frame_fixture.h"
#include "zt_textfield.h"

namespace {

// Runs the text field's edit, bind and measuring functions on a 64-byte buffer, without drawing a
// field. A test calls load() to set text, caret and anchor, sets the modifiers, frame counter or
// geometry it needs on the shared editor, calls one function and reads back the buffer and
// editor->field. Caret and anchor are byte offsets, so "é" counts two.
class TextField : public FrameState {
protected:
    void SetUp() override {
        FrameState::SetUp();
        // ACaretSurvivesOneFrameWithoutBinding counts on from this value to tell neighbouring
        // frames from a longer gap.
        editor->frame_counter = 10;
    }
    // Binds a fresh buffer holding text with the given caret and anchor.
    void load(const std::string& text, int cursor, int anchor) {
        // memcpy below copies no terminator; the cleared bytes provide it. The text must therefore
        // stay within 63 bytes.
        std::memset(buffer, 0, sizeof buffer);
        std::memcpy(buffer, text.data(), text.size());
        // The buffer's address is the same in each row of a table, so without this reset the
        // binding could carry on with the previous row's state.
        editor->field = zt_text_field{};
        zt_textfield_bind(editor, buffer);
        // Set after binding, because a fresh binding moves the caret to the end of the text.
        editor->field.cursor = cursor;
        editor->field.anchor = anchor;
    }
    char buffer[64] = {};
};

// One edit: an insertion (text) or a key, with the modifiers held.
struct Edit {
    const char* name;
    std::string before;
    // Byte offsets. Equal values mean no selection, and the caret may lie on either side of the
    // anchor.
    int cursor, anchor;
    // Counts the terminator: a capacity of 4 holds three bytes of text.
    int capacity;
    bool multi_line;
    // Decides which function the row exercises; when it is set, key is ignored.
    const char* insert;  // NULL for a key
    int key;
    bool shift, ctrl;
    std::string after;
    int cursor_after, anchor_after;
};

// Codes as zt_textfield_key takes them. Other tests here pass further keys as plain numbers with
// the key named beside them.
constexpr int BACKSPACE = 3, DELETE = 4, LEFT = 7, RIGHT = 8, HOME = 11, END = 12, KEY_A = 64;

TEST_F(TextField, EditsKeepTextValidAndWithinCapacity) {
    // The cut rows work in bytes. With capacity 5 and "x" already in, three bytes are free; "ab"
    // takes two and the one left cannot hold the three bytes of "€", so the result is "xab" with
    // the caret at 3. Capacity 6 leaves room for two of its bytes, and the result is the same.
    const Edit edits[] = {
        {"three letters, room for one", "ab", 2, 2, 4, false, "abc", 0, false, false, "aba", 3, 3},
        {"full field", "abc", 3, 3, 4, false, "x", 0, false, false, "abc", 3, 3},
        {"cut inside a 3-byte character", "x", 1, 1, 5, false, "ab\xE2\x82\xAC", 0, false, false, "xab", 3, 3},
        {"cut after two of its bytes", "x", 1, 1, 6, false, "ab\xE2\x82\xAC", 0, false, false, "xab", 3, 3},
        {"a lone lead byte", "", 0, 0, 16, false, "\xC3", 0, false, false, "", 0, 0},
        {"CR LF single line", "", 0, 0, 16, false, "a\r\nb", 0, false, false, "a b", 3, 3},
        {"CR LF multi-line", "", 0, 0, 16, true, "a\r\nb", 0, false, false, "a\nb", 3, 3},
        {"tab single line", "", 0, 0, 16, false, "a\tb", 0, false, false, "a b", 3, 3},
        {"insert in the middle", "ad", 1, 1, 16, false, "bc", 0, false, false, "abcd", 3, 3},
        {"replace the selection", "hello", 1, 4, 16, false, "ipp", 0, false, false, "hippo", 4, 4},
        {"backspace a 2-byte character", "aé", 3, 3, 16, false, nullptr, BACKSPACE, false, false, "a", 1, 1},
        {"backspace at the start", "ab", 0, 0, 16, false, nullptr, BACKSPACE, false, false, "ab", 0, 0},
        {"backspace a selection", "abcd", 3, 1, 16, false, nullptr, BACKSPACE, false, false, "ad", 1, 1},
        {"delete a 3-byte character", "\xE2\x82\xAC" "a", 0, 0, 16, false, nullptr, DELETE, false, false, "a", 0, 0},
        {"delete at the end", "ab", 2, 2, 16, false, nullptr, DELETE, false, false, "ab", 2, 2},
        {"left over a character", "aé", 3, 3, 16, false, nullptr, LEFT, false, false, "aé", 1, 1},
        {"left collapses a selection", "abc", 3, 1, 16, false, nullptr, LEFT, false, false, "abc", 1, 1},
        {"right collapses a selection", "abc", 1, 3, 16, false, nullptr, RIGHT, false, false, "abc", 3, 3},
        {"shift left extends", "abc", 3, 3, 16, false, nullptr, LEFT, true, false, "abc", 2, 3},
        {"shift right over é", "éa", 0, 0, 16, false, nullptr, RIGHT, true, false, "éa", 2, 0},
        {"right at the end", "ab", 2, 2, 16, false, nullptr, RIGHT, false, false, "ab", 2, 2},
        {"home", "a\nbc", 4, 4, 16, true, nullptr, HOME, false, false, "a\nbc", 0, 0},
        {"shift end", "abc", 1, 1, 16, false, nullptr, END, true, false, "abc", 3, 1},
        {"select all", "abc", 1, 1, 16, false, nullptr, KEY_A, false, true, "abc", 3, 0},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        load(e.before, e.cursor, e.anchor);
        // Set for each row, because load() leaves the modifiers as they were.
        editor->shift = e.shift;
        editor->ctrl = e.ctrl;
        // A key must report itself handled even when it changes nothing, as with backspace at the
        // start or delete at the end.
        if (e.insert != nullptr) zt_textfield_insert(editor, buffer, e.capacity, e.insert, e.multi_line);
        else EXPECT_TRUE(zt_textfield_key(editor, buffer, e.capacity, e.key, e.multi_line));
        // The real buffer is larger than the capacities passed in, so writing past a row's
        // capacity shows up here as a longer text.
        EXPECT_EQ(std::string(buffer), e.after);
        EXPECT_EQ(editor->field.cursor, e.cursor_after);
        EXPECT_EQ(editor->field.anchor, e.anchor_after);
    }
    editor->shift = editor->ctrl = 0;
}

// A false result tells the caller that the field did not use the key, so it may act on it.
TEST_F(TextField, OtherKeysAreLeftToTheCaller) {
    load("abc", 1, 1);
    EXPECT_FALSE(zt_textfield_key(editor, buffer, 16, 2, false));  // Enter
    EXPECT_FALSE(zt_textfield_key(editor, buffer, 16, 9, false));  // Up
    // Backspace is an edit when pressed alone, but with Ctrl held the field must let it pass.
    editor->ctrl = 1;
    EXPECT_FALSE(zt_textfield_key(editor, buffer, 16, BACKSPACE, false));
    editor->ctrl = 0;
    // Checked once, after the three calls: none of them may have touched the text.
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(TextField, OneInsertionTakesAtMost1024Bytes) {
    // Static storage starts zeroed, so the buffer begins as an empty string. Its 4096 bytes would
    // hold all 3000, so the stop at 1024 comes from the limit on one insertion and not from the
    // capacity.
    static char big[4096];
    std::string text(3000, 'x');
    editor->field = zt_text_field{};
    zt_textfield_insert(editor, big, sizeof big, text.c_str(), false);
    EXPECT_EQ(std::strlen(big), 1024u);
    EXPECT_EQ(editor->field.cursor, 1024);
}

TEST_F(TextField, TextThatDoesNotFitIsSaid) {
    static char big[4096];
    const std::string full(63, 'a');
    const char* field_full = "Este campo guarda até 63 bytes; o resto não entrou";
    struct Row {
        const char* name;
        char* target;
        int capacity;
        std::string before;
        std::string insert;
        // In the paste row 60 bytes are present and 63 fit, so "xyz" enters and "w" is lost, which
        // must be reported. In the CR row "c" fills the last free byte, and the two CRs do not
        // count as lost text because a single-line field drops them.
        size_t length_after;
        const char* status;  // "" when nothing is said
    } rows[] = {
        {"a key on a full field", buffer, 64, full, "x", 63, field_full},
        {"a paste cut at the limit", buffer, 64, std::string(60, 'a'), "xyzw", 63, field_full},
        {"the last byte that fits", buffer, 64, std::string(62, 'a'), "x", 63, ""},
        {"CR bytes that are dropped anyway", buffer, 4, "ab", "c\r\r", 3, ""},
        {"more than one insertion takes", big, sizeof big, "", std::string(3000, 'x'), 1024,
         "Entram até 1024 bytes de cada vez; o resto não entrou"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::memset(row.target, 0, static_cast<size_t>(row.capacity));
        std::memcpy(row.target, row.before.data(), row.before.size());
        // The zeroed field leaves the caret at 0, so new text goes in before the old. The rows
        // therefore compare the length and not the content.
        editor->field = zt_text_field{};
        // Emptied so that a message from the previous row cannot pass for one from this row.
        editor->status[0] = '\0';
        zt_textfield_insert(editor, row.target, row.capacity, row.insert.c_str(), false);
        EXPECT_EQ(std::strlen(row.target), row.length_after);
        EXPECT_STREQ(editor->status, row.status);
        // status_ok is not reset between rows, so it means something just for the rows that expect
        // a message.
        if (row.status[0] != '\0') {
            EXPECT_EQ(editor->status_ok, 0);
        }
    }
}

TEST_F(TextField, CutCopyAndPasteGoThroughTheClipboard) {
    // "olá" is four bytes because "á" takes two, so offsets 0 to 4 select the whole word.
    load("olá mundo", 0, 4);
    // Binding is given no capacity, so the field's own value is filled in by hand.
    editor->field.capacity = sizeof buffer;
    editor->ctrl = 1;
    EXPECT_TRUE(zt_textfield_key(editor, buffer, sizeof buffer, 87, false));  // Ctrl+X
    EXPECT_STREQ(buffer, " mundo");
    // The returned string belongs to the caller and has to be released with free.
    char* clip = zt_gfx_get_clipboard();
    EXPECT_STREQ(clip, "olá");
    std::free(clip);
    // The cut left " mundo", six bytes, so this puts the caret at the end with nothing selected
    // and the paste appends.
    editor->field.cursor = editor->field.anchor = 6;
    EXPECT_TRUE(zt_textfield_key(editor, buffer, sizeof buffer, 85, false));  // Ctrl+V
    EXPECT_STREQ(buffer, " mundoolá");
    // Selects the first six bytes with the anchor before the caret, leaving the pasted word out of
    // the copy.
    editor->field.anchor = 0;
    editor->field.cursor = 6;
    EXPECT_TRUE(zt_textfield_key(editor, buffer, sizeof buffer, 66, false));  // Ctrl+C
    clip = zt_gfx_get_clipboard();
    EXPECT_STREQ(clip, " mundo");
    std::free(clip);
    EXPECT_STREQ(buffer, " mundoolá");
    editor->ctrl = 0;
}

TEST_F(TextField, ACaretSurvivesOneFrameWithoutBinding) {
    load("abcdef", 2, 2);
    // load() bound the field in frame 10, so this binding comes in frame 11 and keeps the caret at
    // 2. The next comes in frame 13, a gap of two, and counts as a new field with the caret at the
    // end.
    editor->frame_counter++;
    zt_textfield_bind(editor, buffer);
    EXPECT_EQ(editor->field.cursor, 2);
    editor->frame_counter += 2;  // two frames without the field drawn
    zt_textfield_bind(editor, buffer);
    EXPECT_EQ(editor->field.cursor, 6);
    char other[8] = "xy";
    // The frame has not changed here; a different buffer address is enough to start afresh, with
    // the caret after "xy".
    zt_textfield_bind(editor, other);
    EXPECT_EQ(editor->field.buffer, other);
    EXPECT_EQ(editor->field.cursor, 2);
}

TEST_F(TextField, WordSelectionTakesTheRunAroundAnOffset) {
    struct Row {
        int offset;
        int from, to;
    };
    const std::string text = "foo_bar1 baz, ação";
    // An offset just past a word still takes that word: 8 is the blank after "foo_bar1" and 12 the
    // comma after "baz". At 13 the blank follows a comma, so it selects itself. Offset 16 is the
    // second byte of "ç", and the selection still covers the whole of "ação", bytes 14 to 20.
    const Row rows[] = {{0, 0, 8}, {4, 0, 8}, {8, 0, 8}, {9, 9, 12}, {12, 9, 12}, {13, 13, 14}, {16, 14, 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        load(text, 0, 0);
        zt_textfield_select_word_at(editor, row.offset);
        EXPECT_EQ(editor->field.anchor, row.from);
        EXPECT_EQ(editor->field.cursor, row.to);
    }
    load("a  b", 0, 0);
    zt_textfield_select_word_at(editor, 2);  // a blank between blanks selects itself
    EXPECT_EQ(editor->field.anchor, 2);
    EXPECT_EQ(editor->field.cursor, 3);
}

// Fields measured at size 20: 10 px per byte.
TEST_F(TextField, PointsMapToOffsetsAndMissOutsideTheField) {
    load("abcd\nxy", 0, 0);
    zt_text_field& field = editor->field;
    // Filled in by hand, since no drawing has placed the field. y is the vertical centre of the
    // first line, so the second line is centred at 70.
    field.x = 100;
    field.y = 50;
    field.line_height = 20;
    field.font_size = 20;
    struct Row {
        float x, y;
        bool hit_test;
        bool hit;
        int offset;
    };
    // The offset goes to the nearest gap between characters: 104 gives 0 and 106 gives 1. A hit
    // test allows a margin of 12 on the left, 16 past the widest line's end at 140, and 14 above
    // the first and below the last line's centre. That is why (150, 70) still hits, although "xy"
    // ends at 120. Without the hit test a point outside takes the nearest offset.
    const Row rows[] = {
        {100, 50, true, true, 0},   {104, 50, true, true, 0},   {106, 50, true, true, 1},
        {139, 50, true, true, 4},   {156, 50, true, true, 4},   {157, 50, true, false, 0},
        {157, 50, false, true, 4},  {111, 70, true, true, 6},   {150, 70, true, true, 7},
        {100, 36, true, true, 0},   {100, 35.9f, true, false, 0},
        {100, 84, true, true, 5},   {100, 85, true, false, 0},  {87, 50, true, false, 0},
        {88, 50, true, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << "," << row.y << (row.hit_test ? " hit test" : ""));
        int offset = -1;
        EXPECT_EQ(zt_textfield_pos_from_point(editor, row.hit_test, row.x, row.y, &offset), row.hit);
        // On a miss the row's offset is a filler, and what the call leaves in the variable is not
        // checked.
        if (row.hit) {
            EXPECT_EQ(offset, row.offset);
        }
    }
}

TEST_F(TextField, TheCaretRectFollowsLinesAndTheCanvasZoom) {
    load("ab\ncd", 0, 0);
    zt_text_field& field = editor->field;
    field.x = 100;
    field.y = 50;
    field.line_height = 20;
    field.font_size = 20;
    float x = 0;
    float y = 0;
    float h = 0;
    // Offset 4 lies after "c" on the second line: x is 100 + 10, and y is that line's centre, 70,
    // less half the line height.
    ASSERT_TRUE(zt_textfield_caret_rect(editor, ZT_CARET_FIELD, 4, &x, &y, &h));
    EXPECT_FLOAT_EQ(x, 110);
    EXPECT_FLOAT_EQ(y, 60);
    EXPECT_FLOAT_EQ(h, 20);
    // On the canvas at zoom 2 about the script area's origin (318, 96).
    editor->tabs[0].zoom = 2;
    // Makes the field's geometry count as canvas coordinates, which are scaled about the origin
    // before they are returned.
    field.on_canvas = 1;
    ASSERT_TRUE(zt_textfield_caret_rect(editor, ZT_CARET_FIELD, 4, &x, &y, &h));
    EXPECT_FLOAT_EQ(x, 318 + 2 * (110 - 318));
    EXPECT_FLOAT_EQ(y, 96 + 2 * (60 - 96));
    EXPECT_FLOAT_EQ(h, 40);
    int offset = -1;
    // The way back from screen to canvas. The extra screen pixel is half a canvas pixel, which
    // puts the point at 60.5, just nearer the second line's centre at 70 than the first's at 50.
    ASSERT_TRUE(zt_textfield_pos_from_point(editor, true, 318 + 2 * (111 - 318), 96 + 2 * (60 - 96) + 1, &offset));
    EXPECT_EQ(offset, 4);
}

TEST_F(TextField, WidthsAreMeasuredOnAtMost1023Bytes) {
    std::string text(2000, 'a');
    // Size 2 makes a byte one pixel wide, so the width reads as the number of bytes measured. An
    // empty range and one whose end comes before its start both measure 0.
    EXPECT_FLOAT_EQ(zt_textfield_text_width(text.c_str(), 0, 2000, 2), 1023);
    EXPECT_FLOAT_EQ(zt_textfield_text_width(text.c_str(), 5, 5, 2), 0);
    EXPECT_FLOAT_EQ(zt_textfield_text_width(text.c_str(), 9, 5, 2), 0);
}

}  // namespace
