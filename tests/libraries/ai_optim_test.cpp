// The optimisers: Adam's and SGD's steps on known gradients, the selection of
// parameters by group and gradient, and a parameter handed from one optimiser
// to the other.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ai_ops_fixture.h"
#include "zt_tensor_param.h"

namespace {

class AiOptim : public ai_test::AiOps {
  protected:
    void TearDown() override {
        zt_tensor_set_group("");
        AiOps::TearDown();
    }

    // A one-element parameter in the group, holding value, whose gradient is
    // grad (no gradient buffer when grad is NAN).
    zt_tensor* weight(const char* group, float value, float grad) {
        zt_tensor_set_group(group);
        const int one = 1;
        zt_tensor* p = zt_tensor_param(nullptr, next_key_++, 1, &one, 1, value);
        EXPECT_NE(p, nullptr);
        if (p != nullptr && !std::isnan(grad)) zt_tensor_grad_buffer(p)[0] = grad;
        return p;
    }

    std::string adam(const char* group, double rate, double beta1 = 0.9, double beta2 = 0.999) {
        return evaluate(block("AI.Adam", {zt_value_text(group), zt_value_real(rate), zt_value_real(beta1),
                                          zt_value_real(beta2)}));
    }

    std::string sgd(const char* group, double rate, double momentum) {
        return evaluate(block("AI.SGD", {zt_value_text(group), zt_value_real(rate), zt_value_real(momentum)}));
    }

    int next_key_ = 0;
};

TEST_F(AiOptim, AdamMovesByTheRateAgainstTheGradient) {
    zt_tensor* w = weight("modelo", 1.0f, 0.5f);
    ASSERT_EQ(adam("modelo", 0.001), "");
    EXPECT_FLOAT_EQ(w->data[0], 0.999f);
    // The gradient is not cleared: the second step reuses it.
    ASSERT_EQ(adam("modelo", 0.001), "");
    EXPECT_NEAR(w->data[0], 0.998f, 1e-6f);
    EXPECT_EQ(w->grad[0], 0.5f);
    ASSERT_EQ(w->opt_state_free, zt_ai_free_adam_state);
}

TEST_F(AiOptim, SgdStepsWithAndWithoutMomentum) {
    zt_tensor* plain = weight("modelo", 1.0f, 2.0f);
    ASSERT_EQ(sgd("modelo", 0.1, 0.0), "");
    EXPECT_FLOAT_EQ(plain->data[0], 0.8f);
    EXPECT_EQ(plain->opt_state, nullptr) << "no momentum, no velocity";

    plain->data[0] = 1.0f;
    ASSERT_EQ(sgd("modelo", 0.1, 0.9), "");
    EXPECT_FLOAT_EQ(plain->data[0], 0.8f);
    ASSERT_EQ(sgd("modelo", 0.1, 0.9), "");
    EXPECT_NEAR(plain->data[0], 0.8f - 0.38f, 1e-6f) << "the second step moves by 0.1 x 3.8";
    // The velocity stays in use with momentum 0: it then equals the gradient.
    ASSERT_EQ(sgd("modelo", 0.1, 0.0), "");
    EXPECT_NEAR(plain->data[0], 0.42f - 0.2f, 1e-6f);
    EXPECT_EQ(static_cast<float*>(plain->opt_state)[0], 2.0f);
}

TEST_F(AiOptim, StepsSelectParametersByGroupAndGradient) {
    struct row {
        const char* name;
        const char* group;
        std::vector<bool> moved;  // for the weights in groups "", "modelo", "outro", "modelo" without gradient
    };
    const row rows[] = {
        {"the model group", "modelo", {false, true, false, false}},
        {"another group", "outro", {false, false, true, false}},
        {"an empty group takes every group", "", {true, true, true, false}},
        {"names compare exactly", "Modelo", {false, false, false, false}},
    };
    for (bool use_adam : {true, false}) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(use_adam ? "adam: " : "sgd: ") + r.name);
            zt_tensor* weights[] = {weight("", 1, 1), weight("modelo", 1, 1), weight("outro", 1, 1),
                                    weight("modelo", 1, NAN)};
            // Earlier rows' weights are still registered; only this row's are checked.
            for (zt_tensor* w : weights) w->data[0] = 1.0f;
            const std::string message = use_adam ? adam(r.group, 0.1) : sgd(r.group, 0.1, 0.5);
            const bool any = r.moved[0] || r.moved[1] || r.moved[2];
            if (use_adam && !any) {
                EXPECT_EQ(message, "Adam: nenhum parâmetro com gradiente no grupo 'Modelo' (faltou calcular os gradientes?)");
            } else {
                EXPECT_EQ(message, "");
            }
            for (int i = 0; i < 4; i++) {
                EXPECT_EQ(weights[i]->data[0] != 1.0f, r.moved[i]) << "weight " << i;
            }
            EXPECT_EQ(weights[3]->opt_state, nullptr) << "a weight without a gradient gets no state";
            EXPECT_EQ(weights[3]->grad, nullptr) << "the gradient buffer is not created";
        }
    }
}

TEST_F(AiOptim, AdamWithoutGradientsSaysSo) {
    weight("modelo", 1, NAN);
    EXPECT_EQ(adam("modelo", 0.001),
              "Adam: nenhum parâmetro com gradiente no grupo 'modelo' (faltou calcular os gradientes?)");
    EXPECT_EQ(sgd("modelo", 0.01, 0.9), "") << "SGD reports nothing";
    EXPECT_EQ(adam("sem", 0.001),
              "Adam: nenhum parâmetro com gradiente no grupo 'sem' (faltou calcular os gradientes?)");
}

// A parameter stepped by one optimiser and then by the other: the state of the
// first is replaced by a fresh one of the second, never read with its layout.
TEST_F(AiOptim, SwitchingOptimisersReplacesTheState) {
    zt_tensor* w = weight("modelo", 1.0f, 2.0f);
    ASSERT_EQ(sgd("modelo", 0.1, 0.9), "");
    ASSERT_EQ(w->opt_state_free, zt_ai_free_sgd_state);
    EXPECT_FLOAT_EQ(w->data[0], 0.8f);

    ASSERT_EQ(adam("modelo", 0.001), "");
    ASSERT_EQ(w->opt_state_free, zt_ai_free_adam_state);
    EXPECT_FLOAT_EQ(w->data[0], 0.799f) << "a first Adam step, bias-corrected from step 1";

    // SGD without momentum needs no velocity and leaves Adam's memory alone.
    ASSERT_EQ(sgd("modelo", 0.1, 0.0), "");
    EXPECT_FLOAT_EQ(w->data[0], 0.599f);
    ASSERT_EQ(w->opt_state_free, zt_ai_free_adam_state);
    ASSERT_EQ(adam("modelo", 0.001), "");
    EXPECT_NEAR(w->data[0], 0.598f, 1e-6f) << "Adam's second step";

    // With momentum SGD starts a fresh velocity.
    ASSERT_EQ(sgd("modelo", 0.1, 0.9), "");
    ASSERT_EQ(w->opt_state_free, zt_ai_free_sgd_state);
    EXPECT_NEAR(w->data[0], 0.398f, 1e-6f);
    EXPECT_EQ(static_cast<float*>(w->opt_state)[0], 2.0f);
}

TEST_F(AiOptim, LargerParametersUpdateEveryElement) {
    zt_tensor_set_group("modelo");
    const int shape[2] = {3, 4};
    zt_tensor* w = zt_tensor_param(nullptr, 99, 2, shape, 1, 1.0f);
    ASSERT_NE(w, nullptr);
    float* g = zt_tensor_grad_buffer(w);
    for (int i = 0; i < 12; i++) g[i] = (i % 2 == 0 ? 1.0f : -1.0f) * static_cast<float>(i + 1);
    ASSERT_EQ(adam("modelo", 0.01), "");
    for (int i = 0; i < 12; i++) {
        EXPECT_FLOAT_EQ(w->data[i], i % 2 == 0 ? 0.99f : 1.01f) << i;
    }
}

}  // namespace
