// Fitting texts into boxes: cutting with "…" and wrapping into lines, measured
// with the fixture's metric (half the size per byte: 5 px a byte at size 10,
// so "…", three bytes, is 15 px).
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "zt_textfit.h"

namespace {

using TextFit = FrameState;

// Checks three things for a cut: the returned flag, the exact text, and that the result still fits
// with its mark included.
TEST_F(TextFit, EllipsisKeepsWhatFitsAndMarksTheCut) {
    struct Row {
        const char* name;
        std::string text;
        float width;
        std::string shown;
        bool cut;
    };
    // At 30 px the mark takes 15 and leaves room for three bytes. "abcdefgh" keeps "abc"; "ab
    // cdefgh" would keep "ab " but loses the blank; "ááááá" keeps one "á", since the third byte is
    // half of the next. At 10 px the mark itself does not fit, so the result is empty but still
    // reported as cut.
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
        // Starts with other text, so a call that wrote nothing would fail the rows that expect an
        // empty result.
        char out[64] = "junk";
        EXPECT_EQ(zt_textfit_ellipsis(row.text.c_str(), 10, row.width, out, sizeof out), row.cut);
        EXPECT_EQ(std::string(out), row.shown);
        EXPECT_LE(zt_textfit_width(out, 10), row.width);
    }
}

TEST_F(TextFit, EllipsisMayWriteOverItsTextAndRespectsTheBuffer) {
    char text[32] = "abcdefghij";
    // Source and destination are the same array. Of 35 px the mark takes 15, and the remaining 20
    // hold four bytes.
    EXPECT_TRUE(zt_textfit_ellipsis(text, 10, 35, text, sizeof text));
    EXPECT_STREQ(text, "abcd…");
    // The width would take the whole text, so the buffer forces the cut: of five usable bytes the
    // mark needs three, which leaves "ab".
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
    // At 45 px a line holds nine bytes. In the marked row "cccc dddd eeee" is left for the last
    // line; the mark takes three bytes and six remain, giving "cccc d…". When one line must take
    // everything, the line feed is shown as a blank.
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
    // Shared by all rows, so each call has to set the count afresh, even for a text that gives no
    // lines.
    zt_text_lines lines;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int count = zt_textfit_wrap(row.text.c_str(), 10, row.width, row.max_lines, &lines);
        EXPECT_EQ(count, lines.count);
        EXPECT_EQ(std::vector<std::string>(lines.line, lines.line + lines.count), row.lines);
        for (int k = 0; k < lines.count; k++) EXPECT_LE(zt_textfit_width(lines.line[k], 10), row.width);
    }
}

// Rows of a text shown whole: taken one after the other they give the text
// back byte for byte, each within the width (a blank that ends a row aside)
// and the byte cap, and never split inside a character.
TEST_F(TextFit, RowsGiveTheWholeTextBackWithinTheWidthAndTheByteCap) {
    struct Row {
        const char* name;
        std::string text;
        float width;
        size_t max_bytes;
        std::vector<std::string> rows;
    };
    // At 40 px eight bytes fit, "aaaa bbb", and the row falls back to just after the blank. At 45
    // px "aaaa bbbb" fits exactly and keeps its blank beyond the width. With a cap of four bytes
    // "aááá" would split its second "á", so three bytes are taken and the next row gets four.
    const Row rows[] = {
        {"fits whole", "abc def", 100, 127, {"abc def"}},
        {"after the last blank that fits", "aaaa bbbb cccc", 40, 127, {"aaaa ", "bbbb ", "cccc"}},
        {"a whole word keeps its blank", "aaaa bbbb cccc", 45, 127, {"aaaa bbbb ", "cccc"}},
        {"a word wider than the row is cut", "abcdefghijkl", 25, 127, {"abcde", "fghij", "kl"}},
        {"never inside a character", "ááááá", 25, 127, {"áá", "áá", "á"}},
        {"the byte cap", "abcdefghij", 1000, 4, {"abcd", "efgh", "ij"}},
        {"the byte cap falls back to a character", "aááá", 1000, 4, {"aá", "áá"}},
        {"a row narrower than a character takes one", "abc", 2, 127, {"a", "b", "c"}},
        {"control characters are kept", "a	b", 1000, 127, {"a	b"}},
        {"nothing", "", 100, 127, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> got;
        const std::string& text = row.text;
        for (size_t at = 0; at < text.size() && got.size() <= text.size();) {
            const size_t taken = zt_textfit_row(text.data() + at, text.size() - at, 10, row.width, row.max_bytes);
            // The loop moves on by what was taken, so a row of 0 bytes would stall it. Hence even
            // a row narrower than a character must take one.
            ASSERT_GT(taken, 0u);
            got.push_back(text.substr(at, taken));
            at += taken;
        }
        EXPECT_EQ(got, row.rows);
    }
    // A null text gives 0 even with a length that is not zero.
    EXPECT_EQ(zt_textfit_row(nullptr, 4, 10, 100, 127), 0u);
}

}  // namespace
