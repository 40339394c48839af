// The file dialog on a folder tree the tests make: path normalising, listing
// with filters, hidden files and sort order, folders that cannot be read,
// opening and confirming (with the overwrite question), typed names as outside
// input, keys and presses as tables, the geometry's edge cases and the
// accessibility nodes that the agent's ui_action drives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "zt_a11y.h"
#include "zt_a11y_actions.h"
#include "zt_a11y_blocks.h"
#include "zt_block.h"
#include "zt_commands.h"
#include "zt_filedlg.h"
#include "zt_main_window.h"
#include "zt_type.h"
#include "zt_vm.h"

namespace {

std::string make_dir(const std::string& path) {
    mkdir(path.c_str(), 0755);
    return path;
}

void make_file(const std::string& path, const std::string& text = "x") {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

uint32_t g_now = 1000;
uint32_t test_clock() { return g_now; }

// The tree:  root/ alpha/ imagem.png/ Zeta/ .escondida/ sub/deep/
//            A.JSON b.json c.txt d.png leia .json .oculto.json arq.tar.json projeto.json
class FileDialog : public FrameState {
protected:
    void SetUp() override {
        FrameState::SetUp();
        char pattern[] = "/tmp/zt-filedlg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char* dir : {"alpha", "imagem.png", "Zeta", ".escondida", "sub", "sub/deep"}) {
            make_dir(root + "/" + dir);
        }
        for (const char* file : {"A.JSON", "b.json", "c.txt", "d.png", "leia", ".json", ".oculto.json", "arq.tar.json",
                                 "projeto.json"}) {
            make_file(root + "/" + file);
        }
        saved_home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
        setenv("HOME", root.c_str(), 1);
        g_now = 1000;
        zt_vm_set_clock(test_clock);
        chosen.clear();
    }
    void TearDown() override {
        zt_filedlg_close(editor);
        zt_vm_set_clock(nullptr);
        setenv("HOME", saved_home.c_str(), 1);
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        FrameState::TearDown();
    }

    static void record(zt_editor*, int purpose, const char* path, void* user) {
        static_cast<FileDialog*>(user)->chosen.push_back(std::to_string(purpose) + " " + path);
    }
    // Opens for a purpose in the tree's root, the chosen path recorded.
    void open(int purpose, const char* suggestion = nullptr, const std::string& folder = "") {
        std::string start = folder.empty() ? root : folder;
        zt_utf8_copy(state().folder, sizeof state().folder, start.c_str());
        zt_filedlg_open_with(editor, purpose, suggestion, record, this);
    }
    zt_filedlg_state& state() { return editor->filedlg; }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (int i = 0; i < state().count; i++) out.push_back(state().entries[i].name);
        return out;
    }
    int index_of(const char* name) {
        for (int i = 0; i < state().count; i++) {
            if (std::strcmp(state().entries[i].name, name) == 0) return i;
        }
        return -1;
    }
    void type(const char* text) { zt_filedlg_text_input(editor, text); }
    void set_name(const char* text) {
        state().name[0] = '\0';
        type(text);
    }
    // A press on the row of an entry (it must be visible).
    void press_entry(int index) {
        zt_filedlg_geometry g = zt_filedlg_layout(editor);
        float y = g.rows_y + ZT_FILEDLG_ROW * static_cast<float>(index - state().scroll) + 16;
        zt_filedlg_click(editor, g.list_x + 60, y);
    }

    std::string root;
    std::string saved_home;
    std::vector<std::string> chosen;
};

TEST(FileDialogPaths, NormalisingJoiningAndSizes) {
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"", "/"},
        {"/", "/"},
        {"//a//b/", "/a/b"},
        {"/a/./b/../c", "/a/c"},
        {"/..", "/"},
        {"/a/..", "/"},
        {"/a/b/../../..", "/"},
        {"a/b", "/a/b"},
        {"/home/u/docs/..", "/home/u"},
        {"/x/.../y", "/x/.../y"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        char path[ZT_FILEDLG_FOLDER_SIZE];
        std::snprintf(path, sizeof path, "%s", row.in);
        zt_filedlg_normalize_path(path);
        EXPECT_STREQ(path, row.out);
    }
    // A component that would pass 1023 bytes is dropped: a relative path of
    // 1,023 bytes grows by its leading '/'.
    char path[ZT_FILEDLG_FOLDER_SIZE];
    std::string relative = std::string(1000, 'a') + "/" + std::string(22, 'b');
    std::snprintf(path, sizeof path, "%s", relative.c_str());
    zt_filedlg_normalize_path(path);
    EXPECT_EQ(std::string(path), "/" + std::string(1000, 'a'));

    char out[64];
    zt_filedlg_join_path(out, sizeof out, "/", "a");
    EXPECT_STREQ(out, "/a");
    zt_filedlg_join_path(out, sizeof out, "/x", "a");
    EXPECT_STREQ(out, "/x/a");
    zt_filedlg_join_path(out, sizeof out, "", "a");
    EXPECT_STREQ(out, "/a");

    struct Size {
        long long bytes;
        const char* text;
    } sizes[] = {{0, "0 B"},         {1023, "1023 B"},        {1024, "1.0 KB"},  {1048575, "1024.0 KB"},
                 {1048576, "1.0 MB"}, {1073741824, "1.0 GB"}, {-5, "-5 B"}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.bytes);
        zt_filedlg_format_size(out, sizeof out, size.bytes);
        EXPECT_STREQ(out, size.text);
    }
}

TEST_F(FileDialog, ListsByPurposeFilterWithFoldersFirstInCaseFoldedOrder) {
    open(ZT_PROMPT_OPEN_PROJECT);
    EXPECT_STREQ(state().title, "Abrir projeto");
    EXPECT_STREQ(state().verb, "Abrir");
    EXPECT_EQ(state().save, 0);
    // ".json" alone has no extension; a folder named like an image is still a folder.
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "alpha", "imagem.png", "sub", "Zeta", "A.JSON", "arq.tar.json",
                                                  "b.json", "c.txt", "projeto.json"}));
    EXPECT_EQ(state().entries[0].kind, ZT_FILEDLG_PARENT);
    EXPECT_EQ(state().entries[index_of("imagem.png")].kind, ZT_FILEDLG_FOLDER);

    struct Row {
        int purpose;
        std::vector<std::string> files;
    } rows[] = {
        {ZT_PROMPT_OPEN_IMAGE, {"d.png"}},
        {ZT_PROMPT_EXPORT_SCRATCHBLOCKS, {"c.txt"}},
        {ZT_PROMPT_LOAD_LIBRARY, {}},
        {ZT_PROMPT_OPEN_CODE, {"A.JSON", "arq.tar.json", "b.json", "c.txt", "d.png", "leia", "projeto.json"}},
        {99, {"A.JSON", "arq.tar.json", "b.json", "c.txt", "d.png", "leia", "projeto.json"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.purpose);
        open(row.purpose);
        std::vector<std::string> files;
        for (int i = 0; i < state().count; i++) {
            if (state().entries[i].kind == ZT_FILEDLG_FILE) files.push_back(state().entries[i].name);
        }
        EXPECT_EQ(files, row.files);
    }
    EXPECT_STREQ(state().title, "Abrir arquivo");

    // Hidden names, folders too, come with "Mostrar ocultos" (Ctrl+H) and stay through a reopening.
    open(ZT_PROMPT_OPEN_PROJECT);
    zt_filedlg_key(editor, 71, true);
    EXPECT_EQ(state().show_hidden, 1);
    EXPECT_GE(index_of(".oculto.json"), 0);
    EXPECT_GE(index_of(".escondida"), 0);
    EXPECT_EQ(index_of(".json"), -1);
    open(ZT_PROMPT_OPEN_PROJECT);
    EXPECT_GE(index_of(".oculto.json"), 0);

    // "Todos os arquivos" lifts the filter until the next opening.
    zt_filedlg_geometry g = zt_filedlg_layout(editor);
    zt_filedlg_click(editor, g.show_all_x + 4, g.options_y + 18);
    EXPECT_EQ(state().show_all, 1);
    EXPECT_GE(index_of("leia"), 0);
    open(ZT_PROMPT_OPEN_PROJECT);
    EXPECT_EQ(state().show_all, 0);
    EXPECT_EQ(index_of("leia"), -1);
}

TEST_F(FileDialog, TheRootHasNoParentEntryAndFoldersThatCannotBeReadSaySo) {
    open(ZT_PROMPT_OPEN_CODE, nullptr, "/");
    ASSERT_GT(state().count, 0);
    EXPECT_NE(state().entries[0].kind, ZT_FILEDLG_PARENT);

    // A folder that went away under the dialog: the message, an empty list, the folder kept.
    std::string gone = make_dir(root + "/vai-sumir");
    open(ZT_PROMPT_OPEN_CODE, nullptr, gone);
    EXPECT_EQ(std::string(state().folder), gone);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    zt_filedlg_refresh(editor);
    EXPECT_EQ(state().count, 0);
    EXPECT_EQ(std::string(state().message).rfind("Nao foi possivel abrir a pasta: ", 0), 0u) << state().message;
    EXPECT_EQ(std::string(state().folder), gone);

    // A folder change to a missing folder changes nothing but the message.
    open(ZT_PROMPT_OPEN_CODE);
    int count = state().count;
    zt_filedlg_go_to(&state(), (root + "/nada/../nada2").c_str());
    EXPECT_EQ(std::string(state().message), "Pasta nao encontrada: " + root + "/nada2");
    EXPECT_EQ(std::string(state().folder), root);
    EXPECT_EQ(state().count, count);

    // Opening again in a folder that is gone starts in the working directory.
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    zt_utf8_copy(state().folder, sizeof state().folder, gone.c_str());
    zt_filedlg_open(editor, ZT_PROMPT_OPEN_CODE, nullptr);
    EXPECT_STREQ(state().folder, cwd);
}

TEST_F(FileDialog, OpeningKeepsOnlyASuggestionThatExistsUnlessItSaves) {
    open(ZT_PROMPT_OPEN_PROJECT, "projeto.json");
    EXPECT_STREQ(state().name, "projeto.json");
    EXPECT_EQ(state().selected, index_of("projeto.json"));
    open(ZT_PROMPT_OPEN_PROJECT, "outro.json");
    EXPECT_STREQ(state().name, "");
    open(ZT_PROMPT_SAVE_PROJECT, "outro.json");
    EXPECT_STREQ(state().name, "outro.json");
    EXPECT_STREQ(state().default_name, "outro.json");
    EXPECT_EQ(state().save, 1);
    // A suggestion with a folder part starts there.
    open(ZT_PROMPT_SAVE_CODE, (root + "/sub/deep/main.c").c_str(), "/");
    EXPECT_EQ(std::string(state().folder), root + "/sub/deep");
    EXPECT_STREQ(state().name, "main.c");
    // The places: the home folder (HOME is the tree here), the working folder and the root.
    EXPECT_STREQ(state().place_labels[0], "Pasta pessoal");
    EXPECT_EQ(std::string(state().place_paths[0]), root);
    EXPECT_STREQ(state().place_labels[state().place_count - 1], "Raiz do sistema");
}

TEST_F(FileDialog, ConfirmingHandsOneNormalisedPathOrAsksOrSaysWhy) {
    struct Row {
        int purpose;
        const char* typed;
        const char* chosen;    // relative to the root, "" when nothing is chosen
        const char* message;   // prefix of the message, "" for none
        bool question;
    } rows[] = {
        {ZT_PROMPT_SAVE_PROJECT, "novo", "/novo.json", "", false},
        {ZT_PROMPT_SAVE_PROJECT, "novo.txt", "/novo.txt", "", false},
        {ZT_PROMPT_SAVE_PROJECT, "projeto", "", "", true},
        {ZT_PROMPT_SAVE_PROJECT, "~/notas", "/notas.json", "", false},
        {ZT_PROMPT_SAVE_PROJECT, "sub/./deep/../x", "/sub/x.json", "", false},
        {ZT_PROMPT_SAVE_PROJECT, "falta/x", "", "A pasta nao existe: ", false},
        {ZT_PROMPT_OPEN_PROJECT, "b.json", "/b.json", "", false},
        {ZT_PROMPT_OPEN_PROJECT, "sub/../b.json", "/b.json", "", false},
        {ZT_PROMPT_OPEN_PROJECT, "falta.json", "", "Arquivo nao encontrado: falta.json", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        chosen.clear();
        open(row.purpose);
        set_name(row.typed);
        zt_filedlg_confirm(editor, false);
        if (row.chosen[0] != '\0') {
            ASSERT_EQ(chosen.size(), 1u);
            EXPECT_EQ(chosen[0], std::to_string(row.purpose) + " " + root + row.chosen);
            EXPECT_FALSE(editor->filedlg_open);
        } else {
            EXPECT_TRUE(chosen.empty());
            EXPECT_TRUE(editor->filedlg_open);
        }
        EXPECT_EQ(std::string(state().message).rfind(row.message, 0), 0u) << state().message;
        EXPECT_EQ(state().question != 0, row.question);
    }

    // The question names the file with its extension; "Substituir" hands that path over.
    open(ZT_PROMPT_SAVE_PROJECT, "projeto.json");
    set_name("projeto");
    chosen.clear();
    zt_filedlg_key(editor, 2, false);
    ASSERT_EQ(state().question, 1);
    EXPECT_STREQ(state().name, "projeto.json");
    zt_filedlg_key(editor, 1, false);  // Escape only dismisses the question
    EXPECT_EQ(state().question, 0);
    EXPECT_TRUE(editor->filedlg_open);
    zt_filedlg_key(editor, 2, false);
    zt_filedlg_key(editor, 2, false);  // Enter on the question overwrites
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], "3 " + root + "/projeto.json");

    // Reopening starts where the last path was chosen.
    zt_filedlg_open(editor, ZT_PROMPT_OPEN_PROJECT, nullptr);
    EXPECT_EQ(std::string(state().folder), root);
    zt_filedlg_close(editor);

    // A subfolder's name enters it and puts the suggestion back; an empty name
    // with ".." selected goes up.
    open(ZT_PROMPT_SAVE_PROJECT, "meu.json");
    set_name("sub");
    zt_filedlg_confirm(editor, false);
    EXPECT_EQ(std::string(state().folder), root + "/sub");
    EXPECT_STREQ(state().name, "meu.json");
    state().name[0] = '\0';
    state().selected = 0;
    zt_filedlg_confirm(editor, false);
    EXPECT_EQ(std::string(state().folder), root);
}

TEST_F(FileDialog, TypedNamesAreOutsideInput) {
    open(ZT_PROMPT_SAVE_PROJECT);
    // Not UTF-8, control bytes, or more than 255 bytes: dropped whole.
    std::string too_long(300, 'a');
    for (const char* bad : {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "a\nb", "\x7f", "\xc2\x85", too_long.c_str()}) {
        SCOPED_TRACE(bad);
        set_name("ok");
        type(bad);
        EXPECT_STREQ(state().name, "ok");
    }
    set_name(std::string(254, 'b').c_str());
    type("ç");  // 256 bytes: dropped
    EXPECT_EQ(std::strlen(state().name), 254u);
    type("c");
    EXPECT_EQ(std::strlen(state().name), 255u);
    // Backspace takes a whole character.
    set_name("aç€😀");
    for (const char* left : {"aç€", "aç", "a", ""}) {
        zt_filedlg_key(editor, 3, false);
        EXPECT_STREQ(state().name, left);
    }
    zt_filedlg_key(editor, 3, false);
    EXPECT_STREQ(state().name, "");

    // A name whose extension makes it a folder's name enters that folder: a
    // folder is never handed over as the file to write.
    make_dir(root + "/pasta.json");
    set_name("pasta");
    zt_filedlg_confirm(editor, false);
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(std::string(state().folder), root + "/pasta.json");

    // An existing file whose whole path does not fit the name field: the question
    // still names that file, never a cut path.
    std::string deep = root;
    for (int i = 0; i < 2; i++) deep = make_dir(deep + "/" + std::string(115, static_cast<char>('p' + i)));
    make_file(deep + "/alvo.json");
    open(ZT_PROMPT_SAVE_PROJECT);
    set_name(("~" + deep.substr(root.size()) + "/alvo").c_str());
    ASSERT_EQ(std::strlen(state().name), deep.size() - root.size() + 6);
    zt_filedlg_confirm(editor, false);
    ASSERT_EQ(state().question, 1);
    EXPECT_STREQ(state().name, "alvo.json");
    EXPECT_EQ(std::string(state().folder), deep);
    zt_filedlg_confirm(editor, true);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], "3 " + deep + "/alvo.json");
}

// The name field opens with its suggestion selected, so a typed name or path
// replaces it; Ctrl+A selects it again; Backspace empties a selected name.
TEST_F(FileDialog, TheSuggestedNameOpensSelectedAndTypingReplacesIt) {
    constexpr int KEY_A = 64;
    constexpr int BACKSPACE = 3;
    constexpr int HOME = 11;
    struct Step {
        const char* name;
        int key;        // 0: type `text` instead
        bool ctrl;
        const char* text;
        const char* after;
    };
    const Step steps[] = {
        {"typing replaces the suggestion", 0, false, "novo", "novo"},
        {"then it appends", 0, false, ".json", "novo.json"},
        {"Ctrl+A selects the whole name", KEY_A, true, nullptr, "novo.json"},
        {"a typed path replaces it", 0, false, "/tmp/outro.json", "/tmp/outro.json"},
        {"Ctrl+A and Backspace empty it", KEY_A, true, nullptr, "/tmp/outro.json"},
        {"", BACKSPACE, false, nullptr, ""},
        {"Ctrl+A on an empty name selects nothing", KEY_A, true, nullptr, ""},
        {"", 0, false, "a", "a"},
    };
    open(ZT_PROMPT_SAVE_PROJECT, "projeto.json");
    EXPECT_STREQ(state().name, "projeto.json");
    EXPECT_EQ(state().name_selected, 1);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.key != 0) zt_filedlg_key(editor, step.key, step.ctrl);
        else type(step.text);
        EXPECT_STREQ(state().name, step.after);
    }
    // Moving over a folder keeps a save dialog's name and its selection; text
    // that is refused leaves both.
    open(ZT_PROMPT_SAVE_PROJECT, "projeto.json");
    zt_filedlg_key(editor, HOME, false);
    type("\xff");
    EXPECT_STREQ(state().name, "projeto.json");
    type("x.json");
    EXPECT_STREQ(state().name, "x.json");
    // An open dialog's suggestion that exists is selected too.
    open(ZT_PROMPT_OPEN_PROJECT, "projeto.json");
    EXPECT_EQ(state().name_selected, 1);
    type("c.txt");
    EXPECT_STREQ(state().name, "c.txt");
}

TEST_F(FileDialog, KeysMoveTheSelectionAndFillTheName) {
    open(ZT_PROMPT_OPEN_PROJECT);
    int last = state().count - 1;
    struct Row {
        int key;
        int selected;
        const char* name;
    } rows[] = {
        {9, last, "projeto.json"},   // Up with nothing selected: the last
        {9, last - 1, "c.txt"},
        {11, 0, ""},                 // Home: the parent entry empties the name
        {9, 0, ""},                  // never before the first
        {10, 1, ""},                 // a folder
        {12, last, "projeto.json"},  // End
        {10, last, "projeto.json"},  // never past the last
        {64, last, "projeto.json"},  // other keys: nothing
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        zt_filedlg_key(editor, row.key, false);
        EXPECT_EQ(state().selected, row.selected);
        EXPECT_STREQ(state().name, row.name);
        EXPECT_EQ(state().last_clicked, -1);
    }
    // Down with nothing selected: the first. Ctrl+H keeps the name and its selection.
    state().selected = -1;
    zt_filedlg_key(editor, 10, false);
    EXPECT_EQ(state().selected, 0);
    set_name("c.txt");
    zt_filedlg_key(editor, 71, true);
    EXPECT_EQ(state().selected, index_of("c.txt"));
    EXPECT_STREQ(state().name, "c.txt");
    // A save purpose keeps its name over folders.
    open(ZT_PROMPT_SAVE_PROJECT, "x.json");
    zt_filedlg_key(editor, 11, false);
    EXPECT_STREQ(state().name, "x.json");
    zt_filedlg_key(editor, 1, false);
    EXPECT_FALSE(editor->filedlg_open);
    EXPECT_EQ(state().entries, nullptr);
}

TEST_F(FileDialog, PressesPickEntriesAndTwoWithin400MsOpenThem) {
    struct Row {
        const char* entry;
        uint32_t gap;  // ms between the two presses
        const char* folder;  // relative to the root after the presses
        bool chosen;
    } rows[] = {
        {"b.json", 400, "", true},
        {"b.json", 401, "", false},
        {"sub", 400, "/sub", false},
        {"sub", 401, "", false},
        {"..", 100, "/..", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.entry) + " " + std::to_string(row.gap));
        chosen.clear();
        open(ZT_PROMPT_OPEN_PROJECT);
        int index = index_of(row.entry);
        ASSERT_GE(index, 0);
        press_entry(index);
        EXPECT_EQ(state().selected, index);
        g_now += row.gap;
        press_entry(index);
        char expected[ZT_FILEDLG_FOLDER_SIZE];
        std::snprintf(expected, sizeof expected, "%s%s", root.c_str(), row.folder);
        zt_filedlg_normalize_path(expected);
        if (row.chosen) {
            ASSERT_EQ(chosen.size(), 1u);
            EXPECT_EQ(chosen[0], "2 " + root + "/b.json");
        } else {
            EXPECT_TRUE(chosen.empty());
            EXPECT_STREQ(state().folder, expected);
        }
        g_now += 1000;
    }

    // The scroll bar strip, below the last entry and outside the card: nothing;
    // outside the card even the message stays.
    open(ZT_PROMPT_OPEN_PROJECT);
    zt_filedlg_geometry g = zt_filedlg_layout(editor);
    zt_filedlg_click(editor, g.list_x + g.list_width - 6, g.rows_y + 16);
    EXPECT_EQ(state().selected, -1);
    zt_filedlg_click(editor, g.list_x + 60, g.rows_y + ZT_FILEDLG_ROW * static_cast<float>(state().count) + 4);
    EXPECT_EQ(state().selected, -1);
    std::snprintf(state().message, sizeof state().message, "falha");
    EXPECT_TRUE(zt_filedlg_click(editor, 2, 2));
    EXPECT_STREQ(state().message, "falha");
    EXPECT_TRUE(editor->filedlg_open);
    // Up, the root crumb, a place, "Cancelar" and the close button.
    zt_filedlg_click(editor, g.up_x + 16, g.path_row_y + 15);
    EXPECT_EQ(std::string(state().folder), root.substr(0, root.rfind('/')));
    zt_filedlg_crumbs crumbs = zt_filedlg_layout_crumbs(editor, &g);
    zt_filedlg_click(editor, crumbs.x[0] + 2, g.path_row_y + 15);
    EXPECT_STREQ(state().folder, "/");
    zt_filedlg_click(editor, g.x + 30, g.places_y + 30 + 15);  // the first place: HOME
    EXPECT_EQ(std::string(state().folder), root);
    zt_filedlg_click(editor, g.cancel_x + 10, g.buttons_y + 10);
    EXPECT_FALSE(editor->filedlg_open);
    EXPECT_FALSE(zt_filedlg_click(editor, g.x + 100, g.y + 100));
    open(ZT_PROMPT_OPEN_PROJECT);
    zt_filedlg_click(editor, g.close_x + 5, g.close_y + 5);
    EXPECT_FALSE(editor->filedlg_open);

    // The question: a press inside its box does nothing, outside it dismisses it.
    open(ZT_PROMPT_SAVE_PROJECT, "projeto.json");
    zt_filedlg_click(editor, g.confirm_x + 10, g.buttons_y + 10);
    ASSERT_EQ(state().question, 1);
    float bx = g.x + (g.width - 420) / 2;
    float by = g.y + (g.height - 150) / 2;
    zt_filedlg_click(editor, bx + 10, by + 10);
    EXPECT_EQ(state().question, 1);
    zt_filedlg_click(editor, 2, 2);
    EXPECT_EQ(state().question, 0);
    zt_filedlg_click(editor, g.confirm_x + 10, g.buttons_y + 10);
    zt_filedlg_click(editor, bx + 300, by + 100);
    ASSERT_EQ(chosen.size(), 1u);
}

TEST_F(FileDialog, TheWheelScrollsThreeRowsAndStopsAtTheLastScreen) {
    resize(1280, 548);  // eight visible rows
    std::string ten = make_dir(root + "/dez");
    for (int i = 0; i < 9; i++) make_file(ten + "/f" + std::to_string(i) + ".json");
    open(ZT_PROMPT_OPEN_PROJECT, nullptr, ten);
    ASSERT_EQ(state().count, 10);
    ASSERT_EQ(zt_filedlg_layout(editor).visible_rows, 8);
    struct Row {
        float steps;
        int scroll;
    } rows[] = {{-1, 2}, {-5, 2}, {0.5f, 1}, {1, 0}, {0.2f, 0}, {-0.4f, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.steps);
        zt_filedlg_wheel(editor, row.steps);
        EXPECT_EQ(state().scroll, row.scroll);
    }
    // Selecting the last entry scrolls it into view.
    state().scroll = 0;
    zt_filedlg_key(editor, 12, false);
    EXPECT_EQ(state().scroll, 2);
}

TEST_F(FileDialog, GeometryFollowsTheScreen) {
    struct Row {
        int w;
        float width;
        float places;
    } rows[] = {
        {599, 583, 196},  // the 16-px margin
        {600, 552, 0},    // the 48-px margin; narrow: no places column
        {607, 559, 0},
        {608, 560, 196},
        {1280, 900, 196},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.w);
        resize(row.w, 700);
        zt_filedlg_geometry g = zt_filedlg_layout(editor);
        EXPECT_FLOAT_EQ(g.width, row.width);
        EXPECT_FLOAT_EQ(g.places_width, row.places);
        EXPECT_FLOAT_EQ(g.list_width, row.places > 0 ? row.width - 196 : row.width);
        EXPECT_EQ(g.size_x > 0, g.list_width >= 520);
        EXPECT_EQ(g.date_x > 0, g.list_width >= 340);
        EXPECT_FLOAT_EQ(g.name_end, g.size_x > 0 ? g.size_x : g.date_x > 0 ? g.date_x : g.list_x + g.list_width - 12);
        float bottom = g.y + g.height - (row.places > 0 ? 100.0f : 148.0f);
        EXPECT_FLOAT_EQ(g.buttons_y, row.places > 0 ? bottom + 56 : bottom + 104);
    }
    resize(1280, 200);
    EXPECT_EQ(zt_filedlg_layout(editor).visible_rows, 1);

    // A deep folder: "..." at the left, the current folder's crumb always shown.
    resize(1280, 800);
    std::string deep = "/";
    for (int i = 0; i < 60; i++) deep += "pasta" + std::to_string(i) + "/";
    zt_utf8_copy(state().folder, sizeof state().folder, deep.c_str());
    zt_filedlg_normalize_path(state().folder);
    zt_filedlg_geometry g = zt_filedlg_layout(editor);
    zt_filedlg_crumbs crumbs = zt_filedlg_layout_crumbs(editor, &g);
    EXPECT_EQ(crumbs.count, ZT_FILEDLG_MAX_CRUMBS);
    EXPECT_EQ(crumbs.overflow, 1);
    EXPECT_GT(crumbs.first, 0);
    int last = crumbs.count - 1;
    EXPECT_LE(crumbs.x[last] + crumbs.width[last], g.path_bar_x + g.path_bar_width);
    EXPECT_FLOAT_EQ(crumbs.x[crumbs.first], g.path_bar_x + 36);

    // Fitted text ends on a character boundary with "...".
    char out[64];
    zt_filedlg_fit_text(out, sizeof out, "ççççç", 10, 5 * 4 + 15);  // 2 bytes each at 5 px per byte
    EXPECT_STREQ(out, "çç...");
    zt_filedlg_fit_text(out, sizeof out, "abc", 10, 15);
    EXPECT_STREQ(out, "abc");
    zt_filedlg_fit_text(out, sizeof out, "abcdef", 10, 4);
    EXPECT_STREQ(out, "...");
}

// The dialog in a whole editor: every path prompt opens it, its nodes are in
// the accessibility tree, and activating them (what ui_action does) walks to a
// file and opens it as the mouse would.
class FileDialogInEditor : public ::testing::Test, public EditorRuntime {
protected:
    void SetUp() override {
        zt_gfx_set_backend(zt_gfx_null_backend());
        setenv("ZENTRO_REDUCE_MOTION", "1", 1);
        ASSERT_NO_FATAL_FAILURE(start_runtime("filedlg"));
        scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
        ASSERT_NE(scene, nullptr);
        editor = static_cast<zt_editor*>(scene->state);
        ASSERT_NE(editor, nullptr);
        editor->window_w = 1280;
        editor->window_h = 800;
        zt_panel_default_layout(editor);
        zt_panel_relayout(editor);
        if (editor->a11y == nullptr) editor->a11y = zt_a11y_tree_new();
        zt_a11y_set_action_handler(editor->a11y, zt_a11y_perform_action, editor);
        editor->a11y_enabled = 1;
        char pattern[] = "/tmp/zt-filedlg-ed-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        if (scene != nullptr) zt_block_destroy(scene, context);
        stop_runtime();
        unsetenv("ZENTRO_REDUCE_MOTION");
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    void draw() {
        zt_draw_list* list = zt_draw_list_acquire();
        ASSERT_NE(list, nullptr);
        zt_main_window_draw(editor, list);
        zt_draw_list_release(list);
    }
    int node(int role, const char* name) {
        zt_a11y_tree* tree = editor->a11y;
        int dialog = zt_a11y_find_named(tree, zt_a11y_root(tree), ZT_ROLE_DIALOG, editor->filedlg.title, 0);
        return dialog < 0 ? -1 : zt_a11y_find_named(tree, dialog, role, name, 0);
    }
    bool activate(int role, const char* name) {
        draw();
        int n = node(role, name);
        if (n < 0) return false;
        bool done = zt_a11y_trigger_action(editor->a11y, n, ZT_A11Y_ACTIVATE);
        draw();
        return done;
    }

    // What the editor said last: the status line, or the toast it became.
    std::string said() {
        if (editor->status[0] != '\0') return editor->status;
        return editor->toast_count > 0 ? editor->toasts[editor->toast_count - 1].text : "";
    }

    zt_block* scene = nullptr;
    zt_editor* editor = nullptr;
    std::string root;
};

TEST_F(FileDialogInEditor, PromptsOpenTheDialogAndItsNodesDriveItToAnOpenedProject) {
    make_dir(root + "/projetos");
    ASSERT_TRUE(zt_project_save_path(editor, (root + "/projetos/um.json").c_str()));
    zt_utf8_copy(editor->filedlg.folder, sizeof editor->filedlg.folder, root.c_str());

    zt_project_prompt_path(editor, ZT_PROMPT_OPEN_PROJECT, "projeto.json");
    ASSERT_TRUE(editor->filedlg_open);
    EXPECT_FALSE(editor->prompt_open);
    draw();
    zt_a11y_tree* tree = editor->a11y;
    int dialog = zt_a11y_find_named(tree, zt_a11y_root(tree), ZT_ROLE_DIALOG, "Abrir projeto", 0);
    ASSERT_GE(dialog, 0);
    EXPECT_EQ(zt_a11y_node_at(tree, dialog)->states & 0x80, 0x80);
    int field = node(ZT_ROLE_TEXT_FIELD, "Nome");
    ASSERT_GE(field, 0);
    EXPECT_EQ(zt_a11y_node_at(tree, field)->states & (ZT_A11Y_FOCUSED | ZT_A11Y_EDITING | ZT_A11Y_TEXT_INPUT),
              ZT_A11Y_FOCUSED | ZT_A11Y_EDITING | ZT_A11Y_TEXT_INPUT);
    int path = node(ZT_ROLE_TOOLBAR, "Caminho");
    ASSERT_GE(path, 0);
    EXPECT_EQ(std::string(zt_a11y_node_at(tree, path)->value), root);
    int folder = node(ZT_ROLE_ITEM, "projetos");
    ASSERT_GE(folder, 0);
    EXPECT_STREQ(zt_a11y_node_at(tree, folder)->value, "pasta");
    EXPECT_GE(node(ZT_ROLE_CHECKBOX, "Todos os arquivos"), 0);
    EXPECT_GE(node(ZT_ROLE_BUTTON, "Abrir"), 0);

    // Two activations of a folder are a double click; a file's activation
    // fills the name; the verb button opens it.
    ASSERT_TRUE(activate(ZT_ROLE_ITEM, "projetos"));
    ASSERT_TRUE(activate(ZT_ROLE_ITEM, "projetos"));
    EXPECT_EQ(std::string(editor->filedlg.folder), root + "/projetos");
    ASSERT_TRUE(activate(ZT_ROLE_ITEM, "um.json"));
    EXPECT_STREQ(editor->filedlg.name, "um.json");
    ASSERT_TRUE(activate(ZT_ROLE_BUTTON, "Abrir"));
    EXPECT_FALSE(editor->filedlg_open);
    EXPECT_EQ(said(), "Projeto aberto: " + root + "/projetos/um.json");

    // A save to an existing name: the question's nodes, then "Substituir".
    zt_project_prompt_path(editor, ZT_PROMPT_SAVE_PROJECT, "um.json");
    ASSERT_TRUE(editor->filedlg_open);
    EXPECT_EQ(std::string(editor->filedlg.folder), root + "/projetos");
    ASSERT_TRUE(activate(ZT_ROLE_BUTTON, "Salvar"));
    ASSERT_EQ(editor->filedlg.question, 1);
    int question = zt_a11y_find_named(editor->a11y, zt_a11y_root(editor->a11y), ZT_ROLE_DIALOG, "Substituir arquivo", 0);
    ASSERT_GE(question, 0);
    EXPECT_GE(zt_a11y_find_named(editor->a11y, question, ZT_ROLE_TEXT,
                                 "\"um.json\" já existe. Deseja substituir o arquivo?", 0),
              0);
    field = node(ZT_ROLE_TEXT_FIELD, "Nome");
    EXPECT_EQ(zt_a11y_node_at(editor->a11y, field)->states & ZT_A11Y_FOCUSED, 0);
    int replace = zt_a11y_find_named(editor->a11y, question, ZT_ROLE_BUTTON, "Substituir", 0);
    ASSERT_GE(replace, 0);
    ASSERT_TRUE(zt_a11y_trigger_action(editor->a11y, replace, ZT_A11Y_ACTIVATE));
    EXPECT_FALSE(editor->filedlg_open);
    EXPECT_EQ(said(), "Projeto salvo: " + root + "/projetos/um.json");

    // Typed text and keys reach it through the editor's routing.
    zt_project_prompt_path(editor, ZT_PROMPT_SAVE_PROJECT, "");
    zt_editor_type_text(editor, "dois");
    EXPECT_STREQ(editor->filedlg.name, "dois");
    zt_editor_press_key(editor, 2);
    EXPECT_FALSE(editor->filedlg_open);
    struct stat info {};
    EXPECT_EQ(stat((root + "/projetos/dois.json").c_str(), &info), 0);
}

}  // namespace

namespace {

// Without the dialog (its hooks emptied), the typed prompt line names what it
// asks for: every kind its own hint; the save before quitting asks for a
// project's path as the save does (it once showed the library's ".so" hint).
TEST_F(FileDialogInEditor, ThePromptLineGivesEveryKindItsOwnHint) {
    std::vector<std::string> hints;
    for (int kind = 1; kind <= 14; kind++) {
        SCOPED_TRACE(kind);
        editor->prompt_open = 1;
        editor->prompt_kind = kind;
        editor->prompt_text[0] = '\0';
        draw();
        zt_a11y_tree* tree = editor->a11y;
        int bar = zt_a11y_find_named(tree, zt_a11y_root(tree), ZT_ROLE_TOOLBAR, "Menu", 0);
        int field = zt_a11y_find_named(tree, bar, ZT_ROLE_TEXT_FIELD, nullptr, 0);
        ASSERT_GE(field, 0);
        hints.push_back(zt_a11y_node_at(tree, field)->name);
    }
    EXPECT_EQ(hints[0], "caminho do .so (Enter carrega, Esc cancela)");
    EXPECT_EQ(hints[1], "caminho do projeto .json (Enter abre, Esc cancela)");
    EXPECT_EQ(hints[13], "caminho para salvar o projeto .json");
    EXPECT_EQ(hints[13], hints[2]);
    for (int kind = 2; kind <= 13; kind++) {
        for (int other = 1; other < kind; other++) EXPECT_NE(hints[kind - 1], hints[other - 1]) << kind << " " << other;
    }
    editor->prompt_open = 0;
}

}  // namespace

namespace {

// A long folder costs one screen of rows: only the visible entries are drawn
// and described, wherever the list is scrolled. Cancelling calls no one.
TEST_F(FileDialog, OnlyTheVisibleRowsAreDrawnAndDescribed) {
    std::string many = make_dir(root + "/muitos");
    for (int i = 0; i < 300; i++) make_file(many + "/f" + std::to_string(1000 + i) + ".json");
    open(ZT_PROMPT_OPEN_PROJECT, nullptr, many);
    ASSERT_EQ(state().count, 301);
    with_tree();
    zt_draw_list* list = zt_draw_list_acquire();
    ASSERT_NE(list, nullptr);
    int rows = zt_filedlg_layout(editor).visible_rows;
    for (int scroll : {0, 150, 301 - rows}) {
        SCOPED_TRACE(scroll);
        state().scroll = scroll;
        list->count = 0;
        zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 800);
        zt_filedlg_draw(editor, list);
        zt_a11y_end_frame(editor->a11y);
        int files = zt_a11y_find_named(editor->a11y, zt_a11y_root(editor->a11y), ZT_ROLE_LIST, "Arquivos", 0);
        ASSERT_GE(files, 0);
        EXPECT_EQ(zt_a11y_node_at(editor->a11y, files)->child_count, rows);
        int texts = 0;
        for (int i = 0; i < list->count; i++) texts += list->commands[i].kind == ZT_DRAW_TEXT;
        EXPECT_LT(texts, 3 * rows + 40);
        char first[32];
        std::snprintf(first, sizeof first, "f%d.json", 1000 + scroll - 1);
        EXPECT_GE(zt_a11y_find_named(editor->a11y, files, ZT_ROLE_ITEM, scroll == 0 ? ".." : first, 0), 0);
    }
    zt_draw_list_release(list);
    zt_filedlg_key(editor, 1, false);
    EXPECT_FALSE(editor->filedlg_open);
    EXPECT_TRUE(chosen.empty());
}

}  // namespace
