// What the header of a block library that gives its own type rows names: the
// runtime, the library and its descriptor, and the rows it defines its block
// types from (std::span<const zt_builtin_type>).
#pragma once

#include <span>

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;
struct zt_builtin_type;
