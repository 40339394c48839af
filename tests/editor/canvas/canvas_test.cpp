// The canvas: zoom about a point, groups, eased values, the vanish effect,
// deleting one block and the source popover.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "blocks_fixture.h"
#include "zt_canvas.h"
#include "zt_doc.h"
#include "zt_draw_list.h"

namespace {

using blockstest::BlocksTest;
using blockstest::ListGuard;

// Drives the canvas functions on the fixture's editor, tab and block store, then checks the state
// they leave behind. Time comes from frame_clock_ms, which the tests set by hand, so easing and
// fading are checked at exact moments without waiting. Editor state such as reduce_motion, the
// pointer and the window size is set before the call that reads it. The popover tests add a real
// source file, register it as a block type's documentation and move the pointer over a block of
// that type.
class CanvasTest : public BlocksTest {
protected:
    // The window point of a canvas point.
    void to_screen(float cx, float cy, float* sx, float* sy) {
        // Inverse of the pointer-to-canvas sums in the zoom test: subtract the scroll, scale, then
        // add the panel's origin and header. The header is added after scaling because it does not
        // zoom. A zoom that is zero or less counts as 1.
        const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
        float z = tab().zoom > 0 ? tab().zoom : 1.0f;
        *sx = s.x + (cx - tab().scroll_x) * z;
        *sy = s.y + ZT_PANEL_HEADER + (cy - tab().scroll_y) * z;
    }
};

TEST_F(CanvasTest, ZoomKeepsThePointUnderThePointerAndClamps) {
    struct Row {
        float zoom;
        float expected;
    };
    // 1.015 is close enough to 1 to snap to exactly 1; 0.1 and 9 stop at the limits 0.3 and 3; 2
    // passes unchanged.
    const Row rows[] = {{1.015f, 1.0f}, {0.1f, 0.3f}, {9.0f, 3.0f}, {2.0f, 2.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.zoom);
        tab().zoom = 1.3f;
        tab().scroll_x = 40;
        tab().scroll_y = -20;
        float px = 700, py = 300;
        const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
        // The canvas point under the pointer has to be worked out before the zoom call, which
        // changes both the zoom and the scroll this sum uses.
        float cx = tab().scroll_x + (px - s.x) / tab().zoom;
        float cy = tab().scroll_y + (py - s.y - ZT_PANEL_HEADER) / tab().zoom;
        zt_canvas_zoom_at(editor, &tab(), row.zoom, px, py);
        EXPECT_FLOAT_EQ(tab().zoom, row.expected);
        float sx, sy;
        to_screen(cx, cy, &sx, &sy);
        EXPECT_NEAR(sx, px, 1e-3);
        EXPECT_NEAR(sy, py, 1e-3);
    }
}

TEST_F(CanvasTest, GroupsAreLimitedColouredAndHitFromTheTop) {
    // Each add returns the new group's index. All of them share one rectangle, and group 0 keeps
    // it as the lower group of the hit rows below.
    for (int i = 0; i < ZT_CANVAS_MAX_GROUPS; i++) ASSERT_EQ(zt_canvas_group_add(editor, 100, 100, 200, 150), i);
    EXPECT_EQ(tab().groups[7].color, 0);  // (7 + 1) mod 8
    EXPECT_EQ(std::string(tab().groups[0].name), "Grupo 1");
    // Emptied so that the message checked next can only come from the refused add.
    editor->status[0] = '\0';
    EXPECT_EQ(zt_canvas_group_add(editor, 0, 0, 10, 10), -1);
    EXPECT_EQ(std::string(editor->status), "Limite de 32 grupos por aba");
    EXPECT_EQ(editor->status_ok, 0);
    EXPECT_EQ(tab().group_count, ZT_CANVAS_MAX_GROUPS);

    tab().group_count = 2;
    // The upper group spans 150 to 250 both ways; the lower one spans 100 to 300 across and 100 to
    // 250 down. The higher index lies on top.
    tab().groups[1] = zt_canvas_group{150, 150, 100, 100, 2, "cima"};
    struct Row {
        const char* name;
        bool edge;
        float x, y;
        int expected;
    };
    // With edge set, only title bars and corners answer. (160, 200) is 50 below the upper group's
    // top and hits nothing, while (160, 170) is 20 below it and hits the title bar. (245, 245) is
    // 5 short of the corner at (250, 250).
    const Row rows[] = {
        {"inside both: the upper", false, 160, 200, 1},
        {"only the lower", false, 110, 110, 0},
        {"edge: bodies are skipped", true, 160, 200, -1},
        {"edge: the lower's title bar", true, 160, 120, 0},
        {"edge: the upper's title bar", true, 160, 170, 1},
        {"edge: the upper's corner", true, 245, 245, 1},
        {"outside", false, 50, 50, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zt_canvas_group_at(&tab(), row.edge, row.x, row.y), row.expected);
    }
}

TEST_F(CanvasTest, ANewGroupIsScrolledIntoView) {
    tab().scroll_x = 500;
    tab().scroll_y = 500;
    zt_canvas_group_add(editor, 100, 800, 50, 50);
    // The scroll stops 6 left of the group's edge: 100 - 6 = 94. The vertical scroll stays at 500,
    // since only the horizontal one had to move.
    EXPECT_FLOAT_EQ(tab().scroll_x, 94);
    EXPECT_FLOAT_EQ(tab().scroll_y, 500);
}

TEST_F(CanvasTest, TweensEaseFastFirstAndEndInactive) {
    editor->reduce_motion = 0;
    zt_tween tween{1, 0.0f, 100.0f, 1000};
    // Starts at -1 so that the 0 expected below proves the call wrote a value.
    float value = -1;
    editor->frame_clock_ms = 1000;
    zt_canvas_tween_value(editor, &tween, &value);
    EXPECT_FLOAT_EQ(value, 0);
    // Halfway through the 260 ms checked here, a linear tween would give 50; more than 70 shows
    // that it eases out.
    editor->frame_clock_ms = 1130;
    zt_canvas_tween_value(editor, &tween, &value);
    EXPECT_GT(value, 70);
    EXPECT_LT(value, 100);
    EXPECT_EQ(tween.active, 1);
    editor->frame_clock_ms = 1260;
    zt_canvas_tween_value(editor, &tween, &value);
    EXPECT_FLOAT_EQ(value, 100);
    EXPECT_EQ(tween.active, 0);

    // With reduced motion the tween jumps to its end value and turns inactive on the first call,
    // though only 1 ms has passed.
    zt_tween reduced{1, 0.0f, 5.0f, 1000};
    editor->reduce_motion = 1;
    editor->frame_clock_ms = 1001;
    zt_canvas_tween_value(editor, &reduced, &value);
    EXPECT_FLOAT_EQ(value, 5);
    EXPECT_EQ(reduced.active, 0);
}

TEST_F(CanvasTest, DeletingTheTopBlockHandsItsPlaceToTheNext) {
    int a = make("T.Say");
    int b = make("T.Say");
    int c = make("T.Say");
    stack(70, 80, {a, b, c});
    zt_canvas_delete_block(editor, &store(), a);
    EXPECT_FALSE(at(a).in_use);
    // The stack keeps its entry in the list: b replaces a as its top and takes over a's position,
    // and a parent of -1 marks it as a top block.
    ASSERT_EQ(store().stack_count, 1);
    EXPECT_EQ(store().stacks[0], b);
    EXPECT_FLOAT_EQ(at(b).x, 70);
    EXPECT_FLOAT_EQ(at(b).y, 80);
    EXPECT_EQ(at(b).parent, -1);
    EXPECT_EQ(at(b).next, c);

    zt_canvas_delete_block(editor, &store(), c);  // the last block: the slot above is cleared
    EXPECT_EQ(at(b).next, -1);
}

TEST_F(CanvasTest, DeletingAMouthBlockLinksTheNextIntoTheMouth) {
    int repeat = make("T.Repeat");
    int a = make("T.Say");
    int b = make("T.Say");
    int plugged = make("T.Add");
    stack(0, 0, {repeat});
    zt_eblock_link(&store(), repeat, ZT_SLOT_MOUTH, a);
    zt_eblock_link(&store(), a, ZT_SLOT_NEXT, b);
    zt_eblock_put_input(&store(), a, 0, plugged);
    zt_canvas_delete_block(editor, &store(), a);
    EXPECT_EQ(at(repeat).mouths[0], b);
    EXPECT_EQ(at(b).parent, repeat);
    EXPECT_FALSE(at(plugged).in_use);  // what the block held goes with it
}

TEST_F(CanvasTest, VanishEffectsAreCappedFadeAndEnd) {
    editor->reduce_motion = 0;
    int b = make("T.Say");
    stack(0, 0, {b});
    zt_eblock_relayout_all(&store());
    // One start more than the cap, each 1 ms later, so the start time tells which effect was
    // dropped: the one from 1000.
    for (int i = 0; i < ZT_VANISH_MAX + 1; i++) {
        editor->frame_clock_ms = 1000 + i;
        zt_canvas_start_vanish(editor, &store(), b, false, 300, 96, true);
    }
    ASSERT_EQ(editor->vanish_count, ZT_VANISH_MAX);
    EXPECT_EQ(editor->vanish[0].start, 1001);  // the oldest was dropped
    EXPECT_GT(editor->vanish[0].count, 0);

    // With a cap of 8 the newest effect starts at 1008, so by now each one is at least half faded.
    editor->frame_clock_ms = 1008 + ZT_VANISH_MS / 2;
    ListGuard guard;
    zt_canvas_draw_vanish(editor, guard.list);
    ASSERT_GT(guard.list->count, 0);
    EXPECT_EQ(guard.list->commands[0].kind, ZT_DRAW_SET_CLIP);
    for (int i = 0; i < guard.list->count; i++) {
        const zt_draw_command& c = guard.list->commands[i];
        // Clip commands paint nothing, so only the others must be translucent.
        if (c.kind != ZT_DRAW_SET_CLIP && c.kind != ZT_DRAW_RESET_CLIP) {
            EXPECT_LT(c.a, 1.0f);
        }
    }
    editor->frame_clock_ms = 1008 + ZT_VANISH_MS;
    // Drawing is also what removes finished effects, so the count falls to 0 only after this call.
    zt_canvas_draw_vanish(editor, guard.list);
    EXPECT_EQ(editor->vanish_count, 0);

    editor->reduce_motion = 1;
    zt_canvas_start_vanish(editor, &store(), b, false, 0, 0, false);
    EXPECT_EQ(editor->vanish_count, 0);
}

}  // namespace

namespace {

using blockstest::BlocksTest;
using blockstest::ListGuard;

class SourcePopover : public BlocksTest {
protected:
    // The base SetUp runs first because the lines after it use the editor. The process id in the
    // path keeps test runs in parallel from sharing a file.
    void SetUp() override {
        BlocksTest::SetUp();
        std::snprintf(path, sizeof path, "/tmp/zt_popover_%d.c", static_cast<int>(getpid()));
        FILE* file = std::fopen(path, "w");
        ASSERT_NE(file, nullptr);
        std::fputs("// the say block\n   static void eval_say(int x)   \n{\n    print(x);\n}\n", file);
        std::fclose(file);
        ASSERT_TRUE(zt_doc_register("T.Say", "eval_say", path, "Diz um texto"));
        editor->window_w = 1280;
        editor->window_h = 800;
    }
    void TearDown() override {
        std::remove(path);
        BlocksTest::TearDown();
    }
    char path[64] = "";
};

TEST_F(SourcePopover, OpensOnADocumentedBlockAndStaysInsideTheWindow) {
    int b = make("T.Say");
    stack(20, 20, {b});
    zt_eblock_relayout_all(&store());
    const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
    editor->pointer_x = s.x + 30;
    editor->pointer_y = s.y + 40 + 30;
    // Same pointer position as the next call, so the flag alone decides whether the popover opens.
    zt_canvas_update_source_popover(editor, false);
    EXPECT_FALSE(editor->popover.shown);  // not allowed
    zt_canvas_update_source_popover(editor, true);
    ASSERT_TRUE(editor->popover.shown);
    EXPECT_EQ(editor->popover.block, b);
    EXPECT_STREQ(editor->popover.title, "static void eval_say(int x)");
    EXPECT_EQ(editor->popover.line, 2);
    EXPECT_NE(std::strstr(editor->popover.location, ":2"), nullptr);
    EXPECT_STREQ(editor->popover.code, "{\n    print(x);\n}");
    // Three code lines of 14 plus 88 of fixed parts make 130.
    EXPECT_FLOAT_EQ(editor->popover.h, 3 * 14 + 8 + 64 + 16);
    EXPECT_FLOAT_EQ(editor->popover.x, s.x + at(b).layout_x + at(b).width + 14);
    // A 600-wide popover with a margin of 8 may start no further right than 672.
    EXPECT_LE(editor->popover.x + 600, 1280 - 8);

    ListGuard guard;
    zt_canvas_draw_source_popover(editor, guard.list);
    EXPECT_GT(guard.list->count, 5);

    editor->pointer_x = s.x + 700;  // off the block and the popover
    editor->pointer_y = s.y + 500;
    zt_canvas_update_source_popover(editor, false);
    EXPECT_FALSE(editor->popover.shown);
}

TEST_F(SourcePopover, IsPulledBackFromTheRightAndBottomEdges) {
    int b = make("T.Say");
    stack(700, 540, {b});
    zt_eblock_relayout_all(&store());
    editor->window_h = 700;
    const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
    editor->pointer_x = s.x + 705;
    editor->pointer_y = s.y + 40 + 545;
    zt_canvas_update_source_popover(editor, true);
    ASSERT_TRUE(editor->popover.shown);
    // Placed 14 right of the block, the popover would cross the window's edge, so it is pulled
    // back to 1280 - 608 = 672. Its bottom is held at 692, which puts the top of the 130-high box
    // at 562.
    EXPECT_FLOAT_EQ(editor->popover.x, 1280 - 608);
    EXPECT_FLOAT_EQ(editor->popover.y + editor->popover.h, 700 - 8);
    EXPECT_GE(editor->popover.x, s.x + 4);
}

}  // namespace
