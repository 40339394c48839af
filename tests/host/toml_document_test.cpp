// TOML lookups by dotted path, the accessors with defaults, the text form of a
// node and the manifest getters, over one small document.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../libraries/temp_folder.h"
#include "zt_toml.h"

namespace {

// The fixture tests expect these exact values, so an edit here must be matched in their tables.
// Table a exists only through the [a.b] header, and color mixes integers with a string and a
// float.
constexpr const char* DOC =
    "x = [10, 20, 30]\n"
    "f = 3.5\n"
    "t = true\n"
    "s = \"texto\"\n"
    "when = 1979-05-27\n"
    "big = 12345678901\n"
    "[a.b]\n"
    "c = 1\n"
    "[library]\n"
    "color = [10, 20, \"x\", 2.5, 300]\n";

class TomlDocument : public ::testing::Test {
  protected:
    void SetUp() override {
        zt_toml_error error{};
        doc_ = zt_toml_parse(DOC, &error);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // doc_->root without checking it.
        ASSERT_NE(doc_, nullptr) << error.message;
    }
    void TearDown() override { zt_toml_free(doc_); }

    // Passes the lookup result on even when it is null, so a missing path has to come out as empty
    // text. The buffer leaves room for 63 bytes and the terminator.
    std::string text_of(const char* path) {
        char buffer[64];
        zt_toml_to_text(zt_toml_find(doc_->root, path), buffer, sizeof buffer);
        return buffer;
    }

    zt_toml_document* doc_ = nullptr;
};

TEST_F(TomlDocument, FindsByDottedPath) {
    struct Row {
        const char* path;
        bool found;
        const char* text;
    };
    // Array indexes count from zero: x.1 is 20 and x.3 is one past the end. Arrays and tables give
    // empty text even when found, hence the separate found column. An index too large for 64 bits
    // must miss, not wrap round to a valid element.
    const Row rows[] = {
        {"x.1", true, "20"},  {"x.3", false, ""},     {"x.a", false, ""},   {"x.", true, ""},
        {"a.b.c", true, "1"}, {"a.b", true, ""},      {"a.b.c.d", false, ""}, {"f", true, "3.5"},
        {"t", true, "true"},  {"when", true, "1979-05-27"}, {"nada", false, ""}, {"x.-1", false, ""},
        {"x.99999999999999999999999", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(zt_toml_find(doc_->root, row.path) != nullptr, row.found);
        EXPECT_EQ(text_of(row.path), row.text);
    }
    EXPECT_EQ(zt_toml_find(doc_->root, ""), doc_->root);
    EXPECT_EQ(zt_toml_find(doc_->root, "a.b")->kind, ZT_TOML_TABLE);
    EXPECT_EQ(zt_toml_find(nullptr, "a"), nullptr);
    EXPECT_EQ(zt_toml_find(doc_->root, nullptr), nullptr);
}

TEST_F(TomlDocument, GettersGiveDefaultsForWrongKinds) {
    EXPECT_EQ(zt_toml_get_int(doc_, "f", -1), -1);
    EXPECT_EQ(zt_toml_get_int(doc_, "t", -1), -1);
    EXPECT_EQ(zt_toml_get_int(doc_, "big", -1), 12345678901);
    EXPECT_EQ(zt_toml_get_int(nullptr, "big", 7), 7);
    // The default covers only a missing key or a null document: x is present but is an array, so
    // the result is empty text. An integer is converted to its digits, whereas zt_toml_text_or
    // below refuses a float.
    EXPECT_STREQ(zt_toml_get_string(doc_, "x", "def"), "");
    EXPECT_STREQ(zt_toml_get_string(doc_, "missing", "def"), "def");
    EXPECT_STREQ(zt_toml_get_string(doc_, "big", "def"), "12345678901");
    EXPECT_STREQ(zt_toml_get_string(nullptr, "s", "def"), "def");
    EXPECT_EQ(zt_toml_float_or(zt_toml_find(doc_->root, "big"), 0.0), 12345678901.0);
    EXPECT_FALSE(zt_toml_bool_or(zt_toml_find(doc_->root, "s"), false));
    EXPECT_STREQ(zt_toml_text_or(zt_toml_find(doc_->root, "f"), "def"), "def");
    EXPECT_EQ(zt_toml_array_length(zt_toml_find(doc_->root, "x")), 3);
    EXPECT_EQ(zt_toml_array_at(zt_toml_find(doc_->root, "x"), 3), nullptr);
    EXPECT_EQ(zt_toml_table_count(zt_toml_find(doc_->root, "a")), 1);
    EXPECT_STREQ(zt_toml_table_first(doc_->root)->key, "x");

    int64_t out[6];
    EXPECT_EQ(zt_toml_get_int_array(doc_, "library.color", out, 6, 255), 5);
    // Elements that are not integers become 255 in place, and so does the sixth slot, past the end
    // of the array. 300 stays, as 255 is a filler and not an upper limit. The returned 5 counts
    // the array's elements, replaced ones included.
    const int64_t want[] = {10, 20, 255, 255, 300, 255};
    for (int i = 0; i < 6; i++) EXPECT_EQ(out[i], want[i]) << i;
    // A value that is not an array counts as zero elements, yet the output is still filled with
    // the default.
    EXPECT_EQ(zt_toml_get_int_array(doc_, "s", out, 2, 9), 0);
    EXPECT_EQ(out[0], 9);
}

// Texts are cut at a character boundary: 255 bytes for the getters.
TEST(TomlText, CutsAtCharacterBoundaries) {
    std::string value(254, 'a');
    // The text is now 256 bytes. A plain cut at 255 would keep half of the two-byte character, so
    // all of it is dropped and 254 remain.
    value += "\xC3\xA9";  // é crosses byte 255
    std::string text = "k = \"" + value + "\"\n";
    zt_toml_document* d = zt_toml_parse(text.c_str(), nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(zt_toml_get_string(d, "k", "")), std::string(254, 'a'));
    char small[4];
    zt_toml_to_text(zt_toml_find(d->root, "k"), small, sizeof small);
    EXPECT_STREQ(small, "aaa");
    zt_toml_free(d);

    temp_folder folder;
    std::string path = folder.write("m.toml", "[library]\nname = \"zentro-x\"\n");
    EXPECT_STREQ(zt_toml_file_get_string(path.c_str(), "library.name", "?"), "zentro-x");
    EXPECT_STREQ(zt_toml_file_get_string(path.c_str(), "library.none", "?"), "?");
    EXPECT_STREQ(zt_toml_file_get_string((folder / "none").c_str(), "library.name", "?"), "?");
}

}  // namespace
