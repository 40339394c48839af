// The "zentro-pen" block library.
#pragma once

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

extern "C" {

const zt_library_descriptor* zt_pen_descriptor(void);

}  // extern "C"
