// The tensor interface table: how other libraries (the AI and plot libraries)
// use tensors without linking to this library's functions. One read-only
// record; the library publishes its address as its interface table while it is
// loaded. A reader uses it only when the version word is 1.
#pragma once

#include <cstdint>

#include "zt_tensor.h"
#include "zt_tensor_pool.h"

struct zt_block;
struct zt_value;

inline constexpr uint32_t ZT_TENSOR_API_VERSION = 1;
inline constexpr int ZT_TENSOR_API_SLOTS = 38;

struct zt_tensor_api {
    uint32_t version;  // slot 0
    zt_tensor* (*new_tensor)(int ndim, const int* shape);
    zt_tensor* (*new_like)(const zt_tensor* t);
    zt_tensor* (*retain)(zt_tensor* t);
    void (*release)(zt_tensor* t);
    float* (*grad_buffer)(zt_tensor* t);
    zt_tensor* (*scalar)(float x);
    zt_tensor* (*from_input)(zt_block* block, zt_runtime_context* ctx, int index);
    void (*set_output)(zt_block* block, zt_runtime_context* ctx, zt_tensor* t);
    void (*free_holder)(zt_block* block, zt_runtime_context* ctx);
    zt_tensor* (*of_value)(zt_value value);  // slot 10
    const char* (*last_error)(void);
    void (*set_error)(const char* format, ...);
    bool (*record_node)(zt_tensor* out, zt_tensor_backward_fn backward, zt_tensor* const* parents, int n,
                        void* context, zt_tensor_context_free_fn context_free);
    bool (*grad_enabled)(void);
    void (*set_grad_enabled)(bool flag);
    zt_tensor* (*param)(zt_block* owner, int key, int ndim, const int* shape, int init_kind, float scale);
    void (*drop_params)(zt_block* owner);
    int (*param_count)(void);
    zt_tensor* (*param_at)(int index);
    const char* (*param_group_at)(int index);  // slot 20
    zt_tensor* (*add)(zt_tensor* a, zt_tensor* b);
    zt_tensor* (*sub)(zt_tensor* a, zt_tensor* b);
    zt_tensor* (*mul)(zt_tensor* a, zt_tensor* b);
    zt_tensor* (*div)(zt_tensor* a, zt_tensor* b);
    zt_tensor* (*scale)(zt_tensor* t, float s);
    zt_tensor* (*matmul)(zt_tensor* a, zt_tensor* b);
    zt_tensor* (*reshape)(zt_tensor* t, int ndim, const int* shape);
    zt_tensor* (*transpose)(zt_tensor* t, int i, int j);
    zt_tensor* (*slice)(zt_tensor* t, int axis, int from, int to);
    zt_tensor* (*concat)(zt_tensor* a, zt_tensor* b, int axis);  // slot 30
    zt_tensor* (*sum)(zt_tensor* t, int axis, bool keep);
    zt_tensor* (*mean)(zt_tensor* t, int axis, bool keep);
    // False with "sem memória" (C untouched) when its work arrays cannot be made.
    bool (*sgemm)(bool transA, bool transB, int M, int N, int K, float alpha, const float* A, int lda,
                  const float* B, int ldb, float beta, float* C, int ldc);
    void (*parallel_for)(int32_t n, zt_tensor_range_fn fn, void* user);
    float (*randn)(void);
    float (*rand)(void);
    int (*shape_text)(const zt_tensor* t, char* buffer, size_t size);  // slot 37
    // True when the block being evaluated may use the random generator now;
    // while a long draw has it, a block that may wait parked is parked (false:
    // the block returns at once and is evaluated again).
    bool (*random_turn)(zt_runtime_context* ctx);  // slot 38
};

extern "C" {

const zt_tensor_api* zt_tensor_api_table(void);

}  // extern "C"
