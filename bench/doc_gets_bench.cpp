// Many gets over one large document text, against Python on the same work.
//   JsonFieldSum: a script reads a JSON text of records from a file into d,
//                 then repeats N times { change s by (Json.Get d (junte i com
//                 ".preco")); change i by 1 }: 20,000 records in 20 MB with
//                 ZENTRO_BENCH_FULL=1 (2,000 in 2 MB in the smoke run). The
//                 first get indexes the text (on a worker: the text is long),
//                 every later one follows the index.
//   XmlFieldSum:  the same over an XML text whose root holds one element per
//                 record (p0, p1, ...), with Xml.Get d (junte "p" com i
//                 com "/@preco").
//   TomlFieldSum: the same over a TOML text of one array of tables (a record
//                 [[r]] with id, nome and preco each), with Toml.Get d
//                 (junte "r." com (junte i com ".preco")): 20,000 records in
//                 about 900 KB with ZENTRO_BENCH_FULL=1 (a TOML text a block
//                 reads is at most 1 MiB), 2,000 in about 90 KB otherwise.
//   Python does the same work with json.loads / xml.etree.ElementTree /
//   tomllib.loads (reading the file, parsing once, reading the field of every
//   record: d[i]["preco"], root.find("p%d" % i).get("preco"),
//   d["r"][i]["preco"]), timed by itself
//   without its start-up (/usr/bin/python3). Ours and Python's runs alternate
//   ROUNDS times; the counters give the medians (CPU time of every thread of
//   the process, and wall time, for ours; CPU time for Python's), the ratios,
//   and both sums, which must agree.
//   JsonGetThrough / JsonGetIndexed, TomlGetThrough / TomlGetIndexed: one get
//   of a record near the end of the same JSON or TOML text, read through from
//   its start (what every get cost before texts kept an index) and through a
//   kept index.
//   AlternatingGets: one text read as JSON and by its letters in turn: the
//                 JSON text of JsonFieldSum read into d, then repeat 200 {
//                 change s by (Json.Get d (junte i com ".preco")); set c to
//                 (letras (i + 1) a (i + 1) de d); change i by 1 }. Each read finds the
//                 index of its kind kept with the text (a text keeps one of
//                 each kind), so only the first of each kind is made; the
//                 counters give the CPU and wall time of the run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "bench_editor.h"
#include "zt_block.h"
#include "zt_control.h"
#include "zt_events.h"
#include "zt_fs.h"
#include "zt_jsonlib.h"
#include "zt_operators.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_string.h"
#include "zt_toml.h"
#include "zt_toml_index.h"
#include "zt_toml_library.h"
#include "zt_variables.h"
#include "zt_vm.h"
#include "zt_xml.h"

namespace {

const bool FULL = std::getenv("ZENTRO_BENCH_FULL") != nullptr;
const int RECORDS = FULL ? 20000 : 2000;
constexpr int ROUNDS = 3;
// Bytes of filler text in each record, so that a record takes about 1 KB.
constexpr size_t FILLER = 900;

std::string temp_path(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/zentro_doc_gets_bench_" + std::to_string(::getpid()) + "_" +
           name;
}

// A file made once for the process and removed at its end.
class bench_file {
  public:
    bench_file(const char* name, const std::string& text) : path_(temp_path(name)) {
        FILE* file = std::fopen(path_.c_str(), "wb");
        ok_ = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
        if (file != nullptr && std::fclose(file) != 0) ok_ = false;
    }
    ~bench_file() { std::remove(path_.c_str()); }
    bench_file(const bench_file&) = delete;
    bench_file& operator=(const bench_file&) = delete;
    const std::string& path() const { return path_; }
    bool ok() const { return ok_; }

  private:
    std::string path_;
    bool ok_ = false;
};

// The price of record i ("%u.%02u") and a filler text.
struct records {
    std::vector<std::string> prices;
    std::string filler;
    records() {
        std::mt19937 random(7);
        char price[32];
        for (int i = 0; i < RECORDS; i++) {
            std::snprintf(price, sizeof price, "%u.%02u", static_cast<unsigned>(random() % 10000),
                          static_cast<unsigned>(random() % 100));
            prices.emplace_back(price);
        }
        const char* words[] = {"bloco", "variável", "lista", "texto", "número", "ação", "gráfico"};
        while (filler.size() < FILLER) filler += std::string(words[random() % 7]) + " ";
    }
};

const records& the_records() {
    static const records r;
    return r;
}

const bench_file& json_file() {
    static const bench_file file("doc.json", [] {
        const records& r = the_records();
        std::string text = "[";
        for (int i = 0; i < RECORDS; i++) {
            text += (i > 0 ? ",\n" : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"nome":"cliente )" +
                    std::to_string(i) + R"(","tags":["a","b",3],"texto":")" + r.filler + R"(","preco":)" +
                    r.prices[static_cast<size_t>(i)] + "}";
        }
        return text + "]";
    }());
    return file;
}

const bench_file& toml_file() {
    static const bench_file file("doc.toml", [] {
        const records& r = the_records();
        std::string text;
        for (int i = 0; i < RECORDS; i++) {
            text += "[[r]]\nid = " + std::to_string(i) + "\nnome = \"c" + std::to_string(i) + "\"\npreco = " +
                    r.prices[static_cast<size_t>(i)] + "\n";
        }
        return text;
    }());
    return file;
}

const bench_file& xml_file() {
    static const bench_file file("doc.xml", [] {
        const records& r = the_records();
        std::string text = "<?xml version=\"1.0\"?>\n<loja>\n";
        for (int i = 0; i < RECORDS; i++) {
            const std::string tag = "p" + std::to_string(i);
            text += "<" + tag + " id='" + std::to_string(i) + "' preco='" + r.prices[static_cast<size_t>(i)] +
                    "'><nome>cliente " + std::to_string(i) + "</nome>" + r.filler + "</" + tag + ">\n";
        }
        return text + "</loja>\n";
    }());
    return file;
}

double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double wall_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

class bench_editor : public zt_bench::bench_editor {
  public:
    bench_editor()
        : zt_bench::bench_editor({zt_events_descriptor(), zt_control_descriptor(), zt_operators_descriptor(),
                                  zt_variables_descriptor(), zt_string_descriptor(), zt_fs_descriptor(),
                                  zt_jsonlib_descriptor(), zt_xml_descriptor(), zt_toml_library_descriptor()},
                                 1000) {}

    int join(int a, const char* b) {
        int block = make("Text.Concat", "", b);
        plug(block, 0, a);
        return block;
    }
    int join(const char* a, int b) {
        int block = make("Text.Concat", a, "");
        plug(block, 1, b);
        return block;
    }
};

struct run_figures {
    double cpu_ms = 0.0;
    double wall_ms = 0.0;
    double sum = 0.0;
    std::string failure;
};

// The script's run: d read from the file, then RECORDS gets of the path that
// `path_of` builds from the variable i.
template <typename PathOf>
run_figures run_ours(const char* get_type, const std::string& path, PathOf path_of) {
    run_figures figures;
    bench_editor e;
    int get = e.make(get_type, "", "");
    e.plug(get, 0, e.get("d"));
    e.plug(get, 1, path_of(e));
    int add = e.make("Variables.Change", "s", "");
    e.plug(add, 1, get);
    int step = e.make("Variables.Change", "i", "1");
    int loop = e.make("Control.Repeat", std::to_string(RECORDS).c_str());
    e.link(loop, ZT_SLOT_MOUTH, add);
    e.link(add, ZT_SLOT_NEXT, step);
    if (!e.ready() || !e.script({e.set("d", e.make("FS.ReadText", path.c_str())), e.make("Variables.Set", "s", "0"),
                                 e.make("Variables.Set", "i", "0"), loop})) {
        figures.failure = "the block types are missing";
        return figures;
    }
    const double cpu = process_cpu_ms();
    const double wall = wall_ms();
    e.run();
    figures.cpu_ms = process_cpu_ms() - cpu;
    figures.wall_ms = wall_ms() - wall;
    const zt_value* sum = zt_scope_lookup("s");
    figures.sum = sum != nullptr ? zt_value_number_or(sum, 0.0) : 0.0;
    if (figures.sum <= 0.0) figures.failure = "no sum; console: " + std::string(e.console());
    zt_vm_stop(e.editor());
    return figures;
}

// Python's CPU time (ms) and sum for the statements, which read `path` into
// text, parse it and add every record's price to s.
run_figures run_python(const std::string& path, const char* work) {
    const std::string command = "/usr/bin/python3 -c \"import json, time, tomllib, xml.etree.ElementTree as ET\n"
                                "t = time.process_time()\n"
                                "text = open('" + path + "', encoding='utf-8').read()\n"
                                "n = " + std::to_string(RECORDS) + "\n" + work +
                                "\nprint((time.process_time() - t) * 1000.0, s)\"";
    run_figures figures;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr || std::fscanf(pipe, "%lf %lf", &figures.cpu_ms, &figures.sum) != 2) {
        figures.failure = "python did not run";
    }
    if (pipe != nullptr) pclose(pipe);
    return figures;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

template <typename PathOf>
void field_sum(benchmark::State& state, const char* get_type, const bench_file& file, const char* python_work,
               PathOf path_of) {
    if (!file.ok()) return state.SkipWithError("the file could not be made");
    std::vector<double> ours_cpu, ours_wall, theirs_cpu;
    double ours_sum = 0.0, their_sum = 0.0;
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; round++) {
            const run_figures ours = run_ours(get_type, file.path(), path_of);
            if (!ours.failure.empty()) return state.SkipWithError(ours.failure.c_str());
            const run_figures theirs = run_python(file.path(), python_work);
            if (!theirs.failure.empty()) return state.SkipWithError(theirs.failure.c_str());
            ours_cpu.push_back(ours.cpu_ms);
            ours_wall.push_back(ours.wall_ms);
            theirs_cpu.push_back(theirs.cpu_ms);
            ours_sum = ours.sum;
            their_sum = theirs.sum;
        }
    }
    if (std::fabs(ours_sum - their_sum) > 1e-6 * std::fabs(their_sum)) {
        return state.SkipWithError("the sums differ");
    }
    const double ours = median(ours_cpu);
    const double theirs = median(theirs_cpu);
    state.counters["records"] = RECORDS;
    state.counters["ours_cpu_ms"] = ours;
    state.counters["ours_wall_ms"] = median(ours_wall);
    state.counters["python_cpu_ms"] = theirs;
    state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
    state.counters["sum"] = ours_sum;
    std::printf("%s: ours %.1f ms CPU (%.1f ms wall), Python %.1f ms CPU, ratio %.2f\n", get_type, ours,
                median(ours_wall), theirs, theirs > 0.0 ? ours / theirs : 0.0);
}

void BM_JsonFieldSum(benchmark::State& state) {
    field_sum(state, "Json.Get", json_file(),
              "d = json.loads(text)\ns = 0.0\nfor i in range(n): s += float(d[i]['preco'])",
              [](bench_editor& e) { return e.join(e.get("i"), ".preco"); });
}
BENCHMARK(BM_JsonFieldSum)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_XmlFieldSum(benchmark::State& state) {
    field_sum(state, "Xml.Get", xml_file(),
              "root = ET.fromstring(text.encode('utf-8'))\ns = 0.0\n"
              "for i in range(n): s += float(root.find('p%d' % i).get('preco'))",
              [](bench_editor& e) { return e.join(e.join("p", e.get("i")), "/@preco"); });
}
BENCHMARK(BM_XmlFieldSum)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TomlFieldSum(benchmark::State& state) {
    if (!toml_file().ok()) return state.SkipWithError("the file could not be made");
    FILE* file = std::fopen(toml_file().path().c_str(), "rb");
    const bool fits = file != nullptr && std::fseek(file, 0, SEEK_END) == 0 &&
                      static_cast<size_t>(std::ftell(file)) <= ZT_TOML_MAX_BYTES;
    if (file != nullptr) std::fclose(file);
    if (!fits) return state.SkipWithError("the TOML text is past what a block reads");
    field_sum(state, "Toml.Get", toml_file(),
              "d = tomllib.loads(text)\ns = 0.0\nfor i in range(n): s += float(d['r'][i]['preco'])",
              [](bench_editor& e) { return e.join("r.", e.join(e.get("i"), ".preco")); });
}
BENCHMARK(BM_TomlFieldSum)->Unit(benchmark::kMillisecond)->Iterations(1);

// A bench file's text in memory.
std::string file_text(const bench_file& file) {
    std::string out;
    FILE* opened = std::fopen(file.path().c_str(), "rb");
    if (opened == nullptr) return out;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, opened)) > 0) out.append(buffer, n);
    std::fclose(opened);
    return out;
}

// The JSON text in memory, and the path of a record near its end.
const std::string& json_text() {
    static const std::string text = file_text(json_file());
    return text;
}

const std::string LATE_PATH = "[" + std::to_string(RECORDS - 2) + "].preco";

void BM_JsonGetThrough(benchmark::State& state) {
    const std::string& text = json_text();
    char out[64];
    for (auto _ : state) benchmark::DoNotOptimize(zt_jsonlib_get(text.c_str(), LATE_PATH.c_str(), out, sizeof out));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonGetThrough)->Unit(benchmark::kMillisecond);

void BM_JsonGetIndexed(benchmark::State& state) {
    const std::string& text = json_text();
    zt_jsonlib_index* index = zt_jsonlib_index_text(text.c_str(), text.size());
    if (index == nullptr || index->state != ZT_JSONLIB_INDEX_KEPT) {
        std::free(index);
        return state.SkipWithError("no index");
    }
    char out[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(zt_jsonlib_index_get(index, text.c_str(), LATE_PATH.c_str(), out, sizeof out));
    }
    state.counters["index_bytes_per_text_byte"] =
        static_cast<double>(sizeof(zt_jsonlib_index) + index->containers * 16 + index->slots * 4) /
        static_cast<double>(text.size());
    std::free(index);
}
BENCHMARK(BM_JsonGetIndexed)->Unit(benchmark::kMicrosecond);

// The same for the TOML text.
const std::string& toml_text() {
    static const std::string text = file_text(toml_file());
    return text;
}

const std::string LATE_KEY = "r." + std::to_string(RECORDS - 2) + ".preco";

void BM_TomlGetThrough(benchmark::State& state) {
    const std::string& text = toml_text();
    char value[ZT_TOML_GET_TEXT];
    char failure[ZT_ERROR_TEXT_SIZE];
    for (auto _ : state) {
        zt_toml_get(text.c_str(), LATE_KEY.c_str(), value, failure, sizeof failure);
        benchmark::DoNotOptimize(value);
    }
    if (value[0] == '\0') state.SkipWithError("no value");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TomlGetThrough)->Unit(benchmark::kMillisecond);

void BM_TomlGetIndexed(benchmark::State& state) {
    const std::string& text = toml_text();
    zt_toml_index* index = zt_toml_index_text(text.c_str(), text.size());
    if (index == nullptr || index->state != ZT_TOML_INDEX_KEPT) {
        std::free(index);
        return state.SkipWithError("no index");
    }
    char value[ZT_TOML_GET_TEXT];
    char failure[ZT_ERROR_TEXT_SIZE];
    for (auto _ : state) {
        zt_toml_index_get(index, text.c_str(), LATE_KEY.c_str(), value, failure, sizeof failure);
        benchmark::DoNotOptimize(value);
    }
    state.counters["index_bytes_per_text_byte"] =
        static_cast<double>(sizeof(zt_toml_index) + index->containers * 16 + index->slots * 4 + index->texts) /
        static_cast<double>(text.size());
    std::free(index);
}
BENCHMARK(BM_TomlGetIndexed)->Unit(benchmark::kMicrosecond);

}  // namespace

constexpr int ALTERNATING_PASSES = 200;

void BM_AlternatingGets(benchmark::State& state) {
    if (!json_file().ok()) return state.SkipWithError("the file could not be made");
    std::vector<double> cpu, wall;
    for (auto _ : state) {
        bench_editor e;
        int get = e.make("Json.Get", "", "");
        e.plug(get, 0, e.get("d"));
        e.plug(get, 1, e.join(e.get("i"), ".preco"));
        int add = e.make("Variables.Change", "s", "");
        e.plug(add, 1, get);
        int letter = e.make("String.Sub", {"", "", ""});
        e.plug(letter, 0, e.get("d"));
        for (int bound = 1; bound <= 2; bound++) {
            int next = e.make("Math.Add", "", "1");
            e.plug(next, 0, e.get("i"));
            e.plug(letter, bound, next);
        }
        int keep = e.set("c", letter);
        int step = e.make("Variables.Change", "i", "1");
        int loop = e.make("Control.Repeat", std::to_string(ALTERNATING_PASSES).c_str());
        e.link(loop, ZT_SLOT_MOUTH, add);
        e.link(add, ZT_SLOT_NEXT, keep);
        e.link(keep, ZT_SLOT_NEXT, step);
        if (!e.ready() ||
            !e.script({e.set("d", e.make("FS.ReadText", json_file().path().c_str())), e.make("Variables.Set", "s", "0"),
                       e.make("Variables.Set", "i", "0"), loop})) {
            return state.SkipWithError("the block types are missing");
        }
        const double cpu_at = process_cpu_ms();
        const double wall_at = wall_ms();
        e.run();
        cpu.push_back(process_cpu_ms() - cpu_at);
        wall.push_back(wall_ms() - wall_at);
        const zt_value* sum = zt_scope_lookup("s");
        if (sum == nullptr || zt_value_number_or(sum, 0.0) <= 0.0) {
            return state.SkipWithError(("no sum; console: " + std::string(e.console())).c_str());
        }
        zt_vm_stop(e.editor());
    }
    state.counters["passes"] = ALTERNATING_PASSES;
    state.counters["text_MB"] = static_cast<double>(json_text().size()) / 1e6;
    state.counters["cpu_ms"] = median(cpu);
    state.counters["wall_ms"] = median(wall);
}
BENCHMARK(BM_AlternatingGets)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
