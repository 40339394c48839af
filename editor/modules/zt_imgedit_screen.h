// The image editor's screen: the small drawing
// helpers over the widgets table that every part of the screen uses, the pill
// button, and the frame's drawing and accessibility subtree (hook slot 1).
#pragma once

#include <cstddef>

#include "zt_rect.h"
#include "zt_theme.h"
#include "zt_widgets.h"

struct zt_draw_list;
struct zt_editor;
struct zt_imgedit_document;

namespace zt_imgedit_paint {

using color = zt_widget_color;

inline constexpr float DISABLED_ALPHA = 0.38f;
inline constexpr int STYLE_REGULAR = 0;
inline constexpr int STYLE_MEDIUM = 1;
inline constexpr int ICON_OUTLINED = 0;
inline constexpr int ICON_FILLED = 1;

constexpr color with_alpha(color c, float a) { return {c.r, c.g, c.b, a}; }

inline const zt_widgets_table& widgets() { return *zt_widgets(); }

inline void fill(zt_draw_list* list, float x, float y, float w, float h, color c) {
    if (widgets().fill_rect != nullptr) widgets().fill_rect(list, x, y, w, h, c.r, c.g, c.b, c.a);
}
inline void box(zt_draw_list* list, float x, float y, float w, float h, float radius, color c) {
    if (widgets().round_rect != nullptr) widgets().round_rect(list, x, y, w, h, radius, c.r, c.g, c.b, c.a);
}
inline void circle(zt_draw_list* list, float cx, float cy, float radius, color c) {
    if (widgets().circle != nullptr) widgets().circle(list, cx, cy, radius, c.r, c.g, c.b, c.a);
}
inline void outline(zt_draw_list* list, float x, float y, float w, float h, float thickness, color c) {
    if (widgets().rect_outline != nullptr) widgets().rect_outline(list, x, y, w, h, thickness, c.r, c.g, c.b, c.a);
}
inline void ring(zt_draw_list* list, float cx, float cy, float radius, float thickness, color c) {
    if (widgets().ring != nullptr) widgets().ring(list, cx, cy, radius, thickness, c.r, c.g, c.b, c.a);
}
inline void line(zt_draw_list* list, float x1, float y1, float x2, float y2, float thickness, color c) {
    if (widgets().line != nullptr) widgets().line(list, x1, y1, x2, y2, thickness, c.r, c.g, c.b, c.a);
}
inline void text(zt_draw_list* list, float x, float y, const char* s, color c, float size, int style = STYLE_REGULAR) {
    if (widgets().text_styled != nullptr) widgets().text_styled(list, x, y, s, c.r, c.g, c.b, c.a, size, style);
}
inline float text_width(const char* s, float size) {
    return widgets().text_width != nullptr ? widgets().text_width(s, size) : 0.0f;
}
inline void icon(zt_draw_list* list, float cx, float cy, int code, float size, color c, int style) {
    if (widgets().icon != nullptr) widgets().icon(list, cx, cy, code, size, c.r, c.g, c.b, c.a, style);
}
inline void ripple(zt_draw_list* list, float x, float y, float w, float h, float radius, color c) {
    if (widgets().ripple_draw != nullptr) widgets().ripple_draw(list, x, y, w, h, radius, c.r, c.g, c.b, c.a);
}
inline bool hit(float px, float py, const zt_rect& r) {
    return widgets().hit != nullptr && widgets().hit(px, py, r.x, r.y, r.w, r.h);
}

}  // namespace zt_imgedit_paint

// Pill button styles.
inline constexpr int ZT_IMGEDIT_PILL_FILLED = 0;
inline constexpr int ZT_IMGEDIT_PILL_TONAL = 1;
inline constexpr int ZT_IMGEDIT_PILL_OUTLINED = 2;
inline constexpr int ZT_IMGEDIT_PILL_TEXT = 3;

inline constexpr int ZT_IMGEDIT_VALUE_SIZE = 160;  // accessible value texts are formatted into this

extern "C" {

// A rounded button of the top bar, the bottom bar and the layer list: the
// style's background, the hover layer when highlighted, the press ripple, then
// the optional icon (code point, 0 for none) and the label, centred.
// Its content and outline take their colours from theme.
void zt_imgedit_pill_button(zt_draw_list* list, int style, const char* label, float x, float y, float w, float h,
                            int icon, zt_widget_color color, bool highlighted,
                            const zt_theme& theme = zt_theme_default());

// The top bar's file label: the name of the document's file (its path's last
// part, at most 30 bytes), or "sem arquivo" before it has one.
void zt_imgedit_file_label(const zt_imgedit_document* doc, char* out, size_t size);
// Where a layer preview of an image of width x height is drawn in the preview
// box: as large as fits with the image's proportions, at the box's left edge,
// centred vertically.
zt_rect zt_imgedit_preview_rect(zt_rect box, int width, int height);

// Hook slot 1: draws the image editor of the current tab into the content
// rectangle and, while the accessibility tree is on, describes it.
void zt_imgedit_draw(zt_editor* editor, zt_draw_list* list);

}  // extern "C"
