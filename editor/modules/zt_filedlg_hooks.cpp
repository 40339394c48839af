// The file dialog hooks. The file dialog module is not built yet: its slots are
// empty, so path prompts stay in the editor's own prompt line.
#include "zt_filedlg_hooks.h"

namespace {

zt_filedlg_hooks g_hooks{};
const zt_filedlg_hooks MODULE_HOOKS{};

}  // namespace

extern "C" {

zt_filedlg_hooks* zt_filedlg_hooks_table(void) { return &g_hooks; }

const zt_filedlg_hooks* zt_filedlg_module_hooks(void) { return &MODULE_HOOKS; }

}  // extern "C"
