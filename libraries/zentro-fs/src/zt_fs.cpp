// The "zentro-fs" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_fs.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-fs", "1.0.0", zt_fs_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_fs_descriptor(void) { return &DESCRIPTOR; }

bool zt_fs_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
