// The "zentro-operators" block library.
#pragma once

#include "zt_library_header.h"

struct zt_value;

extern "C" {

const zt_library_descriptor* zt_operators_descriptor(void);
// The whole texts of two values (formatted when they are not texts) compared
// byte by byte with ASCII letters lower-cased, as the comparison blocks do when
// not both are numbers. Answers -1, 0 or 1.
int zt_operators_compare_texts(const zt_value* a, const zt_value* b);

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_operators_type_rows(void);
