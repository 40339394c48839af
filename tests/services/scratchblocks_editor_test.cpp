// Scratchblocks text with the editor's catalogue: the catalogue callbacks,
// printing stacks, reading text back, and the round trip of every block type
// the catalogue knows.
#include <set>
#include <string>
#include <vector>

#include "scratchblocks_fixture.h"
#include "zt_blockspec.h"
#include "zt_type.h"
#include "zt_userblock.h"

namespace {

using sbtest::describe_tab;
using sbtest::doc_tab;

// The subclass adds nothing of its own. It gives these tests a suite name, and the catalogue and
// editor they use are inherited from the shared fixture.
class Catalogue : public sbtest::Editor {};

TEST_F(Catalogue, RowsStartWithTheBuiltInTableAndAddRegisteredTypesOnce) {
    const zt_block_spec_row* table = zt_blockspec_table();
    // An ASSERT, because the loop below indexes catalog.rows up to the built-in count; a shorter
    // catalogue must stop the test before it reads past the end.
    ASSERT_GE(catalog.row_count, zt_blockspec_row_count());
    // Compared position by position, so the built-in rows must keep their order as well as their
    // ids.
    for (int i = 0; i < zt_blockspec_row_count(); i++) EXPECT_STREQ(catalog.rows[i].type_id, table[i].type_id);
    std::set<std::string> seen;
    for (int i = 0; i < catalog.row_count; i++) {
        std::string id = catalog.rows[i].type_id;
        // Built-in ids go into the set too, so a registered type that repeats a built-in id fails
        // just like one that repeats another registered type. Repeats inside the built-in part are
        // let through, because the check starts at the first row after it.
        bool fresh = seen.insert(id).second;
        if (i >= zt_blockspec_row_count()) {
            EXPECT_TRUE(fresh) << id << " listed twice";
        }
    }
}

TEST_F(Catalogue, ShapesInputKindsAndCategories) {
    struct row {
        const char* type;
        int shape;
    };
    // One type per shape, plus an unknown type, for which the answer is -1. The round trip at the
    // end of the Import tests relies on that negative value to skip a row.
    for (const row& r : {row{"Control.Forever", ZT_SB_SHAPE_CAP}, row{"Control.IfElse", ZT_SB_SHAPE_C_ELSE},
                         row{"Control.Repeat", ZT_SB_SHAPE_C}, row{"Events.WhenRun", ZT_SB_SHAPE_HAT},
                         row{"Input.MouseX", ZT_SB_SHAPE_REPORTER}, row{"Operators.Lt", ZT_SB_SHAPE_BOOLEAN},
                         row{"No.Such", -1}}) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(zt_scratchblocks_shape_of(r.type, editor), r.shape);
    }
    EXPECT_EQ(zt_scratchblocks_input_kind("Control.If", 0, editor), ZT_SB_INPUT_BOOLEAN);
    EXPECT_EQ(zt_scratchblocks_input_kind("Control.Repeat", 0, editor), ZT_SB_INPUT_NUMBER);
    // A position below zero, one far past the block's inputs and an unknown type all give ANY
    // instead of failing.
    EXPECT_EQ(zt_scratchblocks_input_kind("Control.Repeat", -1, editor), ZT_SB_INPUT_ANY);
    EXPECT_EQ(zt_scratchblocks_input_kind("Control.Repeat", 16, editor), ZT_SB_INPUT_ANY);
    EXPECT_EQ(zt_scratchblocks_input_kind("No.Such", 0, editor), ZT_SB_INPUT_ANY);
    // Control.StackCode is checked only when the context has it registered, so the test also
    // passes in a setup without that type.
    if (zt_type_find(context, "Control.StackCode") != nullptr) {
        EXPECT_EQ(zt_scratchblocks_input_kind("Control.StackCode", 0, editor), ZT_SB_INPUT_SUBSTACK);
    }
    // An unknown type falls in the "extension" category, the same word the printer puts after "::"
    // for a type it does not know.
    EXPECT_STREQ(zt_scratchblocks_category_of("Control.Repeat", editor), "control");
    EXPECT_STREQ(zt_scratchblocks_category_of("No.Such", editor), "extension");
}

TEST_F(Catalogue, DefiningTwiceKeepsOneDefinitionWithTheLastParts) {
    zt_user_block_part first[] = {{ZT_PART_INPUT, "a"}, {ZT_PART_INPUT, "b"}};
    zt_user_block_part second[] = {{ZT_PART_BOOLEAN, "c"}};
    // The count is compared with this starting value, so the test does not depend on how many user
    // blocks the fixture already holds.
    int before = editor->user_block_count;
    // Flags left by earlier imports are cleared first, so the flag checked below must have been
    // set by the two define calls.
    zt_scratchblocks_clear_imported_flags();
    zt_scratchblocks_define_user_block("soma", first, 2, 0, editor);
    zt_scratchblocks_define_user_block("soma", second, 1, 0, editor);
    // One more, not two: the second call with the name "soma" replaces the parts of the first
    // definition. Its two inputs give way to the single boolean "c".
    ASSERT_EQ(editor->user_block_count, before + 1);
    zt_user_block* definition = zt_userblock_find(editor, "soma");
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->part_count, 1);
    EXPECT_EQ(definition->parts[0].kind, ZT_PART_BOOLEAN);
    // Flags are indexed by the definition's position in editor->user_blocks, which the pointer
    // subtraction recovers.
    EXPECT_TRUE(zt_scratchblocks_imported_flag(static_cast<int>(definition - editor->user_blocks)));
    // The spec is the name followed by the parts, with a boolean in angle brackets. A name without
    // a definition gives a null pointer, not an empty string.
    EXPECT_STREQ(zt_scratchblocks_user_spec("soma", editor), "soma <c>");
    EXPECT_EQ(zt_scratchblocks_user_spec("nada", editor), nullptr);
}

class Export : public sbtest::Editor {};

// Blocks are added loose and joined by link: slot 0 is the block that follows, 1 the first mouth,
// and 4, in the next test, the first input. The printed text shows whether each went where it
// should, since the change line is indented inside the repeat.
TEST_F(Export, AStackWithARepeatPrintsIndentedLines) {
    doc_tab d;
    int hat = d.stack("Events.WhenRun", 10);
    int set = d.add("Variables.Set", "x", "0");
    int repeat = d.add("Control.Repeat", "5");
    int change = d.add("Variables.Change", "x", "1");
    d.link(hat, 0, set);
    d.link(set, 0, repeat);
    d.link(repeat, 1, change);
    // The kind of input picks the brackets: a variable name prints as a drop-down, [x v], and a
    // number in round brackets.
    EXPECT_EQ(print(d.tab), "when flag clicked\nset [x v] to (0)\nrepeat (5)\n  change [x v] by (1)\nend\n");
}

TEST_F(Export, StacksInYOrderAndSpecialBlocks) {
    doc_tab d;
    // Added first but at y 10, so it must print after the if-else added later at y 5. The plain if
    // shares y 10 and prints after this one, so equal heights keep the order in which the stacks
    // were added.
    int late = d.stack("IO.Print", 10, "b");
    (void)late;
    int early = d.stack("Control.IfElse", 5);
    int lt = d.add("Operators.Lt", "1", "2");
    d.link(early, 4, lt);
    int same = d.stack("Control.If", 10);
    (void)same;
    // A blank line separates stacks. An empty boolean input prints as <>, and an empty mouth adds
    // no line between its header and the "else" or "end".
    EXPECT_EQ(print(d.tab), "if <(1) < (2)> then\nelse\nend\n\nsay [b]\n\nif <> then\nend\n");

    doc_tab v;
    int say = v.stack("IO.Print", 0);
    // A block linked into the input prints in place of the input's text, and a variable shows as
    // its bare name in round brackets.
    v.link(say, 4, v.add("Variables.Get", "x"));
    EXPECT_EQ(print(v.tab), "say (x)\n");

    doc_tab other;
    other.stack("No.Such.Type", 0, "a", "b");
    // A type the catalogue does not know prints as its id followed by its texts in order, so
    // nothing is lost on export.
    EXPECT_EQ(print(other.tab), "No.Such.Type [a] [b] :: extension\n");
}

// A number input holding "hello" falls back to square brackets, while "12.5" keeps the round ones.
// Round brackets and the line break inside a text are escaped with a backslash, so a block stays
// on one line and its text cannot be taken for a nested block. A reporter at the top of a stack
// keeps its own outer brackets.
TEST_F(Export, TextsAreEscapedAndNumbersGoInRoundBrackets) {
    doc_tab d;
    int rnd = d.stack("Operators.Random", 0, "hello", "12.5");
    (void)rnd;
    int say = d.stack("IO.Print", 10, "a(b)\nc");
    (void)say;
    EXPECT_EQ(print(d.tab), "(pick random [hello] to (12.5))\n\nsay [a\\(b\\)\\nc]\n");
}

class Import : public sbtest::Editor {
protected:
    // Imports into the shared tab and returns the number of stacks made. The tab is emptied first,
    // so each call's tree stands alone, but user block definitions live in the editor and outlast
    // the call. The error buffer starts as "x", so a check for "" passes only if the import itself
    // emptied it.
    int read(const std::string& text) {
        zt_project_tab_clear(&out.tab);
        error[0] = 'x';
        error[1] = '\0';
        return zt_scratchblocks_import(text.c_str(), &out.tab, &catalog, error, sizeof error);
    }
    // The reference points into out.tab, so it must not be used after another read. The index is
    // not checked; test the stack count first.
    const zt_project_block& top(int i) { return out.tab.blocks[out.tab.top[i]]; }
    doc_tab out;
    // Its size bounds what the tests can compare: 255 bytes of message and the closing zero.
    char error[256] = "";
};

TEST_F(Import, StacksNestingAndElse) {
    // The surrounding [scratchblocks] tags and the // note leave no blocks behind, and the blank
    // line splits the text into two stacks.
    EXPECT_EQ(read("[scratchblocks]\nwhen flag clicked\nsay [hi] // note\n\nsay [bye]\n[/scratchblocks]\n"), 2);
    EXPECT_STREQ(error, "");
    EXPECT_EQ(top(0).y, 40.0f);
    EXPECT_EQ(top(1).y, 160.0f);
    // How to read these trees: each stack is a line and each block a pair of braces. "0=hi" is the
    // text of input 0, "0:{...}" a block linked into it, and "m0:" the contents of the first
    // mouth.
    EXPECT_EQ(describe_tab(out.tab), "{Events.WhenRun}{IO.Print 0=hi}\n{IO.Print 0=bye}\n");

    // A blank line inside an open mouth does not split the stack, so "say [done]" still follows
    // the repeat and the count is 1.
    EXPECT_EQ(read("repeat (10)\nchange [x v] by (1)\n\nend\nsay [done]\n"), 1);
    EXPECT_EQ(describe_tab(out.tab),
              "{Control.Repeat 0=10 m0:{Variables.Change 0=x 1=1}}{IO.Print 0=done}\n");

    // No definition has an input called a, so (a) becomes a variable, while (1) becomes the
    // input's plain text.
    EXPECT_EQ(read("if <(a) = (1)> then\nsay [one]\nelse\nsay [other]\nend\n"), 1);
    EXPECT_EQ(describe_tab(out.tab),
              "{Control.IfElse 0:{Operators.Eq 0:{Variables.Get 0=a} 1=1} m0:{IO.Print 0=one} m1:{IO.Print 0=other}}\n");

    // Nothing can follow a forever, so the block after its "end" starts a second stack.
    EXPECT_EQ(read("forever\nsay [x]\nend\nsay [after]\n"), 2);
    EXPECT_EQ(read("(mouse x)\n(x)\n"), 2);
    EXPECT_EQ(describe_tab(out.tab), "{Input.MouseX}\n{Variables.Get 0=x}\n");
    // Inputs go to their numbered place, not to their order in the text: (2) is written first but
    // is input 1, and the list becomes a List.Var block in input 0.
    EXPECT_EQ(read("say (item (2) of [list v])\n"), 1);
    EXPECT_EQ(describe_tab(out.tab), "{IO.Print 0:{List.Item 0:{List.Var 0=list} 1=2}}\n");
}

TEST_F(Import, ProblemsCarryTheirLineNumber) {
    struct row {
        const char* text;
        const char* error;
        // The stacks that still import despite the problem. In the first row both says join into
        // one stack; in the rows where the only line fails the count is 0.
        int stacks;
    };
    for (const row& r : {
             row{"say [a]\nsay [b]\nwalk around\n", "linha 3: bloco desconhecido: walk around", 1},
             row{"say (a\n", "linha 1: parenteses nao fecham: say (a", 0},
             row{"define (x) soma\n", "linha 1: define inválido: define (x) soma", 0},
             row{"item (2) of [list v]\n", "linha 1: bloco desconhecido: item (2) of [list v]", 0},
             // "else" opens a second mouth only under an if.
             row{"repeat (2)\nsay [a]\nelse\nsay [b]\nend\n", "linha 3: senão fora de um se: else", 1},
         }) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(read(r.text), r.stacks);
        EXPECT_STREQ(error, r.error);
    }
    // The repeat keeps its one mouth with both blocks in it.
    read("repeat (2)\nsay [a]\nelse\nsay [b]\nend\n");
    EXPECT_EQ(describe_tab(out.tab), "{Control.Repeat 0=2 m0:{IO.Print 0=a}{IO.Print 0=b}}\n");
}

// A line that gives no block is skipped alone: the lines indented below it
// import in its place, and its "end" (or the end of its indentation) closes
// nothing else.
TEST_F(Import, AFailedCBlockLineKeepsItsEndToItself) {
    EXPECT_EQ(read("repeat (2)\n  walk around (3)\n    say [in]\n  end\n  say [still in repeat]\nend\nsay [after]\n"),
              1);
    EXPECT_STREQ(error, "linha 2: bloco desconhecido: walk around (3)");
    // Had the skipped line's "end" closed the repeat, "say [still in repeat]" would stand after
    // the repeat instead of inside its mouth.
    EXPECT_EQ(describe_tab(out.tab),
              "{Control.Repeat 0=2 m0:{IO.Print 0=in}{IO.Print 0=still in repeat}}{IO.Print 0=after}\n");
}

TEST_F(Import, EveryLineThatCanImportDoes) {
    struct row {
        const char* text;
        const char* tree;
        const char* error;
    };
    for (const row& r : {
             // No "end" after the unknown line's block: the dedent closes it.
             row{"when flag clicked\nwalk\n    say [x]\n    say [y]\nsay [z]\n",
                 "{Events.WhenRun}{IO.Print 0=x}{IO.Print 0=y}{IO.Print 0=z}\n", "linha 2: bloco desconhecido: walk"},
             row{"when flag clicked\nwalk\n    say [x]\nsay [z]\n\ndefine soma (a)\nsay (a)\n",
                 "{Events.WhenRun}{IO.Print 0=x}{IO.Print 0=z}\n{Port.Define 0=soma}{IO.Print 0:{Port.In 0=a}}\n",
                 "linha 2: bloco desconhecido: walk"},
             // An unknown if-else: both mouths import, its "else" and "end" are its own.
             row{"repeat (2)\n  when (x\n    say [a]\n  else\n    say [b]\n  end\n  say [c]\nend\n",
                 "{Control.Repeat 0=2 m0:{IO.Print 0=a}{IO.Print 0=b}{IO.Print 0=c}}\n",
                 "linha 2: parenteses nao fecham: when (x"},
             // An unknown if-else whose first mouth ends in a cap: the
             // blocks of its second mouth start a stack of their own and the
             // if around it keeps its own "else".
             row{"if <(1) = (1)> then\n  when (x\n    forever\n    end\n  else\n    say [b]\n  end\n  say [c]\n"
                 "else\n  say [d]\nend\n",
                 "{Control.IfElse 0:{Operators.Eq 0=1 1=1} m0:{Control.Forever} m1:{IO.Print 0=d}}\n"
                 "{IO.Print 0=b}{IO.Print 0=c}\n",
                 "linha 2: parenteses nao fecham: when (x"},
             // Two unknown lines, nested, each named.
             row{"walk\n  run\n    say [a]\n  end\nend\nsay [b]\n", "{IO.Print 0=a}{IO.Print 0=b}\n",
                 "linha 1: bloco desconhecido: walk; linha 2: bloco desconhecido: run"},
             // Without indentation the unknown line's "end" cannot be told
             // from the repeat's: the repeat's mouth takes what follows.
             row{"repeat (2)\nwalk\nsay [a]\nend\nsay [b]\n",
                 "{Control.Repeat 0=2 m0:{IO.Print 0=a}}{IO.Print 0=b}\n", "linha 2: bloco desconhecido: walk"},
         }) {
        SCOPED_TRACE(r.text);
        read(r.text);
        // The stack count returned by read is ignored here because the tree already shows it: a
        // stack split or joined wrongly changes the line breaks.
        EXPECT_EQ(describe_tab(out.tab), r.tree);
        EXPECT_STREQ(error, r.error);
    }
}

TEST_F(Import, ProblemsThatDoNotFitAreCounted) {
    std::string text;
    // Unknown lines fall on odd line numbers, 2i + 1, and good ones on the even lines between
    // them. The twelve says still join into a single stack.
    for (int i = 0; i < 12; i++) text += "walk around number " + std::to_string(i) + "\nsay [" + std::to_string(i) + "]\n";
    // This call bypasses read to pass a smaller buffer, so it has to empty the tab itself.
    zt_project_tab_clear(&out.tab);
    // Room for two messages and the count: 49 + 2 + 49 + 2 + 21 = 123 bytes. A third message would
    // not fit, so the other 12 - 2 = 10 problems are only counted.
    char small[130];
    EXPECT_EQ(zt_scratchblocks_import(text.c_str(), &out.tab, &catalog, small, sizeof small), 1);
    EXPECT_EQ(std::string(small),
              "linha 1: bloco desconhecido: walk around number 0; linha 3: bloco desconhecido: walk around number 1; "
              "e mais 10 problema(s)")
        << small;
    // The 256-byte buffer takes more messages but still not all twelve, so only the start and the
    // presence of the count are checked.
    read(text);
    EXPECT_EQ(std::string(error).rfind("linha 1: bloco desconhecido: walk around number 0; linha 3: ", 0), 0u);
    EXPECT_NE(std::string(error).find("problema(s)"), std::string::npos) << error;
}

TEST_F(Import, OverlongTextsAreReportedNotCutSilently) {
    std::string line = "say [" + std::string(1100, 'a') + "]";
    read(line + "\n");
    // Only the beginning is compared, enough to pin the line, the limit and the text meant; how
    // much of the text the message quotes is left open.
    EXPECT_EQ(std::string(error).rfind("linha 1: texto longo demais, cortado em 511 bytes: aaa", 0), 0u) << error;
    // A text longer than a text literal holds is cut, and the cut is said.
    read("say [" + std::string(600, 'b') + "]\n");
    EXPECT_EQ(std::string(error).rfind("linha 1: texto longo demais, cortado em 511 bytes: bbb", 0), 0u) << error;
    // 511 bytes is the longest text kept whole, so this one must import without any problem.
    read("say [" + std::string(511, 'c') + "]\n");
    EXPECT_STREQ(error, "");
}

// A line is read whole however long it is: ten nested joins of 60-letter texts
// (the export writes such lines) come back whole.
TEST_F(Import, ALongLineReadsWhole) {
    // The text and the expected tree are built from the inside out. Each pass wraps the previous
    // result as the second input of a new join whose first input is 60 copies of the next letter.
    std::string inner = "[" + std::string(60, 'z') + "]";
    std::string tree = "1=" + std::string(60, 'z');
    for (int i = 0; i < 10; i++) {
        std::string letters(60, static_cast<char>('a' + i));
        inner = "(join [" + letters + "] " + inner + ")";
        tree = "{Text.Concat 0=" + letters + " " + tree + "}";
        // The "1:" places this join in the one wrapped around it by the next pass. The tenth join
        // is the outermost and sits in input 0 of the say, so its prefix is added in the final
        // comparison instead.
        if (i < 9) tree = "1:" + tree;
    }
    std::string line = "say " + inner + "\n";
    // Guards the test's own premise. Each join adds 70 bytes to the inner 62, so the line has 62 +
    // 700 + 5 = 767.
    ASSERT_GT(line.size(), 700u);
    read(line);
    EXPECT_STREQ(error, "");
    EXPECT_EQ(describe_tab(out.tab), "{IO.Print 0:" + tree + "}\n");
}

// What a user block cannot hold is refused whole, named with its line: no
// definition is made of it, and its body stands alone below.
TEST_F(Import, DefinitionsOverALimitAreRefusedWithTheirLine) {
    // Inputs are named from a onwards, so nine of them end in (i), the name the bodies below use.
    // Other brackets passed in turn them into booleans.
    auto params = [](int count, const char* open = "(", const char* close = ")") {
        std::string text;
        for (int i = 0; i < count; i++) text += std::string(" ") + open + static_cast<char>('a' + i) + close;
        return text;
    };
    // Each word counts as one part. With the input (a) in front, 15 words make the 16 parts that
    // fit and 16 words make 17.
    auto words = [](int count) {
        std::string text;
        for (int i = 0; i < count; i++) text += " w" + std::to_string(i);
        return text;
    };
    std::string outputs = "define muitas\n";
    for (int i = 1; i <= 9; i++) outputs += "devolva [r" + std::to_string(i) + "] = (" + std::to_string(i) + ")\n";
    std::string sixty_five;
    for (int i = 0; i < ZT_SB_MAX_DEFINITIONS + 1; i++) sixty_five += "define d" + std::to_string(i) + "\n\n";
    struct Row {
        const char* trace;
        std::string text;
        std::string error;  // "" when everything is kept
        std::string refused;  // a definition the text must not make, or ""
    };
    const std::string nine = "defina nove" + params(9);
    // One byte over the limit. The row that uses it looks for the 47-byte name afterwards, so a
    // definition made under a shortened name would fail too.
    const std::string long_name = "define " + std::string(48, 'n');
    const std::string long_input = "define b (" + std::string(32, 'p') + ")";
    const std::string long_label = "define c (x) " + std::string(32, 'l');
    const std::string many_parts = "define demais (a)" + words(16);
    // The message counts the bytes after "define ", hence the 7 taken off: 556 - 7 = 549. The line
    // also has far more than 16 parts, so the expected message shows that the length is reported
    // first.
    const std::string long_define = "define longa (a)" + words(130);
    const Row rows[] = {
        {"eight inputs fit", "defina oito" + params(8) + "\nsay (h)\n", "", ""},
        {"nine inputs", nine + "\nsay (i)\n", "linha 1: definição com 9 entradas; um bloco comporta 8: " + nine, "nove"},
        {"nine, of them booleans", "define bool" + params(9, "<", ">") + "\n",
         "linha 1: definição com 9 entradas; um bloco comporta 8: define bool" + params(9, "<", ">"), "bool"},
        {"sixteen parts fit", "define partes (a)" + words(15) + "\n", "", ""},
        {"seventeen parts", many_parts + "\n",
         "linha 1: definição com 17 partes além do nome; um bloco comporta 16: " + many_parts, "demais"},
        {"a name of 48 bytes", long_name + "\n",
         "linha 1: nome de bloco com 48 bytes; o limite é 47: " + long_name, std::string(47, 'n')},
        {"an input name of 32 bytes", "say [x]\n" + long_input + "\n",
         "linha 2: nome de entrada com 32 bytes; o limite é 31: " + long_input, "b"},
        {"a label of 32 bytes", long_label + "\n", "linha 1: rótulo com 32 bytes; o limite é 31: " + long_label, "c"},
        {"a define line past 500 bytes", long_define + "\n",
         "linha 1: definição com " + std::to_string(long_define.size() - 7) + " bytes; o limite é 500: " +
             long_define.substr(0, 120),
         "longa"},
        {"nine results", outputs, "linha 10: saída além de 8: um bloco comporta 8 saídas: devolva [r9] = (9)",
         ""},
        {"a result name of 32 bytes", "define d\ndevolva [" + std::string(32, 'r') + "] = (1)\n",
         "linha 2: nome de saída com 32 bytes; o limite é 31: devolva [" + std::string(32, 'r') + "] = (1)", ""},
        {"sixty-five definitions", sixty_five,
         "linha " + std::to_string(2 * ZT_SB_MAX_DEFINITIONS + 1) +
             ": definições demais: um texto define até 64 blocos: define d64",
         "d64"},
        {"a list name of 64 bytes", "say (item (1) of [" + std::string(64, 'q') + " v])\n",
         "linha 1: texto de 64 bytes cortado em 63 (o que uma entrada guarda): " + std::string(64, 'q'), ""},
        {"a variable name of 70 bytes", "say (" + std::string(70, 'v') + ")\n",
         "linha 1: texto de 70 bytes cortado em 63 (o que uma entrada guarda): " + std::string(70, 'v'), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.trace);
        read(row.text);
        // The message is cut to the expected length, so further problems may follow the expected
        // one. The expected text is cut to 255 bytes in turn, because the buffer holds no more.
        EXPECT_EQ(std::string(error).substr(0, row.error.size()), row.error.substr(0, sizeof error - 1));
        // With an empty expectation the comparison above matches any message, so these rows need
        // their own check that nothing was reported.
        if (row.error.empty()) {
            EXPECT_STREQ(error, "");
        }
        if (!row.refused.empty()) {
            // Definitions stay in the editor from row to row, so this works because no other row
            // defines the same name.
            EXPECT_EQ(zt_userblock_find(editor, row.refused.c_str()), nullptr) << row.refused;
        }
    }
    // The refused block's body is a stack of its own: its (i) is no input of anything.
    read("when flag clicked\nsay [a]\n" + nine + "\nsay (i)\n");
    EXPECT_EQ(describe_tab(out.tab), "{Events.WhenRun}{IO.Print 0=a}\n{IO.Print 0:{Variables.Get 0=i}}\n");
    // Defined by the first row of the table and still there after all the later reads, with its
    // full eight inputs.
    zt_user_block* eight = zt_userblock_find(editor, "oito");
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(eight->input_count, 8);
}

TEST_F(Import, DefinitionsResolveInTheirOwnStackOnly) {
    // The blank line ends the definition's stack. The same (a) is therefore an input of the block
    // in the first stack and an ordinary variable in the second.
    EXPECT_EQ(read("define soma (a) (b)\nsay (a)\n\nsay (a)\n"), 2);
    EXPECT_STREQ(error, "");
    EXPECT_EQ(describe_tab(out.tab), "{Port.Define 0=soma}{IO.Print 0:{Port.In 0=a}}\n{IO.Print 0:{Variables.Get 0=a}}\n");
    zt_user_block* definition = zt_userblock_find(editor, "soma");
    ASSERT_NE(definition, nullptr);
    // The name is not a part: only the two inputs count.
    EXPECT_EQ(definition->part_count, 2);
}

// Texts with line breaks, brackets, backslashes, a trailing " v" and long
// texts come back as they were.
TEST_F(Import, TextsSurviveTheRoundTrip) {
    std::string long_text(300, 'z');
    long_text += "é fim";
    // Each text could be mistaken for notation: line breaks for new lines, "//" for a comment,
    // brackets for nested blocks, and a final " v" for a drop-down. The long one also ends in text
    // with a two-byte character.
    for (std::string text : {std::string("a\nb\r\nc"), std::string("[x] (y) <z> \\ //no comment"),
                             std::string("v"), std::string("menu v"), long_text}) {
        SCOPED_TRACE(text);
        doc_tab d;
        int say = d.stack("IO.Print", 40);
        // The text goes into a linked literal block because an input's own text holds 63 bytes,
        // far less than the 300 and more of the long case.
        int literal = d.add("Literal.Text");
        zt_project_tab_set_lit(&d.tab, literal, text.c_str());
        zt_project_tab_set_text(&d.tab, literal, 0, text.c_str());
        d.link(say, 4, literal);
        std::string printed = print(d.tab);
        // The only line break is the last byte, which shows that the breaks inside the text were
        // escaped.
        EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
        ASSERT_EQ(read(printed), 1);
        EXPECT_STREQ(error, "");
        const zt_project_block& got = top(0);
        // The import may keep the text in a linked literal or in the input itself. A negative
        // args[0] means nothing is linked, and either form is accepted as long as the text is the
        // same.
        std::string back =
            got.args[0] >= 0 ? zt_project_block_lit(&out.tab.blocks[got.args[0]]) : zt_project_block_text(&got, 0);
        EXPECT_EQ(back, text);
        EXPECT_EQ(print(out.tab), printed);
    }
}

// Every type of the catalogue, printed with its inputs filled, reads back to
// the same block and prints the same again.
TEST_F(Import, EveryCatalogueTypeRoundTrips) {
    int checked = 0;
    for (int r = 0; r < catalog.row_count; r++) {
        const char* type = catalog.rows[r].type_id;
        std::string id = type;
        if (id.starts_with("Literal.") || id.starts_with("Port.") || id == "Variables.Get" || id.starts_with("User.")) {
            continue;
        }
        int shape = zt_scratchblocks_shape_of(type, editor);
        if (shape < 0) continue;
        // The spec is traced with the id because a type may have more than one row.
        SCOPED_TRACE(id + " \"" + catalog.rows[r].spec + "\"");
        doc_tab d;
        int b = d.stack(type, 40);
        zt_block_type* block_type = zt_type_find(context, type);
        int inputs = zt_eblock_type_input_count(block_type);
        std::string spec = catalog.rows[r].spec;
        // Placeholders are searched as "%1" to "%9"; stopping at nine keeps the number to one
        // digit.
        for (int i = 0; i < inputs && i < 9; i++) {
            // An input that the label does not mention has no place in the printed text. Filling
            // it would make the tree read back differ from the one built.
            if (spec.find("%" + std::to_string(i + 1)) == std::string::npos) continue;
            int kind = zt_scratchblocks_input_kind(type, i, editor);
            if (kind == ZT_SB_INPUT_SUBSTACK) {
                d.link(b, ZT_PROJECT_LINK_INPUT + i, d.add("IO.Print", "dentro"));
            } else if (kind == ZT_SB_INPUT_BOOLEAN) {
                d.link(b, ZT_PROJECT_LINK_INPUT + i, d.add("Input.MouseDown"));
            } else if (kind == ZT_SB_INPUT_NUMBER) {
                // Values depend on the position, 2 for input 0, 3 for input 1 and so on, as do the
                // t0, t1 texts, so two swapped inputs show up in the comparison.
                zt_project_tab_set_text(&d.tab, b, i, std::to_string(i + 2).c_str());
            } else {
                zt_project_tab_set_text(&d.tab, b, i, ("t" + std::to_string(i)).c_str());
            }
        }
        // A cap gets a mouth here as well, as with Control.Forever, even though no block can
        // follow it.
        if (shape == ZT_SB_SHAPE_C || shape == ZT_SB_SHAPE_C_ELSE || shape == ZT_SB_SHAPE_CAP) {
            d.link(b, ZT_PROJECT_LINK_MOUTH, d.add("IO.Print", "m1"));
        }
        if (shape == ZT_SB_SHAPE_C_ELSE) d.link(b, ZT_PROJECT_LINK_MOUTH + 1, d.add("IO.Print", "m2"));
        std::string printed = print(d.tab);
        ASSERT_EQ(read(printed), 1) << printed;
        EXPECT_STREQ(error, "") << printed;
        // Comparing trees catches a block read as another type, and printing again below catches
        // text that would change with each round trip.
        EXPECT_EQ(describe_tab(out.tab), describe_tab(d.tab)) << printed;
        EXPECT_EQ(print(out.tab), printed);
        checked++;
    }
    // Rows can be skipped above, so a minimum is required; otherwise a catalogue that lost most of
    // its types would pass unnoticed.
    EXPECT_GT(checked, 150);
}

}  // namespace

namespace {

using sbtest::describe_tab;
using sbtest::doc_tab;

class Notation : public sbtest::Editor {
protected:
    // Imports into a tab of its own and returns the tree, so calls within a test share no blocks.
    // The messages are copied out only if the caller passes a string, and the buffer is larger
    // than the one in Import because several long messages are compared whole.
    std::string read_back(const std::string& text, std::string* problems = nullptr) {
        doc_tab out;
        char error[512] = "";
        zt_scratchblocks_import(text.c_str(), &out.tab, &catalog, error, sizeof error);
        if (problems != nullptr) *problems = error;
        return describe_tab(out.tab);
    }
};

// A try block with its three mouths prints the third after a "finalmente"
// line marked as the block's own, and reads back whole.
TEST_F(Notation, ATryBlockKeepsItsThirdMouth) {
    doc_tab d;
    int hat = d.stack("Events.WhenRun", 40);
    int attempt = d.add("Errors.Try");
    d.link(hat, ZT_PROJECT_LINK_NEXT, attempt);
    d.link(attempt, ZT_PROJECT_LINK_MOUTH, d.add("IO.Print", "corpo"));
    d.link(attempt, ZT_PROJECT_LINK_MOUTH + 1, d.add("IO.Print", "erro"));
    d.link(attempt, ZT_PROJECT_LINK_MOUTH + 2, d.add("IO.Print", "fim"));
    std::string printed = print(d.tab);
    // The divider carries the type id, which ties it to the try block, and the single "end" closes
    // all three mouths.
    EXPECT_NE(printed.find("\nfinalmente :: Errors.Try\n  say [fim]\nend\n"), std::string::npos) << printed;
    std::string problems;
    EXPECT_EQ(read_back(printed, &problems), describe_tab(d.tab)) << printed;
    EXPECT_EQ(problems, "");

    // Written by hand: a bare "finalmente" in a try, an empty handler, a try
    // read from its shared word "tente" becomes the three-mouth one.
    struct row {
        const char* text;
        const char* tree;
        const char* error;
    };
    // An empty handler leaves m1 out, yet the last mouth stays m2 and does not move up. The
    // Portuguese and English divider words can be mixed, and in a repeat the word is reported as
    // an unknown block while the mouth stays intact.
    for (const row& r : {
             row{"tente\n  say [a]\nelse\nfinalmente\n  say [c]\nend\n",
                 "{Errors.Try m0:{IO.Print 0=a} m2:{IO.Print 0=c}}\n", ""},
             row{"tente :: Errors.Try\nsay [a]\nsenão\nsay [b]\nfinally\nsay [c]\nfim\n",
                 "{Errors.Try m0:{IO.Print 0=a} m1:{IO.Print 0=b} m2:{IO.Print 0=c}}\n", ""},
             row{"repeat (2)\n  say [a]\nfinalmente\nend\n", "{Control.Repeat 0=2 m0:{IO.Print 0=a}}\n",
                 "linha 3: bloco desconhecido: finalmente"},
         }) {
        SCOPED_TRACE(r.text);
        std::string problems;
        EXPECT_EQ(read_back(r.text, &problems), r.tree);
        EXPECT_EQ(problems, r.error);
    }
}

// A label shared by two types reads as the general one; the type id tag
// still picks the narrower one, and each prints the way it reads back.
TEST_F(Notation, ASharedLabelReadsAsTheGeneralType) {
    struct row {
        const char* text;
        const char* tree;
    };
    // The plain ":: extension" mark does not choose between the two types, so the general Image
    // one wins; only the full id after "::" selects the PPM one. The file name's ending plays no
    // part when the label is bare, as the inputs are just texts.
    for (const row& r : {
             row{"grave a imagem [img] em [cena.png] :: extension\n", "{Image.Save 0=img 1=cena.png}\n"},
             row{"grave a imagem [img] em [cena.ppm] :: PPM.Save\n", "{PPM.Save 0=img 1=cena.ppm}\n"},
             row{"say (carregue a imagem [logo.svg])\n", "{IO.Print 0:{Image.Load 0=logo.svg}}\n"},
             row{"say (carregue a imagem [a.ppm] :: PPM.Load)\n", "{IO.Print 0:{PPM.Load 0=a.ppm}}\n"},
         }) {
        SCOPED_TRACE(r.text);
        std::string problems;
        EXPECT_EQ(read_back(r.text, &problems), r.tree);
        EXPECT_EQ(problems, "");
    }
    for (const char* type : {"Image.Save", "PPM.Save", "Image.Load", "PPM.Load"}) {
        SCOPED_TRACE(type);
        doc_tab d;
        bool save = std::string(type).ends_with(".Save");
        // The save types take the image first and the file second, the load types just the file,
        // so the file name changes place.
        d.stack(type, 40, save ? "a" : "b.png", save ? "b.png" : "");
        std::string printed = print(d.tab);
        bool narrow = std::string(type).starts_with("PPM.");
        // Both sides are booleans: the id tag must be there for a PPM type and absent for an Image
        // one. A missing tag would make the PPM block read back as the general type.
        EXPECT_EQ(printed.find(std::string(":: ") + type) != std::string::npos, narrow) << printed;
        EXPECT_EQ(read_back(printed), describe_tab(d.tab)) << printed;
    }
}

// A block written by its type id reads as that type when it is registered,
// each input in its own place; otherwise it is kept as written (as an opened
// project keeps it) and the line names the library to load.
TEST_F(Notation, BlocksWrittenByTypeId) {
    std::string problems;
    // The empty [] holds the place of input 0, so "b.png" lands in input 1.
    EXPECT_EQ(read_back("Image.Save [] [b.png] :: extension\nsay (Image.Width [x] :: extension)\n", &problems),
              "{Image.Save 1=b.png}{IO.Print 0:{Image.Width 0=x}}\n");
    EXPECT_EQ(problems, "");
    // Neither library is loaded, yet both blocks keep their id and inputs and stay in the same
    // stack. The library named in each message is the part of the id before the dot.
    EXPECT_EQ(read_back("say [a]\nsay (OpenType.Load [x.ttf] :: extension)\nJson.Set [a] :: extension\n", &problems),
              "{IO.Print 0=a}{IO.Print 0:{OpenType.Load 0=x.ttf}}{Json.Set 0=a}\n");
    EXPECT_EQ(problems,
              "linha 2: bloco de uma library que não está carregada (carregue \"OpenType\" em Bibliotecas): "
              "OpenType.Load; linha 3: bloco de uma library que não está carregada (carregue \"Json\" em "
              "Bibliotecas): Json.Set");
    // An id longer than a type id can be is named, not cut into another id;
    // the statement around it stays, without that input.
    const std::string long_id = "Lib." + std::string(70, 'x');
    // The say remains as {IO.Print} with no input at all; even the [7] inside the rejected block
    // is dropped.
    EXPECT_EQ(read_back("say [a]\nsay (" + long_id + " [7] :: extension)\n", &problems), "{IO.Print 0=a}{IO.Print}\n");
    EXPECT_EQ(problems, "linha 2: nome de tipo longo demais: " + long_id);
    // The printer writes the empty inputs before a used one.
    doc_tab d;
    d.stack("No.Such.Type", 40, "", "b");
    EXPECT_EQ(print(d.tab), "No.Such.Type [] [b] :: extension\n");
}

// The label of a block written the way the editor shows it, brackets around
// its inputs, reads as that block.
TEST_F(Notation, LabelsWrittenLikeCallsRead) {
    struct row {
        const char* text;
        const char* tree;
    };
    // The brackets after Ok belong to its label and not to the input. [7] and (7) both give the
    // plain text 7, while a reporter in the same place becomes a nested block.
    for (const row& r : {
             row{"say (Ok( [7] ))\n", "{IO.Print 0:{Errors.Ok 0=7}}\n"},
             row{"say (Ok( (7) ))\n", "{IO.Print 0:{Errors.Ok 0=7}}\n"},
             row{"say (Ok( (mouse x) ))\n", "{IO.Print 0:{Errors.Ok 0:{Input.MouseX}}}\n"},
         }) {
        SCOPED_TRACE(r.text);
        std::string problems;
        EXPECT_EQ(read_back(r.text, &problems), r.tree);
        EXPECT_EQ(problems, "");
    }
}

}  // namespace
