// The editor's scratchblocks commands: exporting a tab to a file, opening a
// scratchblocks file into a new tab, and importing text at a point of a store.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "scratchblocks_fixture.h"
#include "zt_commands.h"
#include "zt_sb_catalog.h"
#include "zt_tabs.h"

namespace {

constexpr const char* kTwoStacks = "when flag clicked\nrepeat (3)\n  say [oi]\nend\n\nsay [fim]\n";

class ScratchblocksCommands : public sbtest::Editor {
protected:
    void SetUp() override {
        sbtest::Editor::SetUp();
        char pattern[] = "/tmp/zt-sbcommands-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        zt_runtime_set_base_dir("");
        sbtest::Editor::TearDown();
    }
    std::string path(const char* name) const { return dir + "/" + name; }
    std::string status() const { return editor->status; }
    static std::string read_file(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string dir;
};

TEST_F(ScratchblocksCommands, ATabExportedAsTextOpensIntoANewTabWhateverTheNamesCase) {
    char error[200] = "";
    int roots[4];
    ASSERT_EQ(zt_scratchblocks_import_at(editor, &store(), kTwoStacks, 40.0f, 40.0f, roots, 4, error, sizeof error), 2)
        << error;
    for (const char* name : {"pilha.SB", "pilha.Txt", "a.scratchblocks"}) {
        SCOPED_TRACE(name);
        zt_tab_select(editor, 0);
        zt_project_path_action(editor, ZT_PROMPT_EXPORT_SCRATCHBLOCKS, path(name).c_str());
        EXPECT_EQ(status(), "Exportado (scratchblocks): " + path(name));
        std::string text = read_file(path(name));
        EXPECT_EQ(text, std::string(kTwoStacks));

        int tabs = editor->tab_count;
        ASSERT_TRUE(zt_project_open_path(editor, path(name).c_str())) << status();
        ASSERT_EQ(editor->tab_count, tabs + 1);
        const zt_tab& tab = editor->tabs[tabs];
        EXPECT_EQ(std::string(tab.name), name);
        EXPECT_EQ(tab.store.stack_count, 2);
        EXPECT_EQ(status(), "Importado: 2 script(s) de " + std::string(name));
        EXPECT_TRUE(editor->status_ok);
        EXPECT_EQ(sbtest::take(zt_scratchblocks_tab_to_text(editor, &tab.store, -1)), text);
    }
}

TEST_F(ScratchblocksCommands, TextWithoutAStackOrWithoutRoomAddsNoTab) {
    std::string empty = path("vazio.sb");
    std::ofstream(empty) << "\n\n";
    int tabs = editor->tab_count;
    EXPECT_FALSE(zt_project_open_path(editor, empty.c_str()));
    EXPECT_EQ(status(), "Nenhum script em vazio.sb");
    EXPECT_EQ(editor->tab_count, tabs);

    std::string full = path("cheio.sb");
    std::ofstream(full) << kTwoStacks;
    while (editor->tab_count < ZT_MAX_TABS) ASSERT_TRUE(zt_tab_add(editor, "", false, ZT_TAB_BLOCKS));
    EXPECT_FALSE(zt_project_open_path(editor, full.c_str()));
    EXPECT_EQ(status(), "Limite de abas atingido");
    EXPECT_EQ(editor->tab_count, ZT_MAX_TABS);
}

TEST_F(ScratchblocksCommands, ImportAtAPointAddsTheStacksOrNothing) {
    int roots[4] = {-1, -1, -1, -1};
    char error[200] = "x";
    EXPECT_EQ(zt_scratchblocks_import_at(editor, &store(), kTwoStacks, 100.0f, 50.0f, roots, 4, error, sizeof error), 2);
    EXPECT_STREQ(error, "");
    EXPECT_EQ(store().stack_count, 2);
    EXPECT_GE(roots[0], 0);
    EXPECT_GE(roots[1], 0);

    EXPECT_EQ(zt_scratchblocks_import_at(editor, &store(), "\n", 0.0f, 0.0f, roots, 4, error, sizeof error), -1);
    EXPECT_EQ(store().stack_count, 2);
}

TEST_F(ScratchblocksCommands, ExportingAnEmptyTabSaysItFailed) {
    std::string file = path("nada.txt");
    zt_project_path_action(editor, ZT_PROMPT_EXPORT_SCRATCHBLOCKS, file.c_str());
    EXPECT_EQ(status(), "Falha ao exportar: " + file);
    EXPECT_FALSE(editor->status_ok);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
}

}  // namespace
