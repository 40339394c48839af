// One frame of the image editor's screen: the draw list of a 1000 x 700
// content area (tools, bars, checkerboard, layers, colour picker, layer list)
// with and without its accessibility subtree, the same on a maximised 4K
// window's content area, and the pointer routing of a brush stroke's drag
// steps.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "zt_a11y.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_imgedit_doc.h"
#include "zt_imgedit_screen.h"
#include "zt_imgedit_view.h"
#include "zt_widgets.h"

namespace {

float fixed_width(const char* text, float size) {
    return text != nullptr ? static_cast<float>(std::strlen(text)) * size * 0.5f : 0.0f;
}

// A bare editor with one image tab in the content rectangle (100, 50, w, h).
struct bench_editor {
    explicit bench_editor(float w = 1000, float h = 700) {
        *zt_widgets() = *zt_widgets_module_table();
        zt_widgets()->text_width = fixed_width;
        editor = static_cast<zt_editor*>(std::calloc(1, sizeof(zt_editor)));
        editor->tab_count = 1;
        editor->tabs[0].kind = ZT_TAB_IMAGE;
        zt_imgedit_document_defaults(&editor->tabs[0].image_document);
        editor->panel_rects[ZT_PANEL_SCRIPTS] = {100, 50, w, h};
        editor->pointer_x = editor->pointer_y = -100;
        zt_imgedit_ensure_document(editor, &editor->tabs[0]);
        list = zt_draw_list_acquire();
    }
    ~bench_editor() {
        zt_draw_list_release(list);
        zt_a11y_tree_free(editor->a11y);
        zt_imgedit_free_document(&editor->tabs[0].image_document);
        std::free(editor);
    }
    zt_editor* editor = nullptr;
    zt_draw_list* list = nullptr;
};

void BM_ImageScreenFrame(benchmark::State& state) {
    bool big = state.range(1) != 0;
    bench_editor b(big ? 3500 : 1000, big ? 2000 : 700);
    bool tree = state.range(0) != 0;
    if (tree) {
        b.editor->a11y = zt_a11y_tree_new();
        b.editor->a11y_enabled = 1;
    }
    for (auto _ : state) {
        if (tree) zt_a11y_begin_frame(b.editor->a11y, "Zentro", 1280, 800);
        b.list->count = 0;
        zt_imgedit_draw(b.editor, b.list);
        if (tree) zt_a11y_end_frame(b.editor->a11y);
        benchmark::DoNotOptimize(b.list->count);
    }
    state.counters["commands"] = static_cast<double>(b.list->count);
}
// Arguments: the accessibility subtree (0 or 1), the 4K content area (0 or 1).
BENCHMARK(BM_ImageScreenFrame)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Unit(benchmark::kMicrosecond);

void BM_BrushDragSteps(benchmark::State& state) {
    bench_editor b;
    zt_imgedit_pointer_down(b.editor, 160, 130);
    float x = 160;
    float dx = 1;
    for (auto _ : state) {
        x += dx;
        if (x > 800 || x < 160) dx = -dx;
        zt_imgedit_pointer_move(b.editor, x, 130 + (x - 160) / 2);
    }
    zt_imgedit_pointer_up(b.editor, x, 130);
}
BENCHMARK(BM_BrushDragSteps)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
