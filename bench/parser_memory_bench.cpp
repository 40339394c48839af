// Peak memory of the document readers against the size of their input: the
// json library's blocks (Json.Valid, Json.Get) and tree, the xml library's
// blocks and tree, Toml.Get's reader, the core JSON reader, and the CSV
// readers (the rows as JSON objects, the table, and what Csv.Rows and Csv.Get
// read through), beside Python's json, xml.etree, tomllib and csv on the same
// files.
//
// Each reading runs in a fresh process (this program started again with
// --measure, so no memory of earlier work is reused) that first reads the file
// into memory (one buffer of its size) and then notes its peak resident
// memory; what the reading adds to that peak is reported as added_MiB and as
// `ratio`, the added memory over the input's size. The Python references are measured the
// same way (the text read, then the peak noted, then parsed).
//
// Documents: 24 MiB of JSON, XML and CSV, and 1 MiB of TOML (the largest text
// the TOML reader takes). The test command's smoke run
// (--benchmark_min_time=0) reads 1 MiB documents instead, to stay short.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "zt_csv.h"
#include "zt_json.h"
#include "zt_jsonlib.h"
#include "zt_park.h"
#include "zt_toml.h"
#include "zt_value.h"
#include "zt_xml.h"

namespace {

constexpr size_t MIB = size_t{1} << 20;
constexpr size_t FULL_SIZE = 24 * MIB;
constexpr size_t SMOKE_SIZE = 1 * MIB;
constexpr const char* PYTHON = "/usr/bin/python3";

size_t g_size = FULL_SIZE;
std::string g_folder;

std::string path_of(const char* name) { return g_folder + "/" + name; }

bool write_file(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// The documents, each close to `size` bytes (TOML at most its reader's limit).
void make_documents(size_t size) {
    std::string json = "[";
    for (int i = 0; json.size() < size; i++) {
        if (i > 0) json += ",";
        json += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
                "\",\"tags\":[\"a\",\"b\"],\"score\":" + std::to_string(i % 100) + ".5,\"ok\":true}";
    }
    json += "]";
    write_file(path_of("doc.json"), json);

    std::string xml = "<root>";
    for (int i = 0; xml.size() < size; i++) {
        xml += "<item id=\"" + std::to_string(i) + "\"><name>item " + std::to_string(i) + "</name><score>" +
               std::to_string(i % 100) + ".5</score><tag>a</tag><tag>b</tag></item>";
    }
    xml += "</root>";
    write_file(path_of("doc.xml"), xml);

    std::string toml;
    const size_t toml_size = size < ZT_TOML_MAX_BYTES ? size : ZT_TOML_MAX_BYTES - 128;
    for (int i = 0; toml.size() + 96 < toml_size; i++) {
        toml += "k" + std::to_string(i) + " = {name = \"item " + std::to_string(i) + "\", score = " +
                std::to_string(i % 100) + ".5, tags = [\"a\", \"b\"]}\n";
    }
    write_file(path_of("doc.toml"), toml);

    std::string csv = "id,name,score,ok\n";
    for (int i = 0; csv.size() < size; i++) {
        csv += std::to_string(i) + ",item " + std::to_string(i) + "," + std::to_string(i % 100) + ".5,true\n";
    }
    write_file(path_of("doc.csv"), csv);
}

// The whole file as one malloc'ed text (NUL-terminated), or NULL.
char* read_text(const std::string& path, size_t* size) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return nullptr;
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    char* text = length >= 0 ? static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1)) : nullptr;
    if (text != nullptr) {
        const size_t got = std::fread(text, 1, static_cast<size_t>(length), file);
        text[got] = '\0';
        *size = got;
    }
    std::fclose(file);
    return text;
}

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct child_result {
    long added_kib = 0;
    long ok = 0;
    long input_bytes = 0;
};

using reading_fn = bool (*)(const char* text);

// Reads `output` of a measuring command: "<added KiB> <input bytes>".
child_result read_result(const std::string& command) {
    child_result result;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return result;
    long added = 0;
    long bytes = 0;
    if (std::fscanf(out, "%ld %ld", &added, &bytes) == 2) {
        result.added_kib = added;
        result.input_bytes = bytes;
        result.ok = 1;
    }
    pclose(out);
    return result;
}

// The reading named `name` run in a fresh process over the file's text.
child_result measure(const std::string& path, const char* name) {
    return read_result("/proc/" + std::to_string(getpid()) + "/exe --measure " + name + " " + path);
}

// In the fresh process: reads the file, notes the peak, runs the reading and
// prints what it added ("<KiB> <bytes>"), or nothing when it failed.
int measure_here(reading_fn reading, const char* path) {
    size_t size = 0;
    char* text = read_text(path, &size);
    if (text == nullptr) return 1;
    const long before = peak_kib();
    if (!reading(text)) return 1;
    std::printf("%ld %zu\n", peak_kib() - before, size);
    std::free(text);
    return 0;
}

// The same for Python: the script reads the file, notes its peak, runs the
// statement on `text` and prints the peak it added in KiB.
child_result measure_python(const std::string& path, const char* statement) {
    child_result result;
    const std::string script = "import resource, sys\n"
                               "text = open(sys.argv[1], encoding='utf-8').read()\n"
                               "before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n" +
                               std::string(statement) +
                               "\n"
                               "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before, len(text.encode()))\n";
    const std::string script_path = path_of("measure.py");
    if (!write_file(script_path, script)) return result;
    return read_result(std::string(PYTHON) + " " + script_path + " " + path + " 2>/dev/null");
}

void report(benchmark::State& state, const child_result& r) {
    if (r.ok == 0 || r.input_bytes == 0) {
        state.SkipWithError("the reading failed");
        return;
    }
    const double input_mib = static_cast<double>(r.input_bytes) / MIB;
    const double added_mib = static_cast<double>(r.added_kib) / 1024.0;
    state.counters["input_MiB"] = input_mib;
    state.counters["added_MiB"] = added_mib;
    state.counters["ratio"] = added_mib / input_mib;
}

void run(benchmark::State& state, const char* file, const char* reading) {
    child_result r;
    for (auto _ : state) r = measure(path_of(file), reading);
    report(state, r);
}

void run_python(benchmark::State& state, const char* file, const char* statement) {
    child_result r;
    for (auto _ : state) r = measure_python(path_of(file), statement);
    report(state, r);
}

// --- the readings measured ---

bool json_valid(const char* text) { return zt_jsonlib_valid(text, nullptr); }
bool json_get(const char* text) {
    char out[512];
    return zt_jsonlib_get(text, "[1000].name", out, sizeof out) && std::strcmp(out, "item 1000") == 0;
}
// What the Json.Valid and Json.Get blocks do with a long text: the block's
// work takes its own copy of the text (and the path) and reads it on a
// worker, as the blocks' read functions do; g_read_ok notes their answer.
bool g_read_ok = false;
zt_value block_valid(const char* text, const char*) {
    g_read_ok = zt_jsonlib_valid(text, nullptr);
    return zt_value_int(g_read_ok ? 1 : 0);
}
zt_value block_get(const char* text, const char* path) {
    char out[512] = "";
    g_read_ok = zt_jsonlib_get(text, path, out, sizeof out) && std::strcmp(out, "item 1000") == 0;
    return zt_value_text(out);
}
// A text as a parked work's own, copied as a block copies an input it
// cannot take from its producer.
zt_work_text own_text(const char* text) {
    return zt_work_copy_text(text, std::strlen(text)).value_or(zt_work_text());
}
// A long text and its path read as a block reads them: copied into a parked
// work and read on a worker thread, the answer noted by the read function.
template <zt_park_read Read>
void read_parked(const char* text, const char* path) {
    const zt_work_text own = own_text(text), own_path = own_text(path);
    zt_value answer{};
    std::thread worker([&] { answer = Read(own.c_str(), own_path.c_str()); });
    worker.join();
    zt_value_destroy(&answer);
}
bool json_valid_block(const char* text) {
    read_parked<block_valid>(text, "");
    return g_read_ok;
}
bool json_get_block(const char* text) {
    read_parked<block_get>(text, "[1000].name");
    return g_read_ok;
}
bool json_tree(const char* text) {
    zt_jsonlib_node* root = zt_jsonlib_parse(text, nullptr);
    const bool ok = root != nullptr;
    zt_jsonlib_free(root);
    return ok;
}
bool core_json(const char* text) {
    zt_json_node* root = zt_json_parse(text, nullptr, 0);
    const bool ok = root != nullptr;
    zt_json_release(root);
    return ok;
}
// Xml.Valid and Xml.Get as the blocks run them on a long text (read_parked):
// read through, the answer noted by the worker and read after the join.
bool g_xml_answer = false;
zt_value xml_valid_work(const char* text, const char*) {
    char message[160];
    g_xml_answer = zt_xml_read_through(text, nullptr, nullptr, message, sizeof message);
    return zt_value_int(g_xml_answer ? 1 : 0);
}
zt_value xml_get_work(const char* text, const char* path) {
    char message[160];
    char output[ZT_XML_QUERY_SIZE];
    g_xml_answer = zt_xml_read_through(text, path, output, message, sizeof message) && std::strcmp(output, "item 0") == 0;
    return zt_value_text(g_xml_answer ? output : "");
}
bool xml_valid(const char* text) {
    read_parked<xml_valid_work>(text, "");
    return g_xml_answer;
}
bool xml_get(const char* text) {
    read_parked<xml_get_work>(text, "item/name");
    return g_xml_answer;
}
bool xml_tree(const char* text) {
    zt_json_node* root = zt_xml_parse(text, nullptr, 0);
    const bool ok = root != nullptr;
    zt_json_release(root);
    return ok;
}
// What Toml.Get does: the document read, one key looked up.
bool toml_get(const char* text) {
    zt_toml_document* document = zt_toml_parse(text, nullptr);
    const bool ok = document != nullptr && zt_toml_find(document->root, "k10") != nullptr;
    zt_toml_free(document);
    return ok;
}
// What Csv.Rows and Csv.Get do: one value read through the text.
bool csv_count(const char* text) { return zt_csv_row_count(text, ',') > 1000; }
bool csv_get(const char* text) {
    char* cell = zt_csv_cell_of(text, ',', 30000, 1);
    const bool ok = cell != nullptr && std::strcmp(cell, "item 29999") == 0;
    std::free(cell);
    return ok;
}
bool csv_table(const char* text) {
    zt_csv_table* table = zt_csv_parse(text, ',', nullptr, 0);
    const bool ok = table != nullptr;
    zt_csv_free(table);
    return ok;
}
bool csv_rows(const char* text) {
    zt_json_node* rows = zt_csv_to_json(text, ',', true, nullptr, 0);
    const bool ok = rows != nullptr;
    zt_json_release(rows);
    return ok;
}

constexpr struct {
    const char* name;
    reading_fn reading;
} READINGS[] = {
    {"json_valid", json_valid}, {"json_get", json_get}, {"json_tree", json_tree}, {"core_json", core_json},
    {"json_valid_block", json_valid_block}, {"json_get_block", json_get_block},
    {"xml_valid", xml_valid},   {"xml_get", xml_get},   {"xml_tree", xml_tree},   {"toml_get", toml_get},
    {"csv_rows", csv_rows},     {"csv_count", csv_count}, {"csv_get", csv_get}, {"csv_table", csv_table},
};

void BM_JsonValid(benchmark::State& state) { run(state, "doc.json", "json_valid"); }
void BM_JsonGet(benchmark::State& state) { run(state, "doc.json", "json_get"); }
void BM_JsonValidBlock(benchmark::State& state) { run(state, "doc.json", "json_valid_block"); }
void BM_JsonGetBlock(benchmark::State& state) { run(state, "doc.json", "json_get_block"); }
void BM_JsonLibraryTree(benchmark::State& state) { run(state, "doc.json", "json_tree"); }
void BM_CoreJsonReader(benchmark::State& state) { run(state, "doc.json", "core_json"); }
void BM_PythonJson(benchmark::State& state) {
    run_python(state, "doc.json", "import json\ndocument = json.loads(text)");
}
void BM_XmlValid(benchmark::State& state) { run(state, "doc.xml", "xml_valid"); }
void BM_XmlGet(benchmark::State& state) { run(state, "doc.xml", "xml_get"); }
void BM_XmlLibraryTree(benchmark::State& state) { run(state, "doc.xml", "xml_tree"); }
void BM_PythonXmlEtree(benchmark::State& state) {
    run_python(state, "doc.xml", "import xml.etree.ElementTree as ET\nroot = ET.fromstring(text)");
}
void BM_TomlGet(benchmark::State& state) { run(state, "doc.toml", "toml_get"); }
void BM_PythonToml(benchmark::State& state) {
    run_python(state, "doc.toml", "import tomllib\ndocument = tomllib.loads(text)");
}
void BM_CsvReader(benchmark::State& state) { run(state, "doc.csv", "csv_rows"); }
void BM_CsvRowsBlock(benchmark::State& state) { run(state, "doc.csv", "csv_count"); }
void BM_CsvGetBlock(benchmark::State& state) { run(state, "doc.csv", "csv_get"); }
void BM_CsvTable(benchmark::State& state) { run(state, "doc.csv", "csv_table"); }
void BM_PythonCsv(benchmark::State& state) {
    run_python(state, "doc.csv", "import csv, io\nrows = list(csv.DictReader(io.StringIO(text)))");
}

BENCHMARK(BM_JsonValid)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonGet)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonValidBlock)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonGetBlock)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonLibraryTree)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreJsonReader)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonJson)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlValid)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlGet)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlLibraryTree)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonXmlEtree)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TomlGet)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonToml)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvReader)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvRowsBlock)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvGetBlock)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvTable)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonCsv)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--measure") == 0) {
        for (const auto& entry : READINGS) {
            if (std::strcmp(entry.name, argv[2]) == 0) return measure_here(entry.reading, argv[3]);
        }
        return 1;
    }
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--benchmark_min_time=0") == 0) g_size = SMOKE_SIZE;
    }
    char folder[] = "/tmp/zentro-parser-memory-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    g_folder = folder;
    make_documents(g_size);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* name : {"doc.json", "doc.xml", "doc.toml", "doc.csv", "measure.py"}) {
        std::remove(path_of(name).c_str());
    }
    rmdir(folder);
    return 0;
}
