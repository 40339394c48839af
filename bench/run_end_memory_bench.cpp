// What a finished run still holds: a script makes 80 MiB of text, encodes
// it in base64, counts both and empties both variables. The resident size of
// the process is read before the run, once the run has ended on its own, and
// after a second run and a stop ("Parar"); the peaks after each run show
// whether the second peaks higher than the first. Run as the window runs it
// (the editor's frames, paced to 16.6 ms).
//
//   ./build-bench/bench/run_end_memory_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "zt_appearance.h"
#include "zt_base64.h"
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

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The resident size of the process in MiB (VmRSS), and its peak (VmHWM).
double status_mib(const char* key) {
    FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) return -1.0;
    char line[256];
    double kib = -1.0;
    const size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, key, length) == 0) kib = std::atof(line + length);
    }
    std::fclose(file);
    return kib / 1024.0;
}

// A headless editor as the window holds it: the libraries the scripts use,
// a window of 1280 x 800, the script on screen in the current tab.
class memory_editor {
public:
    memory_editor() {
        zt_runtime_create(&context_, nullptr);
        zt_library_register(context_, zt_gfx_descriptor());
        zt_library_register(context_, zt_editor_descriptor());
        for (const zt_library_descriptor* descriptor :
             {zt_events_descriptor(), zt_control_descriptor(), zt_errors_descriptor(), zt_operators_descriptor(),
              zt_number_descriptor(), zt_string_descriptor(), zt_variables_descriptor(), zt_vector_descriptor(),
              zt_appearance_descriptor(), zt_base64_descriptor()}) {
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
    ~memory_editor() {
        if (input_ != nullptr) zt_block_destroy(input_, context_);
        if (scene_ != nullptr) zt_block_destroy(scene_, context_);
        zt_runtime_destroy(&context_);
        zt_scope_clear_global();
        zt_vector_deinit(nullptr, nullptr);
    }
    memory_editor(const memory_editor&) = delete;
    memory_editor& operator=(const memory_editor&) = delete;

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
    void stop() { zt_vm_stop_run(editor_); }

private:
    zt_runtime_context* context_ = nullptr;
    zt_block* scene_ = nullptr;
    zt_block* input_ = nullptr;
    zt_editor* editor_ = nullptr;
};

constexpr const char* SCRIPT = R"(quando a bandeira for clicado
mude [a] para [abcdefghij]
repita (23) vezes
    mude [a] para (junte (a) com (a))
fim
mude [b] para (codifique em base64 (a))
mude [n] para ((tamanho de (a)) + (tamanho de (b)))
mude [a] para []
mude [b] para []
escreva [n] (n)
)";

void BM_RunEndMemory(benchmark::State& state) {
    unsetenv("ZENTRO_VM_MS");
    zt_vm_reread_budget();
    setenv("ZENTRO_MCP_PORT", "0", 1);
    for (auto _ : state) {
        auto editor = std::make_unique<memory_editor>();
        std::string problems;
        if (!editor->ready() || !editor->load(SCRIPT, problems)) {
            state.SkipWithError(("the script does not import: " + problems).c_str());
            return;
        }
        const double before = status_mib("VmRSS:");
        double wall = 0.0, draw = 0.0;
        editor->run(&wall, &draw);
        const double ended = status_mib("VmRSS:");
        state.counters["first_peak_mib"] = status_mib("VmHWM:");
        editor->run(&wall, &draw);
        state.counters["second_peak_mib"] = status_mib("VmHWM:");
        editor->stop();
        const double stopped = status_mib("VmRSS:");
        state.counters["before_mib"] = before;
        state.counters["held_after_end_mib"] = ended - before;
        state.counters["held_after_stop_mib"] = stopped - before;
        if (editor->console().find("n = ") == std::string::npos) state.SkipWithError(editor->console().c_str());
    }
}
BENCHMARK(BM_RunEndMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
