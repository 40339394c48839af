// The "zentro-fs" block library: whole files read as texts, files read and
// written piece by piece through numbered handles, texts appended to files,
// and folders listed and tested.
#pragma once

#include "zt_library_header.h"

// Open files at once; handles are 1..ZT_FS_HANDLES (0 is no file).
inline constexpr int ZT_FS_HANDLES = 64;

extern "C" {

const zt_library_descriptor* zt_fs_descriptor(void);
// Closes every open handle (the descriptor's deinit; both arguments ignored).
void zt_fs_deinit(zt_runtime_context* runtime, zt_library* library);

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_fs_type_rows(void);
