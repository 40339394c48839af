// The "zentro-control" block library.
#pragma once

#include <cstdint>

#include "zt_library_header.h"

struct zt_cblock_descriptor;
struct zt_control_frame_state;

extern "C" {

const zt_library_descriptor* zt_control_descriptor(void);

// The passes of a counting loop ("repita" or "sempre") taken by a caller
// without calling its continuation. For a frame state whose continuation has
// just answered the yield after a pass, zt_control_passes_left answers how
// many more passes the loop allows (INT64_MAX, which no run uses up, for
// "sempre"); -1 when cblock is neither loop's or the state is at another point.
// zt_control_passes_leave puts the state where the continuation would have
// it with `left` passes still allowed: just after answering the body, or
// (yielded) just after the yield that follows a pass; a "repita" with none
// left (yielded) answers done next.
int64_t zt_control_passes_left(const zt_cblock_descriptor* cblock, const zt_control_frame_state* state);
void zt_control_passes_leave(const zt_cblock_descriptor* cblock, zt_control_frame_state* state, int64_t left,
                             bool yielded);

// The passes of a condition loop ("repita até que") taken by a caller that
// reads the condition itself (as the continuation reads it, before every
// pass). zt_control_tests_condition answers whether cblock is that loop's;
// zt_control_condition_leave puts its frame state where the continuation
// would have it: just after answering the body (the condition was false), or
// (yielded) just after the yield that follows a pass, about to read the
// condition again.
bool zt_control_tests_condition(const zt_cblock_descriptor* cblock);
void zt_control_condition_leave(const zt_cblock_descriptor* cblock, zt_control_frame_state* state, bool yielded);

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_control_type_rows(void);
