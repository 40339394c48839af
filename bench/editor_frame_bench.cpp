// One editor frame over a synthetic tab: stacks of 20 commands, each holding a
// reporter, with 1,000 or 10,000 blocks in all, seen at zoom 1 and 0.3 in a
// 1920 × 1080 window. Each iteration runs the per-frame update (which lays the
// tab out), a layout on its own, and the scene's draw hook (the main window's
// drawing) with the accessibility tree off and then on. Counters, per frame:
//   update_ms, layout_ms, draw_ms (accessibility off), a11y_ms (the drawing's
//   extra time with the tree on), frame_ms (update + drawing with the tree on),
//   commands (draw-list commands of the frame), allocs (heap allocations of a
//   steady frame: update and drawing, after the first frames), frame_cpu_ms
//   (the frame's processor time on this thread, which a busy machine does not
//   inflate by switching to other work).
// With edit:1 one input text changes every frame, so every frame lays out
// that block's stack and builds its accessibility nodes again; with edit:2 the
// view scrolls every frame, so every block's nodes are built again; edit:3
// zooms the view in and out every frame; with
// edit:0 the tab stands still and the layout and the nodes are kept.
// The target is a frame of at most 4 ms with 10,000 blocks and no allocation.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "zt_appearance.h"
#include "zt_block.h"
#include "zt_control.h"
#include "zt_draw_list.h"
#include "zt_eblock_layout.h"
#include "zt_editor_internal.h"
#include "zt_editor_frame.h"
#include "zt_editor_library.h"
#include "zt_events.h"
#include "zt_gfx.h"
#include "zt_library.h"
#include "zt_main_window.h"
#include "zt_operators.h"
#include "zt_panel.h"
#include "zt_runtime.h"
#include "zt_commands.h"
#include "zt_eblock.h"
#include "zt_sb_catalog.h"
#include "zt_scope.h"
#include "zt_variables.h"

#include <cstdio>
#include <string>
#include <unistd.h>

// --- allocation counting ------------------------------------------------------
// The link wraps malloc, calloc and realloc; operator new is routed through malloc.

namespace {
std::atomic<int64_t> g_allocations{0};
}

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* pointer, size_t size);
void* __wrap_malloc(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* pointer, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __real_realloc(pointer, size);
}
}

void* operator new(size_t size) {
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr int kStackLength = 20;
constexpr int kWarmupFrames = 3;

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A headless editor with the standard libraries and a synthetic tab.
class frame_editor {
public:
    explicit frame_editor(int blocks) {
        setenv("ZENTRO_MCP_PORT", "0", 1);
        zt_runtime_create(&context_, nullptr);
        zt_library_register(context_, zt_gfx_descriptor());
        zt_library_register(context_, zt_editor_descriptor());
        for (const zt_library_descriptor* descriptor : {zt_events_descriptor(), zt_control_descriptor(),
                                                        zt_operators_descriptor(), zt_variables_descriptor(),
                                                        zt_appearance_descriptor()}) {
            zt_library_register(context_, descriptor);
        }
        scene_ = zt_block_create(context_, zt_type_find(context_, "Editor.Scene"));
        input_ = zt_block_create(context_, zt_type_find(context_, "Graphics.Input"));
        editor_ = scene_ != nullptr ? static_cast<zt_editor*>(scene_->state) : nullptr;
        if (editor_ == nullptr || input_ == nullptr) return;
        editor_->window_w = 1920;
        editor_->window_h = 1080;
        zt_panel_relayout(editor_);
        zt_block_store& store = editor_->tabs[editor_->current_tab].store;
        zt_eblock_store_clear(&store);
        int stacks = blocks / (2 * kStackLength);
        for (int s = 0; s < stacks; s++) {
            int previous = -1;
            for (int k = 0; k < kStackLength; k++) {
                int command = zt_eblock_create_named(editor_, "IO.Print", "valor", "");
                int reporter = zt_eblock_create_named(editor_, "Math.Add", "1", "2");
                if (command < 0 || reporter < 0) return;
                zt_eblock_put_input(&store, command, 1, reporter);
                if (previous < 0) {
                    store.blocks[command].x = static_cast<float>(40 + (s % 20) * 300);
                    store.blocks[command].y = static_cast<float>(40 + (s / 20) * 900);
                    zt_eblock_stack_add(&store, command);
                } else {
                    zt_eblock_link(&store, previous, ZT_SLOT_NEXT, command);
                }
                previous = command;
            }
        }
        ready_ = true;
    }
    ~frame_editor() {
        if (input_ != nullptr) zt_block_destroy(input_, context_);
        if (scene_ != nullptr) zt_block_destroy(scene_, context_);
        zt_runtime_destroy(&context_);
        zt_scope_clear_global();
    }
    frame_editor(const frame_editor&) = delete;
    frame_editor& operator=(const frame_editor&) = delete;

    bool ready() const { return ready_; }
    zt_editor* editor() { return editor_; }
    zt_block* input() { return input_; }
    // The scene's draw hook, as the frame loop calls it; the draw-list commands
    // of the frame (0 when the hook hands out no list).
    int draw() {
        zt_draw_list* list = nullptr;
        if (!zt_editor_draw(scene_, context_, &list) || list == nullptr) return 0;
        int count = list->count;
        zt_draw_list_release(list);
        return count;
    }
    zt_tab& tab() { return editor_->tabs[editor_->current_tab]; }
    // One frame as the loop runs it: the update and the drawing.
    void frame() {
        zt_editor_frame(editor_, input_, -1);
        draw();
    }

private:
    zt_runtime_context* context_ = nullptr;
    zt_block* scene_ = nullptr;
    zt_block* input_ = nullptr;
    zt_editor* editor_ = nullptr;
    bool ready_ = false;
};

void BM_EditorFrame(benchmark::State& state) {
    int blocks = static_cast<int>(state.range(0));
    float zoom = static_cast<float>(state.range(1)) / 100.0f;
    int edit = static_cast<int>(state.range(2));
    frame_editor fixture(blocks);
    if (!fixture.ready()) {
        state.SkipWithError("the editor could not be set up");
        return;
    }
    zt_editor* editor = fixture.editor();
    fixture.tab().zoom = zoom;
    double update = 0, layout = 0, draw = 0, draw_a11y = 0, cpu = 0;
    int64_t allocations = 0;
    int64_t steady_frames = 0;
    int commands = 0;
    int frame = 0;
    for (auto _ : state) {
        if (edit == 1) {
            zt_block_store& store = fixture.tab().store;
            store.blocks[0].input_texts[0][0] = static_cast<char>('a' + frame % 26);
        } else if (edit == 2) {
            fixture.tab().scroll_y = static_cast<float>(frame % 2);
        } else if (edit == 3) {
            fixture.tab().zoom = frame % 2 != 0 ? zoom : zoom * 0.9f;
        }
        int64_t before = g_allocations.load(std::memory_order_relaxed);
        double cpu_start = thread_cpu_ms();
        auto start = std::chrono::steady_clock::now();
        zt_editor_frame(editor, fixture.input(), -1);
        double update_ms = ms_since(start);

        editor->a11y_enabled = 1;
        start = std::chrono::steady_clock::now();
        commands = fixture.draw();
        double draw_a11y_ms = ms_since(start);
        cpu += thread_cpu_ms() - cpu_start;
        int64_t frame_allocations = g_allocations.load(std::memory_order_relaxed) - before;

        start = std::chrono::steady_clock::now();
        zt_eblock_relayout_all(&fixture.tab().store);
        double layout_ms = ms_since(start);

        editor->a11y_enabled = 0;
        start = std::chrono::steady_clock::now();
        fixture.draw();
        double draw_ms = ms_since(start);
        editor->a11y_enabled = 1;

        state.SetIterationTime((update_ms + draw_a11y_ms) / 1000.0);
        update += update_ms;
        layout += layout_ms;
        draw += draw_ms;
        draw_a11y += draw_a11y_ms;
        if (++frame > kWarmupFrames) {
            allocations += frame_allocations;
            steady_frames++;
        }
    }
    double n = static_cast<double>(frame > 0 ? frame : 1);
    state.counters["update_ms"] = update / n;
    state.counters["layout_ms"] = layout / n;
    state.counters["draw_ms"] = draw / n;
    state.counters["a11y_ms"] = (draw_a11y - draw) / n;
    state.counters["frame_ms"] = (update + draw_a11y) / n;
    state.counters["frame_cpu_ms"] = cpu / n;
    state.counters["commands"] = commands;
    state.counters["allocs"] = steady_frames > 0 ? static_cast<double>(allocations) / static_cast<double>(steady_frames) : 0;
}

BENCHMARK(BM_EditorFrame)
    ->ArgNames({"blocks", "zoom%", "edit"})
    ->Args({1000, 100, 0})
    ->Args({1000, 30, 0})
    ->Args({10000, 100, 0})
    ->Args({10000, 30, 0})
    ->Args({10000, 100, 1})
    ->Args({10000, 100, 2})
    ->Args({10000, 100, 3})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// Runs a case that loads blocks into a fresh editor and then shows them: per
// iteration the loading (`load`, which answers false on failure) and the frame
// after it are timed; counters `work` (the loading), frame_ms and total_ms,
// both together, which the budget of 500 ms is for.
template <class Load>
void time_load_and_frame(benchmark::State& state, const char* work, Load load) {
    double work_ms = 0, frame_ms = 0;
    for (auto _ : state) {
        frame_editor fixture(0);
        if (!fixture.ready()) {
            state.SkipWithError("the editor could not be set up");
            return;
        }
        fixture.frame();
        auto start = std::chrono::steady_clock::now();
        bool loaded = load(fixture);
        double w_ms = ms_since(start);
        start = std::chrono::steady_clock::now();
        fixture.frame();
        double f_ms = ms_since(start);
        if (!loaded) {
            state.SkipWithError("the blocks could not be loaded");
            return;
        }
        work_ms += w_ms;
        frame_ms += f_ms;
        state.SetIterationTime((w_ms + f_ms) / 1000.0);
    }
    double n = static_cast<double>(state.iterations() > 0 ? state.iterations() : 1);
    state.counters[work] = work_ms / n;
    state.counters["frame_ms"] = frame_ms / n;
    state.counters["total_ms"] = (work_ms + frame_ms) / n;
}

// A long script arriving at once: one stack of `lines` "say" blocks imported
// as scratchblocks text into the current tab, then the frame that shows it.
// Counters: import_ms (parse, copy and layout of the import), frame_ms (the
// next frame), total_ms; the budget for the whole is 500 ms.
void BM_ImportLongStack(benchmark::State& state) {
    int lines = static_cast<int>(state.range(0));
    std::string text = "when flag clicked\n";
    for (int i = 0; i < lines; i++) text += "say [linha " + std::to_string(i) + "]\n";
    int made = 0;
    time_load_and_frame(state, "import_ms", [&](frame_editor& fixture) {
        char error[256] = "";
        int roots[4];
        made = zt_scratchblocks_import_store(fixture.editor(), &fixture.tab().store, text.c_str(), 40, 40, roots, 4,
                                             error, sizeof error, false);
        zt_eblock_relayout_all(&fixture.tab().store);
        return made > 0;
    });
    state.counters["stacks"] = made;
    state.counters["blocks"] = lines + 1;
}

BENCHMARK(BM_ImportLongStack)
    ->ArgNames({"lines"})
    ->Arg(60000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A saved project holding one chain of `blocks` blocks opened into the editor,
// then the frame that shows it. Counters: open_ms (read, parse and load),
// frame_ms (the next frame, which lays the tab out), total_ms; budget 500 ms.
void BM_OpenLongProject(benchmark::State& state) {
    int blocks = static_cast<int>(state.range(0));
    char path[] = "/tmp/zentro-bench-projectXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    std::string file = std::string(path) + ".json";
    {
        frame_editor maker(0);
        if (!maker.ready()) {
            state.SkipWithError("the editor could not be set up");
            return;
        }
        zt_block_store& store = maker.tab().store;
        int previous = -1;
        for (int k = 0; k < blocks; k++) {
            int command = zt_eblock_create_named(maker.editor(), "IO.Print", "valor", "");
            if (command < 0) break;
            if (previous < 0) {
                store.blocks[command].x = 40;
                store.blocks[command].y = 40;
                zt_eblock_stack_add(&store, command);
            } else {
                zt_eblock_link(&store, previous, ZT_SLOT_NEXT, command);
            }
            previous = command;
        }
        if (!zt_project_save_path(maker.editor(), file.c_str())) {
            state.SkipWithError("the project could not be saved");
            return;
        }
    }
    time_load_and_frame(state, "open_ms", [&](frame_editor& fixture) {
        return zt_project_open_path(fixture.editor(), file.c_str());
    });
    std::remove(file.c_str());
    std::remove(path);
}

BENCHMARK(BM_OpenLongProject)
    ->ArgNames({"blocks"})
    ->Arg(30000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
