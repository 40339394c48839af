// The image tab worked by hand on a virtual X display: a tool and a colour
// picked through the agent server's accessibility actions, a rectangle and a
// brush stroke drawn with the mouse by xdotool, the image saved as PNG and
// opened again through the file dialog, and the pixels compared three ways:
// what was drawn, what ImageMagick reads from the file, and what the window
// shows after the file is opened again. Skipped when Xvfb or xdotool is
// missing; the ImageMagick comparison is skipped with a message when its
// decoder (Debian's imagemagick) is not installed.
#include <gtest/gtest.h>

#include "app_e2e_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace e2e;

constexpr int DEADLINE_MS = 20000;
// ImageMagick's own decoder: the `convert` first on the PATH may be something else.
constexpr const char* IM_STREAM = "/usr/bin/stream-im6.q16";
constexpr const char* IM_IDENTIFY = "/usr/bin/identify-im6.q16";

// What ImageMagick decodes from an image file, as 8-bit RGB.
std::optional<Picture> imagemagick_read(const std::string& path) {
    std::string size = output_of(std::string(IM_IDENTIFY) + " -format '%w %h' '" + path + "' 2>/dev/null");
    Picture picture;
    if (std::sscanf(size.c_str(), "%d %d", &picture.w, &picture.h) != 2 || picture.w <= 0 || picture.h <= 0) {
        return std::nullopt;
    }
    std::string raw = temp_path("imgedit", "stream.rgb");
    std::string command =
        std::string(IM_STREAM) + " -map rgb -storage-type char '" + path + "' '" + raw + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::vector<uint8_t> bytes = read_file(raw);
    std::remove(raw.c_str());
    if (bytes.size() != static_cast<size_t>(picture.w) * static_cast<size_t>(picture.h) * 3) return std::nullopt;
    picture.pixels.resize(bytes.size() / 3);
    for (size_t i = 0; i < picture.pixels.size(); i++) {
        picture.pixels[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
    }
    return picture;
}

class ImageOnScreen : public ::testing::Test, protected agent_client {
protected:
    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xdotool, 700, temp_path("imgedit", "xvfb.log"))) return;
        settings = temp_path("imgedit", "settings.csv");
        shot = temp_path("imgedit", "shot.bmp");
        saved = temp_path("imgedit", "desenho.png");
        std::remove(saved.c_str());
        program = launch_in_window(ZT_PROGRAM_PATH, screen.name, settings, shot, 10, {{"ZENTRO_OPEN", "imagem"}},
                                   temp_path("imgedit", "program.log"));
        ASSERT_GT(port, 0);
        window = program_window(screen.name);
    }
    void TearDown() override {
        kill_program(program);
        for (const std::string& path : {settings, shot, saved}) std::remove(path.c_str());
    }

    // The text of the tool's result.
    std::string call(const char* tool, const json& arguments = json::object()) {
        return text_of(agent_client::call(tool, arguments));
    }
    std::string run(const std::string& command) { return output_of("export DISPLAY=" + screen.name + "; " + command); }
    void xdo(const std::string& arguments) {
        run("xdotool " + arguments);
        settle();
    }
    void mouse(int x, int y) { xdo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y)); }
    void click(const Node& node) {
        mouse(node.x + node.w / 2, node.y + node.h / 2);
        xdo("click 1");
    }
    // Presses at (x, y), moves in steps to (tx, ty) and releases there.
    void drag(int x, int y, int tx, int ty) {
        mouse(x, y);
        xdo("mousedown 1");
        for (int step = 1; step <= 4; step++) mouse(x + (tx - x) * step / 4, y + (ty - y) * step / 4);
        xdo("mouseup 1");
    }
    // Waits for a node whose description starts with `prefix` (inside `within` when given).
    std::optional<Node> wait_for(const std::string& prefix, const std::string& within = "") {
        const double limit = now_ms() + DEADLINE_MS;
        do {
            json arguments = within.empty() ? json::object() : json{{"within", within}};
            for (const Node& node : parse_tree(call("ui_tree", arguments))) {
                if (node.text.rfind(prefix, 0) == 0) return node;
            }
            sleep_ms(50);
        } while (now_ms() < limit);
        return std::nullopt;
    }
    // Types a path into the open file dialog's name field and confirms it.
    void answer_dialog(const std::string& title, const std::string& path) {
        std::optional<Node> name = wait_for("Nome, campo de texto", title);
        ASSERT_TRUE(name.has_value()) << call("ui_tree");
        xdo("key --repeat 40 --delay 5 BackSpace");
        xdo("type --delay 10 '" + path + "'");
        xdo("key Return");
    }
    // A screenshot written after this call began.
    std::optional<Picture> fresh_shot() { return fresh_file(shot, DEADLINE_MS, read_shot); }

    virtual_display screen;
    std::string settings, shot, saved, window;
    pid_t program = -1;
};

TEST_F(ImageOnScreen, DrawSaveAndOpenAgainGiveWhatImageMagickReads) {
    ASSERT_FALSE(window.empty()) << "a janela não apareceu";
    std::optional<Node> sheet = wait_for("Folha, tela de desenho");
    ASSERT_TRUE(sheet.has_value()) << call("ui_tree");
    const int left = sheet->x;
    const int top = sheet->y;
    ASSERT_GT(sheet->w, 200);
    ASSERT_GT(sheet->h, 200);

    // The agent picks "retangulo" and "Azul" through the accessibility tree.
    const std::string size = std::to_string(sheet->w) + " x " + std::to_string(sheet->h);
    call("ui_action", {{"role", "opção"}, {"name", "retangulo"}, {"within", "Ferramentas"}});
    ASSERT_TRUE(wait_for("Folha, tela de desenho, " + size + ", retangulo").has_value()) << call("ui_tree");
    ASSERT_TRUE(wait_for("retangulo, opção, marcado", "Ferramentas").has_value());
    call("ui_action", {{"role", "opção"}, {"name", "Azul"}, {"within", "Paleta de cores"}});
    ASSERT_TRUE(wait_for("Cor atual, texto, #4D59E5").has_value()) << call("ui_tree", {{"within", "Cores"}});
    ASSERT_TRUE(wait_for("Azul, opção, marcado", "Paleta de cores").has_value());

    // A rectangle from image pixel (20, 30) to (90, 80), drawn with the mouse.
    drag(left + 20, top + 30, left + 90, top + 80);

    // "pincel" and "Verde" clicked by hand, then a diagonal stroke.
    std::optional<Node> brush = wait_for("pincel, opção", "Ferramentas");
    ASSERT_TRUE(brush.has_value());
    click(*brush);
    std::optional<Node> green = wait_for("Verde, opção", "Paleta de cores");
    ASSERT_TRUE(green.has_value());
    click(*green);
    ASSERT_TRUE(wait_for("Cor atual, texto, #38BF4D").has_value());
    drag(left + 120, top + 40, left + 180, top + 100);

    // Saved as PNG through the file dialog.
    std::optional<Node> save = wait_for("Salvar, botão", "Arquivo");
    ASSERT_TRUE(save.has_value()) << call("ui_tree");
    click(*save);
    ASSERT_NO_FATAL_FAILURE(answer_dialog("Salvar imagem", saved));
    ASSERT_TRUE(wait_for("Imagem salva: " + saved).has_value()) << call("ui_tree");
    struct stat info {};
    ASSERT_EQ(stat(saved.c_str(), &info), 0);

    // What the file holds, read by ImageMagick.
    const Rgb white{255, 255, 255};
    const Rgb blue{77, 89, 229};
    const Rgb leaf{56, 191, 77};
    std::optional<Picture> file;
    if (access(IM_STREAM, X_OK) != 0 || access(IM_IDENTIFY, X_OK) != 0) {
        std::printf("[ SKIPPED  ] ImageMagick (Debian imagemagick) não está instalado: sem comparação com %s\n",
                    IM_STREAM);
    } else {
        file = imagemagick_read(saved);
        ASSERT_TRUE(file.has_value()) << "ImageMagick não leu " << saved;
        EXPECT_EQ(file->w, sheet->w);
        EXPECT_EQ(file->h, sheet->h);
        const struct {
            const char* name;
            int x, y;
            Rgb colour;
        } rows[] = {
            {"rectangle's top edge", 50, 30, blue},   {"rectangle's bottom edge", 50, 80, blue},
            {"rectangle's left edge", 20, 55, blue},  {"rectangle's right edge", 90, 55, blue},
            {"rectangle's corner", 19, 29, blue},     {"inside the rectangle", 50, 55, white},
            {"outside the stamp", 17, 30, white},     {"stroke's start", 120, 40, leaf},
            {"stroke's middle", 150, 70, leaf},       {"stroke's end", 180, 100, leaf},
            {"beside the stroke", 150, 75, white},    {"far corner", sheet->w - 1, sheet->h - 1, white},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(file->at(row.x, row.y), row.colour) << show(file->at(row.x, row.y));
        }
    }

    // "Limpar" empties the layer; opening the file brings the drawing back.
    std::optional<Node> clear = wait_for("Limpar, botão");
    ASSERT_TRUE(clear.has_value());
    click(*clear);
    std::optional<Node> open = wait_for("Abrir, botão", "Arquivo");
    ASSERT_TRUE(open.has_value());
    click(*open);
    ASSERT_NO_FATAL_FAILURE(answer_dialog("Abrir imagem", saved));
    const std::string base = saved.substr(saved.rfind('/') + 1);
    // The picture was painted: the open asks first, and Enter answers "Abrir".
    ASSERT_TRUE(wait_for("Abrir " + base + " no lugar da aba").has_value()) << call("ui_tree");
    xdo("key Return");
    ASSERT_TRUE(wait_for("Imagem aberta: " + saved).has_value()) << call("ui_tree");
    std::optional<Node> layer = wait_for(base + ", item", "Camadas");
    EXPECT_TRUE(layer.has_value()) << call("ui_tree", {{"within", "Camadas"}});
    mouse(5, 5);  // nothing hovered over the canvas

    // The window shows the file's pixels 1:1 at the sheet's place: the upper
    // half (toasts may cover the bottom of the window), all columns but the
    // last, which the right panel's rule covers.
    std::optional<Picture> window_shot = fresh_shot();
    ASSERT_TRUE(window_shot.has_value()) << "sem captura da janela";
    std::optional<Node> reopened = wait_for("Folha, tela de desenho");
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(reopened->x, left);
    EXPECT_EQ(reopened->y, top);
    EXPECT_EQ(window_shot->at(left + 50, top + 30), blue);
    EXPECT_EQ(window_shot->at(left + 150, top + 70), leaf);
    if (file.has_value()) {
        int differing = 0;
        for (int y = 0; y < file->h / 2; y++) {
            for (int x = 0; x + 1 < file->w; x++) {
                if (!(window_shot->at(left + x, top + y) == file->at(x, y)) && differing++ < 5) {
                    ADD_FAILURE() << "pixel " << x << "," << y << ": tela " << show(window_shot->at(left + x, top + y))
                                  << ", arquivo " << show(file->at(x, y));
                }
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
