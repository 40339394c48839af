// The console panel of the real program on a virtual X display: a line far
// longer than a row, the unknown key's message with the whole list of valid
// names, reaches the panel whole, row after row, as the accessibility tree
// read through the agent server shows. Skipped when Xvfb is missing.
#include <gtest/gtest.h>

#include "app_e2e_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace e2e;

std::string temp(const char* name) { return e2e::temp_path("console", name); }

// The text without its blanks: the tree's dump trims the blanks that start or
// end a node's text, which a wrapped row may hold.
std::string without_blanks(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

class ConsoleOnScreen : public ::testing::Test, protected agent_client {
  protected:
    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xvfb, 700, temp("xvfb.log"))) return;
        settings = temp("settings.csv");
        shot_path = temp("shot.bmp");
        program = launch_in_window(ZT_PROGRAM_PATH, screen.name, settings, shot_path, 20, {}, temp("program.log"));
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        kill_program(program);
        std::remove(settings.c_str());
        std::remove(shot_path.c_str());
    }

    virtual_display screen;
    std::string settings, shot_path;
    pid_t program = -1;
};

TEST_F(ConsoleOnScreen, TheUnknownKeyMessageIsShownWholeRowAfterRow) {
    const json added = call("add_scratchblocks", {{"code", "if <key [seta direita v] pressed?> then\nsay [sim]\nend"},
                                                  {"x", 40},
                                                  {"y", 300}});
    ASSERT_TRUE(added.contains("structuredContent")) << added.dump();
    const json& content = added["structuredContent"];
    ASSERT_TRUE(content.contains("stacks") && !content["stacks"].empty()) << added.dump();
    const std::string console = run_stack(content["stacks"][0].value("id", -1)).value("console", "");
    const size_t at = console.find("tecla desconhecida: 'seta direita'");
    ASSERT_NE(at, std::string::npos) << console;
    const size_t end = console.find('\n', at);
    const std::string message = console.substr(at, end == std::string::npos ? std::string::npos : end - at);
    ASSERT_GT(message.size(), 300u) << "the message lists every valid name: " << message;
    ASSERT_NE(message.find(", end"), std::string::npos) << message;

    // The console's rows in view ("…, texto"; rows out of view carry one more
    // state), in order, give the message back whole.
    const std::string suffix = ", texto";
    std::string rows;
    std::string dump;
    const double limit = now_ms() + deadline_ms;
    do {
        dump = text_of(call("ui_tree", {{"within", "Console"}}));
        rows.clear();
        for (const Node& node : parse_tree(dump)) {
            if (node.text.ends_with(suffix)) {
                rows += node.text.substr(0, node.text.size() - suffix.size());
            }
        }
        if (without_blanks(rows).find(without_blanks(message)) != std::string::npos) break;
        sleep_ms(50);
    } while (now_ms() < limit);
    EXPECT_NE(without_blanks(rows).find(without_blanks(message)), std::string::npos) << dump;
}

}  // namespace
