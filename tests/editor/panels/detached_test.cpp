// Detached panels and tab windows of a whole editor on a test backend that
// opens several windows (and refuses on demand): detaching and docking back,
// the last panel kept in the main window, windows closed by the system, tab
// windows, windows that open whole on the screen, and the area drawing in
// each window's own pixels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../app/app_e2e_support.h"
#include "frame_fixture.h"
#include "zt_a11y.h"
#include "zt_block.h"
#include "zt_detached.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_edinput.h"
#include "zt_editor_frame.h"
#include "zt_editor_library.h"
#include "zt_gfx.h"
#include "zt_inputstate.h"
#include "zt_library.h"
#include "zt_main_window.h"
#include "zt_runtime.h"
#include "zt_sdl2.h"
#include "zt_scope.h"
#include "zt_settings.h"
#include "zt_stage.h"
#include "zt_stage_panels.h"
#include "zt_tabs.h"
#include "zt_type.h"
#include "zt_widgets.h"

namespace {

// --- a backend of several windows ------------------------------------------------

struct test_window {
    std::string title;
    int width, height;
};

struct backend_log {
    std::vector<test_window*> open;
    int opened = 0;
    int closed = 0;
    bool refuse = false;
    zt_window_place screen{0, 0, 0, 0};  // the usable display; unknown while empty
};

backend_log& log() {
    static backend_log l;
    return l;
}

void* open_window(const char* title, int width, int height) {
    if (log().refuse) return nullptr;
    auto* window = new test_window{title, width, height};
    log().open.push_back(window);
    log().opened++;
    return window;
}

void close_window(void* handle) {
    auto* window = static_cast<test_window*>(handle);
    std::erase(log().open, window);
    log().closed++;
    delete window;
}

void get_input(void* handle, zt_window_input* input) {
    std::memset(input, 0, sizeof *input);
    auto* window = static_cast<test_window*>(handle);
    if (window == nullptr) return;
    input->win_w = window->width;
    input->win_h = window->height;
    input->mouse_x = input->mouse_y = -1000;
}

void render(void*, const zt_draw_list*) {}

bool display_bounds(int, int, int* x, int* y, int* w, int* h) {
    const zt_window_place& screen = log().screen;
    if (screen.w <= 0 || screen.h <= 0) return false;
    *x = screen.x;
    *y = screen.y;
    *w = screen.w;
    *h = screen.h;
    return true;
}

const zt_graphics_backend TEST_BACKEND = {
    .name = "várias janelas",
    .open_window = open_window,
    .close_window = close_window,
    .get_input = get_input,
    .render = render,
    .display_bounds = display_bounds,
};

class Detached : public ::testing::Test, protected EditorRuntime {
  protected:
    void SetUp() override {
        log() = backend_log{};
        ASSERT_TRUE(zt_gfx_set_backend(&TEST_BACKEND));
        ASSERT_NO_FATAL_FAILURE(start_runtime("detached"));
        input = zt_block_create(context, zt_type_find(context, "Graphics.Input"));
        scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
        ASSERT_NE(scene, nullptr);
        ASSERT_NE(input, nullptr);
        editor = static_cast<zt_editor*>(scene->state);
        editor->window_w = 1280;
        editor->window_h = 800;
        editor->window_x = 100;
        editor->window_y = 50;
        editor->pointer_x = editor->pointer_y = -1000;
        zt_block_evaluate(input, context);
        zt_panel_relayout(editor);
        editor->status[0] = '\0';  // the start-up hint
    }
    void TearDown() override {
        for (int panel = 0; panel < ZT_PANEL_WINDOWS; panel++) zt_panel_redock(editor, panel);
        for (int slot = 0; slot < ZT_TAB_WINDOWS; slot++) zt_tab_close_window(editor, slot);
        if (scene != nullptr) zt_block_destroy(scene, context);
        if (input != nullptr) zt_block_destroy(input, context);
        stop_runtime();
        zt_gfx_reset();
        EXPECT_EQ(log().opened, log().closed);
    }

    bool detached(int panel) const { return editor->panel_windows[panel].window != nullptr; }
    std::string status() const { return editor->status; }
    // The main window's frame update with an empty input snapshot.
    void main_frame() { zt_editor_frame(editor, input, -1); }

    zt_block* input = nullptr;
    zt_block* scene = nullptr;
    zt_editor* editor = nullptr;
};

TEST_F(Detached, APanelDetachesIntoItsOwnWindowAndDocksBack) {
    editor->panel_rects[ZT_PANEL_OUTPUT] = zt_rect{900, 500, 100, 50};  // smaller than a window may be
    zt_panel_detach(editor, ZT_PANEL_OUTPUT);
    ASSERT_TRUE(detached(ZT_PANEL_OUTPUT));
    ASSERT_EQ(log().open.size(), 1u);
    EXPECT_EQ(log().open[0]->title, "Saída - Zentro");
    EXPECT_EQ(log().open[0]->width, 240);
    EXPECT_EQ(log().open[0]->height, 160);
    const zt_editor_window& window = editor->panel_windows[ZT_PANEL_OUTPUT];
    EXPECT_EQ(window.x, 1000);  // where the panel was on the screen
    EXPECT_EQ(window.y, 550);
    EXPECT_TRUE(zt_gfx_window_is_open(window.window));
    EXPECT_EQ(status(), "");

    // Detaching again changes nothing.
    zt_panel_detach(editor, ZT_PANEL_OUTPUT);
    EXPECT_EQ(log().opened, 1);

    editor->pointer_owner = ZT_PANEL_OUTPUT;
    editor->focused_window = ZT_PANEL_OUTPUT;
    zt_panel_redock(editor, ZT_PANEL_OUTPUT);
    EXPECT_FALSE(detached(ZT_PANEL_OUTPUT));
    EXPECT_EQ(editor->panel_windows[ZT_PANEL_OUTPUT].area, nullptr);
    EXPECT_EQ(editor->panel_windows[ZT_PANEL_OUTPUT].input, nullptr);
    EXPECT_EQ(log().closed, 1);
    EXPECT_EQ(editor->pointer_owner, -2);
    EXPECT_EQ(editor->focused_window, -1);
    EXPECT_TRUE(editor->panel_visible[ZT_PANEL_OUTPUT]);
    EXPECT_EQ(editor->panel_detached[ZT_PANEL_OUTPUT], 0);
}

TEST_F(Detached, TheMainWindowKeepsAtLeastOnePanel) {
    zt_panel_detach(editor, ZT_PANEL_PALETTE);
    zt_panel_detach(editor, ZT_PANEL_STAGE);
    zt_panel_detach(editor, ZT_PANEL_OUTPUT);
    ASSERT_EQ(log().open.size(), 3u);
    zt_panel_detach(editor, ZT_PANEL_SCRIPTS);
    EXPECT_FALSE(detached(ZT_PANEL_SCRIPTS));
    EXPECT_EQ(status(), "A janela principal precisa de pelo menos uma área");
    EXPECT_EQ(editor->status_ok, 0);
    EXPECT_EQ(log().open.size(), 3u);

    // Redocking one allows detaching another.
    zt_panel_redock(editor, ZT_PANEL_STAGE);
    editor->status[0] = '\0';
    zt_panel_detach(editor, ZT_PANEL_SCRIPTS);
    EXPECT_TRUE(detached(ZT_PANEL_SCRIPTS));
    EXPECT_EQ(status(), "");

    // Ids outside 0..3 are ignored.
    zt_panel_detach(editor, 4);
    zt_panel_detach(editor, -1);
    zt_panel_redock(editor, 7);
    EXPECT_EQ(log().open.size(), 3u);
}

TEST_F(Detached, AWindowThatDoesNotOpenLeavesThePanelDocked) {
    log().refuse = true;
    zt_panel_detach(editor, ZT_PANEL_STAGE);
    EXPECT_FALSE(detached(ZT_PANEL_STAGE));
    EXPECT_EQ(editor->panel_windows[ZT_PANEL_STAGE].area, nullptr);
    EXPECT_EQ(status(), "Não foi possível abrir a janela de Palco");
    EXPECT_EQ(editor->status_ok, 0);
}

TEST_F(Detached, ClosingADetachedWindowRedocksItOnTheNextMainFrame) {
    zt_panel_detach(editor, ZT_PANEL_STAGE);
    ASSERT_TRUE(detached(ZT_PANEL_STAGE));
    main_frame();
    EXPECT_TRUE(detached(ZT_PANEL_STAGE));  // still open: stays

    // The system's close button: the window closes, the program goes on.
    zt_gfx_window_close(editor->panel_windows[ZT_PANEL_STAGE].window);
    main_frame();
    EXPECT_FALSE(detached(ZT_PANEL_STAGE));

    // A redock request from inside the window does the same.
    zt_panel_detach(editor, ZT_PANEL_OUTPUT);
    ASSERT_TRUE(detached(ZT_PANEL_OUTPUT));
    editor->panel_windows[ZT_PANEL_OUTPUT].redock_request = 1;
    main_frame();
    EXPECT_FALSE(detached(ZT_PANEL_OUTPUT));
    EXPECT_EQ(editor->panel_windows[ZT_PANEL_OUTPUT].redock_request, 0);
}

// Whether a detached window covers the main window's top bar or the header
// (tab strip, "+", buttons) of a panel still docked there.
bool covers_a_header(const zt_editor* editor, const zt_editor_window& window) {
    auto overlaps = [&](float x, float y, float w, float h) {
        const float left = static_cast<float>(editor->window_x) + x;
        const float top = static_cast<float>(editor->window_y) + y;
        return static_cast<float>(window.x) < left + w && left < static_cast<float>(window.x + window.w) &&
               static_cast<float>(window.y) < top + h && top < static_cast<float>(window.y + window.h);
    };
    if (overlaps(0, 0, static_cast<float>(editor->window_w), 56)) return true;
    for (int panel = 0; panel < ZT_PANELS; panel++) {
        const zt_rect& r = editor->panel_rects[panel];
        if (editor->panel_windows[panel].window != nullptr || !editor->panel_visible[panel]) continue;
        if (overlaps(r.x, r.y, r.w, ZT_PANEL_HEADER)) return true;
    }
    return false;
}

// Stage and output detached, then the output docked by its handle onto the
// scripts' place: the scripts move, and no window is left over any docked
// panel's header or the top bar on a screen with room beside the main window.
TEST_F(Detached, DockingAndDetachingLeaveNoHeaderUnderAWindow) {
    ASSERT_NE(zt_gfx_backend(), nullptr);
    log().screen = zt_window_place{0, 0, 2560, 1440};
    for (int panel : {ZT_PANEL_STAGE, ZT_PANEL_OUTPUT}) {
        zt_panel_detach(editor, panel);
        ASSERT_TRUE(detached(panel));
        for (int other : {ZT_PANEL_STAGE, ZT_PANEL_OUTPUT}) {
            if (detached(other)) {
                EXPECT_FALSE(covers_a_header(editor, editor->panel_windows[other])) << other;
            }
        }
    }
    const zt_rect scripts_before = editor->panel_rects[ZT_PANEL_SCRIPTS];
    editor->panel_windows[ZT_PANEL_OUTPUT].redock_request = 1;
    editor->pending_swap[0] = ZT_PANEL_OUTPUT;
    editor->pending_swap[1] = ZT_PANEL_SCRIPTS;
    main_frame();
    ASSERT_FALSE(detached(ZT_PANEL_OUTPUT));
    ASSERT_TRUE(detached(ZT_PANEL_STAGE));
    EXPECT_NE(editor->panel_rects[ZT_PANEL_SCRIPTS].x, scripts_before.x);  // the scripts moved
    EXPECT_FALSE(covers_a_header(editor, editor->panel_windows[ZT_PANEL_STAGE]));
    zt_panel_redock(editor, ZT_PANEL_STAGE);
}

// The place a window moves to: where it is when it covers nothing, else the
// nearest place beside or below what it covered, on the screen; the least
// covered when nowhere is clear.
TEST(DetachedClearOf, AWindowMovesOffWhatMustStayInReach) {
    const zt_window_place screen{0, 0, 1600, 1000};
    const zt_window_place keep[] = {{0, 0, 1000, 56}, {300, 56, 700, 40}};
    struct Row {
        const char* what;
        zt_window_place window;
        zt_window_place screen;
        zt_window_place expected;
    } rows[] = {
        {"clear already", {200, 300, 400, 300}, screen, {200, 300, 400, 300}},
        {"over a header: just below it", {600, 60, 300, 200}, screen, {600, 96, 300, 200}},
        {"over the bar's right end: below the headers", {900, 0, 300, 200}, screen, {900, 96, 300, 200}},
        {"no screen room: the least covered", {0, 0, 1000, 1000}, {0, 0, 1000, 1000}, {0, 0, 1000, 1000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const zt_window_place at = zt_detached_clear_of(row.window, keep, 2, row.screen);
        EXPECT_EQ(at.x, row.expected.x);
        EXPECT_EQ(at.y, row.expected.y);
        EXPECT_EQ(at.w, row.expected.w);
        EXPECT_EQ(at.h, row.expected.h);
    }
}

// The stage's own header button detaches the stage and, pressed in the
// stage's window, docks it again on the next main frame; the same through the
// accessibility action of its button.
TEST_F(Detached, TheStageHeaderButtonDetachesAndDocksTheStage) {
    ASSERT_NE(editor->stage, nullptr);
    auto button = [&](float* x, float* y) {
        zt_panel_relayout(editor);
        const zt_rect& r = editor->panel_rects[ZT_PANEL_STAGE];
        *x = r.x + r.w - 50 + 20;
        *y = r.y + 20;
    };
    float x = 0;
    float y = 0;
    button(&x, &y);
    ASSERT_TRUE(zt_stage_header_button_hit(editor, x, y));
    zt_edinput_pointer_down(editor, x, y);
    zt_edinput_pointer_up(editor, x, y);
    ASSERT_TRUE(detached(ZT_PANEL_STAGE));
    EXPECT_EQ(log().open.back()->title, "Palco - Zentro");

    // In the stage's window (its frame, with the pointer in its own pixels)
    // the button asks for the dock, though the main window's panels have grown
    // under it; the main window's next frame closes the window.
    button(&x, &y);
    ASSERT_TRUE(zt_stage_header_button_hit(editor, x, y));
    ASSERT_NE(zt_panel_at_point(editor, x, y), ZT_PANEL_STAGE);  // as seen from the main window
    zt_block* stage_input = editor->panel_windows[ZT_PANEL_STAGE].input;
    ASSERT_NE(stage_input, nullptr);
    const zt_rect& stage = editor->panel_rects[ZT_PANEL_STAGE];
    zt_block_set_output(stage_input, ZT_IN_MOUSE_X, zt_value_real(x - stage.x));
    zt_block_set_output(stage_input, ZT_IN_MOUSE_Y, zt_value_real(y - stage.y));
    zt_block_set_output(stage_input, ZT_IN_MOUSE_IN, zt_value_int(1));
    zt_block_set_output(stage_input, ZT_IN_L_DOWN, zt_value_int(1));
    zt_editor_frame(editor, stage_input, ZT_PANEL_STAGE);
    zt_block_set_output(stage_input, ZT_IN_L_DOWN, zt_value_int(0));
    zt_block_set_output(stage_input, ZT_IN_L_UP, zt_value_int(1));
    zt_editor_frame(editor, stage_input, ZT_PANEL_STAGE);
    EXPECT_TRUE(detached(ZT_PANEL_STAGE));
    EXPECT_EQ(editor->panel_windows[ZT_PANEL_STAGE].redock_request, 1);
    main_frame();
    EXPECT_FALSE(detached(ZT_PANEL_STAGE));
    EXPECT_EQ(log().open.size(), 0u);

    // Its accessibility button does the same as a press.
    editor->a11y_enabled = 1;
    zt_draw_list* list = nullptr;
    ASSERT_TRUE(zt_editor_draw(scene, context, &list));
    zt_draw_list_release(list);
    int node = zt_a11y_find_named(editor->a11y, -1, ZT_ROLE_BUTTON, "Destacar o palco", 0);
    ASSERT_GE(node, 0);
    EXPECT_TRUE(zt_a11y_trigger_action(editor->a11y, node, ZT_A11Y_ACTIVATE));
    EXPECT_TRUE(detached(ZT_PANEL_STAGE));
    // The stage's window adds its own nodes after the main window's; its
    // button's action is a press in that window, not on the main window's
    // panels under it.
    ASSERT_TRUE(zt_editor_draw(scene, context, &list));
    zt_draw_list_release(list);
    ASSERT_TRUE(zt_editor_area_draw(editor->panel_windows[ZT_PANEL_STAGE].area, context, &list));
    zt_draw_list_release(list);
    node = zt_a11y_find_named(editor->a11y, -1, ZT_ROLE_BUTTON, "Recolher o palco", 0);
    ASSERT_GE(node, 0);
    const int former_window = editor->pointer_window;
    EXPECT_TRUE(zt_a11y_trigger_action(editor->a11y, node, ZT_A11Y_ACTIVATE));
    EXPECT_EQ(editor->panel_windows[ZT_PANEL_STAGE].redock_request, 1);
    EXPECT_EQ(editor->pointer_window, former_window);
    main_frame();
    EXPECT_FALSE(detached(ZT_PANEL_STAGE));

    // In one-column mode the stage has no such button.
    button(&x, &y);
    editor->one_column = 1;
    EXPECT_FALSE(zt_stage_header_button_hit(editor, x, y));
    editor->one_column = 0;
}

TEST_F(Detached, PanelWindowDrawingStartsAtItsOwnOrigin) {
    zt_panel_detach(editor, ZT_PANEL_OUTPUT);
    ASSERT_TRUE(detached(ZT_PANEL_OUTPUT));
    zt_block* area = editor->panel_windows[ZT_PANEL_OUTPUT].area;
    zt_draw_list* list = nullptr;
    ASSERT_TRUE(zt_editor_area_draw(area, context, &list));
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->count, 2);
    EXPECT_EQ(list->commands[0].kind, ZT_DRAW_CLEAR);
    // The panel background fills the window from (0, 0).
    const zt_draw_command& background = list->commands[1];
    EXPECT_EQ(background.kind, ZT_DRAW_RECT);
    EXPECT_FLOAT_EQ(background.x, 0);
    EXPECT_FLOAT_EQ(background.y, 0);
    for (int i = 1; i < list->count; i++) {
        const zt_draw_command& c = list->commands[i];
        if (c.kind == ZT_DRAW_RECT || c.kind == ZT_DRAW_ROUND_RECT) {
            EXPECT_GE(c.x, 0) << i;
            EXPECT_GE(c.y, 0) << i;
        }
    }
    zt_draw_list_release(list);
    // The other panels stay visible to the main window.
    EXPECT_TRUE(editor->panel_visible[ZT_PANEL_STAGE]);

    // A docked panel's area block has nothing to draw.
    zt_panel_redock(editor, ZT_PANEL_OUTPUT);
    zt_block* stray = zt_block_create(context, zt_type_find(context, "Editor.Area"));
    ASSERT_NE(stray, nullptr);
    list = nullptr;
    EXPECT_FALSE(zt_editor_area_draw(stray, context, &list));
    EXPECT_EQ(list, nullptr);
    zt_block_destroy(stray, context);
}

TEST_F(Detached, TabWindows) {
    // The only tab shown in the main window stays there.
    ASSERT_EQ(editor->tab_count, 1);
    EXPECT_EQ(zt_tab_open_window(editor, 0), -1);
    EXPECT_EQ(log().opened, 0);

    for (int i = 1; i < ZT_MAX_TABS; i++) {
        ASSERT_TRUE(zt_tab_add(editor, ("Aba " + std::to_string(i)).c_str(), false, ZT_TAB_BLOCKS));
    }
    zt_tab_select(editor, 2);
    int slot = zt_tab_open_window(editor, 2);
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(editor->tab_windows[0].tab, 2);
    EXPECT_EQ(log().open.back()->title, "Aba 2 - Zentro");
    EXPECT_GE(log().open.back()->width, 360);
    EXPECT_GE(log().open.back()->height, 260);
    EXPECT_NE(editor->current_tab, 2);  // the main window shows another tab
    EXPECT_EQ(zt_tab_open_window(editor, 2), -1);  // already in a window

    for (int t = 3; t < 8; t++) EXPECT_EQ(zt_tab_open_window(editor, t), t - 2);
    EXPECT_EQ(zt_tab_open_window(editor, 0), -1);
    EXPECT_EQ(status(), "Limite de 6 abas em janelas");
    EXPECT_EQ(log().open.size(), 6u);

    // The tab window draws in its own pixels.
    zt_draw_list* list = nullptr;
    ASSERT_TRUE(zt_editor_area_draw(editor->tab_windows[0].area, context, &list));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->commands[0].kind, ZT_DRAW_CLEAR);
    zt_draw_list_release(list);
    EXPECT_EQ(editor->processing_window, -1);  // restored

    zt_tab_close_window(editor, 0);
    EXPECT_EQ(editor->current_tab, 2);
    EXPECT_EQ(log().open.size(), 5u);
}

// A window is moved, and made smaller only when larger than the screen, so
// that it lies whole on the screen.
TEST(DetachedFit, AWindowLiesWholeOnTheScreen) {
    const zt_window_place screen{0, 0, 1600, 1000};
    struct Row {
        const char* what;
        zt_window_place wanted, placed;
    } rows[] = {
        {"inside: unchanged", {100, 200, 600, 400}, {100, 200, 600, 400}},
        {"past the right edge: moved left", {1300, 200, 600, 400}, {1000, 200, 600, 400}},
        {"past the bottom: moved up", {100, 900, 600, 400}, {100, 600, 600, 400}},
        {"left of the screen: moved right", {-50, -20, 600, 400}, {0, 0, 600, 400}},
        {"wider than the screen: as wide", {300, 100, 2000, 400}, {0, 100, 1600, 400}},
        {"taller than the screen: as tall", {300, 100, 600, 1400}, {300, 0, 600, 1000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const zt_window_place p = zt_detached_fit(row.wanted, screen);
        EXPECT_EQ(p.x, row.placed.x);
        EXPECT_EQ(p.y, row.placed.y);
        EXPECT_EQ(p.w, row.placed.w);
        EXPECT_EQ(p.h, row.placed.h);
    }
    // A screen that does not start at the desktop's origin (a second display).
    const zt_window_place second = zt_detached_fit({3500, 50, 800, 600}, {1920, 0, 1280, 1024});
    EXPECT_EQ(second.x, 1920 + 1280 - 800);
    EXPECT_EQ(second.y, 50);
}

// On a 1600 x 1000 screen with the main window at (160, 100), 1280 x 800: the
// last of eight tabs torn off, and every panel detached, open whole on the
// screen; on a screen smaller than the scripts panel the window is as large
// as the screen.
TEST_F(Detached, TabAndPanelWindowsOpenWhollyOnTheScreen) {
    ASSERT_NE(zt_gfx_backend(), nullptr);  // started, as the main window's frame loop has it
    log().screen = zt_window_place{0, 0, 1600, 1000};
    editor->window_x = 160;
    editor->window_y = 100;
    zt_panel_relayout(editor);
    auto on_screen = [&](const zt_editor_window& window, const char* what) {
        SCOPED_TRACE(what);
        const test_window* opened = log().open.back();
        EXPECT_EQ(opened->width, window.w);
        EXPECT_EQ(opened->height, window.h);
        EXPECT_GE(window.x, 0);
        EXPECT_GE(window.y, 0);
        EXPECT_LE(window.x + window.w, 1600);
        EXPECT_LE(window.y + window.h, 1000);
    };
    for (int i = 1; i < ZT_MAX_TABS; i++) {
        ASSERT_TRUE(zt_tab_add(editor, ("Aba " + std::to_string(i)).c_str(), false, ZT_TAB_BLOCKS));
    }
    const zt_rect scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
    int slot = zt_tab_open_window(editor, ZT_MAX_TABS - 1);
    ASSERT_EQ(slot, 0);
    on_screen(editor->tab_windows[slot], "the last tab");
    EXPECT_EQ(editor->tab_windows[slot].w, static_cast<int>(scripts.w));  // the scripts panel's size, whole
    zt_tab_close_window(editor, slot);

    for (int panel : {ZT_PANEL_OUTPUT, ZT_PANEL_STAGE, ZT_PANEL_PALETTE}) {
        zt_panel_detach(editor, panel);
        ASSERT_TRUE(detached(panel)) << panel;
        on_screen(editor->panel_windows[panel], zt_panel_row_of(panel)->title);
        zt_panel_redock(editor, panel);
    }

    log().screen = zt_window_place{0, 0, 400, 300};
    slot = zt_tab_open_window(editor, ZT_MAX_TABS - 1);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(editor->tab_windows[slot].x, 0);
    EXPECT_EQ(editor->tab_windows[slot].y, 0);
    EXPECT_EQ(editor->tab_windows[slot].w, 400);
    EXPECT_EQ(editor->tab_windows[slot].h, 300);

    // A screen the backend cannot tell: the main window stands for it.
    zt_tab_close_window(editor, slot);
    log().screen = zt_window_place{0, 0, 0, 0};
    slot = zt_tab_open_window(editor, ZT_MAX_TABS - 1);
    ASSERT_GE(slot, 0);
    const zt_editor_window& window = editor->tab_windows[slot];
    EXPECT_GE(window.x, 160);
    EXPECT_LE(window.x + window.w, 160 + 1280);
    EXPECT_LE(window.y + window.h, 100 + 800);
}

TEST_F(Detached, ATabWindowThatDoesNotOpenFreesItsSlot) {
    ASSERT_TRUE(zt_tab_add(editor, "Outra", false, ZT_TAB_BLOCKS));
    log().refuse = true;
    EXPECT_EQ(zt_tab_open_window(editor, 1), -1);
    EXPECT_EQ(editor->tab_windows[0].window, nullptr);
    EXPECT_EQ(editor->tab_windows[0].tab, -1);
    EXPECT_EQ(editor->current_tab, 1);
    EXPECT_EQ(status(), "Não foi possível abrir a janela da aba");
}

TEST_F(Detached, ThePopoverIsDrawnByOneWindowOnly) {
    ASSERT_TRUE(zt_tab_add(editor, "Outra", false, ZT_TAB_BLOCKS));
    int slot = zt_tab_open_window(editor, 1);
    ASSERT_EQ(slot, 0);
    editor->popover.shown = 1;
    editor->popover.x = 300;
    editor->popover.y = 200;
    editor->popover.h = 120;
    std::snprintf(editor->popover.title, sizeof editor->popover.title, "%s", "eval_popover_marcado");

    // Whether the popover's title is among the texts of one drawn list.
    auto shows_popover = [](zt_draw_list* list) {
        bool found = false;
        for (int i = 0; list != nullptr && i < list->count; i++) {
            if (list->commands[i].kind == ZT_DRAW_TEXT &&
                std::strstr(list->commands[i].payload.text, "eval_popover_marcado") != nullptr) {
                found = true;
            }
        }
        if (list != nullptr) zt_draw_list_release(list);
        return found;
    };
    auto drawn_in_area = [&](zt_block* area) {
        zt_draw_list* list = nullptr;
        EXPECT_TRUE(zt_editor_area_draw(area, context, &list));
        return shows_popover(list);
    };
    auto drawn_in_tab_window = [&]() { return drawn_in_area(editor->tab_windows[slot].area); };
    auto drawn_in_main_window = [&]() {
        zt_draw_list* list = nullptr;
        EXPECT_TRUE(zt_editor_draw(scene, context, &list));
        return shows_popover(list);
    };
    editor->pointer_window = ZT_AREA_FIRST_TAB_WINDOW + slot;
    EXPECT_EQ(zt_popover_area(editor), ZT_AREA_FIRST_TAB_WINDOW + slot);
    EXPECT_TRUE(drawn_in_tab_window());
    EXPECT_FALSE(drawn_in_main_window());
    editor->pointer_window = ZT_AREA_MAIN;
    EXPECT_EQ(zt_popover_area(editor), ZT_AREA_MAIN);
    EXPECT_FALSE(drawn_in_tab_window());
    EXPECT_TRUE(drawn_in_main_window());

    // The same for the scripts panel in a window of its own.
    zt_panel_detach(editor, ZT_PANEL_SCRIPTS);
    ASSERT_NE(editor->panel_windows[ZT_PANEL_SCRIPTS].window, nullptr);
    auto drawn_in_scripts_window = [&]() { return drawn_in_area(editor->panel_windows[ZT_PANEL_SCRIPTS].area); };
    editor->pointer_window = ZT_PANEL_SCRIPTS;
    EXPECT_EQ(zt_popover_area(editor), ZT_PANEL_SCRIPTS);
    EXPECT_TRUE(drawn_in_scripts_window());
    EXPECT_FALSE(drawn_in_main_window());
    editor->pointer_window = ZT_PANEL_STAGE;  // a docked panel's id: the main window
    EXPECT_EQ(zt_popover_area(editor), ZT_AREA_MAIN);
    EXPECT_FALSE(drawn_in_scripts_window());
    editor->popover.shown = 0;
}

// --- once on a real display -------------------------------------------------------

using e2e::on_path;
using e2e::output_of;

// The editor's main window and a detached stage window on Xvfb through the
// SDL2 backend: the system window appears with its title and size and goes
// away when the stage docks back. Runs in a child process, which ends without
// the exit handlers: the system libraries SDL loads keep memory to the end.
void detach_on_display(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("ZENTRO_MCP_PORT", "0", 1);
    const std::string settings = "/tmp/zt-detached-x-" + std::to_string(getpid()) + ".csv";
    setenv("ZENTRO_SETTINGS", settings.c_str(), 1);
    ASSERT_TRUE(zt_gfx_set_backend(zt_sdl2_backend()));

    zt_runtime_context* context = nullptr;
    ASSERT_TRUE(zt_runtime_create(&context, nullptr));
    ASSERT_NE(zt_library_register(context, zt_gfx_descriptor()), nullptr);
    ASSERT_NE(zt_library_register(context, zt_editor_descriptor()), nullptr);
    zt_block* input = zt_block_create(context, zt_type_find(context, "Graphics.Input"));
    zt_block* scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
    zt_block* window = zt_block_create(context, zt_type_find(context, "Graphics.Window"));
    ASSERT_TRUE(input != nullptr && scene != nullptr && window != nullptr);
    zt_value value = zt_value_block(input);
    zt_block_set_input_default(scene, 0, &value);
    value = zt_value_text("Zentro Editor");
    zt_block_set_input_default(window, 0, &value);
    zt_value_destroy(&value);
    value = zt_value_int(1280);
    zt_block_set_input_default(window, 1, &value);
    value = zt_value_int(800);
    zt_block_set_input_default(window, 2, &value);
    value = zt_value_block(scene);
    zt_block_set_input_default(window, 3, &value);
    value = zt_value_block(input);
    zt_block_set_input_default(window, 4, &value);
    zt_block_evaluate(window, context);
    ASSERT_TRUE(zt_gfx_window_is_open(window)) << zt_runtime_error(context);
    ASSERT_STREQ(zt_gfx_backend_current()->name, zt_sdl2_backend()->name);

    auto* editor = static_cast<zt_editor*>(scene->state);
    editor->window_w = 1280;
    editor->window_h = 800;
    zt_panel_relayout(editor);
    const zt_rect stage = editor->panel_rects[ZT_PANEL_STAGE];
    const std::string search = "DISPLAY=" + display + " xdotool search --name '^Palco - Zentro$'";
    EXPECT_EQ(output_of(search), "");

    zt_panel_detach(editor, ZT_PANEL_STAGE);
    ASSERT_NE(editor->panel_windows[ZT_PANEL_STAGE].window, nullptr);
    std::string id;
    for (int i = 0; i < 100 && id.empty(); i++) {
        id = output_of(search);
        if (id.empty()) e2e::sleep_ms(20);
    }
    ASSERT_FALSE(id.empty()) << "a janela do palco não apareceu";
    id = id.substr(0, id.find('\n'));
    const std::string geometry = output_of("DISPLAY=" + display + " xdotool getwindowgeometry " + id);
    const std::string size = std::to_string(static_cast<int>(std::max(stage.w, 240.0f))) + "x" +
                             std::to_string(static_cast<int>(std::max(stage.h, 160.0f)));
    EXPECT_NE(geometry.find("Geometry: " + size), std::string::npos) << geometry;

    // Its drawing is the stage panel in the window's own pixels.
    zt_draw_list* list = nullptr;
    ASSERT_TRUE(zt_editor_area_draw(editor->panel_windows[ZT_PANEL_STAGE].area, context, &list));
    ASSERT_GT(list->count, 2);
    EXPECT_FLOAT_EQ(list->commands[1].x, 0);
    EXPECT_FLOAT_EQ(list->commands[1].y, 0);
    zt_draw_list_release(list);

    zt_panel_redock(editor, ZT_PANEL_STAGE);
    EXPECT_EQ(editor->panel_windows[ZT_PANEL_STAGE].window, nullptr);
    std::string left = "x";
    for (int i = 0; i < 100 && !left.empty(); i++) {
        left = output_of(search);
        if (!left.empty()) e2e::sleep_ms(20);
    }
    EXPECT_EQ(left, "") << "a janela do palco ficou aberta";
    EXPECT_TRUE(zt_gfx_window_is_open(window));

    zt_block_destroy(window, context);
    zt_block_destroy(scene, context);
    zt_block_destroy(input, context);
    zt_runtime_destroy(&context);
    zt_gfx_reset();
    zt_stage_reset();
    zt_inputstate_reset();
    zt_settings_unset(ZT_LAYOUT_KEY);
    std::remove(settings.c_str());
    for (const char* name : {"DISPLAY", "SDL_VIDEODRIVER", "SDL_RENDER_DRIVER", "ZENTRO_MCP_PORT", "ZENTRO_SETTINGS"}) {
        unsetenv(name);
    }
}

TEST(DetachedOnScreen, TheStageGetsASystemWindowAndDocksBack) {
    if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "Xvfb e xdotool são necessários";
    e2e::virtual_display screen;
    ASSERT_TRUE(screen.start(170 + getpid() % 100, "/dev/null")) << "Xvfb não iniciou";
    const std::string display = screen.name;
    EXPECT_EXIT(
        {
            detach_on_display(display);
            std::fflush(nullptr);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
