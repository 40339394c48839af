// The library catalogue: library manifests found on disk, listed and searched
// by the editor's library chooser.
#pragma once

struct zt_runtime_context;

extern "C" {

bool zt_catalog_init(zt_runtime_context* runtime);
int zt_catalog_scan_default(void);
void zt_catalog_shutdown(void);

}  // extern "C"
