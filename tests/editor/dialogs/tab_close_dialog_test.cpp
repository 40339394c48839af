// Closing a tab that holds work asks first: what counts as work in each kind
// of tab, the question opened by the tab's close button, its answers by key,
// by press and through the accessibility tree, and the empty tab that still
// closes at once.
#include "pointer_fixture.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_a11y.h"
#include "zt_draw_list.h"
#include "zt_main_window.h"
#include "zt_overlays.h"
#include "zt_tab_close_dialog.h"
#include "zt_tabstrip.h"

namespace pointertest {
namespace {

constexpr int KEY_ESCAPE = 1;
constexpr int KEY_ENTER = 2;
constexpr int KEY_SPACE_LIKE = 80;  // the letter Q

class TabCloseDialog : public Pointer {
protected:
    void TearDown() override {
        if (list != nullptr) zt_draw_list_release(list);
        Pointer::TearDown();
    }
    // Tabs "A" (the one open at start) and "B" of the kind, "B" current.
    void second_tab(int kind) {
        ASSERT_TRUE(zt_tab_add(editor, "B", false, kind));
        zt_tab_select(editor, 1);
    }
    // A press on the close button of drawn tab place k.
    void press_close(int k) {
        zt_tabstrip_geometry g;
        zt_tabstrip_layout(editor, &g);
        click(g.place_x[k] + g.place_w[k] - 14, 76);
    }
    void draw() {
        if (list == nullptr) list = zt_draw_list_acquire();
        ASSERT_NE(list, nullptr);
        zt_main_window_draw(editor, list);
    }
    bool asking() const { return zt_tab_close_dialog_is_open(editor); }
    zt_draw_list* list = nullptr;
};

TEST_F(TabCloseDialog, WorkIsABlockTextOrPainting) {
    struct Case {
        const char* what;
        int kind;
        const char* text;  // typed into a code tab
        bool block;        // a block in a block tab
        int undo;          // painting steps of an image tab
        bool holds;
    } cases[] = {
        {"empty block tab", ZT_TAB_BLOCKS, nullptr, false, 0, false},
        {"block tab with a block", ZT_TAB_BLOCKS, nullptr, true, 0, true},
        {"empty code tab", ZT_TAB_CODE, "", false, 0, false},
        {"code tab with a line", ZT_TAB_CODE, "int x;", false, 0, true},
        {"image tab untouched", ZT_TAB_IMAGE, nullptr, false, 0, false},
        {"image tab painted", ZT_TAB_IMAGE, nullptr, false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zt_tab tab{};
        tab.kind = c.kind;
        char text[16] = {};
        if (c.text != nullptr) {
            std::strcpy(text, c.text);
            tab.code.text = text;
            tab.code.length = static_cast<int>(std::strlen(text));
        }
        zt_eblock blocks[1] = {};
        if (c.block) {
            blocks[0].in_use = 1;
            tab.store.blocks = blocks;
            tab.store.slot_count = 1;
        }
        tab.image_document.undo_count = c.undo;
        EXPECT_EQ(zt_tab_holds_work(&tab), c.holds);
    }
    EXPECT_FALSE(zt_tab_holds_work(nullptr));
}

TEST_F(TabCloseDialog, AnEmptyTabClosesAtOnce) {
    ASSERT_NO_FATAL_FAILURE(second_tab(ZT_TAB_BLOCKS));
    press_close(1);
    EXPECT_FALSE(asking());
    EXPECT_EQ(editor->tab_count, 1);
}

TEST_F(TabCloseDialog, EnterClosesAndEscapeKeepsATabWithBlocks) {
    ASSERT_NO_FATAL_FAILURE(second_tab(ZT_TAB_BLOCKS));
    make("T.Log");
    press_close(1);
    ASSERT_TRUE(asking());
    EXPECT_EQ(editor->tab_count, 2);
    EXPECT_EQ(zt_overlay_first_open(editor), zt_overlay_row_at(ZT_OVERLAY_CLOSE_TAB));

    key(KEY_ESCAPE);
    EXPECT_FALSE(asking());
    ASSERT_EQ(editor->tab_count, 2);
    EXPECT_TRUE(zt_tab_holds_work(&editor->tabs[1]));  // nothing lost

    press_close(1);
    ASSERT_TRUE(asking());
    key(KEY_SPACE_LIKE);
    EXPECT_TRUE(asking());  // any other key is swallowed
    key(KEY_ENTER);
    EXPECT_FALSE(asking());
    EXPECT_EQ(editor->tab_count, 1);
}

TEST_F(TabCloseDialog, TheDialogsButtonsAnswerByPressAndByAccessibility) {
    ASSERT_NO_FATAL_FAILURE(second_tab(ZT_TAB_BLOCKS));
    make("T.Log");
    struct Case {
        const char* button;
        bool by_tree;
        int tabs_after;
    } cases[] = {{"Cancelar", false, 2}, {"Cancelar", true, 2}, {"Fechar", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.by_tree ? " (árvore)" : " (clique)"));
        ASSERT_EQ(editor->tab_count, 2);
        zt_tab_select(editor, 1);
        press_close(1);
        ASSERT_TRUE(asking());
        ASSERT_NO_FATAL_FAILURE(draw());
        zt_a11y_tree* tree = editor->a11y;
        const int dialog = zt_a11y_find_named(tree, -1, ZT_ROLE_DIALOG, "Fechar a aba B? O que não foi salvo se perde.", 0);
        ASSERT_GE(dialog, 0);
        const int button = zt_a11y_find_named(tree, dialog, ZT_ROLE_BUTTON, c.button, 0);
        ASSERT_GE(button, 0);
        if (c.by_tree) {
            EXPECT_TRUE(zt_a11y_trigger_action(tree, button, ZT_A11Y_ACTIVATE));
        } else {
            float x = 0;
            float y = 0;
            zt_a11y_node_center(tree, button, &x, &y);
            click(x, y);
        }
        EXPECT_FALSE(asking());
        EXPECT_EQ(editor->tab_count, c.tabs_after);
    }
}

TEST_F(TabCloseDialog, AnAnswerNeverClosesAnotherTab) {
    ASSERT_NO_FATAL_FAILURE(second_tab(ZT_TAB_BLOCKS));
    make("T.Log");
    press_close(1);
    ASSERT_TRUE(asking());
    // The tab is renamed while the question is open: "Fechar" keeps it.
    std::strcpy(editor->tabs[1].name, "Outra");
    key(KEY_ENTER);
    EXPECT_FALSE(asking());
    EXPECT_EQ(editor->tab_count, 2);
}

}  // namespace
}  // namespace pointertest
