// The "zentro-string" block library.
#pragma once

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

extern "C" {

const zt_library_descriptor* zt_string_descriptor(void);
bool zt_string_init(zt_runtime_context* runtime, zt_library* library);

}  // extern "C"
