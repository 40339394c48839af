// The image document's heavy operations: the flood fill of a whole layer,
// canvas growth of several layers, a long brush stroke, flattening for a save
// and pasting a stretched selection.
#include <benchmark/benchmark.h>

#include "zt_image.h"
#include "zt_imgedit_doc.h"
#include "zt_imgedit_select.h"
#include "zt_imgedit_tools.h"

namespace {

// A document of side x side with `layers` layers (the upper ones transparent).
struct bench_document {
    bench_document(int side, int layers) {
        zt_imgedit_document_defaults(&doc);
        zt_imgedit_reset_document(&doc, side, side);
        for (int i = 1; i < layers; i++) {
            doc.layers[i] = zt_imgedit_layer{zt_image_new(side, side, 4), nullptr, 0, "", 0, 1};
            doc.layer_count = i + 1;
        }
    }
    ~bench_document() { zt_imgedit_free_document(&doc); }
    zt_imgedit_document doc;
};

void BM_FloodFillWholeLayer(benchmark::State& state) {
    int side = static_cast<int>(state.range(0));
    bench_document d(side, 1);
    int k = 0;
    for (auto _ : state) {
        // Alternate colours so every fill covers the whole layer.
        d.doc.color_r = (k++ % 2) * 200;
        zt_imgedit_flood_fill(&d.doc, side / 2, side / 2);
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_FloodFillWholeLayer)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_GrowFourLayers(benchmark::State& state) {
    int side = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        bench_document d(side, 4);
        state.ResumeTiming();
        int x = side, y = 0;
        zt_imgedit_grow_canvas(&d.doc, &x, &y);
        benchmark::DoNotOptimize(d.doc.width);
    }
}
BENCHMARK(BM_GrowFourLayers)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_BrushStroke(benchmark::State& state) {
    bench_document d(1024, 1);
    for (auto _ : state) zt_imgedit_stamp_line(&d.doc, 10, 10, 1000, 700, 1, 2, 3, 255);
}
BENCHMARK(BM_BrushStroke)->Unit(benchmark::kMicrosecond);

void BM_FlattenThreeLayers(benchmark::State& state) {
    bench_document d(2048, 3);
    for (int x = 0; x < 2048; x++) zt_image_set_pixel(d.doc.layers[2].image, x, x, 255, 0, 0, 128);
    for (auto _ : state) {
        zt_image* flat = zt_imgedit_flatten(&d.doc);
        zt_image_release(flat);
    }
}
BENCHMARK(BM_FlattenThreeLayers)->Unit(benchmark::kMillisecond);

void BM_PasteStretchedFarPastTheDocument(benchmark::State& state) {
    bench_document d(512, 1);
    for (auto _ : state) {
        d.doc.selection = zt_imgedit_selection{1, nullptr, 0, 0, 0, 0, 0, 0, 64, 64, 0, 0, 0, 0};
        zt_imgedit_lift_selection(&d.doc);
        d.doc.selection.w = 1000000;
        d.doc.selection.h = 1000000;
        zt_imgedit_commit_selection(&d.doc);
    }
}
BENCHMARK(BM_PasteStretchedFarPastTheDocument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
