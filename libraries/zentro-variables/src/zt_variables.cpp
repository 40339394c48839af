// The "zentro-variables" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_variables.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-variables", "1.0.0", zt_variables_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_variables_descriptor(void) { return &DESCRIPTOR; }

bool zt_variables_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
