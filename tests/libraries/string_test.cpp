// The string library: its types, every block run by a flag script (with and
// without the expression compiler), UTF-8 letters counted as characters, and
// the 1 MiB cap on made texts.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builtin_library_fixture.h"
#include "library_script_fixture.h"
#include "zt_runtime.h"
#include "zt_doc.h"
#include "zt_park.h"
#include "zt_string.h"
#include "zt_string_index.h"

namespace {

using libscript::script_row;

// Adds the string descriptor to the base fixture before each test. Tests then either inspect the
// registered library through library_ or build blocks by type name and evaluate them directly,
// without a script.
class StringLibrary : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        // The base set-up comes first, so that add works on a fixture that is ready.
        BuiltinLibraryTest::SetUp();
        library_ = add(zt_string_descriptor());
    }

    // Null until SetUp has run. The registration test asserts that it is set before reading
    // through it.
    zt_library* library_ = nullptr;
};

// Pins what the editor and saved scripts can see: the category, the number and order of the types,
// their documentation, their condition flags and their default inputs. Adding or moving a type
// means changing the count and the two end names together.
TEST_F(StringLibrary, RegistersItsTypesDocumentedWithConditions) {
    ASSERT_NE(library_, nullptr);
    EXPECT_STREQ(zt_library_category(library_)->name, "Texto");
    EXPECT_FLOAT_EQ(zt_library_category(library_)->g, 99.0f / 255.0f);
    EXPECT_FLOAT_EQ(zt_library_category(library_)->dark_r, 170.0f / 255.0f);
    // An ASSERT, since the next lines index the array. With fewer than 19 types, index 18 would
    // read past the last one.
    ASSERT_EQ(zt_library_type_count(library_), 19);
    EXPECT_STREQ(zt_library_types(library_)[0]->name, "String.Upper");
    EXPECT_STREQ(zt_library_types(library_)[18]->name, "String.FromCode");

    // The checks run in a lambda, so a failing ASSERT_NE leaves the lambda and not the test: the
    // remaining types are skipped, but the checks of the defaults below still run.
    libscript::in_source_dir([&] {
        for (int i = 0; i < zt_library_type_count(library_); i++) {
            const zt_block_type* t = zt_library_types(library_)[i];
            SCOPED_TRACE(t->name);
            const zt_doc_entry* entry = zt_doc_find(t->name);
            ASSERT_NE(entry, nullptr);
            EXPECT_GT(zt_doc_find_line(entry), 0) << entry->function_name;
            // The mark of a condition is a "?" in the name of the first output. The flags must
            // then equal ZT_OUTPUT_CONDITION exactly, and 0 for a type without the mark, so a name
            // and a flag that disagree fail in both directions.
            bool condition = std::strstr(t->output_specs[0].name, "?") != nullptr;
            EXPECT_EQ(zt_type_output_flags(t, 0), condition ? ZT_OUTPUT_CONDITION : 0);
        }
    });
    // Defaults are one string with a "|" between the inputs, in input order: the text, the part to
    // look for and its replacement. A type without defaults has a null pointer, not an empty
    // string.
    EXPECT_STREQ(type("String.Replace")->defaults, "olá mundo|mundo|Zentro");
    EXPECT_EQ(type("String.IsEmpty")->defaults, nullptr);
}

// --- blocks in scripts -----------------------------------------------------------

class StringScripts : public libscript::LibraryScripts {
  protected:
    // "repita text n vezes" as a reporter.
    int repeat(libscript::arg text, const char* times) { return r("String.Repeat", {text, times}); }
};

// A row is a name, a lambda that builds the reporters (inner calls first, as arguments) and the
// printed result with its type word. Positions count letters from 1: letters 0 to 2 of "Zentro"
// are "Ze", as position 0 holds nothing. The signs × and ÷ sit among the accented Latin-1 letters
// and ß and ÿ are 32 apart, so a plain shift by 32 would spoil them. Code 55296 is the first
// surrogate and 1114112 is one past the last code point; both give an empty text.
TEST_F(StringScripts, LettersAreUtf8Characters) {
    check_all({
        {"upper maçã", [this] { return r("String.Upper", {"maçã"}); }, "text \"MAÇÃ\""},
        {"upper keeps ÷ ß ÿ", [this] { return r("String.Upper", {"àé÷ßÿz"}); }, "text \"ÀÉ÷ßÿZ\""},
        {"lower keeps × and ÷", [this] { return r("String.Lower", {"ÀÉÎ×÷Q"}); }, "text \"àéî×÷q\""},
        {"letters 1 to 4", [this] { return r("String.Sub", {"Zentro", "1", "4"}); }, "text \"Zent\""},
        {"letters 0 to 2", [this] { return r("String.Sub", {"Zentro", "0", "2"}); }, "text \"Ze\""},
        {"letters 5 to 3", [this] { return r("String.Sub", {"Zentro", "5", "3"}); }, "text \"\""},
        {"letters 3 to 100", [this] { return r("String.Sub", {"Zentro", "3", "100"}); }, "text \"ntro\""},
        {"letters 3 to 4 of maçã", [this] { return r("String.Sub", {"maçã", "3", "4"}); }, "text \"çã\""},
        {"letter 3 of maçã", [this] { return r("String.Letter", {"maçã", "3"}); }, "text \"ç\""},
        {"letter 9 of maçã", [this] { return r("String.Letter", {"maçã", "9"}); }, "text \"\""},
        {"letter 2.9 is letter 2", [this] { return r("String.Letter", {"maçã", text("2.9")}); }, "text \"a\""},
        {"length of maçã", [this] { return r("String.Length", {"maçã"}); }, "int 4"},
        {"length of nothing", [this] { return r("String.Length", {""}); }, "int 0"},
        {"length of a long text", [this] { return r("String.Length", {repeat("maçã", "100000")}); }, "int 400000"},
        {"find na in banana", [this] { return r("String.Find", {"banana", "na"}); }, "int 3"},
        {"find counts characters", [this] { return r("String.Find", {"maçã!", "ã"}); }, "int 4"},
        {"find an empty part", [this] { return r("String.Find", {"banana", text("")}); }, "int 0"},
        {"find an absent part", [this] { return r("String.Find", {"banana", "x"}); }, "int 0"},
        {"find late in a long text",
         [this] { return r("String.Find", {r("Text.Concat", {repeat("ç", "1000"), "fim"}), "fim"}); }, "int 1001"},
        {"reverse maçã", [this] { return r("String.Reverse", {"maçã"}); }, "text \"ãçam\""},
        {"code of é", [this] { return r("String.Code", {"é"}); }, "int 233"},
        {"code of €", [this] { return r("String.Code", {"€uro"}); }, "int 8364"},
        {"code of nothing", [this] { return r("String.Code", {text("")}); }, "int 0"},
        {"code of a broken sequence", [this] { return r("String.Code", {text("\xC3(")}); }, "int 195"},
        {"letter of code 65", [this] { return r("String.FromCode", {"65"}); }, "text \"A\""},
        {"letter of code 233", [this] { return r("String.FromCode", {"233"}); }, "text \"é\""},
        {"letter of code 128512", [this] { return r("String.FromCode", {"128512"}); }, "text \"😀\""},
        {"a surrogate gives nothing", [this] { return r("String.FromCode", {"55296"}); }, "text \"\""},
        {"past 10FFFF gives nothing", [this] { return r("String.FromCode", {"1114112"}); }, "text \"\""},
        {"code 0 gives nothing", [this] { return r("String.FromCode", {"0"}); }, "text \"\""},
        {"a negative code gives nothing", [this] { return r("String.FromCode", {"-65"}); }, "text \"\""},
    });
}

// A split gives the same list whatever the number of its pieces: a few are
// made one by one, many share the nodes of equal words; letters alike.
TEST_F(StringScripts, SplitsOfFewAndManyPiecesGiveTheSameLists) {
    // These vectors own the strings that the rows point into. They are filled completely before a
    // row is built, because a later push_back could move the strings and leave the pointers taken
    // with c_str() dangling.
    std::vector<std::string> texts;
    std::vector<std::string> lists;
    std::vector<std::string> names;
    for (int count : {1, 2, 63, 64, 65, 100}) {
        std::string line;
        std::string list = "JSON [";
        for (int k = 0; k < count; k++) {
            // Each third word is empty and the others repeat after five, so the line holds both
            // empty and equal pieces: it starts "p0,p1,,p3,p4,,p1,p2,". With 63 pieces the last
            // word (k = 62) is empty, so that line ends in a comma and its list must end in an
            // empty text.
            const std::string word = k % 3 == 2 ? "" : "p" + std::to_string(k % 5);
            // The comma goes before each word but the first, so count words carry count - 1 commas
            // and the split must give back exactly count pieces.
            line += (k > 0 ? "," : "") + word;
            list += (k > 0 ? ",\"" : "\"") + word + "\"";
        }
        texts.push_back(line);
        lists.push_back(list + "]");
        names.push_back(std::to_string(count) + " pieces");
    }
    std::string letters;
    std::string letter_list = "JSON [";
    // Two-byte and one-byte letters alternate: 70 letters in 105 bytes. A cut made by bytes
    // instead of letters would break a "ç" or give 105 pieces.
    for (int k = 0; k < 70; k++) {
        letters += k % 2 == 0 ? "ç" : "a";
        letter_list += k > 0 ? "," : "";
        letter_list += k % 2 == 0 ? "\"ç\"" : "\"a\"";
    }
    letter_list += "]";
    std::vector<script_row> rows;
    for (size_t i = 0; i < texts.size(); i++) {
        // The lambda runs later, inside check_all, so it copies i, which is gone when the loop
        // ends, and refers to texts, which lives until the end of the test.
        rows.push_back({names[i].c_str(), [this, &texts, i] { return r("String.Split", {text(texts[i].c_str()), ","}); },
                        lists[i].c_str()});
    }
    rows.push_back({"70 letters", [this, &letters] { return r("String.Split", {text(letters.c_str()), text("")}); },
                    letter_list.c_str()});
    check_all(rows);
}

// Conditions print as int 1 or 0. An empty part is contained in and starts any text tried here,
// yet replacing it changes nothing. Splitting "a,,b," keeps its two empty pieces, while splitting
// an empty text gives an empty list and not a list of one empty piece. The number 1234567.5 must
// keep its digits inside a list, where six significant digits would print 1.23457e+06.
TEST_F(StringScripts, SearchesSplitsAndTests) {
    check_all({
        {"replace a word", [this] { return r("String.Replace", {"olá mundo", "mundo", "Zentro"}); },
         "text \"olá Zentro\""},
        {"replace every occurrence", [this] { return r("String.Replace", {"aaa", "a", "bb"}); }, "text \"bbbbbb\""},
        {"replace nothing", [this] { return r("String.Replace", {"abc", text(""), "x"}); }, "text \"abc\""},
        {"trim", [this] { return r("String.Trim", {text("  olá \t\n")}); }, "text \"olá\""},
        {"repeat", [this] { return r("String.Repeat", {"ab", "3"}); }, "text \"ababab\""},
        {"repeat a negative count", [this] { return r("String.Repeat", {"ab", "-2"}); }, "text \"\""},
        {"split at commas", [this] { return r("String.Split", {"a,,b,", ","}); }, "JSON [\"a\",\"\",\"b\",\"\"]"},
        {"split into letters", [this] { return r("String.Split", {"maçã", text("")}); },
         "JSON [\"m\",\"a\",\"ç\",\"ã\"]"},
        {"split an empty text", [this] { return r("String.Split", {text(""), ","}); }, "JSON []"},
        {"split at a long separator", [this] { return r("String.Split", {"a--b", "--"}); }, "JSON [\"a\",\"b\"]"},
        {"contains ignores Latin-1 case", [this] { return r("String.Contains", {"MAÇÃ", "çã"}); }, "int 1"},
        {"contains Ç", [this] { return r("String.Contains", {"maçã", "Ç"}); }, "int 1"},
        {"contains nothing", [this] { return r("String.Contains", {"maçã", text("")}); }, "int 1"},
        {"does not contain", [this] { return r("String.Contains", {"maçã", "x"}); }, "int 0"},
        {"starts with", [this] { return r("String.StartsWith", {"Zentro", "Zent"}); }, "int 1"},
        {"starts with nothing", [this] { return r("String.StartsWith", {"Zentro", text("")}); }, "int 1"},
        {"shorter text", [this] { return r("String.StartsWith", {"Ze", "Zentro"}); }, "int 0"},
        {"ends with", [this] { return r("String.EndsWith", {"foto.png", ".png"}); }, "int 1"},
        {"shorter than the end", [this] { return r("String.EndsWith", {"png", ".png"}); }, "int 0"},
        {"3.14 is a number", [this] { return r("String.IsNumber", {"3.14"}); }, "int 1"},
        {"blanks around 2e3", [this] { return r("String.IsNumber", {text(" 2e3 ")}); }, "int 1"},
        {"inf is a number", [this] { return r("String.IsNumber", {"inf"}); }, "int 1"},
        {"3,5 is not", [this] { return r("String.IsNumber", {"3,5"}); }, "int 0"},
        {"1x is not", [this] { return r("String.IsNumber", {"1x"}); }, "int 0"},
        {"empty is not", [this] { return r("String.IsNumber", {""}); }, "int 0"},
        {"empty text", [this] { return r("String.IsEmpty", {""}); }, "int 1"},
        {"blanks only", [this] { return r("String.IsEmpty", {text(" \t ")}); }, "int 1"},
        {"a letter", [this] { return r("String.IsEmpty", {" a"}); }, "int 0"},
        {"text of 42", [this] { return r("String.From", {"42"}); }, "text \"42\""},
        {"text of 2.5", [this] { return r("String.From", {"2.5"}); }, "text \"2.5\""},
        {"text of a list", [this] { return r("String.From", {r("List.From", {"1, 2.5, banana"})}); },
         "text \"[1,2.5,\"banana\"]\""},
        {"text of a large number in a list", [this] { return r("String.From", {r("List.Of", {"1234567.5", "", ""})}); },
         "text \"[1234567.5]\""},
        {"text of nothing", [this] { return r("String.From", {""}); }, "text \"\""},
    });
}

TEST_F(StringScripts, RepeatsStopAtOneMebibyteAndReplacementsAtTheTextBound) {
    // A repeat is cut to the copies that fit and the script goes on; a
    // replacement past the text bound every block shares is refused, and the
    // failing step leaves r unset.
    char message[160];
    // The expected message is asked of the function that words it, so the test follows the bound
    // without repeating its number or text.
    zt_text_limit_message(message, sizeof message);
    // The results count letters, while the cap counts bytes. For "maçã", 1048576 / 6 leaves 174762
    // whole copies, and 174762 · 4 letters is 699048. The first replacement makes 2000 · 800 =
    // 1600000 bytes, above 1 MiB and still allowed, because replacements answer to the larger
    // shared bound.
    check_all({
        {"ab 10,000,000 times gives 524,288 copies",
         [this] { return r("String.Length", {repeat("ab", "10000000")}); }, "int 1048576"},
        {"exactly 1 MiB is allowed", [this] { return r("String.Length", {repeat("ab", "524288")}); }, "int 1048576"},
        {"one copy more than fits", [this] { return r("String.Length", {repeat("ab", "524289")}); }, "int 1048576"},
        {"a long text repeated: 174,762 whole copies of its 6 bytes",
         [this] { return r("String.Length", {repeat(text("maçã"), "300000")}); }, "int 699048"},
        {"replacing past 1 MiB",
         [this] { return r("String.Length", {r("String.Replace", {repeat("a", "2000"), "a", repeat("xy", "400")})}); },
         "int 1600000"},
        {"replacing past the text bound",
         [this] {
             // Each of the 1048576 letters would become 1048576 bytes, 2^40 bytes in all, so the
             // refusal has to come before memory for the result is asked for. The null expected
             // value goes with the message of the failing step.
             return r("String.Length",
                      {r("String.Replace", {repeat("a", "1048576"), "a", repeat("xy", "524288")})});
         },
         nullptr, message},
    });
}

// Evaluates the block directly, which gives access to the raw bytes of the output. For "abc" the
// cap leaves 349525 copies, 1048575 bytes: one byte stays unused, since a copy is never cut. The
// real 1e300 is far beyond a 64-bit integer and must still end at the cap.
TEST_F(StringLibrary, RepeatGivesTheCopiesThatFitWithoutAnError) {
    const struct {
        const char* text;
        test_value times;
        size_t bytes;
    } rows[] = {
        {"ab", I(10000000), 2 * 524288},
        {"ab", R(1e300), 2 * 524288},
        {"ab", I(524288), 2 * 524288},
        {"abc", I(1000000), 3 * 349525},
        {"maçã", I(300000), 6 * 174762},
        {"ab", I(3), 6},
        {"ab", I(-2), 0},
        {"", I(10000000), 0},
    };
    for (const auto& row : rows) {
        // The count is held either as a real or as an integer, and its kind says which field to
        // read for the trace.
        SCOPED_TRACE(std::string(row.text) + " times " + std::to_string(row.times.k == test_value::kind::real
                                                                                ? row.times.d
                                                                                : static_cast<double>(row.times.i)));
        zt_block* b = block("String.Repeat", {T(row.text), row.times});
        zt_block_evaluate(b, runtime_);
        // An ASSERT, because the next line reads the output as a text pointer.
        ASSERT_EQ(b->outputs[0].tag, ZT_TAG_TEXT);
        const std::string out = b->outputs[0].as.s;
        EXPECT_EQ(out.size(), row.bytes);
        EXPECT_LE(out.size(), ZT_STRING_MAX_BYTES);
        const size_t length = std::strlen(row.text);
        // Steps through the output one copy at a time. The test on length keeps the row with an
        // empty text from stepping by 0. If the last copy were cut, compare would see fewer bytes
        // than the text has and differ.
        for (size_t at = 0; length > 0 && at < out.size(); at += length) {
            ASSERT_EQ(out.compare(at, length, row.text), 0) << "whole copies only, at " << at;
        }
        // Cutting the count is a normal result: no error may be left behind.
        EXPECT_EQ(error(), "");
    }
}

// --- functions -------------------------------------------------------------------

std::string take(char* text) {
    // Takes over a text made by the library, copies it and frees it, so calls can be compared in
    // one expression. A null result reads as "(null)" and so can't pass for an empty text.
    std::string out = text != nullptr ? text : "(null)";
    std::free(text);
    return out;
}

TEST(StringFunctions, CutSequencesAndNullTexts) {
    EXPECT_EQ(zt_string_length(nullptr), 0);
    EXPECT_EQ(zt_string_length("a\xC3"), 2);            // a sequence cut by the end ends there
    EXPECT_EQ(zt_string_length("\x80\x80"), 2);         // stray continuation bytes count one each
    EXPECT_EQ(zt_string_length("\xC3(x"), 2);           // a lead byte takes its length, valid or not
    // The cut sequence counts as one letter and moves to the front with its bytes in order. The
    // expected literal is in two parts because "b" and "a" are hex digits and would otherwise join
    // the \x82 escape.
    EXPECT_EQ(take(zt_string_reverse("ab\xE2\x82")), "\xE2\x82" "ba");
    EXPECT_EQ(take(zt_string_reverse(nullptr)), "");
    // Bounds at the ends of the 64-bit range: stepping a position by one without a check would
    // overflow here.
    EXPECT_EQ(take(zt_string_sub("maçã", INT64_MIN, INT64_MAX)), "maçã");
    EXPECT_EQ(take(zt_string_sub("maçã", INT64_MAX, INT64_MAX)), "");
    EXPECT_EQ(take(zt_string_upper(nullptr)), "");
    EXPECT_EQ(take(zt_string_upper("\xC3")), "\xC3");   // a lead byte at the end is left alone
    // The byte A7 is the second byte of "ç". Letters before the match are counted, so the answer
    // is 3, the place of the letter that holds the byte.
    EXPECT_EQ(zt_string_find("maçã", "\xA7"), 3);       // a byte match inside ç is at ç
    EXPECT_TRUE(zt_string_is_number(" -1e5 "));
    EXPECT_FALSE(zt_string_is_number(nullptr));
    EXPECT_EQ(take(zt_string_trim(nullptr)), "");
}

TEST(StringFunctions, ReplacementsPastTheBoundAreNotMade) {
    // "çx" is three bytes: 333 of them fit a bound of 999 bytes, 334 do not.
    struct row {
        // How many letters "a" the source has, and so how many replacements are made.
        size_t as;
        size_t limit;
        bool made;
    };
    // The bound is inclusive: 333 · 3 = 999 passes at 999 and fails at 998. With no letters and a
    // bound of 0 the result is an empty text, which is made, not a null one.
    const row rows[] = {{333, 999, true}, {334, 999, false}, {333, 998, false}, {0, 0, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.as) + " within " + std::to_string(r.limit));
        const std::string as(r.as, 'a');
        bool cut = !r.made;
        char* made = zt_string_replace_within(as.c_str(), "a", "çx", r.limit, &cut);
        // The flag and the pointer must agree: a refused replacement sets cut and returns null, a
        // made one returns a text that the caller frees.
        EXPECT_EQ(cut, !r.made);
        EXPECT_EQ(made != nullptr, r.made);
        if (made != nullptr) {
            EXPECT_EQ(std::strlen(made), 3 * r.as);
        }
        std::free(made);
    }
    bool cut = false;
    std::string out;
    out = take(zt_string_replace("aaa", "a", "çx", &cut));
    EXPECT_FALSE(cut);
    EXPECT_EQ(out, "çxçxçx");
    // A result shorter than the source, with a null cut pointer, which a caller may pass when it
    // doesn't need the flag. The "b" just written isn't joined with what follows to look for new
    // matches.
    out = take(zt_string_replace("abab", "ab", "b", nullptr));
    EXPECT_EQ(out, "bb");
}

}  // namespace

namespace {

// "letras A a B" over a long shared text: the first cut is made by a parked
// work that makes the text's letter index and keeps it with the text; every
// later cut, through any value holding the text, follows that index in place.
// A stop while the first is parked keeps nothing.
TEST_F(StringLibrary, ALongSharedTextKeepsTheLetterIndexItsFirstCutMade) {
    std::string long_text;
    while (long_text.size() < ZT_PARK_LONG_BYTES) long_text += "maçã ";
    // The text grows by whole pieces of 7 bytes, so the division is exact. A piece has 5 letters,
    // which makes 5 · pieces the position of the last letter.
    const auto pieces = static_cast<int64_t>(long_text.size() / std::strlen("maçã "));
    zt_value text = zt_value_text(long_text.c_str());
    // Made before an index exists. Finding the index through this value later shows that it
    // belongs to the shared text and not to the value used for the cut.
    zt_value copy = zt_value_copy(&text);

    zt_block* stopped = block("String.Sub", {T(""), I(1), I(4)});
    zt_block_set_input_default(stopped, 0, &text);
    // Lets the evaluation park. The suspension counter is read just before, so a rise of exactly
    // one shows that this cut was handed to a worker.
    runtime_->can_suspend = true;
    const uint32_t before = runtime_->suspensions;
    zt_block_evaluate(stopped, runtime_);
    EXPECT_EQ(runtime_->suspensions, before + 1);  // parked on its worker
    // Destroying the block while its work is parked is the stop being tested. The text must come
    // out of it without an index, which the check of the note below confirms.
    zt_block_destroy(stopped, runtime_);
    // Turned off again, as the cuts below compare their result as soon as run returns.
    runtime_->can_suspend = false;
    EXPECT_EQ(zt_value_text_note(&text, ZT_STRING_LETTER_NOTE), nullptr);

    zt_block* sub = block("String.Sub");
    zt_block_set_input_default(sub, 0, &text);
    struct Row {
        int64_t from;
        int64_t to;
        std::string expected;
    };
    // The second row starts two letters before the last one and asks for seven past the end, so it
    // gives the final "ç", "ã" and blank. Row 0 to 2 starts before the text, and 9 to 8 is an
    // empty range.
    const Row rows[] = {
        {1, 4, "maçã"},
        {5 * pieces - 2, 5 * pieces + 7, "çã "},
        {3, 7, "çã ma"},
        {0, 2, "ma"},
        {9, 8, ""},
    };
    for (int pass = 0; pass < 2; pass++) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::to_string(row.from) + " a " + std::to_string(row.to));
            set_input(sub, 1, I(row.from));
            set_input(sub, 2, I(row.to));
            EXPECT_EQ(run(sub), "text \"" + row.expected + "\"");
            // Asked through copy even in the first pass, when the block cuts through text: both
            // values must show the same index.
            EXPECT_NE(zt_value_text_note(&copy, ZT_STRING_LETTER_NOTE), nullptr);
        }
        zt_block_set_input_default(sub, 0, &copy);  // the same text through another value
    }
    EXPECT_EQ(error(), "");
    zt_value_destroy(&copy);
    zt_value_destroy(&text);
}

}  // namespace
