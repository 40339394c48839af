// A script that reads SDL2 events while the editor runs on SDL2, on a
// virtual X display: with the "zentro-sdl2" library loaded through the
// library chooser, a flag script adds up the types of the events it polls in
// a forever loop. Keys typed and a pointer moved over the editor's window
// reach the editor, not the script (its sum stays 0), and an xdotool click on
// "Parar" ends the run. Skipped when Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app_e2e_support.h"

namespace {

using namespace e2e;

constexpr int DEADLINE_MS = 60000;

class Sdl2EventsOnScreen : public ::testing::Test, protected agent_client {
  protected:
    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xdotool, 600, e2e::temp_path("sdl2events", "xvfb.log"))) return;
        settings = e2e::temp_path("sdl2events", "settings.csv");
        std::remove(settings.c_str());
        port = free_port();
        ASSERT_GT(port, 0);
        deadline_ms = DEADLINE_MS;
        program = spawn({ZT_PROGRAM_PATH}, window_environment(screen.name, port, settings),
                        e2e::temp_path("sdl2events", "program.log"));
        ASSERT_GT(program, 0);
        const double limit = now_ms() + deadline_ms;
        while (!post(port, request("get_editor", json::object())) && now_ms() < limit) sleep_ms(20);
        window = program_window(screen.name, "^Zentro", false);
        ASSERT_FALSE(window.empty()) << "a janela não apareceu";
    }
    void TearDown() override {
        kill_program(program);
        std::remove(settings.c_str());
    }

    // The label scripts write SDL2.PollEvent with, once the library is loaded.
    std::string poll_label() {
        call("ui_action", {{"name", "Bibliotecas"}});
        wait_tree("zentro-sdl2, item");
        call("ui_action", {{"name", "zentro-sdl2"}});
        const double limit = now_ms() + deadline_ms;
        do {
            const json types = call("list_block_types", {{"query", "SDL2.PollEvent"}});
            if (types.contains("structuredContent")) {
                for (const json& type : types["structuredContent"].value("types", json::array())) {
                    if (type.value("type", "") == "SDL2.PollEvent") return type.value("label", "");
                }
            }
            sleep_ms(50);
        } while (now_ms() < limit);
        return "";
    }
    std::optional<Node> node(const std::string& prefix) {
        const double limit = now_ms() + deadline_ms;
        do {
            last_dump = text_of(call("ui_tree"));
            if (std::optional<Node> found = find_node(parse_tree(last_dump), prefix)) return found;
            sleep_ms(30);
        } while (now_ms() < limit);
        return std::nullopt;
    }
    void xdotool(const std::string& arguments) {
        output_of("export DISPLAY=" + screen.name + "; xdotool " + arguments);
    }
    json output() { return call("get_output").value("structuredContent", json::object()); }

    virtual_display screen;
    std::string settings, window, last_dump;
    pid_t program = -1;
};

TEST_F(Sdl2EventsOnScreen, TheEditorKeepsItsEventsAndPararStopsTheScript) {
    const std::string label = poll_label();
    ASSERT_FALSE(label.empty()) << "SDL2.PollEvent não apareceu";
    const json added = call("add_scratchblocks", {{"code", "when flag clicked\n"
                                                           "set [e v] to (0)\n"
                                                           "forever\n"
                                                           "  set [e v] to ((e) + (" + label + "))\n"
                                                           "end\n"},
                                                  {"x", 40},
                                                  {"y", 420}});
    ASSERT_TRUE(added.contains("structuredContent")) << added.dump();
    const std::optional<Node> stop = node("Parar, botão");
    ASSERT_TRUE(stop) << last_dump;

    call("run");
    const double started = now_ms() + deadline_ms;
    while (!output().value("running", false) && now_ms() < started) sleep_ms(30);
    ASSERT_TRUE(output().value("running", false)) << "o script não começou";
    // Keys and pointer moves over the editor's window are the editor's.
    xdotool("mousemove --window " + window + " 300 300 mousemove --window " + window + " 320 330");
    xdotool("key --window " + window + " a b Left");
    sleep_ms(300);
    xdotool("mousemove --window " + window + " " + std::to_string(stop->x + stop->w / 2) + " " +
            std::to_string(stop->y + stop->h / 2) + " click 1");
    json out;
    const double limit = now_ms() + DEADLINE_MS;  // a hang guard
    do {
        out = output();
        sleep_ms(30);
    } while (out.value("running", true) && now_ms() < limit);
    EXPECT_FALSE(out.value("running", true)) << "\"Parar\" não parou o script: " << out.dump();
    ASSERT_TRUE(out.contains("variables")) << out.dump();
    EXPECT_EQ(out["variables"].value("e", std::string("?")), "0") << "o script tomou eventos do editor";
}

}  // namespace
