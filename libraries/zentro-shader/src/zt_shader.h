// The "zentro-shader" block library.
#pragma once

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

extern "C" {

const zt_library_descriptor* zt_shader_descriptor(void);

}  // extern "C"
