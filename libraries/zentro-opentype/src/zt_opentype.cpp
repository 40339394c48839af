// The "zentro-opentype" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_opentype.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-opentype", "1.0.0", zt_opentype_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_opentype_descriptor(void) { return &DESCRIPTOR; }

bool zt_opentype_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
