// The "zentro-base64" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_base64.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-base64", "1.0.0", zt_base64_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_base64_descriptor(void) { return &DESCRIPTOR; }

bool zt_base64_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
