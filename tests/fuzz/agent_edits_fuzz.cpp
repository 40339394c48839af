// The agent's edits on a live headless editor, the choices taken from the
// input's bytes: sequences of add, move, delete, set_inputs, replace_stack,
// delete_stack, run and stop with right, stale and wrong arguments, each
// checked against a plain model of the tab (no half-applied change, no stale
// id accepted, list_stacks equal to the model). Any disagreement aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/agent/agent_model.h"
#include "zt_appearance.h"
#include "zt_block.h"
#include "zt_control.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_events.h"
#include "zt_gfx.h"
#include "zt_library.h"
#include "zt_mcp.h"
#include "zt_operators.h"
#include "zt_runtime.h"
#include "zt_variables.h"

namespace {

using nlohmann::json;

zt_runtime_context* g_context = nullptr;
zt_block* g_scene = nullptr;

zt_editor* live_editor() {
    if (g_scene == nullptr) {
        setenv("ZENTRO_MCP_PORT", "0", 1);
        if (!zt_runtime_create(&g_context, nullptr)) std::abort();
        for (const zt_library_descriptor* descriptor :
             {zt_gfx_descriptor(), zt_editor_descriptor(), zt_events_descriptor(), zt_control_descriptor(),
              zt_operators_descriptor(), zt_variables_descriptor(), zt_appearance_descriptor()}) {
            zt_library_register(g_context, descriptor);
        }
        g_scene = zt_block_create(g_context, zt_type_find(g_context, "Editor.Scene"));
        if (g_scene == nullptr) std::abort();
        std::atexit([] {
            zt_block_destroy(g_scene, g_context);
            zt_runtime_destroy(&g_context);
        });
    }
    return static_cast<zt_editor*>(g_scene->state);
}

// Everything of the current tab a call may change.
std::string tab_state(const zt_editor* editor) {
    std::string out;
    const zt_block_store& store = editor->tabs[editor->current_tab].store;
    for (int s = 0; s < store.stack_count; s++) out += " s" + std::to_string(store.stacks[s]);
    for (int i = 0; i < store.slot_count; i++) {
        const zt_eblock& b = store.blocks[i];
        if (!b.in_use) continue;
        out += "\n" + std::to_string(b.serial) + b.type_name + std::to_string(b.parent) + "/" +
               std::to_string(b.parent_slot) + ">" + std::to_string(b.next);
        for (int m : b.mouths) out += "m" + std::to_string(m);
        for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) out += "|" + std::to_string(b.inputs[k]) + b.input_texts[k];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zt_editor* editor = live_editor();
    int id = 0;
    auto call = [&](const std::string& tool, const json& arguments) {
        json request = {{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "tools/call"},
                        {"params", {{"name", tool}, {"arguments", arguments}}}};
        int status = 0;
        char* text = zt_mcp_jsonrpc_dispatch(editor->mcp, request.dump().c_str(), nullptr, &status);
        if (text == nullptr) std::abort();
        json reply = json::parse(text);
        std::free(text);
        return reply;
    };
    // A fresh tab state for every input.
    call("stop", json::object());
    for (;;) {
        json stacks = call("list_stacks", json::object())["result"]["structuredContent"]["stacks"];
        if (stacks.empty()) break;
        call("delete_stack", {{"stack", stacks[0]["id"]}});
    }
    size_t at = 0;
    auto pick = [&](unsigned n) -> unsigned {
        if (n == 0) return 0;
        unsigned byte = at < size ? data[at] : 0;
        at++;
        return byte % n;
    };
    agentmodel::Run run(editor, call, [&] { return tab_state(editor); }, pick);
    while (at < size) {
        std::string problem = run.step();
        if (problem.empty()) problem = run.compare();
        if (!problem.empty()) {
            std::fprintf(stderr, "agent edits: %s\n", problem.c_str());
            std::abort();
        }
    }
    return 0;
}
