// "Parar" clicked while a slice runs long, on a virtual X display: a script
// whose user-defined block counts inside its body (a body never pauses, so
// the frame is held until a stop or the watchdog) is started and stopped with
// xdotool clicks on "Executar" and "Parar"; the agent server, read once the
// frame is back, shows that the block after the call never ran and that the
// body ended at the click: the console holds no watchdog message.
// Skipped when Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "app_e2e_support.h"

namespace {

using namespace e2e;

constexpr int DEADLINE_MS = 30000;
// What the console says when the watchdog, not the click, ended the body.
constexpr char WATCHDOG_SAYS[] = "sem pausa";
// Tries of the click: each run shows the fault alone, a try that a loaded
// machine delays past the watchdog is run again.
constexpr int TRIES = 3;

// The body writes the timer into "t" as it counts; "depois" is set after the
// call only if the call ever returns.
constexpr char SCRIPT[] =
    "define gira\n"
    "repeat until <(timer) > (100)>\n"
    "  set [t v] to (timer)\n"
    "end\n"
    "\n"
    "when flag clicked\n"
    "set [t v] to (0)\n"
    "set [depois v] to (0)\n"
    "gira\n"
    "set [depois v] to (1)\n";

class StopPressOnScreen : public ::testing::Test, protected agent_client {
  protected:
    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xdotool, 700, e2e::temp_path("stoppress", "xvfb.log"))) return;
        settings = e2e::temp_path("stoppress", "settings.csv");
        script = e2e::temp_path("stoppress", "gira.sb");
        std::ofstream(script) << SCRIPT;
        std::remove(settings.c_str());
        port = free_port();
        ASSERT_GT(port, 0);
        deadline_ms = DEADLINE_MS;
        program = spawn({ZT_PROGRAM_PATH, script}, window_environment(screen.name, port, settings),
                        e2e::temp_path("stoppress", "program.log"));
        ASSERT_GT(program, 0);
        const double limit = now_ms() + deadline_ms;
        while (!post(port, request("get_editor", json::object())) && now_ms() < limit) sleep_ms(20);
        window = program_window(screen.name, "^Zentro", false);
        ASSERT_FALSE(window.empty()) << "a janela não apareceu";
        run_button = node("Executar, botão");
        stop_button = node("Parar, botão");
        ASSERT_TRUE(run_button && stop_button) << last_dump;
    }
    void TearDown() override {
        kill_program(program);
        std::remove(settings.c_str());
        std::remove(script.c_str());
    }

    // A node of the interface tree, polled for until the deadline.
    std::optional<Node> node(const std::string& prefix) {
        const double limit = now_ms() + deadline_ms;
        do {
            last_dump = text_of(call("ui_tree"));
            if (std::optional<Node> found = find_node(parse_tree(last_dump), prefix)) return found;
            sleep_ms(30);
        } while (now_ms() < limit);
        return std::nullopt;
    }
    // A left click at the node's centre, sent without waiting for the program.
    void click(const Node& at) {
        output_of("export DISPLAY=" + screen.name + "; xdotool mousemove --window " + window + " " +
                  std::to_string(at.x + at.w / 2) + " " + std::to_string(at.y + at.h / 2) + " click 1");
    }
    // The agent's view of the run once the frame is back: running or not, and the variables.
    json output() { return call("get_output").value("structuredContent", json::object()); }

    virtual_display screen;
    std::string settings, script, window, last_dump;
    std::optional<Node> run_button, stop_button;
    pid_t program = -1;
};

TEST_F(StopPressOnScreen, StopClickedDuringALongBodyEndsItAndNothingAfterItRuns) {
    bool by_watchdog = true;
    for (int attempt = 1; attempt <= TRIES; attempt++) {
        SCOPED_TRACE("tentativa " + std::to_string(attempt));
        click(*run_button);
        // The press on "Executar" is taken by a frame before the next one
        // arrives: the body then holds that frame.
        sleep_ms(500);
        click(*stop_button);
        json out;
        const double limit = now_ms() + DEADLINE_MS;  // a hang guard
        do {
            out = output();
        } while (out.value("running", true) && now_ms() < limit);
        ASSERT_FALSE(out.value("running", true)) << out.dump();
        ASSERT_TRUE(out.contains("variables")) << out.dump();
        const json& variables = out["variables"];
        EXPECT_EQ(variables.value("depois", std::string("?")), "0") << "o bloco depois da chamada rodou";
        ASSERT_GT(std::stod(variables.value("t", std::string("-1"))), 0) << out.dump();
        by_watchdog = out.value("console", std::string()).find(WATCHDOG_SAYS) != std::string::npos;
        if (!by_watchdog) break;
    }
    EXPECT_FALSE(by_watchdog) << "o corpo só parou no cão de guarda";
}

}  // namespace
