// Recursion through a user block with a result: fib(n) = fib(n - 1) +
// fib(n - 2) as a script would write it (an if/else over its input, each
// branch giving the result), called from a flag script and run with the
// editor's own slice budget, with the expression compiler on and off. Each
// iteration runs the same fib in Lua 5.4 right after ours (interleaved, so
// both meet the same load), with fib a global function and a local one; the
// counters give Lua's times and our ratio to each.
//
//   ./build-bench/bench/userblock_call_bench
//   valgrind --tool=callgrind '--toggle-collect=*BM_UserBlockFib*'
//       ./build-bench/bench/userblock_call_bench --benchmark_filter=n:20/compiler:1 --benchmark_min_time=0
//   (one command line; the same with n:14, and the difference of the two
//   counts over the difference of their calls, 20,672, is a call's share)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_editor.h"
#include "zt_control.h"
#include "zt_events.h"
#include "zt_operators.h"
#include "zt_userblock.h"
#include "zt_variables.h"

namespace {

using zt_bench::bench_editor;

int64_t fibonacci(int n) { return n < 2 ? n : fibonacci(n - 1) + fibonacci(n - 2); }

// The script: "fibo" with input n and result r, and a flag script that sets
// f to fibo(n).
bool build_fib(bench_editor& e, int n) {
    zt_user_block* definition = zt_userblock_add(e.editor(), "fibo");
    if (definition == nullptr) return false;
    definition->parts[0].kind = ZT_PART_INPUT;
    std::snprintf(definition->parts[0].text, sizeof definition->parts[0].text, "n");
    definition->part_count = 1;
    zt_userblock_make_input_names(definition);
    definition->output_count = 1;
    std::snprintf(definition->output_names[0], ZT_USER_BLOCK_PORT_NAME_SIZE, "r");
    zt_userblock_register(e.editor(), definition);

    auto op = [&e](const char* type, int a, int b, const char* b_text) {
        const int block = e.make(type, {"", b_text});
        e.plug(block, 0, a);
        if (b >= 0) e.plug(block, 1, b);
        return block;
    };
    auto call = [&e](int argument) {
        const int block = e.make("User.fibo", {""});
        e.plug(block, 0, argument);
        return block;
    };
    auto give = [&e](int reporter) {
        const int out = e.make("Port.Out", {"r", ""});
        e.plug(out, 1, reporter);
        return out;
    };
    const int branch = e.make("Control.IfElse");
    e.plug(branch, 0, op("Operators.Lt", e.make("Port.In", {"n"}), -1, "2"));
    e.link(branch, ZT_SLOT_MOUTH, give(e.make("Port.In", {"n"})));
    const int sum = op("Math.Add", call(op("Math.Sub", e.make("Port.In", {"n"}), -1, "1")),
                       call(op("Math.Sub", e.make("Port.In", {"n"}), -1, "2")), "");
    e.link(branch, ZT_SLOT_MOUTH + 1, give(sum));
    const int define = e.make("Port.Define", {"fibo"});
    e.link(define, ZT_SLOT_NEXT, branch);
    e.store().blocks[define].x = 400.0f;
    e.store().blocks[define].y = 400.0f;
    zt_eblock_stack_add(&e.store(), define);

    const int hat = e.make("Events.WhenRun");
    const std::string count = std::to_string(n);
    const int top = e.make("User.fibo", {count.c_str()});
    const int set = e.make("Variables.Set", {"f", ""});
    e.plug(set, 1, top);
    e.link(hat, ZT_SLOT_NEXT, set);
    e.store().blocks[hat].x = 40.0f;
    e.store().blocks[hat].y = 40.0f;
    zt_eblock_stack_add(&e.store(), hat);
    return !e.missing();
}

// Lua 5.4's seconds for fib(n) with a global function and with a local one;
// false when lua5.4 does not run.
bool lua_fib(int n, double* global_seconds, double* local_seconds) {
    const std::string script =
        "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end "
        "local function lfib(n) if n < 2 then return n end return lfib(n - 1) + lfib(n - 2) end "
        "local t = os.clock() local a = fib(" +
        std::to_string(n) +
        ") local g = os.clock() - t "
        "t = os.clock() local b = lfib(" +
        std::to_string(n) + ") local l = os.clock() - t print(g, l, a + b)";
    const std::string command = "lua5.4 -e '" + script + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    long long both = 0;
    const bool read = std::fscanf(pipe, "%lf %lf %lld", global_seconds, local_seconds, &both) == 3;
    return pclose(pipe) == 0 && read && both == 2 * fibonacci(n);
}

void BM_UserBlockFib(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool compiler = state.range(1) != 0;
    if (compiler) {
        unsetenv("ZENTRO_NO_JIT");
    } else {
        setenv("ZENTRO_NO_JIT", "1", 1);
    }
    // No agent server: benchmarks may run side by side.
    setenv("ZENTRO_MCP_PORT", "0", 1);
    // The editor's own slice budget (ZENTRO_VM_MS, 12 ms unless set).
    bench_editor e({zt_events_descriptor(), zt_control_descriptor(), zt_operators_descriptor(),
                    zt_variables_descriptor()});
    if (!e.ready() || !build_fib(e, n)) return state.SkipWithError("the script could not be built");
    double ours = 0.0;
    double lua_global = 0.0;
    double lua_local = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        e.run();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        ours += seconds;
        double g = 0.0;
        double l = 0.0;
        if (!lua_fib(n, &g, &l)) return state.SkipWithError("lua5.4 did not run (apt-get install lua5.4)");
        lua_global += g;
        lua_local += l;
    }
    const zt_value* f = nullptr;
    for (int i = 0; i < zt_scope_global_count(); i++) {
        if (std::string(zt_scope_global_name(i)) == "f") f = zt_scope_global_value(i);
    }
    if (f == nullptr || f->tag != ZT_TAG_INT || f->as.i != fibonacci(n)) {
        unsetenv("ZENTRO_NO_JIT");
        return state.SkipWithError((std::string("wrong value; console: ") + e.console()).c_str());
    }
    unsetenv("ZENTRO_NO_JIT");
    const auto iterations = static_cast<double>(state.iterations());
    const double calls = static_cast<double>(2 * fibonacci(n + 1) - 1);
    state.counters["us_per_call"] = ours / iterations / calls * 1e6;
    state.counters["lua_global_ms"] = lua_global / iterations * 1e3;
    state.counters["lua_local_ms"] = lua_local / iterations * 1e3;
    state.counters["x_lua_global"] = lua_global > 0.0 ? ours / lua_global : 0.0;
    state.counters["x_lua_local"] = lua_local > 0.0 ? ours / lua_local : 0.0;
}
BENCHMARK(BM_UserBlockFib)
    ->ArgNames({"n", "compiler"})
    ->Args({20, 1})
    ->Args({20, 0})
    // Small enough to count instructions under callgrind within the watchdog's 3 s.
    ->Args({14, 1})
    ->Args({14, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
