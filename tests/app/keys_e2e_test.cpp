// Dialogs and keys worked by hand on a virtual X display: the save dialog's
// name opens selected so typing replaces it, Ctrl+A selects a whole field
// again, Escape closes the "+" new-tab menu, and Ctrl+S in a block tab says how
// the project is saved. Buttons are pressed through the agent server's
// ui_action; keys and typing are xdotool's. Skipped when Xvfb or xdotool is
// missing.
#include <gtest/gtest.h>

#include "app_e2e_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

using namespace e2e;

std::string temp(const char* name) { return e2e::temp_path("keys", name); }

class KeysOnScreen : public ::testing::Test, protected agent_client {
  protected:
    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xdotool, 800, temp("xvfb.log"))) return;
        settings = temp("settings.csv");
        shot_path = temp("shot.bmp");
        program = launch_in_window(ZT_PROGRAM_PATH, screen.name, settings, shot_path, 5, {}, temp("program.log"));
        ASSERT_GT(port, 0);
        window = program_window(screen.name);
        ASSERT_FALSE(window.empty()) << "a janela não apareceu";
        output_of("export DISPLAY=" + screen.name + "; xdotool windowfocus --sync " + window);
    }
    void TearDown() override {
        kill_program(program);
        std::remove(settings.c_str());
        std::remove(shot_path.c_str());
    }

    // xdotool's arguments (key ..., type ...) sent to the window, then a whole frame.
    void xdo(const std::string& arguments) {
        output_of("export DISPLAY=" + screen.name + "; xdotool " + arguments);
        settle();
    }
    void press(const char* name, const char* within = nullptr) {
        json arguments = {{"name", name}, {"action", "activate"}};
        if (within != nullptr) arguments["within"] = within;
        call("ui_action", arguments);
        settle();
    }
    // The node whose text starts with `prefix` (inside `within`), once there.
    std::optional<Node> node(const std::string& prefix, const std::string& within = "") {
        const double limit = now_ms() + deadline_ms;
        do {
            json arguments = within.empty() ? json::object() : json{{"within", within}};
            last_dump = text_of(call("ui_tree", arguments));
            if (std::optional<Node> found = find_node(parse_tree(last_dump), prefix)) return found;
            sleep_ms(30);
        } while (now_ms() < limit);
        return std::nullopt;
    }

    virtual_display screen;
    std::string settings, shot_path, window, last_dump;
    pid_t program = -1;
};

TEST_F(KeysOnScreen, TheSaveDialogsNameIsSelectedSoATypedPathReplacesIt) {
    press("Salvar", "Menu");
    std::optional<Node> name = node("Nome, campo de texto, projeto.json", "Salvar projeto");
    ASSERT_TRUE(name.has_value()) << last_dump;

    // Typing replaces the selected suggestion instead of going after it.
    xdo("type --delay 20 'rascunho'");
    name = node("Nome, campo de texto, rascunho", "Salvar projeto");
    ASSERT_TRUE(name.has_value()) << last_dump;
    EXPECT_EQ(name->text.find("projeto.json"), std::string::npos) << name->text;

    // Ctrl+A selects the whole name again: a typed path replaces it.
    const std::string target = temp("salvo.json");
    std::remove(target.c_str());
    xdo("key ctrl+a");
    xdo("type --delay 10 '" + target + "'");
    name = node("Nome, campo de texto, " + target, "Salvar projeto");
    ASSERT_TRUE(name.has_value()) << last_dump;
    EXPECT_EQ(name->text.find("rascunho"), std::string::npos) << name->text;
    xdo("key Return");
    EXPECT_TRUE(node("Projeto salvo: " + target).has_value()) << last_dump;
    struct stat info {};
    EXPECT_EQ(stat(target.c_str(), &info), 0);
    std::remove(target.c_str());
}

TEST_F(KeysOnScreen, CtrlASelectsTheWholeLibrarySearch) {
    press("Bibliotecas", "Menu");
    ASSERT_TRUE(node("Buscar, campo de texto").has_value()) << last_dump;
    xdo("type --delay 20 'abc'");
    ASSERT_TRUE(node("Buscar, campo de texto, abc").has_value()) << last_dump;
    xdo("key ctrl+a");
    xdo("type 'z'");
    std::optional<Node> search = node("Buscar, campo de texto, z");
    ASSERT_TRUE(search.has_value()) << last_dump;
    EXPECT_EQ(search->text.find("abc"), std::string::npos) << search->text;
}

TEST_F(KeysOnScreen, EscapeClosesTheNewTabMenu) {
    press("Nova aba");
    ASSERT_TRUE(node("Nova aba, menu").has_value()) << last_dump;
    xdo("key Escape");
    const std::string tree = wait_tree("Nova aba, menu", true);
    EXPECT_EQ(tree.find("Nova aba, menu"), std::string::npos) << tree;
    EXPECT_NE(tree.find("Nova aba, botão"), std::string::npos) << tree;  // no tab was added, the "+" is there
}

TEST_F(KeysOnScreen, CtrlSInABlockTabSaysHowToSaveTheProject) {
    xdo("key ctrl+s");
    std::optional<Node> said = node("Ctrl+S não salva blocos");
    ASSERT_TRUE(said.has_value()) << last_dump;
    EXPECT_NE(said->text.find("\"Salvar\""), std::string::npos) << said->text;
    EXPECT_EQ(last_dump.find("Salvar projeto, diálogo"), std::string::npos) << "nothing else opened";
}

}  // namespace
