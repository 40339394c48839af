// Random sequences of agent edits against the editor's own agent server,
// checked after each step against a plain model of the tab: no half-applied
// change, no stale id accepted, and list_stacks equal to the model. Seeds are
// fixed, so a failure names the seed and the step that shows it.
#include <random>
#include <string>

#include "agent_fixture.h"
#include "agent_model.h"

namespace {

using nlohmann::json;

class AgentModel : public agenttest::Editor {};

TEST_F(AgentModel, RandomEditSequencesMatchThePlainModel) {
    constexpr int SEEDS = 12;
    constexpr int STEPS = 150;
    size_t most = 0;
    for (int seed = 1; seed <= SEEDS; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ok("stop");
        for (int s = editor->tabs[editor->current_tab].store.stack_count; s > 0; s--) {
            json stacks = ok("list_stacks")["structuredContent"]["stacks"];
            if (stacks.empty()) break;
            ok("delete_stack", {{"stack", stacks[0]["id"]}});
        }
        std::mt19937 random(static_cast<unsigned>(seed));
        agentmodel::Run run(
            editor, [&](const std::string& tool, const json& arguments) {
                int status = 0;
                return mcptest::call_tool(editor->mcp, ++id, tool, arguments, &status);
            },
            [&] { return agenttest::fingerprint(editor); },
            [&](unsigned n) { return n == 0 ? 0u : static_cast<unsigned>(random() % n); });
        for (int step = 0; step < STEPS; step++) {
            std::string problem = run.step();
            if (problem.empty()) problem = run.compare();
            ASSERT_EQ(problem, "") << "step " << step;
            most = std::max(most, run.block_count());
        }
    }
    // The sequences built real programs, not only refusals.
    EXPECT_GE(most, 8u);
}

}  // namespace
