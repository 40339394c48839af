// Letters read through the cache of text indexes: every position of texts of
// every shape gives what the walk from the start gives, and a value whose text
// changed (a new text at an old address, a copy, more texts than the cache
// holds) is never read through an index of another text.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zt_string.h"
#include "zt_string_index.h"
#include "zt_value.h"

namespace {

std::string letter_by_walk(const char* text, double position) {
    size_t length = 0;
    const char* at = zt_string_letter_at(text, position, &length);
    return std::string(at, length);
}

std::string cached_letter(zt_string_index_cache& cache, zt_value* value, double position) {
    size_t length = 0;
    const char* at = zt_string_cached_letter(cache, value, position, &length);
    return std::string(at, length);
}

std::string repeated(const std::string& part, int times) {
    std::string out;
    for (int k = 0; k < times; k++) out += part;
    return out;
}

// The positions of a text of `characters` letters worth reading: every one,
// the ones around both ends, and the ones a block input can carry.
std::vector<double> positions(int characters) {
    std::vector<double> out;
    for (int k = -2; k <= characters + 2; k++) out.push_back(k);
    for (double x : {0.5, 0.99, 1.5, 2.9, -0.5, -1.7, 63.9, 64.0, 65.5, 1e300, -1e300}) out.push_back(x);
    out.push_back(std::numeric_limits<double>::quiet_NaN());
    out.push_back(std::numeric_limits<double>::infinity());
    out.push_back(-std::numeric_limits<double>::infinity());
    return out;
}

// Texts of every shape a letter index meets.
struct text_shape {
    const char* name;
    std::string text;
};

std::vector<text_shape> text_shapes() {
    return {
        {"empty", ""},
        {"one ASCII letter", "a"},
        {"long ASCII", repeated("abcdefghijklmnopqrstuvwxyz", 40)},
        {"accent first", "é" + repeated("abcdefghij", 30)},
        {"accent after 130 ASCII", repeated("abcdefghij", 13) + "ção" + repeated("xyz", 50)},
        {"two, three and four bytes throughout", repeated("açã€𝄞x", 60)},
        {"stray continuation bytes and bad leads", repeated("a\x80\xBF" "b\xF8\xFF" "c", 30)},
        {"a lead byte cut by the end", repeated("ab", 70) + "\xE2\x82"},
        {"a four-byte lead cut by the end", "x\xF0\x9D"},
        {"exactly one stride of accents", repeated("ã", static_cast<int>(ZT_STRING_INDEX_STRIDE))},
        {"one past a stride", repeated("ã", static_cast<int>(ZT_STRING_INDEX_STRIDE) + 1)},
        {"ASCII, then four strides and one letter of accents",
         repeated("k", 5) + repeated("é", 4 * static_cast<int>(ZT_STRING_INDEX_STRIDE) + 1)},
    };
}

TEST(StringIndex, EveryPositionReadsAsTheWalkReadsIt) {
    const std::vector<text_shape> rows = text_shapes();
    zt_string_index_cache cache;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zt_value value = zt_value_text(row.text.c_str());
        const auto characters = static_cast<int>(zt_string_length(row.text.c_str()));
        // Twice: the first read of each text indexes it, the rest read through the index.
        for (int pass = 0; pass < 2; pass++) {
            for (double position : positions(characters)) {
                SCOPED_TRACE(position);
                ASSERT_EQ(cached_letter(cache, &value, position), letter_by_walk(row.text.c_str(), position));
            }
        }
        zt_value_destroy(&value);
    }
}

TEST(StringIndex, KnownLetters) {
    const struct {
        std::string text;
        double position;
        const char* letter;
    } rows[] = {
        {repeated("abc", 100), 300, "c"},
        {repeated("abc", 100), 301, ""},
        {repeated("abc", 100), 0, ""},
        {repeated("abc", 100), -1, ""},
        {repeated("abc", 100), 2.9, "b"},
        {"não" + repeated("ü", 200), 3, "o"},
        {"não" + repeated("ü", 200), 2, "ã"},
        {"não" + repeated("ü", 200), 203, "ü"},
        {"não" + repeated("ü", 200) + "€", 204, "€"},
        {"não" + repeated("ü", 200) + "€", 205, ""},
    };
    zt_string_index_cache cache;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 8) + " @ " + std::to_string(row.position));
        zt_value value = zt_value_text(row.text.c_str());
        EXPECT_EQ(cached_letter(cache, &value, row.position), row.letter);
        EXPECT_EQ(cached_letter(cache, &value, row.position), row.letter);
        zt_value_destroy(&value);
    }
}

// A text value without a text (NULL) reads as the empty text.
TEST(StringIndex, NullTextHasNoLetters) {
    zt_string_index_cache cache;
    zt_value value{};
    value.tag = ZT_TAG_TEXT;
    for (double position : {-1.0, 0.0, 1.0, 2.0}) EXPECT_EQ(cached_letter(cache, &value, position), "");
}

// A new text written at the address of the last one (as the allocator may give
// it) is a new value: it is read as it is, not through the old text's index.
TEST(StringIndex, ANewTextAtAnOldAddressIsReadAsItIs) {
    zt_string_index_cache cache;
    const std::string first = repeated("a", 200);
    const std::string second = "ç" + repeated("b", 150);
    char* room = zt_value_text_buffer(first.size());
    ASSERT_NE(room, nullptr);
    std::memcpy(room, first.c_str(), first.size() + 1);
    zt_value value{};
    value.tag = ZT_TAG_TEXT;
    value.as.s = room;
    EXPECT_EQ(cached_letter(cache, &value, 150), "a");
    EXPECT_NE(value.spare, 0u);
    // The variable's value is replaced: a fresh value over the same room, now shorter and not ASCII.
    std::memcpy(room, second.c_str(), second.size() + 1);
    zt_value again{};
    again.tag = ZT_TAG_TEXT;
    again.as.s = room;
    EXPECT_EQ(cached_letter(cache, &again, 1), "ç");
    EXPECT_EQ(cached_letter(cache, &again, 150), "b");
    EXPECT_EQ(cached_letter(cache, &again, 151), "b");
    EXPECT_EQ(cached_letter(cache, &again, 152), "");
    // A copy keeps the stamp but not the address: read as its own text.
    zt_value copy = zt_value_copy(&again);
    EXPECT_EQ(cached_letter(cache, &copy, 1), "ç");
    EXPECT_EQ(cached_letter(cache, &copy, 152), "");
    zt_value_destroy(&copy);
    zt_value_destroy(&again);
}

// More texts than the cache has slots, read in turn: each is right every time.
TEST(StringIndex, MoreTextsThanSlotsStayApart) {
    zt_string_index_cache cache;
    std::vector<zt_value> values;
    for (int k = 0; k < 3 * ZT_STRING_INDEX_SLOTS; k++) {
        const std::string text = repeated(k % 2 == 0 ? "xy" : "ãõ", 40 + k) + std::to_string(k);
        values.push_back(zt_value_text(text.c_str()));
    }
    for (int round = 0; round < 3; round++) {
        for (size_t k = 0; k < values.size(); k++) {
            SCOPED_TRACE(k);
            const int characters = 80 + 2 * static_cast<int>(k);
            EXPECT_EQ(cached_letter(cache, &values[k], 2), k % 2 == 0 ? "y" : "õ");
            EXPECT_EQ(cached_letter(cache, &values[k], characters + 1), std::to_string(k).substr(0, 1));
        }
    }
    for (zt_value& value : values) zt_value_destroy(&value);
}

}  // namespace

namespace {

// A shared text keeps the index of its letters with it: every letter read
// through it is the letter the walk from the start finds, a copy of the value
// finds the same index, the length is known once it is made, and a text made
// by hand (not shared) has none.
TEST(StringIndexNote, ASharedTextKeepsItsLetterIndex) {
    const std::string text = "abc" + repeated("ç€𝄞x", 100) + "fim";
    zt_value shared = zt_value_text(text.c_str());
    int64_t characters = 0;
    EXPECT_FALSE(zt_string_noted_length(&shared, &characters));
    for (double position : {-1.0, 0.0, 1.0, 3.0, 4.0, 5.5, 40.0, 203.0, 404.0, 406.0, 407.0, 1e20}) {
        SCOPED_TRACE(position);
        size_t walked = 0;
        const char* expected = zt_string_letter_at(text.c_str(), position, &walked);
        size_t length = 0;
        const char* at = zt_string_noted_letter(&shared, position, &length);
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(std::string(at, length), std::string(expected, walked));
    }
    zt_value copy = zt_value_copy(&shared);
    ASSERT_TRUE(zt_string_noted_length(&copy, &characters));
    EXPECT_EQ(characters, zt_string_length(text.c_str()));
    zt_value_destroy(&shared);
    size_t length = 0;
    EXPECT_EQ(zt_string_noted_letter(&copy, 6.0, &length), copy.as.s + 3 + 2 + 3);  // after abc, ç and €
    zt_value_destroy(&copy);

    zt_value by_hand{};
    by_hand.tag = ZT_TAG_TEXT;
    by_hand.as.s = strdup(text.c_str());
    EXPECT_EQ(zt_string_noted_letter(&by_hand, 1.0, &length), nullptr);
    EXPECT_FALSE(zt_string_noted_length(&by_hand, &characters));
    zt_value_destroy(&by_hand);
}

// Pieces "letras A a B" of a shared text cut through its kept index are the
// pieces the walk from the start cuts, for every start and ends around it.
TEST(StringIndexNote, PiecesOfASharedTextAreCutAsTheWalkCutsThem) {
    constexpr auto STRIDE = static_cast<int64_t>(ZT_STRING_INDEX_STRIDE);
    for (const text_shape& row : text_shapes()) {
        SCOPED_TRACE(row.name);
        zt_value shared = zt_value_text(row.text.c_str());
        const int64_t characters = zt_string_length(row.text.c_str());
        for (int64_t from = -2; from <= characters + 2; from++) {
            for (int64_t to : {from - 1, from, from + 1, from + STRIDE, from + STRIDE + 1, characters, characters + 3,
                               std::numeric_limits<int64_t>::max(), int64_t{-5}}) {
                SCOPED_TRACE(std::to_string(from) + " a " + std::to_string(to));
                size_t start = 99;
                size_t end = 0;
                ASSERT_TRUE(zt_string_noted_span(&shared, from, to, &start, &end));
                ASSERT_LE(start, end);
                char* walked = zt_string_sub(row.text.c_str(), from, to);
                ASSERT_NE(walked, nullptr);
                EXPECT_EQ(std::string(shared.as.s + start, end - start), walked);
                std::free(walked);
            }
        }
        zt_value_destroy(&shared);
    }
    zt_value by_hand{};
    by_hand.tag = ZT_TAG_TEXT;
    by_hand.as.s = strdup("abc");
    size_t start = 0;
    size_t end = 0;
    EXPECT_FALSE(zt_string_noted_span(&by_hand, 1, 2, &start, &end));
    zt_value_destroy(&by_hand);
}

}  // namespace
