// Dense and sequence layers: linear, embedding, LSTM, attention and SwiGLU.
// Except for the embedding lookup they compute only with operations of the
// tensor table and with the activations and softmax of this library, so their
// gradients come from the nodes those operations record.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "zt_ai_blocks.h"
#include "zt_ai_layers.h"
#include "zt_block.h"

namespace {

constexpr int INIT_ZEROS = 0;
constexpr int INIT_NORMAL = 2;
constexpr int INIT_UNIFORM = 3;
constexpr float EMBEDDING_SCALE = 0.1f;

// Block input fallbacks.
constexpr int DEFAULT_OUTPUTS = 10;
constexpr int DEFAULT_SYMBOLS = 256;
constexpr int DEFAULT_DIMENSIONS = 64;
constexpr int DEFAULT_UNITS = 32;
constexpr int DEFAULT_HEADS = 4;
constexpr int DEFAULT_HIDDEN = 64;

// Parameter keys; a linear sub-layer uses its key and the next one.
constexpr int KEY_LINEAR = 0;
constexpr int KEY_TABLE = 0;
constexpr int KEY_LSTM_INPUT = 0;
constexpr int KEY_LSTM_RECURRENT = 1;
constexpr int KEY_LSTM_BIAS = 2;
constexpr int KEY_QUERY = 0;
constexpr int KEY_KEY = 2;
constexpr int KEY_VALUE = 4;
constexpr int KEY_OUTPUT = 6;
constexpr int KEY_W1 = 0;
constexpr int KEY_W2 = 2;
constexpr int KEY_W3 = 4;

// The rows an embedding picked, one per index element.
struct embedding_context {
    size_t n;
    int32_t* rows;  // points just past the record, in the same allocation
};

// The backward callbacks the operations below record.
void zt_ai_embedding_backward(zt_tensor* out);

}  // namespace

zt_tensor* zt_ai_linear(zt_block* owner, int key, zt_tensor* x, int outputs, bool with_bias) {
    const zt_tensor_api* api = zt_ai_api();
    if (x->ndim == 0) {
        api->set_error("camada linear precisa de um tensor com eixos");
        return nullptr;
    }
    int in = x->shape[x->ndim - 1];
    float s = 1.0f / std::sqrt(static_cast<float>(in));
    int wshape[2] = {in, outputs};
    zt_tensor* weight = api->param(owner, key, 2, wshape, INIT_UNIFORM, s);
    if (weight == nullptr) return nullptr;
    zt_ai_tensor_ref y;
    if (x->ndim == 1) {
        int row[2] = {1, in};
        zt_ai_tensor_ref flat(api->reshape(x, 2, row));
        if (!flat) return nullptr;
        y.reset(api->matmul(flat.get(), weight));
    } else {
        y.reset(api->matmul(x, weight));
    }
    if (!y || !with_bias) return y.release();
    int bshape[1] = {outputs};
    zt_tensor* bias = api->param(owner, key + 1, 1, bshape, INIT_ZEROS, 0.0f);
    if (bias == nullptr) return nullptr;
    return api->add(y.get(), bias);
}

namespace {

// [B, T, heads × head_size] to [B, heads, T, head_size].
zt_tensor* zt_ai_split_heads(zt_tensor* t, int B, int T, int heads, int head_size) {
    const zt_tensor_api* api = zt_ai_api();
    int shape[4] = {B, T, heads, head_size};
    zt_ai_tensor_ref split(api->reshape(t, 4, shape));
    if (!split) return nullptr;
    return api->transpose(split.get(), 1, 2);
}

}  // namespace

zt_tensor* zt_ai_embedding(zt_tensor* indices, zt_tensor* table) {
    const zt_tensor_api* api = zt_ai_api();
    if (indices->ndim >= ZT_TENSOR_MAX_DIMS) {
        api->set_error("índices com eixos demais");
        return nullptr;
    }
    int V = table->ndim == 2 ? table->shape[0] : 0;
    int D = table->ndim == 2 ? table->shape[1] : 0;
    size_t n = indices->count;
    auto* context = static_cast<embedding_context*>(std::malloc(sizeof(embedding_context) + n * sizeof(int32_t)));
    if (context == nullptr) {
        api->set_error("sem memória");
        return nullptr;
    }
    context->n = n;
    context->rows = reinterpret_cast<int32_t*>(context + 1);
    for (size_t i = 0; i < n; i++) {
        int k = zt_ai_class_of(indices->data[i]);
        if (k < 1 || k > V) {
            api->set_error("símbolo %d fora de 1..%d", k, V);
            std::free(context);
            return nullptr;
        }
        context->rows[i] = k - 1;
    }
    int shape[ZT_TENSOR_MAX_DIMS];
    for (int axis = 0; axis < indices->ndim; axis++) shape[axis] = indices->shape[axis];
    shape[indices->ndim] = D;
    zt_ai_tensor_ref out(api->new_tensor(indices->ndim + 1, shape));
    if (!out) {
        std::free(context);
        return nullptr;
    }
    for (size_t i = 0; i < n; i++) {
        const float* row = table->data + static_cast<size_t>(context->rows[i]) * D;
        float* dst = out->data + i * D;
        for (int j = 0; j < D; j++) dst[j] = row[j];
    }
    zt_tensor* parents[1] = {table};
    api->record_node(out.get(), zt_ai_embedding_backward, parents, 1, context, std::free);
    return out.release();
}

namespace {

void zt_ai_embedding_backward(zt_tensor* out) {
    zt_tensor* table = out->node.parents[0];
    const auto* context = static_cast<const embedding_context*>(out->node.context);
    if (table == nullptr || context == nullptr || !table->requires_grad || table->ndim != 2) return;
    float* gt = zt_ai_api()->grad_buffer(table);
    if (gt == nullptr) return;
    size_t D = static_cast<size_t>(table->shape[1]);
    for (size_t i = 0; i < context->n; i++) {
        float* dst = gt + static_cast<size_t>(context->rows[i]) * D;
        const float* g = out->grad + i * D;
        for (size_t j = 0; j < D; j++) dst[j] += g[j];
    }
}

}  // namespace

zt_tensor* zt_ai_lstm(zt_block* owner, zt_tensor* x, int units) {
    const zt_tensor_api* api = zt_ai_api();
    if (x->ndim != 3) {
        api->set_error("LSTM precisa de [lote, tempo, características]");
        return nullptr;
    }
    int B = x->shape[0];
    int T = x->shape[1];
    int F = x->shape[2];
    int H = units;
    float s = 1.0f / std::sqrt(static_cast<float>(H));
    int four = H > INT_MAX / 4 ? INT_MAX : (H < INT_MIN / 4 ? INT_MIN : 4 * H);
    int input_shape[2] = {F, four};
    int recurrent_shape[2] = {H, four};
    int bias_shape[1] = {four};
    zt_tensor* wx = api->param(owner, KEY_LSTM_INPUT, 2, input_shape, INIT_UNIFORM, s);
    if (wx == nullptr) return nullptr;
    zt_tensor* wh = api->param(owner, KEY_LSTM_RECURRENT, 2, recurrent_shape, INIT_UNIFORM, s);
    if (wh == nullptr) return nullptr;
    zt_tensor* bias = api->param(owner, KEY_LSTM_BIAS, 1, bias_shape, INIT_ZEROS, 0.0f);
    if (bias == nullptr) return nullptr;
    if (T == 0) {
        api->set_error("LSTM precisa de pelo menos um passo de tempo");
        return nullptr;
    }
    int state_shape[2] = {B, H};
    zt_ai_tensor_ref h(api->new_tensor(2, state_shape));
    zt_ai_tensor_ref c(api->new_tensor(2, state_shape));
    if (!h || !c) return nullptr;
    zt_ai_tensor_ref result;
    int row_shape[2] = {B, F};
    int step_shape[3] = {B, 1, H};
    for (int t = 0; t < T; t++) {
        zt_ai_tensor_ref sliced(api->slice(x, 1, t, t + 1));
        if (!sliced) return nullptr;
        zt_ai_tensor_ref xt(api->reshape(sliced.get(), 2, row_shape));
        if (!xt) return nullptr;
        zt_ai_tensor_ref from_input(api->matmul(xt.get(), wx));
        if (!from_input) return nullptr;
        zt_ai_tensor_ref from_state(api->matmul(h.get(), wh));
        if (!from_state) return nullptr;
        zt_ai_tensor_ref sum(api->add(from_input.get(), from_state.get()));
        if (!sum) return nullptr;
        zt_ai_tensor_ref z(api->add(sum.get(), bias));
        if (!z) return nullptr;
        zt_ai_tensor_ref gates[4];
        static constexpr int KINDS[4] = {ZT_AI_SIGMOID, ZT_AI_SIGMOID, ZT_AI_TANH, ZT_AI_SIGMOID};
        for (int q = 0; q < 4; q++) {
            zt_ai_tensor_ref part(api->slice(z.get(), 1, q * H, (q + 1) * H));
            if (!part) return nullptr;
            gates[q].reset(zt_ai_activation(part.get(), KINDS[q], 0.0f));
            if (!gates[q]) return nullptr;
        }
        zt_ai_tensor_ref kept(api->mul(gates[1].get(), c.get()));
        if (!kept) return nullptr;
        zt_ai_tensor_ref added(api->mul(gates[0].get(), gates[2].get()));
        if (!added) return nullptr;
        zt_ai_tensor_ref c2(api->add(kept.get(), added.get()));
        if (!c2) return nullptr;
        zt_ai_tensor_ref squashed(zt_ai_activation(c2.get(), ZT_AI_TANH, 0.0f));
        if (!squashed) return nullptr;
        zt_ai_tensor_ref h2(api->mul(gates[3].get(), squashed.get()));
        if (!h2) return nullptr;
        zt_ai_tensor_ref step(api->reshape(h2.get(), 3, step_shape));
        if (!step) return nullptr;
        if (result) {
            result.reset(api->concat(result.get(), step.get(), 1));
            if (!result) return nullptr;
        } else {
            result = std::move(step);
        }
        h = std::move(h2);
        c = std::move(c2);
    }
    return result.release();
}

zt_tensor* zt_ai_attention(zt_block* owner, zt_tensor* x, int heads, bool causal) {
    const zt_tensor_api* api = zt_ai_api();
    if (x->ndim != 3) {
        api->set_error("atenção precisa de [lote, tempo, dimensão]");
        return nullptr;
    }
    int B = x->shape[0];
    int T = x->shape[1];
    int D = x->shape[2];
    if (heads <= 0 || D % heads != 0) {
        api->set_error("a dimensão %d não divide por %d cabeças", D, heads);
        return nullptr;
    }
    int head_size = D / heads;
    zt_ai_tensor_ref q(zt_ai_linear(owner, KEY_QUERY, x, D, false));
    if (!q) return nullptr;
    zt_ai_tensor_ref k(zt_ai_linear(owner, KEY_KEY, x, D, false));
    if (!k) return nullptr;
    zt_ai_tensor_ref v(zt_ai_linear(owner, KEY_VALUE, x, D, false));
    if (!v) return nullptr;
    zt_ai_tensor_ref qh(zt_ai_split_heads(q.get(), B, T, heads, head_size));
    if (!qh) return nullptr;
    zt_ai_tensor_ref kh(zt_ai_split_heads(k.get(), B, T, heads, head_size));
    if (!kh) return nullptr;
    zt_ai_tensor_ref vh(zt_ai_split_heads(v.get(), B, T, heads, head_size));
    if (!vh) return nullptr;
    zt_ai_tensor_ref kt(api->transpose(kh.get(), 2, 3));
    if (!kt) return nullptr;
    zt_ai_tensor_ref scores(api->matmul(qh.get(), kt.get()));
    if (!scores) return nullptr;
    zt_ai_tensor_ref scaled(api->scale(scores.get(), 1.0f / std::sqrt(static_cast<float>(head_size))));
    if (!scaled) return nullptr;
    zt_ai_tensor_ref weights(zt_ai_softmax(scaled.get(), causal));
    if (!weights) return nullptr;
    zt_ai_tensor_ref mixed(api->matmul(weights.get(), vh.get()));
    if (!mixed) return nullptr;
    zt_ai_tensor_ref back(api->transpose(mixed.get(), 1, 2));
    if (!back) return nullptr;
    int merged_shape[3] = {B, T, D};
    zt_ai_tensor_ref merged(api->reshape(back.get(), 3, merged_shape));
    if (!merged) return nullptr;
    return zt_ai_linear(owner, KEY_OUTPUT, merged.get(), D, false);
}

zt_tensor* zt_ai_swiglu(zt_block* owner, zt_tensor* x, int hidden) {
    const zt_tensor_api* api = zt_ai_api();
    int D = x->ndim > 0 ? x->shape[x->ndim - 1] : 1;
    zt_ai_tensor_ref a(zt_ai_linear(owner, KEY_W1, x, hidden, false));
    if (!a) return nullptr;
    zt_ai_tensor_ref b(zt_ai_linear(owner, KEY_W2, x, hidden, false));
    if (!b) return nullptr;
    zt_ai_tensor_ref gate(zt_ai_activation(a.get(), ZT_AI_SILU, 0.0f));
    if (!gate) return nullptr;
    zt_ai_tensor_ref m(api->mul(gate.get(), b.get()));
    if (!m) return nullptr;
    return zt_ai_linear(owner, KEY_W3, m.get(), D, false);
}

// Blocks.

void eval_linear(zt_block* block, zt_runtime_context* ctx) {
    zt_ai_eval_layer(block, ctx, [&](zt_tensor* x) {
        int outputs = zt_ai_int(zt_block_input_int(block, ctx, 1, DEFAULT_OUTPUTS));
        return zt_ai_linear(block, KEY_LINEAR, x, outputs, true);
    });
}

void eval_embedding(zt_block* block, zt_runtime_context* ctx) {
    zt_ai_eval_layer(block, ctx, [&](zt_tensor* indices) -> zt_tensor* {
        int V = zt_ai_int(zt_block_input_int(block, ctx, 1, DEFAULT_SYMBOLS));
        int D = zt_ai_int(zt_block_input_int(block, ctx, 2, DEFAULT_DIMENSIONS));
        int shape[2] = {V, D};
        zt_tensor* table = zt_ai_api()->param(block, KEY_TABLE, 2, shape, INIT_NORMAL, EMBEDDING_SCALE);
        if (table == nullptr) return nullptr;
        return zt_ai_embedding(indices, table);
    });
}

void eval_lstm(zt_block* block, zt_runtime_context* ctx) {
    zt_ai_eval_layer(block, ctx, [&](zt_tensor* x) {
        return zt_ai_lstm(block, x, zt_ai_int(zt_block_input_int(block, ctx, 1, DEFAULT_UNITS)));
    });
}

void eval_attention(zt_block* block, zt_runtime_context* ctx) {
    zt_ai_eval_layer(block, ctx, [&](zt_tensor* x) {
        bool causal = zt_block_input_bool(block, ctx, 2);
        int heads = zt_ai_int(zt_block_input_int(block, ctx, 1, DEFAULT_HEADS));
        return zt_ai_attention(block, x, heads, causal);
    });
}

void eval_swiglu(zt_block* block, zt_runtime_context* ctx) {
    zt_ai_eval_layer(block, ctx, [&](zt_tensor* x) {
        return zt_ai_swiglu(block, x, zt_ai_int(zt_block_input_int(block, ctx, 1, DEFAULT_HIDDEN)));
    });
}
