// Activations, softmax, losses, accuracy, one-hot and sampling.
//
// Activations, softmax and the losses are differentiable: each makes its
// output through the bound tensor table, fills it with its own loop and
// records a backward callback. Losses answer a scalar holding the mean loss.
// Classes and symbols count from 1 and are read from floats by rounding,
// halves away from zero.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "zt_ai.h"
#include "zt_ai_blocks.h"
#include "zt_ai_kernels.h"
#include "zt_ai_layers.h"
#include "zt_block.h"
#include "zt_job.h"
#include "zt_runtime.h"
#include "zt_value.h"
#include "zt_work.h"

namespace {

// Saved words of an activation node.
constexpr int SAVED_KIND = 0;
// First saved word holding the slope. It has to stay clear of SAVED_KIND, since zt_ai_activation
// stores both in the same node.
constexpr int SAVED_FLOAT = 6;
// A softmax over many rows looks whether its work is to stop after this many.
constexpr size_t SOFTMAX_STOP_ROWS = 256;

// The bound table; the operations run only after a binding succeeded.
const zt_tensor_api& api() { return *zt_ai_api(); }

// Counterpart of save_float. The bytes are copied rather than converted, so a slope of 0.2 comes
// back bit for bit and is not cut to a whole number.
float saved_float(const zt_tensor* t) {
    float f;
    std::memcpy(&f, &t->node.saved[SAVED_FLOAT], sizeof f);
    return f;
}

void save_float(zt_tensor* t, float f) { std::memcpy(&t->node.saved[SAVED_FLOAT], &f, sizeof f); }

// Computed in double. For a very negative x the exponential becomes infinite and the quotient 0,
// so the result stays within 0 to 1.
double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Reads back the kind and slope saved by the forward step and adds into the gradient of x. The
// kernel gets both the input and the output values, so a derivative can be formed from whichever
// suits the kind.
void zt_ai_activation_backward(zt_tensor* out) {
    zt_tensor* x = out->node.parents[0];
    float* gx = zt_ai_parent_grad(x);
    if (gx == nullptr) return;
    zt_ai_activation_backward_n(out->node.saved[SAVED_KIND], saved_float(out), x->data, out->data, out->grad, gx,
                                out->count);
}

// Multiplies by the softmax derivative without building a length by length matrix: s is the sum of
// g times y over the row, and each input gets (g - s) y. With y = (0.5, 0.5) and g = (1, 0), s is
// 0.5 and the input gradients are 0.25 and -0.25. Entries whose y is 0, such as masked ones,
// receive nothing.
void zt_ai_softmax_backward(zt_tensor* out) {
    zt_tensor* x = out->node.parents[0];
    float* gx = zt_ai_parent_grad(x);
    const size_t length = zt_ai_last_axis(out);
    // The zero test has to come before the division that finds the number of rows.
    if (gx == nullptr || length == 0) return;
    const size_t rows = out->count / length;
    for (size_t r = 0; r < rows; r++) {
        const float* y = out->data + r * length;
        const float* g = out->grad + r * length;
        float s = 0.0f;
        for (size_t i = 0; i < length; i++) s += g[i] * y[i];
        // Adds instead of assigning, because the same tensor may feed several operations and their
        // gradients sum up.
        for (size_t i = 0; i < length; i++) gx[r * length + i] += (g[i] - s) * y[i];
    }
}

// What the cross-entropy backward needs: every row's probabilities and target.
struct cross_entropy_context {
    size_t rows;
    size_t classes;
    float* probabilities;  // rows × classes
    int32_t* targets;      // zero-based class of every row
};

// Also serves a half-built context: calloc starts both pointers as null and free accepts null. The
// recorded node gets this function as the way to destroy its context.
void zt_ai_free_ce_context(void* context) {
    auto* c = static_cast<cross_entropy_context*>(context);
    if (c == nullptr) return;
    std::free(c->probabilities);
    std::free(c->targets);
    std::free(c);
}

cross_entropy_context* new_ce_context(size_t rows, size_t classes) {
    auto* c = static_cast<cross_entropy_context*>(std::calloc(1, sizeof(cross_entropy_context)));
    if (c == nullptr) return nullptr;
    c->rows = rows;
    c->classes = classes;
    // At least one element is requested, because malloc of 0 bytes may answer null and an empty
    // batch would then look like a lack of memory.
    c->probabilities = static_cast<float*>(std::malloc(sizeof(float) * (rows * classes > 0 ? rows * classes : 1)));
    c->targets = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (rows > 0 ? rows : 1)));
    if (c->probabilities == nullptr || c->targets == nullptr) {
        zt_ai_free_ce_context(c);
        return nullptr;
    }
    return c;
}

// For softmax followed by cross-entropy the derivative by a logit is its probability, less 1 for
// the right class, divided by the number of rows. With two rows, an output gradient of 1,
// probabilities (0.7, 0.3) and target 0, the scale is 0.5 and the row receives -0.15 and 0.15.
void zt_ai_cross_entropy_backward(zt_tensor* out) {
    zt_tensor* logits = out->node.parents[0];
    auto* c = static_cast<const cross_entropy_context*>(out->node.context);
    float* gx = zt_ai_parent_grad(logits);
    if (gx == nullptr || c == nullptr || c->rows == 0) return;
    const float scale = out->grad[0] / static_cast<float>(c->rows);
    for (size_t i = 0; i < c->rows; i++) {
        for (size_t j = 0; j < c->classes; j++) {
            const float hit = static_cast<int32_t>(j) == c->targets[i] ? 1.0f : 0.0f;
            gx[i * c->classes + j] += (c->probabilities[i * c->classes + j] - hit) * scale;
        }
    }
}

// The derivative by a logit is sigmoid(x) - t over the count. With x = 0, t = 1, four logits and
// an output gradient of 1 that is (0.5 - 1) / 4 = -0.125. The targets are a recorded parent so
// that their values can be read here; they get no gradient.
void zt_ai_bce_backward(zt_tensor* out) {
    zt_tensor* logits = out->node.parents[0];
    const zt_tensor* targets = out->node.parents[1];
    float* gx = zt_ai_parent_grad(logits);
    const size_t n = logits->count;
    if (gx == nullptr || n == 0) return;
    const float scale = out->grad[0] / static_cast<float>(n);
    const bool one_target = targets->count == 1;
    for (size_t i = 0; i < n; i++) {
        const float t = targets->data[one_target ? 0 : i];
        gx[i] += scale * (static_cast<float>(sigmoid(logits->data[i])) - t);
    }
}

// The derivative is 2 (a - b) / n for a and its opposite for b. With a = 3, b = 1, n = 2 and an
// output gradient of 1, k is 1, so a receives 2 and b receives -2. Either side may lack a
// gradient, hence the separate tests in the loop.
void zt_ai_mse_backward(zt_tensor* out) {
    zt_tensor* a = out->node.parents[0];
    zt_tensor* b = out->node.parents[1];
    const size_t n = a->count;
    if (n == 0) return;
    const float k = 2.0f * out->grad[0] / static_cast<float>(n);
    const bool one_b = b->count == 1;
    float* ga = zt_ai_parent_grad(a);
    float* gb = zt_ai_parent_grad(b);
    for (size_t i = 0; i < n; i++) {
        const float d = (a->data[i] - b->data[one_b ? 0 : i]) * k;
        if (ga != nullptr) ga[i] += d;
        // A single b was compared with every element of a, so its one gradient collects the sum of
        // all the differences.
        if (gb != nullptr) gb[one_b ? 0 : i] -= d;
    }
}

// 1 + the position of the first maximum of the row.
size_t first_maximum(const float* row, size_t length) {
    // The strict comparison below keeps the earlier of equal values: the row (2, 5, 5) answers 2.
    // The row must not be empty, since position 0 is taken as the start without a look at length.
    size_t best = 0;
    for (size_t j = 1; j < length; j++) {
        if (row[j] > row[best]) best = j;
    }
    return best + 1;
}

// One symbol drawn from a row of logits; scratch holds length floats.
size_t sample_row(const float* row, size_t length, float temperature, int top, float* scratch) {
    // Minus infinity lets every ordinary logit through, which is the case when top is 0, negative
    // or not below the row length.
    float threshold = -std::numeric_limits<float>::infinity();
    if (top > 0 && static_cast<size_t>(top) < length) {
        std::memcpy(scratch, row, sizeof(float) * length);
        // A selection sort stopped after the first top places, done on the copy so that the logits
        // stay as they are. For top = 2 the row (1, 4, 3, 2) becomes (4, 3, 1, 2), and the
        // threshold is 3.
        for (size_t i = 0; i < static_cast<size_t>(top); i++) {
            size_t largest = i;
            for (size_t j = i + 1; j < length; j++) {
                if (scratch[j] > scratch[largest]) largest = j;
            }
            const float keep = scratch[i];
            scratch[i] = scratch[largest];
            scratch[largest] = keep;
        }
        // Logits are compared with this value, not counted, so ties at the threshold all stay and
        // more than top symbols can remain.
        threshold = scratch[top - 1];
    }
    // Has to come before the division by temperature below. The largest logit passes any
    // threshold, so the limit makes no difference here, and no random number is used up.
    if (temperature <= 0.0f) return first_maximum(row, length);
    // Subtracting the largest kept logit makes the biggest exponent 0 and its weight 1, so large
    // logits do not overflow the exponential.
    float m = -std::numeric_limits<float>::infinity();
    for (size_t j = 0; j < length; j++) {
        if (row[j] >= threshold && row[j] > m) m = row[j];
    }
    float total = 0.0f;
    for (size_t j = 0; j < length; j++) {
        // The sorted copy is no longer needed, so scratch now holds the weights. A higher
        // temperature evens them out: logits (2, 0) give weights 1 and 0.14 at temperature 1, but
        // 1 and 0.37 at temperature 2.
        scratch[j] = row[j] >= threshold ? static_cast<float>(std::exp((row[j] - m) / temperature)) : 0.0f;
        total += scratch[j];
    }
    // The draw is scaled by the total instead of dividing each weight. With weights (1, 0, 3) and
    // u = 0.5 the mark is 2; the running sums are 1, 1 and 4, so symbol 3 is chosen. The strict
    // comparison keeps a weight of 0 from being picked in the loop.
    const float u = api().rand();
    float running = 0.0f;
    for (size_t j = 0; j < length; j++) {
        running += scratch[j];
        if (u * total < running) return j + 1;
    }
    // Reached when rounding leaves the mark at or above the last running sum; the last symbol is
    // the answer then.
    return length;
}

zt_tensor* sample(zt_tensor* logits, float temperature, int top) {
    const size_t length = zt_ai_last_axis(logits);
    // Without a last axis to draw from the answer is an empty vector, and the division below is
    // avoided.
    if (length == 0) {
        const int empty = 0;
        return api().new_tensor(1, &empty);
    }
    // One symbol per row, with the leading axes flattened: logits of shape [2, 3, V] give a vector
    // of 6 symbols.
    const int rows = static_cast<int>(logits->count / length);
    zt_tensor* out = api().new_tensor(1, &rows);
    if (out == nullptr) return nullptr;
    auto* scratch = static_cast<float*>(std::malloc(sizeof(float) * length));
    // One buffer serves all rows, as sample_row fills it afresh each time. If it cannot be had,
    // the output made just before must be released, since the caller only sees null.
    if (scratch == nullptr) {
        api().release(out);
        api().set_error("sem memória");
        return nullptr;
    }
    for (int r = 0; r < rows; r++) {
        out->data[r] = static_cast<float>(sample_row(logits->data + r * length, length, temperature, top, scratch));
    }
    std::free(scratch);
    return out;
}

zt_tensor* one_hot(zt_tensor* values, int classes) {
    // Shapes are made of int, so a larger count could not be written as the first axis.
    if (values->count > static_cast<uint32_t>(std::numeric_limits<int>::max())) {
        api().set_error(ZT_TENSOR_TOO_BIG, static_cast<size_t>(values->count));
        return nullptr;
    }
    // The input is read as a flat list: values of shape [2, 3] with 10 classes give [6, 10], not
    // [2, 3, 10].
    const int shape[2] = {static_cast<int>(values->count), classes};
    zt_tensor* out = api().new_tensor(2, shape);
    if (out == nullptr) return nullptr;
    for (size_t i = 0; i < values->count; i++) {
        const int k = zt_ai_class_of(values->data[i]);
        // Value 2 with 3 classes gives the row 0, 1, 0. A value outside 1..classes, including NaN,
        // writes nothing, so its row stays as new_tensor made it; the other entries rely on that
        // being zero too.
        if (k >= 1 && k <= classes) out->data[i * static_cast<size_t>(classes) + static_cast<size_t>(k - 1)] = 1.0f;
    }
    return out;
}

// The steps of a block with two tensor inputs and a tensor result.
template <typename Compute>
void eval_binary(zt_block* block, zt_runtime_context* runtime, Compute compute) {
    // The compute function only borrows the two inputs. They are released whether it succeeded or
    // answered null, and its result, null included, goes to zt_ai_output, which sets the output or
    // the error.
    zt_tensor* in[2] = {};
    if (!zt_ai_inputs(block, runtime, 2, in)) return;
    zt_tensor* out = compute(in[0], in[1]);
    api().release(in[0]);
    api().release(in[1]);
    zt_ai_output(block, runtime, out);
}

void eval_activation(zt_block* block, zt_runtime_context* runtime, int kind) {
    // The slope of 0 is a filler for the kinds without one; AI.Leaky has its own evaluator that
    // reads the slope from its second input.
    zt_ai_eval_layer(block, runtime, [&](zt_tensor* x) { return zt_ai_activation(x, kind, 0.0f); });
}

}  // namespace

extern "C" {

zt_tensor* zt_ai_activation(zt_tensor* x, int kind, float slope) {
    zt_tensor* out = api().new_like(x);
    if (out == nullptr) return nullptr;
    zt_ai_activation_forward_n(kind, slope, x->data, out->data, x->count);
    // The kind and slope are saved only when a node was recorded, since only the backward step
    // reads them. Otherwise the output is returned as a plain result.
    if (api().record_node(out, zt_ai_activation_backward, &x, 1, nullptr, nullptr)) {
        out->node.saved[SAVED_KIND] = kind;
        save_float(out, slope);
    }
    return out;
}

zt_tensor* zt_ai_softmax(zt_tensor* x, bool causal) {
    // A tensor without axes has no last axis to normalise over, and the shape is read further
    // down.
    if (x->ndim == 0) {
        api().set_error("softmax precisa de um tensor com eixos");
        return nullptr;
    }
    zt_tensor* out = api().new_like(x);
    if (out == nullptr) return nullptr;
    const size_t length = zt_ai_last_axis(x);
    if (length > 0) {
        const size_t rows = x->count / length;
        // Size of the axis before the last, or 0 for no mask. Rows are numbered through the whole
        // batch, so the remainder of r by this size gives the position within one matrix.
        const size_t mask = causal && x->ndim >= 2 ? static_cast<size_t>(x->shape[x->ndim - 2]) : 0;
        for (size_t r = 0; r < rows; r++) {
            // Row 0 is tested too, so work already cancelled stops before computing anything. The
            // partly filled output is released and null is returned.
            if (r % SOFTMAX_STOP_ROWS == 0 && zt_work_cancelled()) {
                api().release(out);
                api().set_error("%s", ZT_JOB_INTERRUPTED);
                return nullptr;
            }
            const float* in = x->data + r * length;
            float* y = out->data + r * length;
            size_t live = length;
            // With 3 by 3 matrices rows 0, 1 and 2 use 1, 2 and 3 entries, and row 3 starts again
            // with 1. Maximum, sum and division cover the live entries alone, so these add up to
            // 1; the rest is not written and relies on new_like starting from zeros.
            if (mask > 0 && (r % mask) + 1 < length) live = (r % mask) + 1;
            float m = in[0];
            for (size_t i = 1; i < live; i++) m = in[i] > m ? in[i] : m;
            float sum = 0.0f;
            for (size_t i = 0; i < live; i++) {
                // The maximum is taken off first, so the largest term is 1: the exponential cannot
                // overflow for finite logits and the sum is not 0.
                y[i] = static_cast<float>(std::exp(static_cast<double>(in[i]) - m));
                sum += y[i];
            }
            for (size_t i = 0; i < live; i++) y[i] /= sum;
        }
    }
    api().record_node(out, zt_ai_softmax_backward, &x, 1, nullptr, nullptr);
    return out;
}

// Works out each row's softmax once, for the loss and for the backward step, which finds the
// probabilities in the context. Leading axes are flattened, so logits of shape [2, 3, C] need 6
// classes. No rows at all give a loss of 0.
zt_tensor* zt_ai_cross_entropy(zt_tensor* logits, zt_tensor* classes) {
    const size_t width = zt_ai_last_axis(logits);
    const size_t rows = width > 0 ? logits->count / width : 0;
    if (classes->count != rows) {
        api().set_error("entropia cruzada: %zu linhas de logits e %zu classes", rows, static_cast<size_t>(classes->count));
        return nullptr;
    }
    cross_entropy_context* c = new_ce_context(rows, width);
    if (c == nullptr) {
        api().set_error("sem memória");
        return nullptr;
    }
    double total = 0.0;
    for (size_t i = 0; i < rows; i++) {
        const int k = zt_ai_class_of(classes->data[i]);
        // Checked before the class is used as an index into the row. Until the node is recorded
        // the context belongs to this function, so this exit has to free it.
        if (k < 1 || static_cast<size_t>(k) > width) {
            api().set_error("classe %d fora de 1..%d", k, static_cast<int>(width));
            zt_ai_free_ce_context(c);
            return nullptr;
        }
        const float* x = logits->data + i * width;
        float m = x[0];
        for (size_t j = 1; j < width; j++) m = x[j] > m ? x[j] : m;
        double s = 0.0;
        for (size_t j = 0; j < width; j++) s += std::exp(static_cast<double>(x[j]) - m);
        for (size_t j = 0; j < width; j++) {
            c->probabilities[i * width + j] = static_cast<float>(std::exp(static_cast<double>(x[j]) - m) / s);
        }
        c->targets[i] = k - 1;
        // The logarithm of the probability is formed from the logits rather than from the stored
        // float, which could have become 0. With logits (2, 0) and class 1, m is 2, s is about
        // 1.135 and the loss is log(s), about 0.127.
        total += -(static_cast<double>(x[k - 1]) - m - std::log(s));
    }
    const float loss = rows > 0 ? static_cast<float>(total) / static_cast<float>(rows) : 0.0f;
    zt_tensor* out = api().scalar(loss);
    if (out == nullptr) {
        zt_ai_free_ce_context(c);
        return nullptr;
    }
    // Only the logits are a parent: the targets the backward step needs were copied into the
    // context, and the classes get no gradient.
    api().record_node(out, zt_ai_cross_entropy_backward, &logits, 1, c, zt_ai_free_ce_context);
    return out;
}

zt_tensor* zt_ai_bce(zt_tensor* logits, zt_tensor* targets) {
    const size_t n = logits->count;
    const size_t m = targets->count;
    // One target is allowed for the whole tensor, which lets a plain number such as 1 label every
    // logit of a batch.
    if (m != 1 && m != n) {
        api().set_error("BCE: %zu logits e %zu alvos", n, m);
        return nullptr;
    }
    double total = 0.0;
    for (size_t i = 0; i < n; i++) {
        const double x = logits->data[i];
        const double t = targets->data[m == 1 ? 0 : i];
        // Equals -t log(sigmoid(x)) - (1 - t) log(1 - sigmoid(x)), written so that the exponent is
        // never positive. With x = 100 and t = 0 it gives 100, where the direct form would take
        // the logarithm of 0.
        total += (x > 0.0 ? x : 0.0) - x * t + std::log1p(std::exp(-std::fabs(x)));
    }
    zt_tensor* out = api().scalar(n > 0 ? static_cast<float>(total / static_cast<double>(n)) : 0.0f);
    if (out == nullptr) return nullptr;
    zt_tensor* parents[2] = {logits, targets};
    api().record_node(out, zt_ai_bce_backward, parents, 2, nullptr, nullptr);
    return out;
}

// The second operand may be a single number, the first sets the count: a = (1, 3) with b = 1 gives
// (0 + 4) / 2 = 2. A single a with a longer b is refused.
zt_tensor* zt_ai_mse(zt_tensor* a, zt_tensor* b) {
    const size_t n = a->count;
    const size_t m = b->count;
    if (m != 1 && m != n) {
        api().set_error("erro quadrático: %zu e %zu números", n, m);
        return nullptr;
    }
    double total = 0.0;
    for (size_t i = 0; i < n; i++) {
        const double d = static_cast<double>(a->data[i]) - b->data[m == 1 ? 0 : i];
        total += d * d;
    }
    zt_tensor* out = api().scalar(n > 0 ? static_cast<float>(total / static_cast<double>(n)) : 0.0f);
    if (out == nullptr) return nullptr;
    zt_tensor* parents[2] = {a, b};
    api().record_node(out, zt_ai_mse_backward, parents, 2, nullptr, nullptr);
    return out;
}

}  // extern "C"

void eval_relu(zt_block* block, zt_runtime_context* runtime) { eval_activation(block, runtime, ZT_AI_RELU); }

void eval_leaky(zt_block* block, zt_runtime_context* runtime) {
    zt_ai_eval_layer(block, runtime, [&](zt_tensor* x) {
        // Read on each evaluation from the second input, counted as 1 here.
        const float slope = static_cast<float>(zt_block_input_number(block, runtime, 1, 0.2));
        return zt_ai_activation(x, ZT_AI_LEAKY, slope);
    });
}

void eval_tanh(zt_block* block, zt_runtime_context* runtime) { eval_activation(block, runtime, ZT_AI_TANH); }

void eval_sigmoid(zt_block* block, zt_runtime_context* runtime) { eval_activation(block, runtime, ZT_AI_SIGMOID); }

void eval_gelu(zt_block* block, zt_runtime_context* runtime) { eval_activation(block, runtime, ZT_AI_GELU); }

void eval_silu(zt_block* block, zt_runtime_context* runtime) { eval_activation(block, runtime, ZT_AI_SILU); }

void eval_softmax(zt_block* block, zt_runtime_context* runtime) {
    zt_ai_eval_layer(block, runtime, [](zt_tensor* x) { return zt_ai_softmax(x, false); });
}

// eval_binary takes the loss function itself as its compute step, since that has the needed form:
// two borrowed tensors in, a new tensor or null out.
void eval_ce(zt_block* block, zt_runtime_context* runtime) { eval_binary(block, runtime, zt_ai_cross_entropy); }

void eval_bce(zt_block* block, zt_runtime_context* runtime) { eval_binary(block, runtime, zt_ai_bce); }

void eval_mse(zt_block* block, zt_runtime_context* runtime) { eval_binary(block, runtime, zt_ai_mse); }

// Ends without zt_ai_output because the result is a plain number, so it releases its inputs and
// clears the dirty flag itself. When the counts differ it sets the error and leaves the output
// alone.
void eval_accuracy(zt_block* block, zt_runtime_context* runtime) {
    zt_tensor* in[2] = {};
    if (!zt_ai_inputs(block, runtime, 2, in)) return;
    const size_t width = zt_ai_last_axis(in[0]);
    const size_t rows = width > 0 ? in[0]->count / width : 0;
    if (in[1]->count != rows) {
        zt_runtime_set_error(runtime, "acertos: %zu linhas e %zu classes", rows, static_cast<size_t>(in[1]->count));
    } else {
        size_t correct = 0;
        for (size_t i = 0; i < rows; i++) {
            const size_t predicted = first_maximum(in[0]->data + i * width, width);
            // Both numbers count from 1, so they compare directly. With 3 of 4 rows right the
            // output is 0.75; a class outside the range simply counts as a miss.
            if (zt_ai_class_of(in[1]->data[i]) == static_cast<int>(predicted)) correct++;
        }
        const double fraction = rows > 0 ? static_cast<double>(correct) / static_cast<double>(rows) : 0.0;
        zt_block_set_output(block, 0, zt_value_real(fraction));
    }
    api().release(in[0]);
    api().release(in[1]);
    block->dirty = 0;
}

void eval_onehot(zt_block* block, zt_runtime_context* runtime) {
    zt_ai_eval_layer(block, runtime, [&](zt_tensor* x) {
        // The class count is a 64-bit block input, so it is clamped to int before it becomes an
        // axis size.
        return one_hot(x, zt_ai_int(zt_block_input_int(block, runtime, 1, 10)));
    });
}

void eval_sample(zt_block* block, zt_runtime_context* runtime) {
    zt_ai_eval_drawing_layer(block, runtime, [&](zt_tensor* x) {
        const float temperature = static_cast<float>(zt_block_input_number(block, runtime, 1, 1.0));
        // The default of 0 for top means no limit in sample_row, and a temperature of 0 or below
        // makes the choice the first largest logit.
        return sample(x, temperature, zt_ai_int(zt_block_input_int(block, runtime, 2, 0)));
    });
}
