// Toasts: pushes and repeats, ageing under the pointer, closing, wrapping,
// and the cards drawn at the bottom right of the scripts panel.
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "zt_toasts.h"

namespace {

// Pushes, ages, closes and draws toasts on the frame fixture, with a draw list that the test holds
// itself. Pushing changes editor->toasts, where the oldest card comes first; drawing gives the
// cards their rectangles and fills the list. Ageing under the pointer and closing by position use
// those rectangles, so such tests have to draw first. The wrapping tests at the end need no cards
// and call the wrapping function directly.
class Toasts : public FrameState {
protected:
    void SetUp() override {
        FrameState::SetUp();
        list = zt_draw_list_acquire();
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        zt_draw_list_release(list);
        FrameState::TearDown();
    }
    void draw() {
        // The list is reused, so commands of an earlier draw must go before the new ones are
        // added.
        list->count = 0;
        zt_toast_draw(editor, list);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (int i = 0; i < list->count; i++) {
            // The style leaves out the icons, which are text commands too. The strings are copied
            // because the next draw reuses the list.
            if (list->commands[i].kind == ZT_DRAW_TEXT && list->commands[i].extra == ZT_DRAW_STYLE_REGULAR) {
                out.emplace_back(list->commands[i].payload.text);
            }
        }
        return out;
    }
    zt_draw_list* list = nullptr;
};

TEST_F(Toasts, RepeatsMergeIntoOneCardWithACounter) {
    for (int i = 0; i < 3; i++) {
        zt_toast_push(editor, "Falha ao salvar", false);
        // Lowered by hand so that the restart shows: the fourth push must bring it back to the
        // full 8000.
        editor->toasts[0].remaining = 100;  // a repeat restarts it
    }
    zt_toast_push(editor, "Falha ao salvar", false);
    // The same words as a success make a card of their own, because the ok flag is part of what
    // makes two messages equal.
    zt_toast_push(editor, "Falha ao salvar", true);
    ASSERT_EQ(editor->toast_count, 2);
    EXPECT_EQ(editor->toasts[0].repeat, 4);
    EXPECT_FLOAT_EQ(editor->toasts[0].remaining, 8000);
    EXPECT_FLOAT_EQ(editor->toasts[1].total, 4000);
    draw();
    // The newest card is drawn first, so its text comes before that of the older, repeated one.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Falha ao salvar", "Falha ao salvar (x4)"}));
}

// Messages equal but for their numbers are one kind: the newer replaces the
// older's text instead of stacking a card per zoom step.
TEST_F(Toasts, MessagesOfOneKindReplaceEachOther) {
    // The whole of "1.600" counts as one number, so it still replaces "200". A missing "%" or a
    // different ok flag makes another kind. The replaced card keeps its place: "Zoom 50%" stays
    // ahead of "Projeto salvo", which was pushed after the first zoom.
    struct Row {
        std::vector<std::pair<const char*, bool>> pushes;
        std::vector<std::string> cards;  // oldest first
    } rows[] = {
        {{{"Zoom 100%", true}, {"Zoom 150%", true}, {"Zoom 200%", true}, {"Zoom 1.600%", true}}, {"Zoom 1.600%"}},
        {{{"Zoom 100%", true}, {"Projeto salvo", true}, {"Zoom 50%", true}}, {"Zoom 50%", "Projeto salvo"}},
        {{{"Limite de 8 camadas atingido", false}, {"Limite de 8 abas atingido", false}},
         {"Limite de 8 camadas atingido", "Limite de 8 abas atingido"}},
        {{{"Zoom 100%", true}, {"Zoom 150%", false}}, {"Zoom 100%", "Zoom 150%"}},
        {{{"Zoom 100%", true}, {"Zoom 100", true}}, {"Zoom 100%", "Zoom 100"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cards.back());
        editor->toast_count = 0;
        for (const auto& [text, ok] : row.pushes) {
            zt_toast_push(editor, text, ok);
            editor->toasts[0].remaining = 100;
        }
        std::vector<std::string> cards;
        for (int i = 0; i < editor->toast_count; i++) {
            cards.emplace_back(editor->toasts[i].text);
            // A replacement is not a repeat, so no counter may appear on the card.
            EXPECT_EQ(editor->toasts[i].repeat, 1);
        }
        EXPECT_EQ(cards, row.cards);
    }
    // The replaced card starts its time again.
    editor->toast_count = 0;
    zt_toast_push(editor, "Zoom 100%", true);
    editor->toasts[0].remaining = 100;
    zt_toast_push(editor, "Zoom 125%", true);
    EXPECT_FLOAT_EQ(editor->toasts[0].remaining, ZT_TOAST_OK_MS);
}

TEST_F(Toasts, ASeventhMessageDropsTheOldest) {
    // The messages differ by a letter because texts that differ just by a number would replace
    // each other and never fill the list.
    for (char c = 'a'; c < 'a' + 7; c++) zt_toast_push(editor, (std::string("aviso ") + c).c_str(), true);
    ASSERT_EQ(editor->toast_count, ZT_TOAST_MAX);
    EXPECT_STREQ(editor->toasts[0].text, "aviso b");
    EXPECT_STREQ(editor->toasts[5].text, "aviso g");
}

TEST_F(Toasts, HoveredToastsDoNotAgeAndExpiredOnesGo) {
    zt_toast_push(editor, "um", true);
    zt_toast_push(editor, "dois", true);
    // Drawing places the cards; until then there is no rectangle for the pointer to be over.
    draw();
    const zt_toast& newest = editor->toasts[1];
    // Copied as plain numbers, because newest refers to array slot 1, which no longer holds this
    // card once the older one has gone.
    float hx = newest.x + 5;
    float hy = newest.y + 5;
    zt_toast_age(editor, 3000, hx, hy);
    EXPECT_FLOAT_EQ(editor->toasts[1].remaining, 4000);
    EXPECT_FLOAT_EQ(editor->toasts[0].remaining, 1000);
    // "um" had 1000 left and expires, and "dois" moves down to slot 0. It has not been redrawn, so
    // the pointer is still on its card and it does not age.
    zt_toast_age(editor, 1000, hx, hy);
    ASSERT_EQ(editor->toast_count, 1);
    EXPECT_STREQ(editor->toasts[0].text, "dois");
    zt_toast_age(editor, 250, -100, -100);  // away from the pointer it ages again
    EXPECT_FLOAT_EQ(editor->toasts[0].remaining, 3750);
}

TEST_F(Toasts, TheCloseButtonRemovesItsToast) {
    zt_toast_push(editor, "um", true);
    zt_toast_push(editor, "dois", false);
    EXPECT_FALSE(zt_toast_close_at(editor, 10, 10));  // not drawn yet: nothing to hit
    draw();
    const zt_toast& first = editor->toasts[0];
    // A point at the left edge of the close button, 29 in from the card's right edge;
    // DrawnLinesStayLeftOfTheCloseButton uses the same distance.
    EXPECT_TRUE(zt_toast_close_at(editor, first.x + first.w - 29, first.y + 7));
    ASSERT_EQ(editor->toast_count, 1);
    EXPECT_STREQ(editor->toasts[0].text, "dois");
}

TEST_F(Toasts, CardsStackUpFromTheScriptsPanelsCorner) {
    zt_toast_push(editor, "um", true);
    zt_toast_push(editor, "dois", false);
    editor->status_ok = 1;
    // Written straight to the status line, with no push: drawing has to turn it into a toast and
    // empty it.
    zt_utf8_copy(editor->status, sizeof editor->status, "três");
    draw();
    EXPECT_STREQ(editor->status, "");  // the status line became the newest toast
    ASSERT_EQ(editor->toast_count, 3);
    const zt_rect& scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
    const zt_toast& newest = editor->toasts[2];
    // The newest card sits 16 from the panel's right and bottom edges. Older ones go above it with
    // a gap of 8, so the oldest is at the top.
    EXPECT_FLOAT_EQ(newest.x + newest.w, scripts.x + scripts.w - 16);
    EXPECT_FLOAT_EQ(newest.y + newest.h, scripts.y + scripts.h - 16);
    EXPECT_FLOAT_EQ(newest.w, 220);  // short texts take the minimum width
    EXPECT_FLOAT_EQ(newest.h, 17 + 28);
    EXPECT_FLOAT_EQ(editor->toasts[1].y + editor->toasts[1].h, newest.y - 8);
    EXPECT_FLOAT_EQ(editor->toasts[0].y + editor->toasts[0].h, editor->toasts[1].y - 8);
}

TEST_F(Toasts, WithoutTheScriptsPanelTheWindowIsTheAnchor) {
    editor->window_w = 300;
    editor->window_h = 400;
    // With the panel hidden the same margin of 16 applies to the window: the right edge is at 300
    // - 16 and the bottom at 400 - 16.
    editor->panel_visible[ZT_PANEL_SCRIPTS] = 0;
    // Far wider than the window on one line, so the card takes the greatest width allowed.
    zt_toast_push(editor, std::string(200, 'a').c_str(), true);
    draw();
    EXPECT_FLOAT_EQ(editor->toasts[0].w, 268);  // min(300 - 32, 420)
    EXPECT_FLOAT_EQ(editor->toasts[0].x + editor->toasts[0].w, 284);
    EXPECT_FLOAT_EQ(editor->toasts[0].y + editor->toasts[0].h, 384);
}

TEST_F(Toasts, ErrorCardsCarryTheirIconAndAccessibleNodes) {
    with_tree();
    // The frame has to be open before drawing, since drawing is what adds the alert and its button
    // to the tree.
    zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 800);
    zt_toast_push(editor, "Falhou", false);
    zt_toast_push(editor, "Falhou", false);
    draw();
    zt_a11y_tree* tree = editor->a11y;
    // The node is found by the bare message. The repeat count goes into its value, while the drawn
    // text carries it as "(x2)".
    int alert = zt_a11y_find_named(tree, -1, ZT_ROLE_ALERT, "Falhou", 0);
    ASSERT_GE(alert, 0);
    EXPECT_STREQ(zt_a11y_node_at(tree, alert)->description, "erro");
    EXPECT_STREQ(zt_a11y_node_at(tree, alert)->value, "2 vezes");
    // Searched for under the alert, so a close button belonging to something else does not count.
    int close = zt_a11y_find_named(tree, alert, ZT_ROLE_BUTTON, "Fechar aviso", 0);
    ASSERT_GE(close, 0);
    EXPECT_EQ(zt_a11y_node_at(tree, close)->actions, ZT_A11Y_ACTIVATE);
    bool error_icon = false;
    for (int i = 0; i < list->count; i++) {
        // Accumulates over the whole list, because the icon may be at any place among the
        // commands.
        error_icon |= list->commands[i].kind == ZT_DRAW_TEXT && list->commands[i].extra == ZT_DRAW_STYLE_ICONS &&
                      std::string(list->commands[i].payload.text) == "\xEF\xA2\xB6";  // U+F8B6
    }
    EXPECT_TRUE(error_icon);
    EXPECT_EQ(texts(), std::vector<std::string>{"Falhou (x2)"});
}

TEST_F(Toasts, FadingToastsLoseTheirShadow) {
    zt_toast_push(editor, "um", true);
    editor->toasts[0].remaining = 200;  // fade 0.5
    draw();
    ASSERT_GT(list->count, 0);
    // A shadow would be drawn before its card, so finding the card as the first command shows that
    // there is none.
    EXPECT_EQ(list->commands[0].kind, ZT_DRAW_ROUND_RECT);
    EXPECT_FLOAT_EQ(list->commands[0].a, 0.5f);  // the card, no shadow before it
}

// Wrapping at the drawing size 14 with half the size per byte: 7 px per byte.
TEST_F(Toasts, LongMessagesWrapAtBlanksSlashesOrTheLastFittingCharacter) {
    struct Row {
        const char* name;
        std::string text;
        float width;
        std::vector<std::string> lines;
    };
    // At 105 px fifteen bytes fit. The path's first fifteen end in "p", so the line goes back to
    // just after the slash, and "projetos/x.json" then fits exactly. At 42 px six bytes make three
    // "á". In the four-line row five bytes fit, and the last line gives up three of them to "...",
    // leaving "dd".
    const Row rows[] = {
        {"fits", "Projeto salvo", 200, {"Projeto salvo"}},
        {"blanks", "aaaa bbbb cccc", 70, {"aaaa bbbb", "cccc"}},
        {"slash", "/home/usuario/projetos/x.json", 105, {"/home/usuario/", "projetos/x.json"}},
        {"one long word", "abcdefghijklmnopqrstuvwxyz", 70, {"abcdefghij", "klmnopqrst", "uvwxyz"}},
        {"no character splits", "ááááá ééééé", 42, {"ááá", "áá", "ééé", "éé"}},
        {"four lines at most", "aaaa bbbb cccc dddd eeee ffff", 35, {"aaaa", "bbbb", "cccc", "dd..."}},
        {"empty", "", 100, {}},
    };
    zt_toast_lines lines;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zt_toast_wrap(row.text.c_str(), row.width, &lines);
        EXPECT_EQ(std::vector<std::string>(lines.line, lines.line + lines.count), row.lines);
    }
}

// Every drawn line, measured at the size it is drawn, ends before the close
// button, for ok and error cards, narrow and wide anchors.
TEST_F(Toasts, DrawnLinesStayLeftOfTheCloseButton) {
    struct Row {
        const char* name;
        int window_w;
        bool ok;
    };
    // The narrow window gives a card of 268 and the wide one reaches the cap of 420. Error cards
    // are tried at both widths because they also carry an icon.
    const Row rows[] = {{"wide ok", 1280, true}, {"wide error", 1280, false}, {"narrow ok", 300, true},
                        {"narrow error", 300, false}};
    const std::string text =
        "Projeto salvo em /home/usuario/projetos/um nome bem comprido de pasta/outra pasta/projeto final.json "
        "com mais palavras depois do caminho para encher quatro linhas";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        editor->toast_count = 0;
        editor->window_w = row.window_w;
        editor->panel_visible[ZT_PANEL_SCRIPTS] = 0;
        zt_toast_push(editor, text.c_str(), row.ok);
        draw();
        const zt_toast& toast = editor->toasts[0];
        const float close_left = toast.x + toast.w - 29;
        int lines = 0;
        for (int i = 0; i < list->count; i++) {
            const zt_draw_command& c = list->commands[i];
            // Icons are text commands as well, the close button's among them, so just the message
            // lines are measured.
            if (c.kind != ZT_DRAW_TEXT || c.extra != ZT_DRAW_STYLE_REGULAR) continue;
            lines++;
            EXPECT_LE(c.x + zt_test_text_width(c.payload.text, c.size), close_left) << c.payload.text;
        }
        // Makes sure the loop above really checked a wrapped message and did not pass for lack of
        // lines.
        EXPECT_GE(lines, 2);
    }
}

// A global, because the measuring function is called with text and size alone and has nowhere else
// to keep a count.
int g_measures = 0;
float counting_width(const char* text, float size) {
    g_measures++;
    return zt_test_text_width(text, size);
}

TEST_F(Toasts, WrappingMeasuresAFewPrefixesPerLine) {
    // Replaces the function that wrapping measures with, after SetUp(), so that the calls pass
    // through the counter.
    zt_widgets()->text_width = counting_width;
    // Without blanks or slashes each break has to be found by measuring where the last fitting
    // character ends. 250 bytes at 42 a line would need six lines, so the limit of four is reached
    // too.
    std::string text(250, 'x');
    zt_toast_lines lines;
    g_measures = 0;
    zt_toast_wrap(text.c_str(), 300, &lines);  // 42 bytes a line
    EXPECT_EQ(lines.count, 4);
    // Measuring one byte at a time would take about 42 calls a line, some 168 in all, well above
    // this bound.
    EXPECT_LT(g_measures, 48);  // bisection: about 10 per line, not one per byte
}

}  // namespace
