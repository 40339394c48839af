// The main window on screens from 1024 x 700 to 2560 x 1440, driven by xdotool
// and read back through the agent server's accessibility tree: the window
// opens whole on the screen unless a size is asked for, tabs named alike keep
// their whole names in the tree, the output panel's header buttons stand clear
// of a long variable, and a block dragged in one motion lands under the
// pointer. With ZENTRO_E2E_SHOTS naming a folder, each screen's window is kept
// there as a PNG for a person to look at. Skipped when Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include "app_e2e_support.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace e2e;

std::string temp_path(const char* name) { return e2e::temp_path("window", name); }

constexpr int DEADLINE_MS = 20000;  // every wait polls this long at most

struct Geometry {
    int x = -100000, y = -100000;
    int w = 0, h = 0;
};

class WindowOnScreen : public ::testing::Test, protected agent_client {
  protected:
    void TearDown() override { stop(); }
    void stop() {
        kill_program(program);
        std::remove(settings.c_str());
        std::remove(shot_path.c_str());
    }
    // The program on a screen of `screen_size` ("WxH"), its window size asked
    // for by ZENTRO_WIN_SIZE = `asked` ("" asks for none).
    void start(const std::string& screen_size, const std::string& asked, int display_base) {
        screen = std::make_unique<virtual_display>();
        if (!e2e::start_screen(*screen, e2e::screen_needs::xdotool, display_base, temp_path("xvfb.log"),
                               screen_size + "x24")) {
            return;
        }
        settings = temp_path("settings.csv");
        shot_path = temp_path("shot.bmp");
        program = launch_in_window(ZT_PROGRAM_PATH, screen->name, settings, shot_path, 5, {{"ZENTRO_WIN_SIZE", asked}},
                                   temp_path("program.log"));
        ASSERT_GT(port, 0);
        deadline_ms = DEADLINE_MS;
        const double limit = now_ms() + DEADLINE_MS;
        do {
            window = program_window(screen->name, "^Zentro", false);
            if (!window.empty()) break;
            sleep_ms(30);
        } while (now_ms() < limit);
        ASSERT_FALSE(window.empty()) << "a janela não apareceu";
        ASSERT_TRUE(wait_node("Abas, lista de abas").has_value()) << last_dump;
    }
    std::string run(const std::string& command) { return output_of("export DISPLAY=" + screen->name + "; " + command); }
    void xdo(const std::string& arguments) {
        run("xdotool " + arguments);
        settle();
    }
    void mouse(int x, int y) { xdo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y)); }
    Geometry geometry() {
        Geometry g;
        settle();
        std::istringstream lines(run("xdotool getwindowgeometry --shell " + window));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.starts_with("X=")) g.x = std::stoi(line.substr(2));
            if (line.starts_with("Y=")) g.y = std::stoi(line.substr(2));
            if (line.starts_with("WIDTH=")) g.w = std::stoi(line.substr(6));
            if (line.starts_with("HEIGHT=")) g.h = std::stoi(line.substr(7));
        }
        return g;
    }
    std::vector<Node> nodes() {
        last_dump = text_of(call("ui_tree"));
        return parse_tree(last_dump);
    }
    std::optional<Node> wait_node(const std::string& prefix) {
        std::optional<Node> found;
        const double limit = now_ms() + DEADLINE_MS;
        do {
            found = find_node(nodes(), prefix);
            if (found.has_value()) break;
            sleep_ms(30);
        } while (now_ms() < limit);
        return found;
    }

    std::unique_ptr<virtual_display> screen;
    std::string settings, shot_path, window, last_dump;
    pid_t program = -1;
};

bool overlap(const Node& a, const Node& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Without a size asked for, the window opens whole on each screen, at its
// usual 1280 x 800 where that fits; a size asked for is honoured even where it
// does not fit.
TEST_F(WindowOnScreen, TheFirstWindowFitsTheScreenItOpensOn) {
    struct Row {
        const char* screen;
        const char* asked;
        int screen_w, screen_h;
        int w, h;
    } rows[] = {
        {"1024x700", "", 1024, 700, 1024, 700},
        {"1366x768", "", 1366, 768, 1280, 768},
        {"2560x1440", "", 2560, 1440, 1280, 800},
        {"1024x700", "1100x720", 1024, 700, 1100, 720},
    };
    int base = 400;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.screen) + " asking \"" + row.asked + "\"");
        ASSERT_NO_FATAL_FAILURE(start(row.screen, row.asked, base));
        base += 100;
        const Geometry g = geometry();
        EXPECT_EQ(g.w, row.w);
        EXPECT_EQ(g.h, row.h);
        if (row.asked[0] == '\0') {
            EXPECT_GE(g.x, 0);
            EXPECT_GE(g.y, 0);
            EXPECT_LE(g.x + g.w, row.screen_w);
            EXPECT_LE(g.y + g.h, row.screen_h);
        }
        // The editor lays itself out for the window it has.
        std::optional<Node> top = wait_node("Menu, barra de ferramentas");
        ASSERT_TRUE(top.has_value()) << last_dump;
        EXPECT_EQ(top->w, row.w);
        stop();
    }
}

// On each screen: five tabs named alike keep their whole names in the tree,
// a long first variable ends short of the output panel's header buttons, and
// a block pressed and moved in one motion lands where the pointer took it.
TEST_F(WindowOnScreen, TabsVariablesAndADragOnEachScreen) {
    int base = 900;
    for (const char* size : {"1024x700", "1366x768", "2560x1440"}) {
        SCOPED_TRACE(size);
        ASSERT_NO_FATAL_FAILURE(start(size, "", base));
        base += 100;

        const std::vector<std::string> names = {"arvore.sb", "arvore_v2.sb", "floresta.sb", "arvore_v3.sb"};
        for (const std::string& name : names) call("new_tab", {{"name", name}});
        // Where the strip has no room for all, it shows the current tab.
        for (const std::string& name : names) {
            call("select_tab", {{"tab", name}});
            EXPECT_TRUE(wait_node(name + ", aba").has_value()) << last_dump;
        }
        call("select_tab", {{"tab", 0}});
        settle();

        json added = call("add_scratchblocks",
                          {{"code", "set [resultado da contagem final] to [" + std::string(120, 'a') +
                                        "]\nsay [um só movimento]"},
                           {"x", 40},
                           {"y", 420}});
        ASSERT_TRUE(added.contains("structuredContent") && !added["structuredContent"]["stacks"].empty())
            << added.dump();
        json output = run_stack(added["structuredContent"]["stacks"][0].value("id", -1));
        EXPECT_FALSE(output.value("running", true)) << output.dump();
        std::optional<Node> chip = wait_node("resultado da contagem final, texto");
        std::optional<Node> detach = find_node(nodes(), "Destacar a área Saída, botão");
        std::optional<Node> handle = find_node(nodes(), "Mover a área Saída, botão");
        ASSERT_TRUE(chip.has_value() && detach.has_value() && handle.has_value()) << last_dump;
        EXPECT_FALSE(overlap(*chip, *detach)) << last_dump;
        EXPECT_FALSE(overlap(*chip, *handle)) << last_dump;

        // Pressed, moved 150 px right and 90 px down in one motion, let go.
        std::optional<Node> block = wait_node("escreva (um só movimento) (), bloco");
        ASSERT_TRUE(block.has_value()) << last_dump;
        mouse(block->x + 20, block->y + 10);
        xdo("mousedown 1");
        mouse(block->x + 170, block->y + 100);
        xdo("mouseup 1");
        std::optional<Node> moved = wait_node("escreva (um só movimento) (), bloco");
        ASSERT_TRUE(moved.has_value()) << last_dump;
        EXPECT_NEAR(moved->x, block->x + 150, 1) << last_dump;
        EXPECT_NEAR(moved->y, block->y + 90, 1) << last_dump;

        keep_shot(shot_path, (std::string("window_") + size + ".png").c_str());
        stop();
    }
}

}  // namespace
