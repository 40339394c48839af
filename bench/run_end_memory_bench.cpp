// What a finished run still holds: a script makes 80 MiB of text, encodes
// it in base64, counts both and empties both variables. The resident size of
// the process is read before the run, once the run has ended on its own, and
// after a second run and a stop ("Parar"). The peak of each run is its own:
// the process's peak (VmHWM) is set back to the resident size before each
// run, so the second run's peak shows whether it starts on memory the first
// still held. Run as the window runs it (the editor's frames, paced to
// 16.6 ms).
//
//   ./build-bench/bench/run_end_memory_bench
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

#include "lua_suite.h"
#include "zt_base64.h"
#include "zt_vm.h"

namespace {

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

// The resident size once the program has given back what it lets go (off the
// frame thread, by the freeing worker): read every 50 ms until it stops
// falling, for 2 s at most.
double settled_rss_mib() {
    double last = status_mib("VmRSS:");
    for (int i = 0; i < 40; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double now = status_mib("VmRSS:");
        if (now >= last) return now;
        last = now;
    }
    return last;
}

// Sets the process's peak resident size back to its resident size now.
void reset_peak() {
    if (FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", file);
        std::fclose(file);
    }
}

void BM_RunEndMemory(benchmark::State& state) {
    unsetenv("ZENTRO_VM_MS");
    zt_vm_reread_budget();
    setenv("ZENTRO_MCP_PORT", "0", 1);
    for (auto _ : state) {
        auto editor = std::make_unique<zt_bench::window_editor>(
            std::initializer_list<const zt_library_descriptor*>{zt_base64_descriptor()});
        std::string problems;
        if (!editor->ready() || !editor->load(SCRIPT, problems)) {
            state.SkipWithError(("the script does not import: " + problems).c_str());
            return;
        }
        const double before = status_mib("VmRSS:");
        double wall = 0.0, draw = 0.0;
        reset_peak();
        editor->run(&wall, &draw);
        const double ended = settled_rss_mib();
        state.counters["first_peak_mib"] = status_mib("VmHWM:");
        reset_peak();
        editor->run(&wall, &draw);
        state.counters["second_peak_mib"] = status_mib("VmHWM:");
        state.counters["held_after_second_mib"] = settled_rss_mib() - before;
        editor->stop();
        const double stopped = settled_rss_mib();
        state.counters["before_mib"] = before;
        state.counters["held_after_end_mib"] = ended - before;
        state.counters["held_after_stop_mib"] = stopped - before;
        if (editor->console().find("n = ") == std::string::npos) state.SkipWithError(editor->console().c_str());
    }
}
BENCHMARK(BM_RunEndMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
