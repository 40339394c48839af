// sgemm against a plain reference, its independence from the thread count, and
// the batched tensor product with its gradients.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tensor_test_support.h"
#include "zt_tensor_grad.h"
#include "zt_tensor_matmul.h"
#include "zt_tensor_pool.h"
#include "zt_tensor_shape.h"
#include "zt_work.h"

using namespace tensor_test;

namespace {

std::vector<float> random_floats(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(gen);
    return v;
}

// alpha × op(A) × op(B) + beta × C in double precision.
std::vector<double> reference(bool ta, bool tb, int M, int N, int K, float alpha, const std::vector<float>& A, int lda,
                              const std::vector<float>& B, int ldb, float beta, const std::vector<float>& C, int ldc) {
    std::vector<double> out(static_cast<size_t>(M) * ldc);
    for (int i = 0; i < M; i++) {
        for (int j = 0; j < N; j++) {
            double sum = 0;
            for (int k = 0; k < K; k++) {
                double a = ta ? A[static_cast<size_t>(k) * lda + i] : A[static_cast<size_t>(i) * lda + k];
                double b = tb ? B[static_cast<size_t>(j) * ldb + k] : B[static_cast<size_t>(k) * ldb + j];
                sum += a * b;
            }
            double c = beta == 0.0f ? 0.0 : beta * static_cast<double>(C[static_cast<size_t>(i) * ldc + j]);
            out[static_cast<size_t>(i) * ldc + j] = alpha * sum + c;
        }
    }
    return out;
}

class SgemmTest : public ::testing::Test {
protected:
    void TearDown() override { zt_tensor_pool_stop(); }
};

TEST_F(SgemmTest, MatchesTheReferenceForTransposesScalesStridesAndEdgeTiles) {
    struct row {
        bool ta, tb;
        int M, N, K;
        float alpha, beta;
        int pad;  // extra columns in every leading dimension
    } rows[] = {
        {false, false, 1, 1, 1, 1.0f, 0.0f, 0},      {false, false, 7, 19, 5, 1.0f, 0.0f, 0},
        {true, false, 13, 33, 300, 1.0f, 1.0f, 3},   {false, true, 9, 17, 257, 0.5f, -2.0f, 1},
        {true, true, 21, 530, 40, -1.5f, 1.0f, 2},   {false, false, 64, 64, 64, 1.0f, 0.25f, 0},
        {false, false, 5, 600, 520, 1.0f, 0.0f, 5},
    };
    zt_tensor_pool_start_with(3);
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.ta << r.tb << " " << r.M << "x" << r.N << "x" << r.K);
        int lda = (r.ta ? r.M : r.K) + r.pad;
        int ldb = (r.tb ? r.K : r.N) + r.pad;
        int ldc = r.N + r.pad;
        auto A = random_floats(static_cast<size_t>(r.ta ? r.K : r.M) * lda, 1);
        auto B = random_floats(static_cast<size_t>(r.tb ? r.N : r.K) * ldb, 2);
        auto C = random_floats(static_cast<size_t>(r.M) * ldc, 3);
        auto want = reference(r.ta, r.tb, r.M, r.N, r.K, r.alpha, A, lda, B, ldb, r.beta, C, ldc);
        auto got = C;
        ASSERT_TRUE(zt_tensor_sgemm(r.ta, r.tb, r.M, r.N, r.K, r.alpha, A.data(), lda, B.data(), ldb, r.beta,
                                    got.data(), ldc));
        for (int i = 0; i < r.M; i++) {
            for (int j = 0; j < ldc; j++) {
                size_t at = static_cast<size_t>(i) * ldc + j;
                if (j >= r.N) {
                    ASSERT_EQ(got[at], C[at]) << "padding written at " << i << "," << j;
                    continue;
                }
                ASSERT_NEAR(got[at], want[at], 1e-4 * (1 + r.K)) << i << "," << j;
            }
        }
    }
}

// A product is cut into tiles of C by rows and columns, and B is packed by
// several threads, in a way that depends on the thread count; each element
// still gets its multiply-adds in the same order, so every kernel gives the
// same bits inline and on any number of workers. The shapes make tiles by
// rows only (64 columns), by columns only (16 rows, B packed or read in
// place), both, with partial last tiles, a scaled C, a transposed B and a
// scaled A.
TEST_F(SgemmTest, ResultsAreBitwiseEqualInlineAndOnAnyNumberOfWorkers) {
    struct row {
        bool ta, tb;
        int M, N, K;
        float alpha, beta;
    } rows[] = {
        {false, false, 203, 177, 611, 1.0f, 1.0f}, {false, false, 16, 1500, 27, 1.0f, 0.0f},
        {false, false, 1201, 64, 90, 1.0f, 0.0f},  {false, true, 301, 1000, 129, 1.0f, 0.5f},
        {true, false, 130, 259, 300, -2.0f, 0.0f}, {false, false, 16, 1504, 27, 1.0f, 1.0f},
        // Inline this part of C is just too large to keep in the second-level
        // cache and goes in deep blocks of inner steps (K straddles one),
        // with a last row tile of five rows and a last packed panel of 16
        // columns; on workers the tiles are small.
        {false, false, 497, 528, 513, 1.0f, 0.5f},
        // Few rows of A against a wide B read in place, its last panel
        // masked, cut into tiles by columns on workers.
        {false, false, 24, 1001, 90, 1.0f, 0.5f},
    };
    std::vector<zt_tensor_kernel> kinds = {zt_tensor_kernel::portable};
    for (auto kind : {zt_tensor_kernel::avx2, zt_tensor_kernel::avx512})
        if (zt_tensor_kernel_supported(kind)) kinds.push_back(kind);
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.ta << r.tb << " " << r.M << "x" << r.N << "x" << r.K);
        int lda = r.ta ? r.M : r.K;
        int ldb = r.tb ? r.K : r.N;
        auto A = random_floats(static_cast<size_t>(r.M) * r.K, 4);
        auto B = random_floats(static_cast<size_t>(r.K) * r.N, 5);
        auto C0 = random_floats(static_cast<size_t>(r.M) * r.N, 6);
        auto want = reference(r.ta, r.tb, r.M, r.N, r.K, r.alpha, A, lda, B, ldb, r.beta, C0, r.N);
        for (zt_tensor_kernel kind : kinds) {
            SCOPED_TRACE(zt_tensor_kernel_name(kind));
            std::vector<float> first;
            for (int workers : {0, 1, 3, 7}) {
                SCOPED_TRACE(workers);
                zt_tensor_pool_stop();
                zt_tensor_pool_start_with(workers);
                auto C = C0;
                ASSERT_TRUE(zt_tensor_sgemm_with(kind, r.ta, r.tb, r.M, r.N, r.K, r.alpha, A.data(), lda, B.data(),
                                                 ldb, r.beta, C.data(), r.N));
                if (first.empty()) {
                    for (size_t at = 0; at < C.size(); at++)
                        ASSERT_NEAR(C[at], want[at], 1e-4 * (1 + r.K)) << at;
                    first = C;
                    continue;
                }
                ASSERT_EQ(std::memcmp(first.data(), C.data(), C.size() * sizeof(float)), 0);
            }
        }
    }
}

// A stop of the work that asked for a product spread over the pool ends it
// early, whether it comes before the product or while B is being packed and
// tiles wait for it; C is then partly computed, and nothing hangs.
TEST_F(SgemmTest, AStopEndsAProductOnThePoolEarly) {
    const int M = 1024, N = 1024, K = 1024;
    auto A = random_floats(static_cast<size_t>(M) * K, 10);
    auto B = random_floats(static_cast<size_t>(K) * N, 11);
    std::vector<float> C(static_cast<size_t>(M) * N, 7.0f);
    zt_tensor_pool_start_with(7);
    auto run = [&](int stop_after_us) {
        std::atomic<bool> cancel{stop_after_us == 0};
        std::thread stopper;
        if (stop_after_us > 0) {
            stopper = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(stop_after_us));
                cancel.store(true);
            });
        }
        auto ended = std::async(std::launch::async, [&] {
            zt_work_scope scope(&cancel);
            return zt_tensor_sgemm(false, true, M, N, K, 1.0f, A.data(), K, B.data(), K, 0.0f, C.data(), N);
        });
        if (ended.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            std::fprintf(stderr, "a stopped matrix product never returned\n");
            std::abort();  // the product's thread cannot be joined
        }
        EXPECT_TRUE(ended.get());
        if (stopper.joinable()) stopper.join();
    };
    run(0);
    // A stop before the product leaves C as it was: no tile began.
    EXPECT_EQ(C[0], 7.0f);
    EXPECT_EQ(C.back(), 7.0f);
    for (int us : {50, 500, 5000}) {
        SCOPED_TRACE(us);
        run(us);
    }
}

// Every kernel this processor runs against the portable one over odd shapes:
// thin rows and columns, primes, empty sizes, strided views, transposes, and
// the small or short products whose B the widest kernel reads in place, and
// a packed B whose last 64-column panel is a quarter full. The
// fused kernels must agree bit for bit, since each element gets the same
// multiply-adds in the same order. The later rows go over the edges of the
// small products: a B read in place whose last panel is partly outside it
// (its columns past N masked, in B and in C), the row tiles of six rows
// against 64 columns and of eight against narrower slivers with their
// heights evened out (rows just under, at and over a multiple of either),
// B's floats just under and over what is read in place, and a product just
// inside and just past one block each way (96 rows, 128 inner steps, 512
// columns), which a small product computes without the blocks' loops.
TEST_F(SgemmTest, EveryKernelAgreesWithThePortableOneOverOddShapes) {
    struct row {
        bool ta, tb;
        int M, N, K;
        float alpha, beta;
        int pad;
    } rows[] = {
        {false, false, 1, 257, 31, 1.0f, 0.0f, 0},   {false, false, 257, 1, 31, 1.0f, 0.0f, 0},
        {false, false, 13, 37, 1, 1.0f, 1.0f, 0},    {false, false, 97, 101, 103, 1.0f, 0.0f, 7},
        {true, true, 23, 47, 513, 2.0f, -1.0f, 3},   {false, true, 12, 32, 256, 1.0f, 1.0f, 0},
        {true, false, 25, 33, 17, 1.0f, 0.5f, 11},   {false, false, 0, 9, 5, 1.0f, 0.0f, 0},
        {false, false, 9, 0, 5, 1.0f, 0.0f, 0},      {false, false, 9, 5, 0, 1.0f, 0.5f, 0},
        {false, false, 200, 530, 300, 1.0f, 0.0f, 2}, {false, false, 7, 48, 33, 1.0f, 0.0f, 5},
        {false, false, 17, 1024, 40, 1.0f, 0.5f, 3}, {false, false, 31, 80, 700, 1.0f, 0.5f, 2},
        {false, false, 13, 20, 33, 1.0f, 0.0f, 0},   {false, false, 64, 100, 40, 1.0f, 0.5f, 3},
        {false, false, 24, 1001, 40, 1.0f, 1.0f, 1}, {false, false, 25, 1001, 40, 1.0f, 0.0f, 0},
        {false, false, 7, 64, 64, 1.0f, 0.0f, 0},    {false, false, 65, 64, 64, 1.0f, 1.0f, 2},
        {false, false, 64, 64, 64, 1.0f, 0.0f, 0},   {false, false, 8, 32, 32, 1.0f, 0.0f, 0},
        {false, false, 9, 48, 32, 1.0f, 0.5f, 1},    {false, false, 17, 16, 32, 1.0f, 0.0f, 4},
        {false, false, 33, 47, 50, 1.0f, 1.0f, 0},   {false, false, 96, 96, 96, 1.0f, 0.0f, 0},
        {false, false, 30, 128, 128, 1.0f, 0.0f, 0}, {false, false, 30, 129, 128, 1.0f, 0.0f, 0},
        {false, false, 30, 129, 127, 1.0f, 0.5f, 5}, {false, false, 20, 48, 129, 1.0f, 0.0f, 0},
        {false, false, 16, 16, 128, -1.0f, 0.0f, 0}, {true, false, 9, 20, 7, 1.0f, 0.0f, 3},
        {false, false, 97, 40, 64, 1.0f, 0.0f, 1},   {false, false, 5, 512, 20, 1.0f, 1.0f, 0},
        {false, false, 5, 513, 20, 1.0f, 0.0f, 2},
    };
    zt_tensor_pool_start_with(3);
    std::vector<zt_tensor_kernel> kinds;
    for (auto kind : {zt_tensor_kernel::avx2, zt_tensor_kernel::avx512})
        if (zt_tensor_kernel_supported(kind)) kinds.push_back(kind);
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.ta << r.tb << " " << r.M << "x" << r.N << "x" << r.K << " pad "
                                          << r.pad);
        int lda = std::max(1, (r.ta ? r.M : r.K) + r.pad);
        int ldb = std::max(1, (r.tb ? r.K : r.N) + r.pad);
        int ldc = std::max(1, r.N + r.pad);
        auto A = random_floats(static_cast<size_t>(std::max(1, r.ta ? r.K : r.M)) * lda, 7);
        auto B = random_floats(static_cast<size_t>(std::max(1, r.tb ? r.N : r.K)) * ldb, 8);
        auto C = random_floats(static_cast<size_t>(std::max(1, r.M)) * ldc, 9);
        auto portable = C;
        ASSERT_TRUE(zt_tensor_sgemm_with(zt_tensor_kernel::portable, r.ta, r.tb, r.M, r.N, r.K, r.alpha, A.data(),
                                         lda, B.data(), ldb, r.beta, portable.data(), ldc));
        std::vector<float> fused;
        for (zt_tensor_kernel kind : kinds) {
            SCOPED_TRACE(zt_tensor_kernel_name(kind));
            auto got = C;
            ASSERT_TRUE(zt_tensor_sgemm_with(kind, r.ta, r.tb, r.M, r.N, r.K, r.alpha, A.data(), lda, B.data(), ldb,
                                             r.beta, got.data(), ldc));
            for (size_t at = 0; at < got.size(); at++) {
                if (static_cast<int>(at % ldc) >= r.N) {
                    ASSERT_EQ(got[at], C[at]) << "padding written at " << at;
                    continue;
                }
                ASSERT_NEAR(got[at], portable[at], 1e-5 * (1 + r.K)) << at;
            }
            if (fused.empty()) {
                fused = got;
            } else {
                ASSERT_EQ(std::memcmp(fused.data(), got.data(), got.size() * sizeof(float)), 0);
            }
        }
    }
}

// Floats that end exactly where an inaccessible page begins: a read or write
// one float past them stops the test.
class guarded_floats {
public:
    explicit guarded_floats(const std::vector<float>& values) {
        size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_t bytes = values.size() * sizeof(float);
        size_t room = (bytes + page - 1) / page * page;
        size_ = room + page;
        void* base = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return;
        base_ = static_cast<char*>(base);
        if (mprotect(base_ + room, page, PROT_NONE) != 0) return;
        data_ = reinterpret_cast<float*>(base_ + room - bytes);
        std::memcpy(data_, values.data(), bytes);
    }
    ~guarded_floats() {
        if (base_ != nullptr) munmap(base_, size_);
    }
    guarded_floats(const guarded_floats&) = delete;
    guarded_floats& operator=(const guarded_floats&) = delete;
    float* data() const { return data_; }

private:
    char* base_ = nullptr;
    size_t size_ = 0;
    float* data_ = nullptr;
};

// A, B and C each end where an inaccessible page begins: a kernel reading
// a whole 16-column panel at B's last row, or writing one at C's, where the
// matrix has fewer columns left, would stop the test. The shapes read B in
// place with a partly filled last panel (a small B, and a B of few rows of
// A), and pack it.
TEST_F(SgemmTest, NothingIsReadOrWrittenPastTheLastColumn) {
    struct row {
        int M, N, K;
        float beta;
    } rows[] = {{5, 20, 7, 0.0f}, {30, 36, 50, 1.0f}, {3, 1001, 9, 0.5f}, {64, 100, 40, 0.0f}, {40, 300, 70, 1.0f}};
    std::vector<zt_tensor_kernel> kinds = {zt_tensor_kernel::portable};
    for (auto kind : {zt_tensor_kernel::avx2, zt_tensor_kernel::avx512})
        if (zt_tensor_kernel_supported(kind)) kinds.push_back(kind);
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.M << "x" << r.N << "x" << r.K);
        auto A = random_floats(static_cast<size_t>(r.M) * r.K, 12);
        auto B = random_floats(static_cast<size_t>(r.K) * r.N, 13);
        auto C = random_floats(static_cast<size_t>(r.M) * r.N, 14);
        auto want = reference(false, false, r.M, r.N, r.K, 1.0f, A, r.K, B, r.N, r.beta, C, r.N);
        for (zt_tensor_kernel kind : kinds) {
            SCOPED_TRACE(zt_tensor_kernel_name(kind));
            guarded_floats a(A), b(B), c(C);
            ASSERT_NE(a.data(), nullptr);
            ASSERT_NE(b.data(), nullptr);
            ASSERT_NE(c.data(), nullptr);
            ASSERT_TRUE(zt_tensor_sgemm_with(kind, false, false, r.M, r.N, r.K, 1.0f, a.data(), r.K, b.data(), r.N,
                                             r.beta, c.data(), r.N));
            for (size_t at = 0; at < C.size(); at++) ASSERT_NEAR(c.data()[at], want[at], 1e-4 * (1 + r.K)) << at;
        }
    }
}

// A product that packs its operands (here a transposed B, and an A scaled
// by alpha) takes the work arrays from the calling thread's buffer cache and
// gives them back, inline and on the pool: after the first product the
// cache holds them, and the same product again leaves it as it was.
TEST_F(SgemmTest, PackedOperandsGoBackToTheThreadsCache) {
    const int M = 200, N = 300, K = 100;
    auto A = random_floats(static_cast<size_t>(M) * K, 15);
    auto B = random_floats(static_cast<size_t>(N) * K, 16);
    std::vector<float> C(static_cast<size_t>(M) * N);
    for (int workers : {0, 3}) {
        SCOPED_TRACE(workers);
        zt_tensor_pool_stop();
        zt_tensor_pool_start_with(workers);
        std::thread caller([&] {
            ASSERT_EQ(zt_tensor_cached_buffers(nullptr), 0u);
            ASSERT_TRUE(zt_tensor_sgemm(false, true, M, N, K, 2.0f, A.data(), K, B.data(), K, 0.0f, C.data(), N));
            const size_t settled = zt_tensor_cached_buffers(nullptr);
            EXPECT_EQ(settled, 2u);
            for (int i = 0; i < 3; i++) {
                ASSERT_TRUE(zt_tensor_sgemm(false, true, M, N, K, 2.0f, A.data(), K, B.data(), K, 0.0f, C.data(), N));
                EXPECT_EQ(zt_tensor_cached_buffers(nullptr), settled) << "product " << i;
            }
        });
        caller.join();
    }
}

// ZENTRO_TENSOR_KERNEL names the kernel every product uses when the processor
// runs it (the suite runs a second time with it set to avx2); a name the
// processor cannot run, or no name, leaves the best one.
TEST(SgemmKernel, TheEnvironmentNamesTheKernelInUse) {
    zt_tensor_kernel named;
    const char* wanted = std::getenv("ZENTRO_TENSOR_KERNEL");
    if (wanted != nullptr && zt_tensor_kernel_from_name(wanted, &named) && zt_tensor_kernel_supported(named)) {
        EXPECT_EQ(zt_tensor_sgemm_kernel_in_use(), named);
    } else {
        EXPECT_EQ(zt_tensor_sgemm_kernel_in_use(), zt_tensor_kernel_best());
    }
    EXPECT_TRUE(zt_tensor_kernel_supported(zt_tensor_kernel::portable));
    EXPECT_FALSE(zt_tensor_kernel_from_name("sse9", &named));
    for (auto kind : {zt_tensor_kernel::portable, zt_tensor_kernel::avx2, zt_tensor_kernel::avx512}) {
        ASSERT_TRUE(zt_tensor_kernel_from_name(zt_tensor_kernel_name(kind), &named));
        EXPECT_EQ(named, kind);
    }
}

TEST_F(SgemmTest, BetaAndEmptyProducts) {
    std::vector<float> C = {1, 2, 3, 4};
    std::vector<float> A = {1, 1};
    std::vector<float> B = {1, 1};
    // K = 0 with beta 0 only clears C; alpha 0 with beta 2 only scales it.
    ASSERT_TRUE(zt_tensor_sgemm(false, false, 2, 2, 0, 1.0f, A.data(), 1, B.data(), 2, 0.0f, C.data(), 2));
    EXPECT_EQ(C, (std::vector<float>{0, 0, 0, 0}));
    C = {1, 2, 3, 4};
    ASSERT_TRUE(zt_tensor_sgemm(false, false, 2, 2, 1, 0.0f, A.data(), 1, B.data(), 2, 2.0f, C.data(), 2));
    EXPECT_EQ(C, (std::vector<float>{2, 4, 6, 8}));
    // Beta 1 keeps the old values and adds the product.
    ASSERT_TRUE(zt_tensor_sgemm(false, false, 2, 2, 1, 1.0f, A.data(), 1, B.data(), 2, 1.0f, C.data(), 2));
    EXPECT_EQ(C, (std::vector<float>{3, 5, 7, 9}));
}

std::string shape_str(const zt_tensor* t) {
    char text[64];
    zt_tensor_shape_text(t, text, sizeof text);
    return text;
}

TEST(MatmulTest, BatchedShapesAndValuesMatchPerBatchProducts) {
    struct row {
        std::vector<int> a, b, out;
    } rows[] = {
        {{2, 3}, {3, 4}, {2, 4}},
        {{5, 2, 3}, {3, 4}, {5, 2, 4}},
        {{2, 3}, {5, 3, 4}, {5, 2, 4}},
        {{5, 2, 3}, {5, 3, 4}, {5, 2, 4}},
    };
    for (const row& r : rows) {
        auto a = make(r.a);
        auto b = make(r.b);
        auto av = random_floats(a->count, 7);
        auto bv = random_floats(b->count, 8);
        std::memcpy(a->data, av.data(), av.size() * 4);
        std::memcpy(b->data, bv.data(), bv.size() * 4);
        SCOPED_TRACE(shape_str(a.get()) + " @ " + shape_str(b.get()));
        tensor_ptr out(zt_tensor_matmul(a.get(), b.get()));
        ASSERT_TRUE(out) << zt_tensor_last_error();
        EXPECT_EQ(shape_of(out.get()), r.out);
        int batches = 5;
        size_t sa = a->ndim == 2 ? 0 : 6, sb = b->ndim == 2 ? 0 : 12;
        if (a->ndim == 2 && b->ndim == 2) batches = 1;
        for (int i = 0; i < batches; i++) {
            for (int m = 0; m < 2; m++) {
                for (int n = 0; n < 4; n++) {
                    float sum = 0;
                    for (int k = 0; k < 3; k++) sum += a->data[i * sa + m * 3 + k] * b->data[i * sb + k * 4 + n];
                    EXPECT_NEAR(out->data[i * 8 + m * 4 + n], sum, 1e-5);
                }
            }
        }
    }
}

TEST(MatmulTest, MismatchedShapesGiveTheirMessages) {
    struct row {
        std::vector<int> a, b;
        const char* message;
    } rows[] = {
        {{5, 2, 3}, {4, 3, 4}, "produto de matrizes: os eixos de lote têm de ser iguais"},
        {{5, 2, 3}, {1, 5, 3, 4}, "produto de matrizes: os eixos de lote têm de ser iguais"},
        {{3}, {3, 1}, "produto de matrizes precisa de tensores com 2 eixos ou mais"},
        {{2, 3}, {4, 5}, "produto [2, 3] @ [4, 5]: as colunas da primeira (3) têm de ser as linhas da segunda (4)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.message);
        auto a = make(r.a);
        auto b = make(r.b);
        EXPECT_EQ(zt_tensor_matmul(a.get(), b.get()), nullptr);
        EXPECT_STREQ(zt_tensor_last_error(), r.message);
    }
}

TEST(MatmulTest, EmptyAndOversizedProductsNeverOverflowTheirCounts) {
    // Leading sizes whose product passes 32 bits, with nothing to compute.
    auto a = make({65536, 65536, 1, 0});
    auto b = make({0, 0});
    tensor_ptr empty(zt_tensor_matmul(a.get(), b.get()));
    ASSERT_TRUE(empty) << zt_tensor_last_error();
    EXPECT_EQ(shape_of(empty.get()), (std::vector<int>{65536, 65536, 1, 0}));
    // The same rows with one output column: refused before anything is made.
    auto c = make({0, 1});
    EXPECT_EQ(zt_tensor_matmul(a.get(), c.get()), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "tensor grande demais (4294967296 elementos)");
    // K = 0 with a real output: zeros.
    auto d = make({2, 0});
    auto e = make({0, 3});
    tensor_ptr zeros(zt_tensor_matmul(d.get(), e.get()));
    ASSERT_TRUE(zeros);
    EXPECT_EQ(data_of(zeros.get()), std::vector<float>(6, 0.0f));
}

TEST(MatmulTest, BackwardGivesRowSumsOfBAndColumnSumsOfA) {
    auto a = param({2, 3}, {1, 2, 3, 4, 5, 6});
    auto b = param({3, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    tensor_ptr out(zt_tensor_matmul(a.get(), b.get()));
    ASSERT_TRUE(out);
    float* g = zt_tensor_grad_buffer(out.get());
    for (uint32_t i = 0; i < out->count; i++) g[i] = 1.0f;
    out->node.backward(out.get());
    EXPECT_EQ(grad_of(a.get()), (std::vector<float>{10, 26, 42, 10, 26, 42}));
    EXPECT_EQ(grad_of(b.get()), (std::vector<float>{5, 5, 5, 5, 7, 7, 7, 7, 9, 9, 9, 9}));
}

TEST(MatmulTest, ASharedOperandCollectsTheGradientOfEveryBatch) {
    auto a = param({2, 3}, {1, 2, 3, 4, 5, 6});
    auto b = param({5, 3, 4});
    for (uint32_t i = 0; i < b->count; i++) b->data[i] = static_cast<float>(i % 7) - 3.0f;
    tensor_ptr out(zt_tensor_matmul(a.get(), b.get()));
    ASSERT_TRUE(out);
    float* g = zt_tensor_grad_buffer(out.get());
    for (uint32_t i = 0; i < out->count; i++) g[i] = 1.0f;
    out->node.backward(out.get());
    // a's gradient: for each row, the sum over batches and columns of b[k][:].
    for (int m = 0; m < 2; m++) {
        for (int k = 0; k < 3; k++) {
            float sum = 0;
            for (int i = 0; i < 5; i++)
                for (int n = 0; n < 4; n++) sum += b->data[i * 12 + k * 4 + n];
            EXPECT_FLOAT_EQ(a->grad[m * 3 + k], sum);
        }
    }
    // b's gradient in every batch: column sums of a.
    for (int i = 0; i < 5; i++)
        for (int k = 0; k < 3; k++)
            for (int n = 0; n < 4; n++) EXPECT_EQ(b->grad[i * 12 + k * 4 + n], a->data[k] + a->data[3 + k]);
}

}  // namespace
