// The "zentro-number" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_number.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-number", "1.0.0", zt_number_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_number_descriptor(void) { return &DESCRIPTOR; }

bool zt_number_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
