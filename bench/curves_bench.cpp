// The curves samplers at their largest step count: the time to build a list
// of 100,001 points, which a script may ask for on every frame.
#include <benchmark/benchmark.h>

#include "zt_curves.h"
#include "zt_json.h"

namespace {

void BM_Circle(benchmark::State& state) {
    const int steps = static_cast<int>(state.range(0));
    for (auto _ : state) {
        zt_json_node* list = zt_curves_circle(0, 0, 100, steps);
        benchmark::DoNotOptimize(list);
        zt_json_release(list);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (steps + 1));
}
BENCHMARK(BM_Circle)->Arg(64)->Arg(ZT_CURVES_MAX_STEPS)->Unit(benchmark::kMicrosecond);

void BM_Bezier(benchmark::State& state) {
    for (auto _ : state) {
        zt_json_node* list = zt_curves_bezier(0, 0, 30, 100, 70, 100, 100, 0, ZT_CURVES_MAX_STEPS);
        benchmark::DoNotOptimize(list);
        zt_json_release(list);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (ZT_CURVES_MAX_STEPS + 1));
}
BENCHMARK(BM_Bezier)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
