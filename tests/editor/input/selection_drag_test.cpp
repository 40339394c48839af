// Selecting text by dragging: the pointer dragged across the active text field
// through the per-frame update, the edit bar's two handles of a code tab's
// selection, and what a press away from a selection does to the bar.
#include <string>

#include "pointer_fixture.h"
#include "zt_codetab.h"
#include "zt_tabs.h"
#include "zt_textfield.h"

namespace pointertest {
namespace {

constexpr float FIELD_X = 300;
constexpr float FIELD_Y = 400;
constexpr float BYTE = 6;  // every byte is 6 px wide at size 12

class SelectionDrag : public Pointer {
protected:
    // The owner of the field draws it: bound in this frame, drawn by the last drawing.
    void show_field() {
        zt_textfield_bind(editor, text);
        editor->field.capacity = sizeof text;
        editor->field.x = FIELD_X;
        editor->field.y = FIELD_Y;
        editor->field.line_height = 16;
        editor->field.font_size = 12;
        editor->field.on_canvas = 0;
        editor->field.drawn_frame = editor->draw_counter;
    }
    // A point a third of the way into byte `offset` of the field's line.
    static float at_byte(int offset) { return FIELD_X + BYTE * static_cast<float>(offset) + BYTE / 3; }

    char text[32] = "abc def ghi";
};

TEST_F(SelectionDrag, DraggingAcrossAFieldSelectsAndTypingReplacesTheSelection) {
    show_field();
    press(at_byte(2), FIELD_Y);
    EXPECT_EQ(editor->field.anchor, 2);
    EXPECT_EQ(editor->field.cursor, 2);
    struct Step {
        int to;  // byte under the pointer
        int cursor;
    } steps[] = {{5, 5}, {9, 9}, {0, 0}, {30, 11}, {9, 9}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.to);
        show_field();
        move(step.to == 30 ? FIELD_X + 300 : at_byte(step.to), FIELD_Y + 3);
        EXPECT_EQ(editor->field.anchor, 2) << "the press point stays put";
        EXPECT_EQ(editor->field.cursor, step.cursor);
    }
    show_field();
    release(at_byte(9), FIELD_Y);
    EXPECT_FALSE(zt_textfield_selection_drag_active(editor));
    show_field();
    move(at_byte(1), FIELD_Y);
    EXPECT_EQ(editor->field.cursor, 9) << "after the release the pointer no longer selects";

    editor->editing_block = -1;
    zt_textfield_insert(editor, text, sizeof text, "X", false);
    EXPECT_STREQ(text, "abXhi");
    EXPECT_EQ(editor->field.cursor, 3);
    EXPECT_EQ(editor->field.anchor, 3);
}

TEST_F(SelectionDrag, AFieldThatIsNoLongerShownEndsTheDrag) {
    show_field();
    press(at_byte(1), FIELD_Y);
    ASSERT_TRUE(zt_textfield_selection_drag_active(editor));
    show_field();
    move(at_byte(4), FIELD_Y);  // drawn since the last frame: followed
    EXPECT_EQ(editor->field.cursor, 4);
    move(at_byte(6), FIELD_Y);  // its owner did not draw it again
    EXPECT_FALSE(zt_textfield_selection_drag_active(editor));
    EXPECT_EQ(editor->field.cursor, 4);
}

TEST_F(SelectionDrag, AWordJustSelectedStaysUntilThePointerMoves) {
    show_field();
    editor->pointer_x = at_byte(5);
    editor->pointer_y = FIELD_Y;
    zt_textfield_select_word(editor, at_byte(5), FIELD_Y);
    zt_textfield_start_selection_drag(editor, 1);
    zt_textfield_selection_follow(editor, at_byte(5), FIELD_Y);
    EXPECT_EQ(editor->field.anchor, 4);
    EXPECT_EQ(editor->field.cursor, 7);
    zt_textfield_selection_follow(editor, at_byte(10), FIELD_Y);
    EXPECT_EQ(editor->field.anchor, 4);
    EXPECT_EQ(editor->field.cursor, 10);
    zt_textfield_end_selection_drag(editor);
}

class CodeSelection : public SelectionDrag {
protected:
    void SetUp() override {
        SelectionDrag::SetUp();
        ASSERT_TRUE(zt_tab_add(editor, "t.c", false, ZT_TAB_CODE));
        ASSERT_EQ(tab().kind, ZT_TAB_CODE);
        const char* body = "alpha beta gamma\nsecond line\n";
        zt_codetab_insert(&code(), body, static_cast<int>(std::strlen(body)));
        code().anchor = 6;
        code().cursor = 10;  // "beta"
        open_bar();
    }
    zt_code_tab& code() { return tab().code; }
    // The edit bar over the code tab, its handles where the drawing puts them.
    void open_bar() {
        editor->edit_bar_open = 1;
        editor->edit_bar_drawn = 1;
        editor->edit_bar_kind = 2;
        int from = std::min(code().cursor, code().anchor);
        int to = std::max(code().cursor, code().anchor);
        float sx = 0, sy = 0, sh = 0, ex = 0, ey = 0, eh = 0;
        ASSERT_TRUE(zt_textfield_caret_rect(editor, ZT_CARET_CODE_TAB, from, &sx, &sy, &sh));
        ASSERT_TRUE(zt_textfield_caret_rect(editor, ZT_CARET_CODE_TAB, to, &ex, &ey, &eh));
        editor->edit_handle_x[0] = sx - 9;
        editor->edit_handle_y[0] = sy + sh + 9;
        editor->edit_handle_x[1] = ex + 9;
        editor->edit_handle_y[1] = ey + eh + 9;
        editor->edit_bar_x = 400;
        editor->edit_bar_y = 60;
        editor->edit_bar_w = 300;
    }
    // The window point of byte `offset` of the code text, a third into it.
    float code_x(int offset, int line_start = 0) {
        const zt_rect& area = editor->panel_rects[ZT_PANEL_SCRIPTS];
        float left = area.x + ZT_CODETAB_GUTTER + ZT_CODETAB_TEXT_PAD;
        float byte = zt_textfield_text_width("a", 0, 1, ZT_CODETAB_TEXT_SIZE);
        return left + byte * static_cast<float>(offset - line_start) + byte / 3;
    }
    float code_y(int line) {
        const zt_rect& area = editor->panel_rects[ZT_PANEL_SCRIPTS];
        return area.y + ZT_PANEL_HEADER + ZT_CODETAB_STRIP + ZT_CODETAB_LINE * (static_cast<float>(line) + 0.5f);
    }
};

TEST_F(CodeSelection, EachHandleDragsItsOwnEndOfTheSelection) {
    // The end handle, pressed a little off its centre, then slid to the end of "gamma".
    float hx = editor->edit_handle_x[1] + 3;
    float hy = editor->edit_handle_y[1] - 2;
    ASSERT_EQ(zt_textfield_selection_press(editor, hx, hy, 22), ZT_SELECTION_HANDLE);
    EXPECT_TRUE(zt_textfield_selection_drag_active(editor));
    // The handle hangs below the text: the same offset from the pointer keeps it there.
    float dx = hx - code_x(10);
    float dy = hy - code_y(0);
    zt_textfield_selection_follow(editor, code_x(16) + dx, code_y(0) + dy);
    EXPECT_EQ(code().anchor, 6);
    EXPECT_EQ(code().cursor, 16);
    zt_textfield_selection_follow(editor, code_x(20, 17) + dx, code_y(1) + dy);
    EXPECT_EQ(code().cursor, 20) << "into the second line";
    zt_textfield_end_selection_drag(editor);
    EXPECT_FALSE(zt_textfield_selection_drag_active(editor));

    // The start handle turns the selection so that its end moves.
    code().cursor = 16;
    code().anchor = 6;
    open_bar();
    hx = editor->edit_handle_x[0] - 4;
    hy = editor->edit_handle_y[0] + 5;
    ASSERT_EQ(zt_textfield_selection_press(editor, hx, hy, 22), ZT_SELECTION_HANDLE);
    EXPECT_EQ(code().cursor, 6);
    EXPECT_EQ(code().anchor, 16);
    dx = hx - code_x(6);
    dy = hy - code_y(0);
    zt_textfield_selection_follow(editor, code_x(0) + dx, code_y(0) + dy);
    EXPECT_EQ(code().cursor, 0);
    EXPECT_EQ(code().anchor, 16);
    zt_textfield_end_selection_drag(editor);
}

TEST_F(CodeSelection, APressAwayFromTheSelectionClosesTheBarButNotOnTheBar) {
    struct Row {
        const char* where;
        float x, y;
        int answer;
        bool open_after;
    } rows[] = {
        {"on the bar", 450, 70, ZT_SELECTION_NONE, true},
        {"in the code area, clear of the handles", code_x(2), code_y(6), ZT_SELECTION_INSIDE, true},
        {"in the palette", 50, 300, ZT_SELECTION_NONE, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.where);
        open_bar();
        EXPECT_EQ(zt_textfield_selection_press(editor, row.x, row.y, 22), row.answer);
        EXPECT_EQ(editor->edit_bar_open != 0, row.open_after);
        EXPECT_FALSE(zt_textfield_selection_drag_active(editor));
    }
    editor->edit_bar_open = 0;
    EXPECT_EQ(zt_textfield_selection_press(editor, editor->edit_handle_x[1], editor->edit_handle_y[1], 22),
              ZT_SELECTION_NONE)
        << "no handles without the bar";
}

}  // namespace
}  // namespace pointertest
