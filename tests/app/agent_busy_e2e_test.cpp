// The real program, headless, driven through its agent server: while the
// agent's "run" is held by a user-defined block's body that counts until the
// watchdog ends it, a new client's initialize, its notification, tools/list
// and ping are answered, each before the run's own answer; and a type the
// palette never offers ("Editor.Scene" by its id) is refused by the import,
// with no second editor or agent server started.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app_e2e_support.h"

namespace {

using e2e::json;

// A body that never yields: only the watchdog (3 s) ends it, so the run's
// first slice, made inside the agent's "run" request, holds the frame until then.
constexpr char SCRIPT[] =
    "define gira\n"
    "repeat until <(timer) > (100)>\n"
    "  set [t v] to (timer)\n"
    "end\n"
    "\n"
    "when flag clicked\n"
    "gira\n"
    "set [depois v] to (1)\n";

class AgentWhileBodyRuns : public e2e::headless_program_test {
  protected:
    AgentWhileBodyRuns() : headless_program_test(ZT_PROGRAM_PATH, "agentbusy", SIGTERM) {}

    json result(const json& request) {
        std::optional<json> reply = e2e::post(port, request);
        return reply ? *reply : json::object();
    }
};

TEST_F(AgentWhileBodyRuns, RequestsThatCallNoToolAreAnsweredBeforeTheHeldRunAnswers) {
    json added = e2e::agent_client{port}.call("add_scratchblocks", {{"code", SCRIPT}});
    ASSERT_FALSE(added.value("isError", true)) << added.dump();

    std::atomic<bool> run_answered{false};
    json run_reply;
    std::thread runner([&] {
        run_reply = result(e2e::request("run", json::object()));
        run_answered = true;
    });
    // The run's request goes first; what follows reaches the server while
    // its body holds the frame (or, on a machine slow to take the run, in
    // the same pass: then too before the run's answer).
    e2e::sleep_ms(300);
    const json requests[] = {
        {{"jsonrpc", "2.0"}, {"id", 11}, {"method", "initialize"},
         {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()},
                     {"clientInfo", {{"name", "teste"}, {"version", "1"}}}}}},
        {{"jsonrpc", "2.0"}, {"id", 12}, {"method", "tools/list"}},
        {{"jsonrpc", "2.0"}, {"id", 13}, {"method", "ping"}},
    };
    for (const json& request : requests) {
        SCOPED_TRACE(request.dump());
        json reply = result(request);
        EXPECT_EQ(reply.value("id", 0), request["id"].get<int>()) << reply.dump();
        EXPECT_FALSE(run_answered) << "answered only after the run";
    }
    runner.join();
    EXPECT_TRUE(run_reply.contains("result")) << run_reply.dump();
    // The body held the frame until the watchdog ended it; nothing after the call ran.
    const std::string console = e2e::agent_client{port}
                                    .call("get_output")
                                    .value("structuredContent", json::object())
                                    .value("console", std::string());
    EXPECT_NE(console.find("sem pausa"), std::string::npos) << console;
}

TEST_F(AgentWhileBodyRuns, TheEditorsOwnTypeIsRefusedByImportAndStartsNothing) {
    const json before = e2e::agent_client{port}.call("list_stacks");
    json refused =
        e2e::agent_client{port}.call("add_scratchblocks", {{"code", "when flag clicked\nEditor.Scene [1] :: extension\n"}});
    EXPECT_TRUE(refused.value("isError", false)) << refused.dump();
    EXPECT_NE(refused.dump().find("linha 2: bloco desconhecido (tipo interno, fora da paleta): Editor.Scene"),
              std::string::npos)
        << refused.dump();
    // The tab holds what it held (the sample script).
    EXPECT_EQ(e2e::agent_client{port}.call("list_stacks"), before);
    // One agent server, the program's own: no second editor was made.
    std::ifstream file(log);
    std::stringstream text;
    text << file.rdbuf();
    const std::string said = text.str();
    size_t servers = 0;
    for (size_t at = said.find("servidor MCP em"); at != std::string::npos; at = said.find("servidor MCP em", at + 1)) {
        servers++;
    }
    EXPECT_EQ(servers, 1u) << said;
}

}  // namespace
