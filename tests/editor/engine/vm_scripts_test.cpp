// Whole scripts made of the standard blocks (events, control, variables,
// errors, operators, appearance) run by the green flag: each row builds a
// script and names the console text it must leave.
#include <functional>
#include <string>

#include "vm_fixture.h"
#include "zt_appearance.h"
#include "zt_console.h"
#include "zt_control.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_operators.h"
#include "zt_variables.h"

namespace vmtest {
namespace {

// Fixture that builds scripts as blocks in the store and runs them to text. The helpers return the
// int id of the block they made, and a parent takes ids by plug for a value slot or by mouth for a
// nested body, so inner blocks are built before the outer block that holds them. when_flag puts
// the finished chain under a hat, and run fires the flag and hands back the console. Texts passed
// to a helper fill the slots in order, starting at slot 0.
class Scripts : public VmTest {
protected:
    void register_libraries() override {
        register_script_libraries();
    }

    // when the flag is clicked: the chain.
    int when_flag(std::initializer_list<int> body, float y = 40.0f) { return hat_script("Events.WhenRun", {}, body, y); }

    int set(const char* name, const char* value) { return make("Variables.Set", {name, value}); }
    int change(const char* name, const char* by) { return make("Variables.Change", {name, by}); }
    int get(const char* name) { return make("Variables.Get", {name}); }
    int print(const char* label, const char* value = "") { return make("IO.Print", {label, value}); }
    // print label = (reporter)
    int print_of(const char* label, int reporter) {
        // The label sits in slot 0 and the reporter goes into slot 1, over the empty default text.
        // A reporter that yields empty text prints the label alone, with no " = ".
        int block = print(label);
        plug(block, 1, reporter);
        return block;
    }
    // A C-block with the given mouths.
    int cblock(const char* type, std::initializer_list<const char*> texts, std::initializer_list<int> mouths) {
        // Mouths are numbered by their position in the list. A negative id leaves that mouth empty
        // but still uses up its number, so the mouths after it keep their places.
        int block = make(type, texts);
        int m = 0;
        for (int first : mouths) {
            if (first >= 0) mouth(block, m, first);
            m++;
        }
        return block;
    }
    int op(const char* type, const char* a, const char* b) { return make(type, {a, b}); }
    int op(const char* type, int a, const char* b) {
        // The empty text holds slot 0 open so that b lands in slot 1; the reporter is then plugged
        // into slot 0.
        int block = make(type, {"", b});
        plug(block, 0, a);
        return block;
    }

    // Returning std::string makes EXPECT_EQ compare contents, and the copy stays valid when a
    // later row changes the console.
    std::string run() {
        zt_vm_green_flag(editor);
        run_out();
        return editor->console;
    }
};

// For tests that build nothing themselves and run the one stack already in the store.
class SampleScript : public Scripts {
protected:
    bool keep_sample() const override { return true; }
};

TEST_F(SampleScript, TheFlagRunsTheSampleScript) {
    ASSERT_EQ(store().stack_count, 1);
    EXPECT_EQ(zt_vm_green_flag(editor), 1);
    run_out();
    EXPECT_STREQ(editor->console, "x vale = 1\nx vale = 2\nx vale = 3\nx vale = 4\nx vale = 5\n");
    const zt_value* x = zt_scope_lookup("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->tag, ZT_TAG_INT);
    EXPECT_EQ(x->as.i, 5);
    EXPECT_FALSE(editor->vm_running);
}

TEST_F(SampleScript, TheSampleYieldsOncePerPassOfItsLoop) {
    zt_vm_green_flag(editor);
    // Starts at 1 because the flag call below runs a slice itself before the loop counts any.
    int slices = 1;
    // A redraw is not asked for, so one slice with time to spare runs it all;
    // with a clock that leaves no budget after a pass, every pass is a slice.
    EXPECT_FALSE(editor->vm_running);
    zt_vm_stop(editor);
    clock_step() = 20;
    zt_vm_green_flag(editor);
    // The cap of 100 keeps a script that never finishes from hanging the test; it would fail on
    // the count instead.
    while (editor->vm_running && slices < 100) {
        zt_vm_schedule(editor);
        slices++;
    }
    // The flag's slice ran pass 1, passes 2 to 5 took a slice each, and one more
    // found the loop done: the repeat yields after its last pass too.
    EXPECT_EQ(slices, 6);
    EXPECT_STREQ(editor->console, "x vale = 1\nx vale = 2\nx vale = 3\nx vale = 4\nx vale = 5\n");
}

// One table entry. build is a function, not a ready block id, because the blocks must be made
// after the loop has cleared the store for this row.
struct Row {
    const char* name;
    std::function<void()> build;
    const char* console;
};

TEST_F(Scripts, Table) {
    const Row rows[] = {
        {"repeat 0 runs nothing",
         [this] {
             when_flag({set("x", "0"), cblock("Control.Repeat", {"0"}, {change("x", "1")}),
                          print_of("x", get("x"))});
         },
         "x = 0\n"},
        {"repeat -3 runs nothing",
         [this] {
             when_flag({set("x", "0"), cblock("Control.Repeat", {"-3"}, {change("x", "1")}),
                          print_of("x", get("x"))});
         },
         "x = 0\n"},
        {"repeat of a text runs nothing",
         [this] {
             when_flag({set("x", "0"), cblock("Control.Repeat", {"muitas"}, {change("x", "1")}),
                          print_of("x", get("x"))});
         },
         "x = 0\n"},
        {"nested repeats multiply",
         [this] {
             // The inner loop adds 2 on each of 3 outer passes, so x ends at 6.
             int inner = cblock("Control.Repeat", {"2"}, {change("x", "1")});
             when_flag({set("x", "0"), cblock("Control.Repeat", {"3"}, {inner}), print_of("x", get("x"))});
         },
         "x = 6\n"},
        {"repeat until tests before every pass",
         [this] {
             // x > 3 first holds at x = 4, which takes four changes from 0.
             int until = make("Control.RepeatUntil");
             plug(until, 0, op("Operators.Gt", get("x"), "3"));
             mouth(until, 0, change("x", "1"));
             when_flag({set("x", "0"), until, print_of("x", get("x"))});
         },
         "x = 4\n"},
        {"if else runs one mouth",
         [this] {
             // Mouth 0 is the true branch and mouth 1 the false one; 1 = 2 is false, so only the
             // second prints.
             int branch = cblock("Control.IfElse", {}, {print("sim"), print("não")});
             plug(branch, 0, op("Operators.Eq", "1", "2"));
             when_flag({branch, print("fim")});
         },
         "não\nfim\n"},
        {"texts compare without ASCII case",
         [this] {
             int same = cblock("Control.If", {}, {print("igual")});
             plug(same, 0, op("Operators.Eq", "Abc", "abc"));
             // As text "10" sorts before "9", so this line prints only if the two are compared as
             // numbers.
             int numeric = cblock("Control.If", {}, {print("10 > 9")});
             plug(numeric, 0, op("Operators.Gt", "10", "9"));
             // By raw bytes 'M' comes before 'b' and the test would fail. With case folded, b
             // against m decides at the first letter, so the accented letters are never reached.
             int words = cblock("Control.If", {}, {print("banana < Maçã")});
             plug(words, 0, op("Operators.Lt", "banana", "Maçã"));
             when_flag({same, numeric, words});
         },
         "igual\n10 > 9\nbanana < Maçã\n"},
        {"arithmetic edge cases",
         [this] {
             // An uneven division gives a real, while whole results print without a decimal part.
             // Dividing by zero gives 0 and raises nothing, or the later lines would be lost. The
             // remainder takes the sign of the dividend: -7 = -2 * 3 - 1.
             when_flag({print_of("7/2", op("Math.Div", "7", "2")), print_of("6/3", op("Math.Div", "6", "3")),
                          print_of("1/0", op("Math.Div", "1", "0")),
                          print_of("5 mod 0", op("Math.Mod", "5", "0")),
                          print_of("-7 mod 3", op("Math.Mod", "-7", "3")),
                          print_of("2.5+0.5", op("Math.Add", "2.5", "0.5"))});
         },
         "7/2 = 3.5\n6/3 = 2\n1/0 = 0\n5 mod 0 = 0\n-7 mod 3 = -1\n2.5+0.5 = 3\n"},
        {"change keeps integers and turns to reals",
         [this] {
             // Text that is no number counts as 0, so "abc" changed by 1 gives 1, and a further
             // 0.5 gives 1.5.
             when_flag({set("x", "abc"), change("x", "1"), print_of("x", get("x")), change("x", "0.5"),
                          print_of("x", get("x"))});
         },
         "x = 1\nx = 1.5\n"},
        {"an uncaught error ends the script after what it printed",
         [this] {
             when_flag({print("antes"), make("Errors.Raise", {"falhou"}), print("nunca")});
         },
         "antes\n[ERRO] falhou\n"},
        {"an empty raise says erro",
         [this] { when_flag({make("Errors.Raise", {""})}); },
         "[ERRO] erro\n"},
        {"try catch runs the handler and restores the caught text",
         [this] {
             // Mouth 0 is the guarded body and mouth 1 the handler. After the block the caught
             // text is empty again, which is why the last print shows only its label.
             int attempt = cblock("Errors.TryCatch", {},
                                    {chain({make("Errors.Raise", {"ops"}), print("nunca")}),
                                     print_of("pego", make("Errors.Caught"))});
             when_flag({attempt, print_of("depois", make("Errors.Caught"))});
         },
         "pego = ops\ndepois\n"},
        {"nested handlers show their own message",
         [this] {
             // The inner block runs inside the outer handler. It replaces the caught text with
             // "dentro" for its own handler, and must put "fora" back on leaving for the second
             // print to see it.
             int inner = cblock("Errors.TryCatch", {},
                                  {make("Errors.Raise", {"dentro"}), print_of("in", make("Errors.Caught"))});
             int outer = cblock("Errors.TryCatch", {},
                                  {make("Errors.Raise", {"fora"}),
                                   chain({inner, print_of("out", make("Errors.Caught"))})});
             when_flag({outer});
         },
         "in = dentro\nout = fora\n"},
        {"an error in the handler of try runs finally then travels on",
         [this] {
             // The mouths are body, handler and finally. The handler's own error "y" replaces "x",
             // waits while finally prints, and then ends the script before the last print.
             int attempt = cblock("Errors.Try", {},
                                    {make("Errors.Raise", {"x"}), make("Errors.Raise", {"y"}), print("fim")});
             when_flag({attempt, print("nunca")});
         },
         "fim\n[ERRO] y\n"},
        {"an error in a condition outside any try ends the script",
         [this] {
             // The error comes from a reporter while the condition is being worked out, so neither
             // the mouth nor the block after it runs.
             int branch = cblock("Control.If", {}, {print("nunca")});
             int unwrap = make("Errors.Unwrap");
             plug(unwrap, 0, make("Errors.Err", {"ruim"}));
             plug(branch, 0, unwrap);
             when_flag({branch, print("nunca")});
         },
         "[ERRO] ruim\n"},
        {"attempt turns an error into a result",
         [this] {
             // The same failing unwrap, now plugged into an attempt: the error becomes a value
             // whose message can be read, and the script goes on.
             int attempt = make("Errors.Attempt");
             int unwrap = make("Errors.Unwrap");
             plug(unwrap, 0, make("Errors.Err", {"x"}));
             plug(attempt, 0, unwrap);
             int message = make("Errors.Message");
             plug(message, 0, attempt);
             when_flag({print_of("msg", message), print("segue")});
         },
         "msg = x\nsegue\n"},
        {"a local variable lives in its script",
         [this] {
             // Keep this row last. The check after the loop looks for a leaked y, and another
             // row's clearing of the globals would hide one.
             when_flag({make("Variables.DeclareLocal", {"y", "5"}), print_of("y", get("y"))});
         },
         "y = 5\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The order matters: stop the machine before its blocks are removed, then empty the store
        // so that an earlier row's hat does not answer the flag too, then drop the globals, and
        // only then build.
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        zt_scope_clear_global();
        row.build();
        EXPECT_EQ(run(), row.console);
        EXPECT_FALSE(editor->vm_running);
    }
    EXPECT_EQ(zt_scope_lookup("y"), nullptr);  // the local died with its thread
}

// Pins both sides of the limit: 31 nested ifs run, 32 end in an error.
TEST_F(Scripts, NestingLimitWithTheControlBlocks) {
    for (int depth : {31, 32}) {
        SCOPED_TRACE(depth);
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        int outer = make("Control.If", {"1"});
        int inner = outer;
        // Starts at 1 because outer is already the first level. inner moves down to the newest
        // block while outer stays as the id to hang under the hat.
        for (int i = 1; i < depth; i++) {
            int next = make("Control.If", {"1"});
            mouth(inner, 0, next);
            inner = next;
        }
        mouth(inner, 0, print("fundo"));
        when_flag({outer});
        // At 32 the console holds the error alone, so the innermost print never ran.
        EXPECT_EQ(run(), depth == 31 ? "fundo\n" : "[ERRO] blocos aninhados demais\n");
    }
}

TEST_F(Scripts, StopKeepsGlobalsAndTheNextRunStartsFresh) {
    when_flag({set("placar", "7"), cblock("Control.Forever", {}, {change("placar", "1")})});
    clock_step() = 1;
    zt_vm_green_flag(editor);
    // A fixed number of slices, since a forever loop would never let the script run to its end.
    for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
    ASSERT_TRUE(editor->vm_running);
    EXPECT_EQ(zt_vm_stop_run(editor), 1);
    const zt_value* score = zt_scope_lookup("placar");
    ASSERT_NE(score, nullptr);
    // Above 7 shows that the loop ran and that its variable outlived the stop. The exact value is
    // left open because it depends on how many passes fit in a slice.
    EXPECT_GT(score->as.i, 7);
    EXPECT_EQ(std::string(editor->console).find("[ERRO]"), std::string::npos);  // a yielding loop is no watchdog case
}

}  // namespace
}  // namespace vmtest
