// The "zentro-tensor" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_tensor.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-tensor", "1.0.0", zt_tensor_init, zt_tensor_fini};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_tensor_descriptor(void) { return &DESCRIPTOR; }

bool zt_tensor_init(zt_runtime_context*, zt_library*) { return true; }

void zt_tensor_fini(zt_runtime_context*, zt_library*) {}

}  // extern "C"
