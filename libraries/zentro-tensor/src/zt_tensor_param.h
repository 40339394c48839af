// The parameter registry: every trainable tensor, owned here and keyed by the
// block that asked for it and a small key of that block's choosing, in creation
// order, each with the group name that was current when it was made.
//
// A block the VM made for an editor block carries that editor block's serial;
// its parameters are keyed by the serial, so they outlive the run's runtime
// blocks: the block's deinit only forgets it as the owner, the next run's block
// for the same editor block finds the same tensors, and they go when the
// editor block is deleted (zt_tensor_drop_block_params). Any other block is
// keyed by its id and its parameters go with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_tensor.h"

struct zt_block;

inline constexpr int ZT_TENSOR_GROUP_SIZE = 32;
// The most numbers one new parameter may hold. A layer makes its parameters
// on the thread that runs the scripts, drawing their first values there, so
// a size taken from one input (a layer's outputs or symbols) past this would
// hold the editor for seconds and take gigabytes; it is refused with its size.
inline constexpr size_t ZT_TENSOR_PARAM_MAX_COUNT = size_t{1} << 24;

// How zt_tensor_param fills a new parameter.
inline constexpr int ZT_TENSOR_INIT_ZERO = 0;
inline constexpr int ZT_TENSOR_INIT_CONSTANT = 1;
inline constexpr int ZT_TENSOR_INIT_NORMAL = 2;
inline constexpr int ZT_TENSOR_INIT_UNIFORM = 3;

struct zt_tensor_param_entry {
    zt_block* owner;  // the block that last asked (not owned)
    int64_t owner_id;
    uint64_t serial;  // the owner's editor block serial; 0 when keyed by owner_id
    int32_t key;
    zt_tensor* tensor;  // owned; requires_grad 1
    char group[ZT_TENSOR_GROUP_SIZE];
};

extern "C" {

// The parameter (borrowed), created on the first request; NULL with the error
// text set when the shape differs from the one it was created with, or when a
// new one would hold more than ZT_TENSOR_PARAM_MAX_COUNT numbers.
zt_tensor* zt_tensor_param(zt_block* owner, int key, int ndim, const int* shape, int init_kind, float scale);
// Removes the parameters of a block keyed by its id; for a block keyed by its
// editor block's serial only forgets the block as their owner.
void zt_tensor_drop_params(zt_block* owner);
// Removes every parameter of the editor block with this serial (0 does nothing).
void zt_tensor_drop_block_params(uint64_t serial);
// The editor block serial the VM recorded in a block it made; 0 for any other.
uint64_t zt_tensor_owner_serial(const zt_block* owner);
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
