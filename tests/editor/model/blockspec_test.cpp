// The built-in block spec table: its order, telling rows and the lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "blocks_fixture.h"
#include "zt_3d.h"
#include "zt_ai.h"
#include "zt_appearance.h"
#include "zt_archive.h"
#include "zt_base64.h"
#include "zt_blockspec.h"
#include "zt_bmp.h"
#include "zt_builtin.h"
#include "zt_control.h"
#include "zt_curves.h"
#include "zt_doc.h"
#include "zt_eblock.h"
#include "zt_editor_library.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_fs.h"
#include "zt_gfx.h"
#include "zt_http.h"
#include "zt_image_library.h"
#include "zt_input.h"
#include "zt_inputstate.h"
#include "zt_library.h"
#include "zt_markdown.h"
#include "zt_number.h"
#include "zt_opentype.h"
#include "zt_operators.h"
#include "zt_os.h"
#include "zt_pen.h"
#include "zt_plot.h"
#include "zt_png.h"
#include "zt_ppm.h"
#include "zt_program_libraries.h"
#include "zt_regex.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_shader.h"
#include "zt_socket.h"
#include "zt_ssl.h"
#include "zt_stage.h"
#include "zt_string.h"
#include "zt_svg.h"
#include "zt_tensor.h"
#include "zt_type.h"
#include "zt_variables.h"
#include "zt_vector.h"
#include "zt_vg.h"

namespace {

using blockstest::BlocksTest;

// Checks the built-in table that gives block types their label and default texts, and the lookup
// that the palette makes in it. Most tests find a row by type id with this scan; its position
// serves to compare order, and -1 means the id is absent. Tests on the table alone need no
// runtime. The lookup tests take their types from a fixture, and ProgramLibraries registers the
// program's libraries so that rows and registered types can be checked against each other in both
// directions.
int row_of(const char* type_id) {
    const zt_block_spec_row* table = zt_blockspec_table();
    for (int i = 0; i < zt_blockspec_row_count(); i++) {
        if (std::strcmp(table[i].type_id, type_id) == 0) return i;
    }
    return -1;
}

// Null for an unknown id, so callers assert before they read the row.
const zt_block_spec_row* spec_row(const char* type_id) {
    int row = row_of(type_id);
    return row >= 0 ? &zt_blockspec_table()[row] : nullptr;
}

// The library part of a type id: "List" for "List.Join".
std::string category_of(const char* type_id) {
    // For "List.Join" the dot is at offset 4, so the first four bytes are kept. An id without a
    // dot is its own category.
    const char* dot = std::strchr(type_id, '.');
    return dot != nullptr ? std::string(type_id, static_cast<size_t>(dot - type_id)) : std::string(type_id);
}

TEST(BlockSpecTable, ABlockLookedUpByItsTypeShowsItsLabelAndDefaults) {
    struct Row {
        const char* type_id;
        const char* spec;
        const char* defaults;
    };
    // The defaults are split at "|" and belong to the inputs in their own order, whatever order
    // the label shows them in: "-100|0|100|0" fills %1 to %4 one after the other. Null means that
    // the row has no defaults, which differs from an empty text.
    const Row rows[] = {
        {"Events.WhenRun", "quando a bandeira for clicado", nullptr},
        {"Control.Repeat", "repita %1 vezes", "10"},
        {"Control.IfElse", "se %1 então", nullptr},
        {"Input.KeyPressed", "tecla %1 pressionada?", "espaço"},
        {"Errors.TryCatch", "tente", nullptr},
        {"Errors.Try", "tente", nullptr},
        {"Errors.UnwrapOr", "valor de %1 ou %2", "|0"},
        {"Operators.Lt", "%1 < %2", "|50"},
        {"Literal.Text", "texto %1", nullptr},
        {"Variables.Change", "adicione %2 a %1", "x|1"},  // input 1 shown before input 0
        {"IO.Print", "escreva %1 %2", "Olá!|"},            // the second input starts empty
        {"Port.Out", "devolva %1 = %2", "resultado|"},
        {"Stage.Line", "desenhe linha de x %1 y %2 até x %3 y %4", "-100|0|100|0"},
        {"FS.ListDir", "itens da pasta %1", ".|"},
        {"String.Trim", "sem espaços nas pontas %1", "  olá  "},  // blanks kept
        {"List.Join", "junte os itens de %1 com %2", "a, b, c| - "},
        {"Image.FromList", "imagem de largura %1 com os pixels %2", "2|[[255,0,0],[0,0,255]]"},
        {"SVG.Load", "carregue o SVG %1", "desenho.svg"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type_id);
        const zt_block_spec_row* found = spec_row(row.type_id);
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->spec, row.spec);
        if (row.defaults == nullptr) EXPECT_EQ(found->defaults, nullptr);
        else EXPECT_STREQ(found->defaults, row.defaults);
    }
}

TEST(BlockSpecTable, RowsComeInTheOrderOfTheCategoryLists) {
    // Each library's rows stand together, the libraries in this order.
    const std::vector<std::string> order = {"Events", "Control", "Input",  "Errors", "Operators", "Math",   "Text",
                                            "Literal", "Variables", "IO",  "Port",   "Stage",     "FS",     "OS",
                                            "Number", "String",  "List",   "Curves", "Base64",    "PPM",    "BMP",
                                            "PNG",    "Image",   "VG",     "SVG"};
    // Holds one entry for each run of rows of the same category. Rows in the order List, List,
    // Curves, List would give List, Curves, List, so a library split over two places fails the
    // comparison just as a wrong order does.
    std::vector<std::string> seen;
    const zt_block_spec_row* table = zt_blockspec_table();
    for (int i = 0; i < zt_blockspec_row_count(); i++) {
        std::string category = category_of(table[i].type_id);
        if (seen.empty() || seen.back() != category) seen.push_back(category);
    }
    EXPECT_EQ(seen, order);
    // Within a library the rows keep the library's own order.
    EXPECT_LT(row_of("Control.Repeat"), row_of("Control.IfElse"));
    // Positions are compared and not fixed numbers, so new rows can be added without changing
    // these lines.
    EXPECT_LT(row_of("List.From"), row_of("List.Join"));
    EXPECT_LT(row_of("SVG.Parse"), row_of("SVG.Load"));
}

TEST(BlockSpecTable, EveryRowIsUniqueAndComplete) {
    const zt_block_spec_row* table = zt_blockspec_table();
    std::set<std::string> ids;
    for (int i = 0; i < zt_blockspec_row_count(); i++) {
        SCOPED_TRACE(i);
        // Both are fatal because the id is turned into a std::string next, which must not be built
        // from null. The trace shows the row number for the same reason: the id itself may be the
        // missing part.
        ASSERT_NE(table[i].type_id, nullptr);
        ASSERT_NE(table[i].spec, nullptr);
        // insert() reports false when the id is already in the set, which is how a duplicate row
        // shows.
        EXPECT_TRUE(ids.insert(table[i].type_id).second);
    }
    EXPECT_EQ(row_of("Stage.ImageByNumber"), -1);  // no library defines it
}

// Errors.TryCatch and Errors.Try both read "tente", for instance, so swapping their rows would
// change the type that the bare label stands for.
TEST(BlockSpecTable, SharedLabelsNameTheEarlierRow) {
    // A label alone resolves to the first row that carries it.
    EXPECT_LT(row_of("Errors.TryCatch"), row_of("Errors.Try"));
    EXPECT_LT(row_of("PPM.New"), row_of("Image.New"));
    EXPECT_LT(row_of("PPM.Load"), row_of("Image.Load"));
    EXPECT_LT(row_of("PPM.Save"), row_of("Image.Save"));
}

// Takes its context from BlocksTest, whose types cover the cases of the lookup: one that the table
// also describes, one with only its own spec, and one with neither.
class BlockSpecLookup : public BlocksTest {};

TEST_F(BlockSpecLookup, TableThenTheTypesOwnSpecThenNone) {
    // A null type is a valid question and gets no row, so the result of a failed type search can
    // be passed straight on.
    EXPECT_EQ(zt_palette_spec_of(nullptr), nullptr);
    const zt_block_spec_row* row = zt_palette_spec_of(zt_type_find(context, "Control.Repeat"));
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->spec, "repita %1 vezes");  // not the type's own "o próprio %1"
    // T.Say is not a row of the built-in table, so the answer is made from the type's own id,
    // label and defaults.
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
    // The only separator is "|": the commas and blanks of "a, b, c| - " stay in the texts, giving
    // "a, b, c" and " - ". A text that ends in "|" leaves the last input empty.
    const Row rows[] = {
        {"x|1", 2, "x", "1"},        // "adicione %2 a %1": input 0 is "x"
        {"Olá!|", 2, "Olá!", ""},
        {"a, b, c| - ", 2, "a, b, c", " - "},
        {"  olá  ", 1, "  olá  ", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.defaults);
        // Zeroed, so that an input which gets no default reads as an empty text. The last row
        // relies on it: it has one input, yet the second text is checked too.
        zt_eblock block{};
        zt_eblock_apply_defaults(&block, row.inputs, row.defaults);
        EXPECT_STREQ(block.input_texts[0], row.text0);
        EXPECT_STREQ(block.input_texts[1], row.text1);
    }
}

// --- one source for each label ------------------------------------------------

// Where the label and defaults of a library's table-row types are written:
// in the built-in table, or in the library's own type rows (the table row
// then repeats the library's texts, never texts of its own).
enum class LabelHome { table, library };

// Ties a library id to the place where its labels are written.
struct LibraryLabels {
    const char* library_id;
    LabelHome home;
};

// The libraries whose table rows the table itself writes; every other
// library writes the labels of its own types.
constexpr LibraryLabels TABLE_WRITTEN[] = {
    {"zentro-editor", LabelHome::table},
};

// A library not listed above counts as writing its own labels, so a new one needs no entry:
// "zentro-editor" gives table, "zentro-string" gives library.
LabelHome home_of(const char* library_id) {
    for (const LibraryLabels& row : TABLE_WRITTEN) {
        if (std::strcmp(row.library_id, library_id) == 0) return row.home;
    }
    return LabelHome::library;
}

// Null is an ordinary answer here: a registered type need not have a row in the table.
const zt_block_spec_row* table_row_of(const char* type_id) {
    int row = row_of(type_id);
    return row < 0 ? nullptr : &zt_blockspec_table()[row];
}

// Null equals only null, not an empty text, because having no defaults is different from having an
// empty one. The check also keeps null away from strcmp, which does not accept it.
bool same_text(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

// A runtime with the libraries the program registers at start, in its order.
class ProgramLibraries : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(zt_runtime_create(&context, nullptr));
        for (const zt_program_library& library : ZT_PROGRAM_LIBRARIES) {
            const zt_library_descriptor* descriptor = library.descriptor();
            // Fatal, so that the test body does not run with some libraries missing; the message
            // names the one that was refused.
            ASSERT_NE(zt_library_register(context, descriptor), nullptr) << descriptor->id;
        }
    }

    // Scope, stage, input state and document are reset one by one because they live outside the
    // context. Destroying it alone would leave their contents to the next test.
    void TearDown() override {
        zt_runtime_destroy(&context);
        zt_scope_set_current(nullptr);
        zt_scope_clear_global();
        zt_stage_reset();
        zt_inputstate_reset();
        zt_doc_clear();
    }

    zt_runtime_context* context = nullptr;
};

// Walks all types of all registered libraries and sorts them into three cases: no table row, a row
// written by the table, and a row that repeats the library's texts. What the palette shows is
// checked in each case, and the two counters then prove that the walk met the whole table.
TEST_F(ProgramLibraries, EachLabelHasOneHomeAndThePaletteShowsIt) {
    std::set<std::string> registered;
    int from_table = 0;
    int from_library = 0;
    for (int l = 0; l < zt_runtime_library_count(context); l++) {
        zt_library* library = zt_runtime_library_at(context, l);
        ASSERT_NE(library, nullptr);
        const char* library_id = zt_library_name(library);
        ASSERT_NE(library_id, nullptr);
        const LabelHome home = home_of(library_id);
        for (int i = 0; i < zt_library_type_count(library); i++) {
            const zt_block_type* type = zt_library_types(library)[i];
            SCOPED_TRACE(std::string(library_id) + " " + type->name);
            registered.insert(type->name);
            const zt_block_spec_row* row = table_row_of(type->name);
            // Asked for separately from the table row, so that the palette's choice can be
            // compared with what the table holds.
            const zt_block_spec_row* shown = zt_palette_spec_of(type);
            if (row == nullptr) {
                // Not in the table: the type's own label, or none.
                if (type->spec == nullptr) {
                    EXPECT_EQ(shown, nullptr);
                } else {
                    ASSERT_NE(shown, nullptr);
                    EXPECT_STREQ(shown->spec, type->spec);
                    EXPECT_TRUE(same_text(shown->defaults, type->defaults));
                }
                // Types without a row stay out of both counters, which must add up to the table's
                // size.
                continue;
            }
            // The same address, not just equal texts: when the table has a row, the palette
            // returns that row itself.
            EXPECT_EQ(shown, row);
            if (home == LabelHome::table) {
                // The table writes it: the type carries no label of its own.
                EXPECT_EQ(type->spec, nullptr) << "the library also writes \"" << type->spec << "\"";
                EXPECT_EQ(type->defaults, nullptr);
                from_table++;
            } else {
                // The library writes it: the table row shows the library's texts.
                ASSERT_NE(type->spec, nullptr);
                EXPECT_STREQ(row->spec, type->spec);
                EXPECT_TRUE(same_text(row->defaults, type->defaults));
                from_library++;
            }
        }
    }
    // Every row names a type that some library defines.
    for (int i = 0; i < zt_blockspec_row_count(); i++) {
        // A set holds a name once at most, so the count is 0 or 1, and 0 means a row for a type
        // that no library registers.
        EXPECT_EQ(registered.count(zt_blockspec_table()[i].type_id), 1u) << zt_blockspec_table()[i].type_id;
    }
    // Since row ids are unique, each row is counted once. A type name defined by two libraries
    // would be counted twice and push the sum past the number of rows.
    EXPECT_EQ(from_table + from_library, zt_blockspec_row_count());
    EXPECT_EQ(from_table, 3);  // the editor's ports
}

// Reads the type rows straight from the libraries' own functions, so nothing has to be registered
// and no runtime is needed.
TEST(BlockSpecTable, LibraryWrittenRowsShowTheLibrarysOwnTexts) {
    // The libraries that write the labels of their own table rows: the row
    // holds the very texts of the library's type row, not a copy of them.
    struct Library {
        const char* id;
        // Called for each library in the loop below; the span only views the library's rows.
        std::span<const zt_builtin_type> (*rows)(void);
    };
    const Library libraries[] = {
        {"zentro-events", zt_events_type_rows},       {"zentro-control", zt_control_type_rows},
        {"zentro-input", zt_input_type_rows},         {"zentro-errors", zt_errors_type_rows},
        {"zentro-operators", zt_operators_type_rows}, {"zentro-number", zt_number_type_rows},
        {"zentro-string", zt_string_type_rows},       {"zentro-variables", zt_variables_type_rows},
        {"zentro-vector", zt_vector_type_rows},       {"zentro-appearance", zt_appearance_type_rows},
        {"zentro-pen", zt_pen_type_rows},             {"zentro-fs", zt_fs_type_rows},
        {"zentro-os", zt_os_type_rows},               {"zentro-ppm", zt_ppm_type_rows},
        {"zentro-bmp", zt_bmp_type_rows},             {"zentro-png", zt_png_type_rows},
        {"zentro-image", zt_image_type_rows},         {"zentro-curves", zt_curves_type_rows},
        {"zentro-base64", zt_base64_type_rows},       {"zentro-vg", zt_vg_type_rows},
        {"zentro-svg", zt_svg_type_rows},
    };
    const zt_block_spec_row* table = zt_blockspec_table();
    int shown = 0;
    for (const Library& library : libraries) {
        for (const zt_builtin_type& type : library.rows()) {
            SCOPED_TRACE(std::string(library.id) + " " + type.name);
            int row = row_of(type.name);
            // Not every type of a library is in the built-in table; those that are not have
            // nothing to compare.
            if (row < 0) continue;
            // Without this, a missing label on both sides would pass as two equal null pointers.
            ASSERT_NE(type.spec, nullptr);
            // Compares addresses, so a second copy of the text kept elsewhere is not accepted just
            // because it reads the same. That way a label changed in the library changes in the
            // table too.
            EXPECT_EQ(static_cast<const void*>(table[row].spec), static_cast<const void*>(type.spec));
            // Two null pointers are fine here, as a type may have no defaults.
            EXPECT_EQ(static_cast<const void*>(table[row].defaults), static_cast<const void*>(type.defaults));
            shown++;
        }
    }
    // Guards the list above: if a library with table rows were left out of it, fewer rows would be
    // counted and the sum would fall short.
    EXPECT_EQ(shown, zt_blockspec_row_count() - 3);  // all but the editor's ports
}

}  // namespace
