// The "zentro-shader" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_shader.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-shader", "1.0.0", zt_shader_init, zt_shader_fini};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_shader_descriptor(void) { return &DESCRIPTOR; }

bool zt_shader_init(zt_runtime_context*, zt_library*) { return true; }

void zt_shader_fini(zt_runtime_context*, zt_library*) {}

}  // extern "C"
