// The genetic algorithm: populations of gene vectors evolved by score, on
// plain arrays, and the three blocks that run it on tensors (results record no
// graph node; the random numbers come from the tensor library's generator).
#include "zt_ai_ga.h"

#include <algorithm>
#include <cstdint>

#include "zt_ai.h"
#include "zt_ai_blocks.h"
#include "zt_ai_layers.h"
#include "zt_block.h"
#include "zt_tensor.h"

namespace {

// trunc(r × n) of a uniform r, lowered to n − 1 when the single-precision
// product rounds up to n.
size_t draw_index(float r, size_t n) {
    auto index = static_cast<size_t>(r * static_cast<float>(n));
    return std::min(index, n - 1);
}

}  // namespace

size_t zt_ai_first_max(std::span<const float> scores) {
    size_t best = 0;
    for (size_t i = 1; i < scores.size(); i++) {
        if (scores[i] > scores[best]) best = i;
    }
    return best;
}

size_t zt_ai_tournament(std::span<const float> scores, const zt_ai_generator& generator) {
    const size_t n = scores.size();
    // The first draw is lowered like the others: it indexes the scores at once.
    size_t best = draw_index(generator.rand(), n);
    for (int draw = 0; draw < 2; draw++) {
        size_t challenger = draw_index(generator.rand(), n);
        if (scores[challenger] > scores[best]) best = challenger;
    }
    return best;
}

void zt_ai_ga_fill(std::span<float> genes, const zt_ai_generator& generator) {
    for (float& gene : genes) gene = 2.0f * generator.rand() - 1.0f;
}

void zt_ai_ga_breed(std::span<const float> population, std::span<const float> scores, size_t genes, float sigma,
                    const zt_ai_generator& generator, std::span<float> next) {
    const size_t n = scores.size();
    if (n == 0) return;
    if (n == 1) {
        std::copy(population.begin(), population.end(), next.begin());
        return;
    }
    const float* elite = population.data() + zt_ai_first_max(scores) * genes;
    std::copy(elite, elite + genes, next.begin());
    for (size_t i = 1; i < n; i++) {
        const float* a = population.data() + zt_ai_tournament(scores, generator) * genes;
        const float* b = population.data() + zt_ai_tournament(scores, generator) * genes;
        float* child = next.data() + i * genes;
        for (size_t j = 0; j < genes; j++) {
            float gene = generator.rand() < 0.5f ? a[j] : b[j];
            child[j] = gene + sigma * generator.randn();
        }
    }
}

// ---- The blocks ---------------------------------------------------------------

namespace {

constexpr const char* NEXT_SHAPE_MESSAGE =
    "nova geração: a população é [indivíduos, genes] e as notas uma por indivíduo";
constexpr const char* BEST_SHAPE_MESSAGE = "melhor: a população é [indivíduos, genes] e as notas uma por indivíduo";

zt_ai_generator generator_of(const zt_tensor_api* api) { return zt_ai_generator{api->rand, api->randn}; }

// Past the limit: the block's message (its prefix, the gene count, the limit).
bool too_large(const zt_tensor_api* api, const char* block_name, const zt_tensor* population) {
    if (population->count <= ZT_AI_GA_MAX_GENES) return false;
    api->set_error("%s: população grande demais (%zu genes; o máximo é %zu)", block_name,
                   static_cast<size_t>(population->count), ZT_AI_GA_MAX_GENES);
    return true;
}

// A population [n, g] with one score per individual.
bool is_population(const zt_tensor* population, const zt_tensor* scores) {
    return population->ndim == 2 && scores->count == static_cast<uint32_t>(population->shape[0]);
}

std::span<const float> values(const zt_tensor* t) { return {t->data, t->count}; }

}  // namespace

void eval_ga_pop(zt_block* block, zt_runtime_context* runtime) {
    if (!zt_ai_random_turn(runtime)) return;
    if (!zt_ai_bind_tensor(runtime)) {
        block->dirty = 0;
        return;
    }
    const zt_tensor_api* api = zt_ai_api();
    const int64_t individuals = zt_block_input_int(block, runtime, 0, 20);
    const int64_t genes = zt_block_input_int(block, runtime, 1, 5);
    // Counted before anything is made: the limit is named with the sizes as given.
    if (individuals > 0 && genes > 0 &&
        static_cast<uint64_t>(individuals) > ZT_AI_GA_MAX_GENES / static_cast<uint64_t>(genes)) {
        api->set_error("população grande demais: %lld indivíduos com %lld genes (o máximo é %zu genes)",
                       static_cast<long long>(individuals), static_cast<long long>(genes), ZT_AI_GA_MAX_GENES);
        zt_ai_output(block, runtime, nullptr);
        return;
    }
    // Negative counts are clamped to the int range; the tensor library refuses them.
    const int shape[2] = {zt_ai_int(individuals), zt_ai_int(genes)};
    zt_tensor* population = api->new_tensor(2, shape);
    if (population != nullptr) zt_ai_ga_fill({population->data, population->count}, generator_of(api));
    zt_ai_output(block, runtime, population);
}

void eval_ga_next(zt_block* block, zt_runtime_context* runtime) {
    if (!zt_ai_random_turn(runtime)) return;
    zt_tensor* in[2] = {};
    if (!zt_ai_inputs(block, runtime, 2, in)) return;
    const zt_tensor_api* api = zt_ai_api();
    const auto sigma = static_cast<float>(zt_block_input_number(block, runtime, 2, 0.1));
    zt_tensor* next = nullptr;
    if (!is_population(in[0], in[1])) {
        api->set_error("%s", NEXT_SHAPE_MESSAGE);
    } else if (!too_large(api, "nova geração", in[0]) && (next = api->new_tensor(2, in[0]->shape)) != nullptr) {
        zt_ai_ga_breed(values(in[0]), values(in[1]), static_cast<size_t>(in[0]->shape[1]), sigma,
                       generator_of(api), {next->data, next->count});
    }
    api->release(in[0]);
    api->release(in[1]);
    zt_ai_output(block, runtime, next);
}

// An empty population has no best individual: it gets the shape message
// instead of a copy of a row it does not have.
void eval_ga_best(zt_block* block, zt_runtime_context* runtime) {
    zt_tensor* in[2] = {};
    if (!zt_ai_inputs(block, runtime, 2, in)) return;
    const zt_tensor_api* api = zt_ai_api();
    zt_tensor* best = nullptr;
    if (!is_population(in[0], in[1]) || in[0]->shape[0] == 0) {
        api->set_error("%s", BEST_SHAPE_MESSAGE);
    } else if (!too_large(api, "melhor", in[0]) && (best = api->new_tensor(1, &in[0]->shape[1])) != nullptr) {
        const size_t genes = static_cast<size_t>(in[0]->shape[1]);
        const float* row = in[0]->data + zt_ai_first_max(values(in[1])) * genes;
        std::copy(row, row + genes, best->data);
    }
    api->release(in[0]);
    api->release(in[1]);
    zt_ai_output(block, runtime, best);
}
