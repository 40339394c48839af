// The "zentro-png" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_png.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-png", "1.0.0", zt_png_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_png_descriptor(void) { return &DESCRIPTOR; }

bool zt_png_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
