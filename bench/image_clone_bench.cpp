// Clones of a 4096 x 4096 RGBA image (64 MiB of pixels): the time of a clone
// and what it adds to the heap and to the resident memory before its first
// write, then the same for that first write (one pixel set), which gives the
// clone pixels of its own. Counters: heap_bytes (glibc's mallinfo2, mapped
// blocks included) and rss_bytes (/proc/self/statm) added by the clone, and
// write_heap_bytes / write_rss_bytes added by its first write.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "zt_image.h"

namespace {

constexpr int SIDE = 4096;

double heap_bytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

double rss_bytes() {
    long pages = 0;
    long resident = 0;
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) return 0.0;
    const bool read = std::fscanf(file, "%ld %ld", &pages, &resident) == 2;
    std::fclose(file);
    return read ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0.0;
}

void BM_ImageClone_BeforeAndAfterItsFirstWrite(benchmark::State& state) {
    zt_image* source = zt_image_new(SIDE, SIDE, 4);
    if (source == nullptr) return state.SkipWithError("no memory for the source");
    std::memset(zt_image_pixels(source), 7, static_cast<size_t>(SIDE) * SIDE * 4);
    double clone_heap = 0.0, clone_rss = 0.0, write_heap = 0.0, write_rss = 0.0, write_ms = 0.0;
    for (auto _ : state) {
        const double heap0 = heap_bytes();
        const double rss0 = rss_bytes();
        const auto start = std::chrono::steady_clock::now();
        zt_image* clone = zt_image_clone(source);
        const auto cloned = std::chrono::steady_clock::now();
        if (clone == nullptr) return state.SkipWithError("no clone");
        const double heap1 = heap_bytes();
        const double rss1 = rss_bytes();
        zt_image_set_pixel(clone, 1, 1, 255, 0, 0, 255);
        const auto written = std::chrono::steady_clock::now();
        clone_heap = heap1 - heap0;
        clone_rss = rss1 - rss0;
        write_heap = heap_bytes() - heap1;
        write_rss = rss_bytes() - rss1;
        write_ms = std::chrono::duration<double, std::milli>(written - cloned).count();
        state.SetIterationTime(std::chrono::duration<double>(cloned - start).count());
        zt_image_release(clone);
    }
    zt_image_release(source);
    state.counters["heap_bytes"] = clone_heap;
    state.counters["rss_bytes"] = clone_rss;
    state.counters["write_heap_bytes"] = write_heap;
    state.counters["write_rss_bytes"] = write_rss;
    state.counters["first_write_ms"] = write_ms;
}

BENCHMARK(BM_ImageClone_BeforeAndAfterItsFirstWrite)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
