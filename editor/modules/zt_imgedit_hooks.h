// The image editor hooks: process-wide slots that the editor bundle fills and the image tab calls.
#pragma once

struct zt_editor;
struct zt_draw_list;
struct zt_tab;

// The ten slots in their fixed order. A NULL slot is not installed.
struct zt_imgedit_hooks {
    void (*draw)(zt_editor* editor, zt_draw_list* list);
    void (*pointer_down)(zt_editor* editor, float x, float y);
    void (*pointer_move)(zt_editor* editor, float x, float y);
    void (*pointer_up)(zt_editor* editor, float x, float y);
    void (*load_file)(zt_editor* editor, const char* path, int mode);  // -1 replace, 0 raster layer, 1 vector layer
    void (*save_file)(zt_editor* editor, const char* path);
    void (*ensure_document)(zt_editor* editor, zt_tab* tab);
    void (*discard_selection)(zt_tab* tab);
    void (*commit_selection)(zt_tab* tab);
    void (*wheel)(zt_editor* editor, float x, float y, int direction);
};

extern "C" {

// The process-wide hooks the editor bundle fills.
zt_imgedit_hooks* zt_imgedit_hooks_table(void);
// The image editor module's own functions, or empty slots while it is not built.
const zt_imgedit_hooks* zt_imgedit_module_hooks(void);

}  // extern "C"
