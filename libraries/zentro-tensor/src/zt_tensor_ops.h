// Element-wise operations: the four arithmetic operations between two tensors
// with broadcasting on trailing axes, scaling, exp/log/sqrt/abs and powers.
// Inputs are borrowed; results are new references, or NULL with the error text
// set. Each records a graph node on its result, and ends early (NULL,
// "interrompido") when the stop request of the work it runs in comes.
#pragma once

#include <cstddef>

#include "zt_tensor.h"

inline constexpr int ZT_TENSOR_ADD = 0;
inline constexpr int ZT_TENSOR_SUB = 1;
inline constexpr int ZT_TENSOR_MUL = 2;
inline constexpr int ZT_TENSOR_DIV = 3;

inline constexpr int ZT_TENSOR_EXP = 0;
inline constexpr int ZT_TENSOR_LOG = 1;
inline constexpr int ZT_TENSOR_SQRT = 2;
inline constexpr int ZT_TENSOR_ABS = 3;

// How two shapes meet. Counts and strides are size_t: a broadcast result may
// hold up to 2^31 elements.
struct zt_tensor_broadcast {
    int32_t out_ndim;
    int32_t out_shape[ZT_TENSOR_MAX_DIMS];
    size_t out_count;
    size_t stride_a[ZT_TENSOR_MAX_DIMS];
    size_t stride_b[ZT_TENSOR_MAX_DIMS];
    bool same_shape;
};

extern "C" {

// False with "formas %s e %s não combinam (eixo %d)" when the shapes do not meet.
bool zt_tensor_broadcast_plan(const zt_tensor* a, const zt_tensor* b, zt_tensor_broadcast* plan);

zt_tensor* zt_tensor_binary(zt_tensor* a, zt_tensor* b, int kind);
zt_tensor* zt_tensor_add(zt_tensor* a, zt_tensor* b);
zt_tensor* zt_tensor_sub(zt_tensor* a, zt_tensor* b);
zt_tensor* zt_tensor_mul(zt_tensor* a, zt_tensor* b);
zt_tensor* zt_tensor_div(zt_tensor* a, zt_tensor* b);
zt_tensor* zt_tensor_scale(zt_tensor* t, float s);
zt_tensor* zt_tensor_unary(zt_tensor* t, int kind);
zt_tensor* zt_tensor_pow(zt_tensor* t, float p);

// The parts of zt_tensor_binary, zt_tensor_unary and zt_tensor_pow, for a
// caller that makes the output itself and computes it elsewhere (a worker):
// compute fills out (of the plan's shape, or the input's) and answers false,
// with "interrompido" as the error text, when the work's stop request came;
// record records the graph node, on the thread that owns the graph.
bool zt_tensor_binary_compute(const zt_tensor* a, const zt_tensor* b, int kind, const zt_tensor_broadcast* plan,
                              zt_tensor* out);
void zt_tensor_binary_record(zt_tensor* out, zt_tensor* a, zt_tensor* b, int kind);
bool zt_tensor_unary_compute(const zt_tensor* t, int kind, zt_tensor* out);
void zt_tensor_unary_record(zt_tensor* out, zt_tensor* t, int kind);
bool zt_tensor_pow_compute(const zt_tensor* t, float p, zt_tensor* out);
void zt_tensor_pow_record(zt_tensor* out, zt_tensor* t, float p);

}  // extern "C"
