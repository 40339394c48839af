// A central finite-difference check of the gradients that a backward pass
// computes for an operation: loss = sum(out * w) with fixed random weights w.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tensor_test_support.h"
#include "zt_tensor_grad.h"
#include "zt_tensor_ops.h"
#include "zt_tensor_shape.h"

namespace tensor_test {

using operation = std::function<zt_tensor*(const std::vector<zt_tensor*>&)>;

// Compares each gradient from a backward pass with a slope measured by nudging one input element
// up and down. The inputs are filled from their specs, the output is reduced to a weighted sum,
// and one backward pass gives the analytic side. The operation is then run twice per element on
// the same input tensors, so it must read their current data and give the same result for the same
// numbers.
struct input_spec {
    std::vector<int> shape;
    float lo = -1.0f;
    float hi = 1.0f;
    bool distinct = false;  // values well apart, for maxima
};

// Sums in double because two nearly equal totals are subtracted and divided by 0.02, which would
// magnify rounding in the sum.
inline double weighted_loss(const zt_tensor* out, const std::vector<float>& weights) {
    double total = 0.0;
    for (size_t i = 0; i < out->count; i++) total += static_cast<double>(out->data[i]) * weights[i];
    return total;
}

// Checks every input element's gradient; h about 1e-2, relative tolerance about 2e-2.
inline void check_gradient(const char* name, const std::vector<input_spec>& specs, const operation& op,
                           unsigned seed = 1) {
    SCOPED_TRACE(name);
    std::mt19937 random(seed);
    std::vector<tensor_ptr> inputs;
    std::vector<zt_tensor*> raw;
    for (const input_spec& spec : specs) {
        tensor_ptr t = param(spec.shape);
        ASSERT_NE(t, nullptr);
        std::uniform_real_distribution<float> uniform(spec.lo, spec.hi);
        for (size_t i = 0; i < t->count; i++) {
            // With 5 elements the multipliers are 0, 4, 3, 2, 1, so values lie at least 0.25 apart
            // and a nudge of 0.01 cannot change which is largest. They stay distinct unless the
            // count is a multiple of 7919; hi is not used here.
            t->data[i] = spec.distinct ? spec.lo + 0.25f * static_cast<float>((i * 7919) % t->count) : uniform(random);
        }
        raw.push_back(t.get());
        inputs.push_back(std::move(t));
    }
    tensor_ptr out(op(raw));
    ASSERT_NE(out, nullptr) << zt_tensor_last_error();
    ASSERT_EQ(out->requires_grad, 1);
    std::uniform_real_distribution<float> weight(-1.0f, 1.0f);
    std::vector<int> shape = shape_of(out.get());
    tensor_ptr w = make(shape);
    std::vector<float> weights(out->count > 0 ? out->count : 1);
    for (size_t i = 0; i < out->count; i++) w->data[i] = weights[i] = weight(random);
    tensor_ptr product(zt_tensor_mul(out.get(), w.get()));
    tensor_ptr loss(zt_tensor_sum(product.get(), -1, false));
    ASSERT_NE(loss, nullptr);
    ASSERT_TRUE(zt_tensor_backward(loss.get())) << zt_tensor_last_error();
    constexpr float H = 1e-2f;
    for (size_t n = 0; n < raw.size(); n++) {
        zt_tensor* x = raw[n];
        // Copied before the data is nudged, so later runs of the operation cannot alter it.
        std::vector<float> analytic = grad_of(x);
        ASSERT_EQ(analytic.size(), x->count);
        for (size_t i = 0; i < x->count; i++) {
            float keep = x->data[i];
            x->data[i] = keep + H;
            tensor_ptr up(op(raw));
            x->data[i] = keep - H;
            tensor_ptr down(op(raw));
            // Puts back the saved value, since adding and subtracting H could leave a rounding
            // error for the next element.
            x->data[i] = keep;
            ASSERT_TRUE(up && down);
            double numeric = (weighted_loss(up.get(), weights) - weighted_loss(down.get(), weights)) / (2.0 * H);
            // Relative above a slope of 1 and absolute below it: a slope of 5 allows 0.1, a slope
            // of 0.3 allows 0.02.
            double tolerance = 2e-2 * std::max(1.0, std::fabs(numeric));
            EXPECT_NEAR(analytic[i], numeric, tolerance) << "input " << n << " element " << i;
        }
    }
}

}  // namespace tensor_test
