// The backward pass: what it visits, in which order, how gradients accumulate
// and when it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "tensor_test_support.h"
#include "zt_tensor_grad.h"
#include "zt_tensor_ops.h"

namespace {

using namespace tensor_test;

// Tests the backward pass on real tensor operations and on hand-built graphs whose only arithmetic
// is copying gradients. A callback logs each output it is run for and hands that output's gradient
// on to the parents, so a test can read both the visiting order and the number of paths reaching a
// tensor. The log and the recording switch are shared by the whole process, so the fixture resets
// them around each test.
std::vector<const zt_tensor*> g_calls;

// Acts as the derivative of a plain sum. It adds to the parent's buffer instead of assigning,
// because several outputs may feed one parent. The loop runs over the parent's count while
// indexing the output's gradient, so a parent must not have more elements than the output.
void log_and_pass(zt_tensor* out) {
    g_calls.push_back(out);
    for (int i = 0; i < out->node.parent_count; i++) {
        zt_tensor* p = out->node.parents[i];
        if (p == nullptr || !p->requires_grad) continue;
        float* g = zt_tensor_grad_buffer(p);
        for (size_t k = 0; k < p->count; k++) g[k] += out->grad[k];
    }
}

tensor_ptr logged(std::vector<zt_tensor*> parents, std::vector<int> shape) {
    tensor_ptr out = make(std::move(shape));
    zt_tensor_record_node(out.get(), log_and_pass, parents.data(), static_cast<int>(parents.size()), nullptr, nullptr);
    return out;
}

class TensorGrad : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        zt_tensor_set_grad_enabled(true);
    }
    // Turns recording back on even when an assertion ends a test body early, as the switch would
    // otherwise stay off for later tests.
    void TearDown() override { zt_tensor_set_grad_enabled(true); }
};

TEST_F(TensorGrad, NothingToDeriveIsRefused) {
    tensor_ptr a = make({2}, {1, 2});
    tensor_ptr b(zt_tensor_add(a.get(), a.get()));
    EXPECT_EQ(b->requires_grad, 0);
    EXPECT_EQ(b->node.backward, nullptr);
    EXPECT_FALSE(zt_tensor_backward(b.get()));
    EXPECT_STREQ(zt_tensor_last_error(), "a perda não depende de nenhum parâmetro (nada a derivar)");
}

// Both parent slots hold x, so each element receives 1 + 1 = 2, whatever its value.
TEST_F(TensorGrad, ATensorUsedTwiceGetsBothContributions) {
    tensor_ptr x = param({3}, {1, 2, 3});
    tensor_ptr y(zt_tensor_add(x.get(), x.get()));
    ASSERT_TRUE(zt_tensor_backward(y.get()));
    EXPECT_EQ(grad_of(x.get()), (std::vector<float>{2, 2, 2}));
}

// The first pass gives h 1 and x 3. The second gives h 2 and adds 6 to x. Had h kept its old 1, it
// would show 3 and pass 9 to x, making 12.
TEST_F(TensorGrad, LeavesAccumulateAcrossPassesAndInnerNodesDoNot) {
    tensor_ptr x = param({2}, {1, 2});
    tensor_ptr h(zt_tensor_scale(x.get(), 3));
    tensor_ptr l1(zt_tensor_scale(h.get(), 1));
    tensor_ptr l2(zt_tensor_scale(h.get(), 2));
    ASSERT_TRUE(zt_tensor_backward(l1.get()));
    ASSERT_TRUE(zt_tensor_backward(l2.get()));
    EXPECT_EQ(grad_of(x.get()), (std::vector<float>{9, 9}));  // 3 + 6
    EXPECT_EQ(grad_of(h.get()), (std::vector<float>{2, 2}));  // the latest pass only
}

TEST_F(TensorGrad, ALeafLossGainsOneAndRunsNothing) {
    tensor_ptr x = param({2});
    ASSERT_TRUE(zt_tensor_backward(x.get()));
    ASSERT_TRUE(zt_tensor_backward(x.get()));
    EXPECT_EQ(grad_of(x.get()), (std::vector<float>{2, 2}));
}

TEST_F(TensorGrad, RecordingOffBuildsNoGraph) {
    tensor_ptr x = param({2});
    zt_tensor_set_grad_enabled(false);
    EXPECT_FALSE(zt_tensor_grad_enabled());
    tensor_ptr y(zt_tensor_scale(x.get(), 2));
    EXPECT_EQ(y->requires_grad, 0);
    // A count of 1 shows that the operation kept no reference to x as a parent.
    EXPECT_EQ(x->refcount, 1);
    EXPECT_FALSE(zt_tensor_backward(y.get()));
}

int g_context_frees = 0;
void count_free(void*) { g_context_frees++; }

TEST_F(TensorGrad, ContextsAreFreedWhenNothingIsRecordedOrWhenReplaced) {
    g_context_frees = 0;
    tensor_ptr plain = make({1});
    tensor_ptr out = make({1});
    zt_tensor* parents[1] = {plain.get()};
    // No parent needs a gradient, so nothing is recorded, yet the context is still freed:
    // ownership passes to the call even when it answers false.
    EXPECT_FALSE(zt_tensor_record_node(out.get(), log_and_pass, parents, 1, &g_context_frees, count_free));
    EXPECT_EQ(g_context_frees, 1);
    tensor_ptr x = param({1});
    parents[0] = x.get();
    EXPECT_TRUE(zt_tensor_record_node(out.get(), log_and_pass, parents, 1, &g_context_frees, count_free));
    // A marker, to show that recording again clears the saved slots.
    out->node.saved[3] = 9;
    EXPECT_TRUE(zt_tensor_record_node(out.get(), log_and_pass, parents, 1, nullptr, nullptr));
    EXPECT_EQ(g_context_frees, 2);
    EXPECT_EQ(out->node.saved[3], 0);
    // One reference is the test's and one is the current node's; the replaced node has given its
    // own back.
    EXPECT_EQ(x->refcount, 2);
    out.reset();
    EXPECT_EQ(x->refcount, 1);
}

// z = f(a, b) with a and b both computed from x: x is listed once and its
// callback runs after both a's and b's.
TEST_F(TensorGrad, DiamondVisitsEachTensorOnce) {
    tensor_ptr w = param({1}, {1});
    tensor_ptr x = logged({w.get()}, {1});
    tensor_ptr a = logged({x.get()}, {1});
    tensor_ptr b = logged({x.get()}, {1});
    tensor_ptr z = logged({a.get(), b.get()}, {1});
    ASSERT_TRUE(zt_tensor_backward(z.get()));
    // Only z, a, b and x have callbacks, w being a leaf. The order of a and b is left open, but x
    // must come last: run earlier, it would pass on 1 instead of the full 2.
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[0], z.get());
    EXPECT_EQ(g_calls[3], x.get());
    EXPECT_EQ(grad_of(w.get()), (std::vector<float>{2}));
    EXPECT_EQ(grad_of(x.get()), (std::vector<float>{2}));
}

TEST_F(TensorGrad, ParentsWithoutGradientsAreNotTouched) {
    tensor_ptr x = param({2}, {1, 2});
    tensor_ptr c = make({2}, {3, 4});
    tensor_ptr y(zt_tensor_mul(x.get(), c.get()));
    ASSERT_TRUE(zt_tensor_backward(y.get()));
    EXPECT_EQ(grad_of(x.get()), (std::vector<float>{3, 4}));
    EXPECT_EQ(c->grad, nullptr);
}

// A graph deeper than the work arrays' first size makes them grow.
TEST_F(TensorGrad, DeepGraphsGrowTheWorkArrays) {
    tensor_ptr x = param({1}, {1});
    // The extra reference lets y release x on its first reset without taking away the one the
    // variable x owns.
    tensor_ptr y(zt_tensor_retain(x.get()));
    for (int i = 0; i < 1000; i++) y.reset(zt_tensor_scale(y.get(), 1.0f));
    ASSERT_TRUE(zt_tensor_backward(y.get()));
    EXPECT_EQ(grad_of(x.get()), (std::vector<float>{1}));
}

}  // namespace
