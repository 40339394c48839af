// The top bar's layout: the fit loop that drops entries as the window
// narrows, the places of the title, entries, "Config" and chips, and the
// one-column segmented control.
#include <string>

#include "frame_fixture.h"

namespace {

class TopBar : public FrameState {};

// With half the size per byte: "Zentro" at 22 is 66 wide (title 90); entry widths
// are 90.4, 97.68, 112.24, 134.08, 192.32 and 40; everything needs 798.72.
TEST_F(TopBar, TheTopBarDropsEntriesInItsOrderAsTheWindowNarrows) {
    struct Row {
        int width;
        const char* shown;  // entries 0..5 shown, as '1' and '0'
        bool title, compact;
    };
    const Row rows[] = {
        {1280, "111111", true, false}, {809, "111111", true, false}, {808, "111101", true, true},
        {600, "111001", true, true},   {500, "110001", true, true},  {390, "110000", true, true},
        {340, "110000", false, true},  {250, "100000", false, true}, {100, "000000", false, true},
        {40, "000000", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        editor->window_w = row.width;
        zt_topbar_layout_compute(editor);
        const zt_topbar_layout& bar = editor->topbar;
        std::string shown;
        for (const zt_topbar_entry& e : bar.entries) shown += e.shown ? '1' : '0';
        EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(bar.title_shown != 0, row.title);
        EXPECT_EQ(bar.compact != 0, row.compact);
    }
}

TEST_F(TopBar, TheTopBarPlacesTitleEntriesConfigAndChips) {
    zt_topbar_layout_compute(editor);
    const zt_topbar_layout& bar = editor->topbar;
    EXPECT_FLOAT_EQ(bar.title_x, 16);
    EXPECT_FLOAT_EQ(bar.entries[0].x, 16 + 90);
    EXPECT_NEAR(bar.entries[1].x, 16 + 90 + 90.4f + 4, 1e-3);
    EXPECT_FLOAT_EQ(bar.entries[ZT_TOPBAR_CONFIG].x, 1270 - 40);
    EXPECT_FLOAT_EQ(bar.chips_right, 1270 - 50);
    editor->window_w = 600;
    zt_topbar_layout_compute(editor);
    EXPECT_FLOAT_EQ(bar.menu_x, 8);
    EXPECT_FLOAT_EQ(bar.title_x, 56);
    EXPECT_FLOAT_EQ(bar.entries[0].x, 56 + 90);
    // A detached "Saída" chip takes 1.04 x 42 + 50 = 93.68 of the room.
    editor->window_w = 880;
    zt_topbar_layout_compute(editor);
    EXPECT_TRUE(bar.entries[ZT_TOPBAR_LOAD_LIBRARY].shown);
    editor->panel_windows[ZT_PANEL_OUTPUT].window = fake_window();
    zt_topbar_layout_compute(editor);
    EXPECT_FALSE(bar.entries[ZT_TOPBAR_LOAD_LIBRARY].shown);
}

TEST_F(TopBar, OneColumnPutsTheSegmentedControlAtTheRight) {
    resize(999, 700);
    const zt_topbar_layout& bar = editor->topbar;
    // 1.04 x 7 x 7 ("Código" is 7 bytes) + 1.04 x 5 x 7 + 48.
    EXPECT_NEAR(bar.segment_w, 1.04f * 49 + 1.04f * 35 + 48, 1e-3);
    EXPECT_NEAR(bar.segment_x, 989 - bar.segment_w, 1e-3);
    // "Config", then "Executar" and "Parar" (40 px and a 4-px gap each) before the control.
    EXPECT_NEAR(bar.entries[ZT_TOPBAR_CONFIG].x, bar.segment_x - 2 * 44 - 40, 1e-3);
}

}  // namespace
