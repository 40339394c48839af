// The widgets table: the 17 drawing functions through which the editor
// interface and the editor modules draw on a draw list.
#pragma once

struct zt_draw_list;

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
    void (*ripple_draw)(zt_draw_list* list);
};

extern "C" {

// The widgets module's constant table, copied into the editor's hooks at start.
const zt_widgets_table* zt_widgets_module_table(void);
// The editor's installed table (empty slots until the bundle is installed).
zt_widgets_table* zt_widgets(void);

}  // extern "C"
