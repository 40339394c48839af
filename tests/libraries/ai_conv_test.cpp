// Convolution, transposed convolution, max pooling and flips: output sizes and
// messages, known results, the transposed convolution as the adjoint of the
// plain one, gradients by finite differences, gradients that do not depend on
// how the batch is split over the workers, and refusing work buffers that
// cannot be had.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "ai_layer_check.h"
#include "ai_ops_fixture.h"
#include "tensor_gradient_check.h"
#include "tensor_test_support.h"
#include "zt_ai_layers.h"
#include "zt_tensor_param.h"
#include "zt_tensor_random.h"

namespace {

using namespace ai_test;
using namespace tensor_test;

// Exercises the image layers by calling them on small tensors and then through the blocks that
// wrap them. A layer returns a new tensor, or null with its reason in the library's last error, so
// tests check either the result or the exact message. Weights are [out, in, k, k] for the plain
// convolution and [in, out, k, k] for the transposed one, and many shapes below follow from that
// swap. Correctness rests on results worked by hand, on identities between layers and batches, and
// on numeric gradients, since larger outputs have no table to compare with.
class AiConv : public AiOps {};

// The plain size is (H + 2·padding − k) / stride + 1: 7 rows with filter 3 and stride 2 give 3,
// and 5 columns give 2. The transposed size is (H − 1)·stride − 2·padding + k: 7 rows with filter
// 4, stride 2 and padding 1 give 14, while 1 row with filter 2 and padding 1 gives 0 and is
// refused.
TEST_F(AiConv, OutputSizesAndMessages) {
    struct row {
        const char* name;
        std::vector<int> x, w;
        int stride, padding;
        bool transposed;
        std::vector<int> out;
        const char* message;
    } rows[] = {
        {"same size", {2, 3, 8, 8}, {16, 3, 3, 3}, 1, 1, false, {2, 16, 8, 8}, nullptr},
        {"no padding", {2, 3, 8, 8}, {16, 3, 3, 3}, 1, 0, false, {2, 16, 6, 6}, nullptr},
        {"stride 0 is 1, padding -2 is 0", {2, 3, 8, 8}, {16, 3, 3, 3}, 0, -2, false, {2, 16, 6, 6}, nullptr},
        {"stride 2", {1, 1, 7, 5}, {2, 1, 3, 3}, 2, 0, false, {1, 2, 3, 2}, nullptr},
        {"transposed doubles", {1, 16, 7, 7}, {16, 16, 4, 4}, 2, 1, true, {1, 16, 14, 14}, nullptr},
        {"filter too big", {1, 1, 2, 2}, {1, 1, 5, 5}, 1, 0, false, {}, "convolução: a imagem 2x2 é pequena para o filtro 5"},
        // With stride 2 the truncated division would give one output row from no room at all.
        {"filter too big, stride 2", {1, 1, 2, 2}, {1, 1, 3, 3}, 2, 0, false, {},
         "convolução: a imagem 2x2 é pequena para o filtro 3"},
        {"transposed too small", {1, 1, 1, 1}, {1, 1, 2, 2}, 1, 1, true, {},
         "convolução transposta: a imagem 1x1 é pequena para o filtro 2"},
        {"three axes", {3, 8, 8}, {16, 3, 3, 3}, 1, 1, false, {},
         "convolução precisa de uma entrada [lote, canais, altura, largura]"},
        {"channels", {1, 2, 8, 8}, {16, 3, 3, 3}, 1, 1, false, {},
         "convolução: a entrada tem 2 canais e os pesos esperam 3"},
        {"transposed channels", {1, 2, 8, 8}, {3, 4, 3, 3}, 1, 1, true, {},
         "convolução transposta: a entrada tem 2 canais e os pesos esperam 3"},
        {"rectangular filter", {1, 3, 8, 8}, {16, 3, 3, 2}, 1, 1, false, {}, "convolução: pesos com forma inválida"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tensor_ptr x = make(r.x);
        tensor_ptr w = make(r.w);
        // tensor_ptr owns the returned tensor, so it is released at the end of the row, and a null
        // result needs no special handling.
        tensor_ptr out(zt_ai_conv_forward(x.get(), w.get(), nullptr, r.stride, r.padding, r.transposed));
        // A row without a message expects success; the other rows must return null and set exactly
        // this text.
        if (r.message == nullptr) {
            ASSERT_NE(out, nullptr) << zt_tensor_last_error();
            EXPECT_EQ(shape_of(out.get()), r.out);
        } else {
            EXPECT_EQ(out, nullptr);
            EXPECT_STREQ(zt_tensor_last_error(), r.message);
        }
    }
}

// Two kinds of evidence: one result small enough to work by hand, then the adjoint identity, which
// ties both convolutions together for random values, several strides and paddings.
TEST_F(AiConv, KnownResultAndAdjointOfTheTransposed) {
    // A 2×2 filter of ones with bias 10 sums each window of a 3×3 image.
    tensor_ptr image = make({1, 1, 3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    tensor_ptr ones = make({1, 1, 2, 2}, {1, 1, 1, 1});
    tensor_ptr bias = make({1}, {10});
    tensor_ptr sums(zt_ai_conv2d(image.get(), ones.get(), bias.get(), 1, 0));
    ASSERT_NE(sums, nullptr);
    // The first window holds 1 + 2 + 4 + 5 = 12 and the bias makes it 22; the others sum to 16, 24
    // and 28 before the bias.
    EXPECT_EQ(data_of(sums.get()), (std::vector<float>{22, 26, 34, 38}));

    // <conv(x, w), y> = <x, convT(y, w)>: the same weight array read as [O, C, k, k] and as [C', O', k, k].
    struct row {
        int stride, padding, H;
    } rows[] = {{1, 1, 6}, {2, 1, 7}, {3, 0, 9}, {1, 0, 5}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "stride " << r.stride << " padding " << r.padding);
        tensor_ptr x = make({2, 3, r.H, r.H});
        // Read by the plain layer these weights take 3 channels to 4; read by the transposed layer
        // they take 4 back to 3, so no transposing of the data is needed.
        tensor_ptr w = make({4, 3, 3, 3});
        fill_uniform(x.get(), -1, 1, 31);
        fill_uniform(w.get(), -1, 1, 32);
        tensor_ptr y(zt_ai_conv2d(x.get(), w.get(), nullptr, r.stride, r.padding));
        ASSERT_NE(y, nullptr);
        tensor_ptr probe = make(shape_of(y.get()));
        fill_uniform(probe.get(), -1, 1, 33);
        tensor_ptr back(zt_ai_conv_transpose2d(probe.get(), w.get(), nullptr, r.stride, r.padding));
        ASSERT_NE(back, nullptr);
        // The second product pairs x with back element by element, so equal shapes must be settled
        // before the loops.
        ASSERT_EQ(shape_of(back.get()), shape_of(x.get()));
        double left = 0, right = 0;
        for (size_t i = 0; i < y->count; i++) left += static_cast<double>(y->data[i]) * probe->data[i];
        for (size_t i = 0; i < x->count; i++) right += static_cast<double>(x->data[i]) * back->data[i];
        // The sums run in double, but the layers work in float, so the tolerance grows with the
        // size of the product and does not drop below 1e-3.
        EXPECT_NEAR(left, right, 1e-3 * std::max(1.0, std::fabs(left)));
    }
}

TEST_F(AiConv, LayersPassTheGradientCheck) {
    struct row {
        const char* name;
        std::vector<int> x, w;
        int stride, padding;
        bool transposed, bias;
    } rows[] = {
        {"conv", {2, 2, 5, 5}, {3, 2, 3, 3}, 1, 1, false, true},
        {"conv stride 2", {2, 2, 6, 5}, {2, 2, 3, 3}, 2, 0, false, true},
        {"conv without bias", {1, 3, 4, 4}, {2, 3, 2, 2}, 1, 0, false, false},
        {"transposed", {2, 3, 3, 3}, {3, 2, 3, 3}, 2, 1, true, true},
        {"transposed without bias", {1, 2, 3, 4}, {2, 2, 2, 2}, 1, 0, true, false},
    };
    for (const row& r : rows) {
        // The bias has one value per output channel, and that count sits on the second axis of
        // transposed weights and on the first of plain ones.
        int O = r.transposed ? r.w[1] : r.w[0];
        std::vector<input_spec> specs = {{r.x}, {r.w}};
        // The bias joins the checked inputs only for rows that use it, which is why in[2] is read
        // below under the same condition.
        if (r.bias) specs.push_back({{O}});
        check_gradient(r.name, specs, [&](const std::vector<zt_tensor*>& in) {
            return zt_ai_conv_forward(in[0], in[1], r.bias ? in[2] : nullptr, r.stride, r.padding, r.transposed);
        });
    }
    check_gradient("max pool", {{{2, 2, 5, 5}, -3.0f, 3.0f, true}},
                   [](const std::vector<zt_tensor*>& in) { return zt_ai_maxpool(in[0], 2, 2); });
    check_gradient("max pool 3 stride 1", {{{1, 2, 4, 5}, -3.0f, 3.0f, true}},
                   [](const std::vector<zt_tensor*>& in) { return zt_ai_maxpool(in[0], 3, 1); });
}

// The outputs of a batch equal the images' own outputs and its weight and bias
// gradients the sums of the images' own gradients, however the batch is split
// over the slots of work.
TEST_F(AiConv, BatchGradientIsTheSumOverImages) {
    for (bool transposed : {false, true}) {
        SCOPED_TRACE(transposed ? "transposed" : "plain");
        const int N = 7;
        tensor_ptr x = make({N, 3, 6, 6});
        fill_uniform(x.get(), -1, 1, 41);
        // Both shapes take 3 channels and give 4, so one image batch and one bias of length 4
        // serve the two cases.
        tensor_ptr w = param(transposed ? std::vector<int>{3, 4, 3, 3} : std::vector<int>{4, 3, 3, 3});
        tensor_ptr b = param({4});
        fill_uniform(w.get(), -1, 1, 42);
        std::vector<float> outputs;
        // Runs one forward and backward pass, appends the outputs and lets the gradients add up in
        // w and b. The sum of squares makes the gradient depend on the outputs and is a plain sum
        // over images, so the batch loss equals the sum of the separate losses.
        auto backward_of = [&](zt_tensor* input) {
            tensor_ptr out(zt_ai_conv_forward(input, w.get(), b.get(), 2, 1, transposed));
            ASSERT_NE(out, nullptr);
            outputs.insert(outputs.end(), out->data, out->data + out->count);
            tensor_ptr squares(zt_tensor_mul(out.get(), out.get()));
            tensor_ptr loss(zt_tensor_sum(squares.get(), -1, false));
            ASSERT_TRUE(zt_tensor_backward(loss.get()));
        };
        backward_of(x.get());
        std::vector<float> batch_out = outputs;
        outputs.clear();
        // The batch gradients must be copied before the reset below, because the single-image
        // passes accumulate into the same arrays.
        std::vector<float> batch_w = grad_of(w.get());
        std::vector<float> batch_b = grad_of(b.get());
        // Without zeroing, the single passes would add to the batch gradient and come out twice as
        // large.
        std::fill(w->grad, w->grad + w->count, 0.0f);
        std::fill(b->grad, b->grad + b->count, 0.0f);
        for (int n = 0; n < N; n++) {
            // The slice keeps the batch axis with length 1, so the layer still receives four axes.
            tensor_ptr one(zt_tensor_slice(x.get(), 0, n, n + 1));
            backward_of(one.get());
        }
        // Each image's output does not depend on the slot that computed it.
        EXPECT_EQ(batch_out, outputs);
        for (size_t i = 0; i < batch_w.size(); i++) EXPECT_NEAR(batch_w[i], w->grad[i], 1e-3) << i;
        for (size_t i = 0; i < batch_b.size(); i++) EXPECT_NEAR(batch_b[i], b->grad[i], 1e-3) << i;
    }
}

// A column matrix larger than any tensor is refused up front: the layer fails
// with "sem memória" and produces nothing, instead of leaving zero images.
TEST_F(AiConv, WorkBuffersThatCannotBeHadFailTheLayer) {
    struct row {
        const char* name;
        std::vector<int> x, w;
        int padding;
        bool transposed;
    } rows[] = {
        // 10,000 rows × 1,004,004 columns.
        {"plain", {1, 1, 1, 1}, {1, 1, 100, 100}, 550, false},
        // 40,000 rows × 90,000 columns.
        {"transposed", {1, 1, 300, 300}, {1, 1, 200, 200}, 0, true},
        // No filters, so no weights, but 5 × (2^31 − 1)² rows: a product past 64 bits.
        {"overflowing rows", {1, 5, 1, 1}, {0, 5, INT_MAX, INT_MAX}, 1 << 30, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tensor_ptr x = make(r.x);
        tensor_ptr w = make(r.w);
        // The last error persists between calls, so it is emptied first; otherwise the message of
        // the row before could satisfy the check.
        zt_tensor_set_error("%s", "");
        EXPECT_EQ(zt_ai_conv_forward(x.get(), w.get(), nullptr, 1, r.padding, r.transposed), nullptr);
        EXPECT_STREQ(zt_tensor_last_error(), "sem memória");
    }
}

TEST_F(AiConv, MaxPoolWindowsAndGradient) {
    tensor_ptr x = param({1, 1, 5, 5});
    // The remainders put the largest value at different places in the windows: the first holds 0,
    // 1, 5, 6 and gives 6, the second holds 2, 3, 0, 1 and gives 3.
    for (int i = 0; i < 25; i++) x->data[i] = static_cast<float>(i % 7);
    tensor_ptr pooled(zt_ai_maxpool(x.get(), 2, 2));
    ASSERT_NE(pooled, nullptr);
    // Five rows with window 2 and stride 2 give (5 − 2) / 2 + 1 = 2; the fifth row and column fill
    // no window and are left out.
    EXPECT_EQ(shape_of(pooled.get()), (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(data_of(pooled.get()), (std::vector<float>{6, 3, 4, 6}));
    // A window and stride of zero are not an error: the result equals that of window 2 and stride
    // 2.
    tensor_ptr zero_window(zt_ai_maxpool(x.get(), 0, 0));
    ASSERT_NE(zero_window, nullptr);
    EXPECT_EQ(data_of(zero_window.get()), data_of(pooled.get()));
    // Ties: only the first maximum of a window gets the gradient.
    tensor_ptr flat = param({1, 1, 2, 2}, {4, 4, 4, 4});
    tensor_ptr one(zt_ai_maxpool(flat.get(), 2, 2));
    // The pooled result is a single value, so backward can start from it without a loss on top.
    ASSERT_TRUE(zt_tensor_backward(one.get()));
    EXPECT_EQ(grad_of(flat.get()), (std::vector<float>{1, 0, 0, 0}));
    tensor_ptr pixel = make({1, 1, 1, 1});
    EXPECT_EQ(zt_ai_maxpool(pixel.get(), 2, 2), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "max pool 2 numa imagem 1x1");
    tensor_ptr three = make({1, 5, 5});
    EXPECT_EQ(zt_ai_maxpool(three.get(), 2, 2), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "max pool precisa de [lote, canais, altura, largura]");
}

// Each image is either copied or mirrored left to right as a whole, with its channels together: a
// mix within one image satisfies neither flag and fails.
TEST_F(AiConv, RandFlipMirrorsWholeImages) {
    const int N = 16;
    tensor_ptr x = make({N, 2, 3, 4});
    // Distinct values keep the two cases apart, as no row of four different numbers equals its own
    // mirror.
    for (size_t i = 0; i < x->count; i++) x->data[i] = static_cast<float>(i);
    // The fixed seed makes the draw repeatable, so the requirement below that some images flip and
    // some do not cannot fail by chance.
    zt_tensor_seed(1);
    tensor_ptr y(zt_ai_rand_flip(x.get()));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->requires_grad, 0);
    int mirrored = 0;
    for (int n = 0; n < N; n++) {
        // One image holds 2 × 3 × 4 = 24 values, seen below as 6 rows of 4 across both channels.
        const float* a = x->data + n * 24;
        const float* b = y->data + n * 24;
        bool same = std::equal(a, a + 24, b);
        bool flipped = true;
        for (int row = 0; row < 6; row++) {
            for (int j = 0; j < 4; j++) flipped = flipped && b[row * 4 + j] == a[row * 4 + 3 - j];
        }
        EXPECT_TRUE(same || flipped) << "image " << n;
        mirrored += flipped ? 1 : 0;
    }
    EXPECT_GT(mirrored, 0);
    EXPECT_LT(mirrored, N);
    tensor_ptr flat = make({2, 3});
    EXPECT_EQ(zt_ai_rand_flip(flat.get()), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "espelhe aleatoriamente precisa de [lote, canais, altura, largura]");
}

// The block creates its parameters on the first evaluation, when the channel count of the input is
// known, and later inputs must agree with them. Reconnecting an input with 2 channels therefore
// reports an error instead of building new weights.
TEST_F(AiConv, ConvBlockKeepsItsWeightsForItsChannelCount) {
    zt_block* three = tensor_block("[[[[1, 2], [3, 4]], [[5, 6], [7, 8]], [[0, 1], [1, 0]]]]");
    zt_block* two = tensor_block("[[[[1, 2], [3, 4]], [[5, 6], [7, 8]]]]");
    zt_block* conv = block("AI.Conv");
    ASSERT_TRUE(three && two && conv);
    // The block's inputs after the tensor: filters, size, stride, padding.
    for (int i = 0; i < 4; i++) {
        // Sets 5 filters of size 3 with stride 1 and padding 1, so a 2×2 image keeps its size: 2 +
        // 2 − 3 + 1 = 2.
        zt_value v = zt_value_int(i == 0 ? 5 : i == 1 ? 3 : 1);
        zt_block_set_input_default(conv, i + 1, &v);
    }
    int before = zt_tensor_param_count();
    ASSERT_TRUE(zt_block_connect(conv, 0, three, 0));
    EXPECT_EQ(evaluate(conv), "");
    ASSERT_NE(output_of(conv), nullptr);
    EXPECT_EQ(shape_of(output_of(conv)), (std::vector<int>{1, 5, 2, 2}));
    // Two parameters are registered, weights and bias, and the weights come first, so they are
    // found at the old count.
    ASSERT_EQ(zt_tensor_param_count(), before + 2);
    EXPECT_EQ(shape_of(zt_tensor_param_at(before)), (std::vector<int>{5, 3, 3, 3}));
    ASSERT_TRUE(zt_block_connect(conv, 0, two, 0));
    EXPECT_EQ(evaluate(conv), "a forma da entrada mudou depois que a camada criou os parâmetros");
}

class AiConvScripts : public AiScripts {};

// Rows with a null result expect the script to fail with the given message. For a matrix the
// convolution block uses its own wording, which differs from the layer's message for a tensor of
// three axes.
TEST_F(AiConvScripts, BlocksRunInFlagScripts) {
    const libscript::script_row rows[] = {
        {"conv with the defaults",
         [&] { return r("Tensor.Shape", {r("AI.Conv", {r("Tensor.Zeros", {"2,3,8,8"}), "16", "3", "1", "1"})}); },
         "text \"2,16,8,8\""},
        {"transposed conv with the defaults",
         [&] { return r("Tensor.Shape", {r("AI.ConvT", {r("Tensor.Zeros", {"1,16,7,7"}), "16", "4", "2", "1"})}); },
         "text \"1,16,14,14\""},
        {"conv of a matrix", [&] { return r("AI.Conv", {from("1 2; 3 4"), "16", "3", "1", "1"}); }, nullptr,
         "convolução precisa de [lote, canais, altura, largura]"},
        {"transposed conv of a matrix", [&] { return r("AI.ConvT", {from("1 2; 3 4"), "16", "4", "2", "1"}); },
         nullptr, "convolução transposta precisa de [lote, canais, altura, largura]"},
        {"max pool", [&] { return r("Tensor.Shape", {r("AI.MaxPool", {r("Tensor.Zeros", {"1,1,5,5"}), "2"})}); },
         "text \"1,1,2,2\""},
        {"max pool of one pixel", [&] { return r("AI.MaxPool", {r("Tensor.Zeros", {"1,1,1,1"}), "2"}); }, nullptr,
         "max pool 2 numa imagem 1x1"},
        {"flip", [&] { return r("Tensor.Shape", {r("AI.RandFlip", {r("Tensor.Zeros", {"2,1,3,3"})})}); },
         "text \"2,1,3,3\""},
        {"flip of a list", [&] { return r("AI.RandFlip", {from("1 2 3")}); }, nullptr,
         "espelhe aleatoriamente precisa de [lote, canais, altura, largura]"},
    };
    for (const auto& row : rows) check(row);
}

}  // namespace
