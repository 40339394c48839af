// The opentype library on DejaVu Sans: measuring a sentence, outlining one
// letter and rendering a sentence into an image, at a few pixel sizes.
#include <benchmark/benchmark.h>

#include "zt_image.h"
#include "zt_json.h"
#include "zt_opentype.h"

namespace {

const char* const FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const SENTENCE = "Olá, mundo! A raposa marrom pula sobre o cão preguiçoso.";

// One handle for the whole program (the table has 32 slots).
int font() {
    static const int handle = zt_opentype_load(FONT);
    return handle;
}

void BM_OpenTypeAdvance(benchmark::State& state) {
    if (font() == 0) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    const int size = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(zt_opentype_advance(font(), SENTENCE, size));
}
BENCHMARK(BM_OpenTypeAdvance)->Arg(16)->Arg(64);

void BM_OpenTypeOutline(benchmark::State& state) {
    if (font() == 0) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    for (auto _ : state) {
        zt_json_node* outline = zt_opentype_outline(font(), "g", 64);
        benchmark::DoNotOptimize(outline);
        zt_json_release(outline);
    }
}
BENCHMARK(BM_OpenTypeOutline);

void BM_OpenTypeRender(benchmark::State& state) {
    if (font() == 0) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    const int size = static_cast<int>(state.range(0));
    for (auto _ : state) {
        zt_image* image = zt_opentype_render(font(), SENTENCE, size, 20, 20, 20);
        benchmark::DoNotOptimize(image);
        zt_image_release(image);
    }
}
BENCHMARK(BM_OpenTypeRender)->Arg(16)->Arg(64)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
