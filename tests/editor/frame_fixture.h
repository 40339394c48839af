// A bare editor state for the interface's pure functions: no runtime, the
// widgets module installed with a fixed text metric (half the size per byte),
// the null graphics backend, the default layout and one block tab.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_a11y.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_gfx.h"
#include "zt_inputstate.h"
#include "zt_library.h"
#include "zt_panel.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_settings.h"
#include "zt_stage.h"
#include "zt_utf8.h"
#include "zt_widgets.h"

// Every byte is size / 2 wide: widths are easy to compute by hand.
inline float zt_test_text_width(const char* text, float size) {
    return text != nullptr ? static_cast<float>(std::strlen(text)) * size * 0.5f : 0.0f;
}

class FrameState : public ::testing::Test {
protected:
    void SetUp() override {
        saved_widgets = *zt_widgets();
        *zt_widgets() = *zt_widgets_module_table();
        zt_widgets()->text_width = zt_test_text_width;
        zt_gfx_set_backend(zt_gfx_null_backend());
        // The press ripple is process-wide: park it far from every control.
        zt_widgets_ripple_press(-1e6f, -1e6f);
        zt_widgets_ripple_release();
        editor = static_cast<zt_editor*>(std::calloc(1, sizeof(zt_editor)));
        ASSERT_NE(editor, nullptr);
        editor->window_w = 1280;
        editor->window_h = 800;
        editor->moving_panel = -1;
        editor->held_border = -1;
        editor->processing_window = -1;
        editor->pointer_x = editor->pointer_y = -1000;
        for (zt_editor_window& window : editor->panel_windows) window.tab = -1;
        for (zt_editor_window& window : editor->tab_windows) window.tab = -1;
        editor->tab_count = 1;
        zt_utf8_copy(editor->tabs[0].name, sizeof editor->tabs[0].name, "Código");
        editor->tabs[0].definition_index = -1;
        zt_panel_default_layout(editor);
        zt_panel_relayout(editor);
    }
    void TearDown() override {
        zt_a11y_tree_free(editor->a11y);
        std::free(editor);
        *zt_widgets() = saved_widgets;
    }

    // Turns accessibility on with a fresh tree.
    void with_tree() {
        editor->a11y = zt_a11y_tree_new();
        editor->a11y_enabled = 1;
    }
    void resize(int w, int h) {
        editor->window_w = w;
        editor->window_h = h;
        zt_panel_relayout(editor);
    }
    // Replaces the tree by a parsed layout text (no checks of the panels seen).
    int set_layout(const char* text) {
        editor->layout.count = 0;
        int seen = 0;
        editor->layout.root = zt_panel_parse_layout(editor, &text, &seen);
        zt_panel_relayout(editor);
        return editor->layout.root;
    }
    std::string layout_text() {
        char text[ZT_LAYOUT_TEXT_SIZE] = "";
        zt_panel_layout_to_text(editor, editor->layout.root, text);
        return text;
    }
    // A stand-in for an open window's block: only its presence is read.
    zt_block* fake_window() { return reinterpret_cast<zt_block*>(&window_token); }

    zt_editor* editor = nullptr;
    zt_widgets_table saved_widgets{};
    int window_token = 0;
};

// The process-wide surroundings of a whole editor: no accessibility or project
// asked for by the environment, no remote control port, the settings in a file
// of the test's own, the press ripple parked, and a runtime with the graphics
// and editor libraries. The fixture sets its graphics backend first, calls
// start_runtime() under ASSERT_NO_FATAL_FAILURE and stop_runtime() once its
// blocks are gone.
struct EditorRuntime {
    void start_runtime(const char* name) {
        unsetenv("ZENTRO_A11Y");
        unsetenv("ZENTRO_OPEN");
        setenv("ZENTRO_MCP_PORT", "0", 1);
        settings = std::string("/tmp/zt-") + name + "-" + std::to_string(getpid()) + ".csv";
        setenv("ZENTRO_SETTINGS", settings.c_str(), 1);
        zt_widgets_ripple_press(-1e6f, -1e6f);
        zt_widgets_ripple_release();
        ASSERT_TRUE(zt_runtime_create(&context, nullptr));
        ASSERT_NE(zt_library_register(context, zt_gfx_descriptor()), nullptr);
        ASSERT_NE(zt_library_register(context, zt_editor_descriptor()), nullptr);
    }
    void stop_runtime() {
        zt_runtime_destroy(&context);
        zt_scope_clear_global();
        zt_stage_reset();
        zt_inputstate_reset();
        zt_settings_unset(ZT_LAYOUT_KEY);
        unsetenv("ZENTRO_SETTINGS");
        unsetenv("ZENTRO_MCP_PORT");
        std::remove(settings.c_str());
    }

    std::string settings;
    zt_runtime_context* context = nullptr;
};
