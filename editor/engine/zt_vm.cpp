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

void zt_vm_init(zt_engine* editor) {
    if (editor == nullptr) return;
    editor->capture_file = nullptr;
    editor->saved_stdout = -1;
    editor->capture_consumed = 0;
    editor->capture_read = nullptr;
    editor->vm_hooks = nullptr;
    editor->thread_count = 0;
    editor->composite_depth = 0;
    editor->running_thread = -1;
    editor->running_store = nullptr;
    editor->bubble_value[0] = '\0';
    editor->bubble_type[0] = '\0';
}

void zt_vm_free(zt_engine* editor) {
    if (editor == nullptr) return;
    zt_console_free(editor);
    for (zt_vm_thread& thread : editor->threads) {
        if (thread.scope != nullptr) zt_scope_free(thread.scope);
        thread.scope = nullptr;
        thread.depth = 0;
    }
    editor->thread_count = 0;
    for (zt_composite_frame& frame : editor->composite_frames) {
        for (zt_value& value : frame.arguments) zt_value_destroy(&value);
        for (zt_value& value : frame.results) zt_value_destroy(&value);
        for (zt_value& value : frame.locals) zt_value_destroy(&value);
        frame.declared = 0;
    }
    editor->composite_depth = 0;
    zt_vm_cache_free(editor);
    zt_compiler_free_all(editor);
    // The runtime blocks belong to the runtime, which destroys its instances itself.
    std::free(editor->temporaries);
    editor->temporaries = nullptr;
    editor->temporary_count = 0;
    editor->temporary_capacity = 0;
    editor->running_store = nullptr;
    editor->vm_running = 0;
}

}  // extern "C"
