// Fitting texts into boxes: a text cut with "…" to a width, a text wrapped
// at blanks into a few lines of a width, and the rows of a text shown whole. Widths come from the widgets table's
// text metric at the size the text is drawn; nothing is allocated.
#pragma once

#include <cstddef>

inline constexpr int ZT_TEXTFIT_LINE_SIZE = 256;  // bytes of one fitted line, NUL included
inline constexpr int ZT_TEXTFIT_MAX_LINES = 4;
// The mark of a cut text: U+2026.
inline constexpr const char* ZT_TEXTFIT_ELLIPSIS = "\xE2\x80\xA6";

struct zt_text_lines {
    char line[ZT_TEXTFIT_MAX_LINES][ZT_TEXTFIT_LINE_SIZE];
    int count;
};

extern "C" {

// Width of the text at the size by the widgets table's metric; 0 without one.
float zt_textfit_width(const char* text, float size);

// Writes into `out` the text when it fits `width` at `size`, else its longest
// prefix (cut at a character, trailing blanks dropped) followed by "…" that
// fits; "" when not even "…" fits. Control characters become blanks. Texts
// longer than the buffer are cut as too wide; `out` may be `text` itself.
// Answers whether the text was cut.
bool zt_textfit_ellipsis(const char* text, float size, float width, char* out, size_t out_size);

// Wraps the text into at most `max_lines` (1..ZT_TEXTFIT_MAX_LINES) lines no
// wider than `width` at `size`: a line ends at its last blank that fits, a word
// wider than the width is cut at its last fitting character, a line feed ends
// a line; blanks that start a line are skipped. When text remains after the
// last line, that line ends in "…". Answers the number of lines.
int zt_textfit_wrap(const char* text, float size, float width, int max_lines, zt_text_lines* out);

// The bytes of the first row of p[0..n) when the text is laid out in rows no
// wider than `width` at `size` (a blank that ends a row may hang past it) and
// no longer than `max_bytes` (at least 4): all of it when it fits, else up to
// and including its last blank that fits, else its longest fitting prefix cut
// at a character, and at least one character. Nothing is dropped or changed,
// so the rows taken one after the other give the text back whole. 0 for an
// empty text.
size_t zt_textfit_row(const char* p, size_t n, float size, float width, size_t max_bytes);

}  // extern "C"
