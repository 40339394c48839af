// Blocks: instances, constants, wiring, the evaluate-side helpers and pull evaluation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zt_block.h"
#include "zt_runtime.h"
#include "zt_type.h"

namespace {

// Exercises blocks against a real runtime: each test builds a small graph from test types,
// evaluates one block and then looks at outputs, dirty marks and the runtime's error text.
// Evaluation pulls, so asking for the last block runs its dirty sources first. The evaluators add
// to this shared counter, which is how a test tells a block that ran from one that was skipped.
// The fixture sets the counter to zero and makes a new runtime before each test, so the expected
// counts start from nothing.
int g_runs = 0;

// Output 0 = input 0 + input 1; counts its runs.
void eval_add(zt_block* block, zt_runtime_context* context) {
    // Counted before the inputs are read, so a call counts whatever the inputs hold.
    g_runs++;
    // The last argument is the fallback: an input that reads nada adds 0 to the sum.
    double a = zt_block_input_number(block, context, 0, 0);
    double b = zt_block_input_number(block, context, 1, 0);
    zt_block_set_output(block, 0, zt_value_number(a + b));
}

// Sets the error and no output, and leaves g_runs alone, so a count of 0 after a failed pull
// speaks only of the blocks that read from it.
void eval_fail(zt_block*, zt_runtime_context* context) { zt_runtime_set_error(context, "falha"); }

class Blocks : public ::testing::Test {
protected:
    void SetUp() override {
        g_runs = 0;
        ASSERT_TRUE(zt_runtime_create(&c, nullptr));
        zt_port_spec in[] = {{"a", 0}, {"b", 0}};
        // eval_add writes only output 0. Output 1 stays nada, which the tests use as a source that
        // exists but has no value.
        zt_port_spec out[] = {{"soma", 0}, {"extra", 0}};
        add = zt_type_create(c, "Test.Add", in, 2, out, 2, eval_add);
        fail = zt_type_create(c, "Test.Fail", nullptr, 0, out, 1, eval_fail);
    }
    // The tests do not destroy their blocks or types one by one; they leave them to the runtime,
    // which goes away here.
    void TearDown() override { zt_runtime_destroy(&c); }

    // Both inputs hold defaults, so the block works unconnected. A later connection takes the
    // place of the default on that input: make_add(0, 1) with input 0 connected gives its source
    // plus 1.
    zt_block* make_add(double a, double b) {
        zt_block* block = zt_block_create(c, add);
        zt_value va = zt_value_number(a);
        zt_value vb = zt_value_number(b);
        zt_block_set_input_default(block, 0, &va);
        zt_block_set_input_default(block, 1, &vb);
        return block;
    }

    zt_runtime_context* c = nullptr;
    zt_block_type* add = nullptr;
    zt_block_type* fail = nullptr;
};

TEST_F(Blocks, CreateGivesInputsAndOutputsOfTheType) {
    EXPECT_EQ(zt_block_create(c, nullptr), nullptr);
    // A refused call gives its reason through the runtime's error text as well as the null result.
    EXPECT_STREQ(zt_runtime_error(c), "zt_block_create: type is NULL");
    zt_block* block = zt_block_create(c, add);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->kind, ZT_KIND_INSTANCE);
    EXPECT_EQ(block->input_count, 2);
    EXPECT_EQ(block->output_count, 2);
    // A new block starts dirty, otherwise the first pull would take its nada output for a finished
    // value.
    EXPECT_EQ(block->dirty, 1);
    EXPECT_EQ(block->outputs[0].tag, ZT_TAG_NADA);
}

TEST_F(Blocks, UnconnectedInputWithoutDefaultReadsNada) {
    zt_block* block = zt_block_create(c, add);
    EXPECT_EQ(zt_block_get_input(block, c, 0)->tag, ZT_TAG_NADA);
    EXPECT_STREQ(zt_block_input_text(block, c, 0), "");
    // The caller's fallback comes back only because the input is nada; 7.5 and -4 are values that
    // could not come from the block itself.
    EXPECT_EQ(zt_block_input_number(block, c, 0, 7.5), 7.5);
    EXPECT_EQ(zt_block_input_int(block, c, 0, -4), -4);
    EXPECT_FALSE(zt_block_input_bool(block, c, 0));
    // Indexes outside the two inputs, above or below, read as nada instead of giving a null
    // pointer, so evaluators can use the result directly.
    EXPECT_EQ(zt_block_get_input(block, c, 9)->tag, ZT_TAG_NADA);
    EXPECT_STREQ(zt_block_input_text(block, c, -1), "");
}

TEST_F(Blocks, PullsDirtySourcesBeforeRunning) {
    zt_block* left = make_add(1, 2);
    zt_block* right = make_add(10, 20);
    zt_block* sum = zt_block_create(c, add);
    ASSERT_TRUE(zt_block_connect(sum, 0, left, 0));
    ASSERT_TRUE(zt_block_connect(sum, 1, right, 0));
    zt_block_evaluate(sum, c);
    // One run each for left, right and sum: 1 + 2 = 3, 10 + 20 = 30, and 3 + 30 = 33. The sum is
    // read as an integer because whole results are stored that way.
    EXPECT_EQ(g_runs, 3);
    EXPECT_EQ(sum->outputs[0].as.i, 33);
    EXPECT_EQ(sum->dirty, 0);
    // Clean sources are not run again; the block itself always runs.
    zt_block_evaluate(sum, c);
    // Only sum ran again, so the count goes from 3 to 4.
    EXPECT_EQ(g_runs, 4);
    // Dirtiness does not spread to readers.
    zt_value five = zt_value_int(5);
    zt_block_set_input_default(left, 0, &five);
    EXPECT_EQ(left->dirty, 0);  // a default change does not mark dirty
    // Marked by hand, since the new default does not do it. Without this the next evaluation would
    // reuse left's old 3; with it left gives 5 + 2 = 7 and sum gives 7 + 30 = 37.
    left->dirty = 1;
    EXPECT_EQ(sum->dirty, 0);
    zt_block_evaluate(sum, c);
    EXPECT_EQ(sum->outputs[0].as.i, 37);
}

TEST_F(Blocks, OutputIndexBeyondTheSourceFallsBackToTheDefault) {
    zt_block* source = make_add(1, 1);
    zt_block* reader = make_add(0, 0);
    // The source has outputs 0 and 1, so 3 is refused, and a refused connection leaves the input
    // unconnected.
    EXPECT_FALSE(zt_block_connect(reader, 0, source, 3));
    EXPECT_EQ(reader->inputs[0].source, nullptr);
    EXPECT_FALSE(zt_block_connect(reader, 2, source, 0));
    EXPECT_FALSE(zt_block_connect(reader, 0, nullptr, 0));
    EXPECT_FALSE(zt_block_connect(nullptr, 0, source, 0));
    ASSERT_TRUE(zt_block_connect(reader, 0, source, 1));
    // The source's second output is nada: the reader sees nada there.
    zt_block_evaluate(reader, c);
    // Input 0 is connected to a nada output, so the evaluator's fallback applies: 0 + 0 = 0.
    EXPECT_EQ(reader->outputs[0].as.i, 0);
    // A forced index past the source's outputs reads the default.
    reader->inputs[0].source_output = 7;
    zt_value nine = zt_value_int(9);
    zt_block_set_input_default(reader, 0, &nine);
    EXPECT_EQ(zt_block_get_input(reader, c, 0)->as.i, 9);
    zt_block_disconnect(reader, 0);
    EXPECT_EQ(reader->inputs[0].source, nullptr);
    // The evaluation above left the reader clean, so the mark comes from the disconnection, which
    // changes what the input reads.
    EXPECT_EQ(reader->dirty, 1);
}

TEST_F(Blocks, SelfConnectionReportsACycleAndDoesNotRun) {
    zt_block* block = zt_block_create(c, add);
    // Connecting accepts a loop; it is found only when evaluation comes back to a block it is
    // still visiting.
    ASSERT_TRUE(zt_block_connect(block, 0, block, 0));
    zt_block_evaluate(block, c);
    EXPECT_STREQ(zt_runtime_error(c), "ciclo detectado em 'Test.Add' - conexão ignorada");
    EXPECT_EQ(g_runs, 0);
    EXPECT_EQ(block->dirty, 1);
    // The visiting mark has to be taken back on this path too, or later evaluations would report a
    // cycle even after the loop was undone.
    EXPECT_EQ(block->visiting, 0);
}

TEST_F(Blocks, TwoBlockCycleReportsOnceAndRunsNeither) {
    zt_block* a = zt_block_create(c, add);
    zt_block* b = zt_block_create(c, add);
    zt_block_connect(a, 0, b, 0);
    zt_block_connect(b, 0, a, 0);
    // Evaluating a pulls b, and b pulls a, which is still being visited. The error stops both
    // evaluators, and both blocks stay dirty.
    zt_block_evaluate(a, c);
    EXPECT_STREQ(zt_runtime_error(c), "ciclo detectado em 'Test.Add' - conexão ignorada");
    EXPECT_EQ(g_runs, 0);
    EXPECT_EQ(a->dirty, 1);
    EXPECT_EQ(b->dirty, 1);
}

TEST_F(Blocks, AnErrorSetBeforeEvaluationDoesNotStopIt) {
    zt_block* source = make_add(1, 1);
    zt_block* reader = zt_block_create(c, add);
    zt_block_connect(reader, 0, source, 0);
    zt_runtime_set_error(c, "antigo");
    zt_block_evaluate(reader, c);
    // Source and reader both ran: evaluation reacts to an error raised while it pulls, not to one
    // that was already there.
    EXPECT_EQ(g_runs, 2);

    // An error raised while pulling stops the reader.
    zt_runtime_clear_error(c);
    g_runs = 0;
    zt_block* failing = zt_block_create(c, fail);
    zt_block* after = zt_block_create(c, add);
    zt_block_connect(after, 0, failing, 0);
    zt_block_evaluate(after, c);
    EXPECT_STREQ(zt_runtime_error(c), "falha");
    EXPECT_EQ(g_runs, 0);
    EXPECT_EQ(after->dirty, 1);
    EXPECT_EQ(failing->dirty, 0);  // it ran and reported
}

// Adds 100 where eval_add adds 1, so one total shows which evaluator ran and how often. The value
// is copied because the output takes over what it is given, while the input's value still belongs
// elsewhere.
void eval_lazy_first(zt_block* block, zt_runtime_context* context) {
    g_runs += 100;
    zt_block_set_output(block, 0, zt_value_copy(zt_block_get_input(block, context, 0)));
}

TEST_F(Blocks, LazyTypesPullOnlyWhatTheyRead) {
    zt_port_spec in[] = {{"a", 0}, {"b", 0}};
    zt_port_spec out[] = {{"r", 0}};
    zt_block_type* lazy = zt_type_create(c, "Test.Lazy", in, 2, out, 1, eval_lazy_first);
    lazy->lazy_inputs = 1;
    zt_block* used = make_add(2, 3);
    zt_block* unused = make_add(4, 5);
    zt_block* block = zt_block_create(c, lazy);
    zt_block_connect(block, 0, used, 0);
    zt_block_connect(block, 1, unused, 0);
    zt_block_evaluate(block, c);
    // One lazy run and one source run: 100 + 1. If both inputs were pulled, the total would be
    // 102.
    EXPECT_EQ(g_runs, 101);
    EXPECT_EQ(block->outputs[0].as.i, 5);
    EXPECT_EQ(unused->dirty, 1);
}

// Gives 7 once it has been asked `g_wait_left` times more; suspends before.
int g_wait_left = 0;
// The test in the condition also lowers the counter. Starting from 2, the first two calls suspend
// and the third sees 0 and gives 7. A suspended call returns without setting its output.
void eval_waiting(zt_block* block, zt_runtime_context* context) {
    if (g_wait_left-- > 0) {
        zt_runtime_suspend(context);
        return;
    }
    zt_block_set_output(block, 0, zt_value_int(7));
}

TEST_F(Blocks, ASuspendedSourceLeavesItsConsumersUnrunAndDirtyUntilItsValueComes) {
    zt_port_spec out[] = {{"valor", 0}};
    zt_block_type* waiting = zt_type_create(c, "Test.Waiting", nullptr, 0, out, 1, eval_waiting);
    // top = (source + 1) + (first + 2): the first operand waits twice.
    zt_block* source = zt_block_create(c, waiting);
    zt_block* first = make_add(0, 1);
    zt_block* second = make_add(3, 2);
    zt_block* top = make_add(0, 0);
    zt_block_connect(first, 0, source, 0);
    zt_block_connect(top, 0, first, 0);
    zt_block_connect(top, 1, second, 0);
    g_wait_left = 2;

    // Without the caller's leave nothing suspends.
    zt_runtime_suspend(c);
    // The request is ignored while can_suspend is false, so the counts below start from 0.
    EXPECT_EQ(c->suspensions, 0u);
    c->can_suspend = true;

    zt_block_evaluate(top, c);
    EXPECT_EQ(c->suspensions, 1u);
    // The pull goes on to the second operand after the first has suspended, so 3 + 2 is already
    // worked out and does not wait for the other side.
    EXPECT_EQ(g_runs, 1);  // only the operand that does not wait
    EXPECT_EQ(top->dirty, 1);
    EXPECT_EQ(first->dirty, 1);
    EXPECT_EQ(source->dirty, 1);
    EXPECT_EQ(second->dirty, 0);
    EXPECT_EQ(top->outputs[0].tag, ZT_TAG_NADA);

    // Run again: what gave its value is not run twice.
    zt_block_evaluate(top, c);
    EXPECT_EQ(c->suspensions, 2u);
    // The second operand is clean and is not run again; source was asked once more and suspended
    // again.
    EXPECT_EQ(g_runs, 1);
    zt_block_evaluate(top, c);
    EXPECT_EQ(c->suspensions, 2u);
    // Source now gives 7, so first runs for 7 + 1 = 8 and top for 8 + 5 = 13, adding two runs to
    // the one from the first pass.
    EXPECT_EQ(g_runs, 3);
    EXPECT_EQ(zt_value_to_int(&top->outputs[0], -1), 8 + 5);
    EXPECT_EQ(top->dirty, 0);
    EXPECT_EQ(source->dirty, 0);
    EXPECT_STREQ(zt_runtime_error(c), "");
}

TEST_F(Blocks, InputTextOfANumberIsAFreshTextEachCall) {
    zt_block* block = make_add(2.5, 0);
    const char* first = zt_block_input_text(block, c, 0);
    EXPECT_STREQ(first, "2.5");
    const char* second = zt_block_input_text(block, c, 0);
    EXPECT_STREQ(second, "2.5");
    // The input keeps the text of the latest call, so a caller that needs an earlier one should
    // copy it before asking again.
    EXPECT_EQ(block->inputs[0].cached_text, second);
    zt_value text = zt_value_text("palavra");
    zt_block_set_input_default(block, 1, &text);
    // The input still reads "palavra" after this, so it holds its own copy and the caller has to
    // destroy the one it made.
    zt_value_destroy(&text);
    EXPECT_STREQ(zt_block_input_text(block, c, 1), "palavra");
}

TEST_F(Blocks, SetOutputOutOfRangeLeavesTheValueWithTheCaller) {
    zt_block* block = zt_block_create(c, add);
    zt_value text = zt_value_text("meu");
    // The type has two outputs, so index 5 stores nothing and the caller still has to destroy the
    // text. With a valid index the block takes the value over, as in the two calls further down.
    zt_block_set_output(block, 5, text);
    EXPECT_STREQ(text.as.s, "meu");
    zt_value_destroy(&text);
    zt_block_set_output(block, 0, zt_value_text("substituído"));
    zt_block_set_output(block, 0, zt_value_text("de novo"));
    EXPECT_STREQ(block->outputs[0].as.s, "de novo");
}

int g_deinits = 0;
bool init_refuse(zt_block*, zt_runtime_context*) { return false; }
void deinit_count(zt_block*, zt_runtime_context*) { g_deinits++; }

TEST_F(Blocks, FailedInitDestroysTheInstanceAndRunsDeinitOnce) {
    g_deinits = 0;
    zt_block_type* refusing = zt_type_create(c, "Test.Refuse", nullptr, 0, nullptr, 0, nullptr);
    zt_type_set_state(refusing, 16, init_refuse, deinit_count);
    int before = c->block_count;
    zt_runtime_clear_error(c);
    EXPECT_EQ(zt_block_create(c, refusing), nullptr);
    // Deinit runs even though init refused, so a deinit function must cope with state that was
    // never fully set up.
    EXPECT_EQ(g_deinits, 1);
    EXPECT_EQ(c->block_count, before);
    // Creation adds no message of its own when init refuses. The caller learns of it from the null
    // result, and an init that wants a reason shown must set the error itself.
    EXPECT_STREQ(zt_runtime_error(c), "");
}

TEST_F(Blocks, DescribeAndClone) {
    zt_block* block = make_add(1, 2);
    char buffer[64];
    // The runtime hands out the id, so the expected text is built from it.
    std::string id = std::to_string(block->id);
    zt_block_describe(block, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), "[Test.Add#" + id + "]");
    block->label = zt_runtime_strdup(c, "rótulo");
    zt_block_describe(block, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), "[Test.Add#" + id + " rótulo]");
    EXPECT_EQ(zt_block_describe(block, nullptr, 10), 0);

    zt_block* source = make_add(3, 4);
    zt_block_connect(block, 1, source, 0);
    // Input 0 gives its default 1 and input 1 the source's 3 + 4 = 7, so output 0 holds 8 before
    // the clone is made.
    zt_block_evaluate(block, c);
    zt_block* copy = zt_block_clone(block, c);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->id, block->id);
    EXPECT_STREQ(copy->label, "rótulo");
    // The clone reads from the same source block; the sources themselves are not cloned.
    EXPECT_EQ(copy->inputs[1].source, source);
    EXPECT_EQ(copy->inputs[0].default_value.as.i, 1);
    // The clone has not been evaluated, so this 8 was copied along with the block.
    EXPECT_EQ(copy->outputs[0].as.i, 8);
    EXPECT_EQ(copy->inputs[0].cached_text, nullptr);
}

TEST_F(Blocks, ConstantBlocks) {
    // A null text is taken as the empty text.
    zt_block* text = zt_text_const_new(c, nullptr);
    zt_block_evaluate(text, c);
    EXPECT_STREQ(text->outputs[0].as.s, "");
    zt_text_const_set(text, c, "ab");
    EXPECT_EQ(text->dirty, 1);
    // Appends to the constant's own text; the output shows "abcd" only after the next evaluation.
    zt_text_const_append(text, c, "cd");
    zt_block_evaluate(text, c);
    EXPECT_STREQ(text->outputs[0].as.s, "abcd");
    EXPECT_EQ(text->dirty, 0);

    zt_block* number = zt_int_const_new(c, -12);
    zt_block* real = zt_real_const_new(c, 0.25);
    char buffer[32];
    zt_block_describe(text, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "\"abcd\"");
    zt_block_describe(number, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "-12");
    zt_block_describe(real, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "0.25");
    zt_real_const_set(real, 1.5);
    zt_block_evaluate(real, c);
    EXPECT_EQ(real->outputs[0].tag, ZT_TAG_REAL);
    EXPECT_EQ(real->outputs[0].as.d, 1.5);

    zt_block* copy = zt_block_clone(text, c);
    zt_block_evaluate(copy, c);
    EXPECT_STREQ(copy->outputs[0].as.s, "abcd");

    EXPECT_NE(zt_block_as_text_const(text), nullptr);
    EXPECT_EQ(zt_block_as_int_const(text), nullptr);
    EXPECT_NE(zt_block_as_int_const(number), nullptr);
    EXPECT_NE(zt_block_as_real_const(real), nullptr);
    // A type can itself be passed as a block. The casts look at the kind and give null for a wrong
    // kind or a null block, so callers can test the result instead of the kind.
    EXPECT_NE(zt_block_as_type(add), nullptr);
    EXPECT_EQ(zt_block_as_library(add), nullptr);
    EXPECT_EQ(zt_block_as_type(nullptr), nullptr);
}

}  // namespace
