// Throughput of the Markdown converters on one deterministic ~1 MB document
// (headings, paragraphs with emphasis, code spans and links, lists, fenced
// code, quotes and rules), and the inline formatter on lines full of openers
// that never close, which must stay linear in the line's length.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "zt_markdown.h"

namespace {

std::string document(size_t target) {
    std::string out;
    for (int section = 0; out.size() < target; section++) {
        out += "## Seção " + std::to_string(section) + "\n\n";
        out += "Um parágrafo com **negrito**, *itálico*, _sublinhado_ e `código <x>`,\n";
        out += "seguido de [um link](http://exemplo.com/" + std::to_string(section) + "?a=1&b=2) e mais texto.\n\n";
        out += "- primeiro item\n- segundo **item**\n1. numerado\n2. outro\n\n";
        out += "> uma citação com ![imagem](i.png)\n\n```c\nint x = a < b;\n  return x;\n```\n\n---\n\n";
    }
    return out;
}

const std::string& shared_document() {
    static const std::string text = document(1u << 20);
    return text;
}

template <char* (*Convert)(const char*)>
void BM_Convert(benchmark::State& state) {
    const std::string& text = shared_document();
    for (auto _ : state) {
        char* out = Convert(text.c_str());
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK_TEMPLATE(BM_Convert, zt_markdown_to_html)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Convert, zt_markdown_to_xml)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Convert, zt_markdown_to_svg_default)->Unit(benchmark::kMillisecond);

// A paragraph of "[a](" repeated: every opener looks for a closing
// parenthesis that never comes. Time per byte should not grow with length.
void BM_UnclosedLinks(benchmark::State& state) {
    std::string text;
    while (text.size() < static_cast<size_t>(state.range(0))) text += "[a](";
    for (auto _ : state) {
        char* out = zt_markdown_to_html(text.c_str());
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_UnclosedLinks)->Arg(1 << 12)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
