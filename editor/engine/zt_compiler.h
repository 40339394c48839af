// The expression compiler as the VM sees it: compiled runtime blocks for
// reporter trees, set, change and list statements run without a runtime
// block, and the chains of such statements that a C-block's mouth may hold.
// A compiled result is always the value the interpreted blocks give for the
// same tree. The compiler's own records are in zt_compiler_internal.h.
#pragma once

#include "zt_value.h"

struct zt_engine;
struct zt_block;
struct zt_block_store;
struct zt_block_type;

extern "C" {

// A compiled runtime block for the reporter tree of an editor block, or NULL
// (the caller then makes an ordinary runtime block).
zt_block* zt_compiler_compile(zt_engine* engine, zt_block_store* store, int index);
// Compiles the reporter tree of the editor block again, as it is now (its
// typed constants, variables and plugged reporters), into `block`, a compiled
// block zt_compiler_compile made for it: after an edit, a running script reads the
// edited tree. True when the new program took the old one's place; false, with
// the block as it was, when the tree no longer compiles or memory runs out.
bool zt_compiler_recompile(zt_engine* engine, zt_block_store* store, int index, zt_block* block);
// Whether blocks of this type (a native function, comparison or logic) may be compiled.
bool zt_compiler_takes_type(const zt_block_type* type);
bool zt_compiler_is_compiled(const zt_block* block);
// The result of a compiled block, computed without evaluating the block.
void zt_compiler_eval_compiled(zt_value* out, zt_block* block);

// Runs a set or change statement, or a list command that
// zt_vector_command_kind names, of a live editor block of that type on the
// fast path (the interpreter's step); false when it cannot.
bool zt_compiler_run_live_statement(zt_engine* engine, zt_block_store* store, int index, zt_block_type* type);
// The statements of mouth m of a live C-block when every one of them runs on
// the fast path (or is a plain if or if/else over such chains), at most
// ZT_COMPILER_MAX_CHAIN of them, so that the interpreter runs the mouth without a
// frame; NULL otherwise. Found through the C-block's
// own tag while the run and the composite depth hold.
inline constexpr int ZT_COMPILER_MAX_CHAIN = 32;
struct zt_compiler_chain;
const zt_compiler_chain* zt_compiler_chain_for(zt_engine* engine, zt_block_store* store, int index, int m);
// The number of statements of a chain and the editor block of statement k.
int zt_compiler_chain_length(const zt_compiler_chain* chain);
int zt_compiler_chain_block(const zt_compiler_chain* chain, int k);
// Whether every statement of the chain only computes numbers from constants
// and variables: a run of it takes a short, bounded time.
bool zt_compiler_chain_is_bounded(const zt_compiler_chain* chain);
// How deep ifs nest in the chain (0 for none): the interpreter would stack
// two frames more for each level.
int zt_compiler_chain_nesting(const zt_compiler_chain* chain);
// Whether a statement of the chain may wait (or run a runtime block at all).
bool zt_compiler_chain_may_wait(const zt_compiler_chain* chain);
// Runs statement k of the chain, as zt_compiler_run_live_statement runs its block.
// A statement may be a plain if or if/else (whose mouths are chains that
// never wait, or empty): it answers the chain of the mouth its condition
// chooses, for the caller to run as that mouth; NULL otherwise (and for an
// empty mouth).
const zt_compiler_chain* zt_compiler_chain_run(zt_engine* engine, const zt_compiler_chain* chain, int k);
// The truth of a live C-block's condition (its plugged input 0) computed in
// place: true with *truth set when the compiler is on and that input is a
// computed tree without runtime blocks (it never waits and changes nothing),
// the value the interpreted blocks give; false when the caller reads the
// input as before. Kept per run and level with the C-block's chains.
bool zt_compiler_condition(zt_engine* engine, zt_block_store* store, int index, bool* truth);
// The compiled condition zt_compiler_condition reads for a live C-block (for this
// run and level), made when first asked; NULL when there is none. It holds
// while the editor's run_generation does (every stop and every edit of
// blocks moves it), for zt_compiler_condition_truth to compute again and again
// (the truth zt_compiler_condition gives).
struct zt_compiler_test_entry;
const zt_compiler_test_entry* zt_compiler_condition_of(zt_engine* engine, zt_block_store* store, int index);
bool zt_compiler_condition_truth(const zt_compiler_test_entry* condition);
// Destroys every compiled statement entry (every stop and every edit of blocks).
void zt_compiler_free_statement_cache(zt_engine* engine);
// Frees the statement list itself (the editor goes).
void zt_compiler_free_all(zt_engine* engine);
// True when ZENTRO_NO_JIT turns the compiler off: set, and its first
// character is neither missing nor "0".
bool zt_compiler_disabled(void);

}  // extern "C"
