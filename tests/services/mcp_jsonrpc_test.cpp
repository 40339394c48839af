// The agent server's JSON-RPC dispatcher: envelopes, errors with their codes
// and statuses, version negotiation, the per-request mode with its header
// checks, tools/list and tool calls. Replies are read back with an outside
// JSON parser, which also refuses invalid UTF-8.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

#include "zt_json.h"
#include "zt_mcp.h"

namespace {

using json = nlohmann::ordered_json;  // keys in the order they were written

// Counts the runs of `echo`. Tests compare it with 0 to prove that a refused call never reached
// the tool, which the error reply alone would not show.
int g_echo_runs = 0;

// The fallbacks "-" and -1 end up in the text, so an absent argument can be told from one that was
// sent: a call without arguments yields "texto=- numero=-1".
void echo(void*, zt_mcp_call* call) {
    g_echo_runs++;
    zt_mcp_result_printf(call, "texto=%s numero=%g", zt_mcp_args_string(call, "texto", "-"),
                         zt_mcp_args_number(call, "numero", -1));
}
// Writes no text of its own, so the text found in its reply must have been made from the node. The
// node is handed over to the call and therefore not released here.
void structured_only(void*, zt_mcp_call* call) {
    zt_json_node* node = zt_json_parse(R"({"a":[1,2],"b":"c"})", nullptr, 0);
    zt_mcp_result_set_structured(call, node);
}
// Text comes before the error on purpose: ToolResults expects the reply to hold only "Falhou: 7",
// so the error has to replace what was already written.
void fail(void*, zt_mcp_call* call) {
    zt_mcp_result_printf(call, "some text first");
    zt_mcp_result_error(call, "Falhou: %d", 7);
}
// One hundred appends of five bytes each ("0000|" to "0099|") make 500 bytes, so a result that is
// cut short or loses an append changes the length or the tail.
void long_text(void*, zt_mcp_call* call) {
    for (int i = 0; i < 100; i++) zt_mcp_result_printf(call, "%04d|", i);
}
// The byte 0xFF can occur nowhere in UTF-8. The literal is split because a hex escape takes all
// hex digits that follow, and 'b' is one.
void bad_utf8(void*, zt_mcp_call* call) { zt_mcp_result_printf(call, "a\xff" "b"); }

// Order matters: PingDiscoverAndListCarryTheBaseResult reads the first three rows by index. Row 0
// fills in all fields, row 1 leaves title, description and schema null and combines two flags, and
// row 2 has a schema that does not parse. The list sizes are compared with std::size(ROWS), so a
// row added at the end needs no other change.
const zt_mcp_tool_row ROWS[] = {
    {"echo", "Eco", "Repete", R"({"type":"object","properties":{"texto":{"type":"string"}}})", ZT_MCP_READ_ONLY, echo},
    {"structured", nullptr, nullptr, nullptr, ZT_MCP_DESTRUCTIVE | ZT_MCP_IDEMPOTENT, structured_only},
    {"fail", nullptr, nullptr, "not json", 0, fail},
    {"long", nullptr, nullptr, nullptr, 0, long_text},
    {"bad_utf8", nullptr, nullptr, nullptr, 0, bad_utf8},
};

// Each test gets a new server, so a tool added in one test is not seen by another. `status`
// belongs to the latest dispatch only, and must be checked before the next `call`.
class Dispatch : public ::testing::Test {
protected:
    // The counter is a global that outlives the fixture, so it is cleared here along with building
    // the server. The ASSERTs make gtest skip the test body when the server or a tool could not be
    // set up.
    void SetUp() override {
        server = zt_mcp_server_new("teste", "2.0", "Instrucoes");
        ASSERT_NE(server, nullptr);
        for (const zt_mcp_tool_row& row : ROWS) ASSERT_EQ(zt_mcp_server_add_tool(server, &row, nullptr), 1);
        g_echo_runs = 0;
    }
    void TearDown() override { zt_mcp_server_free(server); }

    // The reply parsed, or null for none; status in `status`.
    json call(const std::string& request, const zt_mcp_request_headers* headers = nullptr) {
        // No expected status is -1, so a dispatch that fails to write the status is noticed
        // instead of passing with the value of the call before.
        status = -1;
        char* reply = zt_mcp_jsonrpc_dispatch(server, request.c_str(), headers, &status);
        // Becomes a JSON null, which is how the tests for notifications and posted responses
        // recognise that nothing was answered.
        if (reply == nullptr) return nullptr;
        // The reply is a malloc'd string owned by the caller. It is copied and freed before
        // parsing because the parse may throw, and the buffer would then leak.
        std::string text = reply;
        std::free(reply);
        return json::parse(text);  // throws on invalid JSON or UTF-8
    }

    zt_mcp_server* server = nullptr;
    int status = 0;
};

TEST_F(Dispatch, ErrorsCarryTheirCodeStatusAndId) {
    struct Case {
        std::string request;
        int code;
        int status;
        json id;
        std::string message;  // empty: not checked
    };
    // Well-formed JSON, 300 arrays deep. It is expected to fail as a parse error (-32700) and not
    // as a wrong envelope (-32600), which is what the shallow "[]" gets, so the two rows together
    // pin the parser's depth limit.
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    // Text that does not parse or an envelope that is wrong gives 400; once the envelope is good,
    // an unknown method or bad params gives 200 with the error in the body. The row with version
    // "1.0" and no id is still answered, with a null id: the version is judged before a missing id
    // can make the message a notification.
    const Case cases[] = {
        {"", -32700, 400, nullptr, ""},
        {"{\"jsonrpc\":", -32700, 400, nullptr, ""},
        {deep, -32700, 400, nullptr, ""},
        {"[]", -32600, 400, nullptr, "Esperava um objeto JSON-RPC (lotes nao sao aceitos)"},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", -32600, 400, nullptr, ""},
        {R"({"jsonrpc":"2.0","id":4})", -32600, 400, 4, "Pedido sem method"},
        {R"({"jsonrpc":"2.0","id":"x","method":7})", -32600, 400, "x", "Pedido sem method"},
        {R"({"jsonrpc":"2.0","id":5,"method":"nada/disso"})", -32601, 200, 5, "Metodo desconhecido: nada/disso"},
        {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{}})", -32602, 200, 6,
         "Ferramenta desconhecida: (sem nome)"},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"nao_ha"}})", -32602, 200, 7,
         "Ferramenta desconhecida: nao_ha"},
        // A huge id reads as an infinite number; the reply must still be JSON.
        {R"({"jsonrpc":"2.0","id":1e999})", -32600, 400, nullptr, "Pedido sem method"},
        // Only JSON-RPC 2.0 is spoken.
        {R"({"jsonrpc":"1.0","id":8,"method":"ping"})", -32600, 400, 8, "Pedido sem \"jsonrpc\": \"2.0\""},
        {R"({"id":9,"method":"ping"})", -32600, 400, 9, "Pedido sem \"jsonrpc\": \"2.0\""},
        {R"({"jsonrpc":2.0,"id":10,"method":"ping"})", -32600, 400, 10, "Pedido sem \"jsonrpc\": \"2.0\""},
        {R"({"jsonrpc":"1.0","method":"tools/call","params":{"name":"echo"}})", -32600, 400, nullptr, ""},
        // Arguments that are not an object: invalid params, and the tool is not run.
        {R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"echo","arguments":[1]}})", -32602, 200,
         11, "\"arguments\" deve ser um objeto JSON com os argumentos da ferramenta"},
        {R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":"echo","arguments":"texto"}})", -32602, 200,
         12, ""},
    };
    for (const Case& c : cases) {
        // Cut to 80 characters so that the 600-character nested request does not flood a failure
        // message.
        SCOPED_TRACE(c.request.substr(0, 80));
        json reply = call(c.request);
        // Fatal, because the lookups below need an object; a JSON null would quietly turn into one
        // at the first `[]`.
        ASSERT_TRUE(reply.is_object());
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(reply["jsonrpc"], "2.0");
        // Has to come before `reply["id"]`: on a non-const object `[]` inserts a null for a
        // missing key, which would then equal the null id that several rows expect.
        ASSERT_TRUE(reply.contains("id"));  // JSON-RPC wants "id": null when it is unknown
        EXPECT_EQ(reply["id"], c.id);
        EXPECT_EQ(reply["error"]["code"], c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(reply["error"]["message"], c.message);
        }
        EXPECT_FALSE(reply.contains("result"));
    }
    // Covers the whole table, including the rows that name `echo` but have the wrong version or
    // arguments that are not an object.
    EXPECT_EQ(g_echo_runs, 0);
}

// A missing id and an id of null are treated alike: status 202, no body, and the tool named in the
// message is not run.
TEST_F(Dispatch, NotificationsAreNeitherRunNorAnswered) {
    for (const char* request : {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"echo"}})",
                                R"({"jsonrpc":"2.0","id":null,"method":"tools/call","params":{"name":"echo"}})"}) {
        SCOPED_TRACE(request);
        EXPECT_TRUE(call(request).is_null());
        EXPECT_EQ(status, 202);
    }
    EXPECT_EQ(g_echo_runs, 0);
}

// A client may post a response (to a request this server never sends): it is
// taken with 202 and no body, as the protocol asks.
TEST_F(Dispatch, ResponsesPostedByAClientAreAccepted) {
    for (const char* message : {R"({"jsonrpc":"2.0","id":3,"result":{}})",
                                R"({"jsonrpc":"2.0","id":"a","error":{"code":-1,"message":"nao"}})"}) {
        SCOPED_TRACE(message);
        EXPECT_TRUE(call(message).is_null());
        EXPECT_EQ(status, 202);
    }
    // Without a result or an error it is a request without a method.
    EXPECT_EQ(call(R"({"jsonrpc":"2.0","id":3})")["error"]["code"], -32600);
    // Refers to the dispatch just above, since each `call` overwrites the status.
    EXPECT_EQ(status, 400);
}

// A version header the server does not speak is refused with 400 whatever the
// method; a known one of an earlier era is served.
TEST_F(Dispatch, AnUnsupportedVersionHeaderIsRefused) {
    // The match is exact. An empty header is a version that was sent and is unknown, unlike a null
    // pointer, which means no header; a known version with a trailing blank is refused as well.
    for (const char* version : {"2099-01-01", "", "2025-11-25 "}) {
        SCOPED_TRACE(version);
        // The fields are, in order, the protocol version, the method and the tool name; null
        // stands for a header that was not sent.
        zt_mcp_request_headers headers{version, nullptr, nullptr};
        // `initialize` is in the list because it normally settles the version from its params; a
        // bad header still has to win over that.
        for (const char* method : {"ping", "initialize", "tools/list"}) {
            json reply = call(json{{"jsonrpc", "2.0"}, {"id", 5}, {"method", method}}.dump(), &headers);
            EXPECT_EQ(status, 400) << method;
            EXPECT_EQ(reply["error"]["code"], -32022);
            EXPECT_EQ(reply["error"]["message"], "Unsupported protocol version");
            EXPECT_EQ(reply["error"]["data"]["requested"], version);
            EXPECT_EQ(reply["error"]["data"]["supported"].size(), 5u);
        }
    }
    // These versions are served without the method header, which only the per-request mode
    // compares with the body.
    for (const char* version : {"2025-11-25", "2025-06-18", "2024-11-05"}) {
        zt_mcp_request_headers headers{version, nullptr, nullptr};
        json reply = call(R"({"jsonrpc":"2.0","id":6,"method":"ping"})", &headers);
        EXPECT_EQ(status, 200) << version;
        EXPECT_TRUE(reply.contains("result")) << version;
    }
}

TEST_F(Dispatch, InitializeNegotiatesTheVersion) {
    struct Case {
        const char* asked;  // NULL: no protocolVersion
        const char* answered;
    };
    // A version that `initialize` can agree to is echoed; for anything else the answer is
    // 2025-11-25. That includes 2026-07-28, which the server does speak but only through `_meta`
    // on each request, so asking for it here falls back like the unknown 1999-01-01.
    const Case cases[] = {{"2025-03-26", "2025-03-26"}, {"2024-11-05", "2024-11-05"}, {"2025-06-18", "2025-06-18"},
                          {"2026-07-28", "2025-11-25"}, {"1999-01-01", "2025-11-25"}, {nullptr, "2025-11-25"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked != nullptr ? c.asked : "(none)");
        // Starts as an object so that the row without a version sends "params":{}; a default json
        // value would send null.
        json params = json::object();
        if (c.asked != nullptr) params["protocolVersion"] = c.asked;
        json reply = call(json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", params}}.dump());
        EXPECT_EQ(status, 200);
        const json& result = reply["result"];
        EXPECT_EQ(result["protocolVersion"], c.answered);
        EXPECT_EQ(result["capabilities"], json::parse(R"({"tools":{"listChanged":false}})"));
        EXPECT_EQ(result["serverInfo"], json::parse(R"({"name":"teste","version":"2.0"})"));
        EXPECT_EQ(result["instructions"], "Instrucoes");
        // Holds for the row asking for 2026-07-28 too: naming that version in the params of
        // `initialize` does not switch on the per-request mode.
        EXPECT_FALSE(result.contains("resultType"));
    }
}

// Every result carries the server's info in "_meta"; "resultType" comes only
// with a request of the per-request era, since a client that negotiated an
// earlier version reads some results strictly (an empty ping result may hold
// nothing but "_meta").
TEST_F(Dispatch, PingDiscoverAndListCarryTheBaseResult) {
    json meta = json::parse(R"({"io.modelcontextprotocol/serverInfo":{"name":"teste","version":"2.0"}})");
    // Both keys are needed to enter the per-request mode. The capabilities may be an empty object
    // but may not be left out, as the "no capabilities" row of PerRequestMode shows.
    const json per_request = {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
                              {"io.modelcontextprotocol/clientCapabilities", json::object()}};
    // Each method is sent three ways: bare, with the header of an earlier version, and with the
    // per-request `_meta`. Only the last may bring "resultType".
    for (const char* method : {"ping", "server/discover", "tools/list"}) {
        SCOPED_TRACE(method);
        json reply = call(json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", method}}.dump());
        EXPECT_EQ(status, 200);
        EXPECT_EQ(reply["id"], 2);
        EXPECT_FALSE(reply["result"].contains("resultType"));
        EXPECT_EQ(reply["result"]["_meta"], meta);
        zt_mcp_request_headers earlier{"2025-11-25", method, nullptr};
        EXPECT_FALSE(call(json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", method}}.dump(), &earlier)["result"].contains(
            "resultType"));
        // No headers are passed, so the `_meta` in the body is enough by itself to select the
        // mode.
        json now = call(json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", method}, {"params", {{"_meta", per_request}}}}.dump());
        EXPECT_EQ(status, 200);
        EXPECT_EQ(now["result"]["resultType"], "complete");
        EXPECT_EQ(now["result"]["_meta"], meta);
    }
    // The ping of an earlier era is exactly the empty result with its _meta.
    const json empty_with_meta = {{"_meta", meta}};
    // Compares the whole object, so any extra member in the ping result fails the test, not just
    // "resultType".
    EXPECT_EQ(call(R"({"jsonrpc":"2.0","id":7,"method":"ping"})")["result"], empty_with_meta);
    json discover = call(R"({"jsonrpc":"2.0","id":3,"method":"server/discover"})")["result"];
    // An array comparison, so the order from newest to oldest is part of what is checked.
    EXPECT_EQ(discover["supportedVersions"],
              json::parse(R"(["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"])"));
    EXPECT_EQ(discover["ttlMs"], 60000);
    EXPECT_EQ(discover["cacheScope"], "private");
    EXPECT_EQ(discover["instructions"], "Instrucoes");

    json tools = call(R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})")["result"]["tools"];
    ASSERT_EQ(tools.size(), std::size(ROWS));
    // Compared as text to fix the order of the members as well as their values. The read-only flag
    // alone gives one true hint, and the other three must be written out as false.
    EXPECT_EQ(tools[0].dump(),
              R"({"name":"echo","title":"Eco","description":"Repete","inputSchema":{"type":"object","properties":)"
              R"({"texto":{"type":"string"}}},"annotations":{"readOnlyHint":true,"destructiveHint":false,)"
              R"("idempotentHint":false,"openWorldHint":false}})");
    // The null fields of a row are not treated alike: a null title is left out, a null description
    // becomes an empty string, and a null schema becomes the smallest object schema.
    EXPECT_FALSE(tools[1].contains("title"));
    EXPECT_EQ(tools[1]["description"], "");
    EXPECT_EQ(tools[1]["inputSchema"], json::parse(R"({"type":"object"})"));
    EXPECT_EQ(tools[1]["annotations"]["destructiveHint"], true);
    EXPECT_EQ(tools[1]["annotations"]["idempotentHint"], true);
    EXPECT_EQ(tools[2]["inputSchema"], json::parse(R"({"type":"object"})"));  // a schema that does not parse
}

TEST_F(Dispatch, ToolResults) {
    // "numero" is sent as a string to show how the number reader converts it: leading blanks are
    // skipped and the rest is dropped at the first character that does not fit, so "  12.5xyz"
    // gives 12.5. It passes the argument check because the schema of `echo` declares only "texto"
    // and does not forbid other names.
    json echo_reply = call(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo",)"
                           R"("arguments":{"texto":"oi","numero":"  12.5xyz"}}})")["result"];
    EXPECT_EQ(echo_reply["content"], json::parse(R"([{"type":"text","text":"texto=oi numero=12.5"}])"));
    EXPECT_EQ(echo_reply["isError"], false);
    EXPECT_FALSE(echo_reply.contains("structuredContent"));
    EXPECT_FALSE(echo_reply.contains("resultType"));

    // No arguments, or null, count as none.
    json no_args = call(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":null}})");
    EXPECT_EQ(no_args["result"]["content"][0]["text"], "texto=- numero=-1");
    // An argument of the wrong type is refused before the tool runs.
    g_echo_runs = 0;
    json wrong = call(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"texto":5}}})");
    // A wrong type inside the arguments is a tool result with "isError", whereas arguments that
    // are not an object at all are a JSON-RPC error, -32602, in ErrorsCarryTheirCodeStatusAndId.
    EXPECT_EQ(wrong["result"]["isError"], true);
    EXPECT_EQ(wrong["result"]["content"][0]["text"],
              "O argumento \"texto\" deve ser texto, nao numero inteiro; nada foi feito");
    EXPECT_EQ(g_echo_runs, 0);

    json structured = call(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"structured"}})")["result"];
    EXPECT_EQ(structured["structuredContent"], json::parse(R"({"a":[1,2],"b":"c"})"));
    // The tool wrote no text, so the text content is the structured value serialised.
    EXPECT_EQ(structured["content"][0]["text"], R"({"a":[1,2],"b":"c"})");

    json failed = call(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"fail"}})");
    // A tool that fails has still been called properly: the status stays 200 and the failure is
    // told by "isError" within the result.
    EXPECT_EQ(status, 200);
    EXPECT_EQ(failed["result"]["isError"], true);
    EXPECT_EQ(failed["result"]["content"][0]["text"], "Falhou: 7");

    json long_reply = call(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"long"}})");
    std::string text = long_reply["result"]["content"][0]["text"];
    EXPECT_EQ(text.size(), 500u);
    // The last of the pieces starts at 99 * 5 = 495, so this proves that the end of the text
    // arrived and not only its length.
    EXPECT_EQ(text.substr(495), "0099|");

    json bad = call(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"bad_utf8"}})");
    // The single bad byte is replaced by U+FFFD, three bytes in UTF-8, and its neighbours are
    // kept. Without the replacement `json::parse` would already have thrown in `call`.
    EXPECT_EQ(bad["result"]["content"][0]["text"], "a\xEF\xBF\xBD" "b");
}

TEST_F(Dispatch, PerRequestMode) {
    const std::string meta_ok =
        R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";
    // `params` is the inside of the object, without braces, so an empty string gives "params":{}
    // and several members are joined by the caller with commas.
    auto request = [&](const std::string& method, const std::string& params) {
        return R"({"jsonrpc":"2.0","id":9,"method":")" + method + R"(","params":{)" + params + "}}";
    };
    struct Case {
        std::string name;
        std::string request;
        zt_mcp_request_headers headers;
        // False passes a null pointer in place of `headers`, as for the line transport; the `{}`
        // in those rows is then ignored.
        bool http;
        int status;
        int code;  // 0: success
        std::string message;
    };
    const std::string call_echo = request("tools/call", R"("name":"echo",)" + meta_ok);
    const Case cases[] = {
        {"old version in _meta",
         request("tools/call", R"("name":"echo","_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18"})"),
         {}, false, 400, -32022, "Unsupported protocol version"},
        {"no capabilities",
         request("ping", R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"})"), {}, false, 400, -32602,
         "Faltam campos obrigatorios em _meta (protocolVersion e clientCapabilities)"},
        {"header version alone", request("ping", ""), {"2026-07-28", "ping", nullptr}, true, 400, -32602, ""},
        {"line transport needs no headers", call_echo, {}, false, 200, 0, ""},
        {"all headers agree", call_echo, {"2026-07-28", "tools/call", "echo"}, true, 200, 0, ""},
        {"base64 name", call_echo, {"2026-07-28", "tools/call", "=?base64?ZWNobw==?="}, true, 200, 0, ""},
        {"version header missing", call_echo, {nullptr, "tools/call", "echo"}, true, 400, -32020,
         "Header mismatch: MCP-Protocol-Version '' != '2026-07-28'"},
        {"method header differs", call_echo, {"2026-07-28", "tools/list", "echo"}, true, 400, -32020,
         "Header mismatch: Mcp-Method 'tools/list' != 'tools/call'"},
        {"name header differs", call_echo, {"2026-07-28", "tools/call", "eco"}, true, 400, -32020,
         "Header mismatch: Mcp-Name 'eco' != 'echo'"},
        {"empty base64", call_echo, {"2026-07-28", "tools/call", "=?base64?" "?="}, true, 400, -32020,
         "Header mismatch: Mcp-Name '' != 'echo'"},
        {"unknown method in the mode", request("x/y", meta_ok), {"2026-07-28", "x/y", nullptr}, true, 404, -32601,
         "Metodo desconhecido: x/y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json reply = call(c.request, c.http ? &c.headers : nullptr);
        EXPECT_EQ(status, c.status);
        if (c.code == 0) {
            EXPECT_TRUE(reply.contains("result"));
            continue;
        }
        EXPECT_EQ(reply["error"]["code"], c.code);
        EXPECT_EQ(reply["id"], 9);
        if (!c.message.empty()) {
            EXPECT_EQ(reply["error"]["message"], c.message);
        }
        // Only the per-request version is offered here, because an earlier one cannot be selected
        // through `_meta`. The refusal of a version header lists all five instead.
        if (c.code == -32022) {
            EXPECT_EQ(reply["error"]["data"], json::parse(R"({"supported":["2026-07-28"],"requested":"2025-06-18"})"));
        }
    }
}

TEST_F(Dispatch, TheBase64NameHeaderDecodesLikeTheBase64Library) {
    const std::string call_echo = R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"echo",)"
                                  R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
                                  R"("io.modelcontextprotocol/clientCapabilities":{}}}})";
    // When decoding meets a character outside the alphabet, such as '!', the header is compared as
    // it was sent, so the message shows it whole. In the last row only the complete group of four
    // is decoded, giving the three bytes 'ech'.
    const struct {
        const char* header;
        int status;
        std::string message;  // "" on success
    } rows[] = {
        {"=?base64?ZWNo bw==?=", 200, ""},  // blanks are skipped
        {"=?base64?ZWNobw==!?=", 400, "Header mismatch: Mcp-Name '=?base64?ZWNobw==!?=' != 'echo'"},
        {"=?base64?ZWNobw?=", 400, "Header mismatch: Mcp-Name 'ech' != 'echo'"},  // an incomplete group is dropped
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.header);
        // Version and method agree with the body, so the name header is the only thing left that
        // can cause a refusal.
        zt_mcp_request_headers headers{"2026-07-28", "tools/call", row.header};
        json reply = call(call_echo, &headers);
        EXPECT_EQ(status, row.status);
        if (row.message.empty()) {
            EXPECT_TRUE(reply.contains("result")) << reply.dump();
        } else {
            EXPECT_EQ(reply["error"]["message"], row.message);
        }
    }
}

TEST_F(Dispatch, ArgumentReadersWithoutACall) {
    // With no call to read from, the readers must act as if the argument were absent: null, false
    // or the caller's own default.
    EXPECT_EQ(zt_mcp_args_get(nullptr, "x"), nullptr);
    EXPECT_FALSE(zt_mcp_args_has(nullptr, "x"));
    EXPECT_STREQ(zt_mcp_args_string(nullptr, "x", "d"), "d");
    EXPECT_EQ(zt_mcp_args_number(nullptr, "x", 3.5), 3.5);
    EXPECT_TRUE(zt_mcp_args_bool(nullptr, "x", true));
    zt_mcp_result_set_structured(nullptr, zt_json_new_object());  // released, not leaked
    // Server and status pointer are both null, and the request lacks "jsonrpc". Only the existence
    // of a reply is checked, which the caller still has to free.
    char* reply = zt_mcp_jsonrpc_dispatch(nullptr, R"({"id":1,"method":"ping"})", nullptr, nullptr);
    EXPECT_NE(reply, nullptr);
    std::free(reply);
}

TEST(McpLineTransport, OneResponsePerRequestLine) {
    zt_mcp_server* server = zt_mcp_server_new(nullptr, nullptr, nullptr);
    ASSERT_NE(server, nullptr);
    // A null name is replaced by a default, which must also reach the "serverInfo" of the replies,
    // as checked below.
    EXPECT_STREQ(server->name, "zentro");
    // Holds a request ending in CRLF, two blank lines (one with CRLF, one with LF), a notification
    // and an array. Only the first and the last of these get a reply.
    const char input[] = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r\n\r\n\n"
                         "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
                         "[1]\n";
    // The size leaves out the terminating NUL, which would otherwise be read as one more byte of
    // input. The cast is harmless because the stream is opened for reading only.
    FILE* in = fmemopen(const_cast<char*>(input), sizeof input - 1, "r");
    char* out_text = nullptr;
    size_t out_length = 0;
    FILE* out = open_memstream(&out_text, &out_length);
    // The return value is the number of replies, not of lines: three lines have content, but the
    // notification is not answered.
    EXPECT_EQ(zt_mcp_serve_stdio(server, in, out), 2);
    std::fclose(in);
    // Must come before `out_text` is read: open_memstream guarantees the pointer and the length
    // only after a flush or a close. The buffer stays with the caller, hence the free below.
    std::fclose(out);
    std::string text(out_text, out_length);
    std::free(out_text);
    size_t first = text.find('\n');
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(json::parse(text.substr(0, first))["result"]["_meta"]["io.modelcontextprotocol/serverInfo"]["name"], "zentro");
    // Parses all that follows the first newline as one document. A third reply would make the
    // parser throw, so this also shows that nothing else was written.
    EXPECT_EQ(json::parse(text.substr(first + 1))["error"]["code"], -32600);
    zt_mcp_server_free(server);
}

}  // namespace

namespace {

TEST_F(Dispatch, ToolListIsWrittenOncePerToolList) {
    // The list is written at the first tools/list and reused: every reply
    // carries its own id around the same result, and a tool added later shows.
    auto raw = [&](const std::string& id) {
        char* reply = zt_mcp_jsonrpc_dispatch(server, (R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/list"})").c_str(),
                                              nullptr, &status);
        std::string text = reply != nullptr ? reply : "";
        std::free(reply);
        return text;
    };
    const std::string first = raw("1");
    const std::string prefix = R"({"jsonrpc":"2.0","id":1,"result":)";
    // Fatal because the next line cuts by this prefix, and would yield the wrong text if the reply
    // began differently.
    ASSERT_EQ(first.compare(0, prefix.size(), prefix), 0) << first;
    // The extra 1 removes the brace that closes the envelope, leaving just the result.
    const std::string result = first.substr(prefix.size(), first.size() - prefix.size() - 1);
    // The ids differ in type and length, so a stored list that had kept the first id, or its
    // length, would show up. Each must come back just as it was sent, even the array.
    for (const std::string id : {"1", R"("texto")", "[1,{\"a\":null}]", "-2.5"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(raw(id), R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + result + "}");
        EXPECT_EQ(status, 200);
    }
    EXPECT_EQ(json::parse(first)["result"]["tools"].size(), std::size(ROWS));

    // Static so that the row outlives the server, which TearDown frees only after this body has
    // returned.
    static const zt_mcp_tool_row later = {"later", nullptr, "Depois", nullptr, 0, echo};
    ASSERT_EQ(zt_mcp_server_add_tool(server, &later, nullptr), 1);
    json tools = json::parse(raw("2"))["result"]["tools"];
    ASSERT_EQ(tools.size(), std::size(ROWS) + 1);
    // New tools go to the end, so the earlier ones keep their places in the list.
    EXPECT_EQ(tools.back()["name"], "later");
}

}  // namespace

namespace {

// The check of arguments against a tool's schema, on its own: types (an
// integer has no fraction; null counts as absent), enums, and unknown names
// only where the schema closes the object.
TEST(McpArgumentsFit, TypesEnumsAndUnknownNames) {
    // The order of the properties (n, t, b, x, a, o) is the order in which the message about an
    // unknown name lists them. "t" and "o" have lists of types, which the messages join with "ou".
    const char* closed = R"({"type":"object","properties":{"n":{"type":"integer"},"t":{"type":["string","integer"]},)"
                         R"("b":{"type":"boolean"},"x":{"type":"number"},"a":{"type":"string","enum":["um","dois"]},)"
                         R"("o":{"type":["object","array"]}},"additionalProperties":false})";
    const char* open = R"({"type":"object","properties":{"n":{"type":"integer"}}})";
    struct Row {
        const char* schema;
        const char* arguments;
        const char* message;  // empty: they fit
    };
    // -0.0 counts as an integer because it has no fraction, while 1.5 does not. Nothing is
    // converted: "1" is not a number and 0 is not a boolean. A schema that does not parse sets no
    // limits, so its row fits.
    const Row rows[] = {
        {closed, R"({})", ""},
        {closed, R"({"n":3,"t":"aba","b":false,"x":1.5,"a":"dois","o":[1]})", ""},
        {closed, R"({"n":null,"t":null})", ""},
        {closed, R"({"n":-0.0,"t":7,"o":{}})", ""},
        {closed, R"({"n":1.5})", "O argumento \"n\" deve ser numero inteiro, nao numero com fracao; nada foi feito"},
        {closed, R"({"n":true})", "O argumento \"n\" deve ser numero inteiro, nao booleano; nada foi feito"},
        {closed, R"({"n":"1"})", "O argumento \"n\" deve ser numero inteiro, nao texto; nada foi feito"},
        {closed, R"({"t":2.5})", "O argumento \"t\" deve ser texto ou numero inteiro, nao numero com fracao; nada foi feito"},
        {closed, R"({"b":0})", "O argumento \"b\" deve ser booleano (true ou false), nao numero inteiro; nada foi feito"},
        {closed, R"({"x":"1"})", "O argumento \"x\" deve ser numero, nao texto; nada foi feito"},
        {closed, R"({"o":"a"})", "O argumento \"o\" deve ser objeto ou lista, nao texto; nada foi feito"},
        {closed, R"({"a":"tres"})", "O argumento \"a\" deve ser um de: um, dois (veio \"tres\"); nada foi feito"},
        {closed, R"({"zz":1})", "Argumento desconhecido \"zz\" (aceitos: n, t, b, x, a, o); nada foi feito"},
        {open, R"({"zz":1})", ""},
        {open, R"({"n":[1]})", "O argumento \"n\" deve ser numero inteiro, nao lista; nada foi feito"},
        {"not json", R"({"zz":1})", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.schema).substr(0, 20) + " " + row.arguments);
        zt_json_node* arguments = zt_json_parse(row.arguments, nullptr, 0);
        ASSERT_NE(arguments, nullptr);
        char message[512];
        bool fits = zt_mcp_arguments_fit(row.schema, arguments, message, sizeof message);
        // Can be released before the checks because the message was written to the local buffer
        // and does not depend on the node.
        zt_json_release(arguments);
        EXPECT_EQ(fits, row.message[0] == '\0');
        // Also checked when the arguments fit: the buffer starts uninitialised, so a match with ""
        // proves that the function clears it on success.
        EXPECT_STREQ(message, row.message);
    }
}

}  // namespace
