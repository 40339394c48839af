// Tabs torn out of the main window's strip into windows of their own, chains
// of blocks dropped from one window into another, and tab windows docked back,
// all through the per-frame updates of the main window and of the tab window
// (the null backend opens every window).
#include "pointer_fixture.h"

#include <string>
#include <utility>
#include <vector>

#include "zt_detached.h"
#include "zt_draw_list.h"
#include "zt_main_window.h"
#include "zt_tabs.h"

namespace pointertest {
namespace {

class TabWindows : public Pointer {
protected:
    void SetUp() override {
        zt_gfx_set_backend(zt_gfx_null_backend());
        Pointer::SetUp();
        ASSERT_TRUE(zt_tab_add(editor, "Dois", false, ZT_TAB_BLOCKS));
        ASSERT_TRUE(zt_tab_add(editor, "Três", false, ZT_TAB_BLOCKS));
        zt_tab_select(editor, 0);
        frame();
    }
    void TearDown() override {
        for (int slot = 0; slot < ZT_TAB_WINDOWS; slot++) zt_tab_close_window(editor, slot);
        Pointer::TearDown();
        zt_gfx_reset();
    }

    // With a detached window the pointer is read from the screen position: the
    // main window's snapshots carry it too.
    void screen_point(float x, float y) {
        set_real(ZT_IN_GMOUSE_X, x + static_cast<float>(editor->window_x));
        set_real(ZT_IN_GMOUSE_Y, y + static_cast<float>(editor->window_y));
    }
    void press(float x, float y) {
        screen_point(x, y);
        Pointer::press(x, y);
    }
    void move(float x, float y) {
        screen_point(x, y);
        Pointer::move(x, y);
    }
    void release(float x, float y) {
        screen_point(x, y);
        Pointer::release(x, y);
    }
    void click(float x, float y) {
        press(x, y);
        release(x, y);
    }

    // A point 30% into the k-th drawn tab of the main window's strip.
    float tab_x(int k) {
        zt_tabstrip_geometry g;
        zt_tabstrip_layout(editor, &g);
        return g.place_x[k] + g.place_w[k] * 0.3f;
    }
    // Presses tab k of the strip, drags it straight down and lets it go at y.
    void drag_tab_to(int k, float y) {
        float x = tab_x(k);
        press(x, 70);
        move(x, 90);
        move(x, y);
        release(x, y);
    }
    int window_of(int t) {
        for (int slot = 0; slot < ZT_TAB_WINDOWS; slot++) {
            if (editor->tab_windows[slot].window != nullptr && editor->tab_windows[slot].tab == t) return slot;
        }
        return -1;
    }
    std::string last_toast() {
        return editor->toast_count > 0 ? editor->toasts[editor->toast_count - 1].text : "";
    }

    // One frame of tab window `slot` with the pointer at (x, y) in the
    // coordinates all windows share.
    void tab_frame(int slot, float x, float y, int l_down, int l_up) {
        zt_editor_window& window = editor->tab_windows[slot];
        zt_block* in = window.input;
        zt_block_set_output(in, ZT_IN_WIN_W, zt_value_int(window.w));
        zt_block_set_output(in, ZT_IN_WIN_H, zt_value_int(window.h));
        zt_block_set_output(in, ZT_IN_WIN_X, zt_value_int(window.x));
        zt_block_set_output(in, ZT_IN_WIN_Y, zt_value_int(window.y));
        zt_block_set_output(in, ZT_IN_MOUSE_IN, zt_value_int(1));
        zt_block_set_output(in, ZT_IN_GMOUSE_X, zt_value_real(x + static_cast<float>(editor->window_x)));
        zt_block_set_output(in, ZT_IN_GMOUSE_Y, zt_value_real(y + static_cast<float>(editor->window_y)));
        zt_block_set_output(in, ZT_IN_MOUSE_X, zt_value_real(x - static_cast<float>(window.x - editor->window_x)));
        zt_block_set_output(in, ZT_IN_MOUSE_Y, zt_value_real(y - static_cast<float>(window.y - editor->window_y)));
        zt_block_set_output(in, ZT_IN_L_DOWN, zt_value_int(l_down));
        zt_block_set_output(in, ZT_IN_L_UP, zt_value_int(l_up));
        zt_block_set_output(in, ZT_IN_L_HELD, zt_value_int(l_up ? 0 : 1));
        zt_editor_area_run(window.area, context);
        zt_block_set_output(in, ZT_IN_L_DOWN, zt_value_int(0));
        zt_block_set_output(in, ZT_IN_L_UP, zt_value_int(0));
    }
    // A press, a drag and a release of the pointer inside tab window `slot`.
    void tab_drag(int slot, float x, float y, float tx, float ty) {
        tab_frame(slot, x, y, 1, 0);
        tab_frame(slot, x + 8, y + 8, 0, 0);
        tab_frame(slot, tx, ty, 0, 0);
        tab_frame(slot, tx, ty, 0, 1);
    }
    // Tab window `slot` moved to a 400x400 frame at (850, 100), over the stage.
    zt_editor_window& place_over_stage(int slot) {
        zt_editor_window& window = editor->tab_windows[slot];
        window.x = 850;
        window.y = 100;
        window.w = window.h = 400;
        return window;
    }
    // The tab's blocks and the index of the first stack's top.
    int stacks_of(int t) { return editor->tabs[t].store.stack_count; }
};

TEST_F(TabWindows, ATabDraggedAwayFromTheStripGetsAWindowOfItsOwn) {
    // The strip's top is at y 56: from 26 to 136 the tab stays in the strip.
    struct Row {
        float y;
        bool torn;
    } rows[] = {{56 + 80, false}, {56 - 30, false}, {56 + 81, true}};
    zt_tabstrip_geometry strip;
    zt_tabstrip_layout(editor, &strip);
    const float strip_tab_x = strip.place_x[1];  // while every tab is in the strip
    for (const Row& row : rows) {
        SCOPED_TRACE(row.y);
        zt_tab_select(editor, 1);
        frame();
        drag_tab_to(1, row.y);
        EXPECT_EQ(window_of(1) >= 0, row.torn);
        EXPECT_EQ(editor->current_tab, row.torn ? 0 : 1);  // the main window shows another tab
    }
    const int slot = window_of(1);
    ASSERT_EQ(slot, 0);
    const zt_editor_window& window = editor->tab_windows[slot];
    EXPECT_EQ(window.x, static_cast<int>(strip_tab_x));  // where the tab was in the strip
    EXPECT_EQ(window.y, 56);
    EXPECT_EQ(window.w, 600);
    EXPECT_EQ(window.h, 500);

    // A click without a drag only selects; the last tab of the main window stays.
    drag_tab_to(1, 56 + 200);  // "Três" is now the second tab of the strip
    ASSERT_GE(window_of(2), 0);
    int shown[ZT_MAX_TABS];
    ASSERT_EQ(zt_tab_list_visible(editor, shown), 1);
    drag_tab_to(0, 56 + 200);
    EXPECT_LT(window_of(0), 0);
    EXPECT_EQ(editor->current_tab, 0);
}

TEST_F(TabWindows, TheTabOfATabWindowGoesBackOverTheMainWindowsTopStrip) {
    drag_tab_to(1, 400);
    const int slot = window_of(1);
    ASSERT_EQ(slot, 0);
    const zt_editor_window& window = editor->tab_windows[slot];
    // The window's own strip starts at its top-left corner: 20 px into its tab.
    const float x = static_cast<float>(window.x) + 8 + 20;
    const float y = static_cast<float>(window.y) + 14;
    tab_frame(slot, x, y, 1, 0);
    tab_frame(slot, x, y + 20, 0, 0);
    tab_frame(slot, x, 300, 0, 0);
    tab_frame(slot, x, 300, 0, 1);  // not over the top strip: it stays
    frame();
    ASSERT_EQ(window_of(1), slot);
    tab_frame(slot, x, y, 1, 0);
    tab_frame(slot, x, y - 20, 0, 0);
    tab_frame(slot, x, 20, 0, 0);
    tab_frame(slot, x, 20, 0, 1);
    frame();  // the main window's update closes it
    EXPECT_LT(window_of(1), 0);
    EXPECT_EQ(editor->current_tab, 1);
}

TEST_F(TabWindows, AWindowChipClosesItsTabWindow) {
    drag_tab_to(1, 400);
    ASSERT_EQ(window_of(1), 0);
    editor->tab_windows[0].chip_x = 600;
    editor->tab_windows[0].chip_w = 80;
    click(620, 20);
    frame();
    EXPECT_LT(window_of(1), 0);
}

TEST_F(TabWindows, AChainDroppedOverAnotherWindowMovesToThatWindowsTab) {
    drag_tab_to(2, 400);  // "Três" in a window of its own, moved over the stage
    const int slot = window_of(2);
    ASSERT_EQ(slot, 0);
    place_over_stage(slot);
    editor->tabs[2].scroll_x = 100;
    editor->tabs[2].scroll_y = 50;
    int a = make("T.Log", {"a"});
    int b = make("T.Log", {"b"});
    stack(chain({a, b}), 40, 40);
    frame();
    ASSERT_EQ(stacks_of(0), 1);

    // Over the tab window's body: the chain lands in its tab where it was seen.
    press(bx(a), by(a));
    move(bx(a) + 10, by(a) + 10);
    const float gx = editor->grab_x;
    const float gy = editor->grab_y;
    move(1000 + gx, 300 + gy);
    release(1000 + gx, 300 + gy);
    EXPECT_EQ(stacks_of(0), 0);
    EXPECT_FALSE(at(a).in_use);
    EXPECT_FALSE(at(b).in_use);
    zt_block_store& three = editor->tabs[2].store;
    ASSERT_EQ(three.stack_count, 1);
    const int moved = three.stacks[0];
    EXPECT_STREQ(three.blocks[moved].input_texts[0], "a");
    ASSERT_GE(three.blocks[moved].next, 0);
    EXPECT_STREQ(three.blocks[three.blocks[moved].next].input_texts[0], "b");
    EXPECT_FLOAT_EQ(three.blocks[moved].x, 100 + (1000 - 850));
    EXPECT_FLOAT_EQ(three.blocks[moved].y, 50 + (300 - (100 + 40)));
    EXPECT_EQ(editor->current_tab, 0);
    EXPECT_EQ(editor->drag_mode, ZT_DRAG_NONE);

    // From the tab window: over the main window's body it lands in the main
    // window's tab and snaps there; over the palette it is deleted.
    int target = make("T.Log", {"alvo"});
    stack(target, 300, 40);
    frame();
    const float below_x = sx(at(target).layout_x);
    const float below_y = sy(at(target).layout_y + at(target).height);
    auto screen_x = [&](int i) { return 850 + (three.blocks[i].layout_x - 100); };
    auto screen_y = [&](int i) { return 140 + (three.blocks[i].layout_y - 50); };
    zt_eblock_relayout_all(&three);
    tab_drag(slot, screen_x(moved) + 4, screen_y(moved) + 4, below_x + 12, below_y + 12);
    EXPECT_EQ(three.stack_count, 0);
    ASSERT_EQ(stacks_of(0), 1);
    const int below = at(target).next;
    ASSERT_GE(below, 0);
    EXPECT_STREQ(at(below).input_texts[0], "a");
    EXPECT_EQ(editor->current_tab, 0);

    const int former = editor->current_tab;
    editor->current_tab = 2;
    const int c = make("T.Log", {"c"});
    stack(c, 60, 160);
    editor->current_tab = former;
    zt_eblock_relayout_all(&three);
    tab_drag(slot, screen_x(c) + 4, screen_y(c) + 4, 100, 300);  // the main window's palette
    EXPECT_FALSE(three.blocks[c].in_use);
    EXPECT_EQ(three.stack_count, 0);
    EXPECT_EQ(stacks_of(0), 1);
}

TEST_F(TabWindows, ATabThatDoesNotHoldBlocksRefusesTheChain) {
    ASSERT_TRUE(zt_tab_add(editor, "texto.c", false, ZT_TAB_CODE));
    zt_tab_select(editor, 0);
    frame();
    drag_tab_to(3, 400);
    ASSERT_EQ(window_of(3), 0);
    int a = make("T.Log", {"a"});
    stack(a, 40, 40);
    frame();
    // A point inside the code tab's window.
    const zt_editor_window& window = editor->tab_windows[0];
    const float over_x = static_cast<float>(window.x - editor->window_x + 100);
    const float over_y = static_cast<float>(window.y - editor->window_y + 200);
    press(bx(a), by(a));
    move(bx(a) + 10, by(a) + 10);
    move(over_x, over_y);
    release(over_x, over_y);
    frame();
    EXPECT_EQ(last_toast(), "A aba \"texto.c\" não é de blocos");
    EXPECT_TRUE(at(a).in_use);  // dropped in its own tab instead
    EXPECT_EQ(stacks_of(0), 1);
}

// The system may deliver the release to the window under the pointer instead
// of the one that took the press: the drop is the same either way.
TEST_F(TabWindows, AReleaseDeliveredToTheOtherWindowDropsAsInThePressWindow) {
    drag_tab_to(2, 400);
    const int slot = window_of(2);
    ASSERT_EQ(slot, 0);
    place_over_stage(slot);
    int a = make("T.Log", {"a"});
    stack(a, 40, 40);
    frame();

    // Pressed and dragged in the main window, let go in the tab window's frame.
    press(bx(a), by(a));
    move(bx(a) + 10, by(a) + 10);
    move(1000, 300);
    tab_frame(slot, 1000, 300, 0, 1);
    EXPECT_EQ(editor->drag_mode, ZT_DRAG_NONE);
    EXPECT_EQ(stacks_of(0), 0);
    zt_block_store& three = editor->tabs[2].store;
    ASSERT_EQ(three.stack_count, 1);
    const int moved = three.stacks[0];
    EXPECT_STREQ(three.blocks[moved].input_texts[0], "a");
    EXPECT_EQ(editor->current_tab, 0);

    // Pressed in the tab window, let go in the main window's frame over the stage.
    zt_eblock_relayout_all(&three);
    const float x = 850 + three.blocks[moved].layout_x + 4;
    const float y = 140 + three.blocks[moved].layout_y + 4;
    tab_frame(slot, x, y, 1, 0);
    tab_frame(slot, x + 8, y + 8, 0, 0);
    tab_frame(slot, 700, 300, 0, 0);
    release(700, 300);
    EXPECT_EQ(editor->drag_mode, ZT_DRAG_NONE);
    EXPECT_EQ(three.stack_count, 0);
    ASSERT_EQ(stacks_of(0), 1);
    EXPECT_STREQ(at(store().stacks[0]).input_texts[0], "a");
    EXPECT_EQ(editor->current_tab, 0);
}

// The texts a draw list shows, with the left edge of each.
std::vector<std::pair<std::string, float>> texts_of(zt_draw_list* list) {
    std::vector<std::pair<std::string, float>> out;
    for (int i = 0; list != nullptr && i < list->count; i++) {
        if (list->commands[i].kind == ZT_DRAW_TEXT) out.emplace_back(list->commands[i].payload.text, list->commands[i].x);
    }
    return out;
}

int count_of(const std::vector<std::pair<std::string, float>>& texts, const std::string& text) {
    int n = 0;
    for (const auto& [t, x] : texts) n += t == text ? 1 : 0;
    return n;
}

TEST_F(TabWindows, EveryWindowDrawsTheDraggedChainOfTheWindowItStartedIn) {
    drag_tab_to(2, 400);
    const int slot = window_of(2);
    ASSERT_EQ(slot, 0);
    zt_editor_window& window = place_over_stage(slot);
    // The same slot in the main window's tab holds another block, which the
    // floating chain must not be taken for.
    int here = make("T.Log", {"principal"});
    stack(here, 40, 40);
    editor->current_tab = 2;
    const int moved = make("T.Log", {"arrastado"});
    stack(moved, 40, 40);
    editor->current_tab = 0;
    ASSERT_EQ(moved, here);
    frame();
    zt_block_store& three = editor->tabs[2].store;
    zt_eblock_relayout_all(&three);
    const float x = 850 + three.blocks[moved].layout_x + 4;
    const float y = 140 + three.blocks[moved].layout_y + 4;
    tab_frame(slot, x, y, 1, 0);
    tab_frame(slot, x + 8, y + 8, 0, 0);
    tab_frame(slot, 600, 300, 0, 0);  // over the main window's canvas
    ASSERT_EQ(editor->drag_mode, ZT_DRAG_CHAIN);
    frame();

    zt_draw_list* list = nullptr;
    ASSERT_TRUE(zt_editor_draw(scene, context, &list));
    auto main_texts = texts_of(list);
    zt_draw_list_release(list);
    EXPECT_EQ(count_of(main_texts, "arrastado"), 1);  // the chain follows the pointer into the main window
    EXPECT_EQ(count_of(main_texts, "principal"), 1);  // and the main tab's block of its index stays drawn

    ASSERT_TRUE(zt_editor_area_draw(window.area, context, &list));
    auto tab_texts = texts_of(list);
    zt_draw_list_release(list);
    EXPECT_EQ(count_of(tab_texts, "arrastado"), 1);
    EXPECT_EQ(count_of(tab_texts, "principal"), 0);
    tab_frame(slot, 600, 300, 0, 1);
}

}  // namespace
}  // namespace pointertest
