// A whole training as a user builds it: a flag script that seeds, makes the
// XOR data, and repeats forward pass, zeroed gradients, backward pass and an
// optimiser step, run through the VM with and without the expression compiler.
#include <gtest/gtest.h>

#include "ai_ops_fixture.h"

namespace {

class AiTraining : public ai_test::AiTrainingScripts {
  protected:
    // Seed 1, group "modelo", the XOR data, then Linear(2) of tanh of
    // Linear(8) of x trained 300 times with the step; r is the accuracy.
    int xor_training(int step) {
        then(r("Tensor.Seed", {"1"}));
        then(r("Tensor.Group", {"modelo"}));
        set("x", from("0, 0; 0, 1; 1, 0; 1, 1"));
        set("y", from("1, 2, 2, 1"));
        int logits = r("AI.Linear", {r("AI.Tanh", {r("AI.Linear", {var("x"), "8"})}), "2"});
        return classifier_training("300", logits, "modelo", step);
    }
};

// Linear(8), tanh, Linear(2), cross-entropy and Adam 0.05, seed 1: the loss
// falls below 0.05 and every row is right within 300 steps.
TEST_F(AiTraining, XorLearnsWithAdamWithin300Steps) {
    check({"xor with adam", [this] { return xor_training(r("AI.Adam", {"modelo", "0.05", "0.9", "0.999"})); },
           "real 1"});
    // The last run (without the expression compiler) left its loss behind.
    EXPECT_LT(global_number("valor da perda"), 0.05);
    EXPECT_EQ(zt_tensor_param_count(), 4) << "two weights and two biases, made once";
}

// The same network with SGD and momentum, whose velocity lives in the weights.
TEST_F(AiTraining, XorLearnsWithSgdAndMomentum) {
    check({"xor with sgd", [this] { return xor_training(r("AI.SGD", {"modelo", "0.1", "0.9"})); }, "real 1"});
    EXPECT_LT(global_number("valor da perda"), 0.05);
}

}  // namespace
