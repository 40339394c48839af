// The "zentro-plot" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_plot.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-plot", "1.0.0", zt_plot_init, zt_plot_fini};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_plot_descriptor(void) { return &DESCRIPTOR; }

bool zt_plot_init(zt_runtime_context*, zt_library*) { return true; }

void zt_plot_fini(zt_runtime_context*, zt_library*) {}

}  // extern "C"
