// The "zentro-plot" block library: the global figure and its series, the named
// series, and the 19 blocks of the "Gráficos" category. Reading numbers lives
// in zt_plot_numbers.cpp, the blocks that add series in zt_plot_series_blocks.cpp
// and drawing in zt_plot_render.cpp.
#include "zt_plot.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <strings.h>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_image.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_park.h"
#include "zt_plot_image_blocks.h"
#include "zt_plot_series_blocks.h"
#include "zt_plot_render.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_utf8.h"
#include "zt_value.h"

namespace {

// Defined below.
zt_plot_series* zt_plot_add_series(int kind, const float* x, const float* y, int count, const char* colour,
                                   const char* label);
void zt_plot_fini(zt_runtime_context* runtime, zt_library* library);
bool zt_plot_init(zt_runtime_context* runtime, zt_library* library);
// The pointer it returns leads into g_named, which moves when a new name is added, so it must not
// be kept across a call that may create a series.
zt_plot_named_record* zt_plot_named_series(const char* name, bool create);

constexpr const char* SOURCE = "libraries/zentro-plot/src/zt_plot.cpp";

constexpr int SERIES_FIRST_CAPACITY = 8;
constexpr int NAMED_FIRST_CAPACITY = 256;

const zt_library_descriptor DESCRIPTOR = {"zentro-plot", "1.0.0", zt_plot_init, zt_plot_fini};

const zt_category_record CATEGORY = {"Gráficos", 0.15f, 0.62f, 0.55f, 1.0f, 0.1f, 0.47f, 0.42f, 1.0f};

// The name is compared without regard to ASCII case. The colour is a 24-bit value in the same
// layout that "#" followed by six hex digits gives in named_colour.
struct palette_entry {
    const char* name;
    uint32_t colour;
};

// The automatic colours in cycle order; their names are accepted as colours.
constexpr palette_entry PALETTE[] = {
    {"azul", 0x1f77b4},   {"laranja", 0xff7f0e}, {"verde", 0x2ca02c}, {"vermelho", 0xd62728},
    {"roxo", 0x9467bd},   {"marrom", 0x8c564b},  {"rosa", 0xe377c2},  {"cinza", 0x7f7f7f},
    {"oliva", 0xbcbd22},  {"ciano", 0x17becf},
};
// Kept apart from PALETTE so that they can be asked for by name but do not turn up in the
// automatic cycle, which indexes PALETTE alone.
constexpr palette_entry EXTRA_COLOURS[] = {{"preto", 0x000000}, {"branco", 0xFFFFFF}};

// The one figure and the named series; both live from registration to deinit.
constexpr zt_plot_figure_record empty_figure() {
    // Value initialisation sets the pointers to null and the counts and flags to 0, which
    // series_room and zt_plot_reset rely on; the size is what needs a value of its own.
    zt_plot_figure_record figure{};
    figure.width = ZT_PLOT_DEFAULT_WIDTH;
    figure.height = ZT_PLOT_DEFAULT_HEIGHT;
    return figure;
}

// Shared by all the blocks of the library: series blocks add to it, the title, axis and grid
// blocks change its fields, and zt_plot_reset empties it.
zt_plot_figure_record g_figure = empty_figure();
zt_plot_named_record* g_named = nullptr;
// Number of records in g_named and also its allocated length, as that array grows by one record at
// a time.
int g_named_count = 0;

// Frees what a series owns, not the slot it sits in. bar_names, when present, must hold count
// entries, each from malloc or null. The slot is blanked at the end so that no freed pointer stays
// in it.
void free_series(zt_plot_series* series) {
    std::free(series->x);
    std::free(series->y);
    if (series->bar_names != nullptr) {
        for (int i = 0; i < series->count; i++) std::free(series->bar_names[i]);
        std::free(series->bar_names);
    }
    *series = zt_plot_series{};
}

// The cast is needed because isspace is undefined for negative values, which the bytes of accented
// UTF-8 letters are where char is signed.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The -1 for other characters includes the terminating zero, and that is what ends the digit loop
// in named_colour.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The colour a text names, or false when it names none.
bool named_colour(const char* text, uint32_t* colour) {
    while (is_space(*text)) text++;
    // Needs "#" and at least six more characters. A short form such as "#fff" goes on to the name
    // tables, matches nothing there and so leads to an automatic colour.
    if (text[0] == '#' && std::strlen(text) > 6) {
        uint32_t value = 0;
        // Each digit shifts the value by four bits: "#1f77b4" goes 0x1, 0x1f, 0x1f7 and so on to
        // 0x1f77b4. The mask keeps 24 bits, so with more than six digits the last six count.
        for (const char* p = text + 1; hex_digit(*p) >= 0; p++) value = (value << 4 | static_cast<uint32_t>(hex_digit(*p))) & 0xFFFFFF;
        *colour = value;
        return true;
    }
    for (const palette_entry& entry : PALETTE) {
        // The whole text after the leading spaces must match: "Azul" gives the first entry, while
        // "azul claro" matches none.
        if (strcasecmp(text, entry.name) == 0) {
            *colour = entry.colour;
            return true;
        }
    }
    for (const palette_entry& entry : EXTRA_COLOURS) {
        if (strcasecmp(text, entry.name) == 0) {
            *colour = entry.colour;
            return true;
        }
    }
    return false;
}

uint32_t series_colour(const char* text) {
    uint32_t colour = 0;
    // An explicit colour returns before the cursor moves. With the texts "", "#000000" and ""
    // after a reset, the series become azul, black and laranja.
    if (text != nullptr && named_colour(text, &colour)) return colour;
    // The remainder wraps the cycle of ten: the eleventh automatic series has cursor 10 and gets
    // azul again.
    colour = PALETTE[g_figure.palette_cursor % static_cast<int>(std::size(PALETTE))].colour;
    g_figure.palette_cursor++;
    return colour;
}

}  // namespace

namespace {

// --- blocks ------------------------------------------------------------------

const char* input_text(zt_block* block, zt_runtime_context* runtime, int input) {
    // Turns a null text into "", so the callers can compare or copy the result without a test of
    // their own.
    const char* text = zt_block_input_text(block, runtime, input);
    return text != nullptr ? text : "";
}

void eval_figure(zt_block* block, zt_runtime_context* runtime) {
    const int64_t width = zt_block_input_int(block, runtime, 0, ZT_PLOT_DEFAULT_WIDTH);
    const int64_t height = zt_block_input_int(block, runtime, 1, ZT_PLOT_DEFAULT_HEIGHT);
    // The clamp is done in 64 bits before the cast. Cast first, a width of 4294967776 (2^32 + 480)
    // would wrap to 480 and pass as ordinary; this way it becomes ZT_PLOT_SIZE_MAX.
    zt_plot_reset(static_cast<int>(std::clamp<int64_t>(width, ZT_PLOT_SIZE_MIN, ZT_PLOT_SIZE_MAX)),
                  static_cast<int>(std::clamp<int64_t>(height, ZT_PLOT_SIZE_MIN, ZT_PLOT_SIZE_MAX)));
    block->dirty = 0;
}

// The series blocks read their numbers (and a histogram counts its bins) on a
// worker when the list or text is long; the figure changes only once they are
// read (zt_plot_series_blocks.h).
void eval_line(zt_block* block, zt_runtime_context* runtime) { zt_plot_eval_line(block, runtime); }
// Line and scatter share one evaluator and differ just in the kind they pass, so a change to how x
// and y are read reaches both.
void eval_line_xy(zt_block* block, zt_runtime_context* runtime) { zt_plot_eval_xy(block, runtime, ZT_PLOT_LINE); }
void eval_scatter(zt_block* block, zt_runtime_context* runtime) { zt_plot_eval_xy(block, runtime, ZT_PLOT_SCATTER); }
void eval_bar(zt_block* block, zt_runtime_context* runtime) { zt_plot_eval_bar(block, runtime); }
void eval_hist(zt_block* block, zt_runtime_context* runtime) { zt_plot_eval_hist(block, runtime); }
void eval_push(zt_block* block, zt_runtime_context* runtime) { zt_plot_eval_push(block, runtime); }

void eval_title(zt_block* block, zt_runtime_context* runtime) {
    // The copy is cut to the size of the array in the figure, so the title does not depend on the
    // input text staying alive.
    zt_utf8_copy(g_figure.title, sizeof g_figure.title, input_text(block, runtime, 0));
    block->dirty = 0;
}

void eval_xlabel(zt_block* block, zt_runtime_context* runtime) {
    zt_utf8_copy(g_figure.x_label, sizeof g_figure.x_label, input_text(block, runtime, 0));
    block->dirty = 0;
}

void eval_ylabel(zt_block* block, zt_runtime_context* runtime) {
    zt_utf8_copy(g_figure.y_label, sizeof g_figure.y_label, input_text(block, runtime, 0));
    block->dirty = 0;
}

void eval_legend(zt_block* block, zt_runtime_context*) {
    // The block has no counterpart that hides the legend; in this library file zt_plot_reset is
    // what sets the flag back to 0. The same goes for the grid.
    g_figure.legend = 1;
    block->dirty = 0;
}

void eval_grid(zt_block* block, zt_runtime_context*) {
    g_figure.grid = 1;
    block->dirty = 0;
}

void eval_xlim(zt_block* block, zt_runtime_context* runtime) {
    g_figure.x_min = zt_block_input_number(block, runtime, 0, 0.0);
    g_figure.x_max = zt_block_input_number(block, runtime, 1, 1.0);
    // The limits apply when the upper one is greater: 0 and 10 set the flag, while 10 and 0, two
    // equal numbers or a NaN clear it, which also cancels limits set earlier. The numbers are
    // stored either way, so x_limits must be tested before they are used.
    g_figure.x_limits = g_figure.x_max > g_figure.x_min ? 1 : 0;
    block->dirty = 0;
}

void eval_ylim(zt_block* block, zt_runtime_context* runtime) {
    g_figure.y_min = zt_block_input_number(block, runtime, 0, 0.0);
    g_figure.y_max = zt_block_input_number(block, runtime, 1, 1.0);
    g_figure.y_limits = g_figure.y_max > g_figure.y_min ? 1 : 0;
    block->dirty = 0;
}

void eval_series_plot(zt_block* block, zt_runtime_context* runtime) {
    const zt_plot_named_record* named = zt_plot_named_series(input_text(block, runtime, 0), false);
    if (named != nullptr && named->count > 0) {
        // The values are copied into the figure, so later pushes to the named series, or clearing
        // it, leave this line as it is. The null x numbers the points from 1, and the series name
        // serves as the label. An absent or empty series adds nothing and sets no error.
        zt_plot_add_series(ZT_PLOT_LINE, nullptr, named->values, named->count, input_text(block, runtime, 1),
                           named->name);
    }
    block->dirty = 0;
}

void eval_series_clear(zt_block* block, zt_runtime_context* runtime) {
    // Sets the count alone: the record, its name and its buffer stay, so the next push writes into
    // the memory already there.
    if (zt_plot_named_record* named = zt_plot_named_series(input_text(block, runtime, 0), false)) named->count = 0;
    block->dirty = 0;
}

void eval_series_len(zt_block* block, zt_runtime_context* runtime) {
    const zt_plot_named_record* named = zt_plot_named_series(input_text(block, runtime, 0), false);
    // An unknown name gives 0 and is not created by asking, because the lookup passes false.
    zt_block_set_output(block, 0, zt_value_int(named != nullptr ? named->count : 0));
    block->dirty = 0;
}

// The figure drawn into an image, or into the file at the path; a large
// figure is drawn on a worker (zt_plot_image_blocks.h).
void eval_image(zt_block* block, zt_runtime_context* runtime) { zt_plot_eval_image(block, runtime); }
void eval_save(zt_block* block, zt_runtime_context* runtime) { zt_plot_eval_save(block, runtime); }

// These port lists are named after the kinds they hold and are shared between types, so an edit to
// one reaches each row that uses it. ANY is a 0 in place of a tag.
constexpr zt_port_spec INTEGER_INTEGER[] = {{"a", ZT_TAG_INT}, {"b", ZT_TAG_INT}};
constexpr zt_port_spec ANY_TEXT_TEXT[] = {{"a", 0}, {"b", ZT_TAG_TEXT}, {"c", ZT_TAG_TEXT}};
constexpr zt_port_spec ANY_ANY_TEXT_TEXT[] = {{"a", 0}, {"b", 0}, {"c", ZT_TAG_TEXT}, {"d", ZT_TAG_TEXT}};
constexpr zt_port_spec ANY_ANY_TEXT[] = {{"a", 0}, {"b", 0}, {"c", ZT_TAG_TEXT}};
constexpr zt_port_spec ANY_INTEGER_TEXT[] = {{"a", 0}, {"b", ZT_TAG_INT}, {"c", ZT_TAG_TEXT}};
constexpr zt_port_spec TEXT[] = {{"a", ZT_TAG_TEXT}};
constexpr zt_port_spec TEXT_TEXT[] = {{"a", ZT_TAG_TEXT}, {"b", ZT_TAG_TEXT}};
constexpr zt_port_spec REAL_REAL[] = {{"a", ZT_TAG_REAL}, {"b", ZT_TAG_REAL}};
constexpr zt_port_spec ANY_TEXT[] = {{"a", 0}, {"b", ZT_TAG_TEXT}};
constexpr zt_port_spec VALUE_OUT[] = {{"valor", ZT_TAG_INT}};
constexpr zt_port_spec IMAGE_OUT[] = {{"imagem", ZT_TAG_IMAGE}};

// Rows whose evaluator can hand work to a worker carry a zt_park_state and its deinit function;
// the rest finish within the call and need none. The %n marks follow input order, not reading
// order: Plot.LineXY shows %2 before %1 because x is input 0 and y is input 1.
const zt_builtin_type TYPES[] = {
    {.name = "Plot.Figure", .inputs = INTEGER_INTEGER, .input_count = 2, .evaluate = eval_figure,
     .spec = "nova figura de %1 por %2", .defaults = "480|320", .documented_name = "eval_figure",
     .description = "Limpa a figura (largura e altura em pixels)"},
    {.name = "Plot.Line", .inputs = ANY_TEXT_TEXT, .input_count = 3, .evaluate = eval_line,
     .spec = "plote %1 cor %2 rótulo %3", .defaults = "1, 4, 2, 5||",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit, .documented_name = "eval_line",
     .description = "Linha dos valores (x = 1, 2, 3...)"},
    {.name = "Plot.LineXY", .inputs = ANY_ANY_TEXT_TEXT, .input_count = 4, .evaluate = eval_line_xy,
     .spec = "plote %2 em função de %1 cor %3 rótulo %4", .defaults = "1, 2, 3|1, 4, 9||",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit,
     .documented_name = "eval_line_xy", .description = "Linha de y em função de x"},
    {.name = "Plot.Scatter", .inputs = ANY_ANY_TEXT_TEXT, .input_count = 4, .evaluate = eval_scatter,
     .spec = "pontos %2 em função de %1 cor %3 rótulo %4", .defaults = "1, 2, 3|1, 4, 9||",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit,
     .documented_name = "eval_scatter", .description = "Um ponto para cada (x, y)"},
    {.name = "Plot.Bar", .inputs = ANY_ANY_TEXT, .input_count = 3, .evaluate = eval_bar,
     .spec = "barras %1 com nomes %2 cor %3", .defaults = "3, 5, 2|a, b, c|",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit, .documented_name = "eval_bar",
     .description = "Barras dos valores, com nomes no eixo x"},
    {.name = "Plot.Hist", .inputs = ANY_INTEGER_TEXT, .input_count = 3, .evaluate = eval_hist,
     .spec = "histograma de %1 com %2 faixas cor %3", .defaults = "|10|",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit, .documented_name = "eval_hist",
     .description = "Quantos valores caem em cada faixa"},
    {.name = "Plot.Title", .inputs = TEXT, .input_count = 1, .evaluate = eval_title, .spec = "título da figura %1",
     .defaults = "Gráfico", .documented_name = "eval_title", .description = "Título no alto"},
    {.name = "Plot.XLabel", .inputs = TEXT, .input_count = 1, .evaluate = eval_xlabel, .spec = "nome do eixo x %1",
     .defaults = "x", .documented_name = "eval_xlabel", .description = "Texto embaixo do eixo x"},
    {.name = "Plot.YLabel", .inputs = TEXT, .input_count = 1, .evaluate = eval_ylabel, .spec = "nome do eixo y %1",
     .defaults = "y", .documented_name = "eval_ylabel", .description = "Texto ao lado do eixo y"},
    {.name = "Plot.Legend", .evaluate = eval_legend, .spec = "mostre a legenda", .documented_name = "eval_legend",
     .description = "Caixa com o rótulo de cada série"},
    {.name = "Plot.Grid", .evaluate = eval_grid, .spec = "mostre a grade", .documented_name = "eval_grid",
     .description = "Linhas de grade nas marcas"},
    {.name = "Plot.XLim", .inputs = REAL_REAL, .input_count = 2, .evaluate = eval_xlim, .spec = "eixo x de %1 até %2",
     .defaults = "0|10", .documented_name = "eval_xlim", .description = "Limites do eixo x"},
    {.name = "Plot.YLim", .inputs = REAL_REAL, .input_count = 2, .evaluate = eval_ylim, .spec = "eixo y de %1 até %2",
     .defaults = "0|10", .documented_name = "eval_ylim", .description = "Limites do eixo y"},
    {.name = "Plot.Push", .inputs = ANY_TEXT, .input_count = 2, .evaluate = eval_push,
     .spec = "acrescente %1 à série %2", .defaults = "0|perda",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit, .documented_name = "eval_push",
     .description = "Junta valores no fim de uma série com nome"},
    {.name = "Plot.Series", .inputs = TEXT_TEXT, .input_count = 2, .evaluate = eval_series_plot,
     .spec = "plote a série %1 cor %2", .defaults = "perda|", .documented_name = "eval_series_plot",
     .description = "Linha da série com nome (rótulo = o nome)"},
    {.name = "Plot.SeriesClear", .inputs = TEXT, .input_count = 1, .evaluate = eval_series_clear,
     .spec = "apague a série %1", .defaults = "perda", .documented_name = "eval_series_clear",
     .description = "Esvazia a série"},
    {.name = "Plot.SeriesLen", .inputs = TEXT, .input_count = 1, .outputs = VALUE_OUT, .output_count = 1,
     .evaluate = eval_series_len, .spec = "tamanho da série %1", .defaults = "perda",
     .documented_name = "eval_series_len", .description = "Quantos valores a série tem"},
    {.name = "Plot.Image", .outputs = IMAGE_OUT, .output_count = 1, .evaluate = eval_image,
     .spec = "imagem da figura", .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit,
     .documented_name = "eval_image", .description = "Desenha a figura numa imagem"},
    {.name = "Plot.Save", .inputs = TEXT, .input_count = 1, .evaluate = eval_save, .spec = "salve a figura em %1",
     .defaults = "grafico.png", .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit,
     .documented_name = "eval_save", .description = "Grava a figura (.png, .bmp ou .ppm)"},
};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_plot_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

// Does not touch the figure: it has its empty state from static initialisation, or from
// zt_plot_fini after an earlier use.
bool zt_plot_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

// Empties the figure (480 x 320) and frees the series array and every named series.
void zt_plot_fini(zt_runtime_context*, zt_library*) {
    // Must come before the array is freed, since it walks the series in the array to free their
    // points and names.
    zt_plot_reset(ZT_PLOT_DEFAULT_WIDTH, ZT_PLOT_DEFAULT_HEIGHT);
    std::free(g_figure.series);
    g_figure.series = nullptr;
    // With a null array and capacity 0, series_room allocates afresh if a series is added after
    // this.
    g_figure.series_capacity = 0;
    for (int i = 0; i < g_named_count; i++) std::free(g_named[i].values);
    std::free(g_named);
    g_named = nullptr;
    g_named_count = 0;
}

}  // namespace

extern "C" {

// The address stays the same for the whole run, but the series array inside can move or be emptied
// by later calls.
zt_plot_figure_record* zt_plot_current(void) { return &g_figure; }

void zt_plot_reset(int width, int height) {
    // Frees the contents of each series but keeps the array and its capacity for the next figure.
    // Named series are left alone, so data gathered by pushes outlives a new figure.
    for (int i = 0; i < g_figure.series_count; i++) free_series(&g_figure.series[i]);
    g_figure.series_count = 0;
    g_figure.title[0] = '\0';
    g_figure.x_label[0] = '\0';
    g_figure.y_label[0] = '\0';
    // Clearing the flags is enough to drop the axis limits; the old minimum and maximum stay in
    // the record unused.
    g_figure.legend = g_figure.grid = g_figure.x_limits = g_figure.y_limits = 0;
    g_figure.palette_cursor = 0;
    // Clamped here as well as in eval_figure, because zt_plot_figure passes its arguments on
    // unchecked.
    g_figure.width = std::clamp(width, ZT_PLOT_SIZE_MIN, ZT_PLOT_SIZE_MAX);
    g_figure.height = std::clamp(height, ZT_PLOT_SIZE_MIN, ZT_PLOT_SIZE_MAX);
}

}  // extern "C"

namespace {

// Room for one more series; false when memory runs out.
bool series_room() {
    if (g_figure.series_count < g_figure.series_capacity) return true;
    // Beyond this the doubling below would overflow int.
    if (g_figure.series_capacity > INT_MAX / 2) return false;
    // Capacity runs 8, 16, 32 and so on, so adding many series moves the array seldom.
    const int grown = g_figure.series_capacity == 0 ? SERIES_FIRST_CAPACITY : g_figure.series_capacity * 2;
    auto* bigger = static_cast<zt_plot_series*>(
        std::realloc(g_figure.series, sizeof(zt_plot_series) * static_cast<size_t>(grown)));
    // The old array is still valid and still owned by the figure here, because realloc's result
    // went into a separate pointer.
    if (bigger == nullptr) return false;
    g_figure.series = bigger;
    g_figure.series_capacity = grown;
    return true;
}

// Appends a series of count points; x NULL means 1, 2, ..., count. An empty or
// unknown colour text takes the next automatic colour. The label is cut to 63
// bytes at a character boundary. NULL (nothing added) when memory runs out.
zt_plot_series* zt_plot_add_series(int kind, const float* x, const float* y, int count, const char* colour,
                                   const char* label) {
    if (count < 0) count = 0;
    // Asks for at least one float: malloc of 0 bytes may return null, and an empty series would
    // then look like a lack of memory.
    const size_t allocated = static_cast<size_t>(std::max(count, 1));
    auto* xs = static_cast<float*>(std::malloc(sizeof(float) * allocated));
    auto* ys = static_cast<float*>(std::malloc(sizeof(float) * allocated));
    if (xs == nullptr || ys == nullptr) {
        // One of the two may have succeeded; free accepts the null of the other.
        std::free(xs);
        std::free(ys);
        return nullptr;
    }
    for (int i = 0; i < count; i++) {
        ys[i] = y != nullptr ? y[i] : 0.0f;
        xs[i] = x != nullptr ? x[i] : static_cast<float>(i + 1);
    }
    // Hands both arrays over for good. zt_plot_adopt_series frees them when it fails, so freeing
    // them here would be a double free.
    return zt_plot_adopt_series(kind, xs, ys, count, nullptr, colour, label);
}

// The named series with exactly that name; with create, a new empty one when
// there is none. NULL when absent (and not created) or when memory runs out.
zt_plot_named_record* zt_plot_named_series(const char* name, bool create) {
    if (name == nullptr) name = "";
    for (int i = 0; i < g_named_count; i++) {
        // Exact and case-sensitive, unlike the colour names. A null name has become "" above and
        // is looked up like any other.
        if (std::strcmp(g_named[i].name, name) == 0) return &g_named[i];
    }
    if (!create) return nullptr;
    auto* bigger = static_cast<zt_plot_named_record*>(
        std::realloc(g_named, sizeof(zt_plot_named_record) * static_cast<size_t>(g_named_count + 1)));
    if (bigger == nullptr) return nullptr;
    g_named = bigger;
    zt_plot_named_record& added = g_named[g_named_count++];
    // realloc leaves the added record uninitialised, so it must be blanked before use;
    // zt_plot_push_named relies on its null values, count 0 and capacity 0.
    added = zt_plot_named_record{};
    zt_utf8_copy(added.name, sizeof added.name, name);
    return &added;
}

}  // namespace

extern "C" {

// Takes ownership of x, y and bar_names whether it succeeds or not, so they must come from malloc
// and the caller must not free them. bar_names may be null; otherwise it holds count entries.
zt_plot_series* zt_plot_adopt_series(int kind, float* x, float* y, int count, char** bar_names,
                                     const char* colour, const char* label) {
    if (count < 0) count = 0;
    // A null x or y is treated as a failed allocation, so a caller can pass malloc results
    // untested. Room is made before the series is built, so a failure leaves the figure's series
    // as they were.
    if (x == nullptr || y == nullptr || !series_room()) {
        std::free(x);
        std::free(y);
        if (bar_names != nullptr) {
            for (int i = 0; i < count; i++) std::free(bar_names[i]);
            std::free(bar_names);
        }
        return nullptr;
    }
    zt_plot_series series{};
    series.kind = kind;
    series.x = x;
    series.y = y;
    series.count = count;
    series.bar_names = bar_names;
    // Chosen after room is certain, so a failed add does not use up an automatic colour.
    series.colour = series_colour(colour);
    zt_utf8_copy(series.label, sizeof series.label, label);
    g_figure.series[g_figure.series_count] = series;
    // The pointer is good until the next series is added, which may move the array, or until the
    // figure is reset.
    return &g_figure.series[g_figure.series_count++];
}

bool zt_plot_push_named(const char* name, const float* values, int count) {
    zt_plot_named_record* named = zt_plot_named_series(name, true);
    if (named == nullptr) return false;
    // Tested after the lookup, so pushing nothing still creates the named series and counts as
    // success.
    if (count <= 0) return true;
    // Written as a subtraction because named->count + count could itself overflow.
    if (named->count > INT_MAX - count) return false;
    const int needed = named->count + count;
    if (needed > named->capacity) {
        // Starts at 256 or the present capacity and doubles until the data fits: a first push of
        // 300 values gives 512. Near the top the loop settles on INT_MAX and does not overflow.
        int grown = named->capacity == 0 ? NAMED_FIRST_CAPACITY : named->capacity;
        while (grown < needed) grown = grown > INT_MAX / 2 ? INT_MAX : grown * 2;
        auto* bigger = static_cast<float*>(std::realloc(named->values, sizeof(float) * static_cast<size_t>(grown)));
        // The values stored so far and the count are unchanged on this path.
        if (bigger == nullptr) return false;
        named->values = bigger;
        named->capacity = grown;
    }
    // values must not point into this series' own buffer, since the realloc above may have moved
    // and freed it.
    std::memcpy(named->values + named->count, values, sizeof(float) * static_cast<size_t>(count));
    named->count = needed;
    return true;
}

zt_image* zt_plot_render(void) { return zt_plot_render_figure(&g_figure); }

// Drops the current series, labels and flags along with setting the size, exactly as zt_plot_reset
// does.
void zt_plot_figure(int width, int height) { zt_plot_reset(width, height); }

zt_plot_series* zt_plot_line_series(const float* x, const float* y, int count, const char* colour,
                                    const char* label) {
    // Copies the points, so the caller keeps its arrays; a null x numbers them from 1. The result
    // is null when memory runs out.
    return zt_plot_add_series(ZT_PLOT_LINE, x, y, count, colour, label);
}

// Writes the same field as the title block, so whichever runs last wins until the next reset.
void zt_plot_set_title(const char* text) { zt_utf8_copy(g_figure.title, sizeof g_figure.title, text); }

zt_image* zt_plot_image(void) { return zt_plot_render(); }

}  // extern "C"
