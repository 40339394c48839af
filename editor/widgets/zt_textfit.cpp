// Fitting texts into boxes: cutting with "…" and wrapping at blanks. The
// longest fitting prefix is found by bisection over character boundaries, so a
// long text costs a few measurements, not one per character.
#include "zt_textfit.h"

#include <algorithm>
#include <cstring>

#include "zt_utf8.h"
#include "zt_widgets.h"

namespace {

// Bytes of a text looked at by one fit; a longer text is cut as too wide.
constexpr size_t STAGE_SIZE = 1024;
constexpr size_t ELLIPSIS_BYTES = 3;

bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }
bool blank(char byte) { return byte == ' ' || (static_cast<unsigned char>(byte) < 0x20 && byte != '\0'); }

// The character boundary at or before i.
size_t boundary_before(const char* p, size_t i) {
    while (i > 0 && continuation(p[i])) i--;
    return i;
}

size_t boundary_after(const char* p, size_t i, size_t n) {
    i++;
    while (i < n && continuation(p[i])) i++;
    return std::min(i, n);
}

// Width of p[0..length) followed by `suffix` (may be "").
float width_of(const char* p, size_t length, const char* suffix, float size) {
    char piece[STAGE_SIZE + 8];
    length = std::min(length, STAGE_SIZE);
    std::memcpy(piece, p, length);
    size_t extra = std::strlen(suffix);
    std::memcpy(piece + length, suffix, extra + 1);
    return zt_textfit_width(piece, size);
}

// The longest prefix of p[0..high) cut at a character that fits the width
// with `suffix` after it, when the prefix of `high` bytes does not fit; 0 when
// not even the first character does. Reads no byte at or past `high`.
size_t bisect_fit(const char* p, size_t high, const char* suffix, float size, float width) {
    size_t low = 0;  // fits (the empty prefix counts as fitting)
    // Invariant: the prefix of `low` bytes fits, the prefix of `high` bytes does not.
    while (true) {
        size_t middle = boundary_before(p, low + (high - low) / 2);
        if (middle <= low) middle = boundary_after(p, low, high);
        if (middle >= high) return low;
        if (width_of(p, middle, suffix, size) <= width) low = middle;
        else high = middle;
    }
}

// The longest prefix of p[0..n) (cut at a character) that fits the width with
// `suffix` after it; 0 when not even the first character does.
size_t fitting_prefix(const char* p, size_t n, const char* suffix, float size, float width) {
    size_t high = boundary_before(p, n);
    if (n < STAGE_SIZE && high == n && width_of(p, n, suffix, size) <= width) return n;
    return bisect_fit(p, high, suffix, size, width);
}

void copy_piece(char* out, size_t out_size, const char* p, size_t length) {
    length = zt_utf8_fit(p, length, out_size - 1);
    std::memcpy(out, p, length);
    out[length] = '\0';
}

}  // namespace

extern "C" {

float zt_textfit_width(const char* text, float size) {
    const zt_widgets_table* widgets = zt_widgets();
    return text != nullptr && widgets->text_width != nullptr ? widgets->text_width(text, size) : 0.0f;
}

bool zt_textfit_ellipsis(const char* text, float size, float width, char* out, size_t out_size) {
    if (out == nullptr || out_size == 0) return text != nullptr && text[0] != '\0';
    if (text == nullptr) {
        out[0] = '\0';
        return false;
    }
    // The text with its control characters as blanks, at most what the buffer holds.
    char stage[STAGE_SIZE];
    const size_t full = std::strlen(text);
    const size_t room = std::min(out_size - 1, STAGE_SIZE - 1);
    const size_t n = zt_utf8_fit(text, full, room);
    for (size_t i = 0; i < n; i++) stage[i] = blank(text[i]) ? ' ' : text[i];
    stage[n] = '\0';
    if (n == full && zt_textfit_width(stage, size) <= width) {
        std::memcpy(out, stage, n + 1);
        return false;
    }
    out[0] = '\0';
    if (out_size <= ELLIPSIS_BYTES) return true;
    const size_t limit = boundary_before(stage, std::min(n, out_size - 1 - ELLIPSIS_BYTES));
    size_t keep = fitting_prefix(stage, limit, ZT_TEXTFIT_ELLIPSIS, size, width);
    if (keep == 0 && width_of(stage, 0, ZT_TEXTFIT_ELLIPSIS, size) > width) return true;
    while (keep > 0 && stage[keep - 1] == ' ') keep--;
    std::memcpy(out, stage, keep);
    std::memcpy(out + keep, ZT_TEXTFIT_ELLIPSIS, ELLIPSIS_BYTES + 1);
    return true;
}

int zt_textfit_wrap(const char* text, float size, float width, int max_lines, zt_text_lines* out) {
    if (out == nullptr) return 0;
    out->count = 0;
    if (text == nullptr) return 0;
    max_lines = std::clamp(max_lines, 1, ZT_TEXTFIT_MAX_LINES);
    const char* p = text;
    while (out->count < max_lines) {
        while (blank(*p)) p++;
        if (*p == '\0') break;
        char* line = out->line[out->count];
        const bool last = out->count == max_lines - 1;
        const size_t segment = std::strcspn(p, "\n");
        size_t rest = segment;
        while (blank(p[rest])) rest++;
        const bool more_after = p[rest] != '\0';
        if (segment < ZT_TEXTFIT_LINE_SIZE && width_of(p, segment, "", size) <= width && !(last && more_after)) {
            copy_piece(line, ZT_TEXTFIT_LINE_SIZE, p, segment);
            out->count++;
            p += segment;
            continue;
        }
        if (last) {
            zt_textfit_ellipsis(p, size, width, line, ZT_TEXTFIT_LINE_SIZE);
            out->count++;
            break;
        }
        const size_t limit = boundary_before(p, std::min(segment, static_cast<size_t>(ZT_TEXTFIT_LINE_SIZE - 1)));
        const size_t fits = fitting_prefix(p, limit, "", size, width);
        size_t cut = 0;
        for (size_t i = fits; i > 0; i--) {
            if (p[i] == ' ') {
                cut = i;
                break;
            }
        }
        if (cut == 0) cut = fits > 0 ? fits : boundary_after(p, 0, segment);
        size_t shown = cut;
        while (shown > 0 && blank(p[shown - 1])) shown--;
        copy_piece(line, ZT_TEXTFIT_LINE_SIZE, p, shown);
        out->count++;
        p += cut;
    }
    return out->count;
}

size_t zt_textfit_row(const char* p, size_t n, float size, float width, size_t max_bytes) {
    if (p == nullptr || n == 0) return 0;
    max_bytes = std::clamp(max_bytes, static_cast<size_t>(4), STAGE_SIZE);
    // The byte cap falls back to a character boundary; p[limit] is read only below n.
    size_t limit = n;
    if (n > max_bytes) {
        limit = boundary_before(p, max_bytes);
        if (limit == 0) limit = boundary_after(p, 0, n);
    }
    size_t fits = limit;
    if (width_of(p, limit, "", size) > width) {
        fits = bisect_fit(p, limit, "", size, width);
    } else if (limit == n) {
        return n;
    }
    if (fits == 0) return boundary_after(p, 0, n);
    if (fits < n && p[fits] == ' ') return fits + 1;  // a whole word; its blank hangs past the edge
    for (size_t i = fits; i > 1; i--) {
        if (p[i - 1] == ' ') return i;
    }
    return fits;
}

}  // extern "C"
