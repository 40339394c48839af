// The "zentro-ppm" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_ppm.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-ppm", "1.0.0", zt_ppm_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_ppm_descriptor(void) { return &DESCRIPTOR; }

bool zt_ppm_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
