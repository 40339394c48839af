// The "zentro-input" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_input.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-input", "1.0.0", zt_input_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_input_descriptor(void) { return &DESCRIPTOR; }

bool zt_input_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
