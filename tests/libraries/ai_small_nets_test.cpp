// What small networks lean on: the exp, tanh and logistic kernels against the
// C library's double results rounded to float, the gradients of every operation a training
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

uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }

// What the activations store: the C library's double-precision exp and tanh,
// and the logistic and SiLU as formed from them, rounded to float once.
float exp_reference(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
float tanh_reference(float x) { return static_cast<float>(std::tanh(static_cast<double>(x))); }
double logistic(double d) { return 1.0 / (1.0 + std::exp(-d)); }
float logistic_reference(float x) { return static_cast<float>(logistic(x)); }
float silu_reference(float x) {
    const double d = x;
    return static_cast<float>(d * logistic(d));
}
float gelu_reference(float x) {
    const float t = tanh_reference(0.7978846f * (x + 0.044715f * x * x * x));
    return 0.5f * x * (1.0f + t);
}

// Inputs that reach every path: a dense sweep over the range where the
// results are neither 0, 1 nor infinity, every power of two and its
// neighbours from the smallest denormal to the largest float, the ends of
// exp's range, the special values, and random bit patterns.
std::vector<float> sweep_inputs() {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> x = {0.0f, -0.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                            88.72283f, 88.72284f, 88.7f, -87.33654f, -103.972f, -103.973f, -104.0f, 104.0f,
                            -708.0f, 708.0f, -709.0f, 709.9f, -746.0f, 746.0f, 9.010913f, -9.010913f, 20.0f, 40.0f};
    constexpr int DENSE = 300007;  // odd, so no vector width divides it
    for (int i = 0; i < DENSE; i++) x.push_back(-110.0f + 220.0f * static_cast<float>(i) / (DENSE - 1));
    for (int e = -149; e < 128; e++) {
        const float p = std::ldexp(1.0f, e);
        for (float v : {p, std::nextafter(p, 0.0f), std::nextafter(p, inf)}) {
            x.push_back(v);
            x.push_back(-v);
        }
    }
    uint32_t state = 12345u;
    for (int i = 0; i < 300000; i++) {
        state = state * 1664525u + 1013904223u;
        x.push_back(std::bit_cast<float>(state));
    }
    return x;
}

// Each kernel against its reference over the sweep, bit for bit (any NaN
// matches any NaN); the forward activations too, since they run their own
// loops over the same element functions.
TEST(AiKernels, ExpTanhLogisticAndTheActivationsEqualTheDoubleResultRoundedToFloat) {
    const std::vector<float> x = sweep_inputs();
    struct row {
        const char* name;
        void (*fn)(const float*, float*, size_t);
        float (*reference)(float);
    };
    const row rows[] = {
        {"exp", zt_ai_exp_n, exp_reference},
        {"tanh", zt_ai_tanh_n, tanh_reference},
        {"logistic", zt_ai_sigmoid_n, logistic_reference},
        {"tanh activation", [](const float* in, float* out, size_t n) { zt_ai_activation_forward_n(ZT_AI_TANH, 0, in, out, n); },
         tanh_reference},
        {"sigmoid activation",
         [](const float* in, float* out, size_t n) { zt_ai_activation_forward_n(ZT_AI_SIGMOID, 0, in, out, n); },
         logistic_reference},
        {"GELU activation",
         [](const float* in, float* out, size_t n) { zt_ai_activation_forward_n(ZT_AI_GELU, 0, in, out, n); },
         gelu_reference},
        {"SiLU activation",
         [](const float* in, float* out, size_t n) { zt_ai_activation_forward_n(ZT_AI_SILU, 0, in, out, n); },
         silu_reference},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<float> y(x.size());
        r.fn(x.data(), y.data(), x.size());
        int mismatches = 0;
        for (size_t i = 0; i < x.size(); i++) {
            const float want = r.reference(x[i]);
            if (std::isnan(want) && std::isnan(y[i])) continue;
            if (bits_of(y[i]) == bits_of(want)) continue;
            if (++mismatches <= 5) ADD_FAILURE() << "at " << std::hexfloat << x[i] << ": " << y[i] << ", want " << want;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// The backward passes recompute the logistic and GELU's tanh from x: the
// gradient they add must be the one formed from the stored-precision values.
TEST(AiKernels, BackwardRecomputesTheSameRoundedValues) {
    const std::vector<float> x = sweep_inputs();
    const std::vector<float> g(x.size(), 0.75f);
    struct row {
        const char* name;
        int kind;
        float (*slope)(float);
    };
    const row rows[] = {
        {"GELU", ZT_AI_GELU,
         [](float v) {
             const float t = tanh_reference(0.7978846f * (v + 0.044715f * v * v * v));
             return 0.5f * (1.0f + t) + 0.5f * v * (1.0f - t * t) * 0.7978846f * (1.0f + 0.134145f * v * v);
         }},
        {"SiLU", ZT_AI_SILU,
         [](float v) {
             const float s = logistic_reference(v);
             return s + (1.0f - s) * v * s;
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<float> gx(x.size(), 0.0f);
        zt_ai_activation_backward_n(r.kind, 0, x.data(), nullptr, g.data(), gx.data(), x.size());
        int mismatches = 0;
        for (size_t i = 0; i < x.size(); i++) {
            const float want = 0.0f + r.slope(x[i]) * 0.75f;
            if (std::isnan(want) && std::isnan(gx[i])) continue;
            if (bits_of(gx[i]) == bits_of(want)) continue;
            if (++mismatches <= 5) ADD_FAILURE() << "at " << std::hexfloat << x[i] << ": " << gx[i] << ", want " << want;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(AiKernels, EndsOfTheRangeAndSpecialValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    struct row {
        const char* name;
        float x;
        float exp, tanh, logistic;
    };
    const row rows[] = {
        {"zero", 0.0f, 1.0f, 0.0f, 0.5f},
        {"minus zero", -0.0f, 1.0f, -0.0f, 0.5f},
        {"smallest denormal", tiny, 1.0f, tiny, 0.5f},
        {"minus smallest denormal", -tiny, 1.0f, -tiny, 0.5f},
        {"past the largest exp", 88.73f, inf, 1.0f, 1.0f},
        {"largest float", std::numeric_limits<float>::max(), inf, 1.0f, 1.0f},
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
        EXPECT_EQ(bits_of(e), bits_of(r.exp));
        EXPECT_EQ(bits_of(t), bits_of(r.tanh));
        EXPECT_EQ(bits_of(s), bits_of(r.logistic));
    }
    float e = 0, t = 0, s = 0;
    zt_ai_exp_n(&nan, &e, 1);
    zt_ai_tanh_n(&nan, &t, 1);
    zt_ai_sigmoid_n(&nan, &s, 1);
    EXPECT_TRUE(std::isnan(e) && std::isnan(t) && std::isnan(s));
    // In place, as the activations may call them.
    std::vector<float> v = {0.0f, 1.0f, -1.0f};
    zt_ai_tanh_n(v.data(), v.data(), v.size());
    EXPECT_EQ(v[1], 0.7615942f);
    EXPECT_EQ(v[2], -0.7615942f);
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
