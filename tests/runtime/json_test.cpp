// JSON nodes and the core codec: parsing, messages, writing, node operations,
// clone and reference counts.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "zt_json.h"
#include "zt_number_text.h"
#include "zt_utf8.h"
#include "zt_value.h"

namespace {

// Checks the JSON nodes and their codec by building or parsing a tree, changing it, and comparing
// the exact text that the writer gives back; where storage or ownership matters, the tests read
// node fields directly. A Node owns one reference and gives it back at the end of its scope, so an
// expected refcount is one for each Node that holds the item plus one for each container slot.
// Calls that hand out a reference (new, get, clone, parse) are wrapped in Node, while the taking
// insertions consume theirs and so are given raw pointers. Leaks and double frees are not asserted
// here: they show only when the tests run under the sanitizers. Random inputs come from generators
// with fixed seeds, so a failure repeats on the next run.
struct NodeRelease {
    // Gives back one reference and does not destroy the node outright: a node that a container or
    // another Node still holds lives on. unique_ptr skips its deleter when it is empty, so a null
    // node is not passed on from here.
    void operator()(zt_json_node* node) const { zt_json_release(node); }
};
using Node = std::unique_ptr<zt_json_node, NodeRelease>;

// The compact text of a node, as a std::string.
std::string text_of(const zt_json_node* node) {
    // The writer hands over a buffer that the caller must free. A null result is reported and then
    // turned into an empty text, since building a std::string from a null pointer is undefined;
    // the test can go on and fail on its own comparison.
    char* text = zt_json_to_text(node);
    EXPECT_NE(text, nullptr);
    std::string out = text != nullptr ? text : "";
    std::free(text);
    return out;
}

// The buffer starts as an empty text, so when the parser writes no message the caller's error
// comes back empty. The document is passed as a C string, which means a zero byte inside it would
// end it early. The result is null when parsing failed, and most callers stop with ASSERT_NE
// before they use it.
Node parse(const std::string& text, std::string* error = nullptr) {
    char buffer[128] = "";
    Node node(zt_json_parse(text.c_str(), buffer, sizeof buffer));
    if (error != nullptr) *error = buffer;
    return node;
}

// The new node starts with one reference, owned by the returned Node. Appending it to a container
// adds the container's own reference, so a temporary Node may go out of scope right after the
// insertion.
Node number(double value) { return Node(zt_json_new_number(value)); }

// ---------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------

TEST(JsonParse, DocumentsReadAndWriteBackCompact) {
    struct Case {
        const char* input;
        const char* written;
    } cases[] = {
        {"[1, 2.5, true, null, [ ]]", "[1,2.5,true,null,[]]"},
        {"  {\"a\" : 1 , \"b\":[false,{}]}\n", "{\"a\":1,\"b\":[false,{}]}"},
        {"\"plain\"", "\"plain\""},
        {"\t\v\f\r\n 42 \n", "42"},
        {"{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}"},
        {"{ \"x\" :{ \"y\" : [ 1 ,2 ] } }", "{\"x\":{\"y\":[1,2]}}"},
        {"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", "[\"\\\"\\\\/\\u0008\\u000c\\n\\r\\t\"]"},
        {"\"caf\xC3\xA9 \xE2\x82\xAC\"", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
        {"\"raw\x01tab\tbyte\"", "\"raw\\u0001tab\\tbyte\""},
        {"-", "0"},
        {"[-]", "[0]"},
        {"-.5", "-0.5"},
        {"007", "7"},
        {"1.", "1"},
        {"1e", "1"},
        {"2E+2", "200"},
    };
    // A failed parse must end the test at the ASSERT, which also prints the parser's message;
    // going on would compare the text of a null node, which is written as "null".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::string error;
        Node node = parse(c.input, &error);
        ASSERT_NE(node, nullptr) << error;
        EXPECT_EQ(text_of(node.get()), c.written);
    }
}

// Documents of every shape read back to the text they were written as: the
// parser shares equal literals and short strings within one tree, which must
// never show in the values.
TEST(JsonParse, DocumentsOfEveryShapeReadBackUnchanged) {
    // Joins the item to itself with commas inside brackets. The item may itself hold a comma: the
    // row at the sharing bound passes two strings as one item, so 4 turns make a list of 8
    // strings, 24 and 25 characters long by turns.
    auto repeat = [](const std::string& item, int times) {
        std::string out = "[";
        for (int i = 0; i < times; i++) out += (i > 0 ? "," : "") + item;
        return out + "]";
    };
    // Builds 3000 strings with no repeats: "s0", "s7919", "s15838" and so on. The largest product
    // is 2999 * 7919 = 23749081, well within an int.
    std::string distinct = "[";
    for (int i = 0; i < 3000; i++) distinct += (i > 0 ? ",\"s" : "\"s") + std::to_string(i * 7919) + "\"";
    distinct += "]";
    // Built from the inside out. The first turn makes {"k":[1,"k",true]} and the next wraps that
    // whole text again, so the key, the equal string "k" and the literal true come back at each
    // depth of one tree.
    std::string nested = "1";
    // 200 levels: each turn opens an object and an array, within the parser's depth bound.
    for (int i = 0; i < 100; i++) nested = "{\"k\":[" + nested + ",\"k\",true]}";
    const std::string long_text(100000, 'x');
    struct Case {
        Case(const char* name_, std::string document_, std::string written_ = {})
            : name(name_), document(std::move(document_)), written(std::move(written_)) {}
        const char* name;
        std::string document;
        std::string written;  // empty: the document itself
    } cases[] = {
        {"empty containers", "[[],{},[[]],{\"\":{}}]"},
        {"many small repeated items", repeat("{\"ok\":true,\"n\":null,\"t\":[\"a\",\"b\"],\"f\":false}", 2000)},
        {"short strings past the cache", distinct},
        {"nested", nested},
        {"long strings, equal", repeat("\"" + long_text + "\"", 3)},
        {"strings at the sharing bound",
         repeat("\"" + std::string(24, 'y') + "\",\"" + std::string(25, 'y') + "\"", 4)},
        {"escaped and plain spellings of one text", "[\"a\\u0062\",\"ab\",\"a\\u0062\",\"ab\"]",
         "[\"ab\",\"ab\",\"ab\",\"ab\"]"},
        {"keys equal to values", "{\"a\":\"a\",\"b\":[\"a\",\"b\"]}"},
        {"empty strings", repeat("\"\"", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        Node node = parse(c.document, &error);
        ASSERT_NE(node, nullptr) << error;
        EXPECT_EQ(text_of(node.get()), c.written.empty() ? c.document : c.written);
    }
}

TEST(JsonParse, MalformedDocumentsLeaveNothingBehind) {
    // Each fails after shared literals and strings were made (the sanitizers
    // see any reference left over).
    const char* cases[] = {
        "[true,true,null,\"a\",\"a\",",
        "[\"a\",\"a\",{\"k\":false,\"k\":false,}]",
        "{\"a\":[null,null],\"b\":\"x\" \"c\"}",
        "[\"x\",\"x\",\"unterminated",
        "[1,[true,[false,[null,[\"q\"]]]],tru]",
    };
    // Here a null result and some message are enough; the exact wording is checked in
    // EveryFailureWritesItsMessage. What matters is where the parse stops: inside a list, between
    // members, within a string, and five containers deep.
    for (const char* document : cases) {
        SCOPED_TRACE(document);
        std::string error;
        EXPECT_EQ(parse(document, &error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

// A node met at several places of a parsed tree changes nowhere else when one
// place is given another value, and outlives the tree.
TEST(JsonParse, SharedScalarsBehaveAsSeparateValues) {
    // true, "a" and null each stand at several places, one of them inside a nested list, so nodes
    // that the parser shares are reached from more than one slot.
    Node root = parse("[true,\"a\",null,true,\"a\",null,[\"a\",true]]");
    ASSERT_NE(root, nullptr);
    Node held(zt_json_array_get(root.get(), 1));
    Node other(zt_json_new_string("b"));
    // Index 4 is the second "a". The slot must be given another node; writing into the old node
    // would also change the "a" at index 1, the one in the nested list and the one held above.
    ASSERT_TRUE(zt_json_array_set(root.get(), 4, other.get()));
    // Drops the first true and moves the rest one place left, so "b" ends up at index 3. The other
    // two trues must survive the reference given back here.
    ASSERT_TRUE(zt_json_array_remove(root.get(), 0));
    EXPECT_EQ(text_of(root.get()), "[\"a\",null,true,\"b\",null,[\"a\",true]]");
    // The held string keeps its own reference, so it must stay readable after the root and its
    // other items are gone.
    root.reset();
    EXPECT_STREQ(zt_json_as_string(held.get()), "a");
}

TEST(JsonParse, BuildsTheExpectedNodes) {
    Node node = parse("[1, 2.5, true, null, [ ], \"s\", {\"k\":false}]");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(zt_json_array_length(node.get()), 7);
    const int kinds[] = {ZT_JSON_NUMBER, ZT_JSON_NUMBER, ZT_JSON_BOOL,  ZT_JSON_NULL,
                         ZT_JSON_ARRAY,  ZT_JSON_STRING, ZT_JSON_OBJECT};
    for (int i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(node->as.array.items[i]->kind, kinds[i]);
        // Each value stands once in this document, so no node is shared and the slot's reference
        // is the only one. A document that repeats a literal could give higher counts, since equal
        // literals may share a node.
        EXPECT_EQ(node->as.array.items[i]->refcount, 1);
    }
    EXPECT_EQ(node->refcount, 1);
    // Seven items are rounded up to the first capacity, 8, the same that an array gets when it is
    // filled by appending.
    EXPECT_EQ(node->as.array.capacity, 8);
    EXPECT_DOUBLE_EQ(node->as.array.items[1]->as.number, 2.5);
    EXPECT_STREQ(node->as.array.items[5]->as.string, "s");
    EXPECT_STREQ(zt_json_object_key_at(node->as.array.items[6], 0), "k");
}

// The parser must leave capacities on the same steps as appending does, 8, 16, 32 and so on: 17
// items are past 16 and so get 32.
TEST(JsonParse, ParsedContainersHaveDoublingCapacities) {
    std::string big = "[";
    for (int i = 0; i < 17; i++) big += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
    big += "]";
    Node array = parse(big);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->as.array.count, 17);
    EXPECT_EQ(array->as.array.capacity, 32);
    // Appending after parsing keeps working from the parsed capacity.
    Node one = number(1);
    // Sixteen more items make 33, one past the parsed capacity of 32, so the last append has to
    // grow the array to 64. The same node goes in each time, and each slot takes its own reference
    // to it.
    for (int i = 0; i < 16; i++) ASSERT_TRUE(zt_json_array_append(array.get(), one.get()));
    EXPECT_EQ(array->as.array.count, 33);
    EXPECT_EQ(array->as.array.capacity, 64);
}

TEST(JsonParse, RepeatedKeyKeepsPositionAndTakesLaterValue) {
    // The first "a" fixes the position and the last "a" gives the value. The number 1 is dropped
    // for the list, and the size stays 2 because the repeat adds no member.
    Node small = parse("{\"a\":1,\"b\":2,\"a\":[3]}");
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(zt_json_object_size(small.get()), 2);
    EXPECT_EQ(text_of(small.get()), "{\"a\":[3],\"b\":2}");

    // Many members: the repeated keys are found among more than a handful.
    std::string text = "{";
    // Each member ends in a comma because three more follow. Two of those repeat k7 and k999 and
    // replace values at indexes 7 and 999; "new" alone adds a member, at index 1000, which makes
    // 1001 in total.
    for (int i = 0; i < 1000; i++) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k7\":\"seven\",\"k999\":null,\"new\":true}";
    Node large = parse(text);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(zt_json_object_size(large.get()), 1001);
    EXPECT_STREQ(zt_json_object_key_at(large.get(), 7), "k7");
    EXPECT_STREQ(zt_json_as_string(large->as.object.values[7]), "seven");
    EXPECT_EQ(zt_json_kind(large->as.object.values[999]), ZT_JSON_NULL);
    EXPECT_STREQ(zt_json_object_key_at(large.get(), 1000), "new");
    // A member that is not repeated must keep its own value: k500 still holds 500 at index 500.
    EXPECT_DOUBLE_EQ(zt_json_as_number(large->as.object.values[500], -1), 500);
}

TEST(JsonParse, EveryFailureWritesItsMessage) {
    // The message tells what was due where reading stopped. Where a value is due, the end of the
    // text gives "fim inesperado" and an unknown word "token inesperado". After a whole value
    // inside a container the separator is missing, even at the end, as in "[1". After the
    // outermost value anything left is "lixo após valor JSON": "truex" reads as true and then an
    // x, and "1e5.3" as 1e5 and then .3.
    struct Case {
        const char* input;
        const char* message;
    } cases[] = {
        {"", "fim inesperado"},
        {"   ", "fim inesperado"},
        {"[", "fim inesperado"},
        {"{\"a\":", "fim inesperado"},
        {"1 2", "lixo após valor JSON"},
        {"truex", "lixo após valor JSON"},
        {"[1] ]", "lixo após valor JSON"},
        {"1e5.3", "lixo após valor JSON"},
        {"[1,]", "token inesperado"},
        {"[,1]", "token inesperado"},
        {"+1", "token inesperado"},
        {".5", "token inesperado"},
        {"tru", "token inesperado"},
        {"nul", "token inesperado"},
        {"False", "token inesperado"},
        {"'a'", "token inesperado"},
        {"[1 2]", "esperado ',' ou ']'"},
        {"[1", "esperado ',' ou ']'"},
        {"{\"a\" 1}", "esperado ':'"},
        {"{\"a\"", "esperado ':'"},
        {"{\"a\":1 \"b\":2}", "esperado ',' ou '}'"},
        {"{\"a\":1", "esperado ',' ou '}'"},
        {"{a:1}", "esperado '\"'"},
        {"{\"a\":1,}", "esperado '\"'"},
        {"{", "esperado '\"'"},
        {"\"abc", "string não terminada"},
        {"[\"a\\\"]", "string não terminada"},
        {"\"abc\\", "string truncada"},
        {"\"\\u12", "\\u incompleto"},
        {"\"\\u", "\\u incompleto"},
        {"\"\\uZZZZ\"", "\\u inválido"},
        {"\"\\u12\"]", "\\u inválido"},
        {"\"\\uD83D\\uZZZZ\"", "\\u inválido"},
        {"\"\\x\"", "escape inválido"},
        {"\"\\U0041\"", "escape inválido"},
        // Partly built containers are released (the sanitizer checks the leaks).
        {"[1,\"two\",{\"k\":[3,{\"deep\":\"x\"}],\"m\":", "fim inesperado"},
        {"{\"a\":[1,2],\"b\":{\"c\":\"d\"},\"e\":[true tru]}", "esperado ',' ou ']'"},
        {"[{\"a\":1,\"a\":\"again\",\"b\":[\"s\",\"\\q\"]}]", "escape inválido"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::string error;
        Node node = parse(c.input, &error);
        EXPECT_EQ(node, nullptr);
        EXPECT_EQ(error, c.message);
    }
}

// Checks the calls that carry no document or no place for a message: parsing must still fail with
// a null result, and must not touch memory it was not given.
TEST(JsonParse, NullTextAndMissingErrorBuffer) {
    char error[64] = "";
    EXPECT_EQ(zt_json_parse(nullptr, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "texto nulo");
    // Without a buffer (or with size 0) nothing is written.
    char untouched[8] = "same";
    // A size of 0 and a null buffer are tried apart, since either one alone must stop the write.
    // The next calls pass a null buffer with a size of 64, and then neither text nor buffer.
    EXPECT_EQ(zt_json_parse("[1,", untouched, 0), nullptr);
    EXPECT_STREQ(untouched, "same");
    EXPECT_EQ(zt_json_parse("[1,", nullptr, 64), nullptr);
    EXPECT_EQ(zt_json_parse(nullptr, nullptr, 0), nullptr);
}

TEST(JsonParse, MessagesAreCutAtCharacterBoundaries) {
    // "string não terminada": the 'ã' takes bytes 8 and 9.
    struct Case {
        // The size counts the closing zero. Size 10 leaves 9 bytes for text, which would end on
        // the first half of the 'ã', so the message stops after 8 bytes; size 11 leaves 10, and
        // the whole letter fits. Size 1 has room for the closing zero alone.
        size_t size;
        const char* message;
    } cases[] = {
        {1, ""}, {2, "s"}, {9, "string n"}, {10, "string n"}, {11, "string nã"}, {64, "string não terminada"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char error[64];
        // Filled with a byte that is not zero, so the closing zero must come from the parser; in a
        // cleared buffer a missing one would go unseen.
        std::memset(error, 'X', sizeof error);
        EXPECT_EQ(zt_json_parse("\"open", error, c.size), nullptr);
        EXPECT_STREQ(error, c.message);
    }
}

TEST(JsonParse, DepthIsBoundedWithAMessage) {
    // Puts depth openings before a 1 and the same number of closings after it: nested(2, "[", "]")
    // is [[1]]. With {"k": as the opening, each level is an object with one member.
    auto nested = [](int depth, const char* open, const char* close) {
        std::string text;
        for (int i = 0; i < depth; i++) text += open;
        text += "1";
        for (int i = 0; i < depth; i++) text += close;
        return text;
    };
    // The limit stands in the message as a number while the rows use ZT_JSON_MAX_DEPTH, so a
    // change of that constant has to change this text too.
    const std::string message = "aninhamento profundo demais (máximo 256)";
    struct Case {
        std::string input;
        bool ok;
    } cases[] = {
        {nested(ZT_JSON_MAX_DEPTH, "[", "]"), true},
        {nested(ZT_JSON_MAX_DEPTH + 1, "[", "]"), false},
        {nested(ZT_JSON_MAX_DEPTH, "{\"k\":", "}"), true},
        {nested(ZT_JSON_MAX_DEPTH + 1, "{\"k\":", "}"), false},
        {std::string(100000, '['), false},
        {std::string(200, '[') + [] {
             // The 200 arrays before these objects are within the limit on their own. Arrays and
             // objects must share one count for this to fail at the 57th object, at depth 257. The
             // text is also never closed, so the expected message shows that parsing stopped at
             // the limit and not at the end of the input.
             std::string keys;
             for (int i = 0; i < 100000; i++) keys += "{\"k\":";
             return keys;
         }(),
         false},
    };
    for (const Case& c : cases) {
        // Some inputs are hundreds of thousands of characters long, so a failure shows their first
        // 12 and the length.
        SCOPED_TRACE(c.input.substr(0, 12) + "... length " + std::to_string(c.input.size()));
        std::string error;
        Node node = parse(c.input, &error);
        EXPECT_EQ(node != nullptr, c.ok);
        if (!c.ok) {
            EXPECT_EQ(error, message);
        }
    }
    // Depth counts nesting, not containers seen: two siblings each 256 deep parse.
    std::string siblings = "[" + nested(ZT_JSON_MAX_DEPTH - 1, "[", "]") + "," + nested(ZT_JSON_MAX_DEPTH - 1, "[", "]") + "]";
    EXPECT_NE(parse(siblings), nullptr);
}

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------

TEST(JsonStrings, UnicodeEscapesBecomeUtf8) {
    // Two halves join as 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00). For D83D and DE00
    // that is 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80. When the escape after a
    // high half is not a low half, the first becomes U+FFFD and the second is read afresh, so it
    // can still start a pair of its own, as in D83D D83D DE00.
    struct Case {
        const char* input;
        const char* bytes;
    } cases[] = {
        {"\"\\u0041\"", "A"},
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\u00E9\"", "\xC3\xA9"},
        {"\"\\u20AC\"", "\xE2\x82\xAC"},
        {"\"\\uFFFF\"", "\xEF\xBF\xBF"},
        // Surrogate pairs join into one 4-byte character, either case.
        {"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
        {"\"\\ud83d\\ude00!\"", "\xF0\x9F\x98\x80!"},
        {"\"\\uDBFF\\uDFFF\"", "\xF4\x8F\xBF\xBF"},
        // Lone halves become U+FFFD; what follows is read on its own.
        {"\"\\uD83D\"", "\xEF\xBF\xBD"},
        {"\"\\uD83Dx\"", "\xEF\xBF\xBDx"},
        {"\"\\uDE00\\uD83D\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\"\\uD83D\\u0041\"", "\xEF\xBF\xBD" "A"},
        {"\"\\uD83D\\n\"", "\xEF\xBF\xBD\n"},
        {"\"\\uD83D\\uD83D\\uDE00\"", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        // A NUL cannot live in a text: it becomes U+FFFD and the rest is kept.
        {"\"a\\u0000b\"", "a\xEF\xBF\xBD" "b"},
        {"\"\\u0000\"", "\xEF\xBF\xBD"},
        // Raw bytes pass unchanged, escapes next to them too.
        {"\"\xF0\x9F\x98\x80\\t\xC3\xA9\"", "\xF0\x9F\x98\x80\t\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::string error;
        Node node = parse(c.input, &error);
        ASSERT_NE(node, nullptr) << error;
        EXPECT_STREQ(zt_json_as_string(node.get()), c.bytes);
    }
}

TEST(JsonStrings, WriterEscapes) {
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"", "\"\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"\n\r\t", "\"\\n\\r\\t\""},
        {"\t\x01", "\"\\t\\u0001\""},
        {"\b\f\x1f", "\"\\u0008\\u000c\\u001f\""},
        {"/\x7f", "\"/\x7f\""},
        {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        Node node(zt_json_new_string(c.text));
        EXPECT_EQ(text_of(node.get()), c.written);
        // Keys are written with the same escapes.
        Node object(zt_json_new_object());
        Node one = number(1);
        // The text that was tried as a value is now the key of a one-member object. The empty text
        // is among the rows, so an empty key must be accepted and written as "".
        ASSERT_TRUE(zt_json_object_set(object.get(), c.text, one.get()));
        EXPECT_EQ(text_of(object.get()), std::string("{") + c.written + ":1}");
    }
}

// The text with every ill-formed UTF-8 part replaced by U+FFFD: each longest
// start of a sequence that could still have become well formed (the rows of
// the well-formed byte sequences of the Unicode standard), or a single byte.
std::string utf8_cleaned(const std::string& text) {
    struct Row {
        // The first byte picks the row, and the row gives the range for the second byte; from the
        // third byte on the range is 80 to BF. The row for single bytes leaves its second range at
        // zero because no second byte is read.
        unsigned first_low, first_high, second_low, second_high;
        size_t length;
    };
    // The narrower second ranges shut out what the lead byte alone would let in: E0 and F0 skip
    // overlong forms, ED skips the surrogates, and F4 stops at U+10FFFF. C0, C1 and F5 to FF stand
    // in no row, since no well-formed sequence starts with them.
    static const Row rows[] = {{0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
                               {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
                               {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4}};
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // Past the end this gives 0x100, which lies outside each range in the table, so a text
        // that ends in the middle of a sequence is handled like one broken by a wrong byte.
        auto byte = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0x100u; };
        const Row* row = nullptr;
        for (const Row& r : rows) {
            if (byte(0) >= r.first_low && byte(0) <= r.first_high) row = &r;
        }
        // The byte can start nothing: it is a stray continuation byte or one that well-formed text
        // does not hold. It becomes one U+FFFD, and reading goes on at the very next byte.
        if (row == nullptr) {
            out += "\xEF\xBF\xBD";
            i++;
            continue;
        }
        // Counts how many bytes from here still fit the row. It starts at 1 because the lead byte
        // has matched, which also means the outer loop moves forward on each turn.
        size_t good = 1;
        while (good < row->length) {
            unsigned low = good == 1 ? row->second_low : 0x80, high = good == 1 ? row->second_high : 0xBF;
            if (byte(good) < low || byte(good) > high) break;
            good++;
        }
        if (good == row->length) {
            out += text.substr(i, good);
        } else {
            out += "\xEF\xBF\xBD";
        }
        // Steps over the bytes that fitted and not over the one that broke the sequence, which is
        // read again as a start. C3 followed by "(" gives one U+FFFD and then "(". E0 80 AF gives
        // three, since 80 does not fit after E0 and neither 80 nor AF can start anything.
        i += good;
    }
    return out;
}

TEST(JsonStrings, EscapesAtEveryPositionOfShortAndLongTexts) {
    // Texts are copied in runs of plain bytes: an escape must be found at any
    // offset, in texts shorter and longer than any run. Ill-formed UTF-8 is
    // written as U+FFFD.
    auto reference = [](const std::string& text) {
        std::string out = "\"";
        // The bytes are read as unsigned. As a signed char, a UTF-8 byte would be negative and
        // fall into the branch for control bytes below 0x20.
        for (unsigned char c : utf8_cleaned(text)) {
            if (c == '"') {
                out += "\\\"";
            } else if (c == '\\') {
                out += "\\\\";
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c == '\t') {
                out += "\\t";
            } else if (c < 0x20) {
                char escape[8];
                // The escape has six characters and a closing zero, which fits the 8 bytes.
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + "\"";
    };
    const char specials[] = {'"', '\\', '\n', '\x01', '\x1f'};
    // Tries each position in each length from 1 to 80, 3240 texts in all, so an escape falls at
    // the start, inside and at the end of whatever run length the writer copies.
    for (size_t length = 1; length <= 80; length++) {
        for (size_t position = 0; position < length; position++) {
            std::string text(length, 'a');
            // Odd places get a letter. Even places get C2 when i is a multiple of 4 and C3
            // otherwise, so a text begins C2 'b' C3 'd'. Both are lead bytes of two-byte
            // characters, and the ASCII that follows cuts them short, so escapes and replacements
            // meet side by side.
            for (size_t i = 0; i < length; i++) text[i] = static_cast<char>(i % 2 ? 'a' + i % 26 : 0xC3 - (i % 4 == 0));
            // The sum of length and position walks through the five special bytes, so neighbouring
            // positions and neighbouring lengths try different escapes.
            text[position] = specials[(length + position) % sizeof specials];
            Node node(zt_json_new_string(text.c_str()));
            ASSERT_EQ(text_of(node.get()), reference(text)) << "length " << length << ", escape at " << position;
        }
    }
    // Several escapes at random places, at every density.
    std::mt19937 generator(99);
    for (int round = 0; round < 5000; round++) {
        std::string text(generator() % 100, 'x');
        // Goes from 0 to 5 and is set against a draw from 0 to 7: at 0 no special byte is placed
        // on purpose, at 5 about five characters in eight are special.
        const unsigned density = generator() % 6;
        for (char& c : text) {
            // The plain choice spans 0x20 to 0xFE. It leaves out zero, which would end the C
            // string early and shorten the text the node gets, while reference() would still see
            // all of it.
            c = generator() % 8 < density ? specials[generator() % sizeof specials]
                                          : static_cast<char>(0x20 + generator() % 0xDF);
        }
        Node node(zt_json_new_string(text.c_str()));
        ASSERT_EQ(text_of(node.get()), reference(text)) << "round " << round;
    }
}

TEST(JsonStrings, EveryCharacterSurvivesARoundTrip) {
    std::string all;
    // Starts at 1 because a zero byte cannot be held in a text.
    for (int b = 1; b < 128; b++) all += static_cast<char>(b);
    // The first and last characters of every length, and those at the edges of the surrogates.
    all += "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
    // Doubling puts each character at a second offset and sets the last four-byte character right
    // before the first control byte.
    all += all;
    Node node(zt_json_new_string(all.c_str()));
    std::string text = text_of(node.get());
    Node back = parse(text);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(zt_json_as_string(back.get()), all);
}

TEST(JsonStrings, IllFormedUtf8IsWrittenAsReplacementCharacters) {
    // R is U+FFFD in UTF-8, so the count of R in a row is the count of replacements expected: a
    // sequence cut short gives one, while the bytes of an overlong form, a surrogate or a value
    // above U+10FFFF give one each.
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string input;
        std::string written;  // between the quotes
    };
    // Some texts are put together from two parts because a hex escape in C++ takes all the hex
    // digits that follow: "\x80b" would be read as one escape and not as a byte and the letter b.
    const Case cases[] = {
        {std::string("a\x80") + "b", "a" + R + "b"},                      // a lone continuation byte
        {"\xC3", R},                                      // a sequence cut at the end
        {"\xC3(", R + "("},                               // a sequence cut by ASCII
        {"\xC0\xAF", R + R},                              // an overlong form: two bytes that never start anything
        {"\xE0\x80\xAF", R + R + R},                      // overlong three-byte form
        {"\xED\xA0\x80", R + R + R},                      // a surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},              // above U+10FFFF
        {"\xF5\xFF", R + R},                              // bytes that never occur
        {"\xE2\x82", R},                                  // a cut three-byte sequence is one replacement
        {"\xF0\x9F\x98", R},                              // a cut four-byte sequence is one replacement
        {"\xE2\x82\xAC\xE2\x82", "\xE2\x82\xAC" + R},    // a whole character then a cut one
        {std::string(20, 'x') + "\xFF" + std::string(20, 'y'), std::string(20, 'x') + R + std::string(20, 'y')},
        {std::string(17, 'x') + "\xC3\xA9\x80", std::string(17, 'x') + "\xC3\xA9" + R},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        Node node(zt_json_new_string(c.input.c_str()));
        std::string text = text_of(node.get());
        EXPECT_EQ(text, "\"" + c.written + "\"");
        // Holds the helper to the same hand-written results as the writer. The tests that use it
        // as their reference are worth something only if it is right by itself.
        EXPECT_EQ(utf8_cleaned(c.input), c.written);
        // Keys are written the same way.
        Node object(zt_json_new_object());
        Node one(zt_json_new_number(1));
        zt_json_object_set(object.get(), c.input.c_str(), one.get());
        EXPECT_EQ(text_of(object.get()), "{\"" + c.written + "\":1}");
    }
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

TEST(JsonNumbers, FormatShortestRoundTrip) {
    // Infinity has no form in JSON, nor has a NaN, so the rows for them expect null from the
    // number formatter itself and not just from the node writer.
    const double inf = std::numeric_limits<double>::infinity();
    // Whole numbers below 1e15 in size are written as plain digits, and beyond that the shortest
    // text that reads back to the same value wins. So 1e15 becomes 1e+15, but 9007199254740992
    // keeps its 16 digits because its exponent form would be longer. The literal ending in 993 has
    // no double of its own and is already 992 before it is formatted. Minus zero loses its sign.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {-7, "-7"},
        {42, "42"},
        {999999999999999.0, "999999999999999"},
        {-999999999999999.0, "-999999999999999"},
        {1e15, "1e+15"},
        {-1e15, "-1e+15"},
        {1e20, "1e+20"},
        {0.1, "0.1"},
        {2.5, "2.5"},
        {3.14159265, "3.14159265"},
        {1234567.5, "1234567.5"},
        {-0.001, "-0.001"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456.789, "123456.789"},
        {1e-7, "1e-07"},
        {9007199254740993.0, "9007199254740992"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {inf, "null"},
        {-inf, "null"},
        {std::nan(""), "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char buffer[32];
        // The returned length leaves out the closing zero. The longest rows, such as
        // 1.7976931348623157e+308, are far shorter than the 32 bytes given.
        EXPECT_EQ(zt_number_text(c.value, ZT_NUMBER_SHORTEST, buffer, sizeof buffer),
                  static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(buffer, c.text);
        // The same value goes through a node as well, so the writer must agree with the formatter,
        // null for infinities included.
        Node node = number(c.value);
        EXPECT_EQ(text_of(node.get()), c.text);
    }
}

TEST(JsonNumbers, IntegersOfEveryDigitCount) {
    // Digits are written in blocks of eight: every count of digits, and the
    // values on both sides of each block boundary, in both signs.
    std::vector<long long> values = {0, 1, 9};
    // Powers run from 10 to 10^14. Each gives the largest value with fewer digits, the first with
    // one more, its neighbour and one further in: for 100 these are 99, 100, 101 and 503.
    for (long long power = 10; power < 1000000000000000LL; power *= 10) {
        for (long long v : {power - 1, power, power + 1, power * 5 + 3}) {
            if (v < 1000000000000000LL) values.push_back(v);
        }
    }
    std::mt19937_64 generator(7);
    // The remainder keeps the values below 10^15, where whole numbers are written as plain digits
    // and a double still holds each one exactly, so the integer's own text is the right answer.
    for (int i = 0; i < 2000; i++) values.push_back(static_cast<long long>(generator() % 1000000000000000ULL));
    for (long long v : values) {
        for (long long signed_value : {v, -v}) {
            char expected[32];
            // The expected digits come from the integer and not from the double, so this side does
            // not depend on the code being tested.
            std::snprintf(expected, sizeof expected, "%lld", signed_value);
            char buffer[32];
            ASSERT_EQ(zt_number_text(static_cast<double>(signed_value), ZT_NUMBER_SHORTEST, buffer, sizeof buffer),
                      static_cast<int>(std::strlen(expected)))
                << expected;
            ASSERT_STREQ(buffer, expected);
        }
    }
}

TEST(JsonNumbers, FormatIntoSmallBuffers) {
    // A number that does not fit is left out whole, never shown shorter.
    char buffer[8];
    // 0.125 needs 5 characters and a closing zero. With 4 bytes the call still returns 5, the
    // length needed, and leaves an empty text; the fill shows that the closing zero was really
    // written.
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(zt_number_text(0.125, ZT_NUMBER_SHORTEST, buffer, 4), 5);
    EXPECT_STREQ(buffer, "");
    // With no buffer and a size of 0 the call just measures, so a caller can learn the length
    // before it makes room.
    EXPECT_EQ(zt_number_text(0.125, ZT_NUMBER_SHORTEST, nullptr, 0), 5);
    buffer[0] = 'X';
    // A size of 0 leaves no room even for the closing zero, so a buffer that does exist must stay
    // as it was.
    EXPECT_EQ(zt_number_text(12, ZT_NUMBER_SHORTEST, buffer, 0), 2);
    EXPECT_EQ(buffer[0], 'X');
}

TEST(JsonNumbers, ParseExactly) {
    // Values between two doubles go to the nearer one, and to the even one on a tie:
    // 9007199254740993 lies midway between 992 and 994 and reads as 992. The last two rows have
    // exponents that are in range by themselves; the digits before them push the value out, so
    // digits and exponent must be weighed together.
    struct Case {
        const char* input;
        double value;
    } cases[] = {
        {"0", 0.0},
        {"-0", -0.0},
        {"12345", 12345},
        {"-999999999999999", -999999999999999.0},
        {"9007199254740993", 9007199254740992.0},
        {"18446744073709551617", 18446744073709551616.0},
        {"1e20", 1e20},
        {"0.1", 0.1},
        {"-2.5E-3", -2.5e-3},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"4.9e-324", 5e-324},
        // Long texts are converted whole, not cut after some characters.
        {"1000000000000000000000000000000000000000000000000000000000000000000000000000000000", 1e81},
        {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
        {"0.00000000000000000000000000000000000000000000000000000000000000000000000123", 1.23e-72},
        // Out of range: infinities and zeros as the C library gives them.
        {"1e400", std::numeric_limits<double>::infinity()},
        {"-1e400", -std::numeric_limits<double>::infinity()},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"0.0000000000000000000000000000000000000001e-300", 0.0},
        {"100000000000000000000000000000000000000000e300", std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Node node = parse(c.input);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->kind, ZT_JSON_NUMBER);
        // Compares the bits, so a result one step off fails and 0 differs from -0, which an
        // ordinary comparison of doubles would call equal.
        EXPECT_EQ(std::bit_cast<uint64_t>(node->as.number), std::bit_cast<uint64_t>(c.value));
    }
    // An infinity never comes out as invalid JSON.
    EXPECT_EQ(text_of(parse("[1e400,-1e999]").get()), "[null,null]");
}

TEST(JsonNumbers, RandomDoublesRoundTripBitForBit) {
    std::mt19937_64 generator(20240611);
    std::uniform_int_distribution<uint64_t> bits;
    // The widest range of whole numbers written as plain digits. With the random bit patterns on
    // odd turns, both ways of writing a number are tried about equally often.
    std::uniform_int_distribution<int64_t> integers(-999999999999999, 999999999999999);
    for (int i = 0; i < 20000; i++) {
        // Random bits reach each exponent and the very small numbers too, where numbers drawn
        // evenly from a range would hardly ever land.
        double value = i % 2 ? std::bit_cast<double>(bits(generator)) : static_cast<double>(integers(generator));
        // Infinities and NaNs are skipped: they are written as null, which reads back as a null
        // node with no number in it.
        if (!std::isfinite(value)) continue;
        char text[32];
        zt_number_text(value, ZT_NUMBER_SHORTEST, text, sizeof text);
        SCOPED_TRACE(text);
        Node back = parse(text);
        ASSERT_NE(back, nullptr);
        double expected = value == 0.0 ? 0.0 : value;  // -0 is written as 0
        ASSERT_EQ(std::bit_cast<uint64_t>(back->as.number), std::bit_cast<uint64_t>(expected));
    }
}

TEST(JsonNumbers, NonIntegersMatchTheGeneralShortestForm) {
    // Outside the integer rule the text is the shortest round-trip form, as
    // std::to_chars writes it, in every range of magnitudes and digit counts.
    auto check = [](double value) {
        // Leaves out what has a rule of its own: infinities and NaNs, and whole numbers below
        // 1e15. There the forms can differ, as for 100000, which to_chars gives as 1e+05 and the
        // JSON text as plain digits.
        if (!std::isfinite(value) || (value == std::trunc(value) && std::fabs(value) < 1e15)) return;
        char expected[40];
        *std::to_chars(expected, expected + sizeof expected, value).ptr = '\0';
        char written[32];
        zt_number_text(value, ZT_NUMBER_SHORTEST, written, sizeof written);
        EXPECT_STREQ(written, expected) << std::bit_cast<uint64_t>(value);
    };
    // Edges: powers of two (a narrower interval below), decade limits and their neighbours.
    for (int exponent = -12; exponent <= 52; exponent++) {
        for (double edge : {std::ldexp(1.0, exponent), std::pow(10.0, exponent / 4)}) {
            // Whole edges below 1e15 are passed over by check, but their neighbours one step away
            // have fractions and are compared. The third and the 0.7 part mostly have long digit
            // strings of the same size.
            for (double value : {edge, std::nextafter(edge, 0.0), std::nextafter(edge, 1e300), edge / 3, edge * 0.7}) {
                check(value);
                check(-value);
            }
        }
    }
    std::mt19937_64 generator(7);
    std::uniform_int_distribution<uint64_t> bits;
    std::uniform_int_distribution<int> exponents(-8, 20);
    std::uniform_int_distribution<int> precisions(1, 17);
    std::uniform_real_distribution<double> unit(1.0, 10.0);
    for (int i = 0; i < 200000; i++) {
        double value;
        // One turn in three takes any bit pattern, one a full-length number between 1e-8 and 1e21,
        // and one a number cut to a few digits.
        switch (i % 3) {
            case 0:
                value = std::bit_cast<double>(bits(generator));
                break;
            case 1:
                value = unit(generator) * std::pow(10.0, exponents(generator));
                break;
            default: {  // a short decimal, the common case in documents
                char text[40];
                // Rounds to between 1 and 17 digits and reads the text back, so the value is the
                // double nearest to a short decimal and its shortest form should be that short
                // again.
                std::snprintf(text, sizeof text, "%.*g", precisions(generator),
                              unit(generator) * std::pow(10.0, exponents(generator)));
                value = std::strtod(text, nullptr);
                break;
            }
        }
        // The kinds repeat every 3 turns and the sign every 2, so each kind is tried with both
        // signs.
        check(i % 2 ? -value : value);
        // check does not stop the test by itself, so the loop ends at the first mismatch; one
        // broken rule could otherwise print up to 200000 failures.
        if (HasFailure()) break;
    }
}

// ---------------------------------------------------------------------------
// Writer and round trips
// ---------------------------------------------------------------------------

TEST(JsonWrite, NullNodeAndScalars) {
    // A missing node is written like a JSON null, so callers may write the result of a failed
    // lookup without a test of their own.
    EXPECT_EQ(text_of(nullptr), "null");
    Node null_node(zt_json_new_null());
    Node yes(zt_json_new_bool(true));
    Node no(zt_json_new_bool(false));
    // A string node made from a null pointer holds the empty text; it is neither refused nor
    // turned into a null node.
    Node empty_string(zt_json_new_string(nullptr));
    EXPECT_EQ(text_of(null_node.get()), "null");
    EXPECT_EQ(text_of(yes.get()), "true");
    EXPECT_EQ(text_of(no.get()), "false");
    EXPECT_EQ(text_of(empty_string.get()), "\"\"");
}

TEST(JsonWrite, RoundTripsKeepEveryDetail) {
    // These are already in the writer's own form, with no spaces and with its choice of escapes,
    // so even the first writing must equal the input. Numbers such as -3.0000000000000004 need all
    // 17 digits and would show any rounding.
    const char* documents[] = {
        "{\"name\":\"Zé \\\"aspas\\\"\",\"n\":[0,-1,2.5,1e+20,-3.0000000000000004,123456789.125],"
        "\"nested\":{\"empty\":{},\"list\":[[],[[]],{\"k\":null}]},\"flags\":[true,false]}",
        "[\"\xE2\x82\xAC\\u0001\\n\",{\"\xF0\x9F\x98\x80\":\"emoji key\"},0.1,0.2,0.30000000000000004]",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        Node first = parse(document);
        ASSERT_NE(first, nullptr);
        std::string written = text_of(first.get());
        EXPECT_EQ(written, document);
        // Reads the writer's own output again: the second tree must give the same text, so nothing
        // drifts over repeated saves.
        Node second = parse(written);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(text_of(second.get()), written);
    }
}

TEST(JsonWrite, LargeDocumentGrowsTheBuffer) {
    Node array(zt_json_new_array());
    std::string expected = "[";
    // Lengths cycle from 0 to 49. The whole text comes to 137501 bytes: 122500 of content, 10000
    // quotes, 4999 commas and 2 brackets, so it is built in many small writes of uneven size.
    for (int i = 0; i < 5000; i++) {
        // The Node lets go of the string at the end of each turn, so from then on the array alone
        // keeps it alive.
        Node item(zt_json_new_string(std::string(i % 50, 'x').c_str()));
        ASSERT_TRUE(zt_json_array_append(array.get(), item.get()));
        expected += (i ? ",\"" : "\"") + std::string(i % 50, 'x') + "\"";
    }
    expected += "]";
    EXPECT_EQ(text_of(array.get()), expected);
}

// A preview is the text's first bytes at every buffer size: whole (and said
// so) when it fits, else cut before the first character that does not.
TEST(JsonWrite, TheStartOfATextIsItsFirstBytesAtEverySize) {
    const char* documents[] = {
        "{\"name\":\"Zé \\\"aspas\\\"\",\"n\":[0,-1,2.5,1e+20,123456789.125],\"e\":{},\"l\":[[],{\"k\":null}]}",
        "[\"\xE2\x82\xAC\\u0001\\n\\t\",{\"\xF0\x9F\x98\x80\":\"emoji\"},true,false,null]",
        "\"só um texto\"",
        "-0.5",
    };
    for (const char* document : documents) {
        Node node = parse(document);
        ASSERT_NE(node, nullptr) << document;
        const std::string full = text_of(node.get());
        // Runs two sizes past the text's length. Equal to the length is still too small, as the
        // closing zero needs a byte; length + 1 is the first size that holds the whole text.
        for (size_t size = 1; size <= full.size() + 2; size++) {
            SCOPED_TRACE(std::string(document) + " in " + std::to_string(size));
            // Exactly as large as the size passed on, so the sanitizers catch a write past it. The
            // '#' stands in no document, so a missing closing zero shows up in the comparison.
            std::string buffer(size, '#');
            const bool whole = zt_json_text_start(node.get(), buffer.data(), size);
            EXPECT_EQ(whole, full.size() < size);
            // The limit is size - 1 because of the closing zero. In "só um texto" the quote and
            // the s take bytes 0 and 1 and the ó bytes 2 and 3: size 4 leaves 3 bytes, which would
            // split the ó, so 2 are expected.
            const size_t expected = zt_utf8_fit(full.c_str(), full.size(), size - 1);
            EXPECT_EQ(std::string(buffer.c_str()), full.substr(0, expected));
        }
    }
    // Ill-formed bytes are written as the writer writes them.
    Node bad(zt_json_new_string("a\xFF\xC3" "b"));
    char buffer[64];
    EXPECT_TRUE(zt_json_text_start(bad.get(), buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), text_of(bad.get()));
    EXPECT_TRUE(zt_json_text_start(nullptr, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "null");
    // With no room at all even a short text counts as not whole, and the null buffer must not be
    // touched.
    EXPECT_FALSE(zt_json_text_start(bad.get(), nullptr, 0));
}

// ---------------------------------------------------------------------------
// Node accessors
// ---------------------------------------------------------------------------

TEST(JsonNode, KindsAndConversions) {
    Node null_node(zt_json_new_null());
    Node yes(zt_json_new_bool(true));
    Node zero = number(0);
    Node half = number(0.5);
    Node text(zt_json_new_string("abc"));
    Node array(zt_json_new_array());
    Node object(zt_json_new_object());
    // A missing node behaves like a null node in each call. Conversions exist from bool and number
    // to each other; the other kinds give the caller's default back. -1 cannot be mistaken for a
    // converted value here, while true can, which is why false is tried by itself after the loop.
    struct Case {
        const zt_json_node* node;
        int kind;
        const char* name;
        bool as_bool;  // with the default true
        double as_number;  // with the default -1
        const char* as_string;
    } cases[] = {
        {nullptr, ZT_JSON_NULL, "null", true, -1, nullptr},
        {null_node.get(), ZT_JSON_NULL, "null", true, -1, nullptr},
        {yes.get(), ZT_JSON_BOOL, "bool", true, 1, nullptr},
        {zero.get(), ZT_JSON_NUMBER, "number", false, 0, nullptr},
        {half.get(), ZT_JSON_NUMBER, "number", true, 0.5, nullptr},
        {text.get(), ZT_JSON_STRING, "string", true, -1, "abc"},
        {array.get(), ZT_JSON_ARRAY, "array", true, -1, nullptr},
        {object.get(), ZT_JSON_OBJECT, "object", true, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zt_json_kind(c.node), c.kind);
        EXPECT_STREQ(zt_json_kind_name(c.node), c.name);
        EXPECT_EQ(zt_json_as_bool(c.node, true), c.as_bool);
        EXPECT_DOUBLE_EQ(zt_json_as_number(c.node, -1), c.as_number);
        if (c.as_string == nullptr) {
            EXPECT_EQ(zt_json_as_string(c.node), nullptr);
        } else {
            EXPECT_STREQ(zt_json_as_string(c.node), c.as_string);
        }
    }
    // The default is true and the answer must be false, so this shows the node's own value is read
    // and the default left alone.
    Node no(zt_json_new_bool(false));
    EXPECT_FALSE(zt_json_as_bool(no.get(), true));
    EXPECT_DOUBLE_EQ(zt_json_as_number(no.get(), -1), 0);
}

TEST(JsonNode, StringConstructorCopies) {
    char source[] = "original";
    // The node is made from a local array that is changed afterwards; a node that kept the pointer
    // would read "Xriginal".
    Node node(zt_json_new_string(source));
    source[0] = 'X';
    EXPECT_STREQ(zt_json_as_string(node.get()), "original");
}

// ---------------------------------------------------------------------------
// Arrays
// ---------------------------------------------------------------------------

class JsonArray : public ::testing::Test {
protected:
    // items_ holds 10, 11, 12; array_ holds each once.
    void SetUp() override {
        // Starts from a new array so that SetUp can run again within a test, as IndexBounds does
        // for each row. Each item ends with two references, the one in items_ and the array's.
        array_.reset(zt_json_new_array());
        for (int i = 0; i < 3; i++) {
            items_.push_back(number(10 + i));
            ASSERT_TRUE(zt_json_array_append(array_.get(), items_.back().get()));
        }
    }
    std::string text() const { return text_of(array_.get()); }

    Node array_;
    // The test's own references. They let a test read an item's count and compare pointers after
    // the array has dropped it.
    std::vector<Node> items_;
};

TEST_F(JsonArray, IndexBounds) {
    Node x = number(99);
    struct Case {
        const char* name;
        // Insert and set take the same arguments, so one table covers both. They differ at the
        // end: an index equal to the count is a valid place to insert but holds nothing to
        // replace.
        bool (*op)(zt_json_node*, int, zt_json_node*);
        int index;
        bool ok;
        const char* after;
    } cases[] = {
        {"insert at start", zt_json_array_insert, 0, true, "[99,10,11,12]"},
        {"insert in middle", zt_json_array_insert, 2, true, "[10,11,99,12]"},
        {"insert at count", zt_json_array_insert, 3, true, "[10,11,12,99]"},
        {"insert past count", zt_json_array_insert, 4, false, "[10,11,12]"},
        {"insert negative", zt_json_array_insert, -1, false, "[10,11,12]"},
        {"set first", zt_json_array_set, 0, true, "[99,11,12]"},
        {"set last", zt_json_array_set, 2, true, "[10,11,99]"},
        {"set at count", zt_json_array_set, 3, false, "[10,11,12]"},
        {"set negative", zt_json_array_set, -1, false, "[10,11,12]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        array_.reset();
        // SetUp adds to items_ and does not empty it, so the old ones have to go first; otherwise
        // items_[0] to items_[2] would belong to an earlier row.
        items_.clear();
        SetUp();
        EXPECT_EQ(c.op(array_.get(), c.index, x.get()), c.ok);
        EXPECT_EQ(text(), c.after);
    }
    array_.reset();
    // Nine calls went by, some refused and some not. With the last array gone the count must be
    // back at 1, so a refused call kept no reference and each accepted one was given back.
    EXPECT_EQ(x->refcount, 1);
}

TEST_F(JsonArray, RemoveAndGet) {
    // Three items have indexes 0 to 2. The first index past the end and a negative one are
    // refused, and the array keeps its items.
    EXPECT_FALSE(zt_json_array_remove(array_.get(), 3));
    EXPECT_FALSE(zt_json_array_remove(array_.get(), -1));
    EXPECT_EQ(zt_json_array_get(array_.get(), 3), nullptr);
    EXPECT_EQ(zt_json_array_get(array_.get(), -1), nullptr);

    EXPECT_EQ(items_[1]->refcount, 2);
    EXPECT_TRUE(zt_json_array_remove(array_.get(), 1));
    EXPECT_EQ(items_[1]->refcount, 1);
    EXPECT_EQ(text(), "[10,12]");
    EXPECT_EQ(zt_json_array_length(array_.get()), 2);

    // After the removal 12 has moved from index 2 to index 1. get hands out a new reference, which
    // the Node must give back.
    Node got(zt_json_array_get(array_.get(), 1));
    EXPECT_EQ(got.get(), items_[2].get());
    EXPECT_EQ(items_[2]->refcount, 3);  // ours, the array's, and the one get gave
}

TEST_F(JsonArray, RefusesWrongKindsNullItemsAndItself) {
    Node object(zt_json_new_object());
    Node x = number(1);
    EXPECT_FALSE(zt_json_array_append(object.get(), x.get()));
    EXPECT_FALSE(zt_json_array_append(nullptr, x.get()));
    EXPECT_FALSE(zt_json_array_append(array_.get(), nullptr));
    EXPECT_FALSE(zt_json_array_insert(array_.get(), 0, nullptr));
    EXPECT_FALSE(zt_json_array_set(array_.get(), 0, nullptr));
    EXPECT_FALSE(zt_json_array_remove(object.get(), 0));
    // Reading an object as an array gives the answers of an empty one, length 0 and no item, so
    // callers need not test the kind first.
    EXPECT_EQ(zt_json_array_length(object.get()), 0);
    EXPECT_EQ(zt_json_array_get(object.get(), 0), nullptr);
    // An array inside itself would be a cycle that is never freed.
    EXPECT_FALSE(zt_json_array_append(array_.get(), array_.get()));
    EXPECT_FALSE(zt_json_array_insert(array_.get(), 0, array_.get()));
    EXPECT_FALSE(zt_json_array_set(array_.get(), 0, array_.get()));
    EXPECT_EQ(array_->refcount, 1);
    EXPECT_EQ(text(), "[10,11,12]");
    // Clearing has no result to check. These two calls must simply return, without touching an
    // object's members or a null pointer.
    zt_json_array_clear(object.get());
    zt_json_array_clear(nullptr);
}

TEST_F(JsonArray, SetWithTheSameItemKeepsItAlive) {
    // release() lets go of the pointer without giving back its reference, and the call after it
    // drops that one, which leaves the array's reference as the last.
    zt_json_node* only_in_array = items_[0].release();
    zt_json_release(only_in_array);  // now held by the array alone
    ASSERT_EQ(only_in_array->refcount, 1);
    // Set must take the new reference before it gives back the old. In the other order the count
    // would go from 1 to 0 and the item would be freed just before it is stored again.
    EXPECT_TRUE(zt_json_array_set(array_.get(), 0, only_in_array));
    EXPECT_EQ(only_in_array->refcount, 1);
    EXPECT_EQ(text(), "[10,11,12]");
}

TEST_F(JsonArray, CapacityStartsAtEightAndDoubles) {
    Node fresh(zt_json_new_array());
    Node x = number(1);
    for (int i = 1; i <= 17; i++) {
        ASSERT_TRUE(zt_json_array_append(fresh.get(), x.get()));
        // Growth happens when an item no longer fits: the 9th moves the capacity from 8 to 16, and
        // the 17th from 16 to 32.
        int expected = i <= 8 ? 8 : i <= 16 ? 16 : 32;
        EXPECT_EQ(fresh->as.array.capacity, expected) << i;
    }
    // One node fills 17 slots and each slot counts, plus the test's own reference. Clearing must
    // give back all 17, not one per distinct node.
    EXPECT_EQ(x->refcount, 18);
    zt_json_array_clear(fresh.get());
    EXPECT_EQ(x->refcount, 1);
    EXPECT_EQ(zt_json_array_length(fresh.get()), 0);
    EXPECT_EQ(text_of(fresh.get()), "[]");
}

TEST_F(JsonArray, ReleasingTheArrayReleasesItsItems) {
    EXPECT_EQ(items_[0]->refcount, 2);
    Node second(zt_json_new_array());
    // Two arrays now hold the same item, so it counts 3. Letting each array go must take away one
    // reference and leave the item to the others.
    ASSERT_TRUE(zt_json_array_append(second.get(), items_[0].get()));
    EXPECT_EQ(items_[0]->refcount, 3);
    array_.reset();
    EXPECT_EQ(items_[0]->refcount, 2);
    second.reset();
    EXPECT_EQ(items_[0]->refcount, 1);
}

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------

TEST(JsonObject, SetGetAndOrder) {
    Node object(zt_json_new_object());
    Node one = number(1), two = number(2), three = number(3);
    EXPECT_TRUE(zt_json_object_set(object.get(), "b", one.get()));
    EXPECT_TRUE(zt_json_object_set(object.get(), "a", two.get()));
    EXPECT_TRUE(zt_json_object_set(object.get(), "b", three.get()));  // replaced in place
    EXPECT_EQ(text_of(object.get()), "{\"b\":3,\"a\":2}");
    EXPECT_EQ(zt_json_object_size(object.get()), 2);
    // The replaced value is released at once, which leaves our reference alone; its successor has
    // ours and the object's.
    EXPECT_EQ(one->refcount, 1);
    EXPECT_EQ(three->refcount, 2);

    Node got(zt_json_object_get(object.get(), "b"));
    EXPECT_EQ(got.get(), three.get());
    EXPECT_EQ(three->refcount, 3);
    // A missing key and a null key both give null, as an index outside the members does for a key
    // lookup by position.
    EXPECT_EQ(zt_json_object_get(object.get(), "missing"), nullptr);
    EXPECT_EQ(zt_json_object_get(object.get(), nullptr), nullptr);
    EXPECT_STREQ(zt_json_object_key_at(object.get(), 0), "b");
    EXPECT_STREQ(zt_json_object_key_at(object.get(), 1), "a");
    EXPECT_EQ(zt_json_object_key_at(object.get(), 2), nullptr);
    EXPECT_EQ(zt_json_object_key_at(object.get(), -1), nullptr);
}

TEST(JsonObject, KeysAreCopiedAndCapacityDoubles) {
    Node object(zt_json_new_object());
    Node x = number(0);
    char key[16];
    // All nine keys are written into the same buffer, so an object that kept the pointer would see
    // a single key. The ninth member is past the capacity of 8 and makes it 16.
    for (int i = 0; i < 9; i++) {
        std::snprintf(key, sizeof key, "key%d", i);
        ASSERT_TRUE(zt_json_object_set(object.get(), key, x.get()));
    }
    std::strcpy(key, "changed");
    EXPECT_STREQ(zt_json_object_key_at(object.get(), 8), "key8");
    EXPECT_EQ(object->as.object.capacity, 16);
    // A key taken from the object itself may be used to set it.
    Node y = number(7);
    // The key passed in is the object's own text. The call must find the member and swap the value
    // without freeing or moving that text while it still reads it; the size stays 9, so it was
    // matched as an existing key.
    EXPECT_TRUE(zt_json_object_set(object.get(), zt_json_object_key_at(object.get(), 3), y.get()));
    EXPECT_EQ(zt_json_object_size(object.get()), 9);
    EXPECT_DOUBLE_EQ(zt_json_as_number(object->as.object.values[3], -1), 7);
}

TEST(JsonObject, RefusesWrongKindsNullsAndItself) {
    Node object(zt_json_new_object());
    Node array(zt_json_new_array());
    Node x = number(1);
    EXPECT_FALSE(zt_json_object_set(array.get(), "k", x.get()));
    EXPECT_FALSE(zt_json_object_set(nullptr, "k", x.get()));
    EXPECT_FALSE(zt_json_object_set(object.get(), nullptr, x.get()));
    EXPECT_FALSE(zt_json_object_set(object.get(), "k", nullptr));
    // An object that held itself would keep its own count above zero for good, so it is refused
    // like an array in itself.
    EXPECT_FALSE(zt_json_object_set(object.get(), "k", object.get()));
    EXPECT_EQ(zt_json_object_size(object.get()), 0);
    EXPECT_EQ(zt_json_object_size(array.get()), 0);
    EXPECT_EQ(zt_json_object_get(array.get(), "k"), nullptr);
    EXPECT_EQ(zt_json_object_key_at(array.get(), 0), nullptr);
    // Refusals must leave no trace: neither the object nor the value offered may have gained a
    // reference.
    EXPECT_EQ(object->refcount, 1);
    EXPECT_EQ(x->refcount, 1);
}

TEST(JsonObject, SetWithTheSameValueKeepsItAlive) {
    Node object(zt_json_new_object());
    zt_json_node* value = zt_json_new_string("kept");
    ASSERT_TRUE(zt_json_object_set(object.get(), "k", value));
    zt_json_release(value);  // now held by the object alone
    // The object holds the last reference, so the value must be retained before the old one is
    // given back, as in the array test above.
    EXPECT_TRUE(zt_json_object_set(object.get(), "k", value));
    EXPECT_EQ(value->refcount, 1);
    EXPECT_EQ(text_of(object.get()), "{\"k\":\"kept\"}");
}

// ---------------------------------------------------------------------------
// Parsed containers changed afterwards
//
// A parsed array or object keeps its storage (and an object its key texts) in
// the node's own allocation until it grows; these check that adding, replacing
// and growing past that storage keep every item and key, and (under the
// sanitizers) that nothing is freed twice or leaked.
// ---------------------------------------------------------------------------

TEST(JsonParsedStorage, ObjectsTakeNewKeysAndGrowKeepingEveryMember) {
    struct Case {
        const char* name;
        const char* document;
        int added;  // members set after parsing
    } cases[] = {
        {"empty, then past the first capacity", "{}", 20},
        {"within the capacity", "{\"a\":1,\"b\":[2],\"c\\u00e9\":{\"d\":\"x\"}}", 4},
        {"exactly to the capacity", "{\"a\":1,\"b\":2,\"c\":3,\"d\":4,\"e\":5,\"f\":6,\"g\":7}", 1},
        {"past the capacity", "{\"a\":1,\"b\":2,\"c\":3,\"a\":\"again\",\"long key with more bytes\":true}", 30},
        {"grown twice", "{\"k0\":0}", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node object = parse(c.document);
        ASSERT_NE(object, nullptr);
        // Taken from the parsed tree and not from the document, because a row may hold spellings
        // or a repeated key that do not come back as written.
        const std::string before = text_of(object.get());
        const int parsed = zt_json_object_size(object.get());
        // Drops the closing brace so that the new members can be added to the text as they are
        // set. For "{}" this leaves "{", whose length of 1 tells the loop that the first member
        // needs no comma.
        std::string expected = before.substr(0, before.size() - 1);
        for (int i = 0; i < c.added; i++) {
            std::string key = "new" + std::to_string(i);
            Node value = number(i);
            ASSERT_TRUE(zt_json_object_set(object.get(), key.c_str(), value.get()));
            expected += (expected.size() > 1 ? ",\"" : "\"") + key + "\":" + std::to_string(i);
        }
        expected += "}";
        EXPECT_EQ(zt_json_object_size(object.get()), parsed + c.added);
        EXPECT_EQ(text_of(object.get()), expected);
        // Replacing a parsed member's value keeps its key and position.
        if (parsed > 0) {
            Node replacement(zt_json_new_string("trocado"));
            // Copies the key before it is used. The pointer belongs to the object, and the
            // comparison after the set needs a text that does not depend on what the object did
            // with its storage.
            std::string first_key = zt_json_object_key_at(object.get(), 0);
            ASSERT_TRUE(zt_json_object_set(object.get(), first_key.c_str(), replacement.get()));
            EXPECT_STREQ(zt_json_object_key_at(object.get(), 0), first_key.c_str());
            Node got(zt_json_object_get(object.get(), first_key.c_str()));
            EXPECT_EQ(got.get(), replacement.get());
        }
        // After the growth some keys come from the document and some were added later. The clone
        // must bring both kinds across.
        Node copy(zt_json_clone(object.get()));
        EXPECT_EQ(text_of(copy.get()), text_of(object.get()));
    }
}

TEST(JsonParsedStorage, ArraysTakeNewItemsAndGrowKeepingEveryItem) {
    struct Case {
        const char* document;
        int added;
    } cases[] = {
        {"[]", 9}, {"[1]", 3}, {"[1,2,3,4,5,6,7,8]", 1}, {"[1,2,3,4,5,6,7,8,9]", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        Node array = parse(c.document);
        ASSERT_NE(array, nullptr);
        std::string expected = std::string(c.document);
        expected.pop_back();
        // The rows end on both sides of a capacity step: 1 + 3 items stay within 8, 8 + 1 go just
        // past it, and 9 + 30 = 39 need more room than the 16 that nine parsed items get.
        for (int i = 0; i < c.added; i++) {
            Node item = number(100 + i);
            ASSERT_TRUE(zt_json_array_append(array.get(), item.get()));
            expected += (expected.size() > 1 ? "," : "") + std::to_string(100 + i);
        }
        expected += "]";
        EXPECT_EQ(text_of(array.get()), expected);
        // Inserting at the front and removing the old first item work on either storage.
        Node front(zt_json_new_null());
        ASSERT_TRUE(zt_json_array_insert(array.get(), 0, front.get()));
        ASSERT_TRUE(zt_json_array_remove(array.get(), 1));
        // What follows the first item, from its comma on: "[1,100,101,102]" gives ",100,101,102]".
        // This works because the items are plain numbers, with no comma or bracket of their own.
        std::string rest = expected.substr(expected.find_first_of(",]"));
        EXPECT_EQ(text_of(array.get()), "[null" + rest);
    }
}

TEST(JsonParsedStorage, MembersOutliveTheirParsedContainer) {
    Node object = parse("{\"lista\":[1,\"dois\",{\"três\":3}],\"texto\":\"fica\"}");
    ASSERT_NE(object, nullptr);
    // get gives the list and the text references of their own, so they must not depend on memory
    // that goes away with the object.
    Node list(zt_json_object_get(object.get(), "lista"));
    Node text(zt_json_object_get(object.get(), "texto"));
    Node inner(zt_json_array_get(list.get(), 2));
    object.reset();
    EXPECT_EQ(text_of(list.get()), "[1,\"dois\",{\"três\":3}]");
    EXPECT_STREQ(zt_json_as_string(text.get()), "fica");
    // The innermost object loses its holder too. Its key text must still be readable, so it has to
    // live with the object itself and not with the tree around it.
    list.reset();
    EXPECT_STREQ(zt_json_object_key_at(inner.get(), 0), "três");
}

// ---------------------------------------------------------------------------
// Clone
// ---------------------------------------------------------------------------

TEST(JsonBuild, ObjectsAndArraysMadeWhole) {
    Node one = number(1);
    Node two(zt_json_new_string("dois"));
    Node three(zt_json_new_bool(false));
    std::vector<std::string> many_keys;
    std::vector<const char*> many;
    std::vector<zt_json_node*> many_values;
    std::string many_text = "{";
    // The keys are all made before any pointer to them is taken in the next loop. A growing vector
    // moves its strings, and short ones keep their characters inside the string object, so earlier
    // pointers would dangle.
    for (int i = 0; i < 40; i++) many_keys.push_back("k" + std::to_string(i % 35));
    for (int i = 0; i < 40; i++) {
        many.push_back(many_keys[i].c_str());
        many_values.push_back(i % 2 == 0 ? one.get() : two.get());
    }
    for (int i = 0; i < 35; i++) {
        // k0..k4 are set again by entries 35..39 (odd i + 35 has the other value).
        const bool later = i < 5;
        // The entry that counts is the last one with the key. k0 comes from entry 35, which is odd
        // and so "dois", and k1 from entry 36, which is even and so 1; k5 to k34 keep their own
        // entry.
        const bool odd = later ? (i + 35) % 2 == 1 : i % 2 == 1;
        many_text += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":" + (odd ? "\"dois\"" : "1");
    }
    many_text += "}";
    struct Case {
        const char* name;
        std::vector<const char*> keys;
        std::vector<zt_json_node*> values;
        const char* expected;  // NULL: refused
    } cases[] = {
        {"none", {}, {}, "{}"},
        {"in order", {"a", "b", "c"}, {one.get(), two.get(), three.get()}, "{\"a\":1,\"b\":\"dois\",\"c\":false}"},
        {"a repeated key keeps its place", {"a", "b", "a"}, {one.get(), two.get(), three.get()},
         "{\"a\":false,\"b\":\"dois\"}"},
        {"the same value twice", {"x", "y"}, {two.get(), two.get()}, "{\"x\":\"dois\",\"y\":\"dois\"}"},
        {"a NULL value", {"a"}, {nullptr}, nullptr},
        {"a NULL key", {nullptr}, {one.get()}, nullptr},
        {"past the pairwise search", many, many_values, many_text.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node object(zt_json_new_object_from(static_cast<int>(c.keys.size()), c.keys.data(), c.values.data()));
        // A null key or value refuses the whole object, so callers get no object with a hole in
        // it.
        if (c.expected == nullptr) {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(text_of(object.get()), c.expected);
        // It grows and takes new keys like any other object.
        for (int i = 0; i < 20; i++) {
            ASSERT_TRUE(zt_json_object_set(object.get(), ("n" + std::to_string(i)).c_str(), one.get()));
        }
        // The expected size comes from reading the expected text, which already has the repeats
        // folded together: 35 members for the 40 entries of the last row. The keys n0 to n19 match
        // none of the rows' keys, so each adds one.
        EXPECT_EQ(zt_json_object_size(object.get()), zt_json_object_size(Node(parse(c.expected)).get()) + 20);
    }
    // The objects of the loop are gone, so the counts are back to the test's own. That covers the
    // rows that hold a value twice, replace one or refuse the object.
    EXPECT_EQ(one->refcount, 1);
    EXPECT_EQ(two->refcount, 1);

    // The same node in two places of one array must count twice. The borrowed pointers stay ours,
    // so nothing here is released by hand.
    zt_json_node* items[] = {one.get(), two.get(), one.get()};
    Node array(zt_json_new_array_from(3, items));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(text_of(array.get()), "[1,\"dois\",1]");
    for (int i = 0; i < 20; i++) ASSERT_TRUE(zt_json_array_append(array.get(), three.get()));
    EXPECT_EQ(zt_json_array_length(array.get()), 23);
    Node empty(zt_json_new_array_from(0, nullptr));
    EXPECT_EQ(text_of(empty.get()), "[]");
    zt_json_node* with_null[] = {one.get(), nullptr};
    // The null comes second, after a valid item, so a reference already taken on the first has to
    // be given back when the array is refused.
    EXPECT_EQ(zt_json_new_array_from(2, with_null), nullptr);
    EXPECT_EQ(zt_json_new_array_from(-1, items), nullptr);
}

TEST(JsonClone, DeepCopyIsIndependent) {
    Node original = parse("{\"s\":\"text\",\"a\":[1,{\"k\":true},\"x\"],\"n\":null,\"e\":{}}");
    ASSERT_NE(original, nullptr);
    const std::string before = text_of(original.get());
    Node copy(zt_json_clone(original.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->refcount, 1);
    EXPECT_EQ(text_of(copy.get()), before);
    EXPECT_EQ(original->refcount, 1);

    // Nothing is shared: every node has its own count and its own texts.
    zt_json_node* original_array = original->as.object.values[1];
    // Index 1 is the member "a". The raw pointers are borrowed from the trees and are good as long
    // as the original and the copy live.
    zt_json_node* copied_array = copy->as.object.values[1];
    EXPECT_NE(copied_array, original_array);
    EXPECT_EQ(copied_array->refcount, 1);
    EXPECT_NE(copy->as.object.keys[0], original->as.object.keys[0]);
    EXPECT_NE(copy->as.object.values[0]->as.string, original->as.object.values[0]->as.string);

    Node changed = number(5);
    // Items[1] of the copied list is {"k":true}, two levels down. A copy that shared any level
    // would let one of these three changes show in the original.
    ASSERT_TRUE(zt_json_object_set(copied_array->as.array.items[1], "k", changed.get()));
    ASSERT_TRUE(zt_json_array_append(copied_array, changed.get()));
    ASSERT_TRUE(zt_json_object_set(copy.get(), "s", changed.get()));
    EXPECT_EQ(text_of(original.get()), before);
    EXPECT_EQ(text_of(copy.get()), "{\"s\":5,\"a\":[1,{\"k\":5},\"x\",5],\"n\":null,\"e\":{}}");

    EXPECT_EQ(zt_json_clone(nullptr), nullptr);
    // A single number still gets a node of its own when cloned, unlike zt_json_detached, which may
    // hand back the very same node.
    Node scalar(zt_json_clone(changed.get()));
    EXPECT_NE(scalar.get(), changed.get());
    EXPECT_EQ(text_of(scalar.get()), "5");
}


// A node that nothing changes in place is its own copy; one that changes (or
// holds one that does, at any depth) is copied down to what changes, every
// other node shared, so the copy keeps what it held when later changes come.
TEST(JsonShare, DetachedCopiesOnlyWhatChangesInPlace) {
    // A path lists child indexes from the root; -1 stands for the root itself. In the last row {0,
    // 1} is the first member and then its second item, [6], and the shared path "k0" leads to its
    // neighbour [5].
    struct row {
        const char* trace;
        const char* text;
        std::vector<int> changing;  // the path of the array marked as changing; empty: none
        const char* shared_path;    // a child path whose node the copy shares (empty: the node itself)
    };
    const row rows[] = {
        {"nothing changes: the node itself", "[1,[2,3],{\"k\":[4]}]", {}, ""},
        {"the array itself changes", "[1,[2,3],\"a\"]", {-1}, "1"},
        {"an array inside changes", "[[1],[2,3],\"a\"]", {1}, "0"},
        {"an array in an object changes", "{\"k\":[[5],[6]],\"z\":[7]}", {0, 1}, "k0"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.trace);
        Node tree = parse(r.text);
        ASSERT_NE(tree, nullptr);
        zt_json_node* changing = nullptr;
        if (!r.changing.empty()) {
            changing = tree.get();
            // Walks down to the array that is to change, by item or by member value depending on
            // the kind of node. The -1 stops the walk at once, at the root.
            for (int step : r.changing) {
                if (step < 0) break;
                changing = changing->kind == ZT_JSON_ARRAY ? changing->as.array.items[step] : changing->as.object.values[step];
            }
            // Marked after it was built, as the named-list table marks a
            // new array: the containers on its path are marked by hand.
            zt_json_set_changing(changing, true);
            zt_json_node* walk = tree.get();
            // Marks the containers above the changing array but not the array itself. For {0, 1}
            // these are the root object and the list under "k"; for -1 there are none.
            for (int step : r.changing) {
                if (step < 0 || walk == changing) break;
                walk->marks |= ZT_JSON_MARK_HOLDS_CHANGING;
                walk = walk->kind == ZT_JSON_ARRAY ? walk->as.array.items[step] : walk->as.object.values[step];
            }
        }
        Node copy(zt_json_detached(tree.get()));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(text_of(copy.get()), r.text);
        if (changing == nullptr) {
            // The same node comes back, but with a reference of its own: both Nodes give one back
            // at the end of the turn.
            EXPECT_EQ(copy.get(), tree.get());
            continue;
        }
        EXPECT_NE(copy.get(), tree.get());
        // The copy holds nothing that changes any more, so a second detach of it would have
        // nothing to copy.
        EXPECT_EQ(copy->marks, 0u);
        // The unchanging child is the same node in both.
        const std::string path = r.shared_path;
        const zt_json_node* mine = tree.get();
        const zt_json_node* theirs = copy.get();
        // Follows the path in both trees at once: a k is the first member of an object, a digit
        // the item at that index. An empty path compares nothing further down.
        for (char c : path) {
            if (c == 'k') {
                mine = mine->as.object.values[0];
                theirs = theirs->as.object.values[0];
            } else {
                mine = mine->as.array.items[c - '0'];
                theirs = theirs->as.array.items[c - '0'];
            }
        }
        EXPECT_EQ(theirs, mine);
        // A change in place reaches the tree, never the copy.
        Node more = number(99);
        // The append goes straight into the marked array. The tree shows it and the copy keeps its
        // text, which is what tells a detached copy from a second reference.
        ASSERT_TRUE(zt_json_array_append(changing, more.get()));
        EXPECT_NE(text_of(tree.get()), r.text);
        EXPECT_EQ(text_of(copy.get()), r.text);
    }
    EXPECT_EQ(zt_json_detached(nullptr), nullptr);
}

// Containers learn what they hold: taking an array that changes, or a
// container that holds one, marks them, however the item comes in.
TEST(JsonShare, ContainersThatTakeAChangingArrayAreMarked) {
    Node changing(zt_json_new_array());
    zt_json_set_changing(changing.get(), true);
    Node plain(zt_json_new_array());
    // A borrowed pointer: the builders below store the array again and again, each container takes
    // its own reference, and gives it back when its row is done.
    zt_json_node* one = changing.get();
    const struct {
        const char* trace;
        // Returns a container whose single reference belongs to the caller; the loop wraps it in a
        // Node.
        std::function<zt_json_node*()> build;
    } rows[] = {
        {"append", [&] { zt_json_node* a = zt_json_new_array(); zt_json_array_append(a, one); return a; }},
        {"insert", [&] { zt_json_node* a = zt_json_new_array(); zt_json_array_insert(a, 0, one); return a; }},
        {"set", [&] {
             zt_json_node* a = zt_json_new_array();
             // Puts an ordinary item in first, so the mark can come only from the set that
             // replaces it.
             zt_json_array_append(a, plain.get());
             zt_json_array_set(a, 0, one);
             return a;
         }},
        {"made whole", [&] { return zt_json_new_array_from(1, &one); }},
        {"object member", [&] { zt_json_node* o = zt_json_new_object(); zt_json_object_set(o, "k", one); return o; }},
        {"object made whole", [&] {
             const char* key = "k";
             return zt_json_new_object_from(1, &key, &one);
         }},
        {"through a container that holds it", [&] {
             zt_json_node* inner = zt_json_new_array();
             zt_json_array_append(inner, one);
             zt_json_node* outer = zt_json_new_array();
             // The outer list takes over the reference to the inner one, so inner is not released
             // here. The inner list does not change itself; it only holds an array that does, and
             // that must be passed up.
             zt_json_array_take(outer, inner);
             return outer;
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.trace);
        Node built(r.build());
        ASSERT_NE(built, nullptr);
        // Tests the one mark and leaves the others open, so a container may carry further marks
        // without failing here.
        EXPECT_NE(built->marks & ZT_JSON_MARK_HOLDS_CHANGING, 0u);
    }
    // The counterpart: an item that does not change must leave the container without marks, or
    // each detach of it would copy for nothing.
    Node clean(zt_json_new_array());
    zt_json_array_append(clean.get(), plain.get());
    EXPECT_EQ(clean->marks, 0u);
    // An array that leaves the table no longer changes; a copy of one that
    // held it still copies down to it (the mark is never taken back), which
    // costs a copy, never a change seen through another holder.
    zt_json_set_changing(changing.get(), false);
    EXPECT_EQ(changing->marks, 0u);
}

// A text put into a string node is held, not copied: the node reads the
// value's bytes, outlives the value, and gives a value that shares them.
TEST(JsonShare, StringNodesHoldSharedTexts) {
    zt_value text = zt_value_text("um texto que os dois guardam");
    ASSERT_EQ(zt_value_text_holders(&text), 1);
    Node node(zt_json_new_string_of(&text));
    ASSERT_NE(node, nullptr);
    // The same address shows that no bytes were copied, and the count of holders goes from 1 to 2
    // for the node.
    EXPECT_EQ(node->as.string, text.as.s);
    EXPECT_EQ(zt_value_text_holders(&text), 2);
    // A clone makes a new node but holds the same text, which makes three holders. The parsed
    // strings in DeepCopyIsIndependent are different: their clones have bytes of their own.
    Node copy(zt_json_clone(node.get()));
    EXPECT_EQ(copy->as.string, text.as.s);
    EXPECT_EQ(zt_value_text_holders(&text), 3);
    // Takes away the first holder. The node and its clone are left, so the bytes must stay where
    // they are.
    zt_value_destroy(&text);
    EXPECT_STREQ(node->as.string, "um texto que os dois guardam");
    EXPECT_EQ(text_of(node.get()), "\"um texto que os dois guardam\"");
    // The value given back joins the holders: node, clone and this one make 3. Once both nodes are
    // gone it is the last, and the text is still there.
    zt_value back = zt_json_string_value(node.get());
    EXPECT_EQ(back.as.s, node->as.string);
    EXPECT_EQ(zt_value_text_holders(&back), 3);
    copy.reset();
    node.reset();
    EXPECT_EQ(zt_value_text_holders(&back), 1);
    EXPECT_STREQ(back.as.s, "um texto que os dois guardam");
    zt_value_destroy(&back);

    // A text made by hand is copied; values that are not texts give "".
    char* own = strdup("feito à mão");
    zt_value by_hand{};
    by_hand.tag = ZT_TAG_TEXT;
    by_hand.as.s = own;
    Node copied(zt_json_new_string_of(&by_hand));
    EXPECT_NE(copied->as.string, own);
    EXPECT_STREQ(copied->as.string, "feito à mão");
    zt_value_destroy(&by_hand);
    // A number given where a text is expected yields a node with an empty string, not a null node
    // and not the digits of the number.
    zt_value seven = zt_value_int(7);
    Node empty(zt_json_new_string_of(&seven));
    EXPECT_STREQ(empty->as.string, "");
    zt_value plain = zt_json_string_value(copied.get());
    EXPECT_STREQ(plain.as.s, "feito à mão");
    zt_value_destroy(&plain);
}

TEST(JsonObject, TakingInsertionsHandOverTheCallersReference) {
    // Each row builds a container and a node the caller owns, inserts it with
    // a taking insertion and keeps one extra reference to watch the count.
    struct row {
        const char* name;
        bool object_container;
        bool insert_into_object;
        bool inserted;
    };
    // The two failing rows use a call that does not match the container's kind, so the insertion
    // is refused after the caller has already handed over its reference.
    for (const row& r : {row{"array", false, false, true}, row{"object", true, true, true},
                         row{"array into an object fails", true, false, false},
                         row{"member into an array fails", false, true, false}}) {
        SCOPED_TRACE(r.name);
        zt_json_node* container = r.object_container ? zt_json_new_object() : zt_json_new_array();
        zt_json_node* node = zt_json_new_number(7);
        // The second reference keeps the node alive whatever the call does with the first, so its
        // count can still be read when the insertion fails.
        zt_ref_retain(node);
        // A taking call uses up the caller's reference even when it returns false, so a caller
        // must not release the node after a failure. That is what allows a fresh node to be passed
        // in directly.
        bool ok = r.insert_into_object ? zt_json_object_take(container, "n", node) : zt_json_array_take(container, node);
        EXPECT_EQ(ok, r.inserted);
        // The container holds one reference when it took the node; the
        // caller's reference is gone either way.
        EXPECT_EQ(node->refcount, r.inserted ? 2 : 1);
        // If the container took the node, letting it go must drop the count from 2 to 1. If it
        // refused, the count is 1 already and must not fall further.
        zt_json_release(container);
        EXPECT_EQ(node->refcount, 1);
        zt_json_release(node);
    }
    zt_json_node* array = zt_json_new_array();
    // A null item is refused by both calls, and there is no reference to give back. This lets the
    // result of a failed allocation be passed straight in.
    EXPECT_FALSE(zt_json_array_take(array, nullptr));
    EXPECT_FALSE(zt_json_object_take(array, "n", nullptr));
    zt_json_release(array);
}

}  // namespace
