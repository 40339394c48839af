// Dense and sequence layers: shapes, parameters, messages, gradients by finite
// differences, the linear layer against numpy, and the blocks in flag scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai_layer_check.h"
#include "ai_numpy_reference.h"
#include "ai_ops_fixture.h"
#include "tensor_test_support.h"
#include "zt_ai_layers.h"
#include "zt_tensor_param.h"
#include "zt_tensor_random.h"

namespace {

using namespace ai_test;
using namespace tensor_test;

// The tests here call the layer functions directly, each with a param_owner in place of a block. A
// layer makes its parameters on its first evaluation and finds them again by owner and key, so the
// order is to evaluate once, fetch the parameters, then compare or differentiate.
class AiDense : public AiOps {};

// A layer's registry parameter after its first evaluation made it.
zt_tensor* param_of(param_owner& owner, int key, std::vector<int> shape) {
    // zt_tensor_param makes a parameter the owner does not have yet. Called before the layer's
    // first evaluation, this would create it with the last two arguments given here instead of the
    // layer's own, and the shape must be the one the layer used.
    return zt_tensor_param(owner.get(), key, static_cast<int>(shape.size()), shape.data(), 0, 0);
}

// Checks the parameters behind the output as well as its shape: a weight of features × outputs
// under the layer's key and a bias of one number per output under the next key.
TEST_F(AiDense, LinearShapesWeightsAndMessages) {
    param_owner owner;
    tensor_ptr x = make({4, 3});
    fill_uniform(x.get(), -1, 1, 1);
    tensor_ptr y(zt_ai_linear(owner.get(), 0, x.get(), 5, true));
    ASSERT_NE(y, nullptr) << zt_tensor_last_error();
    EXPECT_EQ(shape_of(y.get()), (std::vector<int>{4, 5}));
    int wshape[2] = {3, 5};
    int bshape[1] = {5};
    zt_tensor* w = zt_tensor_param(owner.get(), 0, 2, wshape, 0, 0);
    zt_tensor* b = zt_tensor_param(owner.get(), 1, 1, bshape, 0, 0);
    ASSERT_TRUE(w && b);
    // The weight bound is one over the square root of the input features: with 3 features, about
    // 0.577.
    float bound = 1.0f / std::sqrt(3.0f);
    for (float v : data_of(w)) EXPECT_LT(std::fabs(v), bound);
    for (float v : data_of(b)) EXPECT_EQ(v, 0.0f);
    // With a zero bias the first output is x W.
    for (int j = 0; j < 5; j++) {
        // Only the first of the four input rows is recomputed. The weight is stored row by row
        // with 5 numbers per feature, so for j = 0 the sum takes weight numbers 0, 5 and 10.
        float expect = 0;
        for (int i = 0; i < 3; i++) expect += x->data[i] * w->data[i * 5 + j];
        EXPECT_NEAR(y->data[j], expect, 1e-6);
    }
    // The same owner asked again reuses its weights; another feature size is refused.
    tensor_ptr again(zt_ai_linear(owner.get(), 0, x.get(), 5, true));
    // Exact equality is meant: weights drawn anew on the second call would give other outputs.
    EXPECT_EQ(data_of(again.get()), data_of(y.get()));
    // Two features would need a 2×5 weight, but the owner already holds a 3×5 one under key 0.
    tensor_ptr narrow = make({4, 2});
    EXPECT_EQ(zt_ai_linear(owner.get(), 0, narrow.get(), 5, true), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "a forma da entrada mudou depois que a camada criou os parâmetros");

    // A fresh owner is needed because this layer has 2 outputs, and the first owner's weight is
    // fixed at 5. A tensor with a single axis counts as one row, hence the {1, 2} output.
    param_owner other;
    tensor_ptr row = make({3}, {1, 2, 3});
    tensor_ptr one(zt_ai_linear(other.get(), 0, row.get(), 2, true));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(shape_of(one.get()), (std::vector<int>{1, 2}));
    // A scalar has no axis to take features from. The owner already holds a 3×2 weight, yet the
    // message speaks of axes, so that check comes before the comparison with the stored shape.
    tensor_ptr number(zt_tensor_scalar(2));
    EXPECT_EQ(zt_ai_linear(other.get(), 0, number.get(), 2, true), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "camada linear precisa de um tensor com eixos");
}

TEST_F(AiDense, LinearForwardMatchesNumpy) {
    if (!numpy_available()) GTEST_SKIP() << "numpy for /usr/bin/python3 is not installed";
    // One owner per layer: both use key 0, and their weights differ in shape, 3×5 against 4×6.
    param_owner flat;
    param_owner batched;
    tensor_ptr x = make({4, 3});
    tensor_ptr x3 = make({2, 3, 4});
    fill_uniform(x.get(), -2, 2, 4);
    fill_uniform(x3.get(), -2, 2, 5);
    // These first outputs serve only to make the parameters; they are replaced below once the
    // biases have been filled.
    tensor_ptr y(zt_ai_linear(flat.get(), 0, x.get(), 5, true));
    tensor_ptr y3(zt_ai_linear(batched.get(), 0, x3.get(), 6, true));
    ASSERT_TRUE(y && y3);
    int w1[2] = {3, 5}, b1[1] = {5}, w2[2] = {4, 6}, b2[1] = {6};
    zt_tensor* W = zt_tensor_param(flat.get(), 0, 2, w1, 0, 0);
    zt_tensor* B = zt_tensor_param(flat.get(), 1, 1, b1, 0, 0);
    zt_tensor* W3 = zt_tensor_param(batched.get(), 0, 2, w2, 0, 0);
    zt_tensor* B3 = zt_tensor_param(batched.get(), 1, 1, b2, 0, 0);
    // A trained-looking bias, so the broadcast addition is part of the check.
    fill_uniform(B, -1, 1, 6);
    fill_uniform(B3, -1, 1, 7);
    // Evaluated again because the biases changed after the first pass. The old outputs were
    // computed with zero biases and would not match the B and B3 handed to numpy.
    y.reset(zt_ai_linear(flat.get(), 0, x.get(), 5, true));
    y3.reset(zt_ai_linear(batched.get(), 0, x3.get(), 6, true));
    // Each tensor reaches the script as t['name'] under the name paired with it here. Every close
    // line reports its own ok, so two comparisons give two lines.
    std::string report = numpy_check(
        "close('linear', t['y'], t['x'] @ t['W'] + t['B'])\n"
        "close('linear 3 axes', t['y3'], t['x3'] @ t['W3'] + t['B3'])\n",
        {{"x", x.get()}, {"W", W}, {"B", B}, {"y", y.get()}, {"x3", x3.get()}, {"W3", W3}, {"B3", B3},
         {"y3", y3.get()}});
    EXPECT_EQ(report, "ok\nok");
}

// Each block follows the same steps: evaluate once so the parameters exist, drop that result, then
// pass the input and the parameters with a lambda that rebuilds the output from their current
// values. A parameter left out of the list has its gradient unchecked.
TEST_F(AiDense, LayersPassTheGradientCheck) {
    // The layers draw their weights on first evaluation, so the seed keeps the checked values the
    // same from run to run.
    zt_tensor_seed(11);
    {
        param_owner owner;
        tensor_ptr x = param({3, 4});
        fill_uniform(x.get(), -1, 1, 8);
        tensor_ptr first(zt_ai_linear(owner.get(), 0, x.get(), 3, true));
        zt_tensor* w = param_of(owner, 0, {4, 3});
        zt_tensor* b = param_of(owner, 1, {3});
        first.reset();
        check_captured_gradient("linear", {x.get(), w, b},
                                [&] { return zt_ai_linear(owner.get(), 0, x.get(), 3, true); });
        // The same owner serves again: four features fit its 4×3 weight, so only the path for an
        // input with a single axis is new.
        tensor_ptr row = param({4});
        fill_uniform(row.get(), -1, 1, 9);
        check_captured_gradient("linear of one row", {row.get(), w},
                                [&] { return zt_ai_linear(owner.get(), 0, row.get(), 3, true); });
    }
    {
        tensor_ptr table = param({5, 3});
        fill_uniform(table.get(), -1, 1, 10);
        // Symbols 1 and 2 appear twice, and 4.6 rounds to 5, which also appears, so each used row
        // must add up two contributions. Rows 3 and 4 are not picked and must get zero. The
        // indices are not differentiated.
        tensor_ptr indices = make({2, 3}, {1, 5, 2, 2, 4.6f, 1});
        check_captured_gradient("embedding", {table.get()},
                                [&] { return zt_ai_embedding(indices.get(), table.get()); });
    }
    {
        param_owner owner;
        tensor_ptr x = param({2, 3, 2});
        fill_uniform(x.get(), -1, 1, 12);
        tensor_ptr made(zt_ai_lstm(owner.get(), x.get(), 3));
        ASSERT_NE(made, nullptr);
        made.reset();
        // The 12 is four groups of the 3 hidden units, one for each LSTM gate and the candidate:
        // 2×12 from the input features, 3×12 from the previous hidden state, and a bias of 12.
        check_captured_gradient("lstm", {x.get(), param_of(owner, 0, {2, 12}), param_of(owner, 1, {3, 12}),
                                         param_of(owner, 2, {12})},
                                [&] { return zt_ai_lstm(owner.get(), x.get(), 3); });
    }
    // The mask changes which steps feed each output, so both forms get their own gradient check,
    // with a new owner each time.
    for (bool causal : {false, true}) {
        param_owner owner;
        tensor_ptr x = param({2, 3, 4});
        fill_uniform(x.get(), -1, 1, 13);
        tensor_ptr made(zt_ai_attention(owner.get(), x.get(), 2, causal));
        ASSERT_NE(made, nullptr);
        made.reset();
        // The keys advance by two, as a linear layer reserves its own key for the weight and the
        // next for a bias. Each weight is 4×4, the full dimension, with the 2 heads sharing it.
        check_captured_gradient(causal ? "causal attention" : "attention",
                                {x.get(), param_of(owner, 0, {4, 4}), param_of(owner, 2, {4, 4}),
                                 param_of(owner, 4, {4, 4}), param_of(owner, 6, {4, 4})},
                                [&] { return zt_ai_attention(owner.get(), x.get(), 2, causal); });
    }
    {
        param_owner owner;
        tensor_ptr x = param({2, 4});
        fill_uniform(x.get(), -1, 1, 14);
        tensor_ptr made(zt_ai_swiglu(owner.get(), x.get(), 5));
        ASSERT_NE(made, nullptr);
        made.reset();
        // Two weights widen 4 features to 5 and the third brings 5 back to 4, so the output has
        // the input's shape.
        check_captured_gradient("swiglu",
                                {x.get(), param_of(owner, 0, {4, 5}), param_of(owner, 2, {4, 5}),
                                 param_of(owner, 4, {5, 4})},
                                [&] { return zt_ai_swiglu(owner.get(), x.get(), 5); });
    }
}

TEST_F(AiDense, EmbeddingPicksRowsAndRefusesOtherSymbols) {
    tensor_ptr table = param({4, 2}, {0, 1, 10, 11, 20, 21, 30, 31});
    tensor_ptr indices = make({3}, {2.5f, 1, 2.5f});
    tensor_ptr out(zt_ai_embedding(indices.get(), table.get()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(shape_of(out.get()), (std::vector<int>{3, 2}));
    // 2.5 rounds half away from zero to symbol 3, the third row.
    EXPECT_EQ(data_of(out.get()), (std::vector<float>{20, 21, 0, 1, 20, 21}));
    // Summing gives every picked number a derivative of 1. Symbol 1 is picked once and gets 1,
    // symbol 3 twice and gets 2, and symbols 2 and 4 stay at 0.
    tensor_ptr total(zt_tensor_sum(out.get(), -1, false));
    ASSERT_TRUE(zt_tensor_backward(total.get()));
    // The symbol used twice collects both rows of gradient.
    EXPECT_EQ(grad_of(table.get()), (std::vector<float>{1, 1, 0, 0, 2, 2, 0, 0}));

    // Each case holds a single index. -0.4 rounds to 0 and is refused as symbol 0, while the
    // six-axis case uses the valid symbol 1, so only its number of axes can be the reason.
    struct row {
        std::vector<int> shape;
        float value;
        const char* message;
    } rows[] = {
        {{1}, 0, "símbolo 0 fora de 1..4"},
        {{1}, 5, "símbolo 5 fora de 1..4"},
        {{1}, -0.4f, "símbolo 0 fora de 1..4"},
        {{1, 1, 1, 1, 1, 1}, 1, "índices com eixos demais"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.message);
        tensor_ptr bad = make(r.shape, {r.value});
        EXPECT_EQ(zt_ai_embedding(bad.get(), table.get()), nullptr);
        EXPECT_STREQ(zt_tensor_last_error(), r.message);
    }
}

TEST_F(AiDense, SequenceLayerShapesAndMessages) {
    param_owner lstm;
    tensor_ptr seq = make({2, 5, 3});
    fill_uniform(seq.get(), -1, 1, 15);
    tensor_ptr h(zt_ai_lstm(lstm.get(), seq.get(), 4));
    ASSERT_NE(h, nullptr) << zt_tensor_last_error();
    // The output keeps a hidden state for each of the 5 steps, not just the last one.
    EXPECT_EQ(shape_of(h.get()), (std::vector<int>{2, 5, 4}));
    tensor_ptr flat = make({2, 3});
    EXPECT_EQ(zt_ai_lstm(lstm.get(), flat.get(), 4), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "LSTM precisa de [lote, tempo, características]");
    // Batch and features are valid here, which leaves the missing time steps as the only reason to
    // refuse.
    tensor_ptr empty = make({2, 0, 3});
    EXPECT_EQ(zt_ai_lstm(lstm.get(), empty.get(), 4), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "LSTM precisa de pelo menos um passo de tempo");

    param_owner attention;
    tensor_ptr x = make({1, 4, 6});
    EXPECT_EQ(zt_ai_attention(attention.get(), x.get(), 4, false), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "a dimensão 6 não divide por 4 cabeças");
    // Zero heads gets the ordinary message, so it must be caught before the dimension is divided
    // by the head count.
    EXPECT_EQ(zt_ai_attention(attention.get(), x.get(), 0, false), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "a dimensão 6 não divide por 0 cabeças");
    // The last axis of 3 does not divide by 2 either; the message shows that the axes are checked
    // before the heads.
    EXPECT_EQ(zt_ai_attention(attention.get(), flat.get(), 2, false), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "atenção precisa de [lote, tempo, dimensão]");

    param_owner swiglu;
    // The registry counts parameters of all owners, so the new ones are found relative to the
    // count taken before the layer ran.
    int before = zt_tensor_param_count();
    tensor_ptr features = make({2, 8});
    fill_uniform(features.get(), -1, 1, 16);
    tensor_ptr s(zt_ai_swiglu(swiglu.get(), features.get(), 16));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(shape_of(s.get()), (std::vector<int>{2, 8}));
    // Exactly three new parameters means the layer has no biases. It is an ASSERT because the
    // lines below index into the registry by this count.
    ASSERT_EQ(zt_tensor_param_count(), before + 3);
    EXPECT_EQ(shape_of(zt_tensor_param_at(before)), (std::vector<int>{8, 16}));
    EXPECT_EQ(shape_of(zt_tensor_param_at(before + 1)), (std::vector<int>{8, 16}));
    EXPECT_EQ(shape_of(zt_tensor_param_at(before + 2)), (std::vector<int>{16, 8}));
}

// Changes one step of a sequence and looks at the outputs of the steps before it. Both evaluations
// share an owner, so the weights are equal and any difference comes from the input.
TEST_F(AiDense, CausalAttentionIgnoresLaterSteps) {
    for (bool causal : {true, false}) {
        SCOPED_TRACE(causal ? "causal" : "not causal");
        param_owner owner;
        tensor_ptr x = make({1, 5, 4});
        fill_uniform(x.get(), -1, 1, 17);
        tensor_ptr before(zt_ai_attention(owner.get(), x.get(), 2, causal));
        // Moves all 4 features of the fourth of 5 steps, which are data positions 12 to 15.
        for (int j = 0; j < 4; j++) x->data[3 * 4 + j] += 1.5f;
        tensor_ptr after(zt_ai_attention(owner.get(), x.get(), 2, causal));
        ASSERT_TRUE(before && after);
        float earliest_change = 0;
        // Adds up the differences over the first three steps only, 12 numbers; the changed step
        // and the one after it may differ in both modes.
        for (int i = 0; i < 3 * 4; i++) earliest_change += std::fabs(after->data[i] - before->data[i]);
        if (causal) {
            // Exactly zero, with no tolerance: a later step must not reach an earlier output even
            // as a rounding difference.
            EXPECT_EQ(earliest_change, 0.0f);
        } else {
            // The control case: without the mask the same change must show in earlier steps,
            // otherwise the zero above would prove nothing.
            EXPECT_GT(earliest_change, 1e-4f);
        }
    }
}

class AiDenseScripts : public AiScripts {};

TEST_F(AiDenseScripts, BlocksRunInFlagScripts) {
    // Each row gives a name, a script builder, the expected result and, where the block must fail,
    // its message; failing rows have no expected result. The blank third argument of AI.Attention
    // is its causal condition left empty.
    const libscript::script_row rows[] = {
        {"linear of three numbers", [&] { return r("Tensor.Shape", {r("AI.Linear", {from("1 2 3"), "2"})}); },
         "text \"1,2\""},
        {"linear of a number", [&] { return r("AI.Linear", {"5", "2"}); }, nullptr,
         "camada linear precisa de um tensor com eixos"},
        {"embedding of a matrix",
         [&] { return r("Tensor.Shape", {r("AI.Embedding", {from("1 2 3; 4 5 6"), "256", "64"})}); },
         "text \"2,3,64\""},
        {"embedding of symbol 0", [&] { return r("AI.Embedding", {from("0"), "256", "64"}); }, nullptr,
         "símbolo 0 fora de 1..256"},
        {"lstm", [&] { return r("Tensor.Shape", {r("AI.LSTM", {r("Tensor.Zeros", {"2,5,3"}), "4"})}); },
         "text \"2,5,4\""},
        {"attention", [&] { return r("Tensor.Shape", {r("AI.Attention", {r("Tensor.Zeros", {"1,4,8"}), "2", ""})}); },
         "text \"1,4,8\""},
        {"swiglu", [&] { return r("Tensor.Shape", {r("AI.SwiGLU", {r("Tensor.Zeros", {"2,8"}), "16"})}); },
         "text \"2,8\""},
    };
    for (const auto& row : rows) check(row);
}

// A layer's size comes from one input: a parameter past the limit is refused
// with its size before anything is drawn.
TEST_F(AiDenseScripts, ParametersPastTheLimitAreRefusedWithTheirSize) {
    // The input has 2 features, so the weight has twice as many numbers as outputs: 2 × 2147483647
    // = 4294967294, too large for a 32-bit int, so the count must be computed wider. With 8388608
    // outputs the weight would be exactly at the limit, which makes 8388609 the smallest refused
    // size.
    const libscript::script_row rows[] = {
        {"a linear layer of 2^31 - 1 outputs", [&] { return r("AI.Linear", {from("1 2"), "2147483647"}); }, nullptr,
         "parâmetro grande demais (4294967294 números; o máximo é 16777216)"},
        {"an embedding of a billion symbols", [&] { return r("AI.Embedding", {from("1"), "1000000000", "64"}); },
         nullptr, "parâmetro grande demais (64000000000 números; o máximo é 16777216)"},
        {"one number past the limit", [&] { return r("AI.Linear", {from("1 2"), "8388609"}); }, nullptr,
         "parâmetro grande demais (16777218 números; o máximo é 16777216)"},
        {"a layer under the limit is made", [&] { return r("Tensor.Shape", {r("AI.Linear", {from("1 2"), "1000"})}); },
         "text \"1,1000\""},
    };
    for (const auto& row : rows) check(row);
}

}  // namespace
