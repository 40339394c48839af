// The editor state's start and end, the editor library's types and the
// per-frame update's own rules (wheel, pinch, dropped files, keys, release).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zt_block.h"
#include "zt_editor_internal.h"
#include "zt_editor_frame.h"
#include "zt_editor_library.h"
#include "zt_gfx.h"
#include "zt_inputstate.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_panel.h"
#include "zt_runtime.h"
#include "zt_stage.h"
#include "zt_type.h"
#include "zt_widgets.h"

namespace {

// Ends the loop at once, so a Repeat made from this type would never run its mouth. That is enough
// here: the sample script is read block by block, not run.
int repeat_next(zt_control_frame_state*) { return ZT_MOUTH_DONE; }
const zt_cblock_descriptor REPEAT = {1, nullptr, nullptr, 0, repeat_next, nullptr};

// The block types the sample script is made of, registered by a test library.
bool sample_init(zt_runtime_context* context, zt_library* library) {
    const zt_port_spec name_value[] = {{"nome", ZT_TAG_TEXT}, {"valor", 0}};
    const zt_port_spec count[] = {{"vezes", ZT_TAG_INT}};
    const zt_port_spec name[] = {{"nome", ZT_TAG_TEXT}};
    const zt_port_spec value[] = {{"valor", 0}};
    // This is the type the first tab's script depends on: without it the editor starts with an
    // empty tab, which is why the sample library has to be registered before the scene is created.
    zt_block_type* hat = zt_type_create(context, "Events.WhenRun", nullptr, 0, nullptr, 0, nullptr);
    zt_type_set_icon(hat, "bandeira");
    zt_block_type* repeat = zt_type_create(context, "Control.Repeat", count, 1, nullptr, 0, nullptr);
    // Gives Repeat the mouth that the sample script hangs its Change block in. The type starts as
    // an ordinary one with a single count input.
    zt_type_set_cblock(repeat, &REPEAT);
    zt_block_type* types[] = {
        hat,
        zt_type_create(context, "Variables.Set", name_value, 2, nullptr, 0, nullptr),
        repeat,
        zt_type_create(context, "Variables.Change", name_value, 2, nullptr, 0, nullptr),
        zt_type_create(context, "IO.Print", name_value, 2, nullptr, 0, nullptr),
        zt_type_create(context, "Variables.Get", name, 1, value, 1, nullptr),
    };
    // Stops at the first type the library refuses and reports failure, leaving those after it
    // unadded.
    for (zt_block_type* type : types) {
        if (!zt_library_add_type(library, type)) return false;
    }
    return true;
}

const zt_library_descriptor SAMPLE = {"zentro-sample", "1.0.0", sample_init, nullptr};

// Base fixture with a runtime holding the graphics and editor libraries but no editor yet. Each
// test calls start() once its environment and startup paths are in place, since both are read
// while the scene is being created.
class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears whatever the shell running the tests has set, so that each editor starts from the
        // same defaults unless a test sets a variable itself.
        unsetenv("ZENTRO_REDUCE_MOTION");
        unsetenv("ZENTRO_A11Y");
        unsetenv("ZENTRO_OPEN");
        ASSERT_TRUE(zt_runtime_create(&context, nullptr));
        ASSERT_NE(zt_library_register(context, zt_gfx_descriptor()), nullptr);
        ASSERT_NE(zt_library_register(context, zt_editor_descriptor()), nullptr);
    }
    void TearDown() override {
        // Tests may leave their scene alive, so the runtime goes first. The stage and the input
        // state are reached without a context and would otherwise carry values into the next test.
        zt_runtime_destroy(&context);
        zt_stage_reset();
        zt_inputstate_reset();
    }

    // Creates the scene block and returns the editor kept in its state, or null when the block
    // could not be made. The editor belongs to the scene: after zt_block_destroy(scene, context)
    // the returned pointer must not be used.
    zt_editor* start(bool with_sample = true) {
        if (with_sample) zt_library_register(context, &SAMPLE);
        scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
        return scene != nullptr ? static_cast<zt_editor*>(scene->state) : nullptr;
    }

    zt_runtime_context* context = nullptr;
    // Holds the latest scene only. A test that calls start() again destroys the previous scene
    // first, because the pointer is overwritten.
    zt_block* scene = nullptr;
};

TEST_F(Editor, LibraryRegistersSixTypesWithTheInternalOnesHidden) {
    zt_library* library = zt_runtime_find_library(context, "zentro-editor");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(zt_library_type_count(library), 6);
    for (const char* name : {"Port.Define", "Editor.Stage", "Editor.Scene", "Editor.Area"}) {
        SCOPED_TRACE(name);
        zt_block_type* type = zt_type_find(context, name);
        ASSERT_NE(type, nullptr);
        EXPECT_TRUE(type->flags & ZT_TYPE_HIDDEN);
    }
    for (const char* name : {"Port.In", "Port.Out"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(zt_type_find(context, name), nullptr);
        EXPECT_FALSE(zt_type_find(context, name)->flags & ZT_TYPE_HIDDEN);
    }
    EXPECT_EQ(zt_type_find(context, "Port.Define")->shape, ZT_SHAPE_HAT);
    EXPECT_NE(zt_type_find(context, "Editor.Scene")->draw, nullptr);
    EXPECT_NE(zt_type_find(context, "Editor.Stage")->draw, nullptr);
}

TEST_F(Editor, StartsWithOneTabTheSampleScriptAndTheHelpText) {
    zt_editor* editor = start();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(zt_editor_current(), editor);
    EXPECT_EQ(editor->tab_count, 1);
    EXPECT_STREQ(editor->tabs[0].name, "Código");
    EXPECT_STREQ(editor->console,
                 "Clique na bandeira verde (ou F5) para executar.\nClique num bloco para executá-lo sozinho.\n");
    EXPECT_STREQ(editor->status, "Abrir/Salvar projeto no menu; Ctrl+O ou arraste um .so");
    EXPECT_TRUE(editor->status_ok);
    EXPECT_NE(editor->stage, nullptr);
    EXPECT_EQ(editor->window_w, 1280);
    EXPECT_EQ(editor->window_h, 720);

    // when the flag is clicked: set x to 0; repeat 5 { change x by 1; print "x vale" x }
    zt_block_store& store = editor->tabs[0].store;
    ASSERT_EQ(store.stack_count, 1);
    // Blocks refer to each other by index into this array, with -1 for no block. Each index
    // followed below is therefore asserted to be at least 0 before it is used.
    const zt_eblock* b = store.blocks;
    int hat = store.stacks[0];
    EXPECT_STREQ(b[hat].type_name, "Events.WhenRun");
    EXPECT_EQ(b[hat].x, 40);
    EXPECT_EQ(b[hat].y, 40);
    int set = b[hat].next;
    ASSERT_GE(set, 0);
    EXPECT_STREQ(b[set].type_name, "Variables.Set");
    EXPECT_STREQ(b[set].input_texts[0], "x");
    EXPECT_STREQ(b[set].input_texts[1], "0");
    int repeat = b[set].next;
    ASSERT_GE(repeat, 0);
    EXPECT_STREQ(b[repeat].type_name, "Control.Repeat");
    EXPECT_STREQ(b[repeat].input_texts[0], "5");
    EXPECT_EQ(b[repeat].next, -1);
    int change = b[repeat].mouths[0];
    ASSERT_GE(change, 0);
    EXPECT_EQ(b[change].parent, repeat);
    // parent_slot numbers mouths and inputs in one sequence, so it differs from the plain index:
    // mouth 0 is slot 1 here, while input 1 of the print block further down is slot 5.
    EXPECT_EQ(b[change].parent_slot, 1);
    EXPECT_STREQ(b[change].input_texts[1], "1");
    int print = b[change].next;
    ASSERT_GE(print, 0);
    EXPECT_STREQ(b[print].input_texts[0], "x vale");
    // The second input of the print holds a plugged reporter and not typed text, so it is followed
    // through inputs and not input_texts.
    int get = b[print].inputs[1];
    ASSERT_GE(get, 0);
    EXPECT_STREQ(b[get].type_name, "Variables.Get");
    EXPECT_EQ(b[get].parent_slot, 5);

    // Destroying the scene must also clear the current editor, or later callers of
    // zt_editor_current() would get a dangling pointer.
    zt_block_destroy(scene, context);
    EXPECT_EQ(zt_editor_current(), nullptr);
}

TEST_F(Editor, WithoutTheFlagHatTheFirstTabStartsEmpty) {
    zt_editor* editor = start(false);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->tabs[0].store.stack_count, 0);
    // Slots may have been handed out and freed again, so the test looks at each slot's in_use flag
    // and does not require used_count to be 0.
    for (int i = 0; i < editor->tabs[0].store.used_count; i++) EXPECT_FALSE(editor->tabs[0].store.blocks[i].in_use);
}

TEST_F(Editor, ReducedMotionFollowsTheEnvironment) {
    struct Row {
        const char* value;
        bool reduced;
    } rows[] = {{nullptr, false}, {"", false}, {"0", false}, {"00", true}, {"1", true}};
    // Unset, empty and exactly "0" keep motion on. "00" turns it off although it is zero as a
    // number, so the value is compared as text.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value != nullptr ? row.value : "(unset)");
        if (row.value != nullptr) setenv("ZENTRO_REDUCE_MOTION", row.value, 1);
        else unsetenv("ZENTRO_REDUCE_MOTION");
        // The variable is read when an editor starts, so each row needs a new one, and the old
        // scene is destroyed before the next row.
        zt_editor* editor = start(false);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->reduce_motion != 0, row.reduced);
        zt_block_destroy(scene, context);
    }
    unsetenv("ZENTRO_REDUCE_MOTION");
}

TEST_F(Editor, StartupPathsAreCappedAndUsedUpAndFoldersAreSkipped) {
    // Twenty paths go past the limit of 16. The extra ones are dropped and the count stays at the
    // limit.
    for (int i = 0; i < 20; i++) zt_editor_add_startup_path("proj.json");
    EXPECT_EQ(zt_editor_startup_path_count(), ZT_MAX_STARTUP_PATHS);
    zt_editor* editor = start(false);
    ASSERT_NE(editor, nullptr);
    // Starting an editor empties the list, so the paths of one start are not opened again by the
    // next.
    EXPECT_EQ(zt_editor_startup_path_count(), 0);
    zt_block_destroy(scene, context);

    std::string folder = ::testing::TempDir();
    zt_editor_add_startup_path(folder.c_str());
    editor = start(false);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->status_ok);
    // rfind with position 0 can match only at the very start, which makes this a test for the
    // prefix.
    EXPECT_EQ(std::string(editor->status).rfind("Ignorado: ", 0), 0u) << editor->status;
    EXPECT_NE(std::string(editor->status).find("é uma pasta, não um projeto nem uma library"), std::string::npos);
    zt_block_destroy(scene, context);

    // Only the first 16 paths are kept: a second folder 16th is the last one
    // reported, a second folder 17th is never looked at.
    std::string other = folder + "/startup-other";
    ::mkdir(other.c_str(), 0700);
    struct Row {
        int folders_before;
        bool other_seen;
    } rows[] = {{ZT_MAX_STARTUP_PATHS - 1, true}, {ZT_MAX_STARTUP_PATHS, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folders_before);
        // The status keeps the last folder reported. With 15 copies of the first folder the other
        // one is number 16 and its name is shown; with 16 copies it would be number 17, is not
        // kept, and the status still names the first folder.
        for (int i = 0; i < row.folders_before; i++) zt_editor_add_startup_path(folder.c_str());
        zt_editor_add_startup_path(other.c_str());
        editor = start(false);
        ASSERT_NE(editor, nullptr);
        EXPECT_FALSE(editor->status_ok);
        EXPECT_EQ(std::string(editor->status).find("startup-other") != std::string::npos, row.other_seen)
            << editor->status;
        zt_block_destroy(scene, context);
    }
    ::rmdir(other.c_str());
}

// An input block whose outputs a test sets by hand.
struct Input {
    // Neither pointer is owned: the fixture creates the block and the context is the runtime's.
    zt_block* block;
    zt_runtime_context* context;
    void set_int(int output, int64_t v) { zt_block_set_output(block, output, zt_value_int(v)); }
    void set_real(int output, double v) { zt_block_set_output(block, output, zt_value_real(v)); }
    void set_text(int output, const char* t) { zt_block_set_output(block, output, zt_value_text(t)); }
    // Replaces the whole set of held keys: set_keys({66}) after set_keys({65, 16}) leaves only 66
    // held. Each node is released once it has been handed on, which gives up the reference held
    // here.
    void set_keys(std::initializer_list<int> keys) {
        zt_json_node* list = zt_json_new_array();
        for (int k : keys) {
            zt_json_node* n = zt_json_new_number(k);
            zt_json_array_append(list, n);
            zt_json_release(n);
        }
        zt_block_set_output(block, ZT_IN_KEYS_HELD, zt_value_from_json(list));
        zt_json_release(list);
    }
    // Puts back the outputs that stand for something that happened in one frame, so a wheel step
    // or press is not seen twice. Pointer position, modifiers, held button, held keys and touches
    // are lasting states and stay until a test changes them.
    void clear_edges() {
        for (int output : {ZT_IN_L_DOWN, ZT_IN_L_UP, ZT_IN_R_DOWN, ZT_IN_KEY, ZT_IN_KEY_REPEAT}) set_int(output, 0);
        set_real(ZT_IN_SCROLL_DX, 0);
        set_real(ZT_IN_SCROLL_DY, 0);
        set_text(ZT_IN_DROP_FILE, "");
    }
};

// Adds a Graphics.Input block and a fixed panel layout, so that a test sets outputs, calls frame()
// and can compare with coordinates worked out by hand.
class Frame : public Editor {
protected:
    void SetUp() override {
        Editor::SetUp();
        // Has to come after Editor::SetUp, which unsets this variable, and before start(), which
        // reads it.
        setenv("ZENTRO_REDUCE_MOTION", "1", 1);
        editor = start(false);
        ASSERT_NE(editor, nullptr);
        input = {zt_block_create(context, zt_type_find(context, "Graphics.Input")), context};
        // Evaluated before the outputs are set by hand, so that this evaluation cannot overwrite
        // them.
        zt_block_evaluate(input.block, context);
        // In a 1280 x 556 window the layout H0:200(p,H1:480(s,V0:360(t,o))) puts the
        // scripts panel at (200, 56), 600 x 500 (its canvas starts 40 px lower), and
        // the stage at (800, 56), 480 x 360.
        input.set_int(ZT_IN_WIN_W, 1280);
        input.set_int(ZT_IN_WIN_H, 556);
        // Set directly because the layout is computed below before any frame has copied the window
        // size from the input block.
        editor->window_w = 1280;
        editor->window_h = 556;
        // The left panel takes 200 of the 1280 px and the stage column takes 480, which leaves
        // 1280 - 200 - 480 = 600 for the scripts. The area below y = 56 is 556 - 56 = 500 high.
        const char* layout = "H0:200(p,H1:480(s,V0:360(t,o)))";
        int seen = 0;
        // Drops the nodes of the layout the editor started with, so that the parsed tree is built
        // from an empty table.
        editor->layout.count = 0;
        editor->layout.root = zt_panel_parse_layout(editor, &layout, &seen);
        zt_panel_relayout(editor);
        ASSERT_EQ(editor->panel_rects[ZT_PANEL_SCRIPTS].x, 200);
        ASSERT_EQ(editor->panel_rects[ZT_PANEL_SCRIPTS].w, 600);
        // A point inside the scripts canvas, 200 px from its left edge and 300 - 96 = 204 px below
        // its top. Tests that do not move the pointer rely on it.
        input.set_real(ZT_IN_MOUSE_X, 400);
        input.set_real(ZT_IN_MOUSE_Y, 300);
        input.set_int(ZT_IN_MOUSE_IN, 1);
    }
    void TearDown() override {
        unsetenv("ZENTRO_REDUCE_MOTION");
        Editor::TearDown();
    }
    // Runs one update and then clears the one-frame outputs, so each call needs its own press or
    // wheel step set beforehand. The -1 is also what pointer_owner holds after a press in such a
    // frame.
    void frame() {
        zt_editor_frame(editor, input.block, -1);
        input.clear_edges();
    }
    zt_editor* editor = nullptr;
    Input input{};
};

TEST_F(Frame, WheelScrollsZoomsAndScrollsSideways) {
    zt_tab& tab = editor->tabs[0];
    input.set_real(ZT_IN_SCROLL_DY, 1);
    frame();
    EXPECT_FLOAT_EQ(tab.scroll_y, -40);  // one step at zoom 1

    tab.zoom = 2;
    input.set_real(ZT_IN_SCROLL_DY, -1);
    frame();
    // The 40 px step is divided by the zoom, and the wheel now turns the other way: -40 + 40 / 2 =
    // -20.
    EXPECT_FLOAT_EQ(tab.scroll_y, -20);  // 20 at zoom 2

    input.set_int(ZT_IN_MOD_STATE, 1);  // shift: sideways
    input.set_real(ZT_IN_SCROLL_DY, 1);
    frame();
    EXPECT_FLOAT_EQ(tab.scroll_x, -20);
    EXPECT_FLOAT_EQ(tab.scroll_y, -20);

    input.set_int(ZT_IN_MOD_STATE, 2);  // ctrl: zoom by 1.1 per step, within 0.3..3
    // Back to 1 so that one step gives exactly 1.1. Ctrl stays set for the next two frames,
    // because the modifier state is not cleared between frames.
    tab.zoom = 1;
    input.set_real(ZT_IN_SCROLL_DY, 1);
    frame();
    EXPECT_NEAR(tab.zoom, 1.1f, 1e-5);
    // Forty steps would give about 49.8 without the upper limit. The 80 steps back from 3 would
    // give about 0.0015 without the lower one.
    input.set_real(ZT_IN_SCROLL_DY, 40);
    frame();
    EXPECT_FLOAT_EQ(tab.zoom, 3.0f);
    input.set_real(ZT_IN_SCROLL_DY, -80);
    frame();
    EXPECT_FLOAT_EQ(tab.zoom, 0.3f);
}

TEST_F(Frame, ZoomKeepsTheCanvasPointUnderThePointer) {
    zt_tab& tab = editor->tabs[0];
    tab.scroll_x = 10;
    tab.scroll_y = 20;
    // Turns the pointer position into a canvas coordinate: scroll plus the distance from the
    // canvas corner (200, 96) divided by the zoom, with a zoom of 0 read as 1. The tab is captured
    // by reference, so calling it again after the frame uses the new scroll and zoom.
    auto canvas_x = [&] { return tab.scroll_x + (400 - 200) / (tab.zoom > 0 ? tab.zoom : 1); };
    auto canvas_y = [&] { return tab.scroll_y + (300 - 96) / (tab.zoom > 0 ? tab.zoom : 1); };
    float before_x = canvas_x();
    float before_y = canvas_y();
    input.set_int(ZT_IN_MOD_STATE, 2);
    // Three steps give a zoom of 1.331. The point under the pointer is x = 10 + 200 = 210 before,
    // so scroll_x has to become 210 - 200 / 1.331, about 59.7, to keep it there.
    input.set_real(ZT_IN_SCROLL_DY, 3);
    frame();
    EXPECT_NEAR(canvas_x(), before_x, 1e-3);
    EXPECT_NEAR(canvas_y(), before_y, 1e-3);
}

TEST_F(Frame, WheelOutsideTheScriptsPanelDoesNotScrollTheCanvas) {
    // x = 50 falls in the left panel, which ends at 200, while y stays level with the canvas.
    input.set_real(ZT_IN_MOUSE_X, 50);
    input.set_real(ZT_IN_SCROLL_DY, 1);
    frame();
    EXPECT_FLOAT_EQ(editor->tabs[0].scroll_y, 0);
}

TEST_F(Frame, WindowSizeAndPointerFollowTheSnapshot) {
    input.set_int(ZT_IN_WIN_W, 1024);
    input.set_int(ZT_IN_WIN_H, 600);
    frame();
    EXPECT_EQ(editor->window_w, 1024);
    EXPECT_EQ(editor->window_h, 600);
    EXPECT_FLOAT_EQ(editor->pointer_x, 400);
    EXPECT_FLOAT_EQ(editor->pointer_y, 300);
    // The first update makes the counter 1, so creating the editor does not count as a frame.
    EXPECT_EQ(editor->frame_counter, 1);
    EXPECT_NE(editor->frame_clock_ms, 0);
    input.set_int(ZT_IN_WIN_W, 0);
    frame();
    EXPECT_EQ(editor->window_w, 1024);  // a size that is not positive is not taken
}

TEST_F(Frame, StatusBecomesAToastOnceAndIsEmptied) {
    // Makes sure there is a start message to consume; otherwise the check after the frame would
    // prove nothing.
    ASSERT_NE(editor->status[0], '\0');
    frame();
    EXPECT_STREQ(editor->status, "");
}

TEST_F(Frame, ReleaseGivesUpThePointerOwnership) {
    input.set_int(ZT_IN_L_DOWN, 1);
    frame();
    // -1 means the pointer belongs to the frame that took the press, and -2 means that nobody
    // holds it.
    EXPECT_EQ(editor->pointer_owner, -1);
    input.set_int(ZT_IN_L_UP, 1);
    frame();
    EXPECT_EQ(editor->pointer_owner, -2);
}

TEST_F(Frame, KeysFeedTheInputStateButRepeatsKeepTheLastKey) {
    input.set_keys({65, 16});
    input.set_int(ZT_IN_KEY, 65);
    frame();
    EXPECT_TRUE(zt_inputstate_key_down(65));
    EXPECT_TRUE(zt_inputstate_key_down(16));
    EXPECT_EQ(zt_inputstate_last_key(), 65);

    // The second frame sends a different key marked as a repeat. The held keys follow the new
    // list, while the last key stays at 65, so the two are updated by separate rules.
    input.set_keys({66});
    input.set_int(ZT_IN_KEY, 66);
    input.set_int(ZT_IN_KEY_REPEAT, 1);
    frame();
    EXPECT_FALSE(zt_inputstate_key_down(65));  // keys are cleared each frame
    EXPECT_TRUE(zt_inputstate_key_down(66));
    EXPECT_EQ(zt_inputstate_last_key(), 65);  // a repeat does not change the last key
}

TEST_F(Frame, StageSnapshotFeedsThePointerInStageUnits) {
    // The stage panel at (800, 56): its stage area starts 9 px right and 45 px down.
    editor->panel_rects[ZT_PANEL_STAGE] = {800, 56, 480, 360};
    zt_stage_set_view_size(480, 360);
    // 240 and 180 are half of the 480 x 360 view, so the pointer is on the centre of the stage,
    // which is (0, 0) in stage units.
    input.set_real(ZT_IN_MOUSE_X, 800 + 9 + 240);
    input.set_real(ZT_IN_MOUSE_Y, 56 + 45 + 180);
    input.set_int(ZT_IN_L_HELD, 1);
    frame();
    EXPECT_TRUE(zt_inputstate_mouse_over());
    EXPECT_NEAR(zt_inputstate_mouse_x(), 0, 1e-4);
    EXPECT_NEAR(zt_inputstate_mouse_y(), 0, 1e-4);
    EXPECT_TRUE(zt_inputstate_mouse_down());

    // The held button is still set from the frame before, so it reads as released purely because
    // the pointer has left the stage.
    input.set_real(ZT_IN_MOUSE_X, 10);  // off the stage: buttons read released
    frame();
    EXPECT_FALSE(zt_inputstate_mouse_over());
    EXPECT_FALSE(zt_inputstate_mouse_down());
}

// Two touches on the canvas: the pinch zooms about their midpoint, unless a
// chain is being dragged when the touches arrive.
TEST_F(Frame, TwoFingerPinchZoomsUnlessAChainIsDragged) {
    // Sends two touches at y = 300, equally far from x = 400, so changing the distance does not
    // move the midpoint. touches(20) gives x = 380 and 420, touches(40) gives 360 and 440: 80 px
    // against 40, hence a zoom of 2.
    auto touches = [&](float half_distance) {
        zt_json_node* list = zt_json_new_array();
        for (float x : {400 - half_distance, 400 + half_distance}) {
            zt_json_node* pair = zt_json_new_array();
            for (float v : {x, 300.0f}) {
                zt_json_node* n = zt_json_new_number(v);
                zt_json_array_append(pair, n);
                zt_json_release(n);
            }
            zt_json_array_append(list, pair);
            zt_json_release(pair);
        }
        zt_block_set_output(input.block, ZT_IN_TOUCHES, zt_value_from_json(list));
        zt_json_release(list);
    };
    struct Row {
        const char* name;
        // The pinch cancels a mere press, taking mode 1 back to 0, but mode 2 blocks the pinch:
        // zoom and mode are then left as they were.
        int drag_mode;
        float zoom;
        int drag_mode_after;
    } rows[] = {
        {"nothing pressed", 0, 2.0f, 0},
        {"a block pressed", 1, 2.0f, 0},
        {"a chain dragged", 2, 1.0f, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one editor, so pinch, zoom and drag mode are set again for each of them.
        editor->pinching = 0;
        editor->tabs[0].zoom = 1;
        editor->drag_mode = row.drag_mode;
        touches(20);  // 40 px apart: the pinch starts
        frame();
        touches(40);  // twice as far apart: twice the zoom
        frame();
        EXPECT_FLOAT_EQ(editor->tabs[0].zoom, row.zoom);
        EXPECT_EQ(editor->drag_mode, row.drag_mode_after);
        // Touches last from frame to frame, so lifting the fingers has to be sent as an empty
        // value.
        zt_block_set_output(input.block, ZT_IN_TOUCHES, zt_value{});
        frame();
        EXPECT_EQ(editor->pinching, 0);  // fewer than two touches end it
        editor->drag_mode = 0;
    }
}

// What an "Editor.Area" frame of tab window slot `slot` saw while it ran.
struct AreaSeen {
    // The starting values differ from what the test expects, so a hook that never ran makes the
    // checks fail.
    int current_tab = -1;
    int processing_window = -2;
    std::vector<int> visible;
    int panel = -2;
};
// Global because the hook that fills it takes just a position and has no argument for the test's
// own data.
AreaSeen g_area_seen;

// Called in the middle of a frame. It is the one place where the temporary current tab and window
// slot can be seen, since both are put back before the evaluation returns.
void record_area_press(float x, float y) {
    zt_editor* editor = zt_editor_current();
    g_area_seen.current_tab = editor->current_tab;
    g_area_seen.processing_window = editor->processing_window;
    int tabs[ZT_MAX_TABS];
    int count = zt_tab_list_visible(editor, tabs);
    g_area_seen.visible.assign(tabs, tabs + count);
    g_area_seen.panel = zt_panel_at_point(editor, x, y);
}

TEST_F(Frame, ATabWindowFrameWorksOnItsOwnTab) {
    // Makes four tabs with the starting one, so tab 2 exists. Tab 0 is then selected so that the
    // window's tab and the current tab differ.
    for (int i = 1; i < 4; i++) ASSERT_TRUE(zt_tab_add(editor, "", false, ZT_TAB_BLOCKS));
    zt_tab_select(editor, 0);
    zt_block_type* plain = zt_type_create(context, "Test.Window", nullptr, 0, nullptr, 0, nullptr);
    // The widgets table is process-wide: put it back however the test ends.
    struct Restore {
        // The copy is taken here, before the hook is replaced, and the destructor also runs when
        // an ASSERT leaves the test early.
        zt_widgets_table saved = *zt_widgets();
        ~Restore() { *zt_widgets() = saved; }
    } restore;
    zt_widgets()->ripple_press = record_area_press;
    // With a detached window open the pointer comes from the screen position.
    input.set_real(ZT_IN_GMOUSE_X, 600);
    input.set_real(ZT_IN_GMOUSE_Y, 356);
    for (int slot : {0, 1, 5}) {
        SCOPED_TRACE(slot);
        zt_editor_window& window = editor->tab_windows[slot];
        window.window = zt_block_create(context, plain);
        window.tab = 2;
        zt_block* area = zt_block_create(context, zt_type_find(context, "Editor.Area"));
        ASSERT_NE(area, nullptr);
        // The area's state is filled in by hand between creation and evaluation: the evaluation
        // needs to know its editor and which window slot it serves.
        auto* state = static_cast<zt_editor_area_state*>(area->state);
        state->editor = editor;
        // A window's area number is ZT_PANEL_WINDOWS plus its slot, and the same number comes back
        // as pointer_owner after the press.
        state->area = ZT_PANEL_WINDOWS + slot;
        zt_value reference = zt_value_block(input.block);
        zt_block_set_input_default(area, 0, &reference);
        // The press is what makes the frame call the replaced ripple hook; without it nothing
        // would be recorded.
        input.set_int(ZT_IN_L_DOWN, 1);
        g_area_seen = {};
        zt_block_evaluate(area, context);
        // This frame runs through the area block and not through frame(), so the press has to be
        // cleared here.
        input.clear_edges();

        EXPECT_EQ(g_area_seen.current_tab, 2);
        EXPECT_EQ(g_area_seen.processing_window, slot);
        EXPECT_EQ(g_area_seen.visible, std::vector<int>{2});
        EXPECT_EQ(g_area_seen.panel, ZT_PANEL_SCRIPTS);
        EXPECT_FLOAT_EQ(editor->pointer_x, 600);
        EXPECT_EQ(editor->current_tab, 0);  // restored after the frame
        EXPECT_EQ(editor->processing_window, -1);
        EXPECT_EQ(editor->pointer_owner, ZT_PANEL_WINDOWS + slot);

        zt_block_destroy(area, context);
        zt_block_destroy(window.window, context);
        // Empties the slot before the next round, so that one detached window is open at a time
        // and no slot keeps a destroyed block.
        window.window = nullptr;
        window.tab = -1;
    }
}

TEST_F(Frame, StageBlockTakesTheWindowSizeFromItsInputBlock) {
    zt_block* stage = editor->stage;
    ASSERT_NE(stage, nullptr);
    input.set_int(ZT_IN_WIN_W, 1280);
    input.set_int(ZT_IN_WIN_H, 800);
    zt_value reference = zt_value_block(input.block);
    // Input 0 of the stage block carries a reference to the input block, from whose outputs the
    // window size is read.
    zt_block_set_input_default(stage, 0, &reference);
    zt_block_evaluate(stage, context);
    EXPECT_FLOAT_EQ(zt_stage_get()->view_width, 1280);
    EXPECT_FLOAT_EQ(zt_stage_get()->view_height, 800);

    // A block with 28 or fewer outputs changes nothing.
    zt_port_spec outputs[28] = {};
    // The array is zero-initialised, so each port is given a name before the type is created.
    for (zt_port_spec& spec : outputs) spec.name = "o";
    zt_block* small = zt_block_create(context, zt_type_create(context, "Test.Small", nullptr, 0, outputs, 28, nullptr));
    zt_value small_ref = zt_value_block(small);
    zt_block_set_input_default(stage, 0, &small_ref);
    // A size unlike the 1280 x 800 set above, so that an unwanted update from either block would
    // show.
    zt_stage_set_view_size(300, 200);
    zt_block_evaluate(stage, context);
    EXPECT_FLOAT_EQ(zt_stage_get()->view_width, 300);
}

}  // namespace
