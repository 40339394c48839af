// Programs that once crashed the editor or printed differently with the
// expression compiler on and off (the script fuzzer's finds among them): each
// row is the program's text and the console it prints, and runs with the
// compiler on and with ZENTRO_NO_JIT=1 in one editor.
#include <gtest/gtest.h>

#include <string>

#include "script_world.h"

namespace {

struct find_row {
    const char* name;
    const char* program;
    const char* console;
};

class ScriptFinds : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(world.open(), ""); }
    void TearDown() override { world.close(); }

    void check(const find_row& row) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(world.load(row.program), "");
        for (bool compiler : {true, false}) {
            SCOPED_TRACE(compiler ? "compiler on" : "ZENTRO_NO_JIT=1");
            const scriptworld::outcome out = world.run(compiler);
            EXPECT_FALSE(out.stopped);
            EXPECT_EQ(out.console, row.console);
        }
    }

    scriptworld::world world;
};

// Splitting a text into a part longer than the list's first block of memory
// once wrote past that block, whichever path ran the split.
TEST_F(ScriptFinds, TextsSplitIntoLongPartsKeepThem) {
    const find_row rows[] = {
        {"a part of 4090 letters",
         "when flag clicked\n"
         "escreva [n] (tamanho da lista (divida (junte (repita [a] (4090) vezes) com [,b]) por [,]))\n"
         "escreva [t] (tamanho de (item (1) de (divida (junte (repita [a] (4090) vezes) com [,b]) por [,])))\n",
         "n = 2\nt = 4090\n"},
        {"parts of 20000 and 300000 letters",
         "when flag clicked\n"
         "set [p v] to (divida (join (join [x,] (repita [ab] (10000) vezes)) (join [,] (repita [c] (300000) "
         "vezes))) por [,])\n"
         "escreva [n] (tamanho da lista (p))\n"
         "escreva [a] (tamanho de (item (2) de (p)))\n"
         "escreva [b] (tamanho de (item (3) de (p)))\n",
         "n = 3\na = 20000\nb = 300000\n"},
    };
    for (const find_row& row : rows) check(row);
}

// A body's "lista com" of a join, a letter or a code's letter, run twice: the
// compiled list once freed the text its node holds.
TEST_F(ScriptFinds, ListsOfTextsMadeInBodiesKeepThem) {
    const find_row rows[] = {
        {"a join in a body's list",
         "define lista junta\n"
         "repeat (2)\n"
         "  mude [w] para (lista com (1) (2) (junte [a] com [b]))\n"
         "end\n"
         "devolva [resultado] = (w)\n"
         "\n"
         "when flag clicked\n"
         "escreva [l] (lista junta)\n",
         "l = [1,2,\"ab\"]\n"},
        {"a letter in a body's list",
         "define lista letra (t)\n"
         "repeat (2)\n"
         "  mude [w] para (lista com (1) (2) (letra (1) de (t :: custom-arg)))\n"
         "end\n"
         "devolva [resultado] = (w)\n"
         "\n"
         "when flag clicked\n"
         "escreva [l] (lista letra [xyz])\n",
         "l = [1,2,\"x\"]\n"},
        {"a code's letter in a body's list",
         "define lista código\n"
         "repeat (2)\n"
         "  mude [w] para (lista com (1) (2) (letra do código (65)))\n"
         "end\n"
         "devolva [resultado] = (w)\n"
         "\n"
         "when flag clicked\n"
         "escreva [l] (lista código)\n"
         "escreva [m] (lista código)\n",
         "l = [1,2,\"A\"]\nm = [1,2,\"A\"]\n"},
    };
    for (const find_row& row : rows) check(row);
}

// A list added to itself again and again holds each of its earlier states
// many times over: adding it once more walked all of them, twice the time
// with every addition, and the editor froze where the watchdog never looks.
TEST_F(ScriptFinds, AListAddedToItselfManyTimesStaysQuick) {
    const find_row rows[] = {
        {"added to itself 60 times",
         "when flag clicked\n"
         "repeat (60)\n"
         "  add (lista [n0 v]) to [n0 v]\n"
         "end\n"
         "escreva [n] (length of [n0 v])\n"
         "escreva [primeiro] (item (1) of [n0 v])\n",
         "n = 60\nprimeiro = []\n"},
        {"in a variable, in a body",
         "define dobre (n)\n"
         "set [w v] to (lista vazia)\n"
         "repeat (n :: custom-arg)\n"
         "  set [w v] to (adicione (w) ao fim de (w))\n"
         "end\n"
         "devolva [resultado] = (tamanho da lista (w))\n"
         "\n"
         "when flag clicked\n"
         "escreva [n] (dobre (40))\n",
         "n = 40\n"},
    };
    for (const find_row& row : rows) check(row);
}

}  // namespace
