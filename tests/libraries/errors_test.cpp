// The errors library: the try C-blocks' continuations and error handlers as
// the VM calls them while it unwinds, and the result reporters.
#include <cstring>

#include "builtin_library_fixture.h"
#include "zt_errors.h"

namespace {

// The continuations and the error handlers return either the index of the mouth to run next or
// this value when the block is finished. Mouth 0 is the body, 1 the handler and, for Errors.Try, 2
// the final part.
constexpr int D = ZT_MOUTH_DONE;

class ErrorsLibrary : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        // The base set-up has to come first, because adding the library and making the frame both
        // rely on what it prepares, such as runtime_.
        BuiltinLibraryTest::SetUp();
        library_ = add(zt_errors_descriptor());
        frame_ = make_frame(runtime_, &no_values_);
    }

    // The tests call the descriptor's callbacks directly and so play the part of the VM: next()
    // when a mouth has ended, on_error() when one has failed. The order of those calls is what
    // moves a frame from one mouth to the next.
    const zt_cblock_descriptor* try_catch() { return type("Errors.TryCatch")->cblock; }
    const zt_cblock_descriptor* try_block() { return type("Errors.Try")->cblock; }
    // This is the text a handler sees, kept apart from error(), the error pending in the runtime.
    // Many tests check both, since a caught message must not look like a new failure.
    std::string caught() const { return zt_runtime_message(runtime_); }

    zt_library* library_ = nullptr;
    std::vector<test_value> no_values_;
    test_frame frame_{};
};

TEST_F(ErrorsLibrary, RegistersItsTypes) {
    ASSERT_NE(library_, nullptr);
    EXPECT_STREQ(zt_library_category(library_)->name, "Erros");
    EXPECT_FLOAT_EQ(zt_library_category(library_)->r, 98.0f / 255.0f);
    EXPECT_EQ(library_->deinit, nullptr);
    ASSERT_EQ(zt_library_type_count(library_), 12);
    EXPECT_STREQ(zt_library_types(library_)[0]->name, "Errors.TryCatch");
    EXPECT_STREQ(zt_library_types(library_)[11]->name, "Errors.Message");

    EXPECT_EQ(try_catch()->mouths, 2);
    EXPECT_STREQ(try_catch()->second_mouth_label, "se der erro");
    EXPECT_NE(try_catch()->on_error, nullptr);
    EXPECT_EQ(try_block()->mouths, 3);
    EXPECT_STREQ(try_block()->third_mouth_label, "finalmente");
    // A lazy input is not evaluated before the block itself runs, which lets Attempt evaluate its
    // source and deal with the failure.
    EXPECT_EQ(type("Errors.Attempt")->lazy_inputs, 1);
    EXPECT_EQ(zt_type_effective_shape(type("Errors.IsOk")), ZT_SHAPE_BOOLEAN);
    EXPECT_EQ(zt_type_effective_shape(type("Errors.IsErr")), ZT_SHAPE_BOOLEAN);
    EXPECT_EQ(type("Errors.Ok")->output_specs[0].type, ZT_TAG_RESULT);
}

// --- Errors.TryCatch -------------------------------------------------------------

TEST_F(ErrorsLibrary, TryCatchWithoutErrorRunsOnlyTheBody) {
    // The list holds what each next() call returned, up to the final D. Mouth 1 is missing because
    // only on_error() leads to the handler.
    EXPECT_EQ(drive(try_catch()->next, frame_), (std::vector<int>{0, D}));
    EXPECT_EQ(error(), "");
}

TEST_F(ErrorsLibrary, TryCatchRunsTheHandlerWithTheMessageAndRestoresTheCaughtText) {
    // A text from an earlier catch is already in place. The handler sees its own message instead,
    // and the next() after the handler must bring "antes" back.
    zt_runtime_set_message(runtime_, "antes");
    EXPECT_EQ(try_catch()->next(&frame_.state), 0);
    EXPECT_EQ(try_catch()->on_error(&frame_.state, "deu ruim"), 1);
    EXPECT_EQ(caught(), "deu ruim");
    EXPECT_EQ(try_catch()->next(&frame_.state), D);
    EXPECT_EQ(caught(), "antes");
}

TEST_F(ErrorsLibrary, TryCatchLetsAnErrorOfItsHandlerTravelOn) {
    zt_runtime_set_message(runtime_, "antes");
    try_catch()->next(&frame_.state);
    try_catch()->on_error(&frame_.state, "primeiro");
    // The second error arrives while the handler is running, so the block must not start the
    // handler again. It gives up with D, but still puts the earlier caught text back first.
    EXPECT_EQ(try_catch()->on_error(&frame_.state, "segundo"), D);
    EXPECT_EQ(caught(), "antes");
    EXPECT_EQ(error(), "") << "the VM carries the message on";
}

TEST_F(ErrorsLibrary, TryCatchIgnoresAnErrorBeforeItsBodyRuns) {
    // next() has not been called, so the frame has not entered its body. The error does not belong
    // to this block: no handler starts and the caught text stays empty.
    EXPECT_EQ(try_catch()->on_error(&frame_.state, "condição"), D);
    EXPECT_EQ(caught(), "");
}

TEST_F(ErrorsLibrary, NestedHandlersShowTheirOwnMessages) {
    // Each frame keeps the text it replaced: the inner one holds "fora" and the outer one the
    // empty text. Ending the inner frame first and then the outer one brings them back in reverse
    // order.
    test_frame inner = make_frame(runtime_, &no_values_);
    try_catch()->next(&frame_.state);
    try_catch()->on_error(&frame_.state, "fora");
    try_catch()->next(&inner.state);
    try_catch()->on_error(&inner.state, "dentro");
    EXPECT_EQ(caught(), "dentro");
    EXPECT_EQ(try_catch()->next(&inner.state), D);
    EXPECT_EQ(caught(), "fora");
    EXPECT_EQ(try_catch()->next(&frame_.state), D);
    EXPECT_EQ(caught(), "");
}

// --- Errors.Try ------------------------------------------------------------------

TEST_F(ErrorsLibrary, TryWithoutErrorRunsBodyThenFinalPart) {
    // Without an error the block goes from mouth 0 straight to mouth 2, so the final part runs
    // although the handler was skipped.
    EXPECT_EQ(drive(try_block()->next, frame_), (std::vector<int>{0, 2, D}));
    EXPECT_EQ(error(), "");
}

TEST_F(ErrorsLibrary, TryWithAHandlerThatSucceedsRunsTheFinalPartAndGoesOn) {
    zt_runtime_set_message(runtime_, "antes");
    EXPECT_EQ(try_block()->next(&frame_.state), 0);
    EXPECT_EQ(try_block()->on_error(&frame_.state, "x"), 1);
    EXPECT_EQ(caught(), "x");
    EXPECT_EQ(try_block()->next(&frame_.state), 2);
    // The earlier text is back as soon as the handler ends, so the final part already runs with
    // "antes" and not with the message that was handled.
    EXPECT_EQ(caught(), "antes");
    EXPECT_EQ(try_block()->next(&frame_.state), D);
    EXPECT_EQ(error(), "");
}

TEST_F(ErrorsLibrary, TryRaisesAnErrorOfItsHandlerAgainAfterTheFinalPart) {
    try_block()->next(&frame_.state);
    try_block()->on_error(&frame_.state, "corpo");
    // An error in the handler does not leave the block at once as it does in TryCatch. It is held
    // in pending_error while mouth 2 runs, and the next() after that raises it.
    EXPECT_EQ(try_block()->on_error(&frame_.state, "tratador"), 2);
    EXPECT_EQ(caught(), "");
    EXPECT_EQ(error(), "") << "not before the final part has run";
    EXPECT_EQ(try_block()->next(&frame_.state), D);
    EXPECT_EQ(error(), "tratador");
    // The held text is emptied once it has been raised, so the frame no longer carries an error
    // that has already been passed on.
    EXPECT_STREQ(frame_.state.pending_error, "");
}

TEST_F(ErrorsLibrary, TryLetsAnErrorOfItsFinalPartTravelOn) {
    // The two next() calls bring the frame through the body into its final part. An error there
    // ends the block with D, so the final part is not started a second time.
    try_block()->next(&frame_.state);
    try_block()->next(&frame_.state);
    EXPECT_EQ(try_block()->on_error(&frame_.state, "finalmente"), D);
}

TEST_F(ErrorsLibrary, FrameTextsKeepWholeCharactersWithin199Bytes) {
    // One "ção" is 5 bytes in UTF-8, two each for ç and ã and one for o, so a cut at a fixed byte
    // may fall inside a character. The loop stops at 300 bytes, well over what a frame text holds.
    std::string message;
    while (message.size() < 300) message += "ção";
    // The long text must be in place before the body starts, so that it is the one the frame
    // saves. The second on_error() below then sends the same text into pending_error, and both
    // buffers have to cut it alike.
    zt_runtime_set_message(runtime_, message.c_str());
    try_block()->next(&frame_.state);
    try_block()->on_error(&frame_.state, "corpo");
    try_block()->on_error(&frame_.state, message.c_str());
    size_t saved = std::strlen(frame_.state.saved_caught);
    size_t pending = std::strlen(frame_.state.pending_error);
    EXPECT_LE(saved, 199u);
    // A UTF-8 character has at most 4 bytes, so stepping back from 199 to a character boundary
    // drops at most 3 and leaves at least 196.
    EXPECT_GE(saved, 196u);
    EXPECT_EQ(message.compare(0, saved, frame_.state.saved_caught), 0);
    EXPECT_EQ(std::string(frame_.state.pending_error), std::string(frame_.state.saved_caught));
    EXPECT_EQ(pending, saved);
    // What is restored is the frame's shortened copy, not the 300 bytes that were there before the
    // block ran.
    EXPECT_EQ(caught(), frame_.state.saved_caught);
}

// --- reporters -------------------------------------------------------------------

TEST_F(ErrorsLibrary, RaiseWritesTheMessage) {
    struct row {
        test_value message;
        const char* error;
    };
    // An empty text and nada both fall back to "erro", so a raise cannot pass for no error at all.
    // Other values are turned into text first, and an error result keeps its Erro(...) wrapping.
    const row rows[] = {
        {T("algo deu errado"), "algo deu errado"},
        {T(""), "erro"},
        {NADA(), "erro"},
        {I(42), "42"},
        {ERR("x"), "Erro(x)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.error);
        clear_error();
        EXPECT_EQ(eval("Errors.Raise", {r.message}), "none");
        EXPECT_EQ(error(), r.error);
    }
}

TEST_F(ErrorsLibrary, CaughtReportsTheCaughtText) {
    EXPECT_EQ(eval("Errors.Caught", {}), "text \"\"");
    zt_runtime_set_message(runtime_, "falhou");
    EXPECT_EQ(eval("Errors.Caught", {}), "text \"falhou\"");
}

TEST_F(ErrorsLibrary, ResultReportersBuildAndTakeApartResults) {
    struct row {
        const char* type;
        std::vector<test_value> inputs;
        const char* output;
        const char* error;
    };
    // IsOk and IsErr are not opposites: a plain 5 is neither, and both give 0. UnwrapOr and Unwrap
    // hand a plain value through unchanged, so the default 7 is used only for an error result.
    // Unwrapping an error whose text is empty raises "erro".
    const std::vector<row> rows = {
        {"Errors.Ok", {I(42)}, "resultado Ok(42)", ""},
        {"Errors.Err", {T("não achei")}, "resultado Erro(não achei)", ""},
        {"Errors.Err", {I(7)}, "resultado Erro(7)", ""},
        {"Errors.IsOk", {OK(1)}, "int 1", ""},
        {"Errors.IsOk", {ERR("x")}, "int 0", ""},
        {"Errors.IsOk", {I(5)}, "int 0", ""},
        {"Errors.IsErr", {ERR("x")}, "int 1", ""},
        {"Errors.IsErr", {OK(1)}, "int 0", ""},
        {"Errors.IsErr", {T("x")}, "int 0", ""},
        {"Errors.UnwrapOr", {ERR("x"), I(7)}, "int 7", ""},
        {"Errors.UnwrapOr", {OK(3), I(7)}, "int 3", ""},
        {"Errors.UnwrapOr", {T("solto"), I(7)}, "text \"solto\"", ""},
        {"Errors.Unwrap", {OK(3)}, "int 3", ""},
        {"Errors.Unwrap", {I(9)}, "int 9", ""},
        {"Errors.Unwrap", {ERR("nope")}, "nada", "nope"},
        {"Errors.Unwrap", {ERR("")}, "nada", "erro"},
        {"Errors.Message", {ERR("x")}, "text \"x\"", ""},
        {"Errors.Message", {OK(1)}, "text \"\"", ""},
        {"Errors.Message", {I(5)}, "text \"\"", ""},
    };
    for (size_t i = 0; i < rows.size(); i++) {
        const row& r = rows[i];
        SCOPED_TRACE(testing::Message() << r.type << ", row " << i);
        // Some Unwrap rows leave an error in the runtime, which would otherwise show up in the
        // rows that expect none.
        clear_error();
        zt_block* b = block(r.type);
        for (size_t k = 0; k < r.inputs.size(); k++) set_input(b, static_cast<int>(k), r.inputs[k]);
        EXPECT_EQ(run(b), r.output);
        EXPECT_EQ(error(), r.error);
    }
}

TEST_F(ErrorsLibrary, UnwrapReplacesAnEarlierOutputWithNada) {
    // The same block runs twice, so a failing unwrap that left its output alone would still report
    // the 3 of the first run.
    zt_block* b = block("Errors.Unwrap", {OK(3)});
    EXPECT_EQ(run(b), "int 3");
    set_input(b, 0, ERR("x"));
    EXPECT_EQ(run(b), "nada");
}

TEST_F(ErrorsLibrary, MessageOfALongErrorIsWhole) {
    // A message inside a result is not bound by the 199 bytes of the frame texts.
    std::string long_text(1000, 'm');
    zt_block* b = block("Errors.Message", {ERR(long_text.c_str())});
    EXPECT_EQ(run(b), "text \"" + long_text + "\"");
}

// Attempt over a source that fails: Errors.Unwrap of an error result.
class AttemptTest : public ErrorsLibrary {
  protected:
    // Returns the Attempt block with the Unwrap block connected to its only used input. An error
    // result makes the source fail when Attempt evaluates it, and an Ok result makes it succeed.
    zt_block* attempt_over(const test_value& wrapped) {
        zt_block* unwrap = block("Errors.Unwrap", {wrapped});
        zt_block* attempt = block("Errors.Attempt");
        EXPECT_TRUE(zt_block_connect(attempt, 0, unwrap, 0));
        return attempt;
    }
};

TEST_F(AttemptTest, TurnsAnErrorIntoAnErrorResult) {
    EXPECT_EQ(run(attempt_over(ERR("x"))), "resultado Erro(x)");
    EXPECT_EQ(error(), "") << "the script goes on";
}

TEST_F(AttemptTest, WrapsASuccessInAnOkResult) {
    EXPECT_EQ(run(attempt_over(OK(5))), "resultado Ok(5)");
    EXPECT_EQ(error(), "");
}

TEST_F(AttemptTest, KeepsAnErrorThatWasPendingBeforeIt) {
    // Attempt must tell the failure of its source from an error that was already pending. The new
    // one goes into the result and the old one is still there afterwards.
    zt_runtime_set_error(runtime_, "antes");
    EXPECT_EQ(run(attempt_over(ERR("x"))), "resultado Erro(x)");
    EXPECT_EQ(error(), "antes");
}

TEST_F(AttemptTest, ReEvaluatesItsSourceEachTime) {
    zt_block* attempt = attempt_over(OK(5));
    EXPECT_EQ(run(attempt), "resultado Ok(5)");
    zt_block* unwrap = attempt->inputs[0].source;
    set_input(unwrap, 0, ERR("depois"));
    // Both blocks have already been evaluated, so the test marks the changed source and the block
    // that reads it as dirty before running again.
    unwrap->dirty = 1;
    attempt->dirty = 1;
    EXPECT_EQ(run(attempt), "resultado Erro(depois)");
}

}  // namespace
