// The composite call as the expression compiler reads it: the arguments of
// the innermost user-block call, read in place.
#pragma once

struct zt_editor;
struct zt_value;

extern "C" {

// The argument of the innermost composite call named `name` (borrowed: valid
// while the call runs), or NULL outside a call or when its definition has no
// input of that name. *owner and *index remember where it was found, so that
// the next read of the same port goes there first; both start as NULL and -1.
const zt_value* zt_userblock_argument(zt_editor* editor, const char* name, const void** owner, int* index);

}  // extern "C"
