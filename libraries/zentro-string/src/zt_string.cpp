// The "zentro-string" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_string.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-string", "1.0.0", zt_string_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_string_descriptor(void) { return &DESCRIPTOR; }

bool zt_string_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
