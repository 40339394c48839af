// The "zentro-errors" block library.
#pragma once

#include <span>

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;
struct zt_builtin_type;

extern "C" {

const zt_library_descriptor* zt_errors_descriptor(void);

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_errors_type_rows(void);
