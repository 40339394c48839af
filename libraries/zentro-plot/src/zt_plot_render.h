// Drawing a plot figure into an RGBA image in software: anti-aliased
// primitives over a clipped canvas, the built-in font, tick spacing and tick
// labels, and the layout of axes, series, titles and legend.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_plot.h"

inline constexpr size_t ZT_PLOT_TICK_TEXT_SIZE = 64;
// The most ticks one axis gets, whatever its range and step.
inline constexpr int ZT_PLOT_TICKS_MAX = 256;

// The target of every primitive: RGBA rows from the top; a pixel (x, y) is
// drawn only when x0 <= x < x1 and y0 <= y < y1.
struct zt_plot_canvas {
    unsigned char* pixels;
    int32_t width, height;
    int32_t x0, y0, x1, y1;
};

extern "C" {

// Blends the colour (0xRRGGBB) into the pixel at the given coverage (capped at
// 1); alpha becomes 255. The caller keeps (x, y) inside the pixels.
void zt_plot_blend(unsigned char* pixels, int width, int x, int y, uint32_t colour, float coverage);

// The primitives. Coordinates are pixels with (0, 0) at the top left corner of
// the top left pixel; every loop is bounded by the clip, and a primitive with a
// coordinate that is not finite draws nothing.
void zt_plot_fill_rect(zt_plot_canvas* canvas, uint32_t colour, float x0, float y0, float x1, float y1, float alpha);
void zt_plot_disc(zt_plot_canvas* canvas, uint32_t colour, float cx, float cy, float radius);
// A segment about 2.8 pixels wide with a soft edge.
void zt_plot_line(zt_plot_canvas* canvas, uint32_t colour, float x0, float y0, float x1, float y1);
// Draws the text with its glyph tops at y (vertical: reading upwards from
// (x, y), glyph tops to the left).
void zt_plot_text(zt_plot_canvas* canvas, uint32_t colour, int x, int y, const char* text, bool vertical);
// The sum of the advances of the text's glyphs.
int zt_plot_text_width(const char* text);
// Reads one code point; answers the position after it. Only ASCII and two-byte
// sequences decode; longer or broken sequences give '?'.
const char* zt_plot_utf8_next(const char* text, uint32_t* code_point);

// A round tick spacing (1, 2 or 5 times a power of ten) for about `wished`
// ticks over the range; 1 for a range that is not positive.
double zt_plot_tick_step(double range, int wished);
// The label of a tick value for the axis' step, into a 64-byte buffer.
void zt_plot_format_tick(char* buffer, double value, double step);
// The multiples of step from ceil(low / step) x step up to high (plus a hair),
// at most `cap` of them, into out; answers how many. None when an argument is
// not finite or the step is not positive.
int zt_plot_ticks(double low, double high, double step, double* out, int cap);

// Draws the figure into a new image (count 1); NULL when it cannot be made or
// when the work drawing it is asked to stop (zt_work_cancelled) before its end.
zt_image* zt_plot_render_figure(const zt_plot_figure_record* figure);

}  // extern "C"
