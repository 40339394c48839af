// The expression compiler gives exactly what the interpreted blocks give:
// every operator, comparison and logic block over a table of values runs
// with the compiler on and with ZENTRO_NO_JIT=1, and the variables, their
// types and the printed console must agree. Plus the compiler's own cases:
// what is compiled, the change rules, trees too big to compile.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "vm_fixture.h"
#include "zt_appearance.h"
#include "zt_edinput.h"
#include "zt_control.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_compiler.h"
#include "zt_operators.h"
#include "zt_variables.h"

namespace vmtest {
namespace {

const char* const BINARY[] = {"Math.Add", "Math.Sub",     "Math.Mul",     "Math.Div",     "Math.Mod",
                              "Math.Max", "Math.Min",     "Operators.Lt", "Operators.Eq", "Operators.Gt",
                              "Operators.And", "Operators.Or"};
const char* const UNARY[] = {"Math.Abs", "Operators.Not"};

// Integers, reals, numeric and non-numeric texts, empty, huge, and texts that
// read as NaN or infinity.
const char* const VALUES[] = {"7",    "-3",   "2.5",  "0",   "-0",  "1e3",  "0.1", "abc", "Abc", "",
                              " 12",  "007",  "3x",   "10",  "nan", "inf",  "1e400", "-1e308",
                              "999999999999999", "1000000000000000", "9007199254740993", "1e300"};

// The run's blocks as the last statement of a flag script sees them (a run
// that ends lets them go): how many are compiled, and which editor blocks of
// the current tab have a runtime block.
struct run_snapshot {
    int compiled = 0;
    std::vector<bool> has_instance;
};
run_snapshot g_snapshot;

// T.Observe: takes the snapshot.
void eval_observe(zt_block*, zt_runtime_context*) {
    zt_editor* editor = zt_editor_current();
    g_snapshot = {};
    for (int i = 0; i < editor->temporary_count; i++) g_snapshot.compiled += zt_compiler_is_compiled(editor->temporaries[i]) ? 1 : 0;
    const zt_block_store& store = editor->tabs[editor->current_tab].store;
    for (int i = 0; i < store.used_count; i++) g_snapshot.has_instance.push_back(store.blocks[i].instance != nullptr);
}

bool observe_library_init(zt_runtime_context* context, zt_library* library) {
    return zt_library_add_type(library, zt_type_create(context, "T.Observe", nullptr, 0, nullptr, 0, eval_observe));
}

const zt_library_descriptor OBSERVE_LIBRARY = {"zentro-observetest", "1.0.0", observe_library_init, nullptr};

class Compiler : public VmTest {
protected:
    void register_libraries() override {
        register_script_libraries({&OBSERVE_LIBRARY});
    }
    void TearDown() override {
        unsetenv("ZENTRO_NO_JIT");
        VmTest::TearDown();
    }

    // The flag script with T.Observe after the body.
    int when_flag(std::vector<int> body, float y = 40.0f) {
        body.push_back(make("T.Observe"));
        return hat_script("Events.WhenRun", {}, body, y);
    }
    int op(const char* type, const char* a, const char* b = "") { return make(type, {a, b}); }
    int op(const char* type, int a, int b = -1) {
        int block = make(type, {"", ""});
        plug(block, 0, a);
        if (b >= 0) plug(block, 1, b);
        return block;
    }
    int set(const std::string& name, int reporter) {
        int block = make("Variables.Set", {name.c_str(), ""});
        plug(block, 1, reporter);
        return block;
    }
    int get(const std::string& name) { return make("Variables.Get", {name.c_str()}); }

    // Runs the tab's flag scripts with the compiler on or off; answers the
    // console followed by the globals.
    std::string run(bool compiler) {
        use_compiler(compiler);
        g_snapshot = {};
        zt_scope_clear_global();
        zt_vm_green_flag(editor);
        run_out();
        return std::string(editor->console) + "--\n" + globals();
    }

    // Line by line, so that a difference names its variable; at most 20 reported.
    static void expect_same_lines(const std::string& compiled, const std::string& interpreted) {
        size_t a = 0;
        size_t b = 0;
        int reported = 0;
        while ((a < compiled.size() || b < interpreted.size()) && reported < 20) {
            size_t ea = compiled.find('\n', a);
            size_t eb = interpreted.find('\n', b);
            std::string la = compiled.substr(a, ea == std::string::npos ? std::string::npos : ea - a);
            std::string lb = interpreted.substr(b, eb == std::string::npos ? std::string::npos : eb - b);
            if (la != lb) {
                ADD_FAILURE() << "compiled: " << la << "\ninterpreted: " << lb;
                reported++;
            }
            if (ea == std::string::npos || eb == std::string::npos) break;
            a = ea + 1;
            b = eb + 1;
        }
    }

    // Of the last run, as its flag script's last statement saw it.
    static int compiled_blocks() { return g_snapshot.compiled; }
    static bool had_runtime_block(int index) {
        return index >= 0 && static_cast<size_t>(index) < g_snapshot.has_instance.size() &&
               g_snapshot.has_instance[static_cast<size_t>(index)];
    }
};

// Each operator over every pair of literals, and over the same values read
// from variables; once as a set statement (the fast path), once printed (a
// compiled runtime block feeding a print) and once nested under a comparison.
TEST_F(Compiler, OperatorTableAgreesWithTheInterpreter) {
    std::vector<int> body;
    int v = 0;
    for (const char* value : VALUES) {
        body.push_back(make("Variables.Set", {("v" + std::to_string(v++)).c_str(), value}));
    }
    int row = 0;
    int nv = static_cast<int>(std::size(VALUES));
    for (const char* type : BINARY) {
        for (int a = 0; a < nv; a++) {
            for (int b = 0; b < nv; b++) {
                std::string r = "r" + std::to_string(row++);
                body.push_back(set(r + "l", op(type, VALUES[a], VALUES[b])));
                body.push_back(set(r + "v", op(type, get("v" + std::to_string(a)), get("v" + std::to_string(b)))));
                // Now and then the result compared again, as a number.
                if (b == (a * 7) % nv) {
                    body.push_back(
                        set(r + "c", op("Operators.Eq", op(type, VALUES[a], VALUES[b]), op("Math.Add", "0", "0"))));
                }
            }
        }
    }
    for (const char* type : UNARY) {
        for (int a = 0; a < nv; a++) {
            std::string r = "u" + std::to_string(row++);
            body.push_back(set(r + "l", op(type, VALUES[a])));
            body.push_back(set(r + "v", op(type, get("v" + std::to_string(a)))));
        }
    }
    // Printed: the compiled block feeds the print's input.
    for (const char* type : BINARY) {
        for (int a = 0; a < nv; a += 3) {
            int printer = make("IO.Print", {type, ""});
            plug(printer, 1, op(type, VALUES[a], VALUES[(a + 5) % nv]));
            body.push_back(printer);
        }
    }
    when_flag(body);

    std::string compiled = run(true);
    EXPECT_GT(compiled_blocks(), 0);
    std::string interpreted = run(false);
    EXPECT_EQ(compiled_blocks(), 0);
    expect_same_lines(compiled, interpreted);
}

// A script with loops, conditions and changes prints the same either way.
TEST_F(Compiler, AScriptPrintsTheSameWithAndWithoutTheCompiler) {
    // i = 0; x = 1; repeat 40 { change i by 1; change x by (x * 1.5); if (i mod 3 = 0) and not (x > 1e6) print x;
    // set t to (i / 4); print t }
    int loop = make("Control.Repeat", {"40"});
    int condition = op("Operators.And", op("Operators.Eq", op("Math.Mod", get("i"), op("Math.Add", "3", "0")), op("Math.Add", "0", "0")),
                       op("Operators.Not", op("Operators.Gt", get("x"), op("Math.Mul", "1000", "1000"))));
    int branch = make("Control.If");
    plug(branch, 0, condition);
    int printx = make("IO.Print", {"x", ""});
    plug(printx, 1, get("x"));
    mouth(branch, 0, printx);
    int change_x = make("Variables.Change", {"x", ""});
    plug(change_x, 1, op("Math.Mul", get("x"), op("Math.Add", "1.5", "0")));
    int printt = make("IO.Print", {"t", ""});
    plug(printt, 1, get("t"));
    int first = make("Variables.Change", {"i", "1"});
    zt_eblock_link(&store(), first, ZT_SLOT_NEXT, change_x);
    zt_eblock_link(&store(), change_x, ZT_SLOT_NEXT, branch);
    int set_t = set("t", op("Math.Div", get("i"), op("Math.Add", "4", "0")));
    zt_eblock_link(&store(), branch, ZT_SLOT_NEXT, set_t);
    zt_eblock_link(&store(), set_t, ZT_SLOT_NEXT, make("Variables.Change", {"f", "0.25"}));
    zt_eblock_link(&store(), at(set_t).next, ZT_SLOT_NEXT, printt);
    mouth(loop, 0, first);
    when_flag({make("Variables.Set", {"i", "0"}), make("Variables.Set", {"x", "1"}), loop});
    std::string compiled = run(true);
    EXPECT_NE(compiled.find("t = 10\n"), std::string::npos) << compiled;
    EXPECT_EQ(compiled, run(false));
}

TEST_F(Compiler, ComparisonOverACallCompilesAndCountsTextAsZero) {
    struct row {
        const char* x;
        int64_t expected;
    };
    const row rows[] = {{"5", 1}, {"4", 0}, {"abc", 0}, {"4.5", 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.x);
        zt_eblock_store_clear(&store());
        int gt = op("Operators.Gt", op("Math.Add", get("x"), op("Math.Add", "1", "0")), op("Math.Add", "5", "0"));
        int printer = make("IO.Print", {"r", ""});
        plug(printer, 1, gt);
        when_flag({make("Variables.Set", {"x", r.x}), printer});
        std::string console = run(true);
        EXPECT_EQ(compiled_blocks(), 1) << console;
        EXPECT_EQ(console.substr(0, console.find('\n')), "r = " + std::to_string(r.expected));
    }
}

TEST_F(Compiler, TextComparisonsIgnoreAsciiCaseAndNumericTextsCompareAsNumbers) {
    int eq = op("Operators.Eq", "Abc", "abc");
    int gt = op("Operators.Gt", "10", "9");
    int lt = op("Operators.Lt", "B", "a");
    when_flag({set("eq", eq), set("gt", gt), set("lt", lt)});
    EXPECT_EQ(run(true), "--\neq: número inteiro = 1\ngt: número inteiro = 1\nlt: número inteiro = 0\n");
}

TEST_F(Compiler, ChangeFollowsTheVariablesLibrary) {
    when_flag({make("Variables.Set", {"x", "1"}), make("Variables.Set", {"y", "1"}),
               make("Variables.Change", {"x", "0.5"}), make("Variables.Change", {"y", "2"}),
               make("Variables.Change", {"z", "1"}), make("Variables.Set", {"s", "007"}),
               make("Variables.Set", {"big", "9223372036854775807"}), make("Variables.Change", {"big", "1"})});
    std::string compiled = run(true);
    EXPECT_NE(compiled.find("x: número real = 1.5\n"), std::string::npos) << compiled;
    EXPECT_NE(compiled.find("y: número inteiro = 3\n"), std::string::npos) << compiled;
    EXPECT_NE(compiled.find("z: número inteiro = 1\n"), std::string::npos) << compiled;
    EXPECT_NE(compiled.find("s: número inteiro = 7\n"), std::string::npos) << compiled;
    EXPECT_EQ(compiled, run(false));
}

TEST_F(Compiler, TheFastPathMakesNoRuntimeBlockForTheStatement) {
    int statement = set("x", op("Math.Add", "1", "2"));
    when_flag({statement});
    run(true);
    EXPECT_FALSE(had_runtime_block(statement));
    EXPECT_EQ(zt_value_to_int(zt_scope_lookup("x"), -1), 3);
    run(false);
    EXPECT_TRUE(had_runtime_block(statement));
    EXPECT_EQ(zt_value_to_int(zt_scope_lookup("x"), -1), 3);
}

// Text typed into a block's input while its script runs reaches the compiled
// statement on the next frame, as an edit by key does, also when the text
// comes without a key (an input method, the agent's typing): typed text drops
// the compiled statements, which are rebuilt from the edited literals.
TEST_F(Compiler, TypedTextReachesACompiledStatementOfARunningScript) {
    unsetenv("ZENTRO_NO_JIT");
    int sum = op("Math.Add", "1", "0");
    int product = op("Math.Mul", "3", "2");
    int forever = make("Control.Forever");
    int first = set("v", sum);
    int second = make("Variables.Change", {"w", ""});
    plug(second, 1, product);
    zt_eblock_link(&store(), first, ZT_SLOT_NEXT, second);
    mouth(forever, 0, first);
    when_flag({forever});
    clock_step() = 20;  // each slice's budget runs out after a pass or two
    zt_vm_green_flag(editor);
    for (int i = 0; i < 3; i++) zt_vm_schedule(editor);
    ASSERT_TRUE(editor->vm_running);
    EXPECT_EQ(zt_value_to_int(zt_scope_lookup("v"), -1), 1);
    EXPECT_EQ(at(first).instance, nullptr) << "the statement runs compiled";

    struct Edit {
        int block;
        const char* text;
    } edits[] = {{sum, "2"}, {product, "0"}};
    for (const Edit& edit : edits) {
        editor->editing_block = edit.block;
        editor->editing_input = 0;
        zt_edinput_text(editor, edit.text);
    }
    editor->editing_block = -1;
    EXPECT_STREQ(at(sum).input_texts[0], "12");
    EXPECT_STREQ(at(product).input_texts[0], "30");
    zt_vm_schedule(editor);
    EXPECT_EQ(zt_value_to_int(zt_scope_lookup("v"), -1), 12);
    // w grows by 60 a pass from now on.
    int64_t before = zt_value_to_int(zt_scope_lookup("w"), -1);
    zt_vm_schedule(editor);
    int64_t after = zt_value_to_int(zt_scope_lookup("w"), -1);
    EXPECT_GT(after, before);
    EXPECT_EQ((after - before) % 60, 0) << before << " -> " << after;
    zt_vm_stop(editor);
}

TEST_F(Compiler, ZeroAndEmptyKeepTheCompilerOn) {
    struct row {
        const char* value;
        bool on;
    };
    const row rows[] = {{"", true}, {"0", true}, {"0x", true}, {"1", false}, {"sim", false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.value);
        setenv("ZENTRO_NO_JIT", r.value, 1);
        EXPECT_EQ(zt_compiler_disabled(), !r.on);
    }
    unsetenv("ZENTRO_NO_JIT");
    EXPECT_FALSE(zt_compiler_disabled());
}

// A balanced tree of 511 additions over 512 ones: too many nodes for one
// program, so it is split into programs under ordinary blocks; still right.
TEST_F(Compiler, ATreeTooBigToCompileStillEvaluates) {
    std::function<int(int)> tree = [&](int levels) {
        if (levels == 0) return op("Math.Add", "1", "1");
        return op("Math.Add", tree(levels - 1), tree(levels - 1));
    };
    int statement = set("soma", tree(8));
    when_flag({statement});
    std::string compiled = run(true);
    EXPECT_NE(compiled.find("soma: número inteiro = 512\n"), std::string::npos) << compiled;
    EXPECT_GT(compiled_blocks(), 1);
    EXPECT_EQ(compiled, run(false));
}

// A failing source in the value of a set leaves the variable alone, compiled or not.
TEST_F(Compiler, AFailingSourceStopsTheStatement) {
    const zt_port_spec text[] = {{"texto", ZT_TAG_TEXT}};
    const zt_port_spec out[] = {{"valor", 0}};
    ASSERT_NE(zt_type_create(context, "T.Falha", text, 1, out, 1, eval_fail), nullptr);
    int attempt = make("Errors.Try");
    int statement = set("x", op("Math.Add", make("T.Falha", {"a"}), op("Math.Add", "1", "0")));
    mouth(attempt, 0, statement);
    mouth(attempt, 1, make("IO.Print", {"pego", ""}));
    when_flag({make("Variables.Set", {"x", "5"}), attempt});
    std::string compiled = run(true);
    EXPECT_EQ(compiled, "pego\n--\nx: número inteiro = 5\n");
    EXPECT_EQ(compiled, run(false));
}

// Clicking a loose reporter shows the same bubble either way.
TEST_F(Compiler, AClickedReporterShowsTheSameValue) {
    int tree = op("Math.Div", op("Math.Mul", "1e300", "1e300"), op("Math.Add", "3", "0"));
    stack(tree, 300.0f);
    setenv("ZENTRO_NO_JIT", "1", 1);
    zt_vm_run_clicked(editor, tree);
    std::string interpreted = std::string(editor->bubble_type) + " " + editor->bubble_value;
    unsetenv("ZENTRO_NO_JIT");
    zt_vm_run_clicked(editor, tree);
    EXPECT_EQ(std::string(editor->bubble_type) + " " + editor->bubble_value, interpreted);
    EXPECT_EQ(interpreted, "número inteiro 0");
}

// Chains of calls (each taking the one before and a constant or a variable)
// are worked out with the running result in a register, and in integers
// while everything stays an integer below 2^53; either way the values and
// types must be those of the blocks. The starting values cross 2^53 and the
// 10^15 rule, and include reals, -0, texts and nada.
TEST_F(Compiler, ChainsOfCallsAgreeWithTheInterpreter) {
    const char* const starts[] = {"0",    "-0",   "7",     "-7",  "999", "2.5", "-2.5", "abc", "",
                                  "4503599627370495", "9007199254740991", "9007199254740993",
                                  "-9007199254740991", "999999999999999", "1e300", "-3000000000"};
    struct chain {
        const char* types[3];
        const char* constants[3];
        bool constant_first[3];
    };
    const chain chains[] = {
        {{"Math.Mul", "Math.Add", "Math.Mod"}, {"7", "3", "1000"}, {false, false, false}},
        {{"Math.Sub", "Math.Mul", "Math.Mod"}, {"1", "-1", "7"}, {false, true, true}},
        {{"Math.Mod", "Math.Mul", "Math.Sub"}, {"-3", "2097152", "0"}, {false, false, true}},
        {{"Math.Mul", "Math.Mul", "Math.Add"}, {"3037000500", "3037000500", "-1"}, {false, false, false}},
        {{"Math.Add", "Math.Mod", "Math.Div"}, {"9007199254740991", "-2147483648", "2"}, {false, false, false}},
        {{"Math.Mod", "Math.Mod", "Math.Max"}, {"0", "-1", "-0"}, {false, true, false}},
        {{"Math.Mul", "Math.Add", "Math.Abs"}, {"0", "-0", ""}, {false, false, false}},
        {{"Math.Sub", "Math.Mod", "Math.Mul"}, {"0.5", "3", "1e15"}, {true, false, false}},
    };
    std::vector<int> body;
    int row = 0;
    for (size_t s = 0; s < std::size(starts); s++) {
        std::string v = "s" + std::to_string(s);
        body.push_back(make("Variables.Set", {v.c_str(), starts[s]}));
        for (const chain& c : chains) {
            int running = get(v);
            for (int k = 0; k < 3; k++) {
                if (std::string(c.types[k]) == "Math.Abs") {
                    running = op(c.types[k], running);
                } else if (c.constant_first[k]) {
                    int block = make(c.types[k], {c.constants[k], ""});
                    plug(block, 1, running);
                    running = block;
                } else {
                    int block = make(c.types[k], {"", c.constants[k]});
                    plug(block, 0, running);
                    running = block;
                }
            }
            body.push_back(set("c" + std::to_string(row++), running));
        }
    }
    when_flag(body);
    std::string compiled = run(true);
    std::string interpreted = run(false);
    // (0 * 7 + 3) mod 1000
    size_t first = compiled.find("\nc0: ");
    ASSERT_NE(first, std::string::npos) << compiled.substr(0, 400);
    std::string line = compiled.substr(first + 1, compiled.find('\n', first + 1) - first - 1);
    EXPECT_EQ(line.substr(line.size() - 4), " = 3") << line;
    expect_same_lines(compiled, interpreted);
}

}  // namespace
}  // namespace vmtest
