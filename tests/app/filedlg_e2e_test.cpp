// The file dialog worked by hand on a virtual X display: "Abrir" in the top
// bar, a double click into a folder and on a project file opens it; "Salvar"
// to a new typed name writes it; the toasts say what happened. The mouse and
// keys are xdotool's; where things are is read from the accessibility tree
// through the agent server. Skipped when Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include "app_e2e_support.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace e2e;

class FileDialogOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xdotool, 400, temp_path("filedlg", "xvfb.log"))) return;
        root = temp_path("filedlg", "tree");
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/projetos").c_str(), 0755), 0);
        port = free_port();
        ASSERT_GT(port, 0);
        settings = temp_path("filedlg", "settings.csv");
        // The program starts in the tree's root, which is also its home.
        char cwd[1024];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(root.c_str()), 0);
        program = spawn({ZT_PROGRAM_PATH},
                        window_environment(screen.name, port, settings, {{"HOME", root}}),
                        temp_path("filedlg", "program.log"));
        ASSERT_EQ(chdir(cwd), 0);
        for (int i = 0; i < 1500 && !post(port, request("get_editor", json::object())); i++) sleep_ms(20);
        window = program_window(screen.name);
    }
    void TearDown() override {
        kill_program(program);
        std::remove(settings.c_str());
        if (!root.empty()) {
            std::string command = "rm -rf '" + root + "'";
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
    }
    // The text of the tool's result.
    std::string call(const char* tool, const json& arguments = json::object()) {
        return text_of(agent_client{port}.call(tool, arguments));
    }
    std::string run(const std::string& command) {
        return output_of("export DISPLAY=" + screen.name + "; " + command);
    }
    void xdo(const std::string& arguments) {
        run("xdotool " + arguments);
        sleep_ms(150);
    }
    // Waits for a node whose description starts with `prefix` (inside `within`
    // when given) and answers it.
    std::optional<Node> wait_for(const std::string& prefix, const std::string& within = "") {
        for (int i = 0; i < 60; i++) {
            json arguments = within.empty() ? json::object() : json{{"within", within}};
            for (const Node& node : parse_tree(call("ui_tree", arguments))) {
                if (node.text.rfind(prefix, 0) == 0) return node;
            }
            sleep_ms(100);
        }
        return std::nullopt;
    }
    void click(const Node& node, int count = 1) {
        xdo("mousemove --window " + window + " " + std::to_string(node.x + node.w / 2) + " " +
            std::to_string(node.y + node.h / 2));
        xdo(count == 1 ? std::string("click 1") : "click --repeat " + std::to_string(count) + " --delay 120 1");
    }

    virtual_display screen;
    std::string root, settings, window;
    pid_t program = -1;
    int port = 0;
};

TEST_F(FileDialogOnScreen, OpenWalksToAProjectAndSaveWritesANewName) {
    ASSERT_FALSE(window.empty()) << "a janela não apareceu";
    const std::string project = root + "/projetos/base.json";
    ASSERT_NE(call("save_project", {{"path", project}}).find("salvo"), std::string::npos);

    // "Abrir" in the top bar opens the dialog in the working folder.
    std::optional<Node> open = wait_for("Abrir, botão", "Menu");
    ASSERT_TRUE(open.has_value()) << call("ui_tree");
    click(*open);
    std::optional<Node> folder = wait_for("projetos, item", "Abrir projeto");
    ASSERT_TRUE(folder.has_value()) << call("ui_tree");
    std::optional<Node> path = wait_for("Caminho, barra de ferramentas", "Abrir projeto");
    ASSERT_TRUE(path.has_value());
    EXPECT_NE(path->text.find(root), std::string::npos) << path->text;

    // A double click enters the folder, another on the file opens it.
    click(*folder, 2);
    std::optional<Node> file = wait_for("base.json, item", "Abrir projeto");
    ASSERT_TRUE(file.has_value()) << call("ui_tree");
    click(*file, 2);
    std::optional<Node> opened = wait_for("Projeto aberto: " + project);
    EXPECT_TRUE(opened.has_value()) << call("ui_tree");
    EXPECT_EQ(call("ui_tree").find("Abrir projeto, diálogo"), std::string::npos);

    // "Salvar": the dialog starts where the last file was chosen; a new name
    // typed over the suggestion is saved with the filter's extension.
    std::optional<Node> save = wait_for("Salvar, botão", "Menu");
    ASSERT_TRUE(save.has_value());
    click(*save);
    std::optional<Node> name = wait_for("Nome, campo de texto", "Salvar projeto");
    ASSERT_TRUE(name.has_value()) << call("ui_tree");
    EXPECT_NE(name->text.find("projeto.json"), std::string::npos) << name->text;
    xdo("key --repeat 14 --delay 20 BackSpace");
    xdo("type --delay 30 'novo'");
    xdo("key Return");
    const std::string saved = root + "/projetos/novo.json";
    std::optional<Node> said = wait_for("Projeto salvo: " + saved);
    EXPECT_TRUE(said.has_value()) << call("ui_tree");
    struct stat info {};
    EXPECT_EQ(stat(saved.c_str(), &info), 0);
    EXPECT_GT(info.st_size, 0);
}

}  // namespace
