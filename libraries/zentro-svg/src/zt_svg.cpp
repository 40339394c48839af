// The "zentro-svg" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_svg.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-svg", "1.0.0", zt_svg_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_svg_descriptor(void) { return &DESCRIPTOR; }

bool zt_svg_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
