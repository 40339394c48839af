// The appearance library: lines printed to standard output.
#include "builtin_library_fixture.h"
#include "zt_appearance.h"

namespace {

// Adds the appearance library to the builtin fixture and checks, through captured standard output,
// the exact bytes that IO.Print and IO.PrintInt write. SetUp registers the descriptor on each
// test's own fixture, and printed() builds a block, evaluates it and returns what it wrote, so the
// tables below compare whole lines with their newline.
class AppearanceLibrary : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        library_ = add(zt_appearance_descriptor());
    }

    // The block is built before the capture starts, so the returned text covers the evaluation
    // alone.
    std::string printed(const char* name, std::initializer_list<test_value> inputs) {
        zt_block* b = block(name, inputs);
        stdout_capture capture;
        zt_block_evaluate(b, runtime_);
        return capture.take();
    }

    zt_library* library_ = nullptr;
};

TEST_F(AppearanceLibrary, RegistersItsTypes) {
    ASSERT_NE(library_, nullptr);
    EXPECT_STREQ(zt_library_category(library_)->name, "Aparência");
    EXPECT_FLOAT_EQ(zt_library_category(library_)->r, 153.0f / 255.0f);
    ASSERT_EQ(zt_library_type_count(library_), 2);
    EXPECT_STREQ(type("IO.Print")->defaults, "Olá!|");
    EXPECT_EQ(zt_type_effective_shape(type("IO.Print")), ZT_SHAPE_COMMAND);
}

TEST_F(AppearanceLibrary, PrintWritesTheLabelAndTheValue) {
    const std::string long_value(2000, 'v');
    struct row {
        const char* name;
        test_value label;
        test_value value;
        std::string line;
    };
    // A nada or empty value drops the " = " part, while an empty or nada label becomes
    // "resultado": label "" with 3 gives "resultado = 3", and nada for both gives "resultado"
    // alone.
    const std::vector<row> rows = {
        {"label alone", T("Olá!"), NADA(), "Olá!\n"},
        {"empty value text", T("x"), T(""), "x\n"},
        {"label and integer", T("x"), I(3), "x = 3\n"},
        {"empty label", T(""), I(3), "resultado = 3\n"},
        {"nada label and value", NADA(), NADA(), "resultado\n"},
        {"real", T("pi"), R(3.25), "pi = 3.25\n"},
        {"list as compact JSON", T("x"), J("[1, 2, \"a\"]"), "x = [1,2,\"a\"]\n"},
        {"number label", I(7), T("sete"), "7 = sete\n"},
        {"result value", T("r"), OK(5), "r = Ok(5)\n"},
        {"long value whole", T("x"), T(long_value.c_str()), "x = " + long_value + "\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(printed("IO.Print", {r.label, r.value}), r.line);
    }
}

TEST_F(AppearanceLibrary, PrintIntPrintsOnlyIntegers) {
    struct row {
        test_value value;
        const char* line;
    };
    // Nothing is converted: the real 4.0 and the text "42" print 0 just as nada does.
    const std::vector<row> rows = {
        {I(42), "42\n"},
        {I(INT64_MIN), "-9223372036854775808\n"},
        {R(4.0), "0\n"},
        {T("42"), "0\n"},
        {NADA(), "0\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(printed("IO.PrintInt", {r.value}), r.line);
    }
}

}  // namespace
