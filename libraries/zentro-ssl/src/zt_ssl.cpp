// The "zentro-ssl" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_ssl.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-ssl", "1.0.0", zt_ssl_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_ssl_descriptor(void) { return &DESCRIPTOR; }

bool zt_ssl_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
