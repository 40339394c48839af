// Dense and sequence layers: linear, embedding, LSTM, attention and SwiGLU.
// Except for the embedding lookup they compute only with operations of the
// tensor table and with the activations and softmax of this library, so their
// gradients come from the nodes those operations record. A large attention
// block runs on a worker over copies of its input and weights while the script
// waits parked; its graph is then linked back to the real ones.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include "zt_ai_blocks.h"
#include "zt_ai_layers.h"
#include "zt_block.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_tensor.h"
#include "zt_utf8.h"
#include "zt_work.h"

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

namespace {

// The four weights of an attention layer, in key order: query, key, value, output.
constexpr int ATTENTION_WEIGHTS = 4;
constexpr int ATTENTION_KEYS[ATTENTION_WEIGHTS] = {KEY_QUERY, KEY_KEY, KEY_VALUE, KEY_OUTPUT};

// The checks of an attention layer over x; false with the error text set.
bool attention_fits(const zt_tensor* x, int heads) {
    const zt_tensor_api* api = zt_ai_api();
    if (x->ndim != 3) {
        api->set_error("atenção precisa de [lote, tempo, dimensão]");
        return false;
    }
    if (heads <= 0 || x->shape[2] % heads != 0) {
        api->set_error("a dimensão %d não divide por %d cabeças", x->shape[2], heads);
        return false;
    }
    return true;
}

// The layer's weights [D, D] under owner (borrowed); false with the error set.
bool attention_weights(zt_block* owner, int D, zt_tensor** weights) {
    const zt_tensor_api* api = zt_ai_api();
    int shape[2] = {D, D};
    const float s = 1.0f / std::sqrt(static_cast<float>(D));
    for (int i = 0; i < ATTENTION_WEIGHTS; i++) {
        weights[i] = api->param(owner, ATTENTION_KEYS[i], 2, shape, INIT_UNIFORM, s);
        if (weights[i] == nullptr) return false;
    }
    return true;
}

// True (with "interrompido" in the error text) when the work on this thread
// is to stop.
bool attention_stopped() {
    if (!zt_work_cancelled()) return false;
    zt_ai_api()->set_error("%s", ZT_JOB_INTERRUPTED);
    return true;
}

// The layer's computation over a checked x [B, T, D] with its weights.
zt_tensor* attention_with(zt_tensor* x, zt_tensor* const* weights, int heads, bool causal) {
    const zt_tensor_api* api = zt_ai_api();
    int B = x->shape[0];
    int T = x->shape[1];
    int D = x->shape[2];
    int head_size = D / heads;
    zt_ai_tensor_ref q(api->matmul(x, weights[0]));
    if (!q || attention_stopped()) return nullptr;
    zt_ai_tensor_ref k(api->matmul(x, weights[1]));
    if (!k || attention_stopped()) return nullptr;
    zt_ai_tensor_ref v(api->matmul(x, weights[2]));
    if (!v || attention_stopped()) return nullptr;
    zt_ai_tensor_ref qh(zt_ai_split_heads(q.get(), B, T, heads, head_size));
    if (!qh) return nullptr;
    zt_ai_tensor_ref kh(zt_ai_split_heads(k.get(), B, T, heads, head_size));
    if (!kh) return nullptr;
    zt_ai_tensor_ref vh(zt_ai_split_heads(v.get(), B, T, heads, head_size));
    if (!vh) return nullptr;
    zt_ai_tensor_ref kt(api->transpose(kh.get(), 2, 3));
    if (!kt || attention_stopped()) return nullptr;
    zt_ai_tensor_ref scores(api->matmul(qh.get(), kt.get()));
    if (!scores || attention_stopped()) return nullptr;
    zt_ai_tensor_ref scaled(api->scale(scores.get(), 1.0f / std::sqrt(static_cast<float>(head_size))));
    if (!scaled || attention_stopped()) return nullptr;
    zt_ai_tensor_ref attention(zt_ai_softmax(scaled.get(), causal));
    if (!attention || attention_stopped()) return nullptr;
    zt_ai_tensor_ref mixed(api->matmul(attention.get(), vh.get()));
    if (!mixed || attention_stopped()) return nullptr;
    zt_ai_tensor_ref back(api->transpose(mixed.get(), 1, 2));
    if (!back) return nullptr;
    int merged_shape[3] = {B, T, D};
    zt_ai_tensor_ref merged(api->reshape(back.get(), 3, merged_shape));
    if (!merged || attention_stopped()) return nullptr;
    return api->matmul(merged.get(), weights[3]);
}

// The multiply-adds of an attention layer over x [B, T, D]: four projections
// and two products of the heads.
double attention_work(const zt_tensor* x) {
    const double B = x->shape[0];
    const double T = x->shape[1];
    const double D = x->shape[2];
    return 4.0 * B * T * D * D + 2.0 * B * T * T * D;
}

// A copy of t of the job's own, that takes gradients as t does.
zt_tensor* stand_in(const zt_tensor* t) {
    zt_tensor* copy = zt_ai_api()->new_like(t);
    if (copy == nullptr) return nullptr;
    std::memcpy(copy->data, t->data, static_cast<size_t>(t->count) * sizeof(float));
    copy->requires_grad = t->requires_grad;
    return copy;
}

// An attention layer on a worker. The worker computes over stand-ins (copies
// of the input and the weights), so that it touches no tensor another script
// may hold; once it is done, the blocks' thread links the graph it recorded to
// the real input and weights in their place. Every tensor is let go on the
// blocks' thread; since the worker reads only its own, a stop sets the job
// aside (zt_job_release::set_aside) rather than wait for it.
class attention_pass {
  public:
    attention_pass(zt_tensor* x, zt_tensor* const* weights, int heads, bool causal) : heads_(heads), causal_(causal) {
        real_[0].reset(x);
        for (int i = 0; i < ATTENTION_WEIGHTS; i++) real_[i + 1].reset(zt_ai_api()->retain(weights[i]));
    }
    // Makes the stand-ins of the tensors an optimizer step may change while
    // the worker runs (trainable leaves: the weights); the others, which no
    // one changes, the worker copies itself, so that a large input costs the
    // blocks' thread nothing. False with the error text set.
    bool make_stand_ins() {
        for (int i = 0; i < STAND_INS; i++) {
            if (!zt_tensor_trainable_leaf(real_[i].get())) continue;
            copy_[i].reset(stand_in(real_[i].get()));
            if (!copy_[i]) return false;
        }
        return true;
    }
    // On the blocks' thread, once done: links and outputs, or sets the error.
    void finish(zt_block* block, zt_runtime_context* ctx) {
        if (!out_) {
            zt_runtime_set_error(ctx, "%s", error_);
            block->dirty = 0;
            return;
        }
        link_to_real(out_.get());
        zt_ai_output(block, ctx, out_.release());
    }

    // The layer over the stand-ins (on the worker).
    void run() {
        for (int i = 0; i < STAND_INS; i++) {
            if (copy_[i]) continue;
            copy_[i].reset(stand_in(real_[i].get()));
            if (!copy_[i]) {
                zt_utf8_copy(error_, sizeof error_, zt_ai_api()->last_error());
                return;
            }
        }
        zt_tensor* weights[ATTENTION_WEIGHTS];
        for (int i = 0; i < ATTENTION_WEIGHTS; i++) weights[i] = copy_[i + 1].get();
        out_.reset(attention_with(copy_[0].get(), weights, heads_, causal_));
        if (!out_) zt_utf8_copy(error_, sizeof error_, zt_ai_api()->last_error());
    }

  private:
    static constexpr int STAND_INS = ATTENTION_WEIGHTS + 1;

    // Every node the worker recorded that names a stand-in as a parent names
    // the real tensor instead. The walk goes through the worker's own tensors
    // only: their parents are each other and the stand-ins.
    void link_to_real(zt_tensor* out) {
        const zt_tensor_api* api = zt_ai_api();
        std::vector<zt_tensor*> stack{out};
        std::unordered_set<zt_tensor*> seen;
        while (!stack.empty()) {
            zt_tensor* t = stack.back();
            stack.pop_back();
            if (!seen.insert(t).second) continue;
            for (int p = 0; p < t->node.parent_count; p++) {
                zt_tensor* parent = t->node.parents[p];
                if (parent == nullptr) continue;
                int which = -1;
                for (int i = 0; i < STAND_INS; i++) {
                    if (parent == copy_[i].get()) which = i;
                }
                if (which < 0) {
                    stack.push_back(parent);
                    continue;
                }
                t->node.parents[p] = api->retain(real_[which].get());
                api->release(parent);
            }
        }
    }

    int heads_;
    bool causal_;
    zt_ai_tensor_ref real_[STAND_INS];
    zt_ai_tensor_ref copy_[STAND_INS];
    zt_ai_tensor_ref out_;
    char error_[ZT_TENSOR_ERROR_SIZE] = "";
};

}  // namespace

zt_tensor* zt_ai_attention(zt_block* owner, zt_tensor* x, int heads, bool causal) {
    zt_tensor* weights[ATTENTION_WEIGHTS] = {};
    if (!attention_fits(x, heads) || !attention_weights(owner, x->shape[2], weights)) return nullptr;
    return attention_with(x, weights, heads, causal);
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
    zt_ai_eval_drawing_layer(block, ctx, [&](zt_tensor* x) {
        int outputs = zt_ai_int(zt_block_input_int(block, ctx, 1, DEFAULT_OUTPUTS));
        return zt_ai_linear(block, KEY_LINEAR, x, outputs, true);
    });
}

void eval_embedding(zt_block* block, zt_runtime_context* ctx) {
    zt_ai_eval_drawing_layer(block, ctx, [&](zt_tensor* indices) -> zt_tensor* {
        int V = zt_ai_int(zt_block_input_int(block, ctx, 1, DEFAULT_SYMBOLS));
        int D = zt_ai_int(zt_block_input_int(block, ctx, 2, DEFAULT_DIMENSIONS));
        int shape[2] = {V, D};
        zt_tensor* table = zt_ai_api()->param(block, KEY_TABLE, 2, shape, INIT_NORMAL, EMBEDDING_SCALE);
        if (table == nullptr) return nullptr;
        return zt_ai_embedding(indices, table);
    });
}

void eval_lstm(zt_block* block, zt_runtime_context* ctx) {
    zt_ai_eval_drawing_layer(block, ctx, [&](zt_tensor* x) {
        return zt_ai_lstm(block, x, zt_ai_int(zt_block_input_int(block, ctx, 1, DEFAULT_UNITS)));
    });
}

// A layer of a long product of multiply-adds runs on a worker while the
// script waits parked.
void eval_attention(zt_block* block, zt_runtime_context* ctx) {
    auto* state = static_cast<zt_ai_block_state*>(block->state);
    zt_park(block, ctx, state != nullptr ? &state->job : nullptr, [&](zt_park_start& start) {
        if (!zt_ai_random_turn(ctx)) return;
        zt_tensor* input = nullptr;
        if (!zt_ai_inputs(block, ctx, 1, &input)) return;
        zt_ai_tensor_ref x(input);
        bool causal = zt_block_input_bool(block, ctx, 2);
        int heads = zt_ai_int(zt_block_input_int(block, ctx, 1, DEFAULT_HEADS));
        zt_tensor* weights[ATTENTION_WEIGHTS] = {};
        if (!attention_fits(x.get(), heads) || !attention_weights(block, x->shape[2], weights)) {
            return zt_ai_output(block, ctx, nullptr);
        }
        if (!zt_park_long_product(attention_work(x.get()))) {
            return zt_ai_output(block, ctx, attention_with(x.get(), weights, heads, causal));
        }
        std::unique_ptr<attention_pass> pass(new (std::nothrow) attention_pass(x.get(), weights, heads, causal));
        if (pass == nullptr) {
            zt_ai_api()->set_error("sem memória");
            return zt_ai_output(block, ctx, nullptr);
        }
        x.release();
        if (!pass->make_stand_ins()) return zt_ai_output(block, ctx, nullptr);
        auto layer = [pass = std::move(pass)](const zt_park_cancel&) mutable {
            pass->run();
            return std::move(pass);
        };
        auto finish = [](std::unique_ptr<attention_pass>& pass, zt_block* block, zt_runtime_context* ctx) {
            pass->finish(block, ctx);
        };
        start(true, std::move(layer), finish, zt_job_release::set_aside);
    });
}

void eval_swiglu(zt_block* block, zt_runtime_context* ctx) {
    zt_ai_eval_drawing_layer(block, ctx, [&](zt_tensor* x) {
        return zt_ai_swiglu(block, x, zt_ai_int(zt_block_input_int(block, ctx, 1, DEFAULT_HIDDEN)));
    });
}
