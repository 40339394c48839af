// User blocks: input names and spec texts of definitions, and composite calls
// run by whole scripts of the standard blocks: arguments, results, value
// mode, nesting limit, errors that cross the call, and the saved body of a
// closed definition tab.
#include <string>

#include "vm_fixture.h"
#include "zt_appearance.h"
#include "zt_console.h"
#include "zt_control.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_operators.h"
#include "zt_userblock.h"
#include "zt_userblock_tab.h"
#include "zt_variables.h"

namespace vmtest {
namespace {

// --- names and texts --------------------------------------------------------

struct part_row {
    int kind;
    const char* text;
};

// Builds a definition outside any editor, for the functions that need just its name and parts.
// Texts too long for their fields are cut by snprintf, but the number of parts is not checked, so
// a row must not list more than the parts array holds.
zt_user_block definition_of(const char* name, std::initializer_list<part_row> parts) {
    // The zeroed start matters: part_count serves as the write index below, and
    // SpecTextStopsAtItsSize relies on the zero bytes behind its texts.
    zt_user_block definition{};
    std::snprintf(definition.name, sizeof definition.name, "%s", name);
    for (const part_row& part : parts) {
        zt_user_block_part& p = definition.parts[definition.part_count++];
        p.kind = part.kind;
        std::snprintf(p.text, sizeof p.text, "%s", part.text);
    }
    return definition;
}

// Inputs and booleans share one set of names, so an "x" of either kind makes the next one "x 2".
// Labels and the name part take no name and no number. Unnamed inputs count from "entrada 1", and
// inputs past the eighth are left out of input_count.
TEST(UserBlockNames, InputNamesAreMadeUnique) {
    struct row {
        const char* trace;
        std::initializer_list<part_row> parts;
        std::vector<std::string> names;
    };
    const row rows[] = {
        {"two x", {{ZT_PART_INPUT, "x"}, {ZT_PART_BOOLEAN, "x"}}, {"x", "x 2"}},
        {"two unnamed", {{ZT_PART_INPUT, ""}, {ZT_PART_INPUT, ""}}, {"entrada 1", "entrada 2"}},
        {"labels are not inputs", {{ZT_PART_LABEL, "soma"}, {ZT_PART_INPUT, "a"}, {ZT_PART_NAME, ""}}, {"a"}},
        {"three x", {{ZT_PART_INPUT, "x"}, {ZT_PART_INPUT, "x"}, {ZT_PART_INPUT, "x"}}, {"x", "x 2", "x 3"}},
        {"at most eight",
         {{0, "a"}, {0, "b"}, {0, "c"}, {0, "d"}, {0, "e"}, {0, "f"}, {0, "g"}, {0, "h"}, {0, "i"}},
         {"a", "b", "c", "d", "e", "f", "g", "h"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.trace);
        zt_user_block definition = definition_of("b", r.parts);
        zt_userblock_make_input_names(&definition);
        ASSERT_EQ(definition.input_count, static_cast<int>(r.names.size()));
        for (size_t i = 0; i < r.names.size(); i++) EXPECT_EQ(definition.input_names[i], r.names[i]);
    }
}

// The plain form numbers the inputs in order as %1, %2, skipping labels and the name. The readable
// form shows "(a)" for an input and "<entrada>" for an unnamed boolean. No input names have been
// made here, so both forms come from the parts alone. Without a name part the block's name goes in
// front.
TEST(UserBlockNames, SpecTextPlainAndReadable) {
    struct row {
        const char* trace;
        std::initializer_list<part_row> parts;
        const char* plain;
        const char* readable;
    };
    const row rows[] = {
        {"no name part",
         {{ZT_PART_LABEL, "soma"}, {ZT_PART_INPUT, "a"}, {ZT_PART_LABEL, "com"}, {ZT_PART_INPUT, "b"}},
         "meu bloco soma %1 com %2", "meu bloco soma (a) com (b)"},
        {"name in the middle", {{ZT_PART_INPUT, "a"}, {ZT_PART_NAME, ""}, {ZT_PART_BOOLEAN, ""}},
         "%1 meu bloco %2", "(a) meu bloco <entrada>"},
        {"no parts", {}, "meu bloco", "meu bloco"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.trace);
        zt_user_block definition = definition_of("meu bloco", r.parts);
        char text[ZT_USER_BLOCK_SPEC_SIZE];
        zt_userblock_spec_text(&definition, text, false);
        EXPECT_STREQ(text, r.plain);
        zt_userblock_spec_text(&definition, text, true);
        EXPECT_STREQ(text, r.readable);
    }
}

TEST(UserBlockNames, SpecTextStopsAtItsSize) {
    zt_user_block definition = definition_of("n", {});
    for (int p = 0; p < ZT_USER_BLOCK_PARTS; p++) {
        definition.parts[p].kind = ZT_PART_LABEL;
        // One byte less than the field is filled, so the zero from definition_of still ends each
        // text.
        std::memset(definition.parts[p].text, 'w', ZT_USER_BLOCK_PART_TEXT_SIZE - 1);
    }
    definition.part_count = ZT_USER_BLOCK_PARTS;
    // The sixteen extra bytes hold 'Z' beforehand. A terminator or a letter written one place too
    // far would land on index ZT_USER_BLOCK_SPEC_SIZE and change the 'Z' checked at the end.
    char text[ZT_USER_BLOCK_SPEC_SIZE + 16];
    std::memset(text, 'Z', sizeof text);
    zt_userblock_spec_text(&definition, text, true);
    EXPECT_EQ(std::strlen(text), static_cast<size_t>(ZT_USER_BLOCK_SPEC_SIZE - 1));
    EXPECT_EQ(text[ZT_USER_BLOCK_SPEC_SIZE], 'Z');
}

// --- composite calls ----------------------------------------------------------

class UserBlocks : public VmTest {
protected:
    // The scripts in these tests are built from Math, Control, Variables, Errors, IO and other
    // standard blocks, so their types have to be registered besides the user blocks' own.
    void register_libraries() override {
        register_script_libraries();
    }

    // A registered definition with number-or-text inputs and results.
    zt_user_block* define(const char* name, std::initializer_list<const char*> inputs,
                          std::initializer_list<const char*> outputs = {}) {
        zt_user_block* definition = zt_userblock_add(editor, name);
        // EXPECT with a hand-written return, because gtest's ASSERT macros return without a value
        // and cannot be used in a function that returns a pointer.
        EXPECT_NE(definition, nullptr);
        if (definition == nullptr) return nullptr;
        for (const char* input : inputs) {
            zt_user_block_part& part = definition->parts[definition->part_count++];
            part.kind = ZT_PART_INPUT;
            std::snprintf(part.text, sizeof part.text, "%s", input);
        }
        // The input names are made after the parts are filled and before the type is registered.
        // Tests that change a definition's parts by hand follow the same order; otherwise the
        // names and counts would still describe the old parts.
        zt_userblock_make_input_names(definition);
        for (const char* output : outputs) {
            std::snprintf(definition->output_names[definition->output_count++], ZT_USER_BLOCK_PORT_NAME_SIZE, "%s",
                          output);
        }
        // Registering sets definition->type and makes the type "User.<name>", which call() refers
        // to. A test therefore defines or scans a name before it places a call to it.
        zt_userblock_register(editor, definition);
        EXPECT_NE(definition->type, nullptr);
        return definition;
    }

    // define <name>: the chain, as a top-level stack of the current tab.
    int body(const char* name, std::initializer_list<int> chain_blocks, float y = 400.0f) {
        return hat_script("Port.Define", {name}, chain_blocks, y, 400.0f);
    }

    int when_flag(std::initializer_list<int> chain_blocks, float y = 40.0f) {
        return hat_script("Events.WhenRun", {}, chain_blocks, y);
    }

    int call(const char* name, std::initializer_list<const char*> texts = {}) {
        return make(("User." + std::string(name)).c_str(), texts);
    }
    int port_in(const char* name) { return make("Port.In", {name}); }
    int port_out(const char* name, const char* value) { return make("Port.Out", {name, value}); }
    int print(const char* label, const char* value = "") { return make("IO.Print", {label, value}); }
    // The label sits in input 0 and the reporter in input 1. A value prints as "label = value"; an
    // empty one prints the label alone, which several tests use to tell "no result" from a real
    // one.
    int print_of(const char* label, int reporter) {
        int block = print(label);
        plug(block, 1, reporter);
        return block;
    }

    // Starts the flag scripts, runs them out and returns the whole console, so a comparison with
    // the result also proves that nothing else was printed, neither an error nor a line after a
    // stop.
    std::string run() {
        zt_vm_green_flag(editor);
        run_out();
        return editor->console;
    }
};

// The call is used as a reporter: 2 and 40 become "a" and "b", the body's Port.Out writes their
// sum to "total", and the call gives that first result to the print block.
TEST_F(UserBlocks, ArgumentsReachTheBodyAndResultsComeBack) {
    define("soma", {"a", "b"}, {"total"});
    int add = make("Math.Add");
    plug(add, 0, port_in("a"));
    plug(add, 1, port_in("b"));
    int out = port_out("total", "");
    plug(out, 1, add);
    body("soma", {out});
    int sum = call("soma", {"2", "40"});
    when_flag({print_of("soma", sum)});
    EXPECT_EQ(run(), "soma = 42\n");
}

// What a script reads of a call is its first result: "dois" gives the last
// "r" written, "um" (its first result "resultado") the unnamed one.
TEST_F(UserBlocks, TheLastResultWrittenWinsAndAnUnnamedResultIsResultado) {
    define("dois", {}, {"r", "resultado"});
    body("dois", {port_out("r", "primeiro"), port_out("r", "segundo"), port_out("", "sem nome")});
    define("um", {}, {"resultado", "r"});
    body("um", {port_out("", "sem nome"), port_out("r", "primeiro"), port_out("r", "segundo")}, 700.0f);
    when_flag({print_of("r", call("dois")), print_of("resultado", call("um"))});
    EXPECT_EQ(run(), "r = segundo\nresultado = sem nome\n");
    zt_user_block* definition = zt_userblock_find(editor, "dois");
    ASSERT_NE(definition, nullptr);
    // The body has three Port.Out blocks, two of them for "r", yet running it leaves the two
    // declared outputs as they were: writing a result twice adds no output.
    ASSERT_EQ(definition->output_count, 2);
}

// No define() here: the scan makes the definition from the hat and finds its outputs in the
// Port.Out blocks below it. It has to run before call("livre"), since the type "User.livre" comes
// from it.
TEST_F(UserBlocks, TheScanCollectsAnUnnamedResultAsResultado) {
    body("livre", {port_out("", "7")});
    zt_userblock_scan_definitions(editor);
    zt_user_block* definition = zt_userblock_find(editor, "livre");
    ASSERT_NE(definition, nullptr);
    ASSERT_EQ(definition->output_count, 1);
    EXPECT_STREQ(definition->output_names[0], "resultado");
    when_flag({print_of("v", call("livre"))});
    EXPECT_EQ(run(), "v = 7\n");
}

// Pressing the flag is enough to turn the hat into a definition and a type, without an explicit
// scan. The body itself must not run, as nothing calls it, so "dentro" stays out of the console.
TEST_F(UserBlocks, AHandPlacedHatBecomesADefinitionOnTheNextFlag) {
    body("oi", {print("dentro")});
    when_flag({print("antes")});
    EXPECT_EQ(run(), "antes\n");
    EXPECT_NE(zt_userblock_find(editor, "oi"), nullptr);
    EXPECT_NE(zt_type_find(context, "User.oi"), nullptr);
}

// The body's loop runs to its end inside the statement that called it; the
// same loop in the script yields after every pass.
TEST_F(UserBlocks, TheBodyRunsInValueModeWithoutYielding) {
    define("tres", {});
    int inner = make("Control.Repeat", {"3"});
    mouth(inner, 0, make("Variables.Change", {"dentro", "1"}));
    body("tres", {inner});
    int outer = make("Control.Repeat", {"3"});
    mouth(outer, 0, make("Variables.Change", {"fora", "1"}));
    when_flag({make("Variables.Set", {"dentro", "0"}), make("Variables.Set", {"fora", "0"}), call("tres"), outer});
    // Both loops count to three, but in different places. With the slice ending at each clock
    // read, one loop that yields can make one pass and one that does not must make them all, so
    // the two counters separate the modes.
    clock_step() = 1000;  // every read of the clock ends the slice
    // Called directly instead of through run(), because the counters have to be read between the
    // first slice and the rest: "dentro" is already 3 while "fora" is 1.
    zt_vm_green_flag(editor);
    EXPECT_EQ(zt_value_to_int(zt_scope_lookup("dentro"), -1), 3);
    EXPECT_EQ(zt_value_to_int(zt_scope_lookup("fora"), -1), 1);
    // The clock stands still again, so the two passes that remain can finish in run_out() without
    // the slice ending at each read.
    clock_step() = 0;
    run_out();
    EXPECT_EQ(zt_value_to_int(zt_scope_lookup("fora"), -1), 3);
}

// A forever loop in a body never yields: the watchdog ends it, and the run.
TEST_F(UserBlocks, AForeverLoopInABodyRunsUntilTheWatchdog) {
    define("sempre", {});
    int forever = make("Control.Forever");
    mouth(forever, 0, make("Variables.Change", {"n", "1"}));
    body("sempre", {forever});
    when_flag({call("sempre"), print("nunca")});
    clock_step() = 1000;
    std::string console = run();
    EXPECT_EQ(console, "[ERRO] o script ficou 3 s sem pausa (laço infinito?)\n");
    // Although the clock jumps at each read, the loop makes more than ZT_VM_WATCHDOG_STRIDE passes
    // before it is stopped, so the watchdog does not act on each pass. A test that expects an
    // exact count here would depend on that stride.
    EXPECT_GT(zt_value_to_int(zt_scope_lookup("n"), -1), ZT_VM_WATCHDOG_STRIDE);
    // The stop ends the whole run and not just the call, which is also why "nunca" is missing from
    // the exact console text above.
    EXPECT_FALSE(editor->vm_running);
}

TEST_F(UserBlocks, The33rdNestedCallStopsTheVm) {
    define("fundo", {});
    // The body counts first and calls itself second, so "n" is the number of bodies entered. The
    // call past the limit fails before its body starts, which leaves "n" at exactly
    // ZT_USER_BLOCK_CALL_DEPTH.
    body("fundo", {make("Variables.Change", {"n", "1"}), call("fundo")});
    when_flag({call("fundo"), print("nunca")});
    std::string console = run();
    EXPECT_EQ(console, "[ERRO] recursão profunda demais em bloco composto\n");
    EXPECT_EQ(zt_value_to_int(zt_scope_lookup("n"), -1), ZT_USER_BLOCK_CALL_DEPTH);
    // The depth has to return to zero after the stop; a remainder would make the next run reach
    // the limit with fewer calls.
    EXPECT_EQ(editor->composite_depth, 0);
}

// n levels down and back up: each level has its own scope and its own
// runtime blocks, so the results compose.
TEST_F(UserBlocks, RecursionWithinTheLimitComputes) {
    // The body is a factorial: for n > 1 it writes n times fat(n - 1), otherwise "1". From 10 the
    // calls nest ten deep, far below the limit, and multiply back up to 3628800.
    define("fat", {"n"}, {"r"});
    int test = make("Operators.Gt", {"", "1"});
    plug(test, 0, port_in("n"));
    int branch = make("Control.IfElse");
    int minus = make("Math.Sub", {"", "1"});
    plug(minus, 0, port_in("n"));
    int inner = call("fat");
    plug(inner, 0, minus);
    int times = make("Math.Mul");
    // This level's "n" is multiplied by the result of a deeper call that has an "n" of its own.
    // With one scope shared by the levels, the deeper value could replace this one and the product
    // would be wrong.
    plug(times, 0, port_in("n"));
    plug(times, 1, inner);
    int deep = port_out("r", "");
    plug(deep, 1, times);
    plug(branch, 0, test);
    mouth(branch, 0, deep);
    // Mouth 1 is the else branch and ends the recursion: at n = 1 the test 1 > 1 is false, so no
    // further call is made.
    mouth(branch, 1, port_out("r", "1"));
    body("fat", {branch});
    when_flag({print_of("10!", call("fat", {"10"}))});
    EXPECT_EQ(run(), "10! = 3628800\n");
}

TEST_F(UserBlocks, AnErrorInTheBodyIsCaughtAroundTheCall) {
    define("falha", {});
    body("falha", {make("Errors.Raise", {"quebrou"}), print("nunca")});
    // The raise happens inside the called body but the try block stands in the caller. The error
    // leaves the body, skipping its "nunca", runs mouth 1 of the try block, and the script goes on
    // with "depois".
    int attempt = make("Errors.Try");
    mouth(attempt, 0, call("falha"));
    mouth(attempt, 1, print("pego"));
    when_flag({attempt, print("depois")});
    EXPECT_EQ(run(), "pego\ndepois\n");
}

TEST_F(UserBlocks, AnUncaughtErrorInTheBodyEndsTheCallingThread) {
    define("falha", {});
    body("falha", {make("Errors.Raise", {"quebrou"})});
    when_flag({call("falha"), print("nunca")});
    std::string console = run();
    // rfind with position 0 looks just at the start of the text, so this asks whether the console
    // begins with the error mark. The wording around "quebrou" is left open, while the missing
    // "nunca" shows that the caller stopped too.
    EXPECT_EQ(console.rfind("[ERRO] ", 0), 0u) << console;
    EXPECT_NE(console.find("quebrou"), std::string::npos) << console;
    EXPECT_EQ(console.find("nunca"), std::string::npos) << console;
}

// Both places read the name "local". In the body the caller's variable cannot be seen, and a
// variable that was never set reads as 0; back in the script the value is still 5, so the call did
// not disturb the caller's scope.
TEST_F(UserBlocks, ABodySeesItsOwnScopeNotTheCallers) {
    define("olha", {});
    int get = make("Variables.Get", {"local"});
    body("olha", {print_of("no corpo", get)});
    when_flag({make("Variables.DeclareLocal", {"local", "5"}), call("olha"), print_of("no script", make("Variables.Get", {"local"}))});
    EXPECT_EQ(run(), "no corpo = 0\nno script = 5\n");
}

// There is a type and an output but no hat. The call neither fails nor invents a value: its result
// stays empty, so the label is printed alone.
TEST_F(UserBlocks, ADefinitionWithoutBodyLeavesItsOutputsAlone) {
    define("vazio", {}, {"r"});
    when_flag({print_of("v", call("vazio"))});
    EXPECT_EQ(run(), "v\n");
}

// With no call running there is no result to write and no argument to read. Port.Out has no
// effect, Port.In gives an empty value, and the script goes on without an error line.
TEST_F(UserBlocks, PortsOutsideACallDoNothing) {
    int out = port_out("r", "1");
    when_flag({out, print_of("in", port_in("x"))});
    EXPECT_EQ(run(), "in\n");
}

// The definition tab's body is kept as a copy of its own: after the tab's
// blocks are gone, calls run the copy, and the editor frees it once.
TEST_F(UserBlocks, TheSavedBodyOutlivesItsTab) {
    zt_user_block* definition = define("guardado", {"x"}, {});
    ASSERT_NE(definition, nullptr);
    // Adding the tab also makes it the current one, so the print block and its stack below are
    // built in the definition tab and not in tab 0.
    ASSERT_TRUE(zt_tab_add(editor, "guardado", true, ZT_TAB_BLOCKS));
    int tab = editor->current_tab;
    ASSERT_EQ(tab, 1);
    int printer = print("no corpo");
    plug(printer, 1, port_in("x"));
    stack(printer, 200.0f);
    zt_userblock_sync_definition_tab(editor, definition, tab);
    // The definition is looked up again after the sync instead of going on with the earlier
    // pointer.
    definition = zt_userblock_find(editor, "guardado");
    ASSERT_NE(definition, nullptr);
    ASSERT_NE(definition->saved_store, nullptr);
    // The two block arrays must be different memory: the tab's array is freed below, and a shared
    // pointer would leave the definition with freed blocks.
    EXPECT_NE(definition->saved_store->store.blocks, editor->tabs[tab].store.blocks);
    EXPECT_EQ(editor->tabs[tab].definition, 1);
    EXPECT_EQ(editor->tabs[tab].definition_index, 0);

    // Close the definition tab: its blocks are freed.
    zt_tab_free_buffers(&editor->tabs[tab]);
    // The tab is taken away by hand after its buffers are freed. Selecting tab 0 has to follow
    // before new blocks are made, because the current tab is still the one just freed.
    editor->tab_count = 1;
    zt_tab_select(editor, 0);
    // Two calls with different arguments show that running the saved body neither uses it up nor
    // keeps the argument of the call before.
    when_flag({call("guardado", {"9"}), call("guardado", {"10"})});
    EXPECT_EQ(run(), "no corpo = 9\nno corpo = 10\n");
}

TEST_F(UserBlocks, SyncingATabMakesAndRemovesInputPorts) {
    zt_user_block* definition = define("portas", {"a", "b"});
    ASSERT_TRUE(zt_tab_add(editor, "portas", true, ZT_TAB_BLOCKS));
    int tab = editor->current_tab;
    zt_userblock_sync_definition_tab(editor, zt_userblock_find(editor, "portas"), tab);
    // Reads the tab's store afresh at each use, since a sync adds and removes blocks. Slots not in
    // use are skipped: a removed block may leave its slot behind within slot_count.
    auto names = [&] {
        std::vector<std::string> found;
        const zt_block_store& s = editor->tabs[tab].store;
        for (int i = 0; i < s.slot_count; i++) {
            if (s.blocks[i].in_use && std::string(s.blocks[i].type_name) == "Port.In") {
                found.push_back(s.blocks[i].input_texts[0]);
            }
        }
        return found;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
    definition = zt_userblock_find(editor, "portas");
    // Dropping the last part takes away input "b". The sync then has to remove its Port.In from
    // the tab, keep the one for "a", and bring the registered type down to one input as well.
    definition->part_count = 1;
    zt_userblock_make_input_names(definition);
    zt_userblock_sync_definition_tab(editor, definition, tab);
    EXPECT_EQ(names(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(zt_type_find(context, "User.portas")->input_spec_count, 1);
}

TEST_F(UserBlocks, ReRegisteringReplacesTheTypeAndRebindsBlocks) {
    zt_user_block* definition = define("troca", {"a"});
    // This block is placed before the change and holds a text for input "a". After the second
    // registration it must resolve to the new type, although that type has no inputs left.
    int use = call("troca", {"1"});
    ASSERT_EQ(zt_eblock_type(editor, &at(use)), definition->type);
    zt_block_type* old = definition->type;
    definition->part_count = 0;
    zt_userblock_make_input_names(definition);
    zt_userblock_register(editor, definition);
    zt_block_type* now = zt_type_find(context, "User.troca");
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now, definition->type);
    EXPECT_EQ(now->input_spec_count, 0);
    EXPECT_EQ(zt_eblock_type(editor, &at(use)), now);
    (void)old;
}

TEST_F(UserBlocks, BooleanInputsAreConditions) {
    // Built by hand because define() makes just ZT_PART_INPUT parts, and this test needs one of
    // each kind to compare their flags.
    zt_user_block* definition = zt_userblock_add(editor, "cond");
    definition->parts[0] = {ZT_PART_INPUT, "n"};
    definition->parts[1] = {ZT_PART_BOOLEAN, "ok"};
    definition->part_count = 2;
    zt_userblock_make_input_names(definition);
    zt_userblock_register(editor, definition);
    ASSERT_NE(definition->type, nullptr);
    EXPECT_EQ(zt_type_input_flags(definition->type, 0) & ZT_INPUT_BOOLEAN, 0);
    EXPECT_NE(zt_type_input_flags(definition->type, 1) & ZT_INPUT_BOOLEAN, 0);
}

// The names count from b0, so "b8191" in the last place means 8192 definitions. One more gives a
// null pointer and leaves the count and the last definition as they were.
TEST_F(UserBlocks, DefinitionsStopAtTheirLimit) {
    for (int u = 0; u < ZT_MAX_USER_BLOCKS; u++) {
        ASSERT_NE(zt_userblock_add(editor, ("b" + std::to_string(u)).c_str()), nullptr) << u;
    }
    EXPECT_EQ(zt_userblock_add(editor, "um a mais"), nullptr);
    EXPECT_EQ(editor->user_block_count, ZT_MAX_USER_BLOCKS);
    EXPECT_STREQ(zt_userblock_at(editor, ZT_MAX_USER_BLOCKS - 1)->name, "b8191");
}

// --- saving from the make-a-block dialog ----------------------------------------

class SavingDialog : public UserBlocks {
protected:
    // Fills the dialog: a name part first, then the parts.
    void fill(const char* name, int edited, std::initializer_list<part_row> parts, bool in_tab = true) {
        zt_block_dialog& dialog = editor->block_dialog;
        // Starts from an empty dialog, since a test may fill it twice and parts of the first use
        // would otherwise stay. An edited value of -1 means a new block; another value is the
        // index of the definition to change.
        dialog = zt_block_dialog{};
        dialog.open = 1;
        dialog.edited = edited;
        dialog.place_in_current_tab = in_tab ? 1 : 0;
        std::snprintf(dialog.name, sizeof dialog.name, "%s", name);
        dialog.parts[dialog.part_count++] = {ZT_PART_NAME, ""};
        for (const part_row& part : parts) {
            zt_user_block_part& p = dialog.parts[dialog.part_count++];
            p.kind = part.kind;
            std::snprintf(p.text, sizeof p.text, "%s", part.text);
        }
        // A colour other than zero, so the tests can follow it into the definition and into its
        // tab.
        dialog.color = 3;
    }
    // Looks just at the first block of each stack, where a hat stands, and adds one for each
    // Port.Define with this name. Two hats for one name would therefore show as 2.
    int hats_named(const char* name) {
        int found = 0;
        for (int k = 0; k < store().stack_count; k++) {
            const zt_eblock& block = at(store().stacks[k]);
            found += std::string(block.type_name) == "Port.Define" && std::string(block.input_texts[0]) == name;
        }
        return found;
    }
};

TEST_F(SavingDialog, ANewBlockGetsItsHatInTheCurrentTab) {
    // A script is already in the tab, so the new hat has to be added beside it. The empty name
    // passed to fill() turns into "meu bloco".
    when_flag({print("x")}, 100.0f);
    fill("", -1, {{ZT_PART_INPUT, "n"}});
    zt_userblock_save_dialog(editor);
    zt_user_block* definition = zt_userblock_find(editor, "meu bloco");
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->part_count, 1);  // the leading name part is stored apart
    EXPECT_EQ(definition->input_count, 1);
    EXPECT_EQ(definition->color, 3);
    ASSERT_NE(definition->type, nullptr);
    EXPECT_EQ(hats_named("meu bloco"), 1);
    EXPECT_EQ(editor->block_dialog.open, 0);
    EXPECT_EQ(editor->status_ok, 1);
    EXPECT_STREQ(editor->status, "Bloco \"meu bloco\" criado: monte o corpo embaixo do \"defina\"");
}

TEST_F(SavingDialog, ANameInUseIsRefused) {
    define("ocupado", {});
    fill("ocupado", -1, {});
    zt_userblock_save_dialog(editor);
    EXPECT_EQ(editor->user_block_count, 1);
    EXPECT_EQ(editor->status_ok, 0);
    EXPECT_NE(std::string(editor->status).find("ocupado"), std::string::npos) << editor->status;
    // A refused save leaves the dialog open with its contents, so the name can be corrected; a
    // save that succeeds closes it.
    EXPECT_EQ(editor->block_dialog.open, 1);
    // Editing a definition under its own name is no clash.
    fill("ocupado", 0, {{ZT_PART_LABEL, "agora"}});
    // With edited at 0 the name found belongs to the definition being saved. Just the label is
    // counted afterwards, as the leading name part is not kept among the parts.
    zt_userblock_save_dialog(editor);
    EXPECT_EQ(editor->status_ok, 1) << editor->status;
    EXPECT_EQ(zt_userblock_find(editor, "ocupado")->part_count, 1);
}

TEST_F(SavingDialog, RenamingRenamesEveryInstanceAndItsHat) {
    define("velho", {"a"});
    body("velho", {print("corpo")});
    // Placed before the renaming, with a text of its own: the save must change the block's type
    // name to "User.novo" and keep the "42".
    int use = call("velho", {"42"});
    when_flag({use});
    fill("novo", 0, {{ZT_PART_INPUT, "a"}});
    zt_userblock_save_dialog(editor);
    EXPECT_STREQ(at(use).type_name, "User.novo");
    EXPECT_STREQ(at(use).input_texts[0], "42");
    EXPECT_EQ(hats_named("novo"), 1);
    EXPECT_EQ(hats_named("velho"), 0);
    EXPECT_EQ(zt_type_find(context, "User.velho"), nullptr);
    EXPECT_NE(zt_type_find(context, "User.novo"), nullptr);
    EXPECT_STREQ(editor->status, "Bloco \"novo\" atualizado");
    // Running at the end proves that call, type and hat still belong together under the new name;
    // if one of them had kept "velho", the body would not be reached.
    EXPECT_EQ(run(), "corpo\n");
}

TEST_F(SavingDialog, WithoutATabPlaceTheBodyGoesToADefinitionTab) {
    fill("aba", -1, {{ZT_PART_INPUT, "x"}, {ZT_PART_INPUT, "y"}}, false);
    zt_userblock_save_dialog(editor);
    ASSERT_EQ(editor->tab_count, 2);
    const zt_tab& tab = editor->tabs[1];
    EXPECT_EQ(editor->current_tab, 1);
    EXPECT_STREQ(tab.name, "aba");
    EXPECT_EQ(tab.definition, 1);
    EXPECT_EQ(tab.definition_index, 0);
    EXPECT_EQ(tab.color_index, 3);
    EXPECT_STREQ(editor->definition_name, "aba");
    EXPECT_STREQ(editor->status, "Bloco \"aba\" salvo em Meus Blocos");
    zt_user_block* definition = zt_userblock_find(editor, "aba");
    ASSERT_NE(definition, nullptr);
    // The body is saved as soon as the tab is made, so the definition already has a copy of its
    // own, as TheSavedBodyOutlivesItsTab needs it.
    EXPECT_NE(definition->saved_store, nullptr);
    EXPECT_EQ(definition->definition_tab, 1);
}

TEST_F(SavingDialog, TheDefinitionLimitIsReported) {
    // The limit is reached through the editor function, without a dialog, so the save below is the
    // first to be refused. It must say why in the status and add nothing.
    for (int u = 0; u < ZT_MAX_USER_BLOCKS; u++) ASSERT_NE(zt_userblock_add(editor, ("b" + std::to_string(u)).c_str()), nullptr);
    fill("mais um", -1, {});
    zt_userblock_save_dialog(editor);
    EXPECT_EQ(editor->user_block_count, ZT_MAX_USER_BLOCKS);
    EXPECT_EQ(editor->status_ok, 0);
    EXPECT_STREQ(editor->status, "Limite de blocos compostos atingido.");
}

}  // namespace
}  // namespace vmtest
