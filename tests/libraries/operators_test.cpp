// The operators library: comparisons, logic, arithmetic by the number rule,
// the uniform random block, texts and literals.
#include <cmath>
#include <map>
#include <set>

#include "builtin_library_fixture.h"
#include "zt_operators.h"
#include "zt_operators_random.h"

namespace {

// Registers the operators library anew for each test, since gtest builds a fresh fixture every
// time. A failed registration would leave library_ null, which only the first test checks.
class OperatorsLibrary : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        library_ = add(zt_operators_descriptor());
    }

    zt_library* library_ = nullptr;
};

TEST_F(OperatorsLibrary, RegistersItsTypesWithFlagsAndBindings) {
    ASSERT_NE(library_, nullptr);
    EXPECT_STREQ(zt_library_category(library_)->name, "Operadores");
    EXPECT_FLOAT_EQ(zt_library_category(library_)->dark_g, 148.0f / 255.0f);
    // This has to stop the test on a wrong count, because index 19 is read just below.
    ASSERT_EQ(zt_library_type_count(library_), 20);
    EXPECT_STREQ(zt_library_types(library_)[0]->name, "Operators.Lt");
    EXPECT_STREQ(zt_library_types(library_)[19]->name, "Literal.Text");

    struct row {
        const char* name;
        int native_kind;
        int arity;
        int shape;
        int input_flags_0;
    };
    const row rows[] = {
        {"Operators.Lt", ZT_NATIVE_LESS, 2, ZT_SHAPE_BOOLEAN, 0},
        {"Operators.Eq", ZT_NATIVE_EQUAL, 2, ZT_SHAPE_BOOLEAN, 0},
        {"Operators.Gt", ZT_NATIVE_GREATER, 2, ZT_SHAPE_BOOLEAN, 0},
        {"Operators.And", ZT_NATIVE_AND, 2, ZT_SHAPE_BOOLEAN, ZT_INPUT_BOOLEAN},
        {"Operators.Or", ZT_NATIVE_OR, 2, ZT_SHAPE_BOOLEAN, ZT_INPUT_BOOLEAN},
        {"Operators.Not", ZT_NATIVE_NOT, 1, ZT_SHAPE_BOOLEAN, ZT_INPUT_BOOLEAN},
        {"Operators.Random", ZT_NATIVE_NONE, 0, ZT_SHAPE_REPORTER, 0},
        {"Math.Div", ZT_NATIVE_FUNCTION, 2, ZT_SHAPE_REPORTER, 0},
        {"Math.Abs", ZT_NATIVE_FUNCTION, 1, ZT_SHAPE_REPORTER, 0},
        {"Text.Concat", ZT_NATIVE_NONE, 0, ZT_SHAPE_REPORTER, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_block_type* t = type(r.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->native.kind, r.native_kind);
        EXPECT_EQ(t->native.arity, r.arity);
        // The function pointer must be set exactly when the kind is ZT_NATIVE_FUNCTION. The
        // operators with a kind of their own and the types with ZT_NATIVE_NONE must leave it null.
        EXPECT_EQ(t->native.function != nullptr, r.native_kind == ZT_NATIVE_FUNCTION);
        EXPECT_EQ(zt_type_effective_shape(t), r.shape);
        EXPECT_EQ(zt_type_input_flags(t, 0), r.input_flags_0);
    }
    // The table holds the flags of input 0 only, so the second input of a two-sided logic block is
    // checked here.
    EXPECT_EQ(zt_type_input_flags(type("Operators.And"), 1), ZT_INPUT_BOOLEAN);
    EXPECT_NE(type("Literal.Integer")->flags & ZT_TYPE_HIDDEN, 0);
    EXPECT_NE(type("Literal.Real")->flags & ZT_TYPE_HIDDEN, 0);
    EXPECT_EQ(type("Literal.Text")->flags & ZT_TYPE_HIDDEN, 0);
}

// --- comparisons -----------------------------------------------------------------

TEST_F(OperatorsLibrary, ComparesNumbersAsNumbersAndTextsIgnoringAsciiCase) {
    // The two texts share 300 letters and differ only in the last one, so a comparison that
    // stopped at a shorter fixed length would call them equal.
    const std::string long_a = std::string(300, 'a') + "b";
    const std::string long_b = std::string(300, 'a') + "c";
    struct row {
        const char* name;
        test_value a;
        test_value b;
        int sign;  // -1 a < b, 0 equal, 1 a > b
    };
    // Two values compare as numbers only when both read as numbers; otherwise their texts are
    // compared. So "10" is above "9", but "abc" against 50 compares 'a' with '5' and is greater,
    // where counting "abc" as 0 would make it smaller. "banana" is below "Maçã" because M is
    // folded to m; by raw bytes M (0x4D) would come before b (0x62). Ç and ç are not folded: their
    // UTF-8 bytes C3 87 and C3 A7 differ in the second byte.
    const std::vector<row> rows = {
        {"integers", I(10), I(9), 1},
        {"numeric texts compare as numbers", T("10"), T("9"), 1},
        {"integer and real", I(2), R(2.0), 0},
        {"text with blanks and a number", T(" 5 "), I(5), 0},
        {"ASCII case is ignored", T("Abc"), T("abc"), 0},
        {"only ASCII case", T("banana"), T("Maçã"), -1},
        {"accented letters keep their bytes", T("Ç"), T("ç"), -1},
        {"prefix is smaller", T("abc"), T("abcd"), -1},
        {"nada and empty text", NADA(), T(""), 0},
        {"empty text and a number text", T(""), T("50"), -1},
        {"text against number", T("abc"), I(50), 1},
        {"long texts that differ late", T(long_a.c_str()), T(long_b.c_str()), -1},
        {"long equal texts", T(long_a.c_str()), T(long_a.c_str()), 0},
        {"NaN compares equal", R(std::nan("")), I(1), 0},
    };
    // Every row goes through all three operators, so exactly one of them may answer 1. This also
    // holds for the NaN row, where Eq gives 1, unlike the == of C++.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(eval("Operators.Lt", {r.a, r.b}), r.sign < 0 ? "int 1" : "int 0");
        EXPECT_EQ(eval("Operators.Eq", {r.a, r.b}), r.sign == 0 ? "int 1" : "int 0");
        EXPECT_EQ(eval("Operators.Gt", {r.a, r.b}), r.sign > 0 ? "int 1" : "int 0");
    }
}

TEST_F(OperatorsLibrary, ComparesLongFormattedValuesWhole) {
    // The list has 290 characters before its closing bracket, so the two texts below differ only
    // after a long common part.
    std::string list = "[";
    for (int i = 0; i < 100; i++) list += (i > 0 ? "," : "") + std::to_string(i);
    std::string same = list + "]";
    std::string other = list + ",1]";
    EXPECT_EQ(eval("Operators.Eq", {J(same.c_str()), T(same.c_str())}), "int 1");
    EXPECT_EQ(eval("Operators.Eq", {J(same.c_str()), J(other.c_str())}), "int 0");
    // At the first difference the longer list has ',' (0x2C) and the shorter one ']' (0x5D), so
    // the longer list is the smaller text.
    EXPECT_EQ(eval("Operators.Lt", {J(other.c_str()), J(same.c_str())}), "int 1");
}

TEST_F(OperatorsLibrary, LogicFollowsTheTruthRule) {
    struct row {
        test_value a;
        test_value b;
        const char* and_result;
        const char* or_result;
        const char* not_a;
    };
    // Zero, nada, the empty text, "0" and "falso" count as false; 0.5 counts as true, so a real
    // must not be cut to an integer before the test. The results are the integers 1 and 0.
    const std::vector<row> rows = {
        {I(1), I(1), "int 1", "int 1", "int 0"},
        {I(1), I(0), "int 0", "int 1", "int 0"},
        {I(0), I(0), "int 0", "int 0", "int 1"},
        {T("falso"), T("sim"), "int 0", "int 1", "int 1"},
        {T("0"), T(""), "int 0", "int 0", "int 1"},
        {R(0.5), NADA(), "int 0", "int 1", "int 0"},
    };
    for (size_t i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        const row& r = rows[i];
        EXPECT_EQ(eval("Operators.And", {r.a, r.b}), r.and_result);
        EXPECT_EQ(eval("Operators.Or", {r.a, r.b}), r.or_result);
        EXPECT_EQ(eval("Operators.Not", {r.a}), r.not_a);
    }
}

// --- arithmetic ------------------------------------------------------------------

TEST_F(OperatorsLibrary, ArithmeticFollowsTheNumberRule) {
    struct row {
        const char* type;
        test_value a;
        test_value b;
        const char* output;
    };
    // A whole result comes out as an integer even from real operands: 1.5 + 1.5 gives int 3. This
    // stops at 15 digits: 999999999999999 is still an integer, while 1e7 * 1e8 = 1e15 is a real. A
    // text that is no number counts as 0, and "3,5" is read with a decimal comma. Results beyond
    // the range of a double, such as 1e308 + 1e308, become real 0, and a zero divisor gives int 0.
    // The remainder takes the sign of the dividend, so -7 mod 3 is -1.
    const std::vector<row> rows = {
        {"Math.Add", I(2), I(3), "int 5"},
        {"Math.Add", R(0.5), R(0.25), "real 0.75"},
        {"Math.Add", R(1.5), R(1.5), "int 3"},
        {"Math.Add", T("abc"), I(2), "int 2"},
        {"Math.Add", T("3,5"), I(1), "real 4.5"},
        {"Math.Add", R(1e308), R(1e308), "real 0"},
        {"Math.Sub", I(2), I(5), "int -3"},
        {"Math.Mul", R(1e10), R(1e10), "real 1e+20"},
        {"Math.Mul", R(1e7), R(1e8), "real 1e+15"},
        {"Math.Mul", I(999999999999999), I(1), "int 999999999999999"},
        {"Math.Mul", I(-999999999999999), I(1), "int -999999999999999"},
        {"Math.Div", I(7), I(2), "real 3.5"},
        {"Math.Div", I(-7), I(2), "real -3.5"},
        {"Math.Div", I(6), I(3), "int 2"},
        {"Math.Div", I(9), I(3), "int 3"},
        {"Math.Div", I(1), I(3), "real 0.333333333333333"},
        {"Math.Div", I(7), R(2.5), "real 2.8"},
        {"Math.Div", I(1), I(0), "int 0"},
        {"Math.Div", R(1e-300), R(1e-300), "int 1"},
        {"Math.Div", R(1e300), R(1e-300), "real 0"},
        {"Math.Mod", I(7), I(3), "int 1"},
        {"Math.Mod", I(-7), I(3), "int -1"},
        {"Math.Mod", I(7), I(-3), "int 1"},
        {"Math.Mod", I(5), I(0), "int 0"},
        {"Math.Mod", R(7.5), I(2), "real 1.5"},
        {"Math.Abs", I(-4), NADA(), "int 4"},
        {"Math.Abs", R(-2.5), NADA(), "real 2.5"},
        {"Math.Max", I(3), R(3.5), "real 3.5"},
        {"Math.Min", I(3), R(3.5), "int 3"},
    };
    for (size_t i = 0; i < rows.size(); i++) {
        const row& r = rows[i];
        SCOPED_TRACE(testing::Message() << r.type << ", row " << i);
        // Both values are passed even to Math.Abs, whose rows hold nada as the unused second one.
        EXPECT_EQ(eval(r.type, {r.a, r.b}), r.output);
        // Overflow and division by zero must give their 0 without reporting an error.
        EXPECT_EQ(error(), "");
    }
}

TEST_F(OperatorsLibrary, NativeFunctionsAreTheArithmeticOfTheBlocks) {
    struct row {
        const char* type;
        double a;
        double b;
        double result;
    };
    const row rows[] = {
        {"Math.Div", 7, 2, 3.5},     {"Math.Div", 1, 0, 0},     {"Math.Mod", -7, 3, -1},
        {"Math.Mod", 5, 0, 0},       {"Math.Sub", 1, 3, -2},    {"Math.Abs", -3, 0, 3},
        {"Math.Max", -1, -2, -1},    {"Math.Min", -1, -2, -2},  {"Math.Mul", 1.5, 4, 6},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.type);
        const double arguments[2] = {r.a, r.b};
        // Calls the registered pointer directly, without evaluating a block, so it must keep the
        // zero-divisor and sign rules by itself. Each type in the table therefore needs a function
        // pointer, or the call would crash.
        EXPECT_DOUBLE_EQ(type(r.type)->native.function(arguments), r.result);
    }
}

// --- random ----------------------------------------------------------------------

TEST_F(OperatorsLibrary, RandomIntegersCoverTheWholeRangeInEitherOrder) {
    // A fixed seed repeats the same draws on every run, so the limits on the counts below cannot
    // fail by chance now and then.
    zt_operators_random_seed(7);
    // The bounds are given from high to low on purpose; the block must still draw from 1 to 10.
    zt_block* b = block("Operators.Random", {I(10), I(1)});
    std::map<int64_t, int> seen;
    constexpr int DRAWS = 10000;
    for (int i = 0; i < DRAWS; i++) {
        // The block is marked dirty before each evaluation, so that every pass asks for a new
        // draw.
        b->dirty = 1;
        zt_block_evaluate(b, runtime_);
        ASSERT_EQ(b->outputs[0].tag, ZT_TAG_INT);
        seen[b->outputs[0].as.i]++;
    }
    // The map is sorted, so its first and last keys are the smallest and largest draws. Ten
    // distinct integers with the ends 1 and 10 mean that every value between them came up.
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen.begin()->first, 1);
    EXPECT_EQ(seen.rbegin()->first, 10);
    for (const auto& [value, count] : seen) {
        SCOPED_TRACE(value);
        // The limits lie 150 from the expected count, five times the spread of sqrt(10000 * 0.1 *
        // 0.9) = 30.
        EXPECT_GT(count, 850);  // 1000 expected; the spread is about 30
        EXPECT_LT(count, 1150);
    }
}

// A source with few random bits, say only 0 to 32767, would never pass 500000 if its draws were
// used unscaled. An even draw puts about 500 of the 1000 above half, with a spread of about 16, so
// 400 and 600 leave ample room.
TEST_F(OperatorsLibrary, RandomReachesTheUpperPartOfAWideRange) {
    zt_operators_random_seed(11);
    zt_block* b = block("Operators.Random", {I(0), I(1000000)});
    int above_half = 0;
    for (int i = 0; i < 1000; i++) {
        b->dirty = 1;
        zt_block_evaluate(b, runtime_);
        ASSERT_EQ(b->outputs[0].tag, ZT_TAG_INT);
        ASSERT_GE(b->outputs[0].as.i, 0);
        ASSERT_LE(b->outputs[0].as.i, 1000000);
        if (b->outputs[0].as.i > 500000) above_half++;
    }
    EXPECT_GT(above_half, 400);
    EXPECT_LT(above_half, 600);
}

TEST_F(OperatorsLibrary, RandomBoundsTable) {
    struct row {
        const char* name;
        test_value from;
        test_value to;
        int tag;
        double low;
        double high;
    };
    // One real bound is enough to make every draw a real. "abc" counts as 0, so with -3 it gives
    // the reversed range 0 to -3, and equal bounds can give only that one value.
    const std::vector<row> rows = {
        {"real bound gives a real", I(0), R(1.5), ZT_TAG_REAL, 0.0, 1.5},
        {"equal bounds", I(4), I(4), ZT_TAG_INT, 4, 4},
        {"non-numeric bound counts as 0", T("abc"), I(-3), ZT_TAG_INT, -3, 0},
        {"numeric text bounds", T("2"), T("3"), ZT_TAG_INT, 2, 3},
        {"negative reals", R(-2.5), R(-0.5), ZT_TAG_REAL, -2.5, -0.5},
    };
    zt_operators_random_seed(3);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_block* b = block("Operators.Random", {r.from, r.to});
        for (int i = 0; i < 200; i++) {
            b->dirty = 1;
            zt_block_evaluate(b, runtime_);
            // The tag is checked on every draw, so a real range may not turn into an integer when
            // a draw happens to be whole.
            ASSERT_EQ(b->outputs[0].tag, r.tag);
            // The fallback of -1e9 lies below every low bound in the table, so an output that is
            // no number fails the next check.
            double x = zt_value_number_or(&b->outputs[0], -1e9);
            ASSERT_GE(x, r.low);
            ASSERT_LE(x, r.high);
        }
    }
}

TEST(OperatorsRandom, DrawsOverTheWholeInt64RangeAndRepeatsPerSeed) {
    zt_operators_random_seed(5);
    std::vector<int64_t> first;
    // This range holds 2^64 values, a count that wraps to 0 in 64 bits, so a width computed as
    // high - low + 1 would break here.
    for (int i = 0; i < 8; i++) first.push_back(zt_operators_random_between(INT64_MIN, INT64_MAX));
    zt_operators_random_seed(5);
    for (int i = 0; i < 8; i++) EXPECT_EQ(zt_operators_random_between(INT64_MIN, INT64_MAX), first[i]);
    std::set<int64_t> distinct(first.begin(), first.end());
    // Eight draws out of 2^64 values should not repeat; a generator stuck on one value would still
    // pass the comparison above, but not this.
    EXPECT_EQ(distinct.size(), first.size());
    for (int i = 0; i < 1000; i++) {
        // At the very top of the type, stepping past the upper bound would overflow. Both ends
        // belong to the range, while the unit draw below leaves out 1.0.
        int64_t x = zt_operators_random_between(INT64_MAX - 1, INT64_MAX);
        ASSERT_TRUE(x == INT64_MAX - 1 || x == INT64_MAX);
        double unit = zt_operators_random_unit();
        ASSERT_GE(unit, 0.0);
        ASSERT_LT(unit, 1.0);
    }
}

// --- texts and literals ----------------------------------------------------------

TEST_F(OperatorsLibrary, TextBlocks) {
    const std::string long_text(400, 'z');
    struct row {
        const char* type;
        std::vector<test_value> inputs;
        std::string output;
    };
    // Length counts UTF-8 characters rather than bytes: "maçã" has 6 bytes but gives 4. In the
    // malformed text the two stray continuation bytes are not counted, while the x and the lone
    // lead byte are, which gives 2. Numbers are measured and joined in their text form, so 2.5 has
    // length 3. The integer literal passes a text through as text, whereas the text literal turns
    // 5 into "5".
    const std::vector<row> rows = {
        {"Text.Concat", {T("maçã"), T("banana")}, "text \"maçãbanana\""},
        {"Text.Concat", {I(5), I(6)}, "text \"56\""},
        {"Text.Concat", {I(1), R(2.5)}, "text \"12.5\""},
        {"Text.Concat", {NADA(), T("b")}, "text \"b\""},
        {"Text.Concat", {T(long_text.c_str()), T("!")}, "text \"" + long_text + "!\""},
        {"Text.Length", {T("maçã")}, "int 4"},
        {"Text.Length", {T("")}, "int 0"},
        {"Text.Length", {I(12345)}, "int 5"},
        {"Text.Length", {T("😀a")}, "int 2"},
        {"Text.Length", {T("\x80\x80x\xC3")}, "int 2"},
        {"Text.Length", {R(2.5)}, "int 3"},
        {"Literal.Integer", {I(7)}, "int 7"},
        {"Literal.Integer", {T("7")}, "text \"7\""},
        {"Literal.Real", {R(2.5)}, "real 2.5"},
        {"Literal.Text", {T("olá")}, "text \"olá\""},
        {"Literal.Text", {I(5)}, "text \"5\""},
    };
    for (size_t i = 0; i < rows.size(); i++) {
        const row& r = rows[i];
        SCOPED_TRACE(testing::Message() << r.type << ", row " << i);
        // The block starts without inputs and receives just those of its row, because the number
        // of inputs differs between types.
        zt_block* b = block(r.type);
        for (size_t k = 0; k < r.inputs.size(); k++) set_input(b, static_cast<int>(k), r.inputs[k]);
        EXPECT_EQ(run(b), r.output);
    }
}

}  // namespace
