// The "zentro-bmp" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_bmp.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-bmp", "1.0.0", zt_bmp_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_bmp_descriptor(void) { return &DESCRIPTOR; }

bool zt_bmp_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
