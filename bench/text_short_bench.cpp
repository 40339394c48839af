// Short text blocks evaluated one call at a time, as a loop over the lines of
// a CSV calls them: "divida" of a short line by "," beside "troque" of a
// short text, so that the fixed cost of a split (what it makes and frees per
// call, whatever the text) shows beside a plain text block's.
//
//   ./build-bench/bench/text_short_bench
#include <benchmark/benchmark.h>

#include "zt_block.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_string.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

struct one_block {
    zt_runtime_context* context = nullptr;
    zt_block* block = nullptr;
    one_block(const char* type, std::initializer_list<const char*> inputs) {
        zt_runtime_create(&context, nullptr);
        zt_library_register(context, zt_string_descriptor());
        block = zt_block_create(context, zt_type_find(context, type));
        int i = 0;
        for (const char* text : inputs) {
            zt_value value = zt_value_text(text);
            zt_block_set_input_default(block, i++, &value);
            zt_value_destroy(&value);
        }
    }
    ~one_block() {
        if (block != nullptr) zt_block_destroy(block, context);
        zt_runtime_destroy(&context);
    }
    void run(benchmark::State& state) {
        if (block == nullptr) {
            state.SkipWithError("no block");
            return;
        }
        for (auto _ : state) {
            block->dirty = 1;
            zt_block_evaluate(block, context);
            benchmark::DoNotOptimize(block->outputs[0].as.p);
        }
    }
};

void BM_SplitShortLine(benchmark::State& state) {
    one_block b("String.Split", {"2024-05-01,Lisboa,17.5,ok", ","});
    b.run(state);
}
BENCHMARK(BM_SplitShortLine);

void BM_ReplaceShortText(benchmark::State& state) {
    one_block b("String.Replace", {"2024-05-01,Lisboa,17.5,ok", "Lisboa", "Porto"});
    b.run(state);
}
BENCHMARK(BM_ReplaceShortText);

}  // namespace

BENCHMARK_MAIN();
