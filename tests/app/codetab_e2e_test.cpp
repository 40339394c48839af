// The code tab worked by hand on a virtual X display over a file with CR LF
// line ends: opened through the file dialog, clicked right of a line's text,
// typed into with xdotool, saved in place and to a new name. What the tab
// shows is read from the accessibility tree (the caret's line); what it saved
// from the files. Skipped when Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include "app_e2e_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace e2e;

std::string temp(const char* name) { return temp_path("codetab", name); }

std::string bytes_of(const std::string& path) {
    std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

class CodeTabOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xdotool, 500, temp("xvfb.log"))) return;
        root = temp("tree");
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        source = root + "/linhas.txt";
        FILE* file = std::fopen(source.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("alpha\r\nbeta\r\n", file);
        std::fclose(file);
        settings = temp("settings.csv");
        shot = temp("shot.bmp");
        port = free_port();
        ASSERT_GT(port, 0);
        // The program starts in the tree's root, where the file dialog opens.
        char cwd[1024];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(root.c_str()), 0);
        program = spawn({ZT_PROGRAM_PATH},
                        window_environment(screen.name, port, settings,
                                           {{"HOME", root},
                                            {"ZENTRO_OPEN", "codigo"},
                                            {"ZENTRO_SHOT", shot},
                                            {"ZENTRO_SHOT_FRAMES", "1"},
                                            {"ZENTRO_SHOT_STEP", "5"},
                                            {"ZENTRO_SHOT_COUNT", "2000000000"}}),
                        temp("program.log"));
        ASSERT_EQ(chdir(cwd), 0);
        for (int i = 0; i < 1500 && !post(port, request("get_editor", json::object())); i++) sleep_ms(20);
        window = program_window(screen.name);
    }
    void TearDown() override {
        kill_program(program);
        std::remove(settings.c_str());
        std::remove(shot.c_str());
        if (!root.empty()) {
            EXPECT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
        }
    }
    std::string call(const char* tool, const json& arguments = json::object()) {
        return text_of(agent_client{port}.call(tool, arguments));
    }
    void xdo(const std::string& arguments) {
        output_of("export DISPLAY=" + screen.name + "; xdotool " + arguments);
        sleep_ms(150);
    }
    // The first node whose description starts with `prefix` and holds `part`.
    std::optional<Node> wait_for(const std::string& prefix, const std::string& part = "") {
        for (int i = 0; i < 100; i++) {
            last_dump = call("ui_tree");
            for (const Node& node : parse_tree(last_dump)) {
                if (node.text.starts_with(prefix) && node.text.find(part) != std::string::npos) return node;
            }
            sleep_ms(100);
        }
        return std::nullopt;
    }
    void click_at(int x, int y, int count = 1) {
        xdo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
        xdo(count == 1 ? std::string("click 1") : "click --repeat " + std::to_string(count) + " --delay 120 1");
    }

    virtual_display screen;
    std::string root, source, settings, shot, window, last_dump;
    pid_t program = -1;
    int port = 0;
};

TEST_F(CodeTabOnScreen, ACrLfFileSavesWhatTheTabShows) {
    ASSERT_FALSE(window.empty()) << "a janela não apareceu";
    std::optional<Node> code = wait_for("Código, campo de texto");
    ASSERT_TRUE(code.has_value()) << last_dump;

    // Ctrl+O in the code tab; a double click on the file opens it.
    click_at(code->x + code->w / 2, code->y + code->h / 2);
    xdo("key ctrl+o");
    std::optional<Node> item = wait_for("linhas.txt, item");
    ASSERT_TRUE(item.has_value()) << last_dump;
    click_at(item->x + item->w / 2, item->y + item->h / 2, 2);
    // The tab's text is no file's: the open asks first, and Enter answers "Abrir".
    ASSERT_TRUE(wait_for("Abrir linhas.txt no lugar da aba").has_value()) << last_dump;
    xdo("key Return");
    code = wait_for("Código, campo de texto", "alpha");
    ASSERT_TRUE(code.has_value()) << last_dump;

    // A press right of the first line's text puts the caret at its end: the
    // letter typed there shows and is saved before the line's CR LF.
    const int first_line_y = code->y + 30 + 9;  // the header strip, then half a line
    click_at(code->x + code->w - 40, first_line_y);
    xdo("type --delay 40 Z");
    ASSERT_TRUE(wait_for("Código, campo de texto", "alphaZ").has_value()) << last_dump;
    // Down and End stay out of the CR LF pair too; Backspace there takes one letter.
    xdo("key Down End");
    xdo("type --delay 40 '!?'");
    xdo("key BackSpace");
    ASSERT_TRUE(wait_for("Código, campo de texto", "beta!").has_value()) << last_dump;
    keep_shot(shot, "codetab_crlf.png");

    // Ctrl+S offers the tab's file; Enter, then Enter on the question, writes it.
    xdo("key ctrl+s");
    std::optional<Node> name = wait_for("Nome, campo de texto");
    ASSERT_TRUE(name.has_value()) << last_dump;
    EXPECT_NE(name->text.find("linhas.txt"), std::string::npos) << name->text;
    xdo("key Return");
    xdo("key Return");
    ASSERT_TRUE(wait_for("Salvo: " + source).has_value()) << last_dump;
    EXPECT_EQ(bytes_of(source), "alphaZ\r\nbeta!\r\n");

    // Saved to a new name, that file is the tab's: the next Ctrl+S offers it and
    // the source stays as it was saved.
    xdo("key ctrl+s");
    ASSERT_TRUE(wait_for("Nome, campo de texto").has_value()) << last_dump;
    xdo("type --delay 30 copia.txt");
    xdo("key Return");
    const std::string copy = root + "/copia.txt";
    ASSERT_TRUE(wait_for("Salvo: " + copy).has_value()) << last_dump;
    xdo("type --delay 40 W");
    xdo("key ctrl+s");
    name = wait_for("Nome, campo de texto");
    ASSERT_TRUE(name.has_value()) << last_dump;
    EXPECT_NE(name->text.find("copia.txt"), std::string::npos) << name->text;
    xdo("key Return");
    xdo("key Return");
    EXPECT_TRUE(eventually([&] { return bytes_of(copy) == "alphaZ\r\nbeta!W\r\n"; })) << bytes_of(copy);
    EXPECT_EQ(bytes_of(source), "alphaZ\r\nbeta!\r\n");
}

}  // namespace
