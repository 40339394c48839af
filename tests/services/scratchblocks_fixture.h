// A headless editor with the standard libraries for the scratchblocks tests:
// its catalogue, document tabs built by hand, and helpers that compare trees.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_appearance.h"
#include "zt_block.h"
#include "zt_bmp.h"
#include "zt_control.h"
#include "zt_curves.h"
#include "zt_eblock.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_fs.h"
#include "zt_gfx.h"
#include "zt_image_library.h"
#include "zt_input.h"
#include "zt_inputstate.h"
#include "zt_library.h"
#include "zt_number.h"
#include "zt_operators.h"
#include "zt_os.h"
#include "zt_pen.h"
#include "zt_png.h"
#include "zt_ppm.h"
#include "zt_runtime.h"
#include "zt_sb_catalog.h"
#include "zt_scope.h"
#include "zt_scratchblocks.h"
#include "zt_stage.h"
#include "zt_string.h"
#include "zt_svg.h"
#include "zt_variables.h"
#include "zt_vg.h"

namespace sbtest {

// A document tab freed with the fixture.
struct doc_tab {
    // Starts zeroed by the braces, so the destructor has a valid tab to clear even when no block
    // was ever added.
    zt_project_tab tab{};
    ~doc_tab() { zt_project_tab_clear(&tab); }
    // Returns the new block's index without making it a stack. describe_tab does not reach the
    // block until it is linked under another one or raised to the top, which is what stack() adds.
    int add(const char* type, const char* text0 = "", const char* text1 = "") {
        int b = zt_project_tab_new_block(&tab);
        // Copies at most one byte less than the field holds, so a longer type id is cut and the
        // last byte keeps what zt_project_tab_new_block left there.
        std::strncpy(tab.blocks[b].type, type, sizeof tab.blocks[b].type - 1);
        zt_project_tab_set_text(&tab, b, 0, text0);
        zt_project_tab_set_text(&tab, b, 1, text1);
        return b;
    }
    int stack(const char* type, float y, const char* text0 = "", const char* text1 = "") {
        int b = add(type, text0, text1);
        tab.blocks[b].x = 40;
        tab.blocks[b].y = y;
        zt_project_tab_raise_top(&tab, b);
        return b;
    }
    void link(int parent, int slot, int child) { zt_project_tab_link(&tab, parent, slot, child); }
    // The index is not range checked: b must come from add() or stack() on this same tab.
    zt_project_block& operator[](int b) { return tab.blocks[b]; }
};

// Takes ownership of a malloc'ed text and frees it. A null becomes "(null)", so a failed export
// shows up as a text mismatch in the test; free accepts the null as well.
inline std::string take(char* text) {
    std::string out = text != nullptr ? text : "(null)";
    std::free(text);
    return out;
}

// Each test gets its own runtime, an Editor.Scene block with its editor, and a catalogue made from
// that editor. A fatal assertion in SetUp skips the test body but TearDown still runs, so the
// members start out null and the cleanup copes with a half-built fixture.
class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the libraries are registered and the scene is created, so that code run by
        // either already sees the value.
        setenv("ZENTRO_MCP_PORT", "0", 1);
        zt_scope_clear_global();
        ASSERT_TRUE(zt_runtime_create(&context, nullptr));
        ASSERT_NE(zt_library_register(context, zt_gfx_descriptor()), nullptr);
        ASSERT_NE(zt_library_register(context, zt_editor_descriptor()), nullptr);
        for (const zt_library_descriptor* descriptor :
             {zt_events_descriptor(), zt_control_descriptor(), zt_operators_descriptor(), zt_variables_descriptor(),
              zt_appearance_descriptor(), zt_errors_descriptor(), zt_input_descriptor(), zt_number_descriptor(),
              zt_string_descriptor(), zt_pen_descriptor(), zt_os_descriptor(), zt_fs_descriptor(),
              zt_curves_descriptor(), zt_ppm_descriptor(), zt_image_descriptor(), zt_bmp_descriptor(),
              zt_png_descriptor(), zt_vg_descriptor(), zt_svg_descriptor()}) {
            ASSERT_NE(zt_library_register(context, descriptor), nullptr);
        }
        scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
        ASSERT_NE(scene, nullptr);
        // Borrowed from the scene block: it is not freed on its own and must not be used after the
        // scene is destroyed.
        editor = static_cast<zt_editor*>(scene->state);
        ASSERT_NE(editor, nullptr);
        // Tests start from an empty store, whatever creating the scene put in the current tab.
        zt_eblock_store_clear(&store());
        zt_scratchblocks_make_catalog(&catalog, editor, &rows);
    }

    // Goes from the inside out: the scene needs a live context to be destroyed, so the runtime
    // goes after it, and the state shared across the process is reset last for the next test.
    void TearDown() override {
        std::free(rows);
        if (scene != nullptr) zt_block_destroy(scene, context);
        zt_runtime_destroy(&context);
        zt_scope_clear_global();
        zt_stage_reset();
        zt_inputstate_reset();
        unsetenv("ZENTRO_MCP_PORT");
    }

    // For a test that has changed what the editor offers. The old rows are freed first because the
    // call overwrites the pointer, so pointers into them do not survive this.
    void remake_catalog() {
        std::free(rows);
        zt_scratchblocks_make_catalog(&catalog, editor, &rows);
    }

    // Looks up the current tab on each call, so a reference kept across a tab switch still means
    // the earlier tab.
    zt_block_store& store() { return editor->tabs[editor->current_tab].store; }

    std::string print(const zt_project_tab& tab) { return take(zt_scratchblocks_export(&tab, &catalog)); }

    zt_runtime_context* context = nullptr;
    zt_block* scene = nullptr;
    zt_editor* editor = nullptr;
    zt_scratchblocks_catalog catalog{};
    zt_scratchblocks_row* rows = nullptr;
};

// Describes a tree (types, input texts, long texts, mouths, inputs, next) as
// one text, so that two trees compare with one EXPECT_EQ.
inline void describe(const zt_project_tab& tab, int b, std::string& out, int depth = 0) {
    // Depth grows through inputs and mouths, not along next. Levels 0 to 64 are written and
    // anything deeper is left out silently, so trees that differ only below that compare equal.
    if (depth > 64) return;
    // A negative, out of range or unused index ends the chain, so a link to a freed block reads
    // like no link.
    while (b >= 0 && b < tab.block_count && tab.blocks[b].used) {
        const zt_project_block& block = tab.blocks[b];
        out += "{";
        out += block.type;
        for (int i = 0; i < ZT_EBLOCK_INPUTS; i++) {
            const char* text = zt_project_block_text(&block, i);
            // The typed text is written even when a block is plugged into the same input, so a
            // lost text underneath a plugged block still counts as a difference.
            if (text[0] != '\0') out += " " + std::to_string(i) + "=" + text;
            if (block.args[i] >= 0) {
                out += " " + std::to_string(i) + ":";
                describe(tab, block.args[i], out, depth + 1);
            }
        }
        if (zt_project_block_lit(&block)[0] != '\0') out += std::string(" lit=") + zt_project_block_lit(&block);
        for (int m = 0; m < ZT_EBLOCK_MOUTHS; m++) {
            if (block.sub[m] < 0) continue;
            out += " m" + std::to_string(m) + ":";
            describe(tab, block.sub[m], out, depth + 1);
        }
        out += "}";
        // Following blocks stay at the same depth and are written side by side: "{A}{B}" is B
        // after A, while "{A m0:{B}}" is B in A's first mouth.
        b = block.next;
    }
}

// Stacks come in the order of tab.top, one per line, so that order matters to a comparison.
// Positions are not written: a moved stack still compares equal.
inline std::string describe_tab(const zt_project_tab& tab) {
    std::string out;
    for (int i = 0; i < tab.top_count; i++) {
        describe(tab, tab.top[i], out);
        out += "\n";
    }
    return out;
}

}  // namespace sbtest
