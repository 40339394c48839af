// The number library: its types, every block run by a flag script (with and
// without the expression compiler), exact primes over the 64-bit range, and
// formatting without cuts.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "builtin_library_fixture.h"
#include "library_script_fixture.h"
#include "zt_doc.h"
#include "zt_number.h"

namespace {

using libscript::script_row;

// Adds the number library to the built-in library fixture for tests that work below the level of a
// script: they read the registered types, or evaluate one block and look at its raw output and
// message. The NumberScripts tests instead build each block as a reporter and compare a printed
// tag and value, and the plain TESTs call the zt_number functions with no fixture. A change in
// rounding, clamping or integer conversion therefore usually shows up at more than one of these
// levels.
class NumberLibrary : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        library_ = add(zt_number_descriptor());
    }

    zt_library* library_ = nullptr;
};

TEST_F(NumberLibrary, RegistersItsTypesDocumentedWithBindingsAndConditions) {
    // Fatal, because every later line in this test dereferences the library or its types.
    ASSERT_NE(library_, nullptr);
    EXPECT_STREQ(zt_library_category(library_)->name, "Números");
    EXPECT_FLOAT_EQ(zt_library_category(library_)->r, 139.0f / 255.0f);
    EXPECT_FLOAT_EQ(zt_library_category(library_)->dark_b, 56.0f / 255.0f);
    // Fatal as well, since index 25 below exists only with 26 types. The first and last names pin
    // the registration order, so a type added at the end changes the count, the index and the last
    // name together.
    ASSERT_EQ(zt_library_type_count(library_), 26);
    EXPECT_STREQ(zt_library_types(library_)[0]->name, "Number.Div");
    EXPECT_STREQ(zt_library_types(library_)[25]->name, "Number.FromBase");

    // A failed ASSERT returns from the lambda only: a type with no documentation entry ends this
    // loop, but the binding rows below are still checked.
    libscript::in_source_dir([&] {
        for (int i = 0; i < zt_library_type_count(library_); i++) {
            const zt_block_type* t = zt_library_types(library_)[i];
            SCOPED_TRACE(t->name);
            const zt_doc_entry* entry = zt_doc_find(t->name);
            ASSERT_NE(entry, nullptr);
            EXPECT_GT(zt_doc_find_line(entry), 0) << entry->function_name;
            EXPECT_NE(t->spec, nullptr);
        }
    });

    // One expected type per row. The defaults are joined with '|', in input order, which leaves
    // the comma free for a decimal text such as "3,5".
    struct row {
        const char* name;
        int arity;  // -1: no binding
        int output_flags;
        const char* defaults;
    };
    const row rows[] = {
        {"Number.Div", 2, 0, "10|4"},          {"Number.RoundTo", 2, 0, "3.14159|2"},
        {"Number.Pi", 0, 0, nullptr},          {"Number.Clamp", 3, 0, "150|0|100"},
        {"Number.Random", -1, 0, "0|1"},       {"Number.Format", -1, 0, "3.14159|2"},
        {"Number.IsEven", -1, ZT_OUTPUT_CONDITION, "4"}, {"Number.IsPrime", -1, ZT_OUTPUT_CONDITION, "7"},
        {"Number.IsInteger", -1, ZT_OUTPUT_CONDITION, "2.5"}, {"Number.From", -1, 0, "3,5"},
        {"Number.FromBase", -1, 0, "ff|16"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_block_type* t = type(r.name);
        ASSERT_NE(t, nullptr);
        // An arity of 0 is still a binding: Number.Pi is a native function that takes no
        // arguments, so the test is >= 0 and only -1 expects ZT_NATIVE_NONE.
        EXPECT_EQ(t->native.kind, r.arity >= 0 ? ZT_NATIVE_FUNCTION : ZT_NATIVE_NONE);
        if (r.arity >= 0) {
            EXPECT_EQ(t->native.arity, r.arity);
        }
        // Compared for equality rather than by bit, so an extra flag on a plain reporter fails
        // too.
        EXPECT_EQ(zt_type_output_flags(t, 0), r.output_flags);
        // A null in the row means that the defaults are not checked, not that they must be null.
        if (r.defaults != nullptr) {
            EXPECT_STREQ(t->defaults, r.defaults);
        }
    }
}

// --- blocks in scripts -----------------------------------------------------------

class NumberScripts : public libscript::LibraryScripts {};

// Results print as a tag and a value with up to 15 significant digits. A whole result below 10^15
// in magnitude normally becomes an int (6 ÷ 3 is "int 2"), while 10^15 itself stays real. The
// exceptions are deliberate expectations: an infinite result is replaced by "real 0", and
// Number.Random answers a real even for 5 to 5.
TEST_F(NumberScripts, ArithmeticRoundingAndTrigonometry) {
    // Angles are in degrees, and the double sine of pi is about 1.2e-16, so "int 0" for 180 holds
    // only if that residue is removed. RoundTo scales, rounds half away from zero and scales back:
    // 2.675 × 100 gives 267.5, then 268, then 2.68, whereas 1.005 × 100 falls just under 100.5,
    // gives 100 and ends as the integer 1.
    check_all({
        {"10 ÷ 4 is real", [this] { return r("Number.Div", {"10", "4"}); }, "real 2.5"},
        {"6 ÷ 3 is an integer", [this] { return r("Number.Div", {"6", "3"}); }, "int 2"},
        {"1 ÷ 3", [this] { return r("Number.Div", {"1", "3"}); }, "real 0.333333333333333"},
        {"÷ 0 gives 0", [this] { return r("Number.Div", {"10", "0"}); }, "int 0"},
        {"texts with a decimal comma", [this] { return r("Number.Div", {text("7,5"), text("2,5")}); }, "int 3"},
        {"2 ^ 10", [this] { return r("Number.Pow", {"2", "10"}); }, "int 1024"},
        {"0 ^ -1 is infinite: 0", [this] { return r("Number.Pow", {"0", "-1"}); }, "real 0"},
        {"10 ^ 15 passes the integer rule", [this] { return r("Number.Pow", {"10", "15"}); }, "real 1e+15"},
        {"sqrt 16", [this] { return r("Number.Sqrt", {"16"}); }, "int 4"},
        {"sqrt of a negative", [this] { return r("Number.Sqrt", {"-4"}); }, "int 0"},
        {"round half away from zero", [this] { return r("Number.Round", {"2.5"}); }, "int 3"},
        {"round a negative half", [this] { return r("Number.Round", {"-2.5"}); }, "int -3"},
        {"round a text with a comma", [this] { return r("Number.Round", {text("2,5")}); }, "int 3"},
        {"floor", [this] { return r("Number.Floor", {"-2.1"}); }, "int -3"},
        {"ceil", [this] { return r("Number.Ceil", {"2.1"}); }, "int 3"},
        {"round to 2 places", [this] { return r("Number.RoundTo", {"3.14159", "2"}); }, "real 3.14"},
        {"2.675 × 100 is 267.5 as a double", [this] { return r("Number.RoundTo", {"2.675", "2"}); }, "real 2.68"},
        {"1.005 × 100 is below 100.5 as a double", [this] { return r("Number.RoundTo", {"1.005", "2"}); }, "int 1"},
        {"places clamp to 12", [this] { return r("Number.RoundTo", {"0.1234567890123456", "20"}); },
         "real 0.123456789012"},
        {"negative places are 0", [this] { return r("Number.RoundTo", {"2.5", "-3"}); }, "int 3"},
        {"a huge number keeps its value", [this] { return r("Number.RoundTo", {"1e300", "2"}); }, "real 1e+300"},
        {"sin 30", [this] { return r("Number.Sin", {"30"}); }, "real 0.5"},
        {"sin 180 is exactly 0", [this] { return r("Number.Sin", {"180"}); }, "int 0"},
        {"cos 60", [this] { return r("Number.Cos", {"60"}); }, "real 0.5"},
        {"tan 45", [this] { return r("Number.Tan", {"45"}); }, "int 1"},
        {"asin 1", [this] { return r("Number.Asin", {"1"}); }, "int 90"},
        {"asin out of range", [this] { return r("Number.Asin", {"2"}); }, "int 0"},
        {"acos 0.5", [this] { return r("Number.Acos", {"0.5"}); }, "int 60"},
        {"acos out of range", [this] { return r("Number.Acos", {"-1.5"}); }, "int 0"},
        {"atan 1", [this] { return r("Number.Atan", {"1"}); }, "int 45"},
        {"log 1000", [this] { return r("Number.Log10", {"1000"}); }, "int 3"},
        {"log 0", [this] { return r("Number.Log10", {"0"}); }, "int 0"},
        {"ln 1", [this] { return r("Number.Ln", {"1"}); }, "int 0"},
        {"ln of a negative", [this] { return r("Number.Ln", {"-1"}); }, "int 0"},
        {"e ^ 1", [this] { return r("Number.Exp", {"1"}); }, "real 2.71828182845905"},
        {"e ^ 1000 is infinite: 0", [this] { return r("Number.Exp", {"1000"}); }, "real 0"},
        {"pi", [this] { return r("Number.Pi"); }, "real 3.14159265358979"},
        {"clamp above", [this] { return r("Number.Clamp", {"150", "0", "100"}); }, "int 100"},
        {"clamp with swapped bounds", [this] { return r("Number.Clamp", {"150", "100", "0"}); }, "int 100"},
        {"clamp below", [this] { return r("Number.Clamp", {"-5", "0", "100"}); }, "int 0"},
        {"clamp inside", [this] { return r("Number.Clamp", {"2.5", "0", "100"}); }, "real 2.5"},
        {"random between equal bounds", [this] { return r("Number.Random", {"5", "5"}); }, "real 5"},
    });
}

TEST_F(NumberScripts, TestsAndConversions) {
    // 1e300 with 12 places takes 301 digits, a point and 12 decimals, 314 characters; the tag, the
    // quotes and the terminator bring it to 322, which fits in 400.
    char big[400];
    // The expected text is computed because the double nearest to 1e300 is not an exact power of
    // ten, so its digits are not all zeros after the first.
    std::snprintf(big, sizeof big, "text \"%.12f\"", 1e300);
    // In the FromBase rows with a null output only the message is compared; the value the block
    // answers is checked in FromBaseOutputsTheNumberReadWithItsMessage. Number.IsPrime has an
    // upper limit that zt_number_is_prime does not share: the block answers 0 for the prime
    // 9007199254740881, while the function is tested on primes up to 2^61 - 1. The -2^63 row
    // covers the one 64-bit value whose magnitude does not fit in a signed 64-bit integer.
    check_all({
        {"format 2 places", [this] { return r("Number.Format", {"3.14159", "2"}); }, "text \"3.14\""},
        {"format at most 12 places", [this] { return r("Number.Format", {"3.14159", "20"}); },
         "text \"3.141590000000\""},
        {"format free places", [this] { return r("Number.Format", {"2.5", "-1"}); }, "text \"2.5\""},
        {"format free places of an integer", [this] { return r("Number.Format", {"3", "-1"}); }, "text \"3\""},
        {"format a text with a comma", [this] { return r("Number.Format", {text("3,5"), "2"}); }, "text \"3.50\""},
        {"format a huge number whole", [this] { return r("Number.Format", {"1e300", "12"}); }, big},
        {"4 is even", [this] { return r("Number.IsEven", {"4"}); }, "int 1"},
        {"-3 is odd", [this] { return r("Number.IsEven", {"-3"}); }, "int 0"},
        {"-4 is even", [this] { return r("Number.IsEven", {"-4"}); }, "int 1"},
        {"2.5 is not even", [this] { return r("Number.IsEven", {"2.5"}); }, "int 0"},
        {"1 is not prime", [this] { return r("Number.IsPrime", {"1"}); }, "int 0"},
        {"2 is prime", [this] { return r("Number.IsPrime", {"2"}); }, "int 1"},
        {"25 is not prime", [this] { return r("Number.IsPrime", {"25"}); }, "int 0"},
        {"7919 is prime", [this] { return r("Number.IsPrime", {"7919"}); }, "int 1"},
        {"7.5 is not prime", [this] { return r("Number.IsPrime", {"7.5"}); }, "int 0"},
        {"-7 is not prime", [this] { return r("Number.IsPrime", {"-7"}); }, "int 0"},
        {"a prime near the limit", [this] { return r("Number.IsPrime", {"8999999999999963"}); }, "int 1"},
        {"a composite near the limit", [this] { return r("Number.IsPrime", {"8999999999999999"}); }, "int 0"},
        {"a prime past the limit", [this] { return r("Number.IsPrime", {"9007199254740881"}); }, "int 0"},
        {"2.5 is not an integer", [this] { return r("Number.IsInteger", {"2.5"}); }, "int 0"},
        {"3 is an integer", [this] { return r("Number.IsInteger", {"3"}); }, "int 1"},
        {"number of 3,5", [this] { return r("Number.From", {"3,5"}); }, "real 3.5"},
        {"number of a text with blanks", [this] { return r("Number.From", {text(" 42 ")}); }, "int 42"},
        {"number of verdadeiro", [this] { return r("Number.From", {"verdadeiro"}); }, "int 1"},
        {"number of Verdadeiro", [this] { return r("Number.From", {"Verdadeiro"}); }, "int 0"},
        {"number of true", [this] { return r("Number.From", {"true"}); }, "int 1"},
        {"number of a word", [this] { return r("Number.From", {"banana"}); }, "int 0"},
        {"number of nan", [this] { return r("Number.From", {text("nan")}); }, "int 0"},
        {"number of 10^15", [this] { return r("Number.From", {"1000000000000000"}); }, "real 1e+15"},
        {"number just below 10^15", [this] { return r("Number.From", {"999999999999999"}); },
         "int 999999999999999"},
        {"255 in base 16", [this] { return r("Number.ToBase", {"255", "16"}); }, "text \"ff\""},
        {"-10 in base 2", [this] { return r("Number.ToBase", {"-10", "2"}); }, "text \"-1010\""},
        {"base 1 is base 2", [this] { return r("Number.ToBase", {"5", "1"}); }, "text \"101\""},
        {"base 40 is base 36", [this] { return r("Number.ToBase", {"35", "40"}); }, "text \"z\""},
        {"0 in any base", [this] { return r("Number.ToBase", {"0", "7"}); }, "text \"0\""},
        {"2.5 rounds away from zero", [this] { return r("Number.ToBase", {"2.5", "10"}); }, "text \"3\""},
        {"the smallest 64-bit integer", [this] { return r("Number.ToBase", {"-9223372036854775808", "2"}); },
         "text \"-1000000000000000000000000000000000000000000000000000000000000000\""},
        {"ff from base 16", [this] { return r("Number.FromBase", {"ff", "16"}); }, "int 255"},
        {"0xFF from base 16", [this] { return r("Number.FromBase", {"0xFF", "16"}); }, "int 255"},
        {"blanks and a sign", [this] { return r("Number.FromBase", {text("  -101  "), "2"}); }, "int -5"},
        {"a bad digit reports and keeps the number read", [this] { return r("Number.FromBase", {"12z", "10"}); },
         nullptr, "'12z' não é um número na base 10"},
        {"no digit at all", [this] { return r("Number.FromBase", {"g", "16"}); }, nullptr,
         "'g' não é um número na base 16"},
        {"an empty text", [this] { return r("Number.FromBase", {text(""), "10"}); }, nullptr,
         "'' não é um número na base 10"},
        {"the largest 64-bit integer", [this] { return r("Number.FromBase", {"7fffffffffffffff", "16"}); },
         "real 9.22337203685478e+18"},
        {"past the 64-bit range", [this] { return r("Number.FromBase", {"8000000000000000", "16"}); },
         nullptr, "'8000000000000000' passa do maior inteiro de 64 bits na base 16"},
        {"11 from base 2", [this] { return r("Number.FromBase", {"11", "2"}); }, "int 3"},
    });
}

// --- functions -------------------------------------------------------------------

TEST(NumberPrimes, AgreeWithASieveAndDecideLargeNumbers) {
    // 64-bit, so that the products and the calls below need no conversion.
    constexpr int64_t LIMIT = 200000;
    // A sieve of Eratosthenes used as an independent reference; the extra element makes LIMIT
    // itself a valid index.
    std::vector<bool> composite(LIMIT + 1, false);
    // Stops after 447, since 448 × 448 is 200704: a composite up to 200000 has a factor no greater
    // than 447.
    for (int64_t i = 2; i * i <= LIMIT; i++) {
        if (!composite[static_cast<size_t>(i)]) {
            // Starts at the square because smaller multiples have a smaller prime factor and are
            // already marked: for 5, the values 10, 15 and 20 were reached from 2 and 3.
            for (int64_t j = i * i; j <= LIMIT; j += i) composite[static_cast<size_t>(j)] = true;
        }
    }
    int mismatches = 0;
    // Begins below zero to cover negatives, 0 and 1, which are not primes.
    for (int64_t n = -5; n <= LIMIT; n++) {
        // The n >= 2 test must come first: a negative n cast to size_t would index far outside the
        // vector.
        bool prime = n >= 2 && !composite[static_cast<size_t>(n)];
        // The counter moves only on a mismatch, and just the first nine are printed, so a broken
        // function does not flood the log while the total stays exact.
        if (zt_number_is_prime(n) != prime && ++mismatches < 10) ADD_FAILURE() << n;
    }
    EXPECT_EQ(mismatches, 0);

    // Values past the sieve, chosen to be hard: 3215031751 is a strong pseudoprime to the bases 2,
    // 3, 5 and 7, 1000036000099 is 1000003 × 1000033, and 4611686014132420609 is the square of
    // 2^31 - 1. The 64-bit extremes check the ends of the argument's range.
    struct row {
        int64_t n;
        bool prime;
    };
    // Factored with coreutils' factor.
    const row rows[] = {
        {999999999999989, true},        {1000000000000037, true},   {3215031751, false},
        {8999999999999963, true},       {8999999999999999, false},  {9999996000000319, false},
        {1000036000099, false},         {4611686014132420609, false}, {2305843009213693951, true},
        {INT64_MAX, false},             {INT64_MIN, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.n);
        EXPECT_EQ(zt_number_is_prime(r.n), r.prime);
    }
}

// The return value is the full length without the terminator, as with snprintf, whatever the
// buffer holds; the text is cut to size - 1 characters and terminated.
TEST(NumberFormat, MeasuresAndNeverOverrunsTheBuffer) {
    char small[6];
    // The whole text is "3.1416", 6 characters; five fit beside the terminator, so "3.141" is a
    // cut and not a rounding to three places.
    EXPECT_EQ(zt_number_format(3.14159, 4, small, sizeof small), 6);
    EXPECT_STREQ(small, "3.141");
    EXPECT_EQ(zt_number_format(2.5, -1, small, sizeof small), 3);
    EXPECT_STREQ(small, "2.5");
    // The text would be "1234567.25", 10 characters, and the cut falls inside the integer part: a
    // caller must compare the result with the buffer size before using the text.
    EXPECT_EQ(zt_number_format(1234567.25, -1, small, sizeof small), 10);
    EXPECT_STREQ(small, "12345");
    // A null buffer with size 0 only measures, so a caller can allocate the returned length plus
    // one and format again.
    EXPECT_EQ(zt_number_format(1.0, 2, nullptr, 0), 4);
    EXPECT_EQ(zt_number_format(-0.5, -1, nullptr, 0), 4);
}

TEST(NumberRoundTo, ClampsPlacesAndKeepsValuesThatCarryNoMoreDecimals) {
    EXPECT_DOUBLE_EQ(zt_number_round_to(3.14159, 2), 3.14);
    // Half goes away from zero; rounding half to even would give -2.
    EXPECT_DOUBLE_EQ(zt_number_round_to(-2.5, 0), -3.0);
    EXPECT_DOUBLE_EQ(zt_number_round_to(0.1234567890123456, 99), 0.123456789012);
    // Scaling by 10^12 would overflow to infinity, so a value this large has to come back
    // unchanged.
    EXPECT_DOUBLE_EQ(zt_number_round_to(1e300, 12), 1e300);
    EXPECT_DOUBLE_EQ(zt_number_round_to(-1e300, 2), -1e300);
}

// A run stops at the message; the block itself still answers the number read.
TEST_F(NumberLibrary, FromBaseOutputsTheNumberReadWithItsMessage) {
    struct row {
        test_value text;
        int64_t base;
        const char* output;
        const char* message;
    };
    // Worked values: "zz" in base 36 is 35 × 36 + 35 = 1295, and 255 read as hexadecimal digits is
    // 2 × 256 + 5 × 16 + 5 = 597. The 64-bit range is not symmetric, so -2^63 is accepted without
    // a message while +2^63 reports one. Both print as reals because they are beyond 10^15.
    const row rows[] = {
        {T("12z"), 10, "int 12", "'12z' não é um número na base 10"},
        {T("  zz  "), 36, "int 1295", ""},
        {T("-8000000000000000"), 16, "real -9.22337203685478e+18", ""},
        {T("8000000000000000"), 16, "real 9.22337203685478e+18",
         "'8000000000000000' passa do maior inteiro de 64 bits na base 16"},
        {I(255), 16, "int 597", ""},  // the digits 255 read in base 16
        {R(-2.5), 10, "int -3", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.output);
        // Clears the previous row's message, which would otherwise be able to fail the rows that
        // expect none.
        clear_error();
        EXPECT_EQ(eval("Number.FromBase", {r.text, I(r.base)}), r.output);
        EXPECT_EQ(error(), r.message);
    }
    // A long text is quoted in part, never cutting a character in two.
    std::string accented = "1" + std::string(100, 'a');
    // Each ç takes two bytes in UTF-8, so the text is 101 + 200 = 301 bytes long, and a cut at an
    // arbitrary byte could split a character.
    for (int i = 0; i < 100; i++) accented += "ç";
    clear_error();
    // Reading stops at the first 'a', which is no digit in base 10, and keeps the 1.
    EXPECT_EQ(eval("Number.FromBase", {T(accented.c_str()), I(10)}), "int 1");
    std::string quoted = accented.substr(0, 199);  // 1 + 100 a + 49 ç: the 50th ç would end at byte 201
    // The closing quote follows the cut directly, with no mark that text was left out.
    EXPECT_EQ(error(), "'" + quoted + "' não é um número na base 10");
}

TEST_F(NumberLibrary, RandomRealsStayBetweenTheBounds) {
    // The bounds are given in descending order, so the checks below also require the block to put
    // them in order.
    zt_block* b = block("Number.Random", {I(10), I(-10)});
    // Both extremes start on the far side of the range, so the first draw replaces them.
    double lowest = 100.0;
    double highest = -100.0;
    for (int i = 0; i < 2000; i++) {
        // Asks for a fresh evaluation on each pass; a repeated stored output could not satisfy the
        // spread checks at the end.
        b->dirty = 1;
        zt_block_evaluate(b, runtime_);
        // Fatal, since as.d is meaningful only under the real tag; integer bounds must not turn
        // the result into an int.
        ASSERT_EQ(b->outputs[0].tag, ZT_TAG_REAL);
        double x = b->outputs[0].as.d;
        ASSERT_GE(x, -10.0);
        // The upper bound is excluded when the bounds differ, while the lower one may be drawn.
        ASSERT_LT(x, 10.0);
        lowest = std::fmin(lowest, x);
        highest = std::fmax(highest, x);
    }
    // Each check needs one draw in the outer twentieth of the range. With 2000 uniform draws the
    // chance of missing it is 0.95^2000, under 10^-44, so a failure points to a skewed range and
    // not to bad luck.
    EXPECT_LT(lowest, -9.0);
    EXPECT_GT(highest, 9.0);
}

}  // namespace
