// A user block takes the shape its body gives it as the user edits the body,
// without a run: a "devolva" dragged under its define hat makes the palette's
// block a reporter in the frame of the drop, which then fits a value slot; the
// "devolva" dragged away again (onto the palette, which deletes it) makes it a
// command again. Two define hats of one name: the newest runs, the other one
// is marked replaced, and deleting the newer one puts the older back in force.
#include <cstring>
#include <string>

#include "pointer_fixture.h"
#include "zt_eblock_edit.h"
#include "zt_userblock.h"

namespace pointertest {
namespace {

class UserBlockShape : public Pointer {
protected:
    // "valor (n)": a registered definition without results, its define hat
    // alone at (60, 300) in the current tab.
    void SetUp() override {
        Pointer::SetUp();
        zt_user_block* definition = zt_userblock_add(editor, "valor");
        ASSERT_NE(definition, nullptr);
        definition->parts[0] = {ZT_PART_INPUT, "n"};
        definition->part_count = 1;
        zt_userblock_make_input_names(definition);
        zt_userblock_register(editor, definition);
        hat = hat_script("Port.Define", {"valor"}, {}, 300.0f, 60.0f);
        zt_palette_rebuild(editor);
        frame();
    }

    zt_user_block* definition() { return zt_userblock_find(editor, "valor"); }

    // The shape class of the palette's "valor" block, -1 when the palette has none.
    int palette_shape() {
        zt_block_store& palette = editor->palette_store.store;
        for (int r = 0; r < editor->palette_row_count; r++) {
            const zt_palette_row& row = editor->palette_rows[r];
            if (row.kind != ZT_PALETTE_ROW_BLOCK || row.block < 0) continue;
            zt_eblock& block = palette.blocks[row.block];
            if (std::strcmp(block.type_name, "User.valor") == 0) return zt_eblock_type_shape(zt_eblock_type(editor, &block));
        }
        return -1;
    }

    int hat = -1;
};

TEST_F(UserBlockShape, ADevolvaDraggedUnderTheHatMakesAReporterThatFitsAValueSlotWithoutARun) {
    ASSERT_EQ(palette_shape(), ZT_SHAPE_CLASS_COMMAND);
    int log_block = make("T.Log", {""});
    stack(log_block, 120, 60);
    frame();

    // The drop under the hat: the frame that carried it out re-registered the block.
    int out = grab_from_palette("Port.Out");
    ASSERT_GE(out, 0);
    drop_at(at(hat).layout_x, at(hat).layout_y + at(hat).height);
    ASSERT_EQ(at(hat).next, out);
    EXPECT_FALSE(editor->vm_running);
    EXPECT_EQ(definition()->output_count, 1);
    EXPECT_STREQ(definition()->output_names[0], "resultado");
    EXPECT_EQ(palette_shape(), ZT_SHAPE_CLASS_REPORTER);

    // The palette's block now snaps into the value slot of a command.
    int call = grab_from_palette("User.valor");
    ASSERT_GE(call, 0);
    const zt_eblock& target = at(log_block);
    float px = target.layout_x + target.input_x[0];
    float py = target.layout_y + target.input_y[0] + target.input_h[0] / 2 - at(call).height / 2;
    drag_to(px, py);
    EXPECT_EQ(editor->drop_action, ZT_DROP_INPUT);
    EXPECT_EQ(editor->drop_target, log_block);
    release(sx(px) + editor->grab_x, sy(py) + editor->grab_y);
    EXPECT_EQ(at(log_block).inputs[0], call);

    // The "devolva" dragged back onto the palette is deleted: a command again.
    press(bx(out), by(out));
    move(bx(out) + 20, by(out) + 20);
    move(100, 300);
    release(100, 300);
    EXPECT_FALSE(at(out).in_use);
    EXPECT_EQ(at(hat).next, -1);
    EXPECT_EQ(definition()->output_count, 0);
    EXPECT_EQ(palette_shape(), ZT_SHAPE_CLASS_COMMAND);
}

// The look over the bodies costs nothing while nothing changed, and waits
// for the end of a run (a registration would stop it).
TEST_F(UserBlockShape, ABodyChangedDuringARunIsFollowedOnceTheRunEnds) {
    int out = make("Port.Out", {"", "1"});
    zt_eblock_link(&store(), hat, ZT_SLOT_NEXT, out);
    editor->vm_running = 1;
    frame();
    EXPECT_EQ(definition()->output_count, 0);
    editor->vm_running = 0;
    frame();
    EXPECT_EQ(definition()->output_count, 1);
    EXPECT_EQ(palette_shape(), ZT_SHAPE_CLASS_REPORTER);
    zt_block_type* type = definition()->type;
    frame();
    EXPECT_EQ(definition()->type, type);
}

// The green flag looks over the bodies before it runs: a "devolva" linked
// under the hat since the last frame gives the block its new type at once,
// both in the palette and in the blocks of the tab that call it.
TEST_F(UserBlockShape, TheGreenFlagGivesTheNewShapeToThePaletteAndTheCallsBeforeAFrame) {
    int call = make("User.valor", {"2"});
    stack(call, 120, 60);
    frame();
    zt_block_type* before = definition()->type;
    ASSERT_EQ(at(call).type, before);
    const float command_height = at(call).height;
    zt_eblock_link(&store(), hat, ZT_SLOT_NEXT, make("Port.Out", {"", "1"}));

    zt_vm_green_flag(editor);
    EXPECT_EQ(definition()->output_count, 1);
    ASSERT_NE(definition()->type, before);
    EXPECT_EQ(at(call).type, definition()->type);
    EXPECT_EQ(zt_eblock_type_shape(at(call).type), ZT_SHAPE_CLASS_REPORTER);
    EXPECT_NE(at(call).height, command_height) << "the call is laid out as a reporter";
    EXPECT_EQ(palette_shape(), ZT_SHAPE_CLASS_REPORTER);
}

TEST_F(UserBlockShape, TheNewestHatOfANameIsInForceAndTheOthersAreMarkedReplaced) {
    // The first hat's tab is "Código"; a second tab brings a newer hat of the name.
    ASSERT_TRUE(zt_tab_add(editor, "v2.sb", false, ZT_TAB_BLOCKS));
    const int second = editor->current_tab;
    int newer = hat_script("Port.Define", {"valor"}, {}, 300.0f, 60.0f);
    frame();
    zt_block_store& first_store = editor->tabs[0].store;
    char by[ZT_NAME_SIZE] = "";
    EXPECT_TRUE(zt_userblock_define_replaced(editor, &first_store, hat, by, sizeof by));
    EXPECT_STREQ(by, "v2.sb");
    EXPECT_FALSE(zt_userblock_define_replaced(editor, &store(), newer, by, sizeof by));
    int tab = -1;
    EXPECT_EQ(zt_userblock_find_define_block(editor, definition(), &tab), newer);
    EXPECT_EQ(tab, second);

    // The newer hat deleted: the older one is in force again.
    zt_eblock_delete_chain(editor, &store(), newer);
    frame();
    EXPECT_FALSE(zt_userblock_define_replaced(editor, &first_store, hat, by, sizeof by));
    EXPECT_EQ(zt_userblock_find_define_block(editor, definition(), &tab), hat);
    EXPECT_EQ(tab, 0);
}

}  // namespace
}  // namespace pointertest
