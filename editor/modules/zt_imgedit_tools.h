// The image editor's painting tools: what a press, a drag and a release on the
// canvas do with each of the eight tools, the 3-pixel stroke, the flood fill
// and "Limpar".
#pragma once

#include "zt_imgedit_doc.h"

inline constexpr int ZT_IMGEDIT_TOOL_SELECT = 0;      // "selecionar"
inline constexpr int ZT_IMGEDIT_TOOL_BRUSH = 1;       // "pincel"
inline constexpr int ZT_IMGEDIT_TOOL_LINE = 2;        // "linha"
inline constexpr int ZT_IMGEDIT_TOOL_RECTANGLE = 3;   // "retangulo"
inline constexpr int ZT_IMGEDIT_TOOL_ELLIPSE = 4;     // "elipse"
inline constexpr int ZT_IMGEDIT_TOOL_FILL = 5;        // "preencher"
inline constexpr int ZT_IMGEDIT_TOOL_ERASER = 6;      // "borracha"
inline constexpr int ZT_IMGEDIT_TOOL_EYEDROPPER = 7;  // "conta-gotas"
inline constexpr int ZT_IMGEDIT_TOOL_COUNT = 8;

extern "C" {

// The tool's name ("" beyond the table) and its icon code point (0 beyond it).
const char* zt_imgedit_tool_name(int tool);
unsigned zt_imgedit_tool_icon(int tool);

// Bresenham from (x0, y0) to (x1, y1), a 3 x 3 stamp at every step, through
// the set-pixel rules of the document.
void zt_imgedit_stamp_line(zt_imgedit_document* doc, int x0, int y0, int x1, int y1, int r, int g, int b, int a);
// 4-connected exact fill of the active layer from (px, py) with the current
// colour at alpha 255. Its memory is bounded by the layer's size.
void zt_imgedit_flood_fill(zt_imgedit_document* doc, int px, int py);
// "Limpar": discards the selection, pushes a snapshot, clears the active layer.
void zt_imgedit_clear_layer(zt_imgedit_document* doc);

// A press, a drag step and a release on the canvas with the active tool
// (tool 0 goes to the floating selection). The editor may be NULL in tests:
// then no status is set and no pointer is recorded.
void zt_imgedit_tool_press(zt_editor* editor, zt_imgedit_document* doc, const zt_imgedit_canvas_point* point);
void zt_imgedit_tool_drag(zt_editor* editor, zt_imgedit_document* doc, const zt_imgedit_canvas_point* point);
void zt_imgedit_tool_release(zt_editor* editor, zt_imgedit_document* doc, const zt_imgedit_canvas_point* point);

}  // extern "C"
