// The "zentro-operators" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_operators.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-operators", "1.0.0", zt_operators_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_operators_descriptor(void) { return &DESCRIPTOR; }

bool zt_operators_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
