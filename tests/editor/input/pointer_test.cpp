// Pointer gestures fed to the per-frame update one snapshot at a time: blocks
// dragged out of the palette, snapped below, into mouths and into inputs,
// stacks dragged apart, drops on the palette, clicks that run stacks, tabs.
#include "pointer_fixture.h"

#include <cctype>
#include <ostream>

#include <unistd.h>

#include "zt_main_window.h"
#include "zt_menu.h"
#include "zt_settings.h"
#include "zt_tabstrip.h"
#include "zt_userblock.h"
#include "zt_overlays.h"

namespace pointertest {
namespace {

using vmtest::log;

enum class Feature { Below, Mouth, Input, Above };

struct SnapRow {
    const char* what;
    const char* dragged;  // palette type
    const char* target;   // type of the block already on the canvas
    Feature feature;
    float dx, dy;         // offset from the snap point, canvas units
    int action;           // the drop decision while dragging there
};

void PrintTo(const SnapRow& row, std::ostream* out) { *out << row.what; }

class Snap : public Pointer, public ::testing::WithParamInterface<SnapRow> {};

TEST_P(Snap, PaletteBlockDroppedNearAFeatureLandsThere) {
    const SnapRow& row = GetParam();
    SCOPED_TRACE(row.what);
    int target = make(row.target, {"x"});
    stack(target, 60, 60);
    frame();  // lays the canvas out
    const zt_eblock& t = at(target);

    int d = grab_from_palette(row.dragged);
    ASSERT_GE(d, 0);
    EXPECT_EQ(at(d).dragged, 1);
    EXPECT_EQ(editor->drop_action, ZT_DROP_NONE);
    float h = at(d).height;
    float px = 0;
    float py = 0;
    switch (row.feature) {
        case Feature::Below: px = t.layout_x; py = t.layout_y + t.height; break;
        case Feature::Mouth: px = t.layout_x + 16; py = t.layout_y + t.mouth_top[0]; break;
        case Feature::Input: px = t.input_x[0] + t.layout_x; py = t.layout_y + t.input_y[0] + t.input_h[0] / 2 - h / 2; break;
        case Feature::Above: px = t.layout_x; py = t.layout_y - h; break;
    }
    drag_to(px + row.dx, py + row.dy);
    EXPECT_EQ(editor->drag_mode, ZT_DRAG_CHAIN);
    EXPECT_EQ(editor->drop_action, row.action);
    if (row.action != ZT_DROP_NONE) {
        EXPECT_EQ(editor->drop_target, target);
    }
    release(sx(px + row.dx) + editor->grab_x, sy(py + row.dy) + editor->grab_y);

    EXPECT_EQ(editor->drag_mode, ZT_DRAG_NONE);
    EXPECT_EQ(editor->drag_block, -1);
    EXPECT_EQ(at(d).dragged, 0);
    ASSERT_TRUE(at(d).in_use);
    switch (row.action) {
        case 0: EXPECT_EQ(at(d).parent, -1); EXPECT_EQ(store().stack_count, 2); break;
        case 1: EXPECT_EQ(at(target).next, d); break;
        case 2: EXPECT_EQ(at(target).mouths[0], d); break;
        case 3: EXPECT_EQ(at(d).next, target); EXPECT_EQ(store().stack_count, 1); break;
        case 4: EXPECT_EQ(at(target).inputs[0], d); break;
        default: break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Snap,
    ::testing::Values(SnapRow{"below, 27.9 away", "T.Log", "T.Log", Feature::Below, 0, 27.9f, ZT_DROP_BELOW},
                      SnapRow{"below, 28 away stays free", "T.Log", "T.Log", Feature::Below, 0, 28, ZT_DROP_NONE},
                      SnapRow{"into the mouth of a C-block", "T.Log", "T.Loop", Feature::Mouth, 3, 3, ZT_DROP_MOUTH},
                      SnapRow{"reporter into an input, 27.9 away", "T.Value", "T.Log", Feature::Input, 27.9f, 0, ZT_DROP_INPUT},
                      SnapRow{"reporter 28 from an input stays free", "T.Value", "T.Log", Feature::Input, 28, 0, ZT_DROP_NONE},
                      SnapRow{"a hat goes above a stack", "T.Flag", "T.Log", Feature::Above, 2, 2, ZT_DROP_ABOVE},
                      SnapRow{"a hat is never put below a block", "T.Flag", "T.Log", Feature::Below, 0, 0, ZT_DROP_NONE}),
    [](const ::testing::TestParamInfo<SnapRow>& info) {
        std::string name;
        for (const char* c = info.param.what; *c != '\0'; c++) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

// One stack [flag, a, b]: each row is one frame's input and the state after it.
TEST_F(Pointer, DraggingAStackApartAndDroppingItOnThePaletteDeletesIt) {
    int hat = make("T.Flag");
    int a = make("T.Log", {"a"});
    int b = make("T.Log", {"b"});
    stack(chain({hat, a, b}), 60, 60);
    frame();
    float x = bx(a);
    float y = by(a);

    struct Row {
        const char* what;
        enum { Press, Move, Release } event;
        float x, y;
        int mode;
        int hat_next;  // what hangs below the hat afterwards
        int stacks;
    } rows[] = {
        {"press on a", Row::Press, x, y, ZT_DRAG_PRESSED, a, 1},
        {"4 px is still a click", Row::Move, x + 2, y + 2, ZT_DRAG_PRESSED, a, 1},
        {"4.5 px starts the drag", Row::Move, x + 2.5f, y + 2, ZT_DRAG_CHAIN, -1, 2},
        {"the chain follows", Row::Move, x + 300, y + 200, ZT_DRAG_CHAIN, -1, 2},
        {"released on the canvas", Row::Release, x + 300, y + 200, ZT_DRAG_NONE, -1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.event == Row::Press) press(row.x, row.y);
        else if (row.event == Row::Move) move(row.x, row.y);
        else release(row.x, row.y);
        EXPECT_EQ(editor->drag_mode, row.mode);
        EXPECT_EQ(at(hat).next, row.hat_next);
        EXPECT_EQ(store().stack_count, row.stacks);
        EXPECT_EQ(at(a).next, b);  // the rest of the chain goes along
    }
    // The chain moved as far as the pointer did from the press.
    EXPECT_NEAR(at(a).x, at(hat).layout_x + 300, 0.01);

    // The dragged chain over the palette is deleted, everything below it too.
    frame();
    press(bx(a), by(a));
    move(bx(a) + 10, by(a));
    move(100, 300);
    release(100, 300);
    EXPECT_FALSE(at(a).in_use);
    EXPECT_FALSE(at(b).in_use);
    EXPECT_TRUE(at(hat).in_use);
    EXPECT_EQ(store().stack_count, 1);
}

// A press and one motion past the click's slop, then the release: the block
// lands as far from where it was as the pointer went from the press, whatever
// the zoom, so what was under the pointer stays under it.
TEST_F(Pointer, ADragInOneMotionLandsUnderThePointer) {
    int a = make("T.Log", {"a"});
    stack(a, 120, 120);
    struct Row {
        float dx, dy, zoom;
    } rows[] = {{150, 90, 1}, {5, 0, 1}, {-60, 140, 1}, {150, 90, 2}, {0, -4.5f, 0.5f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.dx) + ", " + std::to_string(row.dy) + " at zoom " + std::to_string(row.zoom));
        tab().zoom = row.zoom;
        at(a).x = 120;
        at(a).y = 120;
        frame();
        const float x = bx(a);
        const float y = by(a);
        const float left = sx(at(a).layout_x);
        const float top = sy(at(a).layout_y);
        press(x, y);
        move(x + row.dx, y + row.dy);
        release(x + row.dx, y + row.dy);
        frame();
        EXPECT_NEAR(sx(at(a).layout_x), left + row.dx, 0.01);
        EXPECT_NEAR(sy(at(a).layout_y), top + row.dy, 0.01);
    }
}

TEST_F(Pointer, AClickRunsItsStackAloneAReporterNeedsASecondClick) {
    stack(chain({make("T.Flag"), make("T.Log", {"um"})}), 40, 40);
    int other = make("T.Log", {"dois"});
    stack(other, 300, 40);
    int reporter = make("T.Value", {"7"});
    stack(reporter, 300, 300);
    frame();

    click(bx(other), by(other));
    run_out();
    EXPECT_EQ(joined_log(), "dois\n");

    // A first click on a reporter shows nothing; a second within 400 ms evaluates it.
    click(bx(reporter), by(reporter));
    EXPECT_EQ(editor->bubble_block, -1);
    vmtest::clock_now() += 400;
    click(bx(reporter), by(reporter));
    EXPECT_EQ(editor->bubble_block, reporter);
    EXPECT_STREQ(editor->bubble_value, "7");

    // 401 ms later the click starts over.
    vmtest::clock_now() += 2000;
    click(bx(reporter), by(reporter));
    vmtest::clock_now() += 401;
    click(bx(reporter), by(reporter));
    EXPECT_EQ(editor->bubble_block, -1);
}

TEST_F(Pointer, PanningTheCanvasMovesTheScrollByThePointer) {
    press(500, 400);
    EXPECT_EQ(editor->drag_mode, ZT_DRAG_PAN);
    move(450, 380);
    EXPECT_FLOAT_EQ(tab().scroll_x, 50);
    EXPECT_FLOAT_EQ(tab().scroll_y, 20);
    release(450, 380);
    EXPECT_EQ(editor->drag_mode, ZT_DRAG_NONE);
}

// A thread stands in a loop whose blocks the user deletes: its script ends
// at its next turn, and new blocks in the freed slots never run as its own.
TEST_F(Pointer, DeletingARunningLoopEndsItsScriptAndReusedSlotsNeverRun) {
    int loop = make("T.Loop", {"1000"});
    mouth(loop, 0, make("T.Stage", {"volta"}));  // ends each slice
    flag_script({loop}, 60);
    frame();
    key(17);  // F5
    ASSERT_TRUE(editor->vm_running);
    size_t seen = log().size();
    EXPECT_GT(seen, 0u);

    press(bx(loop), by(loop));
    move(bx(loop) + 20, by(loop));
    // Taken from under its hat, the loop is no longer the script's: the script ends.
    frame();
    EXPECT_FALSE(editor->vm_running);
    move(100, 300);
    // The release and new blocks come before the VM's next slice (as an agent
    // action or an accessibility drop can do within one frame).
    zt_edinput_pointer_up(editor, 100, 300);
    EXPECT_FALSE(at(loop).in_use);
    for (int i = 0; i < 3; i++) {
        int reused = make("T.Stage", {"novo"});
        stack(reused, 300 + 40.0f * static_cast<float>(i), 300);
    }
    seen = log().size();
    for (int i = 0; i < 5; i++) frame();
    EXPECT_EQ(log().size(), seen) << joined_log();
    EXPECT_FALSE(editor->vm_running);
}

TEST_F(Pointer, AnOverlayOpeningMidDragDoesNotLeaveTheBlockStuck) {
    int d = grab_from_palette("T.Log");
    drag_to(300, 200);
    editor->block_dialog.open = 1;  // an overlay opens while the block is held
    ASSERT_NE(zt_overlay_first_open(editor), nullptr);
    release(700, 500);
    EXPECT_EQ(editor->drag_mode, ZT_DRAG_NONE);
    EXPECT_EQ(at(d).dragged, 0);
    EXPECT_TRUE(at(d).in_use);
}

TEST_F(Pointer, TabsAreSelectedClosedAndReorderedFromTheStrip) {
    ASSERT_TRUE(zt_tab_add(editor, "B", false, ZT_TAB_BLOCKS));
    ASSERT_TRUE(zt_tab_add(editor, "C", false, ZT_TAB_BLOCKS));
    // Drawn place k of the strip as it lies now: its left edge and width.
    auto tab_x = [&](int k) {
        zt_tabstrip_geometry g;
        zt_tabstrip_layout(editor, &g);
        return g.place_x[k];
    };
    auto tab_w = [&](int k) {
        zt_tabstrip_geometry g;
        zt_tabstrip_layout(editor, &g);
        return g.place_w[k];
    };
    std::string first = editor->tabs[0].name;

    // Dragging tab 0 onto slot 2: the others move down and the current tab follows.
    press(tab_x(0) + 10, 70);
    EXPECT_EQ(editor->current_tab, 0);
    move(tab_x(0) + 16, 70);  // 6 px: not yet
    EXPECT_STREQ(editor->tabs[0].name, first.c_str());
    move(tab_x(2) + 10, 70);
    release(tab_x(2) + 10, 70);
    EXPECT_STREQ(editor->tabs[0].name, "B");
    EXPECT_STREQ(editor->tabs[1].name, "C");
    EXPECT_STREQ(editor->tabs[2].name, first.c_str());
    EXPECT_EQ(editor->current_tab, 2);

    // The last 28 px of a tab close it.
    click(tab_x(1) + tab_w(1) - 10, 70);
    ASSERT_EQ(editor->tab_count, 2);
    EXPECT_STREQ(editor->tabs[1].name, first.c_str());
    EXPECT_EQ(editor->current_tab, 1);
}

TEST_F(Pointer, OnlyDrawnTabsTakePresses) {
    // A narrow scripts panel draws fewer tabs than there are.
    for (const char* name : {"B", "C", "D", "E", "F"}) ASSERT_TRUE(zt_tab_add(editor, name, false, ZT_TAB_BLOCKS));
    zt_tab_select(editor, 0);
    zt_tabstrip_geometry g;
    zt_tabstrip_layout(editor, &g);
    // 600 px hold 5 tabs of at least 84 only with room for the buttons: the 6th is not drawn.
    ASSERT_EQ(g.shown, 5);
    ASSERT_GE(g.place_w[4], 84);
    // Where the 6th tab would begin lies the inactive "Aba anterior".
    const float hidden = g.place_x[4] + g.place_w[4];
    EXPECT_EQ(zt_tabstrip_place_at(&g, hidden + 10), -1);
    click(hidden + 10, 70);
    EXPECT_EQ(editor->tab_count, 6);
    EXPECT_EQ(editor->current_tab, 0);
}

}  // namespace
}  // namespace pointertest

namespace pointertest {
namespace {

// A script runs in the first tab while that tab is dragged to the last place:
// the run follows its blocks to the tab's new place and goes on.
TEST_F(Pointer, ReorderingTabsKeepsARunningScriptOnItsBlocks) {
    int loop = make("T.Loop", {"50"});
    mouth(loop, 0, make("T.Stage", {"volta"}));
    flag_script({loop}, 60);
    ASSERT_TRUE(zt_tab_add(editor, "B", false, ZT_TAB_BLOCKS));
    ASSERT_TRUE(zt_tab_add(editor, "C", false, ZT_TAB_BLOCKS));
    zt_tab_select(editor, 0);
    key(17);
    ASSERT_TRUE(editor->vm_running);
    ASSERT_EQ(editor->running_store, &editor->tabs[0].store);

    zt_tabstrip_geometry g;
    zt_tabstrip_layout(editor, &g);
    const float last = g.place_x[2];
    press(208 + 10, 70);
    move(last + 10, 70);
    release(last + 10, 70);
    EXPECT_EQ(editor->current_tab, 2);
    EXPECT_EQ(editor->running_store, &editor->tabs[2].store);
    for (int t = 0; t < editor->thread_count; t++) {
        for (int f = 0; f < editor->threads[t].depth; f++) {
            EXPECT_EQ(editor->threads[t].frames[f].store, &editor->tabs[2].store);
        }
    }
    size_t before = log().size();
    run_out();
    EXPECT_GT(log().size(), before);
    EXPECT_EQ(log().back(), "volta");
}

}  // namespace
}  // namespace pointertest

namespace pointertest {
namespace {

TEST_F(Pointer, APanelMovedByItsHandleOntoAnotherSwapsWithIt) {
    // The layout is saved to a file of the test's own, and the process-wide
    // settings are put back for the tests that follow.
    struct Restore {
        std::string layout = zt_settings_get(ZT_LAYOUT_KEY);
        std::string path = ::testing::TempDir() + "zentro_pointer_" + std::to_string(getpid()) + ".csv";
        Restore() { setenv("ZENTRO_SETTINGS", path.c_str(), 1); }
        ~Restore() {
            zt_settings_set(ZT_LAYOUT_KEY, layout.c_str());
            unsetenv("ZENTRO_SETTINGS");
            std::remove(path.c_str());
        }
    } restore;
    zt_rect stage = editor->panel_rects[ZT_PANEL_STAGE];
    zt_rect output = editor->panel_rects[ZT_PANEL_OUTPUT];
    float hx = 0;
    float hy = 0;
    zt_panel_header_button_pos(editor, ZT_PANEL_OUTPUT, &hx, &hy);
    press(hx + 5, hy + 5);
    EXPECT_EQ(editor->moving_panel, ZT_PANEL_OUTPUT);
    move(stage.x + stage.w / 2, stage.y + stage.h / 2);
    EXPECT_EQ(editor->pointer_state.target_panel, ZT_PANEL_STAGE);
    release(stage.x + stage.w / 2, stage.y + stage.h / 2);
    EXPECT_EQ(editor->moving_panel, -1);
    EXPECT_FLOAT_EQ(editor->panel_rects[ZT_PANEL_OUTPUT].y, stage.y);
    EXPECT_FLOAT_EQ(editor->panel_rects[ZT_PANEL_STAGE].y + editor->panel_rects[ZT_PANEL_STAGE].h,
                    output.y + output.h);
}

}  // namespace
}  // namespace pointertest

namespace pointertest {
namespace {

TEST_F(Pointer, GroupsMoveWithWhatTheyHoldResizeToALeastSizeAndRenameOnADoublePress) {
    ASSERT_EQ(zt_canvas_group_add(editor, 300, 200, 200, 150), 0);
    ASSERT_EQ(zt_canvas_group_add(editor, 320, 300, 40, 30), 1);  // wholly inside the first
    tab().scroll_x = tab().scroll_y = 0;
    int inside = make("T.Log", {"dentro"});
    stack(inside, 250, 320);
    int outside = make("T.Log", {"fora"});
    stack(outside, 100, 40);
    frame();
    const zt_canvas_group& group = tab().groups[0];

    press(sx(310), sy(205));  // the title bar
    move(sx(310) + 50, sy(205) + 30);
    EXPECT_FLOAT_EQ(group.x, 350);
    EXPECT_FLOAT_EQ(group.y, 230);
    EXPECT_FLOAT_EQ(at(inside).x, 370);
    EXPECT_FLOAT_EQ(at(inside).y, 280);
    EXPECT_FLOAT_EQ(tab().groups[1].x, 370);
    EXPECT_FLOAT_EQ(at(outside).x, 40);
    release(sx(310) + 50, sy(205) + 30);
    EXPECT_EQ(editor->pointer_state.group, -1);

    // The resize corner: never below 120 x 68.
    vmtest::clock_now() += 1000;
    press(sx(group.x + group.w - 4), sy(group.y + group.h - 4));
    move(sx(group.x + group.w - 4) - 500, sy(group.y + group.h - 4) - 500);
    EXPECT_FLOAT_EQ(group.w, 120);
    EXPECT_FLOAT_EQ(group.h, 68);
    release(0, 0);

    // Two presses on the title within 400 ms edit the name; 401 ms apart they do not.
    vmtest::clock_now() += 1000;
    click(sx(group.x + 10), sy(group.y + 5));
    vmtest::clock_now() += 401;
    click(sx(group.x + 10), sy(group.y + 5));
    EXPECT_EQ(editor->editing_group, -1);
    vmtest::clock_now() += 400;
    click(sx(group.x + 10), sy(group.y + 5));
    EXPECT_EQ(editor->editing_group, 0);
}

}  // namespace
}  // namespace pointertest

namespace pointertest {
namespace {

TEST_F(Pointer, APressAnywhereClosesTheSourcePopoverAndGoesOn) {
    editor->popover.shown = 1;
    editor->popover.x = 250;
    editor->popover.y = 120;
    editor->popover.h = 100;
    press(600, 450);  // empty canvas, outside the popover
    EXPECT_FALSE(editor->popover.shown);
    EXPECT_EQ(editor->drag_mode, ZT_DRAG_PAN);
    release(600, 450);
}

}  // namespace
}  // namespace pointertest

namespace pointertest {
namespace {

TEST_F(Pointer, SalvarOnADefinitionTabNeedsANameAndSavesTheBlock) {
    ASSERT_TRUE(zt_tab_add(editor, "Definição", true, ZT_TAB_BLOCKS));
    float save_x = 200 + 600 - 450 + 352 + 10;
    float save_y = 56 + 50 + 8 + 10;
    editor->definition_name[0] = '\0';
    zt_edinput_pointer_down(editor, save_x, save_y);
    EXPECT_STREQ(editor->status, "Digite um nome para o bloco antes de salvar.");
    EXPECT_FALSE(editor->status_ok);

    std::snprintf(editor->definition_name, sizeof editor->definition_name, "%s", "soma");
    zt_edinput_pointer_down(editor, save_x, save_y);
    EXPECT_STREQ(editor->status, "Bloco \"soma\" salvo em Meus Blocos");
    zt_user_block* definition = zt_userblock_find(editor, "soma");
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->definition_tab, editor->current_tab);
    zt_edinput_pointer_up(editor, save_x, save_y);
}

}  // namespace
}  // namespace pointertest

namespace pointertest {
namespace {

TEST_F(Pointer, AParameterOfADefineHatIsDraggedOutAsAnInputBlock) {
    zt_user_block* definition = zt_userblock_add(editor, "soma");
    ASSERT_NE(definition, nullptr);
    definition->parts[0].kind = ZT_PART_INPUT;
    std::snprintf(definition->parts[0].text, sizeof definition->parts[0].text, "%s", "parcela");
    definition->part_count = 1;
    int hat = make("Port.Define", {"soma"});
    ASSERT_GE(hat, 0);
    stack(hat, 60, 60);
    frame();
    zt_define_hat_label label{};
    zt_userblock_define_segments(&at(hat), &label);
    int pill = -1;
    for (int k = 0; k < label.segment_count; k++) {
        if (label.input[k]) pill = k;
    }
    ASSERT_GE(pill, 0);
    float row = at(hat).layout_y + at(hat).label_top + at(hat).header_height / 2;
    int before = store().used_count;
    press(sx(at(hat).layout_x + zt_userblock_define_piece_x(&at(hat), &label, pill) + 3), sy(row));
    ASSERT_EQ(editor->drag_mode, ZT_DRAG_CHAIN);
    int made = editor->drag_block;
    EXPECT_EQ(store().used_count, before + 1);
    EXPECT_STREQ(at(made).type_name, "Port.In");
    EXPECT_STREQ(at(made).input_texts[0], "parcela");
    drop_at(400, 400);
    EXPECT_EQ(at(made).dragged, 0);
    EXPECT_EQ(at(made).parent, -1);
}

}  // namespace
}  // namespace pointertest

namespace pointertest {
namespace {

TEST_F(Pointer, TheCategoryColumnJumpsAndThePaletteScrollsWithinItsContent) {
    ASSERT_GE(editor->palette_category_count, 2);
    float max = std::max(editor->palette_content_height - 60, 0.0f);
    int count = editor->palette_category_count;
    float row = std::clamp((500 - 96) / static_cast<float>(count), 44.0f, 58.0f);
    // A press on the second category without motion jumps there.
    click(30, 96 + row * 1.5f);
    EXPECT_FLOAT_EQ(editor->palette_scroll, std::clamp(editor->palette_categories[1].y - 4, 0.0f, max));

    // Dragging the list scrolls it, never above 0 nor below its content.
    struct Row {
        const char* what;
        float dy;
        float expected;
    } rows[] = {{"up past the top", 5000, 0}, {"down past the end", -100000, max}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // On the second category's title in the list, which is no sample.
        editor->palette_scroll = std::clamp(editor->palette_categories[1].y - 100, 0.0f, max);
        const float title = 96 + editor->palette_categories[1].y - editor->palette_scroll + 10;
        ASSERT_LT(title, 500);
        press(150, title);
        EXPECT_EQ(editor->drag_mode, ZT_DRAG_PALETTE);
        move(150, title + r.dy);
        EXPECT_EQ(editor->drag_mode, ZT_DRAG_SCROLL);
        EXPECT_FLOAT_EQ(editor->palette_scroll, r.expected);
        release(150, title + r.dy);
        EXPECT_EQ(editor->drag_mode, ZT_DRAG_NONE);
    }
}

}  // namespace
}  // namespace pointertest
