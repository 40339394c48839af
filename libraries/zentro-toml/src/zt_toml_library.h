// The "zentro-toml" block library: Toml.Get reads one value of a TOML text.
#pragma once

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

extern "C" {

const zt_library_descriptor* zt_toml_library_descriptor(void);
bool zt_toml_library_init(zt_runtime_context* runtime, zt_library* library);
void zt_toml_library_deinit(zt_runtime_context* runtime, zt_library* library);

}  // extern "C"
