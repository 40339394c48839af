// The editor's scratchblocks commands: exporting a tab to a file, opening a
// scratchblocks file into a new tab, and importing text at a point of a store.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../test_files.h"
#include "scratchblocks_fixture.h"
#include "zt_commands.h"
#include "zt_console.h"
#include "zt_eblock_layout.h"
#include "zt_sb_catalog.h"
#include "zt_tabs.h"
#include "zt_userblock.h"
#include "zt_vm.h"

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
    // The green flag of the current tab, run to its end: what it printed.
    std::string run() {
        zt_vm_green_flag(editor);
        for (int i = 0; i < 100000 && editor->vm_running; i++) zt_vm_schedule(editor);
        EXPECT_FALSE(editor->vm_running);
        return editor->console;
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
    write_file(empty, "\n\n");
    int tabs = editor->tab_count;
    EXPECT_FALSE(zt_project_open_path(editor, empty.c_str()));
    EXPECT_EQ(status(), "Nenhum script em vazio.sb");
    EXPECT_EQ(editor->tab_count, tabs);

    std::string full = path("cheio.sb");
    write_file(full, kTwoStacks);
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

// Stacks imported together lie in one column, each 24 px below the box of
// the one before, whether opened from a file or imported at a point; the
// user blocks the text defines are known before their uses are laid out.
TEST_F(ScratchblocksCommands, StacksImportedTogetherDoNotOverlap) {
    std::string text = "define saudar (nome)\nsay (nome :: custom-arg)\n\nwhen flag clicked\n";
    for (int i = 0; i < 12; i++) text += "saudar [Ana " + std::to_string(i) + "]\n";
    text += "\nsay [depois]\n\nrepeat (2)\n  say [a]\n  say [b]\nend\n";
    auto check_column = [&](const zt_block_store& s, float x) {
        ASSERT_EQ(s.stack_count, 4);
        for (int k = 1; k < s.stack_count; k++) {
            float min_x = 0, min_y = 0, max_x = 0, max_y = 0, top_x = 0, top_y = 0, end_x = 0, end_y = 0;
            zt_eblock_stack_bounds(&s, s.stacks[k - 1], &min_x, &min_y, &max_x, &max_y);
            zt_eblock_stack_bounds(&s, s.stacks[k], &top_x, &top_y, &end_x, &end_y);
            EXPECT_FLOAT_EQ(top_y, max_y + 24.0f) << k;
            EXPECT_FLOAT_EQ(s.blocks[s.stacks[k]].x, x) << k;
        }
        // The calls of the user block have its type, so its size.
        int call = s.blocks[s.stacks[1]].next;
        ASSERT_GE(call, 0);
        EXPECT_NE(s.blocks[call].type, nullptr);
        EXPECT_STREQ(s.blocks[call].type_name, "User.saudar");
    };

    std::string file = path("quatro.sb");
    write_file(file, text);
    ASSERT_TRUE(zt_project_open_path(editor, file.c_str())) << status();
    const zt_tab& opened = editor->tabs[editor->tab_count - 1];
    check_column(opened.store, opened.scroll_x + 24.0f);
    EXPECT_EQ(status(), "Importado: 4 script(s) de quatro.sb");

    zt_tab_select(editor, 0);
    int roots[8];
    char error[200] = "";
    ASSERT_EQ(zt_scratchblocks_import_at(editor, &store(), text.c_str(), 100.0f, 50.0f, roots, 8, error, sizeof error),
              4)
        << error;
    // The text defines "saudar" again: its definition runs from now on.
    EXPECT_STREQ(error, "nota: defina saudar: esta definição substitui a da aba quatro.sb");
    check_column(store(), 100.0f);
    EXPECT_FLOAT_EQ(store().blocks[roots[0]].y, 50.0f);
}

// Thirty lines that give no block, each between two that do.
struct thirty_problems {
    std::string text;
    std::vector<std::string> problems;  // as the import names them, in line order
    thirty_problems() {
        for (int i = 1; i <= 30; i++) {
            text += "say [" + std::to_string(i) + "]\nwalk around number " + std::to_string(i) + "\n";
            problems.push_back("linha " + std::to_string(2 * i) +
                               ": bloco desconhecido: walk around number " + std::to_string(i));
        }
    }
};

// Empty when a summary gives the count of the problems and where their whole
// list is, names the first problems whole, at least `least` of them, and
// counts the others right; else what is wrong with it.
std::string check_summary(const std::string& full, const std::vector<std::string>& problems, size_t least,
                          const std::string& where = ", lista completa no console") {
    std::string head = std::to_string(problems.size()) + " problema(s)" + where + ": ";
    if (full.rfind(head, 0) != 0) return "does not begin with \"" + head + "\": " + full;
    std::string summary = full.substr(head.size());
    std::vector<std::string> pieces;
    for (size_t start = 0;;) {
        size_t end = summary.find("; ", start);
        pieces.push_back(summary.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    size_t named = pieces.size() - 1;
    if (named < least) return "only " + std::to_string(named) + " named: " + summary;
    for (size_t i = 0; i < named; i++) {
        if (pieces[i] != problems[i]) return "piece " + std::to_string(i) + " is \"" + pieces[i] + "\"";
    }
    std::string count = "e mais " + std::to_string(problems.size() - named) + " problema(s)";
    return pieces.back() == count ? "" : "ends in \"" + pieces.back() + "\" instead of \"" + count + "\"";
}

// An import with thirty bad lines: the status (and the error text of an
// import at a point) names the first problems whole and counts the rest
// right; the console lists every problem with its line number.
TEST_F(ScratchblocksCommands, EveryProblemOfAnImportIsNamed) {
    const thirty_problems bad;
    std::string file = path("trinta.sb");
    write_file(file, bad.text);
    zt_console_clear(editor);
    ASSERT_TRUE(zt_project_open_path(editor, file.c_str())) << status();
    EXPECT_FALSE(editor->status_ok);
    const std::string prefix = "Importado com avisos: ";
    ASSERT_EQ(status().rfind(prefix, 0), 0u) << status();
    EXPECT_EQ(check_summary(status().substr(prefix.size()), bad.problems, 3), "");
    std::string console = editor->console;
    std::string expected = "[AVISO] Importação de trinta.sb: 30 problema(s)\n";
    for (const std::string& problem : bad.problems) expected += "[AVISO] " + problem + "\n";
    EXPECT_NE(console.find(expected), std::string::npos) << console;

    zt_tab_select(editor, 0);
    zt_console_clear(editor);
    int roots[64];
    char error[200] = "";
    EXPECT_EQ(zt_scratchblocks_import_at(editor, &store(), bad.text.c_str(), 0, 0, roots, 64, error, sizeof error), 1);
    EXPECT_EQ(check_summary(error, bad.problems, 2), "");
    EXPECT_NE(std::string(editor->console).find(expected.substr(expected.find('\n') + 1)), std::string::npos);

    // A text without a stack names its problems, too.
    std::string none = path("nenhum.sb");
    write_file(none, "walk\nrun\n");
    EXPECT_FALSE(zt_project_open_path(editor, none.c_str()));
    EXPECT_EQ(status(), "Nenhum script em nenhum.sb: 2 problema(s), lista completa no console: "
                        "linha 1: bloco desconhecido: walk; linha 2: bloco desconhecido: run");
}

// A label two libraries share imports without a problem; the note naming
// the block picked reaches the status (alone or after the problems), the
// console and, when one is written, the list file.
TEST_F(ScratchblocksCommands, ANoteReachesTheStatusTheConsoleAndTheList) {
    const std::string note = "linha 1: rótulo de Image e de PPM, lido como Image.Load (Image); para o de PPM termine "
                             "o bloco com \" :: PPM.Load\": carregue a imagem [a.png]";
    std::string file = path("imagem.sb");
    write_file(file, "say (carregue a imagem [a.png])\nsay (carregue a imagem [b.ppm] :: PPM.Load)\n");
    zt_console_clear(editor);
    ASSERT_TRUE(zt_project_open_path(editor, file.c_str())) << status();
    EXPECT_TRUE(editor->status_ok);
    EXPECT_EQ(status(), "Importado: 1 script(s) de imagem.sb; nota: " + note);
    EXPECT_NE(std::string(editor->console).find("[NOTA] " + note + "\n"), std::string::npos) << editor->console;

    // With a problem: the problems first, then the note.
    std::string mixed = path("misto.sb");
    write_file(mixed, "say (carregue a imagem [a.png])\nwalk\n");
    ASSERT_TRUE(zt_project_open_path(editor, mixed.c_str())) << status();
    EXPECT_FALSE(editor->status_ok);
    EXPECT_EQ(status(), "Importado com avisos: 1 problema(s), lista completa no console: linha 2: bloco "
                        "desconhecido: walk; nota: " + note);

    // The list file, when the problems need one, ends with the notes.
    std::string text = "say (carregue a imagem [a.png])\n";
    for (int i = 1; i <= 400; i++) text += "walk around number " + std::to_string(i) + "\n";
    std::string many = path("muitos.sb");
    write_file(many, text);
    ASSERT_TRUE(zt_project_open_path(editor, many.c_str())) << status();
    std::string listed = read_file(many + ".avisos.txt");
    std::string last = "nota: " + note + "\n";
    ASSERT_GE(listed.size(), last.size());
    EXPECT_EQ(listed.substr(listed.size() - last.size()), last) << listed.substr(listed.size() - 300);

    // Imported at a point (a QR code, a drop): the note in the error text.
    char error[400] = "";
    int roots[4];
    EXPECT_EQ(zt_scratchblocks_import_at(editor, &store(), "say (carregue a imagem [a.png])\n", 0, 0, roots, 4, error,
                                         sizeof error),
              1);
    EXPECT_EQ(std::string(error), "nota: " + note);
}

// More problems than the console holds: their whole list goes to a file
// beside the imported one, which the status names; the console keeps the
// newest. Without a file of its own (pasted text), the list goes to the
// user's folder.
TEST_F(ScratchblocksCommands, AListTheConsoleCannotHoldGoesToAFile) {
    std::string text;
    std::vector<std::string> problems;
    for (int i = 1; i <= 400; i++) {
        text += "say [" + std::to_string(i) + "]\nwalk around number " + std::to_string(i) + "\n";
        problems.push_back("linha " + std::to_string(2 * i) + ": bloco desconhecido: walk around number " +
                           std::to_string(i));
    }
    std::string file = path("muitos.sb");
    write_file(file, text);
    zt_console_clear(editor);
    ASSERT_TRUE(zt_project_open_path(editor, file.c_str())) << status();
    const std::string list = file + ".avisos.txt";
    const std::string prefix = "Importado com avisos: ";
    ASSERT_EQ(status().rfind(prefix, 0), 0u) << status();
    std::string listed = read_file(list);
    std::string expected = "Importação de muitos.sb: 400 problema(s)\n";
    for (const std::string& problem : problems) expected += problem + "\n";
    EXPECT_EQ(listed, expected);
    std::string status_text = status().substr(prefix.size());
    EXPECT_EQ(status_text.rfind("400 problema(s), lista completa em ", 0), 0u) << status_text;
    std::string console = editor->console;
    EXPECT_NE(console.find("[AVISO] " + problems.back() + "\n"), std::string::npos);
    EXPECT_NE(console.find("lista completa em " + list), std::string::npos) << console;

    // Pasted text has no file: the user's folder takes the list.
    std::string home = path("casa");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    const char* old_home = std::getenv("HOME");
    std::string saved = old_home != nullptr ? old_home : "";
    setenv("HOME", home.c_str(), 1);
    EXPECT_TRUE(zt_scratchblocks_import_tab(editor, text.c_str(), "Colado"));
    setenv("HOME", saved.c_str(), 1);
    EXPECT_EQ(read_file(home + "/.zentro/importacao-avisos.txt"),
              "Importação de Colado: 400 problema(s)\n" + expected.substr(expected.find('\n') + 1));
    EXPECT_NE(status().find("lista completa em " + home + "/.zentro/importacao-avisos.txt"), std::string::npos)
        << status();
}

// A file is read whole in the encoding it carries, NUL bytes and all: the
// status names each problem with its line, and the blocks after it import.
TEST_F(ScratchblocksCommands, AFileOpensInTheEncodingItCarries) {
    struct row {
        const char* name;
        std::string bytes;
        std::string status;
    };
    const std::vector<row> rows = {
        {"nulo.sb", std::string("say [a]\nsay [b\0]\nsay [c]\n", 25),
         "Importado com avisos: 1 problema(s), lista completa no console: linha 2: byte nulo ignorado"},
        {"latin.sb", "say [ol\xE1]\nsay [c]\n",
         "Importado com avisos: 1 problema(s), lista completa no console: o texto não está em UTF-8: lido como "
         "Latin-1 (Windows-1252)"},
        {"marca.sb", "\xEF\xBB\xBFsay [a]\nsay [b]\nsay [c]\n", "Importado: 1 script(s) de marca.sb"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string file = path(r.name);
        write_file(file, r.bytes);
        ASSERT_TRUE(zt_project_open_path(editor, file.c_str())) << status();
        EXPECT_EQ(status(), r.status);
    }
}

// A file above what an import reads is refused unread, with its size.
TEST_F(ScratchblocksCommands, AFileTooBigIsRefusedUnread) {
    std::string file = path("grande.sb");
    write_file(file, "say [a]\n");
    const off_t size = static_cast<off_t>(ZT_SB_MAX_FILE_SIZE) + 1;
    ASSERT_EQ(truncate(file.c_str(), size), 0);  // sparse: costs no disk
    int tabs = editor->tab_count;
    EXPECT_FALSE(zt_project_open_path(editor, file.c_str()));
    EXPECT_EQ(status(), "Não consegui ler " + file + ": arquivo grande demais (" + std::to_string(size) +
                            " bytes; o limite é 64 MiB)");
    EXPECT_EQ(editor->tab_count, tabs);
}

// Files that each define the user block "valor (n)" their own way, with a
// flag script that prints "valor (2)", opened in turn into tabs of their own:
// the definition opened last runs from every tab, compiled or not; the status
// names the tab whose definition it replaces, and every older define hat is
// marked replaced by the newest one's tab. A project saved with those tabs
// opens with the same definition in force.
TEST_F(ScratchblocksCommands, TheDefinitionOpenedLastRunsAndSaysWhichItReplaces) {
    struct file_row {
        const char* name;
        int factor;
    };
    struct row {
        const char* trace;
        const char* no_jit;  // ZENTRO_NO_JIT, NULL for unset
        std::vector<file_row> files;
    };
    const row rows[] = {
        {"compiler on", nullptr, {{"v1.sb", 10}, {"v2.sb", 1000}}},
        {"compiler off", "1", {{"v1.sb", 10}, {"v2.sb", 1000}}},
        {"the smaller one last", nullptr, {{"v2.sb", 1000}, {"v1.sb", 10}}},
        {"three, compiler off", "1", {{"a.sb", 3}, {"b.sb", 5}, {"c.sb", 7}}},
    };
    int round = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.trace);
        if (r.no_jit != nullptr) setenv("ZENTRO_NO_JIT", r.no_jit, 1);
        else unsetenv("ZENTRO_NO_JIT");
        // A folder of its own per row, so that every row opens new files.
        std::string folder = path(std::to_string(round++).c_str());
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // The tabs of the row before are closed: their hats go with them.
        while (editor->tab_count > 1) zt_tab_close(editor, editor->tab_count - 1);
        int first_tab = editor->tab_count;
        std::vector<int> hats;
        for (size_t k = 0; k < r.files.size(); k++) {
            const file_row& f = r.files[k];
            SCOPED_TRACE(f.name);
            std::string file = folder + "/" + f.name;
            write_file(file, "define valor (n)\ndevolva [resultado] = ((n :: custom-arg) * (" + std::to_string(f.factor) +
                                 "))\n\nwhen flag clicked\nescreva [v] (valor (2))\n");
            ASSERT_TRUE(zt_project_open_path(editor, file.c_str())) << status();
            std::string expected = "Importado: 2 script(s) de " + std::string(f.name);
            if (k > 0) {
                expected += "; nota: defina valor: esta definição substitui a da aba " + std::string(r.files[k - 1].name);
            }
            EXPECT_EQ(status(), expected);
            EXPECT_TRUE(editor->status_ok);
            zt_tab& opened = editor->tabs[editor->tab_count - 1];
            int hat = -1;
            for (int s = 0; s < opened.store.stack_count; s++) {
                int b = opened.store.stacks[s];
                if (std::string(opened.store.blocks[b].type_name) == "Port.Define") hat = b;
            }
            ASSERT_GE(hat, 0);
            hats.push_back(hat);

            // Run from every tab of the row: the newest body answers.
            const std::string printed = "v = " + std::to_string(2 * f.factor) + "\n";
            for (int t = first_tab; t < editor->tab_count; t++) {
                SCOPED_TRACE(editor->tabs[t].name);
                zt_tab_select(editor, t);
                EXPECT_EQ(run(), printed);
            }
            // Only the newest hat is in force.
            for (size_t h = 0; h < hats.size(); h++) {
                char by[ZT_NAME_SIZE] = "";
                zt_block_store* store = &editor->tabs[first_tab + static_cast<int>(h)].store;
                EXPECT_EQ(zt_userblock_define_replaced(editor, store, hats[h], by, sizeof by), h + 1 < hats.size()) << h;
                if (h + 1 < hats.size()) {
                    EXPECT_STREQ(by, f.name);
                }
            }
        }
        // The project keeps which body is in force.
        std::string project = folder + "/projeto.zt";
        ASSERT_TRUE(zt_project_save_path(editor, project.c_str())) << status();
        ASSERT_TRUE(zt_project_open_path(editor, project.c_str())) << status();
        const int last = 2 * r.files.back().factor;
        for (int t = 0; t < editor->tab_count; t++) {
            SCOPED_TRACE(editor->tabs[t].name);
            zt_tab_select(editor, t);
            std::string out = run();
            if (out.starts_with("Nenhum script")) continue;  // the tab without a flag script
            EXPECT_EQ(out, "v = " + std::to_string(last) + "\n");
        }
        // The file holds two bodies of the name: the status says which runs.
        EXPECT_EQ(status(), "Projeto aberto: " + project + "; defina valor: esta definição substitui a da aba " +
                                std::string(r.files[r.files.size() - 2].name));
    }
    unsetenv("ZENTRO_NO_JIT");
}

}  // namespace
