// The syntax highlighter: language lookup and the token XML of each language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "zt_syntax.h"

namespace {

// Copies the result into a string before releasing it, since the library hands over a buffer that
// the caller must free. EXPECT_NE does not stop the test, so a null result still needs the
// fallback to "" here: building a std::string from null is undefined.
std::string highlight(const char* text, const char* language) {
    char* xml = zt_syntax_highlight(text, language);
    EXPECT_NE(xml, nullptr);
    std::string out = xml != nullptr ? xml : "";
    std::free(xml);
    return out;
}

// The tokens of a one-line text without the code and line elements.
std::string line_of(const char* text, const char* language) {
    // A null result becomes "" with no failure of its own, unlike in highlight(); it shows up only
    // as a mismatch with the expected tokens.
    char* xml = zt_syntax_highlight_inline(text, language);
    std::string out = xml != nullptr ? xml : "";
    std::free(xml);
    return out;
}

// Builds the expected XML of one token: t("id", "x") gives <t type="id" color="#9cdcfe">x</t>. The
// text goes in as it stands, so callers must write it already escaped, such as &lt; for <. The
// colour comes from the library's own lookup, so the tables below don't pin colour values;
// TypeColours does that for a few.
std::string t(const char* type, const char* text) {
    return std::string("<t type=\"") + type + "\" color=\"" + zt_syntax_color_of_type(type) + "\">" + text + "</t>";
}

TEST(SyntaxLanguages, NamesAndLookup) {
    // Fatal on purpose: the loop below compares exactly eight names, so a list of another length
    // ends the test here.
    ASSERT_EQ(zt_syntax_language_count(), 8);
    const char* order[] = {"texto", "markdown", "xml", "toml", "json", "javascript", "python", "c"};
    for (int i = 0; i < 8; i++) EXPECT_STREQ(zt_syntax_language_name(i), order[i]);
    // One step outside the valid range 0 to 7 on either side falls back to the plain language.
    EXPECT_STREQ(zt_syntax_language_name(-1), "texto");
    EXPECT_STREQ(zt_syntax_language_name(8), "texto");

    // The input may be a file name, a language name or an alias such as "node". Case is ignored,
    // and the part after the last dot decides, so "a.b.hpp" is c. Null, empty, unknown and
    // overlong extensions all end as texto.
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"main.C", "c"},          {"README.md", "markdown"},   {"Python", "python"},  {"archive.tar", "texto"},
        {nullptr, "texto"},       {"", "texto"},               {"a.b.hpp", "c"},      {"site.HTM", "xml"},
        {"config.ini", "toml"},   {"dados.json", "json"},      {"node", "javascript"}, {"trailing.", "texto"},
        {"x.c++", "c"},           {"log", "texto"},            {"dir.py/file", "texto"},
        {"a.cxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "texto"},
    };
    for (const Row& row : rows) {
        // A null row gets a printable label so that its failure can be told from the others.
        SCOPED_TRACE(row.in != nullptr ? row.in : "NULL");
        EXPECT_STREQ(zt_syntax_language_for(row.in), row.out);
    }
}

TEST(SyntaxHighlight, TokensOfEachLanguage) {
    struct Row {
        const char* text;
        const char* language;
        std::string tokens;
    } rows[] = {
        {"int x = 1;", "c", t("type", "int") + " " + t("id", "x") + " " + t("op", "=") + " " + t("num", "1") + t("punc", ";")},
        {"printf(\"a\")", "c", t("fn", "printf") + t("punc", "(") + t("str", "\"a\"") + t("punc", ")")},
        {"  #include <x.h>", "c", "  " + t("pre", "#include &lt;x.h&gt;")},
        {"a /* b */ c // d", "c", t("id", "a") + " " + t("cmt", "/* b */") + " " + t("id", "c") + " " + t("cmt", "// d")},
        {"/*/ x", "c", t("cmt", "/*/ x")},
        {"'a\\'b' .5e", "c", t("str", "'a\\'b'") + " " + t("num", ".5e")},
        {"foo (x)", "python", t("fn", "foo") + " " + t("punc", "(") + t("id", "x") + t("punc", ")")},
        {"# nota", "python", t("cmt", "# nota")},
        {"def f(): return None", "python",
         t("kw", "def") + " " + t("fn", "f") + t("punc", "(") + t("punc", ")") + t("op", ":") + " " + t("kw", "return") +
             " " + t("type", "None")},
        {"const s = 'x' // y", "javascript",
         t("kw", "const") + " " + t("id", "s") + " " + t("op", "=") + " " + t("str", "'x'") + " " + t("cmt", "// y")},
        {"\"chave\": true", "json", t("str", "\"chave\"") + t("op", ":") + " " + t("kw", "true")},
        {"nome = \"x\" # c", "toml", t("id", "nome") + " " + t("op", "=") + " " + t("str", "\"x\"") + " " + t("cmt", "# c")},
        {"é \"aberto", "texto", "é " + t("str", "\"aberto")},
        {"a < b", "markdown", "a &lt; b"},
        {"## Título", "markdown", t("kw", "##") + t("type", " Título")},
        {"- item `code` **b** [x [y]] z", "markdown",
         t("op", "- ") + "item " + t("str", "`code`") + " " + t("op", "**") + "b" + t("op", "**") + " " +
             t("fn", "[x [y]]") + " z"},
        {"12. um", "markdown", t("op", "12.") + " um"},
        {"<a href=\"u\"/>", "xml",
         t("punc", "&lt;") + t("type", "a") + " " + t("id", "href") + t("op", "=") + t("str", "\"u\"") + t("op", "/") +
             t("punc", "&gt;")},
        {"</b>", "xml", t("punc", "&lt;") + t("punc", "/") + t("type", "b") + t("punc", "&gt;")},
        {"a &amp; b &bogus text", "xml", "a " + t("num", "&amp;amp;") + " b " + t("num", "&amp;bogus text")},
        {"&abcdefghijklmnop", "xml", t("num", "&amp;abcdefghijk") + "lmnop"},
        {"<!-- c --> x <!-- d", "xml", t("cmt", "&lt;!-- c --&gt;") + " x " + t("cmt", "&lt;!-- d")},
        {"<a b='1", "xml", t("punc", "&lt;") + t("type", "a") + " " + t("id", "b") + t("op", "=") + t("str", "'1")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.language) + ": " + row.text);
        // Compares the whole string, so token order, escaping and the spaces between tokens all
        // count.
        EXPECT_EQ(line_of(row.text, row.language), row.tokens);
    }
}

TEST(SyntaxHighlight, WholeTextIsOneLineElementPerLine) {
    // Null and empty text still produce one empty line element, and a final newline adds another,
    // so "x\n" gives two. The lang attribute holds the resolved name: "py" becomes python.
    struct Row {
        const char* text;
        const char* language;
        std::string xml;
    } rows[] = {
        {nullptr, "c", "<code lang=\"c\">\n<line></line>\n</code>"},
        {"", "desconhecida", "<code lang=\"texto\">\n<line></line>\n</code>"},
        {"x\n", "py", "<code lang=\"python\">\n<line>" + t("id", "x") + "</line>\n<line></line>\n</code>"},
        // An unclosed string or comment ends with its line.
        {"\"a\nb */", "c",
         "<code lang=\"c\">\n<line>" + t("str", "\"a") + "</line>\n<line>" + t("id", "b") + " " + t("op", "*/") +
             "</line>\n</code>"},
        {"# a\n#b", "c", "<code lang=\"c\">\n<line>" + t("pre", "# a") + "</line>\n<line>" + t("pre", "#b") + "</line>\n</code>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text != nullptr ? row.text : "NULL");
        EXPECT_EQ(highlight(row.text, row.language), row.xml);
        // Null text and an unknown language count as success, so they must leave no error message.
        EXPECT_STREQ(zt_syntax_last_error(), "");
    }
    // Unlike the whole-text call, the inline one returns null for empty text.
    EXPECT_EQ(zt_syntax_highlight_inline("", "c"), nullptr);
    // Inline output has no line elements; the newline comes out as a single space between the
    // tokens.
    EXPECT_EQ(line_of("a\nb", "c"), t("id", "a") + " " + t("id", "b"));
}

// Literal values, independent of the lookup that t() relies on. An unknown type and null share the
// same default colour.
TEST(SyntaxHighlight, TypeColours) {
    EXPECT_STREQ(zt_syntax_color_of_type("kw"), "#c678dd");
    EXPECT_STREQ(zt_syntax_color_of_type("id"), "#9cdcfe");
    EXPECT_STREQ(zt_syntax_color_of_type("nada"), "#d4d4d4");
    EXPECT_STREQ(zt_syntax_color_of_type(nullptr), "#d4d4d4");
}

}  // namespace
