// Lists at the scale users reach. Scripts run through the real scheduler as
// the editor runs them (its slice budget, one slice a frame, frames paced to
// 16.6 ms), as in vm_bench; the time of a script is its slices' CPU time.
//   Push:        repeat N { add 7 to the list L }, N = 10,000 and 100,000: the
//                time per push stays flat (no copy of the list per push).
//   ReadByIndex: repeat N { change i by 1; set x to item i of (list L) }.
//   Sort:        List.Sort of 100,000 random numbers, and of 100,000 texts.
//   Quicksort:   an iterative quicksort of 20,000 and 200,000 random numbers
//                written in blocks, a named list as the stack of ranges; right
//                after each run, the same quicksort in Lua 5.4
//                (bench/lists_quicksort.lua, timed by itself, without start-up
//                and data): the counters give Lua's time (median) and the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_editor.h"
#include "zt_appearance.h"
#include "zt_block.h"
#include "zt_control.h"
#include "zt_editor_internal.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_json.h"
#include "zt_operators.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_string.h"
#include "zt_number.h"
#include "zt_variables.h"
#include "zt_vector.h"
#include "zt_vm.h"

namespace {

constexpr int kSortCount = 100000;

// The numbers both quicksorts sort: the same generator as the Lua script.
std::vector<int64_t> quicksort_data(int count) {
    std::vector<int64_t> data;
    int64_t x = 12345;
    for (int k = 0; k < count; k++) {
        x = (x * 1103515245 + 12345) % 2147483648;
        data.push_back(x % 1000000);
    }
    return data;
}

// Named lists live beside the runtime: each editor starts and leaves none.
void clear_named_lists() { zt_vector_deinit(nullptr, nullptr); }

// A headless editor with the standard libraries; blocks are made in its tab.
class bench_editor : public zt_bench::bench_editor {
  public:
    bench_editor()
        : zt_bench::bench_editor({zt_events_descriptor(), zt_control_descriptor(), zt_errors_descriptor(),
                                  zt_operators_descriptor(), zt_number_descriptor(), zt_string_descriptor(),
                                  zt_variables_descriptor(), zt_vector_descriptor(), zt_appearance_descriptor()},
                                 0, clear_named_lists) {}

    // A block whose inputs are reporters (>= 0) or left as typed (-1).
    int with(int block, std::initializer_list<int> reporters) {
        int i = 0;
        for (int reporter : reporters) {
            if (block >= 0 && reporter >= 0) zt_eblock_link(&store(), block, ZT_SLOT_INPUT + i, reporter);
            i++;
        }
        return block;
    }
    // Chains the statements; answers the first.
    int chain(std::initializer_list<int> blocks) {
        int first = -1;
        int previous = -1;
        for (int block : blocks) {
            if (previous >= 0) zt_eblock_link(&store(), previous, ZT_SLOT_NEXT, block);
            if (first < 0) first = block;
            previous = block;
        }
        return first;
    }
    int mouth(int cblock, int first, int m = 0) {
        zt_eblock_link(&store(), cblock, ZT_SLOT_MOUTH + m, first);
        return cblock;
    }
    // when the flag is clicked: the chain starting at first.
    void script(int first) {
        int hat = make("Events.WhenRun");
        zt_eblock_stack_add(&store(), hat);
        zt_eblock_link(&store(), hat, ZT_SLOT_NEXT, first);
    }

    // Reporters and statements of the scripts.
    int get(const char* name) { return make("Variables.Get", {name}); }
    int set(const char* name, int reporter) { return with(make("Variables.Set", {name}), {-1, reporter}); }
    int list(const char* name) { return make("List.Var", {name}); }
    int item(const char* name, int index) { return with(make("List.Item"), {list(name), index}); }
    int length(const char* name) { return with(make("List.Length"), {list(name)}); }
    int push(const char* name, int reporter) { return with(make("List.Push", {"", name}), {reporter}); }
    int set_at(const char* name, int index, int reporter) {
        return with(make("List.SetAt", {"", name}), {index, -1, reporter});
    }
    int op(const char* type, int a, int b) { return with(make(type), {a, b}); }
    int op(const char* type, int a, const char* b) { return with(make(type, {"", b}), {a}); }

    // Evaluates a lone block of the type over values, outside the VM; answers
    // a copy of output 0.
    zt_value evaluate(const char* type, std::initializer_list<zt_value> inputs) {
        zt_block* block = zt_block_create(context(), zt_type_find(context(), type));
        if (block == nullptr) return zt_value{};
        int i = 0;
        for (const zt_value& input : inputs) zt_block_set_input_default(block, i++, &input);
        zt_block_evaluate(block, context());
        zt_value out = block->output_count > 0 ? zt_value_copy(&block->outputs[0]) : zt_value{};
        zt_block_destroy(block, context());
        return out;
    }

    // Stores the numbers as the named list.
    void assign(const char* name, const std::vector<int64_t>& numbers) {
        zt_json_node* array = zt_json_new_array();
        for (int64_t n : numbers) {
            zt_json_node* number = zt_json_new_number(static_cast<double>(n));
            zt_json_array_append(array, number);
            zt_json_release(number);
        }
        zt_value name_value = zt_value_text(name);
        zt_value list_value = zt_value_from_json(array);
        zt_json_release(array);
        zt_value none = evaluate("List.Assign", {name_value, list_value});
        zt_value_destroy(&none);
        zt_value_destroy(&name_value);
        zt_value_destroy(&list_value);
    }

    // The named list's numbers.
    std::vector<int64_t> numbers(const char* name) {
        zt_value name_value = zt_value_text(name);
        zt_value list_value = evaluate("List.Var", {name_value});
        std::vector<int64_t> out;
        if (const zt_json_node* array = zt_value_as_json(&list_value)) {
            for (int i = 0; i < array->as.array.count; i++) {
                out.push_back(static_cast<int64_t>(zt_json_as_number(array->as.array.items[i], -1)));
            }
        }
        zt_value_destroy(&name_value);
        zt_value_destroy(&list_value);
        return out;
    }
};

void BM_PushIntoNamedList(benchmark::State& state) {
    const int64_t count = state.range(0);
    bench_editor e;
    if (!e.ready()) return state.SkipWithError("no editor");
    int repeat = e.mouth(e.make("Control.Repeat", {std::to_string(count).c_str()}), e.make("List.Push", {"7", "L"}));
    e.script(e.chain({e.make("List.Clear", {"L"}), repeat}));
    if (e.missing()) return state.SkipWithError("the standard block types are missing");
    for (auto _ : state) state.SetIterationTime(e.run_paced() / 1000.0);
    if (static_cast<int64_t>(e.numbers("L").size()) != count) {
        return state.SkipWithError((std::string("wrong length; console: ") + e.console()).c_str());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PushIntoNamedList)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReadEveryItemByIndex(benchmark::State& state) {
    const int64_t count = state.range(0);
    bench_editor e;
    if (!e.ready()) return state.SkipWithError("no editor");
    std::vector<int64_t> numbers;
    for (int64_t k = 1; k <= count; k++) numbers.push_back(k);
    e.assign("L", numbers);
    int body = e.chain({e.make("Variables.Change", {"i", "1"}), e.set("x", e.item("L", e.get("i")))});
    int repeat = e.mouth(e.make("Control.Repeat", {std::to_string(count).c_str()}), body);
    e.script(e.chain({e.make("Variables.Set", {"i", "0"}), repeat}));
    if (e.missing()) return state.SkipWithError("the standard block types are missing");
    for (auto _ : state) state.SetIterationTime(e.run_paced() / 1000.0);
    const zt_value* x = zt_scope_lookup("x");
    if (x == nullptr || x->tag != ZT_TAG_INT || x->as.i != count) {
        return state.SkipWithError((std::string("wrong last item; console: ") + e.console()).c_str());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadEveryItemByIndex)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

zt_value json_value(zt_json_node* node) {
    zt_value value = zt_value_from_json(node);
    zt_json_release(node);
    return value;
}

void sort_bench(benchmark::State& state, zt_value list) {
    bench_editor e;
    if (!e.ready()) return state.SkipWithError("no editor");
    for (auto _ : state) {
        zt_value sorted = e.evaluate("List.Sort", {list});
        if (zt_json_array_length(zt_value_as_json(&sorted)) != kSortCount) state.SkipWithError("wrong length");
        zt_value_destroy(&sorted);
    }
    zt_value_destroy(&list);
    state.SetItemsProcessed(state.iterations() * kSortCount);
}

void BM_SortNumbers(benchmark::State& state) {
    zt_json_node* array = zt_json_new_array();
    uint64_t x = 88172645463325252ull;
    for (int k = 0; k < kSortCount; k++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        zt_json_node* number = zt_json_new_number(static_cast<double>(x % 1000000007) / 7.0);
        zt_json_array_append(array, number);
        zt_json_release(number);
    }
    sort_bench(state, json_value(array));
}
BENCHMARK(BM_SortNumbers)->Unit(benchmark::kMillisecond);

void BM_SortTexts(benchmark::State& state) {
    zt_json_node* array = zt_json_new_array();
    uint64_t x = 88172645463325252ull;
    for (int k = 0; k < kSortCount; k++) {
        char word[9];
        for (int c = 0; c < 8; c++) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word[c] = static_cast<char>((x % 2 ? 'a' : 'A') + static_cast<int>(x % 26));
        }
        word[8] = '\0';
        zt_json_node* text = zt_json_new_string(word);
        zt_json_array_append(array, text);
        zt_json_release(text);
    }
    sort_bench(state, json_value(array));
}
BENCHMARK(BM_SortTexts)->Unit(benchmark::kMillisecond);

// The quicksort of bench/lists_quicksort.lua in blocks, over the named list A
// with the named list S as the stack of ranges.
void build_quicksort(bench_editor& e, int count) {
    // if item j of A < pivot: i += 1; swap items i and j
    int swap_inner = e.mouth(
        e.with(e.make("Control.If"), {e.op("Operators.Lt", e.item("A", e.get("j")), e.get("pivot"))}),
        e.chain({e.make("Variables.Change", {"i", "1"}), e.set("t", e.item("A", e.get("i"))),
                 e.set_at("A", e.get("i"), e.item("A", e.get("j"))), e.set_at("A", e.get("j"), e.get("t"))}));
    // for j = lo, hi - 1: a counted loop, as in the Lua script
    int partition = e.mouth(e.with(e.make("Control.Repeat"), {e.op("Math.Sub", e.get("hi"), e.get("lo"))}),
                            e.chain({swap_inner, e.make("Variables.Change", {"j", "1"})}));
    int range_body = e.chain({
        e.set("pivot", e.item("A", e.get("hi"))),
        e.set("i", e.op("Math.Sub", e.get("lo"), "1")),
        e.set("j", e.get("lo")),
        partition,
        e.set("t", e.item("A", e.op("Math.Add", e.get("i"), "1"))),
        e.set_at("A", e.op("Math.Add", e.get("i"), "1"), e.item("A", e.get("hi"))),
        e.set_at("A", e.get("hi"), e.get("t")),
        e.push("S", e.get("lo")),
        e.push("S", e.get("i")),
        e.push("S", e.op("Math.Add", e.get("i"), "2")),
        e.push("S", e.get("hi")),
    });
    int if_range = e.mouth(e.with(e.make("Control.If"), {e.op("Operators.Lt", e.get("lo"), e.get("hi"))}), range_body);
    int pop = e.chain({
        e.set("hi", e.item("S", e.length("S"))),
        e.make("List.DeleteAt", {"último", "S"}),
        e.set("lo", e.item("S", e.length("S"))),
        e.make("List.DeleteAt", {"último", "S"}),
        if_range,
    });
    int loop = e.mouth(e.with(e.make("Control.RepeatUntil"), {e.op("Operators.Eq", e.length("S"), "0")}), pop);
    e.script(e.chain({e.make("List.Clear", {"S"}), e.make("List.Push", {"1", "S"}),
                      e.make("List.Push", {std::to_string(count).c_str(), "S"}), loop}));
}

// Lua's own time (ms) of the quicksort of bench/lists_quicksort.lua over
// `count` numbers; negative when lua5.4 did not run it. (The build names the
// folder: __FILE__ may be relative to the build folder.)
double lua_quicksort_ms(int count) {
    std::string script = std::string(ZT_BENCH_SOURCE_DIR) + "/lists_quicksort.lua";
    std::string command = "lua5.4 '" + script + "' " + std::to_string(count) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    double seconds = -1.0;
    if (pipe != nullptr) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1.0;
        if (pclose(pipe) != 0) seconds = -1.0;
    }
    return seconds * 1000.0;
}

// Each iteration sorts in blocks, then in Lua right after it.
void BM_QuicksortInBlocks(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    bench_editor e;
    if (!e.ready()) return state.SkipWithError("no editor");
    build_quicksort(e, count);
    if (e.missing()) return state.SkipWithError("the standard block types are missing");
    std::vector<int64_t> data = quicksort_data(count);
    std::vector<int64_t> expected = data;
    std::sort(expected.begin(), expected.end());
    std::vector<double> lua;
    std::vector<double> ours;
    for (auto _ : state) {
        e.assign("A", data);
        ours.push_back(e.run_paced());
        state.SetIterationTime(ours.back() / 1000.0);
        lua.push_back(lua_quicksort_ms(count));
        if (lua.back() < 0.0) return state.SkipWithError("lua5.4 did not run the script (apt-get install lua5.4)");
    }
    if (e.numbers("A") != expected) {
        return state.SkipWithError((std::string("not sorted; console: ") + e.console()).c_str());
    }
    // Medians; x_lua is our time over Lua's.
    std::sort(lua.begin(), lua.end());
    std::sort(ours.begin(), ours.end());
    state.counters["lua_ms"] = lua[lua.size() / 2];
    state.counters["x_lua"] = ours[ours.size() / 2] / lua[lua.size() / 2];
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_QuicksortInBlocks)->Arg(20000)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
