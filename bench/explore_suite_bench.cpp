// Twelve programs of kinds the other script benchmarks do not have, each
// beside its Lua 5.4 twin: graph search (breadth-first on a grid, Dijkstra
// over a weight matrix), parsing with stacks (a shunting-yard calculator,
// brackets checked), simulations (bouncing balls, the game of life, dice
// from a small generator), text building (a 1 MB report built line by line,
// run-length coding, a Vigenère cipher), a game tree (tic-tac-toe by
// minimax) and big numbers (150! and its square, schoolbook). Four of them
// (brackets, life, run-length coding, big numbers) were kept apart while the
// engine was tuned on the other eight, to see that what was gained holds for
// programs nobody looked at. The scripts and their twins live in
// bench/explore_suite/ (NAME.sb, NAME.lua).
//
// Our side runs as the window runs it: each frame is the editor's frame
// (its update, which gives the VM its slice at the default budget, and the
// drawing of the window with the script on screen), paced to 16.6 ms. Every
// round makes a fresh editor, loads the script, runs it once (the first run)
// and again (a later run), then runs the Lua twin with global variables and
// with local variables, one after the other, so that a busy machine weighs on
// both sides alike; the figures are medians over the rounds (5, or 1 in the
// smoke run with --benchmark_min_time=0). Times are CPU times of the thread
// (ours, frames included; Lua: os.clock) with our wall time beside them;
// Lua's wall time is its process's, start-up included. Every printed value
// must equal Lua's, in every run.
//
// A Lua twin marks each first assignment of a top-level name with "@": the
// globals run drops the mark, the locals run writes "local" there.
//
//   ./build-bench/bench/explore_suite_bench            (all, 5 rounds)
//   ./build-bench/bench/explore_suite_bench --benchmark_filter='report|bfs'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_lua.h"
#include "zt_appearance.h"
#include "zt_block.h"
#include "zt_commands.h"
#include "zt_console.h"
#include "zt_control.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_editor_frame.h"
#include "zt_editor_library.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_gfx.h"
#include "zt_library.h"
#include "zt_main_window.h"
#include "zt_number.h"
#include "zt_operators.h"
#include "zt_panel.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_string.h"
#include "zt_type.h"
#include "zt_variables.h"
#include "zt_vector.h"
#include "zt_vm.h"

namespace {

int g_rounds = 5;

struct program {
    const char* name;
    const char* kind;
    bool kept_apart;  // not looked at while the engine was tuned
};

const program PROGRAMS[] = {
    {"bfs", "breadth-first search on a 40 x 40 grid, 6 times", false},
    {"dijkstra", "Dijkstra over 90 places, weight matrix, 5 sources", false},
    {"calc", "shunting-yard calculator, 1,000 expressions", false},
    {"brackets", "brackets checked with a stack, 3,000 texts", true},
    {"balls", "40 bouncing balls, 2,500 steps", false},
    {"life", "game of life, 24 x 24, 60 generations", true},
    {"dice", "three dice thrown 40,000 times", false},
    {"report", "a 1 MB report built line by line (10,000)", false},
    {"rle", "run-length coding and back, 400 texts", true},
    {"vigenere", "Vigenere of 8,000 letters and back", false},
    {"tictactoe", "tic-tac-toe game tree by minimax", false},
    {"bignum", "150! and its square, schoolbook digits", true},
};

struct figures {
    std::vector<double> first_cpu, first_wall, later_cpu, later_wall, later_draw, lua_global, lua_local, lua_wall;
    std::vector<double> first_faults, later_faults;
    bool failed = false;  // Lua did not run, or the values differ: left out of the table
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

// Page faults of the thread so far (minor and major): memory touched for the
// first time, which the first run pays and a later one mostly does not.
double thread_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Runs the Lua twin with its marked names global or local; answers its CPU
// time in ms (negative on failure), its output and its process's wall time.
double run_lua(const std::string& twin, bool locals, std::string& output, double* wall_ms) {
    const std::string body = zt_bench::lua_twin_body(twin, locals);
    const auto start = std::chrono::steady_clock::now();
    const double cpu = zt_bench::lua_cpu_ms(zt_bench::LUA_PRELUDE, body, output);
    *wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return cpu;
}

// A headless editor as the window holds it: the libraries the scripts use,
// a window of 1280 x 800, the script on screen in the current tab.
class suite_editor {
public:
    suite_editor() {
        zt_runtime_create(&context_, nullptr);
        zt_library_register(context_, zt_gfx_descriptor());
        zt_library_register(context_, zt_editor_descriptor());
        for (const zt_library_descriptor* descriptor :
             {zt_events_descriptor(), zt_control_descriptor(), zt_errors_descriptor(), zt_operators_descriptor(),
              zt_number_descriptor(), zt_string_descriptor(), zt_variables_descriptor(), zt_vector_descriptor(),
              zt_appearance_descriptor()}) {
            zt_library_register(context_, descriptor);
        }
        scene_ = zt_block_create(context_, zt_type_find(context_, "Editor.Scene"));
        input_ = zt_block_create(context_, zt_type_find(context_, "Graphics.Input"));
        editor_ = scene_ != nullptr ? static_cast<zt_editor*>(scene_->state) : nullptr;
        if (editor_ == nullptr || input_ == nullptr) return;
        editor_->window_w = 1280;
        editor_->window_h = 800;
        zt_panel_relayout(editor_);
        zt_eblock_store_clear(&editor_->tabs[editor_->current_tab].store);
    }
    ~suite_editor() {
        if (input_ != nullptr) zt_block_destroy(input_, context_);
        if (scene_ != nullptr) zt_block_destroy(scene_, context_);
        zt_runtime_destroy(&context_);
        zt_scope_clear_global();
        zt_vector_deinit(nullptr, nullptr);
    }
    suite_editor(const suite_editor&) = delete;
    suite_editor& operator=(const suite_editor&) = delete;

    bool ready() const { return editor_ != nullptr && input_ != nullptr; }

    bool load(const std::string& text, std::string& problems) {
        int roots[16];
        char error[1024] = "";
        zt_block_store* store = &editor_->tabs[editor_->current_tab].store;
        int made = zt_scratchblocks_import_at(editor_, store, text.c_str(), 0.0f, 0.0f, roots, 16, error,
                                              sizeof error);
        problems = error;
        return made > 0 && problems.empty();
    }

    // Runs the flag scripts frame by frame as the window does, paced to
    // 16.6 ms (after a frame shorter than 15.5 ms the rest is waited out);
    // answers the thread's CPU time of the frames in ms, the wall time,
    // pacing included, in *wall_ms, and the drawing's share of the CPU time
    // in *draw_ms.
    double run(double* wall_ms, double* draw_ms) {
        using clock = std::chrono::steady_clock;
        constexpr double FRAME_MS = 16.6;
        constexpr double LATE_MS = 15.5;
        zt_console_clear(editor_);
        const auto start = clock::now();
        double cpu = 0.0;
        double draw = 0.0;
        double c = thread_cpu_ms();
        zt_vm_green_flag(editor_);
        cpu += thread_cpu_ms() - c;
        auto frame_start = start;
        while (editor_->vm_running) {
            const double elapsed = std::chrono::duration<double, std::milli>(clock::now() - frame_start).count();
            if (elapsed < LATE_MS) {
                std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::trunc(FRAME_MS - elapsed)));
            }
            frame_start = clock::now();
            c = thread_cpu_ms();
            zt_editor_frame(editor_, input_, -1);
            const double d = thread_cpu_ms();
            zt_draw_list* list = nullptr;
            if (zt_editor_draw(scene_, context_, &list) && list != nullptr) zt_draw_list_release(list);
            const double end = thread_cpu_ms();
            draw += end - d;
            cpu += end - c;
        }
        *wall_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
        *draw_ms = draw;
        return cpu;
    }

    std::string console() const { return editor_->console; }

private:
    zt_runtime_context* context_ = nullptr;
    zt_block* scene_ = nullptr;
    zt_block* input_ = nullptr;
    zt_editor* editor_ = nullptr;
};

void BM_ExploreSuite(benchmark::State& state, const program* p) {
    const std::string dir = std::string(ZT_BENCH_SOURCE_DIR) + "/explore_suite/";
    const std::string script = read_file(dir + p->name + ".sb");
    const std::string twin = read_file(dir + p->name + ".lua");
    if (script.empty() || twin.empty()) {
        state.SkipWithError("script or twin missing");
        return;
    }
    // The editor's own slice budget; no agent server (benchmarks may run side by side).
    unsetenv("ZENTRO_VM_MS");
    zt_vm_reread_budget();
    setenv("ZENTRO_MCP_PORT", "0", 1);
    figures& f = results()[p->name];
    for (auto _ : state) {
        for (int round = 0; round < g_rounds; round++) {
            std::string runs[2];
            {
                auto editor = std::make_unique<suite_editor>();
                std::string problems;
                if (!editor->ready() || !editor->load(script, problems)) {
                    state.SkipWithError(("the script does not import: " + problems).c_str());
                    return;
                }
                double wall = 0.0;
                double draw = 0.0;
                double faults = thread_faults();
                f.first_cpu.push_back(editor->run(&wall, &draw));
                f.first_faults.push_back(thread_faults() - faults);
                f.first_wall.push_back(wall);
                runs[0] = editor->console();
                faults = thread_faults();
                f.later_cpu.push_back(editor->run(&wall, &draw));
                f.later_faults.push_back(thread_faults() - faults);
                f.later_wall.push_back(wall);
                f.later_draw.push_back(draw);
                runs[1] = editor->console();
            }
            std::string global_out;
            std::string local_out;
            double wall = 0.0;
            f.lua_global.push_back(run_lua(twin, false, global_out, &wall));
            f.lua_wall.push_back(wall);
            f.lua_local.push_back(run_lua(twin, true, local_out, &wall));
            if (f.lua_global.back() < 0 || f.lua_local.back() < 0) {
                f.failed = true;
                state.SkipWithError(("lua5.4 failed: " + global_out + local_out).c_str());
                return;
            }
            const std::vector<std::string> expected = zt_bench::value_lines(global_out);
            for (const std::string& ours : runs) {
                if (expected.empty() || zt_bench::value_lines(ours) != expected || zt_bench::value_lines(local_out) != expected) {
                    f.failed = true;
                    state.SkipWithError(("values differ; ours:\n" + ours + "lua:\n" + global_out).c_str());
                    return;
                }
            }
        }
    }
    state.counters["first_ms"] = median(f.first_cpu);
    state.counters["later_ms"] = median(f.later_cpu);
    state.counters["lua_globals_ms"] = median(f.lua_global);
    state.counters["lua_locals_ms"] = median(f.lua_local);
    state.counters["x_globals"] = median(f.later_cpu) / std::max(median(f.lua_global), 1e-3);
    state.counters["first_x_later"] = median(f.first_cpu) / std::max(median(f.later_cpu), 1e-3);
    state.counters["first_faults"] = median(f.first_faults);
    state.counters["later_faults"] = median(f.later_faults);
}

// The table of ratios and their geometric means, the programs kept apart
// counted on their own as well.
void print_table() {
    std::printf("\n%-56s %8s %8s %8s %8s %8s %8s %8s %8s %7s %7s %7s\n", "program (medians, ms)", "first", "later",
                "drawing", "wall", "Lua G", "Lua L", "Lua wall", "", "x G", "x L", "1st/l");
    double log_g[2] = {}, log_l[2] = {}, log_first[2] = {};
    int n[2] = {};
    for (const program& p : PROGRAMS) {
        auto found = results().find(p.name);
        if (found == results().end() || found->second.later_cpu.empty() || found->second.lua_local.empty()) continue;
        const figures& f = found->second;
        if (f.failed) {
            std::printf("%-56s (left out: see its error above)\n", p.kind);
            continue;
        }
        const double first = median(f.first_cpu), later = std::max(median(f.later_cpu), 1e-3);
        const double g = std::max(median(f.lua_global), 1e-3), l = std::max(median(f.lua_local), 1e-3);
        std::printf("%-56s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8s %7.2f %7.2f %7.2f\n", p.kind, first, later,
                    median(f.later_draw), median(f.later_wall), g, l, median(f.lua_wall), p.kept_apart ? "(apart)" : "", later / g,
                    later / l, first / later);
        const int k = p.kept_apart ? 1 : 0;
        log_g[k] += std::log(later / g);
        log_l[k] += std::log(later / l);
        log_first[k] += std::log(first / later);
        n[k]++;
    }
    const char* names[2] = {"tuned", "kept apart"};
    for (int k = 0; k < 2; k++) {
        if (n[k] == 0) continue;
        std::printf("geometric mean, %s (%d): %.2fx Lua with globals, %.2fx Lua with locals, first run %.2fx later\n",
                    names[k], n[k], std::exp(log_g[k] / n[k]), std::exp(log_l[k] / n[k]),
                    std::exp(log_first[k] / n[k]));
    }
    if (n[0] + n[1] > 0) {
        const int all = n[0] + n[1];
        std::printf("geometric mean, all (%d): %.2fx Lua with globals, %.2fx Lua with locals, first run %.2fx later\n",
                    all, std::exp((log_g[0] + log_g[1]) / all), std::exp((log_l[0] + log_l[1]) / all),
                    std::exp((log_first[0] + log_first[1]) / all));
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
        benchmark::RegisterBenchmark((std::string("BM_ExploreSuite/") + p.name).c_str(), BM_ExploreSuite, &p)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_table();
    return 0;
}
