// The harness of the script suites that run beside their Lua 5.4 twins, and
// the headless editor they (and other window-like benchmarks) run scripts in.
//
// A suite is a folder of scripts and their twins (NAME.sb, NAME.lua) and a
// table of programs. Our side runs as the window runs it: each frame is the
// editor's frame (its update, which gives the VM its slice at the default
// budget, and the drawing of the window with the script on screen), paced to
// 16.6 ms. Every round makes a fresh editor and warms it as a user's editor
// is warm: another program of the suite (the next in the table) is loaded
// and run, then taken away. The program is then loaded, shown for a few
// frames, run once (its first run: a program's own first run in a warm
// editor) and again (a later run); in the first round it also runs once with
// the expression compiler off (ZENTRO_NO_JIT=1). Then the Lua twin runs with
// global variables and with local variables, one after the other, so that a
// busy machine weighs on both sides alike; the figures are medians over the
// rounds (5, or 1 in the smoke run with --benchmark_min_time=0). Times are
// CPU times of the thread (ours, frames included; Lua: os.clock) with our
// wall time beside them, and the drawing's share of our CPU time; Lua's wall
// time is its process's, start-up included. Every printed value must equal
// Lua's, in every run, the compiler on and off. Programs kept apart (not
// looked at while the engine was tuned) are marked and counted on their own.
//
// A Lua twin marks each first assignment of a top-level name with "@": the
// globals run drops the mark, the locals run writes "local" there.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "bench_editor.h"
#include "bench_lua.h"
#include "zt_appearance.h"
#include "zt_block.h"
#include "zt_commands.h"
#include "zt_console.h"
#include "zt_control.h"
#include "zt_draw_list.h"
#include "zt_editor_frame.h"
#include "zt_editor_internal.h"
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
#include "zt_variables.h"
#include "zt_vector.h"
#include "zt_vm.h"

namespace zt_bench {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Page faults of the thread so far (minor and major): memory touched for the
// first time, which the first run pays and a later one mostly does not.
inline double thread_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

// Runs the Lua twin with its marked names global or local; answers its CPU
// time in ms (negative on failure), its output and its process's wall time.
inline double run_lua(const std::string& twin, bool locals, std::string& output, double* wall_ms) {
    const std::string body = lua_twin_body(twin, locals);
    const auto start = std::chrono::steady_clock::now();
    const double cpu = lua_cpu_ms(LUA_PRELUDE, body, output);
    *wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return cpu;
}

// A headless editor as the window holds it: the libraries the scripts use
// (and `extra` ones), a window of 1280 x 800, the script on screen in the
// current tab.
class window_editor {
public:
    explicit window_editor(std::initializer_list<const zt_library_descriptor*> extra = {}) {
        zt_runtime_create(&context_, nullptr);
        zt_library_register(context_, zt_gfx_descriptor());
        zt_library_register(context_, zt_editor_descriptor());
        for (const zt_library_descriptor* descriptor :
             {zt_events_descriptor(), zt_control_descriptor(), zt_errors_descriptor(), zt_operators_descriptor(),
              zt_number_descriptor(), zt_string_descriptor(), zt_variables_descriptor(), zt_vector_descriptor(),
              zt_appearance_descriptor()}) {
            zt_library_register(context_, descriptor);
        }
        for (const zt_library_descriptor* descriptor : extra) zt_library_register(context_, descriptor);
        scene_ = zt_block_create(context_, zt_type_find(context_, "Editor.Scene"));
        input_ = zt_block_create(context_, zt_type_find(context_, "Graphics.Input"));
        editor_ = scene_ != nullptr ? static_cast<zt_editor*>(scene_->state) : nullptr;
        if (editor_ == nullptr || input_ == nullptr) return;
        editor_->window_w = 1280;
        editor_->window_h = 800;
        zt_panel_relayout(editor_);
        zt_eblock_store_clear(&editor_->tabs[editor_->current_tab].store);
    }
    ~window_editor() {
        if (input_ != nullptr) zt_block_destroy(input_, context_);
        if (scene_ != nullptr) zt_block_destroy(scene_, context_);
        zt_runtime_destroy(&context_);
        zt_scope_clear_global();
        zt_vector_deinit(nullptr, nullptr);
    }
    window_editor(const window_editor&) = delete;
    window_editor& operator=(const window_editor&) = delete;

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

    // Runs the flag scripts frame by frame as the window does, paced as
    // run_flag_paced paces them; answers the thread's CPU time of the frames
    // in ms, the wall time, pacing included, in *wall_ms, and the drawing's
    // share of the CPU time in *draw_ms.
    double run(double* wall_ms, double* draw_ms) {
        zt_console_clear(editor_);
        double draw = 0.0;
        const double cpu = run_flag_paced(
            editor_,
            [&] {
                zt_editor_frame(editor_, input_, -1);
                const double d = thread_cpu_ms();
                zt_draw_list* list = nullptr;
                if (zt_editor_draw(scene_, context_, &list) && list != nullptr) zt_draw_list_release(list);
                draw += thread_cpu_ms() - d;
            },
            wall_ms);
        *draw_ms = draw;
        return cpu;
    }

    // Draws `frames` frames without a run, as the window shows a script
    // before "Executar" is pressed.
    void show(int frames) {
        for (int i = 0; i < frames; i++) {
            zt_editor_frame(editor_, input_, -1);
            zt_draw_list* list = nullptr;
            if (zt_editor_draw(scene_, context_, &list) && list != nullptr) zt_draw_list_release(list);
        }
    }

    // Takes every script away from the current tab (a run stops first), and
    // the global variables and named lists with them, as a new project does,
    // so that the next program starts from the values its twin starts from.
    void clear() {
        zt_vm_stop_run(editor_);
        zt_eblock_store_clear(&editor_->tabs[editor_->current_tab].store);
        zt_scope_clear_global();
        zt_vector_clear_lists();
    }

    std::string console() const { return editor_->console; }
    void stop() { zt_vm_stop_run(editor_); }

private:
    zt_runtime_context* context_ = nullptr;
    zt_block* scene_ = nullptr;
    zt_block* input_ = nullptr;
    zt_editor* editor_ = nullptr;
};

struct suite_program {
    const char* name;  // NAME.sb and NAME.lua in the suite's folder
    const char* kind;  // its row in the table
    bool kept_apart;   // not looked at while the engine was tuned
};

// One suite: its programs measured as benchmarks named `prefix`/NAME, then
// the table of ratios and their geometric means, the programs kept apart
// counted on their own as well.
class lua_suite {
public:
    // `folder` is the path of the scripts' folder, ending in "/".
    lua_suite(const char* prefix, const char* folder, std::span<const suite_program> programs)
        : prefix_(prefix), folder_(folder), programs_(programs) {}

    int main(int argc, char** argv) {
        for (int i = 1; i < argc; i++) {
            const std::string arg = argv[i];
            if (arg == "--benchmark_min_time=0" || arg == "--benchmark_min_time=0s") rounds_ = 1;
        }
        for (const suite_program& p : programs_) {
            benchmark::RegisterBenchmark((std::string(prefix_) + "/" + p.name).c_str(),
                                         [this, &p](benchmark::State& state) { measure(state, p); })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        print_table();
        return 0;
    }

private:
    struct figures {
        std::vector<double> first_cpu, first_wall, later_cpu, later_wall, later_draw, lua_global, lua_local, lua_wall;
        std::vector<double> first_faults, later_faults, off_cpu;
        bool failed = false;  // Lua did not run, or the values differ: left out of the table
    };

    void measure(benchmark::State& state, const suite_program& p) {
        const std::string script = read_file(folder_ + p.name + ".sb");
        const std::string twin = read_file(folder_ + p.name + ".lua");
        if (script.empty() || twin.empty()) {
            state.SkipWithError("script or twin missing");
            return;
        }
        // The editor's own slice budget; no agent server (benchmarks may run side by side).
        unsetenv("ZENTRO_VM_MS");
        zt_vm_reread_budget();
        setenv("ZENTRO_MCP_PORT", "0", 1);
        // The program that warms the editor first: the next one in the table.
        const suite_program& warmer = programs_[static_cast<size_t>((&p - programs_.data()) + 1) % programs_.size()];
        const std::string warm_script = read_file(folder_ + warmer.name + ".sb");
        figures& f = results_[p.name];
        for (auto _ : state) {
            for (int round = 0; round < rounds_; round++) {
                std::vector<std::string> runs(2);
                {
                    auto editor = std::make_unique<window_editor>();
                    std::string problems;
                    double wall = 0.0;
                    double draw = 0.0;
                    if (!editor->ready()) {
                        state.SkipWithError("the editor was not made");
                        return;
                    }
                    if (warmer.name != p.name) {
                        if (!editor->load(warm_script, problems)) {
                            state.SkipWithError(("the warming script does not import: " + problems).c_str());
                            return;
                        }
                        editor->run(&wall, &draw);
                        editor->clear();
                    }
                    if (!editor->load(script, problems)) {
                        state.SkipWithError(("the script does not import: " + problems).c_str());
                        return;
                    }
                    editor->show(3);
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
                    if (round == 0) {
                        // The compiler off: the same values, and its time beside the others.
                        setenv("ZENTRO_NO_JIT", "1", 1);
                        f.off_cpu.push_back(editor->run(&wall, &draw));
                        unsetenv("ZENTRO_NO_JIT");
                        runs.push_back(editor->console());
                    }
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
                const std::vector<std::string> expected = value_lines(global_out);
                for (size_t r = 0; r < runs.size(); r++) {
                    const std::string& ours = runs[r];
                    if (expected.empty() || value_lines(ours) != expected || value_lines(local_out) != expected) {
                        f.failed = true;
                        const char* which = r == 0 ? "first run" : r == 1 ? "later run" : "compiler off";
                        state.SkipWithError(
                            ("values differ (" + std::string(which) + "); ours:\n" + ours + "lua:\n" + global_out)
                                .c_str());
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
        state.counters["off_ms"] = median(f.off_cpu);
    }

    void print_table() const {
        std::printf("\n%-56s %8s %8s %8s %8s %8s %8s %8s %8s %8s %7s %7s %7s\n", "program (medians, ms)", "first",
                    "later", "drawing", "wall", "no jit", "Lua G", "Lua L", "Lua wall", "", "x G", "x L", "1st/l");
        double log_g[2] = {}, log_l[2] = {}, log_first[2] = {};
        int n[2] = {};
        for (const suite_program& p : programs_) {
            auto found = results_.find(p.name);
            if (found == results_.end() || found->second.later_cpu.empty() || found->second.lua_local.empty()) continue;
            const figures& f = found->second;
            if (f.failed) {
                std::printf("%-56s (left out: see its error above)\n", p.kind);
                continue;
            }
            const double first = median(f.first_cpu), later = std::max(median(f.later_cpu), 1e-3);
            const double g = std::max(median(f.lua_global), 1e-3), l = std::max(median(f.lua_local), 1e-3);
            std::printf("%-56s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8s %7.2f %7.2f %7.2f\n", p.kind,
                        first, later, median(f.later_draw), median(f.later_wall), median(f.off_cpu), g, l,
                        median(f.lua_wall), p.kept_apart ? "(apart)" : "", later / g, later / l, first / later);
            const int k = p.kept_apart ? 1 : 0;
            log_g[k] += std::log(later / g);
            log_l[k] += std::log(later / l);
            log_first[k] += std::log(first / later);
            n[k]++;
        }
        const char* names[2] = {"tuned", "kept apart"};
        for (int k = 0; k < 2; k++) {
            if (n[k] == 0) continue;
            std::printf("geometric mean, %s (%d): %.2fx Lua with globals, %.2fx Lua with locals, first run %.2fx "
                        "later\n",
                        names[k], n[k], std::exp(log_g[k] / n[k]), std::exp(log_l[k] / n[k]),
                        std::exp(log_first[k] / n[k]));
        }
        if (n[0] + n[1] > 0) {
            const int all = n[0] + n[1];
            std::printf("geometric mean, all (%d): %.2fx Lua with globals, %.2fx Lua with locals, first run %.2fx "
                        "later\n",
                        all, std::exp((log_g[0] + log_g[1]) / all), std::exp((log_l[0] + log_l[1]) / all),
                        std::exp((log_first[0] + log_first[1]) / all));
        }
        std::fflush(stdout);
    }

    const char* prefix_;
    std::string folder_;
    std::span<const suite_program> programs_;
    int rounds_ = 5;
    std::map<std::string, figures> results_;
};

}  // namespace zt_bench
