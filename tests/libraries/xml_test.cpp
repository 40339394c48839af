// The "zentro-xml" library: tokens and their positions, the element builder
// and its messages, entities, the nesting limit, the writer, queries, files,
// their failures, the two blocks, and agreement with xmllint on well-formed documents, on
// refusals (over a generated corpus) and on a table of queries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../fifo_guard.h"
#include "builtin_library_fixture.h"
#include "outside_reference.h"
#include "temp_folder.h"
#include "zt_compat.h"
#include "zt_json.h"
#include "zt_park.h"
#include "zt_xml.h"

namespace {

// The element tree as compact JSON, or "ERR <message>".
std::string parse(const std::string& text) {
    // The starting text would show up in the result if a failure left the buffer alone. Rows that
    // expect "ERR " with nothing after it therefore prove that the parser emptied it.
    char error[160] = "untouched";
    zt_json_node* root = zt_xml_parse(text.c_str(), error, sizeof error);
    if (root == nullptr) return "ERR " + std::string(error);
    char* json = zt_json_to_text(root);
    // The text is copied before it is freed, and the tree is released here, so callers hold
    // nothing but a string.
    std::string out = json;
    std::free(json);
    zt_json_release(root);
    return out;
}

std::string query(const std::string& text, const char* path) {
    // The fallback is a word that no test document contains, so "not found" can be told apart from
    // "found, but empty". The answer is copied on return, and callers can keep several.
    const char* answer = zt_xml_get(text.c_str(), path, "DEFAULT");
    return answer;
}

TEST(XmlLexer, TokenKindsAndPositions) {
    const char* text =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e \"x\">]>\n<r a='1' b=\"&lt;2\" c>\n"
        " <!-- note --><![CDATA[<raw>]]>t&amp;u<e/></r >";
    zt_xml_lexer lexer;
    char error[128];
    zt_xml_lexer_init(&lexer, text, error, sizeof error);
    zt_xml_token token{};
    std::string seen;
    // The loop ends on the end of the text and on an error alike, which is why the kind is checked
    // after it.
    while (zt_xml_next_token(&lexer, &token)) {
        // Most tokens carry the place where they start, but a text carries the place where it
        // ends: "t&amp;u" begins at 4:32 and is listed at 4:39, the same place as the tag that
        // follows it.
        seen += std::string(zt_xml_token_kind_name(token.kind)) + "@" + std::to_string(token.line) + ":" +
                std::to_string(token.column);
        if (token.name != nullptr) seen += " " + std::string(token.name);
        for (int i = 0; i < token.attr_count; i++) {
            // The values arrive decoded, "&lt;2" as "<2", and an attribute written without a value
            // comes as an empty one.
            seen += " " + std::string(token.attr_names[i]) + "=" + token.attr_values[i];
        }
        if (token.text != nullptr) seen += " [" + std::string(token.text) + "]";
        seen += "\n";
    }
    EXPECT_EQ(token.kind, ZT_XML_END);
    EXPECT_EQ(seen,
              "pi@1:1 [xml version=\"1.0\"]\n"
              "texto@2:1 [\n]\n"
              "doctype@2:1 [DOCTYPE r [<!ENTITY e \"x\">]]\n"
              "texto@3:1 [\n]\n"
              "inicio@3:1 r a=1 b=<2 c=\n"
              "texto@4:2 [\n ]\n"
              "comentario@4:2 [ note ]\n"
              "cdata@4:15 [<raw>]\n"
              "texto@4:39 [t&u]\n"
              "vazio@4:39 e\n"
              "fim-tag@4:43 r\n");
    zt_xml_token_clear(&token);
    EXPECT_STREQ(zt_xml_token_kind_name(1), "erro");
    // A number that belongs to no kind gets a placeholder name instead of a read past the names.
    EXPECT_STREQ(zt_xml_token_kind_name(10), "?");
}

TEST(XmlLexer, FailuresCarryTheirPositionAndStop) {
    struct Row {
        const char* text;
        const char* message;
    };
    // The place is where the lexer gave up, not where the construct began: the first text has 8
    // characters and its open quote is reported at column 9, just past the end. A missing name is
    // reported at the character found in its place.
    const Row rows[] = {
        {"<r a=\"1>", "XML 1:9: string de atributo nao terminada"},
        {"<r\n  a='x", "XML 2:7: string de atributo nao terminada"},
        {"<r a=", "XML 1:6: string de atributo nao terminada"},
        {"<!-- open", "XML 1:10: comentario nao terminado"},
        {"<![CDATA[ open ]>", "XML 1:18: CDATA nao terminado"},
        {"<r a='1'", "XML 1:9: tag nao terminada"},
        {"< r/>", "XML 1:2: nome esperado"},
        {"<r 1='x'/>", "XML 1:4: nome esperado"},
        {"</ r>", "XML 1:3: nome esperado"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        zt_xml_lexer lexer;
        char error[128];
        zt_xml_lexer_init(&lexer, row.text, error, sizeof error);
        zt_xml_token token{};
        // The tokens themselves do not matter here; the loop only brings the lexer to its failure.
        while (zt_xml_next_token(&lexer, &token)) {
        }
        EXPECT_EQ(token.kind, ZT_XML_ERROR);
        EXPECT_STREQ(error, row.message);
        EXPECT_FALSE(zt_xml_next_token(&lexer, &token));  // failed: only end tokens
        EXPECT_EQ(token.kind, ZT_XML_END);
        zt_xml_token_clear(&token);
        // The parser passes the lexer's message on when no element was begun.
        EXPECT_EQ(parse(row.text), "ERR " + std::string(row.message));
    }
}

TEST(XmlParse, ElementsAndMessages) {
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Far longer than a small fixed buffer, so a value cut on its way into the tree would show.
    const std::string long_value(5000, 'v');
    // A repeated attribute keeps its first place and takes its last value, so a comes before b
    // with the value 3. A lexer failure inside an open element gives the element's general
    // message, not the lexer's with its position. When the input holds no element at all, the
    // parse fails with an empty message.
    const Row rows[] = {
        {"element with attribute and text", "<r><a id=\"7\">hi</a></r>",
         R"({"tag":"r","attrs":{},"children":[{"tag":"a","attrs":{"id":"7"},"children":["hi"]}]})"},
        {"prolog, comment and blank lines before the root", "<?xml version=\"1.0\"?>\n<!-- c -->\n\n<r/>\n",
         R"({"tag":"r","attrs":{},"children":[]})"},
        {"white space and CDATA are children; comments are not", "<r> <!--x--><![CDATA[a<b]]>\n</r>",
         R"({"tag":"r","attrs":{},"children":[" ","a<b","\n"]})"},
        {"a repeated attribute keeps the last value", "<r a='1' b='2' a='3'/>",
         R"({"tag":"r","attrs":{"a":"3","b":"2"},"children":[]})"},
        {"an attribute without a value is empty", "<r checked/>", R"({"tag":"r","attrs":{"checked":""},"children":[]})"},
        {"a long attribute is kept whole", "<r v='" + long_value + "'/>",
         R"({"tag":"r","attrs":{"v":")" + long_value + R"("},"children":[]})"},
        {"entities in texts and attributes", "<r t='&#233;&quot;'>&#x41;&amp;&foo;&lt;</r>",
         R"({"tag":"r","attrs":{"t":"é\""},"children":["A&&foo;<"]})"},
        {"nothing after the root is read", "<r/><s>garbage", R"({"tag":"r","attrs":{},"children":[]})"},
        {"text before the root", "abc<r/>", "ERR texto fora do elemento raiz"},
        {"mismatched closing tag", "<r><a></b></r>", "ERR tag de fechamento nao corresponde"},
        {"missing closing tag", "<r><a></a>", "ERR fim inesperado dentro do elemento"},
        {"a lexer failure inside an element", "<r><a x='1></r>", "ERR fim inesperado dentro do elemento"},
        {"no element at all", "<!-- only -->  ", "ERR "},
        {"empty text", "", "ERR "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse(row.text), row.expected);
    }
}

TEST(XmlParse, ElementsNest256LevelsBelowTheRoot) {
    // The count includes the root, so 257 levels are the root and 256 below it.
    auto nested = [](int levels) {
        std::string s;
        for (int i = 0; i < levels; i++) s += "<e>";
        for (int i = 0; i < levels; i++) s += "</e>";
        return s;
    };
    // Only the start is compared, enough to tell a tree from an "ERR" answer.
    EXPECT_EQ(parse(nested(257)).substr(0, 8), "{\"tag\":\"");
    EXPECT_EQ(parse(nested(258)), "ERR XML aninhado demais");
    // Far beyond the limit the answer is the same message, so the depth is checked on the way down
    // and not after the whole text was nested.
    EXPECT_EQ(parse(nested(50000)), "ERR XML aninhado demais");
    // What the reader accepts, the writer writes back and the reader takes again.
    zt_json_node* root = zt_xml_parse(nested(257).c_str(), nullptr, 0);
    char* text = zt_xml_to_text(root, false);
    EXPECT_NE(parse(text).substr(0, 3), "ERR");
    std::free(text);
    zt_json_release(root);
}

TEST(XmlParse, DocumentsCutShortAndConstructsOverSeveralLines) {
    struct Row {
        const char* name;
        const char* text;
        const char* parsed;  // the tree, or ERR and the message
        const char* lexer;   // the lexer's own message
    };
    // The two columns differ where the cut comes inside an open element: the lexer names the
    // place, while the parser says that the element ended too soon. Before the root's tag is
    // complete both give the lexer's words. An empty lexer message means that the lexer saw no
    // fault: a half-written entity is plain text to it, and "</r" counts as a whole end tag.
    const Row rows[] = {
        {"cut in an element's name", "<root><ite", "ERR fim inesperado dentro do elemento",
         "XML 1:11: tag nao terminada"},
        {"cut in the root's name", "<ro", "ERR XML 1:4: tag nao terminada", "XML 1:4: tag nao terminada"},
        {"cut in an entity of a text", "<r>a &am", "ERR fim inesperado dentro do elemento", ""},
        {"cut in a character reference", "<r><a>&#x4", "ERR fim inesperado dentro do elemento", ""},
        {"cut in an entity of an attribute", "<r x='&amp;", "ERR XML 1:12: string de atributo nao terminada",
         "XML 1:12: string de atributo nao terminada"},
        {"cut in a comment over two lines", "<!-- c\n --", "ERR XML 2:4: comentario nao terminado",
         "XML 2:4: comentario nao terminado"},
        {"cut in CDATA over two lines", "\n\n<![CDATA[ab\ncd", "ERR XML 4:3: CDATA nao terminado",
         "XML 4:3: CDATA nao terminado"},
        {"cut in CDATA inside an element", "<r>\n<![CDATA[\nab", "ERR fim inesperado dentro do elemento",
         "XML 3:3: CDATA nao terminado"},
        {"cut in an attribute over lines", "<r a='x\ny\n", "ERR XML 3:1: string de atributo nao terminada",
         "XML 3:1: string de atributo nao terminada"},
        {"cut after a comment and attributes over lines", "<r><!-- x\ny -->\n<a b='1'\n c='&lt;\n' d='2",
         "ERR fim inesperado dentro do elemento", "XML 5:7: string de atributo nao terminada"},
        {"cut in an end tag's name", "<r></", "ERR fim inesperado dentro do elemento", "XML 1:6: nome esperado"},
        {"an end tag without its '>'", "<r></r", R"({"tag":"r","attrs":{},"children":[]})", ""},
        {"a processing instruction to the end", "<?xml\n version", "ERR ", ""},
        {"blanks only", "  \n", "ERR ", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse(row.text), row.parsed);
        zt_xml_lexer lexer;
        // Rows whose lexer message is empty need this text to be gone, so the lexer has to clear
        // the buffer even when nothing fails.
        char error[128] = "untouched";
        zt_xml_lexer_init(&lexer, row.text, error, sizeof error);
        zt_xml_token token{};
        while (zt_xml_next_token(&lexer, &token)) {
        }
        zt_xml_token_clear(&token);
        EXPECT_STREQ(error, row.lexer);
        // Reading through without a tree gives the same answer and message.
        char through[160] = "untouched";
        // Without a path and an output the call only judges whether the text is valid.
        const bool valid = zt_xml_read_through(row.text, nullptr, nullptr, through, sizeof through);
        // An expected tree starts with '{' and an expected failure with 'E', so the first
        // character tells which of the two the row stands for.
        EXPECT_EQ(valid, row.parsed[0] == '{');
        if (!valid) {
            EXPECT_EQ("ERR " + std::string(through), row.parsed);
        }
    }
}

TEST(XmlParse, DecodedTextsAndAttributeValues) {
    // Many attributes, some with entities and some without, so that decoded
    // values pile up in one buffer while the plain ones are read in place.
    std::string many = "<r";
    std::string attrs;
    for (int i = 0; i < 24; i++) {
        const std::string n = std::to_string(i);
        // Each value has its own length and letter, so one that was read from the wrong place or
        // moved with its buffer would not match. Number 23 is 63 times 'x'.
        const std::string body(40 + i, static_cast<char>('a' + i % 26));
        // Numbers divisible by 3 are plain and named p; the others hold entities and are named e.
        // Plain and decoded values thus alternate within one tag.
        if (i % 3 == 0) {
            many += " p" + n + "='" + body + n + "'";
            attrs += ",\"p" + n + "\":\"" + body + n + "\"";
        } else {
            many += " e" + n + "=\"&amp;" + body + "&#x41;" + n + "&lt;\"";
            attrs += ",\"e" + n + "\":\"&" + body + "A" + n + "<\"";
        }
    }
    many += "/>";
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The expected attributes were each built with a comma in front, so the first character is
    // dropped when they go into the object.
    const Row rows[] = {
        {"entities decoded in texts, not in CDATA", "<r>&lt;a&gt;<![CDATA[&lt;&]]>x&#65;</r>",
         R"({"tag":"r","attrs":{},"children":["<a>","&lt;&","xA"]})"},
        {"texts with and without entities around elements", "<r>plain<a/>&amp;&amp;<b x='&quot;'/>tail&#233;</r>",
         R"({"tag":"r","attrs":{},"children":["plain",{"tag":"a","attrs":{},"children":[]},"&&",)"
         R"({"tag":"b","attrs":{"x":"\""},"children":[]},"tailé"]})"},
        {"a repeated decoded attribute keeps its last value", "<r a='&lt;1' b='2' a='&gt;3'/>",
         R"({"tag":"r","attrs":{"a":">3","b":"2"},"children":[]})"},
        {"many attributes, decoded and plain", many, R"({"tag":"r","attrs":{)" + attrs.substr(1) + R"(},"children":[]})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse(row.text), row.expected);
    }
    // 23 is not divisible by 3, so this is a decoded value: "&amp;" became '&', "&#x41;" became
    // 'A' and "&lt;" became '<'. The next line asks for a plain one.
    EXPECT_EQ(query(many, "@e23"), "&" + std::string(63, 'x') + "A23<");
    EXPECT_EQ(query(many, "@p21"), std::string(61, 'v') + "21");
    // The query joins the root's texts: the one in CDATA keeps its "&lt;&" as written, while its
    // neighbours are decoded.
    EXPECT_EQ(query("<r>&lt;a&gt;<![CDATA[&lt;&]]>x&#65;</r>", ""), "<a>&lt;&xA");
}

TEST(XmlParse, EqualTextsAndNamesStayApartInTheTree) {
    // Two elements with the same name, attribute and text: changing one
    // leaves the other as it was read.
    zt_json_node* root = zt_xml_parse("<r><a id='7'>hi</a><a id='7'>hi</a></r>", nullptr, 0);
    ASSERT_NE(root, nullptr);
    // The holders let go of their nodes at the end of the scope, so the parts can still be used up
    // to there.
    zt_json_held children(zt_json_object_get(root, "children"));
    zt_json_held first(zt_json_array_get(children.node, 0));
    zt_json_held first_attrs(zt_json_object_get(first.node, "attrs"));
    zt_json_held first_children(zt_json_object_get(first.node, "children"));
    // The new string is handed over with the call and not released here. The text set further down
    // is different: its holder keeps it, so the array needs a reference of its own.
    EXPECT_TRUE(zt_json_object_take(first_attrs.node, "id", zt_json_new_string("8")));
    EXPECT_TRUE(zt_json_object_take(first.node, "tag", zt_json_new_string("b")));
    zt_json_held bye(zt_json_new_string("bye"));
    EXPECT_TRUE(zt_json_array_set(first_children.node, 0, bye.node));
    char* json = zt_json_to_text(root);
    EXPECT_STREQ(json, R"({"tag":"r","attrs":{},"children":[{"tag":"b","attrs":{"id":"8"},"children":["bye"]},)"
                       R"({"tag":"a","attrs":{"id":"7"},"children":["hi"]}]})");
    std::free(json);
    // This gives up the test's own reference to the root. The holders above still have theirs
    // until the test ends.
    zt_json_release(root);

    // More distinct short texts, names and values than any cache of them
    // holds: each keeps its own.
    std::string doc = "<r>";
    std::string expected = R"({"tag":"r","attrs":{},"children":[)";
    // The tags repeat after 700 elements, while each value and text occurs once. A short text
    // looked up wrongly among those seen before would put one element's value into another.
    for (int i = 0; i < 3000; i++) {
        const std::string n = std::to_string(i);
        const std::string tag = "t" + std::to_string(i % 700);
        doc += "<" + tag + " k='v" + n + "'>x" + n + "</" + tag + ">";
        expected += std::string(i > 0 ? "," : "") + R"({"tag":")" + tag + R"(","attrs":{"k":"v)" + n +
                    R"("},"children":["x)" + n + R"("]})";
    }
    doc += "</r>";
    expected += "]}";
    EXPECT_EQ(parse(doc), expected);
}

TEST(XmlParse, TheTreeTakesChangesPastItsSizeAndPartsOutliveIt) {
    // Every array and object of a parsed tree holds exactly what was read:
    // growing any of them, and adding a key to an element, must move it out
    // of the tree's shared storage without losing what it held.
    zt_json_node* root = zt_xml_parse("<r k='1'><a>x</a><b/></r>", nullptr, 0);
    ASSERT_NE(root, nullptr);
    zt_json_held children(zt_json_object_get(root, "children"));
    zt_json_held attrs(zt_json_object_get(root, "attrs"));
    zt_json_held a(zt_json_array_get(children.node, 0));
    zt_json_held b(zt_json_array_get(children.node, 1));
    zt_json_held b_attrs(zt_json_object_get(b.node, "attrs"));
    zt_json_held a_children(zt_json_object_get(a.node, "children"));
    // Twenty additions to an array that held two items, so it has to grow.
    for (int i = 0; i < 20; i++) EXPECT_TRUE(zt_json_array_take(children.node, zt_json_new_string("+")));
    // Index 2 is the first "+", behind the two elements, so 19 of the 20 are left. The removal
    // works on an array that has already grown.
    EXPECT_TRUE(zt_json_array_remove(children.node, 2));
    EXPECT_TRUE(zt_json_array_take(a_children.node, zt_json_new_string("y")));
    EXPECT_TRUE(zt_json_object_take(attrs.node, "n", zt_json_new_string("2")));
    EXPECT_TRUE(zt_json_object_take(b_attrs.node, "m", zt_json_new_string("3")));
    // A key that the writer does not know: it is absent from the XML text below and present in the
    // JSON text at the end.
    EXPECT_TRUE(zt_json_object_take(a.node, "extra", zt_json_new_number(4)));
    char* text = zt_xml_to_text(root, false);
    EXPECT_EQ(std::string(text), "<r k=\"1\" n=\"2\"><a>xy</a><b m=\"3\"/>" + std::string(19, '+') + "</r>");
    std::free(text);

    // A part kept in a list of its own outlives the tree, and the list
    // releases it as any node.
    zt_json_held list(zt_json_new_array());
    // The list takes a reference of its own, so element a stays whole when the root is released on
    // the next line.
    EXPECT_TRUE(zt_json_array_append(list.node, a.node));
    zt_json_release(root);
    char* json = zt_json_to_text(list.node);
    EXPECT_STREQ(json, R"([{"tag":"a","attrs":{},"children":["x","y"],"extra":4}])");
    std::free(json);
    // The copy is written out after the changes, so it must hold the added key and child too.
    zt_json_node* copy = zt_json_clone(list.node);
    json = zt_json_to_text(copy);
    EXPECT_STREQ(json, R"([{"tag":"a","attrs":{},"children":["x","y"],"extra":4}])");
    std::free(json);
    zt_json_release(copy);
}

TEST(XmlParse, AChangeToOneElementNeverShowsInAnother) {
    // Elements with the same attribute names, and arrays that hold exactly
    // their items: each change, made to the first element, leaves the others
    // as they were read.
    using change_fn = bool (*)(zt_json_node* element, zt_json_node* attrs, zt_json_node* children);
    struct row {
        const char* name;
        change_fn change;
        const char* first;  // the first element written after the change
    };
    // Each row gives the first element as it is written after its change. The cases cover
    // replacing, adding, inserting, removing and clearing, because each of these may have to leave
    // storage that elements share, and each could do so at a different point.
    const row rows[] = {
        {"a value replaced", [](zt_json_node*, zt_json_node* attrs, zt_json_node*) {
             return zt_json_object_take(attrs, "id", zt_json_new_string("8"));
         }, R"(<a id="8" k="v">x<e/></a>)"},
        {"a name added", [](zt_json_node*, zt_json_node* attrs, zt_json_node*) {
             return zt_json_object_take(attrs, "n", zt_json_new_string("2"));
         }, R"(<a id="7" k="v" n="2">x<e/></a>)"},
        {"a name added to an element without attributes", [](zt_json_node* element, zt_json_node*, zt_json_node*) {
             zt_json_held kids(zt_json_object_get(element, "children"));
             // Child 1 is the empty element e, behind the text x. It had no attributes at all, so
             // this adds a name where there was no list of names to extend.
             zt_json_held inner(zt_json_array_get(kids.node, 1));
             zt_json_held attrs(zt_json_object_get(inner.node, "attrs"));
             return zt_json_object_take(attrs.node, "m", zt_json_new_string("3"));
         }, R"(<a id="7" k="v">x<e m="3"/></a>)"},
        {"a child appended", [](zt_json_node*, zt_json_node*, zt_json_node* children) {
             return zt_json_array_take(children, zt_json_new_string("y"));
         }, R"(<a id="7" k="v">x<e/>y</a>)"},
        {"a child inserted first", [](zt_json_node*, zt_json_node*, zt_json_node* children) {
             zt_json_held w(zt_json_new_string("w"));
             return zt_json_array_insert(children, 0, w.node);
         }, R"(<a id="7" k="v">wx<e/></a>)"},
        {"a child replaced", [](zt_json_node*, zt_json_node*, zt_json_node* children) {
             zt_json_held z(zt_json_new_string("z"));
             return zt_json_array_set(children, 0, z.node);
         }, R"(<a id="7" k="v">z<e/></a>)"},
        {"a child removed", [](zt_json_node*, zt_json_node*, zt_json_node* children) {
             // The later child goes first. The other way round, removing child 0 would move the
             // element to place 0 and there would be no child 1 left to remove.
             return zt_json_array_remove(children, 1) && zt_json_array_remove(children, 0);
         }, R"(<a id="7" k="v"/>)"},
        {"the children cleared, then more than they held", [](zt_json_node*, zt_json_node*, zt_json_node* children) {
             zt_json_array_clear(children);
             bool taken = true;
             // The call stands before the &&, so all twelve are made even if one fails, and the
             // failure is still remembered.
             for (int i = 0; i < 12; i++) taken = zt_json_array_take(children, zt_json_new_string("q")) && taken;
             return taken;
         }, R"(<a id="7" k="v">qqqqqqqqqqqq</a>)"},
        {"a key added to the element", [](zt_json_node* element, zt_json_node*, zt_json_node*) {
             // The extra key does not show in the XML; the changed tag does, as the new element
             // name c.
             return zt_json_object_take(element, "extra", zt_json_new_number(1)) &&
                    zt_json_object_take(element, "tag", zt_json_new_string("c"));
         }, R"(<c id="7" k="v">x<e/></c>)"},
    };
    // The second element is a twin of the first, and the third shares only its attribute names and
    // values, so sharing of either kind would be noticed.
    const char* doc = "<r><a id='7' k='v'>x<e/></a><a id='7' k='v'>x<e/></a><b id='7' k='v'/></r>";
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_json_node* root = zt_xml_parse(doc, nullptr, 0);
        ASSERT_NE(root, nullptr);
        zt_json_held children(zt_json_object_get(root, "children"));
        zt_json_held first(zt_json_array_get(children.node, 0));
        zt_json_held first_attrs(zt_json_object_get(first.node, "attrs"));
        zt_json_held first_children(zt_json_object_get(first.node, "children"));
        EXPECT_TRUE(r.change(first.node, first_attrs.node, first_children.node));
        char* text = zt_xml_to_text(root, false);
        // Everything after the first element is compared with what was read: a change that leaked
        // into the twin or into b would show here.
        EXPECT_EQ(std::string(text), "<r>" + std::string(r.first) + R"(<a id="7" k="v">x<e/></a><b id="7" k="v"/></r>)");
        std::free(text);
        zt_json_release(root);
    }
}

TEST(XmlParse, PartsOfATreeAreReleasedInAnyOrder) {
    // The root and parts kept from it (attributes whose names other elements
    // share, arrays of exactly their items, a string) go in every order; each
    // part reads as it was read until it goes.
    const char* doc = "<r><a id='1' k='v'>x<e/></a><a id='2' k='v'>y</a></r>";
    const char* names[] = {"root", "first attrs", "second attrs", "first children", "second text"};
    const char* expected[] = {nullptr, R"({"id":"1","k":"v"})", R"({"id":"2","k":"v"})",
                              R"(["x",{"tag":"e","attrs":{},"children":[]}])", R"("y")"};
    // The order has to start sorted: next_permutation goes on from where it stands and ends after
    // the last arrangement, so from here it visits all 120.
    int order[] = {0, 1, 2, 3, 4};
    do {
        std::string trace;
        for (const int i : order) trace += std::string(names[i]) + "; ";
        SCOPED_TRACE(trace);
        // Only the root is set; the other four start as null and are filled below.
        zt_json_node* parts[5] = {zt_xml_parse(doc, nullptr, 0)};
        ASSERT_NE(parts[0], nullptr);
        zt_json_held children(zt_json_object_get(parts[0], "children"));
        zt_json_held first(zt_json_array_get(children.node, 0));
        zt_json_held second(zt_json_array_get(children.node, 1));
        zt_json_held second_children(zt_json_object_get(second.node, "children"));
        // These are references of their own, one for each part, and they are released separately
        // in the order under test.
        parts[1] = zt_json_object_get(first.node, "attrs");
        parts[2] = zt_json_object_get(second.node, "attrs");
        parts[3] = zt_json_object_get(first.node, "children");
        parts[4] = zt_json_array_get(second_children.node, 0);
        // The helpers give up their nodes before the releases begin. Kept until the end of the
        // round, they would hold the elements alive, and no order of release would really be
        // tested.
        zt_json_release(children.take());
        zt_json_release(first.take());
        zt_json_release(second.take());
        zt_json_release(second_children.take());
        for (const int i : order) {
            // From 1, as the root has no expected text. All parts that are left are read before
            // every release, so a part damaged by an earlier release is found at the next step.
            for (int j = 1; j < 5; j++) {
                if (parts[j] == nullptr) continue;
                char* json = zt_json_to_text(parts[j]);
                EXPECT_STREQ(json, expected[j]) << names[j];
                std::free(json);
            }
            zt_json_release(parts[i]);
            // Marks the part as gone, so the checks in the later steps pass over it.
            parts[i] = nullptr;
        }
    } while (std::next_permutation(std::begin(order), std::end(order)));
}

TEST(XmlParse, TensOfThousandsOfAttributesInOnePass) {
    // 40,000 names, every tenth given again later with a new value: each
    // keeps its first place and takes its last value.
    constexpr int COUNT = 40000;
    std::string doc = "<r";
    for (int i = 0; i < COUNT; i++) doc += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    // These 4,000 repeated names come after all the others, so each of them has to be found among
    // 40,000. A plain search for every name would take very long.
    for (int i = 0; i < COUNT; i += 10) doc += " a" + std::to_string(i) + "='again'";
    doc += "/>";
    zt_json_node* root = zt_xml_parse(doc.c_str(), nullptr, 0);
    ASSERT_NE(root, nullptr);
    zt_json_held attrs(zt_json_object_get(root, "attrs"));
    // Repeated names add no entry.
    ASSERT_EQ(zt_json_object_size(attrs.node), COUNT);
    // 0, 10 and 39990 were given twice and the rest once; the first and last names are among them.
    for (const int i : {0, 1, 9, 10, 12345, 39990, 39999}) {
        SCOPED_TRACE(i);
        const std::string name = "a" + std::to_string(i);
        // The place equals the number in the name, so a repeated attribute that moved to the end
        // would shift the ones behind it.
        EXPECT_EQ(std::string(zt_json_object_key_at(attrs.node, i)), name);
        zt_json_held value(zt_json_object_get(attrs.node, name.c_str()));
        EXPECT_STREQ(zt_json_as_string(value.node), i % 10 == 0 ? "again" : std::to_string(i).c_str());
    }
    zt_json_release(root);
    // The query must find the later value as well, although the first one comes much earlier in
    // the text.
    EXPECT_EQ(query(doc, "@a39990"), "again");
    EXPECT_EQ(query(doc, "@a39999"), "39999");
}

TEST(XmlParse, ReadingThroughStopsAtTheSameDepth) {
    auto nested = [](int levels) {
        std::string s;
        // Each level carries its own number, so the attribute that comes back shows which level
        // was reached.
        for (int i = 0; i < levels; i++) s += "<e a='" + std::to_string(i) + "'>";
        s += "end";
        for (int i = 0; i < levels; i++) s += "</e>";
        return s;
    };
    std::string path;
    // This builds 256 steps. The root is not part of a path, so they lead to the innermost of 257
    // elements, whose attribute is 256.
    for (int i = 1; i < 257; i++) path += i > 1 ? "/e" : "e";
    char output[ZT_XML_QUERY_SIZE];
    char error[160];
    EXPECT_TRUE(zt_xml_read_through(nested(257).c_str(), path.c_str(), output, error, sizeof error));
    EXPECT_STREQ(output, "end");
    EXPECT_TRUE(zt_xml_read_through(nested(257).c_str(), (path + "/@a").c_str(), output, error, sizeof error));
    EXPECT_STREQ(output, "256");
    // One level more is refused, and with the parser's message, so both ways of reading share the
    // same limit.
    EXPECT_FALSE(zt_xml_read_through(nested(258).c_str(), nullptr, nullptr, error, sizeof error));
    EXPECT_STREQ(error, "XML aninhado demais");
}

TEST(XmlEntities, DecodingAndItsLimits) {
    struct Row {
        const char* text;
        size_t size;
        std::string expected;
    };
    // What is not a valid reference stays as it was written: zero, negative or empty numbers, a
    // surrogate such as D800, anything above 10FFFF, unknown names and a missing semicolon. The
    // size counts the ending zero, so 4 bytes hold "abc".
    const Row rows[] = {
        {"&#233;", 64, "\xc3\xa9"},
        {"&#x41;&#X42;", 64, "AB"},
        {"&lt;&gt;&amp;&quot;&apos;", 64, "<>&\"'"},
        {"&foo; & &amp", 64, "&foo; & &amp"},
        {"&#0;&#-1;&#x;&#;", 64, "&#0;&#-1;&#x;&#;"},
        {"&#xD800;&#x110000;&#99999999999;", 64, "&#xD800;&#x110000;&#99999999999;"},
        {"&#x1F600;", 64, "\xf0\x9f\x98\x80"},
        {"&aaaaaaaaaaaaaaaaaa;", 64, "&aaaaaaaaaaaaaaaaaa;"},
        {"abcdef", 4, "abc"},
        {"ab&#233;", 5, "ab&#"},  // no room for the character: the '&' stays a byte
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // As large as the largest size in the table; smaller sizes only tell the decoder to use
        // less of it.
        char buffer[64];
        zt_xml_decode_entities(row.text, buffer, row.size);
        EXPECT_EQ(std::string(buffer), row.expected);
    }
}

TEST(XmlWrite, EscapesAndShapes) {
    // An attribute whose value is not a string is written as empty, so the number 5 becomes "". An
    // object without a tag is written as an element named item.
    zt_json_node* p = zt_json_parse(R"({"tag":"p","attrs":{"a":"x\"y","n":5},"children":["1<2",{"attrs":{}}]})",
                                     nullptr, 0);
    char* text = zt_xml_to_text(p, false);
    EXPECT_STREQ(text, "<p a=\"x&quot;y\" n=\"\">1&lt;2<item/></p>");
    std::free(text);
    text = zt_xml_to_text(p, true);
    // The declaration is 38 characters and its line feed the 39th, so this also checks that the
    // document starts on a new line.
    EXPECT_EQ(std::string(text).substr(0, 39), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    std::free(text);
    zt_json_release(p);
    struct Row {
        const char* json;
        const char* xml;
    };
    // An array is written as its items one after another. Numbers and null leave nothing behind,
    // at the top as well as inside a list, and an element without attrs is written like one with
    // none.
    const Row rows[] = {
        {R"("a&b<c>d\"e'f")", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        {R"(["x",{"tag":"b"},1,null])", "x<b/>"},
        {"42", ""},
        {R"({"tag":"e","children":[]})", "<e/>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        zt_json_node* node = zt_json_parse(row.json, nullptr, 0);
        char* out = zt_xml_to_text(node, false);
        EXPECT_STREQ(out, row.xml);
        std::free(out);
        zt_json_release(node);
    }
}

TEST(XmlQuery, PathsAttributesAndText) {
    const std::string doc = "<r>top<a id=\"7\">hi<b k='v'>deep</b> there</a><a id=\"8\">second</a><c/>end</r>";
    struct Row {
        const char* path;
        const char* expected;
    };
    // Paths start at the root's children, so "r" finds nothing in a document whose root is r. Each
    // step takes the first child of that name, and the text is that of the element itself: "hi"
    // and " there" without the "deep" of b. Anything after an attribute is ignored, while an empty
    // step finds nothing. c exists and is empty, so it answers "" and not the fallback.
    const Row rows[] = {
        {"a", "hi there"},        {"a/@id", "7"},          {"a/b", "deep"},      {"a/b/@k", "v"},
        {"a/@id/ignored", "7"},  {"", "topend"},          {"b", "DEFAULT"},     {"a/@missing", "DEFAULT"},
        {"/a", "DEFAULT"},       {"a/", "DEFAULT"},       {"a//b", "DEFAULT"}, {"c", ""},
        {"r", "DEFAULT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(query(doc, row.path), row.expected);
    }
    // A text that cannot be parsed gives the fallback as well.
    EXPECT_EQ(query("<r", "a"), "DEFAULT");
    // The text is at most 510 bytes: a child that would pass it is left out.
    const std::string big = "<r>" + std::string(500, 'x') + "<i/>" + std::string(20, 'y') + "<i/>" +
                            std::string(10, 'z') + "</r>";
    // The 20 letters y would make 520 and are left out whole, but the 10 letters z still fit at
    // exactly 510. So a text that is too long does not end the gathering.
    EXPECT_EQ(query(big, ""), std::string(500, 'x') + std::string(10, 'z'));
    const std::string attribute = "<r a='" + std::string(600, 'q') + "'/>";
    // Unlike the texts of an element, an attribute value that is too long is cut, here at 511
    // bytes.
    EXPECT_EQ(query(attribute, "@a"), std::string(511, 'q'));
}

TEST(XmlFile, WriteThenReadAndFailures) {
    temp_folder folder;
    zt_json_node* root = zt_xml_parse("<doc v='1'><x>a&amp;b</x></doc>", nullptr, 0);
    ASSERT_TRUE(zt_xml_write_file(root, (folder / "d.xml").c_str(), true));
    char error[160];
    zt_json_node* back = zt_xml_parse_file((folder / "d.xml").c_str(), error, sizeof error);
    ASSERT_NE(back, nullptr) << error;
    // The trees are compared as JSON text, so the entity in the text has to survive both the
    // writing and the reading.
    char* a = zt_json_to_text(root);
    char* b = zt_json_to_text(back);
    EXPECT_STREQ(a, b);
    std::free(a);
    std::free(b);
    zt_json_release(back);
    // The writer does not create missing folders; it reports the failure.
    EXPECT_FALSE(zt_xml_write_file(root, (folder / "no/such/d.xml").c_str(), false));
    zt_json_release(root);
}

TEST(XmlFile, AFileThatCannotBeReadIsNamedWithWhy) {
    temp_folder folder;
    fifo_guard fifo(folder / "fila.xml");
    ASSERT_TRUE(fifo.made());
    const std::string locked = folder / "fechado.xml";
    // The content does not matter, only that the file exists: the next step takes away its
    // permissions.
    ASSERT_TRUE(zt_xml_write_file(nullptr, locked.c_str(), true));
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    const std::string empty = folder / "vazio.xml";
    ASSERT_EQ(zt_compat_write_file_replacing(empty.c_str(), "", 0), 0);
    // Sparse: above the limit without taking the disk.
    const std::string big = folder / "grande.xml";
    // The lower of the two limits is the one that the reader meets first.
    const size_t limit = std::min(ZT_XML_MAX_FILE_SIZE, zt_compat_read_ceiling());
    FILE* made = std::fopen(big.c_str(), "wb");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    // One byte above the limit, the smallest size that has to be refused.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(limit) + 1), 0);
    char too_big[ZT_COMPAT_REASON_SIZE];
    // The expected reason comes from the shared helper, so the numbers in it follow the limit of
    // the machine that runs the test.
    zt_compat_too_big_reason(limit + 1, limit, too_big, sizeof too_big);
    const std::string missing = folder / "falta.xml";
    const struct {
        const char* name;
        std::string path;
        std::string message;
        bool needs_permissions;
    } rows[] = {
        {"missing", missing, "nao abriu o arquivo '" + missing + "': o arquivo não existe", false},
        {"in a missing folder", folder / "nada/falta.xml",
         "nao abriu o arquivo '" + (folder / "nada/falta.xml") + "': o arquivo não existe", false},
        {"below a file", empty + "/x.xml", "nao abriu o arquivo '" + empty + "/x.xml': parte do caminho não é uma pasta",
         false},
        {"folder", folder.path(), "nao abriu o arquivo '" + folder.path() + "': é uma pasta, não um arquivo", false},
        {"no permission", locked, "nao abriu o arquivo '" + locked + "': permissão negada", true},
        {"pipe", fifo.path(), "nao abriu o arquivo '" + fifo.path() + "': é um pipe, não um arquivo", false},
        {"empty path", "", "nao abriu o arquivo '': caminho vazio", false},
        // An empty document holds no element: no tree and, as for an empty
        // text, no message.
        {"empty file", empty, "", false},
        {"over the limit", big, "'" + big + "': " + too_big, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The permission case is passed over for root, for whom the file would open after all.
        if (row.needs_permissions && ::geteuid() == 0) continue;  // root reads any file
        // The row for the empty file expects no message, so this also checks that the reader
        // clears the buffer.
        char error[256] = "untouched";
        EXPECT_EQ(zt_xml_parse_file(row.path.c_str(), error, sizeof error), nullptr);
        EXPECT_EQ(std::string(error), row.message);
    }
    EXPECT_FALSE(fifo.fired()) << "the reader waited on the pipe";

    // A long path gives way in its middle; the reason and its numbers stay whole.
    const std::string deep = folder / (std::string(200, 'p') + ".xml");
    char error[120];
    EXPECT_EQ(zt_xml_parse_file(deep.c_str(), error, sizeof error), nullptr);
    const std::string message = error;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with these words.
    EXPECT_EQ(message.rfind("nao abriu o arquivo '", 0), 0u) << message;
    EXPECT_NE(message.find("\u2026"), std::string::npos) << message;
    const std::string end = ".xml': o arquivo não existe";
    // The end of the path and the reason must both survive the shortening, since they say the most
    // about what went wrong.
    EXPECT_TRUE(message.ends_with(end)) << message;
}

class XmlBlocks : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        // Kept so that the first test can check that the library was really added.
        library_ = add(zt_xml_descriptor());
    }
    zt_library* library_ = nullptr;
};

TEST_F(XmlBlocks, ValidAndGet) {
    ASSERT_NE(library_, nullptr);
    EXPECT_STREQ(zt_xml_descriptor()->id, "zentro-xml");
    struct Row {
        const char* block;
        std::vector<test_value> inputs;
        std::string expected;
    };
    // An input that is no XML gives 0, and so does a number in its place. A path that finds
    // nothing and a text that cannot be parsed both give an empty text, without an error. A number
    // as the path works like the empty path and returns the root's text.
    const Row rows[] = {
        {"Xml.Valid", {T("")}, "int 0"},
        {"Xml.Valid", {T("<a/>")}, "int 1"},
        {"Xml.Valid", {T("<a>")}, "int 0"},
        {"Xml.Valid", {I(1)}, "int 0"},
        {"Xml.Get", {T("<r><a id='7'>hi</a></r>"), T("a/@id")}, "text \"7\""},
        {"Xml.Get", {T("<r><a id='7'>hi</a></r>"), T("a")}, "text \"hi\""},
        {"Xml.Get", {T("<r><a id='7'>hi</a></r>"), T("b")}, "text \"\""},
        {"Xml.Get", {T("<r><a>"), T("a")}, "text \"\""},
        {"Xml.Get", {T("<r>x</r>"), I(3)}, "text \"x\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.block) + " " + row.expected);
        // A new block for each row, so an output left from the row before cannot pass for an
        // answer.
        zt_block* b = block(row.block);
        for (size_t i = 0; i < row.inputs.size(); i++) set_input(b, static_cast<int>(i), row.inputs[i]);
        EXPECT_EQ(run(b), row.expected);
        EXPECT_EQ(error(), "");
    }
}

// --- xmllint as the reference -----------------------------------------------------

std::string hex(const std::string& bytes) {
    std::string out;
    char two[3];
    // The bytes are taken as unsigned: a signed negative char would be widened and printed with
    // more than two digits.
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// "ok" or "bad" per file, from xmllint --noout (with --huge, so that its own
// depth limit does not count).
std::vector<std::string> xmllint_verdicts(const std::vector<std::string>& files) {
    std::string command = "for f in";
    // The names go into the shell in single quotes, which is enough for the temporary files that
    // the tests name themselves.
    for (const std::string& f : files) command += " '" + f + "'";
    // One shell loop handles all the files, and either branch prints exactly one line, so line i
    // of the answer belongs to file i.
    command += "; do if xmllint --huge --noout \"$f\" 2>/dev/null; then echo ok; else echo bad; fi; done";
    return outside_command_lines(command);
}

bool have_xmllint() { return outside_command_works("xmllint --version"); }

TEST(XmlReference, XmllintAgreesOnWellFormedDocumentsAndRefusals) {
    if (!have_xmllint()) GTEST_SKIP() << "no xmllint";
    struct Row {
        const char* text;
        const char* verdict;  // "ok" both accept; "bad" both refuse; "lenient" only xmllint refuses
    };
    // This reader is lenient where it can still build a tree: unknown
    // entities stay as written, content after the root is not read, an end
    // tag's '>' may be missing, repeated attributes keep the last value,
    // character references to control characters are decoded, and "<!"
    // constructs are skipped unchecked.
    const Row rows[] = {
        {"<r/>", "ok"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n<r a=\"1\" b='2'>t<![CDATA[x]]><e/></r>\n", "ok"},
        {"<!DOCTYPE r [<!ELEMENT r ANY>]><r>&#233;&#x41;&lt;</r>", "ok"},
        {"<a:b xmlns:a='urn:x' a:c='1'><_d.e-f/></a:b>", "ok"},
        {"<r>\xc3\xa9</r>", "ok"},
        {"", "bad"},
        {"abc<r/>", "bad"},
        {"<r><a></b></r>", "bad"},
        {"<r><a></a>", "bad"},
        {"<r a=\"1></r>", "bad"},
        {"<r><!-- open</r>", "bad"},
        {"<r><![CDATA[ open</r>", "bad"},
        {"<r a='1'", "bad"},
        {"<r>< a/></r>", "bad"},
        {"<r>x < y</r>", "bad"},
        {"<r a=1/>", "bad"},
        {"<r>&foo;</r>", "lenient"},
        {"<r/><s/>", "lenient"},
        {"<r></r", "lenient"},
        {"<r a='1' a='2'/>", "lenient"},
        {"<r>&#1;</r>", "lenient"},
        {"<!DOCTYPE r [ <r/>", "bad"},
    };
    temp_folder folder;
    std::vector<std::string> files;
    for (size_t i = 0; i < std::size(rows); i++) files.push_back(folder.write("t" + std::to_string(i) + ".xml", rows[i].text));
    const std::vector<std::string> verdicts = xmllint_verdicts(files);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(verdicts.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE(rows[i].text);
        const std::string expected = rows[i].verdict;
        const bool ours = parse(rows[i].text).substr(0, 3) != "ERR";
        // "lenient" and "bad" both mean that xmllint refuses. They differ in the check after this
        // one, where a lenient text still has to give a tree here.
        EXPECT_EQ(verdicts[i], expected == "ok" ? "ok" : "bad");
        EXPECT_EQ(ours, expected != "bad");
    }
}

// A random document: elements from a few names, attributes and texts with
// entities, CDATA, white space, and a few non-ASCII characters.
struct xml_generator {
    // All choices draw from this one stream, so a seed fixes the whole series of documents. Adding
    // or moving a draw changes every document after it.
    corpus_random random;

    std::string text() {
        // No piece holds a bare '<' or '&', which would break the document, and none holds ']', so
        // the text can also stand inside CDATA without closing it early.
        static const char* const PIECES[] = {"a", "b c", "&amp;", "&lt;", "&gt;", "&quot;", "'", "\"", "\n", " ",
                                             "\xc3\xa9", "&#233;", "&#x20AC;", ">"};
        std::string s;
        const int n = random.below(4);
        for (int i = 0; i < n; i++) s += PIECES[random.below(static_cast<int>(std::size(PIECES)))];
        return s;
    }

    std::string attribute_value(char quote) {
        // There is no bare quote or '<' among these, so a value fits between quotes of either
        // kind.
        static const char* const PIECES[] = {"v", "1 2", "&amp;", "&lt;", "&quot;", "&apos;", "\xc3\xa9", ">"};
        std::string s;
        const int n = random.below(4);
        for (int i = 0; i < n; i++) s += PIECES[random.below(static_cast<int>(std::size(PIECES)))];
        if (quote == '\'') {
            for (char& c : s) c = c == '\'' ? 'x' : c;
        }
        return s;
    }

    std::string element(int depth) {
        static const char* const NAMES[] = {"a", "b", "item", "q", "_z", "n-1.2"};
        const std::string name = NAMES[random.below(static_cast<int>(std::size(NAMES)))];
        std::string s = "<" + name;
        const int attributes = random.below(3);
        static const char* const KEYS[] = {"id", "k", "l_2"};
        // The names are taken in order and not at random, so an element cannot carry the same one
        // twice, which xmllint would refuse.
        for (int i = 0; i < attributes; i++) {
            const char quote = random.below(2) != 0 ? '"' : '\'';
            s += std::string(random.below(2) != 0 ? " " : "\n  ") + KEYS[i] + "=" + quote + attribute_value(quote) + quote;
        }
        // Elements at depth 4 are written empty, so the recursion ends after five levels. Above
        // that about one in four is empty.
        if (depth >= 4 || random.below(4) == 0) return s + (random.below(2) != 0 ? "/>" : " />");
        s += ">";
        const int children = random.below(5);
        for (int i = 0; i < children; i++) {
            switch (random.below(3)) {
                case 0: s += element(depth + 1); break;
                case 1: s += text(); break;
                // Entities in here are not decoded when read: "&amp;" inside CDATA stays five
                // characters.
                default: s += "<![CDATA[" + text() + "]]>"; break;
            }
        }
        return s + "</" + name + ">";
    }
};

TEST(XmlReference, GeneratedDocumentsRefusedOnlyWhereXmllintRefusesThem) {
    if (!have_xmllint()) GTEST_SKIP() << "no xmllint";
    temp_folder folder;
    xml_generator generator{corpus_random(0xa11ce)};
    std::vector<std::string> documents;
    for (int i = 0; i < 40; i++) {
        std::string doc = (i % 3 == 0 ? "<?xml version=\"1.0\"?>\n<!-- head -->\n" : "") + generator.element(0);
        // Each whole document is followed by its damaged copy, so even places hold the whole ones.
        // The checks below rely on this order.
        documents.push_back(doc);
        // A damaged copy: one byte dropped, or a '<' put in.
        std::string damaged = doc;
        // The position is below the length, so there is a byte to drop. An element is at least a
        // few characters long, so the range is not empty.
        const size_t at = static_cast<size_t>(generator.random.below(static_cast<int>(doc.size())));
        if (i % 2 == 0) {
            damaged.erase(at, 1);
        } else {
            damaged.insert(at, "<");
        }
        documents.push_back(damaged);
    }
    std::vector<std::string> files;
    for (size_t i = 0; i < documents.size(); i++) files.push_back(folder.write("g" + std::to_string(i) + ".xml", documents[i]));
    const std::vector<std::string> verdicts = xmllint_verdicts(files);
    ASSERT_EQ(verdicts.size(), documents.size());
    int refused = 0;
    for (size_t i = 0; i < documents.size(); i++) {
        SCOPED_TRACE(documents[i]);
        const std::string ours = parse(documents[i]);
        if (i % 2 == 0) {
            EXPECT_EQ(verdicts[i], "ok");  // the generator writes well-formed documents
        }
        // The comparison goes one way: what xmllint accepts has to be read here. The other
        // direction is not asked, because this reader accepts some texts that xmllint refuses.
        if (verdicts[i] == "ok") {
            EXPECT_NE(ours.substr(0, 3), "ERR") << ours;
        }
        if (ours.substr(0, 3) == "ERR") refused++;
    }
    EXPECT_GT(refused, 8);  // the damage is seen often enough for the comparison to mean something
}

TEST(XmlReference, WrittenDocumentsAreCanonicallyTheSame) {
    if (!have_xmllint()) GTEST_SKIP() << "no xmllint";
    temp_folder folder;
    xml_generator generator{corpus_random(0xc14)};
    std::string command = "for f in";
    const int count = 20;
    for (int i = 0; i < count; i++) {
        const std::string doc = generator.element(0);
        zt_json_node* root = zt_xml_parse(doc.c_str(), nullptr, 0);
        ASSERT_NE(root, nullptr) << doc;
        // Every other document is written with the declaration, which must make no difference to
        // the canonical form.
        char* written = zt_xml_to_text(root, i % 2 == 0);
        zt_json_release(root);
        // The files come in pairs, original and then written, so their lines end up at 2i and 2i +
        // 1.
        command += " '" + folder.write("o" + std::to_string(i) + ".xml", doc) + "' '" +
                   folder.write("w" + std::to_string(i) + ".xml", written) + "'";
        std::free(written);
    }
    // The canonical form evens out quotes, the order of attributes and empty tags. It is turned
    // into hex because it can hold line feeds, and each document has to be one line of output.
    command += "; do xmllint --c14n \"$f\" | od -An -tx1 | tr -d ' \\n'; echo; done";
    const std::vector<std::string> canon = outside_command_lines(command);
    ASSERT_EQ(canon.size(), static_cast<size_t>(2 * count));
    for (int i = 0; i < count; i++) {
        SCOPED_TRACE(folder.read("o" + std::to_string(i) + ".xml"));
        // If xmllint failed on both files, two empty lines would compare as equal, so an empty
        // answer has to count as a failure.
        EXPECT_FALSE(canon[2 * i].empty());
        EXPECT_EQ(canon[2 * i + 1], canon[2 * i]);
    }
}

TEST(XmlReference, GetAgreesWithXmllintXpath) {
    if (!have_xmllint()) GTEST_SKIP() << "no xmllint";
    const std::string doc =
        "<?xml version=\"1.0\"?>\n<lib name=\"Sala &amp; Cia\">\n  <book id=\"b1\" lang='pt'>\n    <title>O "
        "Alienista</title>\n    <author>Machado<!-- x --> de Assis</author>\n    <note><![CDATA[<b>1881</b>]]> "
        "&#233;poca</note>\n  </book>\n  <book id=\"b2\"><title>Dom Casmurro</title><empty/></book>\n  "
        "<shelf><book id=\"b3\"/></shelf>\n</lib>\n";
    struct Row {
        const char* path;   // ours, from the root element
        const char* xpath;  // the same question in XPath
    };
    // Ours steps to the first child with the tag at each level, which XPath
    // writes as [1]; its text is that of the element's own text children.
    const Row rows[] = {
        {"", "/lib/text()"},
        {"@name", "/lib/@name"},
        {"book", "/lib/book[1]/text()"},
        {"book/@id", "/lib/book[1]/@id"},
        {"book/@lang", "/lib/book[1]/@lang"},
        {"book/title", "/lib/book[1]/title[1]/text()"},
        {"book/author", "/lib/book[1]/author[1]/text()"},
        {"book/note", "/lib/book[1]/note[1]/text()"},
        {"shelf/book/@id", "/lib/shelf[1]/book[1]/@id"},
        {"book/empty", "/lib/book[1]/empty[1]/text()"},
        {"book/missing", "/lib/book[1]/missing[1]/text()"},
        {"book/@missing", "/lib/book[1]/@missing"},
    };
    temp_folder folder;
    const std::string file = folder.write("q.xml", doc);
    // Each answer as one line of hex: the string values of the selected
    // nodes, in document order, joined (xmllint ends each with a line feed).
    std::string command;
    for (const Row& row : rows) {
        // XPath's string() gives the value of a single node, so the shell first counts the nodes
        // and then asks for each in turn. The last byte of each answer, xmllint's own line feed,
        // is dropped before the parts are joined as hex.
        command += "n=$(xmllint --xpath 'count(" + std::string(row.xpath) + ")' '" + file +
                   "'); i=1; while [ $i -le $n ]; do xmllint --xpath 'string((" + row.xpath + ")['$i'])' '" + file +
                   "' | head -c -1; i=$((i+1)); done | od -An -tx1 | tr -d ' \\n'; echo;\n";
    }
    const std::vector<std::string> answers = outside_command_lines(command);
    ASSERT_EQ(answers.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE(rows[i].path);
        // The answer is turned into hex too, so line feeds and accented letters are compared byte
        // by byte.
        EXPECT_EQ(hex(zt_xml_get(doc.c_str(), rows[i].path, "")), answers[i]);
    }
}

}  // namespace

// --- the index kept with a text ----------------------------------------------------

namespace {

// Names that the generated documents use, together with paths that are odd on purpose: a lone
// slash, a slash at the end, an '@' without a name and a step after an attribute.
constexpr const char* INDEX_PATHS[] = {"",     "a",     "a/b",    "@id",       "a/@id", "b/a/@k", "item/q", "q/_z/@l_2",
                                       "n-1.2", "a/a/a", "/",     "a//",       "a/",    "@",      "r",      "a/@id/x",
                                       "i",     "c",     "a/b/@k", "item/@id"};

// What the index answers for every path beside what reading through answers.
void expect_index_agrees(const std::string& text) {
    SCOPED_TRACE(text);
    zt_xml_index* index = zt_xml_index_text(text.c_str(), text.size());
    ASSERT_NE(index, nullptr);
    const bool valid = zt_xml_read_through(text.c_str(), nullptr, nullptr, nullptr, 0);
    // An invalid text gets an index too, one that records only that it is invalid.
    EXPECT_EQ(index->state, valid ? ZT_XML_INDEX_KEPT : ZT_XML_INDEX_INVALID);
    for (const char* path : INDEX_PATHS) {
        SCOPED_TRACE(path);
        // The two buffers start out different, so if neither call wrote an answer the comparison
        // would fail. A path that is not found must therefore leave the same text in both.
        char through[ZT_XML_QUERY_SIZE] = "x";
        char indexed[ZT_XML_QUERY_SIZE] = "y";
        const bool found = zt_xml_read_through(text.c_str(), path, through, nullptr, 0);
        EXPECT_EQ(zt_xml_index_query(index, text.c_str(), path, indexed), found);
        EXPECT_STREQ(indexed, through);
    }
    // The index is a single block and goes with one free. It does not hold the text, which is
    // passed in again for each query.
    std::free(index);
}

}  // namespace

TEST(XmlIndex, AnswersWhatReadingThroughAnswers) {
    // Chosen for the edges: duplicate attributes, texts around the 510 byte limit, an attribute
    // too long for the buffer, equal names nested in each other, and texts that break off or go on
    // after the root.
    const std::string hand[] = {
        "<?xml version='1.0'?>\n<!-- c --><!DOCTYPE r [<!ENTITY x 'y'>]>\n<r>top<a id=\"7\">hi<b k='v'>deep</b> "
        "there<?pi x?><!-- n --><![CDATA[<c>]]></a><a id=\"8\" id='9'>second</a><c/>end</r> after <junk",
        "<r>" + std::string(500, 'x') + "<i/>" + std::string(20, 'y') + "<i>" + std::string(30, 'w') + "</i>" +
            std::string(10, 'z') + "</r>",
        "<r a='" + std::string(600, 'q') + "'/>",
        "<a><a><a>fundo</a>meio</a>alto</a>",
        "<r><a></b></r>",
        "texto <r/>",
        "",
        "<r><a>",
        "<r/><a>",
    };
    for (const std::string& text : hand) expect_index_agrees(text);
    // Elements of many children, whose names repeat: the first of a name is found through a table.
    const char* names[] = {"a", "b", "item", "q", "_z", "n-1.2", "c", "i"};
    std::string wide = "<r>";
    // The first six names take turns from the start, while c and i appear only after child 40: i
    // first at 41 and c at 46. The search for a first child thus succeeds both early and far down
    // the list.
    for (int k = 0; k < 60; k++) {
        const std::string name = names[(k * 7) % 6 + (k > 40 ? 2 : 0)];
        wide += "<" + name + " id='" + std::to_string(k) + "'>t" + std::to_string(k);
        // Only the first child, an a, has 30 children of its own, all named b, so the path
        // "a/b/@k" has many equal names to choose the first from.
        for (int j = 0; j < (k == 0 ? 30 : 0); j++) {
            wide += "<b k='" + std::to_string(j) + "'>" + std::to_string(j) + "</b>";
        }
        wide += "</" + name + ">";
    }
    expect_index_agrees(wide + "</r>");
    xml_generator generator{corpus_random(0x1de7)};
    for (int i = 0; i < 300; i++) {
        std::string doc = generator.element(0);
        expect_index_agrees(doc);
        // A damaged copy: one byte dropped.
        doc.erase(static_cast<size_t>(generator.random.below(static_cast<int>(doc.size()))), 1);
        expect_index_agrees(doc);
    }
}

// A text of tiny elements would take records more than twice its size: its
// index is not kept, and queries read the text through with the same answers.
TEST(XmlIndex, ATextWhoseIndexPassesItsBudgetIsReadThrough) {
    std::string text = "<r>";
    // Four bytes for each element, about 20,000 in all, so the records of the elements outweigh
    // the text.
    for (int i = 0; i < 5000; i++) text += "<a/>";
    text += "<b>fim</b></r>";
    zt_xml_index* index = zt_xml_index_text(text.c_str(), text.size());
    ASSERT_NE(index, nullptr);
    // A third state beside kept and invalid: the text is fine, it just has no index.
    EXPECT_EQ(index->state, ZT_XML_INDEX_READ_THROUGH);
    char output[ZT_XML_QUERY_SIZE];
    // The wanted element is the last one, behind 5000 others, and the query takes the same
    // arguments as with a kept index, so a caller need not know the state.
    EXPECT_TRUE(zt_xml_index_query(index, text.c_str(), "b", output));
    EXPECT_STREQ(output, "fim");
    std::free(index);
}

// The first Xml.Get of a shared text keeps its index with the text; the same
// text in another variable answers through it; a changed text never answers
// from the old index. The text is long, so its index is made by a parked work.
TEST_F(XmlBlocks, ASharedTextKeepsItsIndex) {
    // The key under which the test asks for the note. It has to be the one that the library stores
    // its index with, or the checks below would see no index.
    constexpr uint32_t NOTE = 0x584D4C49;
    std::string text = "<loja>";
    for (int i = 0; i < 300; i++) {
        // Each element adds more than 500 bytes, so the 300 together pass 150,000. The line after
        // the loop checks that this is enough to count as long.
        text += "<p" + std::to_string(i) + " preco='" + std::to_string(i) + "'>nome &amp; " + std::to_string(i) +
                "<x>" + std::string(500, 'x') + "</x></p" + std::to_string(i) + ">";
    }
    text += "</loja>";
    ASSERT_GE(text.size(), ZT_PARK_LONG_BYTES);
    zt_value first = zt_value_text(text.c_str());
    // The copy stands for a second variable with the same text. The test relies on both sharing
    // one note.
    zt_value second = zt_value_copy(&first);
    zt_block* get = block("Xml.Get");
    zt_block* other = block("Xml.Get");
    zt_block* valid = block("Xml.Valid");
    zt_block_set_input_default(get, 0, &first);
    zt_block_set_input_default(other, 0, &second);
    zt_block_set_input_default(valid, 0, &second);
    EXPECT_EQ(run(valid), "int 1");
    // Checking validity does not leave an index behind, so the one that is found later comes from
    // the query.
    EXPECT_EQ(zt_value_text_note(&first, NOTE), nullptr);
    set_input(get, 1, T("p7/@preco"));
    EXPECT_EQ(run(get), "text \"7\"");
    const void* index = zt_value_text_note(&first, NOTE);
    EXPECT_NE(index, nullptr);
    struct Row {
        const char* path;
        const char* expected;
    };
    // The root holds elements and no text of its own, so the empty path gives "". p300 is one past
    // the last element, and the text of p299 leaves out the 500 letters in its child.
    const Row rows[] = {{"p299", "nome & 299"}, {"p0/@preco", "0"}, {"p300", ""}, {"", ""}, {"p5/@x", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        set_input(other, 1, T(row.path));
        EXPECT_EQ(run(other), std::string("text \"") + row.expected + "\"");
    }
    // The same pointer as before: the five queries through the other variable used the index that
    // was there and made no second one.
    EXPECT_EQ(zt_value_text_note(&second, NOTE), index);
    EXPECT_EQ(run(valid), "int 1");

    // One valid text with a new value and two that are cut short, the last of them the long text
    // without its closing tag. It differs from the first text only at its end.
    const std::string changes[] = {"<loja><p0 preco='novo'/></loja>", "<loja><p0 preco='1'>",
                                   text.substr(0, text.size() - std::strlen("</loja>"))};
    const char* answers[] = {"novo", "", ""};
    for (size_t i = 0; i < std::size(changes); i++) {
        SCOPED_TRACE(changes[i].substr(0, 40));
        zt_value changed = zt_value_text(changes[i].c_str());
        zt_block_set_input_default(other, 0, &changed);
        zt_block_set_input_default(valid, 0, &changed);
        set_input(other, 1, T("p0/@preco"));
        EXPECT_EQ(run(other), std::string("text \"") + answers[i] + "\"");
        EXPECT_EQ(run(valid), i == 0 ? "int 1" : "int 0");
        // Asked again after the check for validity, so the answer must stay the same when the text
        // has already been through both blocks.
        EXPECT_EQ(run(other), std::string("text \"") + answers[i] + "\"");
        EXPECT_EQ(error(), "");
        zt_value_destroy(&changed);
    }
    // The first text has not changed, and its block still answers from it after the other block
    // has moved on to other texts.
    set_input(get, 1, T("p298"));
    EXPECT_EQ(run(get), "text \"nome & 298\"");
    zt_value_destroy(&first);
    zt_value_destroy(&second);
}
