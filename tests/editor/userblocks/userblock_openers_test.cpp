// The controls that open the make-a-block dialog for a new block, pressed
// through the per-frame update: the palette's "Criar um Bloco" button and the
// new-tab menu's "Novo bloco"; and where "OK" then puts the block's define
// hat: beside the user's script in the current tab, or in a tab of its own.
#include "pointer_fixture.h"

#include "zt_menu.h"
#include "zt_tabstrip.h"
#include "zt_userblock.h"
#include "zt_userblock_dialog.h"
#include "zt_utf8.h"

namespace pointertest {
namespace {

class BlockOpeners : public Pointer {
protected:
    // A point on the palette's make-a-block button, scrolled into view.
    bool make_block_button(float* x, float* y) {
        for (int r = 0; r < editor->palette_row_count; r++) {
            const zt_palette_row& row = editor->palette_rows[r];
            if (row.kind != ZT_PALETTE_ROW_MAKE_BLOCK) continue;
            float max = std::max(editor->palette_content_height - 60, 0.0f);
            editor->palette_scroll = std::clamp(row.y - 20, 0.0f, max);
            *x = 68 + 12 + 20;
            *y = 56 + 40 + row.y + 4 + 15 - editor->palette_scroll;
            return true;
        }
        return false;
    }
    void press_make_block_button() {
        float x = 0;
        float y = 0;
        ASSERT_TRUE(make_block_button(&x, &y));
        click(x, y);
    }
    // Opens the new-tab menu with its "+" and presses its row r.
    void new_tab_row(int r) {
        zt_tabstrip_geometry g;
        zt_tabstrip_layout(editor, &g);
        ASSERT_TRUE(g.plus_shown);
        click(g.plus_x + 14, 76);
        ASSERT_TRUE(editor->pointer_state.new_tab_open);
        float mx = 0;
        float my = 0;
        zt_tabstrip_newtab_menu_pos(editor, &mx, &my);
        click(mx + 100, my + 26 + 52.0f * static_cast<float>(r) + 26);
        EXPECT_FALSE(editor->pointer_state.new_tab_open);
    }
    // Names the new block and presses "OK" (the dialog is centred in 1280 x 556).
    void name_and_confirm(const char* name) {
        zt_utf8_copy(editor->block_dialog.name, sizeof editor->block_dialog.name, name);
        click((1280 - 580) / 2.0f + 468 + 40, (556 - 352) / 2.0f + 302 + 18);
        EXPECT_FALSE(editor->block_dialog.open);
    }
    // The define hats of a tab, by name.
    std::vector<std::string> hats(int t) {
        std::vector<std::string> names;
        const zt_block_store& s = editor->tabs[t].store;
        for (int k = 0; k < s.stack_count; k++) {
            const zt_eblock& b = s.blocks[s.stacks[k]];
            if (b.in_use && std::strcmp(b.type_name, "Port.Define") == 0) names.push_back(b.input_texts[0]);
        }
        return names;
    }
};

// Each opener and the tab it is used over: whether the dialog is told to put
// the hat into the current tab.
TEST_F(BlockOpeners, EachOpenerTellsTheDialogWhereTheNewBlockGoes) {
    struct Case {
        const char* what;
        int kind;             // of the current tab
        bool definition_tab;  // the current tab is a user block's body
        bool from_new_tab_menu;
        uint8_t place;
    } cases[] = {
        {"palette button over a script tab", ZT_TAB_BLOCKS, false, false, 1},
        {"palette button over a definition tab", ZT_TAB_BLOCKS, true, false, 0},
        {"palette button over a code tab", ZT_TAB_CODE, false, false, 0},
        {"new-tab menu over a script tab", ZT_TAB_BLOCKS, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(zt_tab_add(editor, "Aba", c.definition_tab, c.kind));
        zt_palette_rebuild(editor);
        frame();
        const int tabs = editor->tab_count;
        if (c.from_new_tab_menu) new_tab_row(ZT_NEW_TAB_USER_BLOCK);
        else press_make_block_button();
        ASSERT_TRUE(editor->block_dialog.open);
        EXPECT_EQ(editor->block_dialog.edited, -1);
        EXPECT_EQ(editor->block_dialog.place_in_current_tab, c.place);
        EXPECT_EQ(editor->tab_count, tabs);  // no tab until "OK"
        editor->block_dialog.open = 0;
    }
}

// "Criar um Bloco" over the user's script: "OK" puts the new define hat into
// that tab, 48 below the lowest stack, and opens no tab.
TEST_F(BlockOpeners, TheNewHatGoesBelowTheScriptOfTheCurrentTab) {
    int top = make("T.Log", {"a"});
    chain({top, make("T.Log", {"b"})});
    stack(top, 100, 60);
    frame();
    const float bottom = at(top).y + at(top).height + at(at(top).next).height;
    press_make_block_button();
    ASSERT_TRUE(editor->block_dialog.open);
    name_and_confirm("pular");
    EXPECT_EQ(editor->tab_count, 1);
    EXPECT_EQ(editor->current_tab, 0);
    ASSERT_EQ(hats(0), std::vector<std::string>{"pular"});
    const zt_block_store& s = store();
    const zt_eblock& hat = s.blocks[s.stacks[s.stack_count - 1]];
    EXPECT_FLOAT_EQ(hat.x, 40);
    EXPECT_FLOAT_EQ(hat.y, bottom + 48);
    ASSERT_NE(zt_userblock_find(editor, "pular"), nullptr);
    EXPECT_EQ(zt_userblock_find(editor, "pular")->definition_tab, -1);
    EXPECT_STREQ(editor->toasts[editor->toast_count - 1].text,
                 "Bloco \"pular\" criado: monte o corpo embaixo do \"defina\"");
}

// "Novo bloco" of the new-tab menu: "OK" opens the block's definition tab.
TEST_F(BlockOpeners, NewBlockOfTheNewTabMenuOpensADefinitionTab) {
    stack(make("T.Log", {"a"}), 60, 60);
    frame();
    new_tab_row(ZT_NEW_TAB_USER_BLOCK);
    ASSERT_TRUE(editor->block_dialog.open);
    name_and_confirm("girar");
    ASSERT_EQ(editor->tab_count, 2);
    EXPECT_EQ(editor->current_tab, 1);
    EXPECT_TRUE(editor->tabs[1].definition);
    EXPECT_STREQ(editor->tabs[1].name, "girar");
    EXPECT_TRUE(hats(0).empty());
    zt_user_block* girar = zt_userblock_find(editor, "girar");
    ASSERT_NE(girar, nullptr);
    EXPECT_EQ(girar->definition_tab, 1);
    EXPECT_STREQ(editor->toasts[editor->toast_count - 1].text, "Bloco \"girar\" salvo em Meus Blocos");
}

}  // namespace
}  // namespace pointertest
