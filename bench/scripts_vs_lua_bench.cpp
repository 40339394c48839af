// Ordinary programs written as block scripts beside the same programs in Lua
// 5.4, as a learner writes them: recursion through a user block with a
// return, a matrix product over lists of lists, the letters of a long text,
// nested loops with if/else, Collatz lengths (repeat until), two sorts over
// named lists, a sieve, a lookup by searching a list, a while with a compound
// condition, maths functions in a loop, and two recursions the user-block
// call was not tuned for (Ackermann(2, n) and a walk over a tree of lists of
// lists), and two text programs nobody tuned the letters for (a text with
// accents reversed letter by letter, and word frequency read letter by
// letter into a list). The scripts and their twins live in bench/scripts_vs_lua/
// (NAME.sb, NAME.lua).
//
// Our side runs headless in the editor as the editor runs it: the default
// slice budget (ZENTRO_VM_MS unset, 12 ms) and one slice a frame, the frame
// paced to 16.6 ms as the window's pacing does. Each round runs our script,
// then Lua with global variables (as named variables are), then Lua with
// local variables, one after the other; the figures are medians of the
// rounds (3, or 1 in the smoke run with --benchmark_min_time=0). Times are
// CPU times (ours: the slices' thread CPU time; Lua: os.clock), which the
// machine's load moves less than wall time; the wall time of our run, pacing
// included, is shown beside them. Every printed value must equal Lua's.
//
// A Lua twin marks each first assignment of a top-level name with "@": the
// globals run drops the mark, the locals run writes "local" there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench_editor.h"
#include "bench_lua.h"
#include "zt_appearance.h"
#include "zt_commands.h"
#include "zt_console.h"
#include "zt_control.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_number.h"
#include "zt_operators.h"
#include "zt_string.h"
#include "zt_variables.h"
#include "zt_vector.h"
#include "zt_vm.h"

namespace {

int g_rounds = 3;

struct program {
    const char* name;
    const char* kind;
};

const program PROGRAMS[] = {
    {"fib", "recursion through a user block with a return (fib 20)"},
    {"matrix", "60x60 matrix product over lists of lists"},
    {"letters", "letters of a text of 8,996 letters built by joins"},
    {"nested", "nested 400x400 loops with if/else"},
    {"collatz", "Collatz lengths to 30,000 (repeat until, if/else, mod)"},
    {"sort", "bubble and insertion sort of 1,200 items"},
    {"sieve", "prime sieve of 100,000 in a list"},
    {"lookup", "lookup by searching a list (1,500 in 1,000)"},
    {"while", "a while with a compound condition"},
    {"maths", "maths functions in a loop"},
    {"ackermann", "Ackermann(2, 0..10), 40 rounds (two-input recursion)"},
    {"treewalk", "recursive sum of a 511-node tree of lists of lists"},
    {"reverse", "a 4,800-letter text with accents reversed letter by letter"},
    {"words", "word frequency of 2,000 words read letter by letter, in lists"},
};

struct figures {
    std::vector<double> ours_cpu, ours_wall, lua_global, lua_local;
};
std::map<std::string, figures>& results() {
    static std::map<std::string, figures> all;
    return all;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs the Lua twin with its marked names global or local; answers its CPU
// time in ms (negative on failure) and its output.
double run_lua(const std::string& twin, bool locals, std::string& output) {
    const std::string body = zt_bench::lua_twin_body(twin, locals);
    return zt_bench::lua_cpu_ms(zt_bench::LUA_PRELUDE, body, output);
}

// A headless editor with the libraries the scripts use.
class bench_editor : public zt_bench::bench_editor {
public:
    bench_editor()
        : zt_bench::bench_editor({zt_events_descriptor(), zt_control_descriptor(), zt_errors_descriptor(),
                                  zt_operators_descriptor(), zt_number_descriptor(), zt_string_descriptor(),
                                  zt_variables_descriptor(), zt_vector_descriptor(), zt_appearance_descriptor()},
                                 0, [] { zt_vector_deinit(nullptr, nullptr); }) {}

    bool load(const std::string& text, std::string& problems) {
        int roots[16];
        char error[1024] = "";
        int made = zt_scratchblocks_import_at(editor(), &store(), text.c_str(), 0.0f, 0.0f, roots, 16, error,
                                              sizeof error);
        problems = error;
        return made > 0 && problems.empty();
    }

    // Runs the flag scripts with a clean console; answers the CPU time.
    double run(double& wall) {
        zt_console_clear(editor());
        return run_paced(&wall);
    }
};

void BM_ScriptBesideLua(benchmark::State& state, const program* p) {
    const std::string dir = std::string(ZT_BENCH_SOURCE_DIR) + "/scripts_vs_lua/";
    const std::string script = read_file(dir + p->name + ".sb");
    const std::string twin = read_file(dir + p->name + ".lua");
    if (script.empty() || twin.empty()) {
        state.SkipWithError("script or twin missing");
        return;
    }
    unsetenv("ZENTRO_VM_MS");
    zt_vm_reread_budget();
    bench_editor editor;
    std::string problems;
    if (!editor.ready() || !editor.load(script, problems)) {
        state.SkipWithError(("the script does not import: " + problems).c_str());
        return;
    }
    figures& f = results()[p->name];
    for (auto _ : state) {
        for (int round = 0; round < g_rounds; round++) {
            double wall = 0.0;
            f.ours_cpu.push_back(editor.run(wall));
            f.ours_wall.push_back(wall);
            const std::string ours = editor.console();
            std::string global_out;
            std::string local_out;
            f.lua_global.push_back(run_lua(twin, false, global_out));
            f.lua_local.push_back(run_lua(twin, true, local_out));
            if (f.lua_global.back() < 0 || f.lua_local.back() < 0) {
                state.SkipWithError(("lua5.4 failed: " + global_out + local_out).c_str());
                return;
            }
            if (zt_bench::value_lines(ours) != zt_bench::value_lines(global_out) || zt_bench::value_lines(ours) != zt_bench::value_lines(local_out)) {
                state.SkipWithError(("values differ; ours:\n" + ours + "lua:\n" + global_out).c_str());
                return;
            }
        }
    }
    state.counters["ours_ms"] = median(f.ours_cpu);
    state.counters["ours_wall_ms"] = median(f.ours_wall);
    state.counters["lua_globals_ms"] = median(f.lua_global);
    state.counters["lua_locals_ms"] = median(f.lua_local);
    state.counters["x_globals"] = median(f.ours_cpu) / std::max(median(f.lua_global), 1e-3);
    state.counters["x_locals"] = median(f.ours_cpu) / std::max(median(f.lua_local), 1e-3);
}

// The table of ratios and their geometric means.
void print_table() {
    std::printf("\n%-58s %9s %9s %8s %8s %8s %8s\n", "program (medians, CPU ms)", "ours", "wall", "Lua G", "Lua L",
                "x G", "x L");
    double log_g = 0.0, log_l = 0.0, log_w = 0.0;
    int n = 0;
    for (const program& p : PROGRAMS) {
        auto found = results().find(p.name);
        if (found == results().end() || found->second.ours_cpu.empty() || found->second.lua_local.empty()) continue;
        const figures& f = found->second;
        const double ours = median(f.ours_cpu), wall = median(f.ours_wall);
        const double g = std::max(median(f.lua_global), 1e-3), l = std::max(median(f.lua_local), 1e-3);
        std::printf("%-58s %9.2f %9.2f %8.2f %8.2f %8.2f %8.2f\n", p.kind, ours, wall, g, l, ours / g, ours / l);
        log_g += std::log(ours / g);
        log_l += std::log(ours / l);
        log_w += std::log(wall / g);
        n++;
    }
    if (n > 0) {
        std::printf("geometric mean: %.2fx Lua with globals, %.2fx Lua with locals (wall with pacing: %.2fx globals)\n",
                    std::exp(log_g / n), std::exp(log_l / n), std::exp(log_w / n));
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--benchmark_min_time=0" || arg == "--benchmark_min_time=0s") g_rounds = 1;
    }
    for (const program& p : PROGRAMS) {
        benchmark::RegisterBenchmark((std::string("BM_ScriptBesideLua/") + p.name).c_str(), BM_ScriptBesideLua, &p)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_table();
    return 0;
}
