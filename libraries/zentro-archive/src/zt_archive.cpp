// The "zentro-archive" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_archive.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-archive", "1.0.0", zt_archive_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_archive_descriptor(void) { return &DESCRIPTOR; }

bool zt_archive_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
