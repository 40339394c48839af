// The overlay table: modal dialogs that take every key, text, press and wheel
// step of the main window while open, walked in a fixed order. The first open
// row takes the input; rows are drawn from the last to the first, so the first
// lies on top.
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

inline constexpr int ZT_OVERLAY_QUIT = 0;
inline constexpr int ZT_OVERLAY_RECEIVE = 1;
inline constexpr int ZT_OVERLAY_SHARE = 2;
inline constexpr int ZT_OVERLAY_SETTINGS = 3;
inline constexpr int ZT_OVERLAY_LIBRARIES = 4;
inline constexpr int ZT_OVERLAY_FILE_DIALOG = 5;
inline constexpr int ZT_OVERLAY_SCRATCHBLOCKS = 6;
inline constexpr int ZT_OVERLAY_MAKE_BLOCK = 7;
inline constexpr int ZT_OVERLAY_CLOSE_TAB = 8;
inline constexpr int ZT_OVERLAY_ROWS = 9;

extern "C" {

// Row i of the table, or NULL outside 0..8.
const zt_overlay_row* zt_overlay_row_at(int i);
bool zt_overlay_is_open(zt_editor* editor, int row);
// The first row of the table whose overlay is open, or NULL.
const zt_overlay_row* zt_overlay_first_open(zt_editor* editor);
// Routing: each answers true when an open row took (or swallowed) the input.
bool zt_overlay_key(zt_editor* editor, int key, bool ctrl);
bool zt_overlay_text(zt_editor* editor, const char* text);
bool zt_overlay_pointer(zt_editor* editor, float x, float y);
bool zt_overlay_wheel(zt_editor* editor, float steps);
// Draws every open row, the last row first.
void zt_overlay_draw_all(zt_editor* editor, zt_draw_list* list);

}  // extern "C"
