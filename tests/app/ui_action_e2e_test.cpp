// The agent's ui_action on names several components carry, in the real
// program on a virtual X display: "vezes" is the input of the palette's
// "repita 10 vezes" (first in the tree) and of the canvas's blocks; an edit
// goes to the canvas, the palette's sample named with `within` refuses it,
// and a gesture that changes nothing (a palette block pressed and let go
// where it lies) is not reported done. Skipped when Xvfb is missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app_e2e_support.h"

namespace {

using namespace e2e;

constexpr int DEADLINE_MS = 60000;

class UiActionOnScreen : public ::testing::Test, protected agent_client {
  protected:
    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xvfb, 500, e2e::temp_path("uiaction", "xvfb.log"))) return;
        settings = e2e::temp_path("uiaction", "settings.csv");
        std::remove(settings.c_str());
        port = free_port();
        ASSERT_GT(port, 0);
        deadline_ms = DEADLINE_MS;
        program = spawn({ZT_PROGRAM_PATH}, window_environment(screen.name, port, settings),
                        e2e::temp_path("uiaction", "program.log"));
        ASSERT_GT(program, 0);
        const double limit = now_ms() + deadline_ms;
        while (!post(port, request("get_editor", json::object())) && now_ms() < limit) sleep_ms(20);
    }
    void TearDown() override {
        kill_program(program);
        std::remove(settings.c_str());
    }
    // The answer's text, and whether it was an error.
    std::string act(const json& arguments, bool* error) {
        const json result = call("ui_action", arguments);
        *error = result.value("isError", true);
        return text_of(result);
    }
    int stacks() {
        const json listed = call("list_stacks");
        return listed.contains("structuredContent")
                   ? static_cast<int>(listed["structuredContent"].value("stacks", json::array()).size())
                   : -1;
    }

    virtual_display screen;
    std::string settings;
    pid_t program = -1;
};

TEST_F(UiActionOnScreen, ANameOfSeveralComponentsActsOnTheCanvasOrFailsWithItsReason) {
    const json added = call("add_scratchblocks", {{"code", "repeat (10)\n  say [oi]\nend"}, {"x", 60}, {"y", 200}});
    ASSERT_TRUE(added.contains("structuredContent")) << added.dump();
    const std::string tree = wait_tree("vezes, campo de texto, 10  [");
    ASSERT_NE(tree.find("Paleta, lista"), std::string::npos) << tree;
    const int before = stacks();
    ASSERT_GT(before, 0);

    const struct Row {
        const char* name;
        json arguments;
        bool error;
        std::string said;  // the start of the answer
    } rows[] = {
        {"edit goes to the canvas", {{"name", "vezes"}, {"action", "edit"}}, false, "Feito: edit em \"vezes, campo de texto, "},
        {"the palette's sample takes no edit",
         {{"name", "vezes"}, {"action", "edit"}, {"within", "Paleta"}},
         true,
         "\"vezes, campo de texto, 10\" nao aceita a acao edit"},
        {"a palette block pressed and let go changes nothing",
         {{"name", "repita (10) vezes"}, {"within", "Paleta"}},
         true,
         "activate em \"repita (10) vezes, bloco"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool error = false;
        const std::string said = act(row.arguments, &error);
        EXPECT_EQ(error, row.error) << said;
        EXPECT_EQ(said.rfind(row.said, 0), 0u) << said;
        if (row.error && row.said.rfind("activate", 0) == 0) {
            EXPECT_NE(said.find("nao mudou nada na interface"), std::string::npos) << said;
        }
        if (!row.error) {
            // The canvas's input is the one being edited; Escape ends the edit.
            const std::string edited = wait_tree(", editando  [");
            EXPECT_NE(edited.find("campo de texto"), std::string::npos) << edited;
            call("ui_type", {{"key", "escape"}});
            settle();
        }
        EXPECT_EQ(stacks(), before);
    }
}

}  // namespace
