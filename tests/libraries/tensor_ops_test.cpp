// Element-wise operations: broadcasting, messages, values at the edges and
// gradients checked against finite differences.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tensor_gradient_check.h"
#include "zt_tensor_ops.h"

namespace {

using namespace tensor_test;

// Small tensors go through the element-wise operations, and shapes, values and gradients are
// compared with answers worked out by hand or by finite differences. The broadcast rows are
// checked twice, once through the plan and once through a real addition, so the two cannot drift
// apart. Gradient tests build a result from param tensors, run backward on it and then read the
// gradients left on the inputs.
struct broadcast_row {
    std::vector<int> a;
    std::vector<int> b;
    std::vector<int> out;  // empty with error set: a failure
    const char* error;
    bool same_shape;
};

TEST(TensorOps, BroadcastPlans) {
    const broadcast_row rows[] = {
        {{2, 3}, {3}, {2, 3}, nullptr, false},
        {{2, 1}, {1, 3}, {2, 3}, nullptr, false},
        {{3}, {}, {3}, nullptr, false},
        {{4, 1}, {4, 1}, {4, 1}, nullptr, true},
        {{1, 4}, {4}, {1, 4}, nullptr, true},
        {{0}, {}, {1}, nullptr, false},
        {{0}, {0}, {0}, nullptr, true},
        {{0}, {1}, {1}, nullptr, false},
        {{2, 0, 3}, {1, 3}, {2, 1, 3}, nullptr, false},
        {{2, 3}, {2}, {}, "formas [2, 3] e [2] não combinam (eixo 2)", false},
        {{5, 1, 2}, {3, 1}, {5, 3, 2}, nullptr, false},
        {{2, 1, 3, 1, 2, 1}, {3, 4, 2, 5}, {2, 1, 3, 4, 2, 5}, nullptr, false},
        {{3, 2}, {4, 3, 1}, {4, 3, 2}, nullptr, false},
        {{2, 2}, {3, 2}, {}, "formas [2, 2] e [3, 2] não combinam (eixo 1)", false},
    };
    for (const broadcast_row& row : rows) {
        tensor_ptr a = make(row.a);
        tensor_ptr b = make(row.b);
        // Only the first operand's shape goes into the trace, so rows that share it have to be
        // told apart by the values in the failure.
        char trace[128];
        zt_tensor_shape_text(a.get(), trace, 64);
        SCOPED_TRACE(trace);
        zt_tensor_broadcast plan;
        bool ok = zt_tensor_broadcast_plan(a.get(), b.get(), &plan);
        // The addition runs even when the plan is expected to fail, so the message compared below
        // is the one left after both calls. Its axis number counts from 1: [2, 3] with [2] fails
        // at "eixo 2".
        tensor_ptr sum(zt_tensor_add(a.get(), b.get()));
        if (row.error != nullptr) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(sum, nullptr);
            EXPECT_STREQ(zt_tensor_last_error(), row.error);
            continue;
        }
        ASSERT_TRUE(ok);
        ASSERT_NE(sum, nullptr);
        // An axis of size 0 stays 0 only against another 0. Against 1 or a missing axis it becomes
        // 1, as in {2, 0, 3} with {1, 3} giving {2, 1, 3}.
        EXPECT_EQ(shape_of(sum.get()), row.out);
        // Leading axes of size 1 do not count against same_shape: {1, 4} with {4} is still the
        // same, since both walk the same four numbers in order.
        EXPECT_EQ(plan.same_shape, row.same_shape);
    }
}

TEST(TensorOps, BroadcastValues) {
    tensor_ptr m = make({2, 3}, {1, 2, 3, 4, 5, 6});
    tensor_ptr v = make({3}, {10, 20, 30});
    tensor_ptr sum(zt_tensor_add(m.get(), v.get()));
    EXPECT_EQ(data_of(sum.get()), (std::vector<float>{11, 22, 33, 14, 25, 36}));
    tensor_ptr col = make({2, 1}, {1, 2});
    tensor_ptr row = make({1, 3}, {10, 20, 30});
    // Both operands widen here, the column across and the row down, so the result is an outer
    // product: 1 times the row, then 2 times the row.
    tensor_ptr outer(zt_tensor_mul(col.get(), row.get()));
    EXPECT_EQ(data_of(outer.get()), (std::vector<float>{10, 20, 30, 20, 40, 60}));
    tensor_ptr empty = make({0});
    tensor_ptr five(zt_tensor_scalar(5));
    tensor_ptr one(zt_tensor_add(empty.get(), five.get()));
    EXPECT_EQ(shape_of(one.get()), (std::vector<int>{1}));
    EXPECT_EQ(data_of(one.get()), (std::vector<float>{5}));
    // An empty axis widened to 1 reads the empty input's one zero float only.
    tensor_ptr hollow = param({2, 0, 3});
    tensor_ptr row3 = param({1, 3}, {1, 2, 3});
    tensor_ptr widened(zt_tensor_add(hollow.get(), row3.get()));
    EXPECT_EQ(data_of(widened.get()), (std::vector<float>{1, 2, 3, 1, 2, 3}));
    ASSERT_TRUE(zt_tensor_backward(widened.get()));
    // The result has 2 x 1 x 3 = 6 elements and all of them read hollow's single float, so six
    // ones add up there. It is read directly because hollow's count is 0.
    EXPECT_EQ(hollow->grad[0], 6.0f);
    // Each number of the row feeds both blocks of the result, so its gradient is 2.
    EXPECT_EQ(grad_of(row3.get()), (std::vector<float>{2, 2, 2}));
    tensor_ptr zero(zt_tensor_scalar(0));
    tensor_ptr ratio(zt_tensor_div(five.get(), zero.get()));
    // Division by zero follows IEEE floats and gives infinity; it is not treated as an error.
    EXPECT_TRUE(std::isinf(ratio->data[0]));
}

// Two small inputs may widen past the element cap; the count must not wrap.
TEST(TensorOps, BroadcastPastTheCapIsRefused) {
    // 65536 x 65537 is 2^32 + 65536. Kept in 32 bits it would wrap to 65536 and pass as a small
    // tensor, so the message must show the full product.
    tensor_ptr col = make({65536, 1});
    tensor_ptr row = make({1, 65537});
    EXPECT_EQ(zt_tensor_add(col.get(), row.get()), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "tensor grande demais (4295032832 elementos)");
    // Each input is small (65536 and 131072 numbers), but together they widen to 256^4 x 2 = 2^33,
    // spread over axes that alternate between the operands.
    tensor_ptr wide = make({1, 1, 256, 1, 256, 1});
    tensor_ptr tall = make({256, 1, 1, 256, 1, 2});
    // Checking the inputs first keeps a failed creation from being mistaken for the refusal under
    // test.
    ASSERT_TRUE(wide && tall);
    EXPECT_EQ(zt_tensor_mul(wide.get(), tall.get()), nullptr);
    EXPECT_EQ(std::string(zt_tensor_last_error()).rfind("tensor grande demais", 0), 0u);
}

TEST(TensorOps, UnaryEdges) {
    tensor_ptr t = make({3}, {0, -1, 4});
    tensor_ptr logs(zt_tensor_unary(t.get(), ZT_TENSOR_LOG));
    EXPECT_EQ(logs->data[0], -std::numeric_limits<float>::infinity());
    tensor_ptr roots(zt_tensor_unary(t.get(), ZT_TENSOR_SQRT));
    // NaN is unequal to itself, so it needs isnan; an EXPECT_EQ against NaN would fail even on the
    // right answer.
    EXPECT_TRUE(std::isnan(roots->data[1]));
    EXPECT_EQ(roots->data[2], 2.0f);
    tensor_ptr abs(zt_tensor_unary(t.get(), ZT_TENSOR_ABS));
    EXPECT_EQ(data_of(abs.get()), (std::vector<float>{0, 1, 4}));
    // The sqrt backward at y = 0 adds nothing; abs at 0 adds nothing.
    tensor_ptr x = param({2}, {0, 4});
    tensor_ptr y(zt_tensor_unary(x.get(), ZT_TENSOR_SQRT));
    ASSERT_TRUE(zt_tensor_backward(y.get()));
    // The slope 1 / (2 * sqrt(x)) is 0.25 at 4 and infinite at 0, so without the special case the
    // first entry would not be a finite number.
    EXPECT_EQ(grad_of(x.get()), (std::vector<float>{0, 0.25f}));
    tensor_ptr z = param({1}, {0});
    tensor_ptr a(zt_tensor_unary(z.get(), ZT_TENSOR_ABS));
    ASSERT_TRUE(zt_tensor_backward(a.get()));
    EXPECT_EQ(grad_of(z.get()), (std::vector<float>{0}));
}

TEST(TensorOps, GradientValuesAtKnownPoints) {
    tensor_ptr a = param({}, {1});
    tensor_ptr b = param({}, {2});
    tensor_ptr q(zt_tensor_div(a.get(), b.get()));
    ASSERT_TRUE(zt_tensor_backward(q.get()));
    // For a / b at 1 and 2 the slopes are 1 / b = 0.5 and -a / b^2 = -0.25. Both are exact in
    // binary, so plain equality is enough.
    EXPECT_EQ(grad_of(a.get()), (std::vector<float>{0.5f}));
    EXPECT_EQ(grad_of(b.get()), (std::vector<float>{-0.25f}));

    tensor_ptr p = param({3}, {1, 2, 3});
    tensor_ptr squares(zt_tensor_pow(p.get(), 2));
    EXPECT_EQ(data_of(squares.get()), (std::vector<float>{1, 4, 9}));
    ASSERT_TRUE(zt_tensor_backward(squares.get()));
    // The derivative of x^2 is 2x, and backward on a three-element result starts each element with
    // a gradient of 1.
    EXPECT_EQ(grad_of(p.get()), (std::vector<float>{2, 4, 6}));

    tensor_ptr m = param({2, 3});
    tensor_ptr v = param({3});
    tensor_ptr s(zt_tensor_add(m.get(), v.get()));
    ASSERT_TRUE(zt_tensor_backward(s.get()));
    // v is added to both rows of m, so each of its numbers collects two ones, while each number of
    // m is used once.
    EXPECT_EQ(grad_of(v.get()), (std::vector<float>{2, 2, 2}));
    EXPECT_EQ(grad_of(m.get()), (std::vector<float>(6, 1.0f)));
}

TEST(TensorOps, GradientsMatchFiniteDifferences) {
    // The inner lambda captures kind by value because it outlives the call that made it.
    auto binary = [](int kind) {
        return [kind](const std::vector<zt_tensor*>& in) { return zt_tensor_binary(in[0], in[1], kind); };
    };
    // The pairs cover no widening, a missing axis, widening on both sides, a scalar and operands
    // of different rank, so the gradient must be summed back to each input's own shape.
    const std::vector<std::vector<int>> pairs[] = {
        {{2, 3}, {2, 3}}, {{2, 3}, {3}}, {{2, 1}, {1, 3}}, {{3}, {}}, {{2, 1, 2}, {3, 1}},
    };
    for (const auto& shapes : pairs) {
        check_gradient("add", {{shapes[0]}, {shapes[1]}}, binary(ZT_TENSOR_ADD));
        check_gradient("sub", {{shapes[0]}, {shapes[1]}}, binary(ZT_TENSOR_SUB));
        check_gradient("mul", {{shapes[0]}, {shapes[1]}}, binary(ZT_TENSOR_MUL));
        // The two numbers after the shape bound the input values. A divisor near zero would make
        // the quotient too steep for a finite difference to follow.
        check_gradient("div", {{shapes[0]}, {shapes[1], 0.5f, 2.0f}}, binary(ZT_TENSOR_DIV));
    }
    check_gradient("scale", {{{2, 3}}},
                   [](const std::vector<zt_tensor*>& in) { return zt_tensor_scale(in[0], -1.5f); });
    check_gradient("exp", {{{4}}},
                   [](const std::vector<zt_tensor*>& in) { return zt_tensor_unary(in[0], ZT_TENSOR_EXP); });
    // The lower bound of 0.5 keeps log inside its domain even after a small step, and away from
    // the steep slope near zero.
    check_gradient("log", {{{4}, 0.5f, 2.0f}},
                   [](const std::vector<zt_tensor*>& in) { return zt_tensor_unary(in[0], ZT_TENSOR_LOG); });
    check_gradient("sqrt", {{{4}, 0.5f, 2.0f}},
                   [](const std::vector<zt_tensor*>& in) { return zt_tensor_unary(in[0], ZT_TENSOR_SQRT); });
    // abs has a kink at 0 where a finite difference straddles two slopes, so each side is tested
    // on its own, at a distance from zero.
    check_gradient("abs", {{{4}, 0.2f, 1.0f}},
                   [](const std::vector<zt_tensor*>& in) { return zt_tensor_unary(in[0], ZT_TENSOR_ABS); });
    check_gradient("abs negative", {{{4}, -1.0f, -0.2f}},
                   [](const std::vector<zt_tensor*>& in) { return zt_tensor_unary(in[0], ZT_TENSOR_ABS); });
    // A fractional exponent is real only for bases that are not negative, hence the positive
    // range. The square below works for either sign and needs no bounds.
    check_gradient("pow", {{{2, 2}, 0.5f, 2.0f}},
                   [](const std::vector<zt_tensor*>& in) { return zt_tensor_pow(in[0], 2.5f); });
    check_gradient("pow square", {{{3}}}, [](const std::vector<zt_tensor*>& in) { return zt_tensor_pow(in[0], 2.0f); });
}

}  // namespace
