// Scripts run through the real scheduler with the slice budget lifted, so
// slices follow one another with nothing in between. Each loop runs 10^6
// passes; items per second are loop passes per second.
//   B1: set i to 0, repeat N { change i by 1 }
//   B2: set x to 0, repeat N { set x to ((x * 7 + 3) mod 1000) }
//   B3: set i to 0, repeat N { change i by (length of "a") }, a reporter with no native binding
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zt_appearance.h"
#include "zt_block.h"
#include "zt_control.h"
#include "zt_editor.h"
#include "zt_editor_library.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_gfx.h"
#include "zt_library.h"
#include "zt_operators.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_variables.h"
#include "zt_vm.h"

namespace {

constexpr int64_t kPasses = 1000000;

// A headless editor with the standard libraries and one script in its tab.
class bench_editor {
public:
    bench_editor() {
        setenv("ZENTRO_VM_MS", "1000", 1);
        zt_vm_reread_budget();
        zt_runtime_create(&context_, nullptr);
        zt_library_register(context_, zt_gfx_descriptor());
        zt_library_register(context_, zt_editor_descriptor());
        for (const zt_library_descriptor* descriptor :
             {zt_events_descriptor(), zt_control_descriptor(), zt_errors_descriptor(), zt_operators_descriptor(),
              zt_variables_descriptor(), zt_appearance_descriptor()}) {
            zt_library_register(context_, descriptor);
        }
        scene_ = zt_block_create(context_, zt_type_find(context_, "Editor.Scene"));
        editor_ = scene_ != nullptr ? static_cast<zt_editor*>(scene_->state) : nullptr;
        if (editor_ != nullptr) zt_eblock_store_clear(&store());
    }
    ~bench_editor() {
        if (scene_ != nullptr) zt_block_destroy(scene_, context_);
        zt_runtime_destroy(&context_);
        zt_scope_clear_global();
    }
    bench_editor(const bench_editor&) = delete;
    bench_editor& operator=(const bench_editor&) = delete;

    bool ready() const { return editor_ != nullptr; }
    zt_block_store& store() { return editor_->tabs[editor_->current_tab].store; }

    int make(const char* type, const char* text0 = nullptr, const char* text1 = nullptr) {
        return zt_eblock_create_named(editor_, type, text0, text1);
    }
    void link(int a, int slot, int b) { zt_eblock_link(&store(), a, slot, b); }

    // when the flag is clicked: first; repeat N { body }
    bool script(int first, int body) {
        int hat = make("Events.WhenRun");
        int repeat = make("Control.Repeat", std::to_string(kPasses).c_str());
        if (hat < 0 || first < 0 || repeat < 0 || body < 0) return false;
        zt_eblock_stack_add(&store(), hat);
        link(hat, ZT_SLOT_NEXT, first);
        link(first, ZT_SLOT_NEXT, repeat);
        link(repeat, ZT_SLOT_MOUTH, body);
        return true;
    }

    void run() {
        zt_vm_green_flag(editor_);
        while (editor_->vm_running) zt_vm_schedule(editor_);
    }

    const char* console() const { return editor_->console; }

private:
    zt_runtime_context* context_ = nullptr;
    zt_block* scene_ = nullptr;
    zt_editor* editor_ = nullptr;
};

int64_t global_int(const char* name) {
    const zt_value* value = zt_scope_lookup(name);
    if (value == nullptr) return -1;
    if (value->tag == ZT_TAG_INT) return value->as.i;
    if (value->tag == ZT_TAG_REAL) return static_cast<int64_t>(value->as.d);
    return -1;
}

int64_t b2_expected() {
    int64_t x = 0;
    for (int64_t i = 0; i < kPasses; i++) x = (x * 7 + 3) % 1000;
    return x;
}

void run_loop(benchmark::State& state, bench_editor& editor, const char* variable, int64_t expected) {
    for (auto _ : state) editor.run();
    int64_t got = global_int(variable);
    if (got != expected) {
        state.SkipWithError(("wrong result: " + std::to_string(got) + " for " + std::to_string(expected) +
                             "; console: " + editor.console())
                                .c_str());
        return;
    }
    state.SetItemsProcessed(state.iterations() * kPasses);
}

void BM_B1_ChangeByOne(benchmark::State& state) {
    bench_editor editor;
    if (!editor.ready() || !editor.script(editor.make("Variables.Set", "i", "0"),
                                          editor.make("Variables.Change", "i", "1"))) {
        state.SkipWithError("the standard block types are missing");
        return;
    }
    run_loop(state, editor, "i", kPasses);
}
BENCHMARK(BM_B1_ChangeByOne)->Unit(benchmark::kMillisecond);

void BM_B2_Arithmetic(benchmark::State& state) {
    bench_editor editor;
    if (!editor.ready()) {
        state.SkipWithError("no editor");
        return;
    }
    int set = editor.make("Variables.Set", "x", "");
    int mod = editor.make("Math.Mod", "", "1000");
    int add = editor.make("Math.Add", "", "3");
    int mul = editor.make("Math.Mul", "", "7");
    int get = editor.make("Variables.Get", "x");
    if (set < 0 || mod < 0 || add < 0 || mul < 0 || get < 0 ||
        !editor.script(editor.make("Variables.Set", "x", "0"), set)) {
        state.SkipWithError("the standard block types are missing");
        return;
    }
    editor.link(set, ZT_SLOT_INPUT + 1, mod);
    editor.link(mod, ZT_SLOT_INPUT + 0, add);
    editor.link(add, ZT_SLOT_INPUT + 0, mul);
    editor.link(mul, ZT_SLOT_INPUT + 0, get);
    run_loop(state, editor, "x", b2_expected());
}
BENCHMARK(BM_B2_Arithmetic)->Unit(benchmark::kMillisecond);

void BM_B3_ReporterWithoutNativeBinding(benchmark::State& state) {
    bench_editor editor;
    if (!editor.ready()) {
        state.SkipWithError("no editor");
        return;
    }
    int change = editor.make("Variables.Change", "i", "");
    int length = editor.make("Text.Length", "a");
    if (change < 0 || length < 0 || !editor.script(editor.make("Variables.Set", "i", "0"), change)) {
        state.SkipWithError("the standard block types are missing");
        return;
    }
    editor.link(change, ZT_SLOT_INPUT + 1, length);
    run_loop(state, editor, "i", kPasses);
}
BENCHMARK(BM_B3_ReporterWithoutNativeBinding)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
