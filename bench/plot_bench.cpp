// Plot rendering: a default 480 x 320 figure with an empty series list, a long
// noisy line (a training loss), a scatter of many points and a named bar chart,
// each drawn whole into a new image.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zt_image.h"
#include "zt_plot.h"
#include "zt_plot_render.h"

namespace {

// A figure over series data the benchmark owns.
struct bench_figure {
    bench_figure() {
        record.width = ZT_PLOT_DEFAULT_WIDTH;
        record.height = ZT_PLOT_DEFAULT_HEIGHT;
        std::snprintf(record.title, sizeof record.title, "Perda");
        std::snprintf(record.x_label, sizeof record.x_label, "passo");
        record.grid = record.legend = 1;
    }
    // Samples y at 0 to count - 1 while x runs from 1 to count, so with count 3 the last point is
    // (3, y(2)). The samples stay in this object's vectors and the record only points at them.
    void add(int kind, int count, float (*y)(int)) {
        x.emplace_back();
        values.emplace_back();
        for (int i = 0; i < count; i++) {
            x.back().push_back(static_cast<float>(i + 1));
            values.back().push_back(y(i));
        }
        zt_plot_series s{};
        s.kind = kind;
        s.count = count;
        s.colour = 0x1f77b4;
        std::snprintf(s.label, sizeof s.label, "série %zu", series.size() + 1);
        series.push_back(s);
        // Appending can move the series array, so the pointers of every series and of the record
        // are set anew after each add. A plain copy of this struct would still point into the
        // original's vectors.
        for (size_t i = 0; i < series.size(); i++) {
            series[i].x = x[i].data();
            series[i].y = values[i].data();
        }
        record.series = series.data();
        record.series_count = static_cast<int32_t>(series.size());
    }
    // Zeroed, so a figure without any add keeps a null series pointer and a count of 0.
    zt_plot_figure_record record{};
    std::vector<std::vector<float>> x, values;
    std::vector<zt_plot_series> series;
};

// A decay from 2.0 at i = 0 to about 0.74 at i = 2000, plus a ripple of at most 0.3 either way. It
// depends on i alone, so each run draws the same points.
float noisy_loss(int i) { return 2.0f * std::exp(-i / 2000.0f) + 0.3f * std::sin(i * 12.9898f) * std::sin(i * 78.233f); }

void render(benchmark::State& state, const bench_figure& figure) {
    for (auto _ : state) {
        zt_image* image = zt_plot_render_figure(&figure.record);
        benchmark::DoNotOptimize(image);
        // Released inside the loop, so the measured time includes freeing the image and memory
        // does not grow with the iterations.
        zt_image_release(image);
    }
}

void BM_PlotEmpty(benchmark::State& state) {
    bench_figure figure;
    render(state, figure);
}
BENCHMARK(BM_PlotEmpty)->Unit(benchmark::kMillisecond);

void BM_PlotNoisyLine(benchmark::State& state) {
    bench_figure figure;
    figure.add(ZT_PLOT_LINE, static_cast<int>(state.range(0)), noisy_loss);
    render(state, figure);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlotNoisyLine)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PlotScatter(benchmark::State& state) {
    bench_figure figure;
    figure.add(ZT_PLOT_SCATTER, static_cast<int>(state.range(0)), noisy_loss);
    render(state, figure);
}
BENCHMARK(BM_PlotScatter)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PlotBars(benchmark::State& state) {
    bench_figure figure;
    // Heights cycle from 1 to 7: bar 0 is 1, bar 6 is 7 and bar 7 is 1 again.
    figure.add(ZT_PLOT_BARS, 20, [](int i) { return static_cast<float>(i % 7 + 1); });
    std::vector<std::string> names;
    std::vector<char*> pointers;
    for (int i = 0; i < 20; i++) names.push_back("barra " + std::to_string(i + 1));
    // Pointers are taken only once names is full, since its growth can move the strings and leave
    // earlier pointers dangling.
    for (std::string& name : names) pointers.push_back(name.data());
    figure.series[0].bar_names = pointers.data();
    render(state, figure);
    // names and pointers are destroyed before figure, so the borrowed pointer is dropped first.
    figure.series[0].bar_names = nullptr;
}
BENCHMARK(BM_PlotBars)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
