// The look a long slice takes at the window's waiting presses: while a
// user block's body holds the frame, the VM asks every ZT_VM_STOP_PEEK_MS of
// its clock (and never in a short slice); a press on "Parar" found there ends
// the scripts before their next block, with nothing printed, and without one
// the watchdog still ends the body. The look is the VM's hook, answered here
// by the test; the clock is the fixture's, so nothing depends on real time.
#include <cstdio>
#include <string>
#include <vector>

#include "vm_fixture.h"
#include "zt_appearance.h"
#include "zt_control.h"
#include "zt_events.h"
#include "zt_operators.h"
#include "zt_userblock.h"
#include "zt_variables.h"

namespace vmtest {
namespace {

// What the test's look answers and when it was asked (the VM's clock).
struct peek_script {
    int press_on_look = 0;  // the look that finds the press (1-based); 0: never
    std::vector<uint32_t> asked_at;
};

peek_script& peeks() {
    static peek_script script;
    return script;
}

bool test_peek(zt_engine*) {
    peek_script& script = peeks();
    script.asked_at.push_back(zt_vm_now_ms());
    return script.press_on_look > 0 && static_cast<int>(script.asked_at.size()) >= script.press_on_look;
}

class VmStopPeek : public VmTest {
protected:
    void register_libraries() override {
        for (const zt_library_descriptor* descriptor :
             {zt_events_descriptor(), zt_control_descriptor(), zt_operators_descriptor(), zt_variables_descriptor(),
              zt_appearance_descriptor()}) {
            ASSERT_NE(zt_library_register(context, descriptor), nullptr) << descriptor->id;
        }
    }
    void SetUp() override {
        VmTest::SetUp();
        peeks() = peek_script{};
        zt_vm_set_stop_peek(test_peek);
    }
    void TearDown() override {
        zt_vm_set_stop_peek(nullptr);
        VmTest::TearDown();
    }

    int print(const char* text) { return make("IO.Print", {text, ""}); }
    // User block "longo": a counting loop that runs far past the watchdog.
    void define_long_body() {
        zt_user_block* definition = zt_userblock_add(editor, "longo");
        ASSERT_NE(definition, nullptr);
        zt_userblock_register(editor, definition);
        int loop = make("Control.Repeat", {"100000000000"});
        mouth(loop, 0, make("Variables.Change", {"i", "1"}));
        hat_script("Port.Define", {"longo"}, {loop}, 400.0f, 400.0f);
    }
};

struct peek_row {
    const char* trace;
    bool long_body;         // the script calls the long body, else it only prints
    int press_on_look;      // as peek_script
    const char* console;    // what the console holds after the run
};

TEST_F(VmStopPeek, ALongSliceLooksForAPressOnStopAndAPressEndsTheScriptsThere) {
    const peek_row rows[] = {
        {"a press found on the third look", true, 3, ""},
        {"a press found on the first look", true, 1, ""},
        {"no press: the watchdog ends the body", true, 0, "[ERRO] o script ficou 3 s sem pausa (laço infinito?)\n"},
        {"a short slice never looks", false, 1, "antes\n"},
    };
    for (const peek_row& row : rows) {
        SCOPED_TRACE(row.trace);
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        peeks() = peek_script{row.press_on_look, {}};
        clock_step() = 5;  // ms a clock read
        if (row.long_body) {
            define_long_body();
            hat_script("Events.WhenRun", {}, {make("User.longo"), print("depois")}, 40.0f);
        } else {
            hat_script("Events.WhenRun", {}, {print("antes")}, 40.0f);
        }
        zt_vm_green_flag(editor);
        for (int i = 0; i < 1000 && editor->vm_running; i++) zt_vm_schedule(editor);
        EXPECT_FALSE(editor->vm_running);
        EXPECT_EQ(std::string(editor->console), row.console);
        const std::vector<uint32_t>& asked = peeks().asked_at;
        if (!row.long_body) {
            EXPECT_TRUE(asked.empty());
            continue;
        }
        // Looked as often as asked for and no more: until the press, or all the way to the watchdog.
        ASSERT_FALSE(asked.empty());
        if (row.press_on_look > 0) EXPECT_EQ(static_cast<int>(asked.size()), row.press_on_look);
        else EXPECT_GT(asked.size(), static_cast<size_t>(ZT_VM_WATCHDOG_MS / ZT_VM_STOP_PEEK_MS / 2));
        for (size_t i = 1; i < asked.size(); i++) {
            EXPECT_GE(asked[i] - asked[i - 1], static_cast<uint32_t>(ZT_VM_STOP_PEEK_MS)) << "look " << i;
        }
    }
}

}  // namespace
}  // namespace vmtest
