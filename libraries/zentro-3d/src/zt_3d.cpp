// The "zentro-3d" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_3d.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-3d", "1.0.0", zt_3d_init, zt_3d_fini};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_3d_descriptor(void) { return &DESCRIPTOR; }

bool zt_3d_init(zt_runtime_context*, zt_library*) { return true; }

void zt_3d_fini(zt_runtime_context*, zt_library*) {}

}  // extern "C"
