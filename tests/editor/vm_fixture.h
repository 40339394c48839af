// A headless editor for VM tests: the runtime with the editor library and a
// library of small test block types, helpers that build stacks in the current
// tab, and a clock the tests drive by hand.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "zt_appearance.h"
#include "zt_block.h"
#include "zt_control.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_gfx.h"
#include "zt_inputstate.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_operators.h"
#include "zt_ref.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_stage.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_variables.h"
#include "zt_vm.h"

namespace vmtest {

// What the test blocks saw, in order.
inline std::vector<std::string>& log() {
    static std::vector<std::string> lines;
    return lines;
}

// The hand-driven clock: each read advances it by `step` ms.
inline uint32_t& clock_now() {
    static uint32_t now = 1000;
    return now;
}
inline uint32_t& clock_step() {
    static uint32_t step = 0;
    return step;
}
inline uint32_t fake_clock() {
    clock_now() += clock_step();
    return clock_now();
}

// --- test block types -----------------------------------------------------

// A hat does nothing when run: this one says so if it ever is.
inline void eval_hat(zt_block*, zt_runtime_context*) { log().push_back("hat ran"); }

inline void eval_log(zt_block* block, zt_runtime_context* context) {
    log().push_back(zt_block_input_text(block, context, 0));
}

// Prints through C stdio like the print blocks do.
inline void eval_print(zt_block* block, zt_runtime_context* context) {
    std::printf("%s\n", zt_block_input_text(block, context, 0));
    std::fflush(stdout);
}

inline void eval_fail(zt_block* block, zt_runtime_context* context) {
    zt_runtime_set_error(context, "falhou: %s", zt_block_input_text(block, context, 0));
}

// Output 0 = a copy of input 0.
inline void eval_value(zt_block* block, zt_runtime_context* context) {
    zt_block_set_output(block, 0, zt_value_copy(zt_block_get_input(block, context, 0)));
}

inline void eval_points(zt_block* block, zt_runtime_context*) {
    zt_json_node* list = zt_json_new_array();
    for (int i = 0; i < 3; i++) {
        zt_json_node* point = zt_json_new_array();
        zt_json_node* x = zt_json_new_number(i);
        zt_json_node* y = zt_json_new_number(i * 2);
        zt_json_array_append(point, x);
        zt_json_array_append(point, y);
        zt_json_release(x);
        zt_json_release(y);
        zt_json_array_append(list, point);
        zt_json_release(point);
    }
    zt_block_set_output(block, 0, zt_value_from_json(list));
    zt_json_release(list);
}

// A costly block: the hand-driven clock moves on by input 0 ms while it runs.
inline void eval_slow(zt_block* block, zt_runtime_context* context) {
    clock_now() += static_cast<uint32_t>(zt_block_input_int(block, context, 0, 0));
    log().push_back("slow");
}

// Private state: the number of times this runtime block ran.
inline void eval_counter(zt_block* block, zt_runtime_context*) {
    int& runs = *static_cast<int*>(block->state);
    runs++;
    log().push_back("counter " + std::to_string(zt_vm_block_serial(block)) + " " + std::to_string(runs));
}

// Leaves block references in global variables: plain, in a result, in a result in a result.
inline void eval_keep_refs(zt_block* block, zt_runtime_context*) {
    zt_value ref = zt_value_block(block);
    zt_scope_set_global("r", &ref);
    zt_result* inner = zt_result_ok(&ref);
    zt_value wrapped = zt_value_from_result(inner);
    zt_scope_set_global("w", &wrapped);
    zt_result* outer = zt_result_ok(&wrapped);
    zt_value twice = zt_value_from_result(outer);
    zt_scope_set_global("ww", &twice);
    zt_value_destroy(&twice);
    zt_value_destroy(&wrapped);
    zt_result_release(outer);
    zt_result_release(inner);
    zt_value five = zt_value_int(5);
    zt_scope_set_global("n", &five);
}

// Makes runtime blocks for the run until the run holds `count` of them.
inline void eval_flood(zt_block* block, zt_runtime_context* context) {
    zt_editor* editor = zt_editor_current();
    int64_t count = zt_block_input_int(block, context, 0, 0);
    while (editor->temporary_count < count) {
        zt_block* made = zt_int_const_new(context, 0);
        if (made == nullptr) break;
        zt_vm_keep_temporary(editor, made);
    }
}

// A loop that yields after every pass, like the repeat block: count from input 0.
inline int loop_next(zt_control_frame_state* state) {
    if (state->step == 2) {
        state->step = 1;
        return ZT_MOUTH_YIELD;
    }
    if (state->step == 0) {
        state->counter = zt_cblock_arg_int(state, 0);
        state->step = 1;
    }
    if (state->counter <= 0) return ZT_MOUTH_DONE;
    state->counter--;
    state->step = 2;
    return 0;
}

// Runs its mouth again and again without ever yielding.
inline int spin_next(zt_control_frame_state*) { return 0; }

// Runs its mouth once.
inline int once_next(zt_control_frame_state* state) {
    if (state->step != 0) return ZT_MOUTH_DONE;
    state->step = 1;
    return 0;
}

// A try block: reads input 0 on entry (so a failing argument is its own error),
// body in mouth 0, handler in mouth 1; the handler logs the message.
inline int try_next(zt_control_frame_state* state) {
    if (state->step != 0) return ZT_MOUTH_DONE;
    zt_cblock_arg_bool(state, 0);
    state->step = 1;
    return 0;
}
inline int try_on_error(zt_control_frame_state* state, const char* message) {
    if (state->step != 1) return ZT_MOUTH_DONE;
    log().push_back(std::string("caught ") + message);
    state->step = 2;
    return 1;
}

// Mouth 5 of a block that declares one mouth: not a mouth, so the block ends.
inline int beyond_next(zt_control_frame_state*) { return 5; }

inline const zt_cblock_descriptor LOOP = {1, nullptr, nullptr, 0, loop_next, nullptr};
inline const zt_cblock_descriptor SPIN = {1, nullptr, nullptr, 0, spin_next, nullptr};
inline const zt_cblock_descriptor ONCE = {1, nullptr, nullptr, 0, once_next, nullptr};
inline const zt_cblock_descriptor TRY = {2, "se der erro", nullptr, 0, try_next, try_on_error};
inline const zt_cblock_descriptor BEYOND = {1, nullptr, nullptr, 0, beyond_next, nullptr};

inline bool init_counter(zt_block*, zt_runtime_context*) { return true; }

inline bool test_library_init(zt_runtime_context* context, zt_library* library) {
    const zt_port_spec text[] = {{"texto", ZT_TAG_TEXT}};
    const zt_port_spec count[] = {{"vezes", ZT_TAG_INT}};
    const zt_port_spec any[] = {{"valor", 0}};
    const zt_port_spec integer[] = {{"n", ZT_TAG_INT}};
    const zt_port_spec real[] = {{"x", ZT_TAG_REAL}};
    const zt_port_spec out[] = {{"valor", 0}};

    zt_block_type* hat = zt_type_create(context, "T.Flag", nullptr, 0, nullptr, 0, eval_hat);
    zt_type_set_icon(hat, "bandeira");
    zt_type_set_shape(hat, ZT_SHAPE_HAT);
    zt_block_type* other_hat = zt_type_create(context, "T.OtherHat", nullptr, 0, nullptr, 0, nullptr);
    zt_type_set_icon(other_hat, "tecla");
    zt_type_set_shape(other_hat, ZT_SHAPE_HAT);
    zt_block_type* loop = zt_type_create(context, "T.Loop", count, 1, nullptr, 0, nullptr);
    zt_type_set_cblock(loop, &LOOP);
    zt_block_type* spin = zt_type_create(context, "T.Spin", nullptr, 0, nullptr, 0, nullptr);
    zt_type_set_cblock(spin, &SPIN);
    zt_block_type* once = zt_type_create(context, "T.Once", nullptr, 0, nullptr, 0, nullptr);
    zt_type_set_cblock(once, &ONCE);
    zt_block_type* attempt = zt_type_create(context, "T.Try", any, 1, nullptr, 0, nullptr);
    zt_type_set_cblock(attempt, &TRY);
    zt_block_type* beyond = zt_type_create(context, "T.Beyond", nullptr, 0, nullptr, 0, nullptr);
    zt_type_set_cblock(beyond, &BEYOND);
    zt_block_type* counter = zt_type_create(context, "T.Counter", nullptr, 0, nullptr, 0, eval_counter);
    zt_type_set_state(counter, sizeof(int), init_counter, nullptr);
    zt_block_type* stage = zt_type_create(context, "T.Stage", text, 1, nullptr, 0, eval_log);
    zt_type_add_flags(stage, ZT_TYPE_ENDS_SLICE);
    zt_block_type* boolean = zt_type_create(context, "T.Bool", any, 1, out, 1, eval_value);
    zt_type_set_output_flags(boolean, 0, ZT_OUTPUT_CONDITION);
    zt_block_type* literal = zt_type_create(context, "Literal.Text", text, 1, out, 1, eval_value);
    zt_type_set_shape(literal, ZT_SHAPE_REPORTER);

    zt_block_type* types[] = {
        hat,
        other_hat,
        zt_type_create(context, "T.Log", text, 1, nullptr, 0, eval_log),
        zt_type_create(context, "T.Print", text, 1, nullptr, 0, eval_print),
        zt_type_create(context, "T.Fail", text, 1, nullptr, 0, eval_fail),
        zt_type_create(context, "T.FailValue", text, 1, out, 1, eval_fail),
        zt_type_create(context, "T.Value", any, 1, out, 1, eval_value),
        zt_type_create(context, "T.Int", integer, 1, out, 1, eval_value),
        zt_type_create(context, "T.Real", real, 1, out, 1, eval_value),
        zt_type_create(context, "T.Points", nullptr, 0, out, 1, eval_points),
        zt_type_create(context, "T.KeepRefs", nullptr, 0, nullptr, 0, eval_keep_refs),
        zt_type_create(context, "T.Flood", count, 1, nullptr, 0, eval_flood),
        zt_type_create(context, "T.Slow", count, 1, nullptr, 0, eval_slow),
        loop,
        spin,
        once,
        attempt,
        beyond,
        counter,
        stage,
        boolean,
        literal,
    };
    for (zt_block_type* type : types) {
        if (!zt_library_add_type(library, type)) return false;
    }
    return true;
}

inline const zt_library_descriptor TEST_LIBRARY = {"zentro-vmtest", "1.0.0", test_library_init, nullptr};

// --- the fixture ------------------------------------------------------------

class VmTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("ZENTRO_REDUCE_MOTION");
        unsetenv("ZENTRO_A11Y");
        unsetenv("ZENTRO_OPEN");
        setenv("ZENTRO_MCP_PORT", "0", 1);  // no agent server: tests run side by side
        log().clear();
        zt_scope_clear_global();
        clock_now() = 1000;
        clock_step() = 0;
        zt_vm_set_clock(fake_clock);
        ASSERT_TRUE(zt_runtime_create(&context, nullptr));
        ASSERT_NE(zt_library_register(context, zt_gfx_descriptor()), nullptr);
        ASSERT_NE(zt_library_register(context, zt_editor_descriptor()), nullptr);
        register_libraries();
        scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
        ASSERT_NE(scene, nullptr);
        editor = static_cast<zt_editor*>(scene->state);
        ASSERT_NE(editor, nullptr);
        // The sample script is not part of these tests.
        if (!keep_sample()) zt_eblock_store_clear(&store());
    }

    virtual bool keep_sample() const { return false; }

    void TearDown() override {
        if (scene != nullptr) zt_block_destroy(scene, context);
        zt_runtime_destroy(&context);
        zt_scope_clear_global();
        zt_stage_reset();
        zt_inputstate_reset();
        zt_vm_set_clock(nullptr);
    }

    virtual void register_libraries() { ASSERT_NE(zt_library_register(context, &TEST_LIBRARY), nullptr); }

    // The libraries scripts are made of (events, control, errors, operators,
    // variables, appearance), then `more`.
    void register_script_libraries(std::initializer_list<const zt_library_descriptor*> more = {}) {
        for (const zt_library_descriptor* descriptor :
             {zt_events_descriptor(), zt_control_descriptor(), zt_errors_descriptor(), zt_operators_descriptor(),
              zt_variables_descriptor(), zt_appearance_descriptor()}) {
            ASSERT_NE(zt_library_register(context, descriptor), nullptr) << descriptor->id;
        }
        for (const zt_library_descriptor* descriptor : more) {
            ASSERT_NE(zt_library_register(context, descriptor), nullptr) << descriptor->id;
        }
    }

    // The expression compiler on or off for what runs next.
    static void use_compiler(bool on) {
        if (on) {
            unsetenv("ZENTRO_NO_JIT");
        } else {
            setenv("ZENTRO_NO_JIT", "1", 1);
        }
    }

    // Every global variable as "name: type = text", in order.
    static std::string globals() {
        std::string all;
        for (int i = 0; i < zt_scope_global_count(); i++) {
            const zt_value* value = zt_scope_global_value(i);
            char text[512];
            zt_value_format(value, text, sizeof text);
            all += std::string(zt_scope_global_name(i)) + ": " + zt_value_type_name(value) + " = " + text + "\n";
        }
        return all;
    }

    zt_block_store& store() { return editor->tabs[editor->current_tab].store; }
    zt_eblock& at(int index) { return store().blocks[index]; }

    // A block of the type with its input texts.
    int make(const char* type, std::initializer_list<const char*> texts = {}) {
        int index = zt_eblock_create_named(editor, type, nullptr, nullptr);
        EXPECT_GE(index, 0) << type;
        if (index < 0) return -1;
        int i = 0;
        for (const char* text : texts) {
            std::snprintf(store().blocks[index].input_texts[i], ZT_EBLOCK_TEXT_SIZE, "%s", text);
            i++;
        }
        return index;
    }

    // Links the blocks one below the other; answers the first.
    int chain(std::initializer_list<int> blocks) {
        int previous = -1;
        int first = -1;
        for (int block : blocks) {
            if (previous >= 0) zt_eblock_link(&store(), previous, ZT_SLOT_NEXT, block);
            if (first < 0) first = block;
            previous = block;
        }
        return first;
    }

    // Makes a chain a top-level stack at (x, y).
    int stack(int first, float y = 40.0f, float x = 40.0f) {
        store().blocks[first].x = x;
        store().blocks[first].y = y;
        zt_eblock_stack_add(&store(), first);
        return first;
    }

    // A hat of the type (with its input texts) and the body below it, as a top-level stack at (x, y).
    int hat_script(const char* hat_type, std::initializer_list<const char*> texts, const std::vector<int>& body,
                   float y = 40.0f, float x = 40.0f) {
        int hat = make(hat_type, texts);
        int previous = hat;
        for (int block : body) {
            zt_eblock_link(&store(), previous, ZT_SLOT_NEXT, block);
            previous = block;
        }
        return stack(hat, y, x);
    }

    int flag_script(std::initializer_list<int> body, float y = 40.0f) { return hat_script("T.Flag", {}, body, y); }

    void mouth(int cblock, int m, int first) { zt_eblock_link(&store(), cblock, ZT_SLOT_MOUTH + m, first); }
    void plug(int block, int input, int reporter) { zt_eblock_link(&store(), block, ZT_SLOT_INPUT + input, reporter); }

    // Slices until the run ends (at most `limit` of them).
    void run_out(int limit = 100000) {
        for (int i = 0; i < limit && editor->vm_running; i++) zt_vm_schedule(editor);
    }

    // Runs slices, as frames would, until the condition holds; false once
    // `guard_s` seconds went by (a hang guard, not a timing).
    bool slices_until(const std::function<bool()>& condition, int guard_s = 20) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(guard_s);
        for (;;) {
            zt_vm_schedule(editor);
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::string console_after_help() const { return editor->console; }

    static std::string joined_log() {
        std::string all;
        for (const std::string& line : log()) all += line + "\n";
        return all;
    }

    zt_runtime_context* context = nullptr;
    zt_block* scene = nullptr;
    zt_editor* editor = nullptr;
};

}  // namespace vmtest
