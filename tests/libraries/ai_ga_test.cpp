// The genetic algorithm on plain arrays: the first best, tournaments under a
// scripted generator, the order of draws in a generation, elitism and
// crossover, and a population that climbs to a known optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ai_ops_fixture.h"
#include "zt_ai_ga.h"
#include "zt_tensor_random.h"

namespace {

// A generator that answers scripted uniform and normal numbers and counts
// the draws; past the end of a script it answers 0.
struct scripted {
    // The generator is handed over as two plain functions with no object behind them, so the
    // script and its counters live in statics that outlast a test. Whatever one test leaves here
    // is still there for the next one.
    static inline std::vector<float> uniform;
    static inline std::vector<float> normal;
    static inline size_t uniform_drawn = 0;
    static inline size_t normal_drawn = 0;
    static inline std::vector<char> order;  // 'u' and 'n' in drawing order

    // Call this before every scripted run. It rewinds both scripts and empties the log; without it
    // the draws would go on from the position where an earlier test stopped.
    static void reset(std::vector<float> u, std::vector<float> n) {
        uniform = std::move(u);
        normal = std::move(n);
        uniform_drawn = normal_drawn = 0;
        order.clear();
    }
    static float rand() {
        order.push_back('u');
        // The comma expression counts the draw even when the script has run out, so uniform_drawn
        // is the number of draws made and not the number of scripted values used. A fourth draw on
        // a script of three still shows as 4.
        return uniform_drawn < uniform.size() ? uniform[uniform_drawn++] : (uniform_drawn++, 0.0f);
    }
    static float randn() {
        order.push_back('n');
        return normal_drawn < normal.size() ? normal[normal_drawn++] : (normal_drawn++, 0.0f);
    }
};

const zt_ai_generator SCRIPTED = {scripted::rand, scripted::randn};
// These draws share one random sequence, restarted by zt_tensor_seed. A test that needs repeatable
// numbers must seed first, and each draw moves the sequence on for whoever draws next.
const zt_ai_generator SEEDED = {zt_tensor_rand, zt_tensor_randn};

// The largest uniform number the generator gives.
constexpr float ALMOST_ONE = 0x1.fffffep-1f;

TEST(GaFirstMax, TakesTheFirstOfTiedMaxima) {
    struct row {
        const char* name;
        std::vector<float> scores;
        size_t best;
    };
    // An empty list answers 0, the same as a win by the first score, so the index alone doesn't
    // prove that an individual exists. Comparisons with NaN are false, which is why neither NaN
    // replaces the 1 or the 3 before it.
    const row rows[] = {
        {"ties pick the first", {0.1f, 0.7f, 0.7f}, 1},
        {"all equal", {2, 2, 2, 2}, 0},
        {"last is best", {-3, -2, -1}, 2},
        {"one score", {5}, 0},
        {"no score", {}, 0},
        {"NaN never wins", {1, NAN, 3, NAN}, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(zt_ai_first_max(r.scores), r.best);
    }
}

TEST(GaTournament, KeepsTheBestOfThreeDrawsAndTheFirstOnATie) {
    struct row {
        const char* name;
        std::vector<float> draws;
        size_t winner;
    };
    // A draw u selects the individual at the whole part of u * 4: 0.3 gives 1.2 and so individual
    // 1, 0.9 gives 3.6 and so individual 3. Individuals 1 and 3 tie at 5, so the winner reveals
    // which of the two was drawn first.
    const std::vector<float> scores = {1, 5, 3, 5};
    const row rows[] = {
        {"the second draw is better", {0.0f, 0.3f, 0.6f}, 1},
        {"an equal later draw does not replace", {0.3f, 0.9f, 0.0f}, 1},
        {"the same individual three times", {0.5f, 0.5f, 0.5f}, 2},
        {"worse draws keep the first", {0.9f, 0.0f, 0.6f}, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scripted::reset(r.draws, {});
        EXPECT_EQ(zt_ai_tournament(scores, SCRIPTED), r.winner);
        // The number of draws is fixed at three, even when the same individual comes up again.
        // Breeding relies on this, because one extra draw would shift every later number of the
        // sequence.
        EXPECT_EQ(scripted::uniform_drawn, 3u);
    }
}

TEST(GaFill, GenesAreTwiceAUniformNumberLessOne) {
    scripted::reset({0.0f, 0.5f, 0.75f, ALMOST_ONE}, {});
    std::vector<float> genes(4);
    zt_ai_ga_fill(genes, SCRIPTED);
    // The last value is exact: ALMOST_ONE is 1 - 2^-24, so doubling it and taking 1 away gives 1 -
    // 2^-23, which a float can hold. The range therefore includes -1 but stops just below 1.
    EXPECT_EQ(genes, (std::vector<float>{-1.0f, 0.0f, 0.5f, 2.0f * ALMOST_ONE - 1.0f}));
    EXPECT_LT(genes[3], 1.0f);
}

// Two children of a population of three: the draws go a a a, b b b, then per
// gene one uniform and one normal, and each gene comes from a (r < 0.5) or b
// plus sigma times the normal number.
TEST(GaBreed, ChildrenFollowTheScriptedDraws) {
    // The tens tell the individual and the units the gene position, so each bred value can be
    // traced back to its parent by eye.
    const std::vector<float> population = {
        10, 11,  // 0
        20, 21,  // 1
        30, 31,  // 2
    };
    const std::vector<float> scores = {0.2f, 0.9f, 0.5f};
    // With three individuals a draw is multiplied by 3: 0.1, 0.2 and 0.9 give 0, 0 and 2, and
    // score 0.5 beats 0.2, so a is 2. Child 1 then gets 30 + 0.5 * 1 = 30.5 from a, and 11 + 0.5 *
    // -2 = 10 from b, since a draw of exactly 0.5 already falls to b.
    scripted::reset(
        {
            // child 1: a = best of draws 0, 0, 2 -> 2; b = best of 0, 0, 0 -> 0
            0.1f, 0.2f, 0.9f, 0.0f, 0.0f, 0.0f,
            // genes: from a, from b
            0.4f, 0.5f,
            // child 2: a = 1 (0.5 -> 1); b = 2
            0.5f, 0.0f, 0.0f, 0.7f, 0.0f, 0.1f,
            // genes: from b, from a
            0.99f, 0.0f,
        },
        {1.0f, -2.0f, 0.5f, 0.25f});
    // The filler -99 can't result from these parents and draws, so a gene that was left unwritten
    // would show in the comparison.
    std::vector<float> next(6, -99.0f);
    zt_ai_ga_breed(population, scores, 2, 0.5f, SCRIPTED, next);
    // The first row is individual 1, the best at 0.9, copied without noise. The two children
    // follow it in the order in which they were drawn.
    EXPECT_EQ(next, (std::vector<float>{20, 21, 30.5f, 10.0f, 30.25f, 21.125f}));
    // Each child takes six tournament draws and then a uniform and normal pair for each of its two
    // genes, ten in all. The elite takes none, so the log holds exactly twenty letters.
    EXPECT_EQ(std::string(scripted::order.begin(), scripted::order.end()), "uuuuuuunun" "uuuuuuunun");
}

TEST(GaBreed, OneIndividualIsCopiedAndNoneWritesNothing) {
    std::vector<float> one = {1, 2, 3};
    std::vector<float> next(3, 0);
    // The log may still hold the draws of an earlier test, and the checks below need it to start
    // empty.
    scripted::reset({}, {});
    // The elite fills the only place, so no child is bred. That is why nothing is drawn and the
    // genes stay equal despite a sigma of 100.
    zt_ai_ga_breed(one, std::vector<float>{7}, 3, 100.0f, SCRIPTED, next);
    EXPECT_EQ(next, one);
    EXPECT_TRUE(scripted::order.empty());
    zt_ai_ga_breed({}, {}, 3, 100.0f, SCRIPTED, {});
    EXPECT_TRUE(scripted::order.empty());
}

class GaSeeded : public testing::Test {
  protected:
    static constexpr size_t N = 12;
    static constexpr size_t G = 4;

    void SetUp() override {
        // Seeding comes before the fill, so each test of this fixture starts from the same
        // population. The tests then go on from the point in the sequence that the fill reached,
        // unless they seed again.
        zt_tensor_seed(7);
        population_.resize(N * G);
        zt_ai_ga_fill(population_, SEEDED);
        // The scores run 0 2 4 1 3 and repeat, so the top score 4 is held by individuals 2 and 7
        // and the elite has to be settled by the tie rule.
        for (size_t i = 0; i < N; i++) scores_.push_back(static_cast<float>((i * 7) % 5));
    }

    // Breeding writes to a fresh vector and leaves population_ alone, so a test can compare the
    // children with their parents. Each call takes further numbers from the shared sequence.
    std::vector<float> breed(float sigma) {
        std::vector<float> next(N * G);
        zt_ai_ga_breed(population_, scores_, G, sigma, SEEDED, next);
        return next;
    }

    std::vector<float> population_;
    std::vector<float> scores_;
};

TEST_F(GaSeeded, TheEliteIsKeptUnchangedEvenUnderALargeMutation) {
    const size_t best = zt_ai_first_max(scores_);
    ASSERT_EQ(best, 2u);  // scores 0 2 4 1 3 0 2 4 ...: the first 4
    std::vector<float> next = breed(1000.0f);
    // The elite moves to row 0 of the new generation, whatever its index was in the old one.
    EXPECT_TRUE(std::equal(next.begin(), next.begin() + G, population_.begin() + best * G));
    // A parent's gene lies between -1 and 1, so a first child gene beyond 10 can only come from
    // the mutation. This shows that the large sigma was really applied and that only the elite
    // escaped it.
    EXPECT_GT(std::fabs(next[G]), 10.0f);
}

TEST_F(GaSeeded, WithoutMutationEveryGeneIsAParentsGeneAtItsPosition) {
    std::vector<float> next = breed(0.0f);
    // Row 0 is the elite, so the children start at 1.
    for (size_t i = 1; i < N; i++) {
        for (size_t j = 0; j < G; j++) {
            SCOPED_TRACE(testing::Message() << "child " << i << " gene " << j);
            bool found = false;
            // The test can't see which parents the tournaments chose, so it searches all twelve
            // individuals, but only at the same gene position. Exact equality holds because a
            // sigma of 0 adds nothing to the gene.
            for (size_t p = 0; p < N; p++) found = found || next[i * G + j] == population_[p * G + j];
            EXPECT_TRUE(found);
        }
    }
}

TEST_F(GaSeeded, TheSameSeedBreedsTheSameGeneration) {
    zt_tensor_seed(99);
    std::vector<float> first = breed(0.1f);
    zt_tensor_seed(99);
    EXPECT_EQ(breed(0.1f), first);
    // Without a new seed the sequence goes on, so the third generation differs. This also rules
    // out a breeding step that ignores the generator.
    EXPECT_NE(breed(0.1f), first);
}

// Scores are the sum of the genes held in [0, 1]; the optimum is the gene
// count. With elitism the best score never falls, and it climbs near the top.
TEST(GaEvolution, ClimbsToTheMaximumSumOfGenesInZeroToOne) {
    constexpr size_t n = 30;
    constexpr size_t g = 5;
    zt_tensor_seed(2024);
    std::vector<float> population(n * g);
    zt_ai_ga_fill(population, SEEDED);
    std::vector<float> scores(n);
    std::vector<float> next(n * g);
    // Breeding reads the scores by individual, so they must be worked out again after each swap,
    // or parents would be chosen by the scores of the previous generation.
    auto score_all = [&] {
        for (size_t i = 0; i < n; i++) {
            float sum = 0;
            // Genes outside the range earn no more than its ends: -0.5, 0.3 and 2 count as 0, 0.3
            // and 1. The best possible score is thus 5, one for each gene, however far mutation
            // carries a gene.
            for (size_t j = 0; j < g; j++) sum += std::clamp(population[i * g + j], 0.0f, 1.0f);
            scores[i] = sum;
        }
        return scores[zt_ai_first_max(scores)];
    };
    float best = score_all();
    const float first = best;
    for (int generation = 0; generation < 60; generation++) {
        zt_ai_ga_breed(population, scores, g, 0.1f, SEEDED, next);
        // The new generation becomes the current one, and the old buffer is overwritten by the
        // next breeding. Parents and children must stay in separate buffers while children are
        // being bred.
        population.swap(next);
        float now = score_all();
        // No tolerance is needed: the elite is copied bit for bit, so its sum comes out the same
        // and the best can't fall even by a rounding step.
        ASSERT_GE(now, best) << "generation " << generation;
        best = now;
    }
    // A start below 4 shows that reaching 4.9 was a climb and not luck in the first population.
    EXPECT_LT(first, 4.0f);
    EXPECT_GT(best, 4.9f);
}

}  // namespace

// ---- The blocks -------------------------------------------------------------------

namespace {

class GaBlocks : public ai_test::AiOps {
  protected:
    // A block of the type with its first inputs wired to the blocks given.
    zt_block* wired(const char* type, std::initializer_list<zt_block*> sources, std::initializer_list<zt_value> rest = {}) {
        // The values in rest count from the first input, so callers also pass one for each input
        // that is then wired. In the tests below, sigma is therefore the third value.
        zt_block* b = block(type, rest);
        int i = 0;
        for (zt_block* source : sources) EXPECT_TRUE(zt_block_connect(b, i++, source, 0));
        return b;
    }

    static std::vector<float> data(const zt_tensor* t) {
        // The numbers are copied out, so a result kept from one evaluation can be compared after
        // the block has run again.
        return t != nullptr ? std::vector<float>(t->data, t->data + t->count) : std::vector<float>{};
    }
};

TEST_F(GaBlocks, APopulationHoldsGenesFromMinusOneToOne) {
    zt_block* pop = block("AI.GaPop", {zt_value_int(20), zt_value_int(5)});
    ASSERT_EQ(evaluate(pop), "");
    const zt_tensor* t = output_of(pop);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->ndim, 2);
    EXPECT_EQ(t->shape[0], 20);
    EXPECT_EQ(t->shape[1], 5);
    const std::vector<float> genes = data(t);
    EXPECT_GE(*std::min_element(genes.begin(), genes.end()), -1.0f);
    EXPECT_LT(*std::max_element(genes.begin(), genes.end()), 1.0f);
    // Together with the bounds above, this shows that the genes spread over both halves. With 100
    // uniform genes, the chance that none lies in the lowest quarter is about 3 in 10^13.
    EXPECT_LT(*std::min_element(genes.begin(), genes.end()), -0.5f);
    EXPECT_GT(*std::max_element(genes.begin(), genes.end()), 0.5f);
    EXPECT_FALSE(t->node.backward != nullptr);

    zt_block* negative = block("AI.GaPop", {zt_value_int(-3), zt_value_int(2)});
    // The message counts axes from 1, so the number of individuals is axis 1. A refused population
    // leaves no output tensor.
    EXPECT_EQ(evaluate(negative), "eixo 1 com tamanho negativo (-3)");
    EXPECT_EQ(output_of(negative), nullptr);
}

TEST_F(GaBlocks, TheNextGenerationKeepsTheEliteAndBreedsFromParents) {
    zt_block* pop = tensor_block("1, 2; 3, 4; 5, 6; 7, 8");
    // Individuals 1 and 2 tie at 0.9, so the elite must be the row 3, 4.
    zt_block* scores = tensor_block("0.5, 0.9, 0.9, 0.1");
    zt_block* wild = wired("AI.GaNext", {pop, scores}, {zt_value_text(""), zt_value_text(""), zt_value_real(100)});
    ASSERT_EQ(evaluate(wild), "");
    std::vector<float> next = data(output_of(wild));
    ASSERT_EQ(next.size(), 8u);
    EXPECT_EQ(next[0], 3.0f);
    EXPECT_EQ(next[1], 4.0f);
    EXPECT_EQ(output_of(wild)->node.backward, nullptr);

    // Sigma is accepted as an integer as well as a real number.
    zt_block* tame = wired("AI.GaNext", {pop, scores}, {zt_value_text(""), zt_value_text(""), zt_value_int(0)});
    ASSERT_EQ(evaluate(tame), "");
    next = data(output_of(tame));
    for (size_t k = 2; k < next.size(); k++) {
        SCOPED_TRACE(k);
        // Column 0 holds odd numbers, column 1 even ones: each gene is a parent's at its position.
        float gene = next[k];
        EXPECT_EQ(std::fmod(gene, 2.0f), k % 2 == 0 ? 1.0f : 0.0f);
        // The remainder fixes odd or even, and the bounds leave just 1, 3, 5, 7 in column 0 and 2,
        // 4, 6, 8 in column 1, which are exactly the parents' genes.
        EXPECT_GE(gene, 1.0f);
        EXPECT_LE(gene, 8.0f);
    }
}

TEST_F(GaBlocks, TheSameSeedGivesTheSameGeneration) {
    zt_block* pop = tensor_block("1, 2, 3; 4, 5, 6; 7, 8, 9; 0, 1, 2");
    zt_block* scores = tensor_block("4, 3, 2, 1");
    zt_block* next = wired("AI.GaNext", {pop, scores}, {zt_value_text(""), zt_value_text(""), zt_value_real(0.5)});
    zt_tensor_seed(11);
    ASSERT_EQ(evaluate(next), "");
    const std::vector<float> first = data(output_of(next));
    zt_tensor_seed(11);
    ASSERT_EQ(evaluate(next), "");
    EXPECT_EQ(data(output_of(next)), first);
    // Evaluating again without a seed breeds afresh, so the block doesn't hand back its earlier
    // result.
    ASSERT_EQ(evaluate(next), "");
    EXPECT_NE(data(output_of(next)), first);
}

class GaScripts : public ai_test::AiScripts {};

TEST_F(GaScripts, BlocksBreedPickAndRefuseInScripts) {
    const char* next_message = "nova geração: a população é [indivíduos, genes] e as notas uma por indivíduo";
    const char* best_message = "melhor: a população é [indivíduos, genes] e as notas uma por indivíduo";
    // An empty population is fine for breeding, which returns an empty generation of the same
    // shape, but not for the best, which has no row to return. A single number such as "5" serves
    // as the score list of one individual.
    check_all({
        {"a population of 20 by 5", [this] { return r("Tensor.Shape", {r("AI.GaPop", {"20", "5"})}); },
         "text \"20,5\""},
        {"the first of tied best scores",
         [this] { return list(r("AI.GaBest", {from("1, 2; 3, 4; 5, 6"), from("0.1, 0.7, 0.7")})); }, "JSON [3,4]"},
        {"equal scores pick the first", [this] { return list(r("AI.GaBest", {from("1, 2; 3, 4"), from("2, 2")})); },
         "JSON [1,2]"},
        {"one individual is copied",
         [this] { return list(r("AI.GaNext", {r("Tensor.Full", {"3", "1,2"}), "5", "10"})); }, "JSON [[3,3]]"},
        {"no individual gives an empty generation",
         [this] { return r("Tensor.Shape", {r("AI.GaNext", {r("Tensor.Zeros", {"0,3"}), r("Tensor.Zeros", {"0"})})}); },
         "text \"0,3\""},
        {"scores of the wrong count", [this] { return r("AI.GaNext", {from("1, 2; 3, 4"), from("1, 2, 3")}); },
         "unset", next_message},
        {"a population with three axes",
         [this] { return r("AI.GaNext", {r("Tensor.Zeros", {"2,2,2"}), from("1, 2")}); }, "unset", next_message},
        {"best with the wrong count", [this] { return r("AI.GaBest", {from("1, 2; 3, 4"), "1"}); }, "unset",
         best_message},
        {"no best in an empty population",
         [this] { return r("AI.GaBest", {r("Tensor.Zeros", {"0,3"}), r("Tensor.Zeros", {"0"})}); }, "unset",
         best_message},
    });
}

// A population is counted before it is made: past the limit each block says
// so with the size it was given and the limit, and nothing is made (the
// count from the report would otherwise fill a tensor of 2^31 numbers).
TEST_F(GaScripts, PopulationsPastTheLimitAreRefusedWithTheirSize) {
    // The product 2^62 * 8 is 2^65, which wraps to 0 in 64 bits, so a check made on the wrapped
    // product would let it through. With 0 genes the count passes whatever its size, and the shape
    // then reports it held at 2^31 - 1.
    check_all({
        {"the count of the report", [this] { return r("AI.GaPop", {"9007199254740992", "1"}); }, "unset",
         "população grande demais: 9007199254740992 indivíduos com 1 genes (o máximo é 4194304 genes)"},
        {"one gene past the limit", [this] { return r("AI.GaPop", {"1", "4194305"}); }, "unset",
         "população grande demais: 1 indivíduos com 4194305 genes (o máximo é 4194304 genes)"},
        {"a product past the 64-bit range", [this] { return r("AI.GaPop", {"4611686018427387904", "8"}); }, "unset",
         "população grande demais: 4611686018427387904 indivíduos com 8 genes (o máximo é 4194304 genes)"},
        {"the limit itself is made", [this] { return r("Tensor.Shape", {r("AI.GaPop", {"2097152", "2"})}); },
         "text \"2097152,2\""},
        {"no genes make nothing whatever the count",
         [this] { return r("Tensor.Shape", {r("AI.GaPop", {"9007199254740992", "0"})}); }, "text \"2147483647,0\""},
        {"a next generation of a population past the limit",
         [this] { return r("AI.GaNext", {r("Tensor.Zeros", {"4194305,1"}), r("Tensor.Zeros", {"4194305"})}); },
         "unset", "nova geração: população grande demais (4194305 genes; o máximo é 4194304)"},
        {"the best of a population past the limit",
         [this] { return r("AI.GaBest", {r("Tensor.Zeros", {"1,4194305"}), r("Tensor.Zeros", {"1"})}); }, "unset",
         "melhor: população grande demais (4194305 genes; o máximo é 4194304)"},
    });
}

// "semente aleatória" before a population and its next generation: a run
// with the same seed breeds the same generation, another seed another one.
TEST_F(GaScripts, TheSameSeedBreedsTheSameGenerationInEveryRun) {
    auto generation = [this](const char* seed) {
        // The expected text is null because the bred numbers aren't known beforehand; the caller
        // compares the returned texts with each other.
        check({"seeded generation",
               [this, seed] {
                   // The seed has to run before the population block, since both that block and
                   // the breeding draw from the sequence it starts.
                   then(r("Tensor.Seed", {seed}));
                   int pop = r("AI.GaPop", {"6", "3"});
                   return list(r("AI.GaNext", {pop, r("Tensor.Range", {"1", "6"}), "0.2"}));
               },
               nullptr});
        return r_value();
    };
    const std::string first = generation("5");
    // Two runs that failed in the same way would also compare equal, so the result must first be a
    // nested list.
    ASSERT_EQ(first.rfind("JSON [[", 0), 0u) << first;
    EXPECT_EQ(generation("5"), first);
    EXPECT_NE(generation("6"), first);
}

}  // namespace
