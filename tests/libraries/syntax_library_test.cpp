// The "zentro-syntax" library: its three blocks give the highlighter's token
// XML of their inputs and the languages in table order, under "Sintaxe".
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "builtin_library_fixture.h"
#include "zt_doc.h"
#include "zt_syntax.h"
#include "zt_syntax_library.h"

namespace {

// Checks the syntax blocks by running them through the fixture's eval() and comparing the printed
// result with either fixed text or a direct highlighter call. SetUp registers the library anew for
// each test and keeps the handle that the registration test inspects. The comparisons need
// expected() to build the same quoted form that eval() gives for a text output.
class SyntaxLibrary : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        library = add(zt_syntax_descriptor());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // handle without checking it again.
        ASSERT_NE(library, nullptr);
    }
    // What the highlighter itself answers, as the fixture shows a text output.
    static std::string expected(char* xml) {
        // Takes ownership of xml: the text is copied before the free below, and a null counts as
        // empty text, giving text "".
        std::string shown = "text \"" + std::string(xml != nullptr ? xml : "") + "\"";
        std::free(xml);
        return shown;
    }
    zt_library* library = nullptr;
};

TEST_F(SyntaxLibrary, RegistersItsBlocksUnderSintaxe) {
    EXPECT_STREQ(zt_syntax_descriptor()->id, "zentro-syntax");
    EXPECT_STREQ(zt_syntax_descriptor()->version, "1.0.0");
    ASSERT_NE(zt_library_category(library), nullptr);
    EXPECT_STREQ(zt_library_category(library)->name, "Sintaxe");
    EXPECT_FLOAT_EQ(zt_library_category(library)->g, 0.596f);
    EXPECT_FLOAT_EQ(zt_library_category(library)->dark_r, 0.902f);
    // Fatal on a mismatch, because the loop below indexes types 0 to 2.
    ASSERT_EQ(zt_library_type_count(library), 3);
    const char* names[] = {"Syntax.Highlight", "Syntax.Inline", "Syntax.Languages"};
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The working directory belongs to the whole process, so it is saved first and put back after
    // the loop for later tests.
    ASSERT_EQ(chdir(ZT_SOURCE_DIR), 0);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(zt_library_types(library)[i]->name, names[i]);
        const zt_doc_entry* doc = zt_doc_find(names[i]);
        ASSERT_NE(doc, nullptr);
        EXPECT_GT(zt_doc_find_line(doc), 0) << doc->function_name << " in " << doc->source_path;
    }
    EXPECT_EQ(chdir(saved), 0);
    EXPECT_STREQ(zt_doc_find("Syntax.Languages")->description, "Lista as linguagens suportadas");
}

TEST_F(SyntaxLibrary, LanguagesAreListedInTableOrder) {
    // The whole list is compared as one string, so adding, renaming or reordering a language means
    // updating this line.
    EXPECT_EQ(eval("Syntax.Languages", {}), "text \"c, python, javascript, json, toml, xml, markdown, texto\"");
    EXPECT_EQ(error(), "");
}

TEST_F(SyntaxLibrary, HighlightAndInlineGiveTheHighlightersXml) {
    struct Row {
        const char* name;
        const char* text;
        const char* language;
    };
    const Row rows[] = {
        {"c by its name", "int main(void) { return 0; } // fim", "c"},
        {"python by a file name", "def f(x):\n    return 'a'", "prog.py"},
        {"xml with escapes", "<a href=\"x\">&amp; 1 < 2</a>", "xml"},
        {"unknown language is texto", "qualquer <coisa>", "cobol"},
        {"empty text", "", "json"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(eval("Syntax.Highlight", {T(row.text), T(row.language)}),
                  expected(zt_syntax_highlight(row.text, row.language)));
        EXPECT_EQ(eval("Syntax.Inline", {T(row.text), T(row.language)}),
                  expected(zt_syntax_highlight_inline(row.text, row.language)));
        EXPECT_EQ(error(), "");
    }
    // A few fixed answers, so the rows above compare against something real.
    EXPECT_EQ(eval("Syntax.Inline", {T("int x"), T("c")}),
              "text \"<t type=\"type\" color=\"#e5c07b\">int</t> <t type=\"id\" color=\"#9cdcfe\">x</t>\"");
    // Highlight wraps its lines in code and line elements, while Inline returns the bare tokens.
    EXPECT_EQ(eval("Syntax.Highlight", {T(""), T("")}), "text \"<code lang=\"texto\">\n<line></line>\n</code>\"");
    EXPECT_EQ(eval("Syntax.Inline", {T(""), T("c")}), "text \"\"");
}

}  // namespace
