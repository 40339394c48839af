// The scratchblocks export preview over a headless editor with the standard
// libraries: opening on block and code tabs, copying with the forum tags,
// the buttons, keys, scroll clamping and what a frame draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../services/scratchblocks_fixture.h"
#include "zt_a11y.h"
#include "zt_commands.h"
#include "zt_draw_list.h"
#include "zt_eblock_layout.h"
#include "zt_filedlg_hooks.h"
#include "zt_keys.h"
#include "zt_overlays.h"
#include "zt_scratchblocks_preview.h"
#include "zt_tabs.h"
#include "zt_widgets.h"

namespace {

// Each test puts text into editor->sbpreview, either by exporting the current tab with
// zt_scratchblocks_open_preview or directly with set_text. It then sends presses, keys and wheel
// steps through the overlay functions and reads back the preview state, the status line, the
// clipboard or the recorded draw commands. The preview owns its text as heap memory, and it is
// null once closed. Drawing is not passive: it also brings the preview in line with the current
// tab, so the tests that switch tabs draw before they check.
bool g_refuse_clipboard = false;
// The result tells the caller whether the copy worked; the text itself is dropped either way.
bool refusing_clipboard(const char*) { return !g_refuse_clipboard; }

class SbPreview : public sbtest::Editor {
protected:
    void SetUp() override {
        zt_gfx_set_backend(zt_gfx_null_backend());
        // A fatal failure in the base SetUp only returns from that function, so this wrapper is
        // what stops before editor is used below.
        ASSERT_NO_FATAL_FAILURE(sbtest::Editor::SetUp());
        // At 1280 x 800 the dialog reaches its largest size, 760 x 560, which shows 21 rows of
        // text.
        editor->window_w = 1280;
        editor->window_h = 800;
        // Far outside the window, so no button is under the pointer when a frame is drawn.
        editor->pointer_x = editor->pointer_y = -1000;
    }
    void TearDown() override {
        // The copy test ends with its refusing backend still set, so the graphics are reset after
        // each test, before the base fixture goes.
        zt_gfx_reset();
        sbtest::Editor::TearDown();
    }
    // The flag script of n "say" blocks.
    void add_script(int n) {
        std::string text = "when flag clicked\n";
        // Blocks are numbered from 0: add_script(2) writes "linha 0" and "linha 1".
        for (int i = 0; i < n; i++) text += "say [linha " + std::to_string(i) + "]\n";
        char error[256] = "";
        int roots[4];
        // A failed import returns from this helper only; the calling test carries on with the
        // failure recorded.
        ASSERT_GT(zt_scratchblocks_import_store(editor, &store(), text.c_str(), 40, 40, roots, 4, error, sizeof error,
                                                true),
                  0)
            << error;
    }
    void set_text(const char* text) {
        // The text is released with free, so it must come from strdup or another malloc-style
        // allocation. Freeing the old one first lets a test call this several times.
        std::free(editor->sbpreview.text);
        editor->sbpreview.text = strdup(text);
        editor->sbpreview.open = 1;
        editor->sbpreview.scroll = 0;
    }
    void press_button(int i) {
        zt_sbpreview_layout l = zt_sbpreview_layout_of(editor->window_w, editor->window_h);
        // Aims at the button's centre: 17 is half of the 34 px that take presses. Index 0 copies,
        // 1 saves and 2 closes. The press goes through the overlay, so the preview has to be open.
        zt_overlay_pointer(editor, l.button_x[i] + l.button_w[i] / 2.0f, l.button_y + 17.0f);
    }
    std::vector<std::string> draw() {
        zt_draw_list* list = zt_draw_list_acquire();
        std::vector<std::string> texts;
        zt_sbpreview_draw(editor, list);
        // The strings are copied out while the list is still held, so the result stays usable
        // after the release.
        for (int i = 0; i < list->count; i++)
            if (list->commands[i].kind == ZT_DRAW_TEXT) texts.push_back(list->commands[i].payload.text);
        zt_draw_list_release(list);
        return texts;
    }
    static bool has(const std::vector<std::string>& texts, const std::string& text) {
        // Matches a whole drawn string, so "say [4]" is not found in "say [49]".
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

TEST_F(SbPreview, OpensOnBlockTabsWithTheExportersText) {
    add_script(2);
    zt_scratchblocks_open_preview(editor);
    ASSERT_TRUE(zt_overlay_is_open(editor, ZT_OVERLAY_SCRATCHBLOCKS));
    // The exporter is called directly for comparison, so the test does not fix the exact wording
    // of the export. The caller owns the returned string.
    char* expected = zt_scratchblocks_tab_to_text(editor, &store(), -1);
    ASSERT_NE(expected, nullptr);
    EXPECT_STREQ(editor->sbpreview.text, expected);
    // Guards against both sides being equally incomplete: "linha 1" is the last block that
    // add_script(2) writes.
    EXPECT_NE(std::string(expected).find("linha 1"), std::string::npos);
    std::free(expected);

    // Reopening replaces the text (the old one is freed) and scrolls to the top.
    editor->sbpreview.scroll = 1;
    zt_scratchblocks_open_preview(editor);
    EXPECT_EQ(editor->sbpreview.scroll, 0);

    std::vector<std::string> texts = draw();
    EXPECT_TRUE(has(texts, "Prévia scratchblocks - Código"));
    EXPECT_TRUE(has(texts, "when flag clicked"));
    // The number comes from the preview's own line counter, so this checks the sentence around it,
    // not the count.
    EXPECT_TRUE(has(texts, std::to_string(zt_sbpreview_line_count(editor->sbpreview.text)) +
                               " linhas  -  Copiar já inclui [scratchblocks]"));
}

TEST_F(SbPreview, CodeTabsOpenNothing) {
    ASSERT_TRUE(zt_tab_add(editor, "notas.txt", false, ZT_TAB_CODE));
    // Confirms that the added tab became the current one, since the refusal depends on the current
    // tab's kind.
    ASSERT_EQ(zt_editor_current_tab(editor)->kind, ZT_TAB_CODE);
    zt_scratchblocks_open_preview(editor);
    EXPECT_FALSE(zt_sbpreview_is_open(editor));
    EXPECT_FALSE(editor->status_ok);
    EXPECT_STREQ(editor->status, "Só abas de blocos viram scratchblocks");
}

TEST_F(SbPreview, ATabWithoutStacksShowsItsLineCount) {
    zt_scratchblocks_open_preview(editor);
    ASSERT_TRUE(zt_sbpreview_is_open(editor));
    // No script was added, yet the preview opens. Counting the lines of its own text keeps the
    // test valid whatever an empty tab exports.
    int lines = zt_sbpreview_line_count(editor->sbpreview.text);
    EXPECT_TRUE(has(draw(), std::to_string(lines) + " linhas  -  Copiar já inclui [scratchblocks]"));
}

TEST_F(SbPreview, CopyWrapsTheTextInTheForumTagsAndStaysOpen) {
    set_text("say [oi]\n");
    press_button(0);
    EXPECT_TRUE(zt_sbpreview_is_open(editor));
    EXPECT_TRUE(editor->status_ok);
    EXPECT_STREQ(editor->status, "Copiado - é só colar no fórum");
    char* clip = zt_gfx_get_clipboard();
    ASSERT_NE(clip, nullptr);
    // The text's own newline ends its last line, so the closing tag follows without a blank line
    // between.
    EXPECT_STREQ(clip, "[scratchblocks]\nsay [oi]\n[/scratchblocks]\n");
    std::free(clip);

    // Ctrl+C copies too; a clipboard that refuses is reported.
    zt_graphics_backend refusing = *zt_gfx_null_backend();
    // Only the clipboard setter differs from the null backend, so a failed copy can come from
    // nothing else.
    refusing.set_clipboard = refusing_clipboard;
    g_refuse_clipboard = true;
    ASSERT_TRUE(zt_gfx_set_backend(&refusing));
    // Letter keys are consecutive, so A + 2 is C. The key counts as handled even though the copy
    // fails.
    EXPECT_TRUE(zt_overlay_key(editor, ZT_KEY_A + 2, true));
    EXPECT_FALSE(editor->status_ok);
    EXPECT_STREQ(editor->status, "Não consegui copiar");
    // The flag is a global that outlives this test, so it is cleared here.
    g_refuse_clipboard = false;
    EXPECT_TRUE(zt_sbpreview_is_open(editor));
}

TEST_F(SbPreview, SaveClosesBeforeAskingForThePathAndCloseCloses) {
    // Without the file dialog module the path is asked in the prompt line.
    const zt_filedlg_hooks hooks = *zt_filedlg_hooks_table();
    // The hook table is shared by the whole process; the saved copy goes back right after the
    // press, before the checks.
    zt_filedlg_hooks_table()->open = nullptr;
    set_text("say [oi]\n");
    press_button(1);
    *zt_filedlg_hooks_table() = hooks;
    EXPECT_FALSE(zt_sbpreview_is_open(editor));
    // The text is already released when the prompt opens, so the export cannot depend on the
    // preview's copy.
    EXPECT_EQ(editor->sbpreview.text, nullptr);
    EXPECT_TRUE(editor->prompt_open);
    EXPECT_EQ(editor->prompt_kind, ZT_PROMPT_EXPORT_SCRATCHBLOCKS);
    EXPECT_STREQ(editor->prompt_text, "script.txt");

    // Cleared by hand so that the later check can tell closing from saving: only Save opens the
    // prompt.
    editor->prompt_open = 0;
    set_text("say [oi]\n");
    zt_sbpreview_pointer(editor, 640.0f, 300.0f);  // the code area: nothing happens
    EXPECT_TRUE(zt_sbpreview_is_open(editor));
    press_button(2);
    EXPECT_FALSE(zt_sbpreview_is_open(editor));
    EXPECT_FALSE(editor->prompt_open);

    set_text("x\n");
    zt_overlay_key(editor, ZT_KEY_DELETE, false);  // swallowed, the preview stays
    EXPECT_TRUE(zt_sbpreview_is_open(editor));
    zt_overlay_key(editor, ZT_KEY_ESCAPE, false);
    EXPECT_FALSE(zt_sbpreview_is_open(editor));
}

// Buttons right-aligned 24 px in from the dialog's right edge, 10 px apart;
// only their top 34 px take presses.
TEST_F(SbPreview, ButtonsAndTheirHitAreas) {
    struct Case {
        int w, h;
    };
    // The first size hits both upper limits and the second stays below them: 500 x 400 gives a
    // dialog of 420 x 320.
    for (const Case& c : {Case{1280, 800}, Case{500, 400}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        zt_sbpreview_layout l = zt_sbpreview_layout_of(c.w, c.h);
        EXPECT_FLOAT_EQ(l.w, std::min(c.w - 80.0f, 760.0f));
        EXPECT_FLOAT_EQ(l.h, std::min(c.h - 80.0f, 560.0f));
        // Index 0 is the rightmost button and the others step left. In the 760 px dialog they
        // start 606, 486 and 386 px from its left edge; at 420 px that becomes 266, 146 and 46, so
        // all three still fit.
        EXPECT_FLOAT_EQ(l.button_x[0] + 130.0f, l.x + l.w - 24.0f);
        EXPECT_FLOAT_EQ(l.button_x[1] + 110.0f + 10.0f, l.button_x[0]);
        EXPECT_FLOAT_EQ(l.button_x[2] + 90.0f + 10.0f, l.button_x[1]);
        // The 132 px above the text and 16 px below it are taken off, and a partly visible row is
        // not counted: 412 / 19 gives 21 rows, 172 / 19 gives 9.
        EXPECT_EQ(l.visible_rows, static_cast<int>((l.h - 132.0f - 16.0f) / 19.0f));
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(zt_sbpreview_button_at(&l, l.button_x[i] + 1.0f, l.button_y), i);
            EXPECT_EQ(zt_sbpreview_button_at(&l, l.button_x[i] + 1.0f, l.button_y + 33.5f), i);
            EXPECT_EQ(zt_sbpreview_button_at(&l, l.button_x[i] + 1.0f, l.button_y + 35.0f), -1);
        }
        EXPECT_EQ(zt_sbpreview_button_at(&l, l.button_x[1] - 5.0f, l.button_y + 10.0f), -1);  // the gap
    }
}

// A text shorter than the code area never scrolls (a negative upper bound
// would have been handed to a clamp); a long one stops with its last line at
// the bottom.
TEST_F(SbPreview, ScrollStopsAtBothEnds) {
    struct Case {
        int scroll, lines, rows, expected;
    };
    // The upper bound is lines minus rows, but at least 0: 50 lines in 21 rows stop at 29, and 21
    // lines in 21 rows cannot move. The last case has no visible rows and must still keep a scroll
    // of 3.
    const Case cases[] = {{5, 3, 21, 0}, {-4, 3, 21, 0}, {0, 0, 21, 0}, {100, 50, 21, 29}, {-1, 50, 21, 0},
                          {10, 50, 21, 10}, {3, 21, 21, 0}, {3, 5, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scroll) + " of " + std::to_string(c.lines));
        EXPECT_EQ(zt_sbpreview_clamp_scroll(c.scroll, c.lines, c.rows), c.expected);
    }

    std::string text;
    for (int i = 0; i < 50; i++) text += "say [" + std::to_string(i) + "]\n";
    set_text(text.c_str());
    int rows = zt_sbpreview_layout_of(1280, 800).visible_rows;
    zt_overlay_wheel(editor, -100.0f);
    EXPECT_EQ(editor->sbpreview.scroll, 50 - rows);
    std::vector<std::string> texts = draw();
    EXPECT_TRUE(has(texts, "say [49]"));
    EXPECT_FALSE(has(texts, "say [" + std::to_string(50 - rows - 1) + "]"));
    zt_overlay_wheel(editor, 1.0f);
    // One wheel step is three lines, here from 29 back to 26.
    EXPECT_EQ(editor->sbpreview.scroll, 50 - rows - 3);
    zt_overlay_wheel(editor, 100.0f);
    EXPECT_EQ(editor->sbpreview.scroll, 0);

    set_text("say [a]\nsay [b]\n");
    zt_overlay_wheel(editor, -2.0f);
    EXPECT_EQ(editor->sbpreview.scroll, 0);
    EXPECT_TRUE(has(draw(), "say [a]"));
}

// Indented lines start 8 px further per blank, "end" and "else" are greyed,
// and a " :: " tail follows in its own colour.
TEST_F(SbPreview, DrawsLinesWithIndentClosingWordsAndTails) {
    std::string long_line(400, 'a');
    set_text(("forever\n  say [oi] :: looks\nend\n" + long_line + "\n").c_str());
    zt_draw_list* list = zt_draw_list_acquire();
    zt_sbpreview_draw(editor, list);
    struct Seen {
        std::string text;
        float x;
        float r;
    };
    std::vector<Seen> seen;
    for (int i = 0; i < list->count; i++) {
        const zt_draw_command& c = list->commands[i];
        if (c.kind == ZT_DRAW_TEXT) seen.push_back({c.payload.text, c.x, c.r});
    }
    zt_draw_list_release(list);
    // Returns the first exact match, or null. The pointer leads into seen, which must not grow
    // afterwards.
    auto at = [&](const std::string& text) -> const Seen* {
        for (const Seen& s : seen)
            if (s.text == text) return &s;
        return nullptr;
    };
    const Seen* forever = at("forever");
    const Seen* say = at("say [oi]");
    const Seen* tail = at(" :: looks");
    const Seen* end = at("end");
    ASSERT_TRUE(forever && say && tail && end);
    // Two blanks at 8 px each. The blanks are not part of the drawn string, which is why the
    // lookup uses "say [oi]".
    EXPECT_FLOAT_EQ(say->x - forever->x, 16.0f);
    // The tail starts 6 px after the measured width of the label at size 13, so both must be
    // measured with the same font size.
    EXPECT_FLOAT_EQ(tail->x, say->x + zt_widgets()->text_width("say [oi]", 13.0f) + 6.0f);
    // The red channel is enough to tell the three colours apart: about 0.90 for code, 0.59 for
    // closing words and 0.47 for tails.
    EXPECT_NEAR(forever->r, 0xE6 / 255.0f, 1e-4);
    EXPECT_NEAR(end->r, 0x96 / 255.0f, 1e-4);
    EXPECT_NEAR(tail->r, 0x78 / 255.0f, 1e-4);
    bool long_drawn = false;  // a long line is drawn from its start
    // Tests only the beginning, so the drawn string may be shorter than the 400 characters.
    for (const Seen& s : seen) long_drawn |= s.text.rfind("aaaa", 0) == 0;
    EXPECT_TRUE(long_drawn);
}

TEST_F(SbPreview, NamesTheDialogTheCodeAndTheButtons) {
    editor->a11y = editor->a11y != nullptr ? editor->a11y : zt_a11y_tree_new();
    editor->a11y_enabled = 1;
    set_text("say [oi]\n");
    // The nodes are added while drawing, so the draw has to fall inside an open accessibility
    // frame.
    zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 800);
    draw();
    zt_a11y_tree* tree = editor->a11y;
    int dialog = zt_a11y_find_named(tree, -1, ZT_ROLE_DIALOG, "Prévia scratchblocks - Código", 0);
    ASSERT_GE(dialog, 0);
    int code = zt_a11y_find_named(tree, dialog, ZT_ROLE_TEXT_FIELD, "scratchblocks", 0);
    ASSERT_GE(code, 0);
    // The field carries the whole text with its newlines, although the frame draws it line by
    // line.
    EXPECT_STREQ(zt_a11y_node_at(tree, code)->value, "say [oi]\n");
    for (const char* name : {"Copiar", "Salvar...", "Fechar"}) {
        EXPECT_GE(zt_a11y_find_named(tree, dialog, ZT_ROLE_BUTTON, name, 0), 0) << name;
    }
    zt_a11y_end_frame(tree);
}

}  // namespace

namespace {

// Adds nothing to the fixture; it only gives the test below a suite name of its own.
class SbPreviewFollows : public SbPreview {};

// The preview shows the current tab's text: after another tab is selected,
// after the tab's blocks are replaced, and it closes on a tab without blocks.
TEST_F(SbPreviewFollows, TheCurrentTab) {
    add_script(1);
    zt_scratchblocks_open_preview(editor);
    ASSERT_NE(std::string(editor->sbpreview.text).find("linha 0"), std::string::npos);

    // The preview stays open while the tab changes, and nothing reopens it. The next draw has to
    // notice the change.
    ASSERT_TRUE(zt_tab_add(editor, "Outra", false, ZT_TAB_BLOCKS));
    char error[256] = "";
    int roots[2];
    // store() is called again after the switch, so this script lands in the new tab and not in the
    // first one.
    ASSERT_EQ(zt_scratchblocks_import_store(editor, &store(), "say [da outra]\n", 40, 40, roots, 2, error,
                                            sizeof error, true),
              1);
    std::vector<std::string> texts = draw();
    EXPECT_TRUE(has(texts, "say [da outra]")) << editor->sbpreview.text;
    // Compares the whole text, so nothing of the first tab's script may be left over.
    EXPECT_EQ(std::string(editor->sbpreview.text), "say [da outra]\n");

    // The blocks of the same tab replaced, as opening a project does.
    zt_eblock_store_clear(&store());
    ASSERT_EQ(zt_scratchblocks_import_store(editor, &store(), "say [novo]\n", 40, 40, roots, 2, error, sizeof error,
                                            true),
              1);
    zt_eblock_relayout_all(&store());
    // The drawn texts are not needed; the call is there because drawing refreshes the preview.
    draw();
    EXPECT_EQ(std::string(editor->sbpreview.text), "say [novo]\n");

    ASSERT_TRUE(zt_tab_add(editor, "notas.txt", false, ZT_TAB_CODE));
    // On a tab without blocks the draw itself closes the preview and releases its text.
    draw();
    EXPECT_FALSE(zt_sbpreview_is_open(editor));
    EXPECT_EQ(editor->sbpreview.text, nullptr);
}

}  // namespace
