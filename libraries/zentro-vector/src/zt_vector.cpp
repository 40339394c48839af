// The "zentro-vector" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_vector.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-vector", "1.0.0", zt_vector_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_vector_descriptor(void) { return &DESCRIPTOR; }

bool zt_vector_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
