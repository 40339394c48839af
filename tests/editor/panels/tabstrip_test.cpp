// The scripts panel's tab strip driven through the per-frame update and read
// back from the drawn frame's accessibility tree: the current tab and the "+"
// stay in the strip however many tabs and however narrow the panel, the
// stepping buttons reach the tabs it has no room for, a dragged tab rides on a
// card that follows the pointer, and every tab keeps its icon and enough of
// its name to tell it apart.
#include "pointer_fixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "zt_a11y.h"
#include "zt_draw_list.h"
#include "zt_main_window.h"
#include "zt_tabstrip.h"

namespace pointertest {
namespace {

class TabStrip : public Pointer {
protected:
    void TearDown() override {
        if (list != nullptr) zt_draw_list_release(list);
        Pointer::TearDown();
    }
    // Palette `palette` px wide, the scripts panel beside it down to the stage's 480 px.
    void palette_width(int palette) {
        const std::string text = "H0:" + std::to_string(palette) + "(p,H1:480(s,V0:360(t,o)))";
        const char* layout = text.c_str();
        int seen = 0;
        editor->layout.count = 0;
        editor->layout.root = zt_panel_parse_layout(editor, &layout, &seen);
        zt_panel_relayout(editor);
    }
    void add_tabs(int total) {
        for (int k = editor->tab_count; k < total; k++) {
            ASSERT_TRUE(zt_tab_add(editor, ("Aba " + std::to_string(k)).c_str(), false, ZT_TAB_BLOCKS));
        }
    }
    // Draws the main window; its accessibility tree is then the frame's.
    void draw() {
        if (list == nullptr) list = zt_draw_list_acquire();
        ASSERT_NE(list, nullptr);
        zt_main_window_draw(editor, list);
    }
    zt_a11y_tree* tree() { return editor->a11y; }
    int node(int role, const char* name) { return zt_a11y_find_named(tree(), -1, role, name, 0); }
    const zt_a11y_node* at_node(int i) { return zt_a11y_node_at(tree(), i); }
    zt_tabstrip_geometry geometry() {
        zt_tabstrip_geometry g;
        zt_tabstrip_layout(editor, &g);
        return g;
    }
    zt_draw_list* list = nullptr;
};

// Whatever the number of tabs, the current one and the panel's width, the
// drawn strip holds the current tab (selected) and the "+" within its width.
TEST_F(TabStrip, TheCurrentTabAndThePlusStayInTheStrip) {
    struct Case {
        int tabs, current, palette;
    } cases[] = {
        {3, 2, 200},  // all fit
        {7, 6, 200},  // the last of seven in a 600-px panel
        {7, 0, 200},
        {7, 3, 500},  // the palette dragged wide: 300 px left for the scripts
        {7, 6, 580},  // the narrowest scripts panel
        {2, 1, 580},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("tabs " + std::to_string(c.tabs) + ", current " + std::to_string(c.current) + ", palette " +
                     std::to_string(c.palette));
        palette_width(c.palette);
        add_tabs(c.tabs);
        zt_tab_select(editor, c.current);
        frame();
        draw();
        const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
        const float right = s.x + s.w - 74;  // the header controls lie beyond
        const zt_tabstrip_geometry g = geometry();

        int current = node(ZT_ROLE_TAB, editor->tabs[c.current].name);
        ASSERT_GE(current, 0) << "the current tab is not drawn";
        EXPECT_NE(at_node(current)->states & ZT_A11Y_SELECTED, 0);
        EXPECT_GE(at_node(current)->x, s.x);
        EXPECT_LE(at_node(current)->x + at_node(current)->w, right);
        int plus = node(ZT_ROLE_BUTTON, "Nova aba");
        ASSERT_GE(plus, 0) << "no \"+\"";
        EXPECT_LE(at_node(plus)->x + at_node(plus)->w, right);
        // Every tab drawn lies left of the "+", and each tab is drawn once at most.
        int drawn = 0;
        for (int t = 0; t < editor->tab_count; t++) {
            int n = node(ZT_ROLE_TAB, editor->tabs[t].name);
            if (n < 0) continue;
            drawn++;
            EXPECT_LE(at_node(n)->x + at_node(n)->w, at_node(plus)->x);
        }
        EXPECT_EQ(drawn, g.shown);
        EXPECT_EQ(g.overflow != 0, g.shown < c.tabs);
        EXPECT_EQ(node(ZT_ROLE_BUTTON, "Próxima aba") >= 0, g.shown < c.tabs);

        // A press on the "+" where it is drawn opens the new-tab menu right below it.
        click(at_node(plus)->x + 14, 76);
        EXPECT_TRUE(editor->pointer_state.new_tab_open);
        float mx = 0;
        float my = 0;
        zt_tabstrip_newtab_menu_pos(editor, &mx, &my);
        EXPECT_FLOAT_EQ(my, s.y + 38);
        EXPECT_TRUE(mx == at_node(plus)->x || mx == 1280 - 264) << mx;
        click(at_node(plus)->x + 14, 76);
        EXPECT_FALSE(editor->pointer_state.new_tab_open);
    }
}

// The stepping buttons select the tab just before or after the drawn ones;
// each is inactive when there is nothing that way.
TEST_F(TabStrip, TheSteppingButtonsReachEveryTab) {
    add_tabs(8);
    zt_tab_select(editor, 0);
    frame();
    zt_tabstrip_geometry g = geometry();
    ASSERT_TRUE(g.overflow);
    ASSERT_EQ(g.shown, 5);  // 526 px of strip: five tabs of 84, two buttons and the "+"
    EXPECT_FALSE(g.plus_shown);  // eight tabs: no more can be added
    draw();
    EXPECT_NE(at_node(node(ZT_ROLE_BUTTON, "Aba anterior"))->states & ZT_A11Y_DISABLED, 0);
    EXPECT_EQ(at_node(node(ZT_ROLE_BUTTON, "Próxima aba"))->actions & ZT_A11Y_ACTIVATE, ZT_A11Y_ACTIVATE);

    // Forward to the last tab, one press at a time: the strip follows.
    for (int expected = 5; expected < 8; expected++) {
        click(geometry().next_x + 12, 76);
        EXPECT_EQ(editor->current_tab, expected);
        g = geometry();
        EXPECT_EQ(g.first, expected - 4);
    }
    draw();
    EXPECT_NE(at_node(node(ZT_ROLE_BUTTON, "Próxima aba"))->states & ZT_A11Y_DISABLED, 0);
    click(geometry().next_x + 12, 76);  // nothing beyond
    EXPECT_EQ(editor->current_tab, 7);

    // A drawn tab is selected without moving the strip; back to the first.
    click(geometry().tab_x + 10, 76);
    EXPECT_EQ(editor->current_tab, 3);
    EXPECT_EQ(geometry().first, 3);
    for (int expected = 2; expected >= 0; expected--) {
        click(geometry().previous_x + 12, 76);
        EXPECT_EQ(editor->current_tab, expected);
        EXPECT_EQ(geometry().first, expected);
    }

    // Through the accessibility action the same way.
    draw();
    int next = node(ZT_ROLE_BUTTON, "Próxima aba");
    ASSERT_GE(next, 0);
    EXPECT_TRUE(zt_a11y_trigger_action(tree(), next, ZT_A11Y_ACTIVATE));
    EXPECT_EQ(editor->current_tab, 5);
}

// While a tab is dragged its card follows the pointer (kept within the strip)
// and its place in the row stays empty; the release ends it.
TEST_F(TabStrip, ADraggedTabRidesOnACardThatFollowsThePointer) {
    add_tabs(3);
    zt_tab_select(editor, 0);
    frame();
    const zt_tabstrip_geometry g = geometry();
    const float grab = 30;
    const std::string name = editor->tabs[1].name;
    const float w = g.place_w[1];
    press(g.place_x[1] + grab, 76);  // tab 1, 30 px from its left edge
    ASSERT_EQ(editor->current_tab, 1);
    draw();
    EXPECT_EQ(zt_tabstrip_dragged_tab(editor), -1);  // pressed, not yet dragged

    struct Step {
        float x;
        float card_x;
    } steps[] = {
        {g.place_x[1] + grab + 20, g.place_x[1] + 20},  // follows, still in its place
        {g.place_x[2] + grab + 10, g.place_x[2] + 10},  // over the last place: moved there
        {2000, g.x + g.free_w - w},                     // kept within the strip
        {0, g.x + 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.x);
        move(step.x, 80);
        draw();
        const int dragged = zt_tabstrip_dragged_tab(editor);
        ASSERT_GE(dragged, 0);
        EXPECT_EQ(editor->tabs[dragged].name, name);
        int card = node(ZT_ROLE_TAB, name.c_str());
        ASSERT_GE(card, 0);
        EXPECT_FLOAT_EQ(at_node(card)->x, step.card_x);
        // Drawn on a white card with a shadow, over the strip's other tabs.
        bool white_card = false;
        for (int i = 0; i < list->count; i++) {
            const zt_draw_command& c = list->commands[i];
            white_card |= c.kind == ZT_DRAW_ROUND_RECT && c.x == step.card_x && c.y == 56 + 4 &&
                          c.w == w - 4 && c.h == 32 && c.r == 1 && c.g == 1 && c.b == 1;
        }
        EXPECT_TRUE(white_card);
        // No other tab is drawn where the card's tab sat.
        const float place = geometry().place_x[dragged];
        for (int t = 0; t < editor->tab_count; t++) {
            if (t == dragged) continue;
            EXPECT_NE(at_node(node(ZT_ROLE_TAB, editor->tabs[t].name))->x, place) << t;
        }
    }
    release(0, 80);
    draw();
    EXPECT_EQ(zt_tabstrip_dragged_tab(editor), -1);
    EXPECT_EQ(editor->tabs[0].name, name);  // dropped in the first place
    EXPECT_EQ(at_node(node(ZT_ROLE_TAB, name.c_str()))->x, g.tab_x);
}

}  // namespace
}  // namespace pointertest

namespace pointertest {
namespace {

// 7 px per character at size 14, as the strip measures (then stretched by 1.04).
float seven_per_character(const char* text, float) {
    float width = 0;
    for (const char* c = text; *c != '\0'; c++) {
        if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) width += 7;
    }
    return width;
}

TEST(TabNameCut, ACutNameKeepsItsStartAndItsEnd) {
    struct Case {
        const char* name;
        float room;
        const char* shown;
        bool cut;
    } cases[] = {
        {"Código 4", 60, "Código 4", false},  // 8 characters: 58.24 px
        {"Código 4", 45, "Có…o 4", true},       // 6 characters: 43.68 px
        {"Código 3", 45, "Có…o 3", true},
        {"Código 12", 45, "Có… 12", true},
        {"Código 4", 30, "C… 4", true},
        {"Código 4", 16, "…4", true},
        {"Código 4", 3, "…", true},
        {"Blueprint de teste", 80, "Blue…teste", true},
        {"ação çãõ", 45, "aç…çãõ", true},  // never inside a character
        {"", 10, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.room));
        char shown[ZT_TABSTRIP_SHOWN_NAME_SIZE];
        EXPECT_EQ(zt_tabstrip_cut_name(c.name, nullptr, 0, c.room, seven_per_character, shown, sizeof shown), c.cut);
        EXPECT_STREQ(shown, c.shown);
    }
}

// Five tabs named alike in a 600-px scripts panel: each strip text differs, the
// tree keeps the whole names, and the tab under the pointer shows its whole
// name in a tip.
TEST_F(TabStrip, TabsNamedAlikeStayApartAndShowTheirWholeNames) {
    zt_widgets()->text_width = seven_per_character;
    std::strcpy(editor->tabs[0].name, "Código 0");
    for (int k = 1; k < 5; k++) ASSERT_TRUE(zt_tab_add(editor, ("Código " + std::to_string(k)).c_str(), false, ZT_TAB_BLOCKS));
    palette_width(200);
    ASSERT_NO_FATAL_FAILURE(draw());
    const zt_tabstrip_geometry g = geometry();
    ASSERT_EQ(g.shown, 5);
    std::vector<std::string> texts;
    for (int i = 0; i < list->count; i++) {
        const zt_draw_command& c = list->commands[i];
        // Only the strip's own texts: other panels may shorten theirs too.
        const bool in_strip = c.y >= g.y && c.y < g.y + 40 && c.x >= g.tab_x;
        if (c.kind == ZT_DRAW_TEXT && in_strip && std::strstr(c.payload.text, "…") != nullptr) {
            texts.emplace_back(c.payload.text);
        }
    }
    ASSERT_EQ(texts.size(), 5u);
    for (size_t a = 0; a < texts.size(); a++) {
        for (size_t b = a + 1; b < texts.size(); b++) EXPECT_NE(texts[a], texts[b]);
    }
    for (int k = 0; k < 5; k++) {
        EXPECT_GE(node(ZT_ROLE_TAB, ("Código " + std::to_string(k)).c_str()), 0) << k;
    }
    EXPECT_LT(zt_a11y_find_named(tree(), -1, ZT_ROLE_TOOLTIP, nullptr, 0), 0);

    editor->pointer_x = g.place_x[3] + 20;
    editor->pointer_y = g.y + 20;
    ASSERT_NO_FATAL_FAILURE(draw());
    const int tip = zt_a11y_find_named(tree(), -1, ZT_ROLE_TOOLTIP, "Código 3", 0);
    ASSERT_GE(tip, 0);
    EXPECT_GE(at_node(tip)->y, g.y + 40);  // under the strip
}

}  // namespace
}  // namespace pointertest

namespace pointertest {
namespace {

// Eight tabs, among them a code tab and an image tab, in strips from the
// one-column 900-px window to the narrowest scripts panel: every drawn tab
// keeps what tells it apart, its kind's icon and a few characters of its
// name around "…" (the one tab a 220-px panel has room for keeps its icon),
// whichever tab is current; the stepping buttons reach the others.
TEST_F(TabStrip, EightTabsKeepTheirIconsAndEnoughOfTheirNames) {
    zt_widgets()->text_width = seven_per_character;
    std::strcpy(editor->tabs[0].name, "Script");
    for (int k = 1; k < 6; k++) ASSERT_TRUE(zt_tab_add(editor, ("Script " + std::to_string(k)).c_str(), false, ZT_TAB_BLOCKS));
    ASSERT_TRUE(zt_tab_add(editor, "Código", false, ZT_TAB_CODE));
    ASSERT_TRUE(zt_tab_add(editor, "Imagem", false, ZT_TAB_IMAGE));
    ASSERT_EQ(editor->tab_count, 8);
    auto icon_text = [](int code) {
        char text[8] = {};
        text[0] = static_cast<char>(0xE0 | (code >> 12));
        text[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text[2] = static_cast<char>(0x80 | (code & 0x3F));
        return std::string(text);
    };
    const std::string code_icon = icon_text(0xE86F);
    const std::string image_icon = icon_text(0xE3F4);

    struct Strip {
        const char* what;
        int window_w, window_h, palette;  // palette < 0: the one-column layout
        bool names;                        // room for a few characters of each name
    } strips[] = {
        {"one column at 900 x 700", 900, 700, -1, true},
        {"a 600-px scripts panel", 1280, 556, 200, true},
        {"a 300-px scripts panel", 1280, 556, 500, true},
        {"the narrowest scripts panel", 1280, 556, 580, false},
    };
    for (const Strip& strip : strips) {
        SCOPED_TRACE(strip.what);
        set_int(ZT_IN_WIN_W, strip.window_w);
        set_int(ZT_IN_WIN_H, strip.window_h);
        editor->window_w = strip.window_w;
        editor->window_h = strip.window_h;
        if (strip.palette >= 0) palette_width(strip.palette);
        for (int current = 0; current < 8; current++) {
            SCOPED_TRACE("current " + std::to_string(current));
            zt_tab_select(editor, current);
            frame();
            ASSERT_EQ(editor->one_column != 0, strip.palette < 0);
            draw();
            const zt_tabstrip_geometry g = geometry();
            EXPECT_EQ(g.overflow != 0, g.shown < 8);
            std::vector<std::string> marks;
            for (int j = 0; j < g.shown; j++) {
                const int t = g.tabs[g.first + j];
                const zt_tab& shown_tab = editor->tabs[t];
                SCOPED_TRACE(shown_tab.name);
                const float tx = g.place_x[j];
                std::string name;
                std::string icon;
                for (int i = 0; i < list->count; i++) {
                    const zt_draw_command& c = list->commands[i];
                    if (c.kind != ZT_DRAW_TEXT || c.x < tx || c.x >= tx + g.place_w[j] - 28 || c.y < g.y ||
                        c.y >= g.y + 40) {
                        continue;
                    }
                    if (c.extra >= ZT_DRAW_STYLE_ICONS) icon = c.payload.text;
                    else name = c.payload.text;
                }
                if (shown_tab.kind == ZT_TAB_CODE) {
                    EXPECT_EQ(icon, code_icon);
                } else if (shown_tab.kind == ZT_TAB_IMAGE) {
                    EXPECT_EQ(icon, image_icon);
                }
                // At least three characters of the name besides "…" (or the whole name).
                int characters = 0;
                for (const char* c = name.c_str(); *c != '\0'; c++) {
                    if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) characters++;
                }
                const bool cut = name.find("…") != std::string::npos;
                if (strip.names) {
                    EXPECT_TRUE(name == shown_tab.name || (cut && characters - 1 >= 3)) << "\"" << name << "\"";
                }
                marks.push_back(icon + "|" + name);
            }
            for (size_t a = 0; a < marks.size(); a++) {
                for (size_t b = a + 1; b < marks.size(); b++) EXPECT_NE(marks[a], marks[b]);
            }
        }
    }
}

}  // namespace
}  // namespace pointertest

namespace pointertest {
namespace {

// Widths that differ by letter, as a proportional font's do: narrow letters
// and marks, wide ones, capitals, digits and the rest.
float proportional(const char* text, float size) {
    float width = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != '\0'; c++) {
        if ((*c & 0xC0) == 0x80) continue;
        if (std::strchr("il.,'|!:;", *c) != nullptr) width += 0.28f;
        else if (std::strchr("mwMW", *c) != nullptr) width += 0.9f;
        else if (*c >= 'A' && *c <= 'Z') width += 0.7f;
        else width += 0.58f;
    }
    return width * size;
}

// Names alike at both ends (versions of one file) are cut where they differ,
// however little room there is, and each cut still fits its room.
TEST(TabNameCut, NamesAlikeAtBothEndsAreCutWhereTheyDiffer) {
    struct Case {
        const char* name;
        const char* other;
    } cases[] = {
        {"arvore.sb", "arvore_v2.sb"},
        {"projeto final.sb", "projeto final 2.sb"},
        {"aula 1 - introdução.sb", "aula 2 - introdução.sb"},
        {"relatório (cópia).sb", "relatório (cópia 2).sb"},
    };
    for (const Case& c : cases) {
        for (float room : {30.0f, 40.0f, 45.0f, 60.0f, 80.0f}) {
            SCOPED_TRACE(std::string(c.name) + " / " + c.other + " in " + std::to_string(room));
            const char* names[] = {c.name, c.other};
            char one[ZT_TABSTRIP_SHOWN_NAME_SIZE];
            char two[ZT_TABSTRIP_SHOWN_NAME_SIZE];
            zt_tabstrip_cut_name(c.name, names, 2, room, proportional, one, sizeof one);
            zt_tabstrip_cut_name(c.other, names, 2, room, proportional, two, sizeof two);
            EXPECT_STRNE(one, two);
            EXPECT_LE(proportional(one, 14) * 1.04f, room) << one;
            EXPECT_LE(proportional(two, 14) * 1.04f, room) << two;
        }
    }
    // Among six versions of one file the cut keeps the part where this one
    // differs: its "2", never a piece all of them share.
    const char* six[] = {"arvore.sb", "arvore_v2.sb", "arvore_v3.sb", "floresta.sb", "arvore_v2 (cópia).sb",
                         "arvore final.sb"};
    for (float room : {30.0f, 40.0f, 45.0f, 60.0f}) {
        SCOPED_TRACE(room);
        char cut[ZT_TABSTRIP_SHOWN_NAME_SIZE];
        ASSERT_TRUE(zt_tabstrip_cut_name("arvore_v2.sb", six, 6, room, proportional, cut, sizeof cut));
        EXPECT_NE(std::strstr(cut, "2"), nullptr) << cut;
    }
    // A name spelt the same as another cannot be told apart: it keeps the usual cut.
    const char* twins[] = {"arvore.sb", "arvore.sb"};
    char shown[ZT_TABSTRIP_SHOWN_NAME_SIZE];
    char alone[ZT_TABSTRIP_SHOWN_NAME_SIZE];
    zt_tabstrip_cut_name("arvore.sb", twins, 2, 40, proportional, shown, sizeof shown);
    zt_tabstrip_cut_name("arvore.sb", nullptr, 0, 40, proportional, alone, sizeof alone);
    EXPECT_STREQ(shown, alone);
}

// Files named alike open in two to eight tabs in panels from wide to narrow:
// every tab the strip draws shows a text no other drawn tab shows.
TEST_F(TabStrip, FilesNamedAlikeShowApartAtEveryCount) {
    zt_widgets()->text_width = proportional;
    const char* files[] = {"arvore.sb",    "arvore_v2.sb", "arvore_v3.sb",       "floresta.sb",
                           "arvore_v2 (cópia).sb", "arvore final.sb", "arvore_v4.sb", "arvore.json"};
    std::strcpy(editor->tabs[0].name, files[0]);
    for (int count = 2; count <= 8; count++) {
        ASSERT_TRUE(zt_tab_add(editor, files[count - 1], false, ZT_TAB_BLOCKS));
        for (int palette : {200, 400, 500}) {
            SCOPED_TRACE(std::to_string(count) + " tabs, palette " + std::to_string(palette));
            palette_width(palette);
            frame();
            ASSERT_NO_FATAL_FAILURE(draw());
            const zt_tabstrip_geometry g = geometry();
            std::vector<std::string> texts;
            for (int j = 0; j < g.shown; j++) {
                const float tx = g.place_x[j];
                for (int i = 0; i < list->count; i++) {
                    const zt_draw_command& c = list->commands[i];
                    if (c.kind == ZT_DRAW_TEXT && c.extra < ZT_DRAW_STYLE_ICONS && c.x >= tx &&
                        c.x < tx + g.place_w[j] - 28 && c.y >= g.y && c.y < g.y + 40) {
                        texts.emplace_back(c.payload.text);
                    }
                }
            }
            ASSERT_EQ(texts.size(), static_cast<size_t>(g.shown));
            for (size_t a = 0; a < texts.size(); a++) {
                for (size_t b = a + 1; b < texts.size(); b++) EXPECT_NE(texts[a], texts[b]);
            }
        }
    }
}

}  // namespace
}  // namespace pointertest

namespace pointertest {
namespace {

// Each tab takes the width its name needs, so names are cut only where the
// strip has no room for them whole; a full strip cuts the longest names first
// and keeps what tells versions of one file apart; a strip that cannot hold
// every tab even so shows a run of whole names beside the stepping buttons. Every row holds the texts
// a person reads in the strip and the tabs' bounds; the drawing, the tree and
// the press all follow the one layout.
TEST_F(TabStrip, EachTabTakesTheWidthItsNameNeeds) {
    zt_widgets()->text_width = seven_per_character;
    struct Tab {
        const char* name;
        int kind;
    };
    constexpr int B = ZT_TAB_BLOCKS;
    struct Row {
        const char* what;
        int window_w, palette, stage;
        std::vector<Tab> tabs;
        std::vector<std::string> shown;  // the drawn tabs' texts, from the first
        std::vector<float> widths;
    } rows[] = {
        {"room for every whole name", 2000, 200, 480,
         {{"Sem título", B}, {"eventos", B}, {"Imagem", ZT_TAB_IMAGE}, {"Segundo módulo", ZT_TAB_CODE}},
         {"Sem título", "eventos", "Imagem", "Segundo módulo"},
         {116, 94, 109, 167}},
        {"a full strip: the longest name gives way", 1280, 250, 480,
         {{"Som", B}, {"eventos", B}, {"Imagem", ZT_TAB_IMAGE}, {"uma aba de nome bem longo", B}},
         {"Som", "eventos", "Imagem", "uma ab…m longo"},
         {84, 94, 109, 149}},
        {"the pixels a full strip leaves over make a short name whole", 1280, 407, 480,
         {{"uma aba longa", B}, {"Imagem", ZT_TAB_IMAGE}, {"outra aba longa", B}},
         {"um…ga", "Imagem", "ou…ga"},
         {85, 109, 85}},
        {"six tabs, two versions of one file", 1380, 200, 480,
         {{"Sem título", B},
          {"arvore_v1.sb", B},
          {"arvore_v2.sb", B},
          {"floresta.sb", B},
          {"Imagem", ZT_TAB_IMAGE},
          {"Código", ZT_TAB_CODE}},
         {"Se…ulo", "…v1.sb", "…v2.sb", "fl….sb", "Imagem", "Código"},
         {92, 92, 92, 92, 109, 109}},
        {"eight tabs in the 1366-px window's strip", 1366, 318, 360,
         {{"Sem título", B},
          {"eventos", B},
          {"Imagem", ZT_TAB_IMAGE},
          {"Segundo módulo", ZT_TAB_CODE},
          {"arvore_v1.sb", B},
          {"arvore_v2.sb", B},
          {"Som", B},
          {"Som 2", B}},
         {"Sem título", "eventos", "Imagem", "Segundo módulo"},
         {116, 94, 109, 167}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        while (editor->tab_count > 1) zt_tab_close(editor, editor->tab_count - 1);
        std::strcpy(editor->tabs[0].name, row.tabs[0].name);
        editor->tabs[0].kind = row.tabs[0].kind;
        for (size_t k = 1; k < row.tabs.size(); k++) {
            ASSERT_TRUE(zt_tab_add(editor, row.tabs[k].name, false, row.tabs[k].kind));
        }
        zt_tab_select(editor, 0);
        set_int(ZT_IN_WIN_W, row.window_w);
        editor->window_w = row.window_w;
        const std::string text = "H0:" + std::to_string(row.palette) + "(p,H1:" + std::to_string(row.stage) +
                                 "(s,V0:360(t,o)))";
        const char* layout = text.c_str();
        int seen = 0;
        editor->layout.count = 0;
        editor->layout.root = zt_panel_parse_layout(editor, &layout, &seen);
        zt_panel_relayout(editor);
        frame();
        ASSERT_NO_FATAL_FAILURE(draw());
        const zt_tabstrip_geometry g = geometry();
        ASSERT_EQ(g.first, 0);
        ASSERT_EQ(g.shown, static_cast<int>(row.shown.size()));
        EXPECT_EQ(g.overflow != 0, g.shown < g.count);
        float end = g.tab_x;
        for (int j = 0; j < g.shown; j++) {
            const zt_tab& tab = editor->tabs[g.tabs[j]];
            SCOPED_TRACE(tab.name);
            EXPECT_FLOAT_EQ(g.place_x[j], end);  // side by side from the strip's start
            end += g.place_w[j];
            EXPECT_FLOAT_EQ(g.place_w[j], row.widths[static_cast<size_t>(j)]);
            std::string shown;
            for (int i = 0; i < list->count; i++) {
                const zt_draw_command& c = list->commands[i];
                if (c.kind == ZT_DRAW_TEXT && c.extra < ZT_DRAW_STYLE_ICONS && c.x >= g.place_x[j] &&
                    c.x < g.place_x[j] + g.place_w[j] - 28 && c.y >= g.y && c.y < g.y + 40) {
                    shown = c.payload.text;
                }
            }
            EXPECT_EQ(shown, row.shown[static_cast<size_t>(j)]);
            // The tree's tab and its close button lie where the tab is drawn.
            const int node = zt_a11y_find_named(tree(), -1, ZT_ROLE_TAB, tab.name, 0);
            ASSERT_GE(node, 0);
            EXPECT_FLOAT_EQ(at_node(node)->x, g.place_x[j]);
            EXPECT_FLOAT_EQ(at_node(node)->w, g.place_w[j] - 4);
            const int close = zt_a11y_find_named(tree(), node, ZT_ROLE_BUTTON, "Fechar aba", 0);
            ASSERT_GE(close, 0);
            EXPECT_FLOAT_EQ(at_node(close)->x, g.place_x[j] + g.place_w[j] - 28);
        }
        // The "+" (or the limit's words) follow within the strip.
        const float after = g.overflow ? end + 2 * ZT_TABSTRIP_STEP_W : end;
        EXPECT_FLOAT_EQ(g.plus_x, after);
        EXPECT_LE(after + (g.limit_shown ? g.limit_w : ZT_TABSTRIP_PLUS_W), g.x + g.free_w);
        EXPECT_TRUE(g.plus_shown || g.limit_shown);
        // A press on each drawn tab selects that tab, whatever its width.
        for (int j = g.shown - 1; j >= 0; j--) {
            click(g.place_x[j] + 10, g.y + 20);
            EXPECT_EQ(editor->current_tab, g.tabs[j]) << j;
            click(g.place_x[j] + g.place_w[j] - 30, g.y + 20);  // just left of its close button
            EXPECT_EQ(editor->current_tab, g.tabs[j]) << j;
            EXPECT_EQ(editor->tab_count, static_cast<int>(row.tabs.size()));
        }
    }
}

// A tab dragged along tabs of different widths passes a neighbour once it
// covers half of it, and stays put once there: the layout redone with the
// tab in its new place does not send it back.
TEST(TabDragPlace, ATabPassesANeighbourWhenItCoversHalfOfIt) {
    zt_tabstrip_geometry g{};
    g.shown = 3;
    const float xs[] = {8, 208, 308};  // widths 200, 100, 150
    const float ws[] = {200, 100, 150};
    for (int j = 0; j < 3; j++) {
        g.place_x[j] = xs[j];
        g.place_w[j] = ws[j];
    }
    struct Case {
        int from;
        float card_x;
        int place;
    } cases[] = {
        {0, 8, 0},      // where it lies
        {0, 57, 0},     // its right edge short of the narrow one's middle
        {0, 59, 1},     // past it
        {0, 185, 2},    // past the last one's middle too
        {1, 109, 1},    // the narrow one a little left of its place
        {1, 107, 0},    // its left edge past the wide one's middle
        {1, 400, 2},
        {2, 248, 1},
        {2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " at " + std::to_string(c.card_x));
        const int place = zt_tabstrip_drag_place(&g, c.from, c.card_x);
        EXPECT_EQ(place, c.place);
        // Laid out again with the tab at its new place, the same card stays there.
        std::vector<float> widths = {ws[0], ws[1], ws[2]};
        const float moved = widths[static_cast<size_t>(c.from)];
        widths.erase(widths.begin() + c.from);
        widths.insert(widths.begin() + place, moved);
        zt_tabstrip_geometry again{};
        again.shown = 3;
        float x = 8;
        for (int j = 0; j < 3; j++) {
            again.place_x[j] = x;
            again.place_w[j] = widths[static_cast<size_t>(j)];
            x += again.place_w[j];
        }
        EXPECT_EQ(zt_tabstrip_drag_place(&again, place, c.card_x), place);
    }
}

// At eight tabs no "+" is drawn: the strip says the limit in its place, and
// a press there adds nothing.
TEST_F(TabStrip, AtEightTabsTheStripSaysTheLimit) {
    zt_widgets()->text_width = proportional;
    for (int palette : {200, 400}) {
        SCOPED_TRACE(palette);
        add_tabs(7);
        palette_width(palette);
        frame();
        ASSERT_NO_FATAL_FAILURE(draw());
        EXPECT_GE(node(ZT_ROLE_BUTTON, "Nova aba"), 0);
        EXPECT_LT(node(ZT_ROLE_TEXT, "Limite de 8 abas"), 0);
        add_tabs(8);
        frame();
        ASSERT_NO_FATAL_FAILURE(draw());
        EXPECT_LT(node(ZT_ROLE_BUTTON, "Nova aba"), 0);
        const int limit = node(ZT_ROLE_TEXT, "Limite de 8 abas");
        ASSERT_GE(limit, 0);
        const zt_tabstrip_geometry g = geometry();
        EXPECT_FLOAT_EQ(at_node(limit)->x, g.plus_x);
        EXPECT_LE(at_node(limit)->x + at_node(limit)->w, g.x + g.free_w);
        click(at_node(limit)->x + 10, g.y + 20);
        EXPECT_EQ(editor->tab_count, 8);
        EXPECT_FALSE(editor->pointer_state.new_tab_open);
        while (editor->tab_count > 1) zt_tab_close(editor, editor->tab_count - 1);
    }
}

}  // namespace
}  // namespace pointertest
