// The palette: categories, hiding rules, rows, colours, dragging a block out
// and the category column's scroll.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "blocks_fixture.h"
#include "zt_draw_list.h"
#include "zt_palette.h"
#include "zt_variables.h"

namespace {

using blockstest::BlocksTest;
using blockstest::ListGuard;

// Both helpers read the palette arrays as the last build left them. The tests use them from their
// first line, so the palette must already be built when a test body starts. A test that then
// changes the tab or its blocks has to call zt_palette_rebuild before asking again.
class PaletteTest : public BlocksTest {
protected:
    // Matches the whole name exactly and returns the first index, or -1 when no category has it.
    // The index is also a position in palette_categories, so check for -1 before using it as one.
    int category_named(const char* name) {
        for (int c = 0; c < editor->palette_category_count; c++) {
            if (std::strcmp(editor->palette_categories[c].name, name) == 0) return c;
        }
        return -1;
    }
    bool shown(const char* type_id) {
        for (int r = 0; r < editor->palette_row_count; r++) {
            const zt_palette_row& row = editor->palette_rows[r];
            // The kind is tested first because row.block is used as a sample index for block rows
            // only.
            if (row.kind == ZT_PALETTE_ROW_BLOCK &&
                std::strcmp(editor->palette_store.store.blocks[row.block].type_name, type_id) == 0) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(PaletteTest, CategoriesComeFromLibrariesThenMyBlocksThenPrefixes) {
    int tests = category_named("Testes");
    int mine = category_named("Meus Blocos");
    int prefix = category_named("Semcat");
    // These stop the test on a missing category, since prefix is used as an array index below.
    ASSERT_GE(tests, 0);
    ASSERT_GE(mine, 0);
    ASSERT_GE(prefix, 0);
    EXPECT_LT(tests, mine);
    EXPECT_LT(mine, prefix);
    EXPECT_EQ(editor->palette_user_category, mine);
    EXPECT_STREQ(editor->palette_categories[prefix].prefix, "Semcat");
    // Colour parts run from 0 to 1, here about 0.741. The float divisor matters: 189 / 255 in
    // integers would be 0.
    EXPECT_FLOAT_EQ(editor->palette_categories[prefix].fill[1], 189 / 255.0f);

    struct Row {
        const char* type_id;
        int expected;
    };
    // The lookup goes by type name and does not need a visible row: "Port.Out" has a category
    // here, although the next test finds it hidden in the same starting state. A name that fits no
    // category gives -1.
    const Row rows[] = {{"T.Say", tests}, {"Semcat.A", prefix}, {"Port.Out", mine}, {"Nada.Disso", -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type_id);
        EXPECT_EQ(zt_palette_category_of_name(editor, row.type_id), row.expected);
    }
    EXPECT_EQ(zt_palette_category_of_name(editor, nullptr), -1);
}

TEST_F(PaletteTest, HidingRulesDependOnTheTab) {
    // Starting state: the tab is not a definition tab and holds no define stack, so both "Port"
    // blocks are hidden.
    EXPECT_TRUE(shown("T.Say"));
    EXPECT_FALSE(shown("T._Private"));
    EXPECT_FALSE(shown("T.Flagged"));
    EXPECT_FALSE(shown("Port.In"));
    EXPECT_FALSE(shown("Port.Out"));

    // A tab that holds a "Port.Define" stack offers "Port.Out", not "Port.In".
    int define = make("T.Say");
    // Only the name stored in the block is changed, which is enough for the hiding rule to see a
    // define stack.
    std::strcpy(at(define).type_name, "Port.Define");
    stack(0, 0, {define});
    // Rows are computed by the rebuild, so the new stack has no effect on them until this call.
    zt_palette_rebuild(editor);
    EXPECT_TRUE(shown("Port.Out"));
    EXPECT_FALSE(shown("Port.In"));

    // Removes the define stack, so that the definition flag alone must account for both blocks
    // being shown.
    zt_eblock_store_clear(&store());
    tab().definition = 1;
    zt_palette_rebuild(editor);
    EXPECT_TRUE(shown("Port.Out"));
    EXPECT_TRUE(shown("Port.In"));
}

TEST_F(PaletteTest, RowsAreSpacedByKind) {
    const zt_palette_row* rows = editor->palette_rows;
    ASSERT_GT(editor->palette_row_count, 3);
    EXPECT_EQ(rows[0].kind, ZT_PALETTE_ROW_HEADER);
    EXPECT_FLOAT_EQ(rows[0].y, 8);
    // Running y that the loop advances as the layout should. For example, the first header is at 8
    // and the next row at 8 + 34 = 42. If that is a block 40 high, the following row is at 42 + 54
    // = 96, or at 106 if it is a header.
    float expected = 8;
    int category = -1;
    for (int r = 0; r < editor->palette_row_count; r++) {
        SCOPED_TRACE(r);
        const zt_palette_row& row = rows[r];
        if (row.kind == ZT_PALETTE_ROW_HEADER) {
            // The extra gap goes before each header except the first, which category still being
            // -1 marks. It must be added before the row's y is compared.
            if (category >= 0) expected += 10;
            category = row.category;
            EXPECT_FLOAT_EQ(editor->palette_categories[category].y, row.y);
        }
        EXPECT_FLOAT_EQ(row.y, expected);
        if (row.kind == ZT_PALETTE_ROW_HEADER) expected += 34;
        if (row.kind == ZT_PALETTE_ROW_MAKE_BLOCK) expected += 42;
        if (row.kind == ZT_PALETTE_ROW_BLOCK) {
            const zt_eblock& block = editor->palette_store.store.blocks[row.block];
            // The row is 4 taller than its block while the next row starts 14 further on, which
            // leaves 10 between rows.
            EXPECT_FLOAT_EQ(row.height, block.height + 4);
            EXPECT_FLOAT_EQ(block.layout_x, 12);
            EXPECT_FLOAT_EQ(block.layout_y, row.y);
            expected += block.height + 14;
        }
    }
    EXPECT_FLOAT_EQ(editor->palette_content_height, expected + 10);
}

TEST_F(PaletteTest, GlobalVariablesGetTheirOwnSamples) {
    // These calls take no editor: the variables are global state that outlives this test's
    // fixture, hence the clearing at the end.
    zt_variables_set_global_text("a", "1");
    zt_variables_set_global_text("b", "2");
    zt_palette_rebuild(editor);
    int get = zt_palette_category_of_name(editor, "Variables.Get");
    int last = -1;
    for (int r = 0; r < editor->palette_row_count; r++) {
        // There is no early exit, so last ends on the final block row of the category.
        if (editor->palette_rows[r].kind == ZT_PALETTE_ROW_BLOCK && editor->palette_rows[r].category == get) last = r;
    }
    // At least 1, not 0, because the row before it is read too.
    ASSERT_GE(last, 1);
    const zt_block_store& samples = editor->palette_store.store;
    const zt_eblock& b = samples.blocks[editor->palette_rows[last].block];
    // The samples are expected at the end of the category, next to each other and in the order a,
    // b.
    const zt_eblock& a = samples.blocks[editor->palette_rows[last - 1].block];
    EXPECT_STREQ(a.type_name, "Variables.Get");
    EXPECT_STREQ(a.input_texts[0], "a");
    EXPECT_STREQ(b.input_texts[0], "b");
    zt_variables_clear_globals();
}

TEST_F(PaletteTest, BlockColours) {
    float fill[4];
    float outline[4];
    zt_palette_block_colors(editor, zt_type_find(context, "T.Say"), fill, outline);
    EXPECT_FLOAT_EQ(fill[0], 0.2f);
    EXPECT_FLOAT_EQ(outline[0], 0.1f);
    zt_palette_block_colors(editor, zt_type_find(context, "Port.In"), fill, outline);
    EXPECT_FLOAT_EQ(fill[1], 0.4f * 0.82f);  // "Meus Blocos" shaded
    // A null type is accepted and gets a grey, with an outline at 0.75 of the fill, about 0.5.
    zt_palette_block_colors(editor, nullptr, fill, outline);
    EXPECT_FLOAT_EQ(fill[0], 0.667f);
    EXPECT_FLOAT_EQ(outline[0], 0.667f * 0.75f);
    // This type is created by the test itself, so the test also destroys it, after its last use.
    zt_block_type* user = zt_type_create(context, "User.sumiu", nullptr, 0, nullptr, 0, nullptr);
    zt_palette_block_colors(editor, user, fill, outline);  // no definition: colour 0
    EXPECT_FLOAT_EQ(fill[0], 1.0f);
    EXPECT_FLOAT_EQ(fill[1], 102 / 255.0f);
    EXPECT_FLOAT_EQ(outline[1], 102 / 255.0f * 0.8f);
    zt_block_destroy(user, context);
}

TEST_F(PaletteTest, DraggingOutAtZoomTwoKeepsTheGrabbedPoint) {
    // A zoom other than 1 and scrolls other than 0 make a conversion that leaves out either one
    // fail.
    tab().zoom = 2.0f;
    tab().scroll_x = 30;
    tab().scroll_y = 10;
    int row = -1;
    for (int r = 0; r < editor->palette_row_count && row < 0; r++) {
        if (editor->palette_rows[r].kind == ZT_PALETTE_ROW_BLOCK) row = r;
    }
    ASSERT_GE(row, 0);
    const zt_eblock& sample = editor->palette_store.store.blocks[editor->palette_rows[row].block];
    const zt_rect& p = editor->panel_rects[ZT_PANEL_PALETTE];
    // A point 7 right of and 5 below the sample's corner. 68 and 40 lead from the panel's corner
    // to the list's origin; no scroll term appears, so the list must be unscrolled.
    float px = p.x + 68 + sample.layout_x + 7;
    float py = p.y + 40 + sample.layout_y + 5;
    zt_palette_drag_new_block(editor, row, px, py);
    ASSERT_EQ(editor->drag_mode, 2);
    int copy = editor->drag_block;
    ASSERT_GE(copy, 0);
    // The copy becomes a new stack, appended after the existing ones.
    EXPECT_EQ(store().stacks[store().stack_count - 1], copy);
    EXPECT_TRUE(at(copy).dragged);
    const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
    // Tab to screen: subtract the scroll, multiply by the zoom, add the panel's origin. The grab
    // point must lie 14 px into the copy, so its x is 30 + (px - 14 - s.x) / 2.
    float screen_x = s.x + (at(copy).x - tab().scroll_x) * 2;
    float screen_y = s.y + 40 + (at(copy).y - tab().scroll_y) * 2;
    EXPECT_FLOAT_EQ(screen_x + 14, px);  // 7 px in the palette is 14 px at zoom 2
    EXPECT_FLOAT_EQ(screen_y + 10, py);
}

TEST_F(PaletteTest, TheCategoryColumnScrollsOnlyWhenRowsDoNotFit) {
    zt_palette_scroll_categories(editor, 500);
    EXPECT_FLOAT_EQ(editor->palette_column_scroll, 0);  // 58-px rows fit in 700 px
    editor->panel_rects[ZT_PANEL_PALETTE].h = 200;      // 104 px visible: rows of 44
    zt_palette_scroll_categories(editor, 500);
    // The limit is the height of the rows less the visible part: 10 categories would give 440 -
    // 104 = 336. Two would give 88 - 104, below zero, so the limit becomes 0.
    float most = static_cast<float>(editor->palette_category_count) * 44 - 104;
    EXPECT_FLOAT_EQ(editor->palette_column_scroll, std::max(most, 0.0f));
    zt_palette_scroll_categories(editor, -1000);
    EXPECT_FLOAT_EQ(editor->palette_column_scroll, 0);
}

// Category labels stay inside the column: a name wider than it is cut with
// "…" (at size 12 a byte is 6 px; the label's room is 62 px less the 4 %
// the drawing adds), a short one is drawn whole.
TEST_F(PaletteTest, CategoryLabelsThatDoNotFitAreShortened) {
    // Written straight into the built palette and drawn without a rebuild, so the drawing has to
    // read this name.
    std::strcpy(editor->palette_categories[category_named("Semcat")].name, "Arquivos compactados");
    ListGuard guard;
    zt_palette_draw(editor, guard.list);
    std::vector<std::string> labels;
    for (int i = 0; i < guard.list->count; i++) {
        const zt_draw_command& c = guard.list->commands[i];
        // The column's labels only: regular text left of the list.
        if (c.kind != ZT_DRAW_TEXT || c.extra != ZT_DRAW_STYLE_REGULAR || c.x >= ZT_PALETTE_COLUMN) continue;
        labels.emplace_back(c.payload.text);
        EXPECT_GE(c.x, 0) << c.payload.text;
        EXPECT_LE(c.x + blockstest::fake_text_width(c.payload.text, c.size), ZT_PALETTE_COLUMN - 1) << c.payload.text;
    }
    struct Row {
        const char* name;
        const char* label;
    };
    // The room is about 62 / 1.04 = 59.6 px, so 9 bytes fit. "Meus Blocos" has 11 bytes, 66 px.
    // The "…" takes 3 bytes in UTF-8, which leaves 6 for the name: "Meus B…" is 54 px wide.
    const Row rows[] = {{"Testes", "Testes"}, {"Meus Blocos", "Meus B…"}, {"Arquivos compactados", "Arquiv…"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(std::find(labels.begin(), labels.end(), row.label), labels.end());
    }
}

// The column follows the selected category: when the list scrolls to another
// category, the column scrolls the least that shows that category's whole
// row; a column the user scrolled stays while the selection stays.
TEST_F(PaletteTest, TheCategoryColumnScrollsToTheSelectedCategory) {
    const int count = 20;
    // Replaces the built categories with made-up ones whose headers lie 100 apart, so a list
    // scroll of 100 * c selects category c.
    for (int c = 0; c < count; c++) {
        zt_palette_category& category = editor->palette_categories[c];
        std::snprintf(category.name, sizeof category.name, "C%d", c);
        category.y = 100.0f * static_cast<float>(c);
    }
    editor->palette_category_count = count;
    editor->panel_rects[ZT_PANEL_PALETTE].h = 200;  // 104 px of column: rows of 44
    struct Row {
        const char* name;
        int selected;         // the category the list is scrolled to
        float column_before;  // -1: left as the previous row left it
        float column_after;
    };
    // The order matters, as scroll and selection carry over. Row 15 ends at 16 * 44 = 704, so the
    // column scrolls to 704 - 104 = 600. From 500, row 3 starts above the view, so the scroll
    // drops to 132. The view is then 132 to 236, and row 4, from 176 to 220, already fits.
    const Row rows[] = {
        {"the first category needs no scroll", 0, 0, 0},
        {"far below: its row ends at the column's bottom", 15, -1, 16 * 44 - 104},
        {"the user's own scroll stays while the selection stays", 15, 0, 0},
        {"above: its row starts at the column's top", 3, 500, 3 * 44},
        {"already in view: nothing moves", 4, -1, 3 * 44},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        editor->palette_scroll = editor->palette_categories[row.selected].y;
        if (row.column_before >= 0) editor->palette_column_scroll = row.column_before;
        ListGuard guard;
        // The column is adjusted while drawing, so each case needs a draw before the scroll is
        // checked.
        zt_palette_draw(editor, guard.list);
        EXPECT_FLOAT_EQ(editor->palette_column_scroll, row.column_after);
    }
}

TEST_F(PaletteTest, DrawingShowsHeadersSampleBlocksAndTheColumn) {
    // Puts the "Testes" header 8 px below the top of the list, so that it and the blocks after it
    // are in view.
    editor->palette_scroll = editor->palette_categories[category_named("Testes")].y - 8;
    ListGuard guard;
    zt_palette_draw(editor, guard.list);
    bool header = false;
    bool title = false;
    bool sample = false;
    for (int i = 0; i < guard.list->count; i++) {
        const zt_draw_command& c = guard.list->commands[i];
        if (c.kind != ZT_DRAW_TEXT) continue;
        // The column shows the same name as a label, so the x position is what identifies the
        // list's header.
        header |= std::strcmp(c.payload.text, "Testes") == 0 && c.x == 80;
        title |= std::strcmp(c.payload.text, "Blocos") == 0;
        sample |= std::strcmp(c.payload.text, "diga") == 0;
    }
    EXPECT_TRUE(header);
    EXPECT_TRUE(title);
    EXPECT_TRUE(sample);
    editor->panel_visible[ZT_PANEL_PALETTE] = 0;
    // A new list is needed, because the first one already holds commands and the count must be 0.
    ListGuard hidden;
    zt_palette_draw(editor, hidden.list);
    EXPECT_EQ(hidden.list->count, 0);
}

}  // namespace
