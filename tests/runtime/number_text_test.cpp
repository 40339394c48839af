// Numbers as text: every style of the one number-to-text function over the
// numbers where formats part ways, and how a text that does not fit is cut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "zt_block.h"
#include "zt_number_text.h"
#include "zt_runtime.h"
#include "zt_value.h"

namespace {

// The buffer is filled with X first, so the terminator has to come from the function itself. The
// returned length must equal strlen, which means it does not count the terminator.
std::string text_of(double number, zt_number_style style) {
    char buffer[ZT_NUMBER_TEXT_SIZE];
    std::memset(buffer, 'X', sizeof buffer);
    const int length = zt_number_text(number, style, buffer, sizeof buffer);
    EXPECT_EQ(length, static_cast<int>(std::strlen(buffer)));
    return buffer;
}

// Shortest and round trip agree on most rows. They part on negative zero, where shortest drops the
// sign, on 0.0001, where 1e-04 is one character shorter, and on infinities and NaN, which shortest
// writes as null. The value style keeps up to 15 significant digits and the general style up to 6,
// so 1234567.5 stays whole in the first and becomes 1.23457e+06 in the second.
TEST(NumberText, EveryStyleOverTheEdgeNumbers) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double number;
        const char* shortest;
        const char* value;
        const char* general;
        const char* round_trip;
    } rows[] = {
        {0.0, "0", "0", "0", "0"},
        {-0.0, "0", "-0", "-0", "-0"},
        {42, "42", "42", "42", "42"},
        {-7, "-7", "-7", "-7", "-7"},
        {123456789, "123456789", "123456789", "1.23457e+08", "123456789"},
        {999999999999999.0, "999999999999999", "999999999999999", "1e+15", "999999999999999"},
        {1e15, "1e+15", "1e+15", "1e+15", "1e+15"},
        {9007199254740993.0, "9007199254740992", "9.00719925474099e+15", "9.0072e+15", "9007199254740992"},  // 2^53 + 1
        {1e21, "1e+21", "1e+21", "1e+21", "1e+21"},
        {1e-7, "1e-07", "1e-07", "1e-07", "1e-07"},
        {0.0001, "1e-04", "0.0001", "0.0001", "0.0001"},
        {0.1 + 0.2, "0.30000000000000004", "0.3", "0.3", "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333", "0.333333333333333", "0.333333", "0.3333333333333333"},
        {1234567.5, "1234567.5", "1234567.5", "1.23457e+06", "1234567.5"},
        {3.14159265, "3.14159265", "3.14159265", "3.14159", "3.14159265"},
        {-2.5, "-2.5", "-2.5", "-2.5", "-2.5"},
        {1.7976931348623157e308, "1.7976931348623157e+308", "1.79769313486232e+308", "1.79769e+308",
         "1.7976931348623157e+308"},
        {5e-324, "5e-324", "4.94065645841247e-324", "4.94066e-324", "5e-324"},
        {inf, "null", "inf", "inf", "inf"},
        {-inf, "null", "-inf", "-inf", "-inf"},
        {std::nan(""), "null", "nan", "nan", "nan"},
    };
    for (const Row& row : rows) {
        // The round-trip text labels the row because it differs in every one, while the shortest
        // column repeats "0" and "null".
        SCOPED_TRACE(row.round_trip);
        EXPECT_EQ(text_of(row.number, ZT_NUMBER_SHORTEST), row.shortest);
        EXPECT_EQ(text_of(row.number, ZT_NUMBER_VALUE), row.value);
        EXPECT_EQ(text_of(row.number, ZT_NUMBER_GENERAL), row.general);
        EXPECT_EQ(text_of(row.number, ZT_NUMBER_ROUND_TRIP), row.round_trip);
    }
}

// The size must hold the text and its terminator: 3.14159 has 7 characters and is dropped at size
// 7, while 42 fits exactly in size 3. The returned length is that of the full text even when it is
// cut, so a caller detects a cut by length >= size.
TEST(NumberText, ATextThatDoesNotFitIsLeftOutWhole) {
    struct Row {
        double number;
        zt_number_style style;
        size_t size;
        int length;
        const char* kept;
    } rows[] = {
        {0.125, ZT_NUMBER_SHORTEST, 4, 5, ""},
        {1234567.5, ZT_NUMBER_VALUE, 8, 9, ""},
        {3.14159265, ZT_NUMBER_GENERAL, 7, 7, ""},
        {1e-7, ZT_NUMBER_GENERAL, 3, 5, "1e"},  // the cut falls after the digits, not inside them
        {42, ZT_NUMBER_SHORTEST, 3, 2, "42"},
        {0.3, ZT_NUMBER_ROUND_TRIP, 4, 3, "0.3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        char buffer[ZT_NUMBER_TEXT_SIZE];
        // The real buffer is larger than the size passed in, so a write past that size lands on an
        // X and shows up in the last check.
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(zt_number_text(row.number, row.style, buffer, row.size), row.length);
        EXPECT_STREQ(buffer, row.kept);
        EXPECT_EQ(buffer[row.size], 'X');  // nothing written past the buffer
    }
    // A NULL buffer or size 0 only measures.
    EXPECT_EQ(zt_number_text(1234567.5, ZT_NUMBER_GENERAL, nullptr, 0), 11);
    // With size 0 not even a terminator may be written; one would turn this text into an empty
    // string.
    char untouched[4] = "abc";
    EXPECT_EQ(zt_number_text(1.5, ZT_NUMBER_VALUE, untouched, 0), 3);
    EXPECT_STREQ(untouched, "abc");
}

TEST(NumberText, CallersWriteTheirStyles) {
    // A real value's text and a real constant's label, as a user sees them.
    char text[64];
    zt_value value = zt_value_real(0.1 + 0.2);
    zt_value_format(&value, text, sizeof text);
    EXPECT_STREQ(text, "0.3");
    // The sum above reads 0.3 in the general style too, so it cannot tell the two apart. One third
    // can: 15 digits here against 0.333333.
    value = zt_value_real(1.0 / 3.0);
    zt_value_format(&value, text, sizeof text);
    EXPECT_STREQ(text, "0.333333333333333");
    zt_runtime_context* context = nullptr;
    ASSERT_TRUE(zt_runtime_create(&context, nullptr));
    // This number separates the styles: the label uses the general one, where the value style
    // would give 1234567.5.
    zt_block* constant = zt_real_const_new(context, 1234567.5);
    ASSERT_NE(constant, nullptr);
    zt_block_describe(constant, text, sizeof text);
    EXPECT_STREQ(text, "1.23457e+06");
    // The block goes first, because destroying it needs the context that is destroyed next.
    zt_block_destroy(constant, context);
    zt_runtime_destroy(&context);
}

}  // namespace
