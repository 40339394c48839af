// Element-wise kernels of the activations over float arrays: exp, tanh and
// the logistic function in single precision, and the forward and backward
// loops of every activation kind built on them.
//
// They run as wide as the processor allows (AVX-512, AVX2 or the portable
// path, chosen at the first call) and give the same bits on every one of
// them, a NaN's sign aside: each lane does the same single-precision
// operations in the same order, with no fused multiply-add. exp is within 2
// units in the last place of the true value over the whole float range (0
// below -104, infinity above 88.72), tanh within 3; NaN passes through.
#pragma once

#include <cstddef>

// y[i] = exp(x[i]), tanh(x[i]) or 1 / (1 + exp(-x[i])); y may be x.
void zt_ai_exp_n(const float* x, float* y, size_t n);
void zt_ai_tanh_n(const float* x, float* y, size_t n);
void zt_ai_sigmoid_n(const float* x, float* y, size_t n);

// y = activation(x) for kind (zt_ai_activation_kind; any other is SiLU) with
// the leaky slope.
void zt_ai_activation_forward_n(int kind, float slope, const float* x, float* y, size_t n);
// gx[i] += activation'(x[i]) × g[i], y being the forward output.
void zt_ai_activation_backward_n(int kind, float slope, const float* x, const float* y, const float* g, float* gx,
                                 size_t n);
