// The remainder takes an integer division for integral operands below 2^53;
// it must give exactly the bits std::fmod gives, the sign of a zero included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "zt_operators_blocks.h"

namespace {

// Copies the bytes of the double, so that 0.0 and -0.0, which compare equal with ==, give
// different numbers.
uint64_t bits_of(double x) {
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

TEST(OperatorsMath, TheRemainderHasTheBitsOfFmod) {
    const double two53 = 9007199254740992.0;
    const double values[] = {0.0,        -0.0,       1.0,         -1.0,        7.0,         -7.0,
                             3.0,        -3.0,       1000.0,      7003.0,      -7003.0,     2.5,
                             -2.5,       2147483647.0, -2147483648.0, 2147483648.0, -2147483649.0,
                             two53 - 1,  -(two53 - 1), two53,     -two53,      two53 + 2,   1e300,
                             -1e300,     0.1,        std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::denorm_min()};
    for (double a : values) {
        for (double b : values) {
            SCOPED_TRACE(testing::Message() << a << " mod " << b);
            double arguments[2] = {a, b};
            double got = zt_operators::f_mod(arguments);
            // A zero divisor of either sign must give plain 0.0, where std::fmod would give NaN.
            // The other pairs must match std::fmod: -7 and 7, for example, give -0.0.
            double expected = b == 0.0 ? 0.0 : std::fmod(a, b);
            // Only the fact of being NaN is compared, since its sign and payload may differ. An
            // infinite dividend with a nonzero divisor comes here.
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(got));
            } else {
                EXPECT_EQ(bits_of(got), bits_of(expected));
            }
        }
    }
}

}  // namespace
