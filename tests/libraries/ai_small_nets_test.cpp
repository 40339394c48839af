// What small networks lean on: the single-precision exp, tanh and logistic
// kernels against the C library, the gradients of every operation a training
// step of a small network goes through against finite differences, and the
// cache that hands a freed tensor buffer to the next tensor of its size.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "ai_layer_check.h"
#include "ai_ops_fixture.h"
#include "tensor_gradient_check.h"
#include "tensor_test_support.h"
#include "zt_ai_kernels.h"
#include "zt_ai_layers.h"
#include "zt_tensor_matmul.h"

namespace {

using namespace tensor_test;

// Distance in units in the last place between a float and the true value.
double ulps(float got, double want) {
    if (std::isnan(want)) return std::isnan(got) ? 0.0 : INFINITY;
    if (std::isinf(want) || want == 0.0) return static_cast<double>(got) == want ? 0.0 : INFINITY;
    const float nearest = static_cast<float>(want);
    const double unit = std::fabs(static_cast<double>(std::nextafter(nearest, INFINITY)) - nearest);
    return std::fabs(static_cast<double>(got) - want) / unit;
}

TEST(AiKernels, ExpTanhAndLogisticStayWithinAFewUnitsOfTheCLibrary) {
    using kernel = void (*)(const float*, float*, size_t);
    struct row {
        const char* name;
        kernel fn;
        double (*reference)(double);
        float lo, hi;
        double max_ulps;
        double below_normal;  // allowed error where the true value is below the normal floats
    };
    const auto logistic = [](double x) { return 1.0 / (1.0 + std::exp(-x)); };
    const row rows[] = {
        {"exp near 0", zt_ai_exp_n, [](double x) { return std::exp(x); }, -1.0f, 1.0f, 2, 0},
        {"exp over the normal range", zt_ai_exp_n, [](double x) { return std::exp(x); }, -87.0f, 88.7f, 2, 0},
        {"exp into the denormals", zt_ai_exp_n, [](double x) { return std::exp(x); }, -103.9f, -87.4f, 2,
         2.0 * std::numeric_limits<float>::denorm_min()},
        {"tanh below the switch", zt_ai_tanh_n, [](double x) { return std::tanh(x); }, -0.625f, 0.625f, 3, 0},
        {"tanh across the switch", zt_ai_tanh_n, [](double x) { return std::tanh(x); }, 0.5f, 0.75f, 3, 0},
        {"tanh far out", zt_ai_tanh_n, [](double x) { return std::tanh(x); }, -20.0f, 20.0f, 3, 0},
        {"tiny tanh", zt_ai_tanh_n, [](double x) { return std::tanh(x); }, -1e-6f, 1e-6f, 3, 0},
        {"logistic", zt_ai_sigmoid_n, +logistic, -30.0f, 30.0f, 3, 0},
        {"logistic far below", zt_ai_sigmoid_n, +logistic, -103.0f, -30.0f, 3, std::numeric_limits<float>::min()},
    };
    constexpr int POINTS = 100003;  // odd, so no vector width divides it
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<float> x(POINTS), y(POINTS);
        for (int i = 0; i < POINTS; i++) x[i] = r.lo + (r.hi - r.lo) * static_cast<float>(i) / (POINTS - 1);
        r.fn(x.data(), y.data(), x.size());
        double worst = 0.0;
        float worst_at = 0.0f;
        for (int i = 0; i < POINTS; i++) {
            const double want = r.reference(x[i]);
            double error = ulps(y[i], want);
            if (std::fabs(want) < std::numeric_limits<float>::min()) {
                error = std::fabs(y[i] - want) <= r.below_normal ? 0.0 : INFINITY;
            }
            if (error > worst) {
                worst = error;
                worst_at = x[i];
            }
        }
        EXPECT_LE(worst, r.max_ulps) << "at " << worst_at;
    }
}

TEST(AiKernels, EndsOfTheRangeAndSpecialValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row {
        const char* name;
        float x;
        float exp, tanh, logistic;
    };
    const row rows[] = {
        {"zero", 0.0f, 1.0f, 0.0f, 0.5f},
        {"past the largest exp", 88.73f, inf, 1.0f, 1.0f},
        {"infinity", inf, inf, 1.0f, 1.0f},
        {"minus infinity", -inf, 0.0f, -1.0f, 0.0f},
        {"far below", -200.0f, 0.0f, -1.0f, 0.0f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        float e = 0, t = 0, s = 0;
        zt_ai_exp_n(&r.x, &e, 1);
        zt_ai_tanh_n(&r.x, &t, 1);
        zt_ai_sigmoid_n(&r.x, &s, 1);
        EXPECT_EQ(e, r.exp);
        EXPECT_EQ(t, r.tanh);
        EXPECT_EQ(s, r.logistic);
    }
    float e = 0, t = 0, s = 0;
    zt_ai_exp_n(&nan, &e, 1);
    zt_ai_tanh_n(&nan, &t, 1);
    zt_ai_sigmoid_n(&nan, &s, 1);
    EXPECT_TRUE(std::isnan(e) && std::isnan(t) && std::isnan(s));
    // In place, as the activations may call them.
    std::vector<float> v = {0.0f, 1.0f, -1.0f};
    zt_ai_tanh_n(v.data(), v.data(), v.size());
    EXPECT_NEAR(v[1], 0.7615942f, 1e-7f);
    EXPECT_NEAR(v[2], -0.7615942f, 1e-7f);
}

class AiSmallNets : public ai_test::AiOps {};

// Every operation of a small network's training step: the element-wise
// operations under each kind of broadcast, the matrix products (the backward
// one reads A transposed), the activations on both sides of their switches,
// the losses, the dense layer and the whole two-layer network.
TEST_F(AiSmallNets, EveryOperationOfATrainingStepPassesTheFiniteDifferenceCheck) {
    using ops = std::vector<zt_tensor*>;
    struct row {
        const char* name;
        std::vector<input_spec> inputs;
        operation op;
    };
    auto binary = [](int kind) { return [kind](const ops& in) { return zt_tensor_binary(in[0], in[1], kind); }; };
    auto activation = [](int kind) { return [kind](const ops& in) { return zt_ai_activation(in[0], kind, 0.1f); }; };
    const row rows[] = {
        {"add, a row broadcast down the rows", {{{4, 5}}, {{5}}}, binary(ZT_TENSOR_ADD)},
        {"sub, a column broadcast along the rows", {{{4, 5}}, {{4, 1}}}, binary(ZT_TENSOR_SUB)},
        {"mul, both widened", {{{4, 1}}, {{1, 5}}}, binary(ZT_TENSOR_MUL)},
        {"div, a middle axis widened", {{{2, 3, 4}}, {{2, 1, 4}, 0.5f, 2.0f}}, binary(ZT_TENSOR_DIV)},
        {"add, a scalar", {{{3, 2}}, {{}}}, binary(ZT_TENSOR_ADD)},
        {"matmul", {{{5, 7}}, {{7, 3}}}, [](const ops& in) { return zt_tensor_matmul(in[0], in[1]); }},
        {"matmul, tall", {{{33, 4}}, {{4, 9}}}, [](const ops& in) { return zt_tensor_matmul(in[0], in[1]); }},
        {"matmul, batched", {{{2, 3, 4}}, {{2, 4, 5}}}, [](const ops& in) { return zt_tensor_matmul(in[0], in[1]); }},
        {"matmul, a shared", {{{3, 4}}, {{2, 4, 5}}}, [](const ops& in) { return zt_tensor_matmul(in[0], in[1]); }},
        {"relu", {{{3, 5}, 0.05f, 1.5f, true}}, activation(ZT_AI_RELU)},
        {"leaky", {{{3, 5}, -1.5f, -0.05f}}, activation(ZT_AI_LEAKY)},
        {"tanh near 0", {{{3, 5}, -0.6f, 0.6f}}, activation(ZT_AI_TANH)},
        {"tanh far out", {{{3, 5}, -4.0f, 4.0f}}, activation(ZT_AI_TANH)},
        {"sigmoid", {{{3, 5}, -6.0f, 6.0f}}, activation(ZT_AI_SIGMOID)},
        {"gelu", {{{3, 5}, -3.0f, 3.0f}}, activation(ZT_AI_GELU)},
        {"silu", {{{3, 5}, -5.0f, 5.0f}}, activation(ZT_AI_SILU)},
        {"mse", {{{4, 3}}, {{4, 3}}}, [](const ops& in) { return zt_ai_mse(in[0], in[1]); }},
    };
    for (const row& r : rows) check_gradient(r.name, r.inputs, r.op);

    // The dense layer and a 3-6-2 network, through their registry weights.
    ai_test::param_owner first, second;
    tensor_ptr x = make({4, 3});
    ai_test::fill_uniform(x.get(), -1.0f, 1.0f, 5);
    x->requires_grad = 1;
    tensor_ptr target = make({4, 2});
    ai_test::fill_uniform(target.get(), 0.0f, 1.0f, 6);
    auto network = [&]() -> zt_tensor* {
        tensor_ptr h(zt_ai_linear(first.get(), 0, x.get(), 6, true));
        if (!h) return nullptr;
        tensor_ptr t(zt_ai_activation(h.get(), ZT_AI_TANH, 0.0f));
        if (!t) return nullptr;
        tensor_ptr o(zt_ai_linear(second.get(), 0, t.get(), 2, true));
        if (!o) return nullptr;
        return zt_ai_mse(o.get(), target.get());
    };
    tensor_ptr warm(network());
    ASSERT_NE(warm, nullptr) << zt_tensor_last_error();
    std::vector<zt_tensor*> checked = {x.get()};
    for (int i = 0; i < zt_tensor_param_count(); i++) {
        zt_tensor* p = zt_tensor_param_at(i);
        // Biases start at zero; move them off it so every term counts.
        ai_test::fill_uniform(p, -0.5f, 0.5f, 10 + static_cast<unsigned>(i));
        checked.push_back(p);
    }
    ASSERT_EQ(checked.size(), 5u);
    ai_test::check_captured_gradient("3-6-2 network with mse", checked, network);
}

// A product whose A is read transposed while it is packed gives the bits of
// the same product on an A transposed by hand, on every kernel.
TEST(AiSmallNetsSgemm, ATransposedWhilePackedMatchesATransposedByHand) {
    struct row {
        int M, N, K;
    };
    const row rows[] = {{1, 1, 1}, {6, 16, 4}, {7, 33, 5}, {97, 64, 129}, {128, 10, 256}, {5, 3, 300}};
    for (zt_tensor_kernel kind : {zt_tensor_kernel::avx512, zt_tensor_kernel::avx2, zt_tensor_kernel::portable}) {
        if (!zt_tensor_kernel_supported(kind)) continue;
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(zt_tensor_kernel_name(kind)) + " " + std::to_string(r.M) + "x" +
                         std::to_string(r.N) + "x" + std::to_string(r.K));
            std::vector<float> a(static_cast<size_t>(r.K) * r.M), at(static_cast<size_t>(r.M) * r.K);
            std::vector<float> b(static_cast<size_t>(r.K) * r.N);
            for (size_t i = 0; i < a.size(); i++) a[i] = static_cast<float>((i * 37) % 101) / 50.0f - 1.0f;
            for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<float>((i * 53) % 97) / 48.0f - 1.0f;
            for (int k = 0; k < r.K; k++) {
                for (int i = 0; i < r.M; i++) at[static_cast<size_t>(i) * r.K + k] = a[static_cast<size_t>(k) * r.M + i];
            }
            std::vector<float> c1(static_cast<size_t>(r.M) * r.N, 0.5f), c2 = c1;
            ASSERT_TRUE(zt_tensor_sgemm_with(kind, true, false, r.M, r.N, r.K, 1.0f, a.data(), r.M, b.data(), r.N,
                                             1.0f, c1.data(), r.N));
            ASSERT_TRUE(zt_tensor_sgemm_with(kind, false, false, r.M, r.N, r.K, 1.0f, at.data(), r.K, b.data(), r.N,
                                             1.0f, c2.data(), r.N));
            EXPECT_EQ(c1, c2);
        }
    }
}

// The buffer cache: a reused buffer never shows what its last tensor held,
// steady training steps take their buffers from it, it stays within its
// bounds, and a thread's cache is let go when the thread ends.
TEST(TensorBufferCache, AReusedBufferStartsAsANewOne) {
    struct row {
        const char* name;
        std::vector<int> shape;
    };
    const row rows[] = {{"cached size", {16, 16}}, {"below the cached sizes", {3}}, {"odd cached size", {7, 13}}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        {
            tensor_ptr old = make(r.shape);
            std::fill(old->data, old->data + old->count, 7.0f);
            float* g = zt_tensor_grad_buffer(old.get());
            ASSERT_NE(g, nullptr);
            std::fill(g, g + old->count, 9.0f);
        }
        tensor_ptr fresh = make(r.shape);
        EXPECT_EQ(data_of(fresh.get()), std::vector<float>(fresh->count, 0.0f));
        float* g = zt_tensor_grad_buffer(fresh.get());
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(std::vector<float>(g, g + fresh->count), std::vector<float>(fresh->count, 0.0f));
    }
    // An empty tensor's one float is zero even when made unfilled.
    {
        tensor_ptr old = make({64});
        std::fill(old->data, old->data + old->count, 3.0f);
    }
    const int empty_shape[2] = {0, 64};
    tensor_ptr empty(zt_tensor_new_unfilled(2, empty_shape));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count, 0u);
    EXPECT_EQ(empty->data[0], 0.0f);
    tensor_ptr five = make({}, {5});
    tensor_ptr sum(zt_tensor_add(empty.get(), five.get()));
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(shape_of(sum.get()), (std::vector<int>{1, 64}));
    EXPECT_EQ(data_of(sum.get()), std::vector<float>(64, 5.0f));
}

TEST(TensorBufferCache, StaysWithinItsBoundsAndLeavesHugeBuffersToTheAllocator) {
    size_t bytes = 0;
    {
        // Twice the cache's room in buffers of the largest cached size.
        std::vector<tensor_ptr> many;
        const int side = static_cast<int>(ZT_TENSOR_CACHE_LARGEST / sizeof(float) / 1024);
        for (size_t made = 0; made < 2 * ZT_TENSOR_CACHE_BYTES; made += ZT_TENSOR_CACHE_LARGEST) {
            many.push_back(make({side, 1024}));
            ASSERT_NE(many.back(), nullptr);
        }
    }
    zt_tensor_cached_buffers(&bytes);
    EXPECT_LE(bytes, ZT_TENSOR_CACHE_BYTES);
    EXPECT_GT(bytes, 0u);
    const size_t before = zt_tensor_cached_buffers(&bytes);
    {
        tensor_ptr huge = make({static_cast<int>(ZT_TENSOR_CACHE_LARGEST / sizeof(float)) + 1});
        ASSERT_NE(huge, nullptr);
    }
    size_t after_bytes = 0;
    EXPECT_EQ(zt_tensor_cached_buffers(&after_bytes), before);
    EXPECT_EQ(after_bytes, bytes);
}

TEST(TensorBufferCache, AThreadsBuffersAreLetGoWhenItEnds) {
    size_t cached_there = 0;
    std::thread worker([&] {
        for (int i = 0; i < 4; i++) {
            tensor_ptr t = make({100, 100});
            zt_tensor_grad_buffer(t.get());
        }
        cached_there = zt_tensor_cached_buffers(nullptr);
    });
    worker.join();
    // Kept there until the thread ended; the leak check at exit sees no
    // buffer of it left over.
    EXPECT_GT(cached_there, 0u);
}

TEST_F(AiSmallNets, SteadyTrainingStepsTakeTheirBuffersFromTheCache) {
    ai_test::param_owner first, second;
    tensor_ptr x = make({4, 2}, {0, 0, 0, 1, 1, 0, 1, 1});
    tensor_ptr y = make({4, 1}, {0, 1, 1, 0});
    auto step = [&]() {
        zt_tensor_zero_grad("");
        tensor_ptr h(zt_ai_linear(first.get(), 0, x.get(), 64, true));
        tensor_ptr t(zt_ai_activation(h.get(), ZT_AI_TANH, 0.0f));
        tensor_ptr o(zt_ai_linear(second.get(), 0, t.get(), 1, true));
        tensor_ptr loss(zt_ai_mse(o.get(), y.get()));
        ASSERT_NE(loss, nullptr) << zt_tensor_last_error();
        ASSERT_TRUE(zt_tensor_backward(loss.get()));
    };
    step();
    step();
    const size_t settled = zt_tensor_cached_buffers(nullptr);
    EXPECT_GT(settled, 0u);
    for (int i = 0; i < 3; i++) {
        step();
        EXPECT_EQ(zt_tensor_cached_buffers(nullptr), settled) << "step " << i;
    }
}

}  // namespace
