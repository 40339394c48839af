// Drawing a plot figure in software. Sections:
//   1. primitives: blend, filled rectangle, disc, line (anti-aliased by coverage)
//   2. text with the built-in font
//   3. tick spacing, tick values and tick labels
//   4. the figure: ranges, margins, axes, series, titles, legend
//
// Every loop over pixels runs over the canvas clip at most, and coordinates
// that are not finite draw nothing, so data of any size or value cannot hang
// or overrun the render.
#include "zt_plot_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "zt_image.h"
#include "zt_plot_font.h"
#include "zt_work.h"

namespace {

// --- 1. primitives ---------------------------------------------------------

constexpr uint32_t AXIS_COLOUR = 0x333333;
constexpr uint32_t GRID_COLOUR = 0xDDDDDD;
constexpr uint32_t EDGE_COLOUR = 0xBBBBBB;
constexpr uint32_t TITLE_COLOUR = 0x111111;
constexpr uint32_t LEGEND_TEXT_COLOUR = 0x222222;
constexpr uint32_t LEGEND_BORDER_COLOUR = 0xCCCCCC;
constexpr uint32_t WHITE = 0xFFFFFF;

constexpr float LINE_REACH = 1.9f;      // how far beyond a segment its pixels are looked at
// Pixels whose centre is within 0.4 of the segment are fully covered, and coverage falls to
// nothing at 1.4.
constexpr double LINE_HALF_WIDTH = 1.4;  // coverage = this - distance
// Pixel positions are kept within this magnitude before they become floats.
constexpr double POSITION_LIMIT = 1e30;
// Integer text origins are kept within this magnitude.
constexpr double ORIGIN_LIMIT = 1e8;

bool finite_all(std::initializer_list<double> values) {
    for (double v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// The clip cut to the pixels that exist.
struct clip_box {
    // Half-open: x1 and y1 are the first column and row outside the box.
    int x0, y0, x1, y1;
};

// zt_plot_blend checks no bounds, so each primitive takes its loop limits or its pixel test from
// this box. That is what keeps writes inside the bitmap when a canvas clip reaches past it.
clip_box visible(const zt_plot_canvas* canvas) {
    return {std::max(canvas->x0, 0), std::max(canvas->y0, 0), std::min(canvas->x1, canvas->width),
            std::min(canvas->y1, canvas->height)};
}

// A finite double held to [lo, hi] and made an int.
int clamp_to_int(double v, int lo, int hi) {
    // The comparison is written negated so that NaN takes this branch. Both tests come before the
    // cast because converting a double outside the int range is undefined.
    if (!(v > lo)) return lo;  // also NaN
    if (v > hi) return hi;
    return static_cast<int>(v);
}

// A double made a float without leaving the float range; NaN stays NaN.
float to_float(double v) { return static_cast<float>(std::clamp(v, -POSITION_LIMIT, POSITION_LIMIT)); }

// NaN becomes the lower limit, which is far off the canvas, so text at an undefined position draws
// nothing.
int text_origin(double v) { return clamp_to_int(std::trunc(v), static_cast<int>(-ORIGIN_LIMIT), static_cast<int>(ORIGIN_LIMIT)); }

}  // namespace

extern "C" {

// Mixes one pixel towards a 0xRRGGBB colour. The caller must pass x and y inside the bitmap and a
// coverage that is not negative; only the upper end is limited here, since lines and discs pass
// values above 1 for their solid core.
void zt_plot_blend(unsigned char* pixels, int width, int x, int y, uint32_t colour, float coverage) {
    if (coverage > 1.0f) coverage = 1.0f;
    unsigned char* p = pixels + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    const int target[3] = {static_cast<int>(colour >> 16 & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
                           static_cast<int>(colour & 0xFF)};
    for (int k = 0; k < 3; k++) {
        const float c = p[k];
        // The 0.5 turns truncation into rounding to nearest. White (255) blended at half coverage
        // towards 51 gives 255 - 102 + 0.5 = 153.5, stored as 153.
        p[k] = static_cast<unsigned char>(std::trunc(c + coverage * (static_cast<float>(target[k]) - c) + 0.5f));
    }
    p[3] = 255;
}

// Corners may be fractional: border pixels are blended by the share of their area inside the
// rectangle. A one-pixel rule from 99.5 to 100.5 therefore shows as rows 99 and 100 at half
// strength each.
void zt_plot_fill_rect(zt_plot_canvas* canvas, uint32_t colour, float x0, float y0, float x1, float y1, float alpha) {
    if (!finite_all({x0, y0, x1, y1, alpha})) return;
    // Corners may come in either order. Bars rely on this: a negative bar has its value below its
    // base on screen, and reversed axis limits make its half width negative.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    const clip_box clip = visible(canvas);
    // Floor and ceil take in partly covered pixels. A rectangle wholly outside the clip gets the
    // same from and to value, so its loop is empty.
    const int row_from = clamp_to_int(std::floor(y0), clip.y0, clip.y1);
    const int row_to = clamp_to_int(std::ceil(y1), clip.y0, clip.y1);
    const int col_from = clamp_to_int(std::floor(x0), clip.x0, clip.x1);
    const int col_to = clamp_to_int(std::ceil(x1), clip.x0, clip.x1);
    for (int i = row_from; i < row_to; i++) {
        const float fi = static_cast<float>(i);
        const float cover_y = std::min(fi + 1.0f, y1) - std::max(fi, y0);
        for (int j = col_from; j < col_to; j++) {
            const float fj = static_cast<float>(j);
            // The overlap in x times the overlap in y is the covered area. With x0 = 2.25 and x1 =
            // 4, column 2 counts 0.75 and column 3 counts 1.
            const float coverage = alpha * (std::min(fj + 1.0f, x1) - std::max(fj, x0)) * cover_y;
            if (coverage <= 0.0f) continue;
            zt_plot_blend(canvas->pixels, canvas->width, j, i, colour, coverage);
        }
    }
}

void zt_plot_disc(zt_plot_canvas* canvas, uint32_t colour, float cx, float cy, float radius) {
    if (!finite_all({cx, cy, radius})) return;
    const clip_box clip = visible(canvas);
    // Rows and columns trunc(centre - radius - 1) .. trunc(centre + radius + 1), both ends included.
    const double r = radius;
    const int row_from = clamp_to_int(std::trunc(cy - r - 1.0), clip.y0, clip.y1);
    // The added 1.0 turns the last row, which is included, into the exclusive end the loop
    // expects.
    const int row_to = clamp_to_int(std::trunc(cy + r + 1.0) + 1.0, clip.y0, clip.y1);
    const int col_from = clamp_to_int(std::trunc(cx - r - 1.0), clip.x0, clip.x1);
    const int col_to = clamp_to_int(std::trunc(cx + r + 1.0) + 1.0, clip.x0, clip.x1);
    for (int i = row_from; i < row_to; i++) {
        for (int j = col_from; j < col_to; j++) {
            const float dx = static_cast<float>(j) + 0.5f - cx;
            const float dy = static_cast<float>(i) + 0.5f - cy;
            // The edge is a ramp one pixel wide, centred on the radius. For radius 3, a pixel
            // centre at distance 2.5 is full, at 3.0 half and at 3.5 empty.
            const float coverage = radius + 0.5f - std::sqrt(dx * dx + dy * dy);
            if (coverage <= 0.0f) continue;
            zt_plot_blend(canvas->pixels, canvas->width, j, i, colour, coverage);
        }
    }
}

// Draws one segment with round ends by measuring the distance from each nearby pixel centre to it.
// The cost follows the clipped bounding box, not the length, so a long diagonal looks at many
// pixels it does not colour.
void zt_plot_line(zt_plot_canvas* canvas, uint32_t colour, float x0, float y0, float x1, float y1) {
    if (!finite_all({x0, y0, x1, y1})) return;
    const clip_box clip = visible(canvas);
    const int row_from = clamp_to_int(std::floor(std::min(y0, y1) - LINE_REACH), clip.y0, clip.y1);
    const int row_to = clamp_to_int(std::ceil(std::max(y0, y1) + LINE_REACH), clip.y0, clip.y1);
    const int col_from = clamp_to_int(std::floor(std::min(x0, x1) - LINE_REACH), clip.x0, clip.x1);
    const int col_to = clamp_to_int(std::ceil(std::max(x0, x1) + LINE_REACH), clip.x0, clip.x1);
    // In doubles: the ends may lie far outside the canvas.
    const double ax = x0, ay = y0;
    const double dx = static_cast<double>(x1) - ax, dy = static_cast<double>(y1) - ay;
    // Zero when both ends coincide. t is then 0 and the distance is taken to that one point, so
    // the segment becomes a dot instead of a division by zero.
    const double length2 = dx * dx + dy * dy;
    for (int i = row_from; i < row_to; i++) {
        const double py = i + 0.5;
        for (int j = col_from; j < col_to; j++) {
            const double px = j + 0.5;
            // The distance to the nearest point of the segment: an end point, or
            // the foot of the perpendicular, taken from the cross product so that
            // far-away ends lose no precision.
            const double t = length2 > 0.0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0.0;
            double distance = 0.0;
            if (t <= 0.0) distance = std::hypot(px - ax, py - ay);
            else if (t >= 1.0) distance = std::hypot(px - x1, py - y1);
            else distance = std::fabs((px - ax) * dy - (py - ay) * dx) / std::sqrt(length2);
            // For a horizontal line at y = 10.5, row 10 is at distance 0 and gets 1.4, which the
            // blend cuts to 1, while rows 9 and 11 are at distance 1 and get 0.4.
            const double coverage = LINE_HALF_WIDTH - distance;
            // Negated so that a NaN distance is skipped as well.
            if (!(coverage > 0.0)) continue;
            zt_plot_blend(canvas->pixels, canvas->width, j, i, colour, static_cast<float>(coverage));
        }
    }
}

// --- 2. text ---------------------------------------------------------------

const char* zt_plot_utf8_next(const char* text, uint32_t* code_point) {
    // Returns the start of the next character and never steps past the terminating zero, so
    // callers can loop until they meet it. The bytes are read as unsigned because the lead byte
    // tests need values above 127.
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const unsigned char lead = s[0];
    if (lead < 0x80) {
        *code_point = lead;
        return text + 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        // A text cut in the middle of a character: step over the lead byte only, so the terminator
        // is still found.
        if (s[1] == 0) {
            *code_point = '?';
            return text + 1;
        }
        *code_point = static_cast<uint32_t>((lead & 0x1F) << 6 | (s[1] & 0x3F));
        return text + 2;
    }
    *code_point = '?';
    // Sequences of three and four bytes are not decoded but skipped whole, so each shows as a
    // single question mark. A stray continuation byte counts as one byte.
    const int length = (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    for (int k = 1; k < length; k++) {
        if (s[k] == 0) return text + k;
    }
    return text + length;
}

// Adds the same glyph widths by which zt_plot_text moves its pen, so the result can be used to
// centre or right-align a text before drawing it. NULL measures 0.
int zt_plot_text_width(const char* text) {
    int width = 0;
    const char* p = text != nullptr ? text : "";
    while (*p != '\0') {
        uint32_t code_point = 0;
        p = zt_plot_utf8_next(p, &code_point);
        width += zt_plot_glyph_of(code_point).width;
    }
    return width;
}

// x and y are the top left corner of horizontal text. Vertical text is turned a quarter to the
// left: it starts at y and runs upwards, with the glyph tops towards x.
void zt_plot_text(zt_plot_canvas* canvas, uint32_t colour, int x, int y, const char* text, bool vertical) {
    if (text == nullptr) return;
    const clip_box clip = visible(canvas);
    // 64 bits, so that adding the pen to an origin far off the canvas cannot overflow; the clip
    // test below is made before narrowing to int.
    int64_t pen = 0;
    const char* p = text;
    while (*p != '\0') {
        uint32_t code_point = 0;
        p = zt_plot_utf8_next(p, &code_point);
        const zt_plot_glyph& glyph = zt_plot_glyph_of(code_point);
        const unsigned char* alpha = ZT_PLOT_GLYPH_ALPHA + glyph.offset;
        for (int r = 0; r < ZT_PLOT_FONT_ROWS; r++) {
            for (int c = 0; c < glyph.width; c++) {
                const unsigned char a = alpha[r * glyph.width + c];
                if (a == 0) continue;
                // When turned, a glyph's rows run to the right and its columns run upwards, hence
                // r goes into px and the pen and c are taken away from py.
                const int64_t px = vertical ? int64_t{x} + r : int64_t{x} + pen + c;
                const int64_t py = vertical ? int64_t{y} - pen - c : int64_t{y} + r;
                if (px < clip.x0 || px >= clip.x1 || py < clip.y0 || py >= clip.y1) continue;
                zt_plot_blend(canvas->pixels, canvas->width, static_cast<int>(px), static_cast<int>(py), colour,
                              static_cast<float>(a) / 255.0f);
            }
        }
        pen += glyph.width;
    }
}

// --- 3. ticks --------------------------------------------------------------

double zt_plot_tick_step(double range, int wished) {
    // A figure smaller than the tick spacing wishes 0 ticks by integer division; 5 stands in,
    // which also avoids dividing by zero.
    if (wished < 1) wished = 5;
    const double raw = range / wished;
    // A range that is zero, negative or NaN has no usable logarithm, so the step is 1.
    if (!(raw > 0.0)) return 1.0;
    // p is the power of ten at or below the raw step, which leaves f between 1 and 10 to be
    // rounded to 1, 2, 5 or 10. A range of 1.1 with 7 wished ticks gives raw 0.157, p = 0.1 and f
    // = 1.57, so the step is 0.2.
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / p;
    if (f < 1.5) return p;
    if (f < 3.0) return 2.0 * p;
    if (f < 7.0) return 5.0 * p;
    return 10.0 * p;
}

// Writes at most ZT_PLOT_TICK_TEXT_SIZE bytes to buffer, which must be that large. The step, not
// the value, sets the decimals, so the labels of one axis that are in plain notation agree in
// precision.
void zt_plot_format_tick(char* buffer, double value, double step) {
    // Rounding can leave a tick meant as zero at something like 5e-17, which would print with an
    // exponent. Anything below a millionth of a step is taken as zero.
    if (step * 1e-6 > std::fabs(value)) value = 0.0;
    int decimals = 0;
    if (step < 1.0 && step > 0.0 && std::isfinite(step)) {
        // Enough decimals to tell neighbouring ticks apart: a step of 0.2 gives 1 and 0.05 gives
        // 2. The 1e-9 keeps a logarithm that comes out a hair above a whole number from adding a
        // digit.
        decimals = static_cast<int>(std::min(6.0, std::ceil(-std::log10(step) - 1e-9)));
    }
    const double magnitude = std::fabs(value);
    // Very large and very small values switch to two significant digits, so 2500000 prints as
    // 2.5e+06. This also bounds the length of the plain form.
    if (magnitude >= 1000000.0 || (value != 0.0 && magnitude < 0.0001)) {
        std::snprintf(buffer, ZT_PLOT_TICK_TEXT_SIZE, "%.2g", value);
    } else {
        std::snprintf(buffer, ZT_PLOT_TICK_TEXT_SIZE, "%.*f", decimals, value);
    }
}

// Writes the multiples of step within low to high into out, at most cap of them, and returns how
// many. Values that are not finite, or a step that is not positive, give no ticks.
int zt_plot_ticks(double low, double high, double step, double* out, int cap) {
    if (!finite_all({low, high, step}) || !(step > 0.0)) return 0;
    // The first multiple of step at or above low: for low = -0.05 and step = 0.2 that is 0. The
    // division can overflow for a tiny step, hence the check that follows.
    const double first = std::ceil(low / step) * step;
    if (!std::isfinite(first)) return 0;
    // A little slack keeps a last tick that rounding pushed just past high: 3 * 0.2 comes out
    // slightly above 0.6 and would otherwise be lost.
    const double limit = high + 1e-9 * step;
    int n = 0;
    // An integer index, not t += step: a step below one unit in the last place
    // of t would never move it.
    for (int k = 0; n < cap; k++) {
        const double t = first + k * step;
        if (t > limit) break;
        out[n++] = t;
    }
    return n;
}

}  // extern "C"

// --- 4. the figure ---------------------------------------------------------

namespace {

// Bars one unit apart are thus 0.8 wide with a gap of 0.2. Both the data range and the drawn width
// use this value, so the outer bars fit the window.
constexpr double BAR_PAD = 0.4;    // half a bar's width in data units
// Integer division: a figure 640 pixels wide wishes 7 x ticks.
constexpr int X_TICK_SPACING = 90;  // pixels of width per wished x tick
constexpr int Y_TICK_SPACING = 55;
constexpr int NAME_GAP = 6;     // the least room between two bar names
constexpr int LABEL_BELOW = 6;  // from the x axis down to its labels
constexpr int LEGEND_ROW = 19;

// Points that fail this are left out of the ranges and the drawing alike; in a line they leave a
// gap.
bool point_valid(const zt_plot_series& s, int i) { return std::isfinite(s.x[i]) && std::isfinite(s.y[i]); }

// The plot area and the data window it shows.
struct plot_layout {
    // Filled in two stages: choose_ranges sets the data window, and zt_plot_render_figure sets the
    // pixel edges once the tick labels are measured. px() and py() need both.
    int left, right, top, bottom, pw, ph;
    double xlow, xhigh, ylow, yhigh;

    float px(double x) const {
        // Values outside the window land outside the plot area and are cut by the clip. With a
        // window of -0.05 to 1.05, left = 50 and pw = 550, x = 0 falls at 50 + 25 = 75.
        const float fraction = to_float((x - xlow) / (xhigh - xlow));
        return static_cast<float>(left) + static_cast<float>(pw) * fraction;
    }
    float py(double y) const {
        const float fraction = to_float((y - ylow) / (yhigh - ylow));
        // Pixel rows grow downwards, so larger values are taken away from bottom.
        return static_cast<float>(bottom) - static_cast<float>(ph) * fraction;
    }
};

// Steps 2 to 4: the data ranges, padded, or the limits as given.
void choose_ranges(const zt_plot_figure_record& figure, plot_layout* out) {
    // Starting from reversed infinities lets the first valid point set all four bounds.
    double xlo = INFINITY, xhi = -INFINITY, ylo = INFINITY, yhi = -INFINITY;
    bool any_point = false;
    bool any_bars = false;
    for (int s = 0; s < figure.series_count; s++) {
        const zt_plot_series& series = figure.series[s];
        if (series.kind == ZT_PLOT_BARS) any_bars = true;
        const double pad = series.kind == ZT_PLOT_BARS ? BAR_PAD : 0.0;
        for (int i = 0; i < series.count; i++) {
            if (!point_valid(series, i)) continue;
            any_point = true;
            xlo = std::min(xlo, series.x[i] - pad);
            xhi = std::max(xhi, series.x[i] + pad);
            ylo = std::min(ylo, static_cast<double>(series.y[i]));
            yhi = std::max(yhi, static_cast<double>(series.y[i]));
        }
    }
    // With nothing to show, the window is the unit square with its usual 5% margin. The x bounds
    // are set padded here; the y bounds get their margin below with the others.
    if (!any_point) {
        out->xlow = -0.05;
        out->xhigh = 1.05;
        ylo = 0.0;
        yhi = 1.0;
    } else {
        // Bars grow from zero, so a range of positive values is stretched down to include it.
        if (any_bars && ylo > 0.0) ylo = 0.0;
        // A single x value would give a window of no width and a division by zero in px(); half a
        // unit on each side prevents that.
        if (xhi - xlo < 1e-12) {
            xlo -= 0.5;
            xhi += 0.5;
        }
        const double xpad = 0.05 * (xhi - xlo);
        out->xlow = xlo - xpad;
        out->xhigh = xhi + xpad;
        if (yhi - ylo < 1e-12) {
            ylo -= 0.5;
            yhi += 0.5;
        }
    }
    const double ypad = 0.05 * (yhi - ylo);
    // With bars and a low bound of exactly 0 no margin is added below, so the bars stand on the
    // axis. Bars from 2 to 10 give a window of 0 to 10.5.
    out->ylow = ylo == 0.0 && any_bars ? 0.0 : ylo - ypad;
    out->yhigh = yhi + ypad;
    // Given limits replace the computed window whole, without a margin.
    if (figure.x_limits) {
        out->xlow = figure.x_min;
        out->xhigh = figure.x_max;
    }
    if (figure.y_limits) {
        out->ylow = figure.y_min;
        out->yhigh = figure.y_max;
    }
}

// The last bar series with bar names, which then names the x axis; NULL when none.
const zt_plot_series* naming_series(const zt_plot_figure_record& figure) {
    const zt_plot_series* found = nullptr;
    for (int s = 0; s < figure.series_count; s++) {
        if (figure.series[s].kind == ZT_PLOT_BARS && figure.series[s].bar_names != nullptr) found = &figure.series[s];
    }
    return found;
}

// Runs before the series are drawn, so the data covers the grid lines.
void draw_y_axis(zt_plot_canvas* full, const zt_plot_figure_record& figure, const plot_layout& layout,
                 const double* ticks, int count, double step) {
    char label[ZT_PLOT_TICK_TEXT_SIZE];
    for (int k = 0; k < count; k++) {
        const float py = layout.py(ticks[k]);
        if (figure.grid) {
            zt_plot_fill_rect(full, GRID_COLOUR, static_cast<float>(layout.left), py - 0.5f,
                              static_cast<float>(layout.right), py + 0.5f, 1.0f);
        }
        zt_plot_fill_rect(full, AXIS_COLOUR, static_cast<float>(layout.left - 4), py - 0.5f,
                          static_cast<float>(layout.left), py + 0.5f, 1.0f);
        zt_plot_format_tick(label, ticks[k], step);
        // Right-aligned to end 7 pixels before the axis. The left margin is the widest label plus
        // 20, so that label starts at pixel 13, or at 34 when a y label adds 21.
        zt_plot_text(full, AXIS_COLOUR, layout.left - 7 - zt_plot_text_width(label), text_origin(py - 9.5), label,
                     false);
    }
}

void draw_x_axis(zt_plot_canvas* full, const zt_plot_figure_record& figure, const plot_layout& layout,
                 const double* ticks, int count, double step) {
    const float bottom = static_cast<float>(layout.bottom);
    const int label_y = layout.bottom + LABEL_BELOW;
    // Bar names take the place of the numeric ticks and of the vertical grid lines, hence the
    // return at the end of this branch.
    if (const zt_plot_series* named = naming_series(figure)) {
        bool drawn = false;
        double last_end = 0.0;
        for (int i = 0; i < named->count; i++) {
            if (!std::isfinite(named->x[i])) continue;
            const float px = layout.px(named->x[i]);
            zt_plot_fill_rect(full, AXIS_COLOUR, px - 0.5f, bottom, px + 0.5f, bottom + 4.0f, 1.0f);
            const char* name = named->bar_names[i];
            if (name == nullptr || name[0] == '\0') continue;
            const double half = zt_plot_text_width(name) / 2.0;
            // A name that would come within NAME_GAP of the last one drawn is left out, though its
            // tick mark stays. After a name ending at 120, the next must start at 126 or later.
            if (drawn && !(px - half >= last_end + NAME_GAP)) continue;
            zt_plot_text(full, AXIS_COLOUR, text_origin(px - half), label_y, name, false);
            drawn = true;
            last_end = px + half;
        }
        return;
    }
    char label[ZT_PLOT_TICK_TEXT_SIZE];
    for (int k = 0; k < count; k++) {
        const float px = layout.px(ticks[k]);
        if (figure.grid) {
            zt_plot_fill_rect(full, GRID_COLOUR, px - 0.5f, static_cast<float>(layout.top), px + 0.5f, bottom, 1.0f);
        }
        zt_plot_fill_rect(full, AXIS_COLOUR, px - 0.5f, bottom, px + 0.5f, bottom + 4.0f, 1.0f);
        zt_plot_format_tick(label, ticks[k], step);
        zt_plot_text(full, AXIS_COLOUR, text_origin(px - zt_plot_text_width(label) / 2.0), label_y, label, false);
    }
}

// Points drawn between two looks at a stop request.
constexpr int STOP_STEP = 1024;

// Asks at index 0 and then at each 1024th point, which keeps the cost of asking small. The line
// loop starts at 1, so it first asks at point 1024.
bool stop_asked(int i) { return i % STOP_STEP == 0 && zt_work_cancelled(); }

// Draws the series; false when a stop was asked first (the drawing is then
// partial).
bool draw_series(zt_plot_canvas* area, const zt_plot_series& series, const plot_layout& layout) {
    const uint32_t colour = series.colour;
    if (series.kind == ZT_PLOT_BARS) {
        // Half a bar in pixels: with pw = 550 and a window 5.5 units wide, 0.4 * 550 / 5.5 = 40.
        const float half = to_float(BAR_PAD * layout.pw / (layout.xhigh - layout.xlow));
        // Bars start at zero, or at the window edge nearest to it: in a window of 5 to 10 they
        // rise from 5. The limits may be given reversed and std::clamp needs them ordered, hence
        // min and max.
        const float base = layout.py(std::clamp(0.0, std::min(layout.ylow, layout.yhigh),
                                                std::max(layout.ylow, layout.yhigh)));
        for (int i = 0; i < series.count; i++) {
            if (stop_asked(i)) return false;
            if (!point_valid(series, i)) continue;
            const float px = layout.px(series.x[i]);
            zt_plot_fill_rect(area, colour, px - half, layout.py(series.y[i]), px + half, base, 1.0f);
        }
        return true;
    }
    if (series.kind == ZT_PLOT_SCATTER) {
        for (int i = 0; i < series.count; i++) {
            if (stop_asked(i)) return false;
            if (point_valid(series, i)) zt_plot_disc(area, colour, layout.px(series.x[i]), layout.py(series.y[i]), 3.0f);
        }
        return true;
    }
    // One point has no segment to draw, so it is shown as a small dot.
    if (series.count == 1) {
        if (point_valid(series, 0)) zt_plot_disc(area, colour, layout.px(series.x[0]), layout.py(series.y[0]), 2.0f);
        return true;
    }
    for (int i = 1; i < series.count; i++) {
        if (stop_asked(i)) return false;
        // Both ends must be valid, so one bad value removes the segments on both sides of it, and
        // a valid point between two bad ones is not drawn.
        if (!point_valid(series, i) || !point_valid(series, i - 1)) continue;
        zt_plot_line(area, colour, layout.px(series.x[i - 1]), layout.py(series.y[i - 1]), layout.px(series.x[i]),
                     layout.py(series.y[i]));
    }
    return true;
}

// Drawn after the series so that data reaching the edge of the plot area does not hide the border.
// Each rule is centred on its edge and so covers half a pixel on either side.
void draw_frame(zt_plot_canvas* full, const plot_layout& l) {
    const float left = static_cast<float>(l.left), right = static_cast<float>(l.right);
    const float top = static_cast<float>(l.top), bottom = static_cast<float>(l.bottom);
    zt_plot_fill_rect(full, AXIS_COLOUR, left - 0.5f, top, left + 0.5f, bottom, 1.0f);
    zt_plot_fill_rect(full, AXIS_COLOUR, left, bottom - 0.5f, right, bottom + 0.5f, 1.0f);
    zt_plot_fill_rect(full, EDGE_COLOUR, right - 0.5f, top, right + 0.5f, bottom, 1.0f);
    zt_plot_fill_rect(full, EDGE_COLOUR, left, top - 0.5f, right, top + 0.5f, 1.0f);
}

void draw_titles(zt_plot_canvas* full, const zt_plot_figure_record& figure, const plot_layout& l) {
    if (figure.title[0] != '\0') {
        // Centred over the plot area, not the whole image, so it shifts right along with the left
        // margin.
        zt_plot_text(full, TITLE_COLOUR, (l.left + l.right - zt_plot_text_width(figure.title)) / 2, 5, figure.title,
                     false);
    }
    if (figure.x_label[0] != '\0') {
        zt_plot_text(full, AXIS_COLOUR, (l.left + l.right - zt_plot_text_width(figure.x_label)) / 2,
                     figure.height - 21, figure.x_label, false);
    }
    if (figure.y_label[0] != '\0') {
        // Vertical text runs upwards from its start, so half the width is added to the middle to
        // centre it.
        zt_plot_text(full, AXIS_COLOUR, 4, (l.top + l.bottom + zt_plot_text_width(figure.y_label)) / 2,
                     figure.y_label, true);
    }
}

void draw_legend(zt_plot_canvas* full, const zt_plot_figure_record& figure, const plot_layout& l) {
    if (!figure.legend) return;
    int n = 0;
    int widest = 0;
    // A first pass counts and measures the labelled series, because the box must be painted before
    // its entries. The second pass has to skip the same series, or the rows would not fit the box.
    for (int s = 0; s < figure.series_count; s++) {
        if (figure.series[s].label[0] == '\0') continue;
        n++;
        widest = std::max(widest, zt_plot_text_width(figure.series[s].label));
    }
    if (n == 0) return;
    // Entries start at lx and their text at lx + 20, so the widest text ends 20 pixels before the
    // right edge, 12 inside the box.
    const int lx = l.right - (widest + 40);
    const float box_left = static_cast<float>(lx - 8), box_right = static_cast<float>(l.right - 8);
    const float box_top = static_cast<float>(l.top + 8), box_bottom = static_cast<float>(l.top + 16 + LEGEND_ROW * n);
    // Slightly see-through, so that data under the legend stays faintly visible.
    zt_plot_fill_rect(full, WHITE, box_left, box_top, box_right, box_bottom, 0.9f);
    zt_plot_fill_rect(full, LEGEND_BORDER_COLOUR, box_left, box_top, box_right, box_top + 1.0f, 1.0f);
    zt_plot_fill_rect(full, LEGEND_BORDER_COLOUR, box_left, box_bottom - 1.0f, box_right, box_bottom, 1.0f);
    zt_plot_fill_rect(full, LEGEND_BORDER_COLOUR, box_left, box_top, box_left + 1.0f, box_bottom, 1.0f);
    zt_plot_fill_rect(full, LEGEND_BORDER_COLOUR, box_right - 1.0f, box_top, box_right, box_bottom, 1.0f);
    int k = 0;
    for (int s = 0; s < figure.series_count; s++) {
        const zt_plot_series& series = figure.series[s];
        if (series.label[0] == '\0') continue;
        const int text_y = l.top + 12 + LEGEND_ROW * k;
        zt_plot_text(full, LEGEND_TEXT_COLOUR, lx + 20, text_y, series.label, false);
        const float cy = static_cast<float>(text_y) + 8.5f;
        const float x = static_cast<float>(lx);
        if (series.kind == ZT_PLOT_LINE) zt_plot_line(full, series.colour, x - 2.0f, cy, x + 16.0f, cy);
        else if (series.kind == ZT_PLOT_SCATTER) zt_plot_disc(full, series.colour, x + 7.0f, cy, 3.0f);
        else zt_plot_fill_rect(full, series.colour, x, cy - 4.0f, x + 14.0f, cy + 4.0f, 1.0f);
        k++;
    }
}

}  // namespace

extern "C" {

// Returns a new image that the caller must release. NULL means there was no figure, the image
// could not be made or a stop was asked; the result alone does not tell these apart.
zt_image* zt_plot_render_figure(const zt_plot_figure_record* figure_pointer) {
    if (figure_pointer == nullptr) return nullptr;
    const zt_plot_figure_record& figure = *figure_pointer;
    const int width = std::clamp(figure.width, ZT_PLOT_SIZE_MIN, ZT_PLOT_SIZE_MAX);
    const int height = std::clamp(figure.height, ZT_PLOT_SIZE_MIN, ZT_PLOT_SIZE_MAX);
    zt_image* image = zt_image_new(width, height, 4);
    if (image == nullptr) return nullptr;
    unsigned char* pixels = zt_image_pixels(image);
    // Sets colour and alpha bytes alike, giving an opaque white background.
    std::memset(pixels, 255, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);

    plot_layout layout{};
    // The order matters: the ranges give the ticks, the ticks give the label widths, and those
    // give the left margin, so px() and py() cannot be used until the edges below are set.
    choose_ranges(figure, &layout);
    const double xstep = zt_plot_tick_step(layout.xhigh - layout.xlow, width / X_TICK_SPACING);
    const double ystep = zt_plot_tick_step(layout.yhigh - layout.ylow, height / Y_TICK_SPACING);
    double xticks[ZT_PLOT_TICKS_MAX];
    double yticks[ZT_PLOT_TICKS_MAX];
    const int xcount = zt_plot_ticks(layout.xlow, layout.xhigh, xstep, xticks, ZT_PLOT_TICKS_MAX);
    const int ycount = zt_plot_ticks(layout.ylow, layout.yhigh, ystep, yticks, ZT_PLOT_TICKS_MAX);

    int widest = 0;
    char label[ZT_PLOT_TICK_TEXT_SIZE];
    for (int k = 0; k < ycount; k++) {
        zt_plot_format_tick(label, yticks[k], ystep);
        widest = std::max(widest, zt_plot_text_width(label));
    }
    layout.left = (ycount > 0 ? widest + 20 : 20) + (figure.y_label[0] != '\0' ? 21 : 0);
    layout.right = width - 16;
    layout.top = figure.title[0] != '\0' ? 31 : 12;
    layout.bottom = height - (figure.x_label[0] != '\0' ? 54 : 33);
    layout.pw = layout.right - layout.left;
    layout.ph = layout.bottom - layout.top;
    // Too little room is left for a plot, so the blank white image is returned; this is not a
    // failure.
    if (layout.pw < 20 || layout.ph < 20) return image;

    zt_plot_canvas full{pixels, width, height, 0, 0, width, height};
    // Shares the pixels with full but clips to the plot area, so series cannot run into the
    // margins, while axes, titles and legend draw through full.
    zt_plot_canvas area{pixels, width, height, layout.left, layout.top, layout.right, layout.bottom};
    draw_y_axis(&full, figure, layout, yticks, ycount, ystep);
    draw_x_axis(&full, figure, layout, xticks, xcount, xstep);
    // Later series are painted over earlier ones.
    for (int s = 0; s < figure.series_count; s++) {
        if (!draw_series(&area, figure.series[s], layout)) {
            zt_image_release(image);
            return nullptr;
        }
    }
    draw_frame(&full, layout);
    draw_titles(&full, figure, layout);
    draw_legend(&full, figure, layout);
    return image;
}

}  // extern "C"

// The table holds the 95 glyphs of codes 32 to 126, followed by those of 160 to 255; the codes
// between have none. Code 233 is entry 95 + 73 = 168. Anything else, control characters included,
// gives the question mark, so a valid glyph is always returned.
const zt_plot_glyph& zt_plot_glyph_of(uint32_t code_point) {
    constexpr uint32_t FIRST_ASCII = 32, LAST_ASCII = 126, FIRST_LATIN1 = 160, LAST_LATIN1 = 255;
    constexpr int ASCII_COUNT = LAST_ASCII - FIRST_ASCII + 1;
    if (code_point >= FIRST_ASCII && code_point <= LAST_ASCII) return ZT_PLOT_GLYPHS[code_point - FIRST_ASCII];
    if (code_point >= FIRST_LATIN1 && code_point <= LAST_LATIN1) {
        return ZT_PLOT_GLYPHS[ASCII_COUNT + (code_point - FIRST_LATIN1)];
    }
    return ZT_PLOT_GLYPHS['?' - FIRST_ASCII];
}
