// The byte-pair tokenizer.
#include "zt_ai_blocks.h"

// Not built yet: these evaluators do nothing.
void eval_bpe_train(zt_block*, zt_runtime_context*) {}
void eval_bpe_encode(zt_block*, zt_runtime_context*) {}
void eval_bpe_decode(zt_block*, zt_runtime_context*) {}
void eval_bpe_vocab(zt_block*, zt_runtime_context*) {}
void eval_bpe_save(zt_block*, zt_runtime_context*) {}
void eval_bpe_load(zt_block*, zt_runtime_context*) {}

void zt_bpe_clear(void) {}
