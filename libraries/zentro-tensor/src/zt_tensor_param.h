// The parameter registry: every trainable tensor, owned here and keyed by the
// block that asked for it and a small key of that block's choosing, in creation
// order, each with the group name that was current when it was made.
#pragma once

#include <cstdint>

#include "zt_tensor.h"

struct zt_block;

inline constexpr int ZT_TENSOR_GROUP_SIZE = 32;

// How zt_tensor_param fills a new parameter.
inline constexpr int ZT_TENSOR_INIT_ZERO = 0;
inline constexpr int ZT_TENSOR_INIT_CONSTANT = 1;
inline constexpr int ZT_TENSOR_INIT_NORMAL = 2;
inline constexpr int ZT_TENSOR_INIT_UNIFORM = 3;

struct zt_tensor_param_entry {
    zt_block* owner;  // the block that last asked (not owned)
    int64_t owner_id;
    int32_t key;
    zt_tensor* tensor;  // owned; requires_grad 1
    char group[ZT_TENSOR_GROUP_SIZE];
};

extern "C" {

// The parameter (borrowed), created on the first request; NULL with the error
// text set when the shape differs from the one it was created with.
zt_tensor* zt_tensor_param(zt_block* owner, int key, int ndim, const int* shape, int init_kind, float scale);
void zt_tensor_drop_params(zt_block* owner);
int zt_tensor_param_count(void);
zt_tensor* zt_tensor_param_at(int index);
const char* zt_tensor_param_group_at(int index);
void zt_tensor_set_group(const char* name);
void zt_tensor_zero_grad(const char* group);
size_t zt_tensor_param_numbers(void);
void zt_tensor_params_clear(void);
// Takes over a malloc'ed array of n tensor references (NULL slots allowed) as
// the loaded values that wait for parameters not made yet, releasing the old.
void zt_tensor_params_set_pending(zt_tensor** tensors, int n);

}  // extern "C"
