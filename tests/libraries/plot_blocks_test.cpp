// The plot library's blocks: registration, the global figure and its series,
// numbers read from texts, lists and tensors, colours, bar names, histograms,
// named series, images, files and the stage.
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "builtin_library_fixture.h"
#include "temp_folder.h"
#include "zt_doc.h"
#include "zt_image.h"
#include "zt_pen.h"
#include "zt_plot.h"
#include "zt_png.h"
#include "zt_stage.h"
#include "zt_tensor.h"

namespace {

// Runs the plot blocks through the interpreter fixture and checks what they leave behind: the
// global figure, the series in it, the runtime error text or a saved file. A test builds a block
// with literal or connected inputs, evaluates it, then reads the figure record directly. Blocks of
// one test act on the same figure, so their order matters: each series is appended after the
// earlier ones, and Plot.Figure starts again from an empty figure.
class PlotBlocks : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        library_ = add(zt_plot_descriptor());
        ASSERT_NE(library_, nullptr);
        // The figure outlives a single test, so it is put back to the default size here. Tests
        // rely on this start: the first automatic colour they see must be the first of the cycle.
        zt_plot_reset(ZT_PLOT_DEFAULT_WIDTH, ZT_PLOT_DEFAULT_HEIGHT);
    }

    zt_plot_figure_record& figure() { return *zt_plot_current(); }
    // Needs at least one series, since an empty figure would give index -1. Tests that expect no
    // series check series_count instead.
    const zt_plot_series& last() { return figure().series[figure().series_count - 1]; }

    // Evaluates a statement block and answers the runtime error ("" for none).
    std::string statement(const char* name, std::initializer_list<test_value> inputs) {
        // Cleared first, so that the text returned belongs to this block and not to an earlier
        // one.
        clear_error();
        run(block(name, inputs));
        return error();
    }

    // Copies the points into a vector so that a whole series can be compared at once; a count of 0
    // gives an empty vector.
    static std::vector<float> ys(const zt_plot_series& s) { return std::vector<float>(s.y, s.y + s.count); }
    static std::vector<float> xs(const zt_plot_series& s) { return std::vector<float>(s.x, s.x + s.count); }
    // Keeps three cases apart: a series without a name array gives an empty vector, a bar without
    // a name gives "(null)", and a bar named with an empty piece gives "".
    static std::vector<std::string> names(const zt_plot_series& s) {
        std::vector<std::string> out;
        for (int i = 0; s.bar_names != nullptr && i < s.count; i++) out.push_back(s.bar_names[i] != nullptr ? s.bar_names[i] : "(null)");
        return out;
    }

    zt_library* library_ = nullptr;
};

TEST_F(PlotBlocks, RegistersNineteenDocumentedBlocksInOrder) {
    // Each row holds name, spec and defaults. The defaults are separated by '|', one per input, so
    // "1, 4, 2, 5||" is a list followed by two empty texts. A null third column marks a block
    // without inputs, whose defaults are not compared.
    const char* expected[][3] = {
        {"Plot.Figure", "nova figura de %1 por %2", "480|320"},
        {"Plot.Line", "plote %1 cor %2 rótulo %3", "1, 4, 2, 5||"},
        {"Plot.LineXY", "plote %2 em função de %1 cor %3 rótulo %4", "1, 2, 3|1, 4, 9||"},
        {"Plot.Scatter", "pontos %2 em função de %1 cor %3 rótulo %4", "1, 2, 3|1, 4, 9||"},
        {"Plot.Bar", "barras %1 com nomes %2 cor %3", "3, 5, 2|a, b, c|"},
        {"Plot.Hist", "histograma de %1 com %2 faixas cor %3", "|10|"},
        {"Plot.Title", "título da figura %1", "Gráfico"},
        {"Plot.XLabel", "nome do eixo x %1", "x"},
        {"Plot.YLabel", "nome do eixo y %1", "y"},
        {"Plot.Legend", "mostre a legenda", nullptr},
        {"Plot.Grid", "mostre a grade", nullptr},
        {"Plot.XLim", "eixo x de %1 até %2", "0|10"},
        {"Plot.YLim", "eixo y de %1 até %2", "0|10"},
        {"Plot.Push", "acrescente %1 à série %2", "0|perda"},
        {"Plot.Series", "plote a série %1 cor %2", "perda|"},
        {"Plot.SeriesClear", "apague a série %1", "perda"},
        {"Plot.SeriesLen", "tamanho da série %1", "perda"},
        {"Plot.Image", "imagem da figura", nullptr},
        {"Plot.Save", "salve a figura em %1", "grafico.png"},
    };
    ASSERT_EQ(zt_library_type_count(library_), 19);
    const zt_category_record* category = zt_library_category(library_);
    ASSERT_NE(category, nullptr);
    EXPECT_STREQ(category->name, "Gráficos");
    EXPECT_FLOAT_EQ(category->g, 0.62f);
    EXPECT_FLOAT_EQ(category->dark_b, 0.42f);
    char saved[PATH_MAX] = "";
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(ZT_SOURCE_DIR), 0);
    for (int i = 0; i < 19; i++) {
        const zt_block_type* t = zt_library_types(library_)[i];
        SCOPED_TRACE(expected[i][0]);
        EXPECT_STREQ(t->name, expected[i][0]);
        EXPECT_STREQ(t->spec, expected[i][1]);
        if (expected[i][2] != nullptr) {
            EXPECT_STREQ(t->defaults, expected[i][2]);
        }
        const zt_doc_entry* entry = zt_doc_find(t->name);
        ASSERT_NE(entry, nullptr);
        EXPECT_GT(zt_doc_find_line(entry), 0) << entry->function_name;
    }
    EXPECT_EQ(chdir(saved), 0);
    // Indexes 16 and 17 are the places of Plot.SeriesLen and Plot.Image in the table above, so a
    // block inserted before them shifts both.
    const zt_block_type* len = zt_library_types(library_)[16];
    ASSERT_EQ(len->output_spec_count, 1);
    EXPECT_STREQ(len->output_specs[0].name, "valor");
    EXPECT_EQ(len->output_specs[0].type, ZT_TAG_INT);
    const zt_block_type* image = zt_library_types(library_)[17];
    ASSERT_EQ(image->output_spec_count, 1);
    EXPECT_EQ(image->output_specs[0].type, ZT_TAG_IMAGE);
}

TEST_F(PlotBlocks, FigureSizeIsHeldToItsLimitsAndClearsTheFigure) {
    statement("Plot.Title", {T("a")});
    statement("Plot.Legend", {});
    statement("Plot.Line", {T("1, 2"), T(""), T("")});
    // One side is below the range and the other above it: 10 is raised to 64 and 10000 is lowered
    // to 4096.
    EXPECT_EQ(statement("Plot.Figure", {I(10), I(10000)}), "");
    EXPECT_EQ(figure().width, 64);
    EXPECT_EQ(figure().height, 4096);
    EXPECT_EQ(figure().series_count, 0);
    EXPECT_STREQ(figure().title, "");
    EXPECT_EQ(figure().legend, 0);
    // The limits must be applied to the 64-bit value before it is narrowed. INT64_MAX cut to 32
    // bits is -1, which would end at 64 instead of 4096.
    statement("Plot.Figure", {I(INT64_MAX), I(INT64_MIN)});
    EXPECT_EQ(figure().width, 4096);
    EXPECT_EQ(figure().height, 64);
    // Input that holds no number takes the default size, 480 by 320, rather than being read as 0
    // and raised to 64.
    statement("Plot.Figure", {T("abc"), NADA()});
    EXPECT_EQ(figure().width, 480);
    EXPECT_EQ(figure().height, 320);
    // The block is created before the resize and run after it, so the 64x4096 answer shows that
    // the figure is read at evaluation.
    zt_block* image = block("Plot.Image");
    statement("Plot.Figure", {I(10), I(10000)});
    EXPECT_EQ(run(image), "imagem [imagem 64x4096]");
}

TEST_F(PlotBlocks, NumbersComeFromTextsListsAndSingleValues) {
    struct row {
        const char* name;
        test_value value;
        std::vector<float> numbers;
    };
    // Text is scanned for numbers wherever they stand, and a sign counts only when a number
    // follows it directly, so "- 3" gives 3. List items that are not numbers become 0 instead of
    // being dropped, which keeps later items in position: the five items of the JSON list give
    // five numbers. A missing value on its own gives none.
    const row rows[] = {
        {"commas", T("1, 4, 2, 5"), {1, 4, 2, 5}},
        {"blanks", T("1 4 2 5"), {1, 4, 2, 5}},
        {"JSON text", T("  [1, 4, 2, 5]"), {1, 4, 2, 5}},
        {"empty text", T(""), {}},
        {"signs, points and exponents", T("x=-1.5e2;y=+.5 z"), {-150, 0.5f}},
        {"a lone sign is skipped", T("- 3"), {3}},
        {"broken JSON is scanned", T("[1, 2"), {1, 2}},
        {"JSON list", J("[1, \"2.5\", true, \"x\", null]"), {1, 2.5f, 1, 0, 0}},
        {"integer", I(7), {7}},
        {"real", R(2.5), {2.5f}},
        {"nothing", NADA(), {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_value value = r.value.make();
        // Starts at -1 so that a count of 0 for empty input has to come from the call.
        int count = -1;
        float* numbers = zt_plot_read_numbers(runtime_, &value, &count);
        EXPECT_EQ(std::vector<float>(numbers, numbers + count), r.numbers);
        // The array belongs to the caller and is released with free, separately from the value it
        // was read from.
        std::free(numbers);
        zt_value_destroy(&value);
    }
}

TEST_F(PlotBlocks, ColoursByNameHexOrTheAutomaticCycle) {
    struct row {
        const char* text;
        uint32_t colour;
    };
    // The automatic colours run azul, laranja, verde ...; named ones do not advance them.
    const row rows[] = {
        {"Azul", 0x1F77B4}, {"", 0x1F77B4},       {"#ff0000", 0xFF0000}, {"", 0xFF7F0E},
        {"preto", 0},       {"  BRANCO", 0xFFFFFF}, {"#abc", 0x2CA02C},  {"#1234567890", 0x567890},
        {"ciano ", 0xD62728}, {"roxo", 0x9467BD},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(statement("Plot.Line", {T("1, 2"), T(r.text), T("")}), "");
        EXPECT_EQ(last().colour, r.colour);
    }
    // A new figure restarts the cycle: four automatic colours have been used by now, yet the next
    // one is the first again.
    statement("Plot.Figure", {I(480), I(320)});
    statement("Plot.Line", {T("1"), T(""), T("")});
    EXPECT_EQ(last().colour, 0x1F77B4u);
}

TEST_F(PlotBlocks, SeriesOfEveryKind) {
    EXPECT_EQ(statement("Plot.Line", {T("1, 4, 2, 5"), T(""), T("perda")}), "");
    EXPECT_EQ(last().kind, ZT_PLOT_LINE);
    // Without x values the points are numbered from 1, not 0.
    EXPECT_EQ(xs(last()), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(ys(last()), (std::vector<float>{1, 4, 2, 5}));
    EXPECT_STREQ(last().label, "perda");
    // Empty input still appends a series, one with no points, and is not an error.
    EXPECT_EQ(statement("Plot.Line", {T(""), T(""), T("")}), "");
    EXPECT_EQ(last().count, 0);
    EXPECT_EQ(statement("Plot.Scatter", {T("1, 2, 3"), T("1, 4, 9"), T(""), T("p")}), "");
    EXPECT_EQ(last().kind, ZT_PLOT_SCATTER);
    EXPECT_EQ(xs(last()), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(statement("Plot.LineXY", {T("0.5, 1"), T("[3, 4]"), T(""), T("")}), "");
    EXPECT_EQ(xs(last()), (std::vector<float>{0.5f, 1}));
    // Lengths that differ must be refused before anything is appended, so the count has to be the
    // same after both errors.
    const int before = figure().series_count;
    EXPECT_EQ(statement("Plot.LineXY", {T("1, 2, 3"), T("1, 4"), T(""), T("")}), "o x tem 3 números e o y tem 2");
    EXPECT_EQ(statement("Plot.Scatter", {T(""), T("1"), T(""), T("")}), "o x tem 0 números e o y tem 1");
    EXPECT_EQ(figure().series_count, before);
    // Labels are cut to 63 bytes without splitting a character.
    std::string long_label = std::string(62, 'a') + "é";
    // The label is 62 + 2 = 64 bytes. Cutting at 63 would leave half of the two-byte "é", so the
    // whole character goes and 62 bytes remain.
    statement("Plot.Line", {T("1"), T(""), T(long_label.c_str())});
    EXPECT_EQ(std::string(last().label), std::string(62, 'a'));
}

TEST_F(PlotBlocks, BarNamesComeFromAListOrCommaSeparatedText) {
    struct row {
        const char* name;
        const char* values;
        test_value names;
        std::vector<std::string> expected;  // empty: no names
    };
    // Names are matched to bars by position: surplus names are dropped and bars past the last name
    // have none. A comma at the end adds no name, so the third bar of "a,b," gets null, while an
    // empty piece between commas is a real, empty name. List items that are not texts are written
    // as text, so 2 becomes "2".
    const row rows[] = {
        {"trimmed pieces", "3, 5, 2", T("a, b , c"), {"a", "b", "c"}},
        {"more names than bars", "3, 5", T("a,b,c"), {"a", "b"}},
        {"trailing comma", "1, 2, 3", T("a,b,"), {"a", "b", "(null)"}},
        {"empty piece", "1, 2, 3", T("a,,c"), {"a", "", "c"}},
        {"JSON list", "1, 2, 3", J("[\"x\", 2]"), {"x", "2", "(null)"}},
        {"empty text", "1, 2", T(""), {}},
        {"nothing", "1, 2", NADA(), {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(statement("Plot.Bar", {T(r.values), r.names, T("")}), "");
        EXPECT_EQ(last().kind, ZT_PLOT_BARS);
        EXPECT_STREQ(last().label, "");
        EXPECT_EQ(names(last()), r.expected);
    }
}

TEST_F(PlotBlocks, HistogramCountsFiniteValuesIntoEvenBins) {
    struct row {
        const char* name;
        test_value values;
        int64_t bins;
        std::vector<float> counts;  // empty: no series added
        std::vector<std::string> names;
    };
    // Bins split the range from least to greatest evenly and are named by their centres. For 1, 2,
    // 2, 3 in two bins the width is 1: a value on an inner edge goes to the upper bin and the
    // greatest stays in the last, giving 1 and 3. A single repeated value gets a range one unit
    // wide, so 4 spans 4..5. At 1e30 adding 1 changes nothing, so the range stays zero and both
    // values must land in the first bin without a division by zero showing. The span of
    // -3e38..3e38 exceeds a float.
    const row rows[] = {
        {"two bins", T("1, 2, 2, 3"), 2, {1, 3}, {"1.5", "2.5"}},
        {"one repeated value", T("4, 4, 4"), 3, {3, 0, 0}, {"4.17", "4.5", "4.83"}},
        {"infinities and NaN are left out", J("[1, 2, \"inf\", \"-inf\", \"nan\", 2, 3]"), 2, {1, 3}, {"1.5", "2.5"}},
        {"only infinities", T("+inf -inf"), 4, {}, {}},
        {"no values", T(""), 10, {}, {}},
        {"bins below one", T("1, 2"), 0, {2}, {"1.5"}},
        {"huge values", T("-3e38, 3e38"), 2, {1, 1}, {"-1.5e+38", "1.5e+38"}},
        {"a value too big for its own range", T("1e30, 1e30"), 2, {2, 0}, {"1e+30", "1e+30"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh figure for each row, so that series_count speaks of this row alone.
        statement("Plot.Figure", {I(480), I(320)});
        EXPECT_EQ(statement("Plot.Hist", {r.values, I(r.bins), T("")}), "");
        // With no finite value to count, the block reports no error and appends nothing.
        if (r.counts.empty()) {
            EXPECT_EQ(figure().series_count, 0);
            continue;
        }
        ASSERT_EQ(figure().series_count, 1);
        EXPECT_EQ(ys(last()), r.counts);
        EXPECT_EQ(names(last()), r.names);
        for (float c : ys(last())) EXPECT_TRUE(std::isfinite(c));
    }
    statement("Plot.Hist", {T("1, 2"), I(5000), T("")});
    EXPECT_EQ(last().count, ZT_PLOT_HIST_BINS_MAX);
}

TEST_F(PlotBlocks, TitlesLabelsFlagsAndLimits) {
    // The title keeps 127 bytes of the 200 given.
    statement("Plot.Title", {T(std::string(200, 'x').c_str())});
    EXPECT_EQ(std::string(figure().title), std::string(127, 'x'));
    statement("Plot.XLabel", {T("tempo (s)")});
    statement("Plot.YLabel", {T("perda")});
    EXPECT_STREQ(figure().x_label, "tempo (s)");
    EXPECT_STREQ(figure().y_label, "perda");
    statement("Plot.Grid", {});
    EXPECT_EQ(figure().grid, 1);
    statement("Plot.XLim", {R(-2), R(8)});
    EXPECT_EQ(figure().x_limits, 1);
    EXPECT_DOUBLE_EQ(figure().x_min, -2);
    EXPECT_DOUBLE_EQ(figure().x_max, 8);
    // Equal ends span no range, so 5..5 switches off the limits that -2..8 had just switched on.
    statement("Plot.XLim", {R(5), R(5)});
    EXPECT_EQ(figure().x_limits, 0);
    statement("Plot.YLim", {R(NAN), R(1)});
    EXPECT_EQ(figure().y_limits, 0);
}

TEST_F(PlotBlocks, NamedSeriesGrowAcrossEvaluationsAndFiguresFromTensors) {
    add(zt_tensor_descriptor());
    zt_block* push = block("Plot.Push", {NADA(), T("perda")});
    zt_block* tensor = block("Tensor.From", {T("1, 2, 3")});
    ASSERT_TRUE(zt_block_connect(push, 0, tensor, 0));
    for (int i = 0; i < 3; i++) {
        // Marks the block for evaluation again, so that each run pushes the tensor's three numbers
        // once more: 3 x 3 = 9.
        push->dirty = 1;
        run(push);
    }
    EXPECT_EQ(error(), "");
    EXPECT_EQ(eval("Plot.SeriesLen", {T("perda")}), "int 9");
    EXPECT_EQ(eval("Plot.SeriesLen", {T("outra")}), "int 0");
    // Named series are kept apart from the figure, so a new figure empties the plot but leaves the
    // nine numbers in place.
    statement("Plot.Figure", {I(480), I(320)});
    EXPECT_EQ(eval("Plot.SeriesLen", {T("perda")}), "int 9");
    statement("Plot.Series", {T("perda"), T("vermelho")});
    ASSERT_EQ(figure().series_count, 1);
    EXPECT_EQ(ys(last()), (std::vector<float>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
    EXPECT_STREQ(last().label, "perda");
    EXPECT_EQ(last().colour, 0xD62728u);
    // Plotting a name that holds no numbers appends nothing, unlike Plot.Line with empty text,
    // which adds an empty series.
    statement("Plot.Series", {T("outra"), T("")});
    EXPECT_EQ(figure().series_count, 1);
    statement("Plot.SeriesClear", {T("perda")});
    EXPECT_EQ(eval("Plot.SeriesLen", {T("perda")}), "int 0");
    // Clearing the name does not take the series already plotted out of the figure, and plotting
    // the cleared name adds none, so the count stays at 1.
    statement("Plot.Series", {T("perda"), T("")});
    EXPECT_EQ(figure().series_count, 1);
    // A line of a 2 x 2 tensor: its elements in storage order.
    zt_block* line = block("Plot.Line", {NADA(), T(""), T("")});
    zt_block* matrix = block("Tensor.From", {T("1, 2; 3, 4")});
    ASSERT_TRUE(zt_block_connect(line, 0, matrix, 0));
    run(line);
    EXPECT_EQ(ys(last()), (std::vector<float>{1, 2, 3, 4}));
}

TEST_F(PlotBlocks, SaveWritesThroughTheCodecOfTheExtension) {
    // Plot.Save needs a loaded codec for the file's extension; this one serves the .png rows,
    // while .xyz below has none.
    add(zt_png_descriptor());
    temp_folder folder;
    // Each plot kind; ZENTRO_PLOT_GALLERY names a folder to keep them in.
    const char* gallery = std::getenv("ZENTRO_PLOT_GALLERY");
    auto path = [&](const char* name) { return gallery != nullptr ? std::string(gallery) + "/" + name : folder / name; };
    struct row {
        const char* file;
        std::vector<std::pair<const char*, std::vector<test_value>>> blocks;
    };
    // The blocks of a row run in the order listed, all on one figure, which is saved after the
    // last of them.
    const std::vector<row> rows = {
        {"plot-line.png",
         {{"Plot.Title", {T("Perda do treino")}},
          {"Plot.XLabel", {T("época")}},
          {"Plot.YLabel", {T("perda")}},
          {"Plot.Line", {T("2.3, 1.7, 1.2, 0.9, 0.75, 0.62, 0.55, 0.5"), T(""), T("treino")}},
          {"Plot.Line", {T("2.4, 1.9, 1.5, 1.3, 1.2, 1.15, 1.12, 1.1"), T("vermelho"), T("validação")}},
          {"Plot.Grid", {}},
          {"Plot.Legend", {}}}},
        {"plot-scatter.png",
         {{"Plot.Title", {T("Pontos")}},
          {"Plot.Scatter", {T("1, 2, 3, 4, 5, 6"), T("1, 4, 9, 16, 25, 36"), T(""), T("x²")}},
          {"Plot.Scatter", {T("1, 2, 3, 4, 5, 6"), T("30, 20, 15, 12, 8, 2"), T("verde"), T("outra")}},
          {"Plot.LineXY", {T("1, 6"), T("0, 35"), T("cinza"), T("")}},
          {"Plot.Legend", {}}}},
        {"plot-bar.png",
         {{"Plot.Title", {T("Vendas")}}, {"Plot.Bar", {T("3, 5, 2, -1"), T("maçã, pera, uva, limão"), T("")}}}},
        {"plot-hist.png",
         {{"Plot.Title", {T("Histograma")}},
          {"Plot.Hist", {T("1 2 2 3 3 3 4 4 4 4 5 5 5 6 6 7 2.5 3.5 4.5 4.2"), I(6), T("roxo")}},
          {"Plot.XLabel", {T("valor")}}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        statement("Plot.Figure", {I(480), I(320)});
        for (const auto& [name, inputs] : r.blocks) {
            zt_block* b = block(name);
            for (size_t i = 0; i < inputs.size(); i++) set_input(b, static_cast<int>(i), inputs[i]);
            clear_error();
            run(b);
            ASSERT_EQ(error(), "") << name;
        }
        const std::string file = path(r.file);
        EXPECT_EQ(statement("Plot.Save", {T(file.c_str())}), "");
        // Reads the file back through the codec, which shows that it holds a decodable image of
        // the figure's size. The loaded image is the test's to release.
        zt_image* saved = zt_codec_load(file.c_str());
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(zt_image_width(saved), 480);
        EXPECT_EQ(zt_image_height(saved), 320);
        zt_image_release(saved);
    }
    // A failed save must report the path and leave no file behind, not even an empty one.
    const std::string unknown = folder / "figura.xyz";
    EXPECT_EQ(statement("Plot.Save", {T(unknown.c_str())}),
              "não gravou '" + unknown + "' (o formato da extensão está carregado?)");
    EXPECT_FALSE(folder.exists("figura.xyz"));
}

TEST_F(PlotBlocks, TheFigureImageShowsOnTheStage) {
    add(zt_pen_descriptor());
    // The stage is shared state too: it is reset here so that exactly one shape is counted, and
    // again at the end so that the drawn shape is not left for later tests.
    zt_stage_reset();
    // A size other than the default, so that the 200 by 100 image found on the stage can only come
    // from this figure.
    statement("Plot.Figure", {I(200), I(100)});
    statement("Plot.Line", {T("1, 3, 2"), T(""), T("")});
    zt_block* draw = block("Stage.Draw", {NADA(), R(0), R(0), R(1)});
    zt_block* image = block("Plot.Image");
    ASSERT_TRUE(zt_block_connect(draw, 0, image, 0));
    run(draw);
    EXPECT_EQ(error(), "");
    const zt_stage_state* stage = zt_stage_get();
    ASSERT_EQ(stage->count, 1);
    ASSERT_NE(stage->shapes[0].image, nullptr);
    EXPECT_EQ(zt_image_width(stage->shapes[0].image), 200);
    EXPECT_EQ(zt_image_height(stage->shapes[0].image), 100);
    zt_stage_reset();
}

}  // namespace
