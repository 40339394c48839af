// The painting tools, driven by tables of pointer gestures and checked on the
// document's pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "imgedit_fixture.h"

namespace {

using ImageTools = ImageDocument;

// A rectangle of pixels, inclusive.
struct box {
    // With both ends included, {9, 9, 21, 11} is 13 x 3 = 39 pixels.
    int x0, y0, x1, y1;
};

// A bare brush click paints one pixel, while a drag or a shape lays 3 x 3 stamps along its path
// and so reaches one pixel beyond each end. A diagonal step adds 5 new pixels to the 9 of the
// first stamp, hence 9 + 5 * 5. Left of x = 0 the stamps are cut off: the one centred on 0 keeps
// columns 0 and 1, 2 * 3 = 6 pixels, and the document does not grow.
TEST_F(ImageTools, StrokesPaintTheBoxTheyCover) {
    const struct {
        const char* name;
        int tool;
        std::initializer_list<gesture_step> steps;
        int count;  // pixels changed
        box area;
    } rows[] = {
        {"brush click", ZT_IMGEDIT_TOOL_BRUSH, {{'p', 10, 10}, {'r', 10, 10}}, 1, {10, 10, 10, 10}},
        {"brush drag", ZT_IMGEDIT_TOOL_BRUSH, {{'p', 10, 10}, {'d', 20, 10}, {'r', 20, 10}}, 13 * 3, {9, 9, 21, 11}},
        {"brush in two steps",
         ZT_IMGEDIT_TOOL_BRUSH,
         {{'p', 10, 10}, {'d', 15, 10}, {'d', 15, 20}, {'r', 15, 20}},
         8 * 3 + 3 * 10,
         {9, 9, 16, 21}},
        {"line", ZT_IMGEDIT_TOOL_LINE, {{'p', 5, 5}, {'d', 9, 9}, {'r', 15, 5}}, 13 * 3, {4, 4, 16, 6}},
        {"diagonal line", ZT_IMGEDIT_TOOL_LINE, {{'p', 5, 5}, {'r', 10, 10}}, 9 + 5 * 5, {4, 4, 11, 11}},
        {"rectangle, a point", ZT_IMGEDIT_TOOL_RECTANGLE, {{'p', 7, 7}, {'r', 7, 7}}, 9, {6, 6, 8, 8}},
        {"rectangle", ZT_IMGEDIT_TOOL_RECTANGLE, {{'p', 15, 12}, {'r', 5, 5}}, 13 * 10 - 7 * 4, {4, 4, 16, 13}},
        {"stroke leftwards from x = 0",
         ZT_IMGEDIT_TOOL_BRUSH,
         {{'p', 0, 5}, {'d', -6, 5}, {'r', -6, 5}},
         6,
         {0, 4, 1, 6}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zt_imgedit_reset_document(doc, 40, 30);
        gesture(row.tool, row.steps);
        changed_area area = changed();
        EXPECT_EQ(area.count, row.count);
        EXPECT_EQ(area.x0, row.area.x0);
        EXPECT_EQ(area.y0, row.area.y0);
        EXPECT_EQ(area.x1, row.area.x1);
        EXPECT_EQ(area.y1, row.area.y1);
        int red = 0;
        for (const rgba& p : pixels()) red += p == RED ? 1 : 0;
        // As many red pixels as changed ones means that no changed pixel got another colour.
        EXPECT_EQ(red, row.count);
        EXPECT_EQ(doc->width, 40);
        // One gesture makes one undo entry, however many drags it has.
        EXPECT_EQ(doc->undo_count, 1);
    }
}

TEST_F(ImageTools, ShapesPaintOnlyOnRelease) {
    for (int tool : {ZT_IMGEDIT_TOOL_LINE, ZT_IMGEDIT_TOOL_RECTANGLE, ZT_IMGEDIT_TOOL_ELLIPSE}) {
        SCOPED_TRACE(tool);
        zt_imgedit_reset_document(doc, 40, 30);
        gesture(tool, {{'p', 5, 5}, {'d', 20, 20}, {'d', 25, 20}});
        EXPECT_EQ(changed().count, 0);
        EXPECT_EQ(doc->dragging, 1);
        // The start must outlast every drag, because the shape is drawn from it to the release
        // point.
        EXPECT_EQ(doc->drag_start_x, 5);
        feed('r', at(25, 20));
        EXPECT_GT(changed().count, 0);
    }
}

TEST_F(ImageTools, RectangleOutlineLeavesTheInside) {
    // The outline is centred on the dragged rectangle and 3 pixels thick: the left wall covers x
    // 4..6, the right one 19..21 and the bottom one y 14..16. The checks sit on both sides of
    // those limits.
    gesture(ZT_IMGEDIT_TOOL_RECTANGLE, {{'p', 5, 5}, {'r', 20, 15}});
    EXPECT_EQ(pixel(12, 10), WHITE);
    EXPECT_EQ(pixel(6, 10), RED);
    EXPECT_EQ(pixel(7, 10), WHITE);
    EXPECT_EQ(pixel(21, 16), RED);
    EXPECT_EQ(pixel(22, 16), WHITE);
}

// The radii are half the dragged size, and the stamps add one pixel around them: centre 20 and rx
// 10 give 9..31. In the last row the width of 1 halves to 0 and is raised to 1, so around centre
// 10 the outline covers 8..12. Its centre is painted over, which is why that row skips the centre
// check with -1.
TEST_F(ImageTools, EllipseIsSampledAroundItsCentre) {
    const struct {
        int sx, sy, ex, ey;
        box area;
        int centre_x, centre_y;
    } rows[] = {
        {10, 10, 30, 20, {9, 9, 31, 21}, 20, 15},  // rx 10, ry 5
        {30, 20, 10, 10, {9, 9, 31, 21}, 20, 15},  // the same drawn backwards
        {10, 3, 11, 23, {8, 2, 12, 24}, -1, -1},   // rx 1 (width below 2), ry 10
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sx);
        zt_imgedit_reset_document(doc, 40, 30);
        gesture(ZT_IMGEDIT_TOOL_ELLIPSE, {{'p', row.sx, row.sy}, {'r', row.ex, row.ey}});
        changed_area area = changed();
        EXPECT_EQ(area.x0, row.area.x0);
        EXPECT_EQ(area.y0, row.area.y0);
        EXPECT_EQ(area.x1, row.area.x1);
        EXPECT_EQ(area.y1, row.area.y1);
        if (row.centre_x >= 0) {
            EXPECT_EQ(pixel(row.centre_x, row.centre_y), WHITE);
        }
    }
    // The four extreme points of the first ellipse lie on its outline.
    zt_imgedit_reset_document(doc, 40, 30);
    gesture(ZT_IMGEDIT_TOOL_ELLIPSE, {{'p', 10, 10}, {'r', 30, 20}});
    for (auto [x, y] : {std::pair{30, 15}, {10, 16}, {20, 20}, {20, 10}}) EXPECT_EQ(pixel(x, y), RED) << x << "," << y;
}

TEST_F(ImageTools, AStrokePastTheRightEdgeGrowsOnceAndEndsTheUndoHistory) {
    // Puts an entry in the history beforehand, so that the count of 0 below shows that growing
    // emptied it.
    zt_imgedit_push_undo(doc);
    gesture(ZT_IMGEDIT_TOOL_BRUSH, {{'p', 30, 5}, {'d', 45, 5}, {'r', 45, 5}});
    // Each new size is 32 more than the coordinate of the pixel that forced the growth: 40 + 32 =
    // 72 and 4 + 32 = 36. The rest of the stroke fits in that, so no second growth follows.
    EXPECT_EQ(doc->width, 72);
    EXPECT_EQ(doc->height, 36);  // the first pixel past the edge was (40, 4)
    EXPECT_EQ(doc->undo_count, 0);
    EXPECT_EQ(pixel(46, 5), RED);
    // The stamp at 45 ends at 46. Beyond it the added canvas is transparent, while the old part
    // keeps its white.
    EXPECT_EQ(pixel(47, 5), CLEAR);
    EXPECT_EQ(pixel(39, 20), WHITE);
}

// The outline covers 15 * 12 = 180 pixels around an inside of 9 * 6 = 54. With the 3 * 2 gap open,
// 120 wall pixels remain and the fill reaches the other 1200 - 120 = 1080.
TEST_F(ImageTools, FloodFill) {
    const struct {
        const char* name;
        bool gap;   // the outline has a hole
        int fill_x, fill_y;
        int filled;  // pixels of the fill colour afterwards
    } rows[] = {
        {"inside a closed outline", false, 12, 10, 9 * 6},
        {"through a gap", true, 12, 10, 40 * 30 - (15 * 12 - 9 * 6 - 3 * 2)},
        {"outside the outline", false, 1, 1, 40 * 30 - 15 * 12},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zt_imgedit_reset_document(doc, 40, 30);
        // The walls are black so that they differ both from the white ground and from the fill
        // colour set further down.
        doc->color_r = 0;
        doc->color_g = 0;
        doc->color_b = 0;
        // Walls 3 pixels thick around 4..18 x 4..15; inside 7..15 x 7..12.
        gesture(ZT_IMGEDIT_TOOL_RECTANGLE, {{'p', 5, 5}, {'r', 17, 14}});
        if (row.gap) {
            for (int y = 9; y <= 10; y++) {
                // The hole goes through the whole thickness of the right wall, x 16..18; a
                // shallower one would still hold the fill back.
                for (int x = 16; x <= 18; x++) put(x, y, WHITE);
            }
        }
        doc->color_r = 10;
        doc->color_g = 200;
        doc->color_b = 10;
        gesture(ZT_IMGEDIT_TOOL_FILL, {{'p', row.fill_x, row.fill_y}, {'r', row.fill_x, row.fill_y}});
        // changed() is given the fill colour here, so it counts the pixels that do not have it:
        // the total minus the filled ones.
        EXPECT_EQ(changed({10, 200, 10, 255}).count, 40 * 30 - row.filled);
        EXPECT_EQ(doc->dragging, 0);
    }
}

TEST_F(ImageTools, FloodFillIsExactAndAlone) {
    // Pixels that differ in alpha alone stop the fill; a clear layer fills whole.
    std::memset(zt_image_pixels(doc->layers[0].image), 0, 40 * 30 * 4);
    for (int y = 0; y < 30; y++) put(20, y, {0, 0, 0, 1});
    gesture(ZT_IMGEDIT_TOOL_FILL, {{'p', 3, 3}});
    // Column 20 acts as a wall although its alpha differs by just 1. The fill takes the 20 columns
    // to its left, 600 pixels, and the other 600 stay as they were.
    EXPECT_EQ(changed(RED).count, 40 * 30 - 20 * 30);
    EXPECT_EQ(pixel(20, 0), (rgba{0, 0, 0, 1}));
    EXPECT_EQ(pixel(21, 0), CLEAR);
    // A seed that already has the colour: nothing written, the snapshot pushed.
    int revision = doc->revision;
    int undo = doc->undo_count;
    gesture(ZT_IMGEDIT_TOOL_FILL, {{'p', 3, 3}});
    EXPECT_EQ(doc->revision, revision);
    EXPECT_EQ(doc->undo_count, undo + 1);
}

TEST_F(ImageTools, EraserWritesTransparentPixels) {
    gesture(ZT_IMGEDIT_TOOL_ERASER, {{'p', 4, 4}});
    EXPECT_EQ(pixel(4, 4), CLEAR);
    EXPECT_EQ(changed().count, 1);
    gesture(ZT_IMGEDIT_TOOL_ERASER, {{'p', 10, 10}, {'d', 12, 10}, {'r', 12, 10}});
    // The drag clears 9..13 x 9..11, which is 15 pixels, and the one from the first click adds to
    // them.
    EXPECT_EQ(changed().count, 1 + 5 * 3);
    EXPECT_EQ(pixel(13, 11), CLEAR);
}

TEST_F(ImageTools, EyedropperReadsTheTopVisiblePixel) {
    doc->layers[1] = zt_imgedit_layer{zt_image_new(40, 30, 4), nullptr, 0, "top", 0, 1};
    doc->layers[2] = zt_imgedit_layer{zt_image_new(40, 30, 4), nullptr, 0, "hidden", 0, 0};
    doc->layer_count = 3;
    put(1, 1, {0, 255, 0, 255}, 1);
    put(1, 1, {0, 0, 255, 255}, 2);
    put(2, 2, {0, 0, 255, 255}, 2);
    // The white bottom layer would be picked everywhere, so an empty image takes its place and the
    // third row can find nothing. The old image is released before its pointer is overwritten.
    zt_image_release(doc->layers[0].image);
    doc->layers[0].image = zt_image_new(40, 30, 4);
    put(2, 2, {255, 0, 0, 128}, 0);
    // The rows depend on their order: the third expects the colour that the second one picked.
    const struct {
        int x, y;
        bool picks;
        int r, g, b;
        float hue;
    } rows[] = {
        {1, 1, true, 0, 255, 0, 120},  // the hidden layer above is skipped
        {2, 2, true, 255, 0, 0, 0},    // half transparent counts
        {3, 3, false, 255, 0, 0, 0},   // transparent everywhere: nothing changes
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        // A valid index to start from, so that a pick shows as -1 and a miss as an unchanged 4.
        doc->palette_index = 4;
        editor->status[0] = '\0';
        gesture(ZT_IMGEDIT_TOOL_EYEDROPPER, {{'p', row.x, row.y}});
        EXPECT_EQ(doc->color_r, row.r);
        EXPECT_EQ(doc->color_g, row.g);
        EXPECT_EQ(doc->color_b, row.b);
        EXPECT_FLOAT_EQ(doc->hue, row.hue);
        EXPECT_EQ(doc->palette_index, row.picks ? -1 : 4);
        EXPECT_EQ(doc->dragging, 0);
        char expected[32];
        std::snprintf(expected, sizeof expected, "Cor do pixel: #%02X%02X%02X", row.r, row.g, row.b);
        EXPECT_EQ(std::string(editor->status), row.picks ? expected : "");
    }
}

TEST_F(ImageTools, ClearEmptiesTheActiveLayerAndDropsTheSelection) {
    gesture(ZT_IMGEDIT_TOOL_BRUSH, {{'p', 3, 3}});
    doc->selection.active = 1;
    // If these pixels were pasted instead of dropped, they would show up in the count of pixels
    // that are not clear.
    doc->selection.image = zt_imgedit_new_filled_image(2, 2, 9, 9, 9, 255);
    doc->selection.w = doc->selection.h = 2;
    zt_imgedit_clear_layer(doc);
    EXPECT_EQ(changed(CLEAR).count, 0);
    EXPECT_EQ(doc->selection.active, 0);
    // One entry comes from the brush click and one from the clear, so a single undo brings the red
    // pixel back.
    EXPECT_EQ(doc->undo_count, 2);
    zt_imgedit_undo(doc);
    EXPECT_EQ(pixel(3, 3), RED);
}

TEST_F(ImageTools, PaintingToolsCommitAFloatingSelectionFirst) {
    put(2, 2, {0, 0, 255, 255});
    gesture(ZT_IMGEDIT_TOOL_SELECT, {{'p', 0, 0}, {'d', 4, 4}, {'r', 4, 4}});
    ASSERT_NE(doc->selection.image, nullptr);
    // Shifts the floating pixels without a gesture, so the blue one from (2, 2) must land on (12,
    // 2) when the brush press commits them.
    doc->selection.x += 10;
    gesture(ZT_IMGEDIT_TOOL_BRUSH, {{'p', 30, 20}, {'r', 30, 20}});
    EXPECT_EQ(doc->selection.active, 0);
    EXPECT_EQ(pixel(12, 2), (rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(2, 2), CLEAR);
}

TEST_F(ImageTools, SixGesturesUndoneGiveTheFirstState) {
    std::vector<rgba> first = pixels();
    gesture(ZT_IMGEDIT_TOOL_BRUSH, {{'p', 3, 3}, {'d', 12, 8}, {'r', 12, 8}});
    // The strokes reach the border without crossing it: the stamps go to 38 + 1 = 39 and 28 + 1 =
    // 29. One more pixel to the right would grow the canvas and empty the history that the undo
    // loop needs.
    gesture(ZT_IMGEDIT_TOOL_LINE, {{'p', 1, 28}, {'r', 38, 1}});
    gesture(ZT_IMGEDIT_TOOL_RECTANGLE, {{'p', 20, 20}, {'r', 30, 25}});
    gesture(ZT_IMGEDIT_TOOL_ELLIPSE, {{'p', 5, 15}, {'r', 15, 25}});
    gesture(ZT_IMGEDIT_TOOL_FILL, {{'p', 38, 28}});
    gesture(ZT_IMGEDIT_TOOL_ERASER, {{'p', 1, 1}, {'d', 8, 1}, {'r', 8, 1}});
    EXPECT_EQ(doc->undo_count, 6);
    // Makes sure the gestures really painted, as the last comparison would otherwise pass without
    // any undo.
    EXPECT_NE(pixels(), first);
    for (int i = 0; i < 6; i++) zt_imgedit_undo(doc);
    EXPECT_EQ(pixels(), first);
}

}  // namespace
