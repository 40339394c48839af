// The image editor's screen geometry, zoom and pointer routing. Every
// rectangle is recomputed from the content rectangle of the current tab (the
// scripts panel, whose top 40 pixels hold the editor's tab strip) at every
// draw and every input call; nothing of the layout is stored.
//
// Sections: the layout and its regions; the rectangles of the tool column,
// the bars and the layer list; the image on screen and its pixels; the zoom
// (slider and wheel); the hook operations that route presses, drags,
// releases and wheel steps.
#pragma once

#include "zt_imgedit_doc.h"
#include "zt_rect.h"

struct zt_editor;

inline constexpr float ZT_IMGEDIT_TOP = 74.0f;           // strip and top bar
inline constexpr float ZT_IMGEDIT_TOOL_COLUMN = 54.0f;
inline constexpr float ZT_IMGEDIT_BAR = 34.0f;           // top and bottom bars
inline constexpr float ZT_IMGEDIT_PANEL = 210.0f;        // the right panel in the wide layout
inline constexpr float ZT_IMGEDIT_WIDE_MIN = 600.0f;     // content width of the wide layout
inline constexpr int ZT_IMGEDIT_LAYER_BUTTONS = 3;
inline constexpr float ZT_IMGEDIT_ZOOM_MIN = 0.1f;
inline constexpr float ZT_IMGEDIT_ZOOM_MAX = 8.0f;

// Where a press lands, tested in this order.
inline constexpr int ZT_IMGEDIT_REGION_TOP = 0;     // tab strip and top bar, any x
inline constexpr int ZT_IMGEDIT_REGION_TOOLS = 1;   // the tool column
inline constexpr int ZT_IMGEDIT_REGION_PANEL = 2;   // the right panel while shown
inline constexpr int ZT_IMGEDIT_REGION_BOTTOM = 3;  // the bottom bar
inline constexpr int ZT_IMGEDIT_REGION_CANVAS = 4;

// Buttons of the top bar.
inline constexpr int ZT_IMGEDIT_OPEN_BUTTON = 0;    // "Abrir"
inline constexpr int ZT_IMGEDIT_SAVE_BUTTON = 1;    // "Salvar"
inline constexpr int ZT_IMGEDIT_COLORS_BUTTON = 2;  // "Cores", narrow layout only
// Buttons of the bottom bar.
inline constexpr int ZT_IMGEDIT_UNDO_BUTTON = 0;   // "Desfazer"
inline constexpr int ZT_IMGEDIT_CLEAR_BUTTON = 1;  // "Limpar"

// The screen of one call: the content rectangle V and what follows from it.
struct zt_imgedit_layout {
    zt_rect view;      // V
    bool wide;         // V.w >= 600
    bool panel_shown;  // wide, or the colour popover is open
    float panel_x;     // P = V.x + V.w - 210
    zt_rect canvas;    // the canvas area (x0, y0, cw, ch)
};

// Where a document's image lies on screen: its rectangle and its zoom.
struct zt_imgedit_placement {
    zt_rect image;  // left, top, sw, sh
    float zoom;
};

// A zoom change: the new zoom and pan, or nothing.
struct zt_imgedit_zoom_change {
    bool changed;
    float zoom;
    float pan_x, pan_y;
    int percent;  // zt_imgedit_zoom_percent of the zoom
};

extern "C" {

// The layout for content rectangle V with the colour popover open or closed.
zt_imgedit_layout zt_imgedit_layout_for(zt_rect view, bool colors_open);
// The layout of the editor's current frame (the scripts panel, the popover flag).
zt_imgedit_layout zt_imgedit_layout_of(const zt_editor* editor);
// The region a point lies in (ZT_IMGEDIT_REGION_*).
int zt_imgedit_region_at(const zt_imgedit_layout* layout, float x, float y);

// Tool button i (0..7), top bar button k, bottom bar button k, the zoom
// slider's track, layer row i of a list of `layer_count` layers, layer
// button k (0..2).
zt_rect zt_imgedit_tool_button_rect(const zt_imgedit_layout* layout, int i);
zt_rect zt_imgedit_top_button_rect(const zt_imgedit_layout* layout, int k);
zt_rect zt_imgedit_bottom_button_rect(const zt_imgedit_layout* layout, int k);
zt_rect zt_imgedit_zoom_slider_rect(const zt_imgedit_layout* layout);
zt_rect zt_imgedit_layer_row_rect(const zt_imgedit_layout* layout, int i, int layer_count);
zt_rect zt_imgedit_layer_button_rect(const zt_imgedit_layout* layout, int k);

// The image of a width x height document at a zoom and pan, centred in the
// canvas area and moved by the pan.
zt_imgedit_placement zt_imgedit_place_image(const zt_imgedit_layout* layout, int width, int height, float zoom,
                                            float pan_x, float pan_y);
// The image pixel under a screen point: false when the image has no area;
// points beside the image give pixels outside it.
bool zt_imgedit_placement_pixel(const zt_imgedit_placement* placement, float x, float y, int* px, int* py);

// A zoom as the percent shown: zoom x 100 + 0.5, truncated.
int zt_imgedit_zoom_percent(double zoom);

// The slider's zoom at x (0.1 at the left end, 8.0 at the right, 1.0 at 52.5 %).
float zt_imgedit_slider_zoom_at(zt_rect track, float x);
// The knob's centre x for a zoom.
float zt_imgedit_slider_knob_x(zt_rect track, float zoom);
// Setting zoom z from the slider, with the current pan.
zt_imgedit_zoom_change zt_imgedit_slider_change(float z, float pan_x, float pan_y);
// One wheel step (direction +1 or -1) at (x, y) for a width x height document
// shown at zoom and pan; no change outside the canvas area or at a limit.
zt_imgedit_zoom_change zt_imgedit_wheel_change(const zt_imgedit_layout* layout, int width, int height, float zoom,
                                               float pan_x, float pan_y, float x, float y, int direction);

// The screen rectangle of a document's image in the current frame.
zt_imgedit_placement zt_imgedit_canvas_rect(const zt_editor* editor, const zt_imgedit_document* doc);
// The image pixel under a screen point (see zt_imgedit_placement_pixel).
bool zt_imgedit_screen_to_pixel(const zt_editor* editor, const zt_imgedit_document* doc, float x, float y, int* px,
                                int* py);
// Writes the pointer as the editor's last handled pointer position.
void zt_imgedit_record_pointer(zt_editor* editor, float x, float y);

// Hook slots 2, 3, 4 and 10.
void zt_imgedit_pointer_down(zt_editor* editor, float x, float y);
void zt_imgedit_pointer_move(zt_editor* editor, float x, float y);
void zt_imgedit_pointer_up(zt_editor* editor, float x, float y);
void zt_imgedit_wheel(zt_editor* editor, float x, float y, int direction);

}  // extern "C"
