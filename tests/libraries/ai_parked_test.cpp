// Large convolution and attention blocks compute on a worker: their values,
// graph nodes and gradients are those of the same layer computed in place with
// the block's own weights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ai_ops_fixture.h"
#include "tensor_test_support.h"
#include "zt_ai_layers.h"
#include "zt_tensor_shape.h"

namespace {

using ai_test::AiOps;
using tensor_test::shape_of;
using tensor_test::tensor_ptr;

class AiParked : public AiOps {
  protected:
    // A tensor source of that shape with normal random numbers, evaluated once.
    zt_block* random_input(const char* shape) {
        zt_block* source = block("Tensor.Randn", {zt_value_text(shape)});
        EXPECT_EQ(evaluate(source), "");
        return source;
    }

    static std::vector<float> values(const zt_tensor* t) { return std::vector<float>(t->data, t->data + t->count); }
    static std::vector<float> grad(const zt_tensor* t) {
        return t->grad != nullptr ? std::vector<float>(t->grad, t->grad + t->count) : std::vector<float>();
    }
    static void zero_grad(zt_tensor* t) {
        if (t->grad != nullptr) std::memset(t->grad, 0, t->count * sizeof(float));
    }
};

TEST_F(AiParked, ALargeConvolutionGivesTheValuesAndTheNodeOfOneInPlace) {
    // 8 images of 8 channels, 64 x 64, 16 filters of 3 x 3: about 38 million
    // multiply-adds, enough to go to a worker.
    zt_block* source = random_input("8,8,64,64");
    zt_block* conv = block("AI.Conv", {zt_value_int(0), zt_value_int(16), zt_value_int(3), zt_value_int(1),
                                       zt_value_int(1)});
    ASSERT_TRUE(source && conv);
    ASSERT_TRUE(zt_block_connect(conv, 0, source, 0));
    ASSERT_EQ(evaluate(conv), "");
    zt_tensor* x = output_of(source);
    zt_tensor* out = output_of(conv);
    ASSERT_TRUE(x && out);
    EXPECT_EQ(shape_of(out), (std::vector<int>{8, 16, 64, 64}));

    const int wshape[4] = {16, 8, 3, 3};
    const int bshape[1] = {16};
    zt_tensor* weight = zt_tensor_param(conv, 0, 4, wshape, 3, 1.0f);
    zt_tensor* bias = zt_tensor_param(conv, 1, 1, bshape, 0, 0.0f);
    ASSERT_TRUE(weight && bias);
    tensor_ptr in_place(zt_ai_conv2d(x, weight, bias, 1, 1));
    ASSERT_NE(in_place, nullptr);
    EXPECT_EQ(values(out), values(in_place.get()));
    EXPECT_EQ(out->node.backward, in_place->node.backward);
    ASSERT_EQ(out->node.parent_count, 3);
    EXPECT_EQ(out->node.parents[0], x);
    EXPECT_EQ(out->node.parents[1], weight);
    EXPECT_EQ(out->node.parents[2], bias);
    for (int w = 0; w < 4; w++) EXPECT_EQ(out->node.saved[w], in_place->node.saved[w]) << w;
}

TEST_F(AiParked, ALargeAttentionGivesTheValuesAndGradientsOfOneInPlace) {
    // [4, 256, 64] with 4 heads: about 50 million multiply-adds.
    zt_block* source = random_input("4,256,64");
    ASSERT_NE(source, nullptr);
    zt_tensor* x = output_of(source);
    ASSERT_NE(x, nullptr);
    x->requires_grad = 1;
    for (const bool causal : {false, true}) {
        SCOPED_TRACE(causal ? "causal" : "plena");
        zt_block* attention = block("AI.Attention", {zt_value_int(0), zt_value_int(4), zt_value_int(causal ? 1 : 0)});
        ASSERT_NE(attention, nullptr);
        ASSERT_TRUE(zt_block_connect(attention, 0, source, 0));
        ASSERT_EQ(evaluate(attention), "");
        ASSERT_EQ(output_of(source), x);
        zt_tensor* out = output_of(attention);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(shape_of(out), (std::vector<int>{4, 256, 64}));

        // The block's weights, made by its evaluation.
        const int wshape[2] = {64, 64};
        zt_tensor* weights[4] = {};
        for (int i = 0; i < 4; i++) {
            weights[i] = zt_tensor_param(attention, 2 * i, 2, wshape, 3, 1.0f);
            ASSERT_NE(weights[i], nullptr);
        }
        tensor_ptr in_place(zt_ai_attention(attention, x, 4, causal));
        ASSERT_NE(in_place, nullptr);
        EXPECT_EQ(values(out), values(in_place.get()));

        // The worker's graph leads to the real input and weights: both
        // graphs give them the same gradients.
        std::vector<zt_tensor*> leaves = {x, weights[0], weights[1], weights[2], weights[3]};
        std::vector<std::vector<float>> from_worker;
        for (zt_tensor* result : {out, in_place.get()}) {
            for (zt_tensor* leaf : leaves) zero_grad(leaf);
            tensor_ptr loss(zt_tensor_sum(result, -1, false));
            ASSERT_NE(loss, nullptr);
            ASSERT_TRUE(zt_tensor_backward(loss.get()));
            for (size_t i = 0; i < leaves.size(); i++) {
                SCOPED_TRACE(i);
                std::vector<float> g = grad(leaves[i]);
                ASSERT_FALSE(g.empty());
                if (result == out) {
                    from_worker.push_back(g);
                } else {
                    EXPECT_EQ(from_worker[i], g);
                }
            }
        }
    }
}

}  // namespace
