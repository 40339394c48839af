// A library module for running the real program in tests: registered in place
// of "zentro-events", it leaves the runtime's allocator refusing every later
// request, so every library registered after it fails and is absent.
#include <cstddef>

#include "zt_library.h"
#include "zt_runtime.h"

namespace {

void* refuse(size_t, void*) { return nullptr; }

bool starve_init(zt_runtime_context* context, zt_library*) {
    context->alloc = refuse;
    return true;
}

const zt_library_descriptor DESCRIPTOR = {"zentro-events", "1.0.0", starve_init, nullptr};

}  // namespace

extern "C" const zt_library_descriptor* zentro_library_descriptor(void) { return &DESCRIPTOR; }
