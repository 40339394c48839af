// The "zentro-json" library: its own tree that keeps integers and reals apart,
// the lexer's and parser's messages with their positions, the nesting limit,
// the writer (always valid UTF-8 and valid JSON), paths, files, the two blocks,
// and a generated corpus that Python's json reads the same way.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builtin_library_fixture.h"
#include "outside_reference.h"
#include "temp_folder.h"
#include "zt_jsonlib.h"
#include "zt_park.h"

namespace {

// A tree as one line that shows kinds: n, t, f, i12, r0.5, s"text" (bytes
// outside printable ASCII as \xNN), [..], {"k":..}.
void put_text(std::string& out, const char* text) {
    out += '"';
    // Read as unsigned so that bytes from 0x80 up compare as large values and print as two hex
    // digits, not as sign-extended negatives.
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++) {
        // Quotes and backslashes also go out as hex, so a quote in a dump can only be the end of a
        // text. The two bytes of é show as \xc3\xa9.
        if (*p >= 0x20 && *p < 0x7F && *p != '"' && *p != '\\') {
            out += static_cast<char>(*p);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", *p);
            out += hex;
        }
    }
    out += '"';
}

// Walks the tree recursively and prints the kind with each value, so 12 gives "i12" and 12.0 gives
// "r12", which a comparison of plain numbers would miss. A missing node is "NONE", distinct from
// the JSON null "n". Members print in stored order, so comparing two dumps compares the order too.
std::string dump(const zt_jsonlib_node* node) {
    if (node == nullptr) return "NONE";
    std::string out;
    char number[64];
    switch (node->kind) {
        case ZT_JSONLIB_NULL: return "n";
        case ZT_JSONLIB_BOOL: return node->boolean != 0 ? "t" : "f";
        case ZT_JSONLIB_INT: return "i" + std::to_string(node->integer);
        // Seventeen significant digits are enough to tell any two different doubles apart.
        case ZT_JSONLIB_REAL: std::snprintf(number, sizeof number, "r%.17g", node->real); return number;
        case ZT_JSONLIB_STRING: out = "s"; put_text(out, node->string); return out;
        case ZT_JSONLIB_ARRAY:
            out = "[";
            for (int i = 0; i < node->count; i++) out += (i > 0 ? "," : "") + dump(node->items[i]);
            return out + "]";
        case ZT_JSONLIB_OBJECT:
            out = "{";
            // An object keeps its names and values in parallel arrays: keys[i] belongs to
            // items[i].
            for (int i = 0; i < node->count; i++) {
                if (i > 0) out += ",";
                put_text(out, node->keys[i]);
                out += ":" + dump(node->items[i]);
            }
            return out + "}";
        default: return "?";
    }
}

// The tree's dump, or "ERR <message> @line:column".
std::string parse(const std::string& text) {
    // The error record starts with ok at 0, so the check for 1 after a good parse shows that the
    // parser fills it in on success too, not only on failure.
    zt_jsonlib_error error{};
    zt_jsonlib_node* root = zt_jsonlib_parse(text.c_str(), &error);
    std::string tree;
    if (root == nullptr) {
        EXPECT_EQ(error.ok, 0);
        tree = "ERR " + std::string(error.message) + " @" + std::to_string(error.line) + ":" +
               std::to_string(error.column);
    } else {
        EXPECT_EQ(error.ok, 1);
        tree = dump(root);
    }
    // Reached on both paths: freeing a null root does nothing.
    zt_jsonlib_free(root);
    return tree;
}

std::string write(const std::string& text, bool pretty) {
    // If the text does not parse, root is null and the writer gives "null", so a bad test document
    // shows up as a wrong text and not as a crash.
    zt_jsonlib_node* root = zt_jsonlib_parse(text.c_str(), nullptr);
    char* out = zt_jsonlib_to_text(root, pretty);
    std::string s = out != nullptr ? out : "(null)";
    // The writer returns a separate allocation that belongs to the caller and is released with
    // std::free, unlike the tree, which has its own free function.
    std::free(out);
    zt_jsonlib_free(root);
    return s;
}

TEST(JsonLibParse, ValuesKeepIntegersAndRealsApart) {
    struct Row {
        const char* name;
        std::string text;
        std::string tree;
    };
    const Row rows[] = {
        {"integer", "12", "i12"},
        {"real with a point", "12.0", "r12"},
        {"real with an exponent", "1e2", "r100"},
        {"minus zero is the integer 0", "-0", "i0"},
        {"a lone minus is the integer 0", "-", "i0"},
        {"above the largest integer saturates", "9223372036854775808", "i9223372036854775807"},
        {"below the smallest integer saturates", "-99999999999999999999", "i-9223372036854775808"},
        {"63 characters pass", "1" + std::string(62, '0'), "i9223372036854775807"},
        {"literals", "[true,false,null]", "[t,f,n]"},
        {"blanks around and between", " \t\r\n{ \"a\" : [ 1 , 2.5 ] }\n", "{\"a\":[i1,r2.5]}"},
        {"simple escapes", R"("\"\\\/\b\f\n\r\t")", "s\"\\x22\\x5c/\\x08\\x0c\\x0a\\x0d\\x09\""},
        {"\\u00e9 is two bytes", R"("\u00e9")", "s\"\\xc3\\xa9\""},
        {"upper-case hex", R"("\u00C9")", "s\"\\xc3\\x89\""},
        {"a surrogate pair is four bytes", R"("\ud83d\ude00")", "s\"\\xf0\\x9f\\x98\\x80\""},
        {"a high half before \\u0041 keeps the A", R"("\uD800\u0041")", "s\"\\xef\\xbf\\xbdA\""},
        {"a high half at the end", R"("x\uD800")", "s\"x\\xef\\xbf\\xbd\""},
        {"a lone low half", R"("\uDC00z")", "s\"\\xef\\xbf\\xbdz\""},
        {"two high halves", R"("\uD800\uD800\uDC00")", "s\"\\xef\\xbf\\xbd\\xf0\\x90\\x80\\x80\""},
        {"\\u0000 keeps the rest of the string", R"("a\u0000b")", "s\"a\\xef\\xbf\\xbdb\""},
        {"raw bytes are copied", "\"\xff\x01\"", "s\"\\xff\\x01\""},
        {"repeated key keeps its place", R"({"a":1,"b":3,"a":2})", "{\"a\":i2,\"b\":i3}"},
        {"empty containers", "[{},[]]", "[{},[]]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse(row.text), row.tree);
    }
}

TEST(JsonLibParse, EveryMessageWithItsPosition) {
    struct Row {
        std::string text;
        std::string expected;
    };
    const Row rows[] = {
        {"\"abc", "ERR string nao terminada @1:5"},
        {"\"ab\\", "ERR escape incompleto @1:5"},
        {"\"\\x\"", "ERR escape invalido @1:3"},
        {"\"\\\n\"", "ERR escape invalido @1:3"},
        {"\"\\u12g4\"", "ERR \\u invalido @1:6"},
        {"\"\\u12", "ERR \\u invalido @1:6"},
        {"1" + std::string(63, '0'), "ERR numero longo demais @1:65"},
        {"tru", "ERR literal invalido @1:4"},
        {"nulls", "ERR literal invalido @1:6"},
        {"#", "ERR caractere inesperado @1:1"},
        {"TRUE", "ERR caractere inesperado @1:1"},
        {"{\"a\":1,}", "ERR chave (string) esperada @1:9"},
        {"{1:2}", "ERR chave (string) esperada @1:3"},
        {"{\"a\" 1}", "ERR esperado : @1:7"},
        {"{\"a\":1 \"b\":2}", "ERR esperado , ou } @1:11"},
        {"[1,]", "ERR valor esperado @1:5"},
        {"[1 2]", "ERR esperado , ou ] @1:5"},
        {"1 2", "ERR conteudo extra apos o valor @1:4"},
        {"", "ERR valor esperado @1:1"},
        {"[\n\n  ]]", "ERR conteudo extra apos o valor @3:5"},
        {"\"line\none\" x", "ERR literal invalido @2:7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse(row.text), row.expected);
    }
}

TEST(JsonLibParse, NestingStopsAt256) {
    // Builds depth opening brackets, the inner text and as many closing ones, so the column of
    // each bracket equals its level.
    auto nested = [](int depth, const std::string& inner) {
        return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
    };
    EXPECT_EQ(parse(nested(256, "")).substr(0, 3), "[[[");
    // The position is the one reached just after the refused token.
    EXPECT_EQ(parse(nested(257, "")), "ERR aninhamento profundo demais @1:258");
    // A scalar counts as a level of its own: 256 empty arrays pass, but a 1 inside the innermost
    // would be level 257.
    EXPECT_EQ(parse(nested(256, "1")), "ERR aninhamento profundo demais @1:258");
    // The object is level 256 and still accepted. Its value 1 is level 257 and sits in column 261,
    // hence the reported 262.
    EXPECT_EQ(parse(nested(255, "{\"k\":1}")), "ERR aninhamento profundo demais @1:262");
    EXPECT_EQ(parse(nested(100000, "")), "ERR aninhamento profundo demais @1:258");
    // What the parser accepts, the writer writes and the parser reads again.
    const std::string deep = nested(256, "");
    // The writer has to manage the same depth as the parser, or an accepted document could not be
    // saved and read again.
    EXPECT_EQ(write(deep, false), deep);
    EXPECT_EQ(parse(write(deep, true)), parse(deep));
}

TEST(JsonLibParse, TokensCarryKindsAndPositions) {
    zt_jsonlib_token_list list{};
    zt_jsonlib_error error{};
    ASSERT_TRUE(zt_jsonlib_tokenize("{\"a\":\n -1.5e3}", &list, &error));
    std::string kinds;
    for (int i = 0; i < list.count; i++) kinds += std::string(zt_jsonlib_token_name(list.tokens[i].kind)) + " ";
    // The end of the text is a token too, so the list holds six for five visible ones.
    EXPECT_EQ(kinds, "{ string : numero } fim ");
    EXPECT_EQ(list.tokens[3].line, 2);
    // The column is the one after the token: the number starts in column 2 of the second line and
    // is 6 characters long, so it ends at 8.
    EXPECT_EQ(list.tokens[3].column, 8);
    EXPECT_EQ(list.tokens[3].is_integer, 0);
    // The integer field is filled even for a real, so is_integer is what decides which reading
    // applies.
    EXPECT_EQ(list.tokens[3].integer, -1500);
    EXPECT_EQ(list.tokens[3].length, 6u);
    zt_jsonlib_tokens_free(&list);
    EXPECT_STREQ(zt_jsonlib_token_name(1), "erro");
    EXPECT_STREQ(zt_jsonlib_token_name(13), "?");
    // A failed lexer leaves what it made for the caller to free.
    EXPECT_FALSE(zt_jsonlib_tokenize("[\"a\", @", &list, &error));
    // The three tokens before the "@" are the bracket, the string and the comma.
    EXPECT_EQ(list.count, 3);
    zt_jsonlib_tokens_free(&list);
}

// Adding a node hands it to the tree, and a call that refuses the node frees it, so the caller
// never frees a node it has passed on. The one exception here is an array appended to itself,
// which is left alone because freeing it would destroy the array still in use.
TEST(JsonLibTree, BuildingReadingAndOwnership) {
    zt_jsonlib_node* root = zt_jsonlib_new_object();
    zt_jsonlib_object_set(root, "n", zt_jsonlib_new_int(7));
    zt_jsonlib_object_set(root, "r", zt_jsonlib_new_real(-2.75));
    zt_jsonlib_node* list = zt_jsonlib_new_array();
    for (int i = 0; i < 20; i++) zt_jsonlib_array_append(list, zt_jsonlib_new_int(i));
    zt_jsonlib_object_set(root, "list", list);
    zt_jsonlib_object_set(root, "n", zt_jsonlib_new_string(nullptr));  // replaces in place
    zt_jsonlib_array_append(root, zt_jsonlib_new_null());                // not an array: freed
    zt_jsonlib_object_set(list, "k", zt_jsonlib_new_null());              // not an object: freed
    zt_jsonlib_object_set(root, nullptr, zt_jsonlib_new_null());          // no key: freed
    zt_jsonlib_array_append(list, list);                                  // itself: left alone
    // Still the three members n, r and list: the replacement added none and the refused calls left
    // nothing behind.
    EXPECT_EQ(zt_jsonlib_count(root), 3);
    EXPECT_EQ(zt_jsonlib_count(list), 20);
    EXPECT_STREQ(root->keys[0], "n");
    // A string made from null is an empty string and not a missing one, so the default "x" is not
    // used.
    EXPECT_STREQ(zt_jsonlib_as_string(zt_jsonlib_object_get(root, "n"), "x"), "");
    EXPECT_EQ(zt_jsonlib_as_int(zt_jsonlib_array_get(list, 19), -1), 19);
    EXPECT_EQ(zt_jsonlib_array_get(list, 20), nullptr);
    EXPECT_EQ(zt_jsonlib_array_get(list, -1), nullptr);
    const zt_jsonlib_node* real = zt_jsonlib_object_get(root, "r");
    // Reals are cut towards zero, so -2.75 gives -2. A real too large for 64 bits, as with 1e300
    // below, gives the largest integer.
    EXPECT_EQ(zt_jsonlib_as_int(real, 0), -2);
    EXPECT_EQ(zt_jsonlib_as_real(real, 0), -2.75);
    EXPECT_EQ(zt_jsonlib_as_bool(real, true), true);  // reals are not bools: the default
    zt_jsonlib_node* big = zt_jsonlib_new_real(1e300);
    EXPECT_EQ(zt_jsonlib_as_int(big, 0), INT64_MAX);
    zt_jsonlib_free(big);
    zt_jsonlib_node* yes = zt_jsonlib_new_bool(true);
    // Conversions do not all work both ways: a bool reads as the integer 1 but not as a real,
    // where the default 5.0 comes back. An integer reads as a bool, with 3 giving true.
    EXPECT_EQ(zt_jsonlib_as_int(yes, 5), 1);
    EXPECT_EQ(zt_jsonlib_as_real(yes, 5.0), 5.0);
    zt_jsonlib_free(yes);
    EXPECT_EQ(zt_jsonlib_as_bool(zt_jsonlib_array_get(list, 3), false), true);
    EXPECT_EQ(zt_jsonlib_object_get(list, "k"), nullptr);
    // Frees list along with the root, so neither list nor the borrowed pointer real may be used
    // after this.
    zt_jsonlib_free(root);
    zt_jsonlib_free(nullptr);
}

// A parsed tree takes every change a built one takes: members added past its
// exact size, values replaced, trees (parsed or built) put inside it and
// freed with it.
TEST(JsonLibTree, ParsedTreesChangeAsBuiltOnes) {
    using change = void (*)(zt_jsonlib_node* root);
    struct Row {
        const char* name;
        const char* document;
        change apply;
        const char* expected;
    };
    const Row table[] = {
        {"items appended past the parsed ones", "[1,[2],\"tres\"]",
         [](zt_jsonlib_node* root) {
             for (int i = 0; i < 9; i++) zt_jsonlib_array_append(root, zt_jsonlib_new_int(i));
             // Changes a node inside the parsed tree, not only its root: [2] grows to [2,"x"].
             zt_jsonlib_array_append(zt_jsonlib_array_get(root, 1), zt_jsonlib_new_string("x"));
         },
         "[i1,[i2,s\"x\"],s\"tres\",i0,i1,i2,i3,i4,i5,i6,i7,i8]"},
        {"a member added, then an old one replaced", R"({"a":{"b":[true]},"c":null})",
         [](zt_jsonlib_node* root) {
             zt_jsonlib_object_set(root, "novo", zt_jsonlib_new_real(0.5));
             zt_jsonlib_object_set(root, "a", zt_jsonlib_new_bool(false));
         },
         R"({"a":f,"c":n,"novo":r0.5})"},
        {"a parsed value replaced without a new member", R"({"a":[1,2,{"x":"y"}],"b":2})",
         [](zt_jsonlib_node* root) { zt_jsonlib_object_set(root, "a", zt_jsonlib_new_null()); },
         R"({"a":n,"b":i2})"},
        {"another parsed tree put inside and changed there", R"({"k":[]})",
         [](zt_jsonlib_node* root) {
             // After the append, the outer tree owns other, yet the pointer stays good and the
             // node can still be changed through it. Only the outer root is freed at the end.
             zt_jsonlib_node* other = zt_jsonlib_parse(R"({"m":[1,2]})", nullptr);
             zt_jsonlib_array_append(zt_jsonlib_object_get(root, "k"), other);
             zt_jsonlib_object_set(other, "n", zt_jsonlib_parse("\"s\"", nullptr));
             zt_jsonlib_array_append(zt_jsonlib_object_get(other, "m"), zt_jsonlib_parse("[]", nullptr));
         },
         R"({"k":[{"m":[i1,i2,[]],"n":s"s"}]})"},
        {"a scalar document", "  -12  ", [](zt_jsonlib_node*) {}, "i-12"},
        {"an empty object grows", "{}",
         [](zt_jsonlib_node* root) { zt_jsonlib_object_set(root, "a", zt_jsonlib_new_int(1)); }, R"({"a":i1})"},
        {"a repeated key parsed, then set again", R"({"a":1,"b":2,"a":3})",
         [](zt_jsonlib_node* root) { zt_jsonlib_object_set(root, "a", zt_jsonlib_new_int(4)); }, R"({"a":i4,"b":i2})"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        zt_jsonlib_node* root = zt_jsonlib_parse(row.document, nullptr);
        ASSERT_NE(root, nullptr);
        // The change is made on the root in place, so the same pointer is dumped and freed
        // afterwards, replaced and added nodes included.
        row.apply(root);
        EXPECT_EQ(dump(root), row.expected);
        zt_jsonlib_free(root);
    }
}

// A long document and one nested to the bound: every record and text of the
// tree goes with its root.
TEST(JsonLibTree, LargeAndDeepParsedTrees) {
    std::string wide = "[";
    // Text lengths go round from 0 to 49, so empty strings occur too. Element 149 has 149 % 50 =
    // 49 characters, which is the length checked below.
    for (int i = 0; i < 20000; i++) {
        wide += (i > 0 ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"s":")" +
                std::string(static_cast<size_t>(i % 50), 'x') + "\"}";
    }
    wide += "]";
    zt_jsonlib_node* root = zt_jsonlib_parse(wide.c_str(), nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(zt_jsonlib_count(root), 20000);
    EXPECT_EQ(zt_jsonlib_as_int(zt_jsonlib_path(root, "[19999].id"), -1), 19999);
    EXPECT_EQ(std::strlen(zt_jsonlib_as_string(zt_jsonlib_path(root, "[149].s"), "")), 49u);
    zt_jsonlib_free(root);

    // With the limit of 256 this makes 254 arrays, the object at level 255 and its string at level
    // 256.
    const int deepest = ZT_JSONLIB_MAX_DEPTH - 2;  // the string inside sits at the deepest level taken
    const std::string deep = std::string(static_cast<size_t>(deepest), '[') + R"({"a":"b"})" +
                             std::string(static_cast<size_t>(deepest), ']');
    root = zt_jsonlib_parse(deep.c_str(), nullptr);
    ASSERT_NE(root, nullptr);
    zt_jsonlib_node* inner = root;
    for (int i = 0; i < deepest; i++) inner = zt_jsonlib_array_get(inner, 0);
    EXPECT_STREQ(zt_jsonlib_as_string(zt_jsonlib_object_get(inner, "a"), ""), "b");
    // The root was parsed with exactly one item, so this append has to make room in a parsed
    // array.
    zt_jsonlib_array_append(root, zt_jsonlib_new_int(1));
    EXPECT_EQ(zt_jsonlib_count(root), 2);
    zt_jsonlib_free(root);
}

TEST(JsonLibWrite, CompactAndPrettyText) {
    struct Row {
        const char* name;
        std::string text;
        bool pretty;
        std::string expected;
    };
    // A real with a whole value is written without a point, so 2.0 becomes 2 and would read back
    // as an integer. JSON has no infinity, so 1e999, which overflows to one, becomes null. Invalid
    // bytes are replaced one at a time: ed a0 80 gives three U+FFFD, while c3 before "(" gives one
    // and keeps the bracket. Some literals are split in two so that a following letter such as "b"
    // is not read as part of the hex escape.
    const Row rows[] = {
        {"compact", R"({ "a" : 1, "b" : [1, 2], "c": {} , "d": []})", false, R"({"a":1,"b":[1,2],"c":{},"d":[]})"},
        {"pretty", R"({"a":1,"b":[1,2]})", true, "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ]\n}"},
        {"pretty empty containers", "[{},[]]", true, "[\n  {},\n  []\n]"},
        {"integers without a point", "[-5,9223372036854775807]", false, "[-5,9223372036854775807]"},
        {"a real of value 2 as 2", "2.0", false, "2"},
        {"reals read back exactly", "[0.1,1e300,-2.5e-7]", false, "[0.1,1e+300,-2.5e-07]"},
        {"an infinite real as null", "[1e999,-1e999]", false, "[null,null]"},
        {"escapes", R"("\"\\\b\f\n\r\t\u0001\u001f/")", false, R"("\"\\\b\f\n\r\t\u0001\u001f/")"},
        {"0x7f and UTF-8 unchanged", "\"\x7f\xc3\xa9\xf0\x9f\x98\x80\"", false, "\"\x7f\xc3\xa9\xf0\x9f\x98\x80\""},
        {"invalid bytes become U+FFFD", "\"a\xff" "b\xc3(\xed\xa0\x80\"", false,
         "\"a\xef\xbf\xbd" "b\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"invalid key bytes too", "{\"\xfe\":1}", false, "{\"\xef\xbf\xbd\":1}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(write(row.text, row.pretty), row.expected);
    }
    // A null tree still gives an allocated text, which has to be freed like any other.
    char* none = zt_jsonlib_to_text(nullptr, false);
    EXPECT_STREQ(none, "null");
    std::free(none);
}

TEST(JsonLibPath, KeysIndexesAndScalars) {
    // The last two keys cannot be reached by a path: "k.e" is split at its dot into k and e, and
    // the empty path means the root, not the member named "".
    const char* doc = R"({"items":[{"name":"a"},{"name":"b","n":[[1,2],[3,4]]}],"x":{"y":0.5},"t":true,"z":null,
                         "big":1234567.0,"k.e":1,"":7})";
    struct Row {
        const char* path;
        const char* expected;  // nullptr: leads nowhere
    };
    // Dots only part the segments, so leading, doubled and trailing ones are skipped and none is
    // needed after "]". Empty brackets count as index 0, but a non-number or an index past the end
    // leads nowhere. Reals show six significant digits: 1234567.0 gives 1.23457e+06. A container
    // is found but has an empty text.
    const Row rows[] = {
        {"items[1].name", "b"},
        {".items[1].name", "b"},
        {"items..1.name.", "b"},
        {"items.1.n[1][0]", "3"},
        {"items[1]n[0][1]", "2"},
        {"items[].name", "a"},
        {"items[x].name", nullptr},
        {"items[2]", nullptr},
        {"items[99999999999999999999999]", nullptr},
        {"x.y", "0.5"},
        {"big", "1.23457e+06"},
        {"t", "true"},
        {"z", "null"},
        {"x", ""},
        {"items", ""},
        {"", ""},
        {"x[0]", nullptr},
        {"t.a", nullptr},
        {"k.e", nullptr},
        {"missing", nullptr},
    };
    zt_jsonlib_node* root = zt_jsonlib_parse(doc, nullptr);
    ASSERT_NE(root, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const zt_jsonlib_node* found = zt_jsonlib_path(root, row.path);
        // A path that leads nowhere gives the default, whereas a JSON null or a container is found
        // and gives "null" or "". The two cases must not be mixed up.
        if (row.expected == nullptr) {
            EXPECT_EQ(found, nullptr);
            EXPECT_STREQ(zt_jsonlib_get_text(doc, row.path, "DEFAULT"), "DEFAULT");
            continue;
        }
        ASSERT_NE(found, nullptr);
        char text[64];
        zt_jsonlib_scalar_text(found, text, sizeof text);
        EXPECT_STREQ(text, row.expected);
        EXPECT_STREQ(zt_jsonlib_get_text(doc, row.path, "DEFAULT"), row.expected);
    }
    // A key segment longer than 127 bytes goes on as the next segment.
    zt_jsonlib_node* keyed = zt_jsonlib_new_object();
    // The path has no separator between the 127 letters and "tail": the first segment is full at
    // 127 bytes, and the remaining "tail" is looked up inside the object it found.
    zt_jsonlib_node* inner = zt_jsonlib_new_object();
    zt_jsonlib_object_set(inner, "tail", zt_jsonlib_new_int(5));
    zt_jsonlib_object_set(keyed, std::string(127, 'k').c_str(), inner);
    EXPECT_EQ(zt_jsonlib_as_int(zt_jsonlib_path(keyed, (std::string(127, 'k') + "tail").c_str()), 0), 5);
    zt_jsonlib_free(keyed);
    // The scalar text is cut at a character boundary.
    zt_jsonlib_node* text = zt_jsonlib_new_string("a\xc3\xa9");
    // There is room for two bytes and the end mark. After "a" only one byte is left and é needs
    // two, so the whole character is dropped and not cut in half.
    char small[3];
    zt_jsonlib_scalar_text(text, small, sizeof small);
    EXPECT_STREQ(small, "a");
    zt_jsonlib_free(text);
    // A text that does not parse gives the default even for the empty path, which in a valid
    // document would find the root.
    EXPECT_STREQ(zt_jsonlib_get_text("[1", "", "bad"), "bad");
    zt_jsonlib_free(root);
}

TEST(JsonLibFile, WriteThenReadAndFailures) {
    temp_folder folder;
    const std::string path = folder / "doc.json";
    zt_jsonlib_node* root = zt_jsonlib_parse(R"({"a":[1,2.5,"\u00e9"],"b":{"c":null}})", nullptr);
    ASSERT_TRUE(zt_jsonlib_write_file(root, path.c_str(), true));
    zt_jsonlib_error error{};
    zt_jsonlib_node* back = zt_jsonlib_parse_file(path.c_str(), &error);
    // The trees are compared through their dumps, so a change of kind, order or value on the way
    // through the file would show.
    EXPECT_EQ(dump(back), dump(root));
    EXPECT_EQ(error.ok, 1);
    zt_jsonlib_free(back);
    // The writer does not create missing folders; it reports failure, and the tree still belongs
    // to the caller.
    EXPECT_FALSE(zt_jsonlib_write_file(root, (folder / "no/such/folder/x.json").c_str(), false));
    zt_jsonlib_free(root);

    const std::string missing = folder / "missing.json";
    EXPECT_EQ(zt_jsonlib_parse_file(missing.c_str(), &error), nullptr);
    EXPECT_EQ(std::string(error.message), "nao abriu " + missing + ": o arquivo não existe");
    // Line and column 0 mark a failure before any text was read, since positions in a text start
    // at 1:1.
    EXPECT_EQ(error.line, 0);
    EXPECT_EQ(error.column, 0);
    // A file is read up to its first NUL byte; a parse error names the line.
    folder.write("nul.json", std::string("[1]\0garbage", 11));
    zt_jsonlib_node* cut = zt_jsonlib_parse_file((folder / "nul.json").c_str(), nullptr);
    EXPECT_EQ(dump(cut), "[i1]");
    zt_jsonlib_free(cut);
    folder.write("bad.json", "[1,\n2,\n]");
    EXPECT_EQ(zt_jsonlib_parse_file((folder / "bad.json").c_str(), &error), nullptr);
    EXPECT_STREQ(error.message, "valor esperado");
    EXPECT_EQ(error.line, 3);
}

// Adds the JSON library on top of the built-in set-up, so tests can make its blocks by type name.
// library_ stays null until SetUp has run.
class JsonLibBlocks : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        library_ = add(zt_jsonlib_descriptor());
    }
    zt_library* library_ = nullptr;
};

TEST_F(JsonLibBlocks, GetAndValid) {
    ASSERT_NE(library_, nullptr);
    EXPECT_STREQ(zt_jsonlib_descriptor()->id, "zentro-json");
    EXPECT_STREQ(zt_jsonlib_descriptor()->version, "1.0.0");
    const char* doc = R"({"items":[{"name":"um"},{"name":"dois"}],"r":0.1})";
    struct Row {
        const char* block;
        std::vector<test_value> inputs;
        std::string expected;
    };
    // The blocks never raise a message: bad JSON gives an empty text from Json.Get and 0 from
    // Json.Valid. Only a text input is read as JSON, so the text "42" is valid while the number 42
    // is not. With the key 0 given as a number, the path is empty and finds the array itself,
    // whose text is empty.
    const Row rows[] = {
        {"Json.Get", {T(doc), T("items[1].name")}, "text \"dois\""},
        {"Json.Get", {T(doc), T(".items.0.name")}, "text \"um\""},
        {"Json.Get", {T(doc), T("items")}, "text \"\""},
        {"Json.Get", {T(doc), T("r")}, "text \"0.1\""},
        {"Json.Get", {T("[1,"), T("0")}, "text \"\""},
        {"Json.Get", {I(5), T("")}, "text \"\""},
        {"Json.Get", {T("[7]"), I(0)}, "text \"\""},  // a key that is not a text is the empty path
        {"Json.Valid", {T("")}, "int 0"},
        {"Json.Valid", {T("42")}, "int 1"},
        {"Json.Valid", {T("{\"a\":}")}, "int 0"},
        {"Json.Valid", {I(42)}, "int 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.block) + " " + row.expected);
        // A new block for each row, so no input is left over from the row before.
        zt_block* b = block(row.block);
        for (size_t i = 0; i < row.inputs.size(); i++) set_input(b, static_cast<int>(i), row.inputs[i]);
        EXPECT_EQ(run(b), row.expected);
        EXPECT_EQ(error(), "");
    }
}

// --- Python's json as the reference ------------------------------------------

constexpr const char* PY_COMPARE = R"PY(
import sys, json
def same(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return type(a) is type(b) and a == b
    if isinstance(a, dict):
        return isinstance(b, dict) and list(a.keys()) == list(b.keys()) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return isinstance(b, list) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, str) or a is None:
        return type(a) is type(b) and a == b
    return isinstance(b, (int, float)) and a == b
args = sys.argv[1:]
for i in range(0, len(args), 2):
    original, ours = args[i], args[i + 1]
    try:
        a = json.loads(open(original, 'rb').read())
        b = json.loads(open(ours, 'rb').read())  # bytes: must be UTF-8
        json.dump(a, open(original + '.ascii', 'w'), ensure_ascii=True)
        print('same' if same(a, b) else 'diff')
    except Exception as e:
        print('error ' + type(e).__name__)
)PY";

// A random document that both readers take the same way: no integers beyond
// 64 bits, strings with every escape form and raw UTF-8, repeated keys.
struct json_generator {
    // Every choice comes from this one seeded sequence, so a seed always gives the same documents.
    // Adding or reordering a draw changes all documents after it.
    corpus_random random;

    std::string string_text() {
        static const char* const PIECES[] = {"a", "Z", " ", "\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r",
                                             "\\t", "\\u00e9", "\\u20AC", "\\ud83d\\ude00", "\\u0001", "\xc3\xa7",
                                             "\xe2\x82\xac", "\xf0\x9f\x8e\x89", "\x7f", "{", "]", ":", ","};
        std::string s = "\"";
        const int n = random.below(8);
        // The pieces are JSON source, not decoded text: each is a complete escape, a whole UTF-8
        // character or a plain character, so any sequence of them is a valid string body.
        for (int i = 0; i < n; i++) s += PIECES[random.below(static_cast<int>(std::size(PIECES)))];
        return s + "\"";
    }

    std::string number() {
        char text[64];
        switch (random.below(4)) {
            case 0: return std::to_string(random.below(2001) - 1000);
            case 1: {
                // The 64 random bits are taken as a signed integer, which reaches large values of
                // both signs without ever leaving the range where the reader would saturate.
                const auto big = static_cast<int64_t>(random.next());
                return std::to_string(big);
            }
            case 2: {
                std::snprintf(text, sizeof text, "%.*g", 1 + random.below(17),
                              (static_cast<double>(random.next() % 1000000007) - 5e8) / (1 + random.below(1000)));
                std::string s = text;
                // %g prints a whole value without a point, so 5 becomes "5.0" and stays a real. A
                // form with an exponent is already one.
                if (s.find_first_of(".e") == std::string::npos) s += ".0";
                return s;
            }
            default: std::snprintf(text, sizeof text, "%de%d", random.below(90) + 1, random.below(60) - 30); return text;
        }
    }

    std::string value(int depth) {
        // From depth 5 on only the five scalar picks are left, which ends the recursion. Picks 5
        // and 6 are the containers, and strings have two picks out of the seven.
        const int pick = depth >= 5 ? random.below(5) : random.below(7);
        switch (pick) {
            case 0: return "null";
            case 1: return random.below(2) != 0 ? "true" : "false";
            case 2: return number();
            case 3:
            case 4: return string_text();
            case 5: {
                std::string s = "[";
                const int n = random.below(5);
                for (int i = 0; i < n; i++) s += (i > 0 ? ", " : "") + value(depth + 1);
                return s + "]";
            }
            default: {
                std::string s = "{";
                const int n = random.below(5);
                for (int i = 0; i < n; i++) {
                    // Few key names, so that keys repeat.
                    const std::string key = random.below(3) == 0 ? string_text() : "\"k" + std::to_string(random.below(4)) + "\"";
                    // The line break between members makes the documents span several lines.
                    s += (i > 0 ? ",\n" : "") + key + ": " + value(depth + 1);
                }
                return s + "}";
            }
        }
    }
};

TEST(JsonLibReference, GeneratedCorpusRoundTripsThroughPython) {
    // The reference is an outside program, so on a machine without it the test is skipped and not
    // failed.
    if (!outside_command_works("/usr/bin/python3 -c 'import json'")) GTEST_SKIP() << "no /usr/bin/python3";
    temp_folder folder;
    const std::string script = folder.write("compare.py", PY_COMPARE);
    json_generator generator{corpus_random(0x5eed)};
    std::vector<std::string> documents = {
        R"({"a":1,"a":2})", "[9223372036854775807,-9223372036854775808]", "\"\\ud834\\udd1e\"", "[[[[]]]]", "0.1",
        "-0.0", "1E+2", R"({"":""})",
    };
    for (int i = 0; i < 200; i++) documents.push_back(generator.value(0));
    std::string command = "/usr/bin/python3 " + script;
    for (size_t i = 0; i < documents.size(); i++) {
        zt_jsonlib_error error{};
        zt_jsonlib_node* root = zt_jsonlib_parse(documents[i].c_str(), &error);
        ASSERT_NE(root, nullptr) << documents[i] << "\n" << error.message;
        // Documents with an odd number are written pretty and the others compact, so both layouts
        // go before Python.
        char* text = zt_jsonlib_to_text(root, i % 2 == 1);
        zt_jsonlib_free(root);
        const std::string name = "doc" + std::to_string(i);
        // The script takes its arguments in pairs, the source document and then this writer's
        // text. Passing files and not the documents themselves keeps quotes and line breaks away
        // from the shell.
        command += " " + folder.write(name + ".json", documents[i]) + " " + folder.write(name + ".ours", text);
        std::free(text);
    }
    int status = 0;
    const std::vector<std::string> answers = outside_command_lines(command, &status);
    ASSERT_EQ(status, 0);
    // The script prints one line per pair, in order, so answers[i] belongs to documents[i]. This
    // check has to come before the loop that indexes both.
    ASSERT_EQ(answers.size(), documents.size());
    for (size_t i = 0; i < documents.size(); i++) {
        SCOPED_TRACE(documents[i]);
        // The script compares numbers by value, because 2.0 is written as 2 and Python then reads
        // an integer. Key order and the difference between bools and numbers do have to match.
        EXPECT_EQ(answers[i], "same");
        // Python's ASCII-only text (\u escapes, surrogate pairs) reads as the original.
        const std::string ascii = folder.read("doc" + std::to_string(i) + ".json.ascii");
        // Compares dumps, so here the kinds must agree as well: a real has to come back from
        // Python's own writer as a real.
        EXPECT_EQ(parse(ascii), parse(documents[i])) << ascii;
    }
}

// --- the index kept with a text ----------------------------------------------------

// What the index answers for the path beside what reading the text through
// answers.
void expect_index_agrees(const zt_jsonlib_index* index, const std::string& text, const char* path) {
    SCOPED_TRACE(std::string("path ") + path);
    // The two buffers start out different, so the text comparison below fails if both calls leave
    // their output untouched. Both must therefore write something even when the path is not found.
    char through[64] = "x";
    char indexed[64] = "y";
    const bool has = zt_jsonlib_get(text.c_str(), path, through, sizeof through);
    EXPECT_EQ(zt_jsonlib_index_get(index, text.c_str(), path, indexed, sizeof indexed), has);
    EXPECT_STREQ(indexed, through);
}

// Paths over the documents of json_generator (keys k0..k3, escaped keys) and
// over the hand-written ones below.
constexpr const char* INDEX_PATHS[] = {
    "", "k0", "k1.k2", "[0]", "0", "[1][0]", "k0[2]", "k3.k0.k1", "k2[0].k1", "[0].k0", "[2].k3[1]", "k0.k0.k0.k0",
    "\xc3\xa9", "a", "\"", "m20", "m3", "m3.x", "s[1]", "[x]", "[99999999999999999999]", "k0[]", "a\\b", "z\"q",
};

TEST(JsonLibIndex, AnswersWhatReadingThroughAnswers) {
    std::string wide = "{";
    // Many members: the key table, with repeated and escaped keys.
    for (int i = 0; i < 40; i++) wide += "\"m" + std::to_string(i % 25) + "\":" + std::to_string(i) + ",";
    wide += R"("\u00e9":"acento","a\\b":1,"z\"q":[1,2],"\u006d3":{"x":"escapado"},"s":["a","\ud83d\ude00"]})";
    // Broken texts are included on purpose, among them 300 nested arrays, which pass the depth
    // limit. For these the index and the reading through must agree on finding nothing.
    std::vector<std::string> documents = {
        wide, R"({"a":1,"a":{"b":2}})", "[[1,2],[3,[4]]]", "\"so\"", "  7 ", "[]", "{}", "[1,", "{\"a\" 1}", "",
        "[1] 2", "tru", std::string(300, '[') + std::string(300, ']'), R"({"k0":[true,false,null,-0,1e2,12.50]})",
    };
    json_generator generator{corpus_random(0x1de7)};
    for (int i = 0; i < 300; i++) documents.push_back(generator.value(0));
    for (const std::string& text : documents) {
        SCOPED_TRACE(text);
        zt_jsonlib_index* index = zt_jsonlib_index_text(text.c_str(), text.size());
        // An invalid text still gets an index, whose state says that it is invalid. Null is not
        // the sign of a bad text.
        ASSERT_NE(index, nullptr);
        const bool valid = zt_jsonlib_valid(text.c_str(), nullptr);
        EXPECT_EQ(index->state, valid ? ZT_JSONLIB_INDEX_KEPT : ZT_JSONLIB_INDEX_INVALID);
        for (const char* path : INDEX_PATHS) expect_index_agrees(index, text, path);
        // The whole index is one allocation, so a single std::free releases it.
        std::free(index);
    }
}

// An index that would pass its budget (a text of empty arrays: each takes a
// record far larger than its three bytes) is not kept: paths then read the
// text through, with the same answers.
TEST(JsonLibIndex, ATextWhoseIndexPassesItsBudgetIsReadThrough) {
    std::string text = "[";
    for (int i = 0; i < 5000; i++) text += i == 0 ? "[]" : ",[]";
    // The 5000 empty arrays take places 0 to 4999, so [7] is item 5000.
    text += ",[7]]";
    zt_jsonlib_index* index = zt_jsonlib_index_text(text.c_str(), text.size());
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->state, ZT_JSONLIB_INDEX_READ_THROUGH);
    char out[16] = "";
    // The text has to be passed along with the index, and it must be the one the index was made
    // from: in this state the answer comes from reading it again.
    EXPECT_TRUE(zt_jsonlib_index_get(index, text.c_str(), "[5000][0]", out, sizeof out));
    EXPECT_STREQ(out, "7");
    std::free(index);
    // Records of real data stay well within it.
    std::string items = "[";
    for (int i = 0; i < 5000; i++) items += (i == 0 ? "" : ",") + std::string(R"({"id":)") + std::to_string(i) + "}";
    items += "]";
    index = zt_jsonlib_index_text(items.c_str(), items.size());
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->state, ZT_JSONLIB_INDEX_KEPT);
    EXPECT_TRUE(zt_jsonlib_index_get(index, items.c_str(), "[4321].id", out, sizeof out));
    EXPECT_STREQ(out, "4321");
    std::free(index);
}

// The first Json.Get of a shared text keeps its index with the text; the same
// text held by another variable (and read by another block) answers through
// it; a changed text is another text and never answers from the old index.
// The text is long, so its index is made by a parked work.
TEST_F(JsonLibBlocks, ASharedTextKeepsItsIndex) {
    // Identifies the note under which the library keeps its index. It has to match the number the
    // library uses, or the lookups below find nothing.
    constexpr uint32_t NOTE = 0x4A534F4E;
    std::string text = "[";
    for (int i = 0; i < 300; i++) {
        text += (i == 0 ? "" : ",") + std::string(R"({"id":)") + std::to_string(i) + R"(,"texto":")" +
                std::string(500, 'x') + R"(","nome":"n\u00famero )" + std::to_string(i) + "\"}";
    }
    text += "]";
    // Guards the premise of the test: below this length the index would not be made by a parked
    // work.
    ASSERT_GE(text.size(), ZT_PARK_LONG_BYTES);
    zt_value first = zt_value_text(text.c_str());
    zt_value second = zt_value_copy(&first);  // the same text in another variable
    zt_block* get = block("Json.Get");
    zt_block* other = block("Json.Get");
    zt_block* valid = block("Json.Valid");
    zt_block_set_input_default(get, 0, &first);
    zt_block_set_input_default(other, 0, &second);
    zt_block_set_input_default(valid, 0, &second);
    EXPECT_EQ(zt_value_text_note(&first, NOTE), nullptr);
    EXPECT_EQ(run(valid), "int 1");  // reads through: it makes no index
    EXPECT_EQ(zt_value_text_note(&first, NOTE), nullptr);
    set_input(get, 1, T("[7].id"));
    EXPECT_EQ(run(get), "text \"7\"");
    const void* index = zt_value_text_note(&first, NOTE);
    EXPECT_NE(index, nullptr);
    // The same pointer through the copy shows that the note belongs to the shared text and not to
    // one variable.
    EXPECT_EQ(zt_value_text_note(&second, NOTE), index);
    struct Row {
        const char* path;
        const char* expected;
    };
    const Row rows[] = {
        {"[299].nome", "n\xc3\xbamero 299"}, {"[0].id", "0"}, {"[300].id", ""}, {"[12]", ""}, {"12.id", "12"},
        {"[5].nada", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        set_input(other, 1, T(row.path));
        EXPECT_EQ(run(other), std::string("text \"") + row.expected + "\"");
    }
    // Still the same pointer after six more reads by another block, so the index was used again
    // and not made anew.
    EXPECT_EQ(zt_value_text_note(&second, NOTE), index);
    EXPECT_EQ(run(valid), "int 1");

    // Changed texts: each a new value, read afresh.
    const std::string changes[] = {R"([{"id":"novo"}])", R"([{"id":)", text.substr(0, text.size() - 1)};
    const char* answers[] = {"novo", "", ""};
    for (size_t i = 0; i < std::size(changes); i++) {
        SCOPED_TRACE(changes[i].substr(0, 40));
        zt_value changed = zt_value_text(changes[i].c_str());
        zt_block_set_input_default(other, 0, &changed);
        zt_block_set_input_default(valid, 0, &changed);
        set_input(other, 1, T("[0].id"));
        EXPECT_EQ(run(other), std::string("text \"") + answers[i] + "\"");
        EXPECT_EQ(run(valid), i == 0 ? "int 1" : "int 0");
        // Asked a second time because the first get may have left an index with the text; the
        // answer has to be the same with it.
        EXPECT_EQ(run(other), std::string("text \"") + answers[i] + "\"");
        EXPECT_EQ(error(), "");
        zt_value_destroy(&changed);
    }
    // Goes back to the first text after the changed ones: the block still holds it and answers
    // from it.
    set_input(get, 1, T("[298].id"));
    EXPECT_EQ(run(get), "text \"298\"");
    zt_value_destroy(&first);
    zt_value_destroy(&second);
}

// A long text whose index passes its budget keeps a note that says so, and
// every get reads the text through in a parked work, with the same answers.
TEST_F(JsonLibBlocks, ALongTextBeyondItsIndexBudgetIsReadThroughEachTime) {
    std::string text = "[";
    while (text.size() < ZT_PARK_LONG_BYTES) text += "[],";
    text += "[7]]";
    zt_value shared = zt_value_text(text.c_str());
    zt_block* get = block("Json.Get");
    zt_block_set_input_default(get, 0, &shared);
    // The text has one opening bracket, n groups of three bytes and four closing bytes, so its
    // size is 3n + 5 and (size - 5) / 3 gives n, the place of [7].
    const std::string last = "[" + std::to_string((text.size() - 5) / 3) + "][0]";
    set_input(get, 1, T(last.c_str()));
    // The second round starts with the note already there, and must still read the text through
    // and leave the state unchanged.
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(run(get), "text \"7\"");
        const auto* index = static_cast<const zt_jsonlib_index*>(zt_value_text_note(&shared, 0x4A534F4E));
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->state, ZT_JSONLIB_INDEX_READ_THROUGH);
    }
    // The first item is an empty array, so the path leads nowhere and the block gives an empty
    // text without a message.
    set_input(get, 1, T("[0][0]"));
    EXPECT_EQ(run(get), "text \"\"");
    EXPECT_EQ(error(), "");
    zt_value_destroy(&shared);
}

TEST(JsonLibReference, RefusalsAgreeWithPythonExceptWhereThisReaderIsLenient) {
    if (!outside_command_works("/usr/bin/python3 -c 'import json'")) GTEST_SKIP() << "no /usr/bin/python3";
    struct Row {
        const char* text;
        bool python_refuses;
    };
    // Both refuse the first rows. This reader also takes leading zeros, a lone
    // minus, numbers without digits after '.' or 'e', and raw control bytes in
    // strings, as its lexer is specified; Python refuses them.
    const Row rows[] = {
        {"[1,]", true},  {"{\"a\":1,}", true}, {"[1 2]", true},    {"\"abc", true}, {"tru", true},
        {"'a'", true},   {"\"\\x\"", true},    {"\"\\u12\"", true}, {"", true},     {"nan", true},
    };
    const Row lenient[] = {{"01", true}, {"-", true}, {"1.", true}, {"1e", true}, {"\"a\tb\"", true}};
    temp_folder folder;
    // The script stands in double quotes for the shell, so its own strings use single ones. The
    // texts under test go in as files, which spares them any quoting.
    std::string command = "/usr/bin/python3 -c \"import sys, json\nfor p in sys.argv[1:]:\n"
                          "  try: json.loads(open(p,'rb').read()); print('ok')\n"
                          "  except Exception: print('refused')\"";
    int n = 0;
    // The file numbers run on from the first table into the second, so the answers come back in
    // the same order: first the shared refusals, then the lenient texts.
    for (const Row& row : rows) command += " " + folder.write("r" + std::to_string(n++), row.text);
    for (const Row& row : lenient) command += " " + folder.write("r" + std::to_string(n++), row.text);
    int status = 0;
    const std::vector<std::string> answers = outside_command_lines(command, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(answers.size(), std::size(rows) + std::size(lenient));
    // One counter serves both loops and must not be reset between them, since the lenient answers
    // follow directly after the others.
    size_t i = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(answers[i++], "refused");
        EXPECT_EQ(parse(row.text).substr(0, 3), "ERR");
    }
    for (const Row& row : lenient) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(answers[i++], "refused");
        // Only acceptance is checked here. What value a lone minus takes is pinned by the parse
        // table near the top, where it reads as the integer 0.
        EXPECT_NE(parse(row.text).substr(0, 3), "ERR");
    }
}

}  // namespace
