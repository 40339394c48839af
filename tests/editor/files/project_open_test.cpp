// Opening and saving whole projects: a project brings its libraries from the
// catalogue and names those it cannot; a file the editor cannot hold whole is
// refused and the open project stays; a failed save says why and keeps the
// old file; opening clears the stage.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "../small_disk.h"
#include "../test_files.h"
#include "vm_fixture.h"
#include "zt_api.h"
#include "zt_catalog.h"
#include "zt_commands.h"
#include "zt_eblock_edit.h"
#include "zt_editor.h"
#include "zt_project.h"
#include "zt_tabs.h"
#include "zt_userblock.h"

namespace {

using vmtest::VmTest;

// A project file of one tab holding the blocks (JSON objects, comma-separated)
// with the first block as its only stack, naming the libraries given.
std::string project_text(const std::string& libraries, const std::string& blocks, const std::string& name = "Dados") {
    // The pieces are pasted in without escaping, so libraries and blocks must already be valid
    // JSON, quotes included, and a name must hold no quote or backslash. The top list is fixed to
    // slot 0 even when blocks is empty.
    return "{\"format\":\"zentro-project\",\"version\":2,\"libraries\":[" + libraries + "],\"tabs\":[{\"name\":\"" +
           name + "\",\"top\":[0],\"blocks\":[" + blocks + "]}]}";
}

// Gives each test its own temporary directory on top of the editor that VmTest sets up, so files
// saved by one test never meet those of another. The small readers go through the editor pointer
// at each call, so they follow a test that replaces the editor.
class ProjectOpen : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/zt-project-open-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
        zt_runtime_set_base_dir("");
        VmTest::TearDown();
    }

    std::string path(const char* name) const { return dir + "/" + name; }
    std::string status() const { return editor->status; }
    std::string console() const { return editor->console; }

    // The blocks of every tab, one line each.
    std::string describe() const {
        // Lists slot numbers and type names, so two equal texts mean the same tabs with the same
        // types in the same slots. Links and arguments are not part of it, and a change in those
        // alone would go unnoticed.
        std::string text;
        for (int t = 0; t < editor->tab_count; t++) {
            const zt_block_store& store = editor->tabs[t].store;
            text += std::string("tab ") + editor->tabs[t].name + "\n";
            for (int i = 0; i < store.slot_count; i++) {
                // Freed slots stay in the array below slot_count and are skipped, but the index
                // printed is still the real slot, so gaps show in the numbers.
                if (store.blocks[i].in_use) text += " " + std::to_string(i) + " " + store.blocks[i].type_name + "\n";
            }
        }
        return text;
    }

    void run_flag() {
        zt_vm_green_flag(editor);
        run_out();
    }

    std::string dir;
};

// Flag, then a log of the rows that Csv.Rows counts in "a,b\nc,d\ne,f".
const std::string CSV_SCRIPT =
    "{\"i\":0,\"type\":\"T.Flag\",\"next\":1},"
    "{\"i\":1,\"type\":\"T.Log\",\"parent\":0,\"prel\":0,\"args\":[2]},"
    "{\"i\":2,\"type\":\"Csv.Rows\",\"parent\":1,\"prel\":4,\"in_text\":[\"a,b\\nc,d\\ne,f\"]}";

TEST_F(ProjectOpen, AProjectLoadsItsModuleLibraryFromTheCatalogue) {
    // The scan makes the libraries known without loading them. The assertion after it guards the
    // test's point: if Csv.Rows already had a type here, the open would have nothing to prove.
    zt_catalog_scan(ZT_BUILD_LIBRARIES_DIR, ZT_CATALOG_DEFAULT_DEPTH);
    ASSERT_EQ(zt_type_find(context, "Csv.Rows"), nullptr) << "the csv library is loaded already";
    std::string file = path("dados.json");
    write_file(file, project_text("\"zentro-vmtest\",\"zentro-csv\"", CSV_SCRIPT));

    ASSERT_TRUE(zt_project_open_path(editor, file.c_str())) << status();
    EXPECT_EQ(status(), "Projeto aberto: " + file);
    EXPECT_TRUE(editor->status_ok);
    EXPECT_TRUE(zt_api_is_loaded("zentro-csv"));
    EXPECT_NE(store().blocks[2].type, nullptr) << "the block found its type when it was loaded";
    run_flag();
    // The text of block 2 has two line breaks and so three rows. Block 1 takes that result through
    // its argument and logs 3.
    EXPECT_EQ(joined_log(), "3\n");
    EXPECT_EQ(console(), "");

    // Saved again, the file names the libraries its blocks come from.
    std::string again = path("de-novo.json");
    ASSERT_TRUE(zt_project_save_path(editor, again.c_str())) << status();
    std::string text = read_file(again);
    // T.Log and T.Flag come from the first library and Csv.Rows from the second, so both must be
    // listed, in this order and with this indentation.
    EXPECT_NE(text.find("\"libraries\": [\n    \"zentro-vmtest\",\n    \"zentro-csv\"\n  ]"), std::string::npos)
        << text;
}

TEST_F(ProjectOpen, ALibraryTheCatalogueLacksIsNamedAndItsBlocksStopTheScript) {
    std::string file = path("sem-csv.json");
    // Two names are missing so that the status has to join them. Block 3 is loose: it has no
    // parent and is not in the top list, yet it must still be loaded.
    write_file(file, project_text("\"zentro-vmtest\",\"zentro-nada\",\"zentro-outra\"",
                                  CSV_SCRIPT + ",{\"i\":3,\"type\":\"T.Log\",\"in_text\":[\"solto\"]}"));
    ASSERT_TRUE(zt_project_open_path(editor, file.c_str())) << status();
    EXPECT_EQ(status(), "Projeto aberto: " + file + "; faltam as bibliotecas: zentro-nada, zentro-outra");
    // The open itself succeeds and returns true; the false flag marks the status as a warning.
    // Callers must not take status_ok for the result of the open.
    EXPECT_FALSE(editor->status_ok);
    // Csv.Rows stays in its slot under its type name although no type was found for it, which is
    // what lets a later save write it back.
    EXPECT_EQ(describe(), "tab Dados\n 0 T.Flag\n 1 T.Log\n 2 Csv.Rows\n 3 T.Log\n");

    run_flag();
    EXPECT_EQ(joined_log(), "") << "nothing ran on an empty value";
    // The file never names the csv library, so the name in quotes can come from no list: it
    // matches the part of the type name before the dot.
    EXPECT_EQ(console(), "[ERRO] bloco Csv.Rows sem biblioteca: carregue \"Csv\" em Bibliotecas\n");
}

TEST_F(ProjectOpen, ASaveKeepsTheLibrariesItsBlocksStillLack) {
    std::string file = path("sem-csv.json");
    // The library named here is not the one Csv.Rows belongs to. The name must survive anyway,
    // because the file listed it and a block without a type remains.
    write_file(file, project_text("\"zentro-vmtest\",\"zentro-nada\"", CSV_SCRIPT));
    ASSERT_TRUE(zt_project_open_path(editor, file.c_str())) << status();

    // Saved while the library is still missing, the file names it again.
    std::string again = path("de-novo.json");
    ASSERT_TRUE(zt_project_save_path(editor, again.c_str())) << status();
    char error[160] = "";
    // Reading the file back as a document checks the names themselves and not the layout of the
    // text. The caller owns the document, so it is freed before the pointer is used again below.
    zt_project* document = zt_project_read_file(again.c_str(), error, sizeof error);
    ASSERT_NE(document, nullptr) << error;
    std::string named;
    for (int i = 0; i < document->library_count; i++) named += std::string(document->libraries[i]) + ";";
    zt_project_free(document);
    EXPECT_EQ(named, "zentro-vmtest;zentro-nada;");

    // Once no block of it is left, a save stops naming it.
    zt_eblock_delete_chain(editor, &store(), 0);
    stack(make("T.Log", {"x"}));
    ASSERT_TRUE(zt_project_save_path(editor, again.c_str())) << status();
    document = zt_project_read_file(again.c_str(), error, sizeof error);
    ASSERT_NE(document, nullptr) << error;
    named.clear();
    for (int i = 0; i < document->library_count; i++) named += std::string(document->libraries[i]) + ";";
    zt_project_free(document);
    EXPECT_EQ(named, "zentro-vmtest;");
}

// A file that lists one user block name twice opens with one definition of
// it, the later record's, and its define hat runs that one.
TEST_F(ProjectOpen, AUserBlockNameListedTwiceIsOneDefinitionTheLaterRecords) {
    std::string text = project_text("", "{\"i\":0,\"type\":\"Port.Define\",\"in_text\":[\"valor\"]}");
    // The last character of the text is the brace that closes the project, so inserting before it
    // adds user_blocks as one more top-level member.
    text.insert(text.size() - 1,
                ",\"user_blocks\":[{\"name\":\"valor\",\"tab\":-1,\"inputs\":[\"a\"],\"parts\":[{\"kind\":0,\"name\":\"a\"}]},"
                "{\"name\":\"valor\",\"tab\":-1,\"inputs\":[\"n\",\"m\"],\"parts\":[{\"kind\":0,\"name\":\"n\"},"
                "{\"kind\":0,\"name\":\"m\"}]}]");
    std::string file = path("dois.json");
    write_file(file, text);
    ASSERT_TRUE(zt_project_open_path(editor, file.c_str())) << status();
    ASSERT_EQ(editor->user_block_count, 1);
    const zt_user_block& definition = editor->user_blocks[0];
    EXPECT_STREQ(definition.name, "valor");
    // The first record has one input and the second two, so the count tells which record won. The
    // type must agree with it, or the define hat would run with the inputs of the losing record.
    ASSERT_EQ(definition.input_count, 2);
    EXPECT_STREQ(definition.input_names[0], "n");
    ASSERT_NE(definition.type, nullptr);
    EXPECT_EQ(definition.type->input_spec_count, 2);
}

TEST_F(ProjectOpen, SavingNamesOnlyTheLibrariesOfItsBlocks) {
    std::string file = path("p.json");
    ASSERT_TRUE(zt_project_save_path(editor, file.c_str())) << status();
    // With nothing to name, the member is left out altogether; an empty list would fail here.
    EXPECT_EQ(read_file(file).find("\"libraries\""), std::string::npos) << "no blocks, no libraries";

    stack(make("T.Log", {"x"}));
    ASSERT_TRUE(zt_project_save_path(editor, file.c_str())) << status();
    char error[160] = "";
    zt_project* document = zt_project_read_file(file.c_str(), error, sizeof error);
    ASSERT_NE(document, nullptr) << error;
    ASSERT_EQ(document->library_count, 1);
    EXPECT_STREQ(document->libraries[0], "zentro-vmtest");
    zt_project_free(document);
}

TEST_F(ProjectOpen, AFileTheEditorCannotHoldWholeIsRefusedAndTheProjectStays) {
    stack(make("T.Log", {"meu"}));
    std::string before = describe();
    ASSERT_EQ(before, "tab Código\n 0 T.Log\n");

    std::string blocks;
    // Slots run from 0 to 65535, so 100000 blocks are well past what a tab holds.
    for (int i = 0; i < 100000; i++) blocks += (i > 0 ? "," : "") + ("{\"i\":" + std::to_string(i) + ",\"type\":\"T.Log\"}");
    std::string tabs;
    // One tab over the limit. The expected messages spell the limits out as 65536 and 8, so
    // changing either constant means changing these texts too.
    for (int t = 0; t < ZT_MAX_TABS + 1; t++) tabs += std::string(t > 0 ? "," : "") + "{\"name\":\"a\"}";
    struct Row {
        const char* name;
        std::string text;
        std::string status;
    };
    const Row rows[] = {
        {"100,000 blocks in a tab", project_text("", blocks, "Jogo"),
         "Falha ao abrir: a aba 1 (\"Jogo\") tem 100000 blocos; uma aba comporta 65536"},
        {"9 tabs", "{\"format\":\"zentro-project\",\"tabs\":[" + tabs + "]}",
         "Falha ao abrir: o projeto tem 9 abas; o editor comporta 8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string file = path("grande.json");
        write_file(file, row.text);
        EXPECT_FALSE(zt_project_open_path(editor, file.c_str()));
        EXPECT_EQ(status(), row.status);
        EXPECT_FALSE(editor->status_ok);
        // A tab opened before the refusal would show up here, since the refusal must come before
        // the open project is touched.
        EXPECT_EQ(describe(), before);
        EXPECT_EQ(editor->tab_count, 1);
    }
}

// Every limit a file passes on open is named, item by item, in the status
// and on the console, as a save names what it leaves out; the rest opens.
TEST_F(ProjectOpen, EveryCutAnOpenMakesIsNamed) {
    // Puts the separator between the pieces and not after the last: repeat("g", 3, ",") gives
    // g,g,g, which can stand inside a JSON list.
    auto repeat = [](const std::string& piece, int count, const std::string& separator = "") {
        std::string text;
        for (int i = 0; i < count; i++) text += (i > 0 ? separator : "") + piece;
        return text;
    };
    auto file_of = [](const std::string& members) { return "{\"format\":\"zentro-project\",\"version\":2," + members + "}"; };
    std::string variables;
    // The loop runs to the limit inclusive, which makes one item too many: v0 to v4096 are 4097
    // variables, and v4096 is the one that must be named. The user blocks below work the same way,
    // with u64 as the 65th.
    for (int i = 0; i <= ZT_PROJECT_VARIABLES; i++) {
        variables += (i > 0 ? "," : "") + ("{\"name\":\"v" + std::to_string(i) + "\",\"kind\":0,\"num\":1,\"text\":\"\"}");
    }
    std::string user_blocks;
    for (int i = 0; i <= ZT_PROJECT_USER_BLOCKS; i++) {
        user_blocks += (i > 0 ? "," : "") + ("{\"name\":\"u" + std::to_string(i) + "\"}");
    }
    struct Row {
        const char* trace;
        std::string file;
        std::string item;  // the console line after "[AVISO] "
    };
    // Messages count tabs and inputs from 1 but blocks by their slot, so the second in_text entry
    // of the block at 3 is "bloco 3" and "entrada 2". The literal of 4 << 20 bytes is reported as
    // 4194304. A cut tab name appears as it was kept, with 47 letters.
    const std::vector<Row> rows = {
        {"a literal of 4 MiB",
         project_text("", "{\"i\":0,\"type\":\"Literal.Text\",\"lit\":\"" + std::string(4 << 20, 'a') + "\"}", "Jogo"),
         "aba 1 'Jogo', bloco 0: texto literal de 4194304 bytes cortado em 511"},
        {"an input text of 200 bytes",
         project_text("", "{\"i\":3,\"type\":\"T.Log\",\"in_text\":[\"\",\"" + std::string(200, 'b') + "\"]}", "Jogo"),
         "aba 1 'Jogo', bloco 3: texto da entrada 2 (200 bytes) cortado em 63 bytes"},
        {"a tab name of 300 bytes", project_text("", "", std::string(300, 'n')),
         "aba 1 '" + std::string(47, 'n') + "': nome de 300 bytes cortado em 47"},
        {"a definition of 20 inputs",
         file_of("\"user_blocks\":[{\"name\":\"soma\",\"inputs\":[" + repeat("\"x\"", 20, ",") + "]}]"),
         "bloco do usuário 'soma': 20 entradas, abertas 8"},
        {"65 user blocks", file_of("\"user_blocks\":[" + user_blocks + "]"),
         "bloco do usuário 'u64' (além de 64) não aberto"},
        {"4,097 variables", file_of("\"variables\":[" + variables + "]"), "variável 'v4096' (além de 4096) não aberta"},
        {"40 groups",
         file_of("\"tabs\":[{\"name\":\"G\",\"groups\":[" + repeat("{\"title\":\"g\"}", 40, ",") + "]}]"),
         "aba 1 'G': 40 grupos, abertos 32"},
        {"a variable of an unknown kind", file_of("\"variables\":[{\"name\":\"x\",\"kind\":7,\"num\":5,\"text\":\"\"}]"),
         "variável 'x': tipo desconhecido (7), aberta como o texto que guarda"},
        {"a list without a name", file_of("\"lists\":[{\"items\":[1]}]"), "lista 1 '' não aberta: sem nome"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.trace);
        std::string file = path("cortado.json");
        write_file(file, row.file);
        // A cut does not fail the open: the call returns true and the false status_ok carries the
        // warning.
        ASSERT_TRUE(zt_project_open_path(editor, file.c_str())) << status();
        EXPECT_FALSE(editor->status_ok);
        // rfind with position 0 looks at the start alone, so this tests a prefix. What follows it
        // differs from row to row.
        EXPECT_EQ(status().rfind("Projeto aberto: " + file + "; cortados ao abrir: ", 0), 0u) << status();
        EXPECT_NE(console().find("[AVISO] Projeto aberto com "), std::string::npos) << console();
        // The closing line break makes the match run to the end of the console line, so a message
        // with something added after it fails.
        EXPECT_NE(console().find("[AVISO] " + row.item + "\n"), std::string::npos) << console();
    }
    // A file the editor wrote opens without a word.
    std::string saved = path("salvo.json");
    ASSERT_TRUE(zt_project_save_path(editor, saved.c_str()));
    ASSERT_TRUE(zt_project_open_path(editor, saved.c_str()));
    EXPECT_TRUE(editor->status_ok) << status();
    EXPECT_EQ(status(), "Projeto aberto: " + saved);
}

// A "version" that is not a number says nothing of how the file numbers its
// links: the file is refused with the reason and the open project stays.
TEST_F(ProjectOpen, AVersionThatIsNotANumberIsRefused) {
    stack(make("T.Log", {"meu"}));
    const std::string before = describe();
    struct Row {
        const char* version;
        const char* shown;
    };
    // The first column goes into the file as raw JSON and the second is how the message shows it.
    // The string keeps its quotes there, which tells "2" from the number 2.
    for (const Row& row : {Row{"\"2\"", "\"2\""}, Row{"true", "true"}, Row{"null", "null"}, Row{"[2]", "[2]"}}) {
        SCOPED_TRACE(row.version);
        std::string file = path("versao.json");
        // This file has one block in a tab named a, so a wrong open would change the description
        // even though the types match.
        write_file(file, std::string("{\"format\":\"zentro-project\",\"version\":") + row.version +
                             ",\"tabs\":[{\"name\":\"a\",\"blocks\":[{\"i\":0,\"type\":\"T.Log\"}],\"top\":[0]}]}");
        EXPECT_FALSE(zt_project_open_path(editor, file.c_str()));
        EXPECT_EQ(status(), std::string("Falha ao abrir: a versão do projeto não é um número: ") + row.shown);
        EXPECT_EQ(describe(), before);
    }
    // A file without a version is read as the first version, as before.
    std::string old = path("antigo.json");
    // A missing version and a null one are different cases: the null above is refused, while this
    // file opens.
    write_file(old, "{\"format\":\"zentro-project\",\"tabs\":[{\"name\":\"a\"}]}");
    EXPECT_TRUE(zt_project_open_path(editor, old.c_str())) << status();
}

// One project opens at start, the last named; the others are named in a warning.
TEST_F(ProjectOpen, ProjectPathsBeyondTheOneOpenedAtStartAreNamed) {
    const std::string a = path("a.json");
    const std::string b = path("b.json");
    const std::string c = path("c.json");
    for (const std::string& file : {a, b, c}) ASSERT_TRUE(zt_project_save_path(editor, file.c_str()));
    // The startup paths must be queued before the scene that opens them is created, so the
    // fixture's scene is destroyed and a new one is made after the paths are added.
    zt_block_destroy(scene, context);
    for (const std::string& file : {a, b, c}) zt_editor_add_startup_path(file.c_str());
    scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
    ASSERT_NE(scene, nullptr);
    // The old editor went with the old scene. status() and console() read through this pointer, so
    // it has to be replaced before either is called.
    editor = static_cast<zt_editor*>(scene->state);
    EXPECT_EQ(status(), "Projeto aberto: " + c);
    // The paths passed over are listed in the order they were added, a before b.
    EXPECT_NE(console().find("[AVISO] Abre-se um projeto por vez (aberto '" + c + "'); não abertos: '" + a + "', '" + b +
                             "'\n"),
              std::string::npos)
        << console();
}

TEST_F(ProjectOpen, OpeningAProjectClearsTheStage) {
    std::string file = path("p.json");
    ASSERT_TRUE(zt_project_save_path(editor, file.c_str())) << status();
    // Each value set here differs from what is expected after the open, such as a black background
    // against white and a pen of 9 against 2, so a reset that did not happen cannot pass. The line
    // and the circle are the two items counted below.
    zt_stage_set_view_size(960, 720);
    zt_stage_set_background(0, 0, 0);
    zt_stage_set_pen_color(255, 0, 0);
    zt_stage_set_pen_size(9);
    ASSERT_TRUE(zt_stage_line(0, 0, 100, 100));
    ASSERT_TRUE(zt_stage_circle(10, 10, 5));

    // A failed open leaves the stage as it leaves everything else.
    EXPECT_FALSE(zt_project_open_path(editor, path("falta.json").c_str()));
    EXPECT_EQ(zt_stage_get()->count, 2);

    ASSERT_TRUE(zt_project_open_path(editor, file.c_str())) << status();
    const zt_stage_state* stage = zt_stage_get();
    EXPECT_EQ(stage->count, 0);
    EXPECT_EQ(stage->background_r, 1.0f);
    EXPECT_EQ(stage->background_g, 1.0f);
    EXPECT_EQ(stage->background_b, 1.0f);
    EXPECT_EQ(stage->pen_size, 2.0f);
    // The view size describes the window the stage is drawn in and not the project, so it is the
    // one setting that outlives the open.
    EXPECT_EQ(stage->view_width, 960.0f) << "the view keeps its size";
    EXPECT_EQ(stage->view_height, 720.0f);
}

// The old file, then a bigger project that cannot be written over it.
class FailedSave : public ProjectOpen {
protected:
    void expect_refused(const std::string& file, const std::string& old_text, const std::string& reason) {
        // The text takes 39 bytes, so 400 blocks carry over 15 KB of it, far more than the 4096
        // bytes that the file size test allows.
        for (int i = 0; i < 400; i++) stack(make("T.Log", {"um texto para ocupar espaço no arquivo"}));
        // The checks in this helper are EXPECT and not ASSERT, so a failure still lets the caller
        // go on to undo what it changed in the process.
        EXPECT_FALSE(zt_project_save_path(editor, file.c_str()));
        EXPECT_EQ(status(), "Falha ao salvar: " + file + ": " + reason);
        EXPECT_FALSE(editor->status_ok);
        // Comparing the whole text catches a save that emptied or partly overwrote the old file
        // before it failed.
        EXPECT_EQ(read_file(file), old_text);
    }
};

TEST_F(FailedSave, AFullOrReadOnlyDiskIsNamed) {
    for (const char* what : {"cheio", "somente leitura"}) {
        SCOPED_TRACE(what);
        // Each round mounts its own disk, so the full one does not affect the read-only one. Where
        // mounting is not possible the test is skipped, as neither state can be produced.
        small_disk disk;
        if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
        std::string file = disk / "proj.json";
        ASSERT_TRUE(zt_project_save_path(editor, file.c_str())) << status();
        std::string old_text = read_file(file);
        bool full = std::string(what) == "cheio";
        // The disk is spoiled after the first save, because there must be an old file on it for
        // the refused save to keep.
        ASSERT_TRUE(full ? disk.fill() : disk.make_read_only());
        expect_refused(file, old_text, full ? "sem espaço no disco" : "o disco é somente leitura");
        // No temporary file stays behind.
        EXPECT_EQ(std::system(("test -z \"$(ls -A " + (disk / "") + " | grep salvando)\"").c_str()), 0);
        // Removes the 400 blocks, so that the next round again starts with a small project and its
        // first save is the smaller one.
        zt_eblock_store_clear(&store());
    }
}

TEST_F(FailedSave, AFileSizeLimitIsNamed) {
    std::string file = path("proj.json");
    ASSERT_TRUE(zt_project_save_path(editor, file.c_str())) << status();
    std::string old_text = read_file(file);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Lowers the soft limit and leaves the hard one alone, since a process without privileges
    // could not raise a lowered hard limit again.
    small.rlim_cur = 4096;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with EFBIG, which the save can report. It must be ignored before the limit is
    // lowered.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    expect_refused(file, old_text, "arquivo grande demais para o sistema");
    // The limit holds for the whole process, so it is restored for the tests that follow, and
    // before the handler, so that no write can meet the low limit with the default action in
    // place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
}

TEST_F(FailedSave, TheNextSaveRemovesWhatAKilledSaveLeft) {
    std::string file = path("proj.json");
    // The name of the project file stands between the prefix and the random ending, and that is
    // what ties a leftover to its project.
    std::string leftover = path(".zentro-salvando-proj.json-k1LL3d");
    std::string other = path(".zentro-salvando-outro.json-k1LL3d");
    write_file(leftover, std::string(5000, 'x'));
    write_file(other, "de outro projeto");
    ASSERT_TRUE(zt_project_save_path(editor, file.c_str())) << status();
    struct stat info {};
    EXPECT_NE(stat(leftover.c_str(), &info), 0) << "the leftover of this project is gone";
    // A temporary file of another project may belong to a save still under way, so a save must
    // leave it alone, contents included.
    EXPECT_EQ(read_file(other), "de outro projeto");
}

}  // namespace
