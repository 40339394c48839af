// The "zentro-vg" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_vg.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-vg", "1.0.0", zt_vg_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_vg_descriptor(void) { return &DESCRIPTOR; }

bool zt_vg_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
