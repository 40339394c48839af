// The "zentro-ai" block library.
#pragma once

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

extern "C" {

const zt_library_descriptor* zt_ai_descriptor(void);
bool zt_ai_init(zt_runtime_context* runtime, zt_library* library);
void zt_ai_fini(zt_runtime_context* runtime, zt_library* library);

}  // extern "C"
