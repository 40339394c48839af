// The overlay table: its rows in order, and the routing of keys, text,
// presses and wheel steps to the first open row, here the file dialog's row.
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "zt_filedlg_hooks.h"
#include "zt_overlays.h"

namespace {

// Each test opens no row or one row, sends input through the zt_overlay_ functions, and checks
// both the answer and the effect. For the file dialog's row the effect shows in this log: the
// fixture empties the hook table, a test may install the record_ functions, and each call appends
// one entry, so entries stand in call order. The make-a-block test needs no log, since it reads
// the dialog's own fields.
std::vector<std::string> g_calls;

void record_draw(zt_editor*, zt_draw_list*) { g_calls.push_back("draw"); }
void record_click(zt_editor*, float x, float y) { g_calls.push_back("click " + std::to_string(int(x)) + "," + std::to_string(int(y))); }
void record_key(zt_editor*, int key, bool ctrl) { g_calls.push_back("key " + std::to_string(key) + (ctrl ? " ctrl" : "")); }
void record_text(zt_editor*, const char* text) { g_calls.push_back(std::string("text ") + text); }
void record_wheel(zt_editor*, float steps) { g_calls.push_back("wheel " + std::to_string(int(steps))); }

class Overlays : public FrameState {
protected:
    void SetUp() override {
        FrameState::SetUp();
        // The hook table is reached through a global accessor and outlives one test, so TearDown
        // puts this copy back; otherwise the record_ functions would stay installed.
        saved_hooks = *zt_filedlg_hooks_table();
        *zt_filedlg_hooks_table() = zt_filedlg_hooks{};
        g_calls.clear();
    }
    void TearDown() override {
        *zt_filedlg_hooks_table() = saved_hooks;
        FrameState::TearDown();
    }
    zt_filedlg_hooks saved_hooks{};
};

TEST_F(Overlays, TheTableHoldsNineRowsInItsOrder) {
    // The list is indexed by row number up to ZT_OVERLAY_ROWS, so a new row needs its name here at
    // the same position, or the loop reads past the end.
    const char* names[] = {"sair", "receber", "compartilhar", "configurações", "bibliotecas", "explorador", "scratchblocks",
                           "criar bloco", "fechar aba"};
    for (int i = 0; i < ZT_OVERLAY_ROWS; i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(zt_overlay_row_at(i), nullptr);
        EXPECT_STREQ(zt_overlay_row_at(i)->name, names[i]);
        EXPECT_NE(zt_overlay_row_at(i)->is_open, nullptr);
    }
    EXPECT_EQ(zt_overlay_row_at(9), nullptr);
    // A row may leave a handler null, so code that routes input has to test the pointer before
    // calling it.
    EXPECT_EQ(zt_overlay_row_at(ZT_OVERLAY_RECEIVE)->text, nullptr);
    EXPECT_EQ(zt_overlay_row_at(ZT_OVERLAY_SCRATCHBLOCKS)->text, nullptr);
    EXPECT_EQ(zt_overlay_row_at(ZT_OVERLAY_SHARE)->wheel, nullptr);
}

TEST_F(Overlays, WithNoRowOpenNothingIsTaken) {
    EXPECT_EQ(zt_overlay_first_open(editor), nullptr);
    EXPECT_FALSE(zt_overlay_key(editor, 17, false));
    EXPECT_FALSE(zt_overlay_text(editor, "a"));
    EXPECT_FALSE(zt_overlay_pointer(editor, 1, 1));
    EXPECT_FALSE(zt_overlay_wheel(editor, 1));
}

TEST_F(Overlays, TheOpenRowTakesEveryInputAndForwardsToTheDialog) {
    // The flag alone makes this row the first open one; nothing else of the dialog is set up.
    editor->filedlg_open = 1;
    zt_filedlg_hooks* hooks = zt_filedlg_hooks_table();
    hooks->draw = record_draw;
    hooks->click = record_click;
    hooks->key = record_key;
    hooks->text_input = record_text;
    hooks->wheel = record_wheel;
    EXPECT_EQ(zt_overlay_first_open(editor), zt_overlay_row_at(ZT_OVERLAY_FILE_DIALOG));
    EXPECT_TRUE(zt_overlay_key(editor, 17, true));
    EXPECT_TRUE(zt_overlay_text(editor, "ã"));
    EXPECT_TRUE(zt_overlay_pointer(editor, 12, 34));
    EXPECT_TRUE(zt_overlay_wheel(editor, -2));
    zt_overlay_draw_all(editor, nullptr);
    // The entries show that arguments arrive unchanged: the ctrl flag, the multi-byte ã and the
    // negative wheel step.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"key 17 ctrl", "text ã", "click 12,34", "wheel -2", "draw"}));
    EXPECT_EQ(editor->filedlg_open, 1);
}

TEST_F(Overlays, WithoutTheDialogModuleAKeyClosesItsRowAndTheRestIsSwallowed) {
    editor->filedlg_open = 1;
    EXPECT_TRUE(zt_overlay_text(editor, "x"));
    EXPECT_TRUE(zt_overlay_pointer(editor, 1, 1));
    EXPECT_TRUE(zt_overlay_wheel(editor, 1));
    zt_overlay_draw_all(editor, nullptr);
    EXPECT_EQ(editor->filedlg_open, 1);
    // With no key hook the key closes the row, which otherwise would go on swallowing input that
    // nothing answers.
    EXPECT_TRUE(zt_overlay_key(editor, 5, false));
    EXPECT_EQ(editor->filedlg_open, 0);
    EXPECT_EQ(zt_overlay_first_open(editor), nullptr);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Overlays, TheMakeABlockRowTypesIntoItsFocusedField) {
    zt_block_dialog& dialog = editor->block_dialog;
    dialog.open = 1;
    EXPECT_EQ(zt_overlay_first_open(editor), zt_overlay_row_at(ZT_OVERLAY_MAKE_BLOCK));
    EXPECT_TRUE(zt_overlay_text(editor, "x"));  // no field focused: swallowed
    EXPECT_STREQ(dialog.name, "");
    // Typing goes to the name when editing is set and selected is -1, meaning no part is chosen.
    dialog.editing = 1;
    dialog.selected = -1;
    // The name is a single line, so the line break is stored as a space.
    zt_overlay_text(editor, "pulo\nduplo");
    EXPECT_STREQ(dialog.name, "pulo duplo");
    zt_overlay_key(editor, 3, false);  // Backspace
    EXPECT_STREQ(dialog.name, "pulo dupl");
    dialog.part_count = 2;
    dialog.parts[1].kind = ZT_PART_INPUT;
    dialog.selected = 1;
    zt_overlay_text(editor, std::string(40, 'a').c_str());
    EXPECT_EQ(std::string(dialog.parts[1].text), std::string(31, 'a'));  // 32 bytes with the NUL
    // A selected part of kind ZT_PART_NAME edits the same dialog.name, so "!" lands after "pulo
    // dupl" and not in the part's text.
    dialog.parts[0].kind = ZT_PART_NAME;
    dialog.selected = 0;
    zt_overlay_text(editor, "!");
    EXPECT_STREQ(dialog.name, "pulo dupl!");
    zt_overlay_key(editor, 1, false);  // Escape
    EXPECT_EQ(dialog.open, 0);
    EXPECT_EQ(zt_overlay_first_open(editor), nullptr);
}

}  // namespace
