// Cutting texts at byte limits: a whole character is kept or left out, never
// split, and bytes that start no character (stray continuation bytes) are
// cut like single characters instead of taking the text before them along.
#include <gtest/gtest.h>

#include <string>

#include "zt_utf8.h"

namespace {

TEST(Utf8Cut, FitKeepsCharactersWholeAndStrayBytesCutAlone) {
    const std::string stray(300, '\x8B');
    struct Row {
        const char* name;
        std::string text;
        size_t limit;
        size_t fit;
    };
    const Row rows[] = {
        {"ascii", "abcdef", 4, 4},
        {"fits whole", "abc", 8, 3},
        {"two-byte character across the limit", "a\xC3\xA9" "b", 2, 1},
        {"two-byte character up to the limit", "a\xC3\xA9" "b", 3, 3},
        {"four-byte character across the limit", "ab\xF0\x9F\x98\x80", 5, 2},
        {"four-byte character just begun", "ab\xF0\x9F\x98\x80", 3, 2},
        {"quote then stray bytes", "'" + stray, 255, 255},
        {"stray bytes only", stray, 64, 64},
        {"a character then stray bytes", "a\xC3" "\x8B\x8B\x8B", 3, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zt_utf8_fit(row.text.c_str(), row.text.size(), row.limit), row.fit);
    }
}

TEST(Utf8Cut, FormatKeepsTheTextBeforeStrayBytes) {
    const std::string stray(300, '\xBA');
    char out[32];
    zt_utf8_format(out, sizeof out, "'%s' não", stray.c_str());
    EXPECT_EQ(std::string(out), "'" + std::string(30, '\xBA'));
    zt_utf8_format(out, sizeof out, "%s", (std::string(30, 'a') + "\xC3\xA9").c_str());
    EXPECT_EQ(std::string(out), std::string(30, 'a'));
}

TEST(Utf8Cut, MendDropsOnlyAPartialCharacter) {
    struct Row {
        const char* name;
        std::string written;  // what a cut call left
        std::string mended;
    };
    const Row rows[] = {
        {"whole", "ab\xC3\xA9", "ab\xC3\xA9"},
        {"half of a two-byte character", "ab\xC3", "ab"},
        {"three of four bytes", "ab\xF0\x9F\x98", "ab"},
        {"stray bytes stay", "ab\x8B\x8B\x8B\x8B", "ab\x8B\x8B\x8B\x8B"},
        {"stray bytes at the start stay", "\x8B\x8B", "\x8B\x8B"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string buffer = row.written;
        zt_utf8_mend_cut(buffer.data(), buffer.size(), buffer.size() + 10);
        EXPECT_EQ(std::string(buffer.c_str()), row.mended);
    }
}

}  // namespace
