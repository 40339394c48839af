// The regex library: the repeated search's own rules (empty matches, "^" at
// every restart), grep -Eo and sed -E as references for non-empty matches on
// short texts and on texts of 1 MiB, the patterns the matcher refuses (with
// its reason), the limits of a replacement's text and a split's list, and the
// eight blocks with their neutral results and their errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "builtin_library_fixture.h"
#include "outside_reference.h"
#include "temp_folder.h"
#include "zt_doc.h"
#include "zt_json.h"
#include "zt_regex.h"
#include "zt_value.h"
#include "zt_work.h"

namespace {

std::string take(char* text) {
    std::string out = text != nullptr ? text : "<null>";
    std::free(text);
    return out;
}

// The pieces joined as ["a","b"], or "<null>".
std::string split(const char* text, const char* pattern) {
    int count = -1;
    char** pieces = zt_regex_split(text, pattern, &count);
    if (pieces == nullptr) return "<null>";
    std::string out = "[";
    for (int i = 0; i < count; i++) out += std::string(i > 0 ? "," : "") + "\"" + pieces[i] + "\"";
    EXPECT_EQ(pieces[count], nullptr);
    zt_regex_free_list(pieces);
    return out + "]";
}

// The list a split block makes, as JSON text, or "<null>".
std::string split_list(const char* text, const char* pattern, size_t limit = zt_regex_list_limit()) {
    zt_json_node* list = zt_regex_split_list(text, pattern, limit);
    if (list == nullptr) return "<null>";
    std::string out = take(zt_json_to_text(list));
    zt_json_release(list);
    return out;
}

TEST(Regex, RepeatedSearchFollowsItsRules) {
    const struct {
        const char* text;
        const char* pattern;
        int count;
        const char* replacement;
        const char* replaced;
        const char* pieces;
    } rows[] = {
        {"banana", "a", 3, "o", "bonono", "[\"b\",\"n\",\"n\",\"\"]"},
        {"banana", "ana", 1, "_", "b_na", "[\"b\",\"na\"]"},
        {"abc", "x*", 3, "-", "-a-b-c", "[\"\",\"a\",\"\",\"b\",\"\",\"c\",\"\"]"},
        {"abc", "$", 1, "!", "abc!", "[\"abc\"]"},
        {"aaa", "^a", 3, "", "", "[\"\",\"\",\"\",\"\"]"},
        {"banana", "(b)(a)", 1, "$2$1", "abnana", "[\"\",\"nana\"]"},
        {"a,b,c", ",", 2, ";", "a;b;c", "[\"a\",\"b\",\"c\"]"},
        {"a,b,", ",", 2, "", "ab", "[\"a\",\"b\",\"\"]"},
        {"", "a", 0, "x", "", "[\"\"]"},
        {"", "x*", 0, "x", "", "[\"\"]"},
        {"abc", "z", 0, "y", "abc", "[\"abc\"]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " / " + row.pattern);
        EXPECT_EQ(zt_regex_count(row.text, row.pattern), row.count);
        EXPECT_EQ(take(zt_regex_replace(row.text, row.pattern, row.replacement)), row.replaced);
        EXPECT_EQ(split(row.text, row.pattern), row.pieces);
        EXPECT_EQ(split_list(row.text, row.pattern), row.pieces);
    }
    EXPECT_EQ(zt_regex_count(nullptr, "a"), 0);
    EXPECT_EQ(take(zt_regex_replace(nullptr, "a", "b")), "");
    EXPECT_EQ(split(nullptr, ","), "[\"\"]");
}

TEST(Regex, ReplacementTemplates) {
    const struct {
        const char* with;
        const char* out;
    } rows[] = {
        {"$$", "x$y"},        {"$a", "x$ay"},  {"$", "x$y"},  {"[$0]", "x[-]y"}, {"$1", "xy"},  // no group 1
        {"$0$0", "x--y"},     {"$$1", "x$1y"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.with);
        EXPECT_EQ(take(zt_regex_replace("x-y", "-", row.with)), row.out);
    }
    // A group that did not take part expands to nothing.
    EXPECT_EQ(take(zt_regex_replace("ab", "(x)?(a)", "<$1|$2>")), "<|a>b");
}

TEST(Regex, SingleMatchesAndGroups) {
    EXPECT_TRUE(zt_regex_test("banana", "n+a"));
    EXPECT_FALSE(zt_regex_test("banana", "^n"));
    EXPECT_FALSE(zt_regex_test("Banana", "^b"));  // case-sensitive
    EXPECT_TRUE(zt_regex_test("a\nb", "a.b"));    // "." matches a line feed
    EXPECT_FALSE(zt_regex_test("a\nb", "^b"));    // "^" is only the text's start
    EXPECT_FALSE(zt_regex_match_whole("abc", "b"));
    EXPECT_TRUE(zt_regex_match_whole("abc", "a.c"));
    EXPECT_TRUE(zt_regex_match_whole("ab", "a|ab"));  // the wrapping groups the alternation
    EXPECT_EQ(take(zt_regex_find("tel 555-1234 ou 99", "[0-9]+")), "555");
    EXPECT_EQ(take(zt_regex_find("abc", "z")), "<null>");
    EXPECT_EQ(take(zt_regex_group("ana@x.com", "(.*)@(.*)", 2)), "x.com");
    EXPECT_EQ(take(zt_regex_group("ana@x.com", "(.*)@(.*)", 0)), "ana@x.com");
    EXPECT_EQ(take(zt_regex_group("ab", "(x)?b", 1)), "<null>");
    EXPECT_EQ(take(zt_regex_group("ab", "(a)", 5)), "<null>");
    for (int index : {32, -1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(take(zt_regex_group("ab", "(a)", index)), "<null>");
        EXPECT_STREQ(zt_regex_last_error(), "grupo fora do intervalo");
    }
    EXPECT_EQ(zt_regex_group_count("(a)(b(c))"), 3);
    EXPECT_EQ(zt_regex_group_count(nullptr), 0);
}

TEST(Regex, InvalidPatternsGiveNeutralResultsAndAMessage) {
    for (const char* pattern : {"(", "a[", "a{2,1}"}) {
        SCOPED_TRACE(pattern);
        EXPECT_FALSE(zt_regex_test("abc", pattern));
        EXPECT_STRNE(zt_regex_last_error(), "");
        EXPECT_EQ(zt_regex_count("abc", pattern), -1);
        EXPECT_EQ(zt_regex_group_count(pattern), -1);
        EXPECT_EQ(take(zt_regex_replace("abc", pattern, "x")), "<null>");
        EXPECT_EQ(split("abc", pattern), "<null>");
        EXPECT_EQ(split_list("abc", pattern), "[]");
        EXPECT_EQ(take(zt_regex_find("abc", pattern)), "<null>");
    }
    // The next compilation clears the message.
    EXPECT_TRUE(zt_regex_test("abc", "b"));
    EXPECT_STREQ(zt_regex_last_error(), "");
    // A lone ")" is a character on its own.
    EXPECT_TRUE(zt_regex_test("a)", "a)"));
}

// A step past an empty match takes a whole UTF-8 character, so no piece and
// no result holds half of one.
TEST(Regex, EmptyMatchesStepOverWholeCharacters) {
    EXPECT_EQ(split("né", "x*"), "[\"\",\"n\",\"\",\"é\",\"\"]");
    EXPECT_EQ(split_list("né", "x*"), "[\"\",\"n\",\"\",\"é\",\"\"]");
    EXPECT_EQ(take(zt_regex_replace("né", "x*", "-")), "-n-é");
    EXPECT_EQ(zt_regex_count("ção", "x*"), 3);
}

// Non-empty matches without anchors agree with grep -Eo (each match) and
// sed -E (global replacement with group references).
TEST(Regex, AgreesWithGrepAndSedOnNonEmptyMatches) {
    if (!outside_command_works("grep -E x /dev/null; sed --version")) GTEST_SKIP() << "grep or sed missing";
    temp_folder folder;
    const struct {
        const char* text;
        const char* pattern;
        const char* replacement;  // ours; sed's is the same with \N for $N
        const char* sed_replacement;
    } rows[] = {
        {"banana", "an", "<$0>", "<&>"},
        {"tel 555-1234, 99 e 7", "[0-9]+", "#", "#"},
        {"ana@x.com bob@y.org", "([a-z]+)@([a-z.]+)", "$2:$1", "\\2:\\1"},
        {"aaa bbb aaaa", "a{2}", "X", "X"},
        {"foo.bar,baz;qux", "[.,;]", " ", " "},
        {"The quick brown fox", "[A-Za-z]+", "($0)", "(&)"},
        {"x=1, y=22, z=333", "([a-z])=([0-9]+)", "$1:$2", "\\1:\\2"},
        {"abcabcab", "(abc|ab)", "-", "-"},
        {"mississippi", "s+i", "_", "_"},
        {"a+b=c", "\\+|=", " ", " "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " / " + row.pattern);
        const std::string input = folder.write("in.txt", row.text);
        folder.write("pattern.txt", row.pattern);
        const std::vector<std::string> matches =
            outside_command_lines("grep -Eo -f " + (folder / "pattern.txt") + " " + input);
        EXPECT_EQ(zt_regex_count(row.text, row.pattern), static_cast<int>(matches.size()));
        if (!matches.empty()) {
            EXPECT_EQ(take(zt_regex_find(row.text, row.pattern)), matches[0]);
        }
        // Splitting leaves exactly the text between grep's matches.
        char** pieces = nullptr;
        int count = 0;
        pieces = zt_regex_split(row.text, row.pattern, &count);
        ASSERT_NE(pieces, nullptr);
        EXPECT_EQ(count, static_cast<int>(matches.size()) + 1);
        std::string rebuilt = pieces[0];
        for (int i = 1; i < count && static_cast<size_t>(i - 1) < matches.size(); i++) {
            rebuilt += matches[static_cast<size_t>(i - 1)] + pieces[i];
        }
        EXPECT_EQ(rebuilt, row.text);
        zt_regex_free_list(pieces);

        folder.write("script.sed", std::string("s/") + row.pattern + "/" + row.sed_replacement + "/g\n");
        const std::vector<std::string> sed =
            outside_command_lines("sed -E -f " + (folder / "script.sed") + " " + input);
        ASSERT_EQ(sed.size(), 1u);
        EXPECT_EQ(take(zt_regex_replace(row.text, row.pattern, row.replacement)), sed[0]);
    }
}

// The non-empty matches of the repeated search, in order: the text replaced
// with every match between two marker bytes, read back.
std::vector<std::string> non_empty_matches(const std::string& text, const char* pattern) {
    const std::string marked = take(zt_regex_replace(text.c_str(), pattern, "\x01$0\x02"));
    std::vector<std::string> out;
    for (size_t open = marked.find('\x01'); open != std::string::npos; open = marked.find('\x01', open + 1)) {
        const size_t close = marked.find('\x02', open);
        if (close == std::string::npos) break;
        if (close > open + 1) out.push_back(marked.substr(open + 1, close - open - 1));
        open = close;
    }
    return out;
}

std::string repeated(const std::string& unit, size_t bytes) {
    std::string text;
    text.reserve(bytes + unit.size());
    while (text.size() < bytes) text += unit;
    return text;
}

// Texts of 1 MiB are searched whole, and patterns whose matches repeat
// something that can be empty run to the end: the matches agree with grep -Eo
// (which lists the non-empty ones) and the count follows the search's rules.
TEST(Regex, LongTextsAndNestedRepetitionsAgreeWithGrep) {
    if (!outside_command_works("grep -E --version")) GTEST_SKIP() << "grep missing";
    temp_folder folder;
    constexpr size_t MIB = size_t{1} << 20;
    const struct {
        const char* name;
        std::string text;
        const char* pattern;
        long count;  // -1: not checked beyond grep
    } rows[] = {
        // "aab c": "aab", then an empty match before " " and before "c".
        {"stars in a starred group", repeated("aab c", MIB), "(a*b*)*", 3 * static_cast<long>(MIB / 5 + 1)},
        // One empty match per character.
        {"an optional in a plus", repeated("ab", MIB), "(x?)+", static_cast<long>(MIB)},
        {"a long optional count", repeated("a", MIB), "a{0,600}", static_cast<long>(MIB / 600 + 1)},
        {"an empty alternative", repeated("abac", MIB), "(a|b|)*c", static_cast<long>(MIB / 4)},
        {"plain words", repeated("palavra12, ", MIB), "[a-z]+[0-9]+", -1},
        {"an alternation with a long and short branch", repeated("aaab", MIB), "(a|aa)*b", static_cast<long>(MIB / 4)},
        {"stacked groups on a text without the end", repeated("a", MIB), "(.*)(.*)(.*)z", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_GE(row.text.size(), MIB);
        const std::string input = folder.write("in.txt", row.text);
        folder.write("pattern.txt", row.pattern);
        int status = 0;
        const std::vector<std::string> grep =
            outside_command_lines("grep -Eo -f " + (folder / "pattern.txt") + " " + input, &status);
        EXPECT_EQ(non_empty_matches(row.text, row.pattern), grep);
        const int count = zt_regex_count(row.text.c_str(), row.pattern);
        EXPECT_GE(count, 0) << zt_regex_last_error();
        if (row.count >= 0) {
            EXPECT_EQ(count, row.count);
        }
        EXPECT_EQ(take(zt_regex_replace(row.text.c_str(), row.pattern, "$0")), row.text);
    }
}

TEST(Regex, LongTextsAreSearchedWhole) {
    std::string text(size_t{1} << 20, 'a');
    text += "fim";
    EXPECT_TRUE(zt_regex_test(text.c_str(), "a+fim$"));
    EXPECT_TRUE(zt_regex_match_whole(text.c_str(), "(a|b)*fim"));
    EXPECT_EQ(take(zt_regex_find(text.c_str(), "f.m")), "fim");
    EXPECT_EQ(take(zt_regex_group(text.c_str(), "(a+)(f)", 2)), "f");
    EXPECT_EQ(take(zt_regex_replace(text.c_str(), "a+", "")), "fim");
    std::string pieces = "[";
    for (int i = 0; i < 1048; i++) pieces += "\"\",";  // 1,048 runs of 1,000 and 576 left over
    pieces += "\"" + std::string(576, 'a') + "fim\"]";
    EXPECT_EQ(split(text.c_str(), "a{1000}"), pieces);
}

// A back-reference is refused with its own message; a pattern the matcher
// rejects carries the matcher's reason; both give the neutral results.
TEST(Regex, RefusedPatternsSayWhy) {
    const struct {
        const char* pattern;
        const char* message;
    } rows[] = {
        {"(a*)\\1c", "referencias a grupos nao sao aceitas"},
        {"(a)(b)\\2", "referencias a grupos nao sao aceitas"},
        {"*a", "no argument for repetition operator: *"},
        {"a{1001}", "invalid repetition size: {1001}"},
        {"a{2,1}", "invalid repetition size: {2,1}"},
        {"(a{1,255}){1,255}c", "invalid repetition size: {1,255}"},
        {"(", "missing ): ("},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pattern);
        EXPECT_EQ(zt_regex_count("aab", row.pattern), -1);
        EXPECT_STREQ(zt_regex_last_error(), row.message);
        EXPECT_EQ(zt_regex_group_count(row.pattern), -1);
        EXPECT_STREQ(zt_regex_last_error(), row.message);
        EXPECT_EQ(take(zt_regex_replace("aab", row.pattern, "x")), "<null>");
        EXPECT_STREQ(zt_regex_last_error(), row.message);
    }
}

// The matcher's reason quotes the pattern; a long one is cut at a character
// start.
TEST(Regex, ALongReasonIsCutAtACharacterStart) {
    for (const std::string& filler : {std::string("é"), std::string("€")}) {
        SCOPED_TRACE(filler);
        std::string pattern = "(";
        while (pattern.size() < 3 * ZT_REGEX_ERROR_SIZE) pattern += filler;
        EXPECT_EQ(zt_regex_count("x", pattern.c_str()), -1);
        const std::string reason = zt_regex_last_error();
        ASSERT_EQ(reason.rfind("missing ): (", 0), 0u) << reason;
        EXPECT_LT(reason.size(), ZT_REGEX_ERROR_SIZE);
        EXPECT_GE(reason.size(), ZT_REGEX_ERROR_SIZE - filler.size());
        EXPECT_EQ((reason.size() - std::string("missing ): (").size()) % filler.size(), 0u);
    }
}

// The reason quotes the pattern: a pattern that is not UTF-8 is refused
// before anything of it is quoted, and a cut never leaves part of a number.
TEST(Regex, AReasonIsValidTextCutOutsideNumbers) {
    EXPECT_EQ(zt_regex_count("x", "(\xff\xfe"), -1);
    EXPECT_STREQ(zt_regex_last_error(), "invalid UTF-8");
    const std::string digits = "(" + std::string(3 * ZT_REGEX_ERROR_SIZE, '7');
    EXPECT_EQ(zt_regex_count("x", digits.c_str()), -1);
    EXPECT_STREQ(zt_regex_last_error(), "missing ): (") << "the number cut short is left out whole";
}

// What the extended syntax reads differently from the matcher's own notation,
// and patterns that look like references but are not.
TEST(Regex, ExtendedSyntaxDetails) {
    const struct {
        const char* text;
        const char* pattern;
        int count;
    } rows[] = {
        {"\\1\\1", "[\\1]+", 1},          // a backslash in brackets is an ordinary character
        {"a\\b", "[\\]", 1},
        {"\\1", "\\\\1", 1},             // an escaped backslash before a digit
        {"a)b)", ")", 2},                // a ")" that closes no group
        {"(a)", "\\(a\\)", 1},
        {"]a]", "[]a]", 3},              // "]" first in brackets
        {"x-y", "[^]a-]", 2},
        {"Ab1_ c", "[[:alpha:]]", 3},
        {"um dois", "\\w+", 2},
        {"um dois", "\\bd", 1},
        {"aaa", "a**", 1},
        {"ab\nab", "^ab$", 0},          // "^" and "$" are the text's ends only
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " / " + row.pattern);
        EXPECT_EQ(zt_regex_count(row.text, row.pattern), row.count) << zt_regex_last_error();
    }
    EXPECT_EQ(zt_regex_group_count("a)(b)"), 1);
    EXPECT_TRUE(zt_regex_match_whole("é", "."));  // one character, not one byte
    EXPECT_EQ(zt_regex_count("aaab", "(a|aa)*b"), 1);
    EXPECT_EQ(take(zt_regex_find("xabcabcy", "(abc|abcabc)")), "abcabc");  // the longest at the leftmost start
}

// A replacement's result is made whole up to its limit and refused, with the
// limit named, one byte past it, however the result grows.
TEST(Regex, AReplacementPastItsLimitIsRefusedWithItsReason) {
    constexpr size_t LIMIT = 8;
    const struct {
        const char* name;
        const char* text;
        const char* pattern;
        const char* with;
        const char* out;
    } rows[] = {
        {"a result of exactly the limit", "aaaa", "a", "bb", "bbbbbbbb"},
        {"one byte past it", "aaaab", "a", "bb", "<null>"},
        {"the text past it with no match", "123456789", "z", "", "<null>"},
        {"a template that repeats each match", "abc", "[a-c]", "$0$0$0", "<null>"},
        {"empty matches each given the template", "abcd", "x*", "--", "<null>"},
        {"a result shorter than a long text", "aaaaaaaaaaaaaaaa", "a+", "ok", "ok"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(take(zt_regex_replace_limited(row.text, row.pattern, row.with, LIMIT)), row.out);
        EXPECT_STREQ(zt_regex_last_error(),
                     std::string(row.out) == "<null>" ? "o resultado da troca passa do limite de 8 bytes" : "");
    }
    // The limit is the largest text a file read gives, far above what a
    // replacement once could make (16 MiB): a longer result is made whole.
    EXPECT_GE(zt_regex_replace_limit(), size_t{64} << 20);
    EXPECT_LE(zt_regex_replace_limit(), size_t{256} << 20);
    std::string text((size_t{16} << 20) + 10, 'x');
    text.back() = 'z';
    char* replaced = zt_regex_replace(text.c_str(), "z", "!");
    ASSERT_NE(replaced, nullptr) << zt_regex_last_error();
    EXPECT_EQ(std::strlen(replaced), text.size());
    EXPECT_EQ(replaced[text.size() - 1], '!');
    std::free(replaced);
}

// A split's list past the memory it may take is refused with the limit
// named; within it the list holds every piece.
TEST(Regex, ASplitListPastItsLimitIsRefusedWithItsReason) {
    EXPECT_EQ(split_list("a,b,c", ",", 100), "<null>");
    EXPECT_STREQ(zt_regex_last_error(), "a lista da divisão passa do limite de 100 bytes");
    EXPECT_EQ(split_list("a,b,c", ",", 4096), "[\"a\",\"b\",\"c\"]");
    EXPECT_STREQ(zt_regex_last_error(), "");
    EXPECT_EQ(split_list(std::string(200, 'a').c_str(), "z", 100), "<null>");  // one piece past it
    EXPECT_GE(zt_regex_list_limit(), size_t{64} << 20);
}

// A split's list is a list like any other: an item kept after the list goes
// stays whole, and the list grows and changes.
TEST(Regex, ASplitListOutlivesItsItemsAndChanges) {
    zt_json_node* list = zt_regex_split_list("um,dois,três", ",", zt_regex_list_limit());
    ASSERT_NE(list, nullptr);
    zt_json_node* kept = zt_json_array_get(list, 1);
    zt_json_node* added = zt_json_new_string("quatro");
    EXPECT_TRUE(zt_json_array_append(list, added));
    zt_json_release(added);
    EXPECT_TRUE(zt_json_array_remove(list, 0));
    EXPECT_EQ(take(zt_json_to_text(list)), "[\"dois\",\"três\",\"quatro\"]");
    zt_json_node* copy = zt_json_clone(list);
    zt_json_release(list);
    EXPECT_STREQ(zt_json_as_string(kept), "dois");
    EXPECT_EQ(take(zt_json_to_text(copy)), "[\"dois\",\"três\",\"quatro\"]");
    zt_json_release(copy);
    zt_json_release(kept);
}

class RegexBlocks : public BuiltinLibraryTest {};

TEST_F(RegexBlocks, BlocksGiveResultsOrNeutralValues) {
    add(zt_regex_descriptor());
    const struct {
        const char* type;
        std::vector<test_value> in;
        const char* out;
    } rows[] = {
        {"Regex.Test", {T("banana"), T("an")}, "int 1"},
        {"Regex.Test", {T("banana"), T("(")}, "int 0"},
        {"Regex.Match", {T("abc"), T("b")}, "int 0"},
        {"Regex.Match", {T("abc"), T("a.c")}, "int 1"},
        {"Regex.Find", {T("a1b22"), T("[0-9]+")}, "text \"1\""},
        {"Regex.Find", {T("abc"), T("z")}, "text \"\""},
        {"Regex.Group", {T("ana@x.com"), T("(.*)@(.*)"), I(1)}, "text \"ana\""},
        {"Regex.Group", {T("ana@x.com"), T("(.*)@(.*)"), R(2.9)}, "text \"x.com\""},
        {"Regex.Group", {T("ana@x.com"), T("(.*)@(.*)"), I(0)}, "text \"ana@x.com\""},
        {"Regex.Group", {T("ab"), T("(a)"), I(32)}, "text \"\""},
        {"Regex.Group", {T("ab"), T("(a)"), I(-1)}, "text \"\""},
        {"Regex.Group", {T("ab"), T("(a)"), R(1e300)}, "text \"\""},
        {"Regex.Count", {T("banana"), T("a")}, "int 3"},
        {"Regex.Count", {I(1001), T("0")}, "int 2"},  // a number input read as text
        {"Regex.Count", {T("abc"), T("(")}, "int -1"},
        {"Regex.Groups", {T("(a)(b(c))")}, "int 3"},
        {"Regex.Groups", {T("(")}, "int -1"},
        {"Regex.Replace", {T("banana"), T("a"), T("o")}, "text \"bonono\""},
        {"Regex.Replace", {T("banana"), T("("), T("o")}, "text \"\""},
        {"Regex.Split", {T("a,b,"), T(",")}, "JSON [\"a\",\"b\",\"\"]"},
        {"Regex.Split", {T(""), T(",")}, "JSON [\"\"]"},
        {"Regex.Split", {T("a,b"), T("(")}, "JSON []"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        zt_block* b = block(row.type);
        ASSERT_NE(b, nullptr);
        for (size_t i = 0; i < row.in.size(); i++) set_input(b, static_cast<int>(i), row.in[i]);
        EXPECT_EQ(run(b), row.out);
        EXPECT_EQ(error(), "") << "regex blocks never report";
    }
}

// A block whose search was told to stop part way reports it and outputs
// nothing, rather than a count, text or list cut short as if it were whole.
TEST_F(RegexBlocks, ASearchToldToStopIsTheBlocksError) {
    add(zt_regex_descriptor());
    const struct {
        const char* type;
        std::vector<test_value> in;
    } rows[] = {
        {"Regex.Count", {T("banana"), T("a")}},
        {"Regex.Replace", {T("banana"), T("a"), T("o")}},
        {"Regex.Split", {T("a,b,c"), T(",")}},
        {"Regex.Find", {T("banana"), T("n")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        zt_block* b = block(row.type);
        ASSERT_NE(b, nullptr);
        for (size_t i = 0; i < row.in.size(); i++) set_input(b, static_cast<int>(i), row.in[i]);
        zt_runtime_interrupt();
        const std::string out = run(b);
        zt_runtime_clear_interrupt();
        EXPECT_EQ(out, "nada");
        EXPECT_EQ(error(), "interrompido");
        clear_error();
        EXPECT_NE(run(b), "nada") << "the next evaluation searches again";
        EXPECT_EQ(error(), "");
    }
}

// A long text is replaced on a worker and its result, longer than a
// replacement once could make, is the block's output whole.
TEST_F(RegexBlocks, ALongReplacementIsTheBlocksOutputWhole) {
    add(zt_regex_descriptor());
    std::string text((size_t{16} << 20) + 10, 'x');
    text[0] = 'z';
    zt_block* b = block("Regex.Replace", {T(text.c_str()), T("z"), T("!")});
    ASSERT_NE(b, nullptr);
    zt_block_evaluate(b, runtime_);
    EXPECT_EQ(error(), "");
    ASSERT_EQ(b->outputs[0].tag, ZT_TAG_TEXT);
    const char* out = b->outputs[0].as.s;
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::strlen(out), text.size());
    EXPECT_EQ(out[0], '!');
}

TEST_F(RegexBlocks, EveryBlockIsDocumentedInItsSource) {
    char saved[PATH_MAX] = "";
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(ZT_SOURCE_DIR), 0);
    zt_library* library = add(zt_regex_descriptor());
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(zt_library_type_count(library), 8);
    for (int i = 0; i < zt_library_type_count(library); i++) {
        const char* name = zt_library_types(library)[i]->name;
        SCOPED_TRACE(name);
        const zt_doc_entry* entry = zt_doc_find(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_GT(zt_doc_find_line(entry), 0) << entry->function_name;
    }
    EXPECT_STREQ(zt_doc_find("Regex.Replace")->description, "Substitui as ocorrencias ($1..$9 como retorno)");
    EXPECT_EQ(chdir(saved), 0);
}

}  // namespace
