// The image editor's colour panel: the HSV conversions that keep a
// document's painting colour and picker state in step, the 12-colour
// palette, the geometry of the hue ring, the saturation/value square and the
// swatches, and their presses, drags, drawing and accessibility nodes.
#pragma once

#include "zt_imgedit_doc.h"
#include "zt_rect.h"
#include "zt_theme.h"
#include "zt_widgets.h"

struct zt_draw_list;
struct zt_editor;
struct zt_imgedit_layout;

inline constexpr int ZT_IMGEDIT_PALETTE_SIZE = 12;
inline constexpr int ZT_IMGEDIT_HEX_SIZE = 8;  // "#RRGGBB" and the NUL

// One palette entry: its name and its colour as stored.
struct zt_imgedit_swatch {
    const char* name;
    float r, g, b, a;
};

// Where the picker lies: the hue ring's centre C and the square's origin O.
struct zt_imgedit_picker_geometry {
    float cx, cy;
    float ox, oy;
};

extern "C" {

// The palette entry j (0..11), or NULL.
const zt_imgedit_swatch* zt_imgedit_palette_entry(int j);
// The colour a pick of swatch j produces: each stored float x 255 + 0.5, truncated.
void zt_imgedit_palette_rgb(int j, int* r, int* g, int* b);

// HSV (hue in degrees, saturation and value 0..1) to r, g, b in 0..1, alpha 1.
zt_widget_color zt_imgedit_hsv_to_rgb(float hue, float saturation, float value);
// r, g, b (0..255) to HSV; a grey keeps the hue passed in.
void zt_imgedit_rgb_to_hsv(int r, int g, int b, float* hue, float* saturation, float* value);
// The document's colour from its HSV state; the palette marking is cleared.
void zt_imgedit_color_from_hsv(zt_imgedit_document* doc);
// The document's HSV state from its colour (the palette index stays).
void zt_imgedit_hsv_from_color(zt_imgedit_document* doc);
// "#RRGGBB" of the document's colour into a buffer of ZT_IMGEDIT_HEX_SIZE bytes.
void zt_imgedit_color_hex(const zt_imgedit_document* doc, char* out);

// The picker's centre and square origin, and swatch j's rectangle.
zt_imgedit_picker_geometry zt_imgedit_picker_geometry_of(const zt_imgedit_layout* layout);
zt_rect zt_imgedit_swatch_rect(const zt_imgedit_layout* layout, int j);

// A press in the right panel below the layer controls: the ring, the square
// or a swatch, first hit wins. A ring or square press starts a drag and
// records the pointer. True when something was hit.
bool zt_imgedit_color_press(zt_editor* editor, zt_imgedit_document* doc, const zt_imgedit_layout* layout, float x,
                            float y);
// A drag step of a drag started on the ring (drag mode 1, any distance) or
// on the square (drag mode 2, clamped).
void zt_imgedit_color_drag(zt_imgedit_document* doc, const zt_imgedit_layout* layout, float x, float y);

// Draws the panel's colour part; swatches under (pointer_x, pointer_y) get a halo.
void zt_imgedit_color_draw(zt_draw_list* list, const zt_imgedit_document* doc, const zt_imgedit_layout* layout,
                           float pointer_x, float pointer_y, const zt_theme& theme = zt_theme_default());
// Adds the group "Cores" with the current colour, the ring, the square and
// the palette list to the editor's accessibility tree.
void zt_imgedit_color_describe(zt_editor* editor, const zt_imgedit_document* doc, const zt_imgedit_layout* layout);

}  // extern "C"
