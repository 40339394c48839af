// The "zentro-ai" block library: its registration, the binding to the tensor
// library's interface table, the steps every AI evaluator shares, the private
// state and destruction of its tensor-returning blocks, the training and
// evaluation modes, and the differentiable operations that several block
// families use (activations, softmax, losses).
//
// The library has no tensor arithmetic of its own beyond the per-element loops
// of its layers: it reaches tensors only through the bound interface table,
// which every evaluator looks up again on each evaluation (zt_ai_bind_tensor).
#pragma once

#include <climits>
#include <cstdint>

#include "zt_tensor_api.h"

struct zt_block;
struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

class zt_job;

// The private state of every AI block type whose result is a tensor. The
// holder comes first, as the tensor library's output slot requires.
struct zt_ai_block_state {
    zt_block* holder;  // owned; NULL until the first output
    zt_job* job;       // a long layer's work its script waits on, or NULL
};

// Activation kinds of zt_ai_activation; any other number behaves as SiLU.
enum zt_ai_activation_kind : int {
    ZT_AI_RELU = 0,
    ZT_AI_LEAKY = 1,
    ZT_AI_TANH = 2,
    ZT_AI_SIGMOID = 3,
    ZT_AI_GELU = 4,
    ZT_AI_SILU = 5,
};

extern "C" {

const zt_library_descriptor* zt_ai_descriptor(void);

// Looks up "zentro-tensor" and takes its interface table when it is published
// with version 1. Otherwise the bound table becomes NULL, the runtime error is
// "a IA precisa da library zentro-tensor carregada" and the answer is false.
bool zt_ai_bind_tensor(zt_runtime_context* runtime);
// The table found by the last binding; NULL when that binding failed.
const zt_tensor_api* zt_ai_api(void);

// Binds, then reads the first n inputs (n is 1 or 2) as new tensor references.
// On a failure nothing is kept, the runtime error is set (the binding message
// or the tensor error text), the block's dirty flag is cleared and the answer
// is false.
bool zt_ai_inputs(zt_block* block, zt_runtime_context* runtime, int n, zt_tensor** out);
// A tensor (the caller's reference passes on) becomes output 0 through the
// block's holder; NULL sets the runtime error to the tensor error text. Both
// clear the dirty flag. Needs a bound table.
void zt_ai_output(zt_block* block, zt_runtime_context* runtime, zt_tensor* t);
// The deinit of every tensor-returning AI block type: lets its long work go
// (waiting for it to stop), destroys its holder and drops its parameters when
// the tensor library is there.
void zt_ai_block_deinit(zt_block* block, zt_runtime_context* runtime);

// The AI training flag: 1 (training) until "modo de avaliação" runs. Read by
// dropout and batch normalisation.
bool zt_ai_training(void);
void zt_ai_set_training(bool training);

// Differentiable operations (zt_ai_activations.cpp). Each answers a new tensor
// with a recorded backward callback, or NULL with the tensor error text set.
// They need a bound table.
zt_tensor* zt_ai_activation(zt_tensor* x, int kind, float slope);
// Softmax over the last axis; causal masks entry j of row r when j > r mod T,
// T being the size of the axis before the last. NULL ("interrompido") when
// the work on this thread is to stop.
zt_tensor* zt_ai_softmax(zt_tensor* x, bool causal);
// Losses: scalar tensors holding the mean loss.
zt_tensor* zt_ai_cross_entropy(zt_tensor* logits, zt_tensor* classes);
zt_tensor* zt_ai_bce(zt_tensor* logits, zt_tensor* targets);
zt_tensor* zt_ai_mse(zt_tensor* a, zt_tensor* b);

// Optimiser state (zt_ai_optim.cpp): the free functions that also tell which
// optimiser filled a parameter's state slot.
void zt_ai_free_adam_state(void* state);
void zt_ai_free_sgd_state(void* state);

}  // extern "C"

// An integer block input as an int, clamped to the int range.
inline int zt_ai_int(int64_t v) { return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v); }

// A class or symbol number read from a float: rounded to the nearest integer,
// halves away from zero; values beyond the int range are clamped.
int zt_ai_class_of(float value);
