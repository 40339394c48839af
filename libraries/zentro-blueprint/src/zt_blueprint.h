// The "zentro-blueprint" library: two reporters that name the format of
// shared project blueprints, the format id and its version, the same ones the
// project JSON file carries.
#pragma once

#include <cstdint>

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

// What a project JSON file carries in its "format" and "version" keys.
inline constexpr const char* ZT_BLUEPRINT_FORMAT = "zentro-project";
inline constexpr int64_t ZT_BLUEPRINT_VERSION = 2;

extern "C" {

const zt_library_descriptor* zt_blueprint_descriptor(void);

}  // extern "C"
