// Scratchblocks text without an editor: the tokenizer, compiled templates,
// matching, and reading and printing with the fixed English table alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zt_scratchblocks_internal.h"

namespace {

// Checks each stage on its own, then the whole trip. Table rows go through split, which runs the
// tokenizer, and shown turns the parts into one string, so a single equality covers kind, dropdown
// mark and text. The template test compiles single patterns first, then builds a set and matches
// tokenized lines against it. The last two tests import text into a zeroed tab and export it
// again. Template arrays and exported texts are freed by the test that asked for them, and a
// filled tab is cleared.
struct parsed {
    // Negative when the tokenizer refuses the text, as for "say (a". Only the first count entries
    // of parts are results, because the vector keeps its full size.
    int count;
    std::vector<zt_scratchblocks_part> parts;
};

parsed split(const char* text) {
    // The tokenizer gets a bare pointer and no capacity, so the buffer must have room for the
    // maximum number of parts.
    parsed p{0, std::vector<zt_scratchblocks_part>(ZT_SB_MAX_PARTS)};
    p.count = zt_scratchblocks_split_parts(text, p.parts.data());
    return p;
}

std::string shown(const parsed& p) {
    // Without this case a refused text would skip the loop and look the same as a text with no
    // parts.
    if (p.count < 0) return "-1";
    std::string out;
    // Indexed by the part's kind, so the letters must stay in the order of the kind values: word,
    // round, square, angle.
    const char* kinds = "wrsa";
    for (int i = 0; i < p.count; i++) {
        out += kinds[p.parts[i].kind];
        out += p.parts[i].dropdown ? "v" : "";
        out += ":" + std::string(p.parts[i].text) + "|";
    }
    return out;
}

TEST(ScratchblocksParts, Tokenizing) {
    struct row {
        const char* text;
        const char* parts;
    };
    for (const row& r : {
             row{"set [x v] to (0)", "w:set|sv:x|w:to|r:0|"},
             row{"<(a) < (b)>", "a:(a) < (b)|"},
             row{"(a) < (b)", "r:a|w:<|r:b|"},
             row{"say [a\\]b]", "w:say|s:a]b|"},
             row{"say (a", "-1"},
             // Only a trailing " v" marks a dropdown: "[v]" is the text v.
             row{"key [v] pressed?", "w:key|s:v|w:pressed?|"},
             row{"key [ v] pressed?", "w:key|sv:|w:pressed?|"},
             row{"say [\\ x\\  v]", "w:say|sv: x |"},
             row{"say [line\\nbreak]", "w:say|s:line\nbreak|"},
             row{"say [a\\ v]", "w:say|s:a v|"},
             row{"<not <x>> and <>", "a:not <x>|w:and|a:|"},
             // Brackets typed inside a text nest when they are balanced.
             row{"(Json.Get [{\"a\":[1,2.5]}] [a[1]])", "r:Json.Get [{\"a\":[1,2.5]}] [a[1]]|"},
             row{"say [a[1]] [b]", "w:say|s:a[1]|s:b|"},
             row{"say [a[b] c", "w:say|s:a[b|w:c|"},
         }) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(shown(split(r.text)), r.parts);
    }
    // At most 40 parts; a long part is cut at a character boundary.
    std::string many;
    for (int i = 0; i < 50; i++) many += "w ";
    EXPECT_EQ(split(many.c_str()).count, ZT_SB_MAX_PARTS);
    // The accented letter takes two bytes in UTF-8, making 512 in all. A result of 510 shows that
    // it was dropped whole, where a cut at 511 would leave half of it.
    std::string wide = "[" + std::string(510, 'a') + "é]";
    parsed cut = split(wide.c_str());
    ASSERT_EQ(cut.count, 1);
    EXPECT_EQ(cut.parts[0].text.size(), 510u);
}

TEST(ScratchblocksParts, CommentsAndCategories) {
    // Stripping edits the buffer in place, so these are arrays and not literals. The slashes
    // inside the brackets are text; the later pair starts the comment, and the blanks around what
    // remains go too.
    char line[64] = "  say [a // b] // note \r";
    zt_scratchblocks_strip_comment(line);
    EXPECT_STREQ(line, "say [a // b]");
    char category[64] = "repita (3) vezes  :: control";
    zt_scratchblocks_strip_category(category);
    EXPECT_STREQ(category, "repita (3) vezes");
    char inside[64] = "say [a :: b]";
    zt_scratchblocks_strip_category(inside);
    EXPECT_STREQ(inside, "say [a :: b]");
}

TEST(ScratchblocksTemplates, CompilingAndMatching) {
    zt_scratchblocks_template tpl;
    // Slots count from 0 while the pattern counts from 1: part 0 holds %L1 as slot 0 and part 2
    // holds %2 as slot 1. The L sets the list flag, and the question mark touching the bracket
    // becomes a part of its own.
    ASSERT_TRUE(zt_scratchblocks_compile_template(&tpl, "List.Contains", "[%L1 v] contains [%2]?", 'b', false));
    ASSERT_EQ(tpl.part_count, 4);
    EXPECT_TRUE(tpl.list[0]);
    EXPECT_EQ(tpl.slot[0], 0);
    EXPECT_EQ(tpl.slot[2], 1);
    EXPECT_STREQ(tpl.parts[3].text, "?");

    ASSERT_TRUE(zt_scratchblocks_compile_template(&tpl, "Errors.Ok", "Ok( %1 )", 's', true));
    ASSERT_EQ(tpl.part_count, 2);
    EXPECT_STREQ(tpl.parts[0].text, "Ok");
    EXPECT_EQ(tpl.slot[1], 0);

    zt_scratchblocks_row rows[] = {{"X.Only", "%1"}, {"X.Ask", "%1 é ok?"}};
    zt_scratchblocks_catalog catalog{};
    catalog.rows = rows;
    catalog.row_count = 2;
    zt_scratchblocks_template_set set{};
    zt_scratchblocks_build_templates(&set, &catalog, nullptr, 0);
    ASSERT_NE(set.templates, nullptr);
    EXPECT_EQ(set.count, ZT_SB_TEMPLATE_ROWS + 1);  // a lone slot makes no template

    struct row {
        const char* line;
        char shape;
        const char* type;
    };
    // The menu choice matches in either case and without its " v", but not in round brackets. The
    // pick random row arrives as one round part, so it can match only by its contents.
    for (const row& r : {
             row{"[ABS v] of (3)", 'r', "Math.Abs"},
             row{"[abs] of (3)", 'r', "Math.Abs"},
             row{"(abs v) of (3)", 'r', nullptr},
             row{"(10) / (2)", 'r', "Number.Div"},
             row{"mouse down?", 'r', "Input.MouseDown"},
             row{"(pick random (1) to (10))", 'r', "Operators.Random"},
             row{"[a] é ok?", 's', "X.Ask"},
         }) {
        SCOPED_TRACE(r.line);
        parsed p = split(r.line);
        const zt_scratchblocks_template* found = zt_scratchblocks_match_flattened(&set, p.parts.data(), &p.count, r.shape);
        if (r.type == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_STREQ(found->type_id, r.type);
        }
    }
    std::free(set.templates);
}

TEST(ScratchblocksText, ReadingAndPrintingWithoutACatalogue) {
    zt_project_tab tab{};
    char error[200];
    const char* text = "when flag clicked\nset [x v] to (0)\nrepeat (5)\n  change [x v] by (1)\nend\n";
    // The result is 1 although four blocks are made, since they form a single stack.
    EXPECT_EQ(zt_scratchblocks_import(text, &tab, nullptr, error, sizeof error), 1);
    EXPECT_STREQ(error, "");
    char* printed = zt_scratchblocks_export(&tab, nullptr);
    ASSERT_NE(printed, nullptr);
    EXPECT_STREQ(printed, text);
    std::free(printed);
    zt_project_tab_clear(&tab);

    EXPECT_EQ(zt_scratchblocks_import(nullptr, &tab, nullptr, error, sizeof error), -1);
    EXPECT_EQ(zt_scratchblocks_import("", &tab, nullptr, error, sizeof error), 0);
    EXPECT_EQ(zt_scratchblocks_export(nullptr, nullptr), nullptr);
    // The tab is still empty here, which prints as an allocated empty string that needs freeing,
    // unlike the null returned for a null tab.
    printed = zt_scratchblocks_export(&tab, nullptr);
    EXPECT_STREQ(printed, "");
    std::free(printed);
}

// Deep nesting in text is bounded: brackets, C-blocks and "end"s without
// their block give a message or are ignored, never a crash.
TEST(ScratchblocksText, DeepNestingIsBounded) {
    std::string brackets = "say ";
    for (int i = 0; i < 2000; i++) brackets += "(";
    brackets += "x";
    for (int i = 0; i < 2000; i++) brackets += ")";
    std::string loops;
    // This opens 200 nested mouths, so at least 100 of the 300 "end" lines below have no block to
    // close.
    for (int i = 0; i < 100; i++) loops += "forever\nrepeat (2)\n";
    for (int i = 0; i < 300; i++) loops += "end\n";
    for (const std::string& text : {brackets, loops}) {
        zt_project_tab tab{};
        char error[200];
        // The message is left unchecked, as either outcome is allowed; the import must only not
        // fail, and its tab must still print.
        EXPECT_GE(zt_scratchblocks_import(text.c_str(), &tab, nullptr, error, sizeof error), 0);
        char* printed = zt_scratchblocks_export(&tab, nullptr);
        EXPECT_NE(printed, nullptr);
        std::free(printed);
        zt_project_tab_clear(&tab);
    }
}

}  // namespace
