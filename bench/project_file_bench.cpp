// Opening project files: a small file that names a few blocks at the highest
// indices of eight tabs, against the same blocks at low indices. Both read the
// file and load every tab into an editor store; the resident memory held once
// loaded (the most over the runs) and the process's peak are reported beside
// the time.
//
// Saving and opening eight full tabs: a document of eight tabs of N blocks
// (stacks of 64 blocks with two input texts each) is built and saved in a
// child process, whose time and peak memory are reported (save_s,
// save_peak_MiB), then the file is read (read_s) and its tabs loaded into
// editor stores in this process (the time measured is both, open_peak_MiB the
// process's peak). N = 65,536 is the largest project the editor holds.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// Eight tabs of `blocks` blocks each, in stacks of 64.
zt_project* full_document(int blocks) {
    zt_project* project = zt_project_new();
    if (project == nullptr) return nullptr;
    constexpr int STACK = 64;
    for (int t = 0; t < TABS; t++) {
        char name[32];
        std::snprintf(name, sizeof name, "Aba cheia %d", t + 1);
        int index = zt_project_add_tab(project, name, false);
        zt_project_tab* tab = zt_project_tab_at(project, index);
        for (int i = 0; i < blocks; i++) {
            int b = zt_project_tab_new_block(tab);
            if (b < 0) return project;
            zt_project_block* block = &tab->blocks[b];
            std::snprintf(block->type, sizeof block->type, "%s", i % STACK == 0 ? "Events.WhenFlag" : "Looks.Say");
            block->x = static_cast<float>(40 + (i / STACK) % 16 * 300);
            block->y = static_cast<float>(40 + i / STACK / 16 * 1800 + i % STACK * 28);
            char greeting[ZT_EBLOCK_TEXT_SIZE];
            std::snprintf(greeting, sizeof greeting, "Olá, mundo número %d!", i);
            zt_project_tab_set_text(tab, b, 0, greeting);
            zt_project_tab_set_text(tab, b, 1, std::to_string(i % 100).c_str());
            if (i % STACK == 0) {
                zt_project_tab_raise_top(tab, b);
            } else {
                zt_project_tab_link(tab, b - 1, ZT_PROJECT_LINK_NEXT, b);
            }
        }
    }
    return project;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds and saves the document in a child process; its time through a pipe,
// its peak memory from its usage. False when it failed.
bool save_in_child(const std::string& path, int blocks, double* seconds, double* peak_mib) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(fds[0]);
        zt_project* project = full_document(blocks);
        const auto start = std::chrono::steady_clock::now();
        char error[160] = "";
        bool ok = project != nullptr &&
                  zt_project_save_file(project, path.c_str(), ZT_PROJECT_FORMAT_JSON, true, error, sizeof error);
        double took = seconds_since(start);
        if (!ok) std::fprintf(stderr, "save: %s\n", error);
        ssize_t written = write(fds[1], &took, sizeof took);
        _exit(ok && written == static_cast<ssize_t>(sizeof took) ? 0 : 1);
    }
    close(fds[1]);
    ssize_t got = read(fds[0], seconds, sizeof *seconds);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return false;
    *peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return got == static_cast<ssize_t>(sizeof *seconds) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The full case writes a 448 MiB file and peaks at about 2.5 GiB: it runs only
// when ZENTRO_BENCH_FULL is set, so the suite's smoke run stays short.
void BM_SaveAndOpenEightTabs(benchmark::State& state) {
    const int blocks = static_cast<int>(state.range(0));
    if (blocks > 4096 && std::getenv("ZENTRO_BENCH_FULL") == nullptr) {
        state.SkipWithError("eight full tabs only with ZENTRO_BENCH_FULL=1");
        for (auto _ : state) {
        }
        return;
    }
    const std::string path = "/tmp/zt-project-full-" + std::to_string(getpid()) + ".json";
    double save_seconds = 0;
    double save_peak = 0;
    if (!save_in_child(path, blocks, &save_seconds, &save_peak)) {
        state.SkipWithError("the save failed");
        return;
    }
    struct stat info {};
    stat(path.c_str(), &info);
    std::vector<zt_block_store> stores(TABS);
    int loaded = 0;
    double read_seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        char error[200] = "";
        zt_project* project = zt_project_read_file(path.c_str(), error, sizeof error);
        if (project == nullptr) {
            state.SkipWithError(error);
            break;
        }
        read_seconds = seconds_since(start);
        loaded = 0;
        for (int t = 0; t < project->tab_count; t++) {
            zt_eblock_load_document_tab(nullptr, &project->tabs[t], &stores[t]);
            loaded += stores[t].used_count;
        }
        zt_project_free(project);
        state.SetIterationTime(seconds_since(start));
        for (zt_block_store& store : stores) zt_eblock_store_clear(&store);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["blocks"] = loaded;
    state.counters["file_MiB"] = static_cast<double>(info.st_size) / (1 << 20);
    state.counters["save_s"] = save_seconds;
    state.counters["read_s"] = read_seconds;
    state.counters["save_peak_MiB"] = save_peak;
    state.counters["open_peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveAndOpenEightTabs)
    ->Arg(4096)
    ->Arg(ZT_PROJECT_MAX_BLOCK_INDEX + 1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
