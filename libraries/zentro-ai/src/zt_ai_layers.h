// The layer operations of the AI library, shared by the layer blocks, by
// layers built from other layers and by tests: dense and sequence layers,
// normalisation and dropout, convolution, pooling and flips. Each builds its
// output through the bound tensor table and, when gradients are recorded,
// records its own backward callback or the nodes of the operations it uses.
//
// Contract of every operation here: inputs are borrowed; the result is a new
// reference or NULL with the tensor error text set. The tensor table must be
// bound (zt_ai_bind_tensor) before any of them runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zt_ai.h"
#include "zt_tensor.h"
#include "zt_tensor_api.h"

struct zt_block;

// Owns one tensor reference and releases it through the bound table.
struct zt_ai_releaser {
    void operator()(zt_tensor* t) const { zt_ai_api()->release(t); }
};
using zt_ai_tensor_ref = std::unique_ptr<zt_tensor, zt_ai_releaser>;

// The size of the last axis, 1 for a tensor without axes.
inline size_t zt_ai_last_axis(const zt_tensor* t) {
    return t->ndim > 0 ? static_cast<size_t>(t->shape[t->ndim - 1]) : 1;
}

// A parent's gradient buffer when it takes gradients, else NULL.
inline float* zt_ai_parent_grad(zt_tensor* parent) {
    return parent != nullptr && parent->requires_grad ? zt_ai_api()->grad_buffer(parent) : nullptr;
}

// The evaluation of a layer block with one tensor input: binds and reads the
// input, runs layer(x) (which reads the block's other inputs) and outputs its
// result or its message.
template <typename Layer>
void zt_ai_eval_layer(zt_block* block, zt_runtime_context* ctx, Layer layer) {
    zt_tensor* input = nullptr;
    if (!zt_ai_inputs(block, ctx, 1, &input)) return;
    zt_ai_tensor_ref x(input);
    zt_tensor* out = layer(x.get());
    x.reset();
    zt_ai_output(block, ctx, out);
}

// True when the block may draw from the random generator now; while a long
// tensor draw has it, a block that may wait parked is parked (false: return at
// once, the block is evaluated again). Without the tensor table, true: the
// evaluation then meets the binding message.
inline bool zt_ai_random_turn(zt_runtime_context* ctx) {
    return !zt_ai_bind_tensor(ctx) || zt_ai_api()->random_turn(ctx);
}

// zt_ai_eval_layer for a layer that draws random numbers (its weights' first
// values, a mask, a sample, a flip): it waits its turn on the generator first.
template <typename Layer>
void zt_ai_eval_drawing_layer(zt_block* block, zt_runtime_context* ctx, Layer layer) {
    if (!zt_ai_random_turn(ctx)) return;
    zt_ai_eval_layer(block, ctx, layer);
}

// Dense and sequence layers.

// x W (+ b) with W [in, outputs] under (owner, key) and b [outputs] under key + 1.
// A 1-axis x is taken as one row and gives [1, outputs].
zt_tensor* zt_ai_linear(zt_block* owner, int key, zt_tensor* x, int outputs, bool with_bias);
// Rows of table [V, D] picked by the 1-based symbols of indices; output shape is
// the index shape followed by D.
zt_tensor* zt_ai_embedding(zt_tensor* indices, zt_tensor* table);
// The recurrent layer over x [B, T, F] with H units, weights under owner.
zt_tensor* zt_ai_lstm(zt_block* owner, zt_tensor* x, int units);
// Multi-head self-attention over x [B, T, D], weights under owner.
zt_tensor* zt_ai_attention(zt_block* owner, zt_tensor* x, int heads, bool causal);
// (SiLU(x W1) * x W2) W3 with hidden units H, weights under owner.
zt_tensor* zt_ai_swiglu(zt_block* owner, zt_tensor* x, int hidden);

// Normalisation and dropout.

// Channel statistics over axis 0 and the axes after 1. With batch statistics the
// running mean and variance (updated in place) move by momentum.
zt_tensor* zt_ai_batchnorm(zt_tensor* x, zt_tensor* gain, zt_tensor* shift, zt_tensor* running_mean,
                           zt_tensor* running_var, bool training, float momentum);
// LayerNorm (rms false, shift given) or RMSNorm (rms true, shift NULL) of the last axis.
zt_tensor* zt_ai_norm(zt_tensor* x, zt_tensor* gain, zt_tensor* shift, bool rms);
// Zeroes each element with chance p in training mode, scaling the rest by 1 / (1 - p).
zt_tensor* zt_ai_dropout(zt_tensor* x, float p);

// Convolution, pooling and flips on [N, C, H, W].

// Plain: weight [O, C, k, k]; transposed: weight [C, O, k, k]; bias [O] or NULL.
zt_tensor* zt_ai_conv_forward(zt_tensor* x, zt_tensor* weight, zt_tensor* bias, int stride, int padding,
                              bool transposed);
zt_tensor* zt_ai_conv2d(zt_tensor* x, zt_tensor* weight, zt_tensor* bias, int stride, int padding);
zt_tensor* zt_ai_conv_transpose2d(zt_tensor* x, zt_tensor* weight, zt_tensor* bias, int stride, int padding);
zt_tensor* zt_ai_maxpool(zt_tensor* x, int window, int stride);
// Each image mirrored left to right with chance one half; no graph node.
zt_tensor* zt_ai_rand_flip(zt_tensor* x);
