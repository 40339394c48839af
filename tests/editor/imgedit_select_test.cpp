// The floating selection: made, lifted, moved, stretched by its handles,
// pasted, deleted and undone, driven by pointer gestures at zoom 4.
#include <gtest/gtest.h>

#include <string>

#include "imgedit_fixture.h"

namespace {

// Multiplying by 5 gives each pixel of the 40 x 30 document its own colour and stays within a
// byte: x reaches 39 * 5 = 195 and y 29 * 5 = 145. A colour found after a move or stretch
// therefore tells which source pixel it came from; {95, 95, 100, 255} is (19, 19).
rgba pattern(int x, int y) { return {x * 5, y * 5, 100, 255}; }

class ImageSelection : public ImageDocument {
protected:
    void SetUp() override {
        ImageDocument::SetUp();
        zoom = 4;
        paint_pattern();
        // Copied after the pattern is painted, so comparing with it proves that an undo or a
        // refused selection left every pixel as it was.
        original = pixels();
    }
    // Also run at the top of each table row, to refill the hole that the previous row's lift cut.
    void paint_pattern() {
        for (int y = 0; y < 30; y++) {
            for (int x = 0; x < 40; x++) put(x, y, pattern(x, y));
        }
    }
    // Lifts the 10 x 10 square at (10, 10).
    void lift_square() {
        // Both end pixels belong to the selection, so 10 to 19 gives a side of 19 - 10 + 1 = 10.
        gesture(ZT_IMGEDIT_TOOL_SELECT, {{'p', 10, 10}, {'d', 19, 19}, {'r', 19, 19}});
        ASSERT_NE(doc->selection.image, nullptr);
    }
    // A press exactly on the screen point of handle k, a drag to pixel (px, py), the release.
    void drag_handle(int k, int px, int py) {
        int hx = 0, hy = 0;
        // The point comes back in document units, with the far handles one past the last pixel:
        // for the lifted square handle 8 is (20, 20). That is why the press goes through on()
        // while the drag, which names a pixel, goes through at().
        zt_imgedit_handle_point(&doc->selection, k, &hx, &hy);
        feed('p', on(hx, hy));
        ASSERT_EQ(doc->selection.mode, ZT_IMGEDIT_SELECTION_RESIZING);
        ASSERT_EQ(doc->selection.handle, k);
        feed('d', at(px, py));
        feed('r', at(px, py));
    }

    std::vector<rgba> original;
};

// The rectangle is put in order whichever way the drag runs and includes both ends: from (5, 5) to
// (2, 9) it starts at (2, 5) and measures 4 x 5. A drag one pixel wide or high is dropped at the
// release and leaves a zeroed rectangle.
TEST_F(ImageSelection, ADragSelectsTheSpannedPixels) {
    const struct {
        const char* name;
        int ax, ay, bx, by;
        bool kept;
        int x, y, w, h;
    } rows[] = {
        {"up and left", 5, 5, 2, 9, true, 2, 5, 4, 5},
        {"down and right", 3, 4, 12, 6, true, 3, 4, 10, 3},
        {"a click", 3, 3, 3, 3, false, 0, 0, 0, 0},
        {"one pixel high", 3, 3, 10, 3, false, 0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zt_imgedit_discard_selection(doc);
        paint_pattern();
        editor->status[0] = '\0';
        // The release is held back so that the state in the middle of the drag can be checked
        // first.
        gesture(ZT_IMGEDIT_TOOL_SELECT, {{'p', row.ax, row.ay}, {'d', row.bx, row.by}});
        EXPECT_EQ(doc->selection.mode, ZT_IMGEDIT_SELECTION_CREATING);
        EXPECT_EQ(doc->dragging, 1);
        feed('r', at(row.bx, row.by));
        EXPECT_EQ(doc->selection.active, row.kept ? 1 : 0);
        EXPECT_EQ(doc->selection.mode, ZT_IMGEDIT_SELECTION_IDLE);
        EXPECT_EQ(doc->selection.x, row.x);
        EXPECT_EQ(doc->selection.y, row.y);
        EXPECT_EQ(doc->selection.w, row.w);
        EXPECT_EQ(doc->selection.h, row.h);
        if (row.kept) {
            EXPECT_EQ(std::string(editor->status), "Selecao " + std::to_string(row.w) + " x " + std::to_string(row.h) +
                                                       " px (arraste para mover, alcas para redimensionar)");
        } else {
            EXPECT_EQ(pixels(), original);
        }
    }
}

TEST_F(ImageSelection, LiftingCutsThePixelsOut) {
    lift_square();
    EXPECT_EQ(doc->undo_count, 1);
    EXPECT_EQ(pixel(10, 10), CLEAR);
    EXPECT_EQ(pixel(19, 19), CLEAR);
    EXPECT_EQ(pixel(20, 19), pattern(20, 19));
    EXPECT_EQ(doc->selection.image_width, 10);
    rgba p{};
    zt_image_get_pixel(doc->selection.image, 9, 9, &p[0], &p[1], &p[2], &p[3]);
    EXPECT_EQ(p, pattern(19, 19));
}

// The clip keeps the part of the span inside the document. Dragging from (3, 4) to (-20, -9) spans
// x -20..3 and y -9..4, of which 0..3 and 0..4 remain, so 4 x 5 at (0, 0).
TEST_F(ImageSelection, LiftingPastTheDocumentClipsTheSelectionToIt) {
    // The 40 x 30 document: what lies outside it holds nothing, so neither the
    // selection nor its floating image reaches there, however far the drag.
    const struct {
        const char* name;
        int ax, ay, bx, by;
        int x, y, w, h;  // w 0: nothing lifted, the selection ended
    } rows[] = {
        {"past the right and bottom", 35, 25, 44, 34, 35, 25, 5, 5},
        {"past the left and top", 3, 4, -20, -9, 0, 0, 4, 5},
        {"far past a small document", 30, 20, 4540, 7310, 30, 20, 10, 10},
        {"around the whole document", -500, -500, 900, 900, 0, 0, 40, 30},
        {"wholly outside", 50, 40, 4000, 4000, 0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zt_imgedit_discard_selection(doc);
        paint_pattern();
        editor->status[0] = '\0';
        gesture(ZT_IMGEDIT_TOOL_SELECT, {{'p', row.ax, row.ay}, {'d', row.bx, row.by}, {'r', row.bx, row.by}});
        EXPECT_EQ(doc->width, 40);  // a selection never grows the canvas
        if (row.w == 0) {
            EXPECT_EQ(doc->selection.active, 0);
            EXPECT_EQ(doc->selection.image, nullptr);
            EXPECT_EQ(pixels(), original);
            // The remaining checks read the floating image, which is null in this row.
            continue;
        }
        ASSERT_NE(doc->selection.image, nullptr);
        EXPECT_EQ(doc->selection.x, row.x);
        EXPECT_EQ(doc->selection.y, row.y);
        EXPECT_EQ(doc->selection.w, row.w);
        EXPECT_EQ(doc->selection.h, row.h);
        EXPECT_EQ(zt_image_width(doc->selection.image), row.w);
        EXPECT_EQ(zt_image_height(doc->selection.image), row.h);
        EXPECT_EQ(doc->selection.image_width, row.w);
        EXPECT_EQ(std::string(editor->status), "Selecao " + std::to_string(row.w) + " x " + std::to_string(row.h) +
                                                   " px (arraste para mover, alcas para redimensionar)");
        rgba corner{};
        // The last pixel of the image must match the far corner of the clipped rectangle, which
        // checks the offset and the size together. For the whole document that is (39, 29).
        zt_image_get_pixel(doc->selection.image, row.w - 1, row.h - 1, &corner[0], &corner[1], &corner[2], &corner[3]);
        EXPECT_EQ(corner, pattern(row.x + row.w - 1, row.y + row.h - 1));
        EXPECT_EQ(pixel(row.x, row.y), CLEAR);
    }
}

TEST_F(ImageSelection, AMovedSelectionIsPastedWhereItIsReleased) {
    lift_square();
    // This press falls inside the floating square, so the same tool moves it instead of starting a
    // new selection.
    gesture(ZT_IMGEDIT_TOOL_SELECT, {{'p', 15, 15}});
    EXPECT_EQ(doc->selection.mode, ZT_IMGEDIT_SELECTION_MOVING);
    feed('d', at(16, 15));
    // Two drags show that the offset counts from the press: 18 - 15 = 3 gives x = 13. Adding both
    // distances from the press would give 10 + 1 + 3 = 14.
    feed('d', at(18, 15));
    EXPECT_EQ(doc->selection.x, 13);
    EXPECT_EQ(pixel(22, 12), pattern(22, 12));  // nothing pasted while dragging
    feed('r', at(18, 15));
    EXPECT_EQ(doc->selection.active, 0);
    for (int y = 10; y < 20; y++) {
        for (int x = 10; x < 13; x++) EXPECT_EQ(pixel(x, y), CLEAR) << x << "," << y;
        for (int x = 13; x < 23; x++) EXPECT_EQ(pixel(x, y), pattern(x - 3, y)) << x << "," << y;
    }
    // One undo gives the layer as it was before the cut.
    zt_imgedit_undo(doc);
    EXPECT_EQ(pixels(), original);
}

// Each target pixel takes source column (x - 10) * 10 / 20 and source row (y - 10) * 10 / 5. Pixel
// (13, 12) thus shows source pixel (11, 14).
TEST_F(ImageSelection, StretchingScalesByNearestNeighbour) {
    lift_square();
    drag_handle(8, 29, 14);  // bottom right corner: 20 x 5
    EXPECT_EQ(doc->selection.active, 0);
    for (int y = 10; y < 15; y++) {
        for (int x = 10; x < 30; x++) {
            // Every source column twice, every other source row.
            EXPECT_EQ(pixel(x, y), pattern(10 + (x - 10) / 2, 10 + 2 * (y - 10))) << x << "," << y;
        }
    }
    EXPECT_EQ(pixel(10, 15), CLEAR);  // cut and not covered again
}

TEST_F(ImageSelection, AHandleDraggedPastTheOppositeEdgeDoesNotMirror) {
    lift_square();
    drag_handle(3, 25, 12);  // left middle, to the right of the right edge (19)
    // The rectangle became 19..25: its left column holds the source's left column.
    EXPECT_EQ(pixel(19, 10), pattern(10, 10));
    // The new width is 25 - 19 + 1 = 7, so the last column reads source column 60 / 7 = 8 in
    // integer division, which is pattern(18, 10).
    EXPECT_EQ(pixel(25, 10), pattern(10 + 6 * 10 / 7, 10));
    EXPECT_EQ(pixel(18, 10), CLEAR);
}

TEST_F(ImageSelection, StretchedFarPastTheDocumentOnlyItsInsideIsPasted) {
    lift_square();
    drag_handle(8, 1000000, 1000000);
    EXPECT_EQ(doc->width, 40);
    // The selection is now 999991 pixels wide and high, so even the document's last corner maps to
    // source offset 29 * 10 / 999991 = 0.
    EXPECT_EQ(pixel(39, 29), pattern(10, 10));
}

TEST_F(ImageSelection, TheDeleteButtonDropsTheLiftedPixels) {
    lift_square();
    // The button sits 10 screen pixels inside the top right corner: (70, 50).
    zt_imgedit_canvas_point button{70 + 3, 50 - 4, 18, 11, 0, 0, zoom};
    feed('p', button);
    EXPECT_EQ(doc->selection.active, 0);
    EXPECT_EQ(doc->dragging, 0);
    EXPECT_EQ(std::string(editor->status), "Selecao apagada");
    EXPECT_EQ(pixel(15, 15), CLEAR);
    // The lift and the delete each push a snapshot. The first undo returns to the state after the
    // cut, where the square is still clear, and the second brings the pixels back.
    EXPECT_EQ(doc->undo_count, 2);
    zt_imgedit_undo(doc);
    EXPECT_EQ(pixel(15, 15), CLEAR);
    zt_imgedit_undo(doc);
    EXPECT_EQ(pixels(), original);
}

TEST_F(ImageSelection, PastedPixelsReplaceWhatIsBelow) {
    put(10, 10, {255, 0, 0, 100});
    lift_square();
    gesture(ZT_IMGEDIT_TOOL_SELECT, {{'p', 12, 12}, {'d', 17, 12}, {'r', 17, 12}});
    // The move is 17 - 12 = 5 columns, which takes (10, 10) to (15, 10). Its alpha must still be
    // 100 after the paste.
    EXPECT_EQ(pixel(15, 10), (rgba{255, 0, 0, 100}));
}

TEST_F(ImageSelection, APressOutsideCommitsAndStartsAnother) {
    lift_square();
    doc->selection.x = 25;  // moved without a release
    // The square now covers x 25..34, so (2, 25) is outside it. The press pastes the old pixels at
    // 25 and begins a selection that has no image until a release lifts one.
    gesture(ZT_IMGEDIT_TOOL_SELECT, {{'p', 2, 25}});
    EXPECT_EQ(pixel(25, 10), pattern(10, 10));
    EXPECT_EQ(doc->selection.active, 1);
    EXPECT_EQ(doc->selection.mode, ZT_IMGEDIT_SELECTION_CREATING);
    EXPECT_EQ(doc->selection.image, nullptr);
}

TEST_F(ImageSelection, CommitAndDiscardThroughTheTab) {
    lift_square();
    doc->selection.x = 0;
    zt_imgedit_commit_tab_selection(&editor->tabs[0]);
    EXPECT_EQ(pixel(0, 10), pattern(10, 10));
    lift_square();
    zt_imgedit_discard_tab_selection(&editor->tabs[0]);
    EXPECT_EQ(doc->selection.active, 0);
    EXPECT_EQ(pixel(15, 15), CLEAR);
    // Without an active layer a commit only drops the pixels.
    lift_square();
    doc->active_layer = -1;
    // Read after the lift, so that a change could come from the commit alone.
    int revision = doc->revision;
    zt_imgedit_commit_selection(doc);
    EXPECT_EQ(doc->selection.image, nullptr);
    EXPECT_EQ(doc->revision, revision);
}

TEST_F(ImageSelection, HandlePoints) {
    zt_imgedit_selection selection{};
    selection.x = 3;
    selection.y = 4;
    selection.w = 7;
    selection.h = 5;
    // Handles run row by row from the top left, with 4 in the centre. The middle ones use integer
    // halves: 3 + 7 / 2 = 6 and 4 + 5 / 2 = 6. The far ones are 3 + 7 = 10 and 4 + 5 = 9.
    const int expected[9][2] = {{3, 4}, {6, 4}, {10, 4}, {3, 6}, {6, 6}, {10, 6}, {3, 9}, {6, 9}, {10, 9}};
    for (int k = 0; k < 9; k++) {
        int hx = 0, hy = 0;
        zt_imgedit_handle_point(&selection, k, &hx, &hy);
        EXPECT_EQ(hx, expected[k][0]) << k;
        EXPECT_EQ(hy, expected[k][1]) << k;
    }
}

}  // namespace
