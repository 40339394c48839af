// Shape, reduction and index operations and their backward callbacks. For a
// tensor and an axis, outer is the product of the sizes before the axis, n the
// size of the axis and inner the product after it: element (o, k, i) sits at
// (o * n + k) * inner + i.
#include "zt_tensor_shape.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "zt_tensor_grad.h"
#include "zt_tensor_random.h"
#include "zt_work.h"

namespace {

// Defined below.
void zt_tensor_concat_backward(zt_tensor* out);
void zt_tensor_flip_backward(zt_tensor* out);
void zt_tensor_gather_rows_backward(zt_tensor* out);
void zt_tensor_max_axis_backward(zt_tensor* out);
void zt_tensor_reduce_backward(zt_tensor* out);
void zt_tensor_reshape_backward(zt_tensor* out);
void zt_tensor_slice_backward(zt_tensor* out);
void zt_tensor_transpose_backward(zt_tensor* out);

constexpr size_t SHAPE_TEXT_SIZE = 64;

// For shape [2, 3, 4] and axis 1 this is outer 2, n 3, inner 4; element (1, 2, 3) then sits at (1
// * 3 + 2) * 4 + 3 = 23, the last of the 24. The loops below walk tensors with these three numbers
// instead of handling each number of axes apart.
struct axis_split {
    size_t outer;
    size_t n;
    size_t inner;
};

axis_split split_at(const zt_tensor* t, int axis) {
    // outer and inner start at 1, the empty product, which is what the first axis needs for outer
    // and the last axis for inner.
    axis_split s = {1, static_cast<size_t>(t->shape[axis]), 1};
    for (int k = 0; k < axis; k++) s.outer *= static_cast<size_t>(t->shape[k]);
    for (int k = axis + 1; k < t->ndim; k++) s.inner *= static_cast<size_t>(t->shape[k]);
    return s;
}

// Wraps a negative axis once when allowed and checks it; false with the axis
// message.
bool resolve_axis(const zt_tensor* t, int* axis, bool wrap) {
    // On three axes -1 becomes 2, while -4 becomes -1 and is refused below. The result is written
    // back through axis, so callers go on with the wrapped index. Messages count axes from 1,
    // hence the + 1.
    if (wrap && *axis < 0) *axis += t->ndim;
    if (*axis < 0 || *axis >= t->ndim) {
        zt_tensor_set_error("eixo %d não existe num tensor de %d eixos", *axis + 1, t->ndim);
        return false;
    }
    return true;
}

// Returns out whether or not a node was recorded. Callers that fill node.saved therefore look at
// node.backward first. A context passed here goes to the node together with the function that
// frees it.
zt_tensor* record_one(zt_tensor* out, zt_tensor* parent, zt_tensor_backward_fn backward, void* context = nullptr,
                      zt_tensor_context_free_fn context_free = nullptr) {
    zt_tensor* parents[1] = {parent};
    zt_tensor_record_node(out, backward, parents, 1, context, context_free);
    return out;
}

// Null means that no gradient is wanted for this parent; the backward callbacks then leave it out.
float* parent_grad(zt_tensor* p) { return p != nullptr && p->requires_grad ? zt_tensor_grad_buffer(p) : nullptr; }

size_t element_count(const zt_tensor* t) { return t->count; }

// The shape of t with the axis removed, or kept with size 1.
int reduced_shape(const zt_tensor* t, int axis, bool keep, int* shape) {
    // Writes the sizes into shape and returns how many there are. Removing axis 1 of [2, 3, 4]
    // gives [2, 4] and returns 2; with keep it gives [2, 1, 4] and returns 3.
    int ndim = 0;
    for (int k = 0; k < t->ndim; k++) {
        if (k != axis) {
            shape[ndim++] = t->shape[k];
        } else if (keep) {
            shape[ndim++] = 1;
        }
    }
    return ndim;
}

// Visits every element of a tensor of out_shape in row-major order with the
// offset read through strides (one per output axis).
// A visit that answers a bool ends the walk when it answers false.
template <typename Visit>
void walk_strided(int ndim, const int* out_shape, const size_t* strides, size_t count, Visit visit) {
    int index[ZT_TENSOR_MAX_DIMS] = {};
    size_t offset = 0;
    for (size_t k = 0; k < count; k++) {
        // The test on the return type is made at compile time, so a visitor that returns nothing
        // pays for no check in the loop.
        if constexpr (std::is_same_v<decltype(visit(k, offset)), bool>) {
            if (!visit(k, offset)) return;
        } else {
            visit(k, offset);
        }
        // Works like an odometer: the last axis steps first, and an axis that reaches its size
        // takes back its whole contribution to offset and carries to the axis before it. With
        // out_shape [3, 2] and strides {1, 3}, the transpose of a [2, 3] tensor, the offsets are
        // 0, 3, 1, 4, 2, 5.
        for (int axis = ndim - 1; axis >= 0; axis--) {
            offset += strides[axis];
            if (++index[axis] < out_shape[axis]) break;
            offset -= strides[axis] * static_cast<size_t>(out_shape[axis]);
            index[axis] = 0;
        }
    }
}

// Row-major strides of t with those of axes i and j exchanged: reading t
// through them walks its transpose.
void transposed_strides(const zt_tensor* t, int i, int j, size_t* strides) {
    // Strides are built from the last axis backwards: [2, 3, 4] has {12, 4, 1}. Exchanging axes 0
    // and 2 gives {1, 4, 12}, to be used with the output's shape [4, 3, 2]. The axes must already
    // be resolved.
    size_t stride = 1;
    for (int axis = t->ndim - 1; axis >= 0; axis--) {
        strides[axis] = stride;
        stride *= static_cast<size_t>(t->shape[axis]);
    }
    size_t swap = strides[i];
    strides[i] = strides[j];
    strides[j] = swap;
}

// Allocated with room for n - 1 further ints behind the struct, so the rows and their count are
// one block that a single std::free releases.
struct row_context {
    int n;
    int rows[1];  // n entries, 0-based
};

}  // namespace

extern "C" {

zt_tensor* zt_tensor_reshape(zt_tensor* t, int ndim, const int* shape) {
    // Cast to unsigned, a negative ndim becomes a huge number, so this one comparison refuses both
    // negative and too large counts before sizes is indexed.
    if (static_cast<unsigned>(ndim) > static_cast<unsigned>(ZT_TENSOR_MAX_DIMS)) {
        zt_tensor_set_error("forma com %d eixos", ndim);
        return nullptr;
    }
    int sizes[ZT_TENSOR_MAX_DIMS] = {};
    int deduced = -1;
    size_t product = 1;
    for (int k = 0; k < ndim; k++) {
        sizes[k] = shape[k];
        if (shape[k] == -1) {
            if (deduced >= 0) {
                zt_tensor_set_error("só um eixo pode ser -1 na forma");
                return nullptr;
            }
            deduced = k;
        } else if (shape[k] >= 0) {
            size_t size = static_cast<size_t>(shape[k]);
            // An overflowing product is pinned at SIZE_MAX instead of wrapping round to a small
            // number that might match the element count. Negative sizes other than -1 are not
            // multiplied in; they are caught by the loop after the deduction.
            product = (size != 0 && product > SIZE_MAX / size) ? SIZE_MAX : product * size;
        }
    }
    size_t count = element_count(t);
    if (deduced >= 0) {
        // A product of 0 has to be refused before the remainder is taken, and with a zero axis no
        // single size for the -1 would follow anyway. For 12 elements, [3, -1] has product 3 and
        // deduces 4, while [5, -1] fails because 12 % 5 is 2.
        if (product == 0 || count % product != 0) {
            zt_tensor_set_error("não dá para deduzir o eixo -1 (%zu números)", count);
            return nullptr;
        }
        size_t size = count / product;
        if (size > static_cast<size_t>(INT_MAX)) {
            zt_tensor_set_error(ZT_TENSOR_TOO_BIG, count);
            return nullptr;
        }
        sizes[deduced] = static_cast<int>(size);
        // Bringing the deduced size into the product lets the comparison with count below serve
        // both kinds of shape.
        product *= size;
    }
    for (int k = 0; k < ndim; k++) {
        if (sizes[k] < 0) return zt_tensor_new(ndim, sizes);  // its message names the axis
    }
    if (product != count) {
        char text[SHAPE_TEXT_SIZE];
        zt_tensor_shape_text(t, text, sizeof text);
        zt_tensor_set_error("a forma nova tem %zu números e o tensor %s tem %zu", product, text, count);
        return nullptr;
    }
    zt_tensor* out = zt_tensor_new(ndim, sizes);
    if (out == nullptr) return nullptr;
    // Row-major order does not depend on the shape, so a plain copy is enough and element i of the
    // result is element i of t; the backward callback relies on the same match.
    std::memcpy(out->data, t->data, count * sizeof(float));
    return record_one(out, t, zt_tensor_reshape_backward);
}

}  // extern "C"

namespace {

void zt_tensor_reshape_backward(zt_tensor* out) {
    zt_tensor* t = out->node.parents[0];
    float* gt = parent_grad(t);
    if (gt == nullptr) return;
    // Gradients are added, not assigned, because t may feed several operations and each
    // contributes its share. The other backward callbacks here do the same.
    for (size_t i = 0; i < t->count; i++) gt[i] += out->grad[i];
}

}  // namespace

extern "C" {

zt_tensor* zt_tensor_flatten(zt_tensor* t) {
    // A tensor with no axes or one axis becomes a single axis of count elements. Otherwise the
    // first axis is kept and the rest are joined: [2, 3, 4] becomes [2, 12].
    if (t->ndim < 2) {
        int shape[1] = {static_cast<int>(t->count)};
        return zt_tensor_reshape(t, 1, shape);
    }
    int shape[2] = {t->shape[0], -1};
    return zt_tensor_reshape(t, 2, shape);
}

}  // extern "C"

namespace {

// Elements copied between two questions whether to stop.
constexpr size_t COPY_STOP_STEP = size_t{1} << 20;

// Counts the elements copied and, with stoppable, asks zt_work_cancelled()
// every COPY_STOP_STEP of them; true (error "interrompido") when told to stop.
struct copy_pace {
    // When false, stop and copy never ask about cancellation, so copy cannot return false; the
    // operations that run in place depend on this.
    bool stoppable;
    size_t done = 0;

    // count is the work done since the last call. Until COPY_STOP_STEP elements have added up the
    // call costs an addition and a comparison, which makes it cheap enough for a loop over single
    // elements.
    bool stop(size_t count) {
        done += count;
        if (!stoppable || done < COPY_STOP_STEP) return false;
        done = 0;
        if (!zt_work_cancelled()) return false;
        zt_tensor_set_error("interrompido");
        return true;
    }
    // Copies count floats in pieces, asking between them.
    bool copy(float* to, const float* from, size_t count) {
        while (count > 0) {
            // A long run is split so that one large memcpy cannot put off a stop: 2,500,000 floats
            // are copied as 1,048,576, 1,048,576 and 402,848. Short runs add up in done across
            // calls.
            const size_t piece = count < COPY_STOP_STEP ? count : COPY_STOP_STEP;
            std::memcpy(to, from, piece * sizeof(float));
            to += piece;
            from += piece;
            count -= piece;
            if (stop(piece)) return false;
        }
        return true;
    }
};

zt_tensor* copy_new_transpose(zt_tensor_copy_plan* plan, const zt_tensor* t) {
    // The wrapped axes are stored in the plan, where copy_transpose and the recorded node read
    // them again.
    if (!resolve_axis(t, &plan->first, true) || !resolve_axis(t, &plan->second, true)) return nullptr;
    int shape[ZT_TENSOR_MAX_DIMS] = {};
    for (int k = 0; k < t->ndim; k++) shape[k] = t->shape[k];
    shape[plan->first] = t->shape[plan->second];
    shape[plan->second] = t->shape[plan->first];
    return zt_tensor_new(t->ndim, shape);
}

// The range is 0-based with to exclusive, and its ends are clamped instead of refused: on an axis
// of 5, from -2 to 9 becomes 0 to 5. Only a range left empty after clamping is an error. The
// message adds 1 to from and leaves to as it is, which reads as a 1-based inclusive range.
zt_tensor* copy_new_slice(zt_tensor_copy_plan* plan, const zt_tensor* t, int to) {
    if (!resolve_axis(t, &plan->first, true)) return nullptr;
    const int n = t->shape[plan->first];
    int from = plan->second;
    if (from < 0) from = 0;
    if (to > n) to = n;
    if (from >= to) {
        zt_tensor_set_error("fatia vazia (de %d até %d num eixo de %d)", from + 1, to, n);
        return nullptr;
    }
    // The clamped start replaces the requested one, since the copy and the backward callback
    // compute offsets from it without checking it again.
    plan->second = from;
    int shape[ZT_TENSOR_MAX_DIMS] = {};
    for (int k = 0; k < t->ndim; k++) shape[k] = t->shape[k];
    shape[plan->first] = to - from;
    return zt_tensor_new(t->ndim, shape);
}

zt_tensor* copy_new_concat(zt_tensor_copy_plan* plan, const zt_tensor* a, const zt_tensor* b) {
    int axis = plan->first;
    if (!resolve_axis(a, &axis, true)) return nullptr;
    plan->first = axis;
    bool fits = a->ndim == b->ndim;
    // Stops at the first mismatch, and with differing numbers of axes it does not start, so
    // b->shape is read only where both tensors have an axis.
    for (int k = 0; fits && k < a->ndim; k++) {
        if (k != axis && a->shape[k] != b->shape[k]) fits = false;
    }
    if (!fits) {
        char ta[SHAPE_TEXT_SIZE];
        char tb[SHAPE_TEXT_SIZE];
        zt_tensor_shape_text(a, ta, sizeof ta);
        zt_tensor_shape_text(b, tb, sizeof tb);
        zt_tensor_set_error("não dá para juntar %s e %s no eixo %d (os outros eixos têm de ser iguais)", ta, tb,
                            axis + 1);
        return nullptr;
    }
    // Two int sizes may add up to more than an int holds, so they are added as long long and
    // checked before narrowing.
    long long joined = static_cast<long long>(a->shape[axis]) + b->shape[axis];
    if (joined > INT_MAX) {
        zt_tensor_set_error("tensor grande demais (%lld elementos no eixo %d)", joined, axis + 1);
        return nullptr;
    }
    int shape[ZT_TENSOR_MAX_DIMS] = {};
    for (int k = 0; k < a->ndim; k++) shape[k] = a->shape[k];
    shape[axis] = static_cast<int>(joined);
    return zt_tensor_new(a->ndim, shape);
}

zt_tensor* copy_new_gather(zt_tensor_copy_plan* plan, const zt_tensor* t, const zt_tensor* rows) {
    if (t->ndim < 1) {
        zt_tensor_set_error("\"linhas de\" precisa de um tensor com eixos");
        return nullptr;
    }
    if (rows->count > static_cast<uint32_t>(INT_MAX)) {
        zt_tensor_set_error(ZT_TENSOR_TOO_BIG, static_cast<size_t>(rows->count));
        return nullptr;
    }
    int n = static_cast<int>(rows->count);
    auto* context = static_cast<row_context*>(
        std::malloc(sizeof(row_context) + static_cast<size_t>(n > 0 ? n - 1 : 0) * sizeof(int)));
    if (context == nullptr) {
        zt_tensor_set_error("sem memória");
        return nullptr;
    }
    context->n = n;
    for (int r = 0; r < n; r++) {
        // Row numbers arrive as 1-based floats and are rounded to the nearest whole number: 2.6
        // names row 3 and is stored as 2.
        double number = std::round(static_cast<double>(rows->data[r]));
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused too.
        if (!(number >= 1.0 && number <= static_cast<double>(t->shape[0]))) {
            // Converting a double outside the int range is undefined, so the number shown in the
            // message is clamped first.
            int shown = 0;  // NaN names row 0
            if (number < INT_MIN) {
                shown = INT_MIN;
            } else if (number > INT_MAX) {
                shown = INT_MAX;
            } else if (number == number) {
                shown = static_cast<int>(number);
            }
            zt_tensor_set_error("linha %d não existe (há %d)", shown, t->shape[0]);
            std::free(context);
            return nullptr;
        }
        context->rows[r] = static_cast<int>(number) - 1;
    }
    int shape[ZT_TENSOR_MAX_DIMS] = {};
    for (int k = 0; k < t->ndim; k++) shape[k] = t->shape[k];
    shape[0] = n;
    zt_tensor* out = zt_tensor_new(t->ndim, shape);
    if (out == nullptr) {
        std::free(context);
        return nullptr;
    }
    // From here the plan owns the row list, until zt_tensor_copy_record hands it to the node or
    // zt_tensor_copy_plan_free releases it. The failing paths above free it themselves.
    plan->rows = context;
    return out;
}

bool copy_transpose(const zt_tensor_copy_plan* plan, const zt_tensor* t, zt_tensor* out, copy_pace* pace) {
    size_t strides[ZT_TENSOR_MAX_DIMS];
    transposed_strides(t, plan->first, plan->second, strides);
    const float* x = t->data;
    float* y = out->data;
    bool stopped = false;
    walk_strided(out->ndim, out->shape, strides, out->count, [&](size_t k, size_t at) {
        y[k] = x[at];
        // stopped carries the answer out of the walk, because walk_strided itself does not report
        // whether it ended early.
        stopped = pace->stop(1);
        return !stopped;
    });
    return !stopped;
}

bool copy_slice(const zt_tensor_copy_plan* plan, const zt_tensor* t, zt_tensor* out, copy_pace* pace) {
    axis_split s = split_at(t, plan->first);
    const size_t from = static_cast<size_t>(plan->second);
    // Each outer block gives one contiguous run. For shape [2, 5, 3], axis 1, rows 1 to 3
    // exclusive, width is 2 * 3 = 6 and the runs start at (0 + 1) * 3 = 3 and (5 + 1) * 3 = 18.
    const size_t width = static_cast<size_t>(out->shape[plan->first]) * s.inner;
    for (size_t o = 0; o < s.outer; o++) {
        if (!pace->copy(out->data + o * width, t->data + (o * s.n + from) * s.inner, width)) return false;
    }
    return true;
}

bool copy_concat(const zt_tensor_copy_plan* plan, const zt_tensor* a, const zt_tensor* b, zt_tensor* out,
                 copy_pace* pace) {
    axis_split sa = split_at(a, plan->first);
    // The output alternates a run of a with a run of b. Joining [2, 3] and [2, 1] on axis 1 gives
    // wa 3 and wb 1, so the result is three numbers of a, one of b, then the same again. sa.outer
    // and sa.inner serve for b as well because its other axes are equal.
    size_t wa = sa.n * sa.inner;
    size_t wb = static_cast<size_t>(b->shape[plan->first]) * sa.inner;
    float* y = out->data;
    for (size_t o = 0; o < sa.outer; o++) {
        if (!pace->copy(y, a->data + o * wa, wa)) return false;
        y += wa;
        if (!pace->copy(y, b->data + o * wb, wb)) return false;
        y += wb;
    }
    return true;
}

bool copy_flip(const zt_tensor_copy_plan* plan, const zt_tensor* t, zt_tensor* out, copy_pace* pace) {
    axis_split s = split_at(t, plan->first);
    for (size_t o = 0; o < s.outer; o++) {
        for (size_t k = 0; k < s.n; k++) {
            // Position k takes the block at n - 1 - k; the inner elements of a block keep their
            // order. With n = 3 the blocks are read as 2, 1, 0.
            if (!pace->copy(out->data + (o * s.n + k) * s.inner, t->data + (o * s.n + s.n - 1 - k) * s.inner,
                            s.inner)) {
                return false;
            }
        }
    }
    return true;
}

bool copy_gather(const zt_tensor_copy_plan* plan, const zt_tensor* t, zt_tensor* out, copy_pace* pace) {
    const auto* context = static_cast<const row_context*>(plan->rows);
    size_t row = split_at(t, 0).inner;
    for (int r = 0; r < context->n; r++) {
        if (!pace->copy(out->data + static_cast<size_t>(r) * row,
                        t->data + static_cast<size_t>(context->rows[r]) * row, row)) {
            return false;
        }
    }
    return true;
}

// The whole operation in place: prepared, copied and recorded.
zt_tensor* copy_at_once(zt_tensor_copy_plan plan, zt_tensor* a, zt_tensor* b, int to) {
    // The plan is a private copy, so the resolved axes do not reach the caller. The result of the
    // compute step needs no check because it runs with stoppable false and so cannot be
    // interrupted.
    zt_tensor* out = zt_tensor_copy_new(&plan, a, b, to);
    if (out == nullptr) return nullptr;
    zt_tensor_copy_compute(&plan, a, b, out, false);
    return zt_tensor_copy_record(&plan, out, a, b);
}

}  // namespace

extern "C" {

// First of three steps: this one checks the arguments, completes the plan and allocates the
// result; zt_tensor_copy_compute fills it, and zt_tensor_copy_record links it to its parents. The
// later steps use the plan's axes and offsets unchecked, so the same plan must go through all
// three in this order.
zt_tensor* zt_tensor_copy_new(zt_tensor_copy_plan* plan, const zt_tensor* a, const zt_tensor* b, int to) {
    // Cleared before anything can fail, so that freeing the plan after an error does not act on an
    // old pointer.
    plan->rows = nullptr;
    switch (plan->kind) {
        case ZT_TENSOR_COPY_TRANSPOSE: return copy_new_transpose(plan, a);
        case ZT_TENSOR_COPY_SLICE: return copy_new_slice(plan, a, to);
        case ZT_TENSOR_COPY_CONCAT: return copy_new_concat(plan, a, b);
        case ZT_TENSOR_COPY_FLIP: return resolve_axis(a, &plan->first, true) ? zt_tensor_new_like(a) : nullptr;
        case ZT_TENSOR_COPY_GATHER: return copy_new_gather(plan, a, b);
        default: return zt_tensor_new_like(a);
    }
}

// Reads the plan and tensors and writes only out's data, without touching the gradient graph. On
// false, out is partly filled and still belongs to the caller.
bool zt_tensor_copy_compute(const zt_tensor_copy_plan* plan, const zt_tensor* a, const zt_tensor* b, zt_tensor* out,
                            bool stoppable) {
    copy_pace pace{stoppable};
    switch (plan->kind) {
        case ZT_TENSOR_COPY_TRANSPOSE: return copy_transpose(plan, a, out, &pace);
        case ZT_TENSOR_COPY_SLICE: return copy_slice(plan, a, out, &pace);
        case ZT_TENSOR_COPY_CONCAT: return copy_concat(plan, a, b, out, &pace);
        case ZT_TENSOR_COPY_FLIP: return copy_flip(plan, a, out, &pace);
        case ZT_TENSOR_COPY_GATHER: return copy_gather(plan, a, out, &pace);
        default: return pace.copy(out->data, a->data, static_cast<size_t>(a->count));
    }
}

zt_tensor* zt_tensor_copy_record(zt_tensor_copy_plan* plan, zt_tensor* out, zt_tensor* a, zt_tensor* b) {
    switch (plan->kind) {
        case ZT_TENSOR_COPY_TRANSPOSE:
        case ZT_TENSOR_COPY_SLICE:
            if (record_one(out, a,
                           plan->kind == ZT_TENSOR_COPY_TRANSPOSE ? zt_tensor_transpose_backward
                                                                  : zt_tensor_slice_backward)
                    ->node.backward != nullptr) {
                // The saved values are written only when a node was recorded; they are the
                // resolved axes of a transpose, or the axis and clamped start of a slice.
                out->node.saved[0] = plan->first;
                out->node.saved[1] = plan->second;
            }
            break;
        case ZT_TENSOR_COPY_CONCAT: {
            zt_tensor* parents[2] = {a, b};
            if (zt_tensor_record_node(out, zt_tensor_concat_backward, parents, 2, nullptr, nullptr)) {
                out->node.saved[0] = plan->first;
            }
            break;
        }
        case ZT_TENSOR_COPY_FLIP:
            if (record_one(out, a, zt_tensor_flip_backward)->node.backward != nullptr) out->node.saved[0] = plan->first;
            break;
        case ZT_TENSOR_COPY_GATHER:
            // Only a becomes a parent; the row numbers get no gradient. The list passes to the
            // node here, so the plan's pointer is cleared to keep zt_tensor_copy_plan_free from
            // freeing it a second time.
            record_one(out, a, zt_tensor_gather_rows_backward, plan->rows, std::free);
            plan->rows = nullptr;
            break;
        default: break;
    }
    return out;
}

void zt_tensor_copy_plan_free(zt_tensor_copy_plan* plan) {
    std::free(plan->rows);
    plan->rows = nullptr;
}

zt_tensor* zt_tensor_transpose(zt_tensor* t, int i, int j) {
    return copy_at_once({ZT_TENSOR_COPY_TRANSPOSE, i, j, nullptr}, t, nullptr, 0);
}

zt_tensor* zt_tensor_slice(zt_tensor* t, int axis, int from, int to) {
    return copy_at_once({ZT_TENSOR_COPY_SLICE, axis, from, nullptr}, t, nullptr, to);
}

zt_tensor* zt_tensor_concat(zt_tensor* a, zt_tensor* b, int axis) {
    return copy_at_once({ZT_TENSOR_COPY_CONCAT, axis, 0, nullptr}, a, b, 0);
}

zt_tensor* zt_tensor_flip(zt_tensor* t, int axis) {
    return copy_at_once({ZT_TENSOR_COPY_FLIP, axis, 0, nullptr}, t, nullptr, 0);
}

zt_tensor* zt_tensor_gather_rows(zt_tensor* t, const zt_tensor* rows) {
    // The cast only fits the shared signature: the gather branches read the row tensor and do not
    // record it as a parent.
    return copy_at_once({ZT_TENSOR_COPY_GATHER, 0, 0, nullptr}, t, const_cast<zt_tensor*>(rows), 0);
}

}  // extern "C"

namespace {

void zt_tensor_transpose_backward(zt_tensor* out) {
    zt_tensor* t = out->node.parents[0];
    float* gt = parent_grad(t);
    if (gt == nullptr) return;
    size_t strides[ZT_TENSOR_MAX_DIMS];
    transposed_strides(t, out->node.saved[0], out->node.saved[1], strides);
    const float* g = out->grad;
    // The same walk as the forward copy with the direction turned round: where y[k] was read from
    // x[at], the gradient of k is added at at.
    walk_strided(out->ndim, out->shape, strides, out->count, [&](size_t k, size_t at) { gt[at] += g[k]; });
}



void zt_tensor_slice_backward(zt_tensor* out) {
    zt_tensor* t = out->node.parents[0];
    float* gt = parent_grad(t);
    if (gt == nullptr) return;
    int axis = out->node.saved[0];
    size_t from = static_cast<size_t>(out->node.saved[1]);
    axis_split s = split_at(t, axis);
    // Only the part that was copied out receives gradient; elements of t outside the slice had no
    // influence on the result.
    size_t width = static_cast<size_t>(out->shape[axis]) * s.inner;
    for (size_t o = 0; o < s.outer; o++) {
        float* to = gt + (o * s.n + from) * s.inner;
        const float* g = out->grad + o * width;
        for (size_t e = 0; e < width; e++) to[e] += g[e];
    }
}



void zt_tensor_concat_backward(zt_tensor* out) {
    zt_tensor* a = out->node.parents[0];
    zt_tensor* b = out->node.parents[1];
    int axis = out->node.saved[0];
    float* ga = parent_grad(a);
    float* gb = parent_grad(b);
    axis_split sa = split_at(a, axis);
    size_t wa = sa.n * sa.inner;
    size_t wb = static_cast<size_t>(b->shape[axis]) * sa.inner;
    const float* g = out->grad;
    for (size_t o = 0; o < sa.outer; o++) {
        if (ga != nullptr) {
            for (size_t e = 0; e < wa; e++) ga[o * wa + e] += g[e];
        }
        // g moves past a's run even when a wants no gradient; otherwise b would be given a's
        // numbers.
        g += wa;
        if (gb != nullptr) {
            for (size_t e = 0; e < wb; e++) gb[o * wb + e] += g[e];
        }
        g += wb;
    }
}



void zt_tensor_flip_backward(zt_tensor* out) {
    zt_tensor* t = out->node.parents[0];
    float* gt = parent_grad(t);
    if (gt == nullptr) return;
    axis_split s = split_at(t, out->node.saved[0]);
    for (size_t o = 0; o < s.outer; o++) {
        for (size_t k = 0; k < s.n; k++) {
            // Mirrors copy_flip: output block k came from input block n - 1 - k, so its gradient
            // goes back there.
            float* to = gt + (o * s.n + s.n - 1 - k) * s.inner;
            const float* g = out->grad + (o * s.n + k) * s.inner;
            for (size_t i = 0; i < s.inner; i++) to[i] += g[i];
        }
    }
}



void zt_tensor_gather_rows_backward(zt_tensor* out) {
    zt_tensor* t = out->node.parents[0];
    float* gt = parent_grad(t);
    auto* context = static_cast<const row_context*>(out->node.context);
    if (gt == nullptr || context == nullptr) return;
    size_t row = split_at(t, 0).inner;
    for (int r = 0; r < context->n; r++) {
        float* to = gt + static_cast<size_t>(context->rows[r]) * row;
        const float* g = out->grad + static_cast<size_t>(r) * row;
        // A row picked more than once collects the gradient of each copy; for rows 2, 2 both
        // output rows add into row 2 of t.
        for (size_t i = 0; i < row; i++) to[i] += g[i];
    }
}

// Shared by sum and mean. axis is passed by address first because zt_tensor_reduced_new may
// normalise it, and the later steps need that value. f is the factor the backward pass multiplies
// by.
zt_tensor* zt_tensor_reduce(zt_tensor* t, int axis, bool keep, bool mean) {
    zt_tensor* out = zt_tensor_reduced_new(t, &axis, keep, false);
    if (out == nullptr) return nullptr;
    float f = 1.0f;
    zt_tensor_reduce_compute(t, axis, mean, out, &f, false);
    zt_tensor_reduce_record(out, t, axis, f);
    return out;
}

}  // namespace

extern "C" {

zt_tensor* zt_tensor_reduced_new(const zt_tensor* t, int* axis, bool keep, bool max) {
    int shape[ZT_TENSOR_MAX_DIMS] = {};
    // For sum and mean a negative axis means the whole tensor, giving no axes, or all sizes 1 with
    // keep. For max it counts from the end instead, which is why max is also passed as the wrap
    // argument below.
    if (*axis < 0 && !max) {
        *axis = -1;
        int ndim = 0;
        if (keep) {
            for (int k = 0; k < t->ndim; k++) shape[k] = 1;
            ndim = t->ndim;
        }
        return zt_tensor_new(ndim, shape);
    }
    if (!resolve_axis(t, axis, max)) return nullptr;
    return zt_tensor_new(reduced_shape(t, *axis, keep, shape), shape);
}

// Along an axis the sums are added onto out's data, so out must hold zeros on entry. factor is set
// only when the work finishes: 1 for a sum, 1 / n for a mean.
bool zt_tensor_reduce_compute(const zt_tensor* t, int axis, bool mean, zt_tensor* out, float* factor, bool stoppable) {
    float f = 1.0f;
    // Elements between two questions whether to stop.
    constexpr size_t STOP_STEP = size_t{1} << 20;
    if (axis < 0) {
        // Summed in double so that small values are not lost against a large running total as they
        // would be in float.
        double total = 0.0;
        for (size_t i = 0; i < t->count; i++) {
            if (stoppable && i % STOP_STEP == 0 && zt_work_cancelled()) return false;
            total += static_cast<double>(t->data[i]);
        }
        // The mean of an empty tensor skips both branches, which avoids dividing by zero and
        // leaves out as it was allocated.
        if (mean && t->count > 0) {
            f = 1.0f / static_cast<float>(t->count);
            out->data[0] = static_cast<float>(total) * f;
        } else if (!mean) {
            out->data[0] = static_cast<float>(total);
        }
    } else {
        axis_split s = split_at(t, axis);
        size_t done = 0;
        for (size_t o = 0; o < s.outer; o++) {
            for (size_t k = 0; k < s.n; k++) {
                done += s.inner;
                if (stoppable && done >= STOP_STEP) {
                    done = 0;
                    if (zt_work_cancelled()) return false;
                }
                const float* x = t->data + (o * s.n + k) * s.inner;
                // The n blocks of one outer index are added onto the same inner-sized run. For {1,
                // 2, 3, 4, 5, 6} as [2, 3] with axis 0, the run becomes 5, 7, 9, and a mean then
                // scales it by 0.5 to 2.5, 3.5, 4.5.
                float* y = out->data + o * s.inner;
                for (size_t i = 0; i < s.inner; i++) y[i] += x[i];
            }
        }
        if (mean && s.n != 0) {
            f = 1.0f / static_cast<float>(s.n);
            for (size_t j = 0; j < out->count; j++) out->data[j] *= f;
        }
    }
    *factor = f;
    return true;
}

void zt_tensor_reduce_record(zt_tensor* out, zt_tensor* t, int axis, float factor) {
    if (record_one(out, t, zt_tensor_reduce_backward)->node.backward != nullptr) {
        // The axis is saved as normalised, so a negative value tells the backward callback that
        // the whole tensor was reduced.
        out->node.saved[0] = axis;
        zt_tensor_save_float(out, factor);
    }
}

zt_tensor* zt_tensor_sum(zt_tensor* t, int axis, bool keep) { return zt_tensor_reduce(t, axis, keep, false); }

zt_tensor* zt_tensor_mean(zt_tensor* t, int axis, bool keep) { return zt_tensor_reduce(t, axis, keep, true); }

}  // extern "C"

namespace {

void zt_tensor_reduce_backward(zt_tensor* out) {
    zt_tensor* t = out->node.parents[0];
    float* gt = parent_grad(t);
    if (gt == nullptr) return;
    int axis = out->node.saved[0];
    float f = zt_tensor_saved_float(out);
    const float* g = out->grad;
    if (axis < 0) {
        // The result is one number, so each input element receives the same share: with a mean
        // over 4 elements and an output gradient of 2, that is 0.25 * 2 = 0.5.
        for (size_t i = 0; i < t->count; i++) gt[i] += f * g[0];
        return;
    }
    axis_split s = split_at(t, axis);
    for (size_t o = 0; o < s.outer; o++) {
        for (size_t k = 0; k < s.n; k++) {
            float* to = gt + (o * s.n + k) * s.inner;
            // Spreads one output gradient over the n elements that were added into it, scaled by
            // the factor saved in the forward pass.
            for (size_t i = 0; i < s.inner; i++) to[i] += f * g[o * s.inner + i];
        }
    }
}

}  // namespace

extern "C" {

zt_tensor* zt_tensor_max_axis(zt_tensor* t, int axis, bool keep) {
    zt_tensor* out = zt_tensor_reduced_new(t, &axis, keep, true);
    if (out == nullptr) return nullptr;
    int32_t* winners = nullptr;
    // winners is filled in only on success and then passes to the recorded node; on failure only
    // out is left to release.
    if (!zt_tensor_max_axis_compute(t, axis, out, &winners, false)) {
        zt_tensor_release(out);
        return nullptr;
    }
    return zt_tensor_max_axis_record(out, t, winners);
}

bool zt_tensor_max_axis_compute(const zt_tensor* t, int axis, zt_tensor* out, int32_t** winners_out, bool stoppable) {
    // At least one element is requested because malloc(0) may return null, which would look like
    // running out of memory.
    auto* winners = static_cast<int32_t*>(std::malloc((out->count > 0 ? out->count : 1) * sizeof(int32_t)));
    if (winners == nullptr) {
        zt_tensor_set_error("sem memória");
        return false;
    }
    axis_split s = split_at(t, axis);
    // Elements between two questions whether to stop.
    constexpr size_t STOP_STEP = size_t{1} << 20;
    size_t done = 0;
    for (size_t o = 0; o < s.outer; o++) {
        for (size_t i = 0; i < s.inner; i++) {
            size_t j = o * s.inner + i;
            done += s.n;
            if (stoppable && done >= STOP_STEP) {
                done = 0;
                if (zt_work_cancelled()) {
                    std::free(winners);
                    zt_tensor_set_error("interrompido");
                    return false;
                }
            }
            if (s.n == 0) {
                // An empty axis has no element: the result is 0 and routes no gradient.
                winners[j] = -1;
                continue;
            }
            // best is an offset into the whole of t, not an index along the axis, so the backward
            // callback can use it directly. The strict comparison keeps the first of equal values:
            // for the second row {7, 9, 9} of a [2, 3] tensor on axis 1, best is 4.
            size_t best = o * s.n * s.inner + i;
            for (size_t k = 1; k < s.n; k++) {
                size_t at = (o * s.n + k) * s.inner + i;
                if (t->data[at] > t->data[best]) best = at;
            }
            out->data[j] = t->data[best];
            winners[j] = static_cast<int32_t>(best);
        }
    }
    *winners_out = winners;
    return true;
}

zt_tensor* zt_tensor_max_axis_record(zt_tensor* out, zt_tensor* t, int32_t* winners) {
    // The node gets the winners array as its context, with std::free to match the malloc in the
    // compute step.
    return record_one(out, t, zt_tensor_max_axis_backward, winners, std::free);
}

}  // extern "C"

namespace {

void zt_tensor_max_axis_backward(zt_tensor* out) {
    zt_tensor* t = out->node.parents[0];
    float* gt = parent_grad(t);
    auto* winners = static_cast<const int32_t*>(out->node.context);
    if (gt == nullptr || winners == nullptr) return;
    for (size_t j = 0; j < out->count; j++) {
        // Only the winning element influenced the maximum, so it alone gets the gradient; -1 marks
        // a result taken over an empty axis.
        if (winners[j] >= 0) gt[winners[j]] += out->grad[j];
    }
}

}  // namespace

extern "C" {

// No node is recorded: an index does not change smoothly with the values, so there is no gradient
// to pass back.
zt_tensor* zt_tensor_argmax(const zt_tensor* t, int axis) {
    zt_tensor* out = zt_tensor_reduced_new(t, &axis, false, true);
    if (out == nullptr) return nullptr;
    zt_tensor_argmax_compute(t, axis, out, false);
    return out;
}

bool zt_tensor_argmax_compute(const zt_tensor* t, int axis, zt_tensor* out, bool stoppable) {
    axis_split s = split_at(t, axis);
    // Elements between two questions whether to stop.
    constexpr size_t STOP_STEP = size_t{1} << 20;
    size_t done = 0;
    for (size_t o = 0; o < s.outer; o++) {
        for (size_t i = 0; i < s.inner; i++) {
            done += s.n;
            if (stoppable && done >= STOP_STEP) {
                done = 0;
                if (zt_work_cancelled()) {
                    zt_tensor_set_error("interrompido");
                    return false;
                }
            }
            size_t best = 0;
            for (size_t k = 1; k < s.n; k++) {
                // best is an index along the axis here, and ties again go to the first. Results
                // count from 1, so {4, 8, 8} gives 2.
                if (t->data[(o * s.n + k) * s.inner + i] > t->data[(o * s.n + best) * s.inner + i]) best = k;
            }
            out->data[o * s.inner + i] = static_cast<float>(best + 1);
        }
    }
    return true;
}

zt_tensor* zt_tensor_where(const zt_tensor* t, float x) { return zt_tensor_where_compute(t, x, false); }

// Makes two passes, counting and then filling, so the result can be allocated at its exact size.
// Positions are 1-based over the flat data and equality is exact: {3, 5, 3} with x = 3 gives {1,
// 3}, and a NaN x matches nothing.
zt_tensor* zt_tensor_where_compute(const zt_tensor* t, float x, bool stoppable) {
    // Elements between two questions whether to stop.
    constexpr size_t STOP_STEP = size_t{1} << 20;
    auto stopped = [&](size_t i) {
        // Asks at element 0 as well, so work already cancelled ends before either pass reads its
        // first number.
        if (!stoppable || i % STOP_STEP != 0 || !zt_work_cancelled()) return false;
        zt_tensor_set_error("interrompido");
        return true;
    };
    size_t matches = 0;
    for (size_t i = 0; i < t->count; i++) {
        if (stopped(i)) return nullptr;
        matches += t->data[i] == x ? 1 : 0;
    }
    int shape[1] = {static_cast<int>(matches)};
    if (matches > static_cast<size_t>(INT_MAX)) {
        zt_tensor_set_error(ZT_TENSOR_TOO_BIG, matches);
        return nullptr;
    }
    zt_tensor* out = zt_tensor_new(1, shape);
    if (out == nullptr) return nullptr;
    size_t next = 0;
    for (size_t i = 0; i < t->count; i++) {
        if (stopped(i)) {
            // The partly filled result is released here because the caller receives only null.
            zt_tensor_release(out);
            return nullptr;
        }
        if (t->data[i] == x) out->data[next++] = static_cast<float>(i + 1);
    }
    return out;
}

zt_tensor* zt_tensor_perm(int n) {
    zt_tensor* out = zt_tensor_perm_new(n);
    // A null state makes the draws come from the shared generator, and with stoppable false the
    // shuffle runs to its end.
    if (out != nullptr) zt_tensor_perm_compute(out, nullptr, false);
    return out;
}

zt_tensor* zt_tensor_perm_new(int n) {
    if (n < 0) {
        zt_tensor_set_error("permutação de %d", n);
        return nullptr;
    }
    int shape[1] = {n};
    return zt_tensor_new(1, shape);
}

// A Fisher-Yates shuffle of 1 to n: going down from the last place, each j swaps with a random r
// in [0, j] and is then final. With n = 4, j = 3 and u = 0.6, r is the whole part of 2.4, so
// places 3 and 2 are exchanged. When stopped early, out holds a partly shuffled order.
bool zt_tensor_perm_compute(zt_tensor* out, zt_tensor_random_state* state, bool stoppable) {
    const int n = static_cast<int>(out->count);
    copy_pace pace{stoppable};
    for (int i = 0; i < n; i++) out->data[i] = static_cast<float>(i + 1);
    for (int j = n - 1; j >= 1; j--) {
        if (pace.stop(1)) return false;
        // One number is drawn per step, n - 1 in all, so the same state and n give the same
        // permutation.
        const float u = state != nullptr ? zt_tensor_rand_from(state) : zt_tensor_rand();
        int r = static_cast<int>(u * static_cast<float>(j + 1));
        // Keeps r a valid place at or below j whatever rounding the float product brings.
        if (r > j) r = j;
        float swap = out->data[j];
        out->data[j] = out->data[r];
        out->data[r] = swap;
    }
    return true;
}

}  // extern "C"
