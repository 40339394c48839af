// The file dialog's hooks: while the open slot is filled, every path prompt
// goes through the dialog.
#pragma once

struct zt_editor;
struct zt_draw_list;

struct zt_filedlg_hooks {
    void (*open)(zt_editor* editor, int purpose, const char* suggested_name);
    void (*close)(zt_editor* editor);
    void (*draw)(zt_editor* editor, zt_draw_list* list);
    void (*click)(zt_editor* editor, float x, float y);
    void (*key)(zt_editor* editor, int key, bool ctrl);
    void (*text_input)(zt_editor* editor, const char* text);
    void (*wheel)(zt_editor* editor, float steps);
};

extern "C" {

// The process-wide hooks the editor bundle fills.
zt_filedlg_hooks* zt_filedlg_hooks_table(void);
// The file dialog module's own functions, or empty slots while it is not built.
const zt_filedlg_hooks* zt_filedlg_module_hooks(void);

}  // extern "C"
