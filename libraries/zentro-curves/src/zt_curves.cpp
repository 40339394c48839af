// The "zentro-curves" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_curves.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-curves", "1.0.0", zt_curves_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_curves_descriptor(void) { return &DESCRIPTOR; }

bool zt_curves_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
