// Library blocks run the way users run them: each table row builds a reporter
// (and any statements before it) in a headless editor, a flag script sets the
// global r to the reporter, and the row names the value r then holds and the
// message the run ends with. Every row runs twice, with the expression
// compiler on and with ZENTRO_NO_JIT=1.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "../editor/vm_fixture.h"
#include "builtin_library_fixture.h"
#include "zt_appearance.h"
#include "zt_control.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_number.h"
#include "zt_operators.h"
#include "zt_string.h"
#include "zt_variables.h"
#include "zt_vector.h"

namespace libscript {

// Runs body with the source tree as the working directory, where documentation
// entries find their sources, and goes back to the directory it was in.
inline void in_source_dir(const std::function<void()>& body) {
    char saved[PATH_MAX] = "";
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(ZT_SOURCE_DIR), 0);
    body();
    EXPECT_EQ(chdir(saved), 0);
}

// An input of a block in a row: a text typed into the field, or a reporter
// made before (its index).
struct arg {
    arg(const char* typed) : text(typed) {}
    arg(int reporter) : block(reporter) {}
    const char* text = nullptr;
    int block = -1;
};

struct script_row {
    const char* name;
    std::function<int()> reporter;  // builds the reporter; answers its index
    const char* value;              // describe() of r afterwards; nullptr: not checked
    const char* message = "";       // the message the run ends with; "": none
};

class LibraryScripts : public vmtest::VmTest {
  protected:
    void SetUp() override {
        zt_vector_deinit(nullptr, nullptr);
        VmTest::SetUp();
    }

    void TearDown() override {
        VmTest::TearDown();
        zt_vector_deinit(nullptr, nullptr);
        unsetenv("ZENTRO_NO_JIT");
    }

    void register_libraries() override {
        for (const zt_library_descriptor* descriptor :
             {zt_events_descriptor(), zt_control_descriptor(), zt_errors_descriptor(), zt_operators_descriptor(),
              zt_number_descriptor(), zt_string_descriptor(), zt_variables_descriptor(), zt_vector_descriptor(),
              zt_appearance_descriptor()}) {
            ASSERT_NE(zt_library_register(context, descriptor), nullptr) << descriptor->id;
        }
    }

    // A block of the type with its inputs typed or plugged.
    int r(const char* type, std::initializer_list<arg> inputs = {}) {
        int block = make(type);
        if (block < 0) return -1;
        int i = 0;
        for (const arg& input : inputs) {
            if (input.text != nullptr) {
                std::snprintf(at(block).input_texts[i], sizeof at(block).input_texts[i], "%s", input.text);
            } else if (input.block >= 0) {
                plug(block, i, input.block);
            }
            i++;
        }
        return block;
    }

    // A text value as the text literal block gives it (up to 511 bytes).
    int text(const char* value) {
        int block = make("Literal.Text");
        if (block >= 0) std::snprintf(at(block).long_text, sizeof at(block).long_text, "%s", value);
        return block;
    }

    // A statement that runs before r is set, in the order made.
    int then(int statement) {
        statements_.push_back(statement);
        return statement;
    }

    // Runs "when the flag is clicked: statements; set r to (reporter)" and
    // answers the console.
    std::string run_setting_r(int reporter) {
        int set = make("Variables.Set", {"r"});
        plug(set, 1, reporter);
        int hat = make("Events.WhenRun");
        int previous = hat;
        for (int statement : statements_) {
            zt_eblock_link(&store(), previous, ZT_SLOT_NEXT, statement);
            previous = statement;
        }
        zt_eblock_link(&store(), previous, ZT_SLOT_NEXT, set);
        stack(hat);
        zt_vm_green_flag(editor);
        run_out();
        return editor->console;
    }

    // describe() of the global r, "unset" when there is none.
    static std::string r_value() {
        const zt_value* value = zt_scope_lookup("r");
        return value != nullptr ? describe(value) : "unset";
    }

    // Runs a row with and without the expression compiler; the named lists
    // start empty each time.
    void check(const script_row& row) {
        for (bool no_jit : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (no_jit ? " (ZENTRO_NO_JIT=1)" : ""));
            if (no_jit) setenv("ZENTRO_NO_JIT", "1", 1);
            else unsetenv("ZENTRO_NO_JIT");
            zt_vm_stop(editor);
            zt_eblock_store_clear(&store());
            zt_vector_deinit(nullptr, nullptr);
            zt_scope_clear_global();
            zt_runtime_clear_error(context);
            statements_.clear();
            int reporter = row.reporter();
            ASSERT_GE(reporter, 0);
            std::string console = run_setting_r(reporter);
            std::string expected_console = row.message[0] != '\0' ? std::string("[ERRO] ") + row.message + "\n" : "";
            EXPECT_EQ(console, expected_console);
            if (row.value != nullptr) {
                EXPECT_EQ(r_value(), row.value);
            }
        }
    }

    void check_all(const std::vector<script_row>& rows) {
        for (const script_row& row : rows) check(row);
    }

    std::vector<int> statements_;
};

}  // namespace libscript
