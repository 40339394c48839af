// Normalisation and dropout layers: batch norm over the channels of a batch
// (with running statistics for evaluation mode), layer norm and RMS norm over
// the last axis, and dropout. Each has its own forward loop and backward
// callback; every statistic the backward pass needs is kept in the node's
// context.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "zt_ai_blocks.h"
#include "zt_ai_layers.h"
#include "zt_block.h"

namespace {

// Added to the variance before the square root. A channel or row of equal values has variance 0
// and gets an inverse deviation of about 316 instead of infinity.
constexpr float NORM_EPSILON = 1e-5f;
// Weight of the newest batch in the running statistics: from a running mean of 0, two batches with
// mean 2 give 0.2 and then 0.38.
constexpr float BATCHNORM_MOMENTUM = 0.1f;
// Upper bound on the drop chance, which keeps the factor 1 / (1 - p) finite, at about 1000.
constexpr float DROPOUT_MAX = 0.999f;
constexpr double DROPOUT_DEFAULT = 0.1;
constexpr int NORM_RMS_WORD = 0;  // saved word: 1 for RMSNorm, 0 for LayerNorm

enum batchnorm_key { BN_GAIN = 0, BN_SHIFT = 1, BN_MEAN = 2, BN_VAR = 3 };
enum norm_key { NORM_GAIN = 0, NORM_SHIFT = 1 };
enum param_init { INIT_ZEROS = 0, INIT_CONSTANT = 1 };

// What a normalisation's backward pass needs: x̂ of every element and the
// inverse deviation of every channel (batch norm) or row (layer and RMS norm);
// for batch norm also whether batch statistics were used.
struct norm_context {
    float* xhat;
    float* inv;
    uint8_t batch;
};

// Also takes a half-built context: new_norm_context calls it when one buffer could not be
// allocated, and the calloc there leaves that pointer NULL, which free accepts.
void zt_ai_free_norm_context(void* context) {
    auto* c = static_cast<norm_context*>(context);
    if (c == nullptr) return;
    std::free(c->xhat);
    std::free(c->inv);
    std::free(c);
}

// Allocates count normalised values and one inverse deviation per group, both left unset for the
// forward loop to fill. An empty tensor still asks for one element, because malloc(0) may return
// NULL and would be taken for lack of memory.
norm_context* new_norm_context(size_t count, size_t groups) {
    auto* c = static_cast<norm_context*>(std::calloc(1, sizeof(norm_context)));
    if (c == nullptr) return nullptr;
    c->xhat = static_cast<float*>(std::malloc((count > 0 ? count : 1) * sizeof(float)));
    c->inv = static_cast<float*>(std::malloc((groups > 0 ? groups : 1) * sizeof(float)));
    if (c->xhat == nullptr || c->inv == nullptr) {
        zt_ai_free_norm_context(c);
        return nullptr;
    }
    return c;
}

// The backward callbacks the operations below record.
void zt_ai_batchnorm_backward(zt_tensor* out);
void zt_ai_norm_backward(zt_tensor* out);
void zt_ai_dropout_backward(zt_tensor* out);

}  // namespace

// Treats x as [N, C, S], with S the product of the axes after the channels, so element (n, c, s)
// sits at (n * C + c) * S + s. For shape [2, 3, 4], image 1 and channel 2 start at (1 * 3 + 2) * 4
// = 20. Each channel is finished, statistics first and output second, before the next begins.
zt_tensor* zt_ai_batchnorm(zt_tensor* x, zt_tensor* gain, zt_tensor* shift, zt_tensor* running_mean,
                           zt_tensor* running_var, bool training, float momentum) {
    const zt_tensor_api* api = zt_ai_api();
    if (x->ndim < 2) {
        api->set_error("batch norm precisa de [lote, canais, ...]");
        return nullptr;
    }
    size_t N = static_cast<size_t>(x->shape[0]);
    size_t C = static_cast<size_t>(x->shape[1]);
    size_t S = 1;
    for (int axis = 2; axis < x->ndim; axis++) S *= static_cast<size_t>(x->shape[axis]);
    size_t M = N * S;
    zt_ai_tensor_ref y(api->new_like(x));
    if (!y) return nullptr;
    norm_context* context = new_norm_context(x->count, C);
    if (context == nullptr) {
        api->set_error("sem memória");
        return nullptr;
    }
    // A single value per channel has no spread, and M - 1 below would be a division by zero, so
    // that case uses the running statistics even in training. The choice is stored because the
    // backward pass needs the matching formula.
    bool batch = training && M > 1;
    context->batch = batch ? 1 : 0;
    const float* in = x->data;
    float* out = y->data;
    for (size_t c = 0; c < C; c++) {
        float mean;
        float var;
        if (batch) {
            // One pass gathers both sums, in double because the variance is a difference of two
            // possibly large, close numbers. For the values 1 and 3, the sums are 4 and 10, the
            // mean is 2 and the variance 10 / 2 - 4 = 1.
            double sum = 0.0;
            double squares = 0.0;
            for (size_t n = 0; n < N; n++) {
                const float* row = in + (n * C + c) * S;
                for (size_t s = 0; s < S; s++) {
                    sum += row[s];
                    squares += static_cast<double>(row[s]) * row[s];
                }
            }
            mean = static_cast<float>(sum / static_cast<double>(M));
            var = static_cast<float>(squares / static_cast<double>(M) - static_cast<double>(mean) * mean);
            // Rounding can leave the difference slightly negative, and the square root below must
            // not see a negative number.
            if (var < 0.0f) var = 0.0f;
            // The batch is normalised with the variance divided by M, while the running variance
            // takes the one divided by M - 1: for 1 and 3 these are 1 and 2.
            float unbiased = var * static_cast<float>(M) / static_cast<float>(M - 1);
            running_mean->data[c] = momentum * mean + (1.0f - momentum) * running_mean->data[c];
            running_var->data[c] = momentum * unbiased + (1.0f - momentum) * running_var->data[c];
        } else {
            mean = running_mean->data[c];
            var = running_var->data[c];
        }
        float inv = 1.0f / std::sqrt(var + NORM_EPSILON);
        context->inv[c] = inv;
        for (size_t n = 0; n < N; n++) {
            size_t base = (n * C + c) * S;
            for (size_t s = 0; s < S; s++) {
                float xhat = (in[base + s] - mean) * inv;
                context->xhat[base + s] = xhat;
                out[base + s] = xhat * gain->data[c] + shift->data[c];
            }
        }
    }
    // The backward callback finds the parents by this order. The running statistics are left out,
    // so no gradient flows into them.
    zt_tensor* parents[3] = {x, gain, shift};
    api->record_node(y.get(), zt_ai_batchnorm_backward, parents, 3, context, zt_ai_free_norm_context);
    return y.release();
}

namespace {

// Uses the x̂ and inverse deviations stored by the forward pass but reads the gain from its
// tensor, so the gain must not change between the two passes.
void zt_ai_batchnorm_backward(zt_tensor* out) {
    zt_tensor* x = out->node.parents[0];
    zt_tensor* gain = out->node.parents[1];
    zt_tensor* shift = out->node.parents[2];
    const auto* context = static_cast<const norm_context*>(out->node.context);
    if (x == nullptr || gain == nullptr || context == nullptr) return;
    size_t N = static_cast<size_t>(x->shape[0]);
    size_t C = static_cast<size_t>(x->shape[1]);
    // Empty batches or channels make N * C zero; the divisor 1 avoids dividing by it, and the
    // loops then do nothing.
    size_t S = x->count / (N * C > 0 ? N * C : 1);
    size_t M = N * S;
    float* gx = zt_ai_parent_grad(x);
    float* ggain = zt_ai_parent_grad(gain);
    float* gshift = zt_ai_parent_grad(shift);
    const float* g = out->grad;
    for (size_t c = 0; c < C; c++) {
        // Over one channel, sum_g is the gradient of the shift and sum_gx that of the gain. Both
        // must be complete before the loop for x, since with batch statistics every input of the
        // channel affects every output.
        float sum_g = 0.0f;
        float sum_gx = 0.0f;
        for (size_t n = 0; n < N; n++) {
            size_t base = (n * C + c) * S;
            for (size_t s = 0; s < S; s++) {
                sum_g += g[base + s];
                sum_gx += g[base + s] * context->xhat[base + s];
            }
        }
        if (ggain != nullptr) ggain[c] += sum_gx;
        if (gshift != nullptr) gshift[c] += sum_g;
        if (gx == nullptr) continue;
        float inv = context->inv[c];
        float factor = gain->data[c] * inv;
        float m = static_cast<float>(M);
        for (size_t n = 0; n < N; n++) {
            size_t base = (n * C + c) * S;
            for (size_t s = 0; s < S; s++) {
                float gk = g[base + s];
                if (context->batch) {
                    // The two subtracted sums carry the effect of x on the mean and on the
                    // deviation. For inputs 1 and 3, x̂ is about -1 and 1; with gain 1 and g = (1,
                    // 0), sum_g is 1 and sum_gx is -1, so both gradients come out near 0, as they
                    // should: two distinct values normalise to about -1 and 1 whatever they are.
                    gx[base + s] += (factor / m) * (m * gk - sum_g - sum_gx * context->xhat[base + s]);
                } else {
                    // Running statistics do not depend on x, so the slope is just gain times
                    // inverse deviation.
                    gx[base + s] += gk * factor;
                }
            }
        }
    }
}

}  // namespace

// Normalises each row of D values by itself, the same way in training and evaluation. Gain and
// shift hold D values shared by all rows. An empty last axis gives zero rows, which avoids the
// division by D.
zt_tensor* zt_ai_norm(zt_tensor* x, zt_tensor* gain, zt_tensor* shift, bool rms) {
    const zt_tensor_api* api = zt_ai_api();
    size_t D = zt_ai_last_axis(x);
    size_t rows = D > 0 ? x->count / D : 0;
    zt_ai_tensor_ref y(api->new_like(x));
    if (!y) return nullptr;
    norm_context* context = new_norm_context(x->count, rows);
    if (context == nullptr) {
        api->set_error("sem memória");
        return nullptr;
    }
    for (size_t r = 0; r < rows; r++) {
        const float* in = x->data + r * D;
        float* xhat = context->xhat + r * D;
        float* o = y->data + r * D;
        float mean = 0.0f;
        float var = 0.0f;
        // RMS norm leaves the mean at 0, so the loop below serves both kinds. The row (3, 4) gives
        // var 12.5 and x̂ of about (0.85, 1.13); layer norm gives mean 3.5, var 0.25 and x̂ of
        // about (-1, 1).
        if (rms) {
            for (size_t j = 0; j < D; j++) var += in[j] * in[j];
            var /= static_cast<float>(D);
        } else {
            for (size_t j = 0; j < D; j++) mean += in[j];
            mean /= static_cast<float>(D);
            for (size_t j = 0; j < D; j++) var += (in[j] - mean) * (in[j] - mean);
            var /= static_cast<float>(D);
        }
        float inv = 1.0f / std::sqrt(var + NORM_EPSILON);
        context->inv[r] = inv;
        for (size_t j = 0; j < D; j++) {
            xhat[j] = (in[j] - mean) * inv;
            o[j] = xhat[j] * gain->data[j] + (shift != nullptr ? shift->data[j] : 0.0f);
        }
    }
    zt_tensor* parents[3] = {x, gain, shift};
    int n = shift != nullptr ? 3 : 2;
    // The kind is saved only when a node was recorded; the backward pass reads it to decide
    // whether the mean took part.
    if (api->record_node(y.get(), zt_ai_norm_backward, parents, n, context, zt_ai_free_norm_context)) {
        y->node.saved[NORM_RMS_WORD] = rms ? 1 : 0;
    }
    return y.release();
}

namespace {

void zt_ai_norm_backward(zt_tensor* out) {
    zt_tensor* x = out->node.parents[0];
    zt_tensor* gain = out->node.parents[1];
    // RMS norm records two parents, so the third slot is read only when the count covers it.
    zt_tensor* shift = out->node.parent_count > 2 ? out->node.parents[2] : nullptr;
    const auto* context = static_cast<const norm_context*>(out->node.context);
    if (x == nullptr || gain == nullptr || context == nullptr) return;
    bool rms = out->node.saved[NORM_RMS_WORD] != 0;
    size_t D = zt_ai_last_axis(x);
    size_t rows = D > 0 ? x->count / D : 0;
    float* gx = zt_ai_parent_grad(x);
    float* ggain = zt_ai_parent_grad(gain);
    float* gshift = zt_ai_parent_grad(shift);
    float d = static_cast<float>(D);
    for (size_t r = 0; r < rows; r++) {
        const float* g = out->grad + r * D;
        const float* xhat = context->xhat + r * D;
        float s1 = 0.0f;
        float s2 = 0.0f;
        // Sums the whole row before any gradient of x is written: s1 is the part that acts through
        // the mean, s2 the part that acts through the deviation.
        for (size_t j = 0; j < D; j++) {
            float gg = g[j] * gain->data[j];
            s1 += gg;
            s2 += gg * xhat[j];
            if (ggain != nullptr) ggain[j] += g[j] * xhat[j];
            if (gshift != nullptr) gshift[j] += g[j];
        }
        if (gx == nullptr) continue;
        float inv = context->inv[r];
        float* gi = gx + r * D;
        for (size_t j = 0; j < D; j++) {
            float centred = rms ? 0.0f : s1 / d;
            // For the RMS row (3, 4) with gain 1 and g = (1, 0), s2 / d is about 0.42 and the
            // gradients are about 0.18 and -0.14. They are at right angles to the row, because
            // scaling a row barely changes its output.
            gi[j] += (g[j] * gain->data[j] - centred - (s2 / d) * xhat[j]) * inv;
        }
    }
}

}  // namespace

zt_tensor* zt_ai_dropout(zt_tensor* x, float p) {
    const zt_tensor_api* api = zt_ai_api();
    // In evaluation mode, or when p is zero, negative or NaN, scaling by 1 still gives the caller
    // a new reference, and no random number is drawn.
    if (!zt_ai_training() || !(p > 0.0f)) return api->scale(x, 1.0f);
    if (p > DROPOUT_MAX) p = DROPOUT_MAX;
    zt_ai_tensor_ref y(api->new_like(x));
    if (!y) return nullptr;
    size_t count = x->count;
    auto* mask = static_cast<float*>(std::malloc((count > 0 ? count : 1) * sizeof(float)));
    if (mask == nullptr) {
        api->set_error("sem memória");
        return nullptr;
    }
    // Survivors are enlarged so the expected value stays the same: with p = 0.1 the factor is
    // about 1.11, and 0.9 * 1.11 is about 1.
    float keep = 1.0f / (1.0f - p);
    for (size_t i = 0; i < count; i++) {
        // The mask stores the factor itself, 0 or keep, so the backward pass multiplies by exactly
        // what the forward pass used.
        mask[i] = api->rand() < p ? 0.0f : keep;
        y->data[i] = mask[i] * x->data[i];
    }
    zt_tensor* parents[1] = {x};
    // The mask is the whole context, one malloc block, so plain free releases it.
    api->record_node(y.get(), zt_ai_dropout_backward, parents, 1, mask, std::free);
    return y.release();
}

namespace {

void zt_ai_dropout_backward(zt_tensor* out) {
    zt_tensor* x = out->node.parents[0];
    const auto* mask = static_cast<const float*>(out->node.context);
    float* gx = zt_ai_parent_grad(x);
    if (gx == nullptr || mask == nullptr) return;
    for (size_t i = 0; i < x->count; i++) gx[i] += mask[i] * out->grad[i];
}

}  // namespace

// Blocks.

namespace {

zt_tensor* batchnorm_layer(zt_block* block, zt_tensor* x) {
    const zt_tensor_api* api = zt_ai_api();
    if (x->ndim < 2) {
        api->set_error("batch norm precisa de [lote, canais, ...]");
        return nullptr;
    }
    int shape[1] = {x->shape[1]};
    // Gain 1 and shift 0 make a new layer output the bare normalised values. Running mean 0 and
    // variance 1 let evaluation before any training pass x through almost unchanged.
    zt_tensor* gain = api->param(block, BN_GAIN, 1, shape, INIT_CONSTANT, 1.0f);
    if (gain == nullptr) return nullptr;
    zt_tensor* shift = api->param(block, BN_SHIFT, 1, shape, INIT_ZEROS, 0.0f);
    if (shift == nullptr) return nullptr;
    zt_tensor* mean = api->param(block, BN_MEAN, 1, shape, INIT_ZEROS, 0.0f);
    if (mean == nullptr) return nullptr;
    // The running statistics come from the same parameter table as the weights, but the forward
    // pass updates them, not gradients.
    mean->requires_grad = 0;
    zt_tensor* var = api->param(block, BN_VAR, 1, shape, INIT_CONSTANT, 1.0f);
    if (var == nullptr) return nullptr;
    var->requires_grad = 0;
    return zt_ai_batchnorm(x, gain, shift, mean, var, zt_ai_training(), BATCHNORM_MOMENTUM);
}

zt_tensor* norm_layer(zt_block* block, zt_tensor* x, bool rms) {
    const zt_tensor_api* api = zt_ai_api();
    int shape[1] = {static_cast<int>(zt_ai_last_axis(x))};
    zt_tensor* gain = api->param(block, NORM_GAIN, 1, shape, INIT_CONSTANT, 1.0f);
    if (gain == nullptr) return nullptr;
    zt_tensor* shift = nullptr;
    if (!rms) {
        shift = api->param(block, NORM_SHIFT, 1, shape, INIT_ZEROS, 0.0f);
        if (shift == nullptr) return nullptr;
    }
    return zt_ai_norm(x, gain, shift, rms);
}

}  // namespace

void eval_batchnorm(zt_block* block, zt_runtime_context* ctx) {
    zt_ai_eval_layer(block, ctx, [&](zt_tensor* x) { return batchnorm_layer(block, x); });
}

namespace {

// The shared evaluator of "AI.LayerNorm" (rms false) and "AI.RMSNorm" (rms true).
void zt_ai_norm_block(zt_block* block, zt_runtime_context* ctx, bool rms) {
    zt_ai_eval_layer(block, ctx, [&](zt_tensor* x) { return norm_layer(block, x, rms); });
}

}  // namespace

void eval_layernorm(zt_block* block, zt_runtime_context* ctx) { zt_ai_norm_block(block, ctx, false); }

void eval_rmsnorm(zt_block* block, zt_runtime_context* ctx) { zt_ai_norm_block(block, ctx, true); }

void eval_dropout(zt_block* block, zt_runtime_context* ctx) {
    // Dropout draws random numbers, so the evaluation may return before reading its input and run
    // again once the generator is free.
    zt_ai_eval_drawing_layer(block, ctx, [&](zt_tensor* x) {
        float p = static_cast<float>(zt_block_input_number(block, ctx, 1, DROPOUT_DEFAULT));
        return zt_ai_dropout(x, p);
    });
}
