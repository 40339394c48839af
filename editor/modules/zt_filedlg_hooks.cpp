// The file dialog hooks: the editor bundle copies the module's operations into
// the process-wide table; while its open slot is filled, every path prompt
// goes through the dialog.
#include "zt_filedlg_hooks.h"

#include "zt_filedlg.h"

namespace {

// The overlay consumes every press while the dialog is open, so the slot
// needs no answer.
void click(zt_editor* editor, float x, float y) { zt_filedlg_click(editor, x, y); }

zt_filedlg_hooks g_hooks{};
const zt_filedlg_hooks MODULE_HOOKS{zt_filedlg_open,       zt_filedlg_close, zt_filedlg_draw, click,
                                    zt_filedlg_key,        zt_filedlg_text_input, zt_filedlg_wheel};

}  // namespace

extern "C" {

zt_filedlg_hooks* zt_filedlg_hooks_table(void) { return &g_hooks; }

const zt_filedlg_hooks* zt_filedlg_module_hooks(void) { return &MODULE_HOOKS; }

}  // extern "C"
