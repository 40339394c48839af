// Large arrays grown through the platform layer keep their content and can be
// freed with free(), small or large, growing or shrinking.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "zt_compat.h"

namespace {

TEST(CompatMemory, GrowingKeepsTheContentAcrossTheHugePageThreshold) {
    struct Step {
        size_t bytes;
    };
    // From nothing, through sizes on both sides of 2 MiB, then smaller again.
    const Step steps[] = {{64}, {4096}, {(size_t{2} << 20) - 8}, {size_t{2} << 20}, {(size_t{5} << 20) + 3},
                          {size_t{3} << 20}, {1000}};
    unsigned char* array = nullptr;
    size_t filled = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.bytes);
        auto* grown = static_cast<unsigned char*>(zt_compat_grow_large(array, filled, step.bytes));
        ASSERT_NE(grown, nullptr);
        size_t kept = filled < step.bytes ? filled : step.bytes;
        for (size_t i = 0; i < kept; i += 997) ASSERT_EQ(grown[i], static_cast<unsigned char>(i * 31 + 7)) << i;
        if (step.bytes >= (size_t{2} << 20)) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % (uintptr_t{2} << 20), 0u);
        }
        for (size_t i = 0; i < step.bytes; i++) grown[i] = static_cast<unsigned char>(i * 31 + 7);
        array = grown;
        filled = step.bytes;
    }
    std::free(array);
}

TEST(CompatMemory, ASizeThatCannotBeHadLeavesTheArrayAlone) {
    auto* array = static_cast<unsigned char*>(zt_compat_grow_large(nullptr, 0, 16));
    ASSERT_NE(array, nullptr);
    array[0] = 42;
    EXPECT_EQ(zt_compat_grow_large(array, 16, SIZE_MAX - 4096), nullptr);
    EXPECT_EQ(array[0], 42);
    std::free(array);
}

}  // namespace
