// The widgets table: the 17 drawing functions through which the editor
// interface and the editor modules draw on a draw list. Callers reach them only
// through the editor's installed table (`zt_widgets()`); the drawing functions
// themselves are the widgets module's own.
//
// Colours are r, g, b, a in 0..1; coordinates, sizes and radii are window
// pixels. Text is placed by its vertical centre line (baseline at y + 0.36 ×
// size). The icon slot takes its size before the colour, the text slots after.
#pragma once

struct zt_draw_list;
struct zt_editor;

struct zt_widget_color {
    float r, g, b, a;
};

struct zt_widgets_table {
    zt_widget_color (*shade)(float r, float g, float b, float a, float factor);
    void (*fill_rect)(zt_draw_list* list, float x, float y, float w, float h, float r, float g, float b, float a);
    void (*round_rect)(zt_draw_list* list, float x, float y, float w, float h, float radius, float r, float g, float b,
                       float a);
    void (*circle)(zt_draw_list* list, float cx, float cy, float radius, float r, float g, float b, float a);
    void (*rect_outline)(zt_draw_list* list, float x, float y, float w, float h, float thickness, float r, float g,
                         float b, float a);
    void (*ring)(zt_draw_list* list, float cx, float cy, float radius, float thickness, float r, float g, float b,
                 float a);
    void (*line)(zt_draw_list* list, float x1, float y1, float x2, float y2, float thickness, float r, float g, float b,
                 float a);
    void (*text)(zt_draw_list* list, float x, float y, const char* text, float r, float g, float b, float a,
                 float size);
    float (*text_width)(const char* text, float size);
    bool (*hit)(float px, float py, float x, float y, float w, float h);
    void (*text_styled)(zt_draw_list* list, float x, float y, const char* text, float r, float g, float b, float a,
                        float size, int style);
    void (*icon)(zt_draw_list* list, float cx, float cy, int code_point, float size, float r, float g, float b,
                 float a, int style);
    void (*shadow)(zt_draw_list* list, float x, float y, float w, float h, float radius, float elevation);
    void (*set_time)(double milliseconds);
    void (*ripple_press)(float x, float y);
    void (*ripple_release)(void);
    // Draws the press ripple clipped to the rounded rectangle, only when its origin lies inside.
    void (*ripple_draw)(zt_draw_list* list, float x, float y, float w, float h, float radius, float r, float g,
                        float b, float a);
};

extern "C" {

// The widgets module's constant table, copied into the editor's hooks at start.
const zt_widgets_table* zt_widgets_module_table(void);
// The editor's installed table (empty slots until the bundle is installed).
zt_widgets_table* zt_widgets(void);

// The hit test (a point inside a rectangle) and the press ripple's pointer
// events, for callers that test or press outside the installed table's drawing.
bool zt_widgets_hit(float px, float py, float x, float y, float w, float h);
void zt_widgets_ripple_press(float x, float y);
void zt_widgets_ripple_release(void);

// The one clip of the editor modules: stored in the editor state and appended
// as a clip command. Clips do not nest: a push replaces an earlier clip.
void zt_ui_clip_push(zt_editor* editor, zt_draw_list* list, float x, float y, float w, float h);
void zt_ui_clip_pop(zt_editor* editor, zt_draw_list* list);

}  // extern "C"

// A colour record from a 0xRRGGBB number and an alpha.
constexpr zt_widget_color zt_widget_hex(unsigned rgb, float a = 1.0f) {
    return zt_widget_color{static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f, a};
}

// Whether a table has what a panel draws with: filled and rounded
// rectangles, text, text widths and icons.
inline bool zt_widgets_draw_panels(const zt_widgets_table* ui) {
    return ui != nullptr && ui->fill_rect != nullptr && ui->round_rect != nullptr && ui->text != nullptr &&
           ui->text_width != nullptr && ui->icon != nullptr;
}

// The shapes and text for a colour record, through the installed table; the
// shapes take their alpha apart from the record. One set for every drawing
// file that keeps its colours as records.
inline void zt_widgets_fill_color(zt_draw_list* list, float x, float y, float w, float h, zt_widget_color c,
                                  float alpha) {
    zt_widgets()->fill_rect(list, x, y, w, h, c.r, c.g, c.b, alpha);
}
inline void zt_widgets_round_rect_color(zt_draw_list* list, float x, float y, float w, float h, float radius,
                                        zt_widget_color c, float alpha) {
    zt_widgets()->round_rect(list, x, y, w, h, radius, c.r, c.g, c.b, alpha);
}
inline void zt_widgets_circle_color(zt_draw_list* list, float cx, float cy, float radius, zt_widget_color c,
                                    float alpha) {
    zt_widgets()->circle(list, cx, cy, radius, c.r, c.g, c.b, alpha);
}
inline void zt_widgets_text_color(zt_draw_list* list, float x, float y, const char* text, float size,
                                  zt_widget_color c, int style) {
    zt_widgets()->text_styled(list, x, y, text, c.r, c.g, c.b, c.a, size, style);
}
