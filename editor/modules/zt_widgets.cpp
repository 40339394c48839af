// The widgets module. Its drawing functions are not built yet: every slot of its
// table is empty, so callers that need a slot stop.
#include "zt_widgets.h"

namespace {

const zt_widgets_table MODULE_TABLE{};
zt_widgets_table g_installed{};

}  // namespace

extern "C" {

const zt_widgets_table* zt_widgets_module_table(void) { return &MODULE_TABLE; }

zt_widgets_table* zt_widgets(void) { return &g_installed; }

}  // extern "C"
