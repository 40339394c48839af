// The "zentro-toml" block library: Toml.Get reads one value of a TOML text.
#pragma once

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

extern "C" {

const zt_library_descriptor* zt_toml_library_descriptor(void);

}  // extern "C"
