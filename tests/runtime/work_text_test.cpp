// The texts a parked work reads: taken from the block that made them when
// they are large and that block feeds only the one input (no copy, and the
// block gives the text again when next pulled), copied otherwise; and a work
// that reads them on a worker while the producer's output is made again.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "zt_block.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_park.h"

namespace {

std::string g_made;  // what T.Make outputs
int g_makes = 0;
// The text is made by hand (a malloc'ed text, not shared) and put in the
// output slot as it is, as a block that fills its output itself does.
bool g_by_hand = false;

void eval_make(zt_block* block, zt_runtime_context*) {
    g_makes++;
    if (g_by_hand) {
        zt_value made{};
        made.tag = ZT_TAG_TEXT;
        made.as.s = strdup(g_made.c_str());
        zt_value_destroy(&block->outputs[0]);
        block->outputs[0] = made;
    } else {
        zt_block_set_output(block, 0, zt_value_text(g_made.c_str()));
    }
    block->dirty = 0;
}

void eval_number(zt_block* block, zt_runtime_context*) {
    zt_block_set_output(block, 0, zt_value_int(1234));
    block->dirty = 0;
}

void eval_nothing(zt_block*, zt_runtime_context*) {}

class WorkText : public ::testing::Test {
  protected:
    void SetUp() override {
        g_makes = 0;
        ASSERT_TRUE(zt_runtime_create(&c, nullptr));
        const zt_port_spec text_out[] = {{"texto", ZT_TAG_TEXT}};
        const zt_port_spec two[] = {{"a", ZT_TAG_TEXT}, {"b", ZT_TAG_TEXT}};
        make = zt_type_create(c, "T.Make", nullptr, 0, text_out, 1, eval_make);
        number = zt_type_create(c, "T.Number", nullptr, 0, text_out, 1, eval_number);
        reader = zt_type_create(c, "T.Read", two, 2, nullptr, 0, eval_nothing);
    }
    void TearDown() override { zt_runtime_destroy(&c); }

    zt_runtime_context* c = nullptr;
    zt_block_type* make = nullptr;
    zt_block_type* number = nullptr;
    zt_block_type* reader = nullptr;
};

const std::string LARGE(ZT_WORK_TAKE_TEXT_BYTES + 5, 'x');
const std::string SMALL = "poucas letras";

// A shared text is shared with the work (no copy, the producer keeps it); a
// large text made by hand is taken from its producer when it feeds only this
// input, and made again when pulled; any other is copied.
TEST_F(WorkText, ALargeTextIsTakenFromItsProducerAndMadeAgainWhenPulled) {
    struct row {
        const char* name;
        std::string text;
        bool by_hand;
        bool shared;     // the producer feeds both inputs of the reader
        bool same;       // the work reads the producer's own bytes
        bool taken;      // the producer's output was handed over
    };
    const row rows[] = {
        {"a large shared text", LARGE, false, false, true, false},
        {"a small shared text", SMALL, false, false, true, false},
        {"a large shared text feeding two inputs", LARGE, false, true, true, false},
        {"the empty text", "", false, false, true, false},
        {"a large text made by hand", LARGE, true, false, true, true},
        {"a small text made by hand", SMALL, true, false, false, false},
        {"a large text made by hand feeding two inputs", LARGE, true, true, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        g_by_hand = r.by_hand;
        g_made = r.text;
        zt_block* producer = zt_block_create(c, make);
        zt_block* block = zt_block_create(c, reader);
        ASSERT_TRUE(zt_block_connect(block, 0, producer, 0));
        if (r.shared) {
            ASSERT_TRUE(zt_block_connect(block, 1, producer, 0));
        }
        zt_block_evaluate(producer, c);
        const char* before = producer->outputs[0].as.s;
        const int makes = g_makes;

        std::optional<zt_work_text> text = zt_work_take_text(block, c, 0, true);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->view(), r.text);
        EXPECT_EQ(text->c_str() == before, r.same);
        EXPECT_EQ(producer->outputs[0].tag, r.taken ? ZT_TAG_NADA : ZT_TAG_TEXT);
        // Another pull gives the producer's text again, whatever happened to the work's.
        g_made = "outro";
        const std::string again = zt_block_input_text(block, c, 0);
        EXPECT_EQ(again, r.taken ? "outro" : r.text);
        EXPECT_EQ(g_makes, makes + (r.taken ? 1 : 0));
        EXPECT_EQ(text->view(), r.text);
        zt_block_destroy(block, c);
        zt_block_destroy(producer, c);
    }
    g_by_hand = false;
}

TEST_F(WorkText, AnUnconnectedOrNonTextInputIsCopiedOrConverted) {
    zt_block* block = zt_block_create(c, reader);
    zt_value typed = zt_value_text(LARGE.c_str());
    ASSERT_TRUE(zt_block_set_input_default(block, 0, &typed));
    zt_value_destroy(&typed);
    zt_block* numeral = zt_block_create(c, number);
    ASSERT_TRUE(zt_block_connect(block, 1, numeral, 0));

    std::optional<zt_work_text> own = zt_work_take_text(block, c, 0, false);
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->view(), LARGE);
    // The typed text is shared: the work reads the same bytes, which never change.
    EXPECT_EQ(own->c_str(), block->inputs[0].default_value.as.s);
    EXPECT_STREQ(block->inputs[0].default_value.as.s, LARGE.c_str());

    std::optional<zt_work_text> converted = zt_work_take_text(block, c, 1, true);
    std::optional<zt_work_text> left_empty = zt_work_take_text(block, c, 1, false);
    std::optional<zt_work_text> outside = zt_work_take_text(block, c, 7, true);
    ASSERT_TRUE(converted && left_empty && outside);
    EXPECT_EQ(converted->view(), "1234");
    EXPECT_EQ(left_empty->view(), "");
    EXPECT_EQ(outside->view(), "");
    zt_block_destroy(block, c);
    zt_block_destroy(numeral, c);
}

zt_value read_length(const char* text, const char*) { return zt_value_int(static_cast<int64_t>(std::strlen(text))); }

// Parks whatever the text's length, so that the text is always taken.
void eval_length(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        std::optional<zt_work_text> text = zt_park_text(block, context, 0, false, true);
        if (!text) return;
        start(true, [text = std::move(*text)](const zt_park_cancel&) {
            return zt_park_result(read_length(text.c_str(), ""));
        });
    });
}

// In a script that can wait no step may come back to the producer (a
// reporter nested deeper than a step marks): the finished work marks it, so
// the next pull makes its text again instead of reading the nada left behind.
TEST_F(WorkText, AFinishedWorkLeavesTheProducerItTookFromToBeMadeAgain) {
    const zt_port_spec one[] = {{"a", ZT_TAG_TEXT}};
    const zt_port_spec count[] = {{"n", ZT_TAG_INT}};
    zt_block_type* length = zt_type_create(c, "T.Length", one, 1, count, 1, eval_length);
    ASSERT_NE(length, nullptr);
    c->can_suspend = 1;
    g_made = LARGE;
    g_by_hand = true;  // a shared text would be shared, not taken
    zt_block* producer = zt_block_create(c, make);
    zt_block* block = zt_block_create(c, length);
    ASSERT_TRUE(zt_block_connect(block, 0, producer, 0));
    zt_block_evaluate(block, c);
    EXPECT_EQ(block->outputs[0].as.i, static_cast<int64_t>(LARGE.size()));
    EXPECT_EQ(producer->outputs[0].tag, ZT_TAG_NADA);  // taken, not copied
    g_made = "de novo";
    EXPECT_TRUE(std::strcmp(zt_block_input_text(block, c, 0), "de novo") == 0);
    g_by_hand = false;
    c->can_suspend = 0;
    zt_block_destroy(block, c);
    zt_block_destroy(producer, c);
}

// A text a work took stays whole while the producer makes and frees its
// outputs on this thread: the worker reads only its own (it counts the x's
// of its text, again and again).
TEST_F(WorkText, AWorkerReadsItsTextWhileTheProducerMakesItsOutputsAgain) {
    g_made = LARGE;
    zt_block* producer = zt_block_create(c, make);
    zt_block* block = zt_block_create(c, reader);
    ASSERT_TRUE(zt_block_connect(block, 0, producer, 0));
    zt_block_evaluate(producer, c);
    std::optional<zt_work_text> text = zt_work_take_text(block, c, 0, true);
    ASSERT_TRUE(text.has_value());
    size_t xs = 0;
    auto count = [text = std::move(*text), &xs](const zt_park_cancel&) {
        for (int pass = 0; pass < 20; pass++) {
            xs = 0;
            for (char letter : text.view()) xs += letter == 'x' ? 1 : 0;
        }
        return zt_park_result();
    };
    using count_job = zt_park_job<decltype(count), zt_park_hand_over>;
    auto* job = new count_job(std::move(count), zt_park_hand_over{}, zt_job_release::by_worker);
    ASSERT_TRUE(job->start());
    for (int i = 0; i < 200 && !job->done(); i++) {
        g_made = std::string(LARGE.size(), 'y');
        producer->dirty = 1;
        zt_block_evaluate(producer, c);
    }
    while (!job->done()) std::this_thread::yield();
    EXPECT_EQ(xs, LARGE.size());
    job->abandon();
    zt_block_destroy(block, c);
    zt_block_destroy(producer, c);
}

}  // namespace
