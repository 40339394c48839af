// The "zentro-plot" block library: one global figure that scripts fill with
// line, scatter and bar series, a title, axis labels, limits, a grid and a
// legend, then draw into an image (zt_plot_render.h) or save through the image
// codecs; and named series that accumulate values across runs.
#pragma once

#include <cstdint>

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;
struct zt_image;
struct zt_value;

inline constexpr int ZT_PLOT_SIZE_MIN = 64;
inline constexpr int ZT_PLOT_SIZE_MAX = 4096;
inline constexpr int ZT_PLOT_DEFAULT_WIDTH = 480;
inline constexpr int ZT_PLOT_DEFAULT_HEIGHT = 320;
inline constexpr int ZT_PLOT_TITLE_SIZE = 128;
inline constexpr int ZT_PLOT_AXIS_LABEL_SIZE = 96;
inline constexpr int ZT_PLOT_LABEL_SIZE = 64;
inline constexpr int ZT_PLOT_HIST_BINS_MAX = 1000;

inline constexpr int ZT_PLOT_LINE = 0;
inline constexpr int ZT_PLOT_SCATTER = 1;
inline constexpr int ZT_PLOT_BARS = 2;

struct zt_plot_series {
    int32_t kind;  // ZT_PLOT_LINE, ZT_PLOT_SCATTER or ZT_PLOT_BARS
    float* x;      // count floats (at least one allocated), owned
    float* y;      // count floats (at least one allocated), owned
    int32_t count;
    uint32_t colour;  // 0xRRGGBB
    char label[ZT_PLOT_LABEL_SIZE];
    char** bar_names;  // count owned texts (entries may be NULL), or NULL
};

struct zt_plot_figure_record {
    int32_t width, height;  // each ZT_PLOT_SIZE_MIN..ZT_PLOT_SIZE_MAX
    char title[ZT_PLOT_TITLE_SIZE];
    char x_label[ZT_PLOT_AXIS_LABEL_SIZE];
    char y_label[ZT_PLOT_AXIS_LABEL_SIZE];
    uint8_t legend, grid, x_limits, y_limits;
    double x_min, x_max, y_min, y_max;
    zt_plot_series* series;
    int32_t series_count;
    int32_t series_capacity;
    int32_t palette_cursor;
};

struct zt_plot_named_record {
    char name[ZT_PLOT_LABEL_SIZE];
    float* values;  // owned
    int32_t count;
    int32_t capacity;
};

extern "C" {

const zt_library_descriptor* zt_plot_descriptor(void);

// The library's one figure (borrowed; lives as long as the process).
zt_plot_figure_record* zt_plot_current(void);

// Frees every series with its arrays and bar names (the array keeps its
// capacity), empties the title and labels, clears the four flags and the
// palette cursor, and sets the size, each side clamped to 64..4096. Named series
// are not touched.
void zt_plot_reset(int width, int height);
// The numbers a value holds: a tensor's elements, a JSON list's items, a single
// number, or the numbers found in its display text. A malloc'ed array (the
// caller frees it) with *count set, or NULL with *count 0 when there are none.
float* zt_plot_read_numbers(zt_runtime_context* runtime, const zt_value* value, int* count);
// Appends a series whose arrays are made already: x and y (malloc'ed, room for
// at least one float each) and bar_names (NULL, or count malloc'ed texts that
// may be NULL) belong to the figure from now on. An empty or unknown colour
// text takes the next automatic colour; the label is cut to 63 bytes at a
// character boundary. NULL, with everything given freed, when memory runs out.
zt_plot_series* zt_plot_adopt_series(int kind, float* x, float* y, int count, char** bar_names,
                                     const char* colour, const char* label);
// Appends the values to the named series (made when new): all of them, or
// none when memory runs out (false).
bool zt_plot_push_named(const char* name, const float* values, int count);
// A new RGBA image of the figure (count 1), or NULL when it cannot be made.
zt_image* zt_plot_render(void);

// Operations offered to other code.
void zt_plot_figure(int width, int height);
zt_plot_series* zt_plot_line_series(const float* x, const float* y, int count, const char* colour,
                                    const char* label);
void zt_plot_set_title(const char* text);  // NULL empties the title
zt_image* zt_plot_image(void);

}  // extern "C"
