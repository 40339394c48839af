// Extracting a 64 MiB tar.gz: the archive library against GNU `tar xzf` on the
// same archive, alternating in the same run. Each iteration times one
// extraction of each into a fresh folder; the counters give both times and
// their ratio (ours / tar), and the benchmark's own time is ours.
//
// The archive holds 8 folders of 32 files of 256 KiB each: text made of words
// (which gzip shrinks about threefold) with a random stretch in every file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../libraries/zentro-archive/src/zt_archive.h"

namespace {

namespace fs = std::filesystem;

// 8 folders × 32 files × 256 KiB make the 64 MiB of content. The sample path checked after the
// timing loop names the last folder and file by number (7 and 31), so it has to follow any change
// to the first two counts.
constexpr int FOLDERS = 8;
constexpr int FILES_PER_FOLDER = 32;
constexpr size_t FILE_SIZE = 256 * 1024;

// Owns the temporary folder that holds the sources, the archive and both extraction targets. A
// failed mkdtemp or tar is left in error, which the benchmark reads before it uses the paths.
struct bench_archive {
    fs::path root;
    fs::path archive;
    std::string error;

    bench_archive() {
        // mkdtemp writes the chosen name over the trailing XXXXXX, hence a mutable string. root is
        // set only once that succeeded, so after a failure the destructor finds it empty and
        // removes nothing.
        std::string pattern = (fs::temp_directory_path() / "zentro-archive-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            error = "mkdtemp failed";
            return;
        }
        root = pattern;
        // The fixed seed gives the same file contents on every run. It must not be zero, because
        // the shifts and xors below would then yield zero forever.
        uint64_t seed = 0x9E3779B97F4A7C15ull;
        auto next = [&seed] {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            return seed;
        };
        const char* words[] = {"bloco ", "pasta ", "arquivo ", "zentro ", "lista ", "texto ", "valor ", "número ",
                               "se ",    "então ", "repita ", "vezes ",  "\n"};
        std::string content;
        for (int f = 0; f < FOLDERS; f++) {
            const fs::path folder = root / "src" / ("pasta" + std::to_string(f));
            fs::create_directories(folder);
            for (int i = 0; i < FILES_PER_FOLDER; i++) {
                // Words run up to 196608 bytes, the last one possibly a few bytes past that, then
                // single random bytes fill the file to exactly 262144.
                content.clear();
                while (content.size() < FILE_SIZE * 3 / 4) content += words[next() % std::size(words)];
                while (content.size() < FILE_SIZE) content += static_cast<char>(next() & 0xFF);
                content.resize(FILE_SIZE);
                std::ofstream(folder / ("arquivo" + std::to_string(i) + ".dat"), std::ios::binary) << content;
            }
        }
        archive = root / "dados.tar.gz";
        // Packing "." from inside src keeps src out of the entry names, so pasta0 to pasta7 land
        // directly under each extraction folder.
        const std::string make = "tar -czf '" + archive.string() + "' -C '" + (root / "src").string() + "' .";
        if (std::system(make.c_str()) != 0) error = "tar -czf did not run";
    }
    ~bench_archive() {
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ExtractTarGz(benchmark::State& state) {
    // Static, so repeated calls share one archive, which is deleted at program exit.
    static bench_archive data;
    if (!data.error.empty()) return state.SkipWithError(data.error.c_str());
    const fs::path ours = data.root / "ours";
    const fs::path theirs = data.root / "theirs";
    const std::string tar_command = "tar -xzf '" + data.archive.string() + "' -C '" + theirs.string() + "'";
    std::vector<double> ours_s, tar_s;
    for (auto _ : state) {
        std::error_code ignored;
        fs::remove_all(ours, ignored);
        fs::remove_all(theirs, ignored);
        // tar's -C needs an existing folder. This setup stays outside both timed stretches.
        fs::create_directories(theirs);

        auto start = std::chrono::steady_clock::now();
        const bool extracted = zt_archive_extract(data.archive.c_str(), ours.c_str());
        ours_s.push_back(seconds_since(start));
        if (!extracted) return state.SkipWithError(zt_archive_error());

        start = std::chrono::steady_clock::now();
        // tar's time includes starting the shell and the process.
        if (std::system(tar_command.c_str()) != 0) return state.SkipWithError("tar -xzf did not run");
        tar_s.push_back(seconds_since(start));
        state.SetIterationTime(ours_s.back());
    }
    const fs::path sample = fs::path("pasta7") / "arquivo31.dat";
    if (fs::file_size(ours / sample) != FILE_SIZE || fs::file_size(theirs / sample) != FILE_SIZE) {
        return state.SkipWithError("the extracted files differ in size");
    }
    // Sorts its own copy; with 7 samples it returns the one at index 3.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double ours_median = median(ours_s);
    const double tar_median = median(tar_s);
    state.counters["ours_ms"] = ours_median * 1000.0;
    state.counters["tar_ms"] = tar_median * 1000.0;
    state.counters["ratio"] = ours_median / tar_median;
    // Counts uncompressed bytes, 67108864 per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FOLDERS * FILES_PER_FOLDER * FILE_SIZE);
}
BENCHMARK(BM_ExtractTarGz)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

BENCHMARK_MAIN();
