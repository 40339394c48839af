// Normalisation and dropout layers.
#include "zt_ai_blocks.h"

// Not built yet: these evaluators do nothing.
void eval_batchnorm(zt_block*, zt_runtime_context*) {}
void eval_layernorm(zt_block*, zt_runtime_context*) {}
void eval_rmsnorm(zt_block*, zt_runtime_context*) {}
void eval_dropout(zt_block*, zt_runtime_context*) {}
