// Dense and sequence layers: linear, embedding, LSTM, attention and SwiGLU.
#include "zt_ai_blocks.h"

// Not built yet: these evaluators do nothing.
void eval_linear(zt_block*, zt_runtime_context*) {}
void eval_embedding(zt_block*, zt_runtime_context*) {}
void eval_lstm(zt_block*, zt_runtime_context*) {}
void eval_attention(zt_block*, zt_runtime_context*) {}
void eval_swiglu(zt_block*, zt_runtime_context*) {}
