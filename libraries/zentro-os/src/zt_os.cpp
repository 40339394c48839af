// The "zentro-os" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_os.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-os", "1.0.0", zt_os_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_os_descriptor(void) { return &DESCRIPTOR; }

bool zt_os_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
