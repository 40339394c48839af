// The expression compiler: reporter trees and variable statements compiled to
// a fast path with the interpreter's results.
#pragma once

struct zt_editor;

extern "C" {

void zt_jit_free_statement_cache(zt_editor* editor);

}  // extern "C"
