// What an agent's bad arguments meet: every tool refuses wrong types, unknown
// arguments, contradicting ones, stale and non-integer ids, actions it does
// not have and paths with a NUL, each with its message and with the editor
// left exactly as it was; ids are never given again; and the messages that
// help an agent (nearest labels, examples, a cut name) say what they should.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent_fixture.h"

namespace {

using agenttest::fingerprint;
using nlohmann::json;

// Each test starts from the same small tab: a Set, a Repeat below it, a Change in the Repeat's
// mouth, and a PrintInt below the Repeat. A fifth block was added and deleted, so its id is stale.
// GoogleTest builds a new fixture for each test, so no ids or edits carry over from one to the
// next.
class AgentArgs : public agenttest::Editor {
protected:
    // The base SetUp must run first, since add and ok call tools through the editor it makes. The
    // order of the adds matters too: each one that names a place uses an id returned by an earlier
    // call.
    void SetUp() override {
        agenttest::Editor::SetUp();
        // The braces decide the JSON made: {"n", 0} becomes a list, with texts in field order,
        // while {{"vezes", 3}} in the next call becomes an object keyed by field name. The tools
        // take both forms.
        set = add({{"type", "Variables.Set"}, {"inputs", {"n", 0}}});
        repeat = add({{"type", "Control.Repeat"}, {"inputs", {{"vezes", 3}}}, {"below", set}});
        change = add({{"type", "Variables.Change"}, {"inputs", {"n", 2}}, {"into", repeat}, {"mouth", 0}});
        print = add({{"type", "IO.PrintInt"}, {"below", repeat}});
        // Made after the other four and then deleted, so that stale holds an id the server really
        // gave out, not just a number it never used.
        long long gone = add({{"type", "Variables.Set"}, {"inputs", {"m", 1}}});
        ok("delete_block", {{"block", gone}});
        stale = gone;
    }
    long long set = 0, repeat = 0, change = 0, print = 0, stale = 0;
};

TEST_F(AgentArgs, EveryBadArgumentIsRefusedAndChangesNothing) {
    // One call that must be refused. The message is searched for inside the answer, so a row
    // states only the part that matters to it.
    struct Row {
        const char* tool;
        json arguments;
        std::string message;  // a part of the refusal
    };
    // Stops before the tab's name, which follows in the real message, so the rows need not know
    // it. The full text is compared once, in IdsAreNeverGivenAgain.
    const std::string gone = "Bloco " + std::to_string(stale) + " nao existe na aba";
    // Built inside the test because many rows hold ids known only after SetUp. The two NUL paths
    // pass their length, 13 and 7 bytes, since a string made from the bare literal would end at
    // the NUL and the path would arrive without it.
    const std::vector<Row> rows = {
        // Types.
        {"add_block", {{"type", 5}}, "\"type\" deve ser texto, nao numero inteiro"},
        {"add_block", {{"type", "Variables.Set"}, {"below", true}}, "\"below\" deve ser numero inteiro, nao booleano"},
        {"add_block", {{"type", "Variables.Set"}, {"below", "1"}}, "\"below\" deve ser numero inteiro, nao texto"},
        {"add_block", {{"type", "Variables.Set"}, {"below", 1.9}}, "nao numero com fracao"},
        {"add_block", {{"type", "Variables.Change"}, {"into", repeat}, {"mouth", 0.5}}, "\"mouth\" deve ser numero inteiro"},
        {"add_block", {{"type", "Variables.Set"}, {"inputs", "n"}}, "\"inputs\" deve ser objeto ou lista, nao texto"},
        {"move_block", {{"block", true}}, "\"block\" deve ser numero inteiro, nao booleano"},
        {"move_block", {{"block", "1"}}, "\"block\" deve ser numero inteiro, nao texto"},
        {"move_block", {{"block", 1.9}}, "nao numero com fracao"},
        {"move_block", {{"block", print}, {"alone", "sim"}}, "\"alone\" deve ser booleano"},
        {"delete_block", {{"block", set}, {"with_below", 1}}, "\"with_below\" deve ser booleano"},
        {"list_stacks", {{"tab", 0.5}}, "\"tab\" deve ser texto ou numero inteiro"},
        {"list_stacks", {{"tab", true}}, "\"tab\" deve ser texto ou numero inteiro"},
        {"get_scratchblocks", {{"stack", "1"}}, "\"stack\" deve ser numero inteiro"},
        {"add_scratchblocks", {{"code", 5}}, "\"code\" deve ser texto"},
        {"add_scratchblocks", {{"code", "say [x]"}, {"x", "10"}}, "\"x\" deve ser numero, nao texto"},
        {"replace_stack", {{"stack", set}, {"code", {"x"}}}, "\"code\" deve ser texto"},
        {"delete_stack", {{"stack", 1.5}}, "\"stack\" deve ser numero inteiro"},
        {"move_stack", {{"stack", set}, {"x", "1"}, {"y", 2}}, "\"x\" deve ser numero"},
        {"run", {{"stack", false}}, "\"stack\" deve ser numero inteiro"},
        {"new_tab", {{"name", 5}}, "\"name\" deve ser texto"},
        {"select_tab", {{"tab", {0}}}, "\"tab\" deve ser texto ou numero inteiro, nao lista"},
        {"save_project", {{"path", 5}}, "\"path\" deve ser texto"},
        {"list_block_types", {{"category", 3}}, "\"category\" deve ser texto, nao numero inteiro"},
        {"list_block_types", {{"query", true}}, "\"query\" deve ser texto"},
        {"ui_tree", {{"within", 1}}, "\"within\" deve ser texto"},
        {"ui_type", {{"text", 1}}, "\"text\" deve ser texto"},
        // Arguments the schema does not list.
        {"add_block", {{"type", "Variables.Set"}, {"color", "red"}}, "Argumento desconhecido \"color\""},
        {"delete_stack", {{"stack", set}, {"force", true}}, "Argumento desconhecido \"force\""},
        {"stop", {{"now", true}}, "Argumento desconhecido \"now\" (aceitos: nenhum)"},
        {"get_output", {{"x", 1}}, "Argumento desconhecido \"x\""},
        {"set_inputs", {{"block", set}, {"inputs", {1}}, {"tabs", 0}}, "Argumento desconhecido \"tabs\""},
        // Contradictions.
        {"add_block", {{"type", "Variables.Set"}, {"below", set}, {"into", repeat}}, "Use below ou into, nao os dois"},
        {"add_block", {{"type", "Variables.Change"}, {"into", repeat}, {"input", "vezes"}, {"mouth", 0}},
         "Use input ou mouth, nao os dois"},
        {"add_block", {{"type", "Variables.Change"}, {"mouth", 0}}, "input e mouth so valem com into"},
        {"add_block", {{"type", "Variables.Change"}, {"below", set}, {"x", 10}}, "x e y so valem para um bloco solto"},
        {"move_block", {{"block", print}, {"below", set}, {"into", repeat}}, "Use below ou into, nao os dois"},
        // Stale ids.
        {"move_block", {{"block", stale}}, gone},
        {"delete_block", {{"block", stale}}, gone},
        {"set_inputs", {{"block", stale}, {"inputs", {1}}}, gone},
        {"add_block", {{"type", "Variables.Set"}, {"below", stale}}, gone},
        {"delete_stack", {{"stack", stale}}, gone},
        {"replace_stack", {{"stack", stale}, {"code", "say [x]"}}, gone},
        {"run", {{"stack", stale}}, gone},
        {"move_block", {{"block", 0}}, "Bloco 0 nao existe na aba"},
        {"move_block", {{"block", -3}}, "Bloco -3 nao existe na aba"},
        // A pair that fails after a good one writes neither.
        {"set_inputs", {{"block", set}, {"inputs", {{"nome", "m"}, {"zzz", 1}}}}, "Campo desconhecido"},
        {"set_inputs", {{"block", set}, {"inputs", {"m", 5, 6}}}, "Campo desconhecido"},
        {"add_block", {{"type", "Variables.Set"}, {"inputs", {{"nome", "k"}, {"zzz", 1}}}}, "Campo desconhecido"},
        // Actions, typing and paths.
        {"ui_action", {{"name", "Executar"}, {"action", "explodir"}},
         "\"action\" deve ser um de: activate, menu, edit, drop (veio \"explodir\")"},
        {"ui_type", {{"text", "abc"}}, "Nada na interface recebe texto agora"},
        {"ui_type", json::object(), "Diga o que digitar"},
        {"save_project", {{"path", std::string("proj\0eto.json", 13)}}, "caractere nulo"},
        {"open_project", {{"path", std::string("x\0.json", 7)}}, "caractere nulo"},
    };
    for (const Row& row : rows) {
        // Names the tool and its arguments in a failure, which would otherwise point at the same
        // loop line for each row.
        SCOPED_TRACE(std::string(row.tool) + " " + row.arguments.dump());
        // Taken again for each row, so a change made by one row is reported there and does not
        // make the later rows fail as well.
        const std::string before = fingerprint(editor);
        std::string message = refused(row.tool, row.arguments);
        EXPECT_NE(message.find(row.message), std::string::npos) << message;
        // The message alone is not enough: a tool could write part of its change and then refuse.
        // Comparing the whole text catches that, for example a "nome" written before "zzz" was
        // rejected.
        EXPECT_EQ(fingerprint(editor), before);
    }
}

TEST_F(AgentArgs, IdsAreNeverGivenAgain) {
    // The deleted block's id went with it: the next block gets a new one.
    long long fresh = add({{"type", "Variables.Set"}, {"inputs", {"k", 1}}});
    // Being different from the stale id is the rule itself; the next check adds that ids grow, so
    // a new one is above those given earlier.
    EXPECT_NE(fresh, stale);
    EXPECT_GT(fresh, print);
    // A retried delete is refused and leaves the new block alone.
    ok("delete_block", {{"block", fresh}});
    // Read after the successful delete, so only the second, refused delete lies between the two
    // fingerprints.
    std::string before = fingerprint(editor);
    // Compares the whole message, with the tab's name and the pointer to list_stacks. The name
    // comes from tabs[0] because this test opens no other tab.
    EXPECT_EQ(refused("delete_block", {{"block", fresh}}),
              "Bloco " + std::to_string(fresh) + " nao existe na aba \"" + editor->tabs[0].name + "\" (veja list_stacks)");
    EXPECT_EQ(fingerprint(editor), before);
    // The same check for delete_stack. "another" is made after "other" is gone, so if the id were
    // given again the retried delete would remove the new block.
    long long other = add({{"type", "Variables.Set"}, {"inputs", {"k", 2}}});
    ok("delete_stack", {{"stack", other}});
    long long another = add({{"type", "Variables.Set"}, {"inputs", {"k", 3}}});
    before = fingerprint(editor);
    refused("delete_stack", {{"stack", other}});
    EXPECT_EQ(fingerprint(editor), before);
    // block finds the block by its id, so this also shows that the id still leads to a block in
    // use.
    EXPECT_TRUE(block(another).in_use);

    // The listing, the answers and the links speak the same ids.
    json stacks = ok("list_stacks")["structuredContent"]["stacks"];
    // The stack from SetUp and the loose "another" are left; the other blocks made so far were
    // deleted. This must stop the test on failure, since stacks[0] is read next.
    ASSERT_EQ(stacks.size(), 2u);
    json blocks = stacks[0]["blocks"];
    EXPECT_EQ(stacks[0]["id"], set);
    std::vector<long long> ids;
    for (const json& b : blocks) ids.push_back(b["id"]);
    // The order is part of the check: a mouth's contents come right after their C block and before
    // what is below it, so change stands between repeat and print.
    EXPECT_EQ(ids, (std::vector<long long>{set, repeat, change, print}));
    EXPECT_EQ(blocks[2]["parent"], repeat);
    // The store links blocks by slot index, not by agent id, so the id must go through slot before
    // it can be compared with a mouth.
    EXPECT_EQ(block(repeat).mouths[0], slot(change));
    // A replaced stack's new blocks take new ids; the old ones are refused.
    json replaced = ok("replace_stack", {{"stack", another}, {"code", "set [k v] to (4)"}})["structuredContent"];
    // The new id is read from the answer, as an agent would have to do to go on working with the
    // replaced stack.
    long long replacement = replaced["stacks"][0]["id"];
    EXPECT_GT(replacement, another);
    refused("move_stack", {{"stack", another}, {"x", 1}, {"y", 1}});
}

TEST_F(AgentArgs, ArgumentsThatAreNotAnObjectAreAnInvalidParamsError) {
    const std::string before = fingerprint(editor);
    // Each is a complete JSON value pasted into the request below: a list, a text, a number and a
    // boolean.
    for (const char* arguments : {"[1]", "\"block\"", "5", "true"}) {
        SCOPED_TRACE(arguments);
        // Sent straight to the dispatcher, because ok and refused look only at "result" and this
        // reply must carry "error" instead.
        std::string request = std::string(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"delete_block","arguments":)") +
                              arguments + "}}";
        int status = 0;
        char* text = zt_mcp_jsonrpc_dispatch(editor->mcp, request.c_str(), nullptr, &status);
        ASSERT_NE(text, nullptr);
        json r = json::parse(text);
        // The reply belongs to the caller and is freed with free; json::parse has already copied
        // what is needed from it.
        std::free(text);
        // The JSON-RPC code for invalid params. A bad value inside an arguments object is reported
        // differently, as a tool result with isError set.
        EXPECT_EQ(r["error"]["code"], -32602);
        EXPECT_EQ(r["error"]["message"], "\"arguments\" deve ser um objeto JSON com os argumentos da ferramenta");
        EXPECT_FALSE(r.contains("result"));
        EXPECT_EQ(fingerprint(editor), before);
    }
    // Absent or null arguments are no arguments.
    int status = 0;
    // get_output is called here because it runs without arguments, so a refusal could only come
    // from how the absent or null member is read.
    for (const char* request : {R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"get_output"}})",
                                R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"get_output","arguments":null}})"}) {
        char* text = zt_mcp_jsonrpc_dispatch(editor->mcp, request, nullptr, &status);
        ASSERT_NE(text, nullptr);
        json r = json::parse(text);
        std::free(text);
        EXPECT_EQ(r["result"]["isError"], false) << request;
    }
}

TEST_F(AgentArgs, ActionsTypingAndPathsThatDoSomething) {
    // The four actions still pass the schema; typing reaches an open prompt.
    editor->prompt_open = 1;
    // The prompt is opened by setting the editor's fields, with no clicks, and its text is emptied
    // so that the comparison below sees only what ui_type wrote.
    editor->prompt_kind = 1;
    editor->prompt_text[0] = '\0';
    EXPECT_EQ(ok("ui_type", {{"text", "abc"}})["content"][0]["text"], "Digitado no componente com o foco.");
    EXPECT_STREQ(editor->prompt_text, "abc");
    // An unknown key is refused before the text is typed.
    refused("ui_type", {{"text", "def"}, {"key", "f13"}});
    // Would read "abcdef" if the text were typed before the key was checked.
    EXPECT_STREQ(editor->prompt_text, "abc");
    // A path without a NUL is saved.
    char folder[] = "/tmp/zentro_agent_args_XXXXXX";
    // mkdtemp writes the final name over the X letters, so folder has to be a writable array and
    // not a pointer to a literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/p.json";
    ok("save_project", {{"path", path}});
    // The file goes first, because rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder);
}

TEST_F(AgentArgs, ACutTabNameSaysSo) {
    // 60 bytes against a limit of 47, so the answer must give both numbers. "curta" below fits and
    // must bring no such note.
    std::string name(60, 'a');
    std::string text = ok("new_tab", {{"name", name}})["content"][0]["text"];
    EXPECT_NE(text.find("(nome cortado de 60 para 47 bytes; o maximo e 47)"), std::string::npos) << text;
    std::string short_text = ok("new_tab", {{"name", "curta"}})["content"][0]["text"];
    EXPECT_EQ(short_text.find("cortado"), std::string::npos) << short_text;
}

TEST_F(AgentArgs, AnUnknownLineNamesTheNearestLabelsAndTheExamplesImport) {
    std::string message = refused("add_scratchblocks", {{"code", "mude [n v] por (1)\nmostre variavel [n v]\n"}});
    // The first unknown line is the one quoted. The comma and space at the end of the expected
    // text require at least one more label after the nearest.
    EXPECT_NE(message.find(" Parecidos com \"mude [n v] por (1)\": \"mude %1 para %2\", "), std::string::npos) << message;
    EXPECT_NE(message.find("(todos os rotulos em list_block_types)."), std::string::npos) << message;
    // The nearest label of a near miss is the block meant.
    std::string near = refused("add_scratchblocks", {{"code", "repita (3) vezez\nend\n"}});
    // One letter away from the real label, which must therefore be the first one listed.
    EXPECT_NE(near.find("Parecidos com \"repita (3) vezez\": \"repita %1 vezes\""), std::string::npos) << near;
    // Nothing near: the answer still says where the labels are.
    std::string far = refused("replace_stack", {{"stack", set}, {"code", "walk around\n"}});
    EXPECT_NE(far.find("ficou como estava. Os rotulos aceitos estao em list_block_types."), std::string::npos) << far;

    // The hint of code that makes no stack gives examples that import as written.
    std::string hint = refused("add_scratchblocks", {{"code", "\n\n"}});
    size_t open = hint.find("(ex.: ");
    // Without this stop, the search below would start from npos, find no quotes and hide the real
    // reason for the failure.
    ASSERT_NE(open, std::string::npos) << hint;
    std::vector<std::string> examples;
    // Takes the quoted texts after "(ex.: " in pairs. In "a", "b" the first pair gives a, and the
    // search goes on after its closing quote, so that quote is not taken for an opening one. Any
    // quoted text added later in the hint would count as an example too.
    for (size_t q = hint.find('"', open); q != std::string::npos; q = hint.find('"', q)) {
        size_t end = hint.find('"', q + 1);
        // An opening quote with no partner ends the search.
        if (end == std::string::npos) break;
        examples.push_back(hint.substr(q + 1, end - q - 1));
        q = end + 1;
    }
    // Keeps the loop below from passing with nothing to check.
    ASSERT_GE(examples.size(), 2u) << hint;
    for (const std::string& example : examples) {
        SCOPED_TRACE(example);
        json made = ok("add_scratchblocks", {{"code", example}})["structuredContent"];
        // An import can succeed and still carry a warning, so ok alone would not show that the
        // example was fully understood.
        EXPECT_FALSE(made.contains("warning")) << made.dump();
    }
}

}  // namespace
