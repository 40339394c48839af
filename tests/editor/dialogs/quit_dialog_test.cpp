// The window manager's close of the main window: nothing unsaved quits at
// once; unsaved changes ask "Salvar alterações antes de sair?", answered by
// key, by press and through the accessibility tree with "Salvar" (to the
// project's file, or through the file dialog when it has none), "Descartar"
// and "Cancelar".
#include "pointer_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "zt_a11y.h"
#include "zt_commands.h"
#include "zt_draw_list.h"
#include "zt_edinput.h"
#include "zt_main_window.h"
#include "zt_menu.h"
#include "zt_overlays.h"
#include "zt_quit_dialog.h"
#include "zt_tab_close_dialog.h"

namespace pointertest {
namespace {

constexpr int KEY_ESCAPE = 1;
constexpr int KEY_ENTER = 2;
constexpr int KEY_Q = 80;
constexpr const char* QUESTION = "Salvar alterações antes de sair?";

class QuitDialog : public Pointer {
protected:
    void SetUp() override {
        Pointer::SetUp();
        char pattern[] = "/tmp/zentro-quit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        frame();  // the first frame takes the work as saved
    }
    void TearDown() override {
        if (list != nullptr) zt_draw_list_release(list);
        std::string command = "rm -rf '" + folder + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        Pointer::TearDown();
    }
    // The window manager's close, as the frame loop hands it to the scene.
    void close_window() {
        set_int(ZT_IN_CLOSE, 1);
        frame();
        set_int(ZT_IN_CLOSE, 0);
    }
    bool asking() const { return zt_quit_dialog_is_open(editor); }
    bool quitting() const { return editor->quit.quitting != 0; }
    bool exists(const std::string& path) const {
        struct stat info {};
        return stat(path.c_str(), &info) == 0;
    }
    // Presses a button of the question, by its place or through the tree.
    void answer(const char* button, bool by_tree) {
        if (list == nullptr) list = zt_draw_list_acquire();
        ASSERT_NE(list, nullptr);
        zt_main_window_draw(editor, list);
        zt_a11y_tree* tree = editor->a11y;
        const int dialog = zt_a11y_find_named(tree, -1, ZT_ROLE_DIALOG, QUESTION, 0);
        ASSERT_GE(dialog, 0);
        const int node = zt_a11y_find_named(tree, dialog, ZT_ROLE_BUTTON, button, 0);
        ASSERT_GE(node, 0);
        if (by_tree) {
            EXPECT_TRUE(zt_a11y_trigger_action(tree, node, ZT_A11Y_ACTIVATE));
            frame();
        } else {
            float x = 0;
            float y = 0;
            zt_a11y_node_center(tree, node, &x, &y);
            click(x, y);
        }
    }
    std::string folder;
    zt_draw_list* list = nullptr;
};

TEST_F(QuitDialog, NothingUnsavedQuitsAtOnce) {
    EXPECT_FALSE(zt_editor_has_unsaved_changes(editor));
    for (int i = 0; i < 5; i++) frame();
    EXPECT_FALSE(zt_editor_has_unsaved_changes(editor)) << "frames alone change nothing";
    close_window();
    EXPECT_FALSE(asking());
    EXPECT_TRUE(quitting());
}

TEST_F(QuitDialog, AChangeAsksAndCancelOrEscapeKeepsTheEditor) {
    make("T.Log");
    EXPECT_TRUE(zt_editor_has_unsaved_changes(editor));
    close_window();
    ASSERT_TRUE(asking());
    EXPECT_EQ(zt_overlay_first_open(editor), zt_overlay_row_at(ZT_OVERLAY_QUIT));
    key(KEY_Q);
    EXPECT_TRUE(asking()) << "any other key is swallowed";
    key(KEY_ESCAPE);
    EXPECT_FALSE(asking());
    EXPECT_FALSE(quitting());

    close_window();
    ASSERT_TRUE(asking());
    ASSERT_NO_FATAL_FAILURE(answer("Cancelar", false));
    EXPECT_FALSE(asking());
    EXPECT_FALSE(quitting());
    close_window();
    ASSERT_NO_FATAL_FAILURE(answer("Cancelar", true));
    EXPECT_FALSE(asking());
    EXPECT_FALSE(quitting());
}

TEST_F(QuitDialog, DiscardQuitsWithoutWriting) {
    for (bool by_tree : {false, true}) {
        SCOPED_TRACE(by_tree ? "tree" : "press");
        editor->quit.quitting = 0;
        const std::string path = folder + (by_tree ? "/a.json" : "/b.json");
        zt_editor_mark_saved(editor, path.c_str());
        make("T.Log");
        close_window();
        ASSERT_TRUE(asking());
        ASSERT_NO_FATAL_FAILURE(answer("Descartar", by_tree));
        EXPECT_FALSE(asking());
        EXPECT_TRUE(quitting());
        EXPECT_FALSE(exists(path));
    }
}

TEST_F(QuitDialog, SaveWritesTheProjectsFileThenQuits) {
    const std::string path = folder + "/jogo.json";
    ASSERT_TRUE(zt_project_save_path(editor, path.c_str()));
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_FALSE(zt_editor_has_unsaved_changes(editor)) << "a save takes the work as saved";
    make("T.Log");
    close_window();
    ASSERT_TRUE(asking());
    key(KEY_ENTER);
    EXPECT_FALSE(asking());
    EXPECT_TRUE(quitting());
    EXPECT_TRUE(exists(path));
    EXPECT_FALSE(zt_editor_has_unsaved_changes(editor));
}

TEST_F(QuitDialog, SaveWithoutAFileAsksForOneAndQuitsOnlyWhenSaved) {
    make("T.Log");
    close_window();
    ASSERT_TRUE(asking());
    ASSERT_NO_FATAL_FAILURE(answer("Salvar", true));
    EXPECT_FALSE(asking());
    EXPECT_FALSE(quitting()) << "nothing is saved yet";
    const bool dialog = editor->filedlg_open != 0 && editor->filedlg.purpose == ZT_PROMPT_SAVE_PROJECT_AND_QUIT;
    const bool prompt = editor->prompt_open != 0 && editor->prompt_kind == ZT_PROMPT_SAVE_PROJECT_AND_QUIT;
    EXPECT_TRUE(dialog || prompt);
    editor->filedlg_open = 0;
    editor->prompt_open = 0;

    // A save that fails keeps the editor running and says why.
    zt_project_path_action(editor, ZT_PROMPT_SAVE_PROJECT_AND_QUIT, (folder + "/falta/x.json").c_str());
    EXPECT_FALSE(quitting());
    EXPECT_EQ(std::string(editor->status).rfind("Falha ao salvar", 0), 0u) << editor->status;

    const std::string path = folder + "/novo.json";
    zt_project_path_action(editor, ZT_PROMPT_SAVE_PROJECT_AND_QUIT, path.c_str());
    EXPECT_TRUE(quitting());
    EXPECT_TRUE(exists(path));
    EXPECT_STREQ(editor->quit.project_path, path.c_str());
}

// A save that leaves something out (a code tab's text, which no project file
// holds) keeps the editor open on the message naming it, whether the project
// had a file or got one through the prompt; the next close then quits.
TEST_F(QuitDialog, ASaveThatLeavesSomethingOutKeepsTheEditorOnItsMessage) {
    const std::string path = folder + "/jogo.json";
    ASSERT_TRUE(zt_project_save_path(editor, path.c_str()));
    zt_menu_new_tab_row(editor, ZT_NEW_TAB_CODE);
    frame();
    zt_edinput_text(editor, "int x;");
    close_window();
    ASSERT_TRUE(asking());
    key(KEY_ENTER);
    EXPECT_FALSE(asking());
    EXPECT_FALSE(quitting());
    EXPECT_FALSE(editor->status_ok);
    EXPECT_EQ(std::string(editor->status).rfind("Projeto salvo: " + path + "; não salvos: texto da aba de código", 0), 0u)
        << editor->status;

    const std::string other = folder + "/outro.json";
    zt_project_path_action(editor, ZT_PROMPT_SAVE_PROJECT_AND_QUIT, other.c_str());
    EXPECT_TRUE(exists(other));
    EXPECT_FALSE(quitting());
    EXPECT_NE(std::string(editor->status).find("não salvos: texto da aba de código"), std::string::npos) << editor->status;

    close_window();
    EXPECT_FALSE(asking());
    EXPECT_TRUE(quitting());
}

// Whatever a tab's kind, a change to what it holds counts: blocks put in a
// block tab, text typed into a code tab, a stroke painted in an image tab.
TEST_F(QuitDialog, AChangeInATabOfAnyKindIsUnsaved) {
    struct Row {
        const char* what;
        int new_tab_row;
        std::function<void()> change;
    };
    const Row rows[] = {
        {"a block", ZT_NEW_TAB_BLUEPRINT, [&] { make("T.Log"); }},
        {"typed text", ZT_NEW_TAB_CODE, [&] { zt_edinput_text(editor, "int x;"); }},
        {"a stroke", ZT_NEW_TAB_IMAGE,
         [&] {
             const zt_rect& area = editor->panel_rects[ZT_PANEL_SCRIPTS];
             click(area.x + area.w / 2, area.y + area.h / 2);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        zt_menu_new_tab_row(editor, row.new_tab_row);
        frame();
        zt_editor_mark_saved(editor, nullptr);
        ASSERT_FALSE(zt_editor_has_unsaved_changes(editor));
        ASSERT_FALSE(zt_tab_holds_work(zt_editor_current_tab(editor)));
        row.change();
        EXPECT_TRUE(zt_tab_holds_work(zt_editor_current_tab(editor)));
        EXPECT_TRUE(zt_editor_has_unsaved_changes(editor));
        zt_editor_mark_saved(editor, nullptr);
        EXPECT_FALSE(zt_editor_has_unsaved_changes(editor));
    }
}

TEST_F(QuitDialog, OpeningAProjectTakesItAsSaved) {
    const std::string path = folder + "/aberto.json";
    make("T.Log");
    ASSERT_TRUE(zt_project_save_path(editor, path.c_str()));
    make("T.Log");
    EXPECT_TRUE(zt_editor_has_unsaved_changes(editor));
    ASSERT_TRUE(zt_project_open_path(editor, path.c_str()));
    EXPECT_FALSE(zt_editor_has_unsaved_changes(editor));
    EXPECT_STREQ(editor->quit.project_path, path.c_str());
}

}  // namespace
}  // namespace pointertest
