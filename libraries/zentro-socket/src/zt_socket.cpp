// The "zentro-socket" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_socket.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-socket", "1.0.0", zt_socket_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_socket_descriptor(void) { return &DESCRIPTOR; }

bool zt_socket_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
