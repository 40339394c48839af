// A headless editor for the tests of layout, block drawing, the canvas, the
// script area and the palette: the editor library plus a small library of
// block types with a category, a second library without one, and a text
// width of 6 units per byte at size 12 so that sizes can be worked out by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "zt_block.h"
#include "zt_draw_list.h"
#include "zt_eblock_layout.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_gfx.h"
#include "zt_inputstate.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_stage.h"
#include "zt_type.h"
#include "zt_widgets.h"

namespace blockstest {

// The width is strlen times half the size, so it counts bytes, not letters: in UTF-8 "Olá" is 4
// bytes and measures 24 at size 12, the same as "diga", while "senão" is 6 bytes and measures 36.
inline float fake_text_width(const char* text, float size) {
    return static_cast<float>(std::strlen(text)) * size * 0.5f;
}

inline void eval_nothing(zt_block*, zt_runtime_context*) {}
inline int done_next(zt_control_frame_state*) { return ZT_MOUTH_DONE; }

inline const zt_cblock_descriptor ONE_MOUTH = {1, nullptr, nullptr, 0, done_next, nullptr};
inline const zt_cblock_descriptor TWO_MOUTHS = {2, "senão", nullptr, 0, done_next, nullptr};
inline const zt_cblock_descriptor CAP_MOUTH = {1, nullptr, nullptr, ZT_CBLOCK_CAP, done_next, nullptr};
inline const zt_category_record TEST_CATEGORY = {"Testes", 0.2f, 0.4f, 0.6f, 1.0f, 0.1f, 0.2f, 0.3f, 1.0f};

inline bool draw_hook(zt_block*, zt_runtime_context*, zt_draw_list** out) {
    *out = nullptr;
    return false;
}

// The setters run on a type before the loop at the end adds it to the library. A new type has to
// go into the types array as well, or this library never gets it.
inline bool test_library_init(zt_runtime_context* context, zt_library* library) {
    const zt_port_spec text[] = {{"texto", ZT_TAG_TEXT}};
    const zt_port_spec number[] = {{"vezes", ZT_TAG_INT}};
    const zt_port_spec two[] = {{"a", 0}, {"b", 0}};
    const zt_port_spec named[] = {{"largura", ZT_TAG_INT}, {"", 0}};
    const zt_port_spec cond[] = {{"condição", 0}};
    const zt_port_spec code[] = {{"bloco", 0}};
    const zt_port_spec out[] = {{"valor", 0}};
    zt_library_set_category(library, &TEST_CATEGORY);

    zt_block_type* say = zt_type_create(context, "T.Say", text, 1, nullptr, 0, eval_nothing);
    zt_type_set_spec(say, "diga %1", "Olá");
    zt_block_type* repeat = zt_type_create(context, "T.Repeat", number, 1, nullptr, 0, eval_nothing);
    zt_type_set_cblock(repeat, &ONE_MOUTH);
    zt_type_set_spec(repeat, "repita %1 vezes", "10");
    zt_block_type* if_else = zt_type_create(context, "T.IfElse", cond, 1, nullptr, 0, eval_nothing);
    zt_type_set_cblock(if_else, &TWO_MOUTHS);
    zt_type_set_input_flags(if_else, 0, ZT_INPUT_BOOLEAN);
    zt_type_set_spec(if_else, "se %1 então", nullptr);
    zt_block_type* forever = zt_type_create(context, "T.Forever", nullptr, 0, nullptr, 0, eval_nothing);
    zt_type_set_cblock(forever, &CAP_MOUTH);
    zt_type_set_spec(forever, "sempre", nullptr);
    zt_block_type* hat = zt_type_create(context, "T.Hat", nullptr, 0, nullptr, 0, eval_nothing);
    zt_type_set_shape(hat, ZT_SHAPE_HAT);
    zt_type_set_spec(hat, "quando começar", nullptr);
    zt_block_type* add = zt_type_create(context, "T.Add", two, 2, out, 1, eval_nothing);
    zt_type_set_spec(add, "%1 + %2", nullptr);
    zt_block_type* equal = zt_type_create(context, "T.Equal", two, 2, out, 1, eval_nothing);
    zt_type_set_output_flags(equal, 0, ZT_OUTPUT_CONDITION);
    zt_type_set_spec(equal, "%1 = %2", nullptr);
    // The spec asks for %3 while the type has two inputs, so the label holds a placeholder with no
    // input behind it.
    zt_block_type* third = zt_type_create(context, "T.Third", two, 2, nullptr, 0, eval_nothing);
    zt_type_set_spec(third, "antes %3 depois", nullptr);
    zt_block_type* no_spec = zt_type_create(context, "T.NoSpec", named, 2, nullptr, 0, eval_nothing);
    zt_block_type* stack = zt_type_create(context, "T.StackCode", code, 1, out, 1, eval_nothing);
    zt_type_set_input_flags(stack, 0, ZT_INPUT_STACK_CODE);
    zt_type_set_spec(stack, "código da pilha %1", nullptr);
    zt_block_type* block_code = zt_type_create(context, "T.Code", code, 1, out, 1, eval_nothing);
    zt_type_set_input_flags(block_code, 0, ZT_INPUT_BLOCK_CODE);
    zt_type_set_spec(block_code, "código de %1", nullptr);
    zt_block_type* preview = zt_type_create(context, "T.Preview", nullptr, 0, nullptr, 0, eval_nothing);
    preview->draw = draw_hook;
    // The id is also in the built-in table, with "repita %1 vezes" and the default "10". The text
    // and the default given here differ from those, so a test can tell which of the two a lookup
    // returned.
    zt_block_type* repeat_builtin = zt_type_create(context, "Control.Repeat", number, 1, nullptr, 0, eval_nothing);
    zt_type_set_cblock(repeat_builtin, &ONE_MOUTH);
    zt_type_set_spec(repeat_builtin, "o próprio %1", "7");
    zt_block_type* literal = zt_type_create(context, "Literal.Text", text, 1, out, 1, eval_nothing);
    zt_type_set_shape(literal, ZT_SHAPE_REPORTER);
    zt_block_type* get = zt_type_create(context, "Variables.Get", text, 1, out, 1, eval_nothing);
    // Hidden through the flag, whereas T._Private in the array below has no flag and differs only
    // in its name.
    zt_block_type* hidden = zt_type_create(context, "T.Flagged", nullptr, 0, nullptr, 0, eval_nothing);
    zt_type_add_flags(hidden, ZT_TYPE_HIDDEN);
    zt_block_type* types[] = {
        say, repeat, if_else, forever, hat, add, equal, third, no_spec, stack, block_code, preview, repeat_builtin,
        literal, get, hidden,
        zt_type_create(context, "T._Private", nullptr, 0, nullptr, 0, eval_nothing),
    };
    for (zt_block_type* type : types) {
        if (!zt_library_add_type(library, type)) return false;
    }
    return true;
}

inline bool other_library_init(zt_runtime_context* context, zt_library* library) {
    zt_block_type* a = zt_type_create(context, "Semcat.A", nullptr, 0, nullptr, 0, eval_nothing);
    return zt_library_add_type(library, a);
}

inline const zt_library_descriptor TEST_LIBRARY = {"zentro-blockstest", "1.0.0", test_library_init, nullptr};
inline const zt_library_descriptor OTHER_LIBRARY = {"zentro-semcat", "1.0.0", other_library_init, nullptr};

class BlocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both variables go before the editor is created, so a setting in the shell that runs the
        // tests cannot change the results.
        unsetenv("ZENTRO_REDUCE_MOTION");
        unsetenv("ZENTRO_A11Y");
        zt_scope_clear_global();
        // Saved by value before the scene exists, because creating the scene and the lines below
        // overwrite the one shared table; TearDown puts this copy back.
        saved_widgets = *zt_widgets();
        ASSERT_TRUE(zt_runtime_create(&context, nullptr));
        // The editor library has to be registered before Editor.Scene is looked up. A failed
        // ASSERT leaves SetUp at once, and gtest then skips the test body but still runs TearDown,
        // which is why TearDown checks scene for null.
        ASSERT_NE(zt_library_register(context, zt_gfx_descriptor()), nullptr);
        ASSERT_NE(zt_library_register(context, zt_editor_descriptor()), nullptr);
        ASSERT_NE(zt_library_register(context, &TEST_LIBRARY), nullptr);
        ASSERT_NE(zt_library_register(context, &OTHER_LIBRARY), nullptr);
        scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
        ASSERT_NE(scene, nullptr);
        // The editor is the scene block's own state: the pointer is borrowed and is no longer
        // valid once TearDown destroys the scene.
        editor = static_cast<zt_editor*>(scene->state);
        ASSERT_NE(editor, nullptr);
        // The editor's start installs the widgets module; the tests measure by hand.
        *zt_widgets() = zt_widgets_table{};
        zt_widgets()->text_width = fake_text_width;
        zt_eblock_store_clear(&store());
        editor->reduce_motion = 1;
        // Time stands still unless a test moves the clock, so a pop-in set to start at 1100 is
        // still 100 ms ahead.
        editor->frame_clock_ms = 1000;
        editor->panel_rects[ZT_PANEL_PALETTE] = zt_rect{0, 56, 300, 700};
        editor->panel_rects[ZT_PANEL_SCRIPTS] = zt_rect{300, 56, 800, 600};
        editor->panel_visible[ZT_PANEL_PALETTE] = 1;
        editor->panel_visible[ZT_PANEL_SCRIPTS] = 1;
        // Comes last, so the palette is built with the libraries, the fake text width and the
        // panel rects above in place.
        zt_palette_rebuild(editor);
    }

    void TearDown() override {
        zt_draw_list_release_all();
        if (scene != nullptr) zt_block_destroy(scene, context);
        zt_runtime_destroy(&context);
        zt_scope_clear_global();
        zt_stage_reset();
        zt_inputstate_reset();
        *zt_widgets() = saved_widgets;
    }

    zt_tab& tab() { return editor->tabs[editor->current_tab]; }
    zt_block_store& store() { return tab().store; }
    // The index is not checked, so the -1 of a failed make must not be passed on to here.
    zt_eblock& at(int index) { return store().blocks[index]; }

    // A block of the type in the current tab with its input texts.
    int make(const char* type, std::initializer_list<const char*> texts = {}) {
        int index = zt_eblock_create_named(editor, type, nullptr, nullptr);
        // The ASSERT macros return without a value and cannot be used in a method that returns
        // int, so the failure is recorded with EXPECT and -1 is returned by hand.
        EXPECT_GE(index, 0) << type;
        if (index < 0) return -1;
        int i = 0;
        // Texts go to inputs 0, 1 and so on in order, and snprintf cuts one that does not fit.
        // Inputs past the end of the list keep what creation gave them: T.Say made without texts
        // shows its default "Olá". The list must not be longer than input_texts.
        for (const char* text : texts) std::snprintf(at(index).input_texts[i++], ZT_EBLOCK_TEXT_SIZE, "%s", text);
        return index;
    }

    // A top-level stack at (x, y) of the given blocks, linked by next.
    int stack(float x, float y, std::initializer_list<int> blocks) {
        // With blocks a, b and c, a gets the position and becomes a top-level stack, b is linked
        // below a and c below b, and a is returned. The caller has to run the layout afterwards.
        // An empty list changes nothing and returns -1.
        int first = -1;
        int previous = -1;
        for (int b : blocks) {
            if (first < 0) {
                first = b;
                at(b).x = x;
                at(b).y = y;
                zt_eblock_stack_add(&store(), b);
            } else {
                zt_eblock_link(&store(), previous, ZT_SLOT_NEXT, b);
            }
            previous = b;
        }
        return first;
    }

    // The texts of a block's label segments, inputs written as "#k".
    std::vector<std::string> segments(int b) {
        std::vector<std::string> out;
        const zt_eblock& block = at(b);
        for (int s = 0; s < block.segment_count; s++) {
            const zt_label_segment& segment = block.segments[s];
            // Inputs count from 0 here and from 1 in a spec, so the %1 of "diga %1" comes out as
            // "#0". A negative input is not an input: -2 is the prototype, and other negative
            // values are plain text.
            if (segment.input >= 0) out.push_back("#" + std::to_string(segment.input));
            else if (segment.input == -2) out.push_back("<prototype>");
            else out.push_back(std::string(segment.text, static_cast<size_t>(segment.length)));
        }
        return out;
    }

    zt_runtime_context* context = nullptr;
    zt_block* scene = nullptr;
    zt_editor* editor = nullptr;
    zt_widgets_table saved_widgets{};
};

// A draw list acquired for one test and released with it.
struct ListGuard {
    zt_draw_list* list = zt_draw_list_acquire();
    // Guards are locals of a test body, so their lists go back before TearDown releases all lists,
    // also when an ASSERT leaves the test early.
    ~ListGuard() { zt_draw_list_release(list); }
};

}  // namespace blockstest
