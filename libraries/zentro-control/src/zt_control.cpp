// The "zentro-control" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_control.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-control", "1.0.0", zt_control_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_control_descriptor(void) { return &DESCRIPTOR; }

bool zt_control_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
