// Closing the program's main window as a window manager does (a
// WM_DELETE_WINDOW message): with nothing unsaved it quits; with unsaved
// changes it asks "Salvar alterações antes de sair?", answered in the window
// and through the agent's ui_action: "Salvar" writes the project's file and
// quits, "Descartar" quits without writing, "Cancelar" goes on. A termination
// signal never asks.
#include <fstream>
#include <sstream>

#include "app_e2e_support.h"
#include "wm_close.h"

namespace {

using namespace e2e;

constexpr int DEADLINE_MS = 20000;  // every wait polls this long at most
constexpr const char* QUESTION = "Salvar alterações antes de sair?";

std::string temp(const char* name) { return temp_path("quit", name); }

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class QuitOnScreen : public ::testing::Test, protected agent_client {
  protected:
    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xdotool, 900, temp("xvfb.log"))) return;
        deadline_ms = DEADLINE_MS;
    }
    void TearDown() override {
        kill_program(program);
        for (const char* name : {"settings.csv", "shot.bmp", "a.json", "b.json", "novo.json"}) std::remove(temp(name).c_str());
    }
    void start() {
        program = launch_in_window(ZT_PROGRAM_PATH, screen.name, temp("settings.csv"), temp("shot.bmp"), 1000000, {},
                                   temp("program.log"));
        ASSERT_GT(port, 0);
        window = program_window(screen.name);
        ASSERT_FALSE(window.empty()) << "a janela não apareceu";
        ASSERT_NE(wait_tree("Abas, lista de abas").find("Abas"), std::string::npos);
    }
    // The window manager's close: WM_PROTOCOLS with WM_DELETE_WINDOW sent to the window.
    void close_window() { ASSERT_TRUE(send_window_close(screen.name, window)); }
    // The exit status once the program ended; -1 when it still runs at the deadline.
    int exit_status() {
        const double limit = now_ms() + DEADLINE_MS;
        int status = 0;
        while (now_ms() < limit) {
            if (waitpid(program, &status, WNOHANG) == program) {
                program = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            sleep_ms(30);
        }
        return -1;
    }
    bool running() { return waitpid(program, nullptr, WNOHANG) == 0; }
    // An unsaved change: a block the agent adds.
    void change() {
        json added = call("add_block", {{"type", "IO.Print"}, {"inputs", {"mudança"}}});
        ASSERT_FALSE(added.value("isError", true)) << added.dump();
        settle();
    }
    void ask() {
        close_window();
        std::string tree = wait_tree(QUESTION);
        ASSERT_NE(tree.find(QUESTION), std::string::npos) << tree;
    }
    void act(const char* button) {
        json result = call("ui_action", {{"role", "botão"}, {"name", button}, {"within", QUESTION}});
        EXPECT_FALSE(result.value("isError", true)) << result.dump();
    }
    // A press on the question's button where it shows.
    void press(const char* button) {
        std::optional<Node> node = find_node(parse_tree(text_of(call("ui_tree"))), std::string(button) + ", botão", QUESTION);
        ASSERT_TRUE(node.has_value());
        const std::string at = std::to_string(node->x + node->w / 2) + " " + std::to_string(node->y + node->h / 2);
        output_of("export DISPLAY=" + screen.name + "; xdotool mousemove --window " + window + " " + at + " click 1");
    }

    virtual_display screen;
    pid_t program = -1;
    std::string window;
};

TEST_F(QuitOnScreen, NothingUnsavedQuitsAtOnce) {
    ASSERT_NO_FATAL_FAILURE(start());
    close_window();
    EXPECT_EQ(exit_status(), 0);
}

TEST_F(QuitOnScreen, CancelGoesOnAndDiscardQuitsWithoutWriting) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string saved = temp("a.json");
    ASSERT_FALSE(call("save_project", {{"path", saved}}).value("isError", true));
    const std::string before = file_text(saved);
    ASSERT_NO_FATAL_FAILURE(change());

    // "Cancelar" through the tree, then Escape in the window: the editor goes on.
    ASSERT_NO_FATAL_FAILURE(ask());
    act("Cancelar");
    EXPECT_EQ(wait_tree(QUESTION, true).find(QUESTION), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(ask());
    output_of("export DISPLAY=" + screen.name + "; xdotool key --window " + window + " Escape");
    EXPECT_EQ(wait_tree(QUESTION, true).find(QUESTION), std::string::npos);
    EXPECT_TRUE(running());

    // "Descartar" pressed in the window: it quits, the file as it was.
    ASSERT_NO_FATAL_FAILURE(ask());
    ASSERT_NO_FATAL_FAILURE(press("Descartar"));
    EXPECT_EQ(exit_status(), 0);
    EXPECT_EQ(file_text(saved), before);
}

TEST_F(QuitOnScreen, SaveWritesTheProjectsFileThenQuits) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string saved = temp("b.json");
    ASSERT_FALSE(call("save_project", {{"path", saved}}).value("isError", true));
    ASSERT_NO_FATAL_FAILURE(change());
    EXPECT_EQ(file_text(saved).find("mudança"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(ask());
    act("Salvar");
    EXPECT_EQ(exit_status(), 0);
    EXPECT_NE(file_text(saved).find("mudança"), std::string::npos);
}

TEST_F(QuitOnScreen, SaveWithoutAFileAsksForOne) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(change());
    ASSERT_NO_FATAL_FAILURE(ask());
    ASSERT_NO_FATAL_FAILURE(press("Salvar"));
    std::string tree = wait_tree("Salvar projeto antes de sair");
    ASSERT_NE(tree.find("Salvar projeto antes de sair"), std::string::npos) << tree;
    EXPECT_TRUE(running()) << "nothing saved yet";
    const std::string path = temp("novo.json");
    json typed = call("ui_type", {{"text", path}, {"key", "enter"}});
    EXPECT_FALSE(typed.value("isError", true)) << typed.dump();
    EXPECT_EQ(exit_status(), 0);
    EXPECT_NE(file_text(path).find("mudança"), std::string::npos);
}

TEST_F(QuitOnScreen, ATerminationSignalNeverAsks) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(change());
    kill(program, SIGTERM);
    EXPECT_EQ(exit_status(), 0);
}

}  // namespace
