// One keystroke in a code tab of 50,000 lines of C: a typed character (or an
// Enter) in a line in the middle of the file, then the tab's drawing, which
// highlights the visible lines, lays them out and fills a draw list. The
// target is 2 ms per keystroke; the highlighter sees only the lines on screen.
// Counters: lines (of the file), spans (drawn), commands (draw-list commands).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "zt_block.h"
#include "zt_codetab.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_gfx.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_tabs.h"

namespace {

constexpr int kLines = 50000;

class code_editor {
public:
    code_editor() {
        setenv("ZENTRO_MCP_PORT", "0", 1);
        zt_runtime_create(&context_, nullptr);
        zt_library_register(context_, zt_gfx_descriptor());
        zt_library_register(context_, zt_editor_descriptor());
        scene_ = zt_block_create(context_, zt_type_find(context_, "Editor.Scene"));
        editor_ = scene_ != nullptr ? static_cast<zt_editor*>(scene_->state) : nullptr;
        if (editor_ == nullptr || !zt_tab_add(editor_, "grande.c", false, ZT_TAB_CODE)) return;
        editor_->panel_rects[ZT_PANEL_SCRIPTS] = zt_rect{300, 56, 1200, 1000};
        std::string text;
        for (int i = 0; i < kLines; i++) {
            text += "    int valor" + std::to_string(i) + " = soma(" + std::to_string(i) +
                    ", 2.5); /* comentario */ printf(\"%d\\n\", x);\n";
        }
        zt_code_tab& code = tab().code;
        std::snprintf(code.language, sizeof code.language, "%s", "c");
        zt_codetab_insert(&code, text.data(), static_cast<int>(text.size()));
        int middle = kLines / 2;
        code.first_line = middle - 10;
        code.cursor = code.anchor = zt_codetab_line_of(editor_, &code, 0);
        // The caret at the start of the middle line.
        int offset = 0;
        for (int line = 0; line < middle; line++) offset += zt_codetab_line_length(code.text + offset, code.length - offset, 0) + 1;
        code.cursor = code.anchor = offset + 4;
        ready_ = true;
    }
    ~code_editor() {
        if (scene_ != nullptr) zt_block_destroy(scene_, context_);
        zt_runtime_destroy(&context_);
        zt_scope_clear_global();
    }
    code_editor(const code_editor&) = delete;
    code_editor& operator=(const code_editor&) = delete;
    bool ready() const { return ready_; }
    zt_editor* editor() { return editor_; }
    zt_tab& tab() { return editor_->tabs[editor_->current_tab]; }

private:
    zt_runtime_context* context_ = nullptr;
    zt_block* scene_ = nullptr;
    zt_editor* editor_ = nullptr;
    bool ready_ = false;
};

// arg 0: a character typed; 1: an Enter (the line index grows by one line).
void BM_CodeTabKeystroke(benchmark::State& state) {
    code_editor setup;
    if (!setup.ready()) {
        state.SkipWithError("no editor");
        return;
    }
    zt_editor* editor = setup.editor();
    bool enter = state.range(0) == 1;
    int commands = 0;
    for (auto _ : state) {
        if (enter) {
            zt_codetab_key(editor, 2, false);
        } else {
            zt_codetab_text(editor, "a");
        }
        zt_draw_list* list = zt_draw_list_acquire();
        zt_codetab_draw(editor, list);
        commands = list != nullptr ? list->count : 0;
        zt_draw_list_release(list);
        // Keep the caret on screen as a user typing would.
        zt_codetab_keep_line_visible(editor, &setup.tab().code,
                                     zt_codetab_line_of(editor, &setup.tab().code, setup.tab().code.cursor) + 1);
    }
    int spans = 0;
    zt_codetab_spans(editor, &spans);
    state.counters["lines"] = kLines;
    state.counters["spans"] = spans;
    state.counters["commands"] = commands;
}
BENCHMARK(BM_CodeTabKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
