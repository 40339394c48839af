// The "zentro-http" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_http.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-http", "1.0.0", zt_http_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_http_descriptor(void) { return &DESCRIPTOR; }

bool zt_http_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
