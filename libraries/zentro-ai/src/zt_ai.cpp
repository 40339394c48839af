// The "zentro-ai" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_ai.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-ai", "1.0.0", zt_ai_init, zt_ai_fini};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_ai_descriptor(void) { return &DESCRIPTOR; }

bool zt_ai_init(zt_runtime_context*, zt_library*) { return true; }

void zt_ai_fini(zt_runtime_context*, zt_library*) {}

}  // extern "C"
