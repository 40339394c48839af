// The library catalogue. Manifests are not scanned yet; init and shutdown hand
// the runtime to the module loader and take it back.
#include "zt_catalog.h"

#include "zt_api.h"

extern "C" {

bool zt_catalog_init(zt_runtime_context* runtime) {
    bool ready = zt_api_init(runtime);
    if (ready) zt_api_import_registered();
    return ready;
}

int zt_catalog_scan_default(void) { return 0; }

void zt_catalog_shutdown(void) { zt_api_shutdown(); }

}  // extern "C"
