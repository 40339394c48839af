// The canvas context menu opened by a secondary click through the per-frame
// update: its rows for a block, a group and the empty canvas, and the actions
// a press on a row runs.
#include "pointer_fixture.h"

#include <vector>

#include "zt_canvas.h"
#include "zt_context_menu.h"
#include "zt_menu.h"
#include "zt_userblock.h"

namespace pointertest {
namespace {

class ContextMenu : public Pointer {
protected:
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        const zt_pointer_state& in = editor->pointer_state;
        for (int i = 0; i < in.menu_count; i++) out.push_back(zt_menu_context_action(in.menu_items[i])->label);
        return out;
    }
    // Presses the row with this label.
    void choose(const char* label) {
        const zt_pointer_state& in = editor->pointer_state;
        float x = 0;
        float y = 0;
        zt_menu_context_rect(editor, &x, &y);
        for (int i = 0; i < in.menu_count; i++) {
            if (std::string(zt_menu_context_action(in.menu_items[i])->label) == label) {
                click(x + 100, y + 8 + 40.0f * static_cast<float>(i) + 20);
                return;
            }
        }
        ADD_FAILURE() << "no row " << label;
    }
};

TEST_F(ContextMenu, RowsFollowWhatLiesUnderThePointer) {
    int a = make("T.Log", {"a"});
    stack(a, 60, 60);
    ASSERT_GE(zt_canvas_group_add(editor, 300, 200, 200, 150), 0);
    tab().scroll_x = tab().scroll_y = 0;
    frame();

    struct Row {
        const char* what;
        float x, y;
        std::vector<std::string> rows;
    } rows[] = {
        {"a block", bx(a), by(a),
         {"Duplicar", "Apagar bloco", "Agrupar esta pilha", "Compartilhar pilha (QR)"}},
        {"inside a group", sx(400), sy(300),
         {"Renomear grupo", "Trocar a cor do grupo", "Apagar grupo (mantém os blocos)", "Novo grupo aqui"}},
        {"the empty canvas", sx(560), sy(20),
         {"Organizar blocos", "Criar um bloco", "Novo grupo aqui", "Compartilhar blueprint (QR)",
          "Receber blocos (QR)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        right_click(row.x, row.y);
        ASSERT_TRUE(editor->pointer_state.menu_open);
        EXPECT_EQ(labels(), row.rows);
        right_click(row.x, row.y);  // a second secondary click only closes it
        EXPECT_FALSE(editor->pointer_state.menu_open);
    }

    // Not outside the canvas, not during a drag.
    right_click(100, 300);
    EXPECT_FALSE(editor->pointer_state.menu_open);
    press(bx(a), by(a));
    move(bx(a) + 30, by(a));
    right_click(bx(a) + 30, by(a));
    EXPECT_FALSE(editor->pointer_state.menu_open);
    release(bx(a) + 30, by(a));
}

TEST_F(ContextMenu, DuplicateDeleteAndGroupActions) {
    int a = make("T.Log", {"a"});
    int b = make("T.Log", {"b"});
    stack(chain({a, b}), 60, 60);
    frame();

    right_click(bx(a), by(a));
    choose("Duplicar");
    EXPECT_FALSE(editor->pointer_state.menu_open);
    ASSERT_EQ(store().stack_count, 2);
    int copy = store().stacks[1];
    EXPECT_FLOAT_EQ(at(copy).x, at(a).layout_x + 24);
    EXPECT_FLOAT_EQ(at(copy).y, at(a).layout_y + 24);
    EXPECT_GE(at(copy).next, 0);  // the blocks below come along

    frame();
    right_click(bx(a), by(a));
    choose("Apagar bloco");
    EXPECT_FALSE(at(a).in_use);
    EXPECT_TRUE(at(b).in_use);

    right_click(650, 450);
    choose("Novo grupo aqui");
    ASSERT_EQ(tab().group_count, 1);
    EXPECT_EQ(editor->editing_group, 0);
    key(2);  // Enter ends the name editing
    EXPECT_EQ(editor->editing_group, -1);
    int color = tab().groups[0].color;
    right_click(650, 450);
    choose("Trocar a cor do grupo");
    EXPECT_EQ(tab().groups[0].color, (color + 1) % 8);
    right_click(650, 450);
    choose("Apagar grupo (mantém os blocos)");
    EXPECT_EQ(tab().group_count, 0);
    EXPECT_TRUE(at(b).in_use);
}

TEST_F(ContextMenu, CreatingABlockOpensTheMakeABlockDialog) {
    frame();
    EXPECT_FALSE(editor->block_dialog.open);
    right_click(sx(560), sy(20));
    choose("Criar um bloco");
    EXPECT_FALSE(editor->pointer_state.menu_open);
    EXPECT_TRUE(editor->block_dialog.open);
    EXPECT_EQ(editor->block_dialog.edited, -1);
}

// "Criar um bloco" over an ordinary block tab asks for the new block's define
// hat in that tab; over a user block's definition tab the block gets a tab of
// its own.
TEST_F(ContextMenu, CreatingABlockTellsTheDialogWhetherTheHatGoesIntoThisTab) {
    struct Case {
        const char* what;
        bool definition_tab;
        uint8_t place;
    } cases[] = {{"a script tab", false, 1}, {"a definition tab", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(zt_tab_add(editor, "Aba", c.definition_tab, ZT_TAB_BLOCKS));
        tab().definition = c.definition_tab ? 1 : 0;
        editor->block_dialog.open = 0;
        frame();
        right_click(sx(560), sy(80));  // below a definition tab's bar, on the canvas
        choose("Criar um bloco");
        ASSERT_TRUE(editor->block_dialog.open);
        EXPECT_EQ(editor->block_dialog.edited, -1);
        EXPECT_EQ(editor->block_dialog.place_in_current_tab, c.place);
    }
}

// "Editar definição" on a define hat opens the make-a-block dialog for the
// block it defines, as it does on a call of that block; a hat placed by hand
// becomes a definition first; a hat without a name says so.
TEST_F(ContextMenu, EditingTheDefinitionOfADefineHatOpensTheDialogForIt) {
    zt_user_block* soma = zt_userblock_add(editor, "soma");
    ASSERT_NE(soma, nullptr);
    zt_userblock_register(editor, soma);
    struct Case {
        const char* what;
        const char* hat_name;
        const char* edited;  // the definition the dialog edits, nullptr: no dialog
        const char* toast;
    } cases[] = {
        {"a known block", "soma", "soma", nullptr},
        {"a hat placed by hand", "dobro", "dobro", nullptr},
        {"a hat without a name", "", nullptr, "Dê um nome ao \"defina\" antes de editar o bloco."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zt_eblock_store_clear(&store());
        int hat = make("Port.Define", {c.hat_name});
        ASSERT_GE(hat, 0);
        stack(hat, 60, 60);
        editor->block_dialog.open = 0;
        frame();
        right_click(bx(hat), by(hat));
        ASSERT_EQ(labels(), (std::vector<std::string>{"Apagar bloco", "Editar definição", "Agrupar esta pilha",
                                                      "Compartilhar pilha (QR)"}));
        choose("Editar definição");
        if (c.edited == nullptr) {
            EXPECT_FALSE(editor->block_dialog.open);
            ASSERT_GE(editor->toast_count, 1);
            EXPECT_STREQ(editor->toasts[editor->toast_count - 1].text, c.toast);
            continue;
        }
        ASSERT_TRUE(editor->block_dialog.open);
        zt_user_block* edited = zt_userblock_at(editor, editor->block_dialog.edited);
        ASSERT_NE(edited, nullptr);
        EXPECT_STREQ(edited->name, c.edited);
        EXPECT_STREQ(editor->block_dialog.name, c.edited);
        EXPECT_EQ(editor->tab_count, 1);  // the body stays where it is
        EXPECT_TRUE(at(hat).in_use);
    }
}

TEST_F(ContextMenu, EditingADefinitionNeedsAFreeTab) {
    zt_user_block* definition = zt_userblock_add(editor, "soma");
    ASSERT_NE(definition, nullptr);
    zt_userblock_register(editor, definition);
    ASSERT_TRUE(zt_userblock_save_store(definition, &tab()));
    definition->definition_tab = -1;
    while (editor->tab_count < ZT_MAX_TABS) ASSERT_TRUE(zt_tab_add(editor, nullptr, false, ZT_TAB_BLOCKS));
    zt_tab_select(editor, 0);
    int user = make("User.soma");
    ASSERT_GE(user, 0);
    stack(user, 60, 60);
    frame();
    right_click(bx(user), by(user));
    ASSERT_EQ(labels()[2], "Editar definição");
    choose("Editar definição");
    EXPECT_EQ(editor->tab_count, ZT_MAX_TABS);
    EXPECT_EQ(editor->current_tab, 0);
    EXPECT_STREQ(editor->status, "");  // the status went to a toast
    EXPECT_GE(editor->toast_count, 1);
    EXPECT_STREQ(editor->toasts[editor->toast_count - 1].text, "Limite de abas atingido");
}

}  // namespace
}  // namespace pointertest
