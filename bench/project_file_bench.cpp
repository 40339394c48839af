// Opening project files: a small file that names a few blocks at the highest
// indices of eight tabs, against the same blocks at low indices. Both read the
// file and load every tab into an editor store; the resident memory held once
// loaded (the most over the runs) and the process's peak are reported beside
// the time.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "zt_eblock.h"
#include "zt_project.h"

namespace {

constexpr int TABS = 8;

// A project file of eight tabs, each a chain of three blocks at `base`,
// `base` - 1000 and `base` - 2000 (or 0, 1, 2 for base 0).
std::string write_project(int base) {
    auto index = [&](int k) { return base == 0 ? k : base - 1000 * k; };
    std::string text = "{\"format\":\"zentro-project\",\"version\":2,\"tabs\":[";
    for (int t = 0; t < TABS; t++) {
        char tab[768];
        std::snprintf(tab, sizeof tab,
                      "%s{\"name\":\"aba %d\",\"top\":[%d],\"blocks\":["
                      "{\"i\":%d,\"type\":\"Events.WhenFlag\",\"next\":%d},"
                      "{\"i\":%d,\"type\":\"Looks.Say\",\"parent\":%d,\"prel\":0,\"next\":%d,\"in_text\":[\"oi\"]},"
                      "{\"i\":%d,\"type\":\"Looks.Say\",\"parent\":%d,\"prel\":0,\"in_text\":[\"tchau\"]}]}",
                      t > 0 ? "," : "", t, index(0), index(0), index(1), index(1), index(0), index(2), index(2),
                      index(1));
        text += tab;
    }
    text += "]}";
    std::string path = "/tmp/zt-project-bench-" + std::to_string(getpid()) + "-" + std::to_string(base) + ".json";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    return path;
}

long resident_kib() {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_OpenProject(benchmark::State& state) {
    const int base = static_cast<int>(state.range(0));
    const std::string path = write_project(base);
    std::vector<zt_block_store> stores(TABS);
    long held = 0;
    int slots = 0;
    for (auto _ : state) {
        long before = resident_kib();
        char error[160] = "";
        zt_project* project = zt_project_read_file(path.c_str(), error, sizeof error);
        if (project == nullptr) {
            state.SkipWithError(error);
            break;
        }
        slots = 0;
        for (int t = 0; t < TABS; t++) {
            zt_eblock_load_document_tab(nullptr, &project->tabs[t], &stores[t]);
            slots += stores[t].slot_count;
        }
        held = std::max(held, resident_kib() - before);
        zt_project_free(project);
        for (zt_block_store& store : stores) zt_eblock_store_clear(&store);
    }
    state.counters["slots"] = slots;
    state.counters["held_KiB"] = static_cast<double>(held);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_RSS_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::remove(path.c_str());
}
BENCHMARK(BM_OpenProject)->Arg(0)->Arg(ZT_PROJECT_MAX_BLOCK_INDEX)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
