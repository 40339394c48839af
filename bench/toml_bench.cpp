// The TOML reader: a typical library manifest, and a 1 MiB document of small
// arrays (the largest text the reader takes).
#include <benchmark/benchmark.h>

#include <string>

#include "zt_toml.h"

namespace {

constexpr const char* MANIFEST =
    "[library]\n"
    "name = \"zentro-x\"\n"
    "version = \"1.2.0\"\n"
    "category = \"Mídia\"\n"
    "description = \"Lê e escreve imagens\"\n"
    "color = [76, 151, 255, 255]\n"
    "dark = [51, 115, 204, 255]\n"
    "private = false\n"
    "\n"
    "[build]\n"
    "shared = \"build/libzentro-x.so\"\n"
    "static = \"build/libzentro-x.a\"\n"
    "depends = \"zentro-image\"\n";

void BM_ParseManifest(benchmark::State& state) {
    for (auto _ : state) {
        zt_toml_document* d = zt_toml_parse(MANIFEST, nullptr);
        benchmark::DoNotOptimize(d);
        // The free sits inside the timed loop, so the figure covers making and releasing the
        // document, and memory does not grow with the iterations.
        zt_toml_free(d);
    }
    // Taken after the loop, so the temporary string adds nothing to the measured time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(std::string(MANIFEST).size()));
}
BENCHMARK(BM_ParseManifest);

void BM_ParseOneMebibyte(benchmark::State& state) {
    std::string text;
    // A line is 30 bytes plus the digits of i, so 35 for k12345; the 64 spare bytes keep the last
    // one added from taking the text past the limit. Numbering the keys keeps them distinct, as
    // TOML forbids a key defined twice in a table.
    for (int i = 0; text.size() + 64 < ZT_TOML_MAX_BYTES; i++) {
        text += "k" + std::to_string(i) + " = [1, 2.5, \"tres\", {a = 4}]\n";
    }
    for (auto _ : state) {
        zt_toml_document* d = zt_toml_parse(text.c_str(), nullptr);
        if (d == nullptr) state.SkipWithError("refused");
        zt_toml_free(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseOneMebibyte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
