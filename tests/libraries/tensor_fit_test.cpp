// Training with the tensor and AI blocks as a user builds it: a flag script
// fits y = 3x + 2 with one linear layer, the squared error, gradients and SGD
// steps; and the weights it trained are where the next run starts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tensor_script_fixture.h"
#include "zt_ai.h"
#include "zt_tensor_grad.h"
#include "zt_tensor_param.h"

namespace {

class TensorFit : public tensor_script::TensorScripts {
  protected:
    void register_libraries() override {
        TensorScripts::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_ai_descriptor()), nullptr);
    }

    void TearDown() override {
        TensorScripts::TearDown();
        zt_tensor_set_grad_enabled(true);
        zt_ai_set_training(true);
    }

    // seed 1; group "modelo"; x and y of five points on y = 3x + 2; then
    // `steps` times: loss = mse(linear(x, 1), y), zero the gradients, backward,
    // one SGD step; r = the last loss. Answers r's reporter.
    int fit_script(const char* steps) {
        then(r("Tensor.Seed", {"1"}));
        then(r("Tensor.Group", {"modelo"}));
        set("x", from("0; 0.25; 0.5; 0.75; 1"));
        set("y", from("2; 2.75; 3.5; 4.25; 5"));
        int loop = r("Control.Repeat", {steps});
        int keep_loss = r("Variables.Set", {"perda"});
        plug(keep_loss, 1, r("AI.MSE", {r("AI.Linear", {var("x"), "1"}), var("y")}));
        mouth(loop, 0,
              chain({keep_loss, r("Tensor.ZeroGrad", {"modelo"}), r("Tensor.Backward", {var("perda")}),
                     r("AI.SGD", {"modelo", "0.1", "0.9"})}));
        then(loop);
        return r("Tensor.Item", {var("perda"), "1"});
    }

    // The layer's weight and bias: the first two parameters.
    static void expect_fit(double tolerance) {
        ASSERT_EQ(zt_tensor_param_count(), 2);
        const zt_tensor* w = zt_tensor_param_at(0);
        const zt_tensor* b = zt_tensor_param_at(1);
        ASSERT_EQ(w->count, 1u);
        ASSERT_EQ(b->count, 1u);
        EXPECT_NEAR(w->data[0], 3.0, tolerance);
        EXPECT_NEAR(b->data[0], 2.0, tolerance);
    }
};

TEST_F(TensorFit, OneLinearLayerFitsALine) {
    check({"y = 3x + 2", [this] { return fit_script("300"); }, nullptr});
    // The last run (without the expression compiler) left its weights behind.
    expect_fit(1e-2);
    const zt_value* loss = zt_scope_lookup("r");
    ASSERT_NE(loss, nullptr);
    ASSERT_EQ(loss->tag, ZT_TAG_REAL);
    EXPECT_LT(loss->as.d, 1e-4);
}

TEST_F(TensorFit, TheNextRunGoesOnFromTheTrainedWeights) {
    // Each run takes 60 steps: too few alone, enough in five runs together.
    std::string console = run_setting_r(fit_script("60"));
    EXPECT_EQ(console, "");
    const zt_tensor* w = zt_tensor_param_at(0);
    ASSERT_NE(w, nullptr);
    const double first_error = std::fabs(w->data[0] - 3.0);
    EXPECT_GT(first_error, 1e-2);
    for (int run = 2; run <= 5; run++) {
        SCOPED_TRACE(run);
        zt_vm_green_flag(editor);
        run_out();
        EXPECT_EQ(std::string(editor->console), "");
        EXPECT_EQ(zt_tensor_param_at(0), w) << "the same weight tensor in every run";
    }
    expect_fit(1e-2);
}

}  // namespace
