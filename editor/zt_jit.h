// The expression compiler: reporter trees and variable statements compiled to
// a fast path with the interpreter's results.
#pragma once

struct zt_editor;
struct zt_block;
struct zt_block_store;
struct zt_block_type;
struct zt_value;

extern "C" {

void zt_jit_free_statement_cache(zt_editor* editor);
// A compiled runtime block for the reporter tree of an editor block, or NULL
// (the caller then makes an ordinary runtime block).
zt_block* zt_jit_compile(zt_editor* editor, zt_block_store* store, int index);
bool zt_jit_is_compiled(const zt_block* block);
// The result of a compiled block, computed without evaluating the block.
void zt_jit_eval_compiled(zt_value* out, zt_block* block);
// Runs a set or change statement on the fast path; false when it cannot.
bool zt_jit_run_statement(zt_editor* editor, zt_block_store* store, int index, zt_block_type* type);

}  // extern "C"
