// Panel layout: the layout text, rectangles of the split tree, one-column
// mode, detached panels, the border hit test, the swap, saving and loading.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "frame_fixture.h"
#include "zt_settings.h"

namespace {

// Each test starts from the editor that FrameState sets up and from a settings path inside a fresh
// temporary folder, so saving and loading never touch a real settings file. A test changes the
// layout through a text, a swap, a border drag or the window size, then reads the result from
// editor->panel_rects or as text from layout_text(). Where a test sets an editor field by hand,
// the rectangles follow only after zt_panel_relayout.
class Panels : public FrameState {
protected:
    void SetUp() override {
        FrameState::SetUp();
        // mkdtemp writes the generated name over the X characters, so the pattern must be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/zt-panels-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        settings = folder + "/settings.csv";
        setenv("ZENTRO_SETTINGS", settings.c_str(), 1);
    }
    void TearDown() override {
        // The stored layout and the environment variable belong to the process, not to the editor;
        // left behind, they would reach the next test.
        zt_settings_unset(ZT_LAYOUT_KEY);
        unsetenv("ZENTRO_SETTINGS");
        std::string command = "rm -rf '" + folder + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        FrameState::TearDown();
    }
    void expect_rect(int panel, zt_rect r) {
        // The trace names the panel, since a failure in this helper would otherwise show the same
        // lines for every caller.
        SCOPED_TRACE(panel);
        const zt_rect& got = editor->panel_rects[panel];
        EXPECT_FLOAT_EQ(got.x, r.x);
        EXPECT_FLOAT_EQ(got.y, r.y);
        EXPECT_FLOAT_EQ(got.w, r.w);
        EXPECT_FLOAT_EQ(got.h, r.h);
    }
    std::string folder;
    std::string settings;
};

// H puts two children side by side and V one above the other; the digit tells which child (0
// first, 1 second) has the pixel size after the colon, and the other takes the rest. The letters
// are the leaves: p palette, s scripts, t stage, o output. So H1:360(s,...) gives the right column
// 360 px and the scripts what is left.
constexpr const char* DEFAULT_TEXT = "H0:318(p,H1:360(s,V0:310(t,o)))";

TEST_F(Panels, TheDefaultTreeFillsTheWindowBelowTheTopBar) {
    EXPECT_EQ(layout_text(), DEFAULT_TEXT);
    // Four leaves and three splits make 7 nodes. The root is the last one, 6; below it the tests
    // further down meet node 5, the scripts and right column split, and node 4, the stage and
    // output split.
    EXPECT_EQ(editor->layout.count, 7);
    EXPECT_EQ(editor->layout.root, 6);
    expect_rect(ZT_PANEL_PALETTE, {0, 56, 318, 744});
    // 1280 - 318 - 360 = 602 px are left for the scripts; likewise the output gets 744 - 310 = 434
    // px of height.
    expect_rect(ZT_PANEL_SCRIPTS, {318, 56, 602, 744});
    expect_rect(ZT_PANEL_STAGE, {920, 56, 360, 310});
    expect_rect(ZT_PANEL_OUTPUT, {920, 366, 360, 434});
    for (int panel = 0; panel < ZT_PANELS; panel++) EXPECT_TRUE(editor->panel_visible[panel]);
    EXPECT_FALSE(editor->one_column);
}

// A text is taken only if all of it parses and each of the four panels appears exactly once;
// otherwise the whole default tree stands, never a half-read one.
TEST_F(Panels, StoredLayoutTextsAreCheckedWhole) {
    struct Row {
        const char* text;
        bool accepted;
        const char* written;  // the text written back when accepted
    };
    // Thousands of nested splits must be refused like any other bad text, though a parser that
    // recurses at each level could run out of stack on them. The string has to outlive the table,
    // which keeps only its c_str() pointer.
    std::string deep;
    for (int i = 0; i < 5000; i++) deep += "H0:1(";
    // Sizes are rounded to whole pixels, 250.5 to 251. The 0.2 would round to 0, a size the loader
    // itself refuses, so it is written as 1.
    const Row rows[] = {
        {"p", false, nullptr},
        {"H0:300(p,s)", false, nullptr},
        {"H0:300(p,s,t,o)", false, nullptr},
        {"H0:300(p,H1:200(s,V0:100(t,o)))", true, "H0:300(p,H1:200(s,V0:100(t,o)))"},
        {"H0:250.5(p,H1:360(s,V0:310(t,o)))", true, "H0:251(p,H1:360(s,V0:310(t,o)))"},
        {"H2:300(p,H1:200(s,V0:100(t,o)))", false, nullptr},
        {"H0:0(p,H1:200(s,V0:100(t,o)))", false, nullptr},
        {"H0:-5(p,H1:200(s,V0:100(t,o)))", false, nullptr},
        {"H0:300 (p,H1:200(s,V0:100(t,o)))", false, nullptr},
        {"H0:inf(p,H1:200(s,V0:100(t,o)))", false, nullptr},
        {"H0:nan(p,H1:200(s,V0:100(t,o)))", false, nullptr},
        {"H0:1e30(p,H1:200(s,V0:100(t,o)))", false, nullptr},
        {"H0300(p,H1:200(s,V0:100(t,o)))", false, nullptr},
        {"H:300(p,H1:200(s,V0:100(t,o)))", false, nullptr},
        {"H0:300(p,H1:200(s,V0:100(t,p)))", false, nullptr},
        {"H0:300(p,H1:200(s,V0:100(t,o))) ", false, nullptr},
        {"V1:10(o,H0:300(p,H1:200(s,t)))", true, "V1:10(o,H0:300(p,H1:200(s,t)))"},
        {"V1:0.2(o,H0:300(p,H1:200(s,t)))", true, "V1:1(o,H0:300(p,H1:200(s,t)))"},
        {deep.c_str(), false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // An accepted row leaves its own tree behind, so every row starts again from the default
        // tree and an empty status.
        zt_panel_default_layout(editor);
        editor->status[0] = '\0';
        zt_settings_set(ZT_LAYOUT_KEY, row.text);
        zt_panel_load_layout(editor);
        if (row.accepted) {
            EXPECT_EQ(layout_text(), row.written);
            EXPECT_STREQ(editor->status, "");
        } else {
            EXPECT_EQ(layout_text(), DEFAULT_TEXT);
            EXPECT_EQ(editor->layout.count, 7);
            EXPECT_STREQ(editor->status, "Layout salvo inválido; usando o padrão");
            EXPECT_EQ(editor->status_ok, 0);
        }
    }
}

// An empty text counts as no stored layout, not as a bad one, so no message appears.
TEST_F(Panels, AnEmptyStoredTextKeepsTheDefaultSilently) {
    zt_settings_set(ZT_LAYOUT_KEY, "");
    zt_panel_load_layout(editor);
    EXPECT_EQ(layout_text(), DEFAULT_TEXT);
    EXPECT_STREQ(editor->status, "");
}

TEST_F(Panels, TheLayoutIsReadFromTheSettingsFileWhenTheTableLacksIt) {
    // The layout text holds commas, so it must be quoted to stay one CSV field.
    std::ofstream(settings) << "chave,valor\neditor.layout,\"V0:200(t,H1:300(p,H0:250(s,o)))\"\n";
    zt_settings_unset(ZT_LAYOUT_KEY);
    zt_panel_load_layout(editor);
    EXPECT_EQ(layout_text(), "V0:200(t,H1:300(p,H0:250(s,o)))");
}

TEST_F(Panels, SavingWritesTheTextOnceAndReportsFailures) {
    // The swap gives the save something new to write. Only the leaves trade places: the 318 px
    // stay with the split, and now belong to the stage.
    zt_panel_swap(editor, ZT_PANEL_PALETTE, ZT_PANEL_STAGE);
    zt_panel_save_layout(editor);
    std::stringstream text;
    text << std::ifstream(settings).rdbuf();
    EXPECT_NE(text.str().find("# arquivo_config," + settings + "\n"), std::string::npos);
    EXPECT_NE(text.str().find("editor.layout,\"H0:318(t,H1:360(s,V0:310(p,o)))\"\n"), std::string::npos);
    EXPECT_STREQ(editor->status, "");

    // An unchanged layout is not written again.
    ASSERT_EQ(unlink(settings.c_str()), 0);
    zt_panel_save_layout(editor);
    EXPECT_NE(access(settings.c_str(), F_OK), 0);

    // A plain file stands where the path needs a folder, so opening fails whatever the user's
    // permissions are.
    std::ofstream(folder + "/file") << "x";
    setenv("ZENTRO_SETTINGS", (folder + "/file/settings.csv").c_str(), 1);
    // Swapping back restores the default tree, which differs from the last saved text, so the save
    // does try to write.
    zt_panel_swap(editor, ZT_PANEL_PALETTE, ZT_PANEL_STAGE);
    zt_panel_save_layout(editor);
    EXPECT_EQ(std::string(editor->status),
              "Não consegui salvar o layout: nao foi possivel abrir " + folder + "/file/settings.csv");
    EXPECT_STREQ(zt_settings_get(ZT_LAYOUT_KEY), DEFAULT_TEXT);  // the table keeps the new value
}

TEST_F(Panels, OneColumnModeBelowAThousandPixels) {
    resize(1000, 700);
    EXPECT_FALSE(editor->one_column);
    resize(999, 700);
    EXPECT_TRUE(editor->one_column);
    // The folded palette is 68 px wide and the scripts take the other 999 - 68 = 931.
    expect_rect(ZT_PANEL_PALETTE, {0, 56, 68, 644});
    expect_rect(ZT_PANEL_SCRIPTS, {68, 56, 931, 644});
    EXPECT_FALSE(editor->panel_visible[ZT_PANEL_STAGE]);
    EXPECT_EQ(zt_panel_border_at(editor, 318, 300), -1);  // the split borders are gone
    editor->palette_expanded = 1;
    zt_panel_relayout(editor);
    expect_rect(ZT_PANEL_PALETTE, {0, 56, 318, 644});
    editor->one_column_view = 1;
    zt_panel_relayout(editor);
    // S = (999 - 16) x 0.75 + 52 = 789.25, capped at round(0.65 x 644) = 419.
    expect_rect(ZT_PANEL_STAGE, {0, 56, 999, 419});
    // The output starts where the stage ends, 56 + 419 = 475, and takes the remaining 644 - 419 =
    // 225 px.
    expect_rect(ZT_PANEL_OUTPUT, {0, 475, 999, 225});
    EXPECT_FALSE(editor->panel_visible[ZT_PANEL_SCRIPTS]);
    // Leaving one-column mode also folds the palette, so it is not still open when the mode
    // returns.
    resize(1200, 700);
    EXPECT_FALSE(editor->palette_expanded);
}

TEST_F(Panels, NarrowWindowsCapSizedSplitsAtFortyPercent) {
    struct Row {
        int width;
        float palette;
    };
    // At 1099 px the cap is 0.4 x 1099 = 439.6, rounded to 440; from 1100 px on the asked 600
    // stands.
    const Row rows[] = {{1099, 440}, {1100, 600}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        editor->window_w = row.width;
        ASSERT_GE(set_layout("H0:600(p,H1:200(s,V0:100(t,o)))"), 0);
        EXPECT_FLOAT_EQ(editor->panel_rects[ZT_PANEL_PALETTE].w, row.palette);
    }
}

TEST_F(Panels, FirstExtentsShareRoomByTheMinimaAndKeepThem) {
    // This helper takes a tree of two panels, which the loader of stored texts refuses, and
    // returns the index of the split.
    int split = set_layout("H0:100(p,s)");
    ASSERT_GE(split, 0);
    struct Row {
        float available, wanted, first;
    };
    const Row rows[] = {
        {300, 100, 138},   // 188 + 220 > 300: shared in proportion to the minima
        {408, 100, 188},   // exactly the minima
        {1000, 100, 188},  // raised to the first minimum
        {1000, 900, 780},  // lowered to leave the second minimum
        {1000, 400.5f, 401},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wanted);
        EXPECT_FLOAT_EQ(zt_panel_first_extent(editor, split, row.available, row.wanted), row.first);
    }
    // True asks for the extent along the split, where the minima add up: 188 + 220 = 408. False
    // asks for the height.
    EXPECT_FLOAT_EQ(zt_panel_min_extent(editor, split, true), 408);
    EXPECT_FLOAT_EQ(zt_panel_min_extent(editor, split, false), 160);
}

TEST_F(Panels, DetachedPanelsTakeNoRoomAndKeepTheirWindowRects) {
    zt_panel_relayout(editor);
    int stage_border = zt_panel_border_at(editor, 1000, 366);
    ASSERT_EQ(stage_border, 4);
    editor->window_x = 100;
    editor->window_y = 50;
    for (int panel : {ZT_PANEL_STAGE, ZT_PANEL_OUTPUT}) {
        zt_editor_window& window = editor->panel_windows[panel];
        window.window = fake_window();
        // The window's position is in screen coordinates: the stage's is (1500, 200), which less
        // the main window's (100, 50) gives the (1400, 150) expected below.
        window = {fake_window(), nullptr, nullptr, -1, 0, 0, 1500, 200 + 300 * (panel - 2), 400, 300, 0, 0, 0};
    }
    zt_panel_relayout(editor);
    // With both its panels detached the right column gives up its 360 px, and the scripts grow to
    // 1280 - 318 = 962.
    expect_rect(ZT_PANEL_SCRIPTS, {318, 56, 962, 744});
    expect_rect(ZT_PANEL_STAGE, {1400, 150, 400, 300});
    EXPECT_TRUE(editor->panel_detached[ZT_PANEL_STAGE]);
    EXPECT_TRUE(editor->panel_visible[ZT_PANEL_STAGE]);
    EXPECT_FALSE(editor->panel_detached[ZT_PANEL_SCRIPTS]);
    // The column's borders are off screen now: none is left to grab.
    EXPECT_EQ(zt_panel_border_at(editor, 1000, 366), -1);
    EXPECT_EQ(zt_panel_border_at(editor, 920, 300), -1);
    EXPECT_FALSE(editor->one_column);  // open windows keep the split layout even when narrow
    resize(900, 700);
    EXPECT_FALSE(editor->one_column);
}

TEST_F(Panels, ATabWindowGivesTheScriptsPanelItsRect) {
    editor->tab_windows[2] = {fake_window(), nullptr, nullptr, 0, 0, 0, 40, 60, 500, 400, 0, 0, 0};
    // While a tab window is processed the scripts panel takes that window's rectangle;
    // main_scripts_rect still tells where the scripts lie in the main window.
    editor->processing_window = 2;
    zt_panel_relayout(editor);
    expect_rect(ZT_PANEL_SCRIPTS, {40, 60, 500, 400});
    EXPECT_TRUE(editor->panel_detached[ZT_PANEL_SCRIPTS]);
    EXPECT_FLOAT_EQ(editor->main_scripts_rect.x, 318);
}

TEST_F(Panels, BordersAreHitWithinFourPixelsAlongTheirExtent) {
    struct Row {
        float x, y;
        int node;
    };
    // The palette border at x = 318 is hit up to 322 but not at 323, and only from y = 56 to just
    // short of 800. The stage and output border starts at x = 920, so 900 misses it.
    const Row rows[] = {
        {318, 100, 6}, {322, 799, 6}, {323, 100, -1}, {318, 800, -1}, {318, 55, -1},
        {920, 100, 5}, {1000, 366, 4}, {1000, 370, 4}, {900, 366, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << "," << row.y);
        EXPECT_EQ(zt_panel_border_at(editor, row.x, row.y), row.node);
    }
}

TEST_F(Panels, DraggingABorderSetsTheSizeOfTheSizedChild) {
    zt_panel_drag_border(editor, 5, 800, 300);  // flag 1: the size is the right column's
    EXPECT_FLOAT_EQ(editor->layout.nodes[5].size, 1280 - 800);
    EXPECT_FLOAT_EQ(editor->panel_rects[ZT_PANEL_STAGE].x, 800);
    // The pointer at x = 5 asks for a 5 px palette; the size is raised to the palette's minimum of
    // 188.
    zt_panel_drag_border(editor, 6, 5, 300);  // the palette keeps its minimum
    EXPECT_FLOAT_EQ(editor->layout.nodes[6].size, 188);
}

TEST_F(Panels, SwapsExchangeTheLeavesOfTwoPanels) {
    zt_panel_swap(editor, ZT_PANEL_SCRIPTS, ZT_PANEL_OUTPUT);
    EXPECT_EQ(layout_text(), "H0:318(p,H1:360(o,V0:310(t,s)))");
    EXPECT_FLOAT_EQ(editor->panel_rects[ZT_PANEL_OUTPUT].x, 318);
    // Swapping a panel with itself, or with a number that is no panel of the tree, must leave the
    // tree as it is.
    zt_panel_swap(editor, ZT_PANEL_STAGE, ZT_PANEL_STAGE);
    EXPECT_EQ(layout_text(), "H0:318(p,H1:360(o,V0:310(t,s)))");
    zt_panel_swap(editor, ZT_PANEL_STAGE, 7);
    EXPECT_EQ(layout_text(), "H0:318(p,H1:360(o,V0:310(t,s)))");
}

TEST_F(Panels, HeaderButtonsFollowTheirPanelRows) {
    struct Row {
        int panel;
        float dx, dy;
    };
    // Offsets run from the panel's top right corner: the output's button lies at 1280 - 38 = 1242
    // and 366 + 6 = 372.
    const Row rows[] = {{ZT_PANEL_PALETTE, -32, 8}, {ZT_PANEL_SCRIPTS, -32, 8}, {ZT_PANEL_STAGE, -82, 8},
                        {ZT_PANEL_OUTPUT, -38, 6}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.panel);
        const zt_rect& r = editor->panel_rects[row.panel];
        float x = 0;
        float y = 0;
        zt_panel_header_button_pos(editor, row.panel, &x, &y);
        EXPECT_FLOAT_EQ(x, r.x + r.w + row.dx);
        EXPECT_FLOAT_EQ(y, r.y + row.dy);
    }
}

TEST_F(Panels, WithoutATextWidthTheTopBarIsLeftAsItWas) {
    // A marker value: it survives only if the relayout skips the title, which it cannot place
    // without measuring text. The panels are still laid out.
    editor->topbar.title_x = 1234;
    zt_widgets()->text_width = nullptr;
    zt_panel_relayout(editor);
    EXPECT_FLOAT_EQ(editor->topbar.title_x, 1234);
    EXPECT_FLOAT_EQ(editor->panel_rects[ZT_PANEL_PALETTE].w, 318);
}

}  // namespace
