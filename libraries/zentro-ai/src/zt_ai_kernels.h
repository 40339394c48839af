// Element-wise kernels of the activations over float arrays: exp, tanh and
// the logistic function, and the forward and backward loops of every
// activation kind built on them.
//
// exp and tanh are evaluated in double precision and stored as single: each
// float is widened to double, its exp or tanh is formed within about one unit
// in the last place of double and rounded to float once, which gives the C
// library's double result rounded to float (checked over every float). They
// run as wide as the processor allows (AVX-512, AVX2 or the portable path,
// chosen at the first call) and give the same bits on every one of them, a
// NaN's sign aside: each lane does the same operations in the same order,
// with no fused multiply-add. NaN passes through.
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
