// The "zentro-markdown" block library. Its blocks are not built yet: it registers
// without block types.
#include "zt_markdown.h"

#include "zt_library.h"

namespace {

const zt_library_descriptor DESCRIPTOR = {"zentro-markdown", "1.0.0", zt_markdown_init, nullptr};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_markdown_descriptor(void) { return &DESCRIPTOR; }

bool zt_markdown_init(zt_runtime_context*, zt_library*) { return true; }

}  // extern "C"
