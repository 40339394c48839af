// Activations, losses, metrics, one-hot and sampling.
#include "zt_ai_blocks.h"

// Not built yet: these evaluators do nothing.
void eval_relu(zt_block*, zt_runtime_context*) {}
void eval_leaky(zt_block*, zt_runtime_context*) {}
void eval_tanh(zt_block*, zt_runtime_context*) {}
void eval_sigmoid(zt_block*, zt_runtime_context*) {}
void eval_gelu(zt_block*, zt_runtime_context*) {}
void eval_silu(zt_block*, zt_runtime_context*) {}
void eval_softmax(zt_block*, zt_runtime_context*) {}
void eval_ce(zt_block*, zt_runtime_context*) {}
void eval_bce(zt_block*, zt_runtime_context*) {}
void eval_mse(zt_block*, zt_runtime_context*) {}
void eval_accuracy(zt_block*, zt_runtime_context*) {}
void eval_onehot(zt_block*, zt_runtime_context*) {}
void eval_sample(zt_block*, zt_runtime_context*) {}
