// Text fields worked by hand on a virtual X display: the settings panel's value
// field clicked with xdotool between two of the characters it shows, a letter
// typed there through the agent server, and the stored value read back from
// the accessibility tree. The click's place comes from a screenshot of the
// window: the characters' extent as drawn, not a width the test assumes.
// Skipped when Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include "app_e2e_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace e2e;

constexpr int DEADLINE_MS = 20000;

std::string temp(const char* name) { return e2e::temp_path("textfield", name); }

class TextFieldOnScreen : public ::testing::Test, protected agent_client {
  protected:
    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xdotool, 700, temp("xvfb.log"))) return;
        settings = temp("settings.csv");
        shot_path = temp("shot.bmp");
        program = launch_in_window(ZT_PROGRAM_PATH, screen.name, settings, shot_path, 5, {{"ZENTRO_OPEN", "config"}},
                                   temp("program.log"));
        ASSERT_GT(port, 0);
        window = program_window(screen.name);
        ASSERT_FALSE(window.empty()) << "a janela não apareceu";
    }
    void TearDown() override {
        kill_program(program);
        std::remove(settings.c_str());
        std::remove(shot_path.c_str());
    }

    void click(int x, int y) {
        output_of("export DISPLAY=" + screen.name + "; xdotool mousemove --window " + window + " " +
                  std::to_string(x) + " " + std::to_string(y) + " click 1");
        settle();
    }
    // The settings dialog's nodes once one of them starts with `prefix`.
    std::vector<Node> wait_for(const std::string& prefix) {
        std::vector<Node> nodes;
        const double limit = now_ms() + DEADLINE_MS;
        do {
            json result = call("ui_tree", {{"within", "Configurações"}});
            last_dump = text_of(result);
            nodes = parse_tree(last_dump);
            for (const Node& node : nodes) {
                if (node.text.starts_with(prefix)) return nodes;
            }
            sleep_ms(30);
        } while (now_ms() < limit);
        return nodes;
    }

    virtual_display screen;
    std::string settings, shot_path, window, last_dump;
    pid_t program = -1;
};

// The dark ink of the text (#575E75 and its anti-aliased edges), not the blue
// outline of the value box nor the white inside it.
bool ink(Rgb c) { return c.r + c.g + c.b < 560 && c.b - c.r < 80; }

TEST_F(TextFieldOnScreen, AClickInTheSettingsValuePutsTheCaretBetweenTheCharactersShown) {
    const std::string m40(40, 'M');
    std::vector<Node> nodes = wait_for("autor, item");
    std::optional<Node> row = find_node(nodes, "autor, item");
    ASSERT_TRUE(row.has_value()) << last_dump;
    // The row's value starts well right of its key: the key's ink is left out.
    const int value_from = row->x + 200;
    const int centre = row->y + row->h / 2;

    // A press on the row starts editing its (empty) value; forty wide letters go in.
    click(row->x + 300, centre);
    call("ui_type", {{"text", m40}});
    settle();

    // Where the letters are drawn, from a screenshot taken after the typing.
    std::optional<Picture> shot = fresh_file(shot_path, DEADLINE_MS, read_shot);
    ASSERT_TRUE(shot.has_value()) << "sem captura da janela";
    int left = -1, right = -1;
    for (int x = value_from; x < shot->w; x++) {
        for (int y = centre - 6; y <= centre + 6; y++) {
            if (!ink(shot->at(x, y))) continue;
            if (left < 0) left = x;
            right = x;
            break;
        }
    }
    ASSERT_GT(left, 0) << "the value is not drawn";
    ASSERT_GT(right - left, 40 * 6) << "forty letters are wider than this";
    const double letter = static_cast<double>(right - left) / 40.0;

    // Clicked on the edge between the 30th and 31st letters, the caret goes
    // there: the letter typed next lands between them.
    click(static_cast<int>(left + 30 * letter + 0.5), centre);
    call("ui_type", {{"text", "X"}, {"key", "enter"}});
    settle();
    const std::string expected = "autor, item, " + std::string(30, 'M') + "X" + std::string(10, 'M');
    nodes = wait_for(expected);
    ASSERT_TRUE(find_node(nodes, expected).has_value()) << last_dump;
}

}  // namespace
