// Reverse-mode automatic differentiation: graph nodes recorded on the outputs of
// operations, the gradient-recording switch and the backward pass.
#pragma once

#include <cstring>

#include "zt_tensor.h"

extern "C" {

// Records a node on out when recording is on, n is 1..4 and some non-NULL parent
// requires gradients: the old node is cleared, out requires gradients, every
// non-NULL parent is retained and the context is owned. Otherwise nothing is
// recorded and the context is freed at once. Answers whether a node was recorded.
bool zt_tensor_record_node(zt_tensor* out, zt_tensor_backward_fn backward, zt_tensor* const* parents, int n,
                           void* context, zt_tensor_context_free_fn context_free);
bool zt_tensor_grad_enabled(void);
void zt_tensor_set_grad_enabled(bool flag);
// One backward pass from loss; false with the error text set. A failure leaves
// every gradient as it was.
bool zt_tensor_backward(zt_tensor* loss);

}  // extern "C"

// The float kept in the node's float word.
inline float zt_tensor_saved_float(const zt_tensor* t) {
    float f;
    std::memcpy(&f, &t->node.saved[ZT_TENSOR_SAVED_FLOAT], sizeof f);
    return f;
}

inline void zt_tensor_save_float(zt_tensor* t, float f) {
    std::memcpy(&t->node.saved[ZT_TENSOR_SAVED_FLOAT], &f, sizeof f);
}
