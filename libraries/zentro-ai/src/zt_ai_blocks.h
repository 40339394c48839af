// The evaluators of the "zentro-ai" blocks, one family per file.
#pragma once

struct zt_block;
struct zt_runtime_context;

// zt_ai_dense.cpp: Dense and sequence layers: linear, embedding, LSTM, attention and SwiGLU.
void eval_linear(zt_block* block, zt_runtime_context* ctx);
void eval_embedding(zt_block* block, zt_runtime_context* ctx);
void eval_lstm(zt_block* block, zt_runtime_context* ctx);
void eval_attention(zt_block* block, zt_runtime_context* ctx);
void eval_swiglu(zt_block* block, zt_runtime_context* ctx);

// zt_ai_norm.cpp: Normalisation and dropout layers.
void eval_batchnorm(zt_block* block, zt_runtime_context* ctx);
void eval_layernorm(zt_block* block, zt_runtime_context* ctx);
void eval_rmsnorm(zt_block* block, zt_runtime_context* ctx);
void eval_dropout(zt_block* block, zt_runtime_context* ctx);

// zt_ai_conv.cpp: Convolution, transposed convolution, max pooling and random flips.
void eval_conv(zt_block* block, zt_runtime_context* ctx);
void eval_conv_t(zt_block* block, zt_runtime_context* ctx);
void eval_pool(zt_block* block, zt_runtime_context* ctx);
void eval_rand_flip(zt_block* block, zt_runtime_context* ctx);

// zt_ai_activations.cpp: Activations, losses, metrics, one-hot and sampling.
void eval_relu(zt_block* block, zt_runtime_context* ctx);
void eval_leaky(zt_block* block, zt_runtime_context* ctx);
void eval_tanh(zt_block* block, zt_runtime_context* ctx);
void eval_sigmoid(zt_block* block, zt_runtime_context* ctx);
void eval_gelu(zt_block* block, zt_runtime_context* ctx);
void eval_silu(zt_block* block, zt_runtime_context* ctx);
void eval_softmax(zt_block* block, zt_runtime_context* ctx);
void eval_ce(zt_block* block, zt_runtime_context* ctx);
void eval_bce(zt_block* block, zt_runtime_context* ctx);
void eval_mse(zt_block* block, zt_runtime_context* ctx);
void eval_accuracy(zt_block* block, zt_runtime_context* ctx);
void eval_onehot(zt_block* block, zt_runtime_context* ctx);
void eval_sample(zt_block* block, zt_runtime_context* ctx);

// zt_ai_optim.cpp: The optimisers: Adam and SGD over the parameter registry.
void eval_adam(zt_block* block, zt_runtime_context* ctx);
void eval_sgd(zt_block* block, zt_runtime_context* ctx);

// zt_ai_ga.cpp: The genetic algorithm: populations of gene vectors evolved by score.
void eval_ga_pop(zt_block* block, zt_runtime_context* ctx);
void eval_ga_next(zt_block* block, zt_runtime_context* ctx);
void eval_ga_best(zt_block* block, zt_runtime_context* ctx);

// zt_ai_bpe.cpp: The byte-pair tokenizer.
void eval_bpe_train(zt_block* block, zt_runtime_context* ctx);
void eval_bpe_encode(zt_block* block, zt_runtime_context* ctx);
void eval_bpe_decode(zt_block* block, zt_runtime_context* ctx);
void eval_bpe_vocab(zt_block* block, zt_runtime_context* ctx);
void eval_bpe_save(zt_block* block, zt_runtime_context* ctx);
void eval_bpe_load(zt_block* block, zt_runtime_context* ctx);

// zt_ai_bpe.cpp: frees the tokenizer's tables (library fini).
void zt_bpe_clear(void);
