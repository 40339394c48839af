// The stage and output panels of a whole editor, drawn on their own into a
// recorded draw list with the accessibility tree of the same pass: the console's
// shown and out-of-view lines, red alarm lines, the last output, the variable
// chips, the stage header and the stage picture in its letterboxed area.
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
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_gfx.h"
#include "zt_inputstate.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_main_window.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_settings.h"
#include "zt_stage.h"
#include "zt_stage_panels.h"
#include "zt_type.h"
#include "vm_fixture.h"
#include "zt_widgets.h"

namespace {

constexpr float INK_R = 87 / 255.0f;
constexpr float RED_R = 204 / 255.0f;

class StagePanels : public ::testing::Test, protected EditorRuntime {
  protected:
    void SetUp() override {
        zt_gfx_set_backend(zt_gfx_null_backend());
        zt_stage_reset();
        zt_scope_clear_global();
        ASSERT_NO_FATAL_FAILURE(start_runtime("stage-panels"));
        scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
        ASSERT_NE(scene, nullptr);
        editor = static_cast<zt_editor*>(scene->state);
        editor->window_w = 1280;
        editor->window_h = 800;
        editor->pointer_x = editor->pointer_y = -1000;
        if (editor->a11y == nullptr) editor->a11y = zt_a11y_tree_new();
        editor->a11y_enabled = 1;
        zt_panel_relayout(editor);
        list = zt_draw_list_acquire();
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        if (list != nullptr) zt_draw_list_release(list);
        if (scene != nullptr) zt_block_destroy(scene, context);
        stop_runtime();
    }

    void place(int panel, float x, float y, float w, float h) {
        editor->panel_rects[panel] = zt_rect{x, y, w, h};
        editor->panel_visible[panel] = 1;
    }
    void set_console(const std::string& text) {
        std::snprintf(editor->console, sizeof editor->console, "%s", text.c_str());
        editor->console_length = static_cast<int>(std::strlen(editor->console));
    }
    // Draws one panel alone, inside one accessibility frame.
    void draw(void (*panel)(zt_editor*, zt_draw_list*)) {
        list->count = 0;
        zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 800);
        panel(editor, list);
        zt_a11y_end_frame(editor->a11y);
    }

    const zt_a11y_node* node(int i) const { return zt_a11y_node_at(editor->a11y, i); }
    int find(int role, const char* name) const { return zt_a11y_find_named(editor->a11y, -1, role, name, 0); }
    std::vector<const zt_a11y_node*> children(int parent) const {
        std::vector<const zt_a11y_node*> out;
        if (parent < 0) return out;
        for (int c = node(parent)->first_child; c >= 0; c = node(c)->next_sibling) out.push_back(node(c));
        return out;
    }
    std::vector<const zt_draw_command*> texts() const {
        std::vector<const zt_draw_command*> out;
        for (int i = 0; i < list->count; i++) {
            if (list->commands[i].kind == ZT_DRAW_TEXT) out.push_back(&list->commands[i]);
        }
        return out;
    }
    const zt_draw_command* text(const char* s) const {
        for (const zt_draw_command* c : texts()) {
            if (std::string(c->payload.text) == s) return c;
        }
        return nullptr;
    }

    zt_block* scene = nullptr;
    zt_editor* editor = nullptr;
    zt_draw_list* list = nullptr;
};

std::string numbered_lines(int first, int last) {
    std::string text;
    for (int i = first; i <= last; i++) text += (i > first ? "\n" : "") + std::string("linha ") + std::to_string(i);
    return text;
}

TEST_F(StagePanels, ConsoleKeepsTheNewestLinesInViewAndTheOlderOnesOutOfView) {
    // No variables: the console starts below the header buttons, 34 px below
    // the top; (210 - 16 - 34) / 16 = 10 lines.
    place(ZT_PANEL_OUTPUT, 100, 50, 400, 210);
    set_console(numbered_lines(1, 30));
    draw(zt_panel_draw_output);
    std::vector<const zt_a11y_node*> lines = children(find(ZT_ROLE_LIST, "Console"));
    ASSERT_EQ(lines.size(), 30u);
    for (int i = 0; i < 30; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(lines[i]->name), "linha " + std::to_string(i + 1));
        const bool shown = i >= 20;
        EXPECT_EQ((lines[i]->states & ZT_A11Y_OUT_OF_VIEW) != 0, !shown);
        EXPECT_EQ(lines[i]->h, shown ? 16.0f : 0.0f);
        EXPECT_EQ(text(lines[i]->name) != nullptr, shown);
    }
    const zt_draw_command* first = text("linha 21");
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->size, 11);

    // 320 lines: 10 shown, only the 200 just above them get nodes.
    set_console(numbered_lines(1, 320));
    draw(zt_panel_draw_output);
    lines = children(find(ZT_ROLE_LIST, "Console"));
    ASSERT_EQ(lines.size(), 210u);
    EXPECT_STREQ(lines.front()->name, "linha 111");
    EXPECT_STREQ(lines.back()->name, "linha 320");
}

TEST_F(StagePanels, OnlyExactAlarmPrefixesAreRed) {
    place(ZT_PANEL_OUTPUT, 0, 0, 600, 400);
    struct row {
        const char* line;
        bool red;
    } rows[] = {
        {"[ERRO] falhou", true}, {"[AVISO] cuidado", true}, {"[ERRO]", true},      {"[ERR] quase", false},
        {"[AVI] quase", false},  {" [ERRO] espaço", false}, {"[erro] caixa", false}, {"texto comum", false},
    };
    std::string console;
    for (const row& r : rows) console += std::string(r.line) + "\n";
    console.pop_back();
    set_console(console);
    draw(zt_panel_draw_output);
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        const zt_draw_command* c = text(r.line);
        ASSERT_NE(c, nullptr);
        EXPECT_FLOAT_EQ(c->r, r.red ? RED_R : INK_R);
    }
}

TEST_F(StagePanels, LastOutputIsTheLastNonEmptyLineCutAtACharacter) {
    place(ZT_PANEL_OUTPUT, 0, 0, 600, 400);
    // 126 bytes then a two-byte character: the 127-byte limit falls inside it.
    const std::string long_line = std::string(126, 'x') + "é" + "fim";
    struct row {
        std::string console;
        std::string last;
    } rows[] = {
        {"", ""},
        {"um\ndois\n\n\n", "dois"},
        {"só uma", "só uma"},
        {"\n\n", ""},
        {"a\n" + long_line + "\n", std::string(126, 'x')},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.console);
        set_console(r.console);
        draw(zt_panel_draw_output);
        int alert = find(ZT_ROLE_ALERT, "Última saída");
        ASSERT_GE(alert, 0);
        EXPECT_EQ(std::string(node(alert)->value), r.last);
    }
}

// A 600-byte line of words, accents and a few long runs: every row the console
// draws for it together gives it back whole.
std::string long_console_line() {
    std::string line = "[ERRO] tecla desconhecida: 'xyz'; nomes válidos: ";
    for (int i = 0; line.size() < 560; i++) line += "seta para direção " + std::to_string(i) + "/ação, ";
    while (line.size() < 600) line += "ç";
    line.resize(600);
    if ((static_cast<unsigned char>(line.back()) & 0xC0) == 0xC0) line.back() = '!';  // no half character
    return line;
}

// The text commands the console drew, top row first.
std::vector<const zt_draw_command*> console_rows(const std::vector<const zt_draw_command*>& all, float left) {
    std::vector<const zt_draw_command*> rows;
    for (const zt_draw_command* c : all) {
        if (c->x == left) rows.push_back(c);
    }
    return rows;
}

std::string without_trailing_blanks(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST_F(StagePanels, ALongConsoleLineIsDrawnWholeInRowsNoWiderThanThePanel) {
    const std::string line = long_console_line();
    ASSERT_EQ(line.size(), 600u);
    struct row {
        const char* name;
        float width;
    } rows[] = {{"a narrow panel", 240}, {"a medium panel", 420}, {"a panel wider than a text command", 1400}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        place(ZT_PANEL_OUTPUT, 0, 0, r.width, 790);
        set_console("antes\n" + line + "\ndepois");
        draw(zt_panel_draw_output);
        const float left = 8 + 12;
        const float room = r.width - 16 - 24;
        const std::vector<const zt_draw_command*> drawn = console_rows(texts(), left);
        ASSERT_GE(drawn.size(), 3u);
        EXPECT_STREQ(drawn.front()->payload.text, "antes");
        EXPECT_STREQ(drawn.back()->payload.text, "depois");
        std::string whole;
        for (size_t k = 1; k + 1 < drawn.size(); k++) {
            SCOPED_TRACE(k);
            const zt_draw_command* c = drawn[k];
            whole += c->payload.text;
            EXPECT_LE(zt_widgets()->text_width(without_trailing_blanks(c->payload.text).c_str(), 11), room);
            EXPECT_NEAR(c->y - drawn[k - 1]->y, 16, 0.01) << "one row below the other";
            EXPECT_FLOAT_EQ(c->r, RED_R) << "every row of an error line is red";
        }
        EXPECT_EQ(whole, line);
        // The rows are named to the accessibility tree as they are drawn.
        std::string named;
        for (const zt_a11y_node* n : children(find(ZT_ROLE_LIST, "Console"))) named += n->name;
        EXPECT_EQ(named, "antes" + line + "depois");
    }
}

// The view counts rows, not lines: with a long last line the newest rows fill
// the panel, the rows of that line above them and the lines before it stay
// in the tree out of view.
TEST_F(StagePanels, ConsoleScrollingCountsWrappedRows) {
    const std::string line = long_console_line();
    place(ZT_PANEL_OUTPUT, 100, 50, 260, 210);  // room for 10 rows below the header buttons
    set_console(numbered_lines(1, 3) + "\n" + line);
    draw(zt_panel_draw_output);
    const std::vector<const zt_a11y_node*> nodes = children(find(ZT_ROLE_LIST, "Console"));
    ASSERT_GT(nodes.size(), 13u) << "the long line takes more rows than the panel shows";
    int shown = 0;
    std::string rows;
    for (size_t k = 0; k < nodes.size(); k++) {
        SCOPED_TRACE(k);
        const bool in_view = (nodes[k]->states & ZT_A11Y_OUT_OF_VIEW) == 0;
        EXPECT_EQ(in_view, k + 10 >= nodes.size()) << "the last ten rows are in view";
        shown += in_view ? 1 : 0;
        if (k < 3) EXPECT_EQ(std::string(nodes[k]->name), "linha " + std::to_string(k + 1));
        else rows += nodes[k]->name;
    }
    EXPECT_EQ(shown, 10);
    EXPECT_EQ(rows, line);
    EXPECT_EQ(console_rows(texts(), 100 + 8 + 12).size(), 10u);

    // A line of hundreds of rows: only the 200 rows just above the view get nodes.
    std::string huge;
    while (huge.size() + line.size() < 15000) huge += line;
    set_console("antes\n" + huge);
    draw(zt_panel_draw_output);
    const std::vector<const zt_a11y_node*> kept = children(find(ZT_ROLE_LIST, "Console"));
    ASSERT_EQ(kept.size(), 210u);
    std::string tail;
    for (const zt_a11y_node* n : kept) tail += n->name;
    EXPECT_TRUE(huge.ends_with(tail)) << "the kept rows are the line's last ones, in order";
}

TEST_F(StagePanels, VariableChipsFillOnlyTheUpperHalf) {
    // Card height 200 - 8 = 192: rows at 10, 42, 74 lie above 96; the fourth does not.
    place(ZT_PANEL_OUTPUT, 0, 0, 500, 200);
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; i++) {
        zt_value v = zt_value_int(i * 11);
        zt_scope_set_global(names[i], &v);
    }
    zt_value long_value = zt_value_text((std::string(62, 'v') + "ção").c_str());
    zt_scope_set_global("a", &long_value);
    zt_value_destroy(&long_value);
    draw(zt_panel_draw_output);
    std::vector<const zt_a11y_node*> chips = children(find(ZT_ROLE_LIST, "Variáveis"));
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_STREQ(chips[1]->name, "b");
    EXPECT_STREQ(chips[1]->value, "11");
    EXPECT_FLOAT_EQ(chips[2]->y, 74);
    // 64 bytes hold 63: the value is cut at a character, never inside "ç", and says so with "…".
    EXPECT_EQ(std::string(chips[0]->value), std::string(60, 'v') + "…");
    EXPECT_EQ(text("d"), nullptr);
    // The console starts below the chips.
    set_console("oi");
    draw(zt_panel_draw_output);
    const zt_draw_command* line = text("oi");
    ASSERT_NE(line, nullptr);
    EXPECT_GT(line->y, 106.0f);
}

// A value longer than a chip holds ends in "…" in the drawing and in its node,
// however wide the card: at a wide card the cut comes from the chip's buffer,
// at a narrow one from the card's edge.
TEST_F(StagePanels, ALongVariableValueEndsInAnEllipsisAtEveryWidth) {
    zt_value value = zt_value_text(std::string(500, 'a').c_str());
    zt_scope_set_global("longa", &value);
    zt_value_destroy(&value);
    for (float width : {1900.0f, 900.0f, 500.0f, 300.0f, 160.0f}) {
        SCOPED_TRACE(width);
        place(ZT_PANEL_OUTPUT, 0, 0, width, 400);
        draw(zt_panel_draw_output);
        const zt_draw_command* shown = nullptr;
        for (const zt_draw_command* c : texts()) {
            if (std::string(c->payload.text).rfind("aaa", 0) == 0) shown = c;
        }
        ASSERT_NE(shown, nullptr);
        const std::string drawn = shown->payload.text;
        EXPECT_EQ(drawn.substr(drawn.size() - 3), "…");
        EXPECT_LT(drawn.size(), 500u);
        std::vector<const zt_a11y_node*> chips = children(find(ZT_ROLE_LIST, "Variáveis"));
        ASSERT_EQ(chips.size(), 1u);
        const std::string node_value = chips[0]->value;
        EXPECT_EQ(node_value.substr(node_value.size() - 3), "…");
    }
    // A value that fits whole has no mark.
    zt_value short_value = zt_value_text(std::string(63, 'b').c_str());
    zt_scope_set_global("longa", &short_value);
    zt_value_destroy(&short_value);
    place(ZT_PANEL_OUTPUT, 0, 0, 1900, 400);
    draw(zt_panel_draw_output);
    EXPECT_NE(text(std::string(63, 'b').c_str()), nullptr);
}

// A list of a million items or a text of megabytes shows its start like any
// long value (the chip reads only what it shows).
TEST_F(StagePanels, AHugeListOrTextShowsItsStartWithAnEllipsis) {
    zt_json_node* items = zt_json_new_array();
    for (int i = 0; i < 1000000; i++) {
        zt_json_node* item = zt_json_new_number(i);
        ASSERT_TRUE(zt_json_array_append(items, item));
        zt_json_release(item);
    }
    zt_value list = zt_value_from_json(items);
    zt_json_release(items);
    zt_scope_set_global("lista", &list);
    zt_value_destroy(&list);
    zt_value text = zt_value_text((std::string(8 << 20, 'x') + "fim").c_str());
    zt_scope_set_global("texto", &text);
    zt_value_destroy(&text);
    place(ZT_PANEL_OUTPUT, 0, 0, 1900, 400);
    draw(zt_panel_draw_output);
    std::vector<const zt_a11y_node*> chips = children(find(ZT_ROLE_LIST, "Variáveis"));
    ASSERT_EQ(chips.size(), 2u);
    for (const zt_a11y_node* chip : chips) {
        SCOPED_TRACE(chip->name);
        const std::string value = chip->value;
        const std::string start = std::string(chip->name) == "lista" ? "[0,1,2,3,4,5,6,7,8,9,10," : "xxxxxxxxxx";
        EXPECT_EQ(value.rfind(start, 0), 0u) << value;
        EXPECT_EQ(value.substr(value.size() - 3), "…");
        EXPECT_LT(value.size(), static_cast<size_t>(ZT_CHIP_VALUE_SIZE) + 3);
    }
}

// Every variable stays inside the card: a line feed shows as "↵", a value too
// long for the card is cut with "…" at its edge, and the wheel over the chips
// scrolls to every variable, one row a step.
TEST_F(StagePanels, VariableChipsStayInsideTheCardAndScrollToEveryVariable) {
    // Card (8, 0, 284, 192): chips end 10 px inside its right edge; rows at 10, 42, 74.
    place(ZT_PANEL_OUTPUT, 0, 0, 300, 200);
    const float right = 8 + 284 - 10;
    zt_value lines = zt_value_text("um\ndois");
    zt_scope_set_global("texto", &lines);
    zt_value_destroy(&lines);
    zt_value wide = zt_value_text(std::string(60, 'x').c_str());
    zt_scope_set_global("longo", &wide);
    zt_value_destroy(&wide);
    for (int i = 2; i < 12; i++) {
        zt_value v = zt_value_int(i);
        zt_scope_set_global(("v" + std::to_string(i)).c_str(), &v);
    }
    draw(zt_panel_draw_output);
    EXPECT_NE(text("um↵dois"), nullptr);
    const zt_draw_command* cut = nullptr;
    for (const zt_draw_command* c : texts()) {
        if (std::string(c->payload.text).rfind("xxx", 0) == 0) cut = c;
    }
    ASSERT_NE(cut, nullptr);
    const std::string shown = cut->payload.text;
    EXPECT_EQ(shown.substr(shown.size() - 3), "…");
    std::vector<const zt_a11y_node*> chips = children(find(ZT_ROLE_LIST, "Variáveis"));
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(std::string(chips[1]->value), std::string(60, 'x'));  // the node keeps the whole value
    for (const zt_a11y_node* chip : chips) EXPECT_LE(chip->x + chip->w, right) << chip->name;

    struct Row {
        const char* name;
        float x, y, steps;
        std::vector<std::string> shown;
    };
    const Row rows[] = {
        {"over the console nothing scrolls", 100, 150, -3, {"texto", "longo", "v2"}},
        {"one step down is one row", 100, 50, -1, {"longo", "v2", "v3"}},
        {"down to the last variable", 100, 50, -100, {"v9", "v10", "v11"}},
        {"back up to the first", 100, 50, 100, {"texto", "longo", "v2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zt_output_wheel(editor, row.x, row.y, row.steps);
        draw(zt_panel_draw_output);
        std::vector<std::string> names;
        for (const zt_a11y_node* chip : children(find(ZT_ROLE_LIST, "Variáveis"))) names.emplace_back(chip->name);
        EXPECT_EQ(names, row.shown);
    }
}

bool overlap(const zt_a11y_node* a, const zt_a11y_node* b) {
    return a->x < b->x + b->w && b->x < a->x + a->w && a->y < b->y + b->h && b->y < a->y + a->h;
}

// The panel's header buttons lie over the card's top right: a chip beside
// them (a long value, a long name) ends short of them at every width, its
// value cut with "…"; where they leave too little room the chips start below
// them, and so does a console with no variables above it. In one-column mode,
// where there are no buttons, the first chip takes the card's whole width.
TEST_F(StagePanels, HeaderButtonsNeverCoverAValue) {
    zt_value value = zt_value_text(std::string(300, 'a').c_str());
    zt_scope_set_global("uma variável de nome comprido", &value);
    zt_scope_set_global("segunda", &value);
    zt_value_destroy(&value);
    for (float width : {1900.0f, 900.0f, 480.0f, 300.0f, 200.0f, 160.0f}) {
        SCOPED_TRACE(width);
        place(ZT_PANEL_OUTPUT, 40, 300, width, 400);
        draw(zt_panel_draw_output);
        const int detach = find(ZT_ROLE_BUTTON, "Destacar a área Saída");
        const int handle = find(ZT_ROLE_BUTTON, "Mover a área Saída");
        ASSERT_GE(detach, 0);
        ASSERT_GE(handle, 0);
        const float band_top = std::min(node(detach)->y, node(handle)->y - 4);
        const float band_bottom = std::max(node(detach)->y + node(detach)->h, node(handle)->y + node(handle)->h + 4);
        std::vector<const zt_a11y_node*> chips = children(find(ZT_ROLE_LIST, "Variáveis"));
        ASSERT_EQ(chips.size(), 2u);
        for (const zt_a11y_node* chip : chips) {
            SCOPED_TRACE(chip->name);
            EXPECT_FALSE(overlap(chip, node(detach)));
            EXPECT_FALSE(overlap(chip, node(handle)));
            // Beside the buttons, clear of the move handle's hover plate too.
            if (chip->y < band_bottom && chip->y + chip->h > band_top) {
                EXPECT_LE(chip->x + chip->w, node(detach)->x + 0.01f);
                EXPECT_LE(chip->x + chip->w, node(handle)->x - 4 + 0.01f);
            }
            EXPECT_LE(chip->x + chip->w, 40 + 8 + (width - 16) - 10 + 0.01f);  // inside the card
        }
        // A chip below the buttons reaches under them when its value is long.
        if (width <= 480) {
            EXPECT_GT(chips[1]->x + chips[1]->w, node(detach)->x);
        }
        if (width <= 200) {
            EXPECT_GE(chips[0]->y, band_bottom);
        }
    }
    zt_scope_clear_global();
    set_console(std::string(400, 'c'));
    place(ZT_PANEL_OUTPUT, 40, 300, 480, 400);
    draw(zt_panel_draw_output);
    const int detach = find(ZT_ROLE_BUTTON, "Destacar a área Saída");
    ASSERT_GE(detach, 0);
    for (const zt_a11y_node* row : children(find(ZT_ROLE_LIST, "Console"))) EXPECT_FALSE(overlap(row, node(detach)));

    value = zt_value_text(std::string(300, 'a').c_str());
    zt_scope_set_global("primeira", &value);
    zt_value_destroy(&value);
    editor->one_column = 1;
    place(ZT_PANEL_OUTPUT, 0, 0, 300, 400);
    draw(zt_panel_draw_output);
    EXPECT_LT(find(ZT_ROLE_BUTTON, "Destacar a área Saída"), 0);
    std::vector<const zt_a11y_node*> chips = children(find(ZT_ROLE_LIST, "Variáveis"));
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_GT(chips[0]->x + chips[0]->w, 300 - 76);  // where the buttons would be
    editor->one_column = 0;
}

TEST_F(StagePanels, HiddenPanelsDrawNothing) {
    place(ZT_PANEL_OUTPUT, 0, 0, 400, 300);
    place(ZT_PANEL_STAGE, 0, 0, 400, 300);
    editor->panel_visible[ZT_PANEL_OUTPUT] = 0;
    editor->panel_visible[ZT_PANEL_STAGE] = 0;
    set_console("x");
    draw(zt_panel_draw_output);
    EXPECT_EQ(list->count, 0);
    draw(zt_panel_draw_stage);
    EXPECT_EQ(list->count, 0);
}

TEST_F(StagePanels, StageHeaderButtonsAndTitle) {
    ASSERT_NE(editor->stage, nullptr);
    editor->one_column = 0;
    place(ZT_PANEL_STAGE, 800, 56, 480, 420);
    editor->vm_running = 1;
    draw(zt_panel_draw_stage);
    int run = find(ZT_ROLE_BUTTON, "Executar");
    ASSERT_GE(run, 0);
    EXPECT_NE(node(run)->states & ZT_A11Y_RUNNING, 0);
    EXPECT_FLOAT_EQ(node(run)->x, 810);
    EXPECT_GE(find(ZT_ROLE_BUTTON, "Parar"), 0);
    int detach = find(ZT_ROLE_BUTTON, "Destacar o palco");
    ASSERT_GE(detach, 0);
    EXPECT_FLOAT_EQ(node(detach)->x, 800 + 480 - 50);
    EXPECT_NE(text("Palco"), nullptr);
    EXPECT_TRUE(zt_stage_header_button_hit(editor, 1240, 70));
    EXPECT_FALSE(zt_stage_header_button_hit(editor, 1200, 70));

    editor->vm_running = 0;
    draw(zt_panel_draw_stage);
    EXPECT_EQ(node(find(ZT_ROLE_BUTTON, "Executar"))->states & ZT_A11Y_RUNNING, 0);

    // Too narrow for the title: the buttons stay.
    place(ZT_PANEL_STAGE, 800, 56, 200, 420);
    draw(zt_panel_draw_stage);
    EXPECT_EQ(text("Palco"), nullptr);
    EXPECT_GE(find(ZT_ROLE_BUTTON, "Executar"), 0);
    EXPECT_GE(find(ZT_ROLE_BUTTON, "Parar"), 0);

    // One-column mode: the title always, no header button.
    editor->one_column = 1;
    draw(zt_panel_draw_stage);
    EXPECT_NE(text("Palco"), nullptr);
    EXPECT_LT(find(ZT_ROLE_BUTTON, "Destacar o palco"), 0);
    EXPECT_FALSE(zt_stage_header_button_hit(editor, 960, 70));
}

TEST_F(StagePanels, StagePictureIsLetterboxedIntoTheArea) {
    place(ZT_PANEL_STAGE, 100, 60, 498, 414);  // area (109, 105, 480, 360): scale 1
    zt_stage_set_pen_color(255, 0, 0);
    ASSERT_TRUE(zt_stage_rect(0, 0, 40, 20));  // centred: window (329..369, 275..295)
    draw(zt_panel_draw_stage);
    EXPECT_FLOAT_EQ(zt_stage_get()->view_width, 480);
    EXPECT_FLOAT_EQ(zt_stage_get()->view_height, 360);
    int canvas = find(ZT_ROLE_CANVAS, "Palco");
    ASSERT_GE(canvas, 0);
    EXPECT_FLOAT_EQ(node(canvas)->x, 109);
    EXPECT_FLOAT_EQ(node(canvas)->h, 360);
    bool found = false;
    int clip = -1;
    for (int i = 0; i < list->count; i++) {
        const zt_draw_command& c = list->commands[i];
        if (c.kind == ZT_DRAW_SET_CLIP && clip < 0 && c.x == 109) clip = i;
        if (c.kind == ZT_DRAW_RECT && c.r == 1 && c.g == 0 && c.w == 40 && c.h == 20) {
            found = true;
            EXPECT_FLOAT_EQ(c.x, 329);
            EXPECT_FLOAT_EQ(c.y, 275);
            EXPECT_GT(i, clip);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_GE(clip, 0);
    EXPECT_EQ(list->commands[list->count - 1].kind, ZT_DRAW_RESET_CLIP);

    // Twice as wide: scale 1 still by height, bars at the sides.
    place(ZT_PANEL_STAGE, 0, 0, 978, 414);
    draw(zt_panel_draw_stage);
    EXPECT_FLOAT_EQ(zt_stage_get()->view_width, 960);

    // 8 px or less for the picture: no picture, the view size stays.
    place(ZT_PANEL_STAGE, 0, 0, 300, 60);
    draw(zt_panel_draw_stage);
    EXPECT_FLOAT_EQ(zt_stage_get()->view_width, 960);
    EXPECT_LT(find(ZT_ROLE_CANVAS, "Palco"), 0);
}

// A global that held a block reference of a run is formatted every frame: after
// the run ends or is stopped it must never reach a freed block.
class OutputAfterARun : public vmtest::VmTest {
  protected:
    std::string chip_value(const char* name) {
        editor->panel_rects[ZT_PANEL_OUTPUT] = zt_rect{0, 0, 500, 600};
        editor->panel_visible[ZT_PANEL_OUTPUT] = 1;
        if (editor->a11y == nullptr) editor->a11y = zt_a11y_tree_new();
        editor->a11y_enabled = 1;
        zt_draw_list* list = zt_draw_list_acquire();
        EXPECT_NE(list, nullptr);
        if (list == nullptr) return "";
        zt_a11y_begin_frame(editor->a11y, "Zentro", 500, 600);
        zt_panel_draw_output(editor, list);
        zt_a11y_end_frame(editor->a11y);
        zt_draw_list_release(list);
        int node = zt_a11y_find_named(editor->a11y, -1, ZT_ROLE_TEXT, name, 0);
        return node >= 0 ? zt_a11y_node_at(editor->a11y, node)->value : "(sem nó)";
    }
};

TEST_F(OutputAfterARun, BlockReferencesAreSafeAfterStopAndAfterTheEnd) {
    flag_script({make("T.KeepRefs")});
    zt_vm_green_flag(editor);
    ASSERT_GT(editor->temporary_count, 0);
    chip_value("r");  // while the run holds its blocks
    zt_vm_stop(editor);
    EXPECT_EQ(chip_value("r"), "0");
    EXPECT_EQ(chip_value("n"), "5");
    chip_value("w");
    chip_value("ww");

    zt_vm_green_flag(editor);
    run_out();
    ASSERT_FALSE(editor->vm_running);
    EXPECT_EQ(chip_value("n"), "5");
    chip_value("r");
    chip_value("ww");
}

}  // namespace
