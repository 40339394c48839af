// The TOML reader against Python's tomllib over a table of documents: both
// accept and build the same tree, both refuse (ours with its message and
// line), or the row names where this reader deliberately differs (a bad value
// marks its key, not the document). Then the reader's own limits: nesting
// depth, \U escapes, inf and nan, the size cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../libraries/temp_folder.h"
#include "../fifo_guard.h"
#include "zt_toml.h"

namespace {

// Tree as one line of text; Python writes the same form (see PY_CANON).
void put_text(std::string& out, const char* text) {
    // Text is wrapped in quotes and everything outside plain ASCII is written as hex, so two
    // different texts cannot give the same output.
    out += '"';
    // The cast to unsigned char matters for UTF-8: é is the bytes C3 A9 and must come out as
    // \xc3\xa9. Read as signed char those bytes would be negative, fail the range test differently
    // and print as ffffffc3. The walk ends at the first zero byte.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++) {
        if (*p >= 0x20 && *p < 0x7F && *p != '"' && *p != '\\') {
            out += static_cast<char>(*p);
        } else {
            // An escape is four characters, such as \x0a, plus the terminating zero, so eight
            // bytes are enough.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", *p);
            out += hex;
        }
    }
    out += '"';
}

// Builds the text recursively, each value starting with a mark for its kind (i, f, b, d, a quote,
// a bracket), so the integer 1 gives i1 and the float 1.0 gives f1, which do not compare equal. A
// change of form here has to be made in PY_CANON as well, or the rows that compare the two outputs
// fail.
std::string canon(const zt_toml_node* node) {
    std::string out;
    char number[64];
    switch (node->kind) {
        case ZT_TOML_STRING: put_text(out, node->as.text); break;
        case ZT_TOML_INTEGER: out = "i" + std::to_string(node->as.integer); break;
        case ZT_TOML_FLOAT:
            // Returns before printf because printf may write a nan with its sign, while the Python
            // side writes fnan for nan and -nan alike.
            if (std::isnan(node->as.number)) return "fnan";
            // Seventeen significant digits are enough to tell any two doubles apart, so equal text
            // here means the same number. Infinities come out as finf and f-inf on both sides.
            std::snprintf(number, sizeof number, "f%.17g", node->as.number);
            out = number;
            break;
        case ZT_TOML_BOOL: out = node->as.boolean ? "btrue" : "bfalse"; break;
        // Only the kind is compared, since tomllib returns date objects and not the source text.
        // The text itself is checked in KeepsDatetimesAsWrittenAndNumbersExactly.
        case ZT_TOML_DATETIME: out = "d"; break;
        case ZT_TOML_INVALID: out = "!" + std::string(node->as.text) + "@" + std::to_string(node->line); break;
        case ZT_TOML_ARRAY:
            out = "[";
            // Each item is followed by a comma, the last one too: [1, 2] gives [i1,i2,]. Python
            // appends the comma in the same way.
            for (int i = 0; i < node->as.array.count; i++) out += canon(node->as.array.items[i]) + ",";
            out += "]";
            break;
        case ZT_TOML_TABLE: {
            // The entries are collected first because the linked list gives them in the document's
            // order, and the text must not depend on that order.
            std::vector<std::pair<std::string, std::string>> items;
            for (const zt_toml_entry* e = node->as.table.first; e != nullptr; e = e->next) {
                std::string key;
                put_text(key, e->key);
                items.emplace_back(key, canon(e->value));
            }
            // The sort uses the escaped key text, which is pure ASCII, so std::string and Python
            // put the keys in the same order.
            std::sort(items.begin(), items.end());
            out = "{";
            for (auto& [k, v] : items) out += k + ":" + v + ",";
            out += "}";
            break;
        }
        default: out = "?";
    }
    return out;
}

// Prints one line per path, in the order of the arguments: OK with the tree, or ERR. Only
// TOMLDecodeError is caught, so any other exception ends the script with a non-zero status and the
// test fails at pclose instead of counting it as a refusal. The bool test stands before the int
// test because a Python bool is also an int, and true would otherwise print as i1.
constexpr const char* PY_CANON = R"PY(
import sys, math, tomllib, datetime
def text(s):
    out = '"'
    for b in s.encode('utf-8'):
        if 0x20 <= b < 0x7f and b not in (0x22, 0x5c): out += chr(b)
        else: out += '\\x%02x' % b
    return out + '"'
def canon(v):
    if isinstance(v, bool): return 'btrue' if v else 'bfalse'
    if isinstance(v, int): return 'i%d' % v
    if isinstance(v, float): return 'fnan' if math.isnan(v) else 'f%.17g' % v
    if isinstance(v, str): return text(v)
    if isinstance(v, (datetime.datetime, datetime.date, datetime.time)): return 'd'
    if isinstance(v, list): return '[' + ''.join(canon(x) + ',' for x in v) + ']'
    if isinstance(v, dict):
        items = sorted((text(k), canon(x)) for k, x in v.items())
        return '{' + ''.join(k + ':' + x + ',' for k, x in items) + '}'
    return '?'
for path in sys.argv[1:]:
    try:
        with open(path, 'rb') as f: print('OK ' + canon(tomllib.load(f)))
    except tomllib.TOMLDecodeError:
        print('ERR')
)PY";

// Each value fixes both answers, Python's and ours. A row thus also fails when tomllib stops
// differing from this reader in the way the row claims.
enum class Expect {
    same,           // both accept with the same tree
    both_refuse,    // tomllib refuses; ours refuses with the message and line
    ours_accepts,   // deliberate: ours accepts (tree given), tomllib refuses
    ours_refuses,   // deliberate: ours refuses (message given), tomllib accepts
    ours_marks,     // deliberate: ours accepts with a key marked invalid (tree given), tomllib accepts
};

// One document with its expected outcome. The text is a C string, so a row cannot hold a document
// with a zero byte in it.
struct Row {
    const char* name;
    const char* text;
    Expect expect;
    const char* message = "";  // refusals: our message; ours_accepts: our tree
    // Compared only for refusals. In a document that is accepted, the line of a bad value stands
    // in the expected tree after the @.
    int line = 0;
};

// The position of a row ties everything together: row i is written to doc<i>.toml and checked
// against answer i. Trees given here must follow canon exactly, with sorted keys and a comma after
// every item. Line numbers count from 1, so the row that begins with two empty lines expects its
// bad escape at @3.
const Row ROWS[] = {
    {"empty", "", Expect::same},
    {"comments and blank lines", "# c\n\n  # d\na = 1 # e\n", Expect::same},
    {"scalars", "a = 1\nb = \"x\"\nc = true\nd = false\n", Expect::same},
    {"tables merge and nest", "[a]\nx = 1\n[a.b]\ny = 2\n[c]\n", Expect::same},
    {"dotted keys", "a.b.c = 1\na.d = 2\n", Expect::same},
    {"quoted keys", "\"a b\" = 1\n'c.d' = 2\n\"\" = 3\n", Expect::same},
    {"bare keys of digits, dashes, words", "key-1 = 1\n_x = 2\n1234 = 3\ntrue = 4\n", Expect::same},
    {"arrays of tables", "[[p]]\nn = 1\n[[p]]\nn = 2\n[[q.r]]\n", Expect::same},
    {"inline tables", "t = { a = 1, b.c = \"x\", d = [1, 2] }\ne = {}\n", Expect::same},
    {"mixed and nested arrays", "a = [1, \"x\", [2.5, true], {k = 1}]\nb = []\n", Expect::same},
    {"array over lines with comments and trailing comma", "a = [\n  1, # one\n  2,\n]\n", Expect::same},
    {"basic escapes", "s = \"a\\tb\\n\\\"q\\\" \\\\ \\b\\f\\r \\u00e9 \\U0001F600\"\n", Expect::same},
    {"literal string", "s = 'C:\\path\\x \"q\"'\n", Expect::same},
    {"multi-line basic", "s = \"\"\"\nab \\\n   cd\n  ef\"\"\"\n", Expect::same},
    {"multi-line literal", "s = '''\nraw \\n text\n'''\n", Expect::same},
    {"integer forms", "a = 1_000\nb = 0xff\nc = 0o17\nd = 0b101\ne = -42\nf = +7\ng = 0\n", Expect::same},
    {"integer range", "a = 9223372036854775807\nb = -9223372036854775808\n", Expect::same},
    {"float forms", "a = 1e3\nb = -2.5E-2\nc = 3.14\nd = 6.02e+23\ne = 1_0.5\n", Expect::same},
    {"infinity and nan", "a = inf\nb = -inf\nc = +inf\nd = nan\ne = -nan\n", Expect::same},
    {"dates and times",
     "a = 1979-05-27T07:32:00Z\nb = 1979-05-27\nc = 07:32:00\nd = 1979-05-27 07:32:00.999-07:00\n"
     "e = 1979-05-27T07:32:00\n",
     Expect::same},
    {"CR LF lines", "a = 1\r\nb = \"x\"\r\n", Expect::same},
    {"two pairs on one line", "a = 1 b = 2\n", Expect::both_refuse, "esperado quebra de linha", 1},
    {"newline in string", "a = 1\ns = \"abc\ndef\"\n", Expect::both_refuse, "quebra de linha em string", 2},
    {"unterminated string", "s = \"abc", Expect::both_refuse, "string nao terminada", 1},
    // A bad value is its key's, not the document's: the key holds why, with its line.
    {"unknown escape", "s = \"\\q\"\nt = 1\n", Expect::ours_accepts, "{\"s\":!escape invalido@1,\"t\":i1,}"},
    {"bad hex digit", "s = \"\\u12G4\"\n", Expect::ours_accepts, "{\"s\":!escape unicode invalido@1,}"},
    {"escape above U+10FFFF", "s = \"\\UFFFFFFFF\"\n", Expect::ours_accepts, "{\"s\":!escape unicode invalido@1,}"},
    {"escape 0x110000", "\n\ns = \"\\U00110000\"\n", Expect::ours_accepts, "{\"s\":!escape unicode invalido@3,}"},
    {"surrogate escape", "s = \"\\uD800\"\n", Expect::ours_accepts, "{\"s\":!escape unicode invalido@1,}"},
    {"bad escape in a key", "\"a\\q\" = 1\n", Expect::both_refuse, "escape invalido", 1},
    {"backslash before a line end", "s = \"a\\\nb\"\n", Expect::both_refuse, "quebra de linha em string", 1},
    {"newline in inline table", "t = {a = 1\n}\n", Expect::both_refuse, "esperado , ou }", 1},
    {"newline after a comma in inline table", "t = {a = 1,\n b = 2}\n", Expect::both_refuse, "chave esperada", 1},
    {"missing value", "a = \n", Expect::both_refuse, "valor esperado", 1},
    {"missing equals", "a\n", Expect::both_refuse, "esperado =", 1},
    {"missing key", "= 1\n", Expect::both_refuse, "chave esperada", 1},
    {"header without ]", "[a\n", Expect::both_refuse, "esperado ]", 1},
    {"array header without ]]", "[[a]\n", Expect::both_refuse, "esperado ]]", 1},
    {"header through a value", "x = 1\n[x.y]\n", Expect::both_refuse, "tabela invalida", 2},
    {"array header on a value", "x = 1\n[[x]]\n", Expect::both_refuse, "array de tabelas invalido", 2},
    {"array items without comma", "a = [1 2]\n", Expect::both_refuse, "esperado , ou ]", 1},
    {"unexpected character", "a = 1\n@ = 1\n", Expect::both_refuse, "caractere inesperado", 2},
    {"integer beyond 64 bits", "a = 9223372036854775808\nb = 2\n", Expect::ours_marks,
     "{\"a\":!inteiro fora do intervalo de 64 bits@1,\"b\":i2,}"},
    {"hexadecimal beyond 64 bits", "a = 0x1_0000_0000_0000_0000\n", Expect::ours_marks,
     "{\"a\":!inteiro fora do intervalo de 64 bits@1,}"},
    {"integer beyond 64 bits as a key", "99999999999999999999 = 1\n", Expect::same},
    {"a lone sign as a key", "+ = 1\n", Expect::both_refuse, "numero invalido", 1},
    {"a lone sign as a value", "a = -\nb = 1\n", Expect::ours_accepts, "{\"a\":!numero invalido@1,\"b\":i1,}"},
    {"key written twice keeps the second value", "a = 1\na = 2\n", Expect::ours_accepts, "{\"a\":i2,}"},
    {"table named twice merges", "[a]\nx = 1\n[a]\ny = 2\n", Expect::ours_accepts, "{\"a\":{\"x\":i1,\"y\":i2,},}"},
    {"header stepping through an array of tables", "[[a]]\n[a.b]\n", Expect::ours_refuses, "tabela invalida", 2},
    {"key of 17 parts", "a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q = 1\n", Expect::ours_refuses, "chaves demais", 1},
};

class TomlReader : public ::testing::Test {
  protected:
    // Returns the same form as a line of the Python script, so the two can be compared as strings.
    // The tree is copied into the string before the document is freed, and the caller keeps the
    // error to check message, line and column.
    std::string ours(const char* text, zt_toml_error& error) {
        zt_toml_document* document = zt_toml_parse(text, &error);
        if (document == nullptr) return "ERR";
        std::string out = "OK " + canon(document->root);
        zt_toml_free(document);
        return out;
    }
};

// Writes all rows to files, runs Python once over all of them, then parses each row with this
// reader and compares the answers.
TEST_F(TomlReader, AgreesWithPythonTomllib) {
    // Without tomllib there is nothing to compare with, so the test is skipped and not failed.
    if (std::system("/usr/bin/python3 -c 'import tomllib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tomllib";
    temp_folder folder;
    std::string script = folder.write("canon.py", PY_CANON);
    std::string command = "/usr/bin/python3 " + script;
    int n = 0;
    // The files are named and passed in table order, which is what lets answers[i] be matched to
    // ROWS[i] later.
    for (const Row& row : ROWS) command += " " + folder.write("doc" + std::to_string(n++) + ".toml", row.text);
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> answers;
    // One answer has to fit in this buffer. A longer line would be read in two pieces, counted as
    // two answers and caught by the size check below.
    char line[8192];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string s(line);
        // fgets keeps the line end, which has to go before the comparison with our text.
        if (!s.empty() && s.back() == '\n') s.pop_back();
        answers.push_back(s);
    }
    // A zero status shows that the script reached its end, so a missing answer cannot come from an
    // exception half-way.
    ASSERT_EQ(pclose(pipe), 0);
    // Stops the test before the loop if the answers and rows do not pair up, since answers[i]
    // would otherwise read the wrong line or past the end.
    ASSERT_EQ(answers.size(), std::size(ROWS));
    for (size_t i = 0; i < std::size(ROWS); i++) {
        const Row& row = ROWS[i];
        SCOPED_TRACE(row.name);
        // A fresh error for each row, so that a message left by the row before cannot satisfy this
        // one.
        zt_toml_error error{};
        std::string mine = ours(row.text, error);
        switch (row.expect) {
            case Expect::same:
                EXPECT_EQ(mine, answers[i]);
                // Needed besides the comparison: if both sides refused the document, both strings
                // would be ERR and compare equal.
                EXPECT_EQ(error.ok, 1);
                break;
            case Expect::both_refuse:
            case Expect::ours_refuses:
                // One comparison serves both cases: for both_refuse Python must have answered ERR,
                // for ours_refuses it must not have.
                EXPECT_EQ(answers[i] == "ERR", row.expect == Expect::both_refuse) << answers[i];
                EXPECT_EQ(mine, "ERR");
                EXPECT_EQ(error.ok, 0);
                EXPECT_STREQ(error.message, row.message);
                EXPECT_EQ(error.line, row.line);
                // Columns count from 1. The table gives no exact column, so only the lower bound
                // is checked.
                EXPECT_GE(error.column, 1);
                break;
            case Expect::ours_accepts:
            case Expect::ours_marks:
                // Same pattern as for refusals: ours_accepts needs an ERR from Python, ours_marks
                // needs a tree from it.
                EXPECT_EQ(answers[i] == "ERR", row.expect == Expect::ours_accepts) << answers[i];
                EXPECT_EQ(mine, std::string("OK ") + row.message);
                EXPECT_EQ(error.ok, 1);
                break;
        }
    }
}

TEST_F(TomlReader, KeepsDatetimesAsWrittenAndNumbersExactly) {
    // Passing nullptr for the error is allowed when the caller does not want the details.
    zt_toml_document* d = zt_toml_parse("a = 1979-05-27T07:32:00Z\nb = 1e3\nc = inf\nd = -nan\ne = -inf\n", nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(zt_toml_text_or(zt_toml_find(d->root, "a"), "?"), "1979-05-27T07:32:00Z");
    zt_toml_node* b = zt_toml_find(d->root, "b");
    ASSERT_EQ(b->kind, ZT_TOML_FLOAT);
    // 1000 has an exact double form, so equality is the right test and no tolerance is needed.
    EXPECT_EQ(b->as.number, 1000.0);
    EXPECT_TRUE(std::isinf(zt_toml_float_or(zt_toml_find(d->root, "c"), 0.0)));
    // isinf does not tell the sign, so the positive infinity needs this second check. The fallback
    // 0.0 would fail both, which means a missing key cannot pass unnoticed.
    EXPECT_GT(zt_toml_float_or(zt_toml_find(d->root, "c"), 0.0), 0.0);
    EXPECT_TRUE(std::isnan(zt_toml_float_or(zt_toml_find(d->root, "d"), 0.0)));
    EXPECT_LT(zt_toml_float_or(zt_toml_find(d->root, "e"), 0.0), 0.0);
    zt_toml_free(d);
}

// Nesting is refused with a message past ZT_TOML_MAX_DEPTH levels, whatever
// builds the levels: arrays, inline tables or dotted keys inside them.
TEST_F(TomlReader, RefusesNestingDeeperThanTheLimit) {
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // arrays(2) gives a = [[]], with the innermost array empty.
    auto arrays = [](int n) { return "a = " + std::string(n, '[') + std::string(n, ']') + "\n"; };
    // tables(2) gives a = {b = {b = 1}}, with a number inside the innermost table.
    auto tables = [](int n) {
        std::string s = "a = ";
        for (int i = 0; i < n; i++) s += "{b = ";
        s += "1";
        for (int i = 0; i < n; i++) s += "}";
        return s + "\n";
    };
    // The limits differ by one because of what lies innermost: 256 arrays are 256 nested values,
    // and 255 tables with the number inside them are 256 as well. The case of 100000 brackets asks
    // for the refusal on the way down, since a reader that goes one call deeper per bracket could
    // run out of stack before it got to the end.
    const Case cases[] = {
        {"256 arrays under a key", arrays(256), true},
        {"257 arrays under a key", arrays(257), false},
        {"100000 open brackets", arrays(100000), false},
        {"255 inline tables", tables(255), true},
        {"256 inline tables", tables(256), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zt_toml_error error{};
        zt_toml_document* d = zt_toml_parse(c.text.c_str(), &error);
        EXPECT_EQ(d != nullptr, c.accepted) << error.message;
        if (!c.accepted) {
            EXPECT_STREQ(error.message, "aninhamento profundo demais");
        }
        // Runs for the refused cases too, where d is null, so zt_toml_free has to accept a null
        // document.
        zt_toml_free(d);
    }
    // Only 20 braces, but each key has 15 parts: the inline table and 14 tables below it, with the
    // next value under the last part. That makes 20 x 15 = 300 nested tables. Fifteen parts are
    // accepted in a key, so the refusal has to come from the depth and not from the length of the
    // key.
    std::string dotted = "a = ";
    for (int i = 0; i < 20; i++) dotted += "{b.c.d.e.f.g.h.i.j.k.l.m.n.o.p = ";
    dotted += "1" + std::string(20, '}') + "\n";
    zt_toml_error error{};
    EXPECT_EQ(zt_toml_parse(dotted.c_str(), &error), nullptr);
    EXPECT_STREQ(error.message, "aninhamento profundo demais");
}

TEST_F(TomlReader, ReadsFilesUpToOneMebibyte) {
    temp_folder folder;
    // The seven bytes taken off are the five of a = and the opening quote, spaces included, and
    // the two of the closing quote and the line end. The file is then exactly at the limit, as the
    // next line confirms.
    std::string fits = "a = \"" + std::string(ZT_TOML_MAX_BYTES - 7, 'x') + "\"\n";
    ASSERT_EQ(fits.size(), ZT_TOML_MAX_BYTES);
    // Five bytes before and two after the digits put this text seven bytes over the limit.
    std::string big = "a = [" + std::string(ZT_TOML_MAX_BYTES, '1') + "]\n";
    zt_toml_error error{};
    zt_toml_document* d = zt_toml_parse_file(folder.write("fits.toml", fits).c_str(), &error);
    ASSERT_NE(d, nullptr) << error.message;
    zt_toml_free(d);
    std::string big_path = folder.write("big.toml", big);
    // The same error was last used for a successful parse, so this also checks that a refusal sets
    // ok back to 0.
    EXPECT_EQ(zt_toml_parse_file(big_path.c_str(), &error), nullptr);
    EXPECT_EQ(error.ok, 0);
    EXPECT_EQ(std::string(error.message), "arquivo toml grande demais (limite de 1 MiB): " + big_path + " tem " +
                                              std::to_string(big.size()) + " bytes");
    // The same text given from memory is refused too, with a message that has no path and states
    // the limit in bytes.
    EXPECT_EQ(zt_toml_parse(big.c_str(), &error), nullptr);
    EXPECT_STREQ(error.message, "texto toml grande demais (limite de 1048576 bytes)");
    std::string missing = folder / "none.toml";
    EXPECT_EQ(zt_toml_parse_file(missing.c_str(), &error), nullptr);
    EXPECT_EQ(std::string(error.message), "nao abriu " + missing + ": o arquivo não existe");
    // The failure is not at a place in a text, so the line is 0, which no position in a document
    // can be.
    EXPECT_EQ(error.line, 0);
    // A manifest that is a pipe or a device is refused before anything waits on it.
    fifo_guard fifo(folder / "library.toml");
    ASSERT_TRUE(fifo.made());
    EXPECT_EQ(zt_toml_parse_file(fifo.path().c_str(), &error), nullptr);
    EXPECT_EQ(std::string(error.message), "nao abriu " + fifo.path() + ": é um pipe, não um arquivo");
    // Reading /dev/zero never reaches an end, so it must be refused for its kind and not after its
    // bytes have been read.
    EXPECT_EQ(zt_toml_parse_file("/dev/zero", &error), nullptr);
    EXPECT_EQ(std::string(error.message), "nao abriu /dev/zero: é um dispositivo, não um arquivo");
    EXPECT_EQ(error.ok, 0);
    EXPECT_FALSE(fifo.fired());
}

// Tables with many keys are searched through an index: lookups, merges,
// replaced values and insertion order stay as with a few keys.
TEST_F(TomlReader, ManyKeysKeepOrderAndReplaceValues) {
    std::string text;
    for (int i = 0; i < 100; i++) text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    text += "k7 = \"sete\"\nk99.x = 1\n";  // replaced, then a value that is no table
    zt_toml_error error{};
    EXPECT_EQ(zt_toml_parse(text.c_str(), &error), nullptr);
    EXPECT_STREQ(error.message, "tabela invalida");
    EXPECT_EQ(error.line, 102);
    // Cuts off the failing last line so that the rest of the text can be reused, with the second
    // k7 still in it.
    text.resize(text.size() - std::string("k99.x = 1\n").size());
    for (int i = 0; i < 40; i++) text += "t.s" + std::to_string(i) + ".v = " + std::to_string(i) + "\n";
    // The first header adds a key to a table that dotted keys had made, and the last line replaces
    // the whole table t.s0 with a number.
    text += "[t.s39]\nw = 2\n[t]\ns0 = 5\n";
    zt_toml_document* d = zt_toml_parse(text.c_str(), &error);
    ASSERT_NE(d, nullptr) << error.message;
    // The hundred k keys and t. The second k7 takes the place of the first and is not counted
    // again.
    EXPECT_EQ(zt_toml_table_count(d->root), 101);
    EXPECT_STREQ(zt_toml_text_or(zt_toml_find(d->root, "k7"), ""), "sete");
    EXPECT_EQ(zt_toml_int_or(zt_toml_find(d->root, "k98"), -1), 98);
    EXPECT_EQ(zt_toml_int_or(zt_toml_find(d->root, "t.s39.v"), -1), 39);
    EXPECT_EQ(zt_toml_int_or(zt_toml_find(d->root, "t.s39.w"), -1), 2);
    EXPECT_EQ(zt_toml_int_or(zt_toml_find(d->root, "t.s0"), -1), 5);
    // Still 40, because s0 changed its value and not its place.
    EXPECT_EQ(zt_toml_table_count(zt_toml_find(d->root, "t")), 40);
    int n = 0;
    // Stops after the hundred k keys, since the last entry is t. The replaced k7 must still be the
    // eighth entry, not moved to the end.
    for (zt_toml_entry* e = zt_toml_table_first(d->root); e != nullptr && n < 100; e = e->next, n++) {
        EXPECT_EQ(std::string(e->key), "k" + std::to_string(n));
    }
    zt_toml_free(d);
}

// Arrays that grow item by item, arrays read whole, texts larger than the
// reader's storage blocks and documents that fail half-way (the sanitizers
// see anything left behind).
TEST_F(TomlReader, GrowingArraysLongTextsAndFailuresHalfWay) {
    std::string tables;
    for (int i = 0; i < 40; i++) tables += "[[p]]\nn = " + std::to_string(i) + "\n";
    std::string items = "big = [";
    for (int i = 0; i < 1000; i++) items += (i > 0 ? ", " : "") + std::to_string(i);
    items += "]\n";
    // These texts are compared in full further down, so a byte lost or overwritten where storage
    // changes would be seen.
    const std::string huge(70000, 'h');
    // Used whole and with one character less, so that texts of 16384 and 16383 bytes are both
    // read.
    const std::string quarter(16384, 'q');
    // Hides the Row of the file's main table inside this test. An empty expected means that only
    // the presence of the node is checked here.
    struct Row {
        const char* name;
        std::string text;
        const char* path;
        std::string expected;  // canon of the node at path
    };
    // The rows with long texts look up the short key after them, which shows that reading goes on
    // correctly past the long value.
    const Row table[] = {
        {"forty tables in an array", tables, "p", ""},
        {"an array read whole", items, "big", ""},
        {"an empty array", "e = []\n", "e", "[]"},
        {"nested arrays", "n = [[1, [2, []]], [], [[[3]]]]\n", "n", "[[i1,[i2,[],],],[],[[[i3,],],],]"},
        {"an array then tables appended to it", "a = [1]\n[[a]]\nx = 1\n[[a]]\nx = 2\n", "a", ""},
        {"a text larger than a block", "s = \"" + huge + "\"\nt = 1\n", "t", "i1"},
        {"texts around a quarter block", "a = \"" + quarter + "\"\nb = \"" + quarter.substr(1) + "\"\nc = 2\n",
         "c", "i2"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        zt_toml_error error{};
        zt_toml_document* d = zt_toml_parse(row.text.c_str(), &error);
        ASSERT_NE(d, nullptr) << error.message;
        zt_toml_node* node = zt_toml_find(d->root, row.path);
        ASSERT_NE(node, nullptr);
        // The rows left empty are the larger arrays and the mixed one, and these are opened item
        // by item below.
        if (!row.expected.empty()) {
            EXPECT_EQ(canon(node), row.expected);
        }
        zt_toml_free(d);
    }

    zt_toml_document* d = zt_toml_parse(tables.c_str(), nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(zt_toml_array_length(zt_toml_find(d->root, "p")), 40);
    for (int i = 0; i < 40; i++) {
        // Item i holds n = i, so both the order and the values are checked. The fallback -1 equals
        // none of them.
        EXPECT_EQ(zt_toml_int_or(zt_toml_table_get(zt_toml_array_at(zt_toml_find(d->root, "p"), i), "n"), -1), i);
    }
    zt_toml_free(d);
    d = zt_toml_parse(items.c_str(), nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(zt_toml_array_length(zt_toml_find(d->root, "big")), 1000);
    EXPECT_EQ(zt_toml_int_or(zt_toml_array_at(zt_toml_find(d->root, "big"), 999), -1), 999);
    zt_toml_free(d);
    const std::string texts = "a = \"" + huge + "\"\nb = \"" + quarter + "\"\nc = \"" + quarter.substr(1) + "\"\n";
    d = zt_toml_parse(texts.c_str(), nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(zt_toml_text_or(zt_toml_find(d->root, "a"), "")), huge);
    EXPECT_EQ(std::string(zt_toml_text_or(zt_toml_find(d->root, "b"), "")), quarter);
    EXPECT_EQ(std::string(zt_toml_text_or(zt_toml_find(d->root, "c"), "")), quarter.substr(1));
    zt_toml_free(d);
    // A table header may append to an array that was written with brackets: the number 1 stays at
    // index 0 and the new table goes to index 1.
    d = zt_toml_parse("a = [1]\n[[a]]\nx = 1\n", nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(zt_toml_array_length(zt_toml_find(d->root, "a")), 2);
    EXPECT_EQ(zt_toml_int_or(zt_toml_table_get(zt_toml_array_at(zt_toml_find(d->root, "a"), 1), "x"), -1), 1);
    zt_toml_free(d);

    // Each text but the last builds part of a tree before it fails: an array left open, a second
    // table without its value, a missing comma between keys, a dotted key through a text. The
    // caller gets null and so has nothing to free, which leaves the release of that part to the
    // reader.
    const char* broken[] = {
        "a = [1, 2, \"tres\", {x = 1}, [4\n",
        "[[p]]\nn = 1\n[[p]]\nn = \n",
        "t = {a = [1, 2], b = {c = \"d\"} x}\n",
        "k = \"ok\"\nk.x = 1\n",
        "s = \"sem fim\n",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        zt_toml_error error{};
        EXPECT_EQ(zt_toml_parse(text, &error), nullptr);
        EXPECT_EQ(error.ok, 0);
    }
}

// One bad value anywhere (a table, an array, an inline table) leaves every
// other key as written; lookups find the bad one, which says why and where,
// and the accessors answer for it as for a missing value.
TEST_F(TomlReader, ABadValueIsOnlyItsKeysError) {
    const char* text =
        "nome = \"Ana\"\n"
        "grande = 99999999999999999999\n"
        "[t]\n"
        "lista = [1, 0x1ffffffffffffffff, 3]\n"
        "linha = { a = \"x\\qy\", b = 2 }\n"
        "fim = true\n";
    zt_toml_error error{};
    zt_toml_document* d = zt_toml_parse(text, &error);
    ASSERT_NE(d, nullptr) << error.message;
    // The document counts as good although three of its values are bad: grande, the second item of
    // lista and a in linha.
    EXPECT_EQ(error.ok, 1);
    // Position and text are checked for good and bad values alike, and only the reason tells the
    // two apart.
    struct Row {
        const char* path;
        const char* text;    // zt_toml_to_text
        const char* reason;  // NULL for a good value
        int line;
        int column;
    };
    // A number in a path picks an array item, counted from 0. Columns count from 1 and point at
    // the first character of the value: in nome = "Ana" the quote is the eighth. For the bad
    // escape that is the opening quote at column 15, not the backslash at 17.
    const Row rows[] = {
        {"nome", "Ana", nullptr, 1, 8},
        {"grande", "", "inteiro fora do intervalo de 64 bits", 2, 10},
        {"t.lista.0", "1", nullptr, 4, 10},
        {"t.lista.1", "", "inteiro fora do intervalo de 64 bits", 4, 13},
        {"t.lista.2", "3", nullptr, 4, 34},
        {"t.linha.a", "", "escape invalido", 5, 15},
        {"t.linha.b", "2", nullptr, 5, 27},
        {"t.fim", "true", nullptr, 6, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const zt_toml_node* node = zt_toml_find(d->root, row.path);
        ASSERT_NE(node, nullptr);
        char out[64];
        zt_toml_to_text(node, out, sizeof out);
        // A bad value is written as an empty text, so its reason cannot be taken for data.
        EXPECT_STREQ(out, row.text);
        if (row.reason != nullptr) {
            EXPECT_STREQ(zt_toml_invalid_reason(node), row.reason);
            EXPECT_EQ(zt_toml_int_or(node, -7), -7);
            // The node does keep its reason as a text, as canon relies on, but the accessor must
            // give the fallback and not that reason.
            EXPECT_STREQ(zt_toml_text_or(node, "padrao"), "padrao");
        } else {
            EXPECT_EQ(zt_toml_invalid_reason(node), nullptr);
        }
        EXPECT_EQ(node->line, row.line);
        EXPECT_EQ(node->column, row.column);
    }
    // The shortcut that takes the document and a path has to fall back in the same way as the
    // accessor on a node.
    EXPECT_EQ(zt_toml_get_int(d, "grande", 5), 5);
    zt_toml_free(d);
}

TEST_F(TomlReader, NamesTokenKinds) {
    // 0 and 15 are the two ends of the named kinds, so 16 and -1 lie just outside and must give a
    // question mark and not read past the names. A new kind after 15 would change the fourth
    // check.
    EXPECT_STREQ(zt_toml_token_name(0), "EOF");
    EXPECT_STREQ(zt_toml_token_name(8), ",");
    EXPECT_STREQ(zt_toml_token_name(15), "DATETIME");
    EXPECT_STREQ(zt_toml_token_name(16), "?");
    EXPECT_STREQ(zt_toml_token_name(-1), "?");
}

}  // namespace
