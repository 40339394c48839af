// A small convolutional network trained as a user builds it: a flag script
// that seeds, makes 6×6 images of horizontal and vertical bars, and repeats
// convolution, ReLU, max pooling, a linear layer, cross-entropy, zeroed
// gradients, a backward pass and an Adam step, run through the VM with and
// without the expression compiler.
#include <gtest/gtest.h>

#include <string>

#include "ai_ops_fixture.h"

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

class AiConvTraining : public ai_test::AiTrainingScripts {};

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
               int features = r("AI.MaxPool", {r("AI.ReLU", {r("AI.Conv", {var("x"), "4", "3", "1", "1"})}), "2"});
               int logits = r("AI.Linear", {r("Tensor.Flatten", {features}), "2"});
               return classifier_training("40", logits, "barras", r("AI.Adam", {"barras", "0.05", "0.9", "0.999"}));
           },
           "real 1"});
    EXPECT_LT(global_number("valor da perda"), 0.01) << global_number("valor da perda");
    EXPECT_EQ(zt_tensor_param_count(), 4) << "the convolution's and the linear layer's weights and biases";
}

}  // namespace
