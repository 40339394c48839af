// The expression compiler under the name the interface's files still include
// (zt_edinput.cpp, zt_menu.cpp): the compiler is zt_compiler.h. Goes once
// those files include that header and call zt_compiler_free_statement_cache.
#pragma once

#include "zt_compiler.h"

inline void zt_jit_free_statement_cache(zt_engine* editor) { zt_compiler_free_statement_cache(editor); }
