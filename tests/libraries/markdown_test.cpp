// The markdown library: the line reader's decisions, the inline formatter in
// both flavours, the HTML, XML and SVG converters, cmark as the outside
// reference on the subset both read alike (and the rows where this reader
// differs on purpose), xmllint on the XML and SVG, and the three blocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "builtin_library_fixture.h"
#include "library_script_fixture.h"
#include "outside_reference.h"
#include "temp_folder.h"
#include "zt_doc.h"
#include "zt_markdown.h"

namespace {

// "h1 text", "p text", "ul text", "ol3 text", "code[c] text", "quote text",
// "hr", one per block, joined with " | ".
std::string blocks_of(const char* text) {
    // The rows read the parser's output as one string, so a wrong kind, level, number, text or
    // order shows up in a single comparison. A null text must come back as an empty list, not as
    // NULL; the last check of OneLineOneDecision relies on it.
    zt_markdown_block_list* list = zt_markdown_parse_blocks(text);
    EXPECT_NE(list, nullptr);
    // EXPECT_NE only records the failure and goes on, and ASSERT_NE cannot be used in a function
    // that returns a value, so this return keeps the loop from dereferencing NULL.
    if (list == nullptr) return "<null>";
    std::string out;
    for (size_t i = 0; i < list->count; i++) {
        const zt_markdown_block& b = list->blocks[i];
        if (!out.empty()) out += " | ";
        switch (b.kind) {
            case ZT_MD_HEADING: out += "h" + std::to_string(b.level); break;
            case ZT_MD_PARAGRAPH: out += "p"; break;
            // The parsed number is part of the result: "7." gives "ol7 ", while a bullet gives
            // "ul" with no number.
            case ZT_MD_LIST_ITEM: out += b.ordered ? "ol" + std::to_string(b.number) : "ul"; break;
            case ZT_MD_CODE: out += std::string("code[") + (b.language != nullptr ? b.language : "") + "]"; break;
            case ZT_MD_QUOTE: out += "quote"; break;
            case ZT_MD_RULE: out += "hr"; break;
            default: out += "?"; break;
        }
        // The space is written even before an empty text, which is why "###" is expected as "h3 "
        // with a trailing space. A rule carries no text and stays plain "hr".
        if (b.kind != ZT_MD_RULE) out += std::string(" ") + (b.text != nullptr ? b.text : "<no text>");
        // A language left on another kind of block adds words that no row expects, so the
        // comparison fails.
        if (b.kind != ZT_MD_CODE && b.language != nullptr) out += " <language on a non-code block>";
    }
    // The block texts and languages were copied into out above; nothing may read b or the list
    // after this.
    zt_markdown_blocks_free(list);
    return out;
}

std::string inline_of(const char* text, int mode) {
    // Zeroed so that text is NULL until the formatter sets it; the check below and free() then
    // both work when it writes nothing. The caller owns the buffer. Mode 0 gives HTML tags and
    // mode 1 the XML ones.
    zt_markdown_text out{};
    zt_markdown_inline(&out, text, mode);
    std::string s = out.text != nullptr ? out.text : "<null>";
    std::free(out.text);
    return s;
}

// The converter's text, "<null>" for NULL; the error text must stay empty.
std::string taken(char* text) {
    // The check does not stop the function, so the buffer is copied and freed even when an error
    // text is found. A NULL result with an empty error is a valid outcome: empty Markdown gives it
    // in HTML.
    EXPECT_STREQ(zt_markdown_last_error(), "");
    std::string s = text != nullptr ? text : "<null>";
    std::free(text);
    return s;
}

std::string html(const char* md) { return taken(zt_markdown_to_html(md)); }
std::string xml(const char* md) { return taken(zt_markdown_to_xml(md)); }
// The defaults repeat the converter's own fallback sizes, 640 wide with font 16, which the SVG
// test checks against sizes that are too small and against zt_markdown_to_svg_default.
std::string svg(const char* md, int width = 640, int font = 16) { return taken(zt_markdown_to_svg(md, width, font)); }

// Ends in a space because the width, height and viewBox attributes, which change from page to
// page, follow directly.
constexpr const char* SVG_HEAD = "<svg xmlns=\"http://www.w3.org/2000/svg\" ";
constexpr const char* SVG_BACKGROUND = "  <rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";

// A heading or list marker needs a space or the end of the line after it: "#Um" and "-item" are
// paragraphs, "###" and "-" are empty blocks. A tab after "#" does not count, and ">" needs
// nothing. A rule takes three equal marks, with spaces allowed between them. Paragraph lines join
// with a space until a blank line or another block; quote lines stay separate blocks. An unclosed
// fence runs to the end of the text and gains a final newline, but one with nothing after its
// opening line gives no block at all.
TEST(MarkdownReader, OneLineOneDecision) {
    const struct {
        const char* in;
        const char* blocks;
    } rows[] = {
        {"# Um", "h1 Um"},
        {"#Um", "p #Um"},
        {"#\tUm", "p #\tUm"},
        {"####### sete", "p ####### sete"},
        {"###", "h3 "},
        {"### ", "h3 "},
        {"###### seis  ", "h6 seis"},
        {"---", "hr"},
        {"* * *", "hr"},
        {"___", "hr"},
        {"- - palavra", "ul - palavra"},
        {"--", "p --"},
        {"-*-", "p -*-"},
        {"- item", "ul item"},
        {"+ item", "ul item"},
        {"-", "ul "},
        {"-item", "p -item"},
        {"**negrito** no início", "p **negrito** no início"},
        {"1. um", "ol1 um"},
        {"2) dois", "ol2 dois"},
        {"1.5 palavra", "p 1.5 palavra"},
        {"7.", "ol7 "},
        {"> citação", "quote citação"},
        {">colada", "quote colada"},
        {"   recuado\t", "p recuado"},
        {"linha um\nlinha dois", "p linha um linha dois"},
        {"linha um\r\nlinha dois\r\n", "p linha um linha dois"},
        {"linha um\n\nlinha dois", "p linha um | p linha dois"},
        {"linha um\n  \t \nlinha dois", "p linha um | p linha dois"},
        {"- item\ncontinua", "ul item | p continua"},
        {"texto\n# título\nmais", "p texto | h1 título | p mais"},
        {"> um\n> dois", "quote um | quote dois"},
        {"texto\n---", "p texto | hr"},
        {"```c\n  int x;\n\n\tx = 1;\n```", "code[c]   int x;\n\n\tx = 1;\n"},
        {"``` c\nx\n```", "code[c] x\n"},
        {"texto\n```\ncódigo *não* lido\n```\ndepois", "p texto | code[] código *não* lido\n | p depois"},
        {"```\n```", "code[] "},
        {"```py\naberto\nsem fim", "code[] aberto\nsem fim\n"},
        {"```py", ""},
        {"```py\n", ""},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(blocks_of(row.in), row.blocks);
    }
    EXPECT_EQ(blocks_of(nullptr), "");
}

TEST(MarkdownReader, KeepsLimitsOnWhatItReads) {
    // A fence language is cut to 31 bytes, never inside a character.
    EXPECT_EQ(blocks_of("```abcdefghijklmnopqrstuvwxyz01234567\nx\n```"), "code[abcdefghijklmnopqrstuvwxyz01234] x\n");
    // Here 26 letters and 4 digits make 30 bytes. The two-byte "é" would end at byte 32, past the
    // limit of 31, so it is dropped whole.
    EXPECT_EQ(blocks_of("```abcdefghijklmnopqrstuvwxyz0123é\nx\n```"), "code[abcdefghijklmnopqrstuvwxyz0123] x\n");
    // With one digit less the name is 29 bytes, and "é" ends exactly at byte 31, so it stays.
    EXPECT_EQ(blocks_of("```abcdefghijklmnopqrstuvwxyz012é\nx\n```"), "code[abcdefghijklmnopqrstuvwxyz012é] x\n");
    // A number too long for an int saturates instead of overflowing.
    EXPECT_EQ(blocks_of("99999999999999999999999. muito"), "ol2147483647 muito");
    // The largest int itself must be read as it is; the row above reaches the same value by
    // saturating.
    EXPECT_EQ(blocks_of("2147483647. limite"), "ol2147483647 limite");
    // Lists grow past their first 16 blocks.
    std::string many;
    for (int i = 0; i < 40; i++) many += "- item\n";
    // Parsed directly because only the count matters here. 40 items need more room than the first
    // 16 places, and each line must stay a block of its own.
    zt_markdown_block_list* list = zt_markdown_parse_blocks(many.c_str());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 40u);
    zt_markdown_blocks_free(list);
}

// Quotes are escaped inside code spans and attributes but stay as typed in running text. Link text
// is formatted again, while a code span and an image's alt text are only escaped. A mark without a
// closer, or with nothing between the pair as in "__", stays text. In "[f](a(b(c))d) (e)" the
// address ends at the ")" that balances the opening one, giving "a(b(c))d"; in "[f](a(b) c" no ")"
// balances it, so the first one ends the address and leaves "a(b".
TEST(MarkdownInline, RendersBothFlavours) {
    const struct {
        const char* in;
        const char* html;
        const char* xml;
    } rows[] = {
        {"**palavra**", "<strong>palavra</strong>", "<bold>palavra</bold>"},
        {"*palavra*", "<em>palavra</em>", "<italic>palavra</italic>"},
        {"_palavra_", "<em>palavra</em>", "<italic>palavra</italic>"},
        {"`a *b* <c>`", "<code>a *b* &lt;c&gt;</code>", "<code>a *b* &lt;c&gt;</code>"},
        {"`\"`", "<code>&quot;</code>", "<code>&quot;</code>"},
        {"**sem fim", "**sem fim", "**sem fim"},
        {"a * b", "a * b", "a * b"},
        {"__", "__", "__"},
        {"a & b < c > d \"e\"", "a &amp; b &lt; c &gt; d \"e\"", "a &amp; b &lt; c &gt; d \"e\""},
        {"[**forte**](http://x.y/?a=1&b=\"2\")", "<a href=\"http://x.y/?a=1&amp;b=&quot;2&quot;\"><strong>forte</strong></a>",
         "<link href=\"http://x.y/?a=1&amp;b=&quot;2&quot;\"><bold>forte</bold></link>"},
        {"[sem fim](http://x", "[sem fim](http://x", "[sem fim](http://x"},
        {"[a] (b)", "[a] (b)", "[a] (b)"},
        {"![gato <1>](g.png)", "<img alt=\"gato &lt;1&gt;\" src=\"g.png\">", "<image src=\"g.png\" alt=\"gato &lt;1&gt;\"/>"},
        {"!não", "!não", "!não"},
        {"*a _b_ c*", "<em>a <em>b</em> c</em>", "<italic>a <italic>b</italic> c</italic>"},
        {"**a *b* c**", "<strong>a <em>b</em> c</strong>", "<bold>a <italic>b</italic> c</bold>"},
        {"x**", "x**", "x**"},
        {"`sem fim", "`sem fim", "`sem fim"},
        // An address keeps balanced parentheses whole; an unbalanced one ends at the first ')'.
        {"[Mercúrio](https://pt.wikipedia.org/wiki/Mercúrio_(planeta)) gira",
         "<a href=\"https://pt.wikipedia.org/wiki/Mercúrio_(planeta)\">Mercúrio</a> gira",
         "<link href=\"https://pt.wikipedia.org/wiki/Mercúrio_(planeta)\">Mercúrio</link> gira"},
        {"[f](a(b(c))d) (e)", "<a href=\"a(b(c))d\">f</a> (e)", "<link href=\"a(b(c))d\">f</link> (e)"},
        {"(x [a](b) y)", "(x <a href=\"b\">a</a> y)", "(x <link href=\"b\">a</link> y)"},
        {"[f](a(b) c", "<a href=\"a(b\">f</a> c", "<link href=\"a(b\">f</link> c"},
        {"![m](m_(1).png)", "<img alt=\"m\" src=\"m_(1).png\">", "<image src=\"m_(1).png\" alt=\"m\"/>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(inline_of(row.in, 0), row.html);
        EXPECT_EQ(inline_of(row.in, 1), row.xml);
    }
}

TEST(MarkdownInline, UnclosedMarksStayTextOnLongLines) {
    // Many openers without closers: each is plain text, and a closer far to
    // the right still pairs with the first opener (the others are link text).
    const std::string brackets(20000, '[');
    // With no "]" anywhere, all 20000 brackets must come out unchanged, neither dropped nor
    // doubled.
    EXPECT_EQ(inline_of(brackets.c_str(), 0), brackets);
    const std::string links = std::string(5000, '[') + "](u)";
    // The first of the 5000 brackets opens the link, which leaves 4999 as its text.
    EXPECT_EQ(inline_of(links.c_str(), 0), "<a href=\"u\">" + std::string(4999, '[') + "</a>");
    std::string halves;
    // Each "[a]" is complete but its address never meets a ")", so every one of the 3000 openers
    // has to fall back to plain text.
    for (int i = 0; i < 3000; i++) halves += "[a](";
    EXPECT_EQ(inline_of(halves.c_str(), 0), halves);
}

// Empty input gives NULL, which taken() shows as "<null>"; the XML converter writes an empty root
// element instead. A list closes when another kind of block comes or when the ordering changes, so
// "- a" followed by "1. b" gives a <ul> and then an <ol>. Item numbers are not written: "3. c"
// opens a plain <ol>. The fence language goes into an attribute, so its quotes are escaped.
TEST(MarkdownHtml, WritesEachBlockKind) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"", "<null>"},
        {"## Olá *mundo*", "<h2>Olá <em>mundo</em></h2>\n"},
        {"> dito", "<blockquote>dito</blockquote>\n"},
        {"***", "<hr>\n"},
        {"- a\n1. b", "<ul>\n<li>a</li>\n</ul>\n<ol>\n<li>b</li>\n</ol>\n"},
        {"- a\ntexto\n- b", "<ul>\n<li>a</li>\n</ul>\n<p>texto</p>\n<ul>\n<li>b</li>\n</ul>\n"},
        {"3. c\n4. d", "<ol>\n<li>c</li>\n<li>d</li>\n</ol>\n"},
        {"```c\nif (a < b) x = \"*\";\n```", "<pre><code class=\"language-c\">if (a &lt; b) x = &quot;*&quot;;\n</code></pre>\n"},
        {"```\nx\n```", "<pre><code>x\n</code></pre>\n"},
        {"```a\"b\nx\n```", "<pre><code class=\"language-a&quot;b\">x\n</code></pre>\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(html(row.in), row.out);
    }
}

// Unlike in HTML, a change between bullets and numbers does not split a list: neighbouring items
// share one <list>, and the first item decides the ordered attribute. Another block between them
// still ends it. The root element is there even for empty input, and no newline follows its
// closing tag.
TEST(MarkdownXml, WritesTheLibrarysVocabulary) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"", "<markdown>\n</markdown>"},
        {"# T\n\ntexto **b**\n\n> q\n\n---",
         "<markdown>\n<heading level=\"1\">T</heading>\n<paragraph>texto <bold>b</bold></paragraph>\n<quote>q</quote>\n"
         "<rule/>\n</markdown>"},
        {"- a\n1. b", "<markdown>\n<list ordered=\"false\">\n<item>a</item>\n<item>b</item>\n</list>\n</markdown>"},
        {"1. a\n- b\n\nfim",
         "<markdown>\n<list ordered=\"true\">\n<item>a</item>\n<item>b</item>\n</list>\n<paragraph>fim</paragraph>\n"
         "</markdown>"},
        {"- a\ntexto\n- b",
         "<markdown>\n<list ordered=\"false\">\n<item>a</item>\n</list>\n<paragraph>texto</paragraph>\n"
         "<list ordered=\"false\">\n<item>b</item>\n</list>\n</markdown>"},
        {"```c\nx<y\n```", "<markdown>\n<code lang=\"c\">x&lt;y\n</code>\n</markdown>"},
        {"```\nx\n```", "<markdown>\n<code>x\n</code>\n</markdown>"},
        {"[a](u) ![i](p.png)",
         "<markdown>\n<paragraph><link href=\"u\">a</link> <image src=\"p.png\" alt=\"i\"/></paragraph>\n</markdown>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(xml(row.in), row.out);
    }
}

TEST(MarkdownSvg, LaysBlocksOutAsTextLines) {
    // With no blocks the baseline stays at its start, 32, and the bottom margin of 16 gives the
    // height of 48.
    EXPECT_EQ(svg(""), std::string(SVG_HEAD) + "width=\"640\" height=\"48\" viewBox=\"0 0 640 48\">\n" + SVG_BACKGROUND +
                           "</svg>");
    // A level-1 heading at y 32 + 12 = 44 in size 40; the next line 24 + 24
    // lower; the page ends 24 + 16 below that.
    EXPECT_EQ(svg("# Título\ntexto"),
              std::string(SVG_HEAD) + "width=\"640\" height=\"132\" viewBox=\"0 0 640 132\">\n" + SVG_BACKGROUND +
                  "  <text x=\"16\" y=\"44\" font-family=\"sans-serif\" font-size=\"40\" font-weight=\"bold\" "
                  "fill=\"#111111\">Título</text>\n"
                  "  <text x=\"16\" y=\"92\" font-family=\"sans-serif\" font-size=\"16\" fill=\"#111111\">texto</text>\n"
                  "</svg>");
    // A level-6 heading is 4 larger than the font and sits 2 lower, at 34, as level 1 is 24 larger
    // and sits 12 lower. Text lines lose their "*" and backtick marks, even in code, where "a *
    // `b`" becomes "a  b" with two spaces; underscores and links stay as typed. A numbered item
    // gets the bullet circle and also keeps its number in the text.
    const struct {
        const char* in;
        const char* line;
    } rows[] = {
        {"###### seis", "  <text x=\"16\" y=\"34\" font-family=\"sans-serif\" font-size=\"20\" font-weight=\"bold\" "
                        "fill=\"#111111\">seis</text>\n"},
        {"```\na * `b` & \"c\"\nd\n```", "  <text x=\"30\" y=\"32\" font-family=\"monospace\" font-size=\"16\" "
                                        "fill=\"#333333\">a  b &amp; &quot;c&quot;\nd\n</text>\n"},
        {"3. três", "  <circle cx=\"28\" cy=\"27\" r=\"4\" fill=\"#555555\"/>\n  <text x=\"42\" y=\"32\" "
                    "font-family=\"sans-serif\" font-size=\"16\" fill=\"#111111\">3. três</text>\n"},
        {"- _sub_ [l](u)", "  <circle cx=\"28\" cy=\"27\" r=\"4\" fill=\"#555555\"/>\n  <text x=\"42\" y=\"32\" "
                           "font-family=\"sans-serif\" font-size=\"16\" fill=\"#111111\">_sub_ [l](u)</text>\n"},
        {"> **dito**", "  <text x=\"30\" y=\"32\" font-family=\"sans-serif\" font-size=\"16\" font-style=\"italic\" "
                       "fill=\"#666666\">dito</text>\n"},
        {"---", "  <line x1=\"16\" y1=\"24\" x2=\"624\" y2=\"24\" stroke=\"#cccccc\" stroke-width=\"1\"/>\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        const std::string page = svg(row.in);
        // Searching from the background to the closing tag proves that the row draws exactly these
        // elements and nothing before or after them. The page height lies outside the searched
        // part.
        EXPECT_NE(page.find(std::string(SVG_BACKGROUND) + row.line + "</svg>"), std::string::npos) << page;
    }
    // A rule moves the baseline by half a line step: 32 + 12 + 16 = 60.
    EXPECT_NE(svg("---").find("height=\"60\""), std::string::npos);
    // Sizes below the limits fall back to the defaults; large ones do not overflow.
    EXPECT_EQ(svg("x", 79, 5), svg("x", 640, 16));
    // A level-1 heading adds 24 to the font size, so with INT_MAX the sum no longer fits a 32-bit
    // int.
    const std::string huge = svg("# a\nb", 100, INT_MAX);
    EXPECT_NE(huge.find("font-size=\"2147483671\""), std::string::npos) << huge;
    // The height adds up as 16 + 2147483647 + 12 for the heading's baseline, 3221225470 + 24 to
    // the next line, and 3221225470 + 16 to the page end. The line step is one and a half times
    // the font size, rounded down.
    EXPECT_NE(huge.find("height=\"8589934655\""), std::string::npos) << huge;
    // The result goes through taken() like the others, which checks the error text and frees the
    // buffer.
    char* same = zt_markdown_to_svg_default("# a\n- b");
    EXPECT_EQ(taken(same), svg("# a\n- b"));
}

// The subset both readers share: headings, paragraphs, emphasis, code spans,
// links, fenced code and simple lists give the same HTML once white space is
// normalised (cmark breaks paragraph lines where this reader joins them with
// a space).
std::string normalised(const std::string& html_text) {
    std::string out;
    for (char c : html_text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank) {
            // A run of blanks becomes one space, and blanks before the first character are dropped
            // because out is still empty.
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    // No white space between tags, none at the ends.
    std::string tight;
    for (size_t i = 0; i < out.size(); i++) {
        // The tests for the first and last position come first, so out[i - 1] and out[i + 1] are
        // read only when both exist. "</li> <li>" becomes "</li><li>", while the space in "com
        // <strong>" stays because no tag ends before it.
        if (out[i] == ' ' && (i == 0 || i + 1 == out.size() || (out[i - 1] == '>' && out[i + 1] == '<'))) continue;
        tight += out[i];
    }
    return tight;
}

// Runs the same Markdown through the cmark program. The check sits in SetUp because a skip there
// keeps the test body from running, so a machine without cmark reports skipped tests and not
// failures.
class MarkdownAgainstCmark : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!outside_command_works("cmark --version")) GTEST_SKIP() << "cmark is not installed";
    }
    std::string cmark(const std::string& md) {
        const std::string path = folder_.write("in.md", md);
        // Starts at -1 so that a status that was never filled in fails the check below instead of
        // passing as success.
        int status = -1;
        std::string out;
        // Each line gets a newline again so that words on neighbouring lines do not run together;
        // normalised() turns it into a space or drops it between tags.
        for (const std::string& line : outside_command_lines("cmark " + path, &status)) out += line + "\n";
        EXPECT_EQ(status, 0);
        return out;
    }
    // Lives as long as the test, so in.md is there while cmark reads it. Every row writes to that
    // same name.
    temp_folder folder_;
};

TEST_F(MarkdownAgainstCmark, AgreesOnTheSharedSubset) {
    const char* rows[] = {
        "# Título\n\nUm parágrafo com **negrito**, *itálico*, _também_ e `código <x>`.\n",
        "linha um\nlinha dois\n\nsegundo parágrafo\n",
        "## Seção\ntexto logo abaixo\n### Outra\n",
        "- um\n- dois\n- três\n",
        "* um\n* **dois**\n",
        "1. um\n2. dois\n\ndepois\n",
        "```c\nint x = a < b && c > d;\n    recuado\n```\n",
        "```\nsem linguagem\n```\n",
        "Veja [o site](http://exemplo.com/a?b=1&c=2) e [**forte**](x.html).\n",
        "a & b < c > d\n",
        "# A\n- lista\n\nfim com `a*b*c`\n",
        "Veja [Mercúrio](https://pt.wikipedia.org/wiki/Merc%C3%BArio_(planeta)) e [f](a(b(c))d) (fim).\n",
    };
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        // Both sides are normalised, so only tags, attributes and words are compared; the exact
        // line breaks of this converter are fixed by the MarkdownHtml rows.
        EXPECT_EQ(normalised(html(row)), normalised(cmark(row)));
    }
}

TEST_F(MarkdownAgainstCmark, DiffersWhereThisReaderIsSimpler) {
    // This reader is not CommonMark. Each row gives this reader's HTML; cmark's
    // differs (written in the comment).
    const struct {
        const char* in;
        const char* ours;
    } rows[] = {
        {"---\n", "<hr>\n"},                                       // cmark: <hr />
        {"> dito\n", "<blockquote>dito</blockquote>\n"},            // cmark: a paragraph inside
        {"3. três\n", "<ol>\n<li>três</li>\n</ol>\n"},             // cmark: <ol start="3">
        {"![a](b.png)\n", "<p><img alt=\"a\" src=\"b.png\"></p>\n"},  // cmark: src first, " />"
        {"- item\ncontinua\n", "<ul>\n<li>item</li>\n</ul>\n<p>continua</p>\n"},  // cmark: lazy continuation
        {"- a\n  - b\n", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n"},                // cmark: nested list
        {"nome_de_variavel_longo\n", "<p>nome<em>de</em>variavel_longo</p>\n"},   // cmark: no emphasis inside words
        {"# Título #\n", "<h1>Título #</h1>\n"},                                  // cmark: closing hashes dropped
        {"diz \"oi\"\n", "<p>diz \"oi\"</p>\n"},                                   // cmark: &quot;
        {"    recuado\n", "<p>recuado</p>\n"},                                    // cmark: indented code
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(html(row.in), row.ours);
        // This keeps the list honest: if the two outputs come to agree, the row fails and no
        // longer belongs here. Normalising both sides first means that a difference in white space
        // alone does not count.
        EXPECT_NE(normalised(row.ours), normalised(cmark(row.in)));
    }
}

TEST(MarkdownOutput, XmlAndSvgAreWellFormed) {
    if (!outside_command_works("xmllint --version")) GTEST_SKIP() << "xmllint is not installed";
    // Puts characters that XML reserves in every place where text is copied: heading, paragraph,
    // code span, link address, image address, quote, fence language and code. One missed escape in
    // an element or attribute would make the page malformed.
    const char* doc =
        "# Título & <subtítulo>\n\ntexto com **negrito**, *itálico*, `a<b`, [link](http://x?a=1&b=\"2\") e "
        "![img](i.png \"t\")\n\n- um\n- dois\n1. três\n\n> citação \"aspas\"\n\n---\n\n```c<>\"&\nint x = 1 < 2;\n```\n";
    temp_folder folder;
    const std::string xml_path = folder.write("doc.xml", xml(doc));
    const std::string svg_path = folder.write("doc.svg", svg(doc));
    // xmllint exits with a non-zero status when the file does not parse, and --noout keeps it from
    // printing the document.
    EXPECT_EQ(std::system(("xmllint --noout " + xml_path).c_str()), 0);
    EXPECT_EQ(std::system(("xmllint --noout " + svg_path).c_str()), 0);
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class MarkdownBlocks : public BuiltinLibraryTest {};

TEST_F(MarkdownBlocks, ConvertTextAndNeverReport) {
    zt_library* library = add(zt_markdown_descriptor());
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(zt_markdown_descriptor()->version, "1.0.0");
    const zt_category_record* category = zt_library_category(library);
    ASSERT_NE(category, nullptr);
    EXPECT_STREQ(category->name, "Markdown");
    EXPECT_FLOAT_EQ(category->r, 96.0f / 255.0f);
    EXPECT_FLOAT_EQ(category->dark_b, 79.0f / 255.0f);
    // An empty text makes the HTML converter return NULL, yet the block must answer an empty text
    // and report nothing. A number is converted as its text, so 42 becomes a paragraph.
    const struct {
        const char* type;
        test_value in;
        // A std::string and not a pointer, because the SVG rows build their expected text from
        // temporaries that are gone before the loop runs.
        std::string out;
    } rows[] = {
        {"Markdown.ToHtml", T("# a"), "text \"<h1>a</h1>\n\""},
        {"Markdown.ToHtml", T(""), "text \"\""},
        {"Markdown.ToHtml", I(42), "text \"<p>42</p>\n\""},
        {"Markdown.ToXml", T(""), "text \"<markdown>\n</markdown>\""},
        {"Markdown.ToSvg", T(""), "text \"" + svg("") + "\""},
        {"Markdown.ToSvg", T("- x"), "text \"" + svg("- x") + "\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " " + row.out);
        EXPECT_EQ(eval(row.type, {row.in}), row.out);
        // Checked after each row, so an error is tied to the input that raised it.
        EXPECT_EQ(error(), "");
    }
}

TEST_F(MarkdownBlocks, DocumentationFindsEachEvaluator) {
    char saved[PATH_MAX] = "";
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The entries name their sources relative to the source tree, so the line search below finds
    // the files only from there.
    ASSERT_EQ(chdir(ZT_SOURCE_DIR), 0);
    add(zt_markdown_descriptor());
    const struct {
        const char* type;
        const char* function;
        const char* description;
    } rows[] = {
        {"Markdown.ToHtml", "eval_html", "Converte Markdown para HTML"},
        {"Markdown.ToXml", "eval_xml", "Converte Markdown para XML"},
        {"Markdown.ToSvg", "eval_svg", "Converte Markdown para uma imagem SVG"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        const zt_doc_entry* entry = zt_doc_find(row.type);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->function_name, row.function);
        EXPECT_STREQ(entry->description, row.description);
        // A line above 0 means that the evaluator was really located in its source file, not just
        // named in the entry.
        EXPECT_GT(zt_doc_find_line(entry), 0) << entry->source_path;
    }
    // The working directory belongs to the whole process, so it is put back for the tests that run
    // after this one.
    EXPECT_EQ(chdir(saved), 0);
}

class MarkdownScripts : public libscript::LibraryScripts {
  protected:
    void register_libraries() override {
        // The base list comes first because it brings the blocks that each script is built from,
        // such as the flag hat and the variable setter. The Markdown library is added on top of
        // it.
        LibraryScripts::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_markdown_descriptor()), nullptr);
    }
};

// The blocks inside a script, with typed text and with a text reporter plugged in.
TEST_F(MarkdownScripts, ConvertInAScript) {
    // Each reporter is built inside its lambda because check() calls it twice and clears the block
    // store before each run; an index made outside would point at a block that no longer exists.
    // The rows give no message, so the console must stay empty in both runs. The second row passes
    // its lines through a text literal block, which is made before the converter it is plugged
    // into.
    check_all({
        {"typed heading to HTML", [this] { return r("Markdown.ToHtml", {"# Olá **mundo**"}); },
         "text \"<h1>Olá <strong>mundo</strong></h1>\n\""},
        {"a text reporter to XML", [this] { return r("Markdown.ToXml", {text("- a\n- b")}); },
         "text \"<markdown>\n<list ordered=\"false\">\n<item>a</item>\n<item>b</item>\n</list>\n</markdown>\""},
        {"nothing to SVG", [this] { return r("Markdown.ToSvg", {""}); },
         "text \"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"48\" viewBox=\"0 0 640 48\">\n"
         "  <rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n</svg>\""},
    });
}

}  // namespace
