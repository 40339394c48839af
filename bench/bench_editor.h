// The headless editor the script benchmarks build in: a runtime with the
// graphics and editor libraries and the libraries a benchmark names, the
// scene's editor with an empty tab, and the calls that make blocks there and
// run the tab's flag scripts to their end; and the pacing of frames as the
// window paces them.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <string>
#include <thread>

#include "zt_block.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_gfx.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_userblock.h"
#include "zt_vm.h"

namespace zt_bench {

// The CPU time of the calling thread so far, in ms.
inline double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Starts the editor's flag scripts and calls frame() once a frame while they
// run, each frame paced as the window paces it (after a frame shorter than
// 15.5 ms, the rest of 16.6 ms is waited out). Answers the thread's CPU time
// of the start and the frames in ms; *wall_ms (when given) gets the wall
// time, the pacing included.
template <typename Frame>
double run_flag_paced(zt_editor* editor, Frame&& frame, double* wall_ms = nullptr) {
    using clock = std::chrono::steady_clock;
    constexpr double FRAME_MS = 16.6;
    constexpr double LATE_MS = 15.5;
    const auto start = clock::now();
    double cpu = 0.0;
    double c = thread_cpu_ms();
    zt_vm_green_flag(editor);
    cpu += thread_cpu_ms() - c;
    auto frame_start = start;
    while (editor->vm_running) {
        const double elapsed = std::chrono::duration<double, std::milli>(clock::now() - frame_start).count();
        if (elapsed < LATE_MS) {
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::trunc(FRAME_MS - elapsed)));
        }
        frame_start = clock::now();
        c = thread_cpu_ms();
        frame();
        cpu += thread_cpu_ms() - c;
    }
    if (wall_ms != nullptr) *wall_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
    return cpu;
}

class bench_editor {
public:
    // budget_ms > 0 lifts the VM's slice budget to that many ms; 0 keeps it.
    // reset, when given, clears process-wide state of the named libraries
    // before the runtime is made and after it is gone.
    explicit bench_editor(std::initializer_list<const zt_library_descriptor*> libraries, int budget_ms = 0,
                          void (*reset)() = nullptr)
        : reset_(reset) {
        if (budget_ms > 0) {
            setenv("ZENTRO_VM_MS", std::to_string(budget_ms).c_str(), 1);
            zt_vm_reread_budget();
        }
        if (reset_ != nullptr) reset_();
        zt_runtime_create(&context_, nullptr);
        zt_library_register(context_, zt_gfx_descriptor());
        zt_library_register(context_, zt_editor_descriptor());
        for (const zt_library_descriptor* descriptor : libraries) zt_library_register(context_, descriptor);
        scene_ = zt_block_create(context_, zt_type_find(context_, "Editor.Scene"));
        editor_ = scene_ != nullptr ? static_cast<zt_editor*>(scene_->state) : nullptr;
        if (editor_ != nullptr) zt_eblock_store_clear(&store());
    }
    ~bench_editor() {
        if (scene_ != nullptr) zt_block_destroy(scene_, context_);
        zt_runtime_destroy(&context_);
        zt_scope_clear_global();
        if (reset_ != nullptr) reset_();
    }
    bench_editor(const bench_editor&) = delete;
    bench_editor& operator=(const bench_editor&) = delete;

    bool ready() const { return editor_ != nullptr; }
    zt_editor* editor() const { return editor_; }
    zt_runtime_context* context() const { return context_; }
    zt_block_store& store() { return editor_->tabs[editor_->current_tab].store; }

    // A block with its first input texts; -1 for a type not registered, and
    // missing() says so from then on.
    int make(const char* type, std::initializer_list<const char*> texts = {}) {
        const int index = zt_eblock_create_named(editor_, type, nullptr, nullptr);
        if (index < 0) {
            missing_ = true;
            return -1;
        }
        int i = 0;
        for (const char* text : texts) {
            std::snprintf(store().blocks[index].input_texts[i++], ZT_EBLOCK_TEXT_SIZE, "%s", text);
        }
        return index;
    }
    int make(const char* type, const char* text0, const char* text1 = nullptr) {
        const int index = zt_eblock_create_named(editor_, type, text0, text1);
        if (index < 0) missing_ = true;
        return index;
    }
    bool missing() const { return missing_; }

    void link(int a, int slot, int b) { zt_eblock_link(&store(), a, slot, b); }
    void plug(int block, int input, int reporter) { zt_eblock_link(&store(), block, ZT_SLOT_INPUT + input, reporter); }

    // Variables.Set of the name to the reporter's value, and Variables.Get of the name.
    int set(const char* name, int reporter) {
        int block = make("Variables.Set", name, "");
        plug(block, 1, reporter);
        return block;
    }
    int get(const char* name) { return make("Variables.Get", name); }

    // The statements one after another under a green flag hat.
    bool script(std::initializer_list<int> statements) {
        int hat = make("Events.WhenRun");
        if (hat < 0 || missing()) return false;
        zt_eblock_stack_add(&store(), hat);
        int last = hat;
        for (int statement : statements) {
            if (statement < 0) return false;
            link(last, ZT_SLOT_NEXT, statement);
            last = statement;
        }
        return true;
    }

    // A user block without inputs whose body (below its define hat) is the chain from `body`.
    bool user_block(const char* name, int body) {
        zt_user_block* definition = zt_userblock_add(editor(), name);
        int hat = make("Port.Define", name);
        if (definition == nullptr || hat < 0 || body < 0) return false;
        store().blocks[hat].y = 1000.0f;
        zt_eblock_stack_add(&store(), hat);
        link(hat, ZT_SLOT_NEXT, body);
        zt_userblock_register(editor(), definition);
        return definition->type != nullptr;
    }

    // Starts the tab's flag scripts and gives the VM slices until none runs.
    void run() {
        zt_vm_green_flag(editor_);
        while (editor_->vm_running) zt_vm_schedule(editor_);
    }

    // Runs the tab's flag scripts as the editor runs them: the slice budget as
    // it is (ZENTRO_VM_MS, 12 ms by default), one slice a frame, each frame
    // paced as the window paces it. Answers the CPU time of the slices in
    // ms; *wall_ms (when given) gets the wall time, the pacing included.
    double run_paced(double* wall_ms = nullptr) {
        return run_flag_paced(editor_, [this] { zt_vm_schedule(editor_); }, wall_ms);
    }

    const char* console() const { return editor_->console; }

private:
    zt_runtime_context* context_ = nullptr;
    zt_block* scene_ = nullptr;
    zt_editor* editor_ = nullptr;
    void (*reset_)() = nullptr;
    bool missing_ = false;
};

}  // namespace zt_bench
