// The "zentro-errors" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_errors.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-errors", "1.0.0", zt_errors_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_errors_descriptor(void) { return &DESCRIPTOR; }

bool zt_errors_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
