// The editor worked by hand on a virtual X display: the real program, the
// mouse and keys driven by xdotool, and the accessibility tree read through the
// agent server to find where things are and what happened. Skipped when Xvfb
// or xdotool is missing.
#include <gtest/gtest.h>

#include "app_e2e_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

using namespace e2e;

std::string temp_path(const char* name) { return e2e::temp_path("ui", name); }

// One node line of the tree's dump: its text and rectangle.
struct Node {
    std::string text;
    int x = 0, y = 0, w = 0, h = 0;
};

std::vector<Node> parse_tree(const std::string& dump) {
    std::vector<Node> nodes;
    std::istringstream lines(dump);
    std::string line;
    const std::regex shape(R"(^\s*(.*)  \[(-?[0-9]+),(-?[0-9]+) ([0-9]+)x([0-9]+)\]$)");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, shape)) continue;
        nodes.push_back({m[1].str(), std::stoi(m[2].str()), std::stoi(m[3].str()), std::stoi(m[4].str()),
                         std::stoi(m[5].str())});
    }
    return nodes;
}

class UiOnScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "Xvfb e xdotool são necessários";
        ASSERT_TRUE(screen.start(500 + getpid() % 100, temp_path("xvfb.log"))) << "Xvfb não iniciou";
        display = screen.name;
        port = free_port();
        ASSERT_GT(port, 0);
        settings = temp_path("settings.csv");
        program = spawn({ZT_PROGRAM_PATH},
                        {{"DISPLAY", display},
                         {"SDL_VIDEODRIVER", "x11"},
                         {"ZENTRO_MCP_PORT", std::to_string(port)},
                         {"ZENTRO_SETTINGS", settings},
                         {"ZENTRO_A11Y", "1"},
                         {"ZENTRO_REDUCE_MOTION", "1"},
                         {"ZENTRO_WIN_SIZE", "1280x800"},
                         {"ASAN_OPTIONS", "detect_leaks=0"}},
                        temp_path("program.log"));
        for (int i = 0; i < 1500 && !post(port, request("get_editor", json::object())); i++) sleep_ms(20);
        window = run("xdotool search --sync --name 'Zentro' | head -n 1");
        while (!window.empty() && (window.back() == '\n' || window.back() == ' ')) window.pop_back();
    }
    void TearDown() override {
        if (program > 0) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
        }
        std::remove(settings.c_str());
    }
    static json request(const char* tool, const json& arguments) {
        return json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                    {"params", {{"name", tool}, {"arguments", arguments}}}};
    }
    std::string tree(const json& arguments = json::object()) {
        std::optional<json> reply = post(port, request("ui_tree", arguments));
        if (!reply || !reply->contains("result")) return "";
        return (*reply)["result"]["content"][0].value("text", "");
    }
    std::string run(const std::string& command) {
        std::string full = "export DISPLAY=" + display + "; " + command;
        FILE* pipe = popen(full.c_str(), "r");
        std::string out;
        if (pipe == nullptr) return out;
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
        pclose(pipe);
        return out;
    }
    void xdo(const std::string& arguments) {
        run("xdotool " + arguments);
        sleep_ms(150);
    }
    void mouse(int x, int y) { xdo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y)); }
    // Presses at (x, y), moves through a first step and on to (tx, ty), releases there.
    void drag(int x, int y, int tx, int ty) {
        mouse(x, y);
        xdo("mousedown 1");
        mouse(x + 10, y + 10);
        mouse(tx - 10, ty - 10);
        mouse(tx, ty);
        xdo("mouseup 1");
        sleep_ms(300);
    }
    // The first node whose text starts with `prefix` after the node starting with `after`.
    std::optional<Node> find(const std::vector<Node>& nodes, const std::string& prefix, const std::string& after = "") {
        bool seen = after.empty();
        for (const Node& node : nodes) {
            if (!seen) {
                seen = node.text.rfind(after, 0) == 0;
                continue;
            }
            if (node.text.rfind(prefix, 0) == 0) return node;
        }
        return std::nullopt;
    }

    e2e::virtual_display screen;
    std::string display, settings, window;
    pid_t program = -1;
    int port = 0;
};

// A flag script built from the palette with the mouse, an input typed into,
// F5, and the printed text read back from the console's node.
TEST_F(UiOnScreen, AScriptBuiltWithTheMouseRunsWithF5) {
    ASSERT_FALSE(window.empty()) << "a janela não apareceu";
    std::vector<Node> nodes = parse_tree(tree());
    ASSERT_FALSE(nodes.empty()) << "a arvore acessivel está vazia";
    std::optional<Node> hat = find(nodes, "quando a bandeira for clicado, bloco", "Paleta");
    ASSERT_TRUE(hat.has_value());
    drag(hat->x + 10, hat->y + 30, 430, 620);

    // The new stack is where it was dropped: its block lies under the release point.
    nodes = parse_tree(tree({{"within", "Código"}}));
    std::optional<Node> placed;
    for (const Node& node : nodes) {
        if (node.text.rfind("quando a bandeira for clicado, bloco", 0) == 0 && node.y > 400) placed = node;
    }
    ASSERT_TRUE(placed.has_value()) << tree({{"within", "Código"}});
    EXPECT_EQ(placed->x, 430 - 10);
    EXPECT_EQ(placed->y, 620 - 30);

    // The "Aparência" category brings its blocks into view; one goes below the hat.
    nodes = parse_tree(tree());
    std::optional<Node> category = find(nodes, "Aparência, aba");
    ASSERT_TRUE(category.has_value());
    mouse(category->x + category->w / 2, category->y + category->h / 2);
    xdo("click 1");
    sleep_ms(300);
    nodes = parse_tree(tree());
    std::optional<Node> print = find(nodes, "escreva (Olá!) (), bloco", "Paleta");
    ASSERT_TRUE(print.has_value());
    ASSERT_LT(print->y, 760) << "fora da vista";
    int grab_x = 10;
    int grab_y = 18;
    drag(print->x + grab_x, print->y + grab_y, placed->x + grab_x, placed->y + placed->h + 6 + grab_y);
    std::string canvas = tree({{"within", "Código"}});
    nodes = parse_tree(canvas);
    std::optional<Node> attached;
    for (const Node& node : nodes) {
        if (node.text.rfind("escreva (Olá!) (), bloco", 0) == 0 && node.y > 400) attached = node;
    }
    ASSERT_TRUE(attached.has_value()) << canvas;
    EXPECT_EQ(attached->x, placed->x);
    EXPECT_EQ(attached->y, placed->y + placed->h);

    // Its text input takes the typing; Enter ends the edit; F5 runs the flag scripts.
    std::optional<Node> field;
    for (const Node& node : nodes) {
        if (node.text.rfind("label, campo de texto", 0) == 0 && node.y >= attached->y &&
            node.y < attached->y + attached->h) {
            field = node;
        }
    }
    ASSERT_TRUE(field.has_value()) << canvas;
    mouse(field->x + field->w - 2, field->y + field->h / 2);
    xdo("click 1");
    xdo("type --delay 30 ' e2e'");
    xdo("key Return");
    xdo("key F5");
    std::string console;
    for (int i = 0; i < 100; i++) {
        sleep_ms(100);
        console = tree({{"within", "Console"}});
        if (console.find("Olá! e2e") != std::string::npos) break;
    }
    EXPECT_NE(console.find("Olá! e2e"), std::string::npos) << console;
}

}  // namespace
