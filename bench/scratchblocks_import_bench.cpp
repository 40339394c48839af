// Importing a large scratchblocks file: the time and the peak memory of
// reading 5 MB of generated text into a document tab, against the size of the
// text. Two texts: scripts of short lines (more blocks than a tab holds, so
// the import stops at the limit and says so once), and scripts whose say
// blocks carry long texts (every line imports). Counters: input_MiB,
// peak_MiB (the process's resident high-water mark over the import, from the
// mark reset just before it), peak_per_input (the ratio, to stay within 8),
// blocks, records_MiB (the document's block records, without their texts,
// which take only the bytes they hold) and overhead_per_input (the peak
// beyond those records, against the input).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zt_project.h"
#include "zt_scratchblocks.h"

namespace {

constexpr size_t TARGET_BYTES = 5u << 20;

// One script of the kind people write, numbered so that no two are alike.
std::string script(int n, size_t say_length) {
    std::string text = "when flag clicked\n";
    text += "set [pontos v] to (0)\n";
    text += "repeat (" + std::to_string(10 + n % 7) + ")\n";
    text += "  change [pontos v] by (1)\n";
    text += "  if <(pontos) > (" + std::to_string(n % 50) + ")> then\n";
    text += "    say (join [pontos: ] (pontos))\n";
    text += "  else\n";
    text += "    say [" + std::string(say_length, static_cast<char>('a' + n % 26)) + "]\n";
    text += "  end\n";
    text += "end\n\n";
    return text;
}

std::string generated(size_t say_length) {
    std::string text;
    text.reserve(TARGET_BYTES + 4096);
    for (int n = 0; text.size() < TARGET_BYTES; n++) text += script(n, say_length);
    return text;
}

// Resets the resident high-water mark (Linux: "5" into clear_refs).
void reset_peak() {
    FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (refs == nullptr) return;
    std::fputs("5", refs);
    std::fclose(refs);
}

// A line of /proc/self/status in KiB ("VmHWM:", "VmRSS:").
long status_kib(const char* key) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    long value = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, key, std::strlen(key)) == 0) {
            value = std::strtol(line + std::strlen(key), nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return value;
}

void BM_ImportLargeText(benchmark::State& state) {
    const std::string text = generated(static_cast<size_t>(state.range(0)));
    long peak = 0;
    int blocks = 0;
    double records = 0;
    for (auto _ : state) {
        long before = status_kib("VmRSS:");
        reset_peak();
        zt_project_tab tab{};
        std::vector<std::string> problems;
        zt_scratchblocks_import_bytes(text.data(), text.size(), &tab, nullptr, &problems);
        peak = std::max(peak, status_kib("VmHWM:") - before);
        blocks = 0;
        for (int b = 0; b < tab.block_count; b++) blocks += tab.blocks[b].used ? 1 : 0;
        records = static_cast<double>(tab.block_capacity) * sizeof(zt_project_block) / (1024.0 * 1024.0);
        zt_project_tab_clear(&tab);
    }
    double input = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    state.counters["input_MiB"] = input;
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["peak_per_input"] = static_cast<double>(peak) / 1024.0 / input;
    state.counters["blocks"] = blocks;
    state.counters["records_MiB"] = records;
    state.counters["overhead_per_input"] = (static_cast<double>(peak) / 1024.0 - records) / input;
}
// The length of the say texts: 8 gives short lines, 480 long ones.
BENCHMARK(BM_ImportLargeText)->ArgName("say_length")->Arg(8)->Arg(480)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
