// A block's work run through zt_park: a short one in place, a long one on a
// worker while the block parks (or waits here where it cannot park), the same
// function and the same answer either way; a failure becomes the runtime
// error; a stop or a fresh evaluation lets the work go, and the work sees it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "zt_block.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_type.h"

namespace {

// A hang guard, not a timing: polls until the condition holds or 30 s pass.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What the works of one test saw.
struct probe {
    std::atomic<int> runs{0};
    std::atomic<bool> on_other_thread{false};
    std::atomic<bool> hold{false};       // the work waits until released or stopped
    std::atomic<bool> heed_stop{true};   // else it waits for the release alone
    std::atomic<bool> saw_stop{false};
    std::atomic<bool> ended{false};
};
probe* g_probe = nullptr;

// T.Count: the number of x's in its input text, and a failure for a text
// holding "!" (the count is output all the same). Long when the text reaches
// the bytes policy.
void eval_count(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        std::optional<zt_work_text> text = zt_work_take_text(block, context, 0, true);
        if (!text) return;
        const bool is_long = zt_park_long_bytes(text->size());
        start(is_long, [text = std::move(*text), caller = std::this_thread::get_id()](const zt_park_cancel& cancel) {
            probe& seen = *g_probe;
            seen.runs++;
            if (std::this_thread::get_id() != caller) seen.on_other_thread = true;
            while (seen.hold.load() && !(seen.heed_stop.load() && cancel.stopped())) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (cancel.stopped()) seen.saw_stop = true;
            seen.ended = true;
            int64_t xs = 0;
            for (char letter : text.view()) xs += letter == 'x' ? 1 : 0;
            zt_park_result result(zt_value_int(xs));
            if (text.view().find('!') != std::string_view::npos) result.set_error("texto com exclamação");
            return result;
        });
    });
}

class Park : public ::testing::Test {
  protected:
    void SetUp() override {
        g_probe = &seen;
        ASSERT_TRUE(zt_runtime_create(&c, nullptr));
        const zt_port_spec in[] = {{"texto", ZT_TAG_TEXT}};
        const zt_port_spec out[] = {{"n", ZT_TAG_INT}};
        parked = zt_type_create(c, "T.Count", in, 1, out, 1, eval_count);
        zt_type_set_state(parked, sizeof(zt_park_state), nullptr, zt_park_state_deinit);
        in_place = zt_type_create(c, "T.CountHere", in, 1, out, 1, eval_count);
    }
    void TearDown() override {
        zt_runtime_destroy(&c);
        g_probe = nullptr;
    }

    zt_block* block_with(zt_block_type* type, const std::string& text) {
        zt_block* block = zt_block_create(c, type);
        zt_value typed = zt_value_text(text.c_str());
        EXPECT_TRUE(zt_block_set_input_default(block, 0, &typed));
        zt_value_destroy(&typed);
        return block;
    }

    // Evaluates as the VM does while a statement waits: again and again, as a
    // resumed step, until the block gives its value. How many passes parked.
    // A fresh evaluation first unless `resume`. With `release_when_parked`, a
    // held work is let go once the script has waited a pass, so a worker that
    // would end at once still shows the wait.
    // `release_when_parked`, when given, is set false at the first parked pass:
    // a long work held until then cannot finish before the block has parked.
    int run_to_end(zt_block* block, bool resume = false, std::atomic<bool>* release_when_parked = nullptr) {
        c->resuming = resume;
        int parked_passes = 0;
        for (;;) {
            const uint32_t before = c->suspensions;
            block->dirty = 1;
            zt_block_evaluate(block, c);
            if (c->suspensions == before) break;
            parked_passes++;
            if (release_when_parked) *release_when_parked = false;
            c->resuming = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (parked_passes > 30000) break;  // hang guard
        }
        c->resuming = false;
        return parked_passes;
    }

    probe seen;
    zt_runtime_context* c = nullptr;
    zt_block_type* parked = nullptr;
    zt_block_type* in_place = nullptr;
};

const std::string LONG_TEXT = std::string(ZT_PARK_LONG_BYTES, 'x');
const std::string JUST_SHORT = std::string(ZT_PARK_LONG_BYTES - 1, 'x');

TEST_F(Park, ShortWorkRunsInPlaceLongWorkParksAndBothGiveTheSameAnswer) {
    struct row {
        const char* name;
        bool with_state;
        bool can_suspend;
        std::string text;
        bool parks;        // the script waited at least one pass
        bool on_worker;    // the work ran on another thread
        const char* error;
    };
    const row rows[] = {
        {"a short text", true, true, "axxbx", false, false, ""},
        {"just under the long size", true, true, JUST_SHORT, false, false, ""},
        {"a long text", true, true, LONG_TEXT, true, true, ""},
        {"a long text where the block cannot park", true, false, LONG_TEXT, false, true, ""},
        {"a long text in a block without state", false, true, LONG_TEXT, false, false, ""},
        {"a short failing text", true, true, "x!x", false, false, "texto com exclamação"},
        {"a long failing text", true, true, LONG_TEXT + "!", true, true, "texto com exclamação"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        seen.runs = 0;
        seen.on_other_thread = false;
        zt_runtime_clear_error(c);
        c->can_suspend = r.can_suspend;
        zt_block* block = block_with(r.with_state ? parked : in_place, r.text);
        seen.hold = r.parks;  // a parking work waits for the first parked pass
        EXPECT_EQ(run_to_end(block, false, &seen.hold) > 0, r.parks);
        seen.hold = false;
        EXPECT_EQ(seen.runs.load(), 1);
        EXPECT_EQ(seen.on_other_thread.load(), r.on_worker);
        ASSERT_EQ(block->outputs[0].tag, ZT_TAG_INT);
        int64_t xs = 0;
        for (char letter : r.text) xs += letter == 'x' ? 1 : 0;
        EXPECT_EQ(block->outputs[0].as.i, xs);
        EXPECT_STREQ(c->error, r.error);
        zt_block_destroy(block, c);
    }
    c->can_suspend = false;
}

// A parked block gives nothing while its work runs: its output stays as it
// was and each resumed pass parks again, without starting the work twice.
TEST_F(Park, AResumedPassWaitsForTheSameWork) {
    c->can_suspend = true;
    seen.hold = true;
    zt_block* block = block_with(parked, LONG_TEXT);
    zt_block_evaluate(block, c);
    ASSERT_TRUE(eventually([&] { return seen.runs.load() == 1; }));
    for (int pass = 0; pass < 5; pass++) {
        SCOPED_TRACE(pass);
        const uint32_t before = c->suspensions;
        c->resuming = true;
        block->dirty = 1;
        zt_block_evaluate(block, c);
        EXPECT_EQ(c->suspensions, before + 1);
        EXPECT_EQ(block->outputs[0].tag, ZT_TAG_NADA);
    }
    seen.hold = false;
    run_to_end(block, true);
    EXPECT_EQ(seen.runs.load(), 1);
    EXPECT_EQ(block->outputs[0].as.i, static_cast<int64_t>(LONG_TEXT.size()));
    c->resuming = false;
    c->can_suspend = false;
    zt_block_destroy(block, c);
}

// A stop (the block let go, as the VM does when it frees or resets it) and a
// fresh evaluation of a parked block both tell the running work to end; what
// it hands back then reaches no output.
TEST_F(Park, AStopOrAFreshEvaluationTellsTheRunningWorkToEnd) {
    struct row {
        const char* name;
        bool destroy;  // else: evaluated afresh (a new run of the statement)
    };
    const row rows[] = {{"the block is let go", true}, {"the block is evaluated afresh", false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        seen.runs = 0;
        seen.saw_stop = false;
        seen.ended = false;
        seen.hold = true;
        c->can_suspend = true;
        c->resuming = false;
        zt_block* block = block_with(parked, LONG_TEXT);
        zt_block_evaluate(block, c);
        ASSERT_TRUE(eventually([&] { return seen.runs.load() == 1; }));
        if (r.destroy) {
            zt_block_destroy(block, c);
            block = nullptr;
        } else {
            block->dirty = 1;
            zt_block_evaluate(block, c);  // lets the first go, starts a second
        }
        EXPECT_TRUE(eventually([&] { return seen.saw_stop.load() && seen.ended.load(); }));
        if (block != nullptr) {
            seen.hold = false;
            run_to_end(block, true);
            EXPECT_EQ(seen.runs.load(), 2);
            EXPECT_EQ(block->outputs[0].as.i, static_cast<int64_t>(LONG_TEXT.size()));
            zt_block_destroy(block, c);
        }
    }
    c->can_suspend = false;
}

// Where the block cannot park, a quit signal ends the wait in place, even for
// a work that does not end at once: the work is let go and the block says it
// was interrupted.
TEST_F(Park, AQuitSignalEndsAWaitInPlace) {
    c->can_suspend = false;
    seen.hold = true;
    seen.heed_stop = false;
    zt_block* block = block_with(parked, LONG_TEXT);
    std::thread quit([&] {
        eventually([&] { return seen.runs.load() == 1; });
        zt_runtime_interrupt();
    });
    zt_block_evaluate(block, c);
    quit.join();
    EXPECT_STREQ(c->error, ZT_JOB_INTERRUPTED);
    EXPECT_EQ(block->outputs[0].tag, ZT_TAG_NADA);
    EXPECT_FALSE(seen.ended.load());  // the wait ended before the work did
    seen.hold = false;
    EXPECT_TRUE(eventually([&] { return seen.ended.load(); }));
    zt_runtime_clear_interrupt();
    zt_block_destroy(block, c);
}

TEST(ParkResult, HandsOverWhatWasSetAndKeepsTheRest) {
    zt_park_result result(zt_value_text("um"));
    result.set_output(2, zt_value_int(7)).set_output(9, zt_value_text("fora"));
    zt_park_result moved = std::move(result);
    EXPECT_EQ(result.output(0), nullptr);
    ASSERT_NE(moved.output(0), nullptr);
    EXPECT_STREQ(moved.output(0)->as.s, "um");
    EXPECT_EQ(moved.output(1), nullptr);
    EXPECT_EQ(moved.output(2)->as.i, 7);
    EXPECT_FALSE(moved.has_error());
    EXPECT_EQ(zt_park_result::failed("").error(), "erro");
}

}  // namespace

namespace {

// What the lending works of one test saw: lent while out, given back by a
// stop at once (cancel) or kept by the step once handed over.
struct lender {
    bool out = false;  // the block's thread only
    int kept = 0;
    int given_back = 0;
    std::atomic<bool> hold{false};
    std::atomic<bool> running{false};
};
lender* g_lender = nullptr;

// T.Lend: borrows the lender for a work that hands back its input number
// doubled; the finish outputs it and keeps the loan.
struct lending_work {
    int64_t number;
    bool is_long;
    int64_t operator()(const zt_park_cancel& token) {
        if (is_long) g_lender->running = true;
        while (g_lender->hold.load() && !token.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return number * 2;
    }
    void cancel() {
        g_lender->out = false;
        g_lender->given_back++;
    }
};

void eval_lend(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        const int64_t number = zt_block_input_int(block, context, 0, 0);
        const bool is_long = number >= 1000;
        g_lender->out = true;
        start(
            is_long, lending_work{number, is_long},
            [](int64_t& doubled, zt_block* done, zt_runtime_context*) {
                zt_block_set_output(done, 0, zt_value_int(doubled));
                g_lender->out = false;
                g_lender->kept++;
            },
            zt_job_release::set_aside);
    });
}

}  // namespace

// A work that borrowed from the block's thread keeps the loan through its
// finish, in place or parked; a stop lets it go at once (its cancel), while
// the work may still run, and its finish never runs.
TEST_F(Park, AStopGivesBackAtOnceWhatAParkedWorkBorrowed) {
    lender lent;
    g_lender = &lent;
    const zt_port_spec in[] = {{"n", ZT_TAG_INT}};
    const zt_port_spec out[] = {{"dobro", ZT_TAG_INT}};
    zt_block_type* type = zt_type_create(c, "T.Lend", in, 1, out, 1, eval_lend);
    zt_type_set_state(type, sizeof(zt_park_state), nullptr, zt_park_state_deinit);
    struct row {
        const char* name;
        int64_t number;
        bool stop;
    };
    const row rows[] = {{"short, in place", 21, false}, {"long, parked", 5000, false}, {"long, stopped", 7000, true}};
    c->can_suspend = true;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        lent.out = false;
        lent.kept = lent.given_back = 0;
        lent.running = false;
        // A long work is held until the block has parked, so that it cannot
        // end before the first pass looks and be taken as done in place.
        lent.hold = r.number >= 1000;
        zt_block* block = zt_block_create(c, type);
        zt_value number = zt_value_int(r.number);
        ASSERT_TRUE(zt_block_set_input_default(block, 0, &number));
        if (r.stop) {
            zt_block_evaluate(block, c);
            ASSERT_TRUE(eventually([&] { return lent.running.load(); }));
            EXPECT_TRUE(lent.out);
            zt_block_destroy(block, c);
            EXPECT_FALSE(lent.out);
            EXPECT_EQ(lent.given_back, 1);
            EXPECT_EQ(lent.kept, 0);
            zt_job::drain_set_aside();
            continue;
        }
        const int parked_passes = run_to_end(block, false, &lent.hold);
        EXPECT_EQ(parked_passes > 0, r.number >= 1000);
        EXPECT_EQ(block->outputs[0].as.i, r.number * 2);
        EXPECT_FALSE(lent.out);
        EXPECT_EQ(lent.kept, 1);
        EXPECT_EQ(lent.given_back, 0);
        zt_block_destroy(block, c);
    }
    c->can_suspend = false;
    g_lender = nullptr;
}
