// Helpers of the AI layer tests: a stand-in owner block for layers that keep
// their weights in the parameter registry, and a finite-difference check of
// the gradients a backward pass leaves in any tensors the layer reads (inputs
// or its registry parameters), the layer being a closure over them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "tensor_test_support.h"
#include "zt_block.h"
#include "zt_tensor_grad.h"
#include "zt_tensor_ops.h"
#include "zt_tensor_param.h"
#include "zt_tensor_shape.h"

namespace ai_test {

// A block record that only serves as a parameter owner (identified by its
// address); its parameters are dropped when it goes.
struct param_owner {
    zt_block block{};
    zt_block* get() { return &block; }
    ~param_owner() { zt_tensor_drop_params(&block); }
};

inline void fill_uniform(zt_tensor* t, float lo, float hi, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(lo, hi);
    for (size_t i = 0; i < t->count; i++) t->data[i] = uniform(random);
}

// loss = sum(op() * w) for fixed random w; every element of every checked
// tensor gets its analytic gradient compared with a central difference
// (h 1e-2, relative tolerance 2e-2). Checked tensors must require gradients
// and start with no gradient buffer or a zero one.
inline void check_captured_gradient(const char* name, const std::vector<zt_tensor*>& checked,
                                    const std::function<zt_tensor*()>& op, unsigned seed = 3) {
    SCOPED_TRACE(name);
    for (zt_tensor* t : checked) {
        ASSERT_TRUE(t->requires_grad);
        if (t->grad != nullptr) std::fill(t->grad, t->grad + t->count, 0.0f);
    }
    tensor_test::tensor_ptr out(op());
    ASSERT_NE(out, nullptr) << zt_tensor_last_error();
    ASSERT_EQ(out->requires_grad, 1);
    tensor_test::tensor_ptr w = tensor_test::make(tensor_test::shape_of(out.get()));
    fill_uniform(w.get(), -1.0f, 1.0f, seed);
    auto weighted = [&](const zt_tensor* o) {
        double total = 0.0;
        for (size_t i = 0; i < o->count; i++) total += static_cast<double>(o->data[i]) * w->data[i];
        return total;
    };
    tensor_test::tensor_ptr product(zt_tensor_mul(out.get(), w.get()));
    tensor_test::tensor_ptr loss(zt_tensor_sum(product.get(), -1, false));
    ASSERT_NE(loss, nullptr);
    ASSERT_TRUE(zt_tensor_backward(loss.get())) << zt_tensor_last_error();
    constexpr float H = 1e-2f;
    for (size_t n = 0; n < checked.size(); n++) {
        zt_tensor* x = checked[n];
        std::vector<float> analytic = tensor_test::grad_of(x);
        ASSERT_EQ(analytic.size(), x->count) << "tensor " << n << " got no gradient";
        for (size_t i = 0; i < x->count; i++) {
            float keep = x->data[i];
            x->data[i] = keep + H;
            tensor_test::tensor_ptr up(op());
            x->data[i] = keep - H;
            tensor_test::tensor_ptr down(op());
            x->data[i] = keep;
            ASSERT_TRUE(up && down) << zt_tensor_last_error();
            double numeric = (weighted(up.get()) - weighted(down.get())) / (2.0 * H);
            EXPECT_NEAR(analytic[i], numeric, 2e-2 * std::max(1.0, std::fabs(numeric)))
                << "tensor " << n << " element " << i;
        }
    }
}

}  // namespace ai_test
