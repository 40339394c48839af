// The "zentro-events" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_events.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-events", "1.0.0", zt_events_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_events_descriptor(void) { return &DESCRIPTOR; }

bool zt_events_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
