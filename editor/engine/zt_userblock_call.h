// The composite call as the expression compiler reads it: the arguments of
// the innermost user-block call, read in place, and the definition and body
// of a user block type.
#pragma once

struct zt_engine;
struct zt_value;
struct zt_block_type;
struct zt_user_block;

extern "C" {

// The argument of the innermost composite call named `name` (borrowed: valid
// while the call runs), or NULL outside a call or when its definition has no
// input of that name. *owner and *index remember where it was found, so that
// the next read of the same port goes there first; both start as NULL and -1.
const zt_value* zt_userblock_argument(zt_engine* engine, const char* name, const void** owner, int* index);

// The one depth check of every user-block call, interpreted, compiled or
// over numbers: true when one more call fits under ZT_USER_BLOCK_CALL_DEPTH;
// otherwise the VM stops with the limit's message and the caller runs nothing.
bool zt_userblock_call_fits(zt_engine* engine);

// The definition a user block type was registered for, or NULL.
zt_user_block* zt_userblock_definition_of(zt_engine* engine, const zt_block_type* type);
// The definition's "Port.Define" hat in the tabs for this run (its tab in
// *tab), or -1 when it has none there.
int zt_userblock_body_hat(zt_engine* engine, zt_user_block* definition, int* tab);

}  // extern "C"
