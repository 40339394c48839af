// A script that doubles a text with "junte" until it passes 100 MB, run
// through the real scheduler with the slice budget lifted:
//   set t to "ab"; repeat 26 { set t to (junte t com t) }   (128 MiB at the end)
// Bytes per second are the bytes of every text the joins made. Each row runs
// with the expression compiler on (/1) and off (/0, ZENTRO_NO_JIT=1); the
// counters give the final size and the longest slice in ms (with the budget
// lifted to 1 s, a slice runs many joins).
// DoublingJoinFrames: the same script run as the editor runs it, one slice of
// the usual budget a frame (frames back to back: a parked script's slice
// ends at once). longest_slice_ms is the most a frame lost to the VM (the
// last joins, of 67 and 134 MB, copy on a worker while the script waits
// parked, so no slice copies them); the time is the wall time to the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bench_editor.h"
#include "zt_block.h"
#include "zt_control.h"
#include "zt_editor_internal.h"
#include "zt_events.h"
#include "zt_operators.h"
#include "zt_scope.h"
#include "zt_variables.h"
#include "zt_vm.h"

namespace {

constexpr int kDoublings = 26;
constexpr size_t kFirstBytes = 2;

class bench_editor : public zt_bench::bench_editor {
  public:
    bench_editor()
        : zt_bench::bench_editor(
              {zt_events_descriptor(), zt_control_descriptor(), zt_operators_descriptor(), zt_variables_descriptor()},
              1000) {}

    // when the flag is clicked: set t to "ab"; repeat 26 { set t to (junte t com t) }
    bool script() {
        if (!ready()) return false;
        int hat = make("Events.WhenRun");
        int first = make("Variables.Set", "t", "ab");
        int repeat = make("Control.Repeat", std::to_string(kDoublings).c_str());
        int set = make("Variables.Set", "t", "");
        int join = make("Text.Concat", "", "");
        int left = make("Variables.Get", "t");
        int right = make("Variables.Get", "t");
        if (hat < 0 || first < 0 || repeat < 0 || set < 0 || join < 0 || left < 0 || right < 0) return false;
        zt_eblock_stack_add(&store(), hat);
        link(hat, ZT_SLOT_NEXT, first);
        link(first, ZT_SLOT_NEXT, repeat);
        link(repeat, ZT_SLOT_MOUTH, set);
        link(set, ZT_SLOT_INPUT + 1, join);
        link(join, ZT_SLOT_INPUT + 0, left);
        link(join, ZT_SLOT_INPUT + 1, right);
        return true;
    }

    // Runs the script to its end; the longest slice (the first one runs
    // inside the green flag) in ms.
    double timed_run() {
        using clock = std::chrono::steady_clock;
        double longest = 0.0;
        for (bool first = true; first || editor()->vm_running; first = false) {
            const auto start = clock::now();
            if (first) {
                zt_vm_green_flag(editor());
            } else {
                zt_vm_schedule(editor());
            }
            longest = std::max(longest, std::chrono::duration<double, std::milli>(clock::now() - start).count());
        }
        return longest;
    }
};

// Runs the doubling script once an iteration, with the compiler on or off
// (state.range(0)), at the lifted slice budget the editor is made with or at
// the usual one; the longest step in ms, or a negative number once the run
// was skipped with its error.
double doubling_runs(benchmark::State& state, bool usual_budget) {
    if (state.range(0) != 0) {
        unsetenv("ZENTRO_NO_JIT");
    } else {
        setenv("ZENTRO_NO_JIT", "1", 1);
    }
    bench_editor editor;
    if (usual_budget) {
        unsetenv("ZENTRO_VM_MS");
        zt_vm_reread_budget();
    }
    if (!editor.script()) {
        state.SkipWithError("the standard block types are missing");
        return -1.0;
    }
    double longest = 0.0;
    for (auto _ : state) longest = std::max(longest, editor.timed_run());
    unsetenv("ZENTRO_NO_JIT");
    const zt_value* value = zt_scope_lookup("t");
    const size_t got = value != nullptr && value->tag == ZT_TAG_TEXT ? zt_value_text_length(value) : 0;
    if (got != kFirstBytes << kDoublings) {
        state.SkipWithError(("wrong length " + std::to_string(got) + "; console: " + editor.console()).c_str());
        return -1.0;
    }
    return longest;
}

void BM_DoublingJoin(benchmark::State& state) {
    const double longest = doubling_runs(state, false);
    if (longest < 0.0) return;
    // Every join made a text twice the size of the one before.
    const size_t expected = kFirstBytes << kDoublings;
    const auto made = static_cast<int64_t>(2 * expected - 2 * kFirstBytes);
    state.SetBytesProcessed(state.iterations() * made);
    state.counters["final_MB"] = static_cast<double>(expected) / 1e6;
    state.counters["longest_step_ms"] = longest;
}
BENCHMARK(BM_DoublingJoin)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same at the editor's usual slice budget: the longest slice is what a
// frame waits for.
void BM_DoublingJoinFrames(benchmark::State& state) {
    const double longest = doubling_runs(state, true);
    if (longest < 0.0) return;
    state.counters["final_MB"] = static_cast<double>(kFirstBytes << kDoublings) / 1e6;
    state.counters["longest_slice_ms"] = longest;
}
BENCHMARK(BM_DoublingJoinFrames)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
