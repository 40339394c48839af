// The regex library on texts of 1 MiB against GNU `grep -E` (and `sed -E` for
// a replacement) on the same work, alternating in the same run: every match of
// a pattern found in turn (our count, grep -Eo), and a global replacement with
// group references. Each iteration times one run of each; the counters give
// both times and their ratio (ours / grep), and the benchmark's own time is
// ours. The outside programs' times include starting the process and reading
// the file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zt_regex.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t TEXT_SIZE = size_t{1} << 20;

struct work {
    const char* name;
    const char* unit;     // repeated up to 1 MiB
    const char* pattern;  // extended syntax, read alike by both
    const char* ours_with;   // replacement template; NULL: count the matches
    const char* sed_with;
};

const work WORKS[] = {
    {"words", "palavra12, ", "[a-z]+[0-9]+", nullptr, nullptr},
    {"stars in a starred group", "aab c", "(a*b*)*", nullptr, nullptr},
    {"an optional in a plus", "ab", "(x?)+", nullptr, nullptr},
    {"a long optional count", "a", "a{0,600}", nullptr, nullptr},
    {"an empty alternative", "abac", "(a|b|)*c", nullptr, nullptr},
    {"an alternation never ending", "a", "(a|aa)*c", nullptr, nullptr},
    {"stacked groups never ending", "a", "(.*)(.*)(.*)(.*)(.*)z", nullptr, nullptr},
    {"replace with groups", "palavra12, ", "([a-z]+)([0-9]+)", "$2-$1", "\\2-\\1"},
};

struct folder {
    fs::path root;
    folder() {
        std::string pattern = (fs::temp_directory_path() / "zentro-regex-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) root = pattern;
    }
    ~folder() {
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_AgainstGrep(benchmark::State& state) {
    static folder files;
    if (files.root.empty()) return state.SkipWithError("mkdtemp failed");
    const work& w = WORKS[state.range(0)];
    state.SetLabel(w.name);
    std::string text;
    while (text.size() < TEXT_SIZE) text += w.unit;
    const fs::path input = files.root / "texto.txt";
    const fs::path pattern = files.root / "padrao.txt";
    const fs::path script = files.root / "troca.sed";
    std::ofstream(input, std::ios::binary) << text;
    std::ofstream(pattern, std::ios::binary) << w.pattern << "\n";
    std::ofstream(script, std::ios::binary) << "s/" << w.pattern << "/" << (w.sed_with ? w.sed_with : "") << "/g\n";
    const std::string command =
        w.ours_with == nullptr
            ? "LC_ALL=C.UTF-8 grep -Eo -f '" + pattern.string() + "' '" + input.string() + "' >/dev/null"
            : "LC_ALL=C.UTF-8 sed -E -f '" + script.string() + "' '" + input.string() + "' >/dev/null";
    std::vector<double> ours_s, grep_s;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (w.ours_with == nullptr) {
            const int count = zt_regex_count(text.c_str(), w.pattern);
            benchmark::DoNotOptimize(count);
            if (count < 0) return state.SkipWithError(zt_regex_last_error());
        } else {
            char* out = zt_regex_replace(text.c_str(), w.pattern, w.ours_with);
            benchmark::DoNotOptimize(out);
            if (out == nullptr) return state.SkipWithError(zt_regex_last_error());
            std::free(out);
        }
        ours_s.push_back(seconds_since(start));

        start = std::chrono::steady_clock::now();
        // grep answers 1 when it found no non-empty match.
        const int status = std::system(command.c_str());
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
            return state.SkipWithError("grep -E or sed -E did not run");
        }
        grep_s.push_back(seconds_since(start));
        state.SetIterationTime(ours_s.back());
    }
    const double ours_median = median(ours_s);
    const double grep_median = median(grep_s);
    state.counters["ours_ms"] = ours_median * 1000.0;
    state.counters["grep_ms"] = grep_median * 1000.0;
    state.counters["ratio"] = ours_median / grep_median;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_AgainstGrep)
    ->DenseRange(0, static_cast<int64_t>(std::size(WORKS)) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
