// The "zentro-appearance" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_appearance.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-appearance", "1.0.0", zt_appearance_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_appearance_descriptor(void) { return &DESCRIPTOR; }

bool zt_appearance_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
