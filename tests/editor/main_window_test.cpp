// The main window drawing of a whole editor: the recorded draw list (the
// chrome always present, at most 8,192 commands) and the accessibility tree
// built in the same pass (areas, borders, top bar, tabs, toasts, events).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "zt_a11y.h"
#include "zt_block.h"
#include "zt_console.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_gfx.h"
#include "zt_imgedit_hooks.h"
#include "zt_inputstate.h"
#include "zt_library.h"
#include "zt_main_window.h"
#include "zt_topbar.h"
#include "zt_runtime.h"
#include "zt_settings.h"
#include "zt_stage.h"
#include "zt_tabs.h"
#include "zt_type.h"
#include "zt_widgets.h"

namespace {

// Draws a whole editor through the null graphics backend and checks both products of that pass:
// the recorded draw commands and the accessibility tree. A test calls start() to create the scene
// and size the window, sets editor fields directly, then calls draw() and looks results up by
// text, rectangle, or role and name. Commands are recorded in painting order, so comparing two
// indices tells which lies on top. The fixture holds one list at a time, and an index found in it
// is good only until the next draw(). The tests that flood the list themselves skip draw() and
// call the chrome drawing directly.
class MainWindow : public ::testing::Test, protected EditorRuntime {
protected:
    void SetUp() override {
        zt_gfx_set_backend(zt_gfx_null_backend());
        // A failed ASSERT inside start_runtime only leaves that function, so the wrapper is what
        // makes SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(start_runtime("main-window"));
    }
    // The list goes back before the runtime stops. It is still null when a test ended before its
    // first drawing.
    void TearDown() override {
        if (list != nullptr) zt_draw_list_release(list);
        stop_runtime();
    }
    // The editor is the state of the Editor.Scene block, so it is reached through the scene and
    // not created on its own. Returns null when the block can't be created, which is why each test
    // asserts on the result before drawing.
    zt_editor* start(int w, int h) {
        scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
        if (scene == nullptr) return nullptr;
        editor = static_cast<zt_editor*>(scene->state);
        editor->window_w = w;
        editor->window_h = h;
        // Far outside the window, so that no control is drawn as hovered.
        editor->pointer_x = editor->pointer_y = -1000;
        return editor;
    }
    // Replaces the held list with a new drawing, so commands read from the previous one must not
    // be used afterwards. The pointer is cleared before the call: if the drawing fails, TearDown
    // does not release the old list a second time. A failed ASSERT here leaves draw() only, and
    // the calling test goes on.
    void draw() {
        if (list != nullptr) zt_draw_list_release(list);
        list = nullptr;
        ASSERT_TRUE(zt_editor_draw(scene, context, &list));
        ASSERT_NE(list, nullptr);
    }
    const zt_a11y_node* node(int i) const { return zt_a11y_node_at(editor->a11y, i); }
    // A result below 0 means no such node. Tests chain searches by passing one result as the next
    // start, so the first result should be asserted: a miss of -1 equals the default start and
    // would quietly widen the next search.
    int find(int role, const char* name, int start = -1) const {
        return zt_a11y_find_named(editor->a11y, start, role, name, 0);
    }
    // Index of the first filled rectangle at (x, y) of size (w, h), or -1.
    int find_rect(float x, float y, float w, float h) const {
        // Exact float comparison is enough because callers pass whole pixel values such as 1280
        // and 56, which a float holds exactly.
        for (int i = 0; i < list->count; i++) {
            const zt_draw_command& c = list->commands[i];
            if (c.kind == ZT_DRAW_RECT && c.x == x && c.y == y && c.w == w && c.h == h) return i;
        }
        return -1;
    }
    // Matches the whole text of one command. Text that was wrapped is recorded line by line, so it
    // has to be looked for with find_text_starting instead.
    int find_text(const char* text) const {
        for (int i = 0; i < list->count; i++) {
            const zt_draw_command& c = list->commands[i];
            if (c.kind == ZT_DRAW_TEXT && std::string(c.payload.text) == text) return i;
        }
        return -1;
    }

    int find_text_starting(const char* prefix) const {
        for (int i = 0; i < list->count; i++) {
            const zt_draw_command& c = list->commands[i];
            // The kind is tested first, so the text payload is read only from text commands.
            if (c.kind == ZT_DRAW_TEXT && std::string(c.payload.text).starts_with(prefix)) return i;
        }
        return -1;
    }

    zt_block* scene = nullptr;
    zt_editor* editor = nullptr;
    zt_draw_list* list = nullptr;
};

TEST_F(MainWindow, AFrameDrawsPanelsTopBarAndToastsAndNamesThem) {
    ASSERT_NE(start(1280, 800), nullptr);
    draw();
    ASSERT_GT(list->count, 0);
    EXPECT_LE(list->count, ZT_DRAW_LIST_CAPACITY);
    // The clear has to come first, since it would wipe whatever was painted before it.
    EXPECT_EQ(list->commands[0].kind, ZT_DRAW_CLEAR);
    EXPECT_NEAR(list->commands[0].b, 1.0f, 1e-6);
    int bar = find_rect(0, 0, 1280, 56);
    ASSERT_GE(bar, 0);
    EXPECT_NEAR(list->commands[bar].r, 76 / 255.0f, 1e-6);
    // A higher index than the bar's means the title is painted over the bar and not hidden under
    // it.
    EXPECT_GT(find_text("Zentro"), bar);
    // The start toast, wrapped at the size it is drawn: its first line.
    EXPECT_GT(find_text_starting("Abrir/Salvar projeto no menu;"), bar);

    zt_a11y_tree* tree = editor->a11y;
    // The root has index 0, which is why the areas below are expected to have parent 0.
    ASSERT_EQ(zt_a11y_root(tree), 0);
    EXPECT_STREQ(node(0)->name, "Zentro");
    EXPECT_EQ(node(0)->role, ZT_ROLE_APPLICATION);
    int areas[4];
    const char* titles[] = {"Blocos", "Scripts", "Palco", "Saída"};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(titles[i]);
        areas[i] = find(ZT_ROLE_AREA, titles[i]);
        ASSERT_GE(areas[i], 0);
        EXPECT_EQ(node(areas[i])->parent, 0);
        EXPECT_EQ(node(areas[i])->actions, ZT_A11Y_DROP);
        if (i > 0) {
            EXPECT_GT(areas[i], areas[i - 1]);  // in drawing order
        }
    }
    // The left edge of Scripts is the same 318 that the border between Blocos and Scripts reports
    // as its value below.
    EXPECT_FLOAT_EQ(node(areas[1])->x, 318);
    struct Border {
        const char* name;
        const char* value;
        const char* description;
    };
    const Border borders[] = {{"Borda entre Palco e Saída", "310", "horizontal"},
                              {"Borda entre Scripts e Palco", "602", "vertical"},
                              {"Borda entre Blocos e Scripts", "318", "vertical"}};
    for (const Border& b : borders) {
        SCOPED_TRACE(b.name);
        int i = find(ZT_ROLE_DIVIDER, b.name);
        ASSERT_GE(i, 0);
        EXPECT_STREQ(node(i)->value, b.value);
        EXPECT_STREQ(node(i)->description, b.description);
        // Compared as a whole, so a border must offer dragging and dropping and nothing else.
        EXPECT_EQ(node(i)->actions, ZT_A11Y_DRAG | ZT_A11Y_DROP);
    }
    int menu = find(ZT_ROLE_TOOLBAR, "Menu");
    ASSERT_GE(menu, 0);
    for (const char* name : {"Abrir", "Salvar", "Exportar", "Bibliotecas", "Carregar library...", "Config"}) {
        SCOPED_TRACE(name);
        int button = find(ZT_ROLE_BUTTON, name, menu);
        ASSERT_GE(button, 0);
        EXPECT_EQ(node(button)->actions, ZT_A11Y_ACTIVATE);
    }
    EXPECT_LT(find(ZT_ROLE_BUTTON, "Mais opções", menu), 0);  // wide enough: no menu button
    int tabs = find(ZT_ROLE_TAB_LIST, "Abas", areas[1]);
    ASSERT_GE(tabs, 0);
    int tab = find(ZT_ROLE_TAB, "Código", tabs);
    ASSERT_GE(tab, 0);
    // Masked, so the tab may carry further states as long as it is selected.
    EXPECT_EQ(node(tab)->states & ZT_A11Y_SELECTED, ZT_A11Y_SELECTED);
    EXPECT_STREQ(node(tab)->description, "Blocos");
    EXPECT_GE(find(ZT_ROLE_BUTTON, "Nova aba", tabs), 0);
    EXPECT_LT(find(ZT_ROLE_BUTTON, "Fechar aba", tabs), 0);  // only one tab
    EXPECT_GE(find(ZT_ROLE_BUTTON, "Mover a área Scripts"), 0);
    EXPECT_GE(find(ZT_ROLE_BUTTON, "Destacar a área Scripts"), 0);
    // The alert node keeps the message in one piece, while the draw list above holds only its
    // wrapped lines.
    EXPECT_GE(find(ZT_ROLE_ALERT, "Abrir/Salvar projeto no menu; Ctrl+O ou arraste um .so"), 0);
}

// Ids must stay the same between frames for a node that did not change, or a listener would take
// it for a new one. The equal node count is asserted first because the loop then indexes the saved
// ids by position.
TEST_F(MainWindow, AnUnchangedFrameKeepsEveryIdAndRaisesNoEvent) {
    ASSERT_NE(start(1280, 800), nullptr);
    draw();
    std::vector<uint32_t> ids;
    for (int i = 0; i < zt_a11y_node_count(editor->a11y); i++) ids.push_back(node(i)->id);
    draw();
    ASSERT_EQ(zt_a11y_node_count(editor->a11y), static_cast<int>(ids.size()));
    for (size_t i = 0; i < ids.size(); i++) EXPECT_EQ(node(static_cast<int>(i))->id, ids[i]) << i;
    // The count covers the second drawing alone: the first one filled an empty tree, the second
    // found nothing different.
    EXPECT_EQ(zt_a11y_event_count(editor->a11y), 0);
}

// Events come from the difference between two drawings. The first draw() sets the state to compare
// with, the prompt and the status are changed, and the second draw() reports both changes to the
// sink as lines of text.
TEST_F(MainWindow, TheEventLogFollowsThePromptAndNewToasts) {
    ASSERT_NE(start(1280, 800), nullptr);
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    zt_a11y_sink sink{};
    zt_a11y_log_sink_init(&sink, stream);
    zt_a11y_set_event_sink(editor->a11y, &sink);
    draw();
    editor->prompt_open = 1;
    editor->prompt_kind = 2;
    // The false flag marks a failure, which the log line further down ends with "erro".
    zt_editor_set_status(editor, false, "Falha ao abrir");
    draw();
    // The memory stream sets text and size for good only when it is flushed or closed, so the log
    // is copied after this. The buffer then belongs to the test, which frees it.
    std::fclose(stream);
    std::string log(text, size);
    std::free(text);
    EXPECT_NE(log.find("[a11y] foco: caminho do projeto .json (Enter abre, Esc cancela), campo de texto, editando\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[a11y] abriu: Falha ao abrir, aviso. erro\n"), std::string::npos) << log;
    // The sink is a local object writing to a stream that is already closed, so it is detached
    // before anything else can raise an event, teardown included.
    zt_a11y_set_event_sink(editor->a11y, nullptr);
}

TEST_F(MainWindow, ThePromptLineBindsItsTextAndTakesTheWholeBarWhenNarrow) {
    ASSERT_NE(start(1280, 800), nullptr);
    editor->prompt_open = 1;
    editor->prompt_kind = 2;
    draw();
    // Compares addresses: the active field edits prompt_text itself and not a copy.
    EXPECT_EQ(editor->field.buffer, editor->prompt_text);
    // Equal counters mean the field was drawn by this very drawing, which is what keeps it active.
    EXPECT_EQ(editor->field.drawn_frame, editor->draw_counter);
    int field = find(ZT_ROLE_TEXT_FIELD, "caminho do projeto .json (Enter abre, Esc cancela)");
    ASSERT_GE(field, 0);
    EXPECT_EQ(node(field)->states, ZT_A11Y_FOCUSED | ZT_A11Y_TEXT_INPUT | ZT_A11Y_EDITING);
    EXPECT_EQ(zt_a11y_focus(editor->a11y), field);
    editor->window_w = 600;
    draw();
    bool wide_line = false;
    for (int i = 0; i < list->count; i++) {
        const zt_draw_command& c = list->commands[i];
        // At width 600 the line runs from x 8 to x 592, which is 584 wide and leaves a margin of 8
        // on both sides.
        wide_line |= c.kind == ZT_DRAW_ROUND_RECT && c.x == 8 && c.y == 8 && c.w == 600 - 16 && c.h == 40;
    }
    EXPECT_TRUE(wide_line);
    // Unless it takes the whole bar, the line ends short of the folded
    // layout's run and stop buttons and view switch.
    for (int width = 600; width < 1000; width += 20) {
        SCOPED_TRACE(width);
        editor->window_w = width;
        draw();
        ASSERT_TRUE(editor->one_column);
        // Read after the drawing, because the top bar is laid out anew for each width.
        const float run_x = zt_topbar_run_rect(&editor->topbar).x;
        for (int i = 0; i < list->count; i++) {
            const zt_draw_command& c = list->commands[i];
            // A rounded rectangle at y 8 and 40 high is taken for the prompt line; other commands
            // don't matter here.
            if (c.kind != ZT_DRAW_ROUND_RECT || c.y != 8 || c.h != 40) continue;
            const bool whole = c.x == 8 && c.w == static_cast<float>(width) - 16;
            EXPECT_TRUE(whole || c.x + c.w <= run_x) << c.x + c.w << " past " << run_x;
        }
    }
}

TEST_F(MainWindow, TheEditBarSitsBelowASelectionNearTheTopAndClosesWithItsField) {
    ASSERT_NE(start(1280, 800), nullptr);
    editor->prompt_open = 1;
    editor->prompt_kind = 2;
    std::strcpy(editor->prompt_text, "/tmp/projeto.json");
    draw();  // binds the prompt's text as the active field
    // Anchor 0 and cursor 4 select "/tmp", so the bar and its handles have a range to stand at.
    editor->field.anchor = 0;
    editor->field.cursor = 4;
    editor->edit_bar_open = 1;
    draw();
    ASSERT_TRUE(editor->edit_bar_drawn);
    EXPECT_EQ(editor->edit_bar_kind, 1);
    // The caret rects are 18 high from y 19: the bar goes below, 26 px under the selection.
    EXPECT_FLOAT_EQ(editor->edit_bar_y, 19 + 18 + 26);
    // Handle 0 belongs to the start of the selection and handle 1 to its end.
    EXPECT_LT(editor->edit_handle_x[0], editor->edit_handle_x[1]);
    int bar = find(ZT_ROLE_TOOLBAR, "Seleção");
    ASSERT_GE(bar, 0);
    for (const char* name : {"Recortar", "Copiar", "Colar", "Selecionar tudo"}) {
        EXPECT_GE(find(ZT_ROLE_BUTTON, name, bar), 0) << name;
    }
    editor->prompt_open = 0;
    // The test runs the drawing alone, so the frame is advanced by hand. With the prompt closed
    // nothing draws its field in the new frame, and the bar must go with it.
    editor->frame_counter++;
    draw();
    EXPECT_FALSE(editor->edit_bar_open);
    EXPECT_FALSE(editor->edit_bar_drawn);
}

TEST_F(MainWindow, OneColumnShowsTheRunButtonAndTheViewSwitch) {
    // 999 is the widest window in these tests that gets the folded layout; at 1280 the areas stand
    // side by side.
    ASSERT_NE(start(999, 700), nullptr);
    draw();
    EXPECT_TRUE(editor->one_column);
    int menu = find(ZT_ROLE_TOOLBAR, "Menu");
    ASSERT_GE(menu, 0);
    EXPECT_GE(find(ZT_ROLE_BUTTON, "Executar", menu), 0);
    int code = find(ZT_ROLE_TAB, "Código", menu);
    int stage = find(ZT_ROLE_TAB, "Palco", menu);
    ASSERT_GE(code, 0);
    ASSERT_GE(stage, 0);
    // Compared without a mask: the shown view is selected and nothing more, the other has no state
    // at all.
    EXPECT_EQ(node(code)->states, ZT_A11Y_SELECTED);
    EXPECT_EQ(node(stage)->states, 0);
    EXPECT_LT(find(ZT_ROLE_DIVIDER, nullptr), 0);
    EXPECT_LT(find(ZT_ROLE_BUTTON, "Mover a área Scripts"), 0);
    // Scripts first, so that the expanded palette lies over it.
    EXPECT_LT(find(ZT_ROLE_AREA, "Scripts"), find(ZT_ROLE_AREA, "Blocos"));
    EXPECT_LT(find(ZT_ROLE_AREA, "Palco"), 0);
}

TEST_F(MainWindow, DetachedWindowsShowChipsInTheTopBar) {
    ASSERT_NE(start(1280, 800), nullptr);
    // Only the address is used, as a window pointer that is not null, to mark the panel as
    // detached. It must be set back to null before teardown, since there is no block behind it.
    int token = 0;
    editor->panel_windows[ZT_PANEL_OUTPUT].window = reinterpret_cast<zt_block*>(&token);
    draw();
    int chip = find(ZT_ROLE_BUTTON, "Saída", find(ZT_ROLE_TOOLBAR, "Menu"));
    ASSERT_GE(chip, 0);
    EXPECT_STREQ(node(chip)->description, "janela destacada: ative para recolher");
    EXPECT_GT(editor->panel_windows[ZT_PANEL_OUTPUT].chip_w, 0);
    EXPECT_LT(find(ZT_ROLE_AREA, "Saída"), 0);  // drawn in its own window, not here
    EXPECT_TRUE(editor->panel_visible[ZT_PANEL_OUTPUT]);  // restored after the drawing
    editor->panel_windows[ZT_PANEL_OUTPUT].window = nullptr;
    draw();
    // A width of 0 stands for no chip, so the old width must not remain once the panel is docked
    // again.
    EXPECT_FLOAT_EQ(editor->panel_windows[ZT_PANEL_OUTPUT].chip_w, 0);
}

TEST_F(MainWindow, TheChromeFitsWhenThePanelsFilledTheList) {
    ASSERT_NE(start(1280, 800), nullptr);
    zt_editor_set_status(editor, false, "Falha ao salvar");
    zt_panel_relayout(editor);  // the top bar layout, as every frame does first
    // Kept in the fixture's member so that TearDown releases it, although draw() is not used here.
    list = zt_draw_list_acquire();
    ASSERT_NE(list, nullptr);
    zt_draw_set_clip(list, 0, 0, 10, 10);  // a clip the flooding panel left open
    while (list->count < ZT_DRAW_LIST_CAPACITY) zt_draw_rect(list, 1, 2, 3, 4, 0, 0, 0, 1);
    // The chrome adds its nodes between the begin and end of an accessibility frame, which the
    // full drawing would otherwise open and close.
    zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 800);
    zt_main_window_draw_chrome(editor, list);
    zt_a11y_end_frame(editor->a11y);
    EXPECT_LE(list->count, ZT_DRAW_LIST_CAPACITY);
    int bar = find_rect(0, 0, 1280, 56);
    ASSERT_GE(bar, 0);
    // The reset must come right before the bar, or the 10 by 10 clip left open above would cut the
    // chrome down to that corner.
    EXPECT_EQ(list->commands[bar - 1].kind, ZT_DRAW_RESET_CLIP);
    EXPECT_GE(find_text("Falha ao salvar"), 0);
    EXPECT_GE(find_text("Zentro"), 0);
    EXPECT_GE(find(ZT_ROLE_ALERT, "Falha ao salvar"), 0);
}

TEST_F(MainWindow, AnOpenOverlayGetsTheLargerShareOfTheList) {
    ASSERT_NE(start(1280, 800), nullptr);
    editor->filedlg_open = 1;
    list = zt_draw_list_acquire();
    ASSERT_NE(list, nullptr);
    while (list->count < ZT_DRAW_LIST_CAPACITY) zt_draw_rect(list, 1, 2, 3, 4, 0, 0, 0, 1);
    zt_main_window_draw_chrome(editor, list);
    int flood = 0;
    // The flood is recognised by x 1 and width 3. Rectangles cut from the end to make room for the
    // chrome no longer count, so the sum shows how many commands were given up.
    for (int i = 0; i < list->count; i++) flood += list->commands[i].x == 1 && list->commands[i].w == 3;
    EXPECT_EQ(flood, ZT_DRAW_LIST_CAPACITY - ZT_OVERLAY_RESERVE);
    EXPECT_GE(find_rect(0, 0, 1280, 56), 0);
}

// A screen that draws far more than a list holds.
void flood_screen(zt_editor*, zt_draw_list* list) {
    // Left open when the function returns, so whatever is drawn afterwards must lift the clip
    // itself.
    zt_draw_set_clip(list, 0, 0, 10, 10);
    // Twice the capacity overflows the list however few commands stood in it before.
    for (int i = 0; i < 2 * ZT_DRAW_LIST_CAPACITY; i++) zt_draw_rect(list, 1, 2, 3, 4, 0, 0, 0, 1);
}

TEST_F(MainWindow, TheStandardScreensFitTheListOnA4KWindow) {
    ASSERT_NE(start(3840, 2100), nullptr);
    zt_console_append(editor, "linha da saída\n");
    ASSERT_TRUE(zt_tab_add(editor, "Código", false, ZT_TAB_CODE));
    ASSERT_TRUE(zt_tab_add(editor, "Imagem", false, ZT_TAB_IMAGE));
    const char* names[] = {editor->tabs[0].name, "Código", "Imagem"};
    for (int tab = 0; tab < 3; tab++) {
        SCOPED_TRACE(names[tab]);
        zt_tab_select(editor, tab);
        // The counter is a running total that earlier tests may have raised, so only the
        // difference counts.
        unsigned long long dropped = zt_draw_dropped_count();
        draw();  // the first frame of an image tab makes its document
        draw();
        EXPECT_EQ(zt_draw_dropped_count(), dropped);
        // Staying under this limit means the panels never had to give up commands for the chrome.
        EXPECT_LT(list->count, ZT_DRAW_LIST_CAPACITY - ZT_CHROME_RESERVE);
        for (const char* name : names) EXPECT_GE(find_text(name), 0) << name;
        EXPECT_GE(find_text("Palco"), 0);
        EXPECT_GE(find_text("linha da saída"), 0);
        EXPECT_GE(find_text("Zentro"), 0);
    }
}

TEST_F(MainWindow, AScreenThatOverfillsTheListKeepsTheChromeAndIsCounted) {
    ASSERT_NE(start(1280, 800), nullptr);
    zt_console_append(editor, "linha da saída\n");
    ASSERT_TRUE(zt_tab_add(editor, "Imagem", false, ZT_TAB_IMAGE));
    // The hooks table is shared by the whole process, so a copy is put back right after the
    // drawing. A failed ASSERT inside draw() returns here, so the table is restored in that case
    // too.
    zt_imgedit_hooks saved = *zt_imgedit_hooks_table();
    zt_imgedit_hooks_table()->draw = flood_screen;
    unsigned long long dropped = zt_draw_dropped_count();
    draw();
    *zt_imgedit_hooks_table() = saved;
    EXPECT_GT(zt_draw_dropped_count(), dropped);
    EXPECT_LE(list->count, ZT_DRAW_LIST_CAPACITY);
    // The tab strip, the panels after the screen and the top bar are all drawn.
    for (const char* text : {"Imagem", "Palco", "linha da saída", "Zentro"}) EXPECT_GE(find_text(text), 0) << text;
}

TEST_F(MainWindow, AnInvalidSavedLayoutIsReportedAtStart) {
    // Must be set before start(), because the layout is read when the editor is created. The first
    // split has "inf" where the others carry a number such as 360, which makes the whole text
    // invalid.
    zt_settings_set(ZT_LAYOUT_KEY, "H0:inf(p,H1:360(s,V0:310(t,o)))");
    ASSERT_NE(start(1280, 800), nullptr);
    bool reported = false;
    for (int i = 0; i < editor->toast_count; i++) {
        // All toasts are searched, since the start message may be among them.
        reported |= std::string(editor->toasts[i].text) == "Layout salvo inválido; usando o padrão";
    }
    EXPECT_TRUE(reported);
    // The default layout: four areas and the three borders between them make 7.
    EXPECT_EQ(editor->layout.count, 7);
}

}  // namespace
