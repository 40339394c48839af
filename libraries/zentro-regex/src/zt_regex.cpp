// The "zentro-regex" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_regex.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-regex", "1.0.0", zt_regex_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_regex_descriptor(void) { return &DESCRIPTOR; }

bool zt_regex_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
