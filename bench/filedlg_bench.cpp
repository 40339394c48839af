// The file dialog in a folder of 10,000 files: listing it (read, stat through
// the folder, filter, sort), and one frame of the open dialog (layout, the
// visible rows drawn and described to the accessibility tree) while the wheel
// scrolls. A frame must cost one screen of rows, whatever the folder holds.
// Counters: entries (listed), commands (draw-list commands of a frame).
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "zt_a11y.h"
#include "zt_block.h"
#include "zt_commands.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_filedlg.h"
#include "zt_gfx.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_type.h"

namespace {

constexpr int kFiles = 10000;

class big_folder {
public:
    big_folder() {
        char pattern[] = "/tmp/zt-filedlg-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        root_ = pattern;
        for (int i = 0; i < kFiles; i++) {
            // Every fourth name is filtered out by the project filter.
            std::string name = root_ + "/arquivo" + std::to_string(i) + (i % 4 == 3 ? ".bin" : ".json");
            FILE* f = std::fopen(name.c_str(), "wb");
            if (f != nullptr) std::fclose(f);
        }
        setenv("ZENTRO_MCP_PORT", "0", 1);
        zt_runtime_create(&context_, nullptr);
        zt_library_register(context_, zt_gfx_descriptor());
        zt_library_register(context_, zt_editor_descriptor());
        scene_ = zt_block_create(context_, zt_type_find(context_, "Editor.Scene"));
        editor_ = scene_ != nullptr ? static_cast<zt_editor*>(scene_->state) : nullptr;
        if (editor_ == nullptr) return;
        editor_->window_w = 1280;
        editor_->window_h = 800;
        if (editor_->a11y == nullptr) editor_->a11y = zt_a11y_tree_new();
        editor_->a11y_enabled = 1;
    }
    ~big_folder() {
        if (editor_ != nullptr) zt_filedlg_close(editor_);
        if (scene_ != nullptr) zt_block_destroy(scene_, context_);
        if (context_ != nullptr) zt_runtime_destroy(&context_);
        if (!root_.empty()) {
            std::string command = "rm -rf '" + root_ + "'";
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "filedlg_bench: %s falhou\n", command.c_str());
        }
    }
    zt_editor* editor() { return editor_; }
    // Opens the dialog for projects in the big folder.
    bool open() {
        if (editor_ == nullptr) return false;
        snprintf(editor_->filedlg.folder, sizeof editor_->filedlg.folder, "%s", root_.c_str());
        zt_filedlg_open(editor_, ZT_PROMPT_OPEN_PROJECT, nullptr);
        return editor_->filedlg_open && editor_->filedlg.count > 1;
    }

private:
    std::string root_;
    zt_runtime_context* context_ = nullptr;
    zt_block* scene_ = nullptr;
    zt_editor* editor_ = nullptr;
};

big_folder& folder() {
    static big_folder f;
    return f;
}

void BM_ListTenThousandFiles(benchmark::State& state) {
    big_folder& f = folder();
    if (!f.open()) {
        state.SkipWithError("no editor or folder");
        return;
    }
    zt_filedlg_state* dialog = &f.editor()->filedlg;
    for (auto _ : state) {
        zt_filedlg_read_folder(dialog);
        benchmark::DoNotOptimize(dialog->entries);
    }
    state.counters["entries"] = dialog->count;
}
BENCHMARK(BM_ListTenThousandFiles)->Unit(benchmark::kMillisecond);

void BM_FrameWhileScrolling(benchmark::State& state) {
    big_folder& f = folder();
    if (!f.open()) {
        state.SkipWithError("no editor or folder");
        return;
    }
    zt_editor* editor = f.editor();
    zt_a11y_tree* tree = editor->a11y;
    int commands = 0;
    int step = -1;
    for (auto _ : state) {
        // One wheel step down, turning back at either end of the list.
        int before = editor->filedlg.scroll;
        zt_filedlg_wheel(editor, static_cast<float>(step));
        if (editor->filedlg.scroll == before) step = -step;
        zt_draw_list* list = zt_draw_list_acquire();
        zt_a11y_begin_frame(tree, "Zentro", 1280, 800);
        zt_filedlg_draw(editor, list);
        zt_a11y_end_frame(tree);
        commands = list != nullptr ? list->count : 0;
        if (list != nullptr) zt_draw_list_release(list);
    }
    state.counters["entries"] = editor->filedlg.count;
    state.counters["commands"] = commands;
}
BENCHMARK(BM_FrameWhileScrolling)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
