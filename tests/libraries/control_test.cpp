// The control library: the loop and branch continuations driven as the VM
// drives them, and the code reporters.
#include "builtin_library_fixture.h"
#include "zt_control.h"

namespace {

// Short names let the expected answers read as a trace: 0 or 1 is the mouth to run next, Y a
// yield, D the end. They are ints because drive() collects ints.
constexpr int Y = ZT_MOUTH_YIELD;
constexpr int D = ZT_MOUTH_DONE;

class ControlLibrary : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        library_ = add(zt_control_descriptor());
    }

    // Gives null both for a type that is not registered and for one that is no C-block, such as
    // the code reporters.
    const zt_cblock_descriptor* cblock(const char* name) {
        zt_block_type* t = type(name);
        return t != nullptr ? t->cblock : nullptr;
    }

    zt_library* library_ = nullptr;
};

TEST_F(ControlLibrary, RegistersTheCBlocksAndCodeReporters) {
    ASSERT_NE(library_, nullptr);
    EXPECT_STREQ(zt_library_category(library_)->name, "Controle");
    EXPECT_FLOAT_EQ(zt_library_category(library_)->b, 25.0f / 255.0f);
    const char* names[] = {"Control.Repeat",  "Control.RepeatUntil", "Control.Forever",  "Control.If",
                           "Control.IfElse",  "Control.Code",        "Control.StackCode"};
    // Fatal, because the loop below indexes seven entries. Registration order is checked too,
    // since names[i] must match entry i.
    ASSERT_EQ(zt_library_type_count(library_), 7);
    for (int i = 0; i < 7; i++) EXPECT_STREQ(zt_library_types(library_)[i]->name, names[i]);

    struct row {
        const char* name;
        int mouths;
        const char* second;
        int flags;
        int input_flags;
    };
    // Only the five C-blocks are listed. Flags are compared as whole numbers, so an extra flag on
    // a block or on its input 0 fails as well.
    const row rows[] = {
        {"Control.Repeat", 1, nullptr, 0, 0},
        {"Control.RepeatUntil", 1, nullptr, 0, ZT_INPUT_BOOLEAN},
        {"Control.Forever", 1, nullptr, ZT_CBLOCK_CAP, 0},
        {"Control.If", 1, nullptr, 0, ZT_INPUT_BOOLEAN},
        {"Control.IfElse", 2, "senão", 0, ZT_INPUT_BOOLEAN},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const zt_cblock_descriptor* d = cblock(r.name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->mouths, r.mouths);
        if (r.second != nullptr) EXPECT_STREQ(d->second_mouth_label, r.second);
        else EXPECT_EQ(d->second_mouth_label, nullptr);
        EXPECT_EQ(d->flags, r.flags);
        EXPECT_NE(d->next, nullptr);
        EXPECT_EQ(d->on_error, nullptr);
        EXPECT_EQ(zt_type_input_flags(type(r.name), 0), r.input_flags);
    }
    EXPECT_EQ(zt_type_input_flags(type("Control.Code"), 0), ZT_INPUT_BLOCK_CODE);
    EXPECT_EQ(zt_type_input_flags(type("Control.StackCode"), 0), ZT_INPUT_STACK_CODE);
    EXPECT_STREQ(type("Control.Code")->spec, "código de %1");
    EXPECT_STREQ(type("Control.StackCode")->spec, "código da pilha %1");
    EXPECT_EQ(type("Control.Code")->output_specs[0].type, ZT_TAG_JSON);
}

TEST_F(ControlLibrary, RepeatRunsTheBodyCountTimesAndYieldsAfterEveryPass) {
    struct row {
        const char* name;
        test_value count;
        std::vector<int> answers;
    };
    // The count 3 gives three pairs of body and yield, and the seventh call answers D. A count of
    // zero or less, or one that is no number, ends on the first call without running the body. The
    // real 1.5 becomes 2 passes.
    const std::vector<row> rows = {
        {"three", I(3), {0, Y, 0, Y, 0, Y, D}},
        {"one", I(1), {0, Y, D}},
        {"zero", I(0), {D}},
        {"negative", I(-5), {D}},
        {"most negative", I(INT64_MIN), {D}},
        {"text number", T("2"), {0, Y, 0, Y, D}},
        {"real rounds half away from zero", R(1.5), {0, Y, 0, Y, D}},
        {"non-numeric text", T("abc"), {D}},
        {"nada", NADA(), {D}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The frame keeps only a pointer to this vector, so it has to live until drive() returns.
        std::vector<test_value> values = {r.count};
        test_frame frame = make_frame(runtime_, &values);
        EXPECT_EQ(drive(cblock("Control.Repeat")->next, frame), r.answers);
        // test_argument counts its calls. For a count of 3, next is called seven times but the
        // input is fetched only on the first.
        EXPECT_EQ(frame.calls, 1) << "the count is read once, on entry";
    }
}

TEST_F(ControlLibrary, RepeatWithAHugeCountKeepsCountingDown) {
    std::vector<test_value> values = {I(INT64_MAX)};
    test_frame frame = make_frame(runtime_, &values);
    // The limit of 6 answers cuts the loop after three passes, which would otherwise go on
    // practically without end.
    EXPECT_EQ(drive(cblock("Control.Repeat")->next, frame, 6), (std::vector<int>{0, Y, 0, Y, 0, Y}));
    // Each pass takes one off the counter, so three passes leave INT64_MAX - 3. A count squeezed
    // through a narrower type or a double would not give this exact number.
    EXPECT_EQ(frame.state.counter, INT64_MAX - 3);
    EXPECT_EQ(frame.calls, 1);
}

TEST_F(ControlLibrary, RepeatUntilTestsBeforeEveryPass) {
    struct row {
        const char* name;
        std::vector<test_value> conditions;  // one per test, the last repeats
        std::vector<int> answers;
    };
    const std::vector<row> rows = {
        {"true on entry", {I(1)}, {D}},
        {"false twice", {I(0), T("falso"), T("sim")}, {0, Y, 0, Y, D}},
        {"empty text is false", {T(""), I(1)}, {0, Y, D}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // With sequence set, each read of the condition gets the next value, which lets a
        // condition change between passes.
        test_frame frame = make_frame(runtime_, &r.conditions, true);
        std::vector<int> answers = drive(cblock("Control.RepeatUntil")->next, frame);
        EXPECT_EQ(answers, r.answers);
        // One read per test: with 0, "falso", "sim" the body runs after the first two reads and
        // the third read ends the loop, making three calls.
        EXPECT_EQ(frame.calls, static_cast<int>(r.conditions.size()));
    }
}

TEST_F(ControlLibrary, ForeverAlternatesBodyAndYield) {
    std::vector<test_value> none;
    test_frame frame = make_frame(runtime_, &none);
    // No D ever comes, so the limit of 8 is what ends drive().
    EXPECT_EQ(drive(cblock("Control.Forever")->next, frame, 8), (std::vector<int>{0, Y, 0, Y, 0, Y, 0, Y}));
    EXPECT_EQ(frame.calls, 0);
}

TEST_F(ControlLibrary, IfAndIfElseRunOneMouthWithoutYielding) {
    struct row {
        const char* type;
        test_value condition;
        std::vector<int> answers;
    };
    // Nonempty text such as "x" counts as true, while "falso" and nada count as false. Without an
    // else mouth a false condition ends at once; with one, mouth 1 runs first.
    const std::vector<row> rows = {
        {"Control.If", I(1), {0, D}},
        {"Control.If", I(0), {D}},
        {"Control.If", T("falso"), {D}},
        {"Control.If", T("x"), {0, D}},
        {"Control.IfElse", I(1), {0, D}},
        {"Control.IfElse", I(0), {1, D}},
        {"Control.IfElse", NADA(), {1, D}},
    };
    for (size_t i = 0; i < rows.size(); i++) {
        const row& r = rows[i];
        SCOPED_TRACE(testing::Message() << r.type << ", row " << i);
        std::vector<test_value> values = {r.condition};
        test_frame frame = make_frame(runtime_, &values);
        EXPECT_EQ(drive(cblock(r.type)->next, frame), r.answers);
        // The second call to next, made after the mouth has run, must end the block without
        // testing the condition again.
        EXPECT_EQ(frame.calls, 1);
    }
}

TEST_F(ControlLibrary, CodeReportersPassTheJsonOn) {
    for (const char* name : {"Control.Code", "Control.StackCode"}) {
        SCOPED_TRACE(name);
        zt_block* b = block(name, {J("[{\"tipo\":\"IO.Print\"}]")});
        EXPECT_EQ(run(b), "JSON [{\"tipo\":\"IO.Print\"}]");
        // Compares pointers, not contents: the output has to hold the very node of the input's
        // default, so a deep copy would fail here.
        EXPECT_EQ(b->outputs[0].as.json, b->inputs[0].default_value.as.json) << "the same code, shared";
    }
    EXPECT_EQ(eval("Control.Code", {}), "nada");
}

TEST_F(ControlLibrary, CBlocksEvaluateToNothing) {
    zt_block* b = block("Control.Repeat", {I(3)});
    // "none" is what run() gives for a block with an output count of zero, as opposed to "nada"
    // for an empty output.
    EXPECT_EQ(run(b), "none");
    // Evaluation has to clear the dirty mark even though there is no output to fill.
    EXPECT_EQ(b->dirty, 0);
}

}  // namespace
