// Library modules: loading the json module and unloading it again, and a hot
// reload of it (the changed file copied into memory and opened before the old
// build leaves).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "zt_api.h"
#include "zt_runtime.h"

namespace {

// A copy of the built module in the temporary folder, so its time may change.
std::string module_copy() {
    const std::string copy = (std::filesystem::temp_directory_path() / "zentro_module_bench_libzentro-json.so").string();
    std::filesystem::copy_file(ZT_BENCH_JSON_MODULE, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

void BM_LoadAndUnloadModule(benchmark::State& state) {
    zt_runtime_context* runtime = nullptr;
    zt_runtime_create(&runtime, nullptr);
    zt_api_init(runtime);
    const std::string module = module_copy();
    for (auto _ : state) {
        int entry = zt_api_load_library(module.c_str());
        if (entry < 0) {
            state.SkipWithError(zt_api_error());
            break;
        }
        zt_api_unload_at(entry);
    }
    zt_api_shutdown();
    zt_runtime_destroy(&runtime);
    std::filesystem::remove(module);
}
BENCHMARK(BM_LoadAndUnloadModule)->Unit(benchmark::kMicrosecond);

void BM_HotReloadModule(benchmark::State& state) {
    zt_runtime_context* runtime = nullptr;
    zt_runtime_create(&runtime, nullptr);
    zt_api_init(runtime);
    const std::string module = module_copy();
    if (zt_api_load_library(module.c_str()) < 0) state.SkipWithError(zt_api_error());
    time_t seconds = time(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        ++seconds;
        timespec times[2] = {{seconds, 0}, {seconds, 0}};
        utimensat(AT_FDCWD, module.c_str(), times, 0);
        zt_api_libraries_changed();  // a change is noted at a first look, reloaded at the next
        state.ResumeTiming();
        if (zt_api_reload_changed() != 1) {
            state.SkipWithError(zt_api_error());
            break;
        }
    }
    while (zt_api_library_count() > 0) zt_api_unload_at(0);
    zt_api_shutdown();
    zt_runtime_destroy(&runtime);
    std::filesystem::remove(module);
}
BENCHMARK(BM_HotReloadModule)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
