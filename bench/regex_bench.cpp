// The regex library at its text limit: the slowest patterns found for the
// platform's matcher (each grows with the square of the text), to show that
// one evaluation stays far inside the editor's 3 s watchdog, and the repeated
// search (count, replace, split) over a text full of matches.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "zt_regex.h"

namespace {

const char* const SLOW_PATTERNS[] = {
    "(a|aa)*c",                 // alternation under a star, never matched
    "(.*)(.*)(.*)(.*)(.*)z",    // stacked groups, never matched
    "(ab){1,249}c",             // counted repetitions at the expansion limit
    "((a|aa)|(a|aa))*c",
    "(a|b){1,249}c",
    "(.a){1,249}z",
};

// Count of pattern range(0) over range(1) bytes of "a".
void BM_SlowPattern(benchmark::State& state) {
    const char* pattern = SLOW_PATTERNS[state.range(0)];
    const std::string text(static_cast<size_t>(state.range(1)), 'a');
    state.SetLabel(pattern);
    for (auto _ : state) benchmark::DoNotOptimize(zt_regex_count(text.c_str(), pattern));
}
BENCHMARK(BM_SlowPattern)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {4096, static_cast<int64_t>(ZT_REGEX_MAX_TEXT)}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Words and commas up to the text limit: thousands of matches per call.
std::string words() {
    std::string text;
    for (int i = 0; text.size() + 16 < ZT_REGEX_MAX_TEXT; i++) text += "palavra" + std::to_string(i) + ", ";
    return text;
}

void BM_Count(benchmark::State& state) {
    const std::string text = words();
    for (auto _ : state) benchmark::DoNotOptimize(zt_regex_count(text.c_str(), "[a-z]+([0-9]+)"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Count)->Unit(benchmark::kMicrosecond);

void BM_Replace(benchmark::State& state) {
    const std::string text = words();
    for (auto _ : state) {
        char* out = zt_regex_replace(text.c_str(), "([a-z]+)([0-9]+)", "$2-$1");
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Replace)->Unit(benchmark::kMicrosecond);

void BM_Split(benchmark::State& state) {
    const std::string text = words();
    for (auto _ : state) {
        int count = 0;
        char** pieces = zt_regex_split(text.c_str(), ", *", &count);
        benchmark::DoNotOptimize(pieces);
        zt_regex_free_list(pieces);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Split)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
