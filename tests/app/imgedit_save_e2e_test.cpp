// A 4000 x 4000 image saved from the image tab on a virtual X display: the
// agent server answers while the file is written ("Salvando imagem: ..." shows
// before "Imagem salva: ..."), a stroke painted meanwhile goes into the
// document but not into the file being written, and a second save holds it.
// Skipped when Xvfb, xdotool or ImageMagick's identify is missing.
#include <gtest/gtest.h>

#include "app_e2e_support.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace e2e;

constexpr int DEADLINE_MS = 120000;  // a hang guard: the sanitized build saves slowly
constexpr int SIDE = 4000;
constexpr const char* IM_IDENTIFY = "/usr/bin/identify-im6.q16";

class LargeImageSave : public ::testing::Test, protected agent_client {
  protected:
    void SetUp() override {
        if (access(IM_IDENTIFY, X_OK) != 0) GTEST_SKIP() << "ImageMagick (identify) é necessário";
        if (!e2e::start_screen(screen, e2e::screen_needs::xdotool, 600, temp_path("bigsave", "xvfb.log"))) return;
        deadline_ms = DEADLINE_MS;
        source = temp_path("bigsave", "grande.ppm");
        first = temp_path("bigsave", "primeira.png");
        second = temp_path("bigsave", "segunda.png");
        for (const std::string& path : {first, second}) std::remove(path.c_str());
        // One colour everywhere, so a stroke shows as a second colour in a file.
        std::ofstream out(source, std::ios::binary);
        out << "P6\n" << SIDE << " " << SIDE << "\n255\n";
        const std::vector<char> row(static_cast<size_t>(SIDE) * 3, 0);
        std::vector<char> coloured(row);
        for (size_t i = 0; i < coloured.size(); i += 3) coloured[i] = 10, coloured[i + 1] = 20, coloured[i + 2] = 30;
        for (int y = 0; y < SIDE; y++) out.write(coloured.data(), static_cast<std::streamsize>(coloured.size()));
        out.close();
        ASSERT_TRUE(out.good());
        program = launch_in_window(ZT_PROGRAM_PATH, screen.name, temp_path("bigsave", "settings.csv"),
                                   temp_path("bigsave", "shot.bmp"), 1000000, {{"ZENTRO_OPEN", "imagem"}},
                                   temp_path("bigsave", "program.log"));
        ASSERT_GT(port, 0);
        window = program_window(screen.name);
        ASSERT_FALSE(window.empty()) << "a janela não apareceu";
    }
    void TearDown() override {
        kill_program(program);
        for (const std::string& path : {source, first, second}) std::remove(path.c_str());
    }

    std::string tree() { return text_of(agent_client::call("ui_tree")); }
    void xdo(const std::string& arguments) {
        output_of("export DISPLAY=" + screen.name + "; xdotool " + arguments);
        settle();
    }
    void click_at(int x, int y) {
        xdo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
        xdo("click 1");
    }
    std::optional<Node> wait_for(const std::string& prefix, const std::string& within = "") {
        const double limit = now_ms() + DEADLINE_MS;
        do {
            json arguments = within.empty() ? json::object() : json{{"within", within}};
            for (const Node& node : parse_tree(text_of(agent_client::call("ui_tree", arguments)))) {
                if (node.text.rfind(prefix, 0) == 0) return node;
            }
            sleep_ms(50);
        } while (now_ms() < limit);
        return std::nullopt;
    }
    // Presses the file button, types the path into the dialog and confirms it.
    void through_dialog(const char* button, const std::string& title, const std::string& path) {
        std::optional<Node> node = wait_for(std::string(button) + ", botão", "Arquivo");
        ASSERT_TRUE(node.has_value()) << tree();
        click_at(node->x + node->w / 2, node->y + node->h / 2);
        ASSERT_TRUE(wait_for("Nome, campo de texto", title).has_value()) << tree();
        xdo("key --repeat 40 --delay 5 BackSpace");
        xdo("type --delay 5 '" + path + "'");
        xdo("key Return");
    }
    // ImageMagick's "width height colours" of a file.
    std::string described(const std::string& path) {
        return output_of(std::string(IM_IDENTIFY) + " -format '%w %h %k' '" + path + "' 2>/dev/null");
    }

    virtual_display screen;
    std::string window, source, first, second;
    pid_t program = -1;
};

TEST_F(LargeImageSave, TheAgentAnswersWhileTheFileIsWrittenAndTheFileIsTheDocumentAsAsked) {
    std::optional<Node> sheet = wait_for("Folha, tela de desenho");
    ASSERT_TRUE(sheet.has_value()) << tree();
    ASSERT_NO_FATAL_FAILURE(through_dialog("Abrir", "Abrir imagem", source));
    ASSERT_TRUE(wait_for("Imagem aberta: " + source).has_value()) << tree();

    ASSERT_NO_FATAL_FAILURE(through_dialog("Salvar", "Salvar imagem", first));
    // Trees answered while the save is under way: it says so, and has not said it is done.
    bool answered_while_saving = false;
    bool saved = false;
    bool painted = false;
    const double limit = now_ms() + DEADLINE_MS;
    while (!saved && now_ms() < limit) {
        const std::string now = tree();
        saved = now.find("Imagem salva: " + first) != std::string::npos;
        if (!saved && now.find("Salvando imagem: " + first) != std::string::npos) {
            answered_while_saving = true;
            if (!painted) {
                // The default brush paints in the middle of the sheet meanwhile.
                click_at(sheet->x + sheet->w / 2, sheet->y + sheet->h / 2);
                painted = true;
            }
        }
        if (!saved) sleep_ms(100);
    }
    ASSERT_TRUE(saved) << tree();
    EXPECT_TRUE(answered_while_saving) << "the agent got no answer between the save's start and its end";
    ASSERT_TRUE(painted);
    EXPECT_EQ(described(first), "4000 4000 1") << "the file is the document as it was when the save was asked";

    // The stroke is in the document: a second save holds it.
    ASSERT_NO_FATAL_FAILURE(through_dialog("Salvar", "Salvar imagem", second));
    ASSERT_TRUE(wait_for("Imagem salva: " + second).has_value()) << tree();
    const std::string again = described(second);
    EXPECT_EQ(again.rfind("4000 4000 ", 0), 0u) << again;
    EXPECT_NE(again, "4000 4000 1") << "the stroke painted during the first save is missing";
}

}  // namespace
