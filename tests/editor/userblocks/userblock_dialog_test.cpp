// The make-a-block dialog: opening, the chip layout, clicks on every control,
// part moves and deletes at the limits, keys and typed text, drawing with its
// accessibility nodes, the definition tab bar, and one whole edit saved
// through "OK" on a running editor.
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "vm_fixture.h"
#include "zt_keys.h"
#include "zt_overlays.h"
#include "zt_textfield.h"
#include "zt_userblock.h"
#include "zt_userblock_dialog.h"

namespace {

// The dialog's controls as window points, computed here from the dialog's
// published geometry (580 × 352 centred, preview at 102, cards 70 below it).
struct points {
    // The panel's top-left corner, in window points like the preview values below.
    float left, top;
    float px, py, pw;  // preview
};

// In a window of 1280 × 800 the panel starts at (350, 224). The preview's place comes from the
// dialog's own layout call, since its width depends on the chips.
points where(zt_editor* editor) {
    points p{};
    p.left = (static_cast<float>(editor->window_w) - 580) / 2;
    p.top = (static_cast<float>(editor->window_h) - 352) / 2;
    float h = 0;
    // The call also refreshes chip_x and chip_w in the dialog, so the click helpers call where()
    // before they read a chip's position.
    zt_userblock_dialog_layout(editor, &p.px, &p.py, &p.pw, &h);
    return p;
}

// An open dialog takes each of these clicks, even one outside its panel. For a closed dialog the
// tests call the pointer function directly, because it then returns false.
void click(zt_editor* editor, float x, float y) { EXPECT_TRUE(zt_userblock_dialog_pointer(editor, x, y)); }

void click_chip(zt_editor* editor, int i) {
    points p = where(editor);
    const zt_block_dialog& d = editor->block_dialog;
    // Chip positions count from the preview's left edge. Half the chip's width and 20 px down, the
    // middle of the 40 px high preview, hit the chip in its centre.
    click(editor, p.px + d.chip_x[i] + d.chip_w[i] / 2, p.py + 7 + 13);
}
// The cards stand 180 px apart, starting 28 px inside the panel. Card 0 adds an input, 1 a boolean
// and 2 a label.
void click_card(zt_editor* editor, int k) {
    points p = where(editor);
    click(editor, p.left + 28 + 180 * static_cast<float>(k) + 82, p.py + 70 + 42);
}
// -1 left, 0 delete, +1 right.
void click_tool(zt_editor* editor, int which) {
    points p = where(editor);
    // The part buttons are centred on the preview, whose width changes with its chips, so their
    // places are worked out for each click. The two move buttons lie 43 px to either side of the
    // delete button.
    float c = p.px + p.pw / 2;
    float x = which < 0 ? c - 60 + 17 : which > 0 ? c + 26 + 17 : c;
    click(editor, x, p.py - 42 + 16);
}
void click_ok(zt_editor* editor) {
    points p = where(editor);
    click(editor, p.left + 468 + 42, p.top + 302 + 18);
}

// Writes one part without touching part_count; callers that append pass part_count++ as the index.
// The text of a name part is not set here, because the dialog keeps it in its own name field.
void set_part(zt_block_dialog& d, int i, int kind, const char* text) {
    d.parts[i].kind = kind;
    std::snprintf(d.parts[i].text, sizeof d.parts[i].text, "%s", text);
}

class BlockDialog : public FrameState {
protected:
    void TearDown() override {
        // The definitions belong to the editor, so they are freed before the base class takes its
        // state down.
        zt_userblock_free_all(editor);
        FrameState::TearDown();
    }
    zt_block_dialog& dialog() { return editor->block_dialog; }
    // Opens a new block and appends parts after the name chip.
    void open_with(std::initializer_list<std::pair<int, const char*>> parts) {
        zt_userblock_open_dialog(editor, -1);
        // Parts are added directly and not through the cards, so the selection stays on the name
        // chip as opening left it, and no limit is checked.
        for (const auto& [kind, text] : parts) set_part(dialog(), dialog().part_count++, kind, text);
    }
    std::string kinds() {
        std::string out;
        // The part's kind is the index into "IBLN", so the letters follow the values of input,
        // boolean, label and name. A changed order of those constants needs the same change here.
        for (int i = 0; i < dialog().part_count; i++) out += "IBLN"[dialog().parts[i].kind];
        return out;
    }
    // Draws one frame with a fresh accessibility frame.
    void draw() {
        zt_draw_list* list = zt_draw_list_acquire();
        ASSERT_NE(list, nullptr);
        zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 800);
        zt_overlay_draw_all(editor, list);
        EXPECT_GT(list->count, 0);
        zt_draw_list_release(list);
    }
    // Searches below the node "start", or the whole tree with -1. Each draw() begins a new
    // accessibility frame, so a node is looked up again after drawing and not kept across it.
    const zt_a11y_node* node(int role, const char* name, int start = -1) {
        int i = zt_a11y_find_named(editor->a11y, start, role, name, 0);
        return i >= 0 ? zt_a11y_node_at(editor->a11y, i) : nullptr;
    }
};

// --- opening ----------------------------------------------------------------------

TEST_F(BlockDialog, OpeningANewBlockShowsOneEmptyNameChipForTyping) {
    dialog().name[0] = 'x';  // left over from an earlier use
    zt_userblock_open_dialog(editor, -1);
    EXPECT_EQ(dialog().open, 1);
    EXPECT_EQ(dialog().edited, -1);
    EXPECT_EQ(kinds(), "N");
    EXPECT_STREQ(dialog().name, "");
    // The selected chip takes the typed text, while the current one is what the move and delete
    // buttons act on. A new dialog is ready for typing a name but has no current part yet.
    EXPECT_EQ(dialog().selected, 0);
    EXPECT_EQ(dialog().current, -1);
    EXPECT_EQ(dialog().editing, 1);
}

TEST_F(BlockDialog, OpeningAnExistingBlockCopiesItAndSelectsItsName) {
    struct row {
        const char* trace;
        std::vector<std::pair<int, const char*>> parts;
        const char* expected_kinds;
        int selected;
    };
    const row rows[] = {
        {"no name part: one goes in front", {{ZT_PART_INPUT, "a"}, {ZT_PART_LABEL, "vezes"}}, "NIL", 0},
        {"a name part in the middle stays", {{ZT_PART_INPUT, "a"}, {ZT_PART_NAME, ""}, {ZT_PART_BOOLEAN, "b"}},
         "INB", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.trace);
        // Each row needs its definition at index 0, which is the index opened below, so the one
        // from the row before is removed first.
        zt_userblock_free_all(editor);
        zt_user_block* definition = zt_userblock_add(editor, "girar");
        ASSERT_NE(definition, nullptr);
        definition->color = 5;
        for (const auto& [kind, text] : r.parts) {
            zt_user_block_part& part = definition->parts[definition->part_count++];
            part.kind = kind;
            std::snprintf(part.text, sizeof part.text, "%s", text);
        }
        zt_userblock_open_dialog(editor, 0);
        EXPECT_EQ(dialog().edited, 0);
        EXPECT_STREQ(dialog().name, "girar");
        EXPECT_EQ(dialog().color, 5);
        EXPECT_EQ(kinds(), r.expected_kinds);
        // The selection goes to the name chip wherever it stands: at 0 when it was put in front,
        // at 1 in "INB".
        EXPECT_EQ(dialog().selected, r.selected);
        EXPECT_EQ(dialog().editing, 1);
    }
    // An index past the definitions opens a new block.
    zt_userblock_open_dialog(editor, 7);
    // Index 7 does not exist, so nothing of "girar" may be left: the dialog is back to a lone name
    // chip.
    EXPECT_EQ(dialog().edited, -1);
    EXPECT_EQ(kinds(), "N");
}

// --- layout -----------------------------------------------------------------------

TEST_F(BlockDialog, ChipWidthsFollowTheirTextsAndMinimums) {
    // The fixture's text metric: 6 px per byte at size 12.
    struct row {
        const char* trace;
        int kind;
        const char* text;
        float width;
    };
    const row rows[] = {
        {"empty name shows its placeholder", ZT_PART_NAME, "", 13 * 6 + 26},
        {"short name keeps 96", ZT_PART_NAME, "ab", 96},
        {"label", ZT_PART_LABEL, "vezes", 5 * 6 + 4},
        {"empty label measures \"rótulo\"", ZT_PART_LABEL, "", 7 * 6 + 4},
        {"empty boolean measures \"entrada\"", ZT_PART_BOOLEAN, "", 7 * 6 + 42},
        {"short boolean keeps 48", ZT_PART_BOOLEAN, "x", 48},
        {"short input keeps 48", ZT_PART_INPUT, "x", 48},
        {"input", ZT_PART_INPUT, "graus", 5 * 6 + 24},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.trace);
        zt_userblock_open_dialog(editor, -1);
        // A name's text comes from the dialog's name field, the others' from the part itself.
        // Replacing part 0 leaves a single chip, so the preview's width depends on that chip
        // alone.
        if (r.kind == ZT_PART_NAME) {
            std::snprintf(dialog().name, sizeof dialog().name, "%s", r.text);
        } else {
            set_part(dialog(), 0, r.kind, r.text);
        }
        float x = 0, y = 0, w = 0, h = 0;
        zt_userblock_dialog_layout(editor, &x, &y, &w, &h);
        EXPECT_FLOAT_EQ(dialog().chip_x[0], 14);
        EXPECT_FLOAT_EQ(dialog().chip_w[0], r.width);
        // The preview adds 14 px on both sides of its chips. For the input "graus" the chip is 54
        // px and the preview 82, so it starts at 350 + (580 - 82) / 2 = 599.
        EXPECT_FLOAT_EQ(w, 14 + r.width + 14);
        EXPECT_FLOAT_EQ(h, 40);
        EXPECT_FLOAT_EQ(x, 350 + (580 - w) / 2);
        EXPECT_FLOAT_EQ(y, 224 + 102);
    }
    open_with({{ZT_PART_INPUT, "graus"}, {ZT_PART_LABEL, "vezes"}});
    // The four results may be null when just the chip positions are wanted. The empty name chip is
    // 104 px wide and the gaps are 8, which puts the next chips at 126 and 188.
    zt_userblock_dialog_layout(editor, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(dialog().chip_x[1], 14 + 104 + 8);
    EXPECT_FLOAT_EQ(dialog().chip_x[2], 14 + 104 + 8 + 54 + 8);
}

// --- clicks -------------------------------------------------------------------------

TEST_F(BlockDialog, CardsAddPartsUntilTheDialogHoldsSeventeen) {
    zt_userblock_open_dialog(editor, -1);
    for (int k = 0; k < 3; k++) click_card(editor, k);
    EXPECT_EQ(kinds(), "NIBL");
    // A new part becomes current, selected and open for typing at once, so its text can be typed
    // without clicking the chip.
    EXPECT_EQ(dialog().current, 3);
    EXPECT_EQ(dialog().selected, 3);
    EXPECT_EQ(dialog().editing, 1);
    EXPECT_STREQ(dialog().parts[3].text, "");
    // Labels, because inputs stop earlier at their own limit. Four parts plus twenty would be 24;
    // the dialog stays at 17, and the clicks that add nothing are still taken and do not close it.
    for (int i = 0; i < 20; i++) click_card(editor, 2);
    EXPECT_EQ(dialog().part_count, ZT_DIALOG_PARTS);
    EXPECT_EQ(dialog().open, 1);
}

TEST_F(BlockDialog, ChipsSwatchesAndEmptyRoomSelectAndDeselect) {
    open_with({{ZT_PART_INPUT, "a"}, {ZT_PART_LABEL, "b"}});
    // Editing is switched off so that the click on the chip has to switch it on again.
    dialog().editing = 0;
    click_chip(editor, 2);
    EXPECT_EQ(dialog().current, 2);
    EXPECT_EQ(dialog().selected, 2);
    EXPECT_EQ(dialog().editing, 1);
    points p = where(editor);
    for (int j : {7, 0, 3}) {
        // The swatches stand 30 px apart from 28 px inside the panel. The order 7, 0, 3 changes
        // the colour each time, so a click without effect would be noticed.
        click(editor, p.left + 28 + 30 * static_cast<float>(j) + 11, p.top + 310 + 11);
        EXPECT_EQ(dialog().color, j);
    }
    // Between the header and the preview: nothing there.
    click(editor, p.left + 20, p.top + 80);
    // A click on empty room ends typing and clears the selection but keeps the current part, so
    // the part buttons still have something to act on.
    EXPECT_EQ(dialog().selected, -1);
    EXPECT_EQ(dialog().editing, 0);
    EXPECT_EQ(dialog().current, 2);
    EXPECT_EQ(dialog().open, 1);
}

TEST_F(BlockDialog, LeavingClosesWithoutSaving) {
    struct row {
        const char* trace;
        float dx, dy;  // from the panel's top-left corner
    };
    const row rows[] = {
        {"outside the panel", -10, 100},
        {"below the panel", 300, 360},
        {"the close button", 580 - 20, 20},
        {"Cancelar", 372 + 42, 302 + 18},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.trace);
        open_with({{ZT_PART_INPUT, "a"}});
        // The dialog holds a name and an input that could be saved, so a count of zero definitions
        // afterwards shows that leaving really drops them.
        std::snprintf(dialog().name, sizeof dialog().name, "fora");
        points p = where(editor);
        click(editor, p.left + r.dx, p.top + r.dy);
        EXPECT_EQ(dialog().open, 0);
        EXPECT_EQ(dialog().editing, 0);
        EXPECT_EQ(editor->user_block_count, 0);
    }
    // A closed dialog takes no clicks.
    EXPECT_FALSE(zt_userblock_dialog_pointer(editor, 640, 400));
    // Through the overlay table, the open dialog's row takes the press.
    zt_userblock_open_dialog(editor, -1);
    // The point (5, 5) lies outside the panel. The press closes the dialog and still counts as
    // taken, so it is not passed on to what lies below.
    EXPECT_TRUE(zt_overlay_pointer(editor, 5, 5));
    EXPECT_EQ(dialog().open, 0);
}

// The name chip cannot simply be deleted, as a block needs a name. It goes just when the part
// after it is a label with text, which then becomes the name: "velho" followed by "girar" leaves
// "girar". Otherwise the parts and the name stay.
TEST_F(BlockDialog, DeletingParts) {
    struct row {
        const char* trace;
        std::vector<std::pair<int, const char*>> parts;  // after the name chip
        int current;
        const char* kinds_after;
        const char* name_after;
    };
    const row rows[] = {
        {"an input goes", {{ZT_PART_INPUT, "a"}, {ZT_PART_LABEL, "b"}}, 1, "NL", ""},
        {"the last part goes", {{ZT_PART_INPUT, "a"}, {ZT_PART_LABEL, "b"}}, 2, "NI", ""},
        {"the name takes the following label", {{ZT_PART_LABEL, "girar"}, {ZT_PART_INPUT, "a"}}, 0, "NI", "girar"},
        {"the name stays before an empty label", {{ZT_PART_LABEL, ""}, {ZT_PART_INPUT, "a"}}, 0, "NLI", "velho"},
        {"the name stays before an input", {{ZT_PART_INPUT, "a"}}, 0, "NI", "velho"},
        {"the name stays alone", {}, 0, "N", "velho"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.trace);
        zt_userblock_open_dialog(editor, -1);
        std::snprintf(dialog().name, sizeof dialog().name, "velho");
        for (const auto& [kind, text] : r.parts) set_part(dialog(), dialog().part_count++, kind, text);
        if (std::string(r.name_after) == "") dialog().name[0] = '\0';
        // Clicking the chip makes the part current, which the delete button needs. The positions
        // are read after the name is set, because its length moves the chips behind it.
        click_chip(editor, r.current);
        click_tool(editor, 0);
        EXPECT_EQ(kinds(), r.kinds_after);
        EXPECT_STREQ(dialog().name, r.name_after);
        // Fewer letters than the name chip plus the row's parts means that something was deleted.
        // Just then the selection must be cleared; the old index would otherwise point at another
        // part or past the end.
        bool deleted = kinds().size() < r.parts.size() + 1;
        if (deleted) {
            EXPECT_EQ(dialog().selected, -1);
            EXPECT_EQ(dialog().current, -1);
            EXPECT_EQ(dialog().editing, 0);
        }
    }
}

TEST_F(BlockDialog, MovingPartsSwapsThemAndTheSelectionFollows) {
    open_with({{ZT_PART_INPUT, "a"}, {ZT_PART_LABEL, "b"}});
    click_chip(editor, 1);
    // The input at 1 changes places with the label at 2, and current and selected go with it, so a
    // second click would move the same part again.
    click_tool(editor, 1);
    EXPECT_EQ(kinds(), "NLI");
    EXPECT_EQ(dialog().current, 2);
    EXPECT_EQ(dialog().selected, 2);
    EXPECT_STREQ(dialog().parts[2].text, "a");
    click_tool(editor, 1);  // already last
    EXPECT_EQ(kinds(), "NLI");
    // The selection is elsewhere: it swaps with the moved part.
    dialog().current = 0;
    // Moving the name from 0 to 1 pushes the selected label from 1 to 0. The selection follows
    // that label and not its old index, so typing would still reach the same chip.
    dialog().selected = 1;
    zt_userblock_dialog_move_part(editor, 1);
    EXPECT_EQ(kinds(), "LNI");
    EXPECT_EQ(dialog().current, 1);
    EXPECT_EQ(dialog().selected, 0);
    zt_userblock_dialog_move_part(editor, -1);
    zt_userblock_dialog_move_part(editor, -1);  // already first
    EXPECT_EQ(kinds(), "NLI");
    EXPECT_EQ(dialog().current, 0);
}

// A block holds 8 inputs: a ninth is refused when it is added, with the
// reason, never kept in the dialog and dropped when the block is made.
TEST_F(BlockDialog, ANinthInputIsRefusedWhenAdded) {
    zt_userblock_open_dialog(editor, -1);
    // Inputs and booleans alternate, four of each, which shows that both kinds count towards the
    // same limit.
    for (int i = 0; i < ZT_USER_BLOCK_PORTS; i++) click_card(editor, i % 2);
    ASSERT_EQ(dialog().part_count, ZT_USER_BLOCK_PORTS + 1);
    for (int card : {0, 1}) {
        SCOPED_TRACE(card);
        // Cleared before each card, so the message checked below has to come from this click and
        // not from the one before.
        editor->status[0] = '\0';
        click_card(editor, card);
        EXPECT_EQ(dialog().part_count, ZT_USER_BLOCK_PORTS + 1);
        EXPECT_STREQ(editor->status, "Um bloco tem no máximo 8 entradas");
        EXPECT_FALSE(editor->status_ok);
    }
    click_card(editor, 2);  // a label still comes in
    EXPECT_EQ(dialog().part_count, ZT_USER_BLOCK_PORTS + 2);
}

TEST_F(BlockDialog, AFullDialogKeepsItsNameChipInPlace) {
    zt_userblock_open_dialog(editor, -1);
    // Eight inputs and eight labels fill the sixteen places beside the name without running into
    // the input limit.
    for (int i = 0; i < 16; i++) click_card(editor, i < ZT_USER_BLOCK_PORTS ? 0 : 2);
    ASSERT_EQ(dialog().part_count, ZT_DIALOG_PARTS);
    click_chip(editor, 0);
    click_tool(editor, 1);
    // A leading name is not stored among the definition's parts, but a name in another place is.
    // Moving it away from the front would need one stored part more, which a full dialog has no
    // room for, so the parts stay as they are.
    EXPECT_EQ(dialog().parts[0].kind, ZT_PART_NAME);
    dialog().current = 1;  // its neighbour cannot take its place either
    zt_userblock_dialog_move_part(editor, -1);
    EXPECT_EQ(dialog().parts[0].kind, ZT_PART_NAME);
    EXPECT_EQ(dialog().current, 1);
    // Two stored parts still swap.
    set_part(dialog(), 2, ZT_PART_LABEL, "x");
    // Part 2 has been turned into a label, so after the swap the kinds at 1 and 2 differ and the
    // move can be seen.
    zt_userblock_dialog_move_part(editor, 1);
    EXPECT_EQ(dialog().parts[1].kind, ZT_PART_LABEL);
    EXPECT_EQ(dialog().current, 2);
    // The full preview is wider than the panel: a chip beside it is still
    // selected, not taken for a click outside that drops the edits.
    points p = where(editor);
    // Makes sure that the chip really lies beyond the panel's right edge; with narrower chips the
    // click would hit the panel and the check would prove nothing.
    ASSERT_GT(p.px + dialog().chip_x[16], p.left + 580);
    click_chip(editor, 16);
    EXPECT_EQ(dialog().open, 1);
    EXPECT_EQ(dialog().current, 16);
    // One part fewer and the name moves.
    click_tool(editor, 0);
    // Deleting leaves no current part, so the name is made current by hand before it is moved.
    dialog().current = 0;
    zt_userblock_dialog_move_part(editor, 1);
    EXPECT_EQ(dialog().parts[1].kind, ZT_PART_NAME);
}

// --- keys and typed text --------------------------------------------------------------

TEST_F(BlockDialog, TypingEditsTheSelectedPartWithinItsSize) {
    open_with({{ZT_PART_INPUT, ""}});
    const std::string long_text(60, 'a');
    zt_userblock_dialog_text(editor, long_text.c_str());
    // Opening selects the name, so the first text goes there. Of the 60 letters 47 fit, and a
    // part's text takes 31: what is too long is cut and not refused.
    EXPECT_EQ(std::string(dialog().name), std::string(47, 'a'));
    click_chip(editor, 1);
    zt_userblock_dialog_text(editor, long_text.c_str());
    EXPECT_EQ(std::string(dialog().parts[1].text), std::string(31, 'a'));
    zt_userblock_dialog_key(editor, ZT_KEY_BACKSPACE, false);
    EXPECT_EQ(std::string(dialog().parts[1].text), std::string(30, 'a'));
    // The name is unchanged after typing and deleting in the other chip, so keys reach the
    // selected part alone.
    EXPECT_EQ(std::string(dialog().name), std::string(47, 'a'));
    // Without editing, typing changes nothing.
    points p = where(editor);
    click(editor, p.left + 20, p.top + 80);
    EXPECT_FALSE(zt_userblock_dialog_text(editor, "b"));
    EXPECT_EQ(std::string(dialog().parts[1].text), std::string(30, 'a'));
    // Escape closes the dialog even when no chip is being edited.
    zt_userblock_dialog_key(editor, ZT_KEY_ESCAPE, false);
    EXPECT_EQ(dialog().open, 0);
}

// --- drawing and accessibility -----------------------------------------------------------

TEST_F(BlockDialog, DrawingNamesEveryControl) {
    with_tree();
    // The sample has a name, an input and a label, which gives the three children checked below.
    zt_userblock_open_dialog_sample(editor);
    dialog().color = 2;
    draw();
    ASSERT_NE(node(ZT_ROLE_DIALOG, "Criar um Bloco"), nullptr);
    int preview = zt_a11y_find_named(editor->a11y, -1, ZT_ROLE_BLOCK, "Protótipo", 0);
    ASSERT_GE(preview, 0);
    EXPECT_EQ(zt_a11y_node_at(editor->a11y, preview)->child_count, 3);
    // The search starts at the preview node, so a text field elsewhere in the tree cannot be found
    // by mistake.
    const zt_a11y_node* name = node(ZT_ROLE_TEXT_FIELD, "Nome do bloco", preview);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->value, "girar");
    EXPECT_TRUE(name->states & ZT_A11Y_EDITING);
    const zt_a11y_node* input = node(ZT_ROLE_TEXT_FIELD, "Entrada", preview);
    ASSERT_NE(input, nullptr);
    EXPECT_STREQ(input->value, "graus");
    EXPECT_FALSE(input->states & ZT_A11Y_EDITING);
    EXPECT_NE(node(ZT_ROLE_TEXT_FIELD, "Rótulo", preview), nullptr);
    // No part is current yet: no part buttons.
    EXPECT_EQ(node(ZT_ROLE_BUTTON, "Apagar a parte"), nullptr);
    for (const char* button : {"Fechar", "Adicionar entrada de número ou texto", "Adicionar entrada booleana",
                               "Adicionar rótulo", "Cancelar", "OK"}) {
        SCOPED_TRACE(button);
        const zt_a11y_node* b = node(ZT_ROLE_BUTTON, button);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->actions & ZT_A11Y_ACTIVATE);
    }
    for (int j = 1; j <= 8; j++) {
        std::string swatch = "Cor " + std::to_string(j);
        const zt_a11y_node* s = node(ZT_ROLE_OPTION, swatch.c_str());
        ASSERT_NE(s, nullptr) << swatch;
        // The swatch names count from 1 while the colour counts from 0, so colour 2 is the checked
        // "Cor 3", and no other swatch may be checked.
        EXPECT_EQ((s->states & ZT_A11Y_CHECKED) != 0, j == 3) << swatch;
    }
    // The editing chip is the active text field.
    EXPECT_EQ(editor->field.buffer, dialog().name);

    // The states belong to the frame that was drawn, so the effect of the click is seen after
    // another draw(). With a current part the three part buttons appear as well.
    click_chip(editor, 1);
    draw();
    const zt_a11y_node* current = node(ZT_ROLE_TEXT_FIELD, "Entrada");
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->states & ZT_A11Y_SELECTED);
    EXPECT_TRUE(current->states & ZT_A11Y_EDITING);
    // Pointers are compared here: the active field has to work on the part's own buffer, not on
    // one with equal text.
    EXPECT_EQ(editor->field.buffer, dialog().parts[1].text);
    for (const char* button : {"Mover para a esquerda", "Mover para a direita", "Apagar a parte"}) {
        EXPECT_NE(node(ZT_ROLE_BUTTON, button), nullptr) << button;
    }
}

TEST_F(BlockDialog, AnExistingBlockIsEditedUnderItsOwnTitle) {
    with_tree();
    ASSERT_NE(zt_userblock_add(editor, "girar"), nullptr);
    zt_userblock_open_dialog(editor, 0);
    draw();
    EXPECT_NE(node(ZT_ROLE_DIALOG, "Editar Bloco"), nullptr);
    EXPECT_EQ(node(ZT_ROLE_DIALOG, "Criar um Bloco"), nullptr);
    // Closed, it draws nothing.
    dialog().open = 0;
    zt_draw_list* list = zt_draw_list_acquire();
    // Called directly, because the draw() helper expects at least one item in the list.
    zt_userblock_dialog_draw(editor, list);
    EXPECT_EQ(list->count, 0);
    zt_draw_list_release(list);
}

TEST_F(BlockDialog, TheDefinitionBarShowsTheNameAndItsButtons) {
    with_tree();
    struct row {
        const char* trace;
        const char* field;
        const char* title;
    };
    const row rows[] = {{"named", "girar", "girar"}, {"empty field", "", "Novo bloco"}};
    editor->tabs[0].definition = 1;
    for (const row& r : rows) {
        SCOPED_TRACE(r.trace);
        std::snprintf(editor->definition_name, sizeof editor->definition_name, "%s", r.field);
        zt_draw_list* list = zt_draw_list_acquire();
        // A new frame for each row, so the bar found below is the one drawn for this row's title.
        zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 800);
        zt_userblock_draw_toolbar(editor, list);
        EXPECT_GT(list->count, 0);
        zt_draw_list_release(list);
        int bar = zt_a11y_find_named(editor->a11y, -1, ZT_ROLE_TOOLBAR, r.title, 0);
        ASSERT_GE(bar, 0);
        const zt_a11y_node* b = zt_a11y_node_at(editor->a11y, bar);
        const zt_rect& area = editor->panel_rects[ZT_PANEL_SCRIPTS];
        // The bar hangs on the right edge of the scripts panel, starting 450 px to its left and 50
        // px down; the buttons are placed from the bar's own left edge.
        EXPECT_FLOAT_EQ(b->x, area.x + area.w - 450);
        EXPECT_FLOAT_EQ(b->y, area.y + 50);
        const zt_a11y_node* save = node(ZT_ROLE_BUTTON, "Salvar", bar);
        const zt_a11y_node* edit = node(ZT_ROLE_BUTTON, "Editar bloco", bar);
        ASSERT_NE(save, nullptr);
        ASSERT_NE(edit, nullptr);
        EXPECT_FLOAT_EQ(save->x, b->x + 352);
        EXPECT_FLOAT_EQ(edit->x, b->x + 256);
    }
    // An ordinary tab has no bar.
    editor->tabs[0].definition = 0;
    zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 800);
    // A null list will do here, since for an ordinary tab nothing is drawn. The null name below
    // matches a toolbar of any name, and a negative index means that none was found.
    zt_userblock_draw_toolbar(editor, nullptr);
    EXPECT_LT(zt_a11y_find_named(editor->a11y, -1, ZT_ROLE_TOOLBAR, nullptr, 0), 0);
}

}  // namespace

// --- a whole edit on a running editor --------------------------------------------------

namespace vmtest {
namespace {

TEST_F(VmTest, ABlockMadeInTheDialogIsSavedAndEditedAgain) {
    // The click helpers and the dialog both work out their places from the window size, so it is
    // set before the first click.
    editor->window_w = 1280;
    editor->window_h = 800;
    zt_userblock_open_dialog(editor, -1);
    editor->block_dialog.place_in_current_tab = 1;
    zt_userblock_dialog_text(editor, "girar");
    click_card(editor, 0);
    // The card has just selected its new part, so this text becomes the input's name and no longer
    // goes to the block's name.
    zt_userblock_dialog_text(editor, "graus");
    click_card(editor, 2);
    zt_userblock_dialog_text(editor, "vezes");
    click_ok(editor);
    EXPECT_EQ(editor->block_dialog.open, 0);
    zt_user_block* definition = zt_userblock_find(editor, "girar");
    ASSERT_NE(definition, nullptr) << editor->status;
    ASSERT_EQ(definition->part_count, 2);
    EXPECT_EQ(definition->parts[0].kind, ZT_PART_INPUT);
    EXPECT_STREQ(definition->parts[0].text, "graus");
    EXPECT_STREQ(definition->parts[1].text, "vezes");
    EXPECT_EQ(definition->input_count, 1);
    EXPECT_NE(zt_type_find(context, "User.girar"), nullptr);

    // Reopened: renamed with the keys and saved with Enter.
    zt_userblock_open_dialog(editor, 0);
    // Opening puts the typing at the end of the name, and "girar" has five bytes, so five presses
    // empty it before the new name is typed.
    for (int i = 0; i < 5; i++) zt_userblock_dialog_key(editor, ZT_KEY_BACKSPACE, false);
    zt_userblock_dialog_text(editor, "virar");
    zt_userblock_dialog_key(editor, ZT_KEY_ENTER, false);
    EXPECT_EQ(editor->block_dialog.open, 0);
    // Still one definition: saving with Enter renamed the block at index 0 and did not add a
    // second one, and its old type is gone.
    EXPECT_EQ(editor->user_block_count, 1);
    EXPECT_NE(zt_userblock_find(editor, "virar"), nullptr) << editor->status;
    EXPECT_EQ(zt_type_find(context, "User.girar"), nullptr);
}

}  // namespace
}  // namespace vmtest
