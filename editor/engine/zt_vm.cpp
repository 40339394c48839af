// The VM's place in the editor state: setting it up when the editor is made
// and freeing what it holds when the editor goes.
#include "zt_vm.h"

#include <cstdlib>

#include "zt_console.h"
#include "zt_engine.h"
#include "zt_compiler.h"
#include "zt_scope.h"
#include "zt_vm_internal.h"

extern "C" {

void zt_vm_init(zt_engine* engine) {
    if (engine == nullptr) return;
    engine->capture_file = nullptr;
    engine->saved_stdout = -1;
    engine->capture_consumed = 0;
    engine->capture_read = nullptr;
    engine->vm_hooks = nullptr;
    engine->thread_count = 0;
    engine->composite_depth = 0;
    engine->running_thread = -1;
    engine->running_store = nullptr;
    engine->bubble_value[0] = '\0';
    engine->bubble_type[0] = '\0';
}

void zt_vm_free(zt_engine* engine) {
    if (engine == nullptr) return;
    zt_console_free(engine);
    for (zt_vm_thread& thread : engine->threads) {
        if (thread.scope != nullptr) zt_scope_free(thread.scope);
        thread.scope = nullptr;
        thread.depth = 0;
    }
    engine->thread_count = 0;
    for (zt_composite_frame& frame : engine->composite_frames) {
        for (zt_value& value : frame.arguments) zt_value_destroy(&value);
        for (zt_value& value : frame.results) zt_value_destroy(&value);
        for (zt_value& value : frame.locals) zt_value_destroy(&value);
        frame.declared = 0;
    }
    engine->composite_depth = 0;
    zt_vm_cache_free(engine);
    zt_compiler_free_all(engine);
    // The runtime blocks belong to the runtime, which destroys its instances itself.
    std::free(engine->temporaries);
    engine->temporaries = nullptr;
    engine->temporary_count = 0;
    engine->temporary_capacity = 0;
    engine->running_store = nullptr;
    engine->vm_running = 0;
}

}  // extern "C"
