// Element-wise operations with broadcasting and their backward callbacks.
// Broadcast results are walked with an odometer over the output axes; both the
// forward and the backward pass use the same walk.
#include "zt_tensor_ops.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "zt_tensor_grad.h"
#include "zt_work.h"

namespace {

// Defined below.
void zt_tensor_binary_backward(zt_tensor* out);
void zt_tensor_pow_backward(zt_tensor* out);
void zt_tensor_scale_backward(zt_tensor* out);
void zt_tensor_unary_backward(zt_tensor* out);

// Room for one shape's text; zt_tensor_broadcast_plan keeps two such buffers on the stack for its
// error message.
constexpr size_t SHAPE_TEXT_SIZE = 64;
// Elements between two looks at the stop request (a millisecond or so).
constexpr size_t STOP_CHUNK = size_t{1} << 20;

// Calls visit(k, offset_a, offset_b) for every output element k in row-major
// order. The last axis is walked as one run with its two strides (the common
// ones, 0 and 1, as constants the compiler sees), the axes before it with an
// odometer. A stoppable walk asks for the stop request between chunks of
// elements: false, with the walk left unfinished, when the work must end.
template <bool Stoppable, typename Visit>
bool walk_odometer(const zt_tensor_broadcast& plan, Visit visit) {
    // Here every output element k reads element k of both inputs, so strides and odometer are
    // skipped. This path also serves two zero-dimensional tensors, which have no last axis to run
    // along.
    if (plan.same_shape) {
        for (size_t begin = 0; begin < plan.out_count; begin += STOP_CHUNK) {
            // Stoppable is a template constant, so the backward walks, built with false, never ask
            // and cannot leave a gradient half added.
            if (Stoppable && zt_work_cancelled()) return false;
            const size_t end = std::min(plan.out_count, begin + STOP_CHUNK);
            for (size_t k = begin; k < end; k++) visit(k, k, k);
        }
        return true;
    }
    // Past this line there is a last axis to index (out_ndim 0 would give last = -1) and run is at
    // least 1, so k moves forward on each turn of the loop below.
    if (plan.out_count == 0 || plan.out_ndim == 0) return true;
    const int last = plan.out_ndim - 1;
    const size_t run = static_cast<size_t>(plan.out_shape[last]);
    const size_t sa = plan.stride_a[last];
    const size_t sb = plan.stride_b[last];
    // step_a and step_b take their types from the call: an integral_constant fixes the step at
    // compile time, while a plain size_t is multiplied at run time. That gives a separate inner
    // loop for each stride pair.
    auto walk_run = [&](size_t k, size_t oa, size_t ob, auto step_a, auto step_b) {
        for (size_t j = 0; j < run; j++) visit(k + j, oa + j * step_a, ob + j * step_b);
    };
    using one = std::integral_constant<size_t, 1>;
    using none = std::integral_constant<size_t, 0>;
    int index[ZT_TENSOR_MAX_DIMS] = {};
    size_t oa = 0;
    size_t ob = 0;
    // Starting at the full chunk makes the first turn ask before any element is computed.
    size_t since_check = STOP_CHUNK;
    for (size_t k = 0; k < plan.out_count; k += run) {
        if (Stoppable && since_check >= STOP_CHUNK) {
            if (zt_work_cancelled()) return false;
            since_check = 0;
        }
        // Whole runs are counted, and a run is not split: with a last axis longer than STOP_CHUNK
        // the request is looked at once per run, so the wait grows with that axis.
        since_check += run;
        // Strides made by zt_tensor_broadcast_strides are 0 or 1 on the last axis, so the final
        // branch is left with the pair 0 and 0, as when shape {0} meets a zero-dimensional tensor
        // and each side reads its element 0.
        if (sa == 1 && sb == 1) walk_run(k, oa, ob, one{}, one{});
        else if (sa == 1 && sb == 0) walk_run(k, oa, ob, one{}, none{});
        else if (sa == 0 && sb == 1) walk_run(k, oa, ob, none{}, one{});
        else walk_run(k, oa, ob, sa, sb);
        // Steps the axes before the last, innermost first, and stops at the first that does not
        // wrap. For a of {2,1} and b of {3} the output is {2,3}, with stride_a {1,0} and stride_b
        // {0,1}: after the first run oa becomes 1 and ob stays 0, so the second run reads a[1]
        // against b[0..2] again.
        for (int axis = last - 1; axis >= 0; axis--) {
            oa += plan.stride_a[axis];
            ob += plan.stride_b[axis];
            if (++index[axis] < plan.out_shape[axis]) break;
            // The axis has now been stepped as many times as its size, so taking off stride times
            // size brings both offsets back to its start before the carry moves to the next axis
            // out.
            size_t wrap = static_cast<size_t>(plan.out_shape[axis]);
            oa -= plan.stride_a[axis] * wrap;
            ob -= plan.stride_b[axis] * wrap;
            index[axis] = 0;
        }
    }
    return true;
}

// The result can be dropped because a walk that does not ask for the stop request always runs to
// the end.
template <typename Visit>
void walk_broadcast(const zt_tensor_broadcast& plan, Visit visit) {
    walk_odometer<false>(plan, visit);
}

// On false the elements not yet visited were never written, so the caller must not use the output.
template <typename Visit>
bool walk_broadcast_stoppable(const zt_tensor_broadcast& plan, Visit visit) {
    return walk_odometer<true>(plan, visit);
}

// fn(begin, end) over [0, count) in chunks, asking for the stop request
// between them; false when the work must end.
template <typename Fn>
bool chunked(size_t count, Fn fn) {
    // A count of zero answers true without asking for the stop request. The last chunk is cut to
    // what remains.
    for (size_t begin = 0; begin < count; begin += STOP_CHUNK) {
        if (zt_work_cancelled()) return false;
        fn(begin, std::min(count, begin + STOP_CHUNK));
    }
    return true;
}

// Always answers false, so that a compute function can end in "done || stopped()" and set the
// error text just when the walk was cut short.
bool stopped() {
    zt_tensor_set_error("%s", "interrompido");
    return false;
}

// Hands back out whether or not a node was recorded. Callers look at node.backward before they
// store a kind or a factor in the node.
zt_tensor* record_one(zt_tensor* out, zt_tensor* parent, zt_tensor_backward_fn backward) {
    zt_tensor* parents[1] = {parent};
    zt_tensor_record_node(out, backward, parents, 1, nullptr, nullptr);
    return out;
}

// Null means there is nothing to accumulate for this parent, and the backward callbacks then skip
// its loop.
float* parent_grad(zt_tensor* p) { return p != nullptr && p->requires_grad ? zt_tensor_grad_buffer(p) : nullptr; }

// Aligns the axes of t with the trailing output axes; output axes that t lacks keep stride 0. For
// t of {3,1,4} and an output of {2,3,5,4}, shift is 1 and the strides become {0,4,0,1}: the
// repeated axes stand still while the others step through row-major data.
void zt_tensor_broadcast_strides(const zt_tensor* t, const zt_tensor_broadcast* plan, size_t* strides) {
    int shift = plan->out_ndim - t->ndim;
    for (int k = 0; k < plan->out_ndim; k++) strides[k] = 0;
    // An empty input met by a size-1 or missing axis widens to size 1: every
    // output element reads its one zero float, never past it.
    if (t->count == 0) return;
    size_t stride = 1;
    for (int axis = t->ndim - 1; axis >= 0; axis--) {
        int k = axis + shift;
        int size = t->shape[axis];
        // Stride 0 is given just where size 1 is stretched. An axis that is 1 on both sides keeps
        // the running stride, which does no harm because its index goes back to 0 after one step.
        strides[k] = (size == 1 && plan->out_shape[k] != 1) ? 0 : stride;
        stride *= static_cast<size_t>(size > 0 ? size : 0);
    }
}

}  // namespace

extern "C" {

// Matches axes from the last one backwards and takes the larger size where they differ and one is
// 1. Shapes {2,1} and {3} give {2,3} with out_count 6. On failure the plan is left partly filled
// and must not be used.
bool zt_tensor_broadcast_plan(const zt_tensor* a, const zt_tensor* b, zt_tensor_broadcast* plan) {
    *plan = {};
    int r = a->ndim > b->ndim ? a->ndim : b->ndim;
    plan->out_ndim = r;
    size_t count = 1;
    for (int k = 0; k < r; k++) {
        // ia and ib are the inputs' own axis numbers for output axis k; a negative one means that
        // the shorter shape has no such axis.
        int ia = k - (r - a->ndim);
        int ib = k - (r - b->ndim);
        int size = 0;
        if (ia >= 0 && ib >= 0) {
            int sa = a->shape[ia];
            int sb = b->shape[ib];
            // Size 0 against size 1 gives 1 here, as does the mirrored case below, while 0 against
            // 0 stays 0 and makes the whole result empty.
            if (sa == sb || sa == 1) {
                size = sa > sb ? sa : sb;
            } else if (sb == 1) {
                size = sa > 0 ? sa : 1;
            } else {
                char ta[SHAPE_TEXT_SIZE];
                char tb[SHAPE_TEXT_SIZE];
                zt_tensor_shape_text(a, ta, sizeof ta);
                zt_tensor_shape_text(b, tb, sizeof tb);
                // The axis in the message counts from 1 along the output shape, not along the
                // shorter input.
                zt_tensor_set_error("formas %s e %s não combinam (eixo %d)", ta, tb, k + 1);
                return false;
            }
        } else {
            int s = ia >= 0 ? a->shape[ia] : b->shape[ib];
            size = s > 0 ? s : 1;
        }
        plan->out_shape[k] = size;
        count *= static_cast<size_t>(size);
    }
    plan->out_count = count;
    zt_tensor_broadcast_strides(a, plan, plan->stride_a);
    zt_tensor_broadcast_strides(b, plan, plan->stride_b);
    // Equal counts are enough, not equal shapes: {1,3} and {3} both hold 3 elements, as does their
    // result, so all three can be read with one flat index. For {2,1} and {3} the counts 2 and 3
    // differ from 6 and the strides are needed.
    plan->same_shape = a->count == count && b->count == count;
    return true;
}

// The plan must come from these same a and b, and out must hold plan->out_count floats, since
// nothing is checked here.
bool zt_tensor_binary_compute(const zt_tensor* a, const zt_tensor* b, int kind, const zt_tensor_broadcast* plan,
                              zt_tensor* out) {
    const float* x = a->data;
    const float* y = b->data;
    float* o = out->data;
    // One walk per operation, so that each inner loop is a plain vector loop.
    auto walk = [&](auto op) {
        return walk_broadcast_stoppable(*plan, [&](size_t k, size_t ia, size_t ib) { o[k] = op(x[ia], y[ib]); });
    };
    bool done;
    switch (kind) {
        case ZT_TENSOR_ADD: done = walk([](float p, float q) { return p + q; }); break;
        case ZT_TENSOR_SUB: done = walk([](float p, float q) { return p - q; }); break;
        case ZT_TENSOR_MUL: done = walk([](float p, float q) { return p * q; }); break;
        // Any kind other than the three above divides; a zero divisor gives the infinity or NaN of
        // floating-point division.
        default: done = walk([](float p, float q) { return p / q; }); break;
    }
    return done || stopped();
}

// The kind goes into the node because the backward callback has nothing else to tell the four
// operations apart.
void zt_tensor_binary_record(zt_tensor* out, zt_tensor* a, zt_tensor* b, int kind) {
    zt_tensor* parents[2] = {a, b};
    if (zt_tensor_record_node(out, zt_tensor_binary_backward, parents, 2, nullptr, nullptr)) {
        out->node.saved[0] = kind;
    }
}

zt_tensor* zt_tensor_binary(zt_tensor* a, zt_tensor* b, int kind) {
    zt_tensor_broadcast plan;
    if (!zt_tensor_broadcast_plan(a, b, &plan)) return nullptr;
    zt_tensor* out = zt_tensor_new_unfilled(plan.out_ndim, plan.out_shape);
    if (out == nullptr) return nullptr;
    // The node is recorded after the values are complete, so an interrupted output is released
    // without having entered the graph.
    if (!zt_tensor_binary_compute(a, b, kind, &plan, out)) {
        zt_tensor_release(out);
        return nullptr;
    }
    zt_tensor_binary_record(out, a, b, kind);
    return out;
}

zt_tensor* zt_tensor_add(zt_tensor* a, zt_tensor* b) { return zt_tensor_binary(a, b, ZT_TENSOR_ADD); }
zt_tensor* zt_tensor_sub(zt_tensor* a, zt_tensor* b) { return zt_tensor_binary(a, b, ZT_TENSOR_SUB); }
zt_tensor* zt_tensor_mul(zt_tensor* a, zt_tensor* b) { return zt_tensor_binary(a, b, ZT_TENSOR_MUL); }
zt_tensor* zt_tensor_div(zt_tensor* a, zt_tensor* b) { return zt_tensor_binary(a, b, ZT_TENSOR_DIV); }

}  // extern "C"

namespace {

// Builds the plan again from the parents' shapes and reads their current data, so both must still
// be as they were in the forward pass for the gradient to match.
void zt_tensor_binary_backward(zt_tensor* out) {
    zt_tensor* a = out->node.parents[0];
    zt_tensor* b = out->node.parents[1];
    zt_tensor_broadcast plan;
    if (a == nullptr || b == nullptr || !zt_tensor_broadcast_plan(a, b, &plan)) return;
    float* ga = parent_grad(a);
    float* gb = parent_grad(b);
    const float* x = a->data;
    const float* y = b->data;
    const float* g = out->grad;
    // One walk per operation and input, so that each inner loop is a plain
    // loop the compiler can widen; each gradient element still gains its
    // contributions in the output's order.
    auto into_a = [&](auto term) {
        // Adding through the broadcast offsets sums the gradient over repeated reads: when a of
        // {2,1} was stretched to {2,3}, each element of a gains three terms. If a and b are the
        // same tensor, both walks add to it: x * x at 3 with g = 1 gains 3 + 3 = 6.
        if (ga) walk_broadcast(plan, [&](size_t k, size_t ia, size_t ib) { ga[ia] += term(g[k], x[ia], y[ib]); });
    };
    auto into_b = [&](auto term) {
        if (gb) walk_broadcast(plan, [&](size_t k, size_t ia, size_t ib) { gb[ib] += term(g[k], x[ia], y[ib]); });
    };
    switch (out->node.saved[0]) {
        case ZT_TENSOR_ADD:
            into_a([](float gk, float, float) { return gk; });
            into_b([](float gk, float, float) { return gk; });
            break;
        case ZT_TENSOR_SUB:
            into_a([](float gk, float, float) { return gk; });
            into_b([](float gk, float, float) { return -gk; });
            break;
        case ZT_TENSOR_MUL:
            into_a([](float gk, float, float q) { return gk * q; });
            into_b([](float gk, float p, float) { return gk * p; });
            break;
        // The quotient rule: for p = 6, q = 3 and g = 1, a gains 1/3 and b gains -6/9.
        default:
            into_a([](float gk, float, float q) { return gk / q; });
            into_b([](float gk, float p, float q) { return -(gk * p) / (q * q); });
            break;
    }
}

}  // namespace

extern "C" {

zt_tensor* zt_tensor_scale(zt_tensor* t, float s) {
    zt_tensor* out = zt_tensor_new_unfilled(t->ndim, t->shape);
    if (out == nullptr) return nullptr;
    // A work that is to stop (its result unused) leaves the rest.
    if (!chunked(t->count, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; i++) out->data[i] = s * t->data[i];
        })) {
        zt_tensor_release(out);
        stopped();
        return nullptr;
    }
    // The factor is saved for the backward pass, and just when a node exists to hold it.
    if (record_one(out, t, zt_tensor_scale_backward)->node.backward != nullptr) zt_tensor_save_float(out, s);
    return out;
}

}  // extern "C"

namespace {

void zt_tensor_scale_backward(zt_tensor* out) {
    zt_tensor* t = out->node.parents[0];
    float* gt = parent_grad(t);
    if (gt == nullptr) return;
    float s = zt_tensor_saved_float(out);
    for (size_t i = 0; i < t->count; i++) gt[i] += s * out->grad[i];
}

}  // namespace

extern "C" {

// Exp is computed in double and rounded once to float, while the others use the float functions.
// Log of 0 gives minus infinity, and log or square root of a negative number gives NaN; neither
// counts as a failure. Any kind not listed takes the absolute value.
bool zt_tensor_unary_compute(const zt_tensor* t, int kind, zt_tensor* out) {
    const float* x = t->data;
    float* y = out->data;
    const bool done = chunked(t->count, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; i++) {
            switch (kind) {
                case ZT_TENSOR_EXP: y[i] = static_cast<float>(std::exp(static_cast<double>(x[i]))); break;
                case ZT_TENSOR_LOG: y[i] = std::log(x[i]); break;
                case ZT_TENSOR_SQRT: y[i] = std::sqrt(x[i]); break;
                default: y[i] = std::fabs(x[i]); break;
            }
        }
    });
    return done || stopped();
}

void zt_tensor_unary_record(zt_tensor* out, zt_tensor* t, int kind) {
    if (record_one(out, t, zt_tensor_unary_backward)->node.backward != nullptr) out->node.saved[0] = kind;
}

zt_tensor* zt_tensor_unary(zt_tensor* t, int kind) {
    zt_tensor* out = zt_tensor_new_unfilled(t->ndim, t->shape);
    if (out == nullptr) return nullptr;
    if (!zt_tensor_unary_compute(t, kind, out)) {
        zt_tensor_release(out);
        return nullptr;
    }
    zt_tensor_unary_record(out, t, kind);
    return out;
}

}  // extern "C"

namespace {

// Exp and square root take their derivative from the saved output, log and absolute value from the
// input, so both arrays must keep their forward values until this has run.
void zt_tensor_unary_backward(zt_tensor* out) {
    zt_tensor* t = out->node.parents[0];
    float* gt = parent_grad(t);
    if (gt == nullptr) return;
    const float* x = t->data;
    const float* y = out->data;
    const float* g = out->grad;
    int kind = out->node.saved[0];
    for (size_t i = 0; i < t->count; i++) {
        switch (kind) {
            case ZT_TENSOR_EXP: gt[i] += g[i] * y[i]; break;
            case ZT_TENSOR_LOG: gt[i] += g[i] * (1.0f / x[i]); break;
            // The slope 0.5 / y has no finite value at y = 0, so such an element gains 0 instead.
            // For x = 4, y is 2 and the gain is g * 0.25.
            case ZT_TENSOR_SQRT: gt[i] += y[i] > 0.0f ? g[i] * (0.5f / y[i]) : 0.0f; break;
            default: {
                // The absolute value has no slope at 0, so 0 is used there; a NaN input fails both
                // comparisons and gets 0 too.
                float sign = x[i] > 0.0f ? 1.0f : (x[i] < 0.0f ? -1.0f : 0.0f);
                gt[i] += g[i] * sign;
                break;
            }
        }
    }
}

}  // namespace

extern "C" {

// The power is taken in double and then rounded to float; a negative base with a fractional
// exponent gives NaN.
bool zt_tensor_pow_compute(const zt_tensor* t, float p, zt_tensor* out) {
    const bool done = chunked(t->count, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; i++) {
            out->data[i] = static_cast<float>(std::pow(static_cast<double>(t->data[i]), static_cast<double>(p)));
        }
    });
    return done || stopped();
}

void zt_tensor_pow_record(zt_tensor* out, zt_tensor* t, float p) {
    if (record_one(out, t, zt_tensor_pow_backward)->node.backward != nullptr) zt_tensor_save_float(out, p);
}

zt_tensor* zt_tensor_pow(zt_tensor* t, float p) {
    zt_tensor* out = zt_tensor_new_unfilled(t->ndim, t->shape);
    if (out == nullptr) return nullptr;
    if (!zt_tensor_pow_compute(t, p, out)) {
        zt_tensor_release(out);
        return nullptr;
    }
    zt_tensor_pow_record(out, t, p);
    return out;
}

}  // extern "C"

namespace {

// Adds p * g * x^(p-1): for p = 3, x = 2 and g = 1, q is 2, the power is 4 and the gain is 12. The
// exponent comes from the node, the base from the parent's data, which must be unchanged since the
// forward pass.
void zt_tensor_pow_backward(zt_tensor* out) {
    zt_tensor* t = out->node.parents[0];
    float* gt = parent_grad(t);
    if (gt == nullptr) return;
    float p = zt_tensor_saved_float(out);
    float q = p - 1.0f;
    for (size_t i = 0; i < t->count; i++) {
        double power = std::pow(static_cast<double>(t->data[i]), static_cast<double>(q));
        gt[i] += p * out->grad[i] * static_cast<float>(power);
    }
}

}  // namespace
