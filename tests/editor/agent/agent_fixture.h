// A live headless editor with the standard libraries for the agent tool
// tests, its tools called through the agent server's dispatcher, and a
// fingerprint of everything an agent's call may change (tabs, blocks with
// their links, texts and places, the console, the run), so that a test can
// say "this refusal left the editor as it was".
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <string>

#include "mcp_call.h"
#include "zt_agent.h"
#include "zt_appearance.h"
#include "zt_block.h"
#include "zt_control.h"
#include "zt_eblock.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_events.h"
#include "zt_gfx.h"
#include "zt_inputstate.h"
#include "zt_library.h"
#include "zt_mcp.h"
#include "zt_operators.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_stage.h"
#include "zt_variables.h"
#include "zt_vm.h"

namespace agenttest {

using nlohmann::json;

// Everything of the editor an agent's call may change, as one text.
inline std::string fingerprint(const zt_editor* editor) {
    std::string out = "tabs " + std::to_string(editor->tab_count) + " current " + std::to_string(editor->current_tab) +
                      " running " + std::to_string(editor->vm_running) + "\n";
    for (int t = 0; t < editor->tab_count && t < ZT_MAX_TABS; t++) {
        const zt_tab& tab = editor->tabs[t];
        out += "tab " + std::string(tab.name) + "\n";
        const zt_block_store& store = tab.store;
        for (int s = 0; s < store.stack_count; s++) out += " stack " + std::to_string(store.stacks[s]);
        out += "\n";
        for (int i = 0; i < store.slot_count; i++) {
            const zt_eblock& b = store.blocks[i];
            if (!b.in_use) continue;
            out += std::to_string(i) + ":" + std::to_string(b.serial) + " " + b.type_name + " at " + std::to_string(b.x) +
                   "," + std::to_string(b.y) + " parent " + std::to_string(b.parent) + "/" +
                   std::to_string(b.parent_slot) + " next " + std::to_string(b.next);
            for (int m : b.mouths) out += " m" + std::to_string(m);
            for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) {
                out += " i" + std::to_string(b.inputs[k]) + "=" + b.input_texts[k];
            }
            out += " long=" + std::string(b.long_text) + "\n";
        }
    }
    out += "console " + std::string(editor->console) + "\nprompt " + std::to_string(editor->prompt_open) + " " +
           editor->prompt_text + "\n";
    return out;
}

class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZENTRO_MCP_PORT", "0", 1);
        if (reduce_motion()) {
            setenv("ZENTRO_REDUCE_MOTION", "1", 1);
        } else {
            unsetenv("ZENTRO_REDUCE_MOTION");
        }
        zt_scope_clear_global();
        ASSERT_TRUE(zt_runtime_create(&context, nullptr));
        ASSERT_NE(zt_library_register(context, zt_gfx_descriptor()), nullptr);
        ASSERT_NE(zt_library_register(context, zt_editor_descriptor()), nullptr);
        register_libraries();
        scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
        ASSERT_NE(scene, nullptr);
        editor = static_cast<zt_editor*>(scene->state);
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(editor->mcp, nullptr);
        if (!keep_sample()) zt_eblock_store_clear(&store());
    }

    void TearDown() override {
        if (scene != nullptr) zt_block_destroy(scene, context);
        zt_runtime_destroy(&context);
        zt_scope_clear_global();
        zt_stage_reset();
        zt_inputstate_reset();
        unsetenv("ZENTRO_MCP_PORT");
        unsetenv("ZENTRO_REDUCE_MOTION");
    }

    // What a fixture may change before the editor is made: the libraries
    // besides graphics and the editor's own, the sample script, reduced motion.
    virtual void register_libraries() {
        for (const zt_library_descriptor* descriptor :
             {zt_events_descriptor(), zt_control_descriptor(), zt_operators_descriptor(), zt_variables_descriptor(),
              zt_appearance_descriptor()}) {
            ASSERT_NE(zt_library_register(context, descriptor), nullptr);
        }
    }
    virtual bool keep_sample() const { return false; }
    virtual bool reduce_motion() const { return false; }

    zt_block_store& store() { return editor->tabs[editor->current_tab].store; }
    // The block an agent's id names on the current tab.
    zt_eblock& block(long long id) {
        int slot = zt_agent_block_slot(&store(), static_cast<zt_agent_id>(id));
        EXPECT_GE(slot, 0) << "no block " << id;
        return store().blocks[slot >= 0 ? slot : 0];
    }
    int slot(long long id) { return zt_agent_block_slot(&store(), static_cast<zt_agent_id>(id)); }

    // The whole JSON-RPC reply of a tools/call.
    json reply(const std::string& tool, const json& arguments = json::object()) {
        int status = 0;
        json r = mcptest::call_tool(editor->mcp, ++id, tool, arguments, &status);
        EXPECT_EQ(status, 200);
        return r;
    }
    // The result of a call that must succeed.
    json ok(const std::string& tool, const json& arguments = json::object()) {
        json r = reply(tool, arguments)["result"];
        EXPECT_FALSE(r["isError"].get<bool>()) << tool << ": " << r["content"][0]["text"];
        return r;
    }
    // The message of a call that must fail.
    std::string refused(const std::string& tool, const json& arguments = json::object()) {
        json r = reply(tool, arguments)["result"];
        EXPECT_TRUE(r["isError"].get<bool>()) << tool << " " << arguments.dump();
        return r["content"][0]["text"];
    }
    // The text of a call that must succeed.
    std::string ok_text(const std::string& tool, const json& arguments = json::object()) {
        return ok(tool, arguments)["content"][0]["text"];
    }
    long long add(const json& arguments) { return ok("add_block", arguments)["structuredContent"]["block"]; }

    // Slices until the run ends.
    void run_out() {
        for (int i = 0; i < 100000 && editor->vm_running; i++) zt_vm_schedule(editor);
    }

    zt_runtime_context* context = nullptr;
    zt_block* scene = nullptr;
    zt_editor* editor = nullptr;
    int id = 0;
};

}  // namespace agenttest
