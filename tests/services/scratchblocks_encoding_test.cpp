// Scratchblocks text in the encodings files carry: marks, UTF-16 and UTF-32,
// Latin-1, NUL bytes and bad bytes, and files cut short. Every line after a
// bad byte still imports, and every problem names its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zt_scratchblocks.h"

namespace {

using namespace std::string_literals;

// The UTF-16 or UTF-32 bytes (with their mark) of an ASCII-or-Latin text given in UTF-8.
std::string wide(const std::u32string& text, int unit, bool little) {
    std::string out;
    auto put = [&](uint32_t value, int size) {
        for (int k = 0; k < size; k++) {
            int shift = little ? 8 * k : 8 * (size - 1 - k);
            out.push_back(static_cast<char>(value >> shift & 0xFF));
        }
    };
    put(0xFEFF, unit);
    for (char32_t c : text) {
        if (unit == 2 && c > 0xFFFF) {
            put(0xD800 + ((c - 0x10000) >> 10), 2);
            put(0xDC00 + ((c - 0x10000) & 0x3FF), 2);
        } else {
            put(c, unit);
        }
    }
    return out;
}

// What the import of the bytes gives: the IO.Print texts in order, one a line.
std::string said(const std::string& bytes, std::vector<std::string>* problems, int* stacks = nullptr) {
    zt_project_tab tab{};
    int made = zt_scratchblocks_import_bytes(bytes.data(), bytes.size(), &tab, nullptr, problems);
    if (stacks != nullptr) *stacks = made;
    std::string out;
    for (int b = 0; b < tab.block_count; b++) {
        if (tab.blocks[b].used && std::string(tab.blocks[b].type) == "IO.Print") out += zt_project_block_text(&tab.blocks[b], 0) + std::string("\n");
    }
    zt_project_tab_clear(&tab);
    return out;
}

std::string joined(const std::vector<std::string>& problems) {
    std::string out;
    for (const std::string& p : problems) out += p + "\n";
    return out;
}

TEST(ScratchblocksEncoding, EveryEncodingReadsItsLines) {
    const std::u32string text = U"when flag clicked\nsay [olá]\nsay [ação 😀]\n";
    const std::string expected = "olá\nação 😀\n";
    struct row {
        const char* name;
        std::string bytes;
        std::string said;
        std::string problems;  // one a line
    };
    const std::vector<row> rows = {
        {"UTF-8", "when flag clicked\nsay [olá]\nsay [ação 😀]\n", expected, ""},
        {"UTF-8 with its mark", "\xEF\xBB\xBFwhen flag clicked\nsay [olá]\nsay [ação 😀]\n", expected, ""},
        {"UTF-16 LE", wide(text, 2, true), expected, ""},
        {"UTF-16 BE", wide(text, 2, false), expected, ""},
        {"UTF-32 LE", wide(text, 4, true), expected, ""},
        {"UTF-32 BE", wide(text, 4, false), expected, ""},
        {"Latin-1, read whole as such", "when flag clicked\nsay [ol\xE1]\nsay [a\xE7\xE3o \x93x\x94]\n", "olá\nação “x”\n",
         "o texto não está em UTF-8: lido como Latin-1 (Windows-1252)\n"},
        {"a NUL byte", "say [a]\nsay [b\0c]\nsay [d]\n"s, "a\nbc\nd\n", "linha 2: byte nulo ignorado\n"},
        {"two NUL bytes in a line", "say [a\0\0]\nsay [d]\n"s, "a\nd\n",
         "linha 1: 2 bytes nulos ignorados\n"},
        {"a bad byte in UTF-8", "say [olá]\nsay [x\xFFy]\nsay [ção]\n", "olá\nx\xEF\xBF\xBDy\nção\n",
         "linha 2: byte inválido em UTF-8 (0xFF) trocado por U+FFFD\n"},
        {"cut mid-line", "say [a]\nsay [b", "a\n", "linha 2: parenteses nao fecham: say [b\n"},
        {"cut mid-character", "say [a]\nsay [ol\xC3", "a\n",
         "linha 2: byte inválido em UTF-8 (0xC3) trocado por U+FFFD\nlinha 2: parenteses nao fecham: say [ol\xEF\xBF\xBD\n"},
        {"UTF-16 cut mid-unit", wide(U"say [a]\n", 2, true) + "s", "a\n",
         "linha 2: o texto acaba no meio de um caractere (1 byte(s) a mais, ignorados)\n"},
        {"UTF-16 with a lone surrogate", wide(U"say [a\xD800]\nsay [b]\n", 2, false), "a\xEF\xBF\xBD\nb\n",
         "linha 1: unidade UTF-16 sem par (0xD800) trocada por U+FFFD\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> problems;
        EXPECT_EQ(said(r.bytes, &problems), r.said);
        EXPECT_EQ(joined(problems), r.problems);
    }
}

// A bad byte costs nothing after it: a NUL at line 101 of 9,180 lines.
TEST(ScratchblocksEncoding, ANulByteEndsNothing) {
    std::string text = "when flag clicked\n";
    for (int i = 2; i <= 9180; i++) {
        text += "say [" + std::to_string(i) + "]";
        if (i == 101) text.push_back('\0');
        text += "\n";
    }
    std::vector<std::string> problems;
    int stacks = 0;
    std::string out = said(text, &problems, &stacks);
    EXPECT_EQ(stacks, 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 9179);
    EXPECT_EQ(joined(problems), "linha 101: byte nulo ignorado\n");
    // A C string with the same text imports the same (the parser's own entry).
    zt_project_tab tab{};
    std::string clean = text;
    std::erase(clean, '\0');
    EXPECT_EQ(zt_scratchblocks_import_all(clean.c_str(), &tab, nullptr, &problems), 1);
    EXPECT_TRUE(problems.empty());
    zt_project_tab_clear(&tab);
}

// Problems of the reading and of the parser come in line order, each with its line.
TEST(ScratchblocksEncoding, ProblemsComeInLineOrder) {
    std::string text = "walk around\nsay [a\0]\nwalk ação\nsay [\xFF]\n"s;
    std::vector<std::string> problems;
    said(text, &problems);
    EXPECT_EQ(joined(problems),
              "linha 1: bloco desconhecido: walk around\n"
              "linha 2: byte nulo ignorado\n"
              "linha 3: bloco desconhecido: walk ação\n"
              "linha 4: byte inválido em UTF-8 (0xFF) trocado por U+FFFD\n");
}

}  // namespace
