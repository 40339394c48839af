// Block drawing on the recorded draw list: bodies, labels, slots and tabs
// where the layout put them; culling, pop-in, silhouettes and transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "blocks_fixture.h"
#include "zt_blockdraw.h"
#include "zt_draw_list.h"
#include "zt_script_area.h"
#include "zt_type.h"

namespace {

using blockstest::BlocksTest;
using blockstest::ListGuard;

const zt_draw_command* find_text(const zt_draw_list* list, const char* text) {
    for (int i = 0; i < list->count; i++) {
        const zt_draw_command& c = list->commands[i];
        if (c.kind == ZT_DRAW_TEXT && std::strcmp(c.payload.text, text) == 0) return &c;
    }
    return nullptr;
}

int count_kind(const zt_draw_list* list, int kind) {
    int n = 0;
    for (int i = 0; i < list->count; i++) n += list->commands[i].kind == kind;
    return n;
}

// A polygon whose bounding box starts at (x, y).
bool has_polygon_at(const zt_draw_list* list, float x, float y) {
    for (int i = 0; i < list->count; i++) {
        const zt_draw_command& c = list->commands[i];
        if (c.kind == ZT_DRAW_POLYGON && std::fabs(c.x - x) < 0.01f && std::fabs(c.y - y) < 0.01f) return true;
    }
    return false;
}

class BlockDrawTest : public BlocksTest {
protected:
    int placed(const char* type, float x, float y) {
        int b = make(type);
        stack(x, y, {b});
        zt_eblock_relayout_all(&store());
        return b;
    }
};

TEST_F(BlockDrawTest, ACommandBlockDrawsOutlineLabelSlotAndTab) {
    int b = placed("T.Say", 0, 0);
    ListGuard guard;
    zt_blockdraw_block(editor, guard.list, &store(), b, 100, 50);
    // The body: two arms (two polygons and a rect each), outline first.
    EXPECT_TRUE(has_polygon_at(guard.list, 100, 50));
    EXPECT_TRUE(has_polygon_at(guard.list, 101, 51));
    // The label text at its segment's x, on the same line as the slot's text.
    const zt_draw_command* label = find_text(guard.list, "diga");
    ASSERT_NE(label, nullptr);
    EXPECT_FLOAT_EQ(label->x, 100 + at(b).segments[0].x);
    // The slot where the layout put it, then its text centred.
    bool slot = false;
    for (int i = 0; i < guard.list->count; i++) {
        const zt_draw_command& c = guard.list->commands[i];
        slot |= c.kind == ZT_DRAW_ROUND_RECT && c.x == 139 && c.y == 57.5f && c.w == 40 && c.h == 21 && c.extra == 10.5f;
    }
    EXPECT_TRUE(slot);
    const zt_draw_command* value = find_text(guard.list, "Olá");
    ASSERT_NE(value, nullptr);
    EXPECT_FLOAT_EQ(value->x, 139 + (40 - blockstest::fake_text_width("Olá", value->size)) / 2.0f);
    EXPECT_FLOAT_EQ(label->size, value->size);
    EXPECT_FLOAT_EQ(label->y, value->y);
    // The slot is centred on the header, so both texts sit on its centre line.
    EXPECT_FLOAT_EQ(at(b).input_y[0] + at(b).input_h[0] / 2, at(b).height / 2);
    // The tab below the block.
    EXPECT_TRUE(has_polygon_at(guard.list, 100 + 11, 50 + 36 - 1));
}

TEST_F(BlockDrawTest, TabsOnlyUnderBlocksThatTakeABlockBelow) {
    struct Row {
        const char* type;
        bool tab;
    };
    const Row rows[] = {{"T.Say", true}, {"T.Repeat", true}, {"T.Forever", false}, {"T.Add", false}, {"T.Equal", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        int b = placed(row.type, 0, 0);
        ListGuard guard;
        zt_blockdraw_block(editor, guard.list, &store(), b, 0, 0);
        EXPECT_EQ(has_polygon_at(guard.list, 11, at(b).height - 1), row.tab);
    }
}

TEST_F(BlockDrawTest, AHatHasARoundCapAndNoNotch) {
    int b = placed("T.Hat", 0, 0);
    ListGuard guard;
    zt_blockdraw_block(editor, guard.list, &store(), b, 0, 0);
    const zt_draw_command& cap = guard.list->commands[0];
    EXPECT_EQ(cap.kind, ZT_DRAW_ROUND_RECT);
    EXPECT_FLOAT_EQ(cap.w, 96);
    EXPECT_FLOAT_EQ(cap.extra, 18);
    for (int i = 0; i < guard.list->count; i++) {
        const zt_draw_command& c = guard.list->commands[i];
        if (c.kind == ZT_DRAW_POLYGON) {
            EXPECT_GT(c.y, 1.0f) << "a polygon at the hat's top";
        }
    }
}

TEST_F(BlockDrawTest, ACBlockDrawsItsMouthChainAndLaterMouthLabels) {
    int branch = make("T.IfElse");
    int inner = make("T.Say", {"dentro"});
    stack(0, 0, {branch});
    zt_eblock_link(&store(), branch, ZT_SLOT_MOUTH + 1, inner);
    zt_eblock_relayout_all(&store());
    ListGuard guard;
    zt_blockdraw_chain(editor, guard.list, &store(), branch, 0, 0);
    const zt_draw_command* label = find_text(guard.list, "senão");
    ASSERT_NE(label, nullptr);
    const zt_draw_command* header = find_text(guard.list, "se");
    ASSERT_NE(header, nullptr);
    EXPECT_FLOAT_EQ(label->x, header->x);  // both at the block's label inset
    // It sits on the arm between the mouths as the header's label sits on the header.
    const float arm_top = at(branch).mouth_top[0] + at(branch).mouth_height[0];
    const float arm_centre = (arm_top + at(branch).mouth_top[1]) / 2;
    const float header_centre = at(branch).mouth_top[0] / 2;
    EXPECT_FLOAT_EQ(label->size, header->size);
    EXPECT_FLOAT_EQ(label->y - arm_centre, header->y - header_centre);
    EXPECT_NE(find_text(guard.list, "dentro"), nullptr);
    EXPECT_TRUE(has_polygon_at(guard.list, 16, at(branch).mouth_top[1]));  // the inner block's body
}

TEST_F(BlockDrawTest, CulledBlocksAndFullListsDrawNothing) {
    int b = placed("T.Say", 0, 0);
    ListGuard guard;
    editor->culling = 1;
    editor->cull_rect = zt_rect{1000, 1000, 100, 100};
    zt_blockdraw_block(editor, guard.list, &store(), b, 0, 0);
    EXPECT_EQ(guard.list->count, 0);
    editor->cull_rect = zt_rect{0 + at(b).width + 79, 0, 100, 100};  // 79 px to the right: inside the margin
    zt_blockdraw_block(editor, guard.list, &store(), b, 0, 0);
    EXPECT_GT(guard.list->count, 0);
    editor->culling = 0;

    int before = guard.list->count;
    editor->draw_limit = before + 10;
    zt_blockdraw_block(editor, guard.list, &store(), b, 0, 0);
    EXPECT_EQ(guard.list->count, before);
    editor->draw_limit = 0;
}

TEST_F(BlockDrawTest, SilhouettesAtAFarZoomUseFewCommandsAndNoText) {
    int b = placed("T.Say", 0, 0);
    ListGuard full;
    zt_blockdraw_block(editor, full.list, &store(), b, 0, 0);
    editor->simple_blocks = 1;
    ListGuard simple;
    zt_blockdraw_block(editor, simple.list, &store(), b, 0, 0);
    editor->simple_blocks = 0;
    EXPECT_LE(simple.list->count, 2);
    EXPECT_LT(simple.list->count, full.list->count);
    EXPECT_EQ(count_kind(simple.list, ZT_DRAW_TEXT), 0);
}

TEST_F(BlockDrawTest, PopInGrowsFromInvisible) {
    int b = placed("T.Say", 0, 0);
    editor->reduce_motion = 0;
    editor->frame_clock_ms = 1000;
    at(b).popin_start = 1100;  // staggered: starts in the future
    ListGuard before;
    zt_blockdraw_block(editor, before.list, &store(), b, 0, 0);
    for (int i = 0; i < before.list->count; i++) EXPECT_FLOAT_EQ(before.list->commands[i].a, 0.0f);
    EXPECT_EQ(at(b).popin_start, 1100);

    editor->frame_clock_ms = 1100 + ZT_POPIN_MS;
    ListGuard after;
    zt_blockdraw_block(editor, after.list, &store(), b, 0, 0);
    EXPECT_EQ(at(b).popin_start, 0);
    EXPECT_GT(after.list->commands[0].a, 0.0f);

    at(b).popin_start = 5000;
    editor->reduce_motion = 1;
    ListGuard reduced;
    zt_blockdraw_block(editor, reduced.list, &store(), b, 0, 0);
    EXPECT_EQ(at(b).popin_start, 0);
    EXPECT_FLOAT_EQ(reduced.list->commands[0].a, after.list->commands[0].a);
}

TEST_F(BlockDrawTest, TheSlotBeingEditedBindsItsTextAsTheActiveField) {
    zt_widgets()->fill_rect = zt_draw_rect;  // the field draws its caret through the widgets
    int say = placed("T.Say", 0, 0);
    int literal = placed("Literal.Text", 0, 100);
    std::strcpy(at(literal).long_text, "um\ndois");
    zt_eblock_relayout_all(&store());
    struct Row {
        int block;
        char* buffer;
        int capacity;
    };
    const Row rows[] = {{say, at(say).input_texts[0], ZT_EBLOCK_TEXT_SIZE},
                        {literal, at(literal).long_text, ZT_EBLOCK_LONG_TEXT_SIZE}};
    float first_line_x = -1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.block);
        editor->editing_block = row.block;
        editor->editing_input = 0;
        ListGuard guard;
        zt_blockdraw_block(editor, guard.list, &store(), row.block, 0, 0);
        EXPECT_EQ(editor->field.buffer, row.buffer);
        EXPECT_EQ(editor->field.capacity, row.capacity);
        if (const zt_draw_command* first = find_text(guard.list, "um")) first_line_x = first->x;
    }
    EXPECT_EQ(editor->field.multi_line, 1);
    // The caret's field starts where the slot's first line is drawn.
    EXPECT_FLOAT_EQ(editor->field.x, first_line_x);
    editor->editing_block = -1;
}

// Blocks whose type paints a picture in its preview area: a 120 × 48
// rectangle in a colour no block uses, 8 px in and 6 px down; one hook
// answers false although it painted (what a hook answers is not used), one
// paints 600 rectangles.
constexpr float PAINT[4] = {0.9f, 0.1f, 0.8f, 1.0f};

bool paint_once(zt_draw_list** out, int rectangles) {
    zt_draw_list* list = zt_draw_list_acquire();
    for (int i = 0; i < rectangles && list != nullptr; i++) {
        zt_draw_rect(list, 8, 6, 120, 48, PAINT[0], PAINT[1], PAINT[2], PAINT[3]);
    }
    *out = list;
    return list != nullptr;
}
bool paint(zt_block*, zt_runtime_context*, zt_draw_list** out) { return paint_once(out, 1); }
bool paint_answering_false(zt_block*, zt_runtime_context*, zt_draw_list** out) {
    paint_once(out, 1);
    return false;
}
bool paint_many(zt_block*, zt_runtime_context*, zt_draw_list** out) { return paint_once(out, 600); }

bool painted(const zt_draw_command& c) {
    return c.kind == ZT_DRAW_RECT && c.r == PAINT[0] && c.g == PAINT[1] && c.b == PAINT[2];
}

int first_painted(const zt_draw_list* list) {
    for (int i = 0; i < list->count; i++) {
        if (painted(list->commands[i])) return i;
    }
    return -1;
}

// The clip in force at command i: the last clip set before it, or none.
const zt_draw_command* clip_at(const zt_draw_list* list, int i) {
    for (int k = i - 1; k >= 0; k--) {
        if (list->commands[k].kind == ZT_DRAW_SET_CLIP) return &list->commands[k];
        if (list->commands[k].kind == ZT_DRAW_RESET_CLIP) return nullptr;
    }
    return nullptr;
}

class BlockPreviewTest : public BlockDrawTest {
protected:
    void SetUp() override {
        BlockDrawTest::SetUp();
        struct {
            const char* name;
            zt_draw_hook_fn hook;
        } const kinds[] = {{"T.Paint", paint}, {"T.PaintFalse", paint_answering_false}, {"T.PaintMany", paint_many}};
        for (const auto& kind : kinds) {
            zt_block_type* type = zt_type_create(context, kind.name, nullptr, 0, nullptr, 0, blockstest::eval_nothing);
            ASSERT_NE(type, nullptr);
            type->draw = kind.hook;
        }
    }
    void TearDown() override {
        for (zt_block* instance : instances) zt_block_destroy(instance, context);
        BlockDrawTest::TearDown();
    }
    // A block of the type at (x, y) with a running instance.
    int running(const char* type, float x, float y) {
        int b = placed(type, x, y);
        zt_block* instance = zt_block_create(context, zt_type_find(context, type));
        instances.push_back(instance);
        at(b).instance = instance;
        return b;
    }
    std::vector<zt_block*> instances;
};

TEST_F(BlockPreviewTest, ARunningInstancePaintsInsideItsAreaUnderAClipAndNothingElseDoes) {
    int idle = placed("T.Paint", 0, 300);
    int b = running("T.Paint", 0, 0);
    ASSERT_GT(at(b).preview_top, 0);
    ListGuard guard;
    zt_blockdraw_block(editor, guard.list, &store(), idle, 100, 50);
    EXPECT_EQ(first_painted(guard.list), -1);  // no running instance: the area stays empty
    EXPECT_EQ(count_kind(guard.list, ZT_DRAW_SET_CLIP), 0);

    zt_blockdraw_block(editor, guard.list, &store(), b, 100, 50);
    int i = first_painted(guard.list);
    ASSERT_GE(i, 0);
    const zt_draw_command& picture = guard.list->commands[i];
    EXPECT_FLOAT_EQ(picture.x, 100 + 8);
    EXPECT_FLOAT_EQ(picture.y, 50 + at(b).preview_top + 6);
    const zt_draw_command* clip = clip_at(guard.list, i);
    ASSERT_NE(clip, nullptr);
    EXPECT_FLOAT_EQ(clip->x, 104);
    EXPECT_FLOAT_EQ(clip->y, 50 + at(b).preview_top);
    EXPECT_FLOAT_EQ(clip->w, at(b).width - 8);
    EXPECT_FLOAT_EQ(clip->h, 60);
    EXPECT_EQ(guard.list->commands[i + 1].kind, ZT_DRAW_RESET_CLIP);  // away from the canvas: no clip after
}

// What a hook answers is not used: a list it filled is shown either way.
TEST_F(BlockPreviewTest, AHookAnsweringFalseStillShowsTheListItFilled) {
    int b = running("T.PaintFalse", 0, 0);
    ListGuard guard;
    zt_blockdraw_block(editor, guard.list, &store(), b, 0, 0);
    EXPECT_GE(first_painted(guard.list), 0);
}

// On the canvas the zoom pass scales the picture but not the clip commands:
// the clip must already be where the area shows on screen, and inside the
// canvas's view, whatever the zoom and scroll.
TEST_F(BlockPreviewTest, OnTheCanvasTheClipIsTheAreaAsShownOnScreenWithinTheView) {
    struct Row {
        const char* name;
        float zoom, scroll_x, scroll_y;
    } const rows[] = {
        {"zoom 1", 1, 0, 0},
        {"zoom 2", 2, 0, 0},
        {"zoom 0.6", 0.6f, 0, 0},
        {"zoom 1.5, the area cut by the view's top", 1.5f, 0, 95},
        {"zoom 1, the area cut by the view's left", 1, 60, 0},
    };
    int b = running("T.Paint", 20, 20);
    const zt_rect& scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
    const float view_top = scripts.y + ZT_PANEL_HEADER;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tab().zoom = row.zoom;
        tab().scroll_x = row.scroll_x;
        tab().scroll_y = row.scroll_y;
        ListGuard guard;
        zt_scripts_draw_area(editor, guard.list);
        int i = first_painted(guard.list);
        ASSERT_GE(i, 0);
        const zt_draw_command& picture = guard.list->commands[i];
        const zt_draw_command* clip = clip_at(guard.list, i);
        ASSERT_NE(clip, nullptr);
        // The area on screen, from where the picture landed.
        const float z = row.zoom;
        const float left = picture.x - 4 * z;
        const float top = picture.y - 6 * z;
        const float right = left + (at(b).width - 8) * z;
        const float bottom = top + 60 * z;
        EXPECT_NEAR(clip->x, std::max(left, scripts.x), 0.01f);
        EXPECT_NEAR(clip->y, std::max(top, view_top), 0.01f);
        EXPECT_NEAR(clip->x + clip->w, std::min(right, scripts.x + scripts.w), 0.01f);
        EXPECT_NEAR(clip->y + clip->h, std::min(bottom, scripts.y + scripts.h), 0.01f);
        // After the picture the canvas's own clip is back.
        int k = i + 1;
        while (k < guard.list->count && painted(guard.list->commands[k])) k++;
        ASSERT_LT(k, guard.list->count);
        const zt_draw_command& back = guard.list->commands[k];
        EXPECT_EQ(back.kind, ZT_DRAW_SET_CLIP);
        EXPECT_FLOAT_EQ(back.x, scripts.x);
        EXPECT_FLOAT_EQ(back.y, view_top);
        EXPECT_FLOAT_EQ(back.h, scripts.h - ZT_PANEL_HEADER);
    }
}

// A dragged chain is scaled by the zoom after it is drawn, away from the
// canvas: the clip of its picture is scaled with it.
TEST_F(BlockPreviewTest, ADraggedBlockAtAZoomClipsItsPictureWhereItIsShown) {
    int b = running("T.Paint", 20, 20);
    tab().zoom = 2;
    editor->drag_mode = 2;
    editor->drag_block = b;
    ListGuard guard;
    zt_blockdraw_dragged(editor, guard.list);
    editor->drag_mode = 0;
    editor->drag_block = -1;
    int i = first_painted(guard.list);
    ASSERT_GE(i, 0);
    const zt_draw_command& picture = guard.list->commands[i];
    const zt_draw_command* clip = clip_at(guard.list, i);
    ASSERT_NE(clip, nullptr);
    EXPECT_NEAR(clip->x, picture.x - 4 * 2, 0.01f);
    EXPECT_NEAR(clip->y, picture.y - 6 * 2, 0.01f);
    EXPECT_NEAR(clip->w, (at(b).width - 8) * 2, 0.01f);
    EXPECT_NEAR(clip->h, 60 * 2, 0.01f);
}

// A type going away finishes its instances first and leaves them without a
// type and state: the hook is not asked to draw one of those.
TEST_F(BlockPreviewTest, AnInstanceItsTypeLetGoOfDrawsNoPicture) {
    int b = running("T.Paint", 0, 0);
    zt_type_detach_instances(context, zt_type_find(context, "T.Paint"));
    ListGuard guard;
    zt_blockdraw_block(editor, guard.list, &store(), b, 0, 0);
    EXPECT_EQ(first_painted(guard.list), -1);
    EXPECT_GT(guard.list->count, 0);  // the block itself is drawn
}

// A picture of many commands takes no more than the room block drawing may
// use: what comes after the blocks keeps its share of the list.
TEST_F(BlockPreviewTest, ALargePictureStaysWithinTheDrawLimit) {
    int b = running("T.PaintMany", 0, 0);
    ListGuard guard;
    editor->draw_limit = 300;
    const unsigned long long dropped = zt_draw_dropped_count();
    zt_blockdraw_block(editor, guard.list, &store(), b, 0, 0);
    editor->draw_limit = 0;
    EXPECT_LE(guard.list->count, 300);
    EXPECT_GT(first_painted(guard.list), 0);           // as much of it as fits is shown
    EXPECT_GT(zt_draw_dropped_count(), dropped);      // and the rest is counted as dropped
}

TEST(BlockDrawTransform, ScalesPointsSizesAndAlphaButNotClips) {
    ListGuard guard;
    zt_draw_set_clip(guard.list, 10, 10, 50, 50);
    zt_draw_round_rect(guard.list, 10, 20, 30, 40, 4, 1, 1, 1, 1);
    zt_draw_line(guard.list, 0, 0, 10, 10, 2, 1, 1, 1, 1);
    zt_draw_text(guard.list, 10, 10, "a", 12, 1, 1, 1, 1);
    zt_draw_point points[3] = {{0, 0}, {10, 0}, {0, 10}};
    zt_draw_polygon(guard.list, points, 3, 1, 1, 1, 1);
    zt_blockdraw_transform(guard.list, 0, 0, 0, 2, 0.5f);
    const zt_draw_command* c = guard.list->commands;
    EXPECT_FLOAT_EQ(c[0].x, 10);  // the clip is left alone
    EXPECT_FLOAT_EQ(c[1].x, 20);
    EXPECT_FLOAT_EQ(c[1].w, 60);
    EXPECT_FLOAT_EQ(c[1].extra, 8);
    EXPECT_FLOAT_EQ(c[1].a, 0.5f);
    EXPECT_FLOAT_EQ(c[2].w, 20);  // a line's second point
    EXPECT_FLOAT_EQ(c[2].extra, 4);
    EXPECT_FLOAT_EQ(c[3].size, 24);
    EXPECT_FLOAT_EQ(c[3].extra, 0);  // a text's style stays
    EXPECT_FLOAT_EQ(c[4].payload.points[1].x, 20);
    zt_blockdraw_translate(guard.list, 5, 1);
    EXPECT_FLOAT_EQ(c[4].payload.points[1].x, 25);
    EXPECT_FLOAT_EQ(c[2].w, 25);
}

TEST(BlockDrawShapes, CornerPointsRoundACornerWithinHalfTheShorterEdge) {
    zt_draw_point out[5];
    int n = zt_blockdraw_corner_points(out, 5, {0, 10}, {0, 0}, {10, 0}, 4);
    ASSERT_EQ(n, 5);
    EXPECT_FLOAT_EQ(out[0].y, 4);
    EXPECT_FLOAT_EQ(out[4].x, 4);
    n = zt_blockdraw_corner_points(out, 5, {0, 2}, {0, 0}, {10, 0}, 4);
    EXPECT_FLOAT_EQ(out[0].y, 1);  // u = min(2, 10) / 2
    n = zt_blockdraw_corner_points(out, 5, {0, 0}, {0, 0}, {10, 0}, 4);
    EXPECT_EQ(n, 1);
}

}  // namespace
