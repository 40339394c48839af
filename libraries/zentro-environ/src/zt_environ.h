// The "zentro-environ" block library: four blocks over the settings table.
// The program carries its descriptor but does not register it at start.
#pragma once

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

extern "C" {

const zt_library_descriptor* zt_environ_descriptor(void);

}  // extern "C"
