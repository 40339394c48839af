// Types that the palette and list_block_types never offer (the editor's and
// the host's own, hidden literals, names whose part starts with '_') stay out
// of every way in: scratchblocks import names the line as of an unknown
// block, add_block refuses them, an opened project leaves them out and says
// so, and a run stops at one with the reason (compiler on and off), never
// making a runtime block of it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "agent/mcp_call.h"
#include "vm_fixture.h"
#include "zt_commands.h"
#include "zt_palette.h"
#include "zt_project.h"
#include "zt_sb_catalog.h"
#include "zt_scratchblocks.h"

namespace vmtest {
namespace {

using nlohmann::json;

// Types hidden by their names: a statement and a reporter.
bool hidden_names_init(zt_runtime_context* context, zt_library* library) {
    const zt_port_spec text[] = {{"texto", ZT_TAG_TEXT}};
    const zt_port_spec out[] = {{"valor", 0}};
    return zt_library_add_type(library, zt_type_create(context, "Teste._Oculto", text, 1, nullptr, 0, eval_log)) &&
           zt_library_add_type(library, zt_type_create(context, "_Teste.Valor", text, 1, out, 1, eval_value));
}

const zt_library_descriptor HIDDEN_NAMES = {"zentro-hiddentest", "1.0.0", hidden_names_init, nullptr};

struct hidden_row {
    const char* type;
    bool reporter;
    const char* text;  // the scratchblocks text that names it
    int line;          // the line the import names
};

const hidden_row ROWS[] = {
    {"Editor.Scene", false, "when flag clicked\nsay [antes]\nEditor.Scene [1] :: extension\nsay [depois]\n", 3},
    {"Editor.Area", false, "Editor.Area [1] :: extension\n", 1},
    {"Graphics.Window", true, "when flag clicked\nGraphics.Window [t] [1] [1] :: extension\n", 2},
    {"Graphics.Input", true, "say (Graphics.Input :: extension)\n", 1},
    {"Literal.Integer", true, "when flag clicked\nsay ([5] :: Literal.Integer)\n", 2},
    {"Teste._Oculto", false, "when flag clicked\nTeste._Oculto [x] :: extension\n", 2},
    {"_Teste.Valor", true, "when flag clicked\n\nsay (_Teste.Valor [x] :: extension)\n", 3},
};

std::string refusal(const char* type) { return std::string("bloco desconhecido (tipo interno, fora da paleta): ") + type; }

class HiddenTypes : public VmTest {
protected:
    void register_libraries() override {
        register_script_libraries({&HIDDEN_NAMES});
    }

    // How many blocks of the type (NULL: of any type) the current tab holds.
    int held(const char* type) {
        int count = 0;
        for (int i = 0; i < store().slot_count; i++) {
            const zt_eblock& block = store().blocks[i];
            count += block.in_use && (type == nullptr || std::string(block.type_name) == type) ? 1 : 0;
        }
        return count;
    }

    // A flag script that prints "antes", meets the type (as a statement, or
    // as the value a print prints) and prints "depois".
    void script_with(const hidden_row& row) {
        int met = make(row.type, {"1"});
        if (row.reporter) met = print("valor", met);
        when_flag({print("antes", -1), met, print("depois", -1)});
    }
    int print(const char* text, int reporter) {
        int block = make("IO.Print", {text, ""});
        if (reporter >= 0) plug(block, 1, reporter);
        return block;
    }
    int when_flag(std::initializer_list<int> body) { return hat_script("Events.WhenRun", {}, body, 40.0f); }
};

TEST_F(HiddenTypes, ThePaletteAndTheTypeListOfferNone) {
    for (const hidden_row& row : ROWS) {
        SCOPED_TRACE(row.type);
        const zt_block_type* type = zt_type_find(context, row.type);
        ASSERT_NE(type, nullptr);
        EXPECT_TRUE(zt_palette_hides_type(editor, type));
        EXPECT_TRUE(zt_eblock_type_refused(type));
    }
    // The definition hat is hidden from the palette but has a way in of its own.
    const zt_block_type* define = zt_type_find(context, "Port.Define");
    EXPECT_TRUE(zt_palette_hides_type(editor, define));
    EXPECT_FALSE(zt_eblock_type_refused(define));
    EXPECT_FALSE(zt_eblock_type_refused(zt_type_find(context, "Literal.Text")));
    EXPECT_FALSE(zt_eblock_type_refused(zt_type_find(context, "IO.Print")));
}

TEST_F(HiddenTypes, ImportNamesTheLineAndMakesNothingOfTheType) {
    zt_scratchblocks_catalog catalog;
    zt_scratchblocks_row* rows = nullptr;
    zt_scratchblocks_make_catalog(&catalog, editor, &rows);
    for (const hidden_row& row : ROWS) {
        SCOPED_TRACE(row.type);
        zt_project_tab tab{};
        std::vector<std::string> problems;
        zt_scratchblocks_import_all(row.text, &tab, &catalog, &problems);
        EXPECT_EQ(problems, std::vector<std::string>{"linha " + std::to_string(row.line) + ": " + refusal(row.type)});
        for (int b = 0; b < tab.block_count; b++) {
            EXPECT_FALSE(tab.blocks[b].used && std::string(tab.blocks[b].type) == row.type) << b;
        }
        zt_project_tab_clear(&tab);
    }
    std::free(rows);
    // The agent's import refuses the text with the same words, and makes nothing of it.
    int status = 0;
    json r = mcptest::call_tool(editor->mcp, 1, "add_scratchblocks", {{"code", ROWS[0].text}}, &status)["result"];
    EXPECT_TRUE(r["isError"].get<bool>());
    EXPECT_EQ(r["content"][0]["text"], "Nada foi criado: linha 3: " + refusal("Editor.Scene") +
                                           ". Corrija o codigo e envie de novo.");
    EXPECT_EQ(held(nullptr), 0);
}

TEST_F(HiddenTypes, AddBlockRefusesEachAsThePaletteDoesNotOfferIt) {
    for (const hidden_row& row : ROWS) {
        SCOPED_TRACE(row.type);
        int status = 0;
        json r = mcptest::call_tool(editor->mcp, 1, "add_block", {{"type", row.type}}, &status)["result"];
        EXPECT_TRUE(r["isError"].get<bool>());
        EXPECT_EQ(r["content"][0]["text"],
                  std::string("O tipo \"") + row.type + "\" nao e oferecido na paleta (veja list_block_types)");
        EXPECT_EQ(held(row.type), 0);
    }
}

TEST_F(HiddenTypes, ARunStopsAtOneWithTheReasonCompilerOnAndOff) {
    for (bool compiler : {true, false}) {
        for (const hidden_row& row : ROWS) {
            SCOPED_TRACE(std::string(row.type) + (compiler ? ", compiler on" : ", compiler off"));
            use_compiler(compiler);
            zt_vm_stop(editor);
            zt_eblock_store_clear(&store());
            script_with(row);
            zt_vm_green_flag(editor);
            run_out();
            EXPECT_EQ(std::string(editor->console),
                      std::string("antes\n[ERRO] bloco desconhecido: ") + row.type + " (tipo interno, fora da paleta)\n");
            zt_vm_stop(editor);
        }
    }
    use_compiler(true);
}

TEST_F(HiddenTypes, AnOpenedProjectLeavesThemOutAndSaysSo) {
    const std::string path = ::testing::TempDir() + "zentro_hidden_" + std::to_string(getpid()) + ".zentro";
    for (const hidden_row& row : ROWS) {
        SCOPED_TRACE(row.type);
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        script_with(row);
        ASSERT_TRUE(zt_project_save_path(editor, path.c_str())) << editor->status;
        ASSERT_TRUE(zt_project_open_path(editor, path.c_str())) << editor->status;
        EXPECT_NE(std::string(editor->status).find(std::string("blocos desconhecidos (tipo interno, fora da paleta), "
                                                               "não abertos: ") + row.type),
                  std::string::npos)
            << editor->status;
        EXPECT_EQ(held(row.type), 0);
        EXPECT_EQ(held("IO.Print"), row.reporter ? 3 : 2);
        // What is left runs up to where the block was.
        zt_vm_green_flag(editor);
        run_out();
        EXPECT_EQ(std::string(editor->console).substr(0, 6), "antes\n") << editor->console;
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace vmtest
