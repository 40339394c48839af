// The image editor's floating selection: a rectangle of the active layer
// lifted into its own image, moved or stretched by eight handles, then pasted
// back (commit) or thrown away (discard).
#pragma once

#include "zt_imgedit_doc.h"

inline constexpr int ZT_IMGEDIT_HANDLE_COUNT = 9;  // handle 4 is not used
// The eight handles in use, in the order they are hit-tested and drawn.
inline constexpr int ZT_IMGEDIT_HANDLES[] = {0, 1, 2, 3, 5, 6, 7, 8};

extern "C" {

// Drops the floating image without pasting and clears the selection.
void zt_imgedit_discard_selection(zt_imgedit_document* doc);
// Pastes the floating image (nearest-neighbour scaled into the rectangle)
// into the active layer and clears the selection.
void zt_imgedit_commit_selection(zt_imgedit_document* doc);
// The same two for a tab's document (the hook slots 8 and 9).
void zt_imgedit_discard_tab_selection(zt_tab* tab);
void zt_imgedit_commit_tab_selection(zt_tab* tab);
// The image point of handle k (0..8): columns x, x + w / 2, x + w and rows
// y, y + h / 2, y + h.
void zt_imgedit_handle_point(const zt_imgedit_selection* selection, int k, int* hx, int* hy);
// Lifts the selection's rectangle out of the active layer (once), first
// clipped to the document; a rectangle wholly outside it is discarded.
void zt_imgedit_lift_selection(zt_imgedit_document* doc);

// Tool 0 on the canvas: press, drag step and release. The editor may be NULL.
void zt_imgedit_selection_press(zt_editor* editor, zt_imgedit_document* doc, const zt_imgedit_canvas_point* point);
void zt_imgedit_selection_drag(zt_imgedit_document* doc, const zt_imgedit_canvas_point* point);
void zt_imgedit_selection_release(zt_editor* editor, zt_imgedit_document* doc);

}  // extern "C"
