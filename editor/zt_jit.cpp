// The expression compiler. Nothing is compiled yet, so there is no cache to free.
#include "zt_jit.h"

extern "C" {

void zt_jit_free_statement_cache(zt_editor*) {}

}  // extern "C"
