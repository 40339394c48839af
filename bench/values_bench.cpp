// What values cost: scripts run through the real scheduler (slice budget
// lifted to 1 s) over texts read from files made once in a temporary folder,
// 50 MB of words and a 20 MB CSV with ZENTRO_BENCH_FULL=1 (5 MB and 2 MB in
// the smoke run). Memory is the process's resident size read from
// /proc/self/status (VmRSS), above what it was before the script ran (in a
// build with AddressSanitizer, the bytes its allocator holds).
//   ReadIntoVariable: set t to (leia o arquivo F); set n to (número de letras
//                     de t). held_x: memory held after the script, over the
//                     file's size; after_x: what is left after "Parar" and
//                     once the variables are cleared (the run's values let go),
//                     as the program gives it back by itself. Before each
//                     run a 32 MiB block is freed, as earlier scripts of a
//                     session free texts, which moves glibc's thresholds.
//   SplitWords:       the same, then set w to (divida t por " "). held_x as
//                     above (the text and the list of words).
//   Base64:           set t to (leia o arquivo F); set b to (Base64 de t), over
//                     100 MB of words (10 MB in the smoke run). The counters
//                     give the script's wall and CPU time (every thread of
//                     the process: the read and the encoding run on workers;
//                     the host sleeps while they do), coreutils base64 -w0
//                     over the same file (its wall and CPU time and its peak
//                     resident size, from wait4), the time ratios, and what
//                     the script holds over the file (t and b). Runs
//                     interleaved with coreutils, medians of 5 in the full run.
//   Base64Decode:     the same with Base64.Decode over the file's encoding
//                     (133 MB), beside coreutils base64 -d.
//   StoreLists:       the words split into a list w; then 50 times: add w to
//                     the named list L, add t to L. held_x: memory held over
//                     the file (a stored list or text shares what it holds,
//                     so this stays near SplitWords' figure).
//   CsvColumnSum:     set c to (leia o arquivo F); repeat (Csv.Rows c)
//                     { change s by (Csv.Get c i 1); change i by 1 }. The
//                     counters give the script's CPU time, Python's csv
//                     (/usr/bin/python3, reading and summing the same file,
//                     timed by itself without its start-up) and the ratio.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer allocator's count of the bytes the program holds.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "bench_editor.h"
#include "zt_base64.h"
#include "zt_block.h"
#include "zt_control.h"
#include "zt_csv.h"
#include "zt_editor_internal.h"
#include "zt_events.h"
#include "zt_fs.h"
#include "zt_let_go.h"
#include "zt_operators.h"
#include "zt_scope.h"
#include "zt_string.h"
#include "zt_variables.h"
#include "zt_vector.h"
#include "zt_vm.h"

namespace {

const bool FULL = std::getenv("ZENTRO_BENCH_FULL") != nullptr;
const size_t WORDS_BYTES = FULL ? 50000000 : 5000000;
const size_t CSV_BYTES = FULL ? 20000000 : 2000000;
const size_t BASE64_BYTES = FULL ? 100000000 : 10000000;

// Resident memory in bytes. A build with AddressSanitizer (whose allocator
// keeps freed memory and pads every block) gives the bytes its allocator
// holds for the program instead.
double rss_bytes() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<double>(__sanitizer_get_current_allocated_bytes());
#else
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0.0;
    char line[256];
    double kib = 0.0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtod(line + 6, nullptr);
    }
    std::fclose(status);
    return kib * 1024.0;
#endif
}

std::string temp_path(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/zentro_values_bench_" + std::to_string(::getpid()) + "_" + name;
}

// A file made once for the process and removed at its end.
class bench_file {
  public:
    explicit bench_file(const char* name) : path_(temp_path(name)) {}
    ~bench_file() { std::remove(path_.c_str()); }
    bench_file(const bench_file&) = delete;
    bench_file& operator=(const bench_file&) = delete;
    const std::string& path() const { return path_; }
    bool write(const std::string& text) {
        FILE* file = std::fopen(path_.c_str(), "wb");
        if (file == nullptr) return false;
        const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        return std::fclose(file) == 0 && ok;
    }

  private:
    std::string path_;
};

// Words of 2 to 9 letters, a space between them and a line break now and then.
bool write_words(bench_file& file, size_t bytes) {
    std::mt19937 random(7);
    std::string text;
    text.reserve(bytes + 16);
    int on_line = 0;
    while (text.size() < bytes) {
        const int letters = 2 + static_cast<int>(random() % 8);
        for (int k = 0; k < letters; k++) text += static_cast<char>('a' + random() % 26);
        text += ++on_line % 12 == 0 ? '\n' : ' ';
    }
    return file.write(text);
}

const bench_file& words_file() {
    static bench_file file("words.txt");
    static const bool made = write_words(file, WORDS_BYTES);
    (void)made;
    return file;
}

const bench_file& base64_file() {
    static bench_file file("base64.txt");
    static const bool made = write_words(file, BASE64_BYTES);
    (void)made;
    return file;
}

// Rows of eight cells: an id, a number with two decimals, words and a date.
const bench_file& csv_file() {
    static bench_file file("table.csv");
    static const bool made = [] {
        std::mt19937 random(11);
        std::string text;
        text.reserve(CSV_BYTES + 128);
        char row[160];
        for (int id = 1; text.size() < CSV_BYTES; id++) {
            std::snprintf(row, sizeof row, "%d,%u.%02u,cliente %u,\"rua %u, casa\",sp,2024-%02u-%02u,ativo,%u\n", id,
                          static_cast<unsigned>(random() % 10000), static_cast<unsigned>(random() % 100),
                          static_cast<unsigned>(random() % 5000), static_cast<unsigned>(random() % 900),
                          1 + static_cast<unsigned>(random() % 12), 1 + static_cast<unsigned>(random() % 28),
                          static_cast<unsigned>(random() % 100));
            text += row;
        }
        return file.write(text);
    }();
    (void)made;
    return file;
}

size_t file_size(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return 0;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    return size > 0 ? static_cast<size_t>(size) : 0;
}

class bench_editor : public zt_bench::bench_editor {
  public:
    bench_editor()
        : zt_bench::bench_editor({zt_events_descriptor(), zt_control_descriptor(), zt_operators_descriptor(),
                                  zt_variables_descriptor(), zt_string_descriptor(), zt_fs_descriptor(),
                                  zt_csv_descriptor(), zt_base64_descriptor(), zt_vector_descriptor()},
                                 1000) {}

    int reporter(const char* type, int input) {
        int block = make(type, "", "");
        plug(block, 0, input);
        return block;
    }
};

// Frees a block of 32 MiB, as the texts and pictures of earlier scripts do in
// a session: glibc then keeps blocks of up to that size in its heaps.
void as_after_other_scripts() {
    const size_t bytes = (size_t{32} << 20) - 8192;
    auto* volatile block = static_cast<char*>(std::malloc(bytes));
    if (block == nullptr) return;
    std::memset(block, 1, bytes);
    benchmark::DoNotOptimize(block[bytes / 2]);
    std::free(block);
}

// Runs the script of `build` once per iteration and reports the memory it
// holds over `bytes`.
template <typename Build>
void memory_case(benchmark::State& state, const std::string& path, Build build) {
    const double bytes = static_cast<double>(file_size(path));
    if (bytes == 0.0) {
        state.SkipWithError("the file could not be made");
        return;
    }
    double held = 0.0;
    double after = 0.0;
    for (auto _ : state) {
        bench_editor editor;
        if (!editor.ready() || !build(editor)) {
            state.SkipWithError("the standard block types are missing");
            return;
        }
        as_after_other_scripts();
        malloc_trim(0);
        const double before = rss_bytes();
        editor.run();
        held = rss_bytes() - before;
        // "Parar" lets the run's blocks go; the variables are cleared as a new project does.
        zt_vm_stop(editor.editor());
        zt_scope_clear_global();
        // The program gives back what was freed on its freeing worker (no
        // trim here): measured once that worker is done.
        zt_let_go_drain();
        after = rss_bytes() - before;
        if (std::strstr(editor.console(), "erro") != nullptr) {
            state.SkipWithError(editor.console());
            return;
        }
    }
    state.counters["file_MB"] = bytes / 1e6;
    state.counters["held_x"] = held / bytes;
    state.counters["after_x"] = after / bytes;
}

void BM_ReadIntoVariable(benchmark::State& state) {
    const std::string& path = words_file().path();
    memory_case(state, path, [&](bench_editor& e) {
        return e.script({e.set("t", e.make("FS.ReadText", path.c_str())),
                         e.set("n", e.reporter("String.Length", e.get("t")))});
    });
}
BENCHMARK(BM_ReadIntoVariable)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SplitWords(benchmark::State& state) {
    const std::string& path = words_file().path();
    memory_case(state, path, [&](bench_editor& e) {
        int split = e.make("String.Split", "", " ");
        e.plug(split, 0, e.get("t"));
        return e.script({e.set("t", e.make("FS.ReadText", path.c_str())), e.set("w", split)});
    });
}
BENCHMARK(BM_SplitWords)->Unit(benchmark::kMillisecond)->Iterations(1);

// Process CPU time (every thread) and wall time, in ms.
double process_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}
double wall_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the tab's flag scripts to their end, as a host that sleeps while its
// scripts wait on a worker: between slices it waits 100 us, so that the
// process's CPU time is the work's and not a spinning loop's.
void run_waiting(bench_editor& e) {
    zt_vm_green_flag(e.editor());
    while (e.editor()->vm_running) {
        zt_vm_schedule(e.editor());
        if (e.editor()->vm_running) usleep(100);
    }
}

// coreutils base64 with `option` ("-w0" to encode, "-d" to decode) over the
// file into /dev/null: wall and CPU time in ms and peak resident bytes;
// false when it could not run.
bool coreutils_base64(const char* option, const std::string& path, double* wall, double* cpu, double* peak) {
    const double start = wall_ms();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        FILE* sink = std::freopen("/dev/null", "w", stdout);
        (void)sink;
        execlp("base64", "base64", option, path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    *wall = wall_ms() - start;
    *cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    *peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
    return true;
}

// The base64 of the words file, made once by our own encoder (the decode
// case reads it).
const bench_file& encoded_file() {
    static bench_file file("base64.b64");
    static const bool made = [] {
        FILE* in = std::fopen(base64_file().path().c_str(), "rb");
        if (in == nullptr) return false;
        std::string bytes(file_size(base64_file().path()), '\0');
        const bool read = std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
        std::fclose(in);
        char* text = zt_base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        const bool ok = read && text != nullptr && file.write(text);
        std::free(text);
        return ok;
    }();
    (void)made;
    return file;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One run of: set t to (leia o arquivo F); set b to (`type` de t), through
// run_waiting. Wall and CPU time in ms, memory held over `before`; false,
// with the state skipped, when b is not as long as `at_least`.
bool base64_script(benchmark::State& state, const char* type, const std::string& path, size_t at_least,
                   double* wall, double* cpu, double* held) {
    bench_editor e;
    int convert = e.make(type, "");
    e.plug(convert, 0, e.get("t"));
    if (!e.ready() || !e.script({e.set("t", e.make("FS.ReadText", path.c_str())), e.set("b", convert)})) {
        state.SkipWithError("the standard block types are missing");
        return false;
    }
    malloc_trim(0);
    const double before = rss_bytes();
    const double cpu_start = process_cpu_ms();
    const double wall_start = wall_ms();
    run_waiting(e);
    *wall = wall_ms() - wall_start;
    *cpu = process_cpu_ms() - cpu_start;
    *held = rss_bytes() - before;
    const zt_value* b = zt_scope_lookup("b");
    if (b == nullptr || zt_value_text_length(b) < at_least) {
        state.SkipWithError(("no result; console: " + std::string(e.console())).c_str());
        return false;
    }
    zt_vm_stop(e.editor());
    zt_scope_clear_global();
    return true;
}

// Base64.Encode of the words file, or Base64.Decode of its encoding, beside
// coreutils over the same file: runs interleaved (ours, then theirs), medians
// of 5 (1 in the smoke run).
void base64_case(benchmark::State& state, bool decode) {
    const std::string& path = decode ? encoded_file().path() : base64_file().path();
    const double bytes = static_cast<double>(file_size(path));
    const size_t at_least = static_cast<size_t>(decode ? bytes / 4 * 3 - 3 : bytes);
    const int runs = FULL ? 5 : 1;
    std::vector<double> walls, cpus, their_walls, their_cpus;
    double held = 0.0;
    double their_peak = 0.0;
    for (auto _ : state) {
        for (int run = 0; run < runs; run++) {
            double wall = 0.0, cpu = 0.0, their_wall = 0.0, their_cpu = 0.0;
            if (!base64_script(state, decode ? "Base64.Decode" : "Base64.Encode", path, at_least, &wall, &cpu,
                               &held)) {
                return;
            }
            if (!coreutils_base64(decode ? "-d" : "-w0", path, &their_wall, &their_cpu, &their_peak)) {
                state.SkipWithError("base64 did not run");
                return;
            }
            walls.push_back(wall);
            cpus.push_back(cpu);
            their_walls.push_back(their_wall);
            their_cpus.push_back(their_cpu);
        }
    }
    const double wall = median(walls), cpu = median(cpus);
    const double their_wall = median(their_walls), their_cpu = median(their_cpus);
    state.counters["file_MB"] = bytes / 1e6;
    state.counters["ours_wall_ms"] = wall;
    state.counters["ours_cpu_ms"] = cpu;
    state.counters["base64_wall_ms"] = their_wall;
    state.counters["base64_cpu_ms"] = their_cpu;
    state.counters["wall_ratio"] = their_wall > 0.0 ? wall / their_wall : 0.0;
    state.counters["cpu_ratio"] = their_cpu > 0.0 ? cpu / their_cpu : 0.0;
    state.counters["held_x"] = held / bytes;
    state.counters["base64_peak_MB"] = their_peak / 1e6;
}

void BM_Base64(benchmark::State& state) { base64_case(state, false); }
BENCHMARK(BM_Base64)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Base64Decode(benchmark::State& state) { base64_case(state, true); }
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StoreLists(benchmark::State& state) {
    const std::string& path = words_file().path();
    memory_case(state, path, [&](bench_editor& e) {
        zt_vector_deinit(nullptr, nullptr);
        int split = e.make("String.Split", "", " ");
        e.plug(split, 0, e.get("t"));
        int push_list = e.make("List.Push", "", "L");
        e.plug(push_list, 0, e.get("w"));
        int push_text = e.make("List.Push", "", "L");
        e.plug(push_text, 0, e.get("t"));
        int loop = e.make("Control.Repeat", "50");
        e.link(loop, ZT_SLOT_MOUTH, push_list);
        e.link(push_list, ZT_SLOT_NEXT, push_text);
        return e.script({e.set("t", e.make("FS.ReadText", path.c_str())), e.set("w", split), loop});
    });
    zt_vector_deinit(nullptr, nullptr);
}
BENCHMARK(BM_StoreLists)->Unit(benchmark::kMillisecond)->Iterations(1);

// Python's csv over the same file: its own CPU time for the read and the sum, in ms.
double python_csv_ms(const std::string& path) {
    const std::string command =
        "/usr/bin/python3 -c \"import csv,time\n"
        "t=time.process_time()\n"
        "s=0.0\n"
        "with open('" + path + "', newline='') as f:\n"
        "    for row in csv.reader(f): s+=float(row[1])\n"
        "print((time.process_time()-t)*1000.0, s)\"";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 0.0;
    double ms = 0.0;
    if (std::fscanf(pipe, "%lf", &ms) != 1) ms = 0.0;
    pclose(pipe);
    return ms;
}

void BM_CsvColumnSum(benchmark::State& state) {
    const std::string& path = csv_file().path();
    double ours = 0.0;
    std::string printed;
    for (auto _ : state) {
        bench_editor editor;
        bench_editor& e = editor;
        int rows = e.reporter("Csv.Rows", e.get("c"));
        int loop = e.make("Control.Repeat", "");
        e.plug(loop, 0, rows);
        int get = e.make("Csv.Get", {"", "", "1"});
        e.plug(get, 0, e.get("c"));
        e.plug(get, 1, e.get("i"));
        int add = e.make("Variables.Change", "s", "");
        e.plug(add, 1, get);
        int step = e.make("Variables.Change", "i", "1");
        e.link(loop, ZT_SLOT_MOUTH, add);
        e.link(add, ZT_SLOT_NEXT, step);
        if (!e.ready() || !e.script({e.set("c", e.make("FS.ReadText", path.c_str())), e.make("Variables.Set", "s", "0"),
                                     e.make("Variables.Set", "i", "0"), loop})) {
            state.SkipWithError("the standard block types are missing");
            return;
        }
        timespec start{};
        timespec end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        e.run();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        ours = static_cast<double>(end.tv_sec - start.tv_sec) * 1e3 + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e6;
        const zt_value* sum = zt_scope_lookup("s");
        if (sum == nullptr || zt_value_number_or(sum, 0.0) <= 0.0) {
            state.SkipWithError(("no sum; console: " + std::string(e.console())).c_str());
            return;
        }
    }
    const double python = python_csv_ms(path);
    state.counters["file_MB"] = static_cast<double>(file_size(path)) / 1e6;
    state.counters["ours_cpu_ms"] = ours;
    state.counters["python_csv_ms"] = python;
    state.counters["ratio"] = python > 0.0 ? ours / python : 0.0;
}
BENCHMARK(BM_CsvColumnSum)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
