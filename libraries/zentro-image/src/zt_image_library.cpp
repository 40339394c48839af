// The "zentro-image" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_image_library.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-image", "1.0.0", zt_image_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_image_descriptor(void) { return &DESCRIPTOR; }

bool zt_image_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
