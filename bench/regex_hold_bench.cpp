// How long the regex blocks hold the frame thread on a big text: a script
// sets a variable to a regex block's value over a text of "palavra," repeated
// (50 MB with ZENTRO_BENCH_FULL=1, 5 MB in the smoke run), prints its length
// and "fim", and is run twice in the same tab, so that the second run lets the
// first run's values go as a user's second click does. Frames come one each
// 16 ms. The counters give the longest slice of the VM (the flag's click
// included), in ms, over both runs (longest_slice_ms: the regex block and the
// script's other blocks, whose text copies and list releases it holds), the
// longest call of the regex block's own evaluate (block_ms), and the wall
// time from the first click to the second run's end (done_ms). A case whose
// script did not print what it should is reported as an error.
//   Split:    "divide" by "," (one piece per word, a list of 6,250,000 texts)
//   Replace:  "troca" "a" by "o" (a result as long as the text)
//   Shrink:   "troca" "palavra," by "" (an empty result)
//   Grow:     "troca" "," by ",," (a result longer than the text)
//   Count, Test, Match, Find, Group: "vezes que" "a" (three a word), "ocorre" "z$",
//             "casa o texto inteiro" "(palavra,)*", the first "a+", group 1
//             of "(pa(la)*)v" (the values are printed directly)
// BM_RegexHold_ListRelease: letting go of the list a split of the text by ","
// makes (made apart, not timed), which is what the blocks' thread pays when a
// variable holding it is set anew; per_piece_ms is the same for a list of the
// same pieces made one node and one text allocation at a time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_editor.h"
#include "zt_appearance.h"
#include "zt_block.h"
#include "zt_console.h"
#include "zt_control.h"
#include "zt_events.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_operators.h"
#include "zt_regex.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_variables.h"
#include "zt_vector.h"

namespace {

using clock_type = std::chrono::steady_clock;

const bool FULL = std::getenv("ZENTRO_BENCH_FULL") != nullptr;
const size_t TEXT_BYTES = FULL ? 50000000 : 5000000;
constexpr const char* UNIT = "palavra,";

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

const std::string& big_text() {
    static const std::string text = [] {
        std::string made;
        made.reserve(TEXT_BYTES + 8);
        while (made.size() < TEXT_BYTES) made += UNIT;
        return made;
    }();
    return text;
}

size_t units() { return big_text().size() / std::string(UNIT).size(); }

// B.Text: the big text, made anew at every evaluation as a text read from a
// file would be.
void eval_big_text(zt_block* block, zt_runtime_context*) {
    block->dirty = 0;
    zt_block_set_output(block, 0, zt_value_text(big_text().c_str()));
}

bool big_text_init(zt_runtime_context* context, zt_library* library) {
    const zt_port_spec out[] = {{"texto", ZT_TAG_TEXT}};
    zt_block_type* type = zt_type_create(context, "B.Text", nullptr, 0, out, 1, eval_big_text);
    zt_type_set_shape(type, ZT_SHAPE_REPORTER);
    return zt_library_add_type(library, type);
}

const zt_library_descriptor BIG_TEXT_LIBRARY = {"zentro-regexhold-bench", "1.0.0", big_text_init, nullptr};

class hold_editor : public zt_bench::bench_editor {
  public:
    hold_editor()
        : zt_bench::bench_editor({zt_events_descriptor(), zt_control_descriptor(), zt_operators_descriptor(),
                                  zt_variables_descriptor(), zt_appearance_descriptor(), zt_vector_descriptor(),
                                  zt_regex_descriptor(), &BIG_TEXT_LIBRARY}) {}

    // when the flag is clicked: the statements in order, then print "fim".
    void script(std::initializer_list<int> statements) {
        int hat = make("Events.WhenRun");
        int last = hat;
        for (int block : statements) {
            link(last, ZT_SLOT_NEXT, block);
            last = block;
        }
        link(last, ZT_SLOT_NEXT, make("IO.Print", {"fim", ""}));
        store().blocks[hat].x = 40;
        store().blocks[hat].y = 40;
        zt_eblock_stack_add(&store(), hat);
    }

    // print "n" (the reporter).
    int print(int reporter) {
        int block = make("IO.Print", {"n", ""});
        plug(block, 1, reporter);
        return block;
    }

    // The regex block over the big text, with its other inputs' texts.
    int regex(const char* type, std::initializer_list<const char*> rest) {
        std::vector<const char*> texts = {""};
        texts.insert(texts.end(), rest.begin(), rest.end());
        int block = make(type);
        for (size_t i = 0; i < texts.size(); i++) {
            std::snprintf(store().blocks[block].input_texts[i], ZT_EBLOCK_TEXT_SIZE, "%s", texts[i]);
        }
        plug(block, 0, make("B.Text"));
        return block;
    }
};

// The regex block's evaluate calls, timed by a wrapper put in its type's place.
struct block_probe {
    zt_evaluate_fn original = nullptr;
    double longest = 0.0;
};
block_probe probe;

void timed_evaluate(zt_block* block, zt_runtime_context* context) {
    const auto start = clock_type::now();
    probe.original(block, context);
    probe.longest = std::max(probe.longest, ms_since(start));
}

// The case's script built in the tab; answers what the script prints.
using case_fn = std::string (*)(hold_editor& b);

// set "v" to the value; print the length of "v" as `length_type` gives it.
std::string set_and_measure(hold_editor& b, int value, const char* length_type, size_t expected) {
    int set = b.make("Variables.Set", {"v", ""});
    b.plug(set, 1, value);
    int length = b.make(length_type);
    b.plug(length, 0, b.make("Variables.Get", {"v"}));
    b.script({set, b.print(length)});
    return "n = " + std::to_string(expected) + "\nfim\n";
}

std::string build_split(hold_editor& b) {
    return set_and_measure(b, b.regex("Regex.Split", {","}), "List.Length", units() + 1);
}
std::string build_replace(hold_editor& b) {
    return set_and_measure(b, b.regex("Regex.Replace", {"a", "o"}), "Text.Length", big_text().size());
}
std::string build_shrink(hold_editor& b) {
    return set_and_measure(b, b.regex("Regex.Replace", {"palavra,", ""}), "Text.Length", 0);
}
std::string build_grow(hold_editor& b) {
    return set_and_measure(b, b.regex("Regex.Replace", {",", ",,"}), "Text.Length", big_text().size() + units());
}
std::string build_count(hold_editor& b) {
    b.script({b.print(b.regex("Regex.Count", {"a"}))});
    return "n = " + std::to_string(3 * units()) + "\nfim\n";
}
std::string build_test(hold_editor& b) {
    b.script({b.print(b.regex("Regex.Test", {"z$"}))});
    return "n = 0\nfim\n";
}
std::string build_match(hold_editor& b) {
    b.script({b.print(b.regex("Regex.Match", {"(palavra,)*"}))});
    return "n = 1\nfim\n";
}
std::string build_find(hold_editor& b) {
    b.script({b.print(b.regex("Regex.Find", {"a+"}))});
    return "n = a\nfim\n";
}
std::string build_group(hold_editor& b) {
    b.script({b.print(b.regex("Regex.Group", {"(pa(la)*)v", "1"}))});
    return "n = pala\nfim\n";
}

void run_hold(benchmark::State& state, case_fn build, const char* type_name) {
    constexpr double HANG_GUARD_MS = 300000.0;
    hold_editor b;
    if (!b.ready()) return state.SkipWithError("no editor");
    zt_block_type* type = zt_type_find(b.context(), type_name);
    if (type == nullptr) return state.SkipWithError("no such block type");
    probe = block_probe{type->evaluate, 0.0};
    type->evaluate = timed_evaluate;
    double longest = 0.0, done_ms = 0.0;
    std::string failure;
    for (auto _ : state) {
        zt_eblock_store_clear(&b.store());
        const std::string expected = build(b);
        if (b.missing()) return state.SkipWithError("a block type is missing");
        const auto first = clock_type::now();
        for (int run = 0; run < 2; run++) {
            zt_console_clear(b.editor());
            auto slice = clock_type::now();
            zt_vm_green_flag(b.editor());
            longest = std::max(longest, ms_since(slice));
            while (b.editor()->vm_running && ms_since(first) < HANG_GUARD_MS) {
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
                slice = clock_type::now();
                zt_vm_schedule(b.editor());
                longest = std::max(longest, ms_since(slice));
            }
            zt_vm_stop_run(b.editor());
            const std::string console = b.console();
            if (console.find(expected) == std::string::npos) failure = "the script printed: " + console.substr(0, 300);
        }
        done_ms = std::max(done_ms, ms_since(first));
        state.SetIterationTime(done_ms / 1000.0);
    }
    type->evaluate = probe.original;
    state.counters["longest_slice_ms"] = longest;
    state.counters["block_ms"] = probe.longest;
    state.counters["done_ms"] = done_ms;
    if (!failure.empty()) state.SkipWithError(failure.c_str());
}

void BM_RegexHold_Split(benchmark::State& state) { run_hold(state, build_split, "Regex.Split"); }
void BM_RegexHold_Replace(benchmark::State& state) { run_hold(state, build_replace, "Regex.Replace"); }
void BM_RegexHold_Shrink(benchmark::State& state) { run_hold(state, build_shrink, "Regex.Replace"); }
void BM_RegexHold_Grow(benchmark::State& state) { run_hold(state, build_grow, "Regex.Replace"); }
void BM_RegexHold_Count(benchmark::State& state) { run_hold(state, build_count, "Regex.Count"); }
void BM_RegexHold_Test(benchmark::State& state) { run_hold(state, build_test, "Regex.Test"); }
void BM_RegexHold_Match(benchmark::State& state) { run_hold(state, build_match, "Regex.Match"); }
void BM_RegexHold_Find(benchmark::State& state) { run_hold(state, build_find, "Regex.Find"); }
void BM_RegexHold_Group(benchmark::State& state) { run_hold(state, build_group, "Regex.Group"); }

// A list of the pieces as the split made them before: a node and a text
// allocation each.
zt_json_node* list_per_piece() {
    int count = 0;
    char** pieces = zt_regex_split(big_text().c_str(), ",", &count);
    zt_json_node* list = zt_json_new_array();
    for (int i = 0; list != nullptr && pieces != nullptr && i < count; i++) {
        zt_json_node* piece = zt_json_new_string(pieces[i]);
        zt_json_array_append(list, piece);
        zt_json_release(piece);
    }
    zt_regex_free_list(pieces);
    return list;
}

void BM_RegexHold_ListRelease(benchmark::State& state) {
    double per_piece = 0.0;
    for (auto _ : state) {
        zt_json_node* list = zt_regex_split_list(big_text().c_str(), ",", zt_regex_list_limit());
        if (list == nullptr) return state.SkipWithError(zt_regex_last_error());
        auto start = clock_type::now();
        zt_json_release(list);
        state.SetIterationTime(ms_since(start) / 1000.0);
        list = list_per_piece();
        start = clock_type::now();
        zt_json_release(list);
        per_piece = std::max(per_piece, ms_since(start));
    }
    state.counters["per_piece_ms"] = per_piece;
}

BENCHMARK(BM_RegexHold_ListRelease)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegexHold_Split)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegexHold_Replace)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegexHold_Shrink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegexHold_Grow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegexHold_Count)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegexHold_Test)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegexHold_Match)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegexHold_Find)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegexHold_Group)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
