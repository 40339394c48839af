// The "zentro-image" block library.
#pragma once

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

extern "C" {

const zt_library_descriptor* zt_image_descriptor(void);
bool zt_image_init(zt_runtime_context* runtime, zt_library* library);

}  // extern "C"
