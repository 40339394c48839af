// Hot reload: changed library files tried apart (zt_module_trial_start),
// looked at on later frames, and reloaded once every verdict is cached, so
// that the reload's own trials find them and never hold the frame.
#include "zt_hot_reload.h"

#include <sys/stat.h>

#include "zt_api.h"
#include "zt_eblock.h"
#include "zt_eblock_edit.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_module_trial.h"
#include "zt_vm.h"

namespace {

constexpr int HOT_RELOAD_FRAMES = 30;
constexpr int HOT_RELOAD_MS = 500;
constexpr int64_t NANOSECONDS_PER_SECOND = 1000000000;

// Whether the entry's file is another than the build it runs.
bool file_changed(const zt_api_entry& entry) {
    struct stat info{};
    if (entry.path[0] == '\0' || stat(entry.path, &info) != 0) return false;
    const int64_t mtime_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * NANOSECONDS_PER_SECOND + info.st_mtim.tv_nsec;
    return mtime_ns != entry.mtime_ns;
}

// Starts a trial for each changed library file that has no verdict yet;
// answers how many run.
int start_trials(zt_editor* editor) {
    const int count = zt_api_library_count();
    for (int i = 0; i < count && editor->reload_trial_count < ZT_HOT_RELOAD_TRIALS; i++) {
        const zt_api_entry* entry = zt_api_library_entry(i);
        if (entry == nullptr || !file_changed(*entry)) continue;
        if (zt_module_trial_job* job = zt_module_trial_start(entry->path, ZT_MODULE_LIBRARY)) {
            editor->reload_trials[editor->reload_trial_count++] = job;
        }
    }
    return editor->reload_trial_count;
}

// Looks at every running trial; true once all are over (and freed).
bool trials_over(zt_editor* editor) {
    bool over = true;
    for (int i = 0; i < editor->reload_trial_count; i++) over = zt_module_trial_poll(editor->reload_trials[i]) && over;
    if (over) zt_hot_reload_free(editor);
    return over;
}

}  // namespace

extern "C" {

void zt_hot_reload_check(zt_editor* editor) {
    if (editor == nullptr) return;
    bool verdicts_in = false;
    if (editor->reload_trial_count > 0) {
        if (!trials_over(editor)) return;
        verdicts_in = true;
    }
    if (editor->hot_reload_ms == 0) editor->hot_reload_ms = editor->frame_clock_ms;
    const bool due = ++editor->hot_reload_counter >= HOT_RELOAD_FRAMES ||
                     editor->frame_clock_ms - editor->hot_reload_ms >= HOT_RELOAD_MS;
    if (!due && !verdicts_in) return;
    editor->hot_reload_counter = 0;
    editor->hot_reload_ms = editor->frame_clock_ms;
    zt_editor_bundle_poll();
    if (!zt_api_libraries_changed()) return;
    // Right after the trials the verdicts are cached: the reload's own trials
    // find them (one that could not be cached is run there again).
    if (!verdicts_in && start_trials(editor) > 0) return;
    zt_vm_reset_types(editor);
    zt_api_reload_changed();
    zt_editor_refresh_types(editor);
    // A file that could not be loaded leaves the library it replaced running.
    if (zt_api_error()[0] != '\0') {
        char message[sizeof editor->status];
        zt_editor_set_status(editor, false, "%s",
                             zt_api_error_fit(message, sizeof message, "Hot reload falhou, a versão anterior segue carregada: "));
    } else {
        zt_editor_set_status(editor, true, "Hot reload: libraries recarregadas");
    }
}

bool zt_hot_reload_trying(const zt_editor* editor) { return editor != nullptr && editor->reload_trial_count > 0; }

void zt_hot_reload_free(zt_editor* editor) {
    if (editor == nullptr) return;
    for (int i = 0; i < editor->reload_trial_count; i++) zt_module_trial_free(editor->reload_trials[i]);
    editor->reload_trial_count = 0;
}

}  // extern "C"
