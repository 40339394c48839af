// The library chooser in the real program, worked through the agent server's
// interface tools: a manifest in the user's library folder names the host
// tests' block library module; typing filters the cards, activating the card
// loads the module and its category joins the palette. In a window too short
// for every card, the last card lies below the window: the agent's action on
// it scrolls the list first, and a person's click after a wheel scroll works
// as well (Xvfb and xdotool).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app_e2e_support.h"

namespace {

using e2e::json;
using e2e::text_of;

constexpr int DEADLINE_MS = 15000;

// The host tests' block library module, built beside the program.
std::string test_module() {
    return std::filesystem::path(ZT_PROGRAM_PATH).parent_path().string() + "/tests/host/libtest_library.so";
}

class LibChooserOnScreen : public ::testing::Test, protected e2e::agent_client {
  protected:
    void SetUp() override {
        deadline_ms = DEADLINE_MS;
        module = test_module();
        if (!std::filesystem::exists(module)) GTEST_SKIP() << "módulo de teste ausente: " << module;
        home = e2e::temp_path("libchooser", "home");
        std::filesystem::create_directories(home + "/.zentro/libraries/teste");
        std::ofstream(home + "/.zentro/libraries/teste/library.toml")
            << "[library]\nname = \"zentro-testlib\"\ncategory = \"Teste\"\ndescription = \"modulo de teste\"\n"
               "[build]\nshared = \""
            << module << "\"\n";
        std::ofstream(home + "/.zentro/libraries/outra.toml");  // not a manifest
        std::filesystem::create_directories(home + "/.zentro/libraries/outra");
        std::ofstream(home + "/.zentro/libraries/outra/library.toml")
            << "[library]\nname = \"zentro-outra\"\ncategory = \"Rede\"\n";
        settings = e2e::temp_path("libchooser", "settings.csv");
        port = e2e::free_port();
        ASSERT_GT(port, 0);
        program = e2e::spawn({ZT_PROGRAM_PATH},
                             {{"HOME", home},
                              {"SDL_VIDEODRIVER", "dummy"},
                              {"ZENTRO_MCP_PORT", std::to_string(port)},
                              {"ZENTRO_SETTINGS", settings},
                              {"ZENTRO_A11Y", "1"},
                              {"ZENTRO_REDUCE_MOTION", "1"},
                              {"ZENTRO_OPEN", "bibliotecas"},
                              // Tall enough for every card: the build's own modules come first.
                              {"ZENTRO_WIN_SIZE", "1280x1800"},
                              {"ASAN_OPTIONS", "detect_leaks=0"}},
                             e2e::temp_path("libchooser", "program.log"));
        ASSERT_GT(program, 0);
    }
    void TearDown() override {
        e2e::kill_program(program);
        std::error_code ignored;
        if (!home.empty()) std::filesystem::remove_all(home, ignored);
        std::remove(settings.c_str());
    }

    std::string module, home, settings;
    pid_t program = -1;
};

TEST_F(LibChooserOnScreen, TypingFiltersAndActivatingACardLoadsItsModule) {
    std::string tree = wait_tree("Escolha uma Extensão");
    ASSERT_NE(tree.find("Escolha uma Extensão"), std::string::npos) << tree;
    ASSERT_NE(tree.find("zentro-outra"), std::string::npos) << tree;
    ASSERT_NE(tree.find("zentro-testlib"), std::string::npos) << tree;

    call("ui_type", {{"text", "testlib"}});
    tree = wait_tree("zentro-outra", true);
    EXPECT_EQ(tree.find("zentro-outra"), std::string::npos) << tree;
    ASSERT_NE(tree.find("zentro-testlib"), std::string::npos) << tree;

    json done = call("ui_action", {{"name", "zentro-testlib"}});
    EXPECT_EQ(text_of(done).rfind("Feito", 0), 0u) << done.dump();
    tree = wait_tree("Escolha uma Extensão", true);
    EXPECT_EQ(tree.find("Escolha uma Extensão"), std::string::npos) << tree;
    EXPECT_NE(tree.find("Carregado: " + module), std::string::npos) << tree;
    EXPECT_NE(tree.find("Teste"), std::string::npos) << tree;  // the module's category in the palette
}

// The program in a 1280 x 768 window showing the chooser, with the build's
// own manifests beside it and an empty library folder of the user's.
class ShortChooserOnScreen : public ::testing::Test, protected e2e::agent_client {
  protected:
    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xdotool, 200, e2e::temp_path("shortchooser", "xvfb.log"))) {
            return;
        }
        home = e2e::temp_path("shortchooser", "home");
        std::filesystem::create_directories(home);
        settings = e2e::temp_path("shortchooser", "settings.csv");
        std::remove(settings.c_str());
        port = e2e::free_port();
        ASSERT_GT(port, 0);
        deadline_ms = DEADLINE_MS;
        program = e2e::spawn({ZT_PROGRAM_PATH},
                             e2e::window_environment(screen.name, port, settings,
                                                     {{"HOME", home},
                                                      {"ZENTRO_OPEN", "bibliotecas"},
                                                      {"ZENTRO_WIN_SIZE", "1280x768"}}),
                             e2e::temp_path("shortchooser", "program.log"));
        ASSERT_GT(program, 0);
        tree = wait_tree(std::string(LAST) + ", item");
        ASSERT_NE(tree.find("Escolha uma Extensão"), std::string::npos) << tree;
    }
    void TearDown() override {
        e2e::kill_program(program);
        std::error_code ignored;
        if (!home.empty()) std::filesystem::remove_all(home, ignored);
        std::remove(settings.c_str());
    }
    std::optional<e2e::Node> card(const std::string& dump) {
        return e2e::find_node(e2e::parse_tree(dump), std::string(LAST) + ", item");
    }
    // After the press on the card: the chooser is gone and the status line
    // tells what became of the card's library.
    void expect_card_taken() {
        const std::string after = wait_tree("Escolha uma Extensão", true);
        EXPECT_EQ(after.find("Escolha uma Extensão"), std::string::npos) << after;
        EXPECT_NE(after.find("libzentro-sdl2"), std::string::npos) << after;
    }

    static constexpr const char* LAST = "zentro-sdl2";  // the last card, in the fourth row
    static constexpr int HEIGHT = 768;
    e2e::virtual_display screen;
    std::string home, settings, tree;
    pid_t program = -1;
};

TEST_F(ShortChooserOnScreen, TheAgentReachesTheCardBelowTheWindow) {
    const std::optional<e2e::Node> below = card(tree);
    ASSERT_TRUE(below.has_value()) << tree;
    EXPECT_GE(below->y, HEIGHT) << "the card starts below the window";

    const json done = call("ui_action", {{"name", LAST}});
    EXPECT_EQ(text_of(done).rfind("Feito", 0), 0u) << done.dump();
    expect_card_taken();
}

TEST_F(ShortChooserOnScreen, AClickAfterScrollingTakesTheCard) {
    const std::string window = e2e::program_window(screen.name);
    ASSERT_FALSE(window.empty());
    const std::string xdotool = "export DISPLAY=" + screen.name + "; xdotool ";
    e2e::output_of(xdotool + "mousemove --window " + window + " 640 500 click --repeat 12 5");
    std::optional<e2e::Node> shown;
    ASSERT_TRUE(e2e::eventually([&] {
        shown = card(text_of(call("ui_tree")));
        return shown.has_value() && shown->y >= 0 && shown->y + shown->h <= HEIGHT;
    })) << "the wheel never brought the card into the window";
    const int x = shown->x + shown->w / 2;
    const int y = shown->y + shown->h / 2;
    e2e::output_of(xdotool + "mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                   " click 1");
    expect_card_taken();
}

}  // namespace
