// Values: construction, formatting, numbers, truthiness, equality, type names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zt_json.h"
#include "zt_ref.h"
#include "zt_text_letters.h"
#include "zt_value.h"

namespace {

// Owns a value for the length of a test.
struct Owned {
    // Tests read this field directly when they need the tag or the plain value, for example
    // `v.v.tag` or `format(v.v)`.
    zt_value v;
    explicit Owned(zt_value value) : v(value) {}
    // The value is destroyed at the end of the scope, also when a failed ASSERT returns early from
    // the test. Inside this struct `&v` is the ordinary address of the field, not the overloaded
    // operator below.
    ~Owned() { zt_value_destroy(&v); }
    // Two owners of one value would destroy it twice, so copying is ruled out. Arrays of rows can
    // still hold `Owned` fields because each one is built in place from a temporary.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    // Taking the address of an `Owned` gives the address of the value it holds, so `&text` can be
    // passed straight to the zt_value functions. The pointer is const; write `&ok.v` where a
    // pointer to the field itself is wanted.
    const zt_value* operator&() const { return &v; }
};

// The text returned by zt_value_to_text belongs to the caller, so it is copied into a std::string
// and freed here. A null result becomes "<null>", which shows up as a plain mismatch; building a
// std::string from a null pointer would be undefined.
std::string format(const zt_value& v) {
    char* text = zt_value_to_text(&v);
    std::string s = text != nullptr ? text : "<null>";
    std::free(text);
    return s;
}

// The value takes its own reference to the node, so the one from parsing is given back here. The
// returned value is then the only holder, and destroying it frees the tree.
zt_value json_value(const char* text) {
    zt_json_node* node = zt_json_parse(text, nullptr, 0);
    zt_value v = zt_value_from_json(node);
    zt_json_release(node);
    return v;
}

// The integer range stops just short of 1e15 on both sides: 999999999999999 becomes an integer
// while 1e15 and -1e15 stay real. Negative zero becomes the integer 0 and loses its sign.
// Infinities and NaN keep the real tag but are written as "0".
TEST(Value, NumberChoosesIntegerOnlyInsideTheIntegerRule) {
    struct Row {
        double in;
        int tag;
        const char* text;
    } rows[] = {
        {3.0, ZT_TAG_INT, "3"},
        {3.5, ZT_TAG_REAL, "3.5"},
        {1e15, ZT_TAG_REAL, "1e+15"},
        {-1e15, ZT_TAG_REAL, "-1e+15"},
        {999999999999999.0, ZT_TAG_INT, "999999999999999"},
        {-0.0, ZT_TAG_INT, "0"},
        {INFINITY, ZT_TAG_REAL, "0"},
        {-INFINITY, ZT_TAG_REAL, "0"},
        {NAN, ZT_TAG_REAL, "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        Owned v(zt_value_number(row.in));
        EXPECT_EQ(v.v.tag, row.tag);
        EXPECT_EQ(format(v.v), row.text);
    }
}

TEST(Value, FormatsEachTag) {
    Owned real01(zt_value_real(0.1));
    Owned real1e20(zt_value_real(1e20));
    Owned neg(zt_value_int(-7));
    Owned text(zt_value_text("olá"));
    Owned null_text(zt_value_text(nullptr));
    // Strings inside a list keep their JSON quotes when formatted, while a JSON string standing
    // alone, like `string_node` below, is written without them.
    Owned list(json_value("[1,\"a\",{\"k\":true}]"));
    Owned string_node(json_value("\"abc\""));
    EXPECT_EQ(format(real01.v), "0.1");
    EXPECT_EQ(format(real1e20.v), "1e+20");
    EXPECT_EQ(format(neg.v), "-7");
    EXPECT_EQ(format(text.v), "olá");
    EXPECT_EQ(format(null_text.v), "");
    EXPECT_EQ(format(zt_value{}), "");
    EXPECT_EQ(format(list.v), "[1,\"a\",{\"k\":true}]");
    EXPECT_EQ(format(string_node.v), "abc");
    EXPECT_EQ(format(zt_value_block(nullptr)), "[bloco ?]");
}

TEST(Value, FormatMeasuresAndCutsAtCharacterBoundary) {
    Owned text(zt_value_text("aé"));  // 'a' then two bytes
    // Room for two bytes and the NUL. The text has three bytes, so a plain cut would leave 'a' and
    // the first byte of 'é'; the cut steps back to "a". The result is 3 in both calls because it
    // is the length of the full text, not of what was written.
    char buffer[3];
    EXPECT_EQ(zt_value_format(&text, nullptr, 0), 3);
    EXPECT_EQ(zt_value_format(&text, buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "a");  // never half a character
}

// A preview of any value is a start of its full text and says whether it is
// whole; a text or a JSON tree keeps every whole character that fits (a
// number is never shown cut in the middle, as zt_value_format does).
TEST(Value, FormatStartIsTheFullTextsStartAtEverySize) {
    struct Row {
        Owned value;
        bool every_character;
    } rows[] = {
        {Owned(zt_value_int(-123456)), false},
        {Owned(zt_value_real(0.1)), false},
        {Owned(zt_value_text("maçã verde")), true},
        {Owned(zt_value_text(nullptr)), true},
        {Owned(zt_value{}), true},
        {Owned(json_value("[1,\"é\",{\"k\":[true,null]}]")), true},
        {Owned(json_value("\"ação\"")), true},
        {Owned(zt_value_block(nullptr)), false},
    };
    for (const Row& row : rows) {
        const std::string full = format(row.value.v);
        // Sizes run from 1, where only the NUL fits, to two more than the text's length, so the
        // exact fit and a buffer with room to spare are both covered.
        for (size_t size = 1; size <= full.size() + 2; size++) {
            SCOPED_TRACE(full + " in " + std::to_string(size));
            // The filler makes a missing NUL visible: leftover '#' characters would end up in
            // `shown` and break the comparison with the full text.
            std::string buffer(size, '#');
            const bool whole = zt_value_format_start(&row.value, buffer.data(), size);
            // The text is whole only if its bytes and the NUL fit. "-123456" has 7 bytes, so size
            // 8 reports true and size 7 reports false.
            EXPECT_EQ(whole, full.size() < size);
            const std::string shown = buffer.c_str();
            // Searching backwards from position 0 can match only at position 0, so this is a
            // starts-with test. An empty preview passes it too.
            EXPECT_EQ(full.rfind(shown, 0), 0u) << shown;
            if (!row.every_character) continue;
            // The expected cut starts at the last byte that leaves room for the NUL and steps back
            // while the first byte left out is a continuation byte. For "maçã verde" in 4 bytes it
            // starts at 3, finds the second byte of 'ç' there and ends at 2, giving "ma". When the
            // whole text fits, no step is taken.
            size_t expected = std::min(full.size(), size - 1);
            while (expected > 0 && expected < full.size() && (static_cast<unsigned char>(full[expected]) & 0xC0) == 0x80) {
                expected--;
            }
            EXPECT_EQ(shown, full.substr(0, expected));
        }
    }
    char buffer[4];
    // With size 0 there is no room even for the NUL, so nothing can be shown and the answer is
    // false.
    EXPECT_FALSE(zt_value_format_start(nullptr, buffer, 0));
}

TEST(Value, ParsesNumbers) {
    struct Row {
        const char* text;
        bool ok;
        double number;
    } rows[] = {
        {"  42  ", true, 42},
        {"4,5", true, 4.5},
        {"-3,25", true, -3.25},
        {"4,5,6", false, 0},
        {"4.5,6", false, 0},
        {"1,000,000", false, 0},
        {"1e3", true, 1000},
        {"", false, 0},
        {"   ", false, 0},
        {"12abc", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"1e999", false, 0},
        {"- 1", false, 0},
    };
    // A single comma works as the decimal sign, but a second separator of either kind makes the
    // text invalid, so "1,000,000" is refused instead of being read as thousands. Spaces around
    // the number are skipped, and a result too large for a double, such as 1e999, is refused as
    // well.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        double out = -1;
        EXPECT_EQ(zt_value_parse_number(row.text, &out), row.ok);
        if (row.ok) {
            EXPECT_DOUBLE_EQ(out, row.number);
        }
    }
    EXPECT_FALSE(zt_value_parse_number(nullptr, nullptr));
    // The limit is on the length of the text, not on the size of the number: 127 digits are
    // accepted and 128 are not, though both values fit easily in a double. The null output pointer
    // shows that a caller may ask only whether a text is a number.
    std::string longest(127, '1');
    EXPECT_TRUE(zt_value_parse_number(longest.c_str(), nullptr));
    std::string too_long(128, '1');
    EXPECT_FALSE(zt_value_parse_number(too_long.c_str(), nullptr));
}

TEST(Value, ConvertsToInteger) {
    Owned two_comma_five(zt_value_text("2,5"));
    Owned minus_half(zt_value_real(-0.5));
    Owned half(zt_value_real(2.5));
    Owned huge(zt_value_real(1e19));
    Owned tiny(zt_value_real(-1e19));
    Owned list(json_value("[1]"));
    Owned word(zt_value_text("abc"));
    Owned big_int(zt_value_int(INT64_MAX));
    // Halves round away from zero: 2.5 becomes 3 and -0.5 becomes -1. The text "2,5" is first read
    // as a number and then follows the same rule.
    EXPECT_EQ(zt_value_to_int(&two_comma_five, 0), 3);
    EXPECT_EQ(zt_value_to_int(&minus_half, 0), -1);
    EXPECT_EQ(zt_value_to_int(&half, 0), 3);
    // Reals outside the 64-bit range are clamped to its nearest end. The largest int64_t is about
    // 9.22e18, so 1e19 gives INT64_MAX and -1e19 gives INT64_MIN.
    EXPECT_EQ(zt_value_to_int(&huge, 0), INT64_MAX);
    EXPECT_EQ(zt_value_to_int(&tiny, 0), INT64_MIN);
    // The second argument is the answer for values that are not numbers, here a list and a text
    // that does not parse.
    EXPECT_EQ(zt_value_to_int(&list, 77), 77);
    EXPECT_EQ(zt_value_to_int(&word, -5), -5);
    EXPECT_EQ(zt_value_to_int(&big_int, 0), INT64_MAX);
}

TEST(Value, Truthiness) {
    struct Row {
        const char* text;
        bool truth;
    } texts[] = {
        {"", false},     {"0", false},   {"false", false}, {"FALSO", false}, {"False", false},
        {"falsy", true}, {"0.0", true},  {" 0", true},     {"no", true},     {"x", true},
    };
    // Texts are compared as whole words and not read as numbers: "0" is false, but "0.0" and " 0"
    // are true. Letter case does not matter in the false words tried here, and "falsy" is true
    // because it only begins like one.
    for (const Row& row : texts) {
        SCOPED_TRACE(row.text);
        Owned v(zt_value_text(row.text));
        EXPECT_EQ(zt_value_truthy(&v), row.truth);
    }
    Owned nan(zt_value_real(NAN));
    Owned zero(zt_value_real(0.0));
    Owned empty_list(json_value("[]"));
    Owned list(json_value("[0]"));
    Owned json_false(json_value("false"));
    Owned json_empty_string(json_value("\"\""));
    // Only a real equal to zero is false, and NaN is not equal to zero.
    EXPECT_TRUE(zt_value_truthy(&nan));
    EXPECT_FALSE(zt_value_truthy(&zero));
    // A list is judged by whether it has elements, not by what they are, so "[0]" is true although
    // its only element is zero.
    EXPECT_FALSE(zt_value_truthy(&empty_list));
    EXPECT_TRUE(zt_value_truthy(&list));
    EXPECT_FALSE(zt_value_truthy(&json_false));
    EXPECT_FALSE(zt_value_truthy(&json_empty_string));
    zt_value nada{};
    EXPECT_FALSE(zt_value_truthy(&nada));
    EXPECT_FALSE(zt_value_truthy(nullptr));
}

TEST(Value, Equality) {
    Owned text_abc(zt_value_text("abc"));
    Owned json_abc(json_value("\"abc\""));
    Owned int2(zt_value_int(2));
    Owned text2_0(zt_value_text("2.0"));
    Owned text1(zt_value_text("1"));
    Owned text1_0(zt_value_text("1.0"));
    Owned text1_comma(zt_value_text("1,0"));
    Owned int1(zt_value_int(1));
    Owned real1(zt_value_real(1.0));
    Owned int0(zt_value_int(0));
    Owned nan(zt_value_real(NAN));
    Owned list_a(json_value("[1,2]"));
    Owned list_b(json_value("[1, 2]"));
    zt_value nada{};

    EXPECT_TRUE(zt_value_equals(&text_abc, &json_abc));
    // Values with different tags can be equal as numbers, while two texts must match byte for
    // byte. Equality is therefore not transitive: the integer 1 equals both "1.0" and "1,0", yet
    // those two texts differ from each other.
    EXPECT_TRUE(zt_value_equals(&int2, &text2_0));
    EXPECT_FALSE(zt_value_equals(&text1, &text1_0));  // same tag: bytes
    EXPECT_TRUE(zt_value_equals(&int1, &text1_0));     // numbers
    EXPECT_TRUE(zt_value_equals(&int1, &real1));
    EXPECT_TRUE(zt_value_equals(&int1, &text1_comma));
    EXPECT_FALSE(zt_value_equals(&nada, &int0));
    EXPECT_TRUE(zt_value_equals(&nada, &nada));
    // The same NaN value is passed on both sides, so a shortcut that treats equal pointers as
    // equal values would break this.
    EXPECT_FALSE(zt_value_equals(&nan, &nan));
    EXPECT_TRUE(zt_value_equals(&list_a, &list_b));
}

TEST(Value, LongTextsThatDifferLateAreUnequal) {
    std::string a(5000, 'x');
    std::string b = a;
    // Only the last of 5000 bytes differs, so a comparison that stopped early or went through a
    // short fixed buffer would wrongly find the texts equal. The JSON string takes the same text
    // through the comparison between different tags.
    b.back() = 'y';
    Owned va(zt_value_text(a.c_str()));
    Owned vb(zt_value_text(b.c_str()));
    Owned json_b(json_value(("\"" + b + "\"").c_str()));
    EXPECT_FALSE(zt_value_equals(&va, &vb));
    EXPECT_FALSE(zt_value_equals(&va, &json_b));
}

TEST(Value, TypeNames) {
    Owned list(json_value("[]"));
    Owned object(json_value("{}"));
    Owned number(json_value("3"));
    Owned ok(zt_value{});
    zt_result* r_ok = zt_result_ok(&ok.v);
    zt_result* r_err = zt_result_error_text("x");
    Owned v_ok(zt_value_from_result(r_ok));
    Owned v_err(zt_value_from_result(r_err));
    // The values made from the results must hold references of their own, since their type names
    // are read after these releases.
    zt_result_release(r_ok);
    zt_result_release(r_err);
    zt_value bad{};
    // A tag outside the known set is named like an empty value. `bad` owns nothing, so it needs no
    // destroy.
    bad.tag = 42;
    EXPECT_STREQ(zt_value_type_name(&list), "lista");
    EXPECT_STREQ(zt_value_type_name(&object), "objeto JSON");
    EXPECT_STREQ(zt_value_type_name(&number), "JSON");
    EXPECT_STREQ(zt_value_type_name(&v_ok), "resultado (ok)");
    EXPECT_STREQ(zt_value_type_name(&v_err), "resultado (erro)");
    EXPECT_STREQ(zt_value_type_name(&bad), "nada");
    Owned text(zt_value_text("t"));
    EXPECT_STREQ(zt_value_type_name(&text), "texto");
}

TEST(Value, CopyOwnsItsTextAndRetainsObjects) {
    zt_value original = zt_value_text("abc");
    zt_value copy = zt_value_copy(&original);
    // The copy shares the text: one more holder, the bytes not copied.
    EXPECT_EQ(copy.as.s, original.as.s);
    EXPECT_EQ(zt_value_text_holders(&copy), 2);
    // Destroying gives up this holder's share and resets the value to nada. The bytes stay alive
    // for the copy, whose holder count falls from 2 to 1.
    zt_value_destroy(&original);
    EXPECT_EQ(original.tag, ZT_TAG_NADA);
    EXPECT_STREQ(copy.as.s, "abc");
    EXPECT_EQ(zt_value_text_holders(&copy), 1);
    zt_value_destroy(&copy);

    zt_json_node* node = zt_json_new_array();
    zt_value a = zt_value_from_json(node);
    zt_value b = zt_value_copy(&a);
    // Three references: the one from zt_json_new_array, and one for each of the two values.
    // Releasing the first and destroying `a` leaves only the one held by `b`.
    EXPECT_EQ(zt_ref_count(node), 3);
    zt_json_release(node);
    zt_value_destroy(&a);
    EXPECT_EQ(zt_ref_count(node), 1);
    zt_value_destroy(&b);
}

TEST(Value, UnknownTagsBehaveAsNada) {
    zt_value odd{};
    odd.tag = -3;
    // Any attempt to read, retain or free this address would most likely crash, so the test passes
    // only if an unknown tag keeps every call away from the pointer.
    odd.as.p = reinterpret_cast<void*>(0x1);  // never dereferenced
    zt_value copy = zt_value_copy(&odd);
    EXPECT_EQ(copy.tag, ZT_TAG_NADA);
    EXPECT_EQ(zt_value_format(&odd, nullptr, 0), 0);
    EXPECT_FALSE(zt_value_truthy(&odd));
    zt_value_destroy(&odd);  // must not free the bogus pointer
}

}  // namespace

// Texts made by hand (a malloc'ed text in a fresh value) keep working beside
// shared ones: the first copy is shared, each value is destroyed on its own,
// and a hand-made text made shared in place keeps its bytes.
TEST(Value, HandMadeAndSharedTextsLiveTogether) {
    struct row {
        const char* name;
        const char* text;
    };
    const row rows[] = {{"empty", ""}, {"short", "olá"}, {"long", nullptr}};
    const std::string long_text(5000, 'x');
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The long row has a null text in the table because its text is built at run time.
        const char* text = r.text != nullptr ? r.text : long_text.c_str();
        zt_value hand{};
        hand.tag = ZT_TAG_TEXT;
        hand.as.s = strdup(text);
        // Zero holders marks a text that is not shared. Its bytes came from plain strdup, so there
        // is no count beside them.
        EXPECT_EQ(zt_value_text_holders(&hand), 0);
        EXPECT_EQ(zt_value_text_length(&hand), std::strlen(text));
        // Copying a hand-made text makes a new shared text with one holder, hence the different
        // pointer. Copying that copy only adds a holder and keeps the pointer.
        zt_value first = zt_value_copy(&hand);
        EXPECT_NE(first.as.s, hand.as.s);
        EXPECT_EQ(zt_value_text_holders(&first), 1);
        zt_value second = zt_value_copy(&first);
        EXPECT_EQ(second.as.s, first.as.s);
        EXPECT_EQ(zt_value_text_holders(&first), 2);
        zt_value_destroy(&first);
        EXPECT_STREQ(second.as.s, text);
        EXPECT_EQ(zt_value_text_length(&second), std::strlen(text));
        // Sharing in place turns `hand` itself into a shared text with one holder. Only the bytes
        // are checked afterwards, so callers should not count on the old pointer staying valid.
        ASSERT_TRUE(zt_value_share_text(&hand));
        EXPECT_EQ(zt_value_text_holders(&hand), 1);
        EXPECT_STREQ(hand.as.s, text);
        EXPECT_TRUE(zt_value_equals(&hand, &second));
        zt_value_destroy(&hand);
        zt_value_destroy(&second);
    }
}

// How "tamanho de" always counted: every byte up to the NUL that is not a
// UTF-8 continuation byte.
size_t letters_by_scan(const char* text) {
    size_t letters = 0;
    // The top two bits of a continuation byte are 10, which the mask 0xC0 picks out. A lone lead
    // byte therefore counts as a letter and a stray continuation byte does not: "a\xC3" gives 2
    // and "\x80\x80x\xBF" gives 1.
    for (const char* p = text; *p != '\0'; p++) letters += (static_cast<unsigned char>(*p) & 0xC0) != 0x80 ? 1 : 0;
    return letters;
}

// The count kept with a shared text is the scan's, however often and through
// whichever holder it is asked, on any thread; a text made by hand is counted
// alike.
TEST(Value, LetterCountsAreTheScansAndKeptWithTheText) {
    std::string long_text;
    while (long_text.size() < (1u << 20)) long_text += "maçã 😀 \xC3\x80\x80x";
    struct row {
        const char* name;
        std::string text;
    };
    const row rows[] = {
        {"empty", ""},
        {"ascii", "abc def"},
        {"accented", "maçã é ótimo"},
        {"emoji", "😀a👍🏽"},
        {"lone lead byte", "a\xC3"},
        {"stray continuation bytes", "\x80\x80x\xBF"},
        {"bytes that start no sequence", "\xFF\xFEok\xF8"},
        {"letters across eight-byte words", "ab\xC3\xA7\xC3\xA3xyz\xE2\x82\xAC\xF0\x9F\x98\x80q"},
        {"long", long_text},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Code points are counted, not what is seen on screen: in the emoji row the skin tone is a
        // letter of its own, so the four code points give 4.
        const size_t expected = letters_by_scan(r.text.c_str());
        zt_value text = zt_value_text(r.text.c_str());
        EXPECT_EQ(zt_value_text_letters(&text), expected);
        EXPECT_EQ(zt_value_text_letters(&text), expected);
        zt_value other = zt_value_copy(&text);
        ASSERT_EQ(other.as.s, text.as.s);
        EXPECT_EQ(zt_value_text_letters(&other), expected);
        size_t on_worker = 0;
        // The worker asks through one holder while this thread asks through the other. `on_worker`
        // is a plain variable, so it may be read only after the join.
        std::thread worker([&] { on_worker = zt_value_text_letters(&other); });
        const size_t here = zt_value_text_letters(&text);
        worker.join();
        EXPECT_EQ(on_worker, expected);
        EXPECT_EQ(here, expected);
        zt_value_destroy(&text);
        EXPECT_EQ(zt_value_text_letters(&other), expected);
        zt_value_destroy(&other);

        zt_value hand{};
        hand.tag = ZT_TAG_TEXT;
        hand.as.s = strdup(r.text.c_str());
        EXPECT_EQ(zt_value_text_letters(&hand), expected);
        EXPECT_EQ(zt_utf8_letters(r.text.c_str()), expected);
        zt_value_destroy(&hand);
    }
    Owned number(zt_value_int(12345));
    // A number has no letters, even though its written form would have five characters.
    EXPECT_EQ(zt_value_text_letters(&number), 0u);
    EXPECT_EQ(zt_value_text_letters(nullptr), 0u);
}

// A text written anew in the room of a counted one is counted afresh, and so
// is a room with a NUL inside, which counts up to the NUL.
TEST(Value, ChangedTextsAreCountedAfresh) {
    zt_value text = zt_value_text("maçã");
    ASSERT_EQ(zt_value_text_letters(&text), 4u);
    // The room is the text's own memory, now owned by the caller until it is made into a value
    // again. It held six bytes, so the five new ones fit. A count kept from before would still say
    // 4 instead of 5.
    char* room = zt_value_take_text_room(&text);
    ASSERT_NE(room, nullptr);
    std::memcpy(room, "abcde", 5);
    text = zt_value_from_text_room(room, 5);
    EXPECT_EQ(zt_value_text_letters(&text), 5u);
    zt_value_destroy(&text);

    room = zt_text_room(5);
    ASSERT_NE(room, nullptr);
    std::memcpy(room, "ab\0cd", 5);
    text = zt_value_from_text_room(room, 5);
    EXPECT_EQ(zt_value_text_letters(&text), 2u);
    zt_value_destroy(&text);

    Owned first(zt_value_text("aaa"));
    Owned second(zt_value_text("aaaa"));
    EXPECT_EQ(zt_value_text_letters(&first), 3u);
    EXPECT_EQ(zt_value_text_letters(&second), 4u);
}

// A text keeps one note of each kind, up to ZT_TEXT_NOTE_KINDS kinds: setting
// a kind again replaces only that kind's note (the old one freed), one kind
// more lets the note set longest ago go, and taking the text back as a room
// lets every note go (the leak checker sees each freed).
TEST(Value, NotesOfSeveralKinds) {
    zt_value text = zt_value_text("abc");
    // These pointers are kept for comparison only: once a note is set, the text owns and frees it.
    // The note of kind k is at index k - 1.
    std::vector<void*> notes;
    for (uint32_t kind = 1; kind <= ZT_TEXT_NOTE_KINDS; kind++) {
        notes.push_back(std::malloc(8));
        ASSERT_TRUE(zt_value_text_set_note(&text, kind, notes.back()));
    }
    for (uint32_t kind = 1; kind <= ZT_TEXT_NOTE_KINDS; kind++) EXPECT_EQ(zt_value_text_note(&text, kind), notes[kind - 1]);
    // Replacing kind 1 frees its first note, so `notes[0]` must not be used from here on. It also
    // makes kind 1 the most recently set, which decides the note dropped next.
    void* again = std::malloc(8);
    ASSERT_TRUE(zt_value_text_set_note(&text, 1, again));
    EXPECT_EQ(zt_value_text_note(&text, 1), again);
    EXPECT_EQ(zt_value_text_note(&text, 2), notes[1]);
    // Kind 2 is now the one set longest ago.
    void* more = std::malloc(8);
    ASSERT_TRUE(zt_value_text_set_note(&text, ZT_TEXT_NOTE_KINDS + 1, more));
    EXPECT_EQ(zt_value_text_note(&text, 2), nullptr);
    EXPECT_EQ(zt_value_text_note(&text, 1), again);
    EXPECT_EQ(zt_value_text_note(&text, ZT_TEXT_NOTE_KINDS + 1), more);
    for (uint32_t kind = 3; kind <= ZT_TEXT_NOTE_KINDS; kind++) EXPECT_EQ(zt_value_text_note(&text, kind), notes[kind - 1]);

    char* room = zt_value_take_text_room(&text);
    ASSERT_NE(room, nullptr);
    // The remade text uses the same room, so a note left behind by the take would still be found
    // here.
    zt_value remade = zt_value_from_text_room(room, 3);
    for (uint32_t kind = 1; kind <= ZT_TEXT_NOTE_KINDS + 1; kind++) EXPECT_EQ(zt_value_text_note(&remade, kind), nullptr);
    ASSERT_TRUE(zt_value_text_set_note(&remade, 5, std::malloc(8)));
    zt_value_destroy(&remade);  // frees its note
}

// A room becomes a text value of the length given; a note lives with the text
// and goes with its last holder, and only a shared text keeps one.
TEST(Value, RoomsAndNotes) {
    char* room = zt_text_room(8);
    ASSERT_NE(room, nullptr);
    std::memcpy(room, "abcdefgh", 8);
    // The length may be smaller than the room: 5 of the 8 bytes are kept and the text ends after
    // "abcde".
    zt_value text = zt_value_from_text_room(room, 5);
    EXPECT_STREQ(text.as.s, "abcde");
    EXPECT_EQ(zt_value_text_length(&text), 5u);
    constexpr uint32_t KIND = 7;
    EXPECT_EQ(zt_value_text_note(&text, KIND), nullptr);
    void* note = std::malloc(16);
    ASSERT_TRUE(zt_value_text_set_note(&text, KIND, note));
    zt_value copy = zt_value_copy(&text);
    EXPECT_EQ(zt_value_text_note(&copy, KIND), note);
    EXPECT_EQ(zt_value_text_note(&copy, KIND + 1), nullptr);
    zt_value_destroy(&text);
    EXPECT_EQ(zt_value_text_note(&copy, KIND), note);
    zt_value_destroy(&copy);  // frees the note (the leak checker would say otherwise)

    zt_value hand{};
    hand.tag = ZT_TAG_TEXT;
    hand.as.s = strdup("x");
    EXPECT_FALSE(zt_value_text_set_note(&hand, KIND, std::malloc(4)));
    EXPECT_EQ(zt_value_text_note(&hand, KIND), nullptr);
    zt_value_destroy(&hand);
    // A room that never becomes a text has its own function for giving it back.
    zt_text_room_free(zt_text_room(3));
    // A null room becomes an empty text whose pointer is not null, so the result can be read like
    // any other text.
    zt_value none = zt_value_from_text_room(nullptr, 0);
    EXPECT_STREQ(none.as.s, "");
    zt_value_destroy(&none);
}
