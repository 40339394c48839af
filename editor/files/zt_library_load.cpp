// Loading a library module from a file through the module loader.
#include "zt_library_load.h"

#include "zt_api.h"
#include "zt_eblock_edit.h"
#include "zt_editor_internal.h"

// A negative result from the loader is the failure case: the function returns before the refresh,
// so only the status changes here.
bool zt_library_load_path(zt_editor* editor, const char* path, const char* id) {
    if (editor == nullptr) return false;
    if (zt_api_load_library_as(path, id) < 0) {
        // Sized like the status field, so the error is fitted to what it holds.
        char message[sizeof editor->status];
        zt_editor_set_status(editor, false, "%s", zt_api_error_fit(message, sizeof message, ""));
        return false;
    }
    zt_editor_refresh_types(editor);
    zt_editor_set_status(editor, true, "Carregado: %s", path);
    return true;
}
