// Convolution, transposed convolution, max pooling and random flips.
#include "zt_ai_blocks.h"

// Not built yet: these evaluators do nothing.
void eval_conv(zt_block*, zt_runtime_context*) {}
void eval_conv_t(zt_block*, zt_runtime_context*) {}
void eval_pool(zt_block*, zt_runtime_context*) {}
void eval_rand_flip(zt_block*, zt_runtime_context*) {}
