// The JSON project file: the printed text, the round trip of a rich project
// and the reader's answers to malformed and hostile files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "project_fixture.h"
#include "zt_json.h"
#include "zt_project.h"

namespace {

using Owned = std::unique_ptr<char, decltype(&std::free)>;
// Takes over a C string from the library and releases it with free when the scope ends. A null
// pointer is allowed, since unique_ptr skips its deleter for null.
Owned owned(char* text) { return Owned(text, &std::free); }

// Owns one project for the length of a scope, so an ASSERT that returns early still frees it.
// Copying is deleted because two holders would free the same pointer. p is null when a reader
// refused its input, and the tests check for that before using it.
struct Document {
    zt_project* p;
    explicit Document(zt_project* project = zt_project_new()) : p(project) {}
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document() { zt_project_free(p); }
};

// Copies the library's text into a std::string and lets Owned free the original. A null result
// becomes "<NULL>", so it shows up as a failed comparison; building a std::string from a null
// pointer would be undefined.
std::string print(const zt_project* p, bool pretty = true) {
    Owned text = owned(zt_project_to_json(p, pretty));
    return text ? std::string(text.get()) : std::string("<NULL>");
}

TEST(ProjectJson, EmptyDocumentPrintsSevenLines) {
    Document d;
    EXPECT_EQ(print(d.p),
              "{\n"
              "  \"format\": \"zentro-project\",\n"
              "  \"version\": 2,\n"
              "  \"cur_tab\": 0,\n"
              "  \"tabs\": [],\n"
              "  \"user_blocks\": [],\n"
              "  \"variables\": []\n"
              "}\n");
    EXPECT_EQ(print(d.p, false),
              "{\"format\":\"zentro-project\",\"version\":2,\"cur_tab\":0,\"tabs\":[],\"user_blocks\":[],"
              "\"variables\":[]}\n");
    EXPECT_EQ(print(nullptr), "null\n");
}

TEST(ProjectJson, PrintsABlockWithEveryKeyInOrder) {
    Document d;
    // zt_project_add_tab returns the index of the new tab, used here directly as the subscript.
    zt_project_tab* tab = &d.p->tabs[zt_project_add_tab(d.p, "A", false)];
    // Slot 1 is taken and slot 0 stays unused, so the expected text holds a single block with
    // "i":1. Free slots are skipped, and the index has to be written out because the position in
    // the array no longer tells it.
    zt_project_block* b = zt_project_tab_block_slot(tab, 1);
    b->used = 1;
    std::strcpy(b->type, "Control.Repeat");
    b->x = 40;
    b->y = 52.5f;
    // No block 7 exists. The writer prints the link as it stands, and the links left alone print
    // as -1.
    b->sub[1] = 7;
    zt_project_tab_set_text(tab, 1, 0, "10");
    zt_project_tab_set_lit(tab, 1, "l");
    // Puts block 1 in the tab's top list, which the expected text shows as "top":[1].
    zt_project_tab_raise_top(tab, 1);
    std::string text = print(d.p, false);
    EXPECT_NE(text.find("\"tabs\":[{\"name\":\"A\",\"composite\":false,\"comp_id\":-1,\"color\":0,\"ws_sx\":0,"
                        "\"ws_sy\":0,\"blocks\":[{\"i\":1,\"type\":\"Control.Repeat\",\"x\":40,\"y\":52.5,"
                        "\"parent\":-1,\"prel\":-1,\"next\":-1,\"sub\":[-1,7,-1],"
                        "\"args\":[-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1],"
                        "\"in_text\":[\"10\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"],"
                        "\"lit\":\"l\"}],\"top\":[1]}]"),
              std::string::npos)
        << text;
    // Pretty: every array item on its own line, "sub" on five.
    EXPECT_NE(print(d.p).find("          \"sub\": [\n"
                              "            -1,\n"
                              "            7,\n"
                              "            -1\n"
                              "          ],\n"),
              std::string::npos);
}

TEST(ProjectJson, GroupsFollowTheTopListOnlyWhenThereAreAny) {
    Document d;
    zt_project_add_tab(d.p, "A", false);
    EXPECT_EQ(print(d.p, false).find("groups"), std::string::npos);
    d.p->tabs[0].groups[0] = {1, 2, 3, 4, 5, "g"};
    // The group was written straight into the array, so the count has to be raised by hand for the
    // printer to see it.
    d.p->tabs[0].group_count = 1;
    EXPECT_NE(print(d.p, false).find("\"top\":[],\"groups\":[{\"x\":1,\"y\":2,\"w\":3,\"h\":4,\"color\":5,\"title\":\"g\"}]"),
              std::string::npos);
}

TEST(ProjectJson, NumbersTakeTheirShortestText) {
    // x is a float and num a double, and each must print with the digits its own width needs.
    // 12.345678f has to give "12.345678" and not the longer digits it shows once widened to
    // double.
    struct Row {
        float x;
        double num;
        const char* x_text;
        const char* num_text;
    };
    // Negative zero loses its sign, and infinity and NaN print as 0. The literal
    // -9007199254740993.0 lies halfway between two doubles and is already rounded to
    // -9007199254740992 by the compiler, so the expected text ends in 2.
    const Row rows[] = {
        {40, 3.14159265, "40", "3.14159265"},
        {12.345678f, 1234567.5, "12.345678", "1234567.5"},
        {0.1f, 0.1, "0.1", "0.1"},
        {-0.0f, 1e300, "0", "1e+300"},
        {1e10f, -9007199254740993.0, "10000000000", "-9007199254740992"},
        {INFINITY, NAN, "0", "0"},  // never an invalid JSON number
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x_text);
        Document d;
        zt_project_tab* tab = &d.p->tabs[zt_project_add_tab(d.p, "A", false)];
        zt_project_tab_block_slot(tab, 0)->used = 1;
        tab->blocks[0].x = row.x;
        d.p->variable_count = 1;
        d.p->variables[0].num = row.num;
        std::string text = print(d.p, false);
        // The comma in the search text closes the number: without it "0.1" would also match the
        // start of a longer text such as "0.10000000149".
        EXPECT_NE(text.find("\"x\":" + std::string(row.x_text) + ","), std::string::npos) << text;
        EXPECT_NE(text.find("\"num\":" + std::string(row.num_text) + ","), std::string::npos) << text;
        // The text reads back to the same values.
        Document back(zt_project_from_json(text.c_str(), nullptr, 0));
        ASSERT_NE(back.p, nullptr);
        // Compares texts, not the source values, because the infinity and NaN row comes back as 0
        // and the sign of -0 is gone after the first print.
        EXPECT_EQ(print(back.p, false), text);
    }
}

TEST(ProjectJson, TextsAreEscapedIntoValidJsonAndUtf8) {
    // Some literals in the rows are split, as in "\x01" "c", because a hex escape takes every hex
    // digit that follows: "\x01c" would be one character.
    struct Row {
        const char* text;
        const char* printed;
    };
    // Each byte that cannot be decoded gets its own U+FFFD. The three bytes of the encoded
    // surrogate therefore give three replacements, and the lone \xC3 at the end of a text gives
    // one. The slash, the angle brackets and the apostrophe are not escaped.
    const Row rows[] = {
        {"a\tb\x01" "c", "\"a\\tb\\u0001c\""},
        {"\"q\" \\ \n\r", "\"\\\"q\\\" \\\\ \\n\\r\""},
        {"ção 日本 🙂", "\"ção 日本 🙂\""},
        {"a\xFF" "b\xC3", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},  // invalid bytes become U+FFFD
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // an encoded surrogate
        {"/<>'", "\"/<>'\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.printed);
        Document d;
        zt_project_add_tab(d.p, "A", false);
        zt_project_tab_block_slot(&d.p->tabs[0], 0)->used = 1;
        zt_project_tab_set_lit(&d.p->tabs[0], 0, row.text);
        std::string text = print(d.p, false);
        EXPECT_NE(text.find("\"lit\":" + std::string(row.printed)), std::string::npos) << text;
        // The search above checks only the one string; parsing the whole text checks that the
        // document around it is valid JSON too.
        zt_json_node* parsed = zt_json_parse(text.c_str(), nullptr, 0);
        EXPECT_NE(parsed, nullptr);
        zt_json_release(parsed);
    }
}

TEST(ProjectJson, RichProjectComesBackTheSame) {
    for (bool pretty : {true, false}) {
        SCOPED_TRACE(pretty ? "pretty" : "compact");
        Document original(project_fixture::make_rich());
        std::string text = print(original.p, pretty);
        // The buffer starts as "x" so that the check for an empty error proves a successful read
        // clears it.
        char error[160] = "x";
        Document back(zt_project_from_json(text.c_str(), error, sizeof error));
        ASSERT_NE(back.p, nullptr) << error;
        EXPECT_STREQ(error, "");
        // difference returns a description of what differs, so an empty string means the projects
        // match and a failure prints the reason.
        EXPECT_EQ(project_fixture::difference(*original.p, *back.p), "");
        EXPECT_EQ(print(back.p, pretty), text);
        // Free slots stay free and blocks keep their indices.
        EXPECT_EQ(back.p->tabs[0].block_count, 71);
        // block_count spans the slots up to the highest used index, not the number of used blocks:
        // index 70 gives 71, with free slots such as this one in between.
        EXPECT_EQ(back.p->tabs[0].blocks[1].used, 0);
        EXPECT_STREQ(back.p->tabs[0].blocks[70].type, "Control.IfElse");
        EXPECT_STREQ(back.p->tabs[2].name, "Codigo 3");
        EXPECT_EQ(back.p->variables[1].kind, ZT_PROJECT_VAR_REAL);
        EXPECT_EQ(back.p->variables[1].num, 3.14159265);
    }
}

// Keys of a JSON object in their order, joined by commas.
std::string keys_of(const zt_json_node* object) {
    // Joining the keys into one string lets a single comparison check their presence, their order
    // and that no others were added.
    std::string keys;
    for (int i = 0; i < zt_json_object_size(object); i++) {
        keys += (i > 0 ? "," : "") + std::string(zt_json_object_key_at(object, i));
    }
    return keys;
}

// What the fields cannot hold goes in keys of its own after them: a reader
// that knows only the fields reads what it did before (the start of a long
// text, the start of a list's text), this reader reads the whole value.
TEST(ProjectJson, WholeValuesGoInAddedKeysAfterTheFields) {
    Document d;
    // The 126 letters and the two bytes of "ç" make 128 bytes, one more than the field holds, so
    // the cut falls inside that letter. The whole text is 126 + 4 + 50 = 180 bytes.
    std::string long_text = std::string(126, 'a') + "çé" + std::string(50, 'b');
    zt_project_set_variable_text(d.p, "longo", long_text.c_str());
    // Fits in the field, so no "whole_text" key is expected for it, and whole_text is null after
    // reading.
    zt_project_set_variable_text(d.p, "curto", "oi");
    // Builds a variable by hand in the next free slot; raising variable_count is what makes it
    // part of the project.
    zt_project_variable& list = d.p->variables[d.p->variable_count++];
    std::strcpy(list.name, "lista");
    list.kind = ZT_PROJECT_VAR_TEXT;
    std::strcpy(list.text, "[1,[2]]");
    // The variable holds this tree from here on, so the test does not release it.
    list.json = zt_json_parse("[1,[2]]", nullptr, 0);
    zt_json_node* names = zt_json_parse("[\"Ana\",\"Bia\"]", nullptr, 0);
    ASSERT_TRUE(zt_project_add_list(d.p, "nomes", names));
    // The test still has its own hold on names after zt_project_add_list and must give it up here,
    // unlike the tree assigned to list.json.
    zt_json_release(names);
    ASSERT_TRUE(zt_project_add_library(d.p, "zentro-csv"));

    std::string text = print(d.p, false);
    zt_json_node* root = zt_json_parse(text.c_str(), nullptr, 0);
    ASSERT_NE(root, nullptr) << text;
    // "lists" and "libraries" appear because this project has one of each. An empty project prints
    // neither key, as the first test shows.
    EXPECT_EQ(keys_of(root), "format,version,cur_tab,tabs,user_blocks,variables,lists,libraries");
    // A node fetched with a get belongs to the caller as well as to its parent, so this one and
    // the ones fetched below are each released once before the test ends.
    zt_json_node* variables = zt_json_object_get(root, "variables");
    zt_json_node* longo = zt_json_array_get(variables, 0);
    EXPECT_EQ(keys_of(longo), "name,kind,num,text,whole_text");
    zt_json_node* field = zt_json_object_get(longo, "text");
    // The field keeps its 127 bytes, cut before the two-byte letter it would split.
    EXPECT_EQ(std::string(zt_json_as_string(field)), std::string(126, 'a'));
    zt_json_release(field);
    zt_json_node* curto = zt_json_array_get(variables, 1);
    EXPECT_EQ(keys_of(curto), "name,kind,num,text");
    zt_json_node* lista = zt_json_array_get(variables, 2);
    EXPECT_EQ(keys_of(lista), "name,kind,num,text,json");
    EXPECT_NE(text.find(R"({"name":"nomes","items":["Ana","Bia"]})"), std::string::npos) << text;

    // The tree and the direct printer agree byte for byte, pretty or not.
    for (bool pretty : {false, true}) {
        zt_json_node* tree = zt_project_to_json_object(d.p);
        zt_project_buffer buffer{};
        zt_project_json_print(&buffer, tree, pretty, 0);
        // zt_project_json_print writes only the value, while zt_project_to_json ends its text with
        // a newline. It is added here so that the two can be compared byte for byte.
        zt_project_buffer_puts(&buffer, "\n");
        Owned printed = owned(zt_project_buffer_take(&buffer));
        EXPECT_EQ(std::string(printed.get()), print(d.p, pretty));
        zt_json_release(tree);
    }

    Document back(zt_project_from_json(text.c_str(), nullptr, 0));
    ASSERT_NE(back.p, nullptr);
    EXPECT_EQ(project_fixture::difference(*d.p, *back.p), "");
    // ASSERT and not EXPECT, because the next line builds a std::string from this pointer.
    ASSERT_NE(back.p->variables[0].whole_text, nullptr);
    EXPECT_EQ(std::string(back.p->variables[0].whole_text), long_text);
    EXPECT_EQ(back.p->variables[1].whole_text, nullptr);
    ASSERT_EQ(back.p->list_count, 1);
    EXPECT_STREQ(back.p->lists[0].name, "nomes");

    // Without the added keys (a file of an older writer) the fields are what there is.
    zt_json_node* bare = zt_json_parse(text.c_str(), nullptr, 0);
    zt_json_node* bare_variables = zt_json_object_get(bare, "variables");
    for (int i = 0; i < 3; i++) {
        // v is the node inside the tree, not a copy, so the keys replaced through it are seen when
        // bare is read below.
        zt_json_node* v = zt_json_array_get(bare_variables, i);
        // What an older writer gives: nothing there (null reads as missing).
        zt_json_object_take(v, "whole_text", zt_json_new_null());
        zt_json_object_take(v, "json", zt_json_new_null());
        zt_json_release(v);
    }
    // The object takes over the new null node, so the test has nothing to release for it.
    zt_json_object_take(bare, "lists", zt_json_new_null());
    // Reads from the tree and not from text. The tree stays with the test, which releases it
    // further down.
    Document old(zt_project_from_json_object(bare));
    ASSERT_NE(old.p, nullptr);
    EXPECT_EQ(old.p->variables[0].whole_text, nullptr);
    // Without "whole_text" the rest of the long text is lost and the cut field is the value.
    EXPECT_EQ(std::string(old.p->variables[0].text), std::string(126, 'a'));
    EXPECT_EQ(old.p->variables[2].json, nullptr);
    EXPECT_STREQ(old.p->variables[2].text, "[1,[2]]");
    EXPECT_EQ(old.p->list_count, 0);
    zt_json_release(bare_variables);
    zt_json_release(bare);
    zt_json_release(lista);
    zt_json_release(curto);
    zt_json_release(longo);
    zt_json_release(variables);
    zt_json_release(root);
}

// A value nested as deep as the JSON reader takes in the file (the root, the
// array and the item object around it) comes back; one level more is told
// before a save (zt_project_json_fits) rather than written unreadable.
// An integer the double "num" cannot hold exactly keeps its digits in an
// added "integer" key (older readers read "num"); the readers take it only
// where "num" is its nearest double, else "num" itself.
TEST(ProjectJson, AnIntegerPastTheDoublesKeepsItsDigits) {
    struct Row {
        const char* text;       // set as the variable's text
        const char* integer;    // the "integer" key written, or nullptr for none
        int64_t back;           // the integer read back
    };
    // 9007199254740993 is 2^53 + 1 and its nearest double is 9007199254740992, so the digits are
    // kept apart. INT64_MAX rounds up to 2^63 and needs the key too. INT64_MIN is exactly -2^63
    // and 9007199254740992 is 2^53; both are exact as doubles, so no key is written.
    const Row rows[] = {
        {"9007199254740993", "9007199254740993", 9007199254740993LL},
        {"-9007199254740993", "-9007199254740993", -9007199254740993LL},
        {"9223372036854775807", "9223372036854775807", INT64_MAX},
        {"-9223372036854775808", nullptr, INT64_MIN},
        {"9007199254740992", nullptr, 9007199254740992LL},
        {"42", nullptr, 42},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Document d;
        // A text made of an integer's digits turns the variable into an integer one, which leaves
        // its "text" field empty in the file.
        zt_project_set_variable_text(d.p, "n", row.text);
        ASSERT_EQ(d.p->variables[0].kind, ZT_PROJECT_VAR_INTEGER);
        std::string text = print(d.p, false);
        // With no integer expected the key part is empty, so the search below is for "text":""
        // followed at once by the closing brace. That proves the key is absent, not merely
        // unchecked.
        const std::string key = row.integer != nullptr ? std::string(",\"integer\":\"") + row.integer + "\"" : "";
        EXPECT_NE(text.find("\"text\":\"\"" + key + "}"), std::string::npos) << text;
        Document back(zt_project_from_json(text.c_str(), nullptr, 0));
        ASSERT_NE(back.p, nullptr);
        EXPECT_EQ(zt_project_variable_integer(&back.p->variables[0]), row.back);
        EXPECT_EQ(print(back.p, false), text);
    }
    // Digits that do not agree with "num" (a file another program changed) give way to it.
    const char* other =
        R"({"format":"zentro-project","version":2,"variables":[{"name":"n","kind":0,"num":5,"text":"","integer":"7"}]})";
    // The nearest double of 7 is 7, not the 5 in "num", so the digits are ignored and the variable
    // reads as 5.
    Document read(zt_project_from_json(other, nullptr, 0));
    ASSERT_NE(read.p, nullptr);
    EXPECT_EQ(zt_project_variable_integer(&read.p->variables[0]), 5);
}

// A variable's value sits below three levels: the root object, the "variables" array and the
// variable's own object. List items sit below three as well. The deepest value that fits is
// therefore the parser's maximum less 3; with a maximum of 256, 253 levels fit and 254 do not.
TEST(ProjectJson, ValuesAsDeepAsTheReaderTakesComeBack) {
    // Gives as many nested arrays as depth says: 3 gives "[[[]]]".
    auto nest = [](int depth) {
        return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
    };
    zt_json_node* deepest = zt_json_parse(nest(ZT_JSON_MAX_DEPTH - 3).c_str(), nullptr, 0);
    // Parses on its own, since it is still two levels under the maximum. Only
    // zt_project_json_fits, which allows for the levels around it, refuses it.
    zt_json_node* deeper = zt_json_parse(nest(ZT_JSON_MAX_DEPTH - 2).c_str(), nullptr, 0);
    ASSERT_NE(deepest, nullptr);
    ASSERT_NE(deeper, nullptr);
    EXPECT_TRUE(zt_project_json_fits(deepest));
    EXPECT_FALSE(zt_project_json_fits(deeper));
    zt_json_node* number = zt_json_new_number(1);
    EXPECT_TRUE(zt_project_json_fits(number));
    // A null tree counts as fitting, so a variable without a JSON value needs no check of its own
    // before the call.
    EXPECT_TRUE(zt_project_json_fits(nullptr));
    zt_json_release(number);

    Document d;
    zt_project_variable& v = d.p->variables[d.p->variable_count++];
    std::strcpy(v.name, "fundo");
    // The variable takes over deepest, so the test releases deeper and number but not this one.
    // The same node then serves as the items of the list.
    v.json = deepest;
    ASSERT_TRUE(zt_project_add_list(d.p, "funda", deepest));
    for (bool pretty : {false, true}) {
        std::string text = print(d.p, pretty);
        char error[160] = "";
        Document back(zt_project_from_json_whole(text.c_str(), error, sizeof error));
        ASSERT_NE(back.p, nullptr) << error;
        EXPECT_EQ(project_fixture::difference(*d.p, *back.p), "");
        // The parser of the whole text takes it too: both readers agree.
        zt_json_node* parsed = zt_json_parse(text.c_str(), nullptr, 0);
        EXPECT_NE(parsed, nullptr);
        zt_json_release(parsed);
    }
    zt_json_release(deeper);
}

// Reading: what the reader does with files that are not what the writer makes.
struct ReadRow {
    const char* name;
    std::string text;
    // Null means the text must be accepted. An empty string means it must be refused with some
    // message, whatever its words, and any other text is the exact message expected.
    const char* message;                          // expected message when the reader refuses
    // Called without a test for emptiness, so a row with a null message must supply it: calling an
    // empty std::function throws.
    std::function<void(const zt_project&)> check;  // when it accepts
};

std::string nested(int depth) { return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']'); }

// body is the inside of the object, without braces. The comma is left out when body is empty, so
// file("") is still valid JSON. version is pasted in as raw text.
std::string file(const std::string& body, const char* version = "2") {
    return std::string("{\"format\":\"zentro-project\",\"version\":") + version + (body.empty() ? "" : ",") + body + "}";
}

// Puts the items in the only tab of the file, where slot looks for them.
std::string blocks(const std::string& items, const char* version = "2") {
    return file("\"tabs\":[{\"name\":\"t\",\"blocks\":[" + items + "]}]", version);
}

// Repeats item with commas between and none at the end: many("{}", 3) gives "{},{},{}".
std::string many(const std::string& item, int count) {
    std::string out;
    for (int i = 0; i < count; i++) out += (i > 0 ? "," : "") + item;
    return out;
}

// Looks in tab 0 without checking i or that the tab exists, so it suits only rows whose file has a
// tab and whose index lies within its stored blocks.
const zt_project_block& slot(const zt_project& p, int i) { return p.tabs[0].blocks[i]; }

TEST(ProjectJson, ReaderAnswersEveryMalformedFile) {
    const ReadRow rows[] = {
        {"not JSON", "isto não é JSON", "", nullptr},
        {"empty text", "", "", nullptr},
        {"garbage after the object", file("") + " x", "lixo após valor JSON", nullptr},
        {"an array", "[]", "formato de projeto desconhecido", nullptr},
        {"no format", "{\"version\":2}", "formato de projeto desconhecido", nullptr},
        {"format with a blank", "{\"format\":\"zentro-project \"}", "formato de projeto desconhecido", nullptr},
        {"format of the wrong kind", "{\"format\":1}", "formato de projeto desconhecido", nullptr},
        {"nesting 300 deep", file("\"tabs\":[{\"blocks\":" + nested(300) + "}]"),
         "aninhamento profundo demais (máximo 256)", nullptr},
        {"only the format", "{\"format\":\"zentro-project\"}", nullptr,
         [](const zt_project& p) {
             EXPECT_EQ(p.tab_count, 0);
             EXPECT_EQ(p.cur_tab, 0);
         }},
        {"keys of the wrong kind",
         file("\"cur_tab\":\"1\",\"tabs\":{},\"user_blocks\":7,\"variables\":[{\"name\":5,\"kind\":\"x\",\"num\":\"3\"}]"),
         nullptr,
         [](const zt_project& p) {
             // The string "1" is not converted to a number; a value of the wrong kind reads as if
             // the key were missing.
             EXPECT_EQ(p.cur_tab, 0);
             EXPECT_EQ(p.tab_count, 0);
             EXPECT_EQ(p.user_block_count, 0);
             // An ASSERT inside a check returns from the lambda only: the loop below still goes on
             // to print and reread the document.
             ASSERT_EQ(p.variable_count, 1);
             EXPECT_STREQ(p.variables[0].name, "");
             EXPECT_EQ(p.variables[0].kind, ZT_PROJECT_VAR_TEXT);
             EXPECT_EQ(p.variables[0].num, 0);
         }},
        {"tab items that are not objects", file("\"tabs\":[5,\"x\",{\"name\":7},{\"name\":\"\"},{\"composite\":2}]"),
         nullptr,
         [](const zt_project& p) {
             // Even the items 5 and "x" become tabs, filled with defaults, so the positions of
             // later tabs do not shift.
             ASSERT_EQ(p.tab_count, 5);
             EXPECT_STREQ(p.tabs[0].name, "Codigo");
             EXPECT_STREQ(p.tabs[2].name, "Codigo");
             // An empty name gets the tab's position counted from 1, so index 3 gives "Codigo 4".
             // A missing name or one of the wrong kind gives plain "Codigo".
             EXPECT_STREQ(p.tabs[3].name, "Codigo 4");
             // Any true number is stored as 1: the file says 2.
             EXPECT_EQ(p.tabs[4].composite, 1);
             EXPECT_EQ(p.tabs[0].comp_id, -1);
         }},
        {"blocks without a usable index",
         blocks("{\"type\":\"a\"},{\"i\":70000,\"type\":\"b\"},{\"i\":-3},{\"i\":\"2\"},{\"i\":1e300},{\"i\":1.9,\"type\":\"c\"}"),
         nullptr,
         [](const zt_project& p) {
             // Only the last item is kept: 1.9 is truncated to slot 1, which makes the count 2
             // with slot 0 free. An index that is missing, negative, too large or a string drops
             // its block.
             EXPECT_EQ(p.tabs[0].block_count, 2);
             EXPECT_STREQ(slot(p, 1).type, "c");
             EXPECT_EQ(slot(p, 0).used, 0);
         }},
        {"a block index twice", blocks("{\"i\":0,\"type\":\"a\",\"in_text\":[\"x\",\"y\"]},{\"i\":0,\"in_text\":[5,\"z\"]}"),
         nullptr,
         [](const zt_project& p) {
             // The second item goes into the same slot and resets the type it does not give, while
             // the texts of the first stay until a string replaces them.
             EXPECT_STREQ(slot(p, 0).type, "");
             EXPECT_STREQ(zt_project_block_text(&slot(p, 0), 0), "x");  // a non-string item leaves the text
             EXPECT_STREQ(zt_project_block_text(&slot(p, 0), 1), "z");
         }},
        {"short and long link arrays", blocks("{\"i\":0,\"sub\":[4],\"args\":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]}"),
         nullptr,
         [](const zt_project& p) {
             EXPECT_EQ(slot(p, 0).sub[0], 4);
             // Links the array does not reach keep -1. At the other end the 17th argument is
             // dropped, as the last slot, args[15], holds 16.
             EXPECT_EQ(slot(p, 0).sub[1], -1);
             EXPECT_EQ(slot(p, 0).args[15], 16);
         }},
        {"numbers the fields cannot hold",
         blocks("{\"i\":0,\"x\":1e300,\"y\":-1e39,\"parent\":1e20,\"next\":-2147483649,\"prel\":true,\"sub\":[null,2147483647]}"),
         nullptr,
         [](const zt_project& p) {
             // 1e300 and -1e39 are past the range of a float, about 3.4e38, and read as 0. Links
             // outside 32 bits read as -1, true reads as 1, and 2147483647, the largest value that
             // fits, is kept.
             EXPECT_EQ(slot(p, 0).x, 0);
             EXPECT_EQ(slot(p, 0).y, 0);
             EXPECT_EQ(slot(p, 0).parent, -1);
             EXPECT_EQ(slot(p, 0).next, -1);
             EXPECT_EQ(slot(p, 0).prel, 1);
             EXPECT_EQ(slot(p, 0).sub[0], -1);
             EXPECT_EQ(slot(p, 0).sub[1], 2147483647);
         }},
        {"version 1 link slots", blocks("{\"i\":0,\"prel\":3},{\"i\":1,\"prel\":2},{\"i\":2,\"prel\":18}", "1"), nullptr,
         [](const zt_project& p) {
             // In a version 1 file the link slots from 3 up move by one, 3 to 4 and 18 to 19,
             // while 2 stays where it is. A file with no version is treated the same way.
             EXPECT_EQ(slot(p, 0).prel, 4);
             EXPECT_EQ(slot(p, 1).prel, 2);
             EXPECT_EQ(slot(p, 2).prel, 19);
         }},
        {"version 2 link slots", blocks("{\"i\":0,\"prel\":3}", "2"), nullptr,
         [](const zt_project& p) { EXPECT_EQ(slot(p, 0).prel, 3); }},
        {"a later version", blocks("{\"i\":0,\"prel\":3}", "7"), nullptr,
         [](const zt_project& p) { EXPECT_EQ(slot(p, 0).prel, 3); }},
        {"no version is version 1",
         "{\"format\":\"zentro-project\",\"tabs\":[{\"blocks\":[{\"i\":0,\"prel\":3}]}]}", nullptr,
         [](const zt_project& p) { EXPECT_EQ(slot(p, 0).prel, 4); }},
        {"links out of range and cycles are kept for the loader to judge",
         blocks("{\"i\":0,\"next\":1,\"parent\":1,\"prel\":0},{\"i\":1,\"next\":0,\"parent\":0,\"prel\":0,\"args\":[99999]}"),
         nullptr,
         [](const zt_project& p) {
             // The blocks name each other as next and parent, and 99999 names no block. The reader
             // stores such links without following or repairing them.
             EXPECT_EQ(slot(p, 0).next, 1);
             EXPECT_EQ(slot(p, 1).next, 0);
             EXPECT_EQ(slot(p, 1).args[0], 99999);
         }},
        {"surplus entries are dropped",
         file("\"tabs\":[" + many("{\"groups\":[" + many("{}", 40) + "]}", 10) + "],\"user_blocks\":[" +
              many("{\"inputs\":[" + many("\"i\"", 10) + "],\"parts\":[" + many("{\"kind\":1}", 20) + "]}", 70) + "]"),
         nullptr,
         [](const zt_project& p) {
             // The file gives 10 tabs with 40 groups each, and 70 user blocks with 10 inputs and
             // 20 parts each, every one over its limit. The last entry kept is checked to be
             // complete. The dropped tabs are not counted in unsaved.tabs.
             EXPECT_EQ(p.tab_count, ZT_MAX_TABS);
             EXPECT_EQ(p.unsaved.tabs, 0);
             EXPECT_EQ(p.tabs[7].group_count, ZT_CANVAS_MAX_GROUPS);
             // An empty group object gets a default size of 300 by 200.
             EXPECT_EQ(p.tabs[7].groups[31].w, 300);
             EXPECT_EQ(p.tabs[7].groups[31].h, 200);
             EXPECT_EQ(p.user_block_count, ZT_PROJECT_USER_BLOCKS);
             EXPECT_EQ(p.user_blocks[63].input_count, ZT_USER_BLOCK_PORTS);
             EXPECT_EQ(p.user_blocks[63].output_count, 0);
             EXPECT_EQ(p.user_blocks[63].part_count, ZT_USER_BLOCK_PARTS);
             EXPECT_EQ(p.user_blocks[63].tab, -1);
         }},
        {"top entries are kept as they are", file("\"tabs\":[{\"top\":[3,3,\"x\",-7,null,1e99]}]"), nullptr,
         [](const zt_project& p) {
             // A bad entry reads as 0 and is not dropped, so the count stays 6. Links differ:
             // there an unusable value reads as -1.
             ASSERT_EQ(p.tabs[0].top_count, 6);
             const int32_t expected[] = {3, 3, 0, -7, 0, 0};
             for (int i = 0; i < 6; i++) EXPECT_EQ(p.tabs[0].top[i], expected[i]);
         }},
        {"texts longer than their fields are cut at a character boundary",
         blocks("{\"i\":0,\"type\":\"" + std::string(62, 't') + "é\",\"lit\":\"" + std::string(600, 'l') +
                "\",\"in_text\":[\"" + std::string(100, 'x') + "\"]}"),
         nullptr,
         [](const zt_project& p) {
             // "é" would take bytes 63 and 64 and is dropped whole, because its first byte alone
             // would be invalid UTF-8. The limits of 511 and 63 below leave one byte for the
             // terminator.
             EXPECT_EQ(std::string(slot(p, 0).type), std::string(62, 't'));
             EXPECT_EQ(std::strlen(zt_project_block_lit(&slot(p, 0))), 511u);
             EXPECT_EQ(std::strlen(zt_project_block_text(&slot(p, 0), 0)), 63u);
         }},
        {"invalid UTF-8 and escaped NUL", blocks("{\"i\":0,\"type\":\"a\xFF\",\"lit\":\"x\\u0000y\"}"), nullptr,
         [](const zt_project& p) {
             EXPECT_STREQ(slot(p, 0).type, "a\xEF\xBF\xBD");
             // A real NUL would end the C string and hide the "y", so the escaped one becomes
             // U+FFFD.
             EXPECT_STREQ(zt_project_block_lit(&slot(p, 0)), "x\xEF\xBF\xBDy");
         }},
        {"part kinds written unsigned read back signed",
         file("\"user_blocks\":[{\"parts\":[{\"kind\":4294967295},{\"kind\":5e9},{\"kind\":-1}]}]"), nullptr,
         [](const zt_project& p) {
             // 4294967295 is 2^32 - 1, whose 32 bits are -1 when read as signed. 5e9 fits neither
             // the signed nor the unsigned range and reads as 0.
             EXPECT_EQ(p.user_blocks[0].parts[0].kind, -1);
             EXPECT_EQ(p.user_blocks[0].parts[1].kind, 0);
             EXPECT_EQ(p.user_blocks[0].parts[2].kind, -1);
         }},
    };
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts as "stale" so that both outcomes can be told from an untouched buffer: success
        // must clear it and a refusal must replace it.
        char error[160] = "stale";
        Document d(zt_project_from_json(row.text.c_str(), error, sizeof error));
        if (row.message != nullptr) {
            EXPECT_EQ(d.p, nullptr);
            if (row.message[0] != '\0') {
                EXPECT_STREQ(error, row.message);
            } else {
                EXPECT_STRNE(error, "");
                EXPECT_STRNE(error, "stale");
            }
            continue;
        }
        ASSERT_NE(d.p, nullptr) << error;
        EXPECT_STREQ(error, "");
        row.check(*d.p);
        // Whatever was accepted prints and reads back to the same document.
        std::string text = print(d.p);
        // The second read is compared with the first document, not with row.text, since defaults
        // and cuts change the text. The writer states version 2, so a link already moved from 3 to
        // 4 is not moved again.
        Document again(zt_project_from_json(text.c_str(), nullptr, 0));
        ASSERT_NE(again.p, nullptr);
        EXPECT_EQ(project_fixture::difference(*d.p, *again.p), "");
        EXPECT_EQ(print(again.p), text);
    }
    // Also covers a call without an error buffer, given as null with size 0.
    EXPECT_EQ(zt_project_from_json(nullptr, nullptr, 0), nullptr);
    // Eight bytes hold seven characters and the terminator, so "formato de projeto desconhecido"
    // is cut after "formato".
    char error[8] = "";
    EXPECT_EQ(zt_project_from_json("[]", error, sizeof error), nullptr);
    EXPECT_STREQ(error, "formato");  // cut to the buffer
    EXPECT_EQ(zt_project_from_json_object(nullptr), nullptr);
    EXPECT_EQ(zt_project_to_json_object(nullptr), nullptr);
}

TEST(ProjectJson, PrinterWritesAnyTreeWithTheSameRules) {
    zt_json_node* tree = zt_json_parse("{\"a\":[1,{\"b\":null,\"c\":true}],\"d\":{},\"e\":[]}", nullptr, 0);
    ASSERT_NE(tree, nullptr);
    zt_project_buffer buffer{};
    // The last argument is the level the value starts at. With 1 the members are indented by four
    // spaces and the closing brace by two, while the opening brace gets none because the caller
    // has already placed it on its line.
    zt_project_json_print(&buffer, tree, true, 1);
    Owned text = owned(zt_project_buffer_take(&buffer));
    EXPECT_STREQ(text.get(),
                 "{\n"
                 "    \"a\": [\n"
                 "      1,\n"
                 "      {\n"
                 "        \"b\": null,\n"
                 "        \"c\": true\n"
                 "      }\n"
                 "    ],\n"
                 "    \"d\": {},\n"
                 "    \"e\": []\n"
                 "  }");
    // The buffer is used again without being reset, so this also checks that
    // zt_project_buffer_take left it empty: otherwise the first text would come before "null".
    zt_project_json_print(&buffer, nullptr, false, 0);
    // The assignment frees the first text, so pointers taken from it earlier are no longer valid.
    text = owned(zt_project_buffer_take(&buffer));
    EXPECT_STREQ(text.get(), "null");
    zt_json_release(tree);
}

}  // namespace
