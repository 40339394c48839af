// One tools/call through the editor's JSON-RPC dispatcher, for the agent tool
// tests: the whole reply parsed, with the HTTP status.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

#include "zt_mcp.h"

namespace mcptest {

inline nlohmann::json call_tool(zt_mcp_server* server, int id, const std::string& tool,
                                const nlohmann::json& arguments, int* status) {
    nlohmann::json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                              {"params", {{"name", tool}, {"arguments", arguments}}}};
    char* text = zt_mcp_jsonrpc_dispatch(server, request.dump().c_str(), nullptr, status);
    EXPECT_NE(text, nullptr);
    std::string body = text != nullptr ? text : "";
    std::free(text);
    return nlohmann::json::parse(body);  // throws on invalid JSON or UTF-8
}

}  // namespace mcptest
