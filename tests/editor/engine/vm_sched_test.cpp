// The VM's rules driven with small test block types: green flag order and
// limits, yields, frame limits, error unwinding, the watchdog on a clock the
// test drives, the budget, stop and its clean-up, clicked stacks and
// reporters, and the runtime blocks kept per editor block.
#include <string>
#include <vector>

#include "vm_fixture.h"
#include "zt_console.h"
#include "zt_eblock_edit.h"
#include "zt_image.h"
#include "zt_image_library.h"
#include "zt_json.h"

namespace vmtest {
namespace {

using Vm = VmTest;

// Counts the lines of log() that equal the given text exactly; a line that merely contains it does
// not count. For example, "counter 7 1" is not counted when "counter" is asked for.
int count_of(const std::string& line) {
    int n = 0;
    for (const std::string& seen : log()) n += seen == line ? 1 : 0;
    return n;
}

// The stacks are made in the opposite order to their y positions, so neither creation order nor
// slot order can give the expected log. The stack at y 40 goes first in each round, and each pass
// of a loop hands over to the other script, which gives B, A, B, A. The other hat at y 10 and the
// loose block at y 0 lie above both, yet neither is started nor counted in the 2 that the call
// returns.
TEST_F(Vm, GreenFlagStartsFlagStacksByYAndPassesKeepThatOrder) {
    int late = make("T.Loop", {"2"});
    mouth(late, 0, make("T.Log", {"A"}));
    flag_script({late}, 200);
    int early = make("T.Loop", {"2"});
    mouth(early, 0, make("T.Log", {"B"}));
    flag_script({early}, 40);
    int other = make("T.OtherHat");
    zt_eblock_link(&store(), other, ZT_SLOT_NEXT, make("T.Log", {"X"}));
    stack(other, 10);
    stack(make("T.Log", {"Y"}), 0);

    EXPECT_EQ(zt_vm_green_flag(editor), 2);
    run_out();
    EXPECT_EQ(joined_log(), "B\nA\nB\nA\n");
    EXPECT_STREQ(editor->console, "");  // the flag empties the console
    EXPECT_FALSE(editor->vm_running);
}

// There is no run_out() here: zt_vm_green_flag runs the first slice itself. Plain statements do
// not yield, so the chain is finished when the call returns, and the thread count is already back
// at 0.
TEST_F(Vm, ChainUnderTheHatRunsInOrderInOnePassWithoutRunningTheHat) {
    flag_script({make("T.Log", {"1"}), make("T.Log", {"2"}), make("T.Log", {"3"})});
    zt_vm_green_flag(editor);
    EXPECT_EQ(joined_log(), "1\n2\n3\n");
    EXPECT_FALSE(editor->vm_running);
    EXPECT_EQ(editor->thread_count, 0);
}

// A loose stack is not a flag script, so the call returns 0. It leaves a hint in the console, and
// running_store stays null because no run was begun.
TEST_F(Vm, WithoutFlagScriptsTheConsoleSaysSoAndNothingRuns) {
    stack(make("T.Log", {"solto"}));
    EXPECT_EQ(zt_vm_green_flag(editor), 0);
    EXPECT_STREQ(editor->console, "Nenhum script começa com \"quando a bandeira for clicado\".\n");
    EXPECT_TRUE(log().empty());
    EXPECT_FALSE(editor->vm_running);
    EXPECT_EQ(editor->running_store, nullptr);
}

TEST_F(Vm, AThirtyThirdFlagScriptIsReportedAndNotRun) {
    for (int i = 0; i < 33; i++) flag_script({make("T.Log", {"s"})}, static_cast<float>(i));
    // The return value counts the flag stacks found, not the threads started: 33 are found, 32 run
    // and one is dropped with a warning.
    EXPECT_EQ(zt_vm_green_flag(editor), 33);
    run_out();
    EXPECT_EQ(count_of("s"), 32);
    EXPECT_STREQ(editor->console, "[AVISO] só 32 scripts começam com a bandeira; os demais foram ignorados\n");
}

// Thread 1 loops N times, thread 2 logs once: a pass of the loop yields, so the
// second thread runs in between; a loop that runs nothing does not yield.
TEST_F(Vm, ALoopYieldsAfterEveryPassAndNotWhenItRunsNothing) {
    struct Row {
        const char* count;
        const char* expected;
    };
    // With "3", the first thread logs body and yields, the second logs t2 and ends, and the
    // remaining two passes then have the scheduler to themselves. With "1", the loop yields even
    // after its last pass, so end1 comes after t2. Zero, negative and non-numeric counts all give
    // no passes, hence no yield, and end1 comes before t2.
    const Row rows[] = {
        {"0", "end1\nt2\n"},
        {"-2", "end1\nt2\n"},
        {"abc", "end1\nt2\n"},
        {"1", "body\nt2\nend1\n"},
        {"3", "body\nt2\nbody\nbody\nend1\n"},
        {"2.6", "body\nt2\nbody\nbody\nend1\n"},  // an integer input rounds the literal
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        // Each row begins with nothing running, an empty store and an empty log, so neither
        // scripts nor lines of the row before can count towards this one.
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        log().clear();
        int loop = make("T.Loop", {row.count});
        mouth(loop, 0, make("T.Log", {"body"}));
        flag_script({loop, make("T.Log", {"end1"})}, 40);
        flag_script({make("T.Log", {"t2"})}, 80);
        zt_vm_green_flag(editor);
        run_out();
        EXPECT_EQ(joined_log(), row.expected);
    }
}

// Nested once-blocks: the first frame plus two per C-block fit 31 of them.
TEST_F(Vm, ThirtyOneNestedCBlocksRunAndAThirtySecondStopsEveryScript) {
    // By the count of one frame plus two per C-block, depth 31 needs 1 + 2 * 31 = 63 frames and
    // depth 32 needs 65. The two depths therefore lie on either side of the limit.
    for (int depth : {31, 32}) {
        SCOPED_TRACE(depth);
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        log().clear();
        int outer = make("T.Once");
        int inner = outer;
        // The outer block is already the first level, so the loop starts at 1 and adds depth - 1
        // more, each put into the mouth of the one before.
        for (int i = 1; i < depth; i++) {
            int next = make("T.Once");
            mouth(inner, 0, next);
            inner = next;
        }
        mouth(inner, 0, make("T.Log", {"deep"}));
        flag_script({outer}, 40);
        // This second script shows how far the stop reaches. It sits lower, at y 80, so the nested
        // script takes its turn first. At depth 32 that turn ends the whole run, and this loop
        // logs nothing, unlike an ordinary block error, which ends just its own thread.
        int other = make("T.Loop", {"1000"});
        mouth(other, 0, make("T.Log", {"other"}));
        flag_script({other}, 80);
        zt_vm_green_flag(editor);
        run_out();
        if (depth == 31) {
            EXPECT_EQ(count_of("deep"), 1);
            EXPECT_EQ(count_of("other"), 1000);
            EXPECT_STREQ(editor->console, "");
        } else {
            EXPECT_EQ(count_of("deep"), 0);
            EXPECT_EQ(count_of("other"), 0);
            EXPECT_STREQ(editor->console, "[ERRO] blocos aninhados demais\n");
        }
        EXPECT_FALSE(editor->vm_running);
        // The thread that never got its turn has its scope freed too.
        for (const zt_vm_thread& thread : editor->threads) EXPECT_EQ(thread.scope, nullptr);
    }
}

// The failing script is at y 40 and so runs first. Its printed line must reach the console ahead
// of the error line, the Log block after the failure must not run, and the second thread must
// still finish both of its passes.
TEST_F(Vm, AnUncaughtErrorEndsItsThreadAfterWhatItPrintedAndOthersGoOn) {
    flag_script({make("T.Print", {"antes"}), make("T.Fail", {"x"}), make("T.Log", {"never"})}, 40);
    int loop = make("T.Loop", {"2"});
    mouth(loop, 0, make("T.Log", {"t2"}));
    flag_script({loop}, 80);
    zt_vm_green_flag(editor);
    run_out();
    EXPECT_STREQ(editor->console, "antes\n[ERRO] falhou: x\n");
    EXPECT_EQ(joined_log(), "t2\nt2\n");
}

TEST_F(Vm, ErrorsUnwindToTheNearestHandler) {
    struct Row {
        const char* name;
        std::string expected_log;
        const char* expected_console;
    };
    // Each row builds its script in `build` below by name.
    const Row rows[] = {
        {"body fails", "caught falhou: y\nhandler\nafter\n", ""},
        {"own argument fails", "caught falhou: cond\nhandler\nafter\n", ""},
        {"handler fails, outer catches", "caught falhou: a\ncaught falhou: b\nouter handler\nafter\n", ""},
        {"handler fails, nothing outer", "caught falhou: a\n", "[ERRO] falhou: b\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        // The last row leaves an error in the console and the rows compare the whole console text,
        // so the console is emptied along with the log.
        zt_console_clear(editor);
        log().clear();
        std::string name = row.name;
        int top = -1;
        if (name == "body fails" || name == "own argument fails") {
            int attempt = make("T.Try");
            // A reporter that fails is plugged into the input of the try block itself. The error
            // is raised while that input is read, before the body starts, so the log shows
            // "falhou: cond" and not the body's "falhou: y", and the block's own handler catches
            // it.
            if (name == "own argument fails") plug(attempt, 0, make("T.FailValue", {"cond"}));
            mouth(attempt, 0, chain({make("T.Fail", {"y"}), make("T.Log", {"never"})}));
            mouth(attempt, 1, make("T.Log", {"handler"}));
            top = attempt;
        } else {
            int inner = make("T.Try");
            mouth(inner, 0, make("T.Fail", {"a"}));
            // An error raised inside a handler is not caught by the same try block, which would
            // otherwise run its handler over and over. It goes outward: to the outer try if there
            // is one, else it ends the thread, and then "after" is not logged either.
            mouth(inner, 1, chain({make("T.Fail", {"b"}), make("T.Log", {"never"})}));
            top = inner;
            if (name == "handler fails, outer catches") {
                int outer = make("T.Try");
                mouth(outer, 0, inner);
                mouth(outer, 1, make("T.Log", {"outer handler"}));
                top = outer;
            }
        }
        // The Log block below the try shows that the script goes on after a caught error. It is
        // missing from the expected log in the one row where the second error finds no handler.
        flag_script({top, make("T.Log", {"after"})});
        zt_vm_green_flag(editor);
        run_out();
        EXPECT_EQ(joined_log(), row.expected_log);
        EXPECT_STREQ(editor->console, row.expected_console);
    }
}

// Two cases share one script. T.Beyond names a mouth it does not have, so its body is skipped and
// control passes to the next block without an error. That next block has an unknown type, and
// there the script stops before "after".
TEST_F(Vm, AnAnswerBeyondTheMouthsEndsTheCBlockAndUnknownTypesStopTheScript) {
    int beyond = make("T.Beyond");
    mouth(beyond, 0, make("T.Log", {"inside"}));
    int unknown = make("T.Log", {"unknown"});
    std::snprintf(at(unknown).type_name, sizeof at(unknown).type_name, "Nao.Existe");
    // The block caches a pointer to its type. Renaming alone would leave that pointer in use, so
    // it is cleared to make the VM look the new name up and fail to find it.
    at(unknown).type = nullptr;
    flag_script({beyond, unknown, make("T.Log", {"after"})});
    zt_vm_green_flag(editor);
    EXPECT_EQ(joined_log(), "");
    EXPECT_STREQ(editor->console, "[ERRO] bloco Nao.Existe sem biblioteca: carregue \"Nao\" em Bibliotecas\n");
}

TEST_F(Vm, TheWatchdogStopsAScriptThatNeverYieldsAfterWhatItPrinted) {
    clock_step() = 100;  // every read of the clock is 100 ms later
    // At 100 ms per read, 3 s pass after about 30 reads of the clock, yet more than 1000 passes
    // are logged. The VM therefore runs many steps between two reads, and the watchdog acts at a
    // read, not at the exact step where the time is up.
    int spin = make("T.Spin");
    mouth(spin, 0, make("T.Log", {"spin"}));
    flag_script({make("T.Print", {"antes"}), spin});
    zt_vm_green_flag(editor);
    // The watchdog fires inside the green flag call itself. A block that does not yield keeps the
    // slice from ending, so no later call to the scheduler could do it.
    EXPECT_FALSE(editor->vm_running);
    EXPECT_STREQ(editor->console, "antes\n[ERRO] o script ficou 3 s sem pausa (laço infinito?)\n");
    EXPECT_GT(count_of("spin"), 1000);
}

TEST_F(Vm, ALoopThatYieldsRunsSliceAfterSliceUntilStopped) {
    clock_step() = 1;  // the budget runs out after a dozen reads
    // The count is far beyond what 400 slices can reach, so the loop is still going when it is
    // stopped and cannot end by itself first.
    int loop = make("T.Loop", {"100000000"});
    mouth(loop, 0, make("T.Log", {"tick"}));
    flag_script({loop});
    zt_vm_green_flag(editor);
    for (int slice = 0; slice < 400; slice++) {
        ASSERT_TRUE(editor->vm_running);
        zt_vm_schedule(editor);
    }
    EXPECT_TRUE(editor->vm_running);
    EXPECT_STREQ(editor->console, "");  // 400 slices of 12 ms are far past 3 s, yet no watchdog
    size_t ticks = log().size();
    EXPECT_GT(ticks, 400u);
    // The stop returns 1 when it ended a run and 0 when there was nothing to stop. A scheduler
    // call after it must add no line to the log.
    EXPECT_EQ(zt_vm_stop_run(editor), 1);
    EXPECT_FALSE(editor->vm_running);
    EXPECT_EQ(zt_vm_stop_run(editor), 0);
    zt_vm_schedule(editor);
    EXPECT_EQ(log().size(), ticks);
}

// Passes that cost about nothing share one read of the clock; once passes turn
// costly the slice still ends a few passes past its budget, and a loop that
// yields on every pass is never taken for one that does not.
TEST_F(Vm, ASliceWhosePassesTurnCostlyEndsSoonAfterItsBudget) {
    // The 3000 cheap passes come first so that the VM has grown used to reading the clock rarely
    // by the time the 100 ms passes begin. The bounds then allow between 1 and 17 costly passes in
    // that first slice, at most 1.7 s.
    int quick = make("T.Loop", {"3000"});
    mouth(quick, 0, make("T.Log", {"q"}));
    int costly = make("T.Loop", {"60"});
    mouth(costly, 0, make("T.Slow", {"100"}));
    flag_script({quick, costly});
    zt_vm_green_flag(editor);
    ASSERT_TRUE(editor->vm_running);
    EXPECT_EQ(count_of("q"), 3000);
    EXPECT_GE(count_of("slow"), 1);
    EXPECT_LE(count_of("slow"), 17);
    run_out();
    // All 60 costly passes are done in the end. They take 6 s on the test clock, twice the
    // watchdog's limit, and the empty console shows that yielding passes do not add up towards it.
    EXPECT_EQ(count_of("slow"), 60);
    EXPECT_STREQ(editor->console, "");
}

TEST_F(Vm, CostlyPassesEndTheSliceAtTheFirstPassPastTheBudget) {
    int costly = make("T.Loop", {"10"});
    mouth(costly, 0, make("T.Slow", {"5"}));
    flag_script({costly});
    zt_vm_green_flag(editor);
    EXPECT_EQ(count_of("slow"), 3);  // 5, 10, 15 ms: the third pass passes 12
    // The budget is counted afresh for each slice: the second one also runs three passes of 5 ms,
    // which brings the total from 3 to 6.
    zt_vm_schedule(editor);
    EXPECT_EQ(count_of("slow"), 6);
}

TEST_F(Vm, BudgetComesFromTheEnvironmentOnce) {
    struct Row {
        const char* value;
        int expected;
    };
    // An unset, zero, negative or non-numeric value falls back to 12 ms. A number followed by
    // other text counts by its leading digits, so "7ms" gives 7.
    const Row rows[] = {{nullptr, 12}, {"0", 12}, {"abc", 12}, {"-5", 12}, {"25", 25}, {"7ms", 7}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value != nullptr ? row.value : "(unset)");
        if (row.value != nullptr) setenv("ZENTRO_VM_MS", row.value, 1);
        else unsetenv("ZENTRO_VM_MS");
        // Drops the remembered value so that the next call reads the environment again. Without
        // it, every row after the first would still see the budget of the first row.
        zt_vm_reread_budget();
        EXPECT_EQ(zt_vm_budget_ms(), row.expected);
        setenv("ZENTRO_VM_MS", "99", 1);
        EXPECT_EQ(zt_vm_budget_ms(), row.expected);  // read once
    }
    // The variable and the remembered value outlive this test within the process. Both are put
    // back, because other tests count passes against the default 12 ms.
    unsetenv("ZENTRO_VM_MS");
    zt_vm_reread_budget();
}

// With the default budget three passes would fit into one slice. The stage command ends the slice
// at the yield after its pass, so exactly one line is added for each call to the scheduler.
TEST_F(Vm, AStageCommandEndsTheSlice) {
    int loop = make("T.Loop", {"3"});
    mouth(loop, 0, make("T.Stage", {"s"}));
    flag_script({loop});
    zt_vm_green_flag(editor);
    EXPECT_EQ(count_of("s"), 1);
    EXPECT_TRUE(editor->vm_running);
    zt_vm_schedule(editor);
    EXPECT_EQ(count_of("s"), 2);
    run_out();
    EXPECT_EQ(count_of("s"), 3);
}

// The script leaves four globals: r holds a block, w a result around a block, ww a result around
// such a result, and n the number 5. A stop frees the run's blocks, so any reference left in a
// variable would point to freed memory. Each is replaced by the integer 0 at whatever depth it
// sits, while n stays as it was.
TEST_F(Vm, StopTurnsBlockReferencesIntoZeroEvenInsideResultsAndKeepsGlobals) {
    flag_script({make("T.KeepRefs")});
    zt_vm_green_flag(editor);
    ASSERT_GT(editor->temporary_count, 0);
    // This scope is neither the global one nor that of a running thread. The stop must still find
    // it and clear the reference in it, so live scopes of every kind have to be visited.
    zt_scope* other = zt_scope_create(nullptr);
    zt_value ref = zt_value_block(editor->temporaries[0]);
    zt_result* result = zt_result_ok(&ref);
    zt_value held = zt_value_from_result(result);
    // The local hold on the result is given up once the value has its own, and the same goes for
    // held after it is put in the scope. The scope's entry is then the only one left, and the
    // lookup after the stop relies on it.
    zt_result_release(result);
    zt_scope_put(other, "held", &held);
    zt_value_destroy(&held);

    zt_vm_stop(editor);
    EXPECT_EQ(editor->temporary_count, 0);
    const zt_value* r = zt_scope_lookup("r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->tag, ZT_TAG_INT);
    EXPECT_EQ(r->as.i, 0);
    const zt_value* w = zt_scope_lookup("w");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->tag, ZT_TAG_RESULT);
    EXPECT_EQ(w->as.result->value.tag, ZT_TAG_INT);
    const zt_value* ww = zt_scope_lookup("ww");
    ASSERT_NE(ww, nullptr);
    ASSERT_EQ(ww->tag, ZT_TAG_RESULT);
    ASSERT_EQ(ww->as.result->value.tag, ZT_TAG_RESULT);
    EXPECT_EQ(ww->as.result->value.as.result->value.tag, ZT_TAG_INT);
    const zt_value* n = zt_scope_lookup("n");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->as.i, 5);
    // A lookup goes through the current scope, so the extra scope is made current to read its
    // entry. It is unset again before the scope is freed, so that the current scope is not left
    // pointing to freed memory.
    zt_scope_set_current(other);
    const zt_value* in_scope = zt_scope_lookup("held");
    ASSERT_NE(in_scope, nullptr);
    EXPECT_EQ(in_scope->as.result->value.tag, ZT_TAG_INT);
    zt_scope_set_current(nullptr);
    zt_scope_free(other);
}

// A run that ends while a variable refers to one of its blocks keeps its
// blocks: the variable still names the block after the run.
TEST_F(Vm, ARunThatEndsKeepsTheBlocksAVariableRefersTo) {
    flag_script({make("T.KeepRefs")});
    zt_vm_green_flag(editor);
    run_out();
    ASSERT_FALSE(editor->vm_running);
    // Ending by itself differs from being stopped: the runtime block that r names is kept, and r
    // still formats as that block rather than as 0.
    EXPECT_EQ(editor->temporary_count, 1);
    const zt_value* r = zt_scope_lookup("r");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->tag, ZT_TAG_BLOCK);
    char text[64];
    zt_value_format(r, text, sizeof text);
    EXPECT_STREQ(text, "[bloco T.KeepRefs]");
}

// A block that draws a preview keeps its value and what it reads after its
// run ends (the editor shows it until the next run or a stop); the other
// blocks of the run let go of their values.
TEST_F(Vm, ARunThatEndsKeepsWhatAPreviewShows) {
    zt_block_type* preview = zt_type_find(context, "T.Print");
    ASSERT_NE(preview, nullptr);
    // Having a draw function is what marks a type as one with a preview. It is set on the type and
    // not on one block, so it holds for every T.Print block in this context.
    preview->draw = [](zt_block*, zt_runtime_context*, zt_draw_list**) { return false; };
    const int shown = make("T.Value", {"visto"});
    const int shows = make("T.Print");
    plug(shows, 0, shown);
    const int other = make("T.Value", {"solto"});
    const int logs = make("T.Log");
    plug(logs, 0, other);
    flag_script({shows, logs});
    zt_vm_green_flag(editor);
    run_out();
    ASSERT_FALSE(editor->vm_running);
    EXPECT_EQ(joined_log(), "solto\n");
    // All four runtime blocks stay, two reporters and two statements, since the run had a preview
    // to show. The difference lies in their values: the reporter that feeds the preview keeps
    // "visto", and the one that feeds the Log block is reset to the empty value.
    EXPECT_EQ(editor->temporary_count, 4);
    const zt_block* kept = at(shown).instance;
    const zt_block* let_go = at(other).instance;
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(let_go, nullptr);
    char text[32];
    zt_value_format(&kept->outputs[0], text, sizeof text);
    EXPECT_STREQ(text, "visto");
    EXPECT_EQ(let_go->outputs[0].tag, ZT_TAG_NADA);
    // No script is running any more, but the stop still frees the blocks that were kept for the
    // preview.
    zt_vm_stop_run(editor);
    EXPECT_EQ(editor->temporary_count, 0);
}

TEST_F(Vm, EndedThreadsGiveTheirScopeUpOnceSoALaterScopeSurvivesAStop) {
    flag_script({make("T.Log", {"a"})});
    zt_vm_green_flag(editor);
    // A thread must forget its scope as soon as the scope is freed. A new scope may get the same
    // address, and a stop that went by a stale pointer would then free that newer scope.
    for (const zt_vm_thread& thread : editor->threads) EXPECT_EQ(thread.scope, nullptr);
    zt_scope* later = zt_scope_create(nullptr);
    zt_vm_stop(editor);
    zt_value one = zt_value_int(1);
    EXPECT_TRUE(zt_scope_put(later, "x", &one));  // still a live scope
    zt_scope_set_current(later);
    EXPECT_NE(zt_scope_lookup("x"), nullptr);
    zt_scope_set_current(nullptr);
    zt_scope_free(later);
}

TEST_F(Vm, EachEditorBlockKeepsOneRuntimeBlockForTheRun) {
    int loop = make("T.Loop", {"100"});
    // T.Counter keeps its count in its runtime block and logs "counter", the serial of its editor
    // block and the count. The last number of the last line therefore tells whether one runtime
    // block served all passes: a new one for each pass would log 1 every time.
    mouth(loop, 0, make("T.Counter"));
    flag_script({loop});
    zt_vm_green_flag(editor);
    run_out();
    ASSERT_FALSE(log().empty());
    // One block counted all hundred passes; the run that ended let it go.
    EXPECT_EQ(log().back().substr(log().back().rfind(' ')), " 100");
    EXPECT_EQ(editor->temporary_count, 0);
}

// Thousands of statements each keep their runtime block and its state: the
// table grows instead of making a new block for every step past a cap.
TEST_F(Vm, TheInstanceTableGrowsWithTheRun) {
    int loop = make("T.Loop", {"2"});
    int previous = -1;
    for (int i = 0; i < 5000; i++) {
        int counter = make("T.Counter");
        // The first counter goes into the loop's mouth and each later one is linked under the one
        // before, which makes a single body of 5000 statements.
        if (previous < 0) mouth(loop, 0, counter);
        else zt_eblock_link(&store(), previous, ZT_SLOT_NEXT, counter);
        previous = counter;
    }
    // The stage block ends the slice after the first pass, with the run's blocks still there.
    zt_eblock_link(&store(), previous, ZT_SLOT_NEXT, make("T.Stage", {"s"}));
    flag_script({loop});
    zt_vm_green_flag(editor);
    ASSERT_TRUE(editor->vm_running);
    EXPECT_EQ(editor->temporary_count, 5001);
    EXPECT_EQ(editor->instance_cache_count, 5001);
    run_out();
    // On the second pass a counter logs 2 only if it still has its runtime block from the first.
    // 5000 lines that end in " 2" mean that none of them lost its state while the table grew.
    int second_runs = 0;
    for (const std::string& line : log()) second_runs += line.ends_with(" 2") ? 1 : 0;
    EXPECT_EQ(second_runs, 5000);
    EXPECT_STREQ(editor->console, "");
}

TEST_F(Vm, TwoHundredThousandRuntimeBlocksStopTheRun) {
    // The Flood block asks for 200000 runtime blocks. The limit ends the whole run, so the counter
    // below it does not log, and the stop that follows must free everything that was made up to
    // then.
    flag_script({make("T.Flood", {"200000"}), make("T.Counter")});
    zt_vm_green_flag(editor);
    EXPECT_STREQ(editor->console, "[ERRO] limite de blocos em execução atingido\n");
    EXPECT_TRUE(log().empty());
    EXPECT_FALSE(editor->vm_running);
    zt_vm_stop(editor);
    EXPECT_EQ(editor->temporary_count, 0);
}

// A slot freed and reused by a new editor block during the run: the new block
// gets its own runtime block, not the state of the one that was deleted.
TEST_F(Vm, AReusedSlotDoesNotInheritTheOldRuntimeBlock) {
    int loop = make("T.Loop", {"2"});
    int stage = make("T.Stage", {"s"});
    int counter = make("T.Counter");
    mouth(loop, 0, chain({stage, counter}));
    flag_script({loop});
    // The slot number is used again after a deletion, but the serial is not. The serial is what
    // tells the old counter from the new one in the same slot.
    uint64_t old_serial = at(counter).serial;
    zt_vm_green_flag(editor);  // the stage block ends the first slice after one pass
    ASSERT_TRUE(editor->vm_running);
    // The counter below the stage block has already logged. A stage command lets the current pass
    // finish and ends the slice at the loop's yield, not in the middle of the body.
    ASSERT_EQ(joined_log(), "s\ncounter " + std::to_string(old_serial) + " 1\n");

    // The counter is taken off the stage block before it is deleted, so that no link leads to the
    // freed slot while the loop is still running.
    zt_eblock_unlink(&store(), counter);
    zt_eblock_delete_chain(editor, &store(), counter);
    int replacement = make("T.Counter");
    ASSERT_EQ(replacement, counter);  // the freed slot comes back
    uint64_t new_serial = at(replacement).serial;
    ASSERT_NE(new_serial, old_serial);
    zt_eblock_link(&store(), stage, ZT_SLOT_NEXT, replacement);
    log().clear();
    run_out();
    // The second pass runs the new block with its own serial, and its count starts at 1. A runtime
    // block found by slot number alone would have logged 2.
    EXPECT_EQ(joined_log(), "s\ncounter " + std::to_string(new_serial) + " 1\n");
}

TEST_F(Vm, ADeletedBlockEndsItsFrame) {
    int loop = make("T.Loop", {"5"});
    mouth(loop, 0, make("T.Stage", {"s"}));
    flag_script({loop, make("T.Log", {"after"})});
    zt_vm_green_flag(editor);
    ASSERT_TRUE(editor->vm_running);
    // The loop is deleted between two slices while its frame is still open. The frame must notice
    // this and end: the other four passes are dropped, and so is the Log block, which hung below
    // the loop and went with it.
    zt_eblock_unlink(&store(), loop);
    zt_eblock_delete_chain(editor, &store(), loop);
    run_out();
    EXPECT_EQ(joined_log(), "s\n");
    EXPECT_FALSE(editor->vm_running);
}

// The second green flag begins a new run, so the counter starts over and logs 1 again instead of
// 2.
TEST_F(Vm, NewRunsNeverReuseRuntimeBlocksOfAnEarlierRun) {
    flag_script({make("T.Counter")});
    zt_vm_green_flag(editor);
    zt_vm_green_flag(editor);
    EXPECT_EQ(log().size(), 2u);
    EXPECT_TRUE(log()[1].ends_with(" 1"));
}

TEST_F(Vm, ClickingABlockRunsItsWholeStackAndStopsOtherScripts) {
    // A loop of 1000 passes that gives up the slice on each one is sure to be running still when
    // the other stack is clicked. The log is emptied before the click, so one more "s" from this
    // loop would make the comparison fail.
    int loop = make("T.Loop", {"1000"});
    mouth(loop, 0, make("T.Stage", {"s"}));
    flag_script({loop});
    zt_vm_green_flag(editor);
    ASSERT_TRUE(editor->vm_running);
    int middle = make("T.Log", {"mid"});
    stack(chain({make("T.Log", {"top"}), middle, make("T.Log", {"end"})}), 300);
    log().clear();
    // The click lands on the middle block, but the run starts from the top of its stack, so "top"
    // is logged before "mid".
    zt_vm_run_clicked(editor, middle);
    run_out();
    EXPECT_EQ(joined_log(), "top\nmid\nend\n");
    EXPECT_FALSE(editor->vm_running);
}

TEST_F(Vm, ClickedReportersFillTheResultBubble) {
    struct Row {
        const char* type;
        const char* text;
        const char* value;
        const char* type_text;
    };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. An integer input takes the
    // leading number of "7 dias", a real input turns unreadable text into 0, and an empty text is
    // shown as "(vazio)". Where the last column is null, the type text is not checked.
    const Row rows[] = {
        {"T.Bool", "1", "verdadeiro", "booleano"},
        {"T.Bool", "0", "falso", "booleano"},
        {"T.Value", "", "(vazio)", nullptr},
        {"T.Value", "3", "3", nullptr},
        {"T.Int", "2.5", "3", nullptr},
        {"T.Int", "-2.5", "-3", nullptr},
        {"T.Int", "7 dias", "7", nullptr},
        {"T.Real", "x", "0", nullptr},
        {"T.Points", "", "3 pontos", "lista de pontos"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " " + row.text);
        int block = make(row.type, {row.text});
        stack(block);
        zt_vm_run_clicked(editor, block);
        EXPECT_STREQ(editor->bubble_value, row.value);
        if (row.type_text != nullptr) {
            EXPECT_STREQ(editor->bubble_type, row.type_text);
        }
        EXPECT_EQ(editor->bubble_block, block);
        EXPECT_FALSE(editor->vm_running);
    }
    EXPECT_NE(editor->bubble_json, nullptr);  // the last one showed a point list
}

// A failing reporter gives a warning and not an "[ERRO]" line. The runtime's error is empty
// afterwards, so it cannot be taken for a failure of whatever runs next.
TEST_F(Vm, AClickedReporterThatFailsWarnsInTheConsole) {
    zt_console_clear(editor);
    int block = make("T.FailValue", {"r"});
    stack(block);
    zt_vm_run_clicked(editor, block);
    EXPECT_STREQ(editor->console, "[AVISO] falhou: r\n");
    EXPECT_EQ(editor->runtime->error[0], '\0');
}

TEST_F(Vm, LiteralTextsConvertByTheInputType) {
    struct Row {
        const char* text;
        int code;
        int tag;
        double number;
        const char* as_text;
    };
    // Code 0 lets the text decide: whole numbers become integers, other numbers reals, and the
    // rest stays text, "nan" included. Twenty nines do not fit into 64 bits and become the real
    // 1e20. Code 1 rounds the leading number and holds 1e300 at the largest 64-bit integer. Code 3
    // keeps "007" with its zeros, and code 4 gives the empty value.
    const Row rows[] = {
        {"3", 0, ZT_TAG_INT, 3, nullptr},
        {" -12", 0, ZT_TAG_INT, -12, nullptr},
        {"3.5", 0, ZT_TAG_REAL, 3.5, nullptr},
        {"1e3", 0, ZT_TAG_REAL, 1000, nullptr},
        {"3x", 0, ZT_TAG_TEXT, 0, "3x"},
        {"nan", 0, ZT_TAG_TEXT, 0, "nan"},
        {"99999999999999999999", 0, ZT_TAG_REAL, 1e20, nullptr},
        {"007", 0, ZT_TAG_INT, 7, nullptr},
        {"2.5", 1, ZT_TAG_INT, 3, nullptr},
        {"-2.5", 1, ZT_TAG_INT, -3, nullptr},
        {"7 dias", 1, ZT_TAG_INT, 7, nullptr},
        {"12abc", 1, ZT_TAG_INT, 12, nullptr},
        {"abc", 1, ZT_TAG_INT, 0, nullptr},
        {"1e2", 1, ZT_TAG_INT, 100, nullptr},
        {"1e300", 1, ZT_TAG_INT, 9223372036854775807.0, nullptr},
        {"2.25", 2, ZT_TAG_REAL, 2.25, nullptr},
        {"x", 2, ZT_TAG_REAL, 0, nullptr},
        {"007", 3, ZT_TAG_TEXT, 0, "007"},
        {"007", 4, ZT_TAG_NADA, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " as " + std::to_string(row.code));
        zt_value value{};
        zt_eblock_literal_value(&value, row.text, row.code);
        EXPECT_EQ(value.tag, row.tag);
        if (row.tag == ZT_TAG_INT) {
            // The comparison is made in double. The largest 64-bit integer has no exact double,
            // but it and the literal in the table both round to 2^63, so that row still compares
            // equal.
            EXPECT_EQ(static_cast<double>(value.as.i), row.number);
        }
        if (row.tag == ZT_TAG_REAL) {
            EXPECT_DOUBLE_EQ(value.as.d, row.number);
        }
        if (row.as_text != nullptr) {
            EXPECT_STREQ(value.as.s, row.as_text);
        }
        zt_value_destroy(&value);
    }
}

// On a JSON input a literal that parses is that JSON value; any other text
// stays a text.
TEST_F(Vm, LiteralTextsOnJsonInputsReadAsJsonWhenTheyParse) {
    const struct {
        const char* text;
        int tag;
        const char* written;  // the JSON written back, or the text kept
    } rows[] = {
        {"[[255,0,0],[0,0,255]]", ZT_TAG_JSON, "[[255,0,0],[0,0,255]]"},
        {" {\"a\": [1, 2.5]} ", ZT_TAG_JSON, "{\"a\":[1,2.5]}"},
        {"7", ZT_TAG_JSON, "7"},
        {"\"oi\"", ZT_TAG_JSON, "\"oi\""},
        {"olá", ZT_TAG_TEXT, "olá"},
        {"[1, 2", ZT_TAG_TEXT, "[1, 2"},
        {"[1] x", ZT_TAG_TEXT, "[1] x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        zt_value value{};
        zt_eblock_literal_value(&value, row.text, ZT_TAG_JSON);
        ASSERT_EQ(value.tag, row.tag);
        if (row.tag == ZT_TAG_JSON) {
            // The text written back is a new string that the caller must free. Comparing it, and
            // not the input, shows that the value was really parsed: the spaces of the second row
            // are gone.
            char* written = zt_json_to_text(zt_value_as_json(&value));
            EXPECT_STREQ(written, row.written);
            std::free(written);
        } else {
            EXPECT_STREQ(value.as.s, row.written);
        }
        zt_value_destroy(&value);
    }
}

class ImageLiterals : public VmTest {
protected:
    void register_libraries() override {
        // The base class goes first so that the T. blocks are there as in the other tests; the
        // real image library is added to them.
        VmTest::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_image_descriptor()), nullptr);
    }
};

// The block's own default pixel list, typed into its input, makes its image.
TEST_F(ImageLiterals, ImageFromListWorksWithItsDefaultPixels) {
    const int block = make("Image.FromList");
    ASSERT_GE(block, 0);
    // Fixes the default text first, since the size and pixel checks below are worked out from it.
    ASSERT_STREQ(at(block).input_texts[1], "[[255,0,0],[0,0,255]]");
    stack(block);
    zt_vm_run_clicked(editor, block);
    EXPECT_EQ(std::string(editor->console).find("[AVISO]"), std::string::npos) << editor->console;
    ASSERT_NE(editor->bubble_image, nullptr) << editor->bubble_type << " " << editor->bubble_value;
    EXPECT_STREQ(editor->bubble_value, "2x1");
    const uint8_t* pixels = editor->bubble_image->pixels;
    // Two pixels of four bytes each make the 8 bytes compared. The list gives three numbers per
    // pixel, and the fourth byte, the opacity, is filled in as 255.
    EXPECT_EQ(std::vector<int>(pixels, pixels + 8), (std::vector<int>{255, 0, 0, 255, 0, 0, 255, 255}));
    // A text that is not JSON reaches the block as a text, which it refuses.
    std::snprintf(at(block).input_texts[1], ZT_EBLOCK_TEXT_SIZE, "%s", "vermelho");
    zt_console_clear(editor);
    zt_vm_run_clicked(editor, block);
    EXPECT_NE(std::string(editor->console).find("precisa de largura > 0 e de uma lista de pixels"), std::string::npos)
        << editor->console;
}

// The text "42" would become an integer on an input that lets the text decide. From the long text
// of this block it stays a text, as the type in the bubble shows.
TEST_F(Vm, LiteralTextBlocksReadTheLongTextAsText) {
    int block = make("Literal.Text");
    std::snprintf(at(block).long_text, sizeof at(block).long_text, "%s", "42");
    stack(block);
    zt_vm_run_clicked(editor, block);
    EXPECT_STREQ(editor->bubble_value, "42");
    EXPECT_STREQ(editor->bubble_type, "texto");
}

TEST_F(Vm, ValueModeRunsAChainToItsEndAndHandsAnErrorBack) {
    int loop = make("T.Loop", {"3"});
    mouth(loop, 0, make("T.Log", {"v"}));
    int first = chain({loop, make("T.Log", {"end"})});
    // zt_vm_run_script is called directly here, without the green flag or a click before it, so
    // the test sets the current editor itself.
    zt_editor_set_current(editor);
    // The loop does not hand over after its passes in this mode: one call returns with all three
    // passes and the block below the loop done.
    zt_vm_run_script(editor, &store(), first);
    EXPECT_EQ(joined_log(), "v\nv\nv\nend\n");

    int failing = chain({make("T.Fail", {"z"}), make("T.Log", {"never"})});
    log().clear();
    zt_vm_run_script(editor, &store(), failing);
    EXPECT_TRUE(log().empty());
    // The error is left in the runtime for the caller, who has to read and clear it. Nothing is
    // written to the console, unlike in a flag script, where an uncaught error becomes an "[ERRO]"
    // line.
    EXPECT_STREQ(zt_runtime_error(editor->runtime), "falhou: z");
    zt_runtime_clear_error(editor->runtime);
    EXPECT_EQ(std::string(editor->console).find("[ERRO]"), std::string::npos);
}

TEST_F(Vm, ValueModeNeverYieldsSoOnlyTheWatchdogEndsAnEndlessLoop) {
    clock_step() = 100;
    int loop = make("T.Loop", {"1000000000"});
    mouth(loop, 0, make("T.Log", {"v"}));
    zt_editor_set_current(editor);
    // No slice is started by the scheduler here, so the test clears the stop flag and sets the
    // start time from which the 3 s are measured.
    editor->stop_flag = 0;
    editor->slice_start = zt_vm_now_ms();
    zt_vm_run_script(editor, &store(), loop);
    // The stop is recorded in the flag and the message for the caller to act on. With 100 ms per
    // read, over 1000 passes again fit between the start and the read that finds the time used up.
    EXPECT_TRUE(editor->stop_flag);
    EXPECT_STREQ(editor->stop_message, "o script ficou 3 s sem pausa (laço infinito?)");
    EXPECT_GT(count_of("v"), 1000);
}

// The same editor block gets its own runtime block at every depth of nested
// composite calls, and finds it again at that depth.
TEST_F(Vm, RuntimeBlocksAreKeptPerCompositeDepth) {
    int block = make("T.Counter");
    stack(block);
    zt_block* outer = zt_vm_instance_for(editor, &store(), block);
    ASSERT_NE(outer, nullptr);
    // The depth is part of what a runtime block is found by. Going to depth 1 gives a second block
    // for the same editor block, and going back to 0 finds the first one again, so the two lookups
    // after these add nothing and the count stays at 2.
    editor->composite_depth = 1;
    zt_block* inner = zt_vm_instance_for(editor, &store(), block);
    EXPECT_NE(inner, outer);
    EXPECT_EQ(zt_vm_instance_for(editor, &store(), block), inner);
    editor->composite_depth = 0;
    EXPECT_EQ(zt_vm_instance_for(editor, &store(), block), outer);
    EXPECT_EQ(zt_vm_block_serial(outer), at(block).serial);
    EXPECT_EQ(editor->temporary_count, 2);
}

TEST_F(Vm, ResetTypesForgetsEveryCachedTypeAndInstance) {
    int block = make("T.Counter");
    flag_script({block});
    zt_vm_green_flag(editor);
    ASSERT_NE(at(block).type, nullptr);
    // Both caches in the editor block are cleared: the type pointer and the runtime block. The
    // type name is kept, which is why the next green flag can find the type again and log a second
    // line.
    zt_vm_reset_types(editor);
    EXPECT_EQ(at(block).type, nullptr);
    EXPECT_EQ(at(block).instance, nullptr);
    zt_vm_green_flag(editor);  // found again by name
    EXPECT_EQ(log().size(), 2u);
}

TEST_F(Vm, PointListsNeedTwoItemsOfTwoNumbers) {
    zt_json_node* list = zt_json_new_array();
    EXPECT_FALSE(zt_vm_value_is_point_list(list));
    for (int i = 0; i < 2; i++) {
        zt_json_node* point = zt_json_new_array();
        zt_json_node* x = zt_json_new_number(i + 1);
        zt_json_node* y = zt_json_new_number(i + 10);
        zt_json_array_append(point, x);
        // The first point gets both numbers, (1, 10), while the second gets only its x of 2. The
        // list then has enough items, but one of them is too short.
        if (i == 0) zt_json_array_append(point, y);
        // The array holds its own reference to what is appended, so the local one is released at
        // once. Releasing the list at the end then lets go of the points and numbers too.
        zt_json_release(x);
        zt_json_release(y);
        zt_json_array_append(list, point);
        zt_json_release(point);
    }
    EXPECT_FALSE(zt_vm_value_is_point_list(list));  // the second point has one number
    double x = 0;
    double y = 0;
    // A single point can be read even though the list as a whole is refused. Index 1 fails because
    // the item has one number, and index 2 because it is past the end.
    EXPECT_TRUE(zt_vm_result_point_at(list, 0, &x, &y));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 10);
    EXPECT_FALSE(zt_vm_result_point_at(list, 1, &x, &y));
    EXPECT_FALSE(zt_vm_result_point_at(list, 2, &x, &y));
    zt_json_release(list);
}

}  // namespace
}  // namespace vmtest
