// The palette: categories, hiding rules, rows, colours, dragging a block out
// and the category column's scroll.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "blocks_fixture.h"
#include "zt_a11y.h"
#include "zt_a11y_blocks.h"
#include "zt_draw_list.h"
#include "zt_eblock_layout.h"
#include "zt_palette.h"
#include "zt_variables.h"

namespace {

using blockstest::BlocksTest;
using blockstest::ListGuard;

// Checks the editor's palette by calling the palette functions and reading back what they leave in
// the editor: categories, rows, the sample blocks' own store, scroll values and drag state. Tests
// of content change the tab or the globals, call zt_palette_rebuild and then look at the rows;
// tests of appearance call zt_palette_draw into a fresh list and search its commands and the
// accessibility tree. A row refers to its sample by index into palette_store, so a row and that
// store have to be read together. Tests that measure text swap the function in the shared widgets
// table before anything is fitted, laid out or drawn.
class PaletteTest : public BlocksTest {
protected:
    // Matches the displayed name, not the prefix, and gives the first index found or -1. Tests
    // that use the result directly as an index need a name that is present, and a category renamed
    // by a test is no longer found under its old name.
    int category_named(const char* name) {
        for (int c = 0; c < editor->palette_category_count; c++) {
            if (std::strcmp(editor->palette_categories[c].name, name) == 0) return c;
        }
        return -1;
    }
    // Answers from the rows as last built. The kind is tested first because only a block row's
    // index is meant for the sample store; headers and the make-block row are passed over.
    bool shown(const char* type_id) {
        for (int r = 0; r < editor->palette_row_count; r++) {
            const zt_palette_row& row = editor->palette_rows[r];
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
    ASSERT_GE(tests, 0);
    ASSERT_GE(mine, 0);
    ASSERT_GE(prefix, 0);
    // Only the relative order is fixed, so adding a library or a prefix category doesn't break the
    // test.
    EXPECT_LT(tests, mine);
    EXPECT_LT(mine, prefix);
    EXPECT_EQ(editor->palette_user_category, mine);
    EXPECT_STREQ(editor->palette_categories[prefix].prefix, "Semcat");
    EXPECT_FLOAT_EQ(editor->palette_categories[prefix].fill[1], 189 / 255.0f);

    struct Row {
        const char* type_id;
        int expected;
    };
    // One case for each way a name resolves: a library's type, a type grouped by its prefix, a
    // port under "Meus Blocos", and a name that belongs nowhere, which gives -1.
    const Row rows[] = {{"T.Say", tests}, {"Semcat.A", prefix}, {"Port.Out", mine}, {"Nada.Disso", -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type_id);
        EXPECT_EQ(zt_palette_category_of_name(editor, row.type_id), row.expected);
    }
    EXPECT_EQ(zt_palette_category_of_name(editor, nullptr), -1);
}

TEST_F(PaletteTest, HidingRulesDependOnTheTab) {
    EXPECT_TRUE(shown("T.Say"));
    EXPECT_FALSE(shown("T._Private"));
    EXPECT_FALSE(shown("T.Flagged"));
    EXPECT_FALSE(shown("Port.In"));
    // "Port.Out" has a category even here, as the lookup in the test above shows; having a
    // category and being offered as a row are separate matters.
    EXPECT_FALSE(shown("Port.Out"));

    // A tab that holds a "Port.Define" stack offers "Port.Out", not "Port.In".
    int define = make("T.Say");
    // Only the type name is replaced, in place; the rest of the block stays as made for "T.Say".
    // That is enough because the rule being tested goes by the name of the block on the stack.
    std::strcpy(at(define).type_name, "Port.Define");
    stack(0, 0, {define});
    // Rows don't follow the tab by themselves: each change to it needs a rebuild before shown() is
    // asked again.
    zt_palette_rebuild(editor);
    EXPECT_TRUE(shown("Port.Out"));
    EXPECT_FALSE(shown("Port.In"));

    // Empties the tab first, so that "Port.Out" in the next checks is owed to the definition flag
    // and not to the "Port.Define" stack left from before.
    zt_eblock_store_clear(&store());
    tab().definition = 1;
    zt_palette_rebuild(editor);
    EXPECT_TRUE(shown("Port.Out"));
    EXPECT_TRUE(shown("Port.In"));
}

// Walks the rows with a running position: each row is compared with it, then the position moves on
// by the space that kind of row takes. With a header at 8, the next row is at 42; if that is a
// block 30 high, the row after it is at 86, or at 96 if it is a header.
TEST_F(PaletteTest, RowsAreSpacedByKind) {
    const zt_palette_row* rows = editor->palette_rows;
    ASSERT_GT(editor->palette_row_count, 3);
    EXPECT_EQ(rows[0].kind, ZT_PALETTE_ROW_HEADER);
    EXPECT_FLOAT_EQ(rows[0].y, 8);
    float expected = 8;
    int category = -1;
    for (int r = 0; r < editor->palette_row_count; r++) {
        SCOPED_TRACE(r);
        const zt_palette_row& row = rows[r];
        if (row.kind == ZT_PALETTE_ROW_HEADER) {
            // The extra 10 px separate a category from the one before it, so the first header, met
            // while category is still -1, gets none.
            if (category >= 0) expected += 10;
            category = row.category;
            // The category's y is the list position of its header, which is why setting
            // palette_scroll to it brings that category to the top.
            EXPECT_FLOAT_EQ(editor->palette_categories[category].y, row.y);
        }
        EXPECT_FLOAT_EQ(row.y, expected);
        if (row.kind == ZT_PALETTE_ROW_HEADER) expected += 34;
        if (row.kind == ZT_PALETTE_ROW_MAKE_BLOCK) expected += 42;
        if (row.kind == ZT_PALETTE_ROW_BLOCK) {
            const zt_eblock& block = editor->palette_store.store.blocks[row.block];
            // The row covers the block and 4 px more; the remaining 10 of the 14 added below are
            // the gap to the next row.
            EXPECT_FLOAT_EQ(row.height, block.height + 4);
            EXPECT_FLOAT_EQ(block.layout_x, 12);
            // Samples are laid out in list coordinates, before the panel's position and the scroll
            // are added.
            EXPECT_FLOAT_EQ(block.layout_y, row.y);
            expected += block.height + 14;
        }
    }
    EXPECT_FLOAT_EQ(editor->palette_content_height, expected + 10);
}

TEST_F(PaletteTest, GlobalVariablesGetTheirOwnSamples) {
    zt_variables_set_global_text("a", "1");
    zt_variables_set_global_text("b", "2");
    zt_palette_rebuild(editor);
    int get = zt_palette_category_of_name(editor, "Variables.Get");
    // Overwritten at each match, so it ends as the category's last block row. The two globals'
    // samples are expected there, in the order a, b.
    int last = -1;
    for (int r = 0; r < editor->palette_row_count; r++) {
        if (editor->palette_rows[r].kind == ZT_PALETTE_ROW_BLOCK && editor->palette_rows[r].category == get) last = r;
    }
    // At least 1, because the row before it is read too.
    ASSERT_GE(last, 1);
    const zt_block_store& samples = editor->palette_store.store;
    const zt_eblock& b = samples.blocks[editor->palette_rows[last].block];
    const zt_eblock& a = samples.blocks[editor->palette_rows[last - 1].block];
    EXPECT_STREQ(a.type_name, "Variables.Get");
    EXPECT_STREQ(a.input_texts[0], "a");
    EXPECT_STREQ(b.input_texts[0], "b");
    // The globals are set without naming an editor, so they are cleared here rather than left for
    // the tests that follow.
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
    // With no type at all there is still a colour: a grey of 0.667, with an outline at three
    // quarters of it, about 0.5.
    zt_palette_block_colors(editor, nullptr, fill, outline);
    EXPECT_FLOAT_EQ(fill[0], 0.667f);
    EXPECT_FLOAT_EQ(outline[0], 0.667f * 0.75f);
    // Made directly in the context, with no definition behind it, to reach the fallback for user
    // blocks. The expected green is 102 / 255 = 0.4 for the fill and 0.4 * 0.8 = 0.32 for the
    // outline. The test made the type, so it also destroys it.
    zt_block_type* user = zt_type_create(context, "User.sumiu", nullptr, 0, nullptr, 0, nullptr);
    zt_palette_block_colors(editor, user, fill, outline);  // no definition: colour 0
    EXPECT_FLOAT_EQ(fill[0], 1.0f);
    EXPECT_FLOAT_EQ(fill[1], 102 / 255.0f);
    EXPECT_FLOAT_EQ(outline[1], 102 / 255.0f * 0.8f);
    zt_block_destroy(user, context);
}

TEST_F(PaletteTest, DraggingOutAtZoomTwoKeepsTheGrabbedPoint) {
    // Zoom and scroll are both away from their neutral values, so a conversion that forgot either
    // one would miss the expected point.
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
    // The point is 7 px right of and 5 px below the sample's corner. The offsets 68 and 40 lead
    // from the panel's corner to the list's; no scroll is subtracted, so this holds for a list at
    // its top.
    float px = p.x + 68 + sample.layout_x + 7;
    float py = p.y + 40 + sample.layout_y + 5;
    zt_palette_drag_new_block(editor, row, px, py);
    ASSERT_EQ(editor->drag_mode, 2);
    int copy = editor->drag_block;
    ASSERT_GE(copy, 0);
    // The copy becomes a stack of its own, the last in the tab's store, while the sample stays in
    // the palette's store.
    EXPECT_EQ(store().stacks[store().stack_count - 1], copy);
    EXPECT_TRUE(at(copy).dragged);
    const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
    // Turns the copy's tab position back into screen pixels: subtract the scroll, then multiply by
    // the zoom. A block at x 50 with scroll 30 is (50 - 30) * 2 = 40 px from the panel's left.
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
    // The furthest scroll puts the last row at the column's bottom: 10 categories give 440 - 104 =
    // 336. Two would give 88 - 104 = -16, hence the floor at 0 below.
    float most = static_cast<float>(editor->palette_category_count) * 44 - 104;
    EXPECT_FLOAT_EQ(editor->palette_column_scroll, std::max(most, 0.0f));
    zt_palette_scroll_categories(editor, -1000);
    EXPECT_FLOAT_EQ(editor->palette_column_scroll, 0);
}

// Widths that differ by letter, as a proportional font's do.
float proportional(const char* text, float size) {
    // The width is summed in units of the font size. "Números" gives 0.7 + 0.6 + 0.92 + 0.6 + 0.32
    // + 0.6 + 0.6 = 4.34, so 43.4 px at size 10.
    float width = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != '\0'; c++) {
        // Skips UTF-8 continuation bytes, so an accented letter counts once, through its lead
        // byte, as 0.6.
        if ((*c & 0xC0) == 0x80) continue;
        if (std::strchr("il.,'|!:;ftrj ", *c) != nullptr) width += 0.32f;
        else if (std::strchr("mwMW", *c) != nullptr) width += 0.92f;
        else if (*c >= 'A' && *c <= 'Z') width += 0.7f;
        else width += 0.6f;
    }
    return width * size;
}

// Every category name the program carries, and a few longer ones, shows whole
// in rows from the shortest to the tallest: its lines put back together give
// the name, each fits the column, and the pill and lines stay in the row.
TEST(PaletteLabel, CategoryNamesShowWholeInEveryRowHeight) {
    // The widgets table is shared by the whole program and this test has no fixture, so it keeps a
    // copy to put back at the end.
    zt_widgets_table saved = *zt_widgets();
    zt_widgets()->text_width = proportional;
    const char* names[] = {"Eventos", "Controle", "Erros", "Sensores", "Operadores", "Números", "Texto", "Variáveis",
                           "Listas", "Aparência", "PPM", "BMP", "PNG", "Imagem", "Caneta", "Arquivos", "Sistema",
                           "Socket", "SSL", "HTTP", "Arquivos compactados", "Tensores", "IA", "Gráficos", "3D",
                           "Shader", "Base64", "Curvas", "Vetor", "SVG", "Regex", "Markdown", "OpenType",
                           "Meus Blocos", "Blueprint", "Ambiente", "Sintaxe", "JSON", "XML", "CSV", "TOML",
                           "Redes neurais", "Inteligência"};
    for (float rh : {44.0f, 50.0f, 58.0f}) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string(name) + " in a row of " + std::to_string(rh));
            zt_palette_label label;
            zt_palette_fit_label(name, rh, &label);
            EXPECT_FALSE(label.cut);
            ASSERT_GE(label.line_count, 1);
            ASSERT_LE(label.line_count, 2);
            std::string joined = label.lines[0];
            // A line break replaces one space, so joining with a space must restore the name
            // exactly; a break inside a word would show up as an added space.
            if (label.line_count == 2) joined += std::string(" ") + label.lines[1];
            EXPECT_EQ(joined, name);
            for (int k = 0; k < label.line_count; k++) {
                // Asks for 4% to spare: a line measuring 50 px needs 52 px of room.
                EXPECT_LE(proportional(label.lines[k], label.size) * 1.04f, zt_palette_label_room()) << label.lines[k];
            }
            EXPECT_GE(label.size, ZT_PALETTE_LABEL_MIN_SIZE);
            EXPECT_GE(label.pill_top, 0);
            EXPECT_GE(label.pill, ZT_PALETTE_PILL_MIN);
            EXPECT_LE(label.dot, label.pill / 2);
            // first_line is the middle of the first line, so half a line height reaches its edge.
            // With first_line 30, height 10 and two lines, the bottom is 30 + 10 + 5 = 45.
            const float last_bottom =
                label.first_line + label.line_height * static_cast<float>(label.line_count - 1) + label.line_height / 2;
            EXPECT_LE(last_bottom, rh);
            EXPECT_GE(label.first_line - label.line_height / 2, label.pill_top + label.pill);
        }
    }
    // One word wider than the column at the least size is cut, and says so.
    zt_palette_label label;
    zt_palette_fit_label("Transformacoesgeometricas", 44, &label);
    EXPECT_TRUE(label.cut);
    // The ellipsis is part of the line itself, so the width check that follows covers it as well.
    EXPECT_NE(std::string(label.lines[0]).find("…"), std::string::npos);
    EXPECT_LE(proportional(label.lines[0], label.size) * 1.04f, zt_palette_label_room());
    *zt_widgets() = saved;
}

// The column draws every name whole inside the column; a name it must cut
// shows whole in a tip, drawn and named in the tree, while the pointer rests on it.
TEST_F(PaletteTest, TheColumnDrawsNamesWholeAndTipsACutOne) {
    zt_widgets()->text_width = proportional;
    // Stands in for rounded rectangles with a plain one in the same place, ignoring the radius, so
    // that these shapes also land in the draw list.
    zt_widgets()->round_rect = [](zt_draw_list* list, float x, float y, float w, float h, float, float r, float g,
                                  float b, float a) { zt_draw_rect(list, x, y, w, h, r, g, b, a); };
    std::strcpy(editor->palette_categories[category_named("Semcat")].name, "Arquivos compactados");
    // The index is taken before the renaming, since "Testes" can't be looked up afterwards; the
    // pointer's position below needs it.
    const int long_word = category_named("Testes");
    std::strcpy(editor->palette_categories[long_word].name, "Transformacoesgeometricas");
    editor->a11y_enabled = 1;
    zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 800);
    ListGuard guard;
    zt_palette_draw(editor, guard.list);
    std::string drawn;
    for (int i = 0; i < guard.list->count; i++) {
        const zt_draw_command& c = guard.list->commands[i];
        // The column's labels only: regular text left of the list.
        if (c.kind != ZT_DRAW_TEXT || c.extra != ZT_DRAW_STYLE_REGULAR || c.x >= ZT_PALETTE_COLUMN) continue;
        // Labels are joined with bars so that one search can check both where a name was split and
        // that its lines come one after the other.
        drawn += std::string(c.payload.text) + "|";
        EXPECT_GE(c.x, 0) << c.payload.text;
        EXPECT_LE(c.x + proportional(c.payload.text, c.size), ZT_PALETTE_COLUMN - 1) << c.payload.text;
    }
    EXPECT_NE(drawn.find("|Meus|Blocos|"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("|Arquivos|compactados|"), std::string::npos) << drawn;
    EXPECT_EQ(zt_a11y_find_named(editor->a11y, -1, ZT_ROLE_TOOLTIP, nullptr, 0), -1);

    const float rh = zt_palette_column_row_height(editor);
    const zt_rect& p = editor->panel_rects[ZT_PANEL_PALETTE];
    editor->pointer_x = p.x + 30;
    // The middle of the long name's row, counted from below the panel's header: with rows of 58,
    // index 2 gives 116 + 29 = 145 px. The column is taken as unscrolled.
    editor->pointer_y = p.y + ZT_PANEL_HEADER + rh * static_cast<float>(long_word) + rh / 2;
    // Starts the tree afresh and draws into a new list, so the tip found below comes from the
    // frame with the pointer in place.
    zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 800);
    ListGuard hovered;
    zt_palette_draw(editor, hovered.list);
    const int tip = zt_a11y_find_named(editor->a11y, -1, ZT_ROLE_TOOLTIP, "Transformacoesgeometricas", 0);
    ASSERT_GE(tip, 0);
    EXPECT_GE(zt_a11y_node_at(editor->a11y, tip)->x, p.x + ZT_PALETTE_COLUMN);
    // The tab's node carries the whole name even though its drawn label is cut.
    const int tab = zt_a11y_find_named(editor->a11y, -1, ZT_ROLE_TAB, "Transformacoesgeometricas", 0);
    EXPECT_GE(tab, 0);
}

// A sample block wider than the list is drawn, named and pressed smaller, so
// it shows whole; its grip stays where it was pressed when it is dragged out.
TEST_F(PaletteTest, WideSampleBlocksShowWhole) {
    editor->a11y_enabled = 1;
    editor->panel_rects[ZT_PANEL_PALETTE].w = ZT_PALETTE_COLUMN + 110;
    const zt_rect& p = editor->panel_rects[ZT_PANEL_PALETTE];
    const float list_right = p.x + p.w;
    zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 800);
    ListGuard guard;
    zt_palette_draw(editor, guard.list);
    // The scale at which a sample's text reaches its least size. Samples shrink no further, so one
    // at this limit may still be wider than the list and is left out of the fit check.
    const float least = ZT_PALETTE_SAMPLE_MIN_TEXT / ZT_BLOCK_TEXT_SIZE;
    int scaled = -1;
    for (int r = 0; r < editor->palette_row_count; r++) {
        const zt_palette_row& row = editor->palette_rows[r];
        if (row.kind != ZT_PALETTE_ROW_BLOCK) continue;
        const zt_eblock& sample = editor->palette_store.store.blocks[row.block];
        const float scale = zt_palette_sample_scale(editor, &row);
        SCOPED_TRACE(sample.type_name);
        // Picks the first sample that is really reduced but not held at the limit, so the later
        // checks on its right edge apply to it.
        if (scale < 1 && scaled < 0 && scale > least) scaled = r;
        if (scale > least) {
            EXPECT_LE(p.x + ZT_PALETTE_COLUMN + sample.layout_x + sample.width * scale, list_right);
        }
        // Texts are drawn at a whole pixel size, as the fonts have them.
        EXPECT_FLOAT_EQ(ZT_BLOCK_TEXT_SIZE * scale, std::round(ZT_BLOCK_TEXT_SIZE * scale));
    }
    ASSERT_GE(scaled, 0) << "no sample is wider than a 110-px list";
    const zt_palette_row row = editor->palette_rows[scaled];
    const zt_eblock& sample = editor->palette_store.store.blocks[row.block];
    const float scale = zt_palette_sample_scale(editor, &row);
    // Its node in the tree is the drawn one.
    char described[ZT_A11Y_NAME_SIZE];
    // Blocks are found in the tree by their description, so the same text is built here from the
    // sample to search with.
    zt_a11y_describe_block(&editor->palette_store.store, row.block, described, sizeof described, 0);
    const int node = zt_a11y_find_named(editor->a11y, -1, ZT_ROLE_BLOCK, described, 0);
    ASSERT_GE(node, 0) << described;
    EXPECT_LE(zt_a11y_node_at(editor->a11y, node)->x + zt_a11y_node_at(editor->a11y, node)->w, list_right);
    EXPECT_NEAR(zt_a11y_node_at(editor->a11y, node)->w, sample.width * scale, 0.01);

    // Pressed near its drawn right end, it is dragged out with the same grip at full size.
    const float px = p.x + ZT_PALETTE_COLUMN + sample.layout_x + sample.width * scale - 3;
    const float py = p.y + ZT_PANEL_HEADER + sample.layout_y + 6 * scale;
    zt_palette_drag_new_block(editor, scaled, px, py);
    ASSERT_EQ(editor->drag_mode, 2);
    // The press was 3 drawn pixels from the right end, which is 3 / scale at full size. For a
    // block 200 wide at scale 0.5, it is at 97 of 100 drawn pixels, so the grip is at 194.
    EXPECT_NEAR(editor->grab_x, sample.width - 3 / scale, 0.01);
    EXPECT_NEAR(editor->grab_y, 6, 0.01);
}

// Glyphs rounded to whole pixels: a size a little under 13 draws as wide as
// 13 does, so a label scaled with its block would run under the input after it.
float whole_pixel_glyphs(const char* text, float size) {
    // At size 13 a glyph takes floor(5.85) + 1 = 6 px, and at 12 floor(5.4) + 1 = 6 as well; only
    // at 11 does it drop to 5. Four letters thus stay 24 px wide at 12, though their share is
    // about 22.
    return static_cast<float>(std::strlen(text)) * (std::floor(size * 0.45f) + 1.0f);
}

// Every text of a smaller sample keeps within its share of the full size's
// width, whatever the font does at the smaller size (down to the least size).
TEST_F(PaletteTest, AScaledSamplesTextsKeepWithinTheirShare) {
    zt_widgets()->text_width = whole_pixel_glyphs;
    // The samples were measured with the previous width function, so they are laid out again
    // before scales and drawing rely on their widths.
    zt_eblock_relayout_all(&editor->palette_store.store);
    editor->panel_rects[ZT_PANEL_PALETTE].w = ZT_PALETTE_COLUMN + 110;
    const zt_rect& p = editor->panel_rects[ZT_PANEL_PALETTE];
    ListGuard guard;
    zt_palette_draw(editor, guard.list);
    const float origin_y = p.y + ZT_PANEL_HEADER - editor->palette_scroll;
    int checked = 0;
    for (int r = 0; r < editor->palette_row_count; r++) {
        const zt_palette_row& row = editor->palette_rows[r];
        const float scale = zt_palette_sample_scale(editor, &row);
        if (row.kind != ZT_PALETTE_ROW_BLOCK || scale >= 1) continue;
        const float top = origin_y + row.y;
        for (int i = 0; i < guard.list->count; i++) {
            const zt_draw_command& c = guard.list->commands[i];
            // Assigns a text to this row by position: right of the column and within the row's
            // height. The 10 px gap between rows keeps a neighbour's text out.
            if (c.kind != ZT_DRAW_TEXT || c.x < p.x + ZT_PALETTE_COLUMN || c.y < top || c.y > top + row.height) continue;
            SCOPED_TRACE(c.payload.text);
            EXPECT_GE(c.size, ZT_PALETTE_SAMPLE_MIN_TEXT);
            // The least size is kept even where nothing smaller would fit.
            if (c.size < ZT_PALETTE_SAMPLE_MIN_TEXT + 0.5f) continue;
            EXPECT_LE(whole_pixel_glyphs(c.payload.text, c.size),
                      whole_pixel_glyphs(c.payload.text, ZT_BLOCK_TEXT_SIZE) * scale + 0.01f);
            checked++;
        }
    }
    // Without this the test would pass with nothing compared, for instance if no sample needed a
    // smaller scale.
    EXPECT_GT(checked, 0) << "no sample was drawn smaller";
}

// The column follows the selected category: when the list scrolls to another
// category, the column scrolls the least that shows that category's whole
// row; a column the user scrolled stays while the selection stays.
TEST_F(PaletteTest, TheCategoryColumnScrollsToTheSelectedCategory) {
    const int count = 20;
    // Replaces the real categories with evenly spaced ones, so the row positions in the table can
    // be worked out by hand.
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
    // The cases run in order on one editor, each starting from the selection and scroll the last
    // one left. Row 15 ends at 16 * 44 = 704, so the column goes to 600; row 3 starts at 132. Row
    // 4 spans 176 to 220, inside the visible 132 to 236, so nothing moves.
    const Row rows[] = {
        {"the first category needs no scroll", 0, 0, 0},
        {"far below: its row ends at the column's bottom", 15, -1, 16 * 44 - 104},
        {"the user's own scroll stays while the selection stays", 15, 0, 0},
        {"above: its row starts at the column's top", 3, 500, 3 * 44},
        {"already in view: nothing moves", 4, -1, 3 * 44},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The selection isn't set directly: it follows from the list's scroll when the palette is
        // drawn, and the column is adjusted in that same draw.
        editor->palette_scroll = editor->palette_categories[row.selected].y;
        if (row.column_before >= 0) editor->palette_column_scroll = row.column_before;
        ListGuard guard;
        zt_palette_draw(editor, guard.list);
        EXPECT_FLOAT_EQ(editor->palette_column_scroll, row.column_after);
    }
}

TEST_F(PaletteTest, DrawingShowsHeadersSampleBlocksAndTheColumn) {
    editor->palette_scroll = editor->palette_categories[category_named("Testes")].y - 8;
    ListGuard guard;
    zt_palette_draw(editor, guard.list);
    bool header = false;
    bool title = false;
    bool sample = false;
    for (int i = 0; i < guard.list->count; i++) {
        const zt_draw_command& c = guard.list->commands[i];
        if (c.kind != ZT_DRAW_TEXT) continue;
        // The x tells the header in the list from the column's label, which can carry the same
        // name further left.
        header |= std::strcmp(c.payload.text, "Testes") == 0 && c.x == 80;
        title |= std::strcmp(c.payload.text, "Blocos") == 0;
        sample |= std::strcmp(c.payload.text, "diga") == 0;
    }
    EXPECT_TRUE(header);
    EXPECT_TRUE(title);
    EXPECT_TRUE(sample);
    editor->panel_visible[ZT_PANEL_PALETTE] = 0;
    // A second, empty list is needed here, because the first still holds the visible palette's
    // commands.
    ListGuard hidden;
    zt_palette_draw(editor, hidden.list);
    EXPECT_EQ(hidden.list->count, 0);
}

}  // namespace
