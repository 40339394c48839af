// The expression compiler. Nothing is compiled yet, so there is no cache to free.
#include "zt_jit.h"

extern "C" {

void zt_jit_free_statement_cache(zt_editor*) {}

zt_block* zt_jit_compile(zt_editor*, zt_block_store*, int) { return nullptr; }

bool zt_jit_is_compiled(const zt_block*) { return false; }

void zt_jit_eval_compiled(zt_value*, zt_block*) {}

bool zt_jit_run_statement(zt_editor*, zt_block_store*, int, zt_block_type*) { return false; }

}  // extern "C"
