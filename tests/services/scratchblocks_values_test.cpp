// Scratchblocks text through the editor keeps every value: a text imported
// into a tab, exported and imported again gives blocks that the VM reads the
// same (types, input texts and literals), and the same text.
#include <gtest/gtest.h>

#include <string>

#include "scratchblocks_world.h"
#include "zt_commands.h"
#include "zt_editor_internal.h"

namespace {

class Values : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(w.open(), ""); }
    void TearDown() override { w.close(); }

    zt_block_store& store() { return w.editor->tabs[w.editor->current_tab].store; }

    // Imports the text into the emptied current tab: its problems.
    std::string import(const std::string& text) {
        zt_eblock_store_clear(&store());
        char error[1024] = "";
        int roots[8];
        zt_scratchblocks_import_store(w.editor, &store(), text.c_str(), 40, 40, roots, 8, error, sizeof error, false);
        return error;
    }
    // What the VM reads of the current tab.
    std::string read() {
        zt_project_tab document{};
        zt_project_fill_tab(&w.editor->tabs[w.editor->current_tab], &document);
        std::string out = sbworld::describe_read_tab(document);
        zt_project_tab_clear(&document);
        return out;
    }
    std::string text() { return sbtake(zt_scratchblocks_tab_to_text(w.editor, &store(), -1)); }
    static std::string sbtake(char* text) {
        std::string out = text != nullptr ? text : "(null)";
        std::free(text);
        return out;
    }

    sbworld::world w;
};

TEST_F(Values, ExportThenImportKeepsWhatTheVMReads) {
    struct row {
        const char* text;
        const char* read;  // what the VM reads of the first import
    };
    for (const row& r : {
             // A text literal keeps its value where the VM and the editor read it.
             row{"escreva [x] (texto [9])\n", "{IO.Print 0=x 1=9}\n"},
             row{"(texto [oi])\n", "{Literal.Text =oi}\n"},
             row{"(Literal.Text [7] :: extension)\n", "{Literal.Text =7}\n"},
             // Only a trailing " v" marks a dropdown: "[v]" is the text v.
             row{"escreva [v] [1]\n", "{IO.Print 0=v 1=1}\n"},
             row{"escreva [menu\\ v] [2]\n", "{IO.Print 0=menu v 1=2}\n"},
             row{"<key [v] pressed?>\n", "{Input.KeyPressed 0=v}\n"},
             row{"<key [right arrow v] pressed?>\n", "{Input.KeyPressed 0=right arrow}\n"},
             // Names with blanks at their ends.
             row{"escreva (\\ x\\ ) []\n", "{IO.Print 0:{Variables.Get 0= x }}\n"},
             row{"set [\\ pontos v] to (1)\n", "{Variables.Set 0= pontos 1=1}\n"},
             // Code slots keep the stack plugged into them.
             row{"escreva (código da pilha :: control) []\n  escreva [dentro] []\nend\n",
                 "{IO.Print 0:{Control.StackCode 0:{IO.Print 0=dentro}}}\n"},
             row{"(código da pilha :: control)\n  escreva [a] []\n  escreva [b] []\nend\n",
                 "{Control.StackCode 0:{IO.Print 0=a}{IO.Print 0=b}}\n"},
             row{"(compile o shader :: extension)\n  escreva [a] []\nend\n", "{3D.Shader 0:{IO.Print 0=a}}\n"},
             // Two code slots in one line: each stack below it, closed by its own "end".
             row{"escreva (código da pilha :: control) (compile o shader)\n  escreva [a] []\nend\n  escreva [b] []\nend\n",
                 "{IO.Print 0:{Control.StackCode 0:{IO.Print 0=a}} 1:{3D.Shader 0:{IO.Print 0=b}}}\n"},
             row{"repeat (código da pilha :: control)\n  escreva [a] []\nend\n  escreva [b] []\nend\n",
                 "{Control.Repeat 0:{Control.StackCode 0:{IO.Print 0=a}} m0:{IO.Print 0=b}}\n"},
             // A user block that reports a value, nested in another block's input.
             row{"define dobro (n)\ndevolva [resultado] = ((n :: custom-arg) * (2))\n\nescreva [d] (dobro (21))\n",
                 "{Port.Define 0=dobro}{Port.Out 0=resultado 1:{Math.Mul 0:{Port.In 0=n} 1=2}}\n"
                 "{IO.Print 0=d 1:{User.dobro 0=21}}\n"},
         }) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(import(r.text), "");
        EXPECT_EQ(read(), r.read);
        std::string first = text();
        SCOPED_TRACE(first);
        EXPECT_EQ(import(first), "");
        EXPECT_EQ(read(), r.read);
        EXPECT_EQ(text(), first);
    }
}

// A menu's choice written in round brackets, "(right arrow v)", in a menu slot
// reads as the choice it names, with a problem that shows the square-bracket
// form; elsewhere (no menu slot) such a text stays what it always was.
TEST_F(Values, AMenuChoiceInRoundBracketsReadsAsTheChoiceAndSaysHowToWriteIt) {
    struct row {
        const char* text;
        const char* read;
        const char* problem;  // "" when none
    };
    for (const row& r : {
             row{"<key (right arrow v) pressed?>\n", "{Input.KeyPressed 0=right arrow}\n",
                 "linha 1: menu entre parênteses, lido como [right arrow v] (um menu se escreve entre colchetes): "
                 "(right arrow v)"},
             row{"set (contador v) to (0)\n", "{Variables.Set 0=contador 1=0}\n",
                 "linha 1: menu entre parênteses, lido como [contador v] (um menu se escreve entre colchetes): "
                 "(contador v)"},
             row{"<key [right arrow v] pressed?>\n", "{Input.KeyPressed 0=right arrow}\n", ""},
             row{"say (nivel v)\n", "{IO.Print 0:{Variables.Get 0=nivel v}}\n", ""},
         }) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(import(r.text), r.problem);
        EXPECT_EQ(read(), r.read);
    }
}

// What a line holds comes in as it is written, or the line is named: a value
// where only a condition goes is named (never an empty condition unsaid), a
// backslash before a character that needs no escape stays, and what the
// export writes reads back to the same text.
TEST_F(Values, ImportKeepsWhatItReadsOrNamesTheLine) {
    struct row {
        const char* text;
        const char* read;      // what the VM reads of the import
        const char* exported;  // the tab exported again
        const char* problem;   // "" when none
    };
    for (const row& r : {
             row{"<not [FALSO]>\n", "{Operators.Not}\n", "<not <>>\n",
                 "linha 1: valor numa entrada de condição, não importado (ali só cabe uma condição <...>): [FALSO]"},
             row{"<not (0)>\n", "{Operators.Not}\n", "<not <>>\n",
                 "linha 1: valor numa entrada de condição, não importado (ali só cabe uma condição <...>): (0)"},
             row{"if [sim] then\nend\n", "{Control.If}\n", "if <> then\nend\n",
                 "linha 1: valor numa entrada de condição, não importado (ali só cabe uma condição <...>): [sim]"},
             row{"<not <>>\n", "{Operators.Not}\n", "<not <>>\n", ""},
             row{"<not []>\n", "{Operators.Not}\n", "<not <>>\n", ""},
             row{"<not <mouse down?>>\n", "{Operators.Not 0:{Input.MouseDown}}\n", "<not <mouse down?>>\n", ""},
             // A variable in a condition stays the reporter it is.
             row{"<not (pronto)>\n", "{Operators.Not 0:{Variables.Get 0=pronto}}\n", "<not (pronto)>\n", ""},
             // Backslashes: the escapes the export writes, and any other kept as written.
             row{"say [\\S+]\n", "{IO.Print 0=\\S+}\n", "say [\\\\S+]\n", ""},
             row{"say [\\d+\\.\\w]\n", "{IO.Print 0=\\d+\\.\\w}\n", "say [\\\\d+\\\\.\\\\w]\n", ""},
             row{"say [a\\\\b]\n", "{IO.Print 0=a\\b}\n", "say [a\\\\b]\n", ""},
             row{"say [\\[x\\] \\(y\\) \\<z\\>]\n", "{IO.Print 0=[x] (y) <z>}\n", "say [\\[x\\] \\(y\\) \\<z\\>]\n", ""},
             row{"say [a\\:\\:b]\n", "{IO.Print 0=a::b}\n", "say [a\\:\\:b]\n", ""},
             row{"say [linha\\nnova]\n", "{IO.Print 0=linha\nnova}\n", "say [linha\\nnova]\n", ""},
             row{"say [\\v]\n", "{IO.Print 0=v}\n", "say [\\v]\n", ""},
             row{"say [a\\ v]\n", "{IO.Print 0=a v}\n", "say [a\\ v]\n", ""},
         }) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(import(r.text), r.problem);
        EXPECT_EQ(read(), r.read);
        const std::string first = text();
        EXPECT_EQ(first, r.exported);
        // The export reads back as itself, with nothing to name.
        EXPECT_EQ(import(first), "");
        EXPECT_EQ(text(), first);
    }
}

// A value a condition input kept (a file from before the import named such
// values) is exported as it is, never as an empty condition.
TEST_F(Values, AValueKeptInAConditionInputIsExportedAsWritten) {
    ASSERT_EQ(import("<not <>>\n"), "");
    zt_block_store& blocks = store();
    int not_block = -1;
    for (int i = 0; i < blocks.slot_count; i++) {
        if (blocks.blocks[i].in_use) not_block = i;
    }
    ASSERT_GE(not_block, 0);
    std::snprintf(blocks.blocks[not_block].input_texts[0], ZT_EBLOCK_TEXT_SIZE, "%s", "FALSO");
    EXPECT_EQ(text(), "<not [FALSO]>\n");
    std::snprintf(blocks.blocks[not_block].input_texts[0], ZT_EBLOCK_TEXT_SIZE, "%s", "0");
    EXPECT_EQ(text(), "<not (0)>\n");
}

}  // namespace
