// The floating selection: a drag with tool 0 lifts a rectangle of the active
// layer into its own image; a drag inside moves it, a drag on one of eight
// handles stretches it, and the release after either pastes it back with
// nearest-neighbour scaling. Commit pastes, discard throws the pixels away.
#include "zt_imgedit_select.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "zt_editor.h"
#include "zt_image.h"
#include "zt_imgedit_view.h"
#include "zt_tabs.h"

namespace {

// The delete button's centre lies 10 screen pixels inside the top right
// corner; a press within 10 pixels of it hits it.
constexpr float DELETE_BUTTON_INSET = 10;
constexpr float DELETE_BUTTON_RADIUS_SQUARED = 100;
// A handle is hit within 7 screen pixels in x and in y.
constexpr float HANDLE_REACH = 7;

// This overwrites the image pointer without releasing it, so where a floating image may be held
// release_floating has to run first.
void clear_selection(zt_imgedit_selection* selection) { *selection = zt_imgedit_selection{}; }

// Setting the pointer to null after the release makes a second call do nothing.
void release_floating(zt_imgedit_selection* selection) {
    if (selection->image != nullptr) zt_image_release(selection->image);
    selection->image = nullptr;
}

// The part [from, to) of 0..count whose offset + index lies in 0..limit.
void clip_span(int offset, int count, int limit, int* from, int* to) {
    // The sums run in 64 bits because offset and limit may lie far apart. With offset -3, count 10
    // and limit 5, lo is 3 and hi is 8, so indices 3 to 7 land on 0 to 4. With offset 7 hi becomes
    // -2, and the final max turns that into the empty span [0, 0).
    int64_t lo = std::max<int64_t>(0, -static_cast<int64_t>(offset));
    int64_t hi = std::min<int64_t>(count, static_cast<int64_t>(limit) - offset);
    *from = static_cast<int>(lo);
    *to = static_cast<int>(std::max(lo, hi));
}

}  // namespace

extern "C" {

// The layer is not restored: the hole that the lift left stays transparent. Neither an undo
// snapshot nor a revision step happens here, so a caller that needs them, such as the delete
// button, makes them itself.
void zt_imgedit_discard_selection(zt_imgedit_document* doc) {
    if (doc == nullptr) return;
    release_floating(&doc->selection);
    clear_selection(&doc->selection);
}

void zt_imgedit_commit_selection(zt_imgedit_document* doc) {
    if (doc == nullptr) return;
    zt_imgedit_selection* selection = &doc->selection;
    zt_image* layer = zt_imgedit_active_image(doc);
    // A selection that is still being drawn has no image yet, so nothing is pasted and the
    // revision stays as it is.
    if (selection->image != nullptr && layer != nullptr) {
        if (selection->h > 0 && selection->w > 0) {
            zt_image* floating = selection->image;
            int iw = zt_image_width(floating), ih = zt_image_height(floating);
            // Only the destinations inside the document are visited: the
            // canvas does not grow, and a rectangle stretched far beyond it
            // costs no more than the document.
            int row_from = 0, row_to = 0, col_from = 0, col_to = 0;
            clip_span(selection->y, selection->h, std::min(doc->height, zt_image_height(layer)), &row_from, &row_to);
            clip_span(selection->x, selection->w, std::min(doc->width, zt_image_width(layer)), &col_from, &col_to);
            for (int i = row_from; i < row_to; i++) {
                // Each destination row looks up its source row by integer scaling: 4 source rows
                // stretched to 8 give row 5 the source row 5 * 4 / 8 = 2. The product is taken in
                // 64 bits because i * ih can pass the range of int.
                int64_t sy = selection->h == 1 ? 0 : static_cast<int64_t>(i) * ih / selection->h;
                sy = std::min<int64_t>(sy, ih - 1);
                for (int j = col_from; j < col_to; j++) {
                    int64_t sx = selection->w == 1 ? 0 : static_cast<int64_t>(j) * iw / selection->w;
                    sx = std::min<int64_t>(sx, iw - 1);
                    // A source side of 0 would make the clamps above yield -1; such an index is
                    // skipped.
                    if (sx < 0 || sy < 0) continue;
                    int r = 0, g = 0, b = 0, a = 0;
                    zt_image_get_pixel(floating, static_cast<int>(sx), static_cast<int>(sy), &r, &g, &b, &a);
                    // Transparent source pixels are skipped, so holes in the lifted piece leave
                    // the layer beneath them intact.
                    if (a != 0) zt_image_set_pixel(layer, selection->x + j, selection->y + i, r, g, b, a);
                }
            }
        }
        doc->revision++;
    }
    // This runs on each path past the null check, so the image is released and the rectangle
    // cleared even when nothing could be pasted.
    release_floating(selection);
    clear_selection(selection);
}

void zt_imgedit_discard_tab_selection(zt_tab* tab) {
    if (tab != nullptr) zt_imgedit_discard_selection(&tab->image_document);
}

void zt_imgedit_commit_tab_selection(zt_tab* tab) {
    if (tab != nullptr) zt_imgedit_commit_selection(&tab->image_document);
}

void zt_imgedit_handle_point(const zt_imgedit_selection* selection, int k, int* hx, int* hy) {
    if (selection == nullptr) return;
    // The third column and row lie one past the last pixel, on the rectangle's outer edge. Handle
    // 5 has column 5 % 3 = 2 and row 5 / 3 = 1, the middle of the right side.
    const int columns[3] = {selection->x, selection->x + selection->w / 2, selection->x + selection->w};
    const int rows[3] = {selection->y, selection->y + selection->h / 2, selection->y + selection->h};
    k = std::clamp(k, 0, ZT_IMGEDIT_HANDLE_COUNT - 1);
    if (hx != nullptr) *hx = columns[k % 3];
    if (hy != nullptr) *hy = rows[k / 3];
}

void zt_imgedit_lift_selection(zt_imgedit_document* doc) {
    if (doc == nullptr) return;
    zt_imgedit_selection* selection = &doc->selection;
    zt_image* layer = zt_imgedit_active_image(doc);
    // The test for an existing image makes the lift happen once: a second one would copy the hole
    // left by the first and lose the pixels already held.
    if (layer == nullptr || selection->image != nullptr || selection->w <= 0 || selection->h <= 0) return;
    // The rectangle is clipped to the document first: pixels outside it hold
    // nothing, and a rectangle dragged far past a small document would
    // otherwise make a floating image of its whole size. Nothing inside it
    // selects nothing.
    int64_t right = std::min<int64_t>(static_cast<int64_t>(selection->x) + selection->w,
                                      std::min(doc->width, zt_image_width(layer)));
    int64_t bottom = std::min<int64_t>(static_cast<int64_t>(selection->y) + selection->h,
                                       std::min(doc->height, zt_image_height(layer)));
    // With x = -3 and w = 10 over a document 5 wide, left is 0 and right is 5, so x becomes 0 and
    // w becomes 5.
    int left = std::max(selection->x, 0);
    int top = std::max(selection->y, 0);
    if (right <= left || bottom <= top) {
        zt_imgedit_discard_selection(doc);
        return;
    }
    selection->x = left;
    selection->y = top;
    selection->w = static_cast<int>(right - left);
    selection->h = static_cast<int>(bottom - top);
    // The snapshot comes after the empty case has returned, so a rectangle outside the document
    // adds no undo step, and before any pixel leaves the layer, so undo can bring the whole
    // picture back.
    zt_imgedit_push_undo(doc);
    selection->anchor_x = selection->x;
    selection->anchor_y = selection->y;
    selection->image_width = selection->w;
    selection->image_height = selection->h;
    selection->image = zt_image_new(selection->w, selection->h, 4);
    // No layer pixel has been cleared at this point, so without an image the layer keeps its
    // content.
    if (selection->image == nullptr) return;
    int row_from = 0, row_to = 0, col_from = 0, col_to = 0;
    clip_span(selection->y, selection->h, std::min(doc->height, zt_image_height(layer)), &row_from, &row_to);
    clip_span(selection->x, selection->w, std::min(doc->width, zt_image_width(layer)), &col_from, &col_to);
    for (int j = row_from; j < row_to; j++) {
        for (int i = col_from; i < col_to; i++) {
            int r = 0, g = 0, b = 0, a = 0;
            zt_image_get_pixel(layer, selection->x + i, selection->y + j, &r, &g, &b, &a);
            // A transparent pixel has nothing to move, and its stored colour bytes stay as they
            // are in the layer.
            if (a == 0) continue;
            // The copy has to precede the clearing below: together they move the pixel, so that it
            // exists in one place.
            zt_image_set_pixel(selection->image, i, j, r, g, b, a);
            zt_image_set_pixel(layer, selection->x + i, selection->y + j, 0, 0, 0, 0);
        }
    }
    doc->revision++;
}

// The tests run from the most specific target to the least: delete button, handles, inside of the
// rectangle. A press that hits none of them pastes the old selection and starts a new one.
void zt_imgedit_selection_press(zt_editor* editor, zt_imgedit_document* doc, const zt_imgedit_canvas_point* point) {
    if (doc == nullptr || point == nullptr) return;
    zt_imgedit_selection* selection = &doc->selection;
    if (selection->active) {
        float zoom = point->zoom;
        // The inset is in screen pixels and does not scale with the zoom. With left 100, zoom 2, x
        // 10 and w 20 the centre is at 100 + 60 - 10 = 150. A press exactly on the corner gives
        // 10² + 10² = 200, more than 100, and so reaches the corner handle instead.
        float bx = point->left + zoom * static_cast<float>(selection->x + selection->w) - DELETE_BUTTON_INSET;
        float by = point->top + zoom * static_cast<float>(selection->y) + DELETE_BUTTON_INSET;
        float dx = point->x - bx, dy = point->y - by;
        if (dx * dx + dy * dy <= DELETE_BUTTON_RADIUS_SQUARED) {
            // The snapshot has to be taken before the discard, and the revision is stepped here
            // because the discard does not do it.
            zt_imgedit_push_undo(doc);
            zt_imgedit_discard_selection(doc);
            doc->revision++;
            zt_editor_set_status(editor, true, "Selecao apagada");
            return;
        }
        int mode = ZT_IMGEDIT_SELECTION_IDLE;
        // The first handle in reach wins. On a small selection their areas overlap and cover the
        // inside, so a press in the middle of a 2 x 2 rectangle at zoom 1 takes handle 0 and
        // stretches instead of moving.
        for (int k : ZT_IMGEDIT_HANDLES) {
            int hx = 0, hy = 0;
            zt_imgedit_handle_point(selection, k, &hx, &hy);
            float sx = point->left + zoom * static_cast<float>(hx);
            float sy = point->top + zoom * static_cast<float>(hy);
            if (std::abs(point->x - sx) <= HANDLE_REACH && std::abs(point->y - sy) <= HANDLE_REACH) {
                mode = ZT_IMGEDIT_SELECTION_RESIZING;
                selection->handle = k;
                break;
            }
        }
        if (mode == ZT_IMGEDIT_SELECTION_IDLE && point->px >= selection->x && point->px - selection->x < selection->w &&
            point->py >= selection->y && point->py - selection->y < selection->h) {
            mode = ZT_IMGEDIT_SELECTION_MOVING;
        }
        if (mode != ZT_IMGEDIT_SELECTION_IDLE) {
            selection->mode = mode;
            // The drag of a move works with the distance from this point, so the rectangle does
            // not jump to the pointer.
            selection->last_x = point->px;
            selection->last_y = point->py;
            doc->dragging = 1;
            zt_imgedit_record_pointer(editor, point->x, point->y);
            return;
        }
        // The paste must come before the clearing below, which would otherwise drop the pointer to
        // the floating image.
        zt_imgedit_commit_selection(doc);
    }
    clear_selection(selection);
    selection->active = 1;
    selection->x = point->px;
    selection->y = point->py;
    // A new rectangle starts as one pixel. A click without a drag leaves it so, and the release
    // then discards it.
    selection->w = 1;
    selection->h = 1;
    selection->anchor_x = point->px;
    selection->anchor_y = point->py;
    selection->mode = ZT_IMGEDIT_SELECTION_CREATING;
    doc->dragging = 1;
    zt_imgedit_record_pointer(editor, point->x, point->y);
}

void zt_imgedit_selection_drag(zt_imgedit_document* doc, const zt_imgedit_canvas_point* point) {
    if (doc == nullptr || point == nullptr) return;
    zt_imgedit_selection* selection = &doc->selection;
    int px = point->px, py = point->py;
    switch (selection->mode) {
        case ZT_IMGEDIT_SELECTION_CREATING:
            // The anchor is the fixed corner and both ends count: anchor 10 and pointer 4 give x =
            // 4 and w = 7, the pixels 4 to 10. The minimum lets the drag go in any direction.
            selection->x = std::min(px, selection->anchor_x);
            selection->y = std::min(py, selection->anchor_y);
            selection->w = std::abs(px - selection->anchor_x) + 1;
            selection->h = std::abs(py - selection->anchor_y) + 1;
            break;
        case ZT_IMGEDIT_SELECTION_MOVING:
            // Moving shifts the rectangle alone; the pixels stay in the floating image until the
            // release pastes them.
            selection->x += px - selection->last_x;
            selection->y += py - selection->last_y;
            selection->last_x = px;
            selection->last_y = py;
            break;
        case ZT_IMGEDIT_SELECTION_RESIZING: {
            // The edges are inclusive here, hence the - 1 and the later + 1. A handle in the
            // middle column or row leaves both edges of that axis alone. With x = 10 and w = 5,
            // dragging a left handle to 7 gives x = 7 and w = 14 - 7 + 1 = 8.
            int xl = selection->x, xr = selection->x + selection->w - 1;
            int yt = selection->y, yb = selection->y + selection->h - 1;
            int column = selection->handle % 3, row = selection->handle / 3;
            if (column == 0) xl = px;
            if (column == 2) xr = px;
            if (row == 0) yt = py;
            if (row == 2) yb = py;
            selection->x = std::min(xl, xr);
            selection->w = std::abs(xr - xl) + 1;
            selection->y = std::min(yt, yb);
            selection->h = std::abs(yb - yt) + 1;
            selection->last_x = px;
            selection->last_y = py;
            break;
        }
        default: break;
    }
}

void zt_imgedit_selection_release(zt_editor* editor, zt_imgedit_document* doc) {
    if (doc == nullptr) return;
    zt_imgedit_selection* selection = &doc->selection;
    int mode = selection->mode;
    // The mode is read first and reset before the work, so the selection that remains after a lift
    // is idle and waits for the next press.
    selection->mode = ZT_IMGEDIT_SELECTION_IDLE;
    if (mode == ZT_IMGEDIT_SELECTION_CREATING) {
        // Both sides must exceed one pixel; a click or a one-pixel strip is dropped, which loses
        // nothing as no pixel has been lifted yet.
        if (selection->w > 1 && selection->h > 1) {
            zt_imgedit_lift_selection(doc);
            // A rectangle wholly outside the document lifted nothing and ended.
            if (selection->active) {
                zt_editor_set_status(editor, true, "Selecao %d x %d px (arraste para mover, alcas para redimensionar)",
                                     selection->w, selection->h);
            }
        } else {
            zt_imgedit_discard_selection(doc);
        }
    } else if (mode == ZT_IMGEDIT_SELECTION_MOVING || mode == ZT_IMGEDIT_SELECTION_RESIZING) {
        // One move or one stretch ends the selection: the commit pastes it and clears the
        // rectangle.
        zt_imgedit_commit_selection(doc);
    }
}

}  // extern "C"
