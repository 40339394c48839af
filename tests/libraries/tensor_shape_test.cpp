// Shape, reduction and index operations: results, messages and gradients
// checked against finite differences.
#include <gtest/gtest.h>

#include <vector>

#include "tensor_gradient_check.h"
#include "zt_tensor_shape.h"

namespace {

using namespace tensor_test;

// One reshape case: a null error means success and out is compared, otherwise out stays empty and
// only the message counts.
struct reshape_row {
    std::vector<int> from;
    std::vector<int> to;
    std::vector<int> out;
    const char* error;
};

TEST(TensorShape, Reshape) {
    // A -1 is deduced as the element count divided by the product of the other sizes: 6 / 3 = 2 in
    // the first row. With {4, -1} the division leaves a remainder, and with {0, -1} the product is
    // 0, so no size can be deduced. {0} to {-1} still works, since the product of no sizes is 1
    // and 0 / 1 = 0. {-2, -3} multiplies to 6, so comparing counts alone would let it through.
    const reshape_row rows[] = {
        {{2, 3}, {3, -1}, {3, 2}, nullptr},
        {{2, 3}, {-1, -1}, {}, "só um eixo pode ser -1 na forma"},
        {{2, 3}, {4, -1}, {}, "não dá para deduzir o eixo -1 (6 números)"},
        {{2, 3}, {4}, {}, "a forma nova tem 4 números e o tensor [2, 3] tem 6"},
        {{}, {}, {}, nullptr},
        {{0}, {-1}, {0}, nullptr},
        {{0}, {0, -1}, {}, "não dá para deduzir o eixo -1 (0 números)"},
        {{2, 3}, {1, 1, 1, 1, 1, 1, 6}, {}, "forma com 7 eixos"},
        {{2, 3}, {-2, -3}, {}, "eixo 1 com tamanho negativo (-2)"},
        {{6}, {1, 2, 1, 3, 1, 1}, {1, 2, 1, 3, 1, 1}, nullptr},
    };
    for (const reshape_row& row : rows) {
        // The same six numbers serve each row, because make stops at the tensor's count: one value
        // for the scalar, none for {0}.
        tensor_ptr t = make(row.from, {1, 2, 3, 4, 5, 6});
        char trace[64];
        zt_tensor_shape_text(t.get(), trace, sizeof trace);
        SCOPED_TRACE(trace);
        tensor_ptr out(zt_tensor_reshape(t.get(), static_cast<int>(row.to.size()), row.to.data()));
        if (row.error != nullptr) {
            EXPECT_EQ(out, nullptr);
            EXPECT_STREQ(zt_tensor_last_error(), row.error);
            continue;
        }
        ASSERT_NE(out, nullptr) << zt_tensor_last_error();
        EXPECT_EQ(shape_of(out.get()), row.out);
        // Reshape changes only the sizes; the elements keep their row-major order.
        EXPECT_EQ(data_of(out.get()), data_of(t.get()));
    }
}

TEST(TensorShape, Flatten) {
    // Axis 0 is kept and the rest fold into one: [2, 3, 4] gives 3 * 4 = 12 columns. A scalar has
    // no axis to keep and becomes [1].
    const std::vector<int> rows[][2] = {{{2, 3, 4}, {2, 12}}, {{5}, {5}}, {{}, {1}}};
    for (const auto& row : rows) {
        tensor_ptr t = make(row[0]);
        tensor_ptr out(zt_tensor_flatten(t.get()));
        ASSERT_NE(out, nullptr) << zt_tensor_last_error();
        EXPECT_EQ(shape_of(out.get()), row[1]);
    }
}

TEST(TensorShape, TransposeSliceConcatFlip) {
    tensor_ptr m = make({2, 3}, {1, 2, 3, 4, 5, 6});
    // A negative axis counts from the end, so -1 is axis 1 here. The element at r * 3 + c moves to
    // c * 2 + r: the 4 goes from index 3 to index 1.
    tensor_ptr t(zt_tensor_transpose(m.get(), 0, -1));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(shape_of(t.get()), (std::vector<int>{3, 2}));
    EXPECT_EQ(data_of(t.get()), (std::vector<float>{1, 4, 2, 5, 3, 6}));
    // Axes are zero-based in the call but one-based in the message, so axis 2 is reported as "eixo
    // 3".
    EXPECT_EQ(zt_tensor_transpose(m.get(), 0, 2), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "eixo 3 não existe num tensor de 2 eixos");

    tensor_ptr ten = make({10}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // A start below zero is clamped to 0, not counted from the end; otherwise -5 would mean 5 and
    // the slice would be empty.
    tensor_ptr head(zt_tensor_slice(ten.get(), 0, -5, 3));
    EXPECT_EQ(data_of(head.get()), (std::vector<float>{0, 1, 2}));
    // The end is exclusive and clamped to the axis size, so 99 acts as 10.
    tensor_ptr tail(zt_tensor_slice(ten.get(), -1, 7, 99));
    EXPECT_EQ(data_of(tail.get()), (std::vector<float>{7, 8, 9}));
    // The half-open range 4..4 is worded as one-based and inclusive: start 4 + 1 = 5, end 4.
    EXPECT_EQ(zt_tensor_slice(ten.get(), 0, 4, 4), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "fatia vazia (de 5 até 4 num eixo de 10)");
    tensor_ptr cols(zt_tensor_slice(m.get(), 1, 1, 3));
    EXPECT_EQ(data_of(cols.get()), (std::vector<float>{2, 3, 5, 6}));

    tensor_ptr wide = make({2, 5});
    tensor_ptr joined(zt_tensor_concat(m.get(), wide.get(), 1));
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(shape_of(joined.get()), (std::vector<int>{2, 8}));
    // Joined rows are 3 + 5 = 8 wide, so index 8 is the start of the second row, which holds the
    // first value of m's second row.
    EXPECT_EQ(joined->data[8], 4.0f);
    EXPECT_EQ(zt_tensor_concat(m.get(), wide.get(), 0), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(),
                 "não dá para juntar [2, 3] e [2, 5] no eixo 1 (os outros eixos têm de ser iguais)");
    tensor_ptr row = make({3});
    // Tensors with different numbers of axes can't be joined either.
    EXPECT_EQ(zt_tensor_concat(m.get(), row.get(), 0), nullptr);

    tensor_ptr flipped(zt_tensor_flip(m.get(), -1));
    EXPECT_EQ(data_of(flipped.get()), (std::vector<float>{3, 2, 1, 6, 5, 4}));
}

TEST(TensorShape, Reductions) {
    tensor_ptr m = make({2, 2}, {1, 2, 3, 4});
    tensor_ptr s0(zt_tensor_sum(m.get(), 0, false));
    EXPECT_EQ(shape_of(s0.get()), (std::vector<int>{2}));
    EXPECT_EQ(data_of(s0.get()), (std::vector<float>{4, 6}));
    // For sum and mean, -1 means the whole tensor and not the last axis, unlike slice, flip or
    // argmax: (1 + 2 + 3 + 4) / 4 = 2.5, with no axes left.
    tensor_ptr mean(zt_tensor_mean(m.get(), -1, false));
    EXPECT_EQ(mean->ndim, 0);
    EXPECT_EQ(mean->data[0], 2.5f);
    tensor_ptr kept(zt_tensor_mean(m.get(), 1, true));
    EXPECT_EQ(shape_of(kept.get()), (std::vector<int>{2, 1}));
    EXPECT_EQ(data_of(kept.get()), (std::vector<float>{1.5f, 3.5f}));
    // Keeping the axes of a whole-tensor sum leaves each with size 1, so the number of axes is
    // unchanged.
    tensor_ptr all_kept(zt_tensor_sum(m.get(), -1, true));
    EXPECT_EQ(shape_of(all_kept.get()), (std::vector<int>{1, 1}));
    EXPECT_EQ(zt_tensor_sum(m.get(), 2, false), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "eixo 3 não existe num tensor de 2 eixos");
    tensor_ptr empty = make({0});
    // The mean of no elements is defined as 0; a plain 0 / 0 would give NaN.
    tensor_ptr empty_mean(zt_tensor_mean(empty.get(), -1, false));
    EXPECT_EQ(empty_mean->data[0], 0.0f);
}

TEST(TensorShape, MaximumAndSearches) {
    tensor_ptr v = param({3}, {3, 7, 7});
    tensor_ptr top(zt_tensor_max_axis(v.get(), 0, false));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->ndim, 0);
    EXPECT_EQ(top->data[0], 7.0f);
    ASSERT_TRUE(zt_tensor_backward(top.get()));
    // The two 7s tie, and the whole gradient goes to the first instead of being shared.
    EXPECT_EQ(grad_of(v.get()), (std::vector<float>{0, 1, 0}));
    // Positions in results are one-based, and a tie picks the first: the 7 at index 1 answers 2.
    tensor_ptr arg(zt_tensor_argmax(v.get(), 0));
    EXPECT_EQ(data_of(arg.get()), (std::vector<float>{2}));
    tensor_ptr m = make({2, 3}, {1, 9, 2, 8, 0, 8});
    // Here -1 is the last axis, giving one answer per row: 9 is at position 2, and the tied 8s
    // answer position 1.
    tensor_ptr rows(zt_tensor_argmax(m.get(), -1));
    EXPECT_EQ(data_of(rows.get()), (std::vector<float>{2, 1}));
    tensor_ptr hits = make({3}, {1, 0, 1});
    tensor_ptr where(zt_tensor_where(hits.get(), 1));
    EXPECT_EQ(data_of(where.get()), (std::vector<float>{1, 3}));
    // No match is a valid result, an empty tensor of shape [0], and not a null pointer.
    tensor_ptr none(zt_tensor_where(hits.get(), 5));
    EXPECT_EQ(shape_of(none.get()), (std::vector<int>{0}));
    // An empty axis has nothing to pick: zeros, and argmax answers 1.
    tensor_ptr empty = param({2, 0});
    tensor_ptr empty_max(zt_tensor_max_axis(empty.get(), 1, false));
    ASSERT_NE(empty_max, nullptr);
    EXPECT_EQ(data_of(empty_max.get()), (std::vector<float>{0, 0}));
    // With an empty axis there is no source element to receive a gradient, yet the backward pass
    // must still succeed.
    ASSERT_TRUE(zt_tensor_backward(empty_max.get()));
    tensor_ptr empty_arg(zt_tensor_argmax(empty.get(), 1));
    EXPECT_EQ(data_of(empty_arg.get()), (std::vector<float>{1, 1}));
}

TEST(TensorShape, GatherRows) {
    tensor_ptr t = make({3, 4});
    // Each element holds its own index, so the output shows which row it was copied from.
    for (int i = 0; i < 12; i++) t->data[i] = static_cast<float>(i);
    // Row numbers are one-based and may repeat: row 2 starts at index 4 and is copied twice.
    tensor_ptr rows = make({2}, {2, 2});
    tensor_ptr out(zt_tensor_gather_rows(t.get(), rows.get()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(shape_of(out.get()), (std::vector<int>{2, 4}));
    EXPECT_EQ(data_of(out.get()), (std::vector<float>{4, 5, 6, 7, 4, 5, 6, 7}));
    tensor_ptr half = make({1}, {1.5f});
    // A fractional row number is rounded: 1.5 becomes row 2, whose first value is 4. Truncation
    // would give row 1 and a 0.
    tensor_ptr second(zt_tensor_gather_rows(t.get(), half.get()));
    EXPECT_EQ(second->data[0], 4.0f);
    tensor_ptr zero = make({1}, {0});
    EXPECT_EQ(zt_tensor_gather_rows(t.get(), zero.get()), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "linha 0 não existe (há 3)");
    // 1e20 is far beyond the range of int, and converting such a float is undefined in C++, so it
    // has to be refused while still a float.
    tensor_ptr huge = make({1}, {1e20f});
    EXPECT_EQ(zt_tensor_gather_rows(t.get(), huge.get()), nullptr);
    tensor_ptr scalar(zt_tensor_scalar(1));
    EXPECT_EQ(zt_tensor_gather_rows(scalar.get(), rows.get()), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "\"linhas de\" precisa de um tensor com eixos");
}

TEST(TensorShape, GradientsMatchFiniteDifferences) {
    using in = std::vector<zt_tensor*>;
    check_gradient("reshape", {{{2, 3}}}, [](const in& x) {
        int shape[2] = {3, -1};
        return zt_tensor_reshape(x[0], 2, shape);
    });
    check_gradient("transpose", {{{2, 3, 4}}}, [](const in& x) { return zt_tensor_transpose(x[0], 0, 2); });
    // On three axes -1 is axis 2, so this swaps the two inner axes and leaves axis 0 alone, while
    // the case above moves the outermost one.
    check_gradient("transpose middle", {{{2, 3, 4}}}, [](const in& x) { return zt_tensor_transpose(x[0], -1, 1); });
    // Only positions 1 to 3 of the five on axis 1 reach the result, so positions 0 and 4 must get
    // a zero gradient.
    check_gradient("slice", {{{3, 5, 2}}}, [](const in& x) { return zt_tensor_slice(x[0], 1, 1, 4); });
    check_gradient("concat", {{{2, 3}}, {{2, 2}}}, [](const in& x) { return zt_tensor_concat(x[0], x[1], -1); });
    check_gradient("concat rows", {{{1, 3}}, {{2, 3}}}, [](const in& x) { return zt_tensor_concat(x[0], x[1], 0); });
    check_gradient("flip", {{{2, 3, 2}}}, [](const in& x) { return zt_tensor_flip(x[0], 1); });
    check_gradient("gather rows", {{{3, 2}}}, [](const in& x) {
        // Row 3 is taken twice, so its gradient has to add up both copies. The row tensor is
        // released when the lambda returns, before the result can be differentiated.
        tensor_ptr rows = make({4}, {3, 1, 3, 2});
        return zt_tensor_gather_rows(x[0], rows.get());
    });
    check_gradient("sum all", {{{2, 3}}}, [](const in& x) { return zt_tensor_sum(x[0], -1, false); });
    check_gradient("sum axis", {{{2, 3, 2}}}, [](const in& x) { return zt_tensor_sum(x[0], 1, false); });
    check_gradient("mean all kept", {{{2, 3}}}, [](const in& x) { return zt_tensor_mean(x[0], -1, true); });
    check_gradient("mean axis", {{{2, 3}}}, [](const in& x) { return zt_tensor_mean(x[0], 0, true); });
    check_gradient("max axis", {{{3, 4}, -1.0f, 1.0f, true}},
                   [](const in& x) { return zt_tensor_max_axis(x[0], 1, false); });
    // For the maximum, -2 counts from the end and means axis 0 of the two.
    check_gradient("max first axis", {{{3, 4}, -1.0f, 1.0f, true}},
                   [](const in& x) { return zt_tensor_max_axis(x[0], -2, true); });
}

}  // namespace
