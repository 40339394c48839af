// The editor's agent tools on a live headless editor with the standard
// libraries: the tool table, building and running a script block by block,
// the attach and input rules with their refusals, tabs, the output report,
// and edits made while scripts run.
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <fstream>
#include <iterator>

#include "agent_fixture.h"
#include "zt_agent_service.h"
#include "zt_eblock_layout.h"

namespace {

using nlohmann::json;

// Requests built by hand in this class go straight into zt_mcp_jsonrpc_dispatch, so the tools are
// exercised without a socket. Everything is done through tool calls, then checked both in the JSON
// answer and in the editor's own store.
class Tools : public agenttest::Editor {
protected:
    // The base SetUp has to come first, because the check after it reads the server of the editor
    // it prepares.
    void SetUp() override {
        agenttest::Editor::SetUp();
        EXPECT_EQ(zt_mcp_server_port(editor->mcp), 0);  // port 0: created, not listening
    }
};

// The order of the names matters beyond the comparison itself: the schema checks at the end pick
// tools by position, 6 for delete_stack, 8 for add_block and 20 for ui_action. Inserting a tool in
// the middle means moving those indexes too.
TEST_F(Tools, TheTableListsTwentyTwoToolsInOrder) {
    int status = 0;
    char* text = zt_mcp_jsonrpc_dispatch(editor->mcp, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", nullptr, &status);
    ASSERT_NE(text, nullptr);
    // The parsed value owns its data, so the reply buffer, which the caller must release, can be
    // freed right after this.
    json tools = json::parse(text)["result"]["tools"];
    std::free(text);
    const char* names[] = {"get_editor", "list_block_types", "list_stacks", "get_scratchblocks", "add_scratchblocks",
                           "replace_stack", "delete_stack", "move_stack", "add_block", "move_block", "delete_block",
                           "set_inputs", "run", "stop", "get_output", "new_tab", "select_tab", "save_project",
                           "open_project", "ui_tree", "ui_action", "ui_type"};
    // This is an assertion and not an expectation because the loop indexes names by the server's
    // count; a longer table would read past the end of the array.
    ASSERT_EQ(tools.size(), 22u);
    for (size_t i = 0; i < tools.size(); i++) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(tools[i]["name"], names[i]);
        EXPECT_EQ(tools[i]["inputSchema"]["type"], "object");
        EXPECT_TRUE(tools[i]["inputSchema"]["properties"].is_object());
    }
    EXPECT_EQ(tools[0]["inputSchema"]["additionalProperties"], false);
    EXPECT_EQ(tools[8]["inputSchema"]["required"], json::parse(R"(["type"])"));
    // A tab can be given by name or by position, hence two JSON types; TabsAndTheEditorOverview
    // checks that the two are kept apart.
    EXPECT_EQ(tools[8]["inputSchema"]["properties"]["tab"]["type"], json::parse(R"(["string","integer"])"));
    EXPECT_EQ(tools[20]["inputSchema"]["properties"]["action"]["enum"],
              json::parse(R"(["activate","menu","edit","drop"])"));
    // These are the protocol's hints to a client: the call destroys something, and repeating it
    // has no further effect.
    EXPECT_EQ(tools[6]["annotations"]["destructiveHint"], true);
    EXPECT_EQ(tools[6]["annotations"]["idempotentHint"], true);
    // The interface tools answer through the accessibility tree, which is off here.
    EXPECT_EQ(refused("ui_tree", json::object()), "A arvore acessivel esta desligada");
}

// set n to 0; repeat 3 { change n by 2 }; print n -> "6".
TEST_F(Tools, BuildAndRunAScriptBlockByBlock) {
    // Plain braces such as {"n", 0} become a JSON array, so the values fill the inputs by
    // position: "n" in input 0 and 0 in input 1. Double braces such as {{"vezes", 3}} become an
    // object, which names the input.
    int set = add({{"type", "Variables.Set"}, {"inputs", {"n", 0}}});
    int repeat = add({{"type", "Control.Repeat"}, {"inputs", {{"vezes", 3}}}, {"below", set}});
    // The pair into and mouth puts a command inside a C-shaped block, while the pair into and
    // input, used for the reporter further down, plugs a value into a field.
    add({{"type", "Variables.Change"}, {"inputs", {"n", 2}}, {"into", repeat}, {"mouth", 0}});
    int print = add({{"type", "IO.PrintInt"}, {"below", repeat}});
    json got = ok("add_block", {{"type", "Variables.Get"}, {"inputs", {"n"}}, {"into", print}, {"input", "n"}});
    // A stack goes by the id of its top block, so adding a reporter inside print, two blocks below
    // the top, still answers the id of set.
    EXPECT_EQ(got["structuredContent"]["stack"], set);
    // The answer carries the whole stack as scratchblocks text.
    std::string text = got["content"][0]["text"];
    // Searching backwards from position 0 can match at position 0 alone, so this is a test for how
    // the text starts.
    EXPECT_EQ(text.rfind("Criado o bloco ", 0), 0u) << text;
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 4) << text;
    // Five blocks were made, yet they count as one stack: blocks in mouths and in inputs belong to
    // the stack that holds them.
    EXPECT_EQ(store().stack_count, 1);
    // The number 3 was sent, but the block keeps its literals as text.
    EXPECT_STREQ(block(repeat).input_texts[0], "3");

    json started = ok("run", {{"stack", set}});
    EXPECT_NE(started["content"][0]["text"].get<std::string>().find("Iniciado."), std::string::npos);
    // The run call answers once the script is started, so the report is read after the script has
    // been carried to its end.
    run_out();
    json report = ok("get_output");
    json output = report["structuredContent"];
    EXPECT_EQ(output["running"], false);
    const std::string printed = report["content"][0]["text"];
    // The newlines on both sides demand that 6 stands on a line of its own, so 16 or 60 would not
    // pass. The value comes from three passes that each add 2 to a variable set to 0.
    EXPECT_NE(printed.find("\n6\n"), std::string::npos) << printed;
    EXPECT_EQ(output["variables"]["n"], "6");
}

TEST_F(Tools, AttachRulesRefuseWithTheirMessages) {
    // These five blocks offer one target for each kind of refusal: a command, a C block with one
    // mouth and a numeric input, a block already in that mouth, a block with a boolean condition,
    // and a command with a numeric input.
    int set = add({{"type", "Variables.Set"}});
    int repeat = add({{"type", "Control.Repeat"}, {"below", set}});
    int inner = add({{"type", "Variables.Change"}, {"into", repeat}, {"mouth", 0}});
    int when = add({{"type", "Control.If"}, {"below", repeat}});
    int print = add({{"type", "IO.PrintInt"}, {"below", when}});
    // Both counts are taken before the refusals and compared after them, to show that slots do not
    // leak.
    int slots = store().slot_count;
    int used = store().used_count;
    struct Case {
        const char* name;
        std::string tool;
        json arguments;
        std::string message;
    };
    // The table is built after the blocks because several arguments and messages contain ids that
    // are known at run time only.
    const Case cases[] = {
        {"hat below", "add_block", {{"type", "Events.WhenRun"}, {"below", set}}, "Chapeus so ficam no topo de uma pilha"},
        {"reporter in a mouth", "add_block", {{"type", "Variables.Get"}, {"into", repeat}, {"mouth", 0}},
         "Na boca so entram comandos"},
        {"boolean into a number", "add_block", {{"type", "Operators.Lt"}, {"into", repeat}, {"input", 0}},
         "Esse campo nao aceita booleanos"},
        {"number into a condition", "add_block", {{"type", "Variables.Get"}, {"into", when}, {"input", 0}},
         "Esse campo e booleano: so blocos <...> entram"},
        {"command into an input", "add_block", {{"type", "IO.PrintInt"}, {"into", print}, {"input", 0}},
         "So reporteres e booleanos entram em campos"},
        {"reporter below", "add_block", {{"type", "Variables.Get"}, {"below", set}},
         "Reporteres nao empilham; use into + input"},
        {"no such mouth", "add_block", {{"type", "IO.PrintInt"}, {"into", repeat}, {"mouth", 1}}, "O bloco " +
                                                                                                   std::to_string(repeat) +
                                                                                                   " tem 1 boca(s)"},
        {"no such input", "add_block", {{"type", "Variables.Get"}, {"into", print}, {"input", "x"}},
         "Campo invalido para o bloco " + std::to_string(print) + "; campos: 0=n (ou use mouth para blocos C)"},
        {"into itself", "move_block", {{"block", set}, {"into", repeat}, {"mouth", 0}},
         "Nao da para encaixar um bloco nele mesmo"},
        {"unknown type", "add_block", {{"type", "Nada.Disso"}}, "Tipo de bloco \"Nada.Disso\" nao existe (veja list_block_types)"},
        {"no type", "add_block", json::object(), "Tipo de bloco \"\" nao existe (veja list_block_types)"},
        {"the editor itself", "add_block", {{"type", "Editor.Scene"}}, "O tipo \"Editor.Scene\" nao e oferecido na paleta (veja list_block_types)"},
        {"the window", "add_block", {{"type", "Graphics.Window"}}, "O tipo \"Graphics.Window\" nao e oferecido na paleta (veja list_block_types)"},
        {"a hidden literal", "add_block", {{"type", "Literal.Integer"}}, "O tipo \"Literal.Integer\" nao e oferecido na paleta (veja list_block_types)"},
        {"huge x", "add_block", {{"type", "IO.PrintInt"}, {"x", 1e300}}, "\"x\" deve ser um numero entre -1000000 e 1000000"},
        {"x as text", "add_block", {{"type", "IO.PrintInt"}, {"y", "abc"}}, "O argumento \"y\" deve ser numero, nao texto; nada foi feito"},
        {"no block", "delete_block", {{"block", 999999999}}, "Bloco 999999999 nao existe na aba \"Código\" (veja list_stacks)"},
        {"huge block id", "delete_block", {{"block", 1e300}}, "\"block\" deve ser um id inteiro, como list_stacks mostra (nada foi mudado)"},
        {"missing block", "set_inputs", {{"inputs", {1}}}, "Falta o argumento \"block\""},
        {"block as a word", "delete_block", {{"block", "abc"}},
         "O argumento \"block\" deve ser numero inteiro, nao texto; nada foi feito"},
        {"type as a number", "add_block", {{"type", 5}}, "O argumento \"type\" deve ser texto, nao numero inteiro; nada foi feito"},
        {"below as an object", "add_block", {{"type", "IO.PrintInt"}, {"below", {{"a", 1}}}},
         "O argumento \"below\" deve ser numero inteiro, nao objeto; nada foi feito"},
        {"tab out of range", "add_block", {{"type", "IO.PrintInt"}, {"tab", 5}}, "Aba 5 nao existe (ha 1 abas; veja get_editor)"},
        {"tab by unknown name", "add_block", {{"type", "IO.PrintInt"}, {"tab", "zz"}}, "Aba \"zz\" nao existe (veja get_editor)"},
        {"tab of another kind", "add_block", {{"type", "IO.PrintInt"}, {"tab", true}},
         "O argumento \"tab\" deve ser texto ou numero inteiro, nao booleano; nada foi feito"},
        {"unknown input", "set_inputs", {{"block", repeat}, {"inputs", {{"nada", 1}}}},
         "Campo desconhecido para Control.Repeat; campos: 0=vezes"},
        {"no inputs", "set_inputs", {{"block", repeat}}, "Falta \"inputs\", como {\"vezes\": 10}"},
        {"select without tab", "select_tab", {{"tab", nullptr}}, "Falta \"tab\" (nome ou numero)"},
        {"save without path", "save_project", {{"path", ""}}, "Falta \"path\" (arquivo .json)"},
        {"open without path", "open_project", json::object(), "Falta \"path\" (arquivo .json)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refused(c.tool, c.arguments), c.message);
        // Refused edits leave the stack as it was and no block behind.
        EXPECT_EQ(store().stack_count, 1);
        // Tools speak in ids, while the links between blocks hold slot indexes, so slot()
        // translates before the comparison. The mouth must still start with inner.
        EXPECT_EQ(block(repeat).mouths[0], slot(inner));
        EXPECT_EQ(block(set).next, slot(repeat));
        // The range up to used_count also covers slots that were given back, so the blocks in use
        // have to be counted one by one. The five are set, repeat, inner, when and print.
        int live = 0;
        for (int i = 0; i < store().used_count; i++) live += store().blocks[i].in_use;
        EXPECT_EQ(live, 5);
    }
    // The refused blocks' slots were given back and reused: the store did not grow.
    EXPECT_EQ(store().slot_count, slots);
    // A refused add may take a slot before it is turned down. With the slot given back each time,
    // the next refusal takes the same one, so the whole table costs one extra slot at most.
    EXPECT_LE(store().used_count, used + 1);
}

TEST_F(Tools, InputRules) {
    int repeat = add({{"type", "Control.Repeat"}});
    int literal = add({{"type", "Literal.Text"}});
    int print = add({{"type", "IO.Print"}});
    // This reporter occupies input 1 of print from here on, which the last part of the test relies
    // on.
    int get = add({{"type", "Variables.Get"}, {"into", print}, {"input", 1}});
    struct Case {
        const char* name;
        int block;
        json inputs;
        int input;
        std::string text;
    };
    // Offsets 0 to 61 hold the letter a, 62 and 63 the two bytes of é, and 64 the b. Keeping 63
    // bytes would leave the first half of é, so the cut steps back to 62. The b is a separate
    // literal because it is a hex digit and would otherwise be read as part of the escape before
    // it.
    const std::string long_text = std::string(62, 'a') + "\xC3\xA9" + "b";  // 65 bytes, é across byte 63
    const Case cases[] = {
        {"by name", repeat, {{"vezes", 10}}, 0, "10"},
        {"by position", repeat, {true}, 0, "true"},
        {"a real", repeat, {2.5}, 0, "2.5"},
        {"the index as text", print, {{"0", "rotulo"}}, 0, "rotulo"},
        {"an object as its JSON", print, {{"label", {{"a", 1}}}}, 0, R"({"a":1})"},
        {"cut at a character", print, {long_text}, 0, std::string(62, 'a')},
    };
    // The rows run in order on shared blocks, so each one overwrites what an earlier row left in
    // the same input. The text expected for true, 2.5 and the object is their JSON form, and a
    // string goes in without quotes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ok("set_inputs", {{"block", c.block}, {"inputs", c.inputs}});
        EXPECT_EQ(std::string(block(c.block).input_texts[c.input]), c.text);
    }
    // A text literal keeps its whole text where the editor reads it.
    const std::string words(300, 'w');
    // The 300 bytes go far beyond the 63 that an ordinary input keeps, so the result is read
    // through zt_eblock_input_text and not from input_texts.
    ok("set_inputs", {{"block", literal}, {"inputs", {words}}});
    EXPECT_EQ(std::string(zt_eblock_input_text(&block(literal), 0)), words);
    // An input holding a reporter is not overwritten, and neither is any other: a refused call writes nothing.
    ok("set_inputs", {{"block", print}, {"inputs", {"antes"}}});
    // The first value would be acceptable by itself, and the second one hits the occupied input.
    // Checking that input 0 still says "antes" proves that all values are examined before the
    // first is written.
    EXPECT_EQ(refused("set_inputs", {{"block", print}, {"inputs", {"primeiro", "segundo"}}}),
              "O campo 1 do bloco " + std::to_string(print) + " tem um reporter encaixado (bloco " + std::to_string(get) +
                  "); mova ou apague o reporter antes");
    EXPECT_STREQ(block(print).input_texts[0], "antes");
}

// A literal longer than its input is cut at a character boundary, and the
// answer names each cut with its length and the bytes kept.
TEST_F(Tools, CutLiteralsAreNamedInTheAnswer) {
    // An input keeps 63 bytes here and a text literal 511. Plain letters are cut exactly at the
    // limit, as in 100 to 63 and 600 to 511, while this text loses one byte more, 65 to 62, so as
    // not to split é.
    const std::string accent = std::string(62, 'a') + "\xC3\xA9" + "b";  // 65 bytes, é across byte 63
    const std::string words(600, 'w');
    int print = add({{"type", "IO.Print"}});
    int literal = add({{"type", "Literal.Text"}});
    struct Case {
        const char* name;
        const char* tool;
        json arguments;
        // An index, the original length in bytes and the bytes kept describe each cut. The second
        // row has exactly 63 bytes, the longest text that must pass without being reported.
        json cut;  // the expected "cut" list; null when nothing is cut
        std::string line;
    };
    const Case cases[] = {
        {"set_inputs, one cut", "set_inputs", {{"block", print}, {"inputs", {accent, "curto"}}},
         json::array({{{"input", 0}, {"length", 65}, {"bytes", 62}}}), " campo 0 (\"", },
        {"set_inputs, nothing cut", "set_inputs", {{"block", print}, {"inputs", {std::string(63, 'x')}}}, nullptr, ""},
        {"the long text of a text literal", "set_inputs", {{"block", literal}, {"inputs", {words}}},
         json::array({{{"input", 0}, {"length", 600}, {"bytes", 511}}}), " de 600 para 511 bytes"},
        {"add_block, two cuts", "add_block",
         {{"type", "IO.Print"}, {"inputs", {std::string(100, 'p'), std::string(70, 'q')}}},
         json::array({{{"input", 0}, {"length", 100}, {"bytes", 63}}, {{"input", 1}, {"length", 70}, {"bytes", 63}}}),
         " de 100 para 63 bytes;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json answer = ok(c.tool, c.arguments);
        const std::string text = answer["content"][0]["text"];
        const json& structured = answer["structuredContent"];
        // The nullptr in a row turns into a JSON null. For such a row the key must be absent
        // altogether, not present with an empty list.
        if (c.cut.is_null()) {
            EXPECT_FALSE(structured.contains("cut"));
            EXPECT_EQ(text.find("Cortados:"), std::string::npos) << text;
            continue;
        }
        // The key is asserted before it is used because structured is a const reference, and
        // reading a missing key of a const JSON object with [] is undefined. The size is asserted
        // next, since the loop indexes both lists together.
        ASSERT_TRUE(structured.contains("cut"));
        ASSERT_EQ(structured["cut"].size(), c.cut.size());
        for (size_t i = 0; i < c.cut.size(); i++) {
            for (const char* key : {"input", "length", "bytes"}) EXPECT_EQ(structured["cut"][i][key], c.cut[i][key]) << key;
            // The input's name is checked for its type alone, as the rows do not list it.
            EXPECT_TRUE(structured["cut"][i]["name"].is_string());
        }
        EXPECT_NE(text.find("\nCortados:"), std::string::npos) << text;
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
}

TEST_F(Tools, MoveAndDeleteKeepChainsWhole) {
    // The chain starts as a, b, c, with a separate stack of one block beside it. The moves below
    // are followed through the next and parent links, which must agree with each other after each
    // step.
    int a = add({{"type", "IO.PrintInt"}, {"x", 100}, {"y", 50}});
    int b = add({{"type", "IO.PrintInt"}, {"below", a}});
    int c = add({{"type", "IO.PrintInt"}, {"below", b}});
    int other = add({{"type", "IO.PrintInt"}, {"x", 400}, {"y", 50}});
    EXPECT_EQ(block(a).x, 100.0f);

    // b alone goes below the other stack; c moves up under a.
    ok("move_block", {{"block", b}, {"alone", true}, {"below", other}});
    // Before the move the links were a to b to c; with alone set, c does not travel with b. The
    // gap closes as a to c, and b ends the other stack.
    EXPECT_EQ(block(a).next, slot(c));
    EXPECT_EQ(block(other).next, slot(b));
    EXPECT_EQ(block(b).next, -1);

    // A refused alone move restores the chain: b back between other and nothing.
    refused("move_block", {{"block", a}, {"alone", true}, {"into", c}, {"mouth", 0}});
    // A print block has no mouth, so the move cannot succeed. Both directions of the link are
    // read, a's next and c's parent, because restoring just one would leave a broken chain that
    // looks whole from one end.
    EXPECT_EQ(block(a).next, slot(c));
    EXPECT_EQ(block(c).parent, slot(a));

    // Dragging a with what is below it into a loose place.
    ok("move_block", {{"block", a}, {"x", 10}, {"y", 500}});
    // Without alone the block takes along what is below it, so c is still linked under a at the
    // new place.
    EXPECT_EQ(block(a).y, 500.0f);
    EXPECT_EQ(block(a).next, slot(c));

    // Deleting a alone: c takes its place as the stack's first block.
    json deleted = ok("delete_block", {{"block", a}});
    EXPECT_EQ(deleted["content"][0]["text"].get<std::string>().rfind("Bloco " + std::to_string(a) + " ", 0), 0u);
    // A negative slot means that the id no longer names a block.
    EXPECT_LT(slot(a), 0);
    // A parent of -1 marks the top of a stack. The new top also takes over the position, so the
    // stack stays at y 500 instead of jumping to where c was before.
    EXPECT_EQ(block(c).parent, -1);
    EXPECT_EQ(block(c).y, 500.0f);

    // Deleting other with what is below it.
    ok("delete_block", {{"block", other}, {"with_below", true}});
    // With with_below the deletion takes b too, since it was moved under other earlier. The chain
    // that now consists of c is the one stack left.
    EXPECT_LT(slot(other), 0);
    EXPECT_LT(slot(b), 0);
    EXPECT_EQ(store().stack_count, 1);
}

TEST_F(Tools, NewLooseBlocksGoBelowEveryStack) {
    int first = add({{"type", "IO.PrintInt"}});
    // On an empty tab a block without a position lands at 40, 40.
    EXPECT_EQ(block(first).x, 40.0f);
    EXPECT_EQ(block(first).y, 40.0f);
    int high = add({{"type", "IO.PrintInt"}, {"x", 300}, {"y", 300}});
    add({{"type", "IO.PrintInt"}, {"below", high}});
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    // The bottom edge is measured and not written as a number, so the test does not depend on
    // block heights. The bounds cover both blocks of the stack that starts at 300.
    zt_eblock_stack_bounds(&store(), slot(high), &min_x, &min_y, &max_x, &max_y);
    EXPECT_GT(max_y, 300.0f);
    int next = add({{"type", "IO.PrintInt"}});
    EXPECT_EQ(block(next).x, 40.0f);
    // The new block goes 40 below the lowest stack: a stack ending at 380 would put it at 420. Its
    // x returns to 40 and does not follow the lower stack's 300.
    EXPECT_EQ(block(next).y, max_y + 40.0f);
}

TEST_F(Tools, TabsAndTheEditorOverview) {
    json overview = ok("get_editor")["structuredContent"];
    EXPECT_EQ(overview["tabs"].size(), 1u);
    EXPECT_EQ(overview["tabs"][0]["kind"], "Blocos");
    EXPECT_EQ(overview["current_tab"], 0);
    EXPECT_EQ(overview["running"], false);
    EXPECT_FALSE(overview["categories"].empty());

    EXPECT_EQ(ok("new_tab", {{"name", "Outra"}})["content"][0]["text"], "Aba 1 \"Outra\" criada e selecionada");
    EXPECT_EQ(ok("select_tab", {{"tab", 0}})["content"][0]["text"], "Aba 0 \"Código\" selecionada");
    // A number must be whole; a digit text is a name.
    EXPECT_EQ(refused("select_tab", {{"tab", 1.9}}),
              "O argumento \"tab\" deve ser texto ou numero inteiro, nao numero com fracao; nada foi feito");
    EXPECT_EQ(ok("select_tab", {{"tab", 1}})["content"][0]["text"], "Aba 1 \"Outra\" selecionada");
    // The integer 1 found this tab just before; the text "1" is looked up as a name, and no tab is
    // called that.
    EXPECT_EQ(refused("select_tab", {{"tab", "1"}}), "Aba \"1\" nao existe (veja get_editor)");
    // Two tabs exist already, so the count starts at 2 and stops when the editor is full. The
    // message after it spells out the limit, so it must change together with ZT_MAX_TABS.
    for (int i = 2; i < ZT_MAX_TABS; i++) ok("new_tab");
    EXPECT_EQ(refused("new_tab", json::object()), "Limite de 8 abas atingido");

    // Blocks go to the tab named, and running it selects it first.
    ok("select_tab", {{"tab", 0}});
    // Tab 0 is selected here, so the block must reach the other tab through the name alone; it is
    // the run that switches the selection.
    add({{"type", "Events.WhenRun"}, {"tab", "Outra"}});
    ok("run", {{"tab", "Outra"}});
    EXPECT_EQ(editor->current_tab, 1);
}

TEST_F(Tools, SaveAndOpenAProject) {
    // The template has to be a writable array, because mkdtemp replaces the final X characters in
    // place.
    char folder[] = "/tmp/zentro_mcp_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/agente.json";
    int set = add({{"type", "Variables.Set"}, {"inputs", {"n", 42}}});
    json saved = ok("save_project", {{"path", path}});
    EXPECT_EQ(saved["content"][0]["text"].get<std::string>().rfind("Projeto salvo", 0), 0u) << saved;
    // The block is deleted and a second tab added so that the editor differs from the file.
    // Finding one tab and one stack again then proves that opening replaced the state and did not
    // add to it.
    ok("delete_block", {{"block", set}});
    ok("new_tab", {{"name", "Outra"}});

    json opened = ok("open_project", {{"path", path}});
    EXPECT_EQ(opened["content"][0]["text"].get<std::string>().rfind("Projeto aberto", 0), 0u) << opened;
    EXPECT_EQ(editor->tab_count, 1);
    ASSERT_EQ(store().stack_count, 1);
    // The stacks list holds slot indexes of top blocks, which is why it can index blocks directly
    // without slot(). Input 1 carries the value, as input 0 is the variable's name.
    EXPECT_STREQ(store().blocks[store().stacks[0]].input_texts[1], "42");

    // Failures answer the editor's own status line as an error.
    EXPECT_EQ(refused("save_project", {{"path", std::string(folder) + "/no/such/folder/x.json"}}).rfind("Falha ao salvar", 0), 0u);
    // A failed open must leave the current project alone, hence the tab count checked after it.
    EXPECT_FALSE(refused("open_project", {{"path", std::string(folder) + "/missing.json"}}).empty());
    EXPECT_EQ(editor->tab_count, 1);

    // A project the editor cannot hold whole is refused with its numbers; the open one stays.
    const std::string big = std::string(folder) + "/grande.json";
    std::string tabs;
    // One tab more than the limit makes nine minimal entries, with a comma before each entry but
    // the first.
    for (int t = 0; t < ZT_MAX_TABS + 1; t++) tabs += std::string(t > 0 ? "," : "") + "{\"name\":\"a\"}";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before open_project reads it.
    std::ofstream(big) << "{\"format\":\"zentro-project\",\"tabs\":[" << tabs << "]}";
    EXPECT_EQ(refused("open_project", {{"path", big}}), "Falha ao abrir: o projeto tem 9 abas; o editor comporta 8");
    EXPECT_EQ(editor->tab_count, 1);
    ASSERT_EQ(store().stack_count, 1);
    std::remove(big.c_str());
    std::remove(path.c_str());
    // A folder can be removed only when it is empty, so the files go first.
    rmdir(folder);
}

// Two programs on one project file: when the other one saved since this
// editor opened the file, save_project writes nothing and says why; the same
// call repeated then writes.
TEST_F(Tools, SaveProjectRefusesAFileChangedOnDiskOnce) {
    char folder[] = "/tmp/zentro_mcp_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/dois.json";
    add({{"type", "Variables.Set"}, {"inputs", {"n", 1}}});
    ok("save_project", {{"path", path}});
    // Opening records the state of the file that later saves are compared with. The block added
    // afterwards makes the editor's content differ from what it opened.
    ok("open_project", {{"path", path}});
    add({{"type", "Variables.Set"}, {"inputs", {"n", 2}}});
    // The other program's save.
    std::ofstream(path) << "{\"format\":\"zentro-project\",\"version\":2,\"tabs\":[{\"name\":\"deles\"}]}";
    // The file is read afresh at each call, so the same function shows its content before the
    // refusal, after it and after the second save.
    auto on_disk = [&path] {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string theirs = on_disk();

    EXPECT_EQ(refused("save_project", {{"path", path}}),
              "Não salvei: " + path +
                  " mudou no disco desde que foi aberto ou salvo aqui (outro programa gravou nele); salve de novo "
                  "para substituir");
    // The refusal must come before the file is touched; comparing the whole content also catches a
    // save that truncated it first.
    EXPECT_EQ(on_disk(), theirs);
    // The refusal works as a warning that is given once: an identical second call counts as
    // consent and replaces the other program's version.
    json again = ok("save_project", {{"path", path}});
    EXPECT_EQ(again["content"][0]["text"].get<std::string>().rfind("Projeto salvo", 0), 0u) << again;
    EXPECT_NE(on_disk(), theirs);
    // Saved by this editor: the next save writes at once.
    ok("save_project", {{"path", path}});
    // Another file than the project's own is not this check's business.
    ok("save_project", {{"path", std::string(folder) + "/outro.json"}});
    std::remove(path.c_str());
    std::remove((std::string(folder) + "/outro.json").c_str());
    rmdir(folder);
}

TEST_F(Tools, OutputReportAndBlockTypes) {
    json empty = ok("get_output");
    // With no variables the structured answer still carries an empty object, while the text leaves
    // the whole section out.
    EXPECT_EQ(empty["structuredContent"]["variables"], json::object());
    EXPECT_EQ(empty["content"][0]["text"].get<std::string>().find("Variaveis:"), std::string::npos);

    // The green flag without flag scripts still answers with the report.
    json flag = ok("run");
    EXPECT_NE(flag["content"][0]["text"].get<std::string>().find("Nenhum script"), std::string::npos);
    // The console travels once: in the text, with its length in the structured content.
    EXPECT_FALSE(flag["structuredContent"].contains("console"));
    // The length lets a client notice new output without receiving the console twice.
    EXPECT_EQ(flag["structuredContent"]["console_bytes"], std::strlen(editor->console));

    json none = ok("list_block_types", {{"category", "Nao Existe"}});
    // A filter that matches nothing is an ordinary answer with an empty list, not an error.
    EXPECT_EQ(none["structuredContent"]["types"], json::array());
    EXPECT_EQ(none["content"][0]["text"], "Nenhum tipo de bloco com esses filtros (veja as categorias em get_editor).");

    json all = ok("list_block_types")["structuredContent"]["types"];
    bool has_repeat = false;
    for (const json& type : all) {
        std::string name = type["type"];
        // The listing must agree with add_block, which refuses these same two types as not offered
        // in the palette.
        EXPECT_NE(name, "Editor.Scene");
        EXPECT_NE(name, "Literal.Integer");
        if (name == "Control.Repeat") {
            has_repeat = true;
            EXPECT_EQ(type["shape"], "c");
            EXPECT_EQ(type["inputs"], json::parse(R"([{"name":"vezes","kind":"numero"}])"));
        }
    }
    EXPECT_TRUE(has_repeat);
    json found = ok("list_block_types", {{"query", "Repeat"}})["structuredContent"]["types"];
    // An empty result would let the loop below pass without checking anything.
    ASSERT_FALSE(found.empty());
    for (const json& type : found) {
        // The query may match either the type or the label, so the two are joined before the
        // search.
        std::string text = type["type"].get<std::string>() + type["label"].get<std::string>();
        EXPECT_NE(text.find("Repeat"), std::string::npos) << text;
    }
}

// A reporter run by itself answers with its value in the same call, so nothing has to be advanced
// here. The value arrives as text, with its type beside it.
TEST_F(Tools, RunningAReporterAnswersItsValue) {
    int get = add({{"type", "Text.Length"}, {"inputs", {"abcd"}}});
    json result = ok("run", {{"stack", get}});
    EXPECT_EQ(result["structuredContent"]["value"], "4");
    EXPECT_FALSE(result["structuredContent"]["value_type"].get<std::string>().empty());
    EXPECT_NE(result["content"][0]["text"].get<std::string>().find("Valor: 4 ("), std::string::npos);
}

// The value 1e999 is beyond the range of a double. The requests are written as raw text because
// the JSON library prints an infinity as null, so a json value could not carry one to the server.
TEST_F(Tools, NumbersBeyondRangeAreRefused) {
    int repeat = add({{"type", "Control.Repeat"}});
    struct Case {
        const char* request;
        const char* message;
    };
    const std::string r = std::to_string(repeat);
    const Case cases[] = {
        {R"({"name":"add_block","arguments":{"type":"IO.PrintInt","x":1e999}})",
         "\"x\" deve ser um numero entre -1000000 e 1000000"},
        {R"({"name":"add_block","arguments":{"type":"IO.PrintInt","y":-1e999}})",
         "\"y\" deve ser um numero entre -1000000 e 1000000"},
        {R"({"name":"set_inputs","arguments":{"block":@,"inputs":[1e999]}})", "O valor do campo 0 nao e um numero finito"},
        {R"({"name":"delete_block","arguments":{"block":-1e999}})",
         "O argumento \"block\" deve ser numero inteiro, nao numero infinito; nada foi feito"},
        {R"({"name":"select_tab","arguments":{"tab":1e999}})",
         "O argumento \"tab\" deve ser texto ou numero inteiro, nao numero infinito; nada foi feito"},
        {R"({"name":"add_block","arguments":{"type":"IO.PrintInt","into":@,"mouth":1e999}})",
         "O argumento \"mouth\" deve ser numero inteiro, nao numero infinito; nada foi feito"},
        {R"({"name":"add_block","arguments":{"type":"IO.PrintInt","into":@,"mouth":1}})", "O bloco @ tem 1 boca(s)"},
    };
    // This must be a std::string copy: a pointer into the block would show the changed text and
    // the final comparison could not fail.
    const std::string before = block(repeat).input_texts[0];
    // Each @ stands for the id of the repeat block, in requests and in messages. The search
    // restarts from the beginning after a replacement, which ends because an id contains digits
    // and no @.
    auto with_id = [&](std::string text) {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@')) text.replace(at, 1, r);
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        std::string request =
            std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)") + with_id(c.request) + "}";
        char* text = zt_mcp_jsonrpc_dispatch(editor->mcp, request.c_str(), nullptr, nullptr);
        ASSERT_NE(text, nullptr);
        json result = json::parse(text)["result"];
        std::free(text);
        EXPECT_EQ(result["isError"], true);
        EXPECT_EQ(result["content"][0]["text"], with_id(c.message));
    }
    EXPECT_EQ(block(repeat).input_texts[0], before);
    EXPECT_EQ(store().stack_count, 1);
}

// The bad bytes are written straight into the editor's buffers. The first two can appear nowhere
// in UTF-8, the one in the tab name starts a character that never continues, and the one in the
// console continues a character that never started.
TEST_F(Tools, TextsWithInvalidUtf8AreRepliedAsValidUtf8) {
    int print = add({{"type", "IO.Print"}});
    std::strcpy(block(print).input_texts[0], "ok\xff\xfe");
    std::strcpy(editor->tabs[0].name, "aba\xc3");
    // The copy returns its destination, so one expression fills the console and measures it. The
    // length has to be set by hand, here to 8, because the text did not come through the editor's
    // own printing.
    editor->console_length = static_cast<int>(std::strlen(std::strcpy(editor->console, "saida \x80\n")));
    // Input 1 is changed by name so that the broken text in input 0 stays and has to appear in the
    // answer's label.
    json answer = ok("set_inputs", {{"block", print}, {"inputs", {{"value", 1}}}});  // parsed by a strict reader
    // EF BF BD is the replacement character U+FFFD. It appears twice because the two bad bytes are
    // replaced one for one and not as a single run.
    EXPECT_NE(answer["structuredContent"]["label"].get<std::string>().find("ok\xEF\xBF\xBD\xEF\xBF\xBD"),
              std::string::npos);
    EXPECT_EQ(ok("get_editor")["structuredContent"]["tabs"][0]["name"], "aba\xEF\xBF\xBD");
    EXPECT_NE(ok("get_output")["content"][0]["text"].get<std::string>().find("saida \xEF\xBF\xBD\n"), std::string::npos);
}

// Deleting and moving the blocks a running script walks never lets the VM run freed or reused slots.
TEST_F(Tools, EditsWhileScriptsRun) {
    // Apart from the start and the end there is little to compare: the slices in between pass by
    // not crashing while the blocks they walk are moved, freed and replaced.
    int set = add({{"type", "Variables.Set"}, {"inputs", {"n", 0}}});
    int forever = add({{"type", "Control.Forever"}, {"below", set}});
    int change = add({{"type", "Variables.Change"}, {"inputs", {"n", 1}}, {"into", forever}, {"mouth", 0}});
    add({{"type", "Variables.Change"}, {"inputs", {"n", 1}}, {"below", change}});
    ok("run", {{"stack", set}});
    ASSERT_TRUE(editor->vm_running);
    zt_vm_schedule(editor);
    // The block below change goes along, which leaves the running loop with an empty mouth for the
    // next slice.
    ok("move_block", {{"block", change}, {"x", 300}, {"y", 300}});
    zt_vm_schedule(editor);
    ok("delete_block", {{"block", set}, {"with_below", true}});
    // New blocks reuse the freed slots while the run still names them.
    for (int i = 0; i < 4; i++) add({{"type", "IO.PrintInt"}});
    // Several slices are run, so that a stale reference to a freed slot has more than one chance
    // to be followed.
    for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
    ok("delete_block", {{"block", change}, {"with_below", true}});
    for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
    ok("stop");
    EXPECT_FALSE(editor->vm_running);
}

}  // namespace

namespace {

// The editor's start reads ZENTRO_MCP_PORT; only the server fields of the record are used.
class PortChoice : public ::testing::Test {
protected:
    // The server is stopped before the record that points to it is freed. The variable is cleared
    // because the environment belongs to the whole process and would reach later tests.
    void TearDown() override {
        zt_mcp_editor_stop(editor);
        std::free(editor);
        unsetenv("ZENTRO_MCP_PORT");
    }
    // The variable must be set before the start that reads it. What the start writes to stderr is
    // returned, so a test can compare the message or its absence.
    std::string start(const char* value) {
        setenv("ZENTRO_MCP_PORT", value, 1);
        ::testing::internal::CaptureStderr();
        zt_mcp_editor_start(editor);
        return ::testing::internal::GetCapturedStderr();
    }
    // The record is zeroed, so its server pointer starts as null, and a new one is made per test
    // because the framework builds a new fixture object each time.
    zt_editor* editor = static_cast<zt_editor*>(std::calloc(1, sizeof(zt_editor)));
};

TEST_F(PortChoice, BelowOneOrNotANumberMeansNoServerAndNoMessage) {
    for (const char* value : {"0", "-5", "abc"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(start(value), "");
        // No port does not mean no server object: it exists with its full set of tools and can
        // still be used by direct dispatch.
        ASSERT_NE(editor->mcp, nullptr);
        EXPECT_EQ(zt_mcp_server_tool_count(editor->mcp), ZT_AGENT_TOOL_COUNT);
        EXPECT_EQ(zt_mcp_server_port(editor->mcp), 0);
        // Stopping inside the loop gives the next value a fresh start. It also clears the pointer,
        // and TearDown then stops the same record once more.
        zt_mcp_editor_stop(editor);
        EXPECT_EQ(editor->mcp, nullptr);
    }
}

TEST_F(PortChoice, TakenPortsAreSkipped) {
    // Two neighbouring ports held by other servers.
    zt_mcp_server* first = zt_mcp_server_new(nullptr, nullptr, nullptr);
    zt_mcp_server* second = zt_mcp_server_new(nullptr, nullptr, nullptr);
    int port = 0;
    // Port 0 lets the system choose a free port, but its neighbour may be in use, so the pair is
    // tried up to 50 times. Candidates from 65000 up are passed over, which leaves room above the
    // pair.
    for (int tries = 0; tries < 50 && port == 0; tries++) {
        ASSERT_TRUE(zt_mcp_server_listen(first, 0));
        int candidate = zt_mcp_server_port(first);
        if (candidate < 65000 && zt_mcp_server_listen(second, candidate + 1)) port = candidate;
    }
    ASSERT_NE(port, 0);
    std::string message = start(std::to_string(port).c_str());
    // With port and port + 1 both held, the search has to go past two failures in a row and settle
    // on the third number.
    EXPECT_EQ(zt_mcp_server_port(editor->mcp), port + 2);
    EXPECT_EQ(message, "[zentro] servidor MCP em http://127.0.0.1:" + std::to_string(port + 2) + "/mcp\n");
    zt_mcp_server_free(first);
    zt_mcp_server_free(second);
}

TEST_F(PortChoice, TriesStopAtTheHighestPort) {
    // 65535 is the only port tried; when it is taken, the start says so.
    zt_mcp_server* holder = zt_mcp_server_new(nullptr, nullptr, nullptr);
    // Binding can fail because some other process has the port already. That suits the test as
    // well, since the port is taken either way.
    bool held = zt_mcp_server_listen(holder, 65535);
    std::string message = start("65535");
    if (held) {
        EXPECT_EQ(message, "[zentro] servidor MCP: nenhuma porta livre a partir de 65535\n");
        // Port 0 after the message shows that the search did not wrap around or continue past the
        // top of the range.
        EXPECT_EQ(zt_mcp_server_port(editor->mcp), 0);
    } else {
        EXPECT_EQ(zt_mcp_server_port(editor->mcp), 0);  // someone else holds it
    }
    zt_mcp_server_free(holder);
}

}  // namespace
