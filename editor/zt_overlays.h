// The overlay table: modal dialogs that take every key, text, press and wheel
// step of the main window while open, walked in a fixed order.
#pragma once

struct zt_editor;
struct zt_draw_list;

struct zt_overlay_row {
    const char* name;
    bool (*is_open)(zt_editor* editor);
    void (*draw)(zt_editor* editor, zt_draw_list* list);
    bool (*pointer)(zt_editor* editor, float x, float y);
    bool (*key)(zt_editor* editor, int key, bool ctrl);
    bool (*text)(zt_editor* editor, const char* text);
    void (*wheel)(zt_editor* editor, float steps);
};

extern "C" {

// The first row of the table whose overlay is open, or NULL.
const zt_overlay_row* zt_overlay_first_open(zt_editor* editor);

}  // extern "C"
