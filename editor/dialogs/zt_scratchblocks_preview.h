// The scratchblocks export preview: a dialog that shows the current block tab
// as scratchblocks text, copies it with the forum tags or saves it.
#pragma once

#include "zt_rect.h"

struct zt_editor;
struct zt_draw_list;

// The dialog's buttons, right to left.
enum zt_sbpreview_button : int {
    ZT_SBPREVIEW_COPY = 0,   // "Copiar": the text with the forum tags to the clipboard
    ZT_SBPREVIEW_SAVE = 1,   // "Salvar...": closes and asks for a file to write the text to
    ZT_SBPREVIEW_CLOSE = 2,  // "Fechar"
    ZT_SBPREVIEW_BUTTONS = 3,
};

// Where the dialog's parts lie in a window of a given size.
struct zt_sbpreview_layout {
    float x, y, w, h;                        // the dialog
    float area_x, area_y, area_w, area_h;    // the code area
    int visible_rows;
    float button_x[ZT_SBPREVIEW_BUTTONS];    // left edges; the tops are at button_y
    float button_w[ZT_SBPREVIEW_BUTTONS];
    float button_y;
};

extern "C" {

// Opens the preview on the current tab when its kind holds blocks; on any
// other tab the status says so and nothing opens.
void zt_scratchblocks_open_preview(zt_editor* editor);
// Closes the preview and frees its text; nothing when it is closed.
void zt_sbpreview_close(zt_editor* editor);

zt_sbpreview_layout zt_sbpreview_layout_of(int window_w, int window_h);
// The button (a zt_sbpreview_button) whose pointer area (its top 34 px) holds the point, or -1.
int zt_sbpreview_button_at(const zt_sbpreview_layout* layout, float x, float y);
// The number of LF bytes of a text (0 for NULL).
int zt_sbpreview_line_count(const char* text);
// A first shown line within 0 .. lines - visible rows, never below 0.
int zt_sbpreview_clamp_scroll(int scroll, int lines, int visible_rows);

// Handlers of its overlay row.
bool zt_sbpreview_is_open(zt_editor* editor);
void zt_sbpreview_draw(zt_editor* editor, zt_draw_list* list);
bool zt_sbpreview_pointer(zt_editor* editor, float x, float y);
bool zt_sbpreview_key(zt_editor* editor, int key, bool ctrl);
void zt_sbpreview_wheel(zt_editor* editor, float steps);

}  // extern "C"
