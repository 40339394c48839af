// The tensor library's random generator against a reference written here from
// the generator's definition, its float conversions and the permutation; the
// generator lent to a long draw and what other users get meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "zt_work.h"

#include "tensor_test_support.h"
#include "zt_tensor_random.h"
#include "zt_tensor_shape.h"

namespace {

using namespace tensor_test;

// xoshiro128+ seeded by splitmix64, written independently of the library.
class reference_generator {
public:
    explicit reference_generator(uint32_t seed) {
        uint64_t x = seed;
        for (int k = 0; k < 4; k++) {
            x += 0x9E3779B97F4A7C15ull;
            uint64_t z = x;
            z ^= z >> 30;
            z *= 0xBF58476D1CE4E5B9ull;
            z ^= z >> 27;
            z *= 0x94D049BB133111EBull;
            z ^= z >> 31;
            state_[k] = static_cast<uint32_t>(z & 0xFFFFFFFFull) | 1u;
        }
    }
    uint32_t next() {
        const uint32_t result = state_[0] + state_[3];
        const uint32_t t = state_[1] << 9;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = (state_[3] << 11) | (state_[3] >> 21);
        return result;
    }
    uint32_t word(int k) const { return state_[k]; }

private:
    uint32_t state_[4];
};

TEST(TensorRandom, MatchesTheReferenceForTwoSeeds) {
    for (uint32_t seed : {42u, 0xDEADBEEFu}) {
        SCOPED_TRACE(seed);
        reference_generator reference(seed);
        zt_tensor_seed(seed);
        for (int i = 0; i < 1000; i++) ASSERT_EQ(zt_tensor_random_u32(), reference.next()) << "output " << i;
    }
}

TEST(TensorRandom, SeedZeroGivesOddStateWords) {
    reference_generator reference(0);
    for (int k = 0; k < 4; k++) EXPECT_EQ(reference.word(k) & 1u, 1u);
    zt_tensor_seed(0);
    EXPECT_EQ(zt_tensor_random_u32(), reference_generator(0).next());
}

TEST(TensorRandom, UniformUses24BitsAndStaysBelowOne) {
    reference_generator reference(7);
    zt_tensor_seed(7);
    for (int i = 0; i < 1000; i++) {
        float u = zt_tensor_rand();
        ASSERT_EQ(u, static_cast<float>(reference.next() >> 8) / 16777216.0f);
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
}

TEST(TensorRandom, NormalPairsAreDrawnByThePolarMethod) {
    zt_tensor_seed(11);
    reference_generator reference(11);
    float u = 0, v = 0, s = 0;
    do {
        u = 2.0f * (static_cast<float>(reference.next() >> 8) / 16777216.0f) - 1.0f;
        v = 2.0f * (static_cast<float>(reference.next() >> 8) / 16777216.0f) - 1.0f;
        s = u * u + v * v;
    } while (s >= 1.0f || s == 0.0f);
    float f = std::sqrt(-2.0f * std::log(s) / s);
    // A value cached before the seed survives it and comes first.
    float first = zt_tensor_randn();
    if (first != u * f) first = zt_tensor_randn();
    EXPECT_EQ(first, u * f);
    EXPECT_EQ(zt_tensor_randn(), v * f);
    // Both values came from one accepted pair: the stream goes on from there.
    EXPECT_EQ(zt_tensor_random_u32(), reference.next());
}

TEST(TensorRandom, NormalValuesHaveUnitSpread) {
    zt_tensor_seed(3);
    double sum = 0, squares = 0;
    constexpr int N = 20000;
    for (int i = 0; i < N; i++) {
        double x = zt_tensor_randn();
        sum += x;
        squares += x * x;
    }
    EXPECT_NEAR(sum / N, 0.0, 0.05);
    EXPECT_NEAR(squares / N, 1.0, 0.05);
}

TEST(TensorRandom, PermutationsAreRepeatableAndComplete) {
    tensor_ptr empty(zt_tensor_perm(0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(shape_of(empty.get()), (std::vector<int>{0}));
    tensor_ptr one(zt_tensor_perm(1));
    EXPECT_EQ(data_of(one.get()), (std::vector<float>{1}));
    EXPECT_EQ(zt_tensor_perm(-3), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "permutação de -3");
    zt_tensor_seed(9);
    tensor_ptr a(zt_tensor_perm(50));
    zt_tensor_seed(9);
    tensor_ptr b(zt_tensor_perm(50));
    EXPECT_EQ(data_of(a.get()), data_of(b.get()));
    std::vector<float> sorted = data_of(a.get());
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 50; i++) EXPECT_EQ(sorted[i], i + 1.0f);
    EXPECT_NE(data_of(a.get()), sorted);
}

// How a lent generator ends, and what the next in-place draw gives then: the
// numbers right after the borrower's (its draw kept, or settled by the
// in-place user) or the numbers as lent (returned, failed, or the wait cut
// short by an interrupt).
TEST(TensorRandom, ALentGeneratorContinuesOrIsGivenBackAsLent) {
    enum class end { kept, returned, failed, settled, interrupted };
    struct row {
        const char* name;
        end how;
        bool continues;
    };
    const row rows[] = {
        {"kept", end::kept, true},
        {"returned", end::returned, false},
        {"failed then kept", end::failed, false},
        {"settled by the next draw", end::settled, true},
        {"wait interrupted", end::interrupted, false},
    };
    constexpr int DRAWN = 1000;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_tensor_seed(21);
        reference_generator reference(21);
        zt_tensor_random_loan loan;
        ASSERT_TRUE(zt_tensor_random_lend(&loan));
        EXPECT_TRUE(zt_tensor_random_out());
        zt_tensor_random_loan other;
        EXPECT_FALSE(zt_tensor_random_lend(&other));
        // The borrower draws from its state; the generator's own is untouched.
        for (int i = 0; i < DRAWN; i++) (void)zt_tensor_rand_from(&loan.state);
        switch (r.how) {
            case end::kept:
                zt_tensor_random_drawn(&loan, true);
                zt_tensor_random_keep(&loan);
                break;
            case end::returned: zt_tensor_random_return(&loan); break;
            case end::failed:
                zt_tensor_random_drawn(&loan, false);
                zt_tensor_random_keep(&loan);
                break;
            case end::settled: zt_tensor_random_drawn(&loan, true); break;
            case end::interrupted: zt_runtime_interrupt(); break;
        }
        const uint32_t next = zt_tensor_random_u32();
        zt_runtime_clear_interrupt();
        EXPECT_FALSE(zt_tensor_random_out());
        if (r.continues) {
            for (int i = 0; i < DRAWN; i++) (void)reference.next();
        }
        EXPECT_EQ(next, reference.next());
        // A borrower that comes back after the loan ended changes nothing.
        zt_tensor_random_keep(&loan);
        zt_tensor_random_return(&loan);
        EXPECT_EQ(zt_tensor_random_u32(), reference.next());
    }
}

// Draws made on this thread while a worker still draws from the lent
// generator wait for the worker and follow its numbers.
TEST(TensorRandom, AnInPlaceUserWaitsForTheBorrowersWorker) {
    constexpr int DRAWN = 5000;
    zt_tensor_seed(8);
    std::vector<float> expected;
    for (int i = 0; i < DRAWN + 3; i++) expected.push_back(zt_tensor_randn());
    zt_tensor_seed(8);
    zt_tensor_random_loan loan;
    ASSERT_TRUE(zt_tensor_random_lend(&loan));
    std::vector<float> drawn(DRAWN);
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        for (float& x : drawn) x = zt_tensor_randn_from(&loan.state);
        zt_tensor_random_drawn(&loan, true);
    });
    std::vector<float> after;
    for (int i = 0; i < 3; i++) after.push_back(zt_tensor_randn());
    worker.join();
    EXPECT_FALSE(zt_tensor_random_out());
    EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), expected.begin()));
    EXPECT_EQ(after, std::vector<float>(expected.begin() + DRAWN, expected.end()));
    // The loan settled: the borrower's own keep changes nothing after.
    zt_tensor_random_keep(&loan);
    zt_tensor_seed(8);
    EXPECT_EQ(zt_tensor_randn(), expected[0]);
}

}  // namespace
