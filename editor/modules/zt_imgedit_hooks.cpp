// The image editor hooks: process-wide slots that the editor bundle fills and the image tab calls.
#include "zt_imgedit_hooks.h"

namespace {

zt_imgedit_hooks g_hooks{};
const zt_imgedit_hooks MODULE_HOOKS{};

}  // namespace

extern "C" {

zt_imgedit_hooks* zt_imgedit_hooks_table(void) { return &g_hooks; }

const zt_imgedit_hooks* zt_imgedit_module_hooks(void) { return &MODULE_HOOKS; }

}  // extern "C"
