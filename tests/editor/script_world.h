// A headless editor that runs a scratchblocks program with the expression
// compiler on and off: the script fuzzer and the table of its finds share
// it. Each run starts from no globals and no named lists; what a run leaves
// is its console, then every global and every named list.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "zt_appearance.h"
#include "zt_block.h"
#include "zt_commands.h"
#include "zt_control.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_gfx.h"
#include "zt_inputstate.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_number.h"
#include "zt_operators.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_stage.h"
#include "zt_string.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_variables.h"
#include "zt_vector.h"
#include "zt_vm.h"

namespace scriptworld {

// The watchdog's clock: every read moves it on by a few ms, so that a run
// that never ends is stopped after a bounded number of steps, not seconds.
inline uint32_t& clock_now() {
    static uint32_t now = 1000;
    return now;
}
inline uint32_t quick_clock() {
    clock_now() += 4;
    return clock_now();
}

// What the watchdog writes when it stops a run.
inline constexpr const char* WATCHDOG_WORDS = "sem pausa (laço infinito?)";

struct outcome {
    std::string console;
    std::string state;  // every global, then every named list
    bool stopped = false;  // the watchdog stopped it, or it never ended
};

struct world {
    zt_runtime_context* context = nullptr;
    zt_block* scene = nullptr;
    zt_editor* editor = nullptr;

    // Empty on success, else what failed.
    std::string open() {
        setenv("ZENTRO_MCP_PORT", "0", 1);  // no agent server
        zt_scope_clear_global();
        zt_vm_set_clock(quick_clock);
        if (!zt_runtime_create(&context, nullptr)) return "runtime";
        for (const zt_library_descriptor* descriptor :
             {zt_gfx_descriptor(), zt_editor_descriptor(), zt_events_descriptor(), zt_control_descriptor(),
              zt_errors_descriptor(), zt_operators_descriptor(), zt_number_descriptor(), zt_string_descriptor(),
              zt_variables_descriptor(), zt_vector_descriptor(), zt_appearance_descriptor()}) {
            if (zt_library_register(context, descriptor) == nullptr) return descriptor->id;
        }
        scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
        if (scene == nullptr) return "scene";
        editor = static_cast<zt_editor*>(scene->state);
        if (editor == nullptr) return "editor";
        zt_eblock_store_clear(&store());
        return "";
    }

    void close() {
        if (scene != nullptr) zt_block_destroy(scene, context);
        scene = nullptr;
        editor = nullptr;
        zt_runtime_destroy(&context);
        zt_scope_clear_global();
        zt_vector_clear_lists();
        zt_stage_reset();
        zt_inputstate_reset();
        zt_vm_set_clock(nullptr);
        unsetenv("ZENTRO_NO_JIT");
        unsetenv("ZENTRO_MCP_PORT");
    }

    zt_block_store& store() { return editor->tabs[editor->current_tab].store; }

    // The program in place of the current tab's blocks: empty when every
    // line imported, else the problems.
    std::string load(const std::string& text) {
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        char error[1024] = "";
        int roots[64];
        const int made = zt_scratchblocks_import_at(editor, &store(), text.c_str(), 40.0f, 40.0f, roots, 64, error,
                                                    sizeof error);
        if (made < 0) return error[0] != '\0' ? error : "nada importado";
        return error;
    }

    // The flag scripts of the tab run to their end.
    outcome run(bool compiler) {
        if (compiler) {
            unsetenv("ZENTRO_NO_JIT");
        } else {
            setenv("ZENTRO_NO_JIT", "1", 1);
        }
        zt_scope_clear_global();
        zt_vector_clear_lists();
        zt_runtime_clear_error(context);
        zt_vm_green_flag(editor);
        outcome out;
        for (int i = 0; i < 100000 && editor->vm_running; i++) zt_vm_schedule(editor);
        if (editor->vm_running) {
            out.stopped = true;
            zt_vm_stop(editor);
        }
        out.console = editor->console;
        out.stopped = out.stopped || out.console.find(WATCHDOG_WORDS) != std::string::npos;
        for (int i = 0; i < zt_scope_global_count(); i++) {
            out.state += std::string(zt_scope_global_name(i)) + ": ";
            out.state += describe(zt_scope_global_value(i)) + "\n";
        }
        for (int i = 0; i < zt_vector_list_count(); i++) {
            out.state += std::string("lista ") + zt_vector_list_name(i) + ": ";
            write_list(zt_vector_list_array(i), out.state, out.state.size() + 4096);
            out.state += "\n";
        }
        return out;
    }

    // A list as JSON text, cut after about `room` bytes: a list that holds
    // itself many times over would print without end.
    static void write_list(const zt_json_node* node, std::string& out, size_t room) {
        if (out.size() > room) {
            out += "…";
            return;
        }
        if (node == nullptr || (node->kind != ZT_JSON_ARRAY && node->kind != ZT_JSON_OBJECT)) {
            char* text = zt_json_to_text(node);
            out += text != nullptr ? text : "?";
            std::free(text);
            return;
        }
        const bool array = node->kind == ZT_JSON_ARRAY;
        out += array ? "[" : "{";
        const int count = array ? node->as.array.count : node->as.object.count;
        for (int i = 0; i < count && out.size() <= room; i++) {
            if (i > 0) out += ",";
            if (!array) out += std::string(node->as.object.keys[i]) + ":";
            write_list(array ? node->as.array.items[i] : node->as.object.values[i], out, room);
        }
        out += array ? "]" : "}";
    }

    // A value as "type = text".
    static std::string describe(const zt_value* value) {
        if (value->tag == ZT_TAG_JSON) {
            std::string out = std::string(zt_value_type_name(value)) + " = ";
            write_list(value->as.json, out, out.size() + 4096);
            return out;
        }
        char* text = zt_value_to_text(value);
        std::string out = std::string(zt_value_type_name(value)) + " = " + (text != nullptr ? text : "?");
        std::free(text);
        return out;
    }
};

}  // namespace scriptworld
