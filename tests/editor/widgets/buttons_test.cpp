// Buttons, window chips, overlay headers and the marks of the active text
// field, checked on the draw list they fill.
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "zt_buttons.h"
#include "zt_textfield.h"

namespace {

// Gives the tests one draw list each, on top of the frame set up by FrameState. A test draws a
// widget into the list, then reads back the commands by kind and compares their geometry and
// colours.
class Buttons : public FrameState {
protected:
    void SetUp() override {
        FrameState::SetUp();
        list = zt_draw_list_acquire();
        ASSERT_NE(list, nullptr);
    }
    // The list goes back before the base class takes the frame down, the reverse of the order in
    // SetUp.
    void TearDown() override {
        zt_draw_list_release(list);
        FrameState::TearDown();
    }
    // Keeps drawing order, so index 0 is the lowest layer of its kind and back() the last one
    // drawn. The pointers lead into the list itself: ask again after each new draw.
    std::vector<const zt_draw_command*> of_kind(int kind) const {
        std::vector<const zt_draw_command*> out;
        for (int i = 0; i < list->count; i++) {
            if (list->commands[i].kind == kind) out.push_back(&list->commands[i]);
        }
        return out;
    }
    zt_draw_list* list = nullptr;
};

constexpr zt_widget_color BLUE = {0.298f, 0.592f, 1.0f, 1};

TEST_F(Buttons, StylesDrawTheirBackgroundsAndContentColours) {
    struct Row {
        int style;
        int backgrounds;
        zt_widget_color label;
    };
    // The tonal label is the accent with each channel times 0.8, so its blue is 1.0 x 0.8 = 0.8.
    const Row rows[] = {
        {ZT_BUTTON_FILLED, 1, {1, 1, 1, 1}},
        {ZT_BUTTON_TONAL, 1, {0.298f * 0.8f, 0.592f * 0.8f, 0.8f, 1}},
        {ZT_BUTTON_OUTLINED, 2, BLUE},
        {ZT_BUTTON_TEXT, 0, BLUE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.style);
        // Without the reset, the commands of the previous style would be counted too.
        list->count = 0;
        zt_ui_draw_button(list, row.style, "Copiar", 10, 20, 120, 36, 0, BLUE, false);
        EXPECT_EQ(static_cast<int>(of_kind(ZT_DRAW_ROUND_RECT).size()), row.backgrounds);
        auto texts = of_kind(ZT_DRAW_TEXT);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NEAR(texts[0]->r, row.label.r, 1e-5);
        EXPECT_NEAR(texts[0]->b, row.label.b, 1e-5);
        // Centred: "Copiar" is 6 x 7 x 1.04 wide.
        EXPECT_NEAR(texts[0]->x, 10 + 60 - 6 * 7 * 1.04f / 2, 1e-3);
        EXPECT_FLOAT_EQ(texts[0]->extra, ZT_DRAW_STYLE_MEDIUM);
        if (row.backgrounds > 0) {
            EXPECT_FLOAT_EQ(of_kind(ZT_DRAW_ROUND_RECT)[0]->extra, 18);  // a pill
        }
    }
    list->count = 0;
    // The last argument turns hover on, which adds a second rect over the single tonal one.
    zt_ui_draw_button(list, ZT_BUTTON_TONAL, "x", 0, 0, 50, 20, 0, BLUE, true);
    auto rects = of_kind(ZT_DRAW_ROUND_RECT);
    ASSERT_EQ(rects.size(), 2u);
    // 16% of the accent mixed into white: red is 1 - 0.702 x 0.16 = 0.888.
    EXPECT_NEAR(rects[0]->r, 1 + (0.298f - 1) * 0.16f, 1e-5);  // the tonal background
    EXPECT_FLOAT_EQ(rects[1]->a, 0.08f);                         // the hover veil
}

TEST_F(Buttons, AnIconWithAnEmptyLabelStartsTheCentredGroup) {
    zt_ui_draw_button(list, ZT_BUTTON_TEXT, "", 100, 0, 60, 36, 0xE14D, BLUE, false);
    auto texts = of_kind(ZT_DRAW_TEXT);
    ASSERT_EQ(texts.size(), 1u);  // the empty label draws nothing
    // The middle is 130 and the group counts as 26 wide, 8 more than the glyph even with no label,
    // so it starts at 117.
    float start = 100 + 30 - 13;
    EXPECT_FLOAT_EQ(texts[0]->x, start + 9 - 9);  // the glyph is placed by its centre, size 18
    EXPECT_FLOAT_EQ(texts[0]->extra, ZT_DRAW_STYLE_ICONS);
}

TEST_F(Buttons, ChipsAndOverlayHeadersSitWhereTheBarExpectsThem) {
    zt_ui_draw_window_chip(list, "Palco", false, 200, 90);
    auto rects = of_kind(ZT_DRAW_ROUND_RECT);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_FLOAT_EQ(rects[0]->y, 12);
    EXPECT_FLOAT_EQ(rects[0]->h, 32);
    EXPECT_NEAR(rects[0]->a, 0.588f, 1e-6);
    EXPECT_FLOAT_EQ(rects[1]->x, 201);
    EXPECT_FLOAT_EQ(of_kind(ZT_DRAW_TEXT).back()->x, 234);

    list->count = 0;
    // The pointer has to be in place before the header is drawn, since hover is decided during the
    // draw.
    editor->pointer_x = 40;
    editor->pointer_y = 30;
    zt_ui_draw_overlay_header(editor, list, "Configurações");
    ASSERT_GE(list->count, 4);
    EXPECT_EQ(list->commands[0].kind, ZT_DRAW_RECT);
    EXPECT_FLOAT_EQ(list->commands[0].w, 1280);
    EXPECT_FLOAT_EQ(list->commands[0].h, 64);
    EXPECT_EQ(of_kind(ZT_DRAW_CIRCLE).size(), 1u);  // the back button is hovered
    const zt_draw_command* title = of_kind(ZT_DRAW_TEXT).back();
    EXPECT_STREQ(title->payload.text, "Configurações");
    EXPECT_FLOAT_EQ(title->x, 72);
    // The title lies 7.92 below the header's mid-height of 32.
    EXPECT_FLOAT_EQ(title->y, 32 + 0.36f * 22);
}

// Marks at size 20 (10 px per byte), line height 30, field at (100, 50).
class Marks : public Buttons {
protected:
    // Offsets are in bytes, and text must fit in 64 with its terminator. The field is reset first
    // so that nothing carries over from an earlier draw. An equal cursor and anchor give a caret,
    // different ones a selection.
    void draw(const char* text, int cursor, int anchor) {
        std::strcpy(buffer, text);
        list->count = 0;
        editor->field = zt_text_field{};
        zt_textfield_bind(editor, buffer);
        editor->field.cursor = cursor;
        editor->field.anchor = anchor;
        zt_textfield_draw_selection(editor, list, buffer, sizeof buffer, true, 100, 50, 30, 20, {0, 0, 0, 1});
    }
    char buffer[64] = {};
};

TEST_F(Marks, ASelectionOverTwoLinesDrawsTwoRects) {
    // Bytes 1 to 6 cover "bc", the line break and "de". The first rect gets 4 px extra for the
    // break; the second, where the selection ends, gets none.
    draw("abc\ndef", 1, 6);
    auto rects = of_kind(ZT_DRAW_RECT);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_FLOAT_EQ(rects[0]->x, 110);
    EXPECT_FLOAT_EQ(rects[0]->w, 20 + 4);  // "bc", and the selection goes on
    // The y passed in is the middle of the first line: 37 plus half of 26 is 50.
    EXPECT_FLOAT_EQ(rects[0]->y, 50 - 10 - 3);
    EXPECT_FLOAT_EQ(rects[0]->h, 26);
    EXPECT_FLOAT_EQ(rects[1]->x, 100);
    EXPECT_FLOAT_EQ(rects[1]->w, 20);  // "de"
    EXPECT_FLOAT_EQ(rects[1]->y, 50 + 30 - 13);
    EXPECT_EQ(editor->field.buffer, buffer);
    EXPECT_EQ(editor->field.drawn_frame, editor->draw_counter);
    EXPECT_FLOAT_EQ(editor->field.font_size, 20);
}

TEST_F(Marks, TheCaretAfterATrailingLineBreakStartsTheNextLine) {
    // Offset 3 is the end of the text, just past the break, so the caret goes to the left edge one
    // line height down, centred on y 80.
    draw("ab\n", 3, 3);
    auto rects = of_kind(ZT_DRAW_RECT);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_FLOAT_EQ(rects[0]->x, 100);
    EXPECT_FLOAT_EQ(rects[0]->y, 50 + 30 - 10 - 2);
    EXPECT_FLOAT_EQ(rects[0]->w, 1.5f);
    EXPECT_FLOAT_EQ(rects[0]->h, 24);
    draw("ab", 1, 1);
    EXPECT_FLOAT_EQ(of_kind(ZT_DRAW_RECT)[0]->x, 110);
}

TEST_F(Marks, ASelectionEndingAtALineBreakStillMarksIt) {
    // Offset 3 is already the start of the second line, yet no empty rect appears there. The one
    // rect is 20 for "ab" plus 4 for the break.
    draw("ab\ncd", 0, 3);  // "ab" and the line break
    auto rects = of_kind(ZT_DRAW_RECT);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_FLOAT_EQ(rects[0]->w, 24);
}

}  // namespace
