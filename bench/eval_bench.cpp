// Pull evaluation of a chain of connected blocks, every block dirty or all clean.
#include <benchmark/benchmark.h>

#include <vector>

#include "zt_block.h"
#include "zt_runtime.h"
#include "zt_type.h"

namespace {

// Each block adds 1 and the first starts from 0, so the last output must equal this length, which
// the dirty benchmark checks.
constexpr int CHAIN = 1000;

void eval_increment(zt_block* block, zt_runtime_context* context) {
    int64_t x = zt_block_input_int(block, context, 0, 0);
    zt_block_set_output(block, 0, zt_value_int(x + 1));
}

struct Chain {
    zt_runtime_context* context = nullptr;
    std::vector<zt_block*> blocks;

    Chain() {
        zt_runtime_create(&context, nullptr);
        zt_port_spec in[] = {{"x", 0}};
        zt_port_spec out[] = {{"y", 0}};
        zt_block_type* type = zt_type_create(context, "Bench.Inc", in, 1, out, 1, eval_increment);
        for (int i = 0; i < CHAIN; i++) {
            zt_block* block = zt_block_create(context, type);
            // Input 0 takes output 0 of the block before; the first block stays unconnected, so
            // pulling the last one reaches the whole chain.
            if (!blocks.empty()) zt_block_connect(block, 0, blocks.back(), 0);
            blocks.push_back(block);
        }
    }
    ~Chain() { zt_runtime_destroy(&context); }
};

void BM_PullDirtyChain(benchmark::State& state) {
    Chain chain;
    for (auto _ : state) {
        // Evaluation leaves blocks clean, so all are marked again each iteration; this loop is
        // inside the timed region.
        for (zt_block* block : chain.blocks) block->dirty = 1;
        zt_block_evaluate(chain.blocks.back(), chain.context);
        benchmark::DoNotOptimize(chain.blocks.back()->outputs[0].as.i);
    }
    if (chain.blocks.back()->outputs[0].as.i != CHAIN) state.SkipWithError("wrong chain result");
    // Items are blocks here: 10 iterations count as 10,000.
    state.SetItemsProcessed(state.iterations() * CHAIN);
}
BENCHMARK(BM_PullDirtyChain);

void BM_PullCleanChain(benchmark::State& state) {
    Chain chain;
    // This untimed pull computes the chain first, so the loop measures only pulls of clean blocks.
    zt_block_evaluate(chain.blocks.back(), chain.context);
    for (auto _ : state) {
        zt_block_evaluate(chain.blocks.back(), chain.context);
        benchmark::DoNotOptimize(chain.blocks.back()->outputs[0].as.i);
    }
    // One item is one pull, not one block, so this rate does not compare directly with the dirty
    // benchmark's.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PullCleanChain);

}  // namespace

BENCHMARK_MAIN();
