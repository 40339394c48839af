// User blocks in the real program on a virtual X display, driven through the
// agent server: two files that define "valor (n)" each their own way, opened
// in turn, run the definition opened last and say which one it replaces, and
// the older define hat is named (and drawn) as no longer running; a "devolva"
// dropped under a define hat makes the palette's block a reporter that drops
// into "escreva"'s value slot without a run. Skipped when Xvfb or xdotool is
// missing. With ZENTRO_E2E_SHOTS naming a folder, the replaced hat's window
// is kept there as userblocks_replaced.png.
#include <gtest/gtest.h>

#include "app_e2e_support.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace e2e;

std::string temp_path(const char* name) { return e2e::temp_path("userblocks", name); }

constexpr int DEADLINE_MS = 20000;

class UserBlocksOnScreen : public ::testing::Test, protected agent_client {
  protected:
    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xdotool, 40, temp_path("xvfb.log"), "1366x768x24")) return;
        settings = temp_path("settings.csv");
        shot_path = temp_path("shot.bmp");
        program = launch_in_window(ZT_PROGRAM_PATH, screen.name, settings, shot_path, 5, {{"ZENTRO_WIN_SIZE", "1280x720"}},
                                   temp_path("program.log"));
        ASSERT_GT(port, 0);
        deadline_ms = DEADLINE_MS;
        ASSERT_FALSE(wait_tree("Abas, lista de abas").empty());
    }
    void TearDown() override {
        kill_program(program);
        for (const std::string& file : files) std::remove(file.c_str());
        std::remove(settings.c_str());
        std::remove(shot_path.c_str());
    }

    std::string write(const char* name, const std::string& text) {
        std::string file = temp_path(name);
        FILE* out = std::fopen(file.c_str(), "wb");
        if (out != nullptr) {
            std::fputs(text.c_str(), out);
            std::fclose(out);
        }
        files.push_back(file);
        return file;
    }
    // The green flag of the current tab, polled until the run is over: what it printed.
    std::string run_flag() {
        call("run");
        std::string console;
        const double limit = now_ms() + DEADLINE_MS;
        do {
            json answer = call("get_output");
            json content = answer.value("structuredContent", json::object());
            console = content.value("console", "");
            if (!content.value("running", true)) break;
            sleep_ms(30);
        } while (now_ms() < limit);
        return console;
    }
    std::vector<Node> nodes(const json& arguments = json::object()) {
        last_dump = text_of(call("ui_tree", arguments));
        return parse_tree(last_dump);
    }
    json act(const json& arguments) {
        json result = call("ui_action", arguments);
        settle();
        return result;
    }

    virtual_display screen;
    std::string settings, shot_path, last_dump;
    std::vector<std::string> files;
    pid_t program = -1;
};

std::string valor_file(int factor) {
    return "define valor (n)\ndevolva [resultado] = ((n :: custom-arg) * (" + std::to_string(factor) +
           "))\n\nwhen flag clicked\nescreva [v] (valor (2))\n";
}

TEST_F(UserBlocksOnScreen, TheDefinitionOpenedLastRunsAndTheOlderHatSaysItNoLongerRuns) {
    const std::string v1 = write("v1.sb", valor_file(10));
    const std::string v2 = write("v2.sb", valor_file(1000));
    const std::string v1_name = v1.substr(v1.rfind('/') + 1);
    const std::string v2_name = v2.substr(v2.rfind('/') + 1);

    json opened = call("open_project", {{"path", v1}});
    EXPECT_NE(text_of(opened).find("Importado: 2 script(s) de " + v1_name), std::string::npos) << opened.dump();
    settle();
    EXPECT_EQ(run_flag(), "v = 20\n");

    opened = call("open_project", {{"path", v2}});
    EXPECT_NE(text_of(opened).find("Importado: 2 script(s) de " + v2_name +
                                   "; nota: defina valor: esta definição substitui a da aba " + v1_name),
              std::string::npos)
        << opened.dump();
    settle();
    EXPECT_EQ(run_flag(), "v = 2000\n");

    // The first file's tab: its flag script runs the newer body too, and its
    // hat says it no longer runs.
    json selected = call("select_tab", {{"tab", v1_name}});
    ASSERT_FALSE(selected.value("isError", true)) << selected.dump();
    settle();
    EXPECT_EQ(run_flag(), "v = 2000\n");
    const std::string replaced = "defina valor (n) (não roda: substituída pela da aba " + v2_name + ")";
    EXPECT_NE(wait_tree(replaced).find(replaced), std::string::npos) << last_dump;
    keep_shot(shot_path, "userblocks_replaced.png");

    // The newer file's hat is in force and says nothing of the kind.
    selected = call("select_tab", {{"tab", v2_name}});
    ASSERT_FALSE(selected.value("isError", true)) << selected.dump();
    settle();
    std::string tree = wait_tree("defina valor (n)");
    EXPECT_NE(tree.find("defina valor (n)"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("não roda"), std::string::npos) << tree;
}

TEST_F(UserBlocksOnScreen, ADevolvaDroppedUnderTheHatMakesABlockThatFitsAValueSlotWithoutARun) {
    const std::string file = write("dobro.sb", "define dobro (n)\n\nwhen flag clicked\nescreva [d] []\n");
    json opened = call("open_project", {{"path", file}});
    ASSERT_FALSE(opened.value("isError", true)) << opened.dump();
    settle();
    ASSERT_NE(wait_tree("defina dobro (n)").find("defina dobro (n)"), std::string::npos);

    // "devolva" from the palette, let go on the define hat: it goes below it.
    json dropped = act({{"action", "drop"},
                        {"role", "bloco"},
                        {"name", "devolva"},
                        {"within", "Meus Blocos"},
                        {"target_role", "bloco"},
                        {"target_name", "defina dobro (n)"}});
    ASSERT_FALSE(dropped.value("isError", true)) << dropped.dump();
    json listed = call("get_scratchblocks");
    EXPECT_NE(text_of(listed).find("define dobro (n)\ndevolva"), std::string::npos) << listed.dump();

    // The palette's "dobro" dropped on "escreva"'s value slot plugs into it.
    dropped = act({{"action", "drop"},
                   {"role", "bloco"},
                   {"name", "dobro"},
                   {"within", "Meus Blocos"},
                   {"target_role", "campo de texto"},
                   {"target_name", "value"},
                   {"target_within", "escreva (d) ()"}});
    ASSERT_FALSE(dropped.value("isError", true)) << dropped.dump() << "\n" << last_dump;
    listed = call("get_scratchblocks");
    EXPECT_NE(text_of(listed).find("escreva [d] (dobro"), std::string::npos) << listed.dump();
    json output = call("get_output");
    EXPECT_FALSE(output.value("structuredContent", json::object()).value("running", true));
}

}  // namespace
