// The agent tools for whole stacks on a live headless editor: listing,
// reading, adding, replacing, deleting and moving stacks as scratchblocks text.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "../../test_files.h"
#include "mcp_call.h"
#include "zt_agent.h"
#include "../../services/scratchblocks_fixture.h"
#include "zt_a11y_blocks.h"
#include "zt_eblock_layout.h"
#include "zt_mcp.h"

namespace {

using nlohmann::json;

// Fixture for the tests that drive the stack tools through the editor's MCP entry. A call goes out
// through reply(), and ok() or refused() then checks the isError flag of the result, so a test
// reads like an exchange with an agent. The tools' effects are also checked directly on store(),
// the block storage of the same live editor.
class StackTools : public sbtest::Editor {
protected:
    // Hands back only the "result" member of the answer. The status is received and dropped, so
    // success or refusal is judged from isError alone.
    json reply(const std::string& tool, const json& arguments) {
        int status = 0;
        return mcptest::call_tool(editor->mcp, ++id, tool, arguments, &status)["result"];
    }
    // The check is an EXPECT, so a refused call is reported with its text but the test runs on
    // with whatever came back.
    json ok(const std::string& tool, const json& arguments = json::object()) {
        json r = reply(tool, arguments);
        EXPECT_FALSE(r["isError"].get<bool>()) << tool << ": " << r["content"][0]["text"];
        return r;
    }
    // The mirror of ok(): the call must fail, and the error text is returned so that the caller
    // can compare its wording.
    std::string refused(const std::string& tool, const json& arguments) {
        json r = reply(tool, arguments);
        EXPECT_TRUE(r["isError"].get<bool>()) << tool << " " << arguments.dump();
        return r["content"][0]["text"];
    }
    std::string text_of(const json& r) { return r["content"][0]["text"]; }
    // Counts occupied slots instead of reading slot_count, because a slot below slot_count can be
    // free once its block is deleted.
    int used() {
        int live = 0;
        for (int i = 0; i < store().slot_count; i++) live += store().blocks[i].in_use ? 1 : 0;
        return live;
    }
    // Incremented before each call, so the first request carries id 1 and no two requests of a
    // test share one.
    int id = 0;
};

TEST_F(StackTools, AnEmptyTabListsOnlyItsHeader) {
    json r = ok("list_stacks");
    EXPECT_EQ(text_of(r), "Aba 0 \"" + std::string(editor->tabs[0].name) + "\": 0 pilha(s)\n\n");
    // An empty tab must give an empty array, not null or a missing key.
    EXPECT_EQ(r["structuredContent"]["stacks"], json::array());
    EXPECT_EQ(text_of(ok("get_scratchblocks")), "(aba vazia)");
}

TEST_F(StackTools, AddListGetAndTheListingOrder) {
    // Blank lines separate the three stacks. The body of the repeat is deliberately not indented,
    // and x and y place only the first stack.
    json added = ok("add_scratchblocks", {{"code", "when flag clicked\nrepeat (3)\nsay [oi]\nend\nsay [fim]\n\n"
                                                   "say [b]\n\nsay [c]\n"},
                                          {"x", 100},
                                          {"y", 50}});
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(text_of(added).rfind("3 pilha(s) na aba", 0), 0u) << text_of(added);
    json stacks = added["structuredContent"]["stacks"];
    ASSERT_EQ(stacks.size(), 3u);
    EXPECT_EQ(stacks[0]["x"], 100);
    EXPECT_EQ(stacks[0]["y"], 50);
    // The text is written anew from the blocks, which is why the mouth's content comes back
    // indented by two spaces.
    EXPECT_EQ(stacks[0]["scratchblocks"], "when flag clicked\nrepeat (3)\n  say [oi]\nend\nsay [fim]\n");
    // Each further stack lies 24 px below the box of the one before.
    for (int s = 1; s < 3; s++) {
        float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
        // The tools speak in block ids and the layout functions in slots, so the id is converted
        // first.
        zt_eblock_stack_bounds(&store(), zt_agent_block_slot(&store(), stacks[s - 1]["id"].get<zt_agent_id>()), &min_x,
                               &min_y, &max_x, &max_y);
        // Rules out an empty or flat box, with which the exact spacing check that follows would
        // prove nothing.
        EXPECT_GT(max_y, stacks[s - 1]["y"].get<float>() + 20.0f);
        EXPECT_EQ(stacks[s]["y"].get<float>(), max_y + 24.0f) << s;
        EXPECT_EQ(stacks[s]["x"], 100);
    }

    json blocks = stacks[0]["blocks"];
    ASSERT_EQ(blocks.size(), 4u);
    std::vector<std::string> relations;
    for (const json& b : blocks) relations.push_back(b["relation"]);
    // The order is hat, repeat, the say inside the mouth, the say after the repeat. "boca 0" is
    // the repeat's first mouth.
    EXPECT_EQ(relations, (std::vector<std::string>{"topo", "abaixo", "boca 0", "abaixo"}));
    EXPECT_EQ(blocks[1]["type"], "Control.Repeat");
    // The parent is the block this one hangs from, the repeat, and not the say in the mouth that
    // is listed just before it.
    EXPECT_EQ(blocks[3]["parent"], blocks[1]["id"]);

    int root = stacks[0]["id"];
    int third = blocks[2]["id"];
    // Any block's id stands for its whole stack: the id of the say inside the repeat returns the
    // full text, hat included.
    EXPECT_EQ(text_of(ok("get_scratchblocks", {{"stack", third}})), stacks[0]["scratchblocks"].get<std::string>());

    // Two stacks at the same y keep the stack-list order.
    int b = stacks[1]["id"], c = stacks[2]["id"];
    // c is moved before b, the reverse of their creation, so the expected order of c then b cannot
    // come from creation order. The root stays at y 50 and is still listed first.
    ok("move_stack", {{"stack", c}, {"x", 0}, {"y", 500}});
    ok("move_stack", {{"stack", b}, {"x", 0}, {"y", 500}});
    json listed = ok("list_stacks")["structuredContent"]["stacks"];
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]["id"], root);
    EXPECT_EQ(listed[1]["id"], c);
    EXPECT_EQ(listed[2]["id"], b);
}

// A long stack text is never cut in the listing text: an agent that feeds it
// back to replace_stack keeps every block.
TEST_F(StackTools, LongStackTextsAreListedWhole) {
    std::string code = "when flag clicked\n";
    for (int i = 0; i < 40; i++) code += "say [linha numero " + std::to_string(i) + "]\n";
    json stacks = ok("add_scratchblocks", {{"code", code}})["structuredContent"]["stacks"];
    std::string text = stacks[0]["scratchblocks"];
    // The code is already in the form the writer produces, so the comparison can be exact.
    EXPECT_EQ(text, code);
    std::string listing = text_of(ok("list_stacks"));
    EXPECT_NE(listing.find(code), std::string::npos);

    int root = stacks[0]["id"];
    int before = used();
    ok("replace_stack", {{"stack", root}, {"code", text}});
    // Equal counts mean that the old 41 blocks were released and as many new ones made.
    EXPECT_EQ(used(), before);
    EXPECT_EQ(ok("list_stacks")["structuredContent"]["stacks"][0]["scratchblocks"], code);
}

TEST_F(StackTools, CodeWithProblemsChangesNothing) {
    json stacks = ok("add_scratchblocks", {{"code", "say [a]\nsay [b]\n"}})["structuredContent"]["stacks"];
    int root = stacks[0]["id"];
    int before = used();
    // Snapshot of ids, positions and texts, compared after the refusals to catch changes that
    // leave the block count the same.
    std::string listing = text_of(ok("list_stacks"));

    EXPECT_EQ(refused("add_scratchblocks", {{"code", "say [x]\nwalk around\nsay [y]\n"}}),
              "Nada foi criado: linha 2: bloco desconhecido: walk around. Corrija o codigo e envie de novo. Os rotulos aceitos estao em list_block_types.");
    EXPECT_EQ(refused("replace_stack", {{"stack", root}, {"code", "say [x]\nwalk around\n"}}),
              "O codigo novo nao virou nenhuma pilha: linha 2: bloco desconhecido: walk around; a pilha " +
                  std::to_string(root) + " ficou como estava. Os rotulos aceitos estao em list_block_types.");
    EXPECT_EQ(refused("add_scratchblocks", {{"code", "define soma (a)\nsay (a)\nwalk\n"}}).rfind("Nada foi criado", 0),
              0u);
    // User blocks are looked up on the editor, so counting the store's slots would not show a
    // leftover definition.
    EXPECT_EQ(zt_userblock_find(editor, "soma"), nullptr);  // the definition was not made either
    EXPECT_EQ(used(), before);
    EXPECT_EQ(text_of(ok("list_stacks")), listing);

    EXPECT_EQ(refused("add_scratchblocks", {{"code", ""}}), "Falta o argumento \"code\" (texto em scratchblocks)");
    // A move needs both coordinates; giving x alone is refused and does not keep the old y.
    EXPECT_EQ(refused("move_stack", {{"stack", root}, {"x", 3}}), "Faltam x e y");
}

// Every problem of the code reaches the agent whole, with its line number.
TEST_F(StackTools, EveryProblemReachesTheAgent) {
    std::string code, problems;
    for (int i = 1; i <= 30; i++) {
        code += "say [" + std::to_string(i) + "]\nwalk around number " + std::to_string(i) + "\n";
        problems += (i > 1 ? "; linha " : "linha ") + std::to_string(2 * i) +
                    ": bloco desconhecido: walk around number " + std::to_string(i);
    }
    EXPECT_EQ(refused("add_scratchblocks", {{"code", code}}),
              "Nada foi criado: " + problems + ". Corrija o codigo e envie de novo. Os rotulos aceitos estao em list_block_types.");
    int root = ok("add_scratchblocks", {{"code", "say [a]\n"}})["structuredContent"]["stacks"][0]["id"];
    // The same problem list must come through the replace path, which words the text around it
    // differently.
    EXPECT_EQ(refused("replace_stack", {{"stack", root}, {"code", code}}),
              "O codigo novo nao virou nenhuma pilha: " + problems + "; a pilha " + std::to_string(root) +
                  " ficou como estava. Os rotulos aceitos estao em list_block_types.");
}

// Problems past what an answer carries: the answer names as many as fit,
// counts the rest and names the file in the user's folder that lists them all.
TEST_F(StackTools, ProblemsPastTheAnswerGoToAFile) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/zt-sbtools-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const char* old_home = std::getenv("HOME");
    // Copied before HOME is changed, since setenv may invalidate the pointer that getenv returned.
    std::string saved = old_home != nullptr ? old_home : "";
    setenv("HOME", folder, 1);
    std::string code;
    for (int i = 1; i <= 2000; i++) code += "walk around the long road number " + std::to_string(i) + "\n";
    std::string answer = refused("add_scratchblocks", {{"code", code}});
    // Put back right after the call and before any check, so the temporary home is seen by this
    // one call only.
    setenv("HOME", saved.c_str(), 1);
    std::string list = std::string(folder) + "/.zentro/importacao-avisos.txt";
    EXPECT_NE(answer.find("problema(s), lista completa em " + list), std::string::npos) << answer.substr(0, 200);
    EXPECT_EQ(answer.rfind("Nada foi criado: linha 1: bloco desconhecido: walk around the long road number 1; ", 0), 0u);
    std::string listed = read_file(list);
    // One line for each of the 2000 problems, plus one more line.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2001);
    EXPECT_NE(listed.find("linha 2000: bloco desconhecido: walk around the long road number 2000\n"), std::string::npos);
    EXPECT_EQ(std::system(("rm -rf '" + std::string(folder) + "'").c_str()), 0);
}

// A label two libraries share never refuses the agent's code: the stack is
// made and the answer carries the note naming the block picked.
TEST_F(StackTools, TheAgentsAnswerCarriesANoteWithoutRefusing) {
    json added = ok("add_scratchblocks", {{"code", "say (carregue a imagem [a.png])\n"}});
    const std::string note = "nota: linha 1: rótulo de Image e de PPM, lido como Image.Load (Image); para o de PPM "
                             "termine o bloco com \" :: PPM.Load\": carregue a imagem [a.png]";
    EXPECT_NE(text_of(added).find("1 pilha(s) na aba"), std::string::npos) << text_of(added);
    EXPECT_NE(text_of(added).find("Aviso: " + note), std::string::npos) << text_of(added);
    // The structured field holds the bare note; only the readable text puts "Aviso: " in front.
    EXPECT_EQ(added["structuredContent"]["warning"], note);
    json blocks = added["structuredContent"]["stacks"][0]["blocks"];
    ASSERT_EQ(blocks.size(), 2u);
    // Block 0 is the say and block 1 the reporter nested in it, which is the one with the shared
    // label.
    EXPECT_EQ(blocks[1]["type"], "Image.Load");

    // The same with the other library asked for: no note.
    json other = ok("replace_stack", {{"stack", added["structuredContent"]["stacks"][0]["id"]},
                                      {"code", "say (carregue a imagem [a.ppm] :: PPM.Load)\n"}});
    // contains() looks for the key without adding it, which indexing a non-const json would do.
    EXPECT_FALSE(other["structuredContent"].contains("warning")) << text_of(other);
    EXPECT_EQ(other["structuredContent"]["stacks"][0]["blocks"][1]["type"], "PPM.Load");
}

TEST_F(StackTools, ReplaceDeleteAndMove) {
    json stacks = ok("add_scratchblocks", {{"code", "say [a]\nsay [b]\nsay [c]\n"}, {"x", 10}, {"y", 20}})
                      ["structuredContent"]["stacks"];
    int root = stacks[0]["id"];
    int third = stacks[0]["blocks"][2]["id"];
    // Addressed by its third block, the whole stack is replaced, not just the part from that block
    // down.
    json replaced = ok("replace_stack", {{"stack", third}, {"code", "say [novo]\n"}});
    json fresh = replaced["structuredContent"]["stacks"];
    ASSERT_EQ(fresh.size(), 1u);
    // The new stack takes the position of the old stack's top, although the id given belonged to a
    // block lower down.
    EXPECT_EQ(fresh[0]["x"], 10);
    EXPECT_EQ(fresh[0]["y"], 20);
    EXPECT_NE(fresh[0]["id"], root);  // made before the old stack went
    EXPECT_EQ(store().stack_count, 1);
    EXPECT_EQ(used(), 1);

    int now = fresh[0]["id"];
    EXPECT_EQ(text_of(ok("move_stack", {{"stack", now}, {"x", 300}, {"y", 400}})),
              "Pilha " + std::to_string(now) + " em (300, 400)");
    EXPECT_EQ(text_of(ok("delete_stack", {{"stack", now}})).rfind("Pilha " + std::to_string(now) + " (\"", 0), 0u);
    EXPECT_EQ(used(), 0);
    EXPECT_EQ(store().stack_count, 0);
}

}  // namespace

namespace {

using nlohmann::json;

// Adds nothing to the fixture; it gives the tests on labels and texts a suite name of their own.
class AgentTexts : public StackTools {};

// Every label list_block_types gives, its inputs filled as their kinds
// ask, reads back as that block type.
TEST_F(AgentTexts, EveryListedLabelImportsAsItsType) {
    json types = ok("list_block_types")["structuredContent"]["types"];
    // Without a floor on the size, an empty list would let the loop pass without checking
    // anything.
    ASSERT_GT(types.size(), 100u);
    for (const json& entry : types) {
        std::string type = entry["type"], label = entry["label"], shape = entry["shape"];
        SCOPED_TRACE(type + " \"" + label + "\"");
        std::string line;
        for (size_t i = 0; i < label.size(); i++) {
            // %1 to %9 mark inputs and k counts from zero, so %2 gives k = 1. A percent sign not
            // followed by such a digit is copied as plain text.
            if (label[i] == '%' && i + 1 < label.size() && label[i + 1] >= '1' && label[i + 1] <= '9') {
                int k = label[i + 1] - '1';
                i++;
                // A mouth is not written on the block's own line, so its marker is dropped.
                if (zt_scratchblocks_input_kind(type.c_str(), k, editor) == ZT_SB_INPUT_SUBSTACK) continue;
                std::string kind = k < static_cast<int>(entry["inputs"].size()) ? entry["inputs"][k]["kind"] : "texto";
                // A variable is written by its name alone.
                line += type == "Variables.Get" ? "pontos" : kind == "booleano" ? "<>" : kind == "numero" ? "(7)" : "[7]";
            } else {
                line += label[i];
            }
        }
        // A reporter or boolean needs its own brackets to be read as one when it stands alone on a
        // line.
        if (shape == "reporter") line = "(" + line + ")";
        if (shape == "booleano") line = "<" + line + ">";
        // A block with two mouths is told from its one-mouth twin by its "else".
        if (zt_scratchblocks_shape_of(type.c_str(), editor) == ZT_SB_SHAPE_C_ELSE) line += "\nelse\nend";
        zt_project_tab tab{};
        char error[512] = "";
        zt_scratchblocks_import((line + "\n").c_str(), &tab, &catalog, error, sizeof error);
        EXPECT_STREQ(error, "") << line;
        // Stops here if nothing was imported, because the next line reads the first top block.
        ASSERT_GE(tab.top_count, 1) << line;
        EXPECT_EQ(std::string(tab.blocks[tab.top[0]].type), type) << line;
        zt_project_tab_clear(&tab);
    }
}

// The agent's block labels are the accessibility tree's: a user block reads
// with its own words, not its type id.
TEST_F(AgentTexts, BlocksAreDescribedAsTheTreeDescribesThem) {
    json stacks = ok("add_scratchblocks", {{"code", "define saudar (nome)\nsay (nome :: custom-arg)\n\n"
                                                    "when flag clicked\nsaudar [Ana]\n"}})["structuredContent"]["stacks"];
    ASSERT_EQ(stacks.size(), 2u);
    // Stack 0 is the definition; the call is the second block of stack 1, below the hat.
    json call = stacks[1]["blocks"][1];
    EXPECT_EQ(call["type"], "User.saudar");
    std::string label = call["label"];
    EXPECT_EQ(label.find("User."), std::string::npos) << label;
    char tree[256];
    zt_a11y_describe_block(&store(), zt_agent_block_slot(&store(), call["id"].get<zt_agent_id>()), tree, sizeof tree, 0);
    EXPECT_EQ(label, tree);
    EXPECT_NE(label.find("Ana"), std::string::npos) << label;
}

// A try block with its three mouths, listed and fed back to replace_stack,
// keeps every block.
TEST_F(AgentTexts, ReplacingAStackWithItsListedTextKeepsEveryBlock) {
    std::string code = "when flag clicked\ntente :: Errors.Try\n  say [corpo]\nelse\n  say [erro]\n"
                       "finalmente :: Errors.Try\n  say [sempre]\nend\n";
    json stacks = ok("add_scratchblocks", {{"code", code}})["structuredContent"]["stacks"];
    ASSERT_EQ(stacks.size(), 1u);
    EXPECT_EQ(stacks[0]["scratchblocks"], code);
    int before = used();
    // The hat, the try and three says. The "else" and "finalmente" lines open further mouths of
    // the same try and add no block.
    EXPECT_EQ(before, 5);
    json listed = ok("list_stacks")["structuredContent"]["stacks"];
    // The text comes from the listing, not from the local string, so this follows the path an
    // agent takes.
    ok("replace_stack", {{"stack", listed[0]["id"]}, {"code", listed[0]["scratchblocks"]}});
    EXPECT_EQ(used(), before);
    EXPECT_EQ(ok("list_stacks")["structuredContent"]["stacks"][0]["scratchblocks"], code);
}

}  // namespace
