// The "zentro-input" block library.
#pragma once

#include "zt_library_header.h"

extern "C" {

const zt_library_descriptor* zt_input_descriptor(void);

// The key code of a key name: trimmed, case ignored; -1 for "qualquer" or
// "any" (any key), 0 for a NULL, empty, too long (over 31 bytes) or unknown name.
int zt_input_key_code(const char* name);
// The name of a key code: letters, digits and "f1".."f12" are written into
// buffer (8 bytes); the others answer the first name of the key name table;
// 0 and unknown codes answer "".
const char* zt_input_key_name(int code, char* buffer);

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_input_type_rows(void);
