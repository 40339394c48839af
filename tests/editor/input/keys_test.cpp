// Keys routed through the per-frame update: F5, Delete, Ctrl+L/Ctrl+O, Escape
// and Enter with menus, prompts and block inputs; the main and new-tab menus.
#include "pointer_fixture.h"

#include "zt_context_menu.h"
#include "zt_main_window.h"
#include "zt_menu.h"
#include "zt_overlays.h"
#include "zt_topbar.h"

namespace pointertest {
namespace {

constexpr int ESCAPE = 1;
constexpr int ENTER = 2;
constexpr int DELETE = 4;
constexpr int F5 = 17;
constexpr int KEY_O = 78;

TEST_F(Pointer, F5RunsEveryFlagScriptAndNothingElse) {
    flag_script({make("T.Log", {"um"})}, 40);
    flag_script({make("T.Log", {"dois"})}, 200);
    stack(make("T.Log", {"solto"}), 400, 40);
    key(F5);
    run_out();
    EXPECT_EQ(joined_log(), "um\ndois\n");
}

TEST_F(Pointer, DeleteVanishesTheBlockUnderThePointerOnlyOnTheCanvasAndNotWhileDragging) {
    int hat = make("T.Flag");
    int a = make("T.Log", {"a"});
    int b = make("T.Log", {"b"});
    stack(chain({hat, a, b}), 60, 60);
    frame();
    float ax = bx(a);
    float ay = by(a);

    struct Row {
        const char* what;
        float x, y;
        bool dragging;
        bool a_alive;
    } rows[] = {
        {"over the palette", 100, 300, false, true},
        {"over the stage", 1000, 200, false, true},
        {"during a drag", ax, ay, true, true},
        {"over the block", ax, ay, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.dragging) {
            press(row.x, row.y);
            move(row.x + 20, row.y);
        } else {
            move(row.x, row.y);
        }
        key(DELETE);
        EXPECT_EQ(at(a).in_use != 0, row.a_alive);
        if (row.dragging) {
            release(row.x, row.y);  // back where it was taken
            move(ax, ay);
        }
    }
    // The block below takes the deleted block's place.
    EXPECT_TRUE(at(b).in_use);
    EXPECT_EQ(at(hat).next, b);
}

TEST_F(Pointer, EscapeClosesOnlyTheMenuAndCtrlOWaitsForAnEditedInputToEnd) {
    int a = make("T.Log", {"abc"});
    stack(a, 60, 60);
    frame();
    // A press on the empty input text starts editing it.
    at(a).input_texts[0][0] = '\0';
    frame();
    float ix = sx(at(a).layout_x + at(a).input_x[0] + 2);
    float iy = sy(at(a).layout_y + at(a).input_y[0] + at(a).input_h[0] / 2);
    click(ix, iy);
    ASSERT_EQ(editor->editing_block, a);

    right_click(700, 450);
    ASSERT_TRUE(editor->pointer_state.menu_open);
    key(ESCAPE);
    EXPECT_FALSE(editor->pointer_state.menu_open);
    EXPECT_EQ(editor->editing_block, a);  // the same Escape does not end the edit

    key(KEY_O, true);
    EXPECT_FALSE(editor->filedlg_open);
    key(ENTER);  // ends the edit of a plain block
    EXPECT_EQ(editor->editing_block, -1);
    key(KEY_O, true);  // the path prompt is the file dialog
    EXPECT_TRUE(editor->filedlg_open);
    EXPECT_EQ(editor->filedlg.purpose, 1);
    key(ESCAPE);
    EXPECT_FALSE(editor->filedlg_open);
}

TEST_F(Pointer, EnterBreaksTheLineInEveryInputOfATextLiteral) {
    int literal = make("Literal.Text");
    stack(literal, 60, 60);
    frame();
    editor->editing_block = literal;
    editor->editing_input = 0;
    zt_textfield_bind(editor, at(literal).long_text);
    key(ENTER);
    EXPECT_EQ(editor->editing_block, literal);
    EXPECT_STREQ(at(literal).long_text, "\n");
}

TEST_F(Pointer, TheNewTabMenuAddsEachKindOfTabAndStopsAtEightTabs) {
    float mx = 0;
    float my = 0;
    zt_tabstrip_newtab_menu_pos(editor, &mx, &my);
    EXPECT_LE(mx + 260, 1280 - 4);
    auto plus = [&]() {
        zt_tabstrip_geometry g;
        zt_tabstrip_layout(editor, &g);
        click(g.plus_x + 10, 70);
    };
    auto row = [&](int r) {
        zt_tabstrip_newtab_menu_pos(editor, &mx, &my);
        click(mx + 100, my + 26 + 52.0f * static_cast<float>(r) + 20);
    };

    plus();
    ASSERT_TRUE(editor->pointer_state.new_tab_open);
    row(3);
    EXPECT_FALSE(editor->pointer_state.new_tab_open);
    ASSERT_EQ(editor->tab_count, 2);
    EXPECT_EQ(editor->tabs[1].kind, ZT_TAB_CODE);
    EXPECT_STREQ(editor->tabs[1].name, "Sem titulo");
    EXPECT_STREQ(editor->tabs[1].code.language, "c");
    EXPECT_GE(editor->tabs[1].code.capacity, 4096);
    EXPECT_EQ(editor->current_tab, 1);

    // A press outside the menu only closes it.
    plus();
    click(700, 500);
    EXPECT_FALSE(editor->pointer_state.new_tab_open);
    EXPECT_EQ(editor->tab_count, 2);

    editor->processing_window = -1;
    for (int i = 0; i < 8; i++) zt_menu_new_tab_row(editor, ZT_NEW_TAB_BLUEPRINT);
    EXPECT_EQ(editor->tab_count, ZT_MAX_TABS);
    EXPECT_EQ(std::string(editor->status), "Limite de 8 abas atingido");
}

// Escape closes every menu: the "+" new-tab menu as the context menu.
TEST_F(Pointer, EscapeClosesTheNewTabMenu) {
    zt_menu_open_new_tab(editor);
    ASSERT_TRUE(editor->pointer_state.new_tab_open);
    key(ESCAPE);
    EXPECT_FALSE(editor->pointer_state.new_tab_open);
    EXPECT_EQ(editor->tab_count, 1);
}

// Ctrl+S in a block tab, also while an input is edited, says in the status
// line how the project is saved; it changes nothing.
TEST_F(Pointer, CtrlSInABlockTabSaysHowToSaveTheProject) {
    constexpr int KEY_S = 82;
    int a = make("T.Log", {"abc"});
    stack(a, 60, 60);
    frame();
    for (bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "editing an input" : "on the canvas");
        editor->editing_block = editing ? a : -1;
        editor->editing_input = 0;
        editor->status[0] = '\0';
        editor->toast_count = 0;
        key(KEY_S, true);
        // Said in the status line, or already turned into a toast by the frame.
        const std::string said = editor->status[0] != '\0' ? editor->status
                                 : editor->toast_count > 0  ? editor->toasts[editor->toast_count - 1].text
                                                            : "";
        EXPECT_NE(said.find("\"Salvar\""), std::string::npos) << said;
        EXPECT_FALSE(editor->filedlg_open);
        EXPECT_STREQ(at(a).input_texts[0], "abc");
    }
}

TEST_F(Pointer, MainMenuEntriesOpenTheirPromptsAndTheExportSubmenu) {
    struct Row {
        int entry;
        bool prompt;
        int kind;
        const char* text;
    } rows[] = {{0, true, 2, "projeto.json"}, {1, true, 3, "projeto.json"}, {4, true, 1, ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        editor->filedlg_open = 0;
        zt_menu_main_action(editor, row.entry);  // the path prompt is the file dialog
        EXPECT_EQ(editor->filedlg_open != 0, row.prompt);
        EXPECT_EQ(editor->filedlg.purpose, row.kind);
        EXPECT_STREQ(editor->filedlg.default_name, row.text);
    }
    zt_filedlg_close(editor);
    zt_menu_main_action(editor, 2);
    const zt_pointer_state& in = editor->pointer_state;
    ASSERT_TRUE(in.menu_open);
    EXPECT_TRUE(in.menu_export);
    ASSERT_EQ(in.menu_count, 5);
    EXPECT_STREQ(zt_menu_context_action(in.menu_items[0])->label, "Exportar JSON");
    EXPECT_STREQ(zt_menu_context_action(in.menu_items[4])->label, "Colar scratchblocks");
}

// What a main-menu action leaves open: the file dialog with its purpose and
// name, the library chooser, the settings panel, the export submenu.
struct MenuOutcome {
    bool dialog;
    int purpose;
    std::string name;
    bool libraries;
    bool settings;
    bool export_menu;
    bool operator==(const MenuOutcome&) const = default;
};

MenuOutcome outcome_of(zt_editor* editor) {
    const zt_pointer_state& in = editor->pointer_state;
    return {editor->filedlg_open != 0,
            editor->filedlg_open ? editor->filedlg.purpose : 0,
            editor->filedlg_open ? editor->filedlg.default_name : "",
            zt_overlay_is_open(editor, ZT_OVERLAY_LIBRARIES),
            zt_overlay_is_open(editor, ZT_OVERLAY_SETTINGS),
            in.menu_open && in.menu_export};
}

void PrintTo(const MenuOutcome& o, std::ostream* out) {
    *out << "{dialog " << o.dialog << " purpose " << o.purpose << " '" << o.name << "' libraries " << o.libraries
         << " settings " << o.settings << " export " << o.export_menu << "}";
}

// One action, three ways in: a top-bar entry pressed, the same entry's row of
// the overflow list when the bar is too narrow to show it, and its key
// (Ctrl+L the library chooser, Ctrl+O a library module) do the same thing.
TEST_F(Pointer, EveryMainMenuEntryDoesTheSameFromTheBarTheOverflowListAndItsKey) {
    auto close_all = [&] {
        for (int i = 0; i < 3; i++) key(ESCAPE);
        ASSERT_EQ(outcome_of(editor), (MenuOutcome{false, 0, "", false, false, false}));
    };
    auto centre_click = [&](const zt_rect& r) { click(r.x + r.w / 2, r.y + r.h / 2); };
    auto set_width = [&](int w) {
        set_int(ZT_IN_WIN_W, w);
        editor->window_w = w;
        frame();
    };
    frame();
    MenuOutcome by_entry[ZT_TOPBAR_ENTRIES];
    for (int e = 0; e < ZT_TOPBAR_ENTRIES; e++) {
        SCOPED_TRACE("entry " + std::to_string(e));
        ASSERT_TRUE(editor->topbar.entries[e].shown);
        centre_click(zt_topbar_entry_hit_rect(&editor->topbar, e));
        by_entry[e] = outcome_of(editor);
        EXPECT_NE(by_entry[e], (MenuOutcome{false, 0, "", false, false, false}));
        close_all();
    }
    for (int e = 0; e < ZT_TOPBAR_ENTRIES; e++) {
        for (int other = 0; other < e; other++) EXPECT_NE(by_entry[e], by_entry[other]) << e << " " << other;
    }

    // The narrowest bar hides every entry; its overflow list offers them all, in order.
    set_width(320);
    std::vector<int> hidden;
    for (int e = 0; e < ZT_TOPBAR_ENTRIES; e++) {
        if (!editor->topbar.entries[e].shown) hidden.push_back(e);
    }
    ASSERT_FALSE(hidden.empty());
    ASSERT_TRUE(editor->topbar.compact);
    for (size_t row = 0; row < hidden.size(); row++) {
        SCOPED_TRACE("overflow row " + std::to_string(row));
        centre_click(zt_topbar_menu_hit_rect(&editor->topbar));
        ASSERT_TRUE(editor->pointer_state.menu_open);
        ASSERT_EQ(editor->pointer_state.menu_count, static_cast<int>(hidden.size()));
        centre_click(zt_menu_context_row_rect(editor, static_cast<int>(row)));
        EXPECT_EQ(outcome_of(editor), by_entry[hidden[row]]);
        close_all();
    }
    set_width(1280);

    constexpr int KEY_L = 75;
    const struct {
        int key;
        int entry;
    } keys[] = {{KEY_L, ZT_TOPBAR_LIBRARIES}, {KEY_O, ZT_TOPBAR_LOAD_LIBRARY}};
    for (const auto& k : keys) {
        SCOPED_TRACE("key " + std::to_string(k.key));
        key(k.key, true);
        EXPECT_EQ(outcome_of(editor), by_entry[k.entry]);
        close_all();
    }
}

TEST_F(Pointer, TheEditBarActsOnTheActiveFieldAndClosesOnlyAfterCutAndPaste) {
    char text[32] = "abc";
    zt_textfield_bind(editor, text);
    editor->field.capacity = sizeof text;
    editor->field.cursor = editor->field.anchor = 1;
    editor->edit_bar_open = 1;
    editor->edit_bar_drawn = 1;
    editor->edit_bar_kind = 1;
    editor->edit_bar_x = 100;
    editor->edit_bar_y = 300;
    editor->edit_bar_w = 400;
    // Entries at size 13: "Recortar" 100..176, "Copiar" ..239, "Colar" ..295.5, "Selecionar tudo" ..417.
    struct Row {
        const char* what;
        float x;
        bool open_after;
        int anchor, cursor;
    } rows[] = {
        {"past the last entry", 450, true, 1, 1},
        {"Selecionar tudo", 300, true, 0, 3},
        {"Copiar", 200, true, 0, 3},
        {"Colar", 250, false, 3, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        editor->edit_bar_open = 1;
        zt_edinput_pointer_down(editor, row.x, 310);
        EXPECT_EQ(editor->edit_bar_open != 0, row.open_after);
        EXPECT_EQ(editor->field.anchor, row.anchor);
        EXPECT_EQ(editor->field.cursor, row.cursor);
    }
    EXPECT_STREQ(text, "abc");  // the copied text pasted over itself
}

}  // namespace
}  // namespace pointertest

namespace pointertest {
namespace {

TEST_F(Pointer, APressInTheActiveFieldMovesTheCaretAndASecondSelectsTheWord) {
    char text[32] = "abc def";
    zt_textfield_bind(editor, text);
    editor->field.capacity = sizeof text;
    editor->field.x = 300;
    editor->field.y = 400;
    editor->field.line_height = 16;
    editor->field.font_size = 12;
    editor->field.on_canvas = 0;
    editor->field.drawn_frame = editor->draw_counter;
    // 6 px a byte: x 331 lies after "abc d".
    zt_edinput_pointer_down(editor, 331, 400);
    EXPECT_EQ(editor->field.cursor, 5);
    EXPECT_EQ(editor->field.anchor, 5);
    zt_edinput_pointer_up(editor, 331, 400);
    zt_textfield_end_selection_drag(editor);
    zt_edinput_pointer_down(editor, 332, 400);
    EXPECT_EQ(std::min(editor->field.cursor, editor->field.anchor), 4);
    EXPECT_EQ(std::max(editor->field.cursor, editor->field.anchor), 7);
}

}  // namespace
}  // namespace pointertest
