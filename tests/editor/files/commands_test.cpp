// Commands: saving and opening projects, exports, code files and the path prompt.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "../fifo_guard.h"
#include "../test_files.h"
#include "vm_fixture.h"
#include "zt_canvas.h"
#include "zt_commands.h"
#include "zt_filedlg_hooks.h"
#include "zt_project.h"
#include "zt_tabs.h"
#include "zt_userblock.h"
#include "zt_variables.h"

namespace {

using vmtest::VmTest;

// Drives the editor's save, open, export, code file and path prompt commands against files in a
// temporary folder. The tests build tabs through the fixture, run a command, then compare the
// status line, status_ok and the text that describe() makes of the tabs. A command can return true
// and still leave status_ok false, which is how a file written with something missing differs from
// a clean write. Opening a project also moves the runtime's base folder, state that lives outside
// the editor, so TearDown sets it again for the next test.
class CommandsTest : public VmTest {
protected:
    // The base SetUp runs first so that the editor exists before a test touches it. mkdtemp writes
    // the chosen name over the X characters in place, so the pattern must be a writable array
    // rather than a pointer to a literal. If it fails, the fatal assertion keeps the test body
    // from running.
    void SetUp() override {
        VmTest::SetUp();
        char pattern[] = "/tmp/zt-commands-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // The folder goes first, then the base folder is set again, because a successful open leaves
    // it pointing into dir, which no longer exists. The quotes keep the path a single shell word.
    void TearDown() override {
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        zt_runtime_set_base_dir("");
        VmTest::TearDown();
    }

    std::string path(const char* name) const { return dir + "/" + name; }
    // Returns a copy, so a status held by a test stays as it was when later commands overwrite the
    // editor's own buffer.
    std::string status() const { return editor->status; }

    // A tab holding a flag script (hat, log, loop with a log in its mouth) and a loose block.
    void fill_first_tab() {
        // The indices that make() returns are how blocks get linked: inner goes into mouth 0 of
        // loop before loop joins the flag script.
        int log1 = make("T.Log", {"um"});
        int loop = make("T.Loop", {"3"});
        int inner = make("T.Log", {"dentro"});
        mouth(loop, 0, inner);
        flag_script({log1, loop}, 60.0f);
        stack(make("T.Log", {"solto"}), 300.0f, 200.0f);
        // Scroll and group get values other than zero, so a save or open that dropped them would
        // show up in describe(). In the group, 3 is the color and \"Grupo\" the name, both checked
        // again after an open.
        zt_tab& tab = editor->tabs[0];
        tab.scroll_x = 12.5f;
        tab.scroll_y = -40.0f;
        tab.group_count = 1;
        tab.groups[0] = {10, 20, 300, 200, 3, "Grupo"};
    }

    // Folder made by SetUp for this test alone and deleted with its contents by TearDown.
    std::string dir;
};

// The shape of every tab, for comparing an editor before a save and after an open.
std::string describe(const zt_editor* editor) {
    std::string text;
    for (int t = 0; t < editor->tab_count; t++) {
        const zt_tab& tab = editor->tabs[t];
        char line[256];
        std::snprintf(line, sizeof line, "tab %s kind %d scroll %g,%g groups %d\n", tab.name, tab.kind, tab.scroll_x,
                      tab.scroll_y, tab.group_count);
        text += line;
        for (int k = 0; k < tab.store.stack_count; k++) {
            std::snprintf(line, sizeof line, " stack %d\n", tab.store.stacks[k]);
            text += line;
        }
        for (int i = 0; i < tab.store.slot_count; i++) {
            const zt_eblock& b = tab.store.blocks[i];
            // Slots can be free in the middle of the store, so the loop runs to slot_count and
            // skips the unused ones.
            if (!b.in_use) continue;
            std::snprintf(line, sizeof line, " %d %s at %g,%g parent %d/%d next %d mouth %d in0 '%s'\n", i, b.type_name,
                          b.x, b.y, b.parent, b.parent_slot, b.next, b.mouths[0], b.input_texts[0]);
            text += line;
        }
    }
    return text;
}

// Takes the description before saving, disturbs tabs and variables, then opens the file and
// expects the old state back. What describe() does not print is compared field by field.
TEST_F(CommandsTest, SaveThenOpenRestoresTabsBlocksVariablesAndUserBlocks) {
    fill_first_tab();
    ASSERT_TRUE(zt_tab_add(editor, "Segunda", false, ZT_TAB_BLOCKS));
    stack(make("T.Log", {"na segunda"}), 80.0f, 90.0f);
    zt_user_block* definition = zt_userblock_add(editor, "pular");
    ASSERT_NE(definition, nullptr);
    definition->color = 5;
    definition->part_count = 1;
    definition->parts[0] = {ZT_PART_NAME, "pular"};
    // The text decides the type: \"42\" becomes an integer, \"0.1\" a real and the last one stays
    // text. The tags checked at the end show that the file keeps that difference.
    zt_variables_set_global_text("inteiro", "42");
    zt_variables_set_global_text("real", "0.1");
    zt_variables_set_global_text("texto", "olá mundo");
    // The current tab is part of what the file stores. It is moved to 0 before the open, so
    // finding 1 afterwards proves it came from the file.
    editor->current_tab = 1;
    std::string before = describe(editor);

    std::string file = path("projeto.json");
    ASSERT_TRUE(zt_project_save_path(editor, file.c_str()));
    EXPECT_EQ(status(), "Projeto salvo: " + file);
    EXPECT_TRUE(editor->status_ok);

    // Change everything, then open the file again.
    zt_variables_clear_globals();
    // An extra variable and a third tab would survive an open that merged instead of replacing:
    // the count would be 4 rather than 3, and describe() would list another tab.
    zt_variables_set_global_text("outra", "1");
    ASSERT_TRUE(zt_tab_add(editor, "Terceira", false, ZT_TAB_CODE));
    editor->current_tab = 0;

    ASSERT_TRUE(zt_project_open_path(editor, file.c_str()));
    EXPECT_EQ(status(), "Projeto aberto: " + file);
    EXPECT_EQ(describe(editor), before);
    EXPECT_EQ(editor->current_tab, 1);
    EXPECT_EQ(std::string(editor->tabs[0].groups[0].name), "Grupo");
    EXPECT_EQ(editor->tabs[0].groups[0].color, 3);
    ASSERT_EQ(editor->user_block_count, 1);
    EXPECT_STREQ(editor->user_blocks[0].name, "pular");
    EXPECT_EQ(editor->user_blocks[0].color, 5);
    ASSERT_EQ(zt_variables_global_count(), 3);
    const zt_value* whole = zt_variables_global_value(0);
    const zt_value* real = zt_variables_global_value(1);
    const zt_value* text = zt_variables_global_value(2);
    EXPECT_EQ(whole->tag, ZT_TAG_INT);
    EXPECT_EQ(whole->as.i, 42);
    EXPECT_EQ(real->tag, ZT_TAG_REAL);
    // 0.1 has no exact binary form, so this exact comparison holds only if the number in the file
    // reads back to the very same double.
    EXPECT_EQ(real->as.d, 0.1);
    EXPECT_EQ(text->tag, ZT_TAG_TEXT);
    EXPECT_STREQ(text->as.s, "olá mundo");
    // Blocks come back bound to their types.
    EXPECT_NE(editor->tabs[0].store.blocks[editor->tabs[0].store.stacks[0]].type, nullptr);
}

// An open must either succeed or change nothing. The good project is opened first so that the base
// folder is dir, giving a known state to compare with after each failure.
TEST_F(CommandsTest, FailedOpenLeavesEditorAndBaseFolderAsTheyWere) {
    fill_first_tab();
    std::string good = path("bom.json");
    ASSERT_TRUE(zt_project_save_path(editor, good.c_str()));
    ASSERT_TRUE(zt_project_open_path(editor, good.c_str()));
    std::string before = describe(editor);
    char resolved[512];
    EXPECT_EQ(std::string(zt_runtime_resolve_path("x.png", resolved, sizeof resolved)), dir + "/x.png");

    // The bad paths lie in another folder on purpose: if the base folder moved before the load had
    // succeeded, x.png would resolve inside outra instead of dir.
    mkdir(path("outra").c_str(), 0755);
    std::string broken = path("outra/ruim.json");
    write_file(broken, "{ isto não é json");
    struct Row {
        std::string path;
        const char* status_start;
    } rows[] = {
        {path("outra/nada.json"), "Falha ao abrir: nao abriu"},
        {broken, "Falha ao abrir: "},
        {".scratchblocks", "Falha ao abrir: nao abriu"},  // 14 bytes in all: read as a project
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_FALSE(zt_project_open_path(editor, row.path.c_str()));
        // rfind with position 0 can match only at the start, so this is a prefix test that leaves
        // the rest of the message free. The other prefix checks here work the same way.
        EXPECT_EQ(status().rfind(row.status_start, 0), 0u) << status();
        EXPECT_FALSE(editor->status_ok);
        EXPECT_EQ(describe(editor), before);
        EXPECT_EQ(std::string(zt_runtime_resolve_path("x.png", resolved, sizeof resolved)), dir + "/x.png");
    }
}

// None of these files exists, so the wording of the failure tells which reader was chosen. Project
// files fail with \"Falha ao abrir\", while these names must reach the text reader even as .SB or
// .Txt.
TEST_F(CommandsTest, ScratchblocksNamesAreReadAsTextWhateverTheirCase) {
    fill_first_tab();
    for (const char* name : {"pilha.SB", "pilha.Txt", "a.scratchblocks"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(zt_project_open_path(editor, path(name).c_str()));
        EXPECT_EQ(status(), "Não consegui ler " + path(name) + ": o arquivo não existe");
    }
}

// Opening a pipe that has no other end can block forever, and reading /dev/zero never reaches an
// end, so the commands have to look at the kind of file before opening it. Each row expects the
// full message, reason included.
TEST_F(CommandsTest, WhatIsNotARegularFileIsRefusedAtOnceWithItsReason) {
    fill_first_tab();
    ASSERT_TRUE(zt_tab_add(editor, "arquivo.c", false, ZT_TAB_CODE));
    zt_tab& code = editor->tabs[editor->current_tab];
    std::string before = describe(editor);
    // The guards create the pipes and record through fired() whether an open got stuck on one,
    // which the last check relies on.
    fifo_guard project(path("fila.json"));
    fifo_guard script(path("fila.sb"));
    fifo_guard source(path("fila.c"));
    ASSERT_TRUE(project.made() && script.made() && source.made());
    mkdir(path("pasta.json").c_str(), 0755);
    struct Row {
        int kind;
        std::string path;
        std::string status;
    } rows[] = {
        {ZT_PROMPT_OPEN_PROJECT, project.path(), "Falha ao abrir: nao abriu " + project.path() + ": é um pipe, não um arquivo"},
        {ZT_PROMPT_OPEN_PROJECT, script.path(), "Não consegui ler " + script.path() + ": é um pipe, não um arquivo"},
        {ZT_PROMPT_OPEN_PROJECT, path("pasta.json"), "Falha ao abrir: nao abriu " + path("pasta.json") + ": é uma pasta, não um arquivo"},
        {ZT_PROMPT_OPEN_PROJECT, "/dev/zero", "Falha ao abrir: nao abriu /dev/zero: é um dispositivo, não um arquivo"},
        {ZT_PROMPT_OPEN_CODE, source.path(), "Nao consegui abrir " + source.path() + ": é um pipe, não um arquivo"},
        {ZT_PROMPT_OPEN_CODE, "/dev/zero", "Nao consegui abrir /dev/zero: é um dispositivo, não um arquivo"},
        {ZT_PROMPT_SAVE_PROJECT, "/dev/full", "Falha ao salvar: /dev/full: é um dispositivo, não um arquivo"},
        {ZT_PROMPT_SAVE_PROJECT, project.path(), "Falha ao salvar: " + project.path() + ": é um pipe, não um arquivo"},
        {ZT_PROMPT_EXPORT_XML, "/dev/full", "Falha ao exportar xml: /dev/full: é um dispositivo, não um arquivo"},
        {ZT_PROMPT_SAVE_CODE, "/dev/full", "Falha ao salvar: /dev/full: é um dispositivo, não um arquivo"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // Code kinds act only on a code tab, so those rows run in tab 1 and the others in the
        // block tab 0. With the wrong tab the command would not get as far as the file.
        editor->current_tab = row.kind == ZT_PROMPT_OPEN_CODE || row.kind == ZT_PROMPT_SAVE_CODE ? 1 : 0;
        zt_project_path_action(editor, row.kind, row.path.c_str());
        EXPECT_EQ(status(), row.status);
        EXPECT_FALSE(editor->status_ok);
        editor->current_tab = 1;
        EXPECT_EQ(describe(editor), before);
    }
    EXPECT_STREQ(code.name, "arquivo.c");
    // Saving goes through a temporary file and a rename, which could put a regular file where the
    // device or pipe was. Checking the types afterwards shows that both are still in place.
    struct stat info {};
    ASSERT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    ASSERT_EQ(stat(project.path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_FALSE(project.fired() || script.fired() || source.fired()) << "an open waited on a pipe";
}

// Indices in a project file are labels for linking, not slots to reserve. A loader that used them
// directly would need 65,536 slots in each tab for three blocks.
TEST_F(CommandsTest, AProjectOfAFewBlocksAtHighIndicesOpensSmallAndSavesWhole) {
    // Eight tabs, each naming block 65,535: the editor holds what the file
    // holds, and the save keeps every block and link.
    std::string text = "{\"format\":\"zentro-project\",\"version\":2,\"tabs\":[";
    for (int t = 0; t < ZT_MAX_TABS; t++) {
        // The chain runs from 65535 through next to 30000, whose mouth holds 9000. The parent
        // entries repeat the same links from below: prel 0 for a block that follows its parent,
        // prel 1 for one inside its first mouth.
        text += std::string(t > 0 ? "," : "") + "{\"name\":\"aba " + std::to_string(t) +
                "\",\"top\":[65535],\"blocks\":["
                "{\"i\":65535,\"type\":\"T.Log\",\"x\":10,\"y\":20,\"next\":30000,\"in_text\":[\"topo\"]},"
                "{\"i\":30000,\"type\":\"T.Loop\",\"parent\":65535,\"prel\":0,\"sub\":[9000],\"in_text\":[\"3\"]},"
                "{\"i\":9000,\"type\":\"T.Log\",\"parent\":30000,\"prel\":1,\"in_text\":[\"dentro\"]}]}";
    }
    text += "]}";
    std::string file = path("esparso.json");
    write_file(file, text);
    ASSERT_TRUE(zt_project_open_path(editor, file.c_str())) << status();
    ASSERT_EQ(editor->tab_count, ZT_MAX_TABS);
    // Loading renumbers the blocks in ascending order of their file index: 9000 becomes 0, 30000
    // becomes 1 and 65535 becomes 2. The links follow, so the stack head is 2, its next is 1, and
    // the mouth of 1 holds 0.
    const std::string shape =
        " stack 2\n"
        " 0 T.Log at 0,0 parent 1/1 next -1 mouth -1 in0 'dentro'\n"
        " 1 T.Loop at 0,0 parent 2/0 next -1 mouth 0 in0 '3'\n"
        " 2 T.Log at 10,20 parent -1/-1 next 1 mouth -1 in0 'topo'\n";
    for (int t = 0; t < ZT_MAX_TABS; t++) {
        SCOPED_TRACE(t);
        EXPECT_LE(editor->tabs[t].store.slot_count, ZT_STORE_FIRST_SLOTS);
        EXPECT_EQ(editor->tabs[t].store.used_count, 3);
    }
    std::string opened = describe(editor);
    // Looks at the last tab, whose scroll and group count are absent from the file and come out as
    // 0.
    EXPECT_NE(opened.find("tab aba 7 kind 0 scroll 0,0 groups 0\n" + shape), std::string::npos) << opened;

    std::string saved = path("salvo.json");
    // The second round starts from the compact numbering, which must stay as it is through a save
    // and an open.
    ASSERT_TRUE(zt_project_save_path(editor, saved.c_str()));
    ASSERT_TRUE(zt_project_open_path(editor, saved.c_str()));
    EXPECT_EQ(describe(editor), opened);
}

// Collects things a project file cannot hold and expects the save to succeed while naming each
// one. Four are lost: the code tab's text, user blocks 64 and 65, and the block reference.
TEST_F(CommandsTest, SaveSaysWhatTheFileCannotHold) {
    stack(make("T.Log", {"x"}));
    // Two more than the limit of 64: bloco0 to bloco63 fit, bloco64 and bloco65 do not.
    for (int i = 0; i < ZT_PROJECT_USER_BLOCKS + 2; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "bloco%d", i);
        ASSERT_NE(zt_userblock_add(editor, name), nullptr);
    }
    // A block reference has no form in the file, so it is stored as 0 and reported. The 200-byte
    // text beside it is the counterexample that must not be reported.
    zt_value reference = zt_value_block(nullptr);
    zt_scope_set_global("ref", &reference);
    zt_variables_set_global_text("longo", std::string(200, 'a').c_str());
    ASSERT_TRUE(zt_tab_add(editor, "arquivo.c", false, ZT_TAB_CODE));
    zt_tab& code = editor->tabs[editor->tab_count - 1];
    // The copy takes 7 of the 8 bytes, six characters and the terminator. length leaves the
    // terminator out, hence 6.
    code.code.text = static_cast<char*>(std::malloc(8));
    std::memcpy(code.code.text, "int x;", 7);
    code.code.length = 6;
    code.code.capacity = 8;

    std::string file = path("p.json");
    // The return value says that the file was written; status_ok turns false because it is
    // incomplete.
    ASSERT_TRUE(zt_project_save_path(editor, file.c_str()));
    EXPECT_FALSE(editor->status_ok);
    std::string said = status();
    // The status names each item; the console lists them one a line.
    EXPECT_EQ(said.rfind("Projeto salvo: " + file + "; não salvos: texto da aba de código 'arquivo.c', ", 0), 0u)
        << said;
    EXPECT_NE(said.find("variável 'ref' (bloco) salva como 0"), std::string::npos) << said;
    std::string console = editor->console;
    EXPECT_NE(console.find("[AVISO] Projeto salvo sem 4 item(ns): " + file + "\n"), std::string::npos) << console;
    for (const char* part : {"[AVISO] texto da aba de código 'arquivo.c'\n", "[AVISO] bloco do usuário 'bloco64' (além de 64)\n",
                             "[AVISO] bloco do usuário 'bloco65' (além de 64)\n", "[AVISO] variável 'ref' ("}) {
        EXPECT_NE(console.find(part), std::string::npos) << part << " in " << console;
    }
    // A long text is kept whole: nothing to say of it.
    EXPECT_EQ(console.find("longo"), std::string::npos) << console;

    ASSERT_TRUE(zt_project_export_path(editor, path("p.csv").c_str(), ZT_PROJECT_FORMAT_CSV));
    EXPECT_EQ(status().rfind("Exportado csv: " + path("p.csv") + "; não salvos: ", 0), 0u) << status();
}

// A text longer than a variable's field is kept whole by a save; an XML or
// CSV export, which writes only the field, names each one it cuts.
TEST_F(CommandsTest, LongVariableTextsAreSavedWholeAndExportsNameTheCut) {
    // The variables hold 200 and 300 bytes, so the XML export cuts 73 and 173 of them to reach
    // 127. The JSON save comes first and must leave status_ok true with the same variables.
    stack(make("T.Log", {"x"}));
    zt_variables_set_global_text("longo", std::string(200, 'a').c_str());
    zt_variables_set_global_text("outro", std::string(300, 'b').c_str());
    ASSERT_TRUE(zt_project_save_path(editor, path("p.json").c_str()));
    EXPECT_TRUE(editor->status_ok) << status();
    ASSERT_TRUE(zt_project_export_path(editor, path("p.xml").c_str(), ZT_PROJECT_FORMAT_XML));
    EXPECT_FALSE(editor->status_ok);
    EXPECT_NE(status().find("não salvos: texto da variável 'longo' (cortado em 127 bytes), texto da variável 'outro' "
                            "(cortado em 127 bytes)"),
              std::string::npos)
        << status();
}

// A save that cannot finish must report failure with the path it was given, whether the target
// folder is missing or the target itself is a folder.
TEST_F(CommandsTest, FailedSaveKeepsThePreviousFile) {
    stack(make("T.Log", {"x"}));
    std::string file = path("p.json");
    write_file(file, "antes");
    // A folder in the way of the temporary file's rename.
    std::string blocked = path("pasta");
    // A file cannot be renamed over a directory, and the file inside keeps the folder from being
    // removed as an empty one.
    mkdir(blocked.c_str(), 0755);
    write_file(blocked + "/dentro", "x");
    struct Row {
        std::string path;
    } rows[] = {{path("falta/p.json")}, {blocked}, {""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_FALSE(zt_project_save_path(editor, row.path.c_str()));
        EXPECT_EQ(status().rfind("Falha ao salvar: " + row.path, 0), 0u) << status();
        EXPECT_FALSE(editor->status_ok);
    }
    EXPECT_EQ(read_file(file), "antes");
    EXPECT_FALSE(zt_project_export_path(editor, path("falta/p.xml").c_str(), ZT_PROJECT_FORMAT_XML));
    EXPECT_EQ(status(), "Falha ao exportar xml: " + path("falta/p.xml"));
}

// Goes through the prompt kinds rather than the export function, so the step from kind to format
// is covered too. The content column is a fragment expected in the file of that format.
TEST_F(CommandsTest, ExportsWriteEachFormat) {
    stack(make("T.Log", {"x"}));
    struct Row {
        int kind;
        const char* name;
        const char* format;
        const char* content;
    } rows[] = {
        {ZT_PROMPT_EXPORT_JSON, "e.json", "json", "\"zentro-project\""},
        {ZT_PROMPT_EXPORT_XML, "e.xml", "xml", "<zentro"},
        {ZT_PROMPT_EXPORT_CSV, "e.csv", "csv", "T.Log"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zt_project_path_action(editor, row.kind, path(row.name).c_str());
        // The status must end right after the path; anything following it would mean that the
        // export had left something out.
        EXPECT_EQ(status(), std::string("Exportado ") + row.format + ": " + path(row.name));
        EXPECT_NE(read_file(path(row.name)).find(row.content), std::string::npos);
    }
}

// The XML export writes what XML cannot hold as U+FFFD and says so; the JSON
// file keeps the characters and says nothing.
TEST_F(CommandsTest, XmlExportNamesTheCharactersItReplaced) {
    // The literal is split because B is a hex digit: written together, \\x1fB would be read as one
    // escape instead of the character 0x1F followed by B.
    stack(make("T.Log", {"A\x01\x1f" "B"}));
    ASSERT_TRUE(zt_project_export_path(editor, path("c.xml").c_str(), ZT_PROJECT_FORMAT_XML));
    EXPECT_FALSE(editor->status_ok);
    const std::string said = status();
    EXPECT_EQ(said.rfind("Exportado xml: " + path("c.xml") +
                             "; 2 caracteres que o XML não aceita viraram U+FFFD, o primeiro U+0001 em bloco 0 da aba '",
                         0),
              0u)
        << said;
    // EF BF BD is U+FFFD in UTF-8. It appears twice, since each of the two control characters is
    // replaced on its own instead of the pair being merged.
    EXPECT_NE(read_file(path("c.xml")).find("A\xEF\xBF\xBD\xEF\xBF\xBD" "B"), std::string::npos);
    ASSERT_TRUE(zt_project_export_path(editor, path("c.json").c_str(), ZT_PROJECT_FORMAT_JSON));
    EXPECT_TRUE(editor->status_ok);
    // The doubled backslashes look for the JSON escapes as written in the file, not for the
    // control characters themselves.
    EXPECT_NE(read_file(path("c.json")).find("A\\u0001\\u001fB"), std::string::npos);
}

// A successful open sets path, name, language and text together: the name is the last part of the
// path, and main.py gives \"python\". After a failed one, the four must still describe the earlier
// file.
TEST_F(CommandsTest, CodeFileOpenChangesTheTabOnlyAfterALoad) {
    ASSERT_TRUE(zt_tab_add(editor, "arquivo.c", false, ZT_TAB_CODE));
    zt_tab& tab = editor->tabs[editor->current_tab];
    std::string source = path("main.py");
    write_file(source, "print('oi')\n");

    zt_project_path_action(editor, ZT_PROMPT_OPEN_CODE, source.c_str());
    EXPECT_STREQ(tab.code.path, source.c_str());
    EXPECT_STREQ(tab.name, "main.py");
    EXPECT_STREQ(tab.code.language, "python");
    // Eleven characters of code and the newline; the terminator is not counted.
    ASSERT_EQ(tab.code.length, 12);
    EXPECT_STREQ(tab.code.text, "print('oi')\n");

    // A failed open keeps the tab tied to its own file, so a later save cannot overwrite another one.
    std::string missing = path("outro.js");
    zt_project_path_action(editor, ZT_PROMPT_OPEN_CODE, missing.c_str());
    EXPECT_EQ(status().rfind("Nao consegui abrir " + missing, 0), 0u) << status();
    EXPECT_STREQ(tab.code.path, source.c_str());
    EXPECT_STREQ(tab.name, "main.py");
    EXPECT_STREQ(tab.code.language, "python");
    EXPECT_STREQ(tab.code.text, "print('oi')\n");
    // The failed open must not have created the file it was asked to read.
    EXPECT_EQ(access(missing.c_str(), F_OK), -1);
}

TEST_F(CommandsTest, CodeFileSaveWritesTheBufferOrSaysItFailed) {
    ASSERT_TRUE(zt_tab_add(editor, "arquivo.c", false, ZT_TAB_CODE));
    zt_tab& tab = editor->tabs[editor->current_tab];
    std::string source = path("a.c");
    // The length is passed because a string built from the bare literal would stop at the zero
    // byte, after 6 characters. With it, the file holds 8 bytes.
    write_file(source, std::string("int a;\0b", 8));
    zt_project_path_action(editor, ZT_PROMPT_OPEN_CODE, source.c_str());
    ASSERT_EQ(tab.code.length, 8);

    std::string copy = path("b.c");
    zt_project_path_action(editor, ZT_PROMPT_SAVE_CODE, copy.c_str());
    EXPECT_EQ(status(), "Salvo: " + copy);
    // All 8 bytes have to come back, so both load and save must go by the stored length and not by
    // the first zero byte.
    EXPECT_EQ(read_file(copy), std::string("int a;\0b", 8));

    // The folder does not exist, and a save is expected to fail rather than create it.
    std::string nowhere = path("falta/c.c");
    zt_project_path_action(editor, ZT_PROMPT_SAVE_CODE, nowhere.c_str());
    EXPECT_EQ(status(), "Falha ao salvar: " + nowhere);
    EXPECT_FALSE(editor->status_ok);
}

// A kind used in the wrong sort of tab must leave that tab alone. The file exists and is readable,
// so the block tab is the reason nothing loads.
TEST_F(CommandsTest, KindsActOnlyInTheirTabKinds) {
    std::string file = path("x.txt");
    write_file(file, "conteudo");
    // Code kinds in a block tab change nothing.
    zt_project_path_action(editor, ZT_PROMPT_OPEN_CODE, file.c_str());
    EXPECT_EQ(editor->tabs[0].code.text, nullptr);
    // The new tab becomes the current one, so the export below runs on an image tab and is refused
    // with its reason.
    ASSERT_TRUE(zt_tab_add(editor, "Imagem", false, ZT_TAB_IMAGE));
    zt_project_path_action(editor, ZT_PROMPT_EXPORT_SCRATCHBLOCKS, path("s.txt").c_str());
    EXPECT_EQ(status(), "Só abas de blocos viram scratchblocks");
    EXPECT_FALSE(editor->status_ok);
}

TEST_F(CommandsTest, PromptLineOpensWithKindAndDefaultName) {
    // The hook table is shared beyond this test, so a copy is kept and put back afterwards. The
    // checks in between are EXPECTs, which do not return early and so cannot skip the restore.
    zt_filedlg_hooks saved = *zt_filedlg_hooks_table();
    // Without an open hook the editor falls back to its own prompt line, which the next checks
    // examine.
    zt_filedlg_hooks_table()->open = nullptr;
    zt_project_prompt_path(editor, ZT_PROMPT_SAVE_PROJECT, "projeto.json");
    EXPECT_EQ(editor->prompt_open, 1);
    EXPECT_EQ(editor->prompt_kind, ZT_PROMPT_SAVE_PROJECT);
    EXPECT_STREQ(editor->prompt_text, "projeto.json");
    // The cursor starts after the default name, and \"projeto.json\" has 12 characters. A null
    // default gives an empty line with the cursor at 0.
    EXPECT_EQ(editor->prompt_cursor, 12);
    zt_project_prompt_path(editor, ZT_PROMPT_OPEN_PROJECT, nullptr);
    EXPECT_STREQ(editor->prompt_text, "");
    EXPECT_EQ(editor->prompt_cursor, 0);

    // Static because a lambda converts to a plain function pointer only when it captures nothing,
    // so it could not reach an ordinary local.
    static int opened_kind = 0;
    zt_filedlg_hooks_table()->open = [](zt_editor*, int kind, const char*) { opened_kind = kind; };
    zt_project_prompt_path(editor, ZT_PROMPT_EXPORT_CSV, "projeto.csv");
    EXPECT_EQ(opened_kind, ZT_PROMPT_EXPORT_CSV);
    // The calls above left the prompt line open. Handing the request to the hook must close it and
    // clear its kind, or the dialog and the line would both be waiting for a path.
    EXPECT_EQ(editor->prompt_open, 0);
    EXPECT_EQ(editor->prompt_kind, 0);
    *zt_filedlg_hooks_table() = saved;

    EXPECT_STREQ(zt_prompt_kind_of(ZT_PROMPT_OPEN_CODE)->title, "Abrir código");
    // An unknown kind such as 99 still yields an entry that can be dereferenced, not null.
    EXPECT_STREQ(zt_prompt_kind_of(99)->title, "Carregar library");
}

}  // namespace

namespace {

// Saves a project, destroys the editor and checks that a new one comes up with that project
// already open.
TEST_F(CommandsTest, AProjectNamedAtStartOpensWithTheEditor) {
    fill_first_tab();
    ASSERT_TRUE(zt_tab_add(editor, "Segunda", false, ZT_TAB_BLOCKS));
    std::string file = path("inicio.json");
    ASSERT_TRUE(zt_project_save_path(editor, file.c_str()));
    std::string before = describe(editor);
    // From here until editor is assigned again, the old pointer must not be used. The description
    // was taken beforehand for that reason.
    zt_block_destroy(scene, context);

    // The path has to be registered before the scene is created, because creation is what opens
    // it.
    zt_editor_add_startup_path(file.c_str());
    scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
    ASSERT_NE(scene, nullptr);
    // The fixture's own members are replaced, so status() and the checks below read the new
    // editor.
    editor = static_cast<zt_editor*>(scene->state);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(status(), "Projeto aberto: " + file);
    EXPECT_EQ(describe(editor), before);
    EXPECT_EQ(editor->current_tab, 1);
}

}  // namespace
