// An editor nobody touches waits for events instead of running frames, and
// what needs a frame still gets one: the real program with the test backend
// module that counts frames and waits, and in a window under Xvfb, where a
// key press alone wakes it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app_e2e_support.h"

namespace {

using namespace e2e;

// A guard that turns a hang into a failure; nothing here is timed.
constexpr int DEADLINE_MS = 30000;

json ping() { return json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}}; }

struct Counts {
    int frames = -1;
    int waits = -1;
};

Counts read_counts(const std::string& path) {
    Counts counts;
    std::ifstream file(path);
    file >> counts.frames >> counts.waits;
    return counts;
}

class IdleEditor : public ::testing::Test {
protected:
    void TearDown() override {
        kill_program(program);
        for (const std::string& path : {counts_path, settings, log}) std::remove(path.c_str());
    }

    // Waits until the counts satisfy `done`; the last counts read.
    template <class Done>
    Counts counts_when(const Done& done) {
        const double limit = now_ms() + DEADLINE_MS;
        Counts counts = read_counts(counts_path);
        while (!done(counts) && now_ms() < limit) {
            sleep_ms(20);
            counts = read_counts(counts_path);
        }
        return counts;
    }

    bool answers_ping() {
        const double limit = now_ms() + DEADLINE_MS;
        while (now_ms() < limit) {
            std::optional<json> reply = post(port, ping());
            if (reply && reply->contains("result")) return true;
            sleep_ms(20);
        }
        return false;
    }

    pid_t program = -1;
    int port = 0;
    std::string counts_path = temp_path("idle", "counts.txt");
    std::string settings = temp_path("idle", "settings.csv");
    std::string log = temp_path("idle", "program.log");
};

// Once started, the editor settles and then waits for events: its frames stop
// (but for a slow check of the library files), an agent's ping is still
// answered, by a frame it wakes, and the editor then waits again.
TEST_F(IdleEditor, FramesStopWhileNothingHappensAndAPingIsStillAnswered) {
    port = free_port();
    ASSERT_GT(port, 0);
    program = spawn({ZT_PROGRAM_PATH, "--backend", ZT_SCRIPT_BACKEND_PATH},
                    {{"ZENTRO_MCP_PORT", std::to_string(port)},
                     {"ZENTRO_SETTINGS", settings},
                     {"ZT_SCRIPT_IDLE", counts_path},
                     {"ASAN_OPTIONS", "detect_leaks=0"}},
                    log);
    ASSERT_TRUE(answers_ping()) << "the agent server never answered";
    Counts idle = counts_when([](const Counts& c) { return c.waits > 0; });
    ASSERT_GT(idle.waits, 0) << "the editor never waited for events";

    // While it waits, a frame runs only when a wait ends (the library check
    // ends one twice a second): every frame counted after `before` follows a
    // wait counted after it, but for the one frame after the wait `before`
    // may have just seen. A running editor makes frames without waiting.
    Counts before = read_counts(counts_path);
    sleep_ms(1500);
    Counts after = read_counts(counts_path);
    EXPECT_LE(after.frames - before.frames, after.waits - before.waits + 1) << "frames kept running";
    EXPECT_GT(after.waits, before.waits);

    ASSERT_TRUE(answers_ping()) << "no answer while waiting";
    Counts answered = read_counts(counts_path);
    EXPECT_GT(answered.frames, after.frames) << "the request woke a frame";
    Counts again = counts_when([&](const Counts& c) { return c.waits > answered.waits; });
    EXPECT_GT(again.waits, answered.waits) << "the editor waits again after answering";
}

// In a window: the editor waits, a key press alone (no request to the agent
// server after it) reaches it, and the key is handled: it opens the dialog
// whose opening the accessibility log reports. A waiting editor also wakes
// by itself twice a second, so this shows that a key is handled while the
// editor is idle, not that the key itself ended the wait.
TEST_F(IdleEditor, AKeyPressWakesAWaitingEditorInAWindow) {
    virtual_display screen;
    if (!e2e::start_screen(screen, e2e::screen_needs::xdotool, 600, temp_path("idle", "xvfb.log"))) return;
    port = free_port();
    ASSERT_GT(port, 0);
    program = spawn({ZT_PROGRAM_PATH},
                    window_environment(screen.name, port, settings, {{"ZENTRO_A11Y", "log"}}),
                    log);
    ASSERT_TRUE(answers_ping()) << "the agent server never answered";
    std::string window = program_window(screen.name);
    ASSERT_FALSE(window.empty()) << "a janela não apareceu";
    std::string display = "export DISPLAY=" + screen.name + "; ";
    output_of(display + "xdotool windowfocus --sync " + window);
    sleep_ms(2000);  // long enough to settle and wait for events
    ASSERT_EQ(output_of("grep -c 'abriu:' " + log + " || true").substr(0, 1), "0");

    output_of(display + "xdotool key --window " + window + " ctrl+o");
    const double limit = now_ms() + DEADLINE_MS;
    std::string opened;
    while (opened.empty() && now_ms() < limit) {
        sleep_ms(20);
        opened = output_of("grep 'abriu:' " + log + " || true");
    }
    EXPECT_NE(opened.find("diálogo"), std::string::npos) << "the key was not handled: " << opened;
}

}  // namespace
