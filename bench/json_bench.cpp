// Parse and write throughput of the core JSON codec against nlohmann::json on
// one deterministic ~10 MB document: nested objects and arrays, integers and
// reals, UTF-8 strings with escapes and multi-byte characters; the writer on a
// document of a million reals, where the number formatter dominates; and the
// number formatter alone against std::to_chars.
//
// Parse benchmarks time parsing (and, in the ParseAndRelease pair, freeing the
// tree too); write benchmarks time producing and freeing the text. Bytes
// processed are the text's bytes.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "zt_json.h"
#include "zt_number_text.h"

namespace {

// A threshold rather than an exact size: build tests it before each record, so the text runs past
// 10 MiB by up to one record and the closing bracket.
constexpr size_t TARGET_BYTES = 10u * 1024u * 1024u;

// Appends JSON straight to out_, with no tree in between, drawing each random choice from the one
// engine in random_. Adding, removing or reordering a draw therefore shifts everything generated
// after it, and timings taken before and after such a change are on different texts.
class DocumentBuilder {
public:
    explicit DocumentBuilder(uint64_t seed) : random_(seed) {}

    // Gives its buffer away at the end, so a builder is meant for one build.
    std::string build(size_t target) {
        out_ += '[';
        for (int record = 0; out_.size() < target; record++) {
            if (record > 0) out_ += ',';
            write_record(record);
        }
        out_ += ']';
        // out_ is a member, so without the explicit move the return would copy the whole text.
        return std::move(out_);
    }

private:
    // Both bounds are inclusive, which is why callers index tables with count - 1.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    double real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }

    void write_string() {
        // Pieces go between the quotes as they are, with no escaping step, so each must already be
        // valid inside a JSON string. The C++ literal "\\n" puts a backslash and an n in the text,
        // which gives the parser an escape to decode; a bare quote or backslash here would break
        // the document.
        static const char* const pieces[] = {
            "bloco", "variável", "função", "ação", "gráfico", "número", "texto", "lista", "açúcar",
            "€uro",  "日本語",   "😀",     "\\n",  "\\t",     "\\\"",   "\\\\",  "\\u00e9", "\\u20ac",
            "\\/",   "ok",       "x",      "data", "valor",   "Zé",     "über",  "naïve",   "résumé",
        };
        constexpr int count = sizeof pieces / sizeof pieces[0];
        out_ += '"';
        int words = pick(1, 8);
        for (int i = 0; i < words; i++) {
            if (i > 0) out_ += ' ';
            out_ += pieces[pick(0, count - 1)];
        }
        out_ += '"';
    }

    void write_integer() { out_ += std::to_string(pick(-1000000, 1000000)); }

    void write_real() {
        char text[32];
        // Between 3 and 17 significant digits, so short and full-length numbers are mixed. With
        // few digits %g may switch to an exponent (1234.5 at 3 digits gives 1.23e+03) or drop the
        // point altogether (512.3 gives 512). Even 17 digits with sign, point and exponent stay
        // well within the 32 bytes.
        std::snprintf(text, sizeof text, "%.*g", pick(3, 17), real(-10000.0, 10000.0));
        out_ += text;
    }

    void write_value(int depth) {
        // The depth limit is what ends the recursion: past depth 3 only the scalar cases 0 to 4
        // can be drawn. Above that, arrays take two of the eight outcomes and objects one. A
        // record starts its containers at depth 1, so they nest at most four deep, and the values
        // in the fourth are scalars.
        int choice = depth > 3 ? pick(0, 4) : pick(0, 7);
        switch (choice) {
            case 0: write_string(); break;
            case 1: write_integer(); break;
            case 2: write_real(); break;
            case 3: out_ += pick(0, 1) ? "true" : "false"; break;
            case 4: out_ += "null"; break;
            case 5:
            case 6: write_array(depth + 1); break;
            default: write_object(depth + 1); break;
        }
    }

    void write_array(int depth) {
        out_ += '[';
        int n = pick(0, 10);
        for (int i = 0; i < n; i++) {
            if (i > 0) out_ += ',';
            write_value(depth);
        }
        out_ += ']';
    }

    void write_object(int depth) {
        static const char* const keys[] = {"id", "nome", "tipo", "valor", "posição", "filhos", "cor", "escala",
                                           "ângulo", "rótulo", "ativo", "dados"};
        constexpr int count = sizeof keys / sizeof keys[0];
        out_ += '{';
        int n = pick(0, 8);
        for (int i = 0; i < n; i++) {
            if (i > 0) out_ += ',';
            out_ += '"';
            out_ += keys[(i + pick(0, 3)) % count];  // sometimes repeated: the later value wins
            // The index keeps the keys of one object distinct even when the same name is drawn
            // twice: i = 0 with a pick of 1 and i = 1 with a pick of 0 both choose "nome", written
            // as "nome0" and "nome1".
            out_ += std::to_string(i);
            out_ += "\":";
            write_value(depth);
        }
        out_ += '}';
    }

    // The leading fields have the same names and order in each record, and only the last two hold
    // trees of random shape. The punctuation is written by hand, so a new field must bring its own
    // comma and quotes.
    void write_record(int record) {
        out_ += "{\"id\":" + std::to_string(record) + ",\"nome\":";
        write_string();
        out_ += ",\"pontuação\":";
        write_real();
        out_ += ",\"contagem\":";
        write_integer();
        out_ += ",\"ativo\":";
        out_ += record % 3 ? "true" : "false";
        out_ += ",\"posição\":{\"x\":";
        write_real();
        out_ += ",\"y\":";
        write_real();
        out_ += ",\"z\":";
        write_real();
        out_ += "},\"histórico\":[";
        int n = pick(0, 12);
        for (int i = 0; i < n; i++) {
            if (i > 0) out_ += ',';
            write_integer();
        }
        out_ += "],\"detalhes\":";
        write_object(1);
        out_ += ",\"etiquetas\":";
        write_array(1);
        out_ += '}';
    }

    std::mt19937_64 random_;
    std::string out_;
};

// Built on the first call and kept until exit, so the benchmarks share one text. They call this
// ahead of their timed loops, which keeps the generation out of the measurements.
const std::string& document() {
    static const std::string text = DocumentBuilder(0x5EEDC0DEull).build(TARGET_BYTES);
    return text;
}

// Parsing alone: the tree is freed with the clock stopped.
void BM_ZentroParse(benchmark::State& state) {
    const std::string& text = document();
    char error[128] = "";
    for (auto _ : state) {
        zt_json_node* node = zt_json_parse(text.c_str(), error, sizeof error);
        // Stops at the first failed parse and reports the parser's message, so that a failure is
        // not timed as a very fast parse.
        if (node == nullptr) {
            state.SkipWithError(error);
            return;
        }
        benchmark::DoNotOptimize(node);
        state.PauseTiming();
        zt_json_release(node);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ZentroParse)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        // Held by pointer so that the delete can sit in the paused stretch. A local tree would be
        // destroyed at the end of the loop body, after the clock has resumed.
        auto* tree = new nlohmann::json(nlohmann::json::parse(text));
        benchmark::DoNotOptimize(tree);
        state.PauseTiming();
        delete tree;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// The whole cycle of a parsed document: parsing and freeing the tree.
void BM_ZentroParseAndRelease(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        zt_json_node* node = zt_json_parse(text.c_str(), nullptr, 0);
        benchmark::DoNotOptimize(node);
        zt_json_release(node);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ZentroParseAndRelease)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseAndRelease(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        // The tree is destroyed at the end of each pass with the clock running, which matches the
        // explicit release in BM_ZentroParseAndRelease.
        nlohmann::json tree = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannParseAndRelease)->Unit(benchmark::kMillisecond);

// Writes the tree of a document over and over.
void time_writer(benchmark::State& state, const std::string& document_text) {
    zt_json_node* node = zt_json_parse(document_text.c_str(), nullptr, 0);
    if (node == nullptr) {
        state.SkipWithError("parse failed");
        return;
    }
    // One untimed write measures the output. Throughput is counted on the text produced, whose
    // length can differ from the input's, since escapes and numbers may be spelled differently.
    char* sample = zt_json_to_text(node);
    size_t bytes = sample != nullptr ? std::strlen(sample) : 0;
    std::free(sample);
    for (auto _ : state) {
        char* text = zt_json_to_text(node);
        benchmark::DoNotOptimize(text);
        std::free(text);
    }
    zt_json_release(node);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_ZentroWrite(benchmark::State& state) { time_writer(state, document()); }
BENCHMARK(BM_ZentroWrite)->Unit(benchmark::kMillisecond);

// Writing numbers alone: an array of a million reals, spread over the
// magnitudes a script meets (1e-3 .. 1e7, written in fixed notation) with a
// fifth far outside them (below 1e-8 or above 1e18), so the number formatter
// dominates.
std::string number_document() {
    std::mt19937_64 random(0x0DDBA11ull);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> decade(-3, 6);
    std::uniform_int_distribution<int> outside(0, 9);
    std::string out = "[";
    char text[40];
    for (int i = 0; i < 1000000; i++) {
        if (i > 0) out += ',';
        double value = mantissa(random) * std::pow(10.0, decade(random));
        // Two outcomes in ten leave the usual range. The factor 1e-12 moves 1e-3 .. 1e7 to about
        // 1e-15 .. 1e-5, and 1e18 moves it to about 1e15 .. 1e25.
        switch (outside(random)) {
            case 0: value = value * 1e-12; break;
            case 1: value = value * 1e18; break;
            default: break;
        }
        if (i % 2 == 1) value = -value;
        // 17 significant digits are enough to identify any double, so a correctly rounding parser
        // gets back the exact value generated here.
        std::snprintf(text, sizeof text, "%.17g", value);
        out += text;
    }
    out += ']';
    return out;
}

void BM_ZentroWriteNumbers(benchmark::State& state) {
    // Static because the library may call this function several times while it settles on an
    // iteration count; the million numbers are then generated only once.
    static const std::string numbers = number_document();
    time_writer(state, numbers);
    // The item count repeats the loop bound in number_document, so the two must change together.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000000);
}
BENCHMARK(BM_ZentroWriteNumbers)->Unit(benchmark::kMillisecond);

// The number formatter alone against std::to_chars, on the reals of the fixed-
// notation range (1e-3 .. 1e7, 17 significant digits) where the writer has its
// own shortest-text routine; both give the same text for every one of them.
const std::vector<double>& fixed_reals() {
    // Uses the seed of number_document but makes no draw for outliers and flips no signs, so this
    // is a different series, all positive.
    static const std::vector<double> values = [] {
        std::mt19937_64 random(0x0DDBA11ull);
        std::uniform_real_distribution<double> mantissa(1.0, 10.0);
        std::uniform_int_distribution<int> decade(-3, 6);
        std::vector<double> out(1000000);
        for (size_t i = 0; i < out.size(); i++) out[i] = mantissa(random) * std::pow(10.0, decade(random));
        return out;
    }();
    return values;
}

void BM_ZentroNumberText(benchmark::State& state) {
    const std::vector<double>& values = fixed_reals();
    char text[64];
    for (auto _ : state) {
        for (double value : values) {
            benchmark::DoNotOptimize(zt_number_text(value, ZT_NUMBER_SHORTEST, text, sizeof text));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_ZentroNumberText)->Unit(benchmark::kMillisecond);

void BM_ToCharsNumberText(benchmark::State& state) {
    const std::vector<double>& values = fixed_reals();
    char text[64];
    for (auto _ : state) {
        // Without a format or precision, to_chars writes the shortest text that reads back as the
        // same double. It adds no terminating zero, and the end pointer is what keeps the call
        // from being optimised away.
        for (double value : values) benchmark::DoNotOptimize(std::to_chars(text, text + sizeof text, value).ptr);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_ToCharsNumberText)->Unit(benchmark::kMillisecond);

void BM_NlohmannWrite(benchmark::State& state) {
    const nlohmann::json tree = nlohmann::json::parse(document());
    size_t bytes = 0;
    for (auto _ : state) {
        // With no arguments dump writes compact text, without indentation. The string is freed
        // inside the timed loop, as time_writer does with its own.
        std::string text = tree.dump();
        benchmark::DoNotOptimize(text);
        bytes = text.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_NlohmannWrite)->Unit(benchmark::kMillisecond);

}  // namespace

// Stays outside the unnamed namespace because it defines main, which has to be at global scope.
// The BENCHMARK lines above have registered their functions during static initialisation, before
// main runs them.
BENCHMARK_MAIN();
