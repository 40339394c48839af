// What is drawn on top decides where presses, secondary clicks, the Delete key
// and drops go: a walk of the one-column layout at 900 px with the palette
// shown over the scripts, and a table of the things drawn over the canvas
// (a toast, the new-tab menu, the source popover, a dialog, a definition
// tab's bar, another window), none of which lets an action reach the block
// it hides.
#include "pointer_fixture.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "zt_canvas.h"
#include "zt_context_menu.h"
#include "zt_detached.h"
#include "zt_eblock_hit.h"
#include "zt_menu.h"
#include "zt_on_top.h"
#include "zt_tabstrip.h"
#include "zt_toasts.h"
#include "zt_userblock_dialog.h"

namespace pointertest {
namespace {

class OnTop : public Pointer {
protected:
    // The window resized as the frame update sees it.
    void resize(int w, int h) {
        set_int(ZT_IN_WIN_W, w);
        set_int(ZT_IN_WIN_H, h);
        editor->window_w = w;
        editor->window_h = h;
        zt_panel_relayout(editor);
        frame();
    }
    // Every block of the current tab that is in use.
    int live_blocks() {
        int count = 0;
        for (int i = 0; i < store().slot_count; i++) count += store().blocks[i].in_use ? 1 : 0;
        return count;
    }
    // The block under a window point of the scripts canvas, or -1.
    int block_under(float x, float y) {
        const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
        return zt_eblock_hit_test(&store(), tab().scroll_x + (x - s.x) / zoom(),
                                  tab().scroll_y + (y - (s.y + ZT_PANEL_HEADER)) / zoom());
    }
    // Chain d held by the pointer just below block b, so that a drop joins it there.
    void hold_below(int d, int b) {
        zt_eblock_relayout_all(&store());
        at(d).x = at(b).layout_x + 2;
        at(d).y = at(b).layout_y + at(b).height + 2;
        zt_eblock_mark_dragged(&store(), d, 1);
        editor->drag_block = d;
        editor->drag_mode = ZT_DRAG_CHAIN;
        zt_eblock_relayout_all(&store());
        zt_edinput_snap_target(editor);
    }
};

// At 900 x 700 the layout has one column; a category press shows the palette
// over the left of the scripts. Over every point of that part, the palette is
// on top: a secondary click opens no menu, Delete deletes nothing and a press
// is the palette's, though script blocks lie right under it.
TEST_F(OnTop, ThePaletteShownOverTheScriptsShieldsEveryBlockUnderIt) {
    resize(900, 700);
    ASSERT_TRUE(editor->one_column);
    for (float cx = 8; cx < 300; cx += 96) {
        for (float cy = 8; cy < 560; cy += 56) {
            int loop = make("T.Loop", {"3"});
            mouth(loop, 0, make("T.Log", {"dentro"}));
            stack(loop, cy, cx);
        }
    }
    const int blocks = live_blocks();
    frame();
    editor->palette_expanded = 1;
    zt_panel_relayout(editor);
    const zt_rect palette = editor->panel_rects[ZT_PANEL_PALETTE];
    const zt_rect scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
    ASSERT_GT(palette.x + palette.w, scripts.x + 200) << "the palette covers part of the scripts";

    int over_blocks = 0;
    for (float x = scripts.x + 2; x < palette.x + palette.w; x += 9) {
        for (float y = scripts.y + ZT_PANEL_HEADER + 2; y < scripts.y + scripts.h; y += 9) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            ASSERT_EQ(zt_editor_on_top(editor, x, y), zt_on_top::palette);
            over_blocks += block_under(x, y) >= 0 ? 1 : 0;
            right_click(x, y);
            EXPECT_FALSE(editor->pointer_state.menu_open);
            if (editor->pointer_state.menu_open) zt_menu_close_context(editor);
            point(x, y);
            key(ZT_KEY_DELETE);
            ASSERT_EQ(live_blocks(), blocks);
            ASSERT_TRUE(editor->palette_expanded);
        }
    }
    EXPECT_GT(over_blocks, 200) << "the walk crosses the hidden blocks";

    // Right of the palette the scripts are on top again: the menu of the block
    // there opens; the press that folds the palette takes nothing else.
    const float x = palette.x + palette.w + 20;
    int seen = -1;
    float y = scripts.y + ZT_PANEL_HEADER + 4;
    for (; y < scripts.y + scripts.h && seen < 0; y += 4) seen = block_under(x, y);
    ASSERT_GE(seen, 0);
    y -= 4;
    EXPECT_EQ(zt_editor_on_top(editor, x, y), zt_on_top::canvas);
    right_click(x, y);
    EXPECT_TRUE(editor->pointer_state.menu_open);
    EXPECT_EQ(editor->pointer_state.menu_block, seen);
    zt_menu_close_context(editor);
    press(x, y);
    release(x, y);
    EXPECT_FALSE(editor->palette_expanded);
    EXPECT_EQ(live_blocks(), blocks);
}

// A chain let go over the palette shown over the scripts is deleted; it never
// joins the block under the palette it was held against.
TEST_F(OnTop, AChainLetGoOverThePaletteShownOverTheScriptsJoinsNothingUnderIt) {
    resize(900, 700);
    const int hidden = make("T.Log", {"escondido"});
    stack(hidden, 40, 40);
    const int held = make("T.Log", {"solto"});
    stack(held, 400, 600);
    frame();
    editor->palette_expanded = 1;
    zt_panel_relayout(editor);
    hold_below(held, hidden);
    ASSERT_EQ(editor->drop_target, hidden);
    const float x = sx(at(hidden).layout_x + 4);
    const float y = sy(at(hidden).layout_y + at(hidden).height + 6);
    ASSERT_EQ(zt_editor_on_top(editor, x, y), zt_on_top::palette);
    release(x, y);
    EXPECT_EQ(at(hidden).next, -1);
    EXPECT_TRUE(at(hidden).in_use);
    EXPECT_FALSE(at(held).in_use);  // dropped on the palette: deleted
}

// Things drawn over the canvas at 1280 x 556, each over a block: the press,
// the secondary click, Delete and a drop there never reach the block, while
// with nothing over it, or only a toast, each of them does.
TEST_F(OnTop, NothingDrawnOverTheCanvasLetsAnActionReachTheBlockItHides) {
    struct Row {
        const char* what;
        zt_on_top top;
        std::function<void(float x, float y)> cover;  // puts the thing over the point
        bool presses = true;                          // the system gives this window the press
    };
    auto toast = [this](float x, float y) {
        editor->toast_count = 1;
        zt_toast& t = editor->toasts[0];
        t = zt_toast{};
        std::snprintf(t.text, sizeof t.text, "%s", "Projeto salvo");
        t.ok = 1;
        t.remaining = t.total = ZT_TOAST_OK_MS;
        t.x = x - 100;
        t.y = y - 30;
        t.w = 300;
        t.h = 80;
    };
    auto new_tab_menu = [this](float, float) { editor->pointer_state.new_tab_open = 1; };
    auto popover = [this](float x, float y) {
        editor->popover.shown = 1;
        editor->popover.x = x - 50;
        editor->popover.y = y - 40;
        editor->popover.h = 120;
    };
    auto dialog = [this](float, float) { editor->block_dialog.open = 1; };
    auto definition = [this](float, float) { tab().definition = 1; };
    zt_block* other = nullptr;
    auto other_window = [this, &other](float, float) {
        // A tab window the pointer lies in; its blocks are never run here.
        other = zt_block_create(context, zt_type_find(context, "Graphics.Input"));
        editor->tab_windows[0].window = other;
        editor->pointer_window = ZT_AREA_FIRST_TAB_WINDOW;
    };
    const Row rows[] = {
        {"nothing", zt_on_top::canvas, [](float, float) {}},
        {"a toast (it lets everything through)", zt_on_top::canvas, toast},
        {"the new-tab menu", zt_on_top::menu, new_tab_menu},
        {"the source popover", zt_on_top::menu, popover},
        {"a dialog", zt_on_top::overlay, dialog},
        {"a definition tab's bar", zt_on_top::definition_bar, definition},
        {"another window", zt_on_top::other_window, other_window, false},
    };
    float menu_x = 0;
    float menu_y = 0;
    zt_tabstrip_newtab_menu_pos(editor, &menu_x, &menu_y);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        zt_eblock_store_clear(&store());
        // The block sits where every thing of the table covers it: under the
        // new-tab menu's card and a definition tab's bar.
        const int hidden = make("T.Log", {"escondido"});
        zt_rect bar{};
        zt_rect edit{};
        zt_rect save{};
        zt_userblock_toolbar_layout(editor, &bar, &edit, &save);
        const float x = std::max(menu_x, bar.x) + 40;
        const float y = bar.y + 10;
        stack(hidden, tab().scroll_y + (y - 8 - 96), tab().scroll_x + (x - 8 - 200));
        const int held = make("T.Log", {"solto"});
        stack(held, 400, 40);
        zt_eblock_relayout_all(&store());
        ASSERT_EQ(block_under(x, y), hidden);

        auto covered = [&] {
            row.cover(x, y);
            editor->pointer_x = x;
            editor->pointer_y = y;
            if (row.top != zt_on_top::other_window) editor->pointer_window = ZT_AREA_MAIN;
        };
        auto uncover = [&] {
            editor->toast_count = 0;
            editor->pointer_state.new_tab_open = 0;
            editor->popover.shown = 0;
            editor->block_dialog.open = 0;
            tab().definition = 0;
            editor->tab_windows[0].window = nullptr;
            editor->pointer_window = ZT_AREA_MAIN;
            if (other != nullptr) zt_block_destroy(other, context);
            other = nullptr;
            zt_menu_close_context(editor);
            editor->drag_mode = ZT_DRAG_NONE;
        };
        const bool reaches = row.top == zt_on_top::canvas;

        covered();
        EXPECT_EQ(zt_editor_on_top(editor, x, y), row.top);
        zt_menu_open_context(editor, x, y);
        EXPECT_EQ(editor->pointer_state.menu_open && editor->pointer_state.menu_block == hidden, reaches);
        uncover();

        if (row.presses) {
            covered();
            zt_edinput_pointer_down(editor, x, y);
            EXPECT_EQ(editor->drag_mode == ZT_DRAG_PRESSED && zt_pointer(editor)->pressed_block == hidden, reaches);
            EXPECT_EQ(editor->toast_count, 0);  // a toast pressed through goes away
            uncover();
        }

        covered();
        hold_below(held, hidden);
        ASSERT_EQ(editor->drop_target, hidden);
        zt_edinput_pointer_up(editor, x, y);
        EXPECT_EQ(at(hidden).next == held, reaches);
        EXPECT_TRUE(at(held).in_use);
        EXPECT_EQ(at(held).dragged, 0);
        uncover();

        covered();
        const bool handled = zt_edinput_key_down(editor, ZT_KEY_DELETE, false);
        EXPECT_TRUE(handled || !reaches);
        EXPECT_EQ(at(hidden).in_use, !reaches);
        uncover();
    }
}

}  // namespace
}  // namespace pointertest
