// The "zentro-errors" block library.
#pragma once

#include "zt_library_header.h"

extern "C" {

const zt_library_descriptor* zt_errors_descriptor(void);

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_errors_type_rows(void);
