// Scripts run through the real scheduler as the editor runs them: the
// editor's slice budget (12 ms unless ZENTRO_VM_MS says otherwise), one slice
// a frame, frames paced to 16.6 ms. Each loop runs 10^6 passes; the time is
// the slices' CPU time, and items per second are loop passes per second.
// Every row runs with the expression compiler on (/1) and off (/0,
// ZENTRO_NO_JIT=1).
//   B1: set i to 0, repeat N { change i by 1 }
//   B2: set x to 0, repeat N { set x to ((x * 7 + 3) mod 1000) }
//   B3: set i to 0, repeat N { change i by (length of "a") }, a reporter with no native binding
//   B4: set i to 0, repeat N { inc }, a user block whose body is change i by 1
//   B5: 32 flag scripts, each repeat N / 32 { change i by 1 }
//   ValueMode: set i to 0, loop, a user block whose body is repeat N { change i by 1 }
//     (value mode: the loop never yields)
//   TextLength: t a text of 2^k letters "a" (k the second argument: 20 is 1 MB),
//     set i to 1, repeat until (i > length of t) { change i by 1 }: a loop over
//     a text's letters that asks the text's length on every pass
//   TextIndexLoop: t a text of 2^k pieces "é" (k the second argument: 19 is
//     1 MiB), set i to 1, repeat until (i > 2^k) { set c to (R i t); change i
//     by 1 }, R the block the third argument names: 0 "letra i de t", 1
//     "letras i a i de t", 2 "item i de t" (t then of pieces "é, ", an item
//     each): a loop over a text's letters or items by position
// B1 and B2 run, in every iteration, beside the same loops in Lua 5.4, one
// after the other: with global variables (a named variable in a table, as
// ours are) and with locals. The counters give Lua's passes per second
// (medians) and our time over Lua's (x_globals, x_locals: below 1 is faster
// than Lua). bench/compare.sh prints them as a table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_editor.h"
#include "bench_lua.h"
#include "zt_appearance.h"
#include "zt_block.h"
#include "zt_control.h"
#include "zt_editor_internal.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_operators.h"
#include "zt_scope.h"
#include "zt_string.h"
#include "zt_userblock.h"
#include "zt_variables.h"
#include "zt_vector.h"
#include "zt_vm.h"

namespace {

constexpr int64_t kPasses = 1000000;

// A headless editor with the standard libraries and one script in its tab.
class bench_editor : public zt_bench::bench_editor {
public:
    bench_editor()
        : zt_bench::bench_editor({zt_events_descriptor(), zt_control_descriptor(), zt_errors_descriptor(),
                                  zt_operators_descriptor(), zt_variables_descriptor(), zt_appearance_descriptor(),
                                  zt_string_descriptor(), zt_vector_descriptor()}) {}

    using zt_bench::bench_editor::script;

    // when the flag is clicked: first; repeat passes { body }
    bool script(int first, int body, int64_t passes = kPasses) {
        int hat = make("Events.WhenRun");
        int repeat = make("Control.Repeat", std::to_string(passes).c_str());
        if (hat < 0 || first < 0 || repeat < 0 || body < 0) return false;
        zt_eblock_stack_add(&store(), hat);
        link(hat, ZT_SLOT_NEXT, first);
        link(first, ZT_SLOT_NEXT, repeat);
        link(repeat, ZT_SLOT_MOUTH, body);
        return true;
    }

};

int64_t global_int(const char* name) {
    const zt_value* value = zt_scope_lookup(name);
    if (value == nullptr) return -1;
    if (value->tag == ZT_TAG_INT) return value->as.i;
    if (value->tag == ZT_TAG_REAL) return static_cast<int64_t>(value->as.d);
    return -1;
}

int64_t b2_expected() {
    int64_t x = 0;
    for (int64_t i = 0; i < kPasses; i++) x = (x * 7 + 3) % 1000;
    return x;
}

// state.range(0): 1 with the expression compiler, 0 without.
void set_compiler(benchmark::State& state) {
    if (state.range(0) != 0) {
        unsetenv("ZENTRO_NO_JIT");
    } else {
        setenv("ZENTRO_NO_JIT", "1", 1);
    }
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The Lua twin of a loop over `n` passes, with its variables global or local.
struct lua_twin {
    const char* globals;
    const char* locals;
};
const lua_twin B1_LUA = {"i = 0; for k = 1, n do i = i + 1 end", "local i = 0; for k = 1, n do i = i + 1 end"};
const lua_twin B2_LUA = {"x = 0; for k = 1, n do x = (x * 7 + 3) % 1000 end",
                         "local x = 0; for k = 1, n do x = (x * 7 + 3) % 1000 end"};

// Runs the script once an iteration, and its Lua twin (when given, with the
// compiler on) right after it, with globals and with locals.
void run_loop(benchmark::State& state, bench_editor& editor, const char* variable, int64_t expected,
              const lua_twin* twin = nullptr) {
    set_compiler(state);
    if (state.range(0) == 0) twin = nullptr;
    const std::string prelude = "local n = " + std::to_string(kPasses);
    std::vector<double> lua_globals;
    std::vector<double> lua_locals;
    std::vector<double> ours;
    for (auto _ : state) {
        ours.push_back(editor.run_paced());
        state.SetIterationTime(ours.back() / 1000.0);
        if (twin == nullptr) continue;
        std::string output;
        lua_globals.push_back(zt_bench::lua_cpu_ms(prelude, twin->globals, output));
        lua_locals.push_back(zt_bench::lua_cpu_ms(prelude, twin->locals, output));
        if (lua_globals.back() <= 0.0 || lua_locals.back() <= 0.0) {
            state.SkipWithError(("lua5.4 did not run the loop (apt-get install lua5.4): " + output).c_str());
            unsetenv("ZENTRO_NO_JIT");
            return;
        }
    }
    unsetenv("ZENTRO_NO_JIT");
    int64_t got = global_int(variable);
    if (got != expected) {
        state.SkipWithError(("wrong result: " + std::to_string(got) + " for " + std::to_string(expected) +
                             "; console: " + editor.console())
                                .c_str());
        return;
    }
    state.SetItemsProcessed(state.iterations() * kPasses);
    if (twin != nullptr) {
        const double globals = static_cast<double>(kPasses) / (median(lua_globals) / 1000.0);
        const double locals = static_cast<double>(kPasses) / (median(lua_locals) / 1000.0);
        state.counters["lua_globals_per_s"] = globals;
        state.counters["lua_locals_per_s"] = locals;
        state.counters["x_globals"] = median(ours) / median(lua_globals);
        state.counters["x_locals"] = median(ours) / median(lua_locals);
    }
}

void BM_B1_ChangeByOne(benchmark::State& state) {
    bench_editor editor;
    if (!editor.ready() || !editor.script(editor.make("Variables.Set", "i", "0"),
                                          editor.make("Variables.Change", "i", "1"))) {
        state.SkipWithError("the standard block types are missing");
        return;
    }
    run_loop(state, editor, "i", kPasses, &B1_LUA);
}
BENCHMARK(BM_B1_ChangeByOne)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_B2_Arithmetic(benchmark::State& state) {
    bench_editor editor;
    if (!editor.ready()) {
        state.SkipWithError("no editor");
        return;
    }
    int set = editor.make("Variables.Set", "x", "");
    int mod = editor.make("Math.Mod", "", "1000");
    int add = editor.make("Math.Add", "", "3");
    int mul = editor.make("Math.Mul", "", "7");
    int get = editor.make("Variables.Get", "x");
    if (set < 0 || mod < 0 || add < 0 || mul < 0 || get < 0 ||
        !editor.script(editor.make("Variables.Set", "x", "0"), set)) {
        state.SkipWithError("the standard block types are missing");
        return;
    }
    editor.link(set, ZT_SLOT_INPUT + 1, mod);
    editor.link(mod, ZT_SLOT_INPUT + 0, add);
    editor.link(add, ZT_SLOT_INPUT + 0, mul);
    editor.link(mul, ZT_SLOT_INPUT + 0, get);
    run_loop(state, editor, "x", b2_expected(), &B2_LUA);
}
BENCHMARK(BM_B2_Arithmetic)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_B3_ReporterWithoutNativeBinding(benchmark::State& state) {
    bench_editor editor;
    if (!editor.ready()) {
        state.SkipWithError("no editor");
        return;
    }
    int change = editor.make("Variables.Change", "i", "");
    int length = editor.make("Text.Length", "a");
    if (change < 0 || length < 0 || !editor.script(editor.make("Variables.Set", "i", "0"), change)) {
        state.SkipWithError("the standard block types are missing");
        return;
    }
    editor.link(change, ZT_SLOT_INPUT + 1, length);
    run_loop(state, editor, "i", kPasses);
}
BENCHMARK(BM_B3_ReporterWithoutNativeBinding)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_B4_UserBlockCalls(benchmark::State& state) {
    bench_editor editor;
    if (!editor.ready() || !editor.user_block("inc", editor.make("Variables.Change", "i", "1")) ||
        !editor.script(editor.make("Variables.Set", "i", "0"), editor.make("User.inc"))) {
        state.SkipWithError("the standard block types are missing");
        return;
    }
    run_loop(state, editor, "i", kPasses);
}
BENCHMARK(BM_B4_UserBlockCalls)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_B5_ThirtyTwoFlagScripts(benchmark::State& state) {
    bench_editor editor;
    if (!editor.ready()) {
        state.SkipWithError("no editor");
        return;
    }
    constexpr int kScripts = 32;
    int first = editor.make("Variables.Set", "i", "0");
    if (first < 0 || !editor.script(first, editor.make("Variables.Change", "i", "1"), kPasses / kScripts)) {
        state.SkipWithError("the standard block types are missing");
        return;
    }
    // The other 31 scripts start with a statement that changes nothing.
    for (int k = 1; k < kScripts; k++) {
        if (!editor.script(editor.make("Variables.Change", "i", "0"), editor.make("Variables.Change", "i", "1"),
                           kPasses / kScripts)) {
            state.SkipWithError("the standard block types are missing");
            return;
        }
    }
    run_loop(state, editor, "i", kPasses / kScripts * kScripts);
}
BENCHMARK(BM_B5_ThirtyTwoFlagScripts)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ValueModeLoopInUserBlock(benchmark::State& state) {
    bench_editor editor;
    if (!editor.ready()) {
        state.SkipWithError("no editor");
        return;
    }
    int repeat = editor.make("Control.Repeat", std::to_string(kPasses).c_str());
    int change = editor.make("Variables.Change", "i", "1");
    int hat = editor.make("Events.WhenRun");
    int set = editor.make("Variables.Set", "i", "0");
    int call = -1;
    if (repeat >= 0 && change >= 0) {
        editor.link(repeat, ZT_SLOT_MOUTH, change);
        if (editor.user_block("laco", repeat)) call = editor.make("User.laco");
    }
    if (hat < 0 || set < 0 || call < 0) {
        state.SkipWithError("the standard block types are missing");
        return;
    }
    zt_eblock_stack_add(&editor.store(), hat);
    editor.link(hat, ZT_SLOT_NEXT, set);
    editor.link(set, ZT_SLOT_NEXT, call);
    run_loop(state, editor, "i", kPasses);
}
BENCHMARK(BM_ValueModeLoopInUserBlock)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TextLengthLoop(benchmark::State& state) {
    bench_editor editor;
    if (!editor.ready()) {
        state.SkipWithError("no editor");
        return;
    }
    // t doubles from "a" to 2^k letters before the loop starts.
    const int64_t doublings = state.range(1);
    int grow = editor.make("Control.Repeat", std::to_string(doublings).c_str());
    int join = editor.make("Text.Concat");
    editor.plug(join, 0, editor.get("t"));
    editor.plug(join, 1, editor.get("t"));
    int twice = editor.set("t", join);
    int until = editor.make("Control.RepeatUntil");
    int above = editor.make("Operators.Gt");
    int length = editor.make("Text.Length");
    editor.plug(above, 0, editor.get("i"));
    editor.plug(above, 1, length);
    editor.plug(length, 0, editor.get("t"));
    editor.plug(until, 0, above);
    editor.link(grow, ZT_SLOT_MOUTH, twice);
    editor.link(until, ZT_SLOT_MOUTH, editor.make("Variables.Change", "i", "1"));
    if (!editor.script({editor.make("Variables.Set", "t", "a"), grow, editor.make("Variables.Set", "i", "1"), until})) {
        state.SkipWithError("the standard block types are missing");
        return;
    }
    set_compiler(state);
    for (auto _ : state) state.SetIterationTime(editor.run_paced() / 1000.0);
    unsetenv("ZENTRO_NO_JIT");
    const int64_t letters = int64_t{1} << doublings;
    if (global_int("i") != letters + 1) {
        const std::string got = std::to_string(global_int("i"));
        state.SkipWithError(("wrong result: " + got + "; console: " + editor.console()).c_str());
        return;
    }
    state.SetItemsProcessed(state.iterations() * letters);
}
BENCHMARK(BM_TextLengthLoop)
    ->Args({1, 16})
    ->Args({1, 20})
    ->Args({0, 20})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_TextIndexLoop(benchmark::State& state) {
    bench_editor editor;
    if (!editor.ready()) {
        state.SkipWithError("no editor");
        return;
    }
    const int64_t doublings = state.range(1);
    const int64_t kind = state.range(2);
    const int64_t pieces = int64_t{1} << doublings;
    int grow = editor.make("Control.Repeat", std::to_string(doublings).c_str());
    int join = editor.make("Text.Concat");
    editor.plug(join, 0, editor.get("t"));
    editor.plug(join, 1, editor.get("t"));
    editor.link(grow, ZT_SLOT_MOUTH, editor.set("t", join));
    int read = -1;
    if (kind == 0) {
        read = editor.make("String.Letter");
        editor.plug(read, 1, editor.get("i"));
    } else if (kind == 1) {
        read = editor.make("String.Sub");
        editor.plug(read, 1, editor.get("i"));
        editor.plug(read, 2, editor.get("i"));
    } else {
        read = editor.make("List.Item");
        editor.plug(read, 1, editor.get("i"));
    }
    editor.plug(read, 0, editor.get("t"));
    int until = editor.make("Control.RepeatUntil");
    int above = editor.make("Operators.Gt", "", std::to_string(pieces).c_str());
    editor.plug(above, 0, editor.get("i"));
    editor.plug(until, 0, above);
    int body = editor.set("c", read);
    editor.link(body, ZT_SLOT_NEXT, editor.make("Variables.Change", "i", "1"));
    editor.link(until, ZT_SLOT_MOUTH, body);
    const char* seed = kind == 2 ? "\xc3\xa9, " : "\xc3\xa9";
    if (!editor.script({editor.make("Variables.Set", "t", seed), grow, editor.make("Variables.Set", "i", "1"), until})) {
        state.SkipWithError("the standard block types are missing");
        return;
    }
    set_compiler(state);
    for (auto _ : state) state.SetIterationTime(editor.run_paced() / 1000.0);
    unsetenv("ZENTRO_NO_JIT");
    const zt_value* last = zt_scope_lookup("c");
    const bool read_last = last != nullptr && last->tag == ZT_TAG_TEXT && last->as.s != nullptr &&
                           std::string(last->as.s) == "\xc3\xa9";
    if (global_int("i") != pieces + 1 || !read_last) {
        const std::string got = std::to_string(global_int("i"));
        state.SkipWithError(("wrong result: " + got + "; console: " + editor.console()).c_str());
        return;
    }
    state.SetItemsProcessed(state.iterations() * pieces);
}
BENCHMARK(BM_TextIndexLoop)
    ->ArgsProduct({{1}, {15, 17, 19}, {0, 2}})
    ->Args({0, 19, 0})
    ->Args({1, 12, 1})
    ->Args({1, 14, 1})
    ->Args({1, 19, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
