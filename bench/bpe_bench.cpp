// The byte-pair tokenizer on text like a script would feed it: training on
// 1 MB with 100 and 500 merges and on 10 MB with 200 and 500 (the pairs
// counted once, then one merging pass per merge that changes the counts it
// touches; the 10 MB runs say how far the peak memory rose), and encoding
// and decoding 10 MB with the tokenizer learned from the
// first megabyte. Throughput is the input bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zt_ai_bpe.h"

namespace {

// Words of Portuguese prose, accents included, picked by a fixed sequence.
std::string prose(size_t bytes) {
    static const char* const WORDS[] = {
        "o",      "a",        "de",       "que",     "não",    "uma",     "coração", "ação",   "programa",
        "bloco",  "variável", "tensor",   "rede",    "neural", "treino",  "modelo",  "dados",  "função",
        "sempre", "quando",   "então",    "também",  "você",   "está",    "número",  "lista",  "texto",
        "imagem", "já",       "até",      "porém",   "muito",  "pouco",   "grande",  "pequeno", "ótimo",
    };
    constexpr size_t WORD_COUNT = sizeof WORDS / sizeof WORDS[0];
    std::string text;
    text.reserve(bytes + 16);
    uint64_t state = 0x2545F4914F6CDD1Dull;
    while (text.size() < bytes) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        text += WORDS[(state >> 33) % WORD_COUNT];
        text += (state >> 20) % 11 == 0 ? ". " : " ";
    }
    text.resize(bytes);
    return text;
}

constexpr size_t MEGABYTE = size_t{1} << 20;

void BM_Train1MB(benchmark::State& state) {
    const std::string text = prose(MEGABYTE);
    for (auto _ : state) benchmark::DoNotOptimize(zt_bpe_train(text, state.range(0)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["vocabulario"] = zt_bpe_vocab_size();
    zt_bpe_clear();
}
BENCHMARK(BM_Train1MB)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

// The peak resident size of the process in bytes (VmHWM).
double peak_bytes() {
    FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) return 0.0;
    char line[256];
    double kib = 0.0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atof(line + 6);
    }
    std::fclose(file);
    return kib * 1024.0;
}

// Training on 10 MB: the time, and how far the process's peak rose during
// training, as a multiple of the text's size (the text itself left out).
void BM_Train10MB(benchmark::State& state) {
    const std::string text = prose(10 * MEGABYTE);
    const double before = peak_bytes();
    for (auto _ : state) benchmark::DoNotOptimize(zt_bpe_train(text, state.range(0)));
    state.counters["peak_over_text"] = (peak_bytes() - before) / static_cast<double>(text.size());
    state.counters["vocabulario"] = zt_bpe_vocab_size();
    zt_bpe_clear();
}
BENCHMARK(BM_Train10MB)->Arg(200)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Encode10MB(benchmark::State& state) {
    const std::string text = prose(10 * MEGABYTE);
    zt_bpe_train(std::string_view(text).substr(0, MEGABYTE), state.range(0));
    std::vector<int32_t> symbols;
    for (auto _ : state) benchmark::DoNotOptimize(zt_bpe_encode(text, symbols));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["bytes_por_simbolo"] =
        static_cast<double>(text.size()) / static_cast<double>(symbols.empty() ? 1 : symbols.size());
    zt_bpe_clear();
}
BENCHMARK(BM_Encode10MB)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_Decode10MB(benchmark::State& state) {
    const std::string text = prose(10 * MEGABYTE);
    zt_bpe_train(std::string_view(text).substr(0, MEGABYTE), 100);
    std::vector<int32_t> symbols;
    zt_bpe_encode(text, symbols);
    std::string decoded;
    for (auto _ : state) benchmark::DoNotOptimize(zt_bpe_decode(symbols, decoded));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    if (decoded != text) state.SkipWithError("decode did not give the text back");
    zt_bpe_clear();
}
BENCHMARK(BM_Decode10MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
