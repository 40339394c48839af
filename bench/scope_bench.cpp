// Variable lookups and assignments through a scope chain: a current scope with
// a parent, and a global scope holding 50 variables. Each benchmark reads one
// variable that lives in the current scope, the parent or the global scope
// (argument 0, 1, 2), with and without a lookup cache.
#include <benchmark/benchmark.h>

#include <string>

#include "zt_scope.h"

namespace {

// The counts must cover the names that name_for returns: global37 needs at least 38 globals,
// parent5 at least 6 parent variables and local2 at least 3 current ones. With fewer, a benchmark
// would look for a name that was not put there.
constexpr int kGlobals = 50;
constexpr int kParentVariables = 8;
constexpr int kCurrentVariables = 4;

// The scope chain for one benchmark run; restores the process state on exit.
class chain {
public:
    // Globals are cleared first, so that variables left by an earlier run do not add to the 50 put
    // here. The parent has to exist before the current scope, which is created with a pointer to
    // it.
    chain() {
        zt_scope_clear_global();
        parent_ = zt_scope_create(nullptr);
        current_ = zt_scope_create(parent_);
        for (int i = 0; i < kGlobals; ++i) put(nullptr, "global" + std::to_string(i), i);
        for (int i = 0; i < kParentVariables; ++i) put(parent_, "parent" + std::to_string(i), i);
        for (int i = 0; i < kCurrentVariables; ++i) put(current_, "local" + std::to_string(i), i);
        // The timed calls take a name but no scope, so this is what makes them start from
        // current_.
        zt_scope_set_current(current_);
    }
    // Frees the child before the parent it was created with, then empties the global scope for the
    // next run.
    ~chain() {
        zt_scope_free(current_);
        zt_scope_free(parent_);
        zt_scope_clear_global();
    }
    // A copy would free the same two scopes a second time in its destructor.
    chain(const chain&) = delete;
    chain& operator=(const chain&) = delete;

    // A name held in the scope chosen by the argument.
    static const char* name_for(int64_t where) {
        switch (where) {
            case 0: return "local2";
            case 1: return "parent5";
            default: return "global37";
        }
    }
    // Uses the same numbering as name_for; change both together, or results carry the wrong
    // scope's label.
    static const char* label_for(int64_t where) {
        switch (where) {
            case 0: return "current";
            case 1: return "parent";
            default: return "global";
        }
    }

private:
    // A null scope stands for the global one, which is reached through its own call and has no
    // pointer here.
    static void put(zt_scope* scope, const std::string& name, int64_t number) {
        const zt_value value = zt_value_int(number);
        if (scope == nullptr) {
            zt_scope_set_global(name.c_str(), &value);
        } else {
            zt_scope_put(scope, name.c_str(), &value);
        }
    }

    zt_scope* parent_ = nullptr;
    zt_scope* current_ = nullptr;
};

void BM_Lookup(benchmark::State& state) {
    chain scopes;
    // Built before the loop, so making the string is not part of the measured time.
    const std::string name = chain::name_for(state.range(0));
    for (auto _ : state) {
        zt_value* value = zt_scope_lookup(name.c_str());
        benchmark::DoNotOptimize(value);
    }
    state.SetLabel(chain::label_for(state.range(0)));
}

// Name-is-stable set: a hit is a pointer comparison.
void BM_LookupCachedStable(benchmark::State& state) {
    chain scopes;
    const std::string name = chain::name_for(state.range(0));
    zt_scope_lookup_cache cache{};
    // The flag holds because name is never modified while the cache lives, so c_str() gives the
    // same pointer in each iteration.
    cache.name_is_stable = true;
    for (auto _ : state) {
        zt_value* value = zt_scope_lookup_cached(name.c_str(), &cache);
        benchmark::DoNotOptimize(value);
    }
    state.SetLabel(chain::label_for(state.range(0)));
}

// Name-is-stable not set: a hit compares the name text.
void BM_LookupCachedUnstable(benchmark::State& state) {
    chain scopes;
    const std::string name = chain::name_for(state.range(0));
    // Value initialisation leaves name_is_stable false, the one difference from the stable
    // variant.
    zt_scope_lookup_cache cache{};
    for (auto _ : state) {
        zt_value* value = zt_scope_lookup_cached(name.c_str(), &cache);
        benchmark::DoNotOptimize(value);
    }
    state.SetLabel(chain::label_for(state.range(0)));
}

void BM_Assign(benchmark::State& state) {
    chain scopes;
    const std::string name = chain::name_for(state.range(0));
    int64_t counter = 0;
    for (auto _ : state) {
        // The counter makes each iteration store a new number: 1, 2, 3 and so on.
        const zt_value value = zt_value_int(++counter);
        zt_scope_assign(name.c_str(), &value);
    }
    // Reads the variable back once, outside the timed loop, and hands the result to DoNotOptimize.
    benchmark::DoNotOptimize(zt_scope_lookup(name.c_str()));
    state.SetLabel(chain::label_for(state.range(0)));
}

void BM_AssignCachedStable(benchmark::State& state) {
    chain scopes;
    const std::string name = chain::name_for(state.range(0));
    // One cache serves the whole loop, so only the first iteration starts with it empty.
    zt_scope_lookup_cache cache{};
    cache.name_is_stable = true;
    int64_t counter = 0;
    for (auto _ : state) {
        const zt_value value = zt_value_int(++counter);
        zt_scope_assign_cached(name.c_str(), &value, &cache);
    }
    benchmark::DoNotOptimize(zt_scope_lookup(name.c_str()));
    state.SetLabel(chain::label_for(state.range(0)));
}

void BM_AssignCachedUnstable(benchmark::State& state) {
    chain scopes;
    const std::string name = chain::name_for(state.range(0));
    zt_scope_lookup_cache cache{};
    int64_t counter = 0;
    for (auto _ : state) {
        const zt_value value = zt_value_int(++counter);
        zt_scope_assign_cached(name.c_str(), &value, &cache);
    }
    benchmark::DoNotOptimize(zt_scope_lookup(name.c_str()));
    state.SetLabel(chain::label_for(state.range(0)));
}

// Both ends of the range are included, giving arguments 0, 1 and 2. A 3 would fall to the default
// case and measure the global scope again.
BENCHMARK(BM_Lookup)->DenseRange(0, 2);
BENCHMARK(BM_LookupCachedStable)->DenseRange(0, 2);
BENCHMARK(BM_LookupCachedUnstable)->DenseRange(0, 2);
BENCHMARK(BM_Assign)->DenseRange(0, 2);
BENCHMARK(BM_AssignCachedStable)->DenseRange(0, 2);
BENCHMARK(BM_AssignCachedUnstable)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
