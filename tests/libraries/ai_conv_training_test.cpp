// A small convolutional network trained as a user builds it: a flag script
// that seeds, makes 6×6 images of horizontal and vertical bars, and repeats
// convolution, ReLU, max pooling, a linear layer, cross-entropy, zeroed
// gradients, a backward pass and an Adam step, run through the VM with and
// without the expression compiler.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai_ops_fixture.h"
#include "zt_scope.h"
#include "zt_tensor_param.h"

namespace {

using libscript::script_row;

constexpr int SIDE = 6;

// Rows of a matrix text, one image of SIDE × SIDE pixels per row: a bar of ones
// along row `line` (horizontal) or column `line` (vertical).
std::string bar_images(std::initializer_list<int> horizontal, std::initializer_list<int> vertical) {
    std::string text;
    auto add = [&](int line, bool across) {
        if (!text.empty()) text += "; ";
        for (int i = 0; i < SIDE * SIDE; i++) {
            bool on = across ? i / SIDE == line : i % SIDE == line;
            text += i ? (on ? " 1" : " 0") : (on ? "1" : "0");
        }
    };
    for (int line : horizontal) add(line, true);
    for (int line : vertical) add(line, false);
    return text;
}

class AiConvTraining : public ai_test::AiScripts {
  protected:
    void TearDown() override {
        zt_tensor_set_group("");
        AiScripts::TearDown();
    }

    int var(const char* name) { return make("Variables.Get", {name}); }

    void set(const char* name, int reporter) {
        int statement = make("Variables.Set", {name});
        plug(statement, 1, reporter);
        then(statement);
    }

    static double global_number(const char* name) {
        const zt_value* value = zt_scope_lookup(name);
        if (value == nullptr) return NAN;
        if (value->tag == ZT_TAG_INT) return static_cast<double>(value->as.i);
        if (value->tag == ZT_TAG_REAL) return value->as.d;
        return NAN;
    }
};

// Conv(4 filters, 3×3), ReLU, MaxPool 2, Linear(2), cross-entropy and Adam 0.05
// with seed 1: within 40 steps every image is classified right and the loss is
// below 0.01.
TEST_F(AiConvTraining, BarImagesAreLearned) {
    const std::string images = bar_images({1, 2, 4}, {0, 3, 5});
    check({"bars",
           [&] {
               then(r("Tensor.Seed", {"1"}));
               then(r("Tensor.Group", {"barras"}));
               set("x", r("Tensor.Reshape", {from(images.c_str()), "6,1,6,6"}));
               set("y", from("1 1 1 2 2 2"));
               int loop = make("Control.Repeat", {"40"});
               int features = r("AI.MaxPool", {r("AI.ReLU", {r("AI.Conv", {var("x"), "4", "3", "1", "1"})}), "2"});
               int logits = r("AI.Linear", {r("Tensor.Flatten", {features}), "2"});
               int keep_logits = make("Variables.Set", {"logits"});
               plug(keep_logits, 1, logits);
               int keep_loss = make("Variables.Set", {"perda"});
               plug(keep_loss, 1, r("AI.CrossEntropy", {var("logits"), var("y")}));
               mouth(loop, 0,
                     chain({keep_logits, keep_loss, r("Tensor.ZeroGrad", {"barras"}),
                            r("Tensor.Backward", {var("perda")}), r("AI.Adam", {"barras", "0.05", "0.9", "0.999"})}));
               then(loop);
               set("valor da perda", r("Tensor.Item", {var("perda"), "1"}));
               return r("AI.Accuracy", {var("logits"), var("y")});
           },
           "real 1"});
    EXPECT_LT(global_number("valor da perda"), 0.01) << global_number("valor da perda");
    EXPECT_EQ(zt_tensor_param_count(), 4) << "the convolution's and the linear layer's weights and biases";
}

}  // namespace
