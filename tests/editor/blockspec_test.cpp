// The built-in block spec table: its order, telling rows and the lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "blocks_fixture.h"
#include "zt_blockspec.h"
#include "zt_eblock.h"

namespace {

using blockstest::BlocksTest;

// Scans the table in order and returns the first exact match, or -1. Each type_id up to the match
// is compared, so none of those may be null.
int row_of(const char* type_id) {
    const zt_block_spec_row* table = zt_blockspec_table();
    for (int i = 0; i < ZT_BLOCK_SPEC_ROWS; i++) {
        if (std::strcmp(table[i].type_id, type_id) == 0) return i;
    }
    return -1;
}

// The sampled rows are pinned to absolute positions: a row inserted ahead of Control.IfElse moves
// it from 5 to 6 and shifts the later samples too, so the numbers here have to change along with
// the table.
TEST(BlockSpecTable, RowsFollowTheCategoryListsWithTheirTexts) {
    struct Row {
        int number;
        const char* type_id;
        const char* spec;
        const char* defaults;
    };
    // The order of the category lists: events, control, input, errors, ...
    const Row rows[] = {
        {0, "Events.WhenRun", "quando a bandeira for clicado", nullptr},
        {1, "Control.Repeat", "repita %1 vezes", "10"},
        {5, "Control.IfElse", "se %1 então", nullptr},
        {12, "Input.KeyPressed", "tecla %1 pressionada?", "espaço"},
        {24, "Errors.TryCatch", "tente", nullptr},
        {25, "Errors.Try", "tente", nullptr},
        {33, "Errors.UnwrapOr", "valor de %1 ou %2", "|0"},
        {36, "Operators.Lt", "%1 < %2", "|50"},
        {53, "Literal.Text", "texto %1", nullptr},
        {55, "Variables.Change", "adicione %2 a %1", "x|1"},
        {60, "IO.Print", "escreva %1 %2", "Olá!|"},
        {64, "Port.Out", "devolva %1 = %2", "resultado|"},
        {69, "Stage.Line", "desenhe linha de x %1 y %2 até x %3 y %4", "-100|0|100|0"},
        {76, "FS.ListDir", "itens da pasta %1", ".|"},
        {127, "String.Trim", "sem espaços nas pontas %1", "  olá  "},
        {154, "List.Join", "junte os itens de %1 com %2", "a, b, c| - "},
        {196, "Image.FromList", "imagem de largura %1 com os pixels %2", "2|[[255,0,0],[0,0,255]]"},
        {207, "SVG.Load", "carregue o SVG %1", "desenho.svg"},
    };
    const zt_block_spec_row* table = zt_blockspec_table();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type_id);
        // Fatal, because the table is read at row.number next; once row_of has returned that
        // number, it is known to lie inside the table.
        ASSERT_EQ(row_of(row.type_id), row.number);
        EXPECT_STREQ(table[row.number].spec, row.spec);
        // Null means that the row has no defaults at all; an empty string in the table would fail
        // here.
        if (row.defaults == nullptr) EXPECT_EQ(table[row.number].defaults, nullptr);
        else EXPECT_STREQ(table[row.number].defaults, row.defaults);
    }
}

TEST(BlockSpecTable, EveryRowIsUniqueAndComplete) {
    const zt_block_spec_row* table = zt_blockspec_table();
    std::set<std::string> ids;
    for (int i = 0; i < ZT_BLOCK_SPEC_ROWS; i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(table[i].type_id, nullptr);
        ASSERT_NE(table[i].spec, nullptr);
        // The set holds strings, so ids are compared by content, and insert reports false for a
        // second row with the same id.
        EXPECT_TRUE(ids.insert(table[i].type_id).second);
    }
    EXPECT_EQ(row_of("Stage.ImageByNumber"), -1);  // no library defines it
}

// Only the order is checked here. The shared label itself shows in the first test, where rows 24
// and 25 both read "tente"; swapping those two would give the label to Errors.Try.
TEST(BlockSpecTable, SharedLabelsNameTheEarlierRow) {
    // A label alone resolves to the first row that carries it.
    EXPECT_LT(row_of("Errors.TryCatch"), row_of("Errors.Try"));
    EXPECT_LT(row_of("PPM.New"), row_of("Image.New"));
    EXPECT_LT(row_of("PPM.Load"), row_of("Image.Load"));
    EXPECT_LT(row_of("PPM.Save"), row_of("Image.Save"));
}

class BlockSpecLookup : public BlocksTest {};

TEST_F(BlockSpecLookup, TableThenTheTypesOwnSpecThenNone) {
    EXPECT_EQ(zt_palette_spec_of(nullptr), nullptr);
    const zt_block_spec_row* row = zt_palette_spec_of(zt_type_find(context, "Control.Repeat"));
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->spec, "repita %1 vezes");  // not the type's own "o próprio %1"
    // The spec and the default come from the type itself, as set in test_library_init, and the row
    // carries the type's id.
    row = zt_palette_spec_of(zt_type_find(context, "T.Say"));
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->type_id, "T.Say");
    EXPECT_STREQ(row->spec, "diga %1");
    EXPECT_STREQ(row->defaults, "Olá");
    EXPECT_EQ(zt_palette_spec_of(zt_type_find(context, "T.NoSpec")), nullptr);
}

TEST_F(BlockSpecLookup, DefaultsFillInputsInOrderKeepingBlanks) {
    struct Row {
        const char* defaults;
        int inputs;
        const char* text0;
        const char* text1;
    };
    // The defaults are cut at "|" alone and not trimmed: "a, b, c| - " gives "a, b, c" with its
    // commas and " - " with both spaces.
    const Row rows[] = {
        {"x|1", 2, "x", "1"},        // "adicione %2 a %1": input 0 is "x"
        {"Olá!|", 2, "Olá!", ""},
        {"a, b, c| - ", 2, "a, b, c", " - "},
        {"  olá  ", 1, "  olá  ", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.defaults);
        // A zeroed block for each row, so the second text of a row with one input reads as empty
        // and not as what an earlier row left.
        zt_eblock block{};
        zt_eblock_apply_defaults(&block, row.inputs, row.defaults);
        EXPECT_STREQ(block.input_texts[0], row.text0);
        EXPECT_STREQ(block.input_texts[1], row.text1);
    }
}

}  // namespace
