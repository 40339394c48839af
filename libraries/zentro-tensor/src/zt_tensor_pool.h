// The program's one pool of computing threads. It runs one loop at a time,
// split into chunks that the calling thread and the workers take from a shared
// counter; a loop started from inside a chunk or from a worker runs inline.
#pragma once

#include <cstdint>

using zt_tensor_range_fn = void (*)(void* user, int32_t begin, int32_t end);

inline constexpr int ZT_TENSOR_POOL_MAX_WORKERS = 32;

extern "C" {

// Starts one fewer worker than processors online (at most 32; none on one
// processor). Does nothing when workers already run.
void zt_tensor_pool_start(void);
// Starts exactly min(workers, 32) workers (0 or less: none, every loop inline).
// Does nothing when workers already run.
void zt_tensor_pool_start_with(int workers);
// Stops and joins the workers; does nothing when there are none. The workers
// are also joined when the process exits.
void zt_tensor_pool_stop(void);
int zt_tensor_pool_workers(void);
// Returns when fn has run on every part of [0, n), each index exactly once;
// when the calling thread's work is to stop (zt_work_cancelled), the chunks
// not begun by then are left out, so a stop is seen between any two chunks.
void zt_tensor_parallel_for(int32_t n, zt_tensor_range_fn fn, void* user);

}  // extern "C"
