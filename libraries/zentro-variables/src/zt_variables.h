// The "zentro-variables" block library, and the functions over the global
// variables that the editor uses (the variables panel, project files, the VM's
// reset). Indexes are in insertion order.
#pragma once

#include "zt_library_header.h"
#include "zt_value.h"

extern "C" {

const zt_library_descriptor* zt_variables_descriptor(void);

int zt_variables_global_count(void);
// The empty text out of range.
const char* zt_variables_global_name(int index);
// Borrowed; NULL out of range.
zt_value* zt_variables_global_value(int index);
// Every block reference held by a variable, global or in any live scope,
// becomes the integer 0.
void zt_variables_drop_block_refs(void);
void zt_variables_clear_globals(void);
// Creates or replaces the global variable with the text read as a value: an
// integer when the whole text is a base-10 64-bit integer, else a real when
// the whole text is a finite real number, else the text itself (NULL counts as
// empty). Leading white space is allowed before a number. Nothing for a NULL
// or empty name.
void zt_variables_set_global_text(const char* name, const char* text);

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_variables_type_rows(void);
