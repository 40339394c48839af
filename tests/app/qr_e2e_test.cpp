// Stacks shared by QR codes without a camera: the real program opens a
// scratchblocks file and shows it in its share overlay on a virtual X display,
// taking screenshots of its own window while the parts cycle. Every part is
// decoded from the screenshots with ZBar (straight and mirrored) and, as an
// outside check, with zbarimg; the parts are fed to a receiving editor in a
// shuffled order with repeats, which imports the joined text at a point of
// another tab, and the stacks must come back block for block.
// Skipped when Xvfb is missing; the zbarimg half is skipped without zbarimg.
#include <gtest/gtest.h>

#include "../services/scratchblocks_fixture.h"
#include "app_e2e_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zt_commands.h"
#include "zt_image.h"
#include "zt_qr.h"
#include "zt_qr_overlays.h"
#include "zt_tabs.h"

namespace {

using namespace e2e;

// Three stacks, a C-block with an else, reporters inside inputs and UTF-8
// texts: three parts of at most 220 bytes.
constexpr const char* kScript =
    "when flag clicked\n"
    "set [contador v] to (0)\n"
    "repeat (10)\n"
    "  change [contador v] by (1)\n"
    "  if <(contador) > (5)> then\n"
    "    say [passou da metade — ação concluída ✓]\n"
    "  else\n"
    "    say (join [volta ] (contador))\n"
    "  end\n"
    "end\n"
    "say [fim do laço, olá mundo]\n"
    "\n"
    "when flag clicked\n"
    "forever\n"
    "  say (join [tempo: ] (timer))\n"
    "end\n"
    "\n"
    "say [uma pilha solta com acentuação: çãõéü]\n"
    "\n"
    "when flag clicked\n"
    "repeat until <(contador) = (0)>\n"
    "  change [contador v] by (-1)\n"
    "  say (join [contagem regressiva: ] (contador))\n"
    "end\n";

constexpr int kShots = 28;

std::string temp_path(const char* name) { return e2e::temp_path("qr", name); }

std::string shot_name(const std::string& pattern, int i) {
    char name[512];
    std::snprintf(name, sizeof name, pattern.c_str(), i);
    return name;
}

// The screenshot as 8-bit gray, mirrored left to right on request.
std::vector<uint8_t> gray_of(zt_image* image, bool mirrored) {
    const int w = zt_image_width(image);
    const int h = zt_image_height(image);
    const int c = zt_image_channels(image);
    const unsigned char* p = zt_image_pixels(image);
    std::vector<uint8_t> gray(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const unsigned char* px = p + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * c;
            int value = c >= 3 ? (px[0] * 299 + px[1] * 587 + px[2] * 114) / 1000 : px[0];
            gray[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(mirrored ? w - 1 - x : x)] =
                static_cast<uint8_t>(value);
        }
    }
    return gray;
}

void collect(const uint8_t* payload, size_t length, void* user) {
    static_cast<std::vector<std::string>*>(user)->emplace_back(reinterpret_cast<const char*>(payload), length);
}

// The part number of a payload, or 0.
int part_of(const std::string& payload, int* count) {
    zt_qr_payload read{};
    if (!zt_qr_payload_parse(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), &read)) return 0;
    *count = read.count;
    return read.part;
}

class QrRoundTrip : public sbtest::Editor {
protected:
    void SetUp() override {
        if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb é necessário";
        sbtest::Editor::SetUp();
        folder = temp_path("shots");
        mkdir(folder.c_str(), 0755);
        pattern = folder + "/shot-%03d.bmp";
        script = temp_path("pilhas.sb");
        std::ofstream(script) << kScript;
    }
    void TearDown() override {
        e2e::kill_program(program);
        for (int i = 0; i < kShots; i++) std::remove(shot_name(pattern, i).c_str());
        rmdir(folder.c_str());
        std::remove(script.c_str());
        std::remove(temp_path("settings.csv").c_str());
        sbtest::Editor::TearDown();
    }

    // Runs the program until it has taken its screenshots; its exit status.
    int run_share() {
        virtual_display screen;
        if (!screen.start(120 + getpid() % 100, temp_path("xvfb.log"))) return -1;
        program = spawn({ZT_PROGRAM_PATH, script},
                        window_environment(screen.name, 0, temp_path("settings.csv"),
                                           {{"ZENTRO_WIN_SIZE", "640x640"},
                                            {"ZENTRO_OPEN", "compartilhar"},
                                            {"ZENTRO_SHOT", pattern},
                                            {"ZENTRO_SHOT_FRAMES", "10"},
                                            {"ZENTRO_SHOT_COUNT", std::to_string(kShots)},
                                            {"ZENTRO_SHOT_STEP", "10"}}),
                        temp_path("program.log"));
        int status = -1;
        for (int i = 0; i < 9000; i++) {
            if (waitpid(program, &status, WNOHANG) == program) {
                program = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            sleep_ms(20);
        }
        return -2;
    }

    // Feeds the payloads, each twice, shuffled, to a receive overlay opened on
    // a new tab at (x, y); answers that tab.
    int receive(const std::vector<std::string>& payloads, const char* name, float x, float y) {
        EXPECT_TRUE(zt_tab_add(editor, name, false, ZT_TAB_BLOCKS));
        int tab = editor->tab_count - 1;
        zt_qr_receive_open(editor, x, y);
        EXPECT_TRUE(zt_qr_receive_is_open(editor));
        std::vector<std::string> fed = payloads;
        fed.insert(fed.end(), payloads.begin(), payloads.end());
        std::mt19937 random(20261212);
        std::shuffle(fed.begin(), fed.end(), random);
        for (const std::string& payload : fed) {
            zt_qr_receive_part(editor, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
        }
        EXPECT_FALSE(zt_qr_receive_is_open(editor));
        return tab;
    }

    std::string describe(int tab) {
        zt_project_tab document{};
        zt_project_fill_tab(&editor->tabs[tab], &document);
        std::string out = sbtest::describe_tab(document);
        zt_project_tab_clear(&document);
        return out;
    }

    pid_t program = -1;
    std::string folder, pattern, script;
};

TEST_F(QrRoundTrip, ScreenshotsOfTheShareOverlayCarryTheStacksToAnotherTab) {
    ASSERT_EQ(run_share(), 0) << "see " << temp_path("program.log");

    // The reference: the same file imported here, as the program imported it.
    char error[200] = "";
    int roots[8];
    ASSERT_EQ(zt_scratchblocks_import_at(editor, &store(), kScript, 40, 40, roots, 8, error, sizeof error), 4) << error;
    const std::string expected_text = sbtest::take(zt_scratchblocks_tab_to_text(editor, &store(), -1));
    const std::string expected = describe(0);

    // Every screenshot decoded straight and mirrored; each part kept once.
    std::map<int, std::string> parts;
    std::map<int, std::string> shot_of_part;
    int count = 0;
    zt_qr_scanner* scanner = zt_qr_scanner_new();
    ASSERT_NE(scanner, nullptr);
    for (int i = 0; i < kShots; i++) {
        SCOPED_TRACE(shot_name(pattern, i));
        zt_image* image = zt_bmp_load(shot_name(pattern, i).c_str());
        ASSERT_NE(image, nullptr) << zt_bmp_error();
        std::vector<std::string> straight, mirrored;
        for (bool mirror : {false, true}) {
            std::vector<uint8_t> gray = gray_of(image, mirror);
            zt_qr_scanner_scan(scanner, gray.data(), zt_image_width(image), zt_image_height(image), collect,
                               mirror ? &mirrored : &straight);
        }
        zt_image_release(image);
        ASSERT_EQ(straight.size(), 1u);
        EXPECT_EQ(mirrored, straight);
        int part = part_of(straight[0], &count);
        ASSERT_GT(part, 0) << straight[0];
        if (parts.count(part) != 0) {
            EXPECT_EQ(parts[part], straight[0]);
        }
        parts[part] = straight[0];
        shot_of_part[part] = shot_name(pattern, i);
    }
    zt_qr_scanner_free(scanner);
    ASSERT_GE(count, 3);
    ASSERT_EQ(static_cast<int>(parts.size()), count) << "a part never showed in the screenshots";
    std::vector<std::string> payloads;
    std::string joined;
    for (const auto& [part, payload] : parts) {
        EXPECT_LE(payload.size(), 283u);
        payloads.push_back(payload);
        joined += payload.substr(payload.find('|', payload.find('|', payload.find('|', 4) + 1) + 1) + 1);
    }
    EXPECT_EQ(joined, expected_text);

    int tab = receive(payloads, "Recebido", 250, 120);
    EXPECT_EQ(std::string(editor->status), "Recebido: 4 pilha(s)");
    EXPECT_EQ(describe(tab), expected);
    ASSERT_EQ(editor->tabs[tab].store.stack_count, 4);
    const zt_eblock& first = editor->tabs[tab].store.blocks[editor->tabs[tab].store.stacks[0]];
    EXPECT_FLOAT_EQ(first.x, 250);
    EXPECT_FLOAT_EQ(first.y, 120);

    // The outside reader on the same screenshots, one for each part.
    if (!on_path("zbarimg")) GTEST_SKIP() << "zbarimg não está instalado";
    std::vector<std::string> outside;
    for (const auto& [part, shot] : shot_of_part) {
        SCOPED_TRACE(shot);
        std::string out = output_of("zbarimg -q --raw -Sdisable -Sqrcode.enable -Sbinary '" + shot + "' 2>/dev/null");
        // In binary mode zbarimg writes the code's bytes and nothing else.
        EXPECT_EQ(out, parts[part]);
        outside.push_back(out);
    }
    int again = receive(outside, "De fora", 60, 500);
    EXPECT_EQ(describe(again), expected);
}

}  // namespace
