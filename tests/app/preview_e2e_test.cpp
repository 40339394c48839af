// A library module's block that draws inside itself, in the real program on a
// virtual X display: the module (tests/app/modules/preview_library.cpp) is
// listed through a manifest in the user's own library folder and loaded from
// its card; its block, put in a script as scratchblocks text, shows its
// picture in its preview area once it has run, in the colour the run gave it,
// at any zoom and cut at the area's edge; a hot reload of the module leaves
// the area empty until the block runs again. What the user sees is read from
// the window's screenshots; where the block is, from the interface tree.
// Skipped when Xvfb is missing; the zoom part also needs xdotool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app_e2e_support.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

constexpr int DEADLINE_MS = 20000;
const Rgb MAGENTA{255, 0, 255};
const Rgb GREEN{0, 200, 0};

// Where a colour lies in a part of a picture: how many pixels and their box.
struct Patch {
    int count = 0;
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int width() const { return count > 0 ? right - left + 1 : 0; }
    int height() const { return count > 0 ? bottom - top + 1 : 0; }
};

Patch find_colour(const Picture& picture, Rgb colour, const Node& within) {
    Patch patch;
    for (int y = within.y; y < within.y + within.h; y++) {
        for (int x = within.x; x < within.x + within.w; x++) {
            if (!(picture.at(x, y) == colour)) continue;
            patch.count++;
            patch.left = std::min(patch.left, x);
            patch.top = std::min(patch.top, y);
            patch.right = std::max(patch.right, x);
            patch.bottom = std::max(patch.bottom, y);
        }
    }
    return patch;
}

class PreviewOnScreen : public ::testing::Test, protected agent_client {
  protected:
    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xvfb, 800, temp_path("preview", "xvfb.log"))) return;

        // The module copied into the user's folder, so the test may touch it,
        // and listed by a manifest where the user's own libraries go.
        home = temp_path("preview", "home");
        fs::remove_all(home);
        const fs::path folder = home / ".zentro" / "libraries" / "zentro-preview";
        fs::create_directories(folder);
        module = home / "libzentro-preview.so";
        fs::copy_file(ZT_PREVIEW_LIBRARY_PATH, module);
        std::ofstream(folder / "library.toml") << "[library]\n"
                                                  "name = \"zentro-preview\"\n"
                                                  "version = \"1.0.0\"\n"
                                                  "category = \"Prévia\"\n"
                                                  "description = \"Um bloco que pinta dentro de si\"\n"
                                                  "color = [76, 76, 204, 255]\n"
                                                  "dark = [51, 51, 153, 255]\n"
                                                  "\n[build]\n"
                                                  "shared = \"" + module.string() + "\"\n";

        shot = temp_path("preview", "shot.bmp");
        program = launch_in_window(ZT_PROGRAM_PATH, screen.name, (home / "settings.csv").string(), shot, 10,
                                   {{"HOME", home.string()}}, temp_path("preview", "program.log"));
        ASSERT_GT(port, 0);
        ASSERT_GT(program, 0);
    }
    void TearDown() override {
        kill_program(program);
        std::remove(shot.c_str());
        std::error_code ignored;
        if (!home.empty()) fs::remove_all(home, ignored);
    }

    void activate(const std::string& name) {
        json done = call("ui_action", {{"name", name}});
        ASSERT_EQ(text_of(done).rfind("Feito", 0), 0u) << name << ": " << done.dump();
    }
    // The block's node on the canvas (the palette's copy lies left of it).
    std::optional<Node> block_node(const std::string& label) {
        for (const Node& node : parse_tree(text_of(call("ui_tree")))) {
            if (node.text.rfind(label + ", bloco", 0) == 0 && node.x >= 330) return node;
        }
        return std::nullopt;
    }
    // Runs the stack and waits until the run is over.
    void run(int stack) {
        if (run_stack(stack).value("running", true)) ADD_FAILURE() << "o script não terminou";
    }
    // A screenshot taken after this call began.
    Picture picture() {
        std::optional<Picture> taken = fresh_file(shot, DEADLINE_MS, read_shot);
        if (!taken) ADD_FAILURE() << "sem captura da janela";
        return taken.value_or(Picture{});
    }
    // The program rewrites its screenshot every 10 frames: waits until the
    // block's node shows the colour (or, with `absent`, no longer shows it).
    Patch wait_colour(Rgb colour, const Node& node, bool absent = false) {
        Patch patch;
        const double limit = now_ms() + DEADLINE_MS;
        do {
            patch = find_colour(picture(), colour, node);
            if ((patch.count == 0) == absent) break;
        } while (now_ms() < limit);
        return patch;
    }

    virtual_display screen;
    fs::path home, module;
    std::string shot;
    pid_t program = -1;
};

TEST_F(PreviewOnScreen, AModuleBlockShowsWhatItsRunDrewInsideItself) {
    // The card of the module, loaded by the user from the library chooser.
    activate("Bibliotecas");
    ASSERT_NE(wait_tree("Prévia, opção").find("Prévia, opção"), std::string::npos);
    activate("Prévia");
    ASSERT_NE(wait_tree("zentro-preview, item").find("zentro-preview, item"), std::string::npos);
    activate("zentro-preview");
    std::string tree = wait_tree("Prévia, grupo");
    ASSERT_NE(tree.find("Carregado: " + module.string()), std::string::npos) << tree;

    // The block in a script of its own, away from the project's first stack.
    json added = call("add_scratchblocks", {{"code", "pintar (255) (0) (255)"}, {"x", 160}, {"y", 330}});
    ASSERT_TRUE(added.contains("structuredContent") && !added["structuredContent"]["stacks"].empty()) << added.dump();
    const int stack = added["structuredContent"]["stacks"][0].value("id", -1);
    ASSERT_GE(stack, 0) << added.dump();
    std::optional<Node> block = block_node("pintar (255) (0) (255)");
    ASSERT_TRUE(block.has_value()) << text_of(call("ui_tree"));
    EXPECT_GE(block->h, 64) << "the preview area adds 64 px below the label row";

    // Before it runs the area is empty.
    EXPECT_EQ(find_colour(picture(), MAGENTA, *block).count, 0);

    // Run, the picture shows: the 120 × 48 rectangle 8 px in, in the area's
    // lower part of the block.
    run(stack);
    Patch painted = wait_colour(MAGENTA, *block);
    EXPECT_EQ(painted.width(), 120);
    EXPECT_EQ(painted.height(), 48);
    EXPECT_EQ(painted.count, 120 * 48);
    keep_shot(shot, "preview_magenta.png");
    EXPECT_EQ(painted.left, block->x + 8);
    EXPECT_GE(painted.top, block->y + 30);
    EXPECT_LE(painted.bottom, block->y + block->h - 4);

    // Another colour, another run: the picture follows the running block.
    json changed = call("set_inputs", {{"block", stack}, {"inputs", json::array({0, 200, 0})}});
    ASSERT_FALSE(changed.value("isError", true)) << changed.dump();
    block = block_node("pintar (0) (200) (0)");
    ASSERT_TRUE(block.has_value()) << text_of(call("ui_tree"));
    run(stack);
    EXPECT_EQ(wait_colour(GREEN, *block).count, 120 * 48);
    EXPECT_EQ(find_colour(picture(), MAGENTA, *block).count, 0);

    // Zoomed in with the wheel, the picture grows with the block and is
    // shown whole, not cut at the size it had before.
    if (on_path("xdotool")) {
        const std::string window = program_window(screen.name);
        ASSERT_FALSE(window.empty());
        const std::string x = "export DISPLAY=" + screen.name + "; xdotool ";
        output_of(x + "mousemove --window " + window + " " + std::to_string(block->x + 20) + " " +
                  std::to_string(block->y + block->h + 30));
        sleep_ms(150);
        output_of(x + "keydown ctrl");
        sleep_ms(100);
        output_of(x + "click 4");
        sleep_ms(100);
        output_of(x + "keyup ctrl");
        std::optional<Node> zoomed;
        const double limit = now_ms() + DEADLINE_MS;
        do {
            zoomed = block_node("pintar (0) (200) (0)");
            if (zoomed && zoomed->w > block->w) break;
            sleep_ms(50);
        } while (now_ms() < limit);
        ASSERT_TRUE(zoomed && zoomed->w > block->w) << "o zoom não mudou";
        const double z = static_cast<double>(zoomed->w) / block->w;
        Patch grown = wait_colour(GREEN, *zoomed);
        for (int tries = 0; tries < 50 && std::abs(grown.height() - 48 * z) > 3; tries++) {
            grown = find_colour(picture(), GREEN, *zoomed);
        }
        EXPECT_NEAR(grown.width(), 120 * z, 3) << "zoom " << z;
        EXPECT_NEAR(grown.height(), 48 * z, 3) << "zoom " << z;
        keep_shot(shot, "preview_zoomed.png");
        output_of(x + "keydown ctrl");
        sleep_ms(100);
        output_of(x + "click 5");
        sleep_ms(100);
        output_of(x + "keyup ctrl");
        const double back = now_ms() + DEADLINE_MS;
        do {
            zoomed = block_node("pintar (0) (200) (0)");
            if (zoomed && zoomed->w == block->w) break;
            sleep_ms(50);
        } while (now_ms() < back);
        ASSERT_TRUE(zoomed && zoomed->w == block->w) << "o zoom não voltou";
        block = zoomed;
    }

    // The module file changes: the library is loaded again, the runs' blocks
    // go with the old code and the area is empty until the block runs again.
    timespec later[2] = {{time(nullptr) + 60, 0}, {time(nullptr) + 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, module.c_str(), later, 0), 0);
    tree = wait_tree("Hot reload: libraries recarregadas");
    ASSERT_NE(tree.find("Hot reload: libraries recarregadas"), std::string::npos) << tree;
    EXPECT_EQ(wait_colour(GREEN, *block, true).count, 0);
    keep_shot(shot, "preview_reloaded.png");
    run(stack);
    EXPECT_EQ(wait_colour(GREEN, *block).count, 120 * 48);
    EXPECT_EQ(waitpid(program, nullptr, WNOHANG), 0) << "o programa terminou";
}

}  // namespace
