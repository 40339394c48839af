// A whole training as a user builds it: a flag script that seeds, makes the
// XOR data, and repeats forward pass, zeroed gradients, backward pass and an
// optimiser step, run through the VM with and without the expression compiler.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai_ops_fixture.h"
#include "zt_scope.h"
#include "zt_tensor_param.h"

namespace {

class AiTraining : public ai_test::AiScripts {
  protected:
    void TearDown() override {
        zt_tensor_set_group("");
        AiScripts::TearDown();
    }

    int var(const char* name) { return make("Variables.Get", {name}); }

    // "set name to (reporter)" as the next statement.
    void set(const char* name, int reporter) {
        int statement = make("Variables.Set", {name});
        plug(statement, 1, reporter);
        then(statement);
    }

    // The number a global holds, NAN when it holds none.
    static double global_number(const char* name) {
        const zt_value* value = zt_scope_lookup(name);
        if (value == nullptr) return NAN;
        if (value->tag == ZT_TAG_INT) return static_cast<double>(value->as.i);
        if (value->tag == ZT_TAG_REAL) return value->as.d;
        return NAN;
    }

    // "set logits to (Linear(2) of tanh of Linear(8) of x); set perda to the
    // cross-entropy; zero the gradients; backward; step" repeated 300 times,
    // then r is the accuracy and "valor da perda" the last loss.
    int xor_training(int step) {
        then(r("Tensor.Seed", {"1"}));
        then(r("Tensor.Group", {"modelo"}));
        set("x", from("0, 0; 0, 1; 1, 0; 1, 1"));
        set("y", from("1, 2, 2, 1"));
        int loop = make("Control.Repeat", {"300"});
        int logits = r("AI.Linear", {r("AI.Tanh", {r("AI.Linear", {var("x"), "8"})}), "2"});
        int keep_logits = make("Variables.Set", {"logits"});
        plug(keep_logits, 1, logits);
        int keep_loss = make("Variables.Set", {"perda"});
        plug(keep_loss, 1, r("AI.CrossEntropy", {var("logits"), var("y")}));
        mouth(loop, 0,
              chain({keep_logits, keep_loss, r("Tensor.ZeroGrad", {"modelo"}), r("Tensor.Backward", {var("perda")}),
                     step}));
        then(loop);
        set("valor da perda", r("Tensor.Item", {var("perda"), "1"}));
        return r("AI.Accuracy", {var("logits"), var("y")});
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
