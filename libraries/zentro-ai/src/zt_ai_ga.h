// The genetic algorithm on plain arrays: a population is n rows of g genes
// (row-major floats), scores hold one float per individual, higher is better.
// The random numbers come from the generator handed in, so the blocks draw
// from the tensor library's seeded generator and tests can script the draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The most genes (individuals times genes) a population of the blocks may
// hold. The blocks make, breed and pick on the thread that runs the scripts,
// and this many genes take tens of milliseconds there; a larger population
// would hold the editor for seconds and take gigabytes from one number, so
// it is refused with its size.
inline constexpr size_t ZT_AI_GA_MAX_GENES = size_t{1} << 22;

struct zt_ai_generator {
    float (*rand)(void);   // uniform in [0, 1)
    float (*randn)(void);  // standard normal
};

// The position of the first maximum score (a later score replaces it only
// when strictly greater); 0 for fewer than two scores.
size_t zt_ai_first_max(std::span<const float> scores);

// A tournament of three independent draws over the scores (at least one):
// the position of the best score drawn, the first drawn on a tie.
size_t zt_ai_tournament(std::span<const float> scores, const zt_ai_generator& generator);

// Fills the genes with 2r - 1 (r uniform), element by element, in [-1, 1).
void zt_ai_ga_fill(std::span<float> genes, const zt_ai_generator& generator);

// Breeds the next generation of n = scores.size() individuals of g genes into
// next (same size as population): row 0 is the first best individual unchanged;
// every other row takes each gene from one of two tournament winners (uniform
// crossover) and adds sigma times a normal number. Per child the draws are
// three for parent a, three for parent b, then per gene one uniform and one
// normal. With one individual next is a copy; with none nothing is written.
void zt_ai_ga_breed(std::span<const float> population, std::span<const float> scores, size_t genes, float sigma,
                    const zt_ai_generator& generator, std::span<float> next);
