// Scratchblocks text over every registered block type, the module libraries
// and two user blocks loaded: each type alone, random stacks (export then
// import reads the same to the VM, literals included, and prints the same)
// and random damage (every other line still imports).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "scratchblocks_world.h"
#include "zt_utf8.h"

namespace {

class Property : public ::testing::Test {
protected:
    // open() reports a problem as text and an empty text means success. A failure is fatal, so no
    // test body runs on a world that did not open.
    void SetUp() override { ASSERT_EQ(w.open(), ""); }
    void TearDown() override { w.close(); }
    sbworld::world w;
};

// Every type with its inputs filled and its mouths holding a block.
TEST_F(Property, EveryRegisteredTypeRoundTrips) {
    sbworld::catalogue_types types(w);
    // The loops below would pass with nothing to check, so a short list of types has to fail
    // first.
    ASSERT_GT(types.size(), 150u);
    // Module blocks are among them, JSON's included.
    bool json = false;
    for (const auto* list : {&types.statements, &types.reporters, &types.booleans}) {
        for (const sbworld::type_info& t : *list) json = json || t.id.starts_with("Json.");
    }
    EXPECT_TRUE(json);
    // So are user blocks, a reporter among them (nested in inputs).
    bool user_reporter = false;
    // Looks for the exact id, since the point is that a user block that gives a value is in the
    // reporters group and so can be drawn as an input.
    for (const sbworld::type_info& t : types.reporters) user_reporter = user_reporter || t.id == "User.dobro";
    EXPECT_TRUE(user_reporter);
    for (const auto* list : {&types.statements, &types.caps, &types.c_blocks, &types.hats, &types.reporters,
                             &types.booleans}) {
        for (const sbworld::type_info& t : *list) {
            SCOPED_TRACE(t.id);
            zt_project_tab tab{};
            int b = zt_project_tab_new_block(&tab);
            std::strcpy(tab.blocks[b].type, t.id.c_str());
            tab.blocks[b].x = 40;
            tab.blocks[b].y = 40;
            zt_project_tab_raise_top(&tab, b);
            // Fills each input with what its kind accepts: a block where only a block fits, typed
            // text elsewhere.
            for (int i = 0; i < t.inputs; i++) {
                int kind = zt_scratchblocks_input_kind(t.id.c_str(), i, w.editor);
                // Makes a block holding the text in its input 0 and plugs it into input i of b,
                // the block under test.
                auto add = [&](const char* type, const char* text) {
                    int c = zt_project_tab_new_block(&tab);
                    std::strcpy(tab.blocks[c].type, type);
                    zt_project_tab_set_text(&tab, c, 0, text);
                    zt_project_tab_link(&tab, b, ZT_PROJECT_LINK_INPUT + i, c);
                };
                if (kind == ZT_SB_INPUT_SUBSTACK) {
                    add("IO.Print", "dentro");
                } else if (kind == ZT_SB_INPUT_BOOLEAN) {
                    add("Input.MouseDown", "");
                } else if (kind == ZT_SB_INPUT_NUMBER) {
                    // The value depends on the slot, 2 for input 0 and 3 for input 1, so two
                    // inputs swapped by the round trip are seen. The texts below do the same with
                    // "t0" and "t1".
                    zt_project_tab_set_text(&tab, b, i, std::to_string(i + 2).c_str());
                } else {
                    zt_project_tab_set_text(&tab, b, i, ("t" + std::to_string(i)).c_str());
                }
            }
            // How many mouths to fill, by shape: two for an if-else form, three for Errors.Try,
            // which shares that shape, and one for C-blocks and caps. The other shapes have none.
            int mouths = t.shape == ZT_SB_SHAPE_C_ELSE ? (t.id == "Errors.Try" ? 3 : 2)
                         : t.shape == ZT_SB_SHAPE_C || t.shape == ZT_SB_SHAPE_CAP ? 1
                                                                                   : 0;
            for (int m = 0; m < mouths; m++) {
                int c = zt_project_tab_new_block(&tab);
                std::strcpy(tab.blocks[c].type, "IO.Print");
                // Mouth bodies say "m0", "m1" and "m2", so a body that comes back in another mouth
                // does not pass for the right one.
                zt_project_tab_set_text(&tab, c, 0, ("m" + std::to_string(m)).c_str());
                zt_project_tab_link(&tab, b, ZT_PROJECT_LINK_MOUTH + m, c);
            }
            // round_trip returns a description of the first thing wrong, or an empty text. The
            // check is not fatal, so one bad type does not hide the ones after it.
            EXPECT_EQ(sbworld::round_trip(w, tab), "");
            zt_project_tab_clear(&tab);
        }
    }
}

// Every type again, with the values that text has the hardest time with: long
// texts full of brackets, backslashes and "::", variables named with them,
// ten nested joins (lines of 700 bytes and more), a reporter of a library
// that is not loaded, and C-blocks holding 60 nested repeats.
TEST_F(Property, EveryRegisteredTypeRoundTripsWithHardValues) {
    sbworld::catalogue_types types(w);
    // The piece is 20 characters long, so 24 copies give exactly 480, far more than the 63 that go
    // in the input's own text.
    std::string long_text;
    while (long_text.size() < 480) long_text += "[a] (b) <c> \\d :: e ";
    // Each name stresses the end or the middle of a bracket: a "::" that could start a suffix, a
    // final backslash that could escape the closing bracket, and brackets of other kinds.
    const char* const names[] = {"a :: b", "x[1]\\", "(p) <q>", "c::"};
    // Counts inputs over the whole test and is not reset per type, so types with a single input
    // also take turns at the three kinds of value.
    size_t at = 0;
    for (const auto* list : {&types.statements, &types.caps, &types.c_blocks, &types.hats, &types.reporters,
                             &types.booleans}) {
        for (const sbworld::type_info& t : *list) {
            SCOPED_TRACE(t.id);
            zt_project_tab tab{};
            // Only makes the block and gives back its index; the caller links it, which lets a
            // nest be built from the inside out.
            auto make = [&](const char* type, const std::string& text) {
                int c = zt_project_tab_new_block(&tab);
                std::strcpy(tab.blocks[c].type, type);
                zt_project_tab_set_text(&tab, c, 0, text.c_str());
                return c;
            };
            int b = make(t.id.c_str(), "");
            tab.blocks[b].x = 40;
            tab.blocks[b].y = 40;
            zt_project_tab_raise_top(&tab, b);
            for (int i = 0; i < t.inputs; i++) {
                int kind = zt_scratchblocks_input_kind(t.id.c_str(), i, w.editor);
                int c = -1;
                if (kind == ZT_SB_INPUT_SUBSTACK) {
                    c = make("IO.Print", "dentro");
                } else if (kind == ZT_SB_INPUT_BOOLEAN) {
                    c = make("Input.MouseDown", "");
                } else if (i == t.inputs - 1 && i > 0) {
                    // The last input gets the unloaded reporter only when the type has more than
                    // one, otherwise single-input types would never see the other hard values.
                    c = make(sbworld::UNLOADED_REPORTER, "7");
                } else if (at % 3 == 0) {
                    // The input's text holds the first 63 characters and the long text holds all
                    // 480, so the full value survives only if the long one is carried through.
                    c = make("Literal.Text", long_text.substr(0, 63));
                    zt_project_tab_set_lit(&tab, c, long_text.c_str());
                } else if (at % 3 == 1) {
                    // This branch sees at = 1, 4, 7, 10, so at / 3 % 4 gives 0, 1, 2, 3 and walks
                    // through all the names before starting again.
                    c = make("Variables.Get", names[at / 3 % 4]);
                } else {
                    int inner = make("Literal.Text", std::string(60, 'z'));
                    zt_project_tab_set_lit(&tab, inner, std::string(60, 'z').c_str());
                    // Each join holds 60 letters in input 0 and the nest so far in input 1. After
                    // ten turns c is the outermost join, with the j's, and the literal of z's is
                    // at the centre: 660 letters before any bracket or label.
                    for (int k = 0; k < 10; k++) {
                        c = make("Text.Concat", std::string(60, static_cast<char>('a' + k)));
                        zt_project_tab_link(&tab, c, ZT_PROJECT_LINK_INPUT + 1, inner);
                        inner = c;
                    }
                }
                at++;
                zt_project_tab_link(&tab, b, ZT_PROJECT_LINK_INPUT + i, c);
            }
            int mouths = t.shape == ZT_SB_SHAPE_C_ELSE ? (t.id == "Errors.Try" ? 3 : 2)
                         : t.shape == ZT_SB_SHAPE_C || t.shape == ZT_SB_SHAPE_CAP ? 1
                                                                                   : 0;
            for (int m = 0; m < mouths; m++) {
                // The chooser always answers 0, so the nest is the same in each run and a failure
                // points at the type under test.
                sbworld::generator nests(w, types, [](uint32_t) { return 0u; });
                nests.use(&tab);
                // Inside b's mouth the 60 repeats make 61 levels, which stays within the limit of
                // 64 that NestingAsDeepAsTheVmRuns checks.
                zt_project_tab_link(&tab, b, ZT_PROJECT_LINK_MOUTH + m, nests.nest(60));
            }
            EXPECT_EQ(sbworld::round_trip(w, tab), "");
            zt_project_tab_clear(&tab);
        }
    }
}

// Every type with a long number (63 digits, all an input holds, and the
// same plugged as a text literal) in each of its value inputs: the export and
// the import agree on its brackets, so it prints the same after its import.
TEST_F(Property, LongNumbersKeepTheirBracketsInEveryType) {
    sbworld::catalogue_types types(w);
    // One 3 and 62 zeros: 63 digits with no terminator to spare.
    const std::string digits = "3" + std::string(62, '0');
    for (const auto* list : {&types.statements, &types.caps, &types.c_blocks, &types.hats, &types.reporters,
                             &types.booleans}) {
        for (const sbworld::type_info& t : *list) {
            for (int i = 0; i < t.inputs; i++) {
                int kind = zt_scratchblocks_input_kind(t.id.c_str(), i, w.editor);
                // These inputs take a block and not a typed value, so there are no number brackets
                // to compare.
                if (kind == ZT_SB_INPUT_SUBSTACK || kind == ZT_SB_INPUT_BOOLEAN) continue;
                // Typed and plugged values get a tab each, so the trace names the one form that
                // failed.
                for (bool plugged : {false, true}) {
                    SCOPED_TRACE(t.id + " input " + std::to_string(i) + (plugged ? " (literal)" : ""));
                    zt_project_tab tab{};
                    int b = zt_project_tab_new_block(&tab);
                    std::strcpy(tab.blocks[b].type, t.id.c_str());
                    tab.blocks[b].x = 40;
                    tab.blocks[b].y = 40;
                    zt_project_tab_raise_top(&tab, b);
                    if (plugged) {
                        int c = zt_project_tab_new_block(&tab);
                        std::strcpy(tab.blocks[c].type, "Literal.Text");
                        zt_project_tab_set_text(&tab, c, 0, digits.c_str());
                        // The literal carries the digits both as its input text and as its long
                        // text, so the two agree, as they would for a value that fits.
                        zt_project_tab_set_lit(&tab, c, digits.c_str());
                        zt_project_tab_link(&tab, b, ZT_PROJECT_LINK_INPUT + i, c);
                    } else {
                        zt_project_tab_set_text(&tab, b, i, digits.c_str());
                    }
                    EXPECT_EQ(sbworld::round_trip(w, tab), "");
                    zt_project_tab_clear(&tab);
                }
            }
        }
    }
}

// Nesting as deep as the VM runs reads back whole; deeper, the blocks stay,
// the innermost mouths' bodies go below their blocks, and the import says so.
TEST_F(Property, NestingAsDeepAsTheVmRuns) {
    sbworld::catalogue_types types(w);
    // One depth below the limit, one exactly at it and one beyond it, so an error by one at the
    // limit shows.
    for (int levels : {50, 64, 70}) {
        SCOPED_TRACE(levels);
        zt_project_tab tab{};
        sbworld::generator nests(w, types, [](uint32_t) { return 0u; });
        nests.use(&tab);
        int root = nests.nest(levels);
        tab.blocks[root].x = 40;
        tab.blocks[root].y = 40;
        zt_project_tab_raise_top(&tab, root);
        std::string printed = sbworld::print(w, tab);
        std::string problems;
        // A nest of N levels has N + 1 blocks, the extra one being the innermost body. The count
        // is the same past the limit, 71 for 70 levels, because blocks that are too deep are moved
        // and not dropped.
        EXPECT_EQ(sbworld::import_count(w, printed, &problems), levels + 1);
        if (levels <= ZT_SB_NESTING) {
            EXPECT_EQ(sbworld::round_trip(w, tab), "");
            EXPECT_EQ(problems, "");
        } else {
            EXPECT_EQ(problems.rfind("linha 65: aninhamento fundo demais (o limite é 64)", 0), 0u) << problems;
        }
        zt_project_tab_clear(&tab);
    }
}

// A user block whose name, labels and inputs hold brackets, backslashes and
// "::" comes back from its "define" line and its uses; so do parameters and
// variables named so.
TEST_F(Property, OddNamesComeBack) {
    zt_project_tab tab{};
    auto make = [&](const char* type, const char* text) {
        int b = zt_project_tab_new_block(&tab);
        std::strcpy(tab.blocks[b].type, type);
        zt_project_tab_set_text(&tab, b, 0, text);
        return b;
    };
    // The name has brackets, a backslash and "::" at once. The same text after "User." is the type
    // id of the call made further down, so the definition and its use must agree on it.
    int define = make("Port.Define", "conta [a] \\ b :: c");
    int say = make("IO.Print", "");
    zt_project_tab_link(&tab, define, ZT_PROJECT_LINK_NEXT, say);
    zt_project_tab_link(&tab, say, ZT_PROJECT_LINK_INPUT, make("Port.In", "n(1)"));
    int set = make("Variables.Set", "a :: b");
    zt_project_tab_link(&tab, say, ZT_PROJECT_LINK_NEXT, set);
    // Input 0 of the set block is the variable's name, so the parameter goes into input 1, the
    // value.
    zt_project_tab_link(&tab, set, ZT_PROJECT_LINK_INPUT + 1, make("Port.In", "a::b"));
    tab.blocks[define].x = 40;
    tab.blocks[define].y = 40;
    zt_project_tab_raise_top(&tab, define);
    int use = make("IO.Print", "");
    int call = make("User.conta [a] \\ b :: c", "4");
    zt_project_tab_link(&tab, use, ZT_PROJECT_LINK_INPUT, call);
    zt_project_tab_link(&tab, call, ZT_PROJECT_LINK_INPUT + 1, make("Variables.Get", "x[1]\\"));
    // Same x and a larger y than the definition, so this is a separate stack below it; the blank
    // line in the expected text divides the two.
    tab.blocks[use].x = 40;
    tab.blocks[use].y = 400;
    zt_project_tab_raise_top(&tab, use);
    std::string printed = sbworld::print(w, tab);
    // Pins the exact text, because a round trip alone would accept a printer and an importer that
    // share the same mistake. In the C++ literal "\\[" is an escaped bracket and "\\\\" stands for
    // one backslash of the name. The "<ok>" label is not in this tab and comes from the world's
    // user block, and ":: custom-arg" is what tells a parameter from a variable such as the last
    // input.
    EXPECT_EQ(printed,
              "define conta \\[a\\] \\\\ b \\:\\: c (n\\(1\\)) \\<ok\\> (a\\:\\:b)\n"
              "say (n\\(1\\) :: custom-arg)\n"
              "set [a \\:\\: b v] to (a\\:\\:b :: custom-arg)\n"
              "\n"
              "say (conta \\[a\\] \\\\ b \\:\\: c (4) \\<ok\\> (x\\[1\\]\\\\) :: custom)\n");
    EXPECT_EQ(sbworld::round_trip(w, tab), "");
    zt_project_tab_clear(&tab);
}

TEST_F(Property, RandomStacksPrintTheSameAfterTheirImport) {
    sbworld::catalogue_types types(w);
    // A fixed seed makes a failing round repeat on the next run. The numbers the distribution
    // draws from it may differ between standard libraries.
    std::mt19937_64 random(20261213);
    // Gives a number from 0 to n - 1. n must be at least 1, because n - 1 wraps around for an
    // unsigned 0.
    auto next = [&](uint32_t n) { return static_cast<uint32_t>(std::uniform_int_distribution<uint32_t>(0, n - 1)(random)); };
    sbworld::generator generate(w, types, next);
    for (int round = 0; round < 150; round++) {
        SCOPED_TRACE(round);
        zt_project_tab tab{};
        generate.stacks(&tab, 3);
        std::string failure = sbworld::round_trip(w, tab);
        EXPECT_EQ(failure, "");
        // The failure is already a string of its own, so the tab is cleared before the loop can
        // break and nothing leaks on that path.
        zt_project_tab_clear(&tab);
        // Stops at the first bad round: its trace number with the fixed seed is enough to find it
        // again.
        if (!failure.empty()) break;
    }
}

TEST_F(Property, EveryLineNotDamagedStillImports) {
    sbworld::catalogue_types types(w);
    std::mt19937_64 random(4611);
    auto next = [&](uint32_t n) { return static_cast<uint32_t>(std::uniform_int_distribution<uint32_t>(0, n - 1)(random)); };
    sbworld::generator generate(w, types, next);
    int damaged = 0;
    for (int round = 0; round < 60; round++) {
        SCOPED_TRACE(round);
        zt_project_tab tab{};
        generate.stacks(&tab, 2);
        std::string printed = sbworld::print(w, tab);
        // The damage is done to the printed text alone, so the tab can go now and the early return
        // below has nothing to free.
        zt_project_tab_clear(&tab);
        size_t lines = static_cast<size_t>(std::count(printed.begin(), printed.end(), '\n'));
        // An empty print has no line to pick, and the check on lines also keeps next from being
        // called with 0.
        for (int k = 0; k < 4 && lines > 0; k++) {
            size_t line = next(static_cast<uint32_t>(lines));
            // The line counts from 0 here and from 1 in the message. The last argument picks one
            // of three kinds of damage, 0 to 2.
            std::string failure = sbworld::damage(w, printed, line, static_cast<int>(next(3)));
            EXPECT_EQ(failure, "") << "line " << line + 1;
            damaged++;
            if (!failure.empty()) return;
        }
    }
    // At most 60 rounds of 4 give 240. Requiring more than 100 means at least 26 rounds printed
    // something, so the test cannot pass on empty stacks.
    EXPECT_GT(damaged, 100);
}

}  // namespace
