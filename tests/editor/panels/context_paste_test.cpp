// "Colar scratchblocks" of the canvas context menu (reached here as the export
// submenu of the main menu): the clipboard's text becomes a new block tab
// named "Colado" through the scratchblocks import, its blocks popping in.
#include "pointer_fixture.h"

#include <string>

#include "zt_context_menu.h"
#include "zt_gfx.h"
#include "zt_menu.h"

namespace pointertest {
namespace {

class PasteScratchblocks : public Pointer {
protected:
    // Opens the export submenu and clicks its "Colar scratchblocks" row; the
    // row runs on the press, whose frame clock is kept.
    void paste() {
        zt_menu_main_action(editor, 2);
        const zt_pointer_state& in = editor->pointer_state;
        ASSERT_TRUE(in.menu_open);
        float x = 0;
        float y = 0;
        zt_menu_context_rect(editor, &x, &y);
        for (int i = 0; i < in.menu_count; i++) {
            if (std::string(zt_menu_context_action(in.menu_items[i])->label) == "Colar scratchblocks") {
                const float row_y = y + 8 + 40.0f * static_cast<float>(i) + 20;
                press(x + 100, row_y);
                press_clock = editor->frame_clock_ms;
                release(x + 100, row_y);
                return;
            }
        }
        FAIL() << "no paste row";
    }
    std::string last_toast() {
        return editor->toast_count > 0 ? editor->toasts[editor->toast_count - 1].text : "";
    }
    int press_clock = 0;
};

TEST_F(PasteScratchblocks, TheClipboardBecomesATabNamedColado) {
    struct Row {
        const char* clipboard;
        int new_tabs;
        const char* toast;
    } rows[] = {
        {"", 0, "A área de transferência está vazia"},
        {"when flag clicked\nsay [oi]\n", 1, "Importado: 1 script(s) de Colado"},
        {"[scratchblocks]\nwhen flag clicked\nsay [a]\n\nsay [b]\n[/scratchblocks]\n", 1,
         "Importado: 2 script(s) de Colado"},
        {"@@@ (((", 0,
         "Nenhum script em Colado: 1 problema(s), lista completa no console: linha 1: parenteses nao fecham: @@@ ((("},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.clipboard);
        zt_gfx_set_clipboard(row.clipboard);
        frame();
        const int tabs = editor->tab_count;
        const int current = editor->current_tab;
        editor->reduce_motion = 0;  // the pop-in is only set up when motion is on
        paste();
        editor->reduce_motion = 1;
        frame();  // the status becomes a toast
        EXPECT_FALSE(editor->pointer_state.menu_open);
        EXPECT_EQ(last_toast(), row.toast);
        ASSERT_EQ(editor->tab_count, tabs + row.new_tabs);
        EXPECT_EQ(editor->import_animation, 0);  // put back as it was
        if (row.new_tabs == 0) {
            EXPECT_EQ(editor->current_tab, current);
            continue;
        }
        zt_tab& pasted = editor->tabs[editor->tab_count - 1];
        EXPECT_STREQ(pasted.name, "Colado");
        EXPECT_EQ(pasted.kind, ZT_TAB_BLOCKS);
        EXPECT_EQ(editor->current_tab, editor->tab_count - 1);
        // Every pasted block pops in, one after another from the paste on.
        int blocks = 0;
        int first = 0;
        for (int i = 0; i < pasted.store.slot_count; i++) {
            if (!pasted.store.blocks[i].in_use) continue;
            const int start = pasted.store.blocks[i].popin_start;
            EXPECT_NE(start, 0) << i;
            if (blocks++ == 0) first = start;
            else EXPECT_GT(start, first) << i;
        }
        EXPECT_GT(blocks, 1);
        EXPECT_EQ(first, press_clock);
        zt_tab_select(editor, 0);
    }
}

TEST_F(PasteScratchblocks, AFullTabBarRefusesThePaste) {
    while (editor->tab_count < ZT_MAX_TABS) ASSERT_TRUE(zt_tab_add(editor, nullptr, false, ZT_TAB_BLOCKS));
    zt_tab_select(editor, 0);
    zt_gfx_set_clipboard("when flag clicked\nsay [oi]\n");
    frame();
    paste();
    frame();
    EXPECT_EQ(editor->tab_count, ZT_MAX_TABS);
    EXPECT_EQ(editor->current_tab, 0);
    EXPECT_EQ(editor->import_animation, 0);
    EXPECT_EQ(last_toast(), "Limite de abas atingido");
}

}  // namespace
}  // namespace pointertest
