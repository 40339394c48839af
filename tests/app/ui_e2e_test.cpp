// The editor worked by hand on a virtual X display: the real program, the
// mouse and keys driven by xdotool, and the accessibility tree read through the
// agent server to find where things are and what happened. The same script is
// then built again through the agent server's accessibility actions only, and
// both runs must end in the same blocks and the same console. At every step a
// screenshot of the window is held against the tree: each block's own colour
// inside the rectangle the tree gives it, the canvas background beside it.
// Skipped when Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include "app_e2e_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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

// Every wait of these tests polls with this deadline: a loaded machine is slow,
// never wrong.
constexpr int DEADLINE_MS = 20000;

// --- screenshots ------------------------------------------------------------------

bool close_to(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A screenshot of the window, with the colour that rules around a point.
struct Shot : Picture {
    Shot(Picture picture) : Picture(std::move(picture)) {}
    // The most common colour of the 5 x 5 pixels around (x, y): the canvas'
    // grid dots and anti-aliased edges do not decide it.
    Rgb around(int x, int y) const {
        std::map<int, int> seen;
        int best = -1;
        int best_count = 0;
        for (int dy = -2; dy <= 2; dy++) {
            for (int dx = -2; dx <= 2; dx++) {
                Rgb c = at(x + dx, y + dy);
                if (c.r < 0) continue;  // outside the window
                int key = (c.r << 16) | (c.g << 8) | c.b;
                int count = ++seen[key];
                if (count > best_count) {
                    best_count = count;
                    best = key;
                }
            }
        }
        return {(best >> 16) & 255, (best >> 8) & 255, best & 255};
    }
};

std::optional<Shot> read_window_shot(const std::string& path) {
    std::optional<Picture> picture = read_shot(path);
    if (!picture) return std::nullopt;
    return Shot(std::move(*picture));
}

// --- the fixture --------------------------------------------------------------------

// What a run leaves behind: the current tab's stacks without their places and
// the console.
struct Outcome {
    json stacks = json::array();
    std::string console;
};

class UiOnScreen : public ::testing::Test, protected agent_client {
  protected:
    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xdotool, 500, temp_path("xvfb.log"))) return;
        display = screen.name;
        settings = temp_path("settings.csv");
        shot_path = temp_path("shot.bmp");
        ASSERT_NO_FATAL_FAILURE(start_program());
    }
    void TearDown() override {
        stop_program();
        std::remove(settings.c_str());
        std::remove(shot_path.c_str());
    }

    // The program with a fresh settings file, its agent server answering and
    // its window found. The window is written to the screenshot file every
    // 10th frame (the name has no number, so the file is always the latest).
    void start_program() {
        program = launch_in_window(ZT_PROGRAM_PATH, display, settings, shot_path, 10, {}, temp_path("program.log"));
        ASSERT_GT(port, 0);
        window = program_window(display);
        ASSERT_FALSE(window.empty()) << "a janela não apareceu";
    }
    void stop_program() { kill_program(program); }

    std::string tree(const json& arguments = json::object()) { return text_of(call("ui_tree", arguments)); }
    std::string run(const std::string& command) {
        return output_of("export DISPLAY=" + display + "; " + command);
    }
    void xdo(const std::string& arguments) {
        run("xdotool " + arguments);
        settle();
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
    }
    // Polls the tree (or its part `within`) until `ready` holds; the nodes
    // seen last either way.
    template <typename Ready>
    std::vector<Node> wait_nodes(const json& arguments, Ready ready) {
        std::vector<Node> nodes;
        const double limit = now_ms() + DEADLINE_MS;
        do {
            last_dump = tree(arguments);
            nodes = parse_tree(last_dump);
            if (ready(nodes)) break;
            sleep_ms(30);
        } while (now_ms() < limit);
        return nodes;
    }
    // The canvas blocks whose text starts with the prefix.
    static std::vector<Node> blocks(const std::vector<Node>& nodes, const std::string& prefix) {
        std::vector<Node> out;
        for (const Node& node : nodes) {
            if (node.text.starts_with(prefix)) out.push_back(node);
        }
        return out;
    }

    // A screenshot written after this call began.
    std::optional<Shot> fresh_shot() { return fresh_file(shot_path, DEADLINE_MS, read_window_shot); }
    // The left-middle of a block: its own colour fills the left edge of every
    // shape (the arm of a C-block, the round end of a reporter).
    static Rgb body(const Shot& shot, const Node& node) { return shot.around(node.x + 4, node.y + node.h / 2); }
    // The canvas has no block 10 px left of a stack: its background shows.
    static Rgb beside(const Shot& shot, const Node& node) { return shot.around(node.x - 10, node.y + node.h / 2); }
    // Each block the tree lists on the canvas shows its reference colour
    // inside its rectangle and the background beside it.
    void expect_drawn(const char* step, const std::vector<Node>& canvas,
                      const std::vector<std::pair<std::string, Rgb>>& expected) {
        SCOPED_TRACE(step);
        std::optional<Shot> shot = fresh_shot();
        ASSERT_TRUE(shot.has_value()) << "sem captura da janela";
        ASSERT_EQ(shot->w, 1280);
        ASSERT_EQ(shot->h, 800);
        for (const auto& [prefix, colour] : expected) {
            std::vector<Node> found = blocks(canvas, prefix);
            ASSERT_EQ(found.size(), 1u) << prefix;
            const Node& node = found[0];
            EXPECT_TRUE(close_to(body(*shot, node), colour, 8))
                << prefix << " at " << node.x << "," << node.y << ": " << show(body(*shot, node)) << " vs " << show(colour);
            EXPECT_TRUE(close_to(beside(*shot, node), background, 8))
                << prefix << " beside: " << show(beside(*shot, node)) << " vs " << show(background);
            EXPECT_FALSE(close_to(colour, background, 40)) << prefix;
        }
    }

    // The first step of both runs: the canvas background, the palette hat's
    // colour, and the sample script thrown away so that the canvas holds only
    // what the run builds.
    void start_run(std::vector<Node>* nodes) {
        *nodes = wait_nodes(json::object(), [](const std::vector<Node>& n) {
            return find_node(n, "quando a bandeira for clicado, bloco", "Paleta").has_value() &&
                   find_node(n, "Pilha: quando a bandeira for clicado", "Código").has_value();
        });
        std::optional<Node> canvas = find_node(*nodes, "Código, painel");
        std::optional<Node> hat = find_node(*nodes, "quando a bandeira for clicado, bloco", "Paleta");
        ASSERT_TRUE(canvas.has_value() && hat.has_value()) << last_dump;
        std::optional<Shot> shot = fresh_shot();
        ASSERT_TRUE(shot.has_value()) << "sem captura da janela";
        background = shot->around(canvas->x + 12, canvas->y + canvas->h - 60);  // clear of the start-up toast
        hat_colour = body(*shot, *hat);
    }

    Outcome outcome() {
        Outcome out;
        json listed = call("list_stacks");
        for (json stack : listed["structuredContent"]["stacks"]) {
            stack.erase("x");
            stack.erase("y");
            out.stacks.push_back(stack);
        }
        out.console = call("get_output")["structuredContent"].value("console", "");
        return out;
    }
    std::vector<Node> wait_console(const std::string& text) {
        return wait_nodes({{"within", "Console"}}, [&](const std::vector<Node>& n) {
            for (const Node& node : n) {
                if (node.text.find(text) != std::string::npos) return true;
            }
            return false;
        });
    }

    Outcome build_with_the_mouse();
    Outcome build_through_accessibility();

    e2e::virtual_display screen;
    std::string display, settings, window, shot_path, last_dump;
    pid_t program = -1;
    Rgb background, hat_colour, print_colour;
};

const char* const HAT = "quando a bandeira for clicado, bloco";
const char* const PRINT = "escreva (Olá!) (), bloco";
const char* const PRINTED = "escreva (Olá! e2e) (), bloco";

// Throws the sample away over the palette, drags a flag hat out of the palette,
// snaps a print block below it, types into its text input and runs with F5.
Outcome UiOnScreen::build_with_the_mouse() {
    std::vector<Node> nodes;
    start_run(&nodes);
    if (HasFatalFailure()) return {};
    std::optional<Node> sample = find_node(nodes, HAT, "Código");
    std::optional<Node> hat = find_node(nodes, HAT, "Paleta");
    drag(sample->x + 10, sample->y + 30, 150, 400);
    drag(hat->x + 10, hat->y + 30, 430, 620);

    // The new stack is where it was dropped: its block lies under the release point.
    std::vector<Node> canvas = wait_nodes({{"within", "Código"}}, [](const std::vector<Node>& n) {
        return blocks(n, HAT).size() == 1 && blocks(n, "Pilha").size() == 1 && blocks(n, HAT)[0].y > 400;
    });
    std::vector<Node> placed = blocks(canvas, HAT);
    EXPECT_EQ(blocks(canvas, "Pilha").size(), 1u) << last_dump;  // the sample is gone
    if (placed.size() != 1) {
        ADD_FAILURE() << last_dump;
        return {};
    }
    EXPECT_EQ(placed[0].x, 430 - 10);
    EXPECT_EQ(placed[0].y, 620 - 30);
    expect_drawn("a chapéu arrastado", canvas, {{HAT, hat_colour}});

    // The "Aparência" category brings its blocks into view; one goes below the hat.
    nodes = parse_tree(tree());
    std::optional<Node> category = find_node(nodes, "Aparência, aba");
    if (!category) {
        ADD_FAILURE() << "sem categoria";
        return {};
    }
    mouse(category->x + category->w / 2, category->y + category->h / 2);
    xdo("click 1");
    nodes = wait_nodes(json::object(), [](const std::vector<Node>& n) {
        std::optional<Node> print = find_node(n, PRINT, "Paleta");
        return print.has_value() && print->y > 96 && print->y < 760;
    });
    std::optional<Node> print = find_node(nodes, PRINT, "Paleta");
    if (!print || print->y >= 760) {
        ADD_FAILURE() << "fora da vista";
        return {};
    }
    if (std::optional<Shot> shot = fresh_shot()) print_colour = body(*shot, *print);
    const int grab_x = 10;
    const int grab_y = 18;
    drag(print->x + grab_x, print->y + grab_y, placed[0].x + grab_x, placed[0].y + placed[0].h + 6 + grab_y);
    canvas = wait_nodes({{"within", "Código"}}, [](const std::vector<Node>& n) { return blocks(n, PRINT).size() == 1; });
    std::vector<Node> attached = blocks(canvas, PRINT);
    if (attached.size() != 1) {
        ADD_FAILURE() << last_dump;
        return {};
    }
    EXPECT_EQ(attached[0].x, placed[0].x);
    EXPECT_EQ(attached[0].y, placed[0].y + placed[0].h);
    expect_drawn("escreva encaixado", canvas, {{HAT, hat_colour}, {PRINT, print_colour}});

    // Its text input takes the typing; Enter ends the edit; F5 runs the flag scripts.
    std::optional<Node> field;
    for (const Node& node : canvas) {
        if (node.text.starts_with("label, campo de texto") && node.y >= attached[0].y &&
            node.y < attached[0].y + attached[0].h) {
            field = node;
        }
    }
    if (!field) {
        ADD_FAILURE() << last_dump;
        return {};
    }
    mouse(field->x + field->w - 2, field->y + field->h / 2);
    xdo("click 1");
    xdo("type --delay 30 ' e2e'");
    xdo("key Return");
    xdo("key F5");
    std::vector<Node> console = wait_console("Olá! e2e");
    EXPECT_NE(last_dump.find("Olá! e2e"), std::string::npos) << last_dump;
    canvas = wait_nodes({{"within", "Código"}}, [](const std::vector<Node>& n) { return blocks(n, PRINTED).size() == 1; });
    expect_drawn("depois de F5", canvas, {{HAT, hat_colour}, {PRINTED, print_colour}});
    return outcome();
}

// The same script through the agent server's accessibility tools only: drops,
// a tab activated, an input edited and typed into, the run button activated.
Outcome UiOnScreen::build_through_accessibility() {
    std::vector<Node> nodes;
    start_run(&nodes);
    if (HasFatalFailure()) return {};
    auto act = [&](const json& arguments) {
        json result = call("ui_action", arguments);
        EXPECT_FALSE(result.value("isError", true)) << arguments.dump() << " -> " << result.dump();
    };
    act({{"role", "bloco"}, {"name", "quando a bandeira for clicado"}, {"within", "Código"}, {"action", "drop"},
         {"target_role", "lista"}, {"target_name", "Paleta"}});
    act({{"role", "bloco"}, {"name", "quando a bandeira for clicado"}, {"within", "Paleta"}, {"action", "drop"},
         {"target_role", "painel"}, {"target_name", "Código"}});
    std::vector<Node> canvas = wait_nodes({{"within", "Código"}}, [](const std::vector<Node>& n) {
        return blocks(n, HAT).size() == 1 && blocks(n, "Pilha").size() == 1;
    });
    EXPECT_EQ(blocks(canvas, HAT).size(), 1u) << last_dump;
    expect_drawn("chapéu solto", canvas, {{HAT, hat_colour}});

    act({{"role", "aba"}, {"name", "Aparência"}});
    nodes = wait_nodes(json::object(), [](const std::vector<Node>& n) {
        std::optional<Node> print = find_node(n, PRINT, "Paleta");
        return print.has_value() && print->y > 96 && print->y < 760;
    });
    if (std::optional<Node> print = find_node(nodes, PRINT, "Paleta")) {
        if (std::optional<Shot> shot = fresh_shot()) print_colour = body(*shot, *print);
    }
    act({{"role", "bloco"}, {"name", "escreva (Olá!) ()"}, {"within", "Paleta"}, {"action", "drop"},
         {"target_role", "bloco"}, {"target_name", "quando a bandeira for clicado"}, {"target_within", "Código"}});
    canvas = wait_nodes({{"within", "Código"}}, [](const std::vector<Node>& n) { return blocks(n, PRINT).size() == 1; });
    std::vector<Node> hat = blocks(canvas, HAT);
    std::vector<Node> attached = blocks(canvas, PRINT);
    if (hat.size() != 1 || attached.size() != 1) {
        ADD_FAILURE() << last_dump;
        return {};
    }
    EXPECT_EQ(attached[0].x, hat[0].x);
    EXPECT_EQ(attached[0].y, hat[0].y + hat[0].h);
    expect_drawn("escreva encaixado", canvas, {{HAT, hat_colour}, {PRINT, print_colour}});

    act({{"role", "campo de texto"}, {"name", "label"}, {"within", "Código"}, {"action", "edit"}});
    wait_nodes({{"within", "Código"}}, [](const std::vector<Node>& n) {
        for (const Node& node : n) {
            if (node.text.starts_with("label, campo de texto") && node.text.find("editando") != std::string::npos) return true;
        }
        return false;
    });
    json typed = call("ui_type", {{"text", " e2e"}, {"key", "enter"}});
    EXPECT_FALSE(typed.value("isError", true)) << typed.dump();
    act({{"role", "botão"}, {"name", "Executar"}});
    wait_console("Olá! e2e");
    EXPECT_NE(last_dump.find("Olá! e2e"), std::string::npos) << last_dump;
    canvas = wait_nodes({{"within", "Código"}}, [](const std::vector<Node>& n) { return blocks(n, PRINTED).size() == 1; });
    expect_drawn("depois de Executar", canvas, {{HAT, hat_colour}, {PRINTED, print_colour}});
    return outcome();
}

// A flag script built from the palette with the mouse, an input typed into,
// F5, and the printed text read back from the console's node; then the same
// through accessibility actions only, ending in the same blocks and console.
TEST_F(UiOnScreen, AScriptBuiltWithTheMouseOrThroughAccessibilityRunsTheSame) {
    Outcome by_hand = build_with_the_mouse();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(by_hand.stacks.size(), 1u) << by_hand.stacks.dump(1);
    EXPECT_EQ(by_hand.stacks[0].value("scratchblocks", ""), "when flag clicked\nsay [Olá! e2e]\n")
        << by_hand.stacks.dump(1);
    EXPECT_NE(by_hand.console.find("Olá! e2e"), std::string::npos) << by_hand.console;

    stop_program();
    ASSERT_NO_FATAL_FAILURE(start_program());
    Outcome by_actions = build_through_accessibility();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(by_actions.stacks, by_hand.stacks) << by_actions.stacks.dump(1) << "\n" << by_hand.stacks.dump(1);
    EXPECT_EQ(by_actions.console, by_hand.console);
}

}  // namespace
