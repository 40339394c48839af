// Fitting texts into boxes: cutting with "…" and wrapping into lines, measured
// with the fixture's metric (half the size per byte: 5 px a byte at size 10,
// so "…", three bytes, is 15 px).
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "zt_textfit.h"

namespace {

using TextFit = FrameState;

// Each row checks the returned flag, the text and its width. The mark counts toward the width: of
// 30 px it takes 15, leaving room for three bytes, so "abcdefgh" becomes "abc…". Each "á" is two
// bytes, so just one whole character fits there.
TEST_F(TextFit, EllipsisKeepsWhatFitsAndMarksTheCut) {
    struct Row {
        const char* name;
        std::string text;
        float width;
        std::string shown;
        bool cut;
    };
    const Row rows[] = {
        {"fits whole", "abc", 15, "abc", false},
        {"cut with the mark", "abcdefgh", 30, "abc…", true},
        {"no blank before the mark", "ab cdefgh", 30, "ab…", true},
        {"not even the mark fits", "abcdef", 10, "", true},
        {"never inside a character", "ááááá", 30, "á…", true},
        {"control characters are blanks", "a\nb\tc", 100, "a b c", false},
        {"empty", "", 10, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The old contents show that even an empty result is written out and terminated.
        char out[64] = "junk";
        EXPECT_EQ(zt_textfit_ellipsis(row.text.c_str(), 10, row.width, out, sizeof out), row.cut);
        EXPECT_EQ(std::string(out), row.shown);
        EXPECT_LE(zt_textfit_width(out, 10), row.width);
    }
}

TEST_F(TextFit, EllipsisMayWriteOverItsTextAndRespectsTheBuffer) {
    char text[32] = "abcdefghij";
    EXPECT_TRUE(zt_textfit_ellipsis(text, 10, 35, text, sizeof text));
    EXPECT_STREQ(text, "abcd…");
    // Here the buffer sets the limit: six bytes less the terminator leave five, the mark needs
    // three, so two letters remain although 1000 px would hold the whole text.
    char small[6];
    EXPECT_TRUE(zt_textfit_ellipsis("abcdefghij", 10, 1000, small, sizeof small));  // 5 bytes of room
    EXPECT_STREQ(small, "ab…");
}

TEST_F(TextFit, WrapBreaksAtBlanksAndMarksWhatDoesNotFit) {
    struct Row {
        const char* name;
        std::string text;
        float width;
        int max_lines;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"one line", "Projeto salvo", 100, 2, {"Projeto salvo"}},
        {"at blanks", "aaaa bbbb cccc", 45, 4, {"aaaa bbbb", "cccc"}},
        {"a long word is cut", "abcdefghijkl", 25, 4, {"abcde", "fghij", "kl"}},
        {"line feeds end lines", "um\ndois", 100, 4, {"um", "dois"}},
        {"the last line is marked", "aaaa bbbb cccc dddd eeee", 45, 2, {"aaaa bbbb", "cccc d…"}},
        {"one line takes the rest", "um\ndois", 100, 1, {"um dois"}},
        {"blanks that start a line are skipped", "aaaa    bbbb", 25, 4, {"aaaa", "bbbb"}},
        {"nothing", "   ", 100, 2, {}},
    };
    zt_text_lines lines;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The same lines struct is reused for each row, so a count left from the row before would
        // show. At 45 px a line holds nine bytes: "aaaa bbbb" fills one exactly, and the marked
        // last line keeps six bytes of text plus the three of the mark.
        const int count = zt_textfit_wrap(row.text.c_str(), 10, row.width, row.max_lines, &lines);
        EXPECT_EQ(count, lines.count);
        EXPECT_EQ(std::vector<std::string>(lines.line, lines.line + lines.count), row.lines);
        for (int k = 0; k < lines.count; k++) EXPECT_LE(zt_textfit_width(lines.line[k], 10), row.width);
    }
}

}  // namespace
