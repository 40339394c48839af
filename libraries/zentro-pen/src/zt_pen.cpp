// The "zentro-pen" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_pen.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-pen", "1.0.0", zt_pen_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_pen_descriptor(void) { return &DESCRIPTOR; }

bool zt_pen_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
