// Long data blocks under the VM: a big text parsed, split or replaced, a big
// picture cropped, scaled, greyed, listed or drawn in text, a long list sorted,
// a long text read as a list, a figure of many points drawn, a large tensor
// reduced and large convolution and attention layers, a tokenizer trained on
// a long text and series of many numbers added to the figure leave their
// script parked while a worker computes, give the values the small ones give,
// and a stop ends the script at once (nothing after the block runs, and what
// the block would change stays as it was). A large input taken from
// the block that made it is made again for the next pass and the next run,
// and another script that sets the variable or paints the picture a long
// block reads leaves that block's value as it was when it began.
#include <algorithm>
#include <cinttypes>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "vm_fixture.h"
#include "zt_ai.h"
#include "zt_ai_bpe.h"
#include "zt_appearance.h"
#include "zt_console.h"
#include "zt_control.h"
#include "zt_events.h"
#include "zt_image.h"
#include "zt_image_library.h"
#include "zt_jsonlib.h"
#include "zt_operators.h"
#include "zt_plot.h"
#include "zt_regex.h"
#include "zt_string.h"
#include "zt_tensor.h"
#include "zt_toml_library.h"
#include "zt_variables.h"
#include "zt_vector.h"
#include "zt_xml.h"

namespace {

using namespace vmtest;

// --- test blocks ----------------------------------------------------------

// The texts T.Text gives by name.
std::map<std::string, std::string>& texts() {
    static std::map<std::string, std::string> by_name;
    return by_name;
}

void eval_text(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const char* name = zt_block_input_text(block, context, 0);
    zt_block_set_output(block, 0, zt_value_text(texts()[name != nullptr ? name : ""].c_str()));
}

// Channel c of pixel (x, y) of the pattern picture.
int pattern(int x, int y, int c) { return (x * (3 + c) + y * (5 + 2 * c)) % 256; }

// T.Picture (width, height, halves): an RGBA picture of the pattern, or with
// halves its left half black and its right half white.
void eval_picture(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const int width = static_cast<int>(zt_block_input_int(block, context, 0, 1));
    const int height = static_cast<int>(zt_block_input_int(block, context, 1, 1));
    const bool halves = zt_block_input_int(block, context, 2, 0) != 0;
    zt_image* image = zt_image_new(width, height, 4);
    if (image == nullptr) return;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const int shade = x < width / 2 ? 0 : 255;
            if (halves) {
                zt_image_set_pixel(image, x, y, shade, shade, shade, 255);
            } else {
                zt_image_set_pixel(image, x, y, pattern(x, y, 0), pattern(x, y, 1), pattern(x, y, 2), 255);
            }
        }
    }
    zt_block_set_output(block, 0, zt_value_from_image(image));
    zt_image_release(image);
}

// T.Digest (image): "<width>x<height>:<hash>", a 64-bit FNV-1a hash of every
// channel of every pixel in hexadecimal; "sem imagem" for anything else.
std::string image_digest(zt_image* image) {
    if (image == nullptr) return "sem imagem";
    uint64_t hash = 14695981039346656037ull;
    const int width = zt_image_width(image);
    const int height = zt_image_height(image);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            int rgba[4] = {};
            zt_image_get_pixel(image, x, y, &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
            for (int channel : rgba) hash = (hash ^ static_cast<uint64_t>(channel)) * 1099511628211ull;
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "%dx%d:%016" PRIx64, width, height, hash);
    return text;
}

void eval_digest(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const std::string digest = image_digest(zt_value_as_image(zt_block_get_input(block, context, 0)));
    zt_block_set_output(block, 0, zt_value_text(digest.c_str()));
}

bool parked_library_init(zt_runtime_context* context, zt_library* library) {
    const zt_port_spec name[] = {{"nome", ZT_TAG_TEXT}};
    const zt_port_spec sizes[] = {{"largura", ZT_TAG_INT}, {"altura", ZT_TAG_INT}, {"metades", ZT_TAG_INT}};
    const zt_port_spec text_out[] = {{"texto", ZT_TAG_TEXT}};
    const zt_port_spec image_out[] = {{"imagem", ZT_TAG_IMAGE}};
    zt_block_type* text = zt_type_create(context, "T.Text", name, 1, text_out, 1, eval_text);
    zt_type_set_shape(text, ZT_SHAPE_REPORTER);
    zt_block_type* picture = zt_type_create(context, "T.Picture", sizes, 3, image_out, 1, eval_picture);
    zt_type_set_shape(picture, ZT_SHAPE_REPORTER);
    const zt_port_spec image_in[] = {{"imagem", ZT_TAG_IMAGE}};
    zt_block_type* digest = zt_type_create(context, "T.Digest", image_in, 1, text_out, 1, eval_digest);
    zt_type_set_shape(digest, ZT_SHAPE_REPORTER);
    return zt_library_add_type(library, text) && zt_library_add_type(library, picture) &&
           zt_library_add_type(library, digest);
}

const zt_library_descriptor PARKED_LIBRARY = {"zentro-parkedtest", "1.0.0", parked_library_init, nullptr};

// --- texts of a given number of items ---------------------------------------

std::string json_of(int n, bool whole) {
    std::string text = "{\"itens\": [";
    for (int i = 0; i < n; i++) text += (i > 0 ? ", " : "") + std::to_string(i);
    text += "], \"fim\": \"ok\"";
    return whole ? text + "}" : text;
}

std::string xml_of(int n, bool whole) {
    std::string text = "<r>";
    for (int i = 0; i < n; i++) text += "<i>" + std::to_string(i) + "</i>";
    text += "<fim cor=\"azul\">ok</fim>";
    return whole ? text + "</r>" : text + "<r";
}

std::string toml_of(int n) {
    std::string text;
    for (int i = 0; i < n; i++) text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    return text;
}

std::string csv_of(int n) {
    std::string text;
    for (int i = 0; i < n; i++) text += (i > 0 ? "," : "") + std::to_string(i);
    return text;
}

// The numbers n-1 down to 0, then two words: "n-1,...,1,0,b,A".
std::string unsorted_of(int n) {
    std::string text;
    for (int i = n - 1; i >= 0; i--) text += std::to_string(i) + ",";
    return text + "b,A";
}

std::string repeated(const char* piece, int n) {
    std::string text;
    for (int i = 0; i < n; i++) text += piece;
    return text;
}

// Items, pixels and elements of the small and the large inputs; the large
// ones are just above the size from which the blocks go to a worker. Every
// block that makes the input of a long block runs in place, so that a stop
// finds the script parked on the long block itself.
constexpr int SMALL_ITEMS = 20;
constexpr int LARGE_ITEMS = 30000;  // texts of 146-410 KiB
// Pieces of the texts whose blocks do little per byte (a length, a case): texts
// of 3-4 MiB, so that their work outlasts the first slice.
constexpr int LARGE_PIECES = 600000;
// Items of the lists sorted or read from a text: texts of 330-400 KiB.
constexpr int LARGE_LIST = 60000;
// Points of the figure drawn.
constexpr int LARGE_FIGURE = 20000;
// Words of the text a tokenizer is trained on (about 80 KiB: past the
// trainings that go to a worker with TRAINING_MERGES merges).
constexpr int LARGE_TRAINING = 8000;
constexpr int TRAINING_MERGES = 64;
// Words of the text encoded (about 120 KiB: past the encodings that go to a
// worker with the merges learned from ENCODER_WORDS words).
constexpr int LARGE_ENCODING = 12000;
// Numbers of the series added to the figure (texts of 280-340 KiB, lists of
// 70,000 items).
constexpr int LARGE_SERIES = 70000;
constexpr int SMALL_SIDE = 32;
constexpr int LARGE_SIDE = 1024;  // halves of 512 x 512

class VmParked : public VmTest {
  protected:
    void SetUp() override {
        texts().clear();
        VmTest::SetUp();
    }

    void register_libraries() override {
        for (const zt_library_descriptor* descriptor :
             {zt_events_descriptor(), zt_control_descriptor(), zt_operators_descriptor(), zt_variables_descriptor(),
              zt_appearance_descriptor(), zt_vector_descriptor(), zt_string_descriptor(), zt_jsonlib_descriptor(),
              zt_xml_descriptor(), zt_toml_library_descriptor(), zt_image_descriptor(), zt_tensor_descriptor(),
              zt_ai_descriptor(), zt_plot_descriptor(), zt_regex_descriptor(), &PARKED_LIBRARY}) {
            ASSERT_NE(zt_library_register(context, descriptor), nullptr) << descriptor->id;
        }
    }

  public:
    using VmTest::chain;
    using VmTest::make;
    using VmTest::plug;
    int print(const char* label) { return make("IO.Print", {label, ""}); }
    int print_of(const char* label, int reporter) {
        int block = print(label);
        plug(block, 1, reporter);
        return block;
    }
    // A reporter of type with its inputs: texts as typed, or reporters plugged.
    struct in {
        const char* text = "";
        int reporter = -1;
        in(const char* t) : text(t) {}
        in(int r) : reporter(r) {}
    };
    int r(const char* type, std::initializer_list<in> inputs) {
        std::vector<const char*> typed;
        for (const in& input : inputs) typed.push_back(input.reporter >= 0 ? "" : input.text);
        int block = make(type);
        int i = 0;
        for (const in& input : inputs) {
            if (input.reporter >= 0) {
                plug(block, i, input.reporter);
            } else {
                std::snprintf(at(block).input_texts[i], ZT_EBLOCK_TEXT_SIZE, "%s", input.text);
            }
            i++;
        }
        return block;
    }
    // T.Text of a text registered under name.
    int text(const char* name, std::string value) {
        texts()[name] = std::move(value);
        return r("T.Text", {name});
    }
    int picture(int side, bool halves = false) {
        const std::string size = std::to_string(side);
        return r("T.Picture", {size.c_str(), size.c_str(), halves ? "1" : "0"});
    }

    // Statements a case's reporter needs run before it (a tokenizer trained,
    // a figure made), in order; the next script takes them.
    std::vector<int> before;
    // The statements before, then "print v (reporter)"; answers the first.
    int printing(int reporter) {
        std::vector<int> blocks = before;
        before.clear();
        blocks.push_back(print_of("v", reporter));
        for (size_t i = 0; i + 1 < blocks.size(); i++) zt_eblock_link(&store(), blocks[i], ZT_SLOT_NEXT, blocks[i + 1]);
        return blocks.front();
    }

    // Runs "when flag clicked: (the statements before); print (label)
    // (reporter); print fim" to its end and answers the console.
    std::string run_printing(int reporter) {
        zt_console_clear(editor);
        when_flag({printing(reporter), print("fim")});
        zt_vm_green_flag(editor);
        for (int i = 0; i < 2000000 && editor->vm_running; i++) {
            zt_vm_schedule(editor);
            if (editor->vm_running) std::this_thread::yield();
        }
        EXPECT_FALSE(editor->vm_running);
        std::string console = editor->console;
        zt_eblock_store_clear(&store());
        return console;
    }
    // A script under the flag; a block of the body may head a chain.
    int when_flag(std::initializer_list<int> chain_blocks, float y = 40.0f) {
        int hat = make("Events.WhenRun");
        int previous = hat;
        for (int block : chain_blocks) {
            zt_eblock_link(&store(), previous, ZT_SLOT_NEXT, block);
            previous = block;
            while (store().blocks[previous].next >= 0) previous = store().blocks[previous].next;
        }
        return stack(hat, y);
    }
    // Gives the VM slices until the run ends; answers the console.
    std::string run_to_end() {
        for (int i = 0; i < 2000000 && editor->vm_running; i++) {
            zt_vm_schedule(editor);
            if (editor->vm_running) std::this_thread::yield();
        }
        EXPECT_FALSE(editor->vm_running);
        return editor->console;
    }
};

// The bilinear half of the pattern at (j, i): the mean of a 2 x 2 square,
// truncated, as printed by "cor da imagem".
std::string half_pixel(int j, int i) {
    std::string text = "[";
    for (int c = 0; c < 3; c++) {
        const int sum = pattern(2 * j, 2 * i, c) + pattern(2 * j + 1, 2 * i, c) + pattern(2 * j, 2 * i + 1, c) +
                        pattern(2 * j + 1, 2 * i + 1, c);
        text += std::to_string(sum / 4) + ",";
    }
    return text + "255]";
}

std::string gray_pixel(int x, int y) {
    const long l = std::lround(0.299 * pattern(x, y, 0) + 0.587 * pattern(x, y, 1) + 0.114 * pattern(x, y, 2));
    const std::string v = std::to_string(std::clamp(l, 0L, 255L));
    return "[" + v + "," + v + "," + v + ",255]";
}

std::string pattern_pixel(int x, int y) {
    return "[" + std::to_string(pattern(x, y, 0)) + "," + std::to_string(pattern(x, y, 1)) + "," +
           std::to_string(pattern(x, y, 2)) + ",255]";
}

// Makes the figure a 480 x 320 one with a line of n points zig-zagging over
// its width.
void make_figure(int n) {
    zt_plot_figure(480, 320);
    std::vector<float> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        x[static_cast<size_t>(i)] = static_cast<float>(i);
        y[static_cast<size_t>(i)] = static_cast<float>(i % 7);
    }
    zt_plot_line_series(x.data(), y.data(), n, "azul", "n");
}

// The colour of the pixel at (240, 160) of that figure of n points drawn by
// "imagem da figura".
int figure_pixel(VmParked& t, int n) {
    make_figure(n);
    return t.r("Image.GetPixel", {t.r("Plot.Image", {}), "240", "160"});
}

// The same pixel of the same figure drawn in place.
std::string figure_pixel_in_place(int n) {
    make_figure(n);
    zt_image* image = zt_plot_image();
    if (image == nullptr) return "sem imagem";
    int rgba[4] = {};
    zt_image_get_pixel(image, 240, 160, &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
    zt_image_release(image);
    return "[" + std::to_string(rgba[0]) + "," + std::to_string(rgba[1]) + "," + std::to_string(rgba[2]) + "," +
           std::to_string(rgba[3]) + "]";
}

// The text a tokenizer learns from: n words, every third ending a sentence.
std::string training_of(int n) {
    std::string text;
    for (int i = 0; i < n; i++) text += "palavra" + std::to_string(i % 37) + (i % 3 == 0 ? ". " : " ");
    return text;
}

constexpr const char* TOKENIZER_PROBE = "palavra12 palavra30. xyz";

// The probe's tokens, joined by commas, under the tokenizer trained in place
// on training_of(n).
std::string probe_tokens_in_place(int n) {
    if (!zt_bpe_train(training_of(n), TRAINING_MERGES)) return "sem tokenizador";
    std::vector<int32_t> symbols;
    if (!zt_bpe_encode(TOKENIZER_PROBE, symbols)) return "sem tokens";
    std::string joined;
    for (size_t i = 0; i < symbols.size(); i++) joined += (i > 0 ? "," : "") + std::to_string(symbols[i]);
    return joined;
}

// The number of tokens of training_of(n) under the tokenizer trained in
// place on training_of(ENCODER_WORDS).
constexpr int ENCODER_WORDS = 400;
std::string token_count_in_place(int n) {
    std::vector<int32_t> symbols;
    if (!zt_bpe_train(training_of(ENCODER_WORDS), TRAINING_MERGES) || !zt_bpe_encode(training_of(n), symbols)) {
        return "falhou";
    }
    return std::to_string(symbols.size());
}

// The numbers of a series of n: y = i % 10 + 0.25, x = i, and another y =
// (7 i) % 23, as they are written in texts ("a, b, ...").
float series_y(int i) { return static_cast<float>(i % 10) + 0.25f; }
float series_x(int i) { return static_cast<float>(i); }
float series_other(int i) { return static_cast<float>((7 * i) % 23); }

std::string written(int n, float (*value)(int)) {
    std::string text;
    char number[32];
    for (int i = 0; i < n; i++) {
        std::snprintf(number, sizeof number, "%s%g", i > 0 ? ", " : "", static_cast<double>(value(i)));
        text += number;
    }
    return text;
}

std::vector<float> numbers_of(int n, float (*value)(int)) {
    std::vector<float> numbers(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) numbers[static_cast<size_t>(i)] = value(i);
    return numbers;
}

constexpr const char* FIGURE_SIDE_W = "160";
constexpr const char* FIGURE_SIDE_H = "120";

// The digest of the figure as it is now, drawn in place.
std::string figure_digest_in_place() {
    zt_image* image = zt_plot_image();
    std::string digest = image_digest(image);
    zt_image_release(image);
    return digest;
}

// A 160 x 120 figure made in place with one series of the kind: y against x
// (1, 2, ... when x is empty), with bar names when given.
std::string series_figure_in_place(int kind, const std::vector<float>& x, const std::vector<float>& y,
                                   const char* colour, const char* label, const std::vector<std::string>& names = {}) {
    zt_plot_figure(160, 120);
    zt_plot_series* series = zt_plot_line_series(x.empty() ? nullptr : x.data(), y.data(), static_cast<int>(y.size()),
                                                 colour, label);
    if (series == nullptr) return "sem série";
    series->kind = kind;
    if (!names.empty()) {
        series->bar_names = static_cast<char**>(std::calloc(names.size(), sizeof(char*)));
        for (size_t i = 0; series->bar_names != nullptr && i < names.size(); i++) {
            series->bar_names[i] = strdup(names[i].c_str());
        }
    }
    return figure_digest_in_place();
}

// The histogram of series_y over n values in 10 bins: value k + 0.25 falls in
// bin k (the range is 0.25 to 9.25), each bin named by its middle.
std::string histogram_in_place(int n) {
    std::vector<float> counts(10, 0.0f);
    for (int i = 0; i < n; i++) counts[static_cast<size_t>(i % 10)] += 1.0f;
    std::vector<std::string> names;
    for (int b = 0; b < 10; b++) {
        char name[32];
        std::snprintf(name, sizeof name, "%.3g", (b + 0.5) * 9.0 / 10 + 0.25);
        names.emplace_back(name);
    }
    return series_figure_in_place(ZT_PLOT_BARS, {}, counts, "azul", "", names);
}

// One long block kind: the reporter it makes for n items (or a side of n
// pixels) and the value printed.
struct ParkedCase {
    const char* name;
    int (*make)(VmParked& t, int n);
    std::string (*expected)(int n);
    int small;
    int large;
};

std::string last_of(int n) { return std::to_string(n - 1); }

const ParkedCase CASES[] = {
    {"Json.Get",
     [](VmParked& t, int n) {
         return t.r("Json.Get", {t.text("j", json_of(n, true)), ("itens." + last_of(n)).c_str()});
     },
     last_of, SMALL_ITEMS, LARGE_ITEMS},
    {"Json.Valid de um texto cortado",
     [](VmParked& t, int n) { return t.r("Json.Valid", {t.text("j", json_of(n, false))}); },
     [](int) { return std::string("0"); }, SMALL_ITEMS, LARGE_ITEMS},
    {"Xml.Get", [](VmParked& t, int n) { return t.r("Xml.Get", {t.text("x", xml_of(n, true)), "fim/@cor"}); },
     [](int) { return std::string("azul"); }, SMALL_ITEMS, LARGE_ITEMS},
    {"Xml.Valid de um texto cortado",
     [](VmParked& t, int n) { return t.r("Xml.Valid", {t.text("x", xml_of(n, false))}); },
     [](int) { return std::string("0"); }, SMALL_ITEMS, LARGE_ITEMS},
    {"Toml.Get",
     [](VmParked& t, int n) { return t.r("Toml.Get", {t.text("t", toml_of(n)), ("k" + last_of(n)).c_str()}); },
     last_of, SMALL_ITEMS, LARGE_ITEMS},
    {"String.Split",
     [](VmParked& t, int n) { return t.r("List.Length", {t.r("String.Split", {t.text("s", csv_of(n)), ","})}); },
     [](int n) { return std::to_string(n); }, SMALL_ITEMS, LARGE_ITEMS},
    {"String.Split sem separador",
     [](VmParked& t, int n) {
         int split = t.r("String.Split", {t.text("s", repeated("açbd", n)), ""});
         return t.r("List.Item", {split, std::to_string(4 * n - 2).c_str()});
     },
     [](int) { return std::string("ç"); }, SMALL_ITEMS, LARGE_ITEMS},
    {"String.Replace",
     [](VmParked& t, int n) {
         return t.r("String.Length", {t.r("String.Replace", {t.text("s", repeated("abcde", n)), "b", "xyz"})});
     },
     [](int n) { return std::to_string(7 * n); }, SMALL_ITEMS, LARGE_ITEMS},
    {"String.Length",
     [](VmParked& t, int n) { return t.r("String.Length", {t.text("s", repeated("maçã", n))}); },
     [](int n) { return std::to_string(4 * n); }, SMALL_ITEMS, LARGE_PIECES},
    {"String.Upper",
     [](VmParked& t, int n) {
         int upper = t.r("String.Upper", {t.text("s", repeated("çbcde", n))});
         return t.r("String.Letter", {upper, std::to_string(5 * n).c_str()});
     },
     [](int) { return std::string("E"); }, SMALL_ITEMS, LARGE_PIECES},
    {"String.Lower",
     [](VmParked& t, int n) {
         int lower = t.r("String.Lower", {t.text("s", repeated("ÇBCDE", n))});
         return t.r("String.Letter", {lower, std::to_string(5 * n - 3).c_str()});
     },
     [](int) { return std::string("b"); }, SMALL_ITEMS, LARGE_PIECES},
    {"String.Reverse",
     [](VmParked& t, int n) {
         return t.r("String.Letter", {t.r("String.Reverse", {t.text("s", repeated("ãbcd", n))}), "1"});
     },
     [](int) { return std::string("d"); }, SMALL_ITEMS, LARGE_PIECES},
    {"String.Contains",
     [](VmParked& t, int n) { return t.r("String.Contains", {t.text("s", repeated("abcde", n) + "XYZ"), "xyz"}); },
     [](int) { return std::string("1"); }, SMALL_ITEMS, LARGE_PIECES},
    {"List.Sort de um texto",
     [](VmParked& t, int n) {
         int sorted = t.r("List.Sort", {t.text("l", unsorted_of(n))});
         return t.r("List.Join", {t.r("List.Slice", {sorted, std::to_string(n).c_str(), std::to_string(n + 2).c_str()}),
                                  ";"});
     },
     [](int n) { return std::to_string(n - 1) + ";A;b"; }, SMALL_ITEMS, LARGE_LIST},
    {"List.Sort de uma lista",
     [](VmParked& t, int n) {
         int sorted = t.r("List.Sort", {t.r("String.Split", {t.text("l", unsorted_of(n)), ","})});
         return t.r("List.Join", {t.r("List.Slice", {sorted, "1", "2"}), ";"});
     },
     [](int) { return std::string("0;1"); }, SMALL_ITEMS, LARGE_LIST},
    {"List.From",
     [](VmParked& t, int n) {
         return t.r("List.Item", {t.r("List.From", {t.text("l", unsorted_of(n))}), std::to_string(n + 1).c_str()});
     },
     [](int) { return std::string("b"); }, SMALL_ITEMS, LARGE_LIST},
    {"Plot.Image", figure_pixel, figure_pixel_in_place, 50, LARGE_FIGURE},
    {"Regex.Split",
     [](VmParked& t, int n) {
         int pieces = t.r("Regex.Split", {t.text("s", csv_of(n)), ",+"});
         return t.r("List.Join", {t.r("List.Slice", {pieces, std::to_string(n - 1).c_str(), std::to_string(n).c_str()}),
                                  ";"});
     },
     [](int n) { return std::to_string(n - 2) + ";" + std::to_string(n - 1); }, SMALL_ITEMS, LARGE_ITEMS},
    {"Image.Scale",
     [](VmParked& t, int n) {
         const std::string half = std::to_string(n / 2), last = std::to_string(n / 2 - 1);
         int scale = t.r("Image.Scale", {t.picture(n), half.c_str(), half.c_str()});
         return t.r("Image.GetPixel", {scale, last.c_str(), "3"});
     },
     [](int n) { return half_pixel(n / 2 - 1, 3); }, SMALL_SIDE, LARGE_SIDE},
    {"Image.Gray",
     [](VmParked& t, int n) {
         return t.r("Image.GetPixel", {t.r("Image.Gray", {t.picture(n)}), last_of(n).c_str(), "7"});
     },
     [](int n) { return gray_pixel(n - 1, 7); }, SMALL_SIDE, LARGE_SIDE / 2},
    {"Image.Crop",
     [](VmParked& t, int n) {
         const std::string side = std::to_string(n - 1), last = std::to_string(n - 2);
         int crop = t.r("Image.Crop", {t.picture(n), "1", "1", side.c_str(), side.c_str()});
         return t.r("Image.GetPixel", {crop, last.c_str(), "3"});
     },
     [](int n) { return pattern_pixel(n - 1, 4); }, SMALL_SIDE, LARGE_SIDE},
    {"Image.ToList",
     [](VmParked& t, int n) {
         return t.r("List.Item", {t.r("Image.ToList", {t.picture(n)}), std::to_string(n * n).c_str()});
     },
     [](int n) { return pattern_pixel(n - 1, n - 1); }, SMALL_SIDE, LARGE_SIDE / 2},
    {"Image.ToText",
     [](VmParked& t, int n) { return t.r("String.Length", {t.r("Image.ToText", {t.picture(n, true), "40"})}); },
     [](int) { return std::string("420"); }, 64, LARGE_SIDE / 2},
    {"Tensor.Sum",
     [](VmParked& t, int n) {
         int ones = t.r("Tensor.Rand", {"1", "1", ("2000," + std::to_string(n)).c_str()});
         return t.r("Tensor.Item", {t.r("Tensor.Sum", {ones}), "1"});
     },
     [](int n) { return std::to_string(2000 * n); }, 3, 2100},
    {"Tensor.MaxAxis",
     [](VmParked& t, int n) {
         int range = t.r("Tensor.Range", {"1", std::to_string(2000 * n).c_str()});
         int rows = t.r("Tensor.Reshape", {range, (std::to_string(n) + ",2000").c_str()});
         return t.r("Tensor.Item", {t.r("Tensor.MaxAxis", {rows, "2"}), "2"});
     },
     [](int) { return std::string("4000"); }, 3, 2100},
    {"Tensor.MeanAxis",
     [](VmParked& t, int n) {
         int twos = t.r("Tensor.Rand", {"2", "2", ("2000," + std::to_string(n)).c_str()});
         return t.r("Tensor.Item", {t.r("Tensor.MeanAxis", {twos, "1"}), "1"});
     },
     [](int) { return std::string("2"); }, 3, 2100},
    {"AI.Conv",
     [](VmParked& t, int n) {
         int x = t.r("Tensor.Randn", {(std::to_string(n) + ",8,64,64").c_str()});
         return t.r("Tensor.Shape", {t.r("AI.Conv", {x, "16", "3", "1", "1"})});
     },
     [](int n) { return std::to_string(n) + ",16,64,64"; }, 1, 8},
    {"AI.Attention",
     [](VmParked& t, int n) {
         int x = t.r("Tensor.Randn", {(std::to_string(n) + ",256,64").c_str()});
         return t.r("Tensor.Shape", {t.r("AI.Attention", {x, "4", ""})});
     },
     [](int n) { return std::to_string(n) + ",256,64"; }, 1, 4},
    {"AI.BpeTrain",
     [](VmParked& t, int n) {
         int train = t.make("AI.BpeTrain", {"", std::to_string(TRAINING_MERGES).c_str()});
         t.plug(train, 0, t.text("treino", training_of(n)));
         t.before = {train};
         return t.r("List.Join", {t.r("Tensor.ToList", {t.r("AI.BpeEncode", {TOKENIZER_PROBE})}), ","});
     },
     probe_tokens_in_place, SMALL_ITEMS, LARGE_TRAINING},
    {"AI.BpeEncode",
     [](VmParked& t, int n) {
         int train = t.make("AI.BpeTrain", {"", std::to_string(TRAINING_MERGES).c_str()});
         t.plug(train, 0, t.text("treino", training_of(ENCODER_WORDS)));
         t.before = {train};
         return t.r("Tensor.Numel", {t.r("AI.BpeEncode", {t.text("texto", training_of(n))})});
     },
     token_count_in_place, SMALL_ITEMS, LARGE_ENCODING},
    {"Plot.Bar com nomes numa lista",
     [](VmParked& t, int n) {
         int bar = t.make("Plot.Bar", {"", "", "azul"});
         t.plug(bar, 0, t.text("valores", written(n, series_other)));
         t.plug(bar, 1, t.r("String.Split", {t.text("nomes", written(n, series_y)), ","}));
         t.before = {t.make("Plot.Figure", {FIGURE_SIDE_W, FIGURE_SIDE_H}), bar};
         return t.r("T.Digest", {t.r("Plot.Image", {})});
     },
     [](int n) {
         std::vector<std::string> names;
         char name[32];
         for (int i = 0; i < n; i++) {
             std::snprintf(name, sizeof name, "%s%g", i > 0 ? " " : "", static_cast<double>(series_y(i)));
             names.emplace_back(name);
         }
         return series_figure_in_place(ZT_PLOT_BARS, {}, numbers_of(n, series_other), "azul", "", names);
     },
     SMALL_ITEMS, LARGE_SERIES},
    {"Plot.Hist de um texto",
     [](VmParked& t, int n) {
         int hist = t.make("Plot.Hist", {"", "10", "azul"});
         t.plug(hist, 0, t.text("valores", written(n, series_y)));
         t.before = {t.make("Plot.Figure", {FIGURE_SIDE_W, FIGURE_SIDE_H}), hist};
         return t.r("T.Digest", {t.r("Plot.Image", {})});
     },
     histogram_in_place, SMALL_ITEMS, LARGE_SERIES},
    {"Plot.Line de uma lista",
     [](VmParked& t, int n) {
         int line = t.make("Plot.Line", {"", "verde", "s"});
         t.plug(line, 0, t.r("String.Split", {t.text("valores", written(n, series_y)), ","}));
         t.before = {t.make("Plot.Figure", {FIGURE_SIDE_W, FIGURE_SIDE_H}), line};
         return t.r("T.Digest", {t.r("Plot.Image", {})});
     },
     [](int n) { return series_figure_in_place(ZT_PLOT_LINE, {}, numbers_of(n, series_y), "verde", "s"); },
     SMALL_ITEMS, LARGE_SERIES},
    {"Plot.Scatter de dois textos",
     [](VmParked& t, int n) {
         int scatter = t.make("Plot.Scatter", {"", "", "roxo", "p"});
         t.plug(scatter, 0, t.text("x", written(n, series_x)));
         t.plug(scatter, 1, t.text("y", written(n, series_other)));
         t.before = {t.make("Plot.Figure", {FIGURE_SIDE_W, FIGURE_SIDE_H}), scatter};
         return t.r("T.Digest", {t.r("Plot.Image", {})});
     },
     [](int n) {
         return series_figure_in_place(ZT_PLOT_SCATTER, numbers_of(n, series_x), numbers_of(n, series_other), "roxo",
                                       "p");
     },
     SMALL_ITEMS, LARGE_SERIES},
    {"Plot.Push numa série com nome",
     [](VmParked& t, int n) {
         int push = t.make("Plot.Push", {"", "s"});
         t.plug(push, 0, t.text("valores", written(n, series_other)));
         t.before = {t.make("Plot.SeriesClear", {"s"}), push, t.make("Plot.Figure", {FIGURE_SIDE_W, FIGURE_SIDE_H}),
                     t.make("Plot.Series", {"s", "laranja"})};
         return t.r("T.Digest", {t.r("Plot.Image", {})});
     },
     [](int n) { return series_figure_in_place(ZT_PLOT_LINE, {}, numbers_of(n, series_other), "laranja", "s"); },
     SMALL_ITEMS, LARGE_SERIES},
};

TEST_F(VmParked, ALongBlockGivesTheValueOfAShortOne) {
    for (const ParkedCase& c : CASES) {
        SCOPED_TRACE(c.name);
        for (const int n : {c.small, c.large}) {
            SCOPED_TRACE(n);
            EXPECT_EQ(run_printing(c.make(*this, n)), "v = " + c.expected(n) + "\nfim\n");
        }
    }
}

TEST_F(VmParked, AStopDuringALongBlockEndsTheScriptBeforeTheNextBlock) {
    for (const ParkedCase& c : CASES) {
        SCOPED_TRACE(c.name);
        zt_console_clear(editor);
        zt_eblock_store_clear(&store());
        when_flag({printing(c.make(*this, c.large)), print("fim")});
        zt_vm_green_flag(editor);
        // The first slice left the script parked on the long block.
        EXPECT_TRUE(editor->vm_running);
        EXPECT_EQ(zt_vm_stop_run(editor), 1);
        EXPECT_FALSE(editor->vm_running);
        for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
        EXPECT_EQ(std::string(editor->console), "");
    }
}

// A long statement stopped while parked changes nothing: the tokenizer, the
// figure and the named series are those the statements before it left, and a
// run after the stop sees them so.
TEST_F(VmParked, AStoppedLongStatementLeavesWhatItWouldChange) {
    struct row {
        const char* name;
        int (*earlier)(VmParked& t);  // a short statement of the same kind
        int (*long_one)(VmParked& t);
        int (*reporter)(VmParked& t);  // what a run after the stop prints
        std::string (*expected)();
    };
    const row rows[] = {
        {"a tokenizer trained on a long text",
         [](VmParked& t) { return t.make("AI.BpeTrain", {"abcabcabc", "10"}); },
         [](VmParked& t) {
             int train = t.make("AI.BpeTrain", {"", std::to_string(TRAINING_MERGES).c_str()});
             t.plug(train, 0, t.text("treino", training_of(LARGE_TRAINING)));
             return train;
         },
         [](VmParked& t) {
             return t.r("List.Join", {t.r("Tensor.ToList", {t.r("AI.BpeEncode", {"abcabcabc"})}), ","});
         },
         [] {
             std::vector<int32_t> symbols;
             if (!zt_bpe_train("abcabcabc", 10) || !zt_bpe_encode("abcabcabc", symbols)) return std::string("falhou");
             std::string joined;
             for (size_t i = 0; i < symbols.size(); i++) joined += (i > 0 ? "," : "") + std::to_string(symbols[i]);
             return joined;
         }},
        {"a histogram of a long text",
         [](VmParked& t) { return t.make("Plot.Line", {"1, 3, 2", "azul", "a"}); },
         [](VmParked& t) {
             int hist = t.make("Plot.Hist", {"", "10", "verde"});
             t.plug(hist, 0, t.text("valores", written(LARGE_SERIES, series_y)));
             return hist;
         },
         [](VmParked& t) { return t.r("T.Digest", {t.r("Plot.Image", {})}); },
         [] { return series_figure_in_place(ZT_PLOT_LINE, {}, {1.0f, 3.0f, 2.0f}, "azul", "a"); }},
        {"a long push to a named series",
         [](VmParked& t) { return t.make("Plot.Push", {"4, 5", "n"}); },
         [](VmParked& t) {
             int push = t.make("Plot.Push", {"", "n"});
             t.plug(push, 0, t.text("valores", written(LARGE_SERIES, series_y)));
             return push;
         },
         [](VmParked& t) { return t.r("Plot.SeriesLen", {"n"}); }, [] { return std::string("2"); }},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        zt_console_clear(editor);
        zt_eblock_store_clear(&store());
        zt_bpe_clear();
        when_flag({make("Plot.SeriesClear", {"n"}), make("Plot.Figure", {FIGURE_SIDE_W, FIGURE_SIDE_H}),
                   c.earlier(*this), c.long_one(*this), print("fim")});
        zt_vm_green_flag(editor);
        EXPECT_TRUE(editor->vm_running);
        EXPECT_EQ(zt_vm_stop_run(editor), 1);
        for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
        EXPECT_EQ(std::string(editor->console), "");
        zt_eblock_store_clear(&store());
        const std::string printed = run_printing(c.reporter(*this));
        EXPECT_EQ(printed, "v = " + c.expected() + "\nfim\n");
    }
}

// The blocks over texts and pictures, whose large input is taken from the
// block that made it.
TEST_F(VmParked, ALongBlocksTakenInputIsMadeAgainForTheNextPassAndRun) {
    for (const ParkedCase& c : CASES) {
        const std::string name = c.name;
        if (name.starts_with("Tensor.") || (name.starts_with("AI.") && !name.starts_with("AI.Bpe"))) continue;
        SCOPED_TRACE(c.name);
        zt_console_clear(editor);
        zt_eblock_store_clear(&store());
        int repeat = make("Control.Repeat", {"2"});
        mouth(repeat, 0, printing(c.make(*this, c.large)));
        when_flag({repeat, print("fim")});
        const std::string twice = "v = " + c.expected(c.large) + "\nv = " + c.expected(c.large) + "\nfim\n";
        zt_vm_green_flag(editor);
        EXPECT_EQ(run_to_end(), twice);
        // Stopped while parked, then run again: the producer gives its value again.
        zt_console_clear(editor);
        zt_vm_green_flag(editor);
        EXPECT_EQ(zt_vm_stop_run(editor), 1);
        zt_vm_green_flag(editor);
        EXPECT_EQ(run_to_end(), twice);
    }
}

// A second script changes what the long block was given while it is parked:
// the variable the text came from is set again and again (each value freeing
// the one before), the picture held in a variable is painted black. The long
// block, which began first, gives the value of what it was given.
TEST_F(VmParked, AnInputChangedWhileTheBlockIsParkedLeavesItsValue) {
    struct row {
        const char* name;
        int (*reader)(VmParked& t, int variable);  // the long block over the variable's value
        int (*value)(VmParked& t);                 // what the variable holds first
        int (*change)(VmParked& t);                // the second script's change
        std::string expected;
    };
    const row rows[] = {
        {"split of a text in a variable, the variable set",
         [](VmParked& t, int v) { return t.r("List.Length", {t.r("String.Split", {v, ","})}); },
         [](VmParked& t) { return t.text("s", csv_of(LARGE_ITEMS)); },
         [](VmParked& t) { return t.make("Variables.Set", {"dado", "a,b"}); }, std::to_string(LARGE_ITEMS)},
        {"Json.Get of a text in a variable, the variable set",
         [](VmParked& t, int v) { return t.r("Json.Get", {v, ("itens." + last_of(LARGE_ITEMS)).c_str()}); },
         [](VmParked& t) { return t.text("j", json_of(LARGE_ITEMS, true)); },
         [](VmParked& t) { return t.make("Variables.Set", {"dado", "{}"}); }, last_of(LARGE_ITEMS)},
        {"scale of a picture in a variable, the picture painted",
         [](VmParked& t, int v) {
             const std::string half = std::to_string(LARGE_SIDE / 2), last = std::to_string(LARGE_SIDE / 2 - 1);
             return t.r("Image.GetPixel", {t.r("Image.Scale", {v, half.c_str(), half.c_str()}), last.c_str(), "3"});
         },
         [](VmParked& t) { return t.picture(LARGE_SIDE); },
         [](VmParked& t) {
             int fill = t.make("Image.Fill", {"", "0", "0", "0"});
             t.plug(fill, 0, t.r("Variables.Get", {"dado"}));
             return fill;
         },
         half_pixel(LARGE_SIDE / 2 - 1, 3)},
        {"grey of a picture in a variable, the picture painted",
         [](VmParked& t, int v) {
             return t.r("Image.GetPixel", {t.r("Image.Gray", {v}), last_of(LARGE_SIDE / 2).c_str(), "7"});
         },
         [](VmParked& t) { return t.picture(LARGE_SIDE / 2); },
         [](VmParked& t) {
             int fill = t.make("Image.Fill", {"", "0", "0", "0"});
             t.plug(fill, 0, t.r("Variables.Get", {"dado"}));
             return fill;
         },
         gray_pixel(LARGE_SIDE / 2 - 1, 7)},
        {"crop of a picture in a variable, the picture painted",
         [](VmParked& t, int v) {
             const std::string side = std::to_string(LARGE_SIDE - 1), last = std::to_string(LARGE_SIDE - 2);
             int crop = t.r("Image.Crop", {v, "1", "1", side.c_str(), side.c_str()});
             return t.r("Image.GetPixel", {crop, last.c_str(), "3"});
         },
         [](VmParked& t) { return t.picture(LARGE_SIDE); },
         [](VmParked& t) {
             int fill = t.make("Image.Fill", {"", "0", "0", "0"});
             t.plug(fill, 0, t.r("Variables.Get", {"dado"}));
             return fill;
         },
         pattern_pixel(LARGE_SIDE - 1, 4)},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        zt_console_clear(editor);
        zt_eblock_store_clear(&store());
        int set = make("Variables.Set", {"dado", ""});
        plug(set, 1, c.value(*this));
        when_flag({set, print_of("v", c.reader(*this, r("Variables.Get", {"dado"}))), print("fim")});
        // The second script lets three frames go by (the first has set the
        // variable and begun its long block by then), then changes the value
        // on every pass while the first is parked.
        int wait = make("Control.Repeat", {"3"});
        mouth(wait, 0, make("Variables.Change", {"espera", "1"}));
        int repeat = make("Control.Repeat", {"40"});
        mouth(repeat, 0, c.change(*this));
        when_flag({wait, repeat}, 400.0f);
        zt_vm_green_flag(editor);
        EXPECT_EQ(run_to_end(), "v = " + c.expected + "\nfim\n");
    }
}

// What a parked sort, histogram or drawing reads is changed by a second
// script while it waits: a named list emptied again and again, the figure
// cleared and made anew. The long block gives the value of what it was given when it began
// (the named list and the figure are read as copies).
TEST_F(VmParked, ANamedListOrTheFigureChangedWhileParkedLeavesTheValue) {
    struct row {
        const char* name;
        int (*first)(VmParked& t);   // a statement before the long block, or -1
        int (*reader)(VmParked& t);  // the long block's reporter
        int (*change)(VmParked& t);  // the second script's change
        std::string (*expected)();
    };
    const row rows[] = {
        {"sort of a named list, the list emptied",
         [](VmParked& t) {
             int assign = t.make("List.Assign", {"nomes", ""});
             t.plug(assign, 1, t.text("l", unsorted_of(LARGE_LIST)));
             return assign;
         },
         [](VmParked& t) {
             int sorted = t.r("List.Sort", {t.r("List.Var", {"nomes"})});
             return t.r("List.Join", {t.r("List.Slice", {sorted, "1", "2"}), ";"});
         },
         [](VmParked& t) { return t.make("List.Clear", {"nomes"}); }, [] { return std::string("0;1"); }},
        {"histogram of a named list, the list emptied",
         [](VmParked& t) {
             int assign = t.make("List.Assign", {"valores", ""});
             t.plug(assign, 1, t.text("l", written(LARGE_SERIES, series_y)));
             int hist = t.make("Plot.Hist", {"", "10", "azul"});
             t.plug(hist, 0, t.r("List.Var", {"valores"}));
             return t.chain({assign, t.make("Plot.Figure", {FIGURE_SIDE_W, FIGURE_SIDE_H}), hist});
         },
         [](VmParked& t) { return t.r("T.Digest", {t.r("Plot.Image", {})}); },
         [](VmParked& t) { return t.make("List.Clear", {"valores"}); },
         [] { return histogram_in_place(LARGE_SERIES); }},
        {"drawing of the figure, the figure made anew",
         [](VmParked&) { return -1; }, [](VmParked& t) { return figure_pixel(t, LARGE_FIGURE); },
         [](VmParked& t) { return t.make("Plot.Figure", {"64", "64"}); },
         [] { return figure_pixel_in_place(LARGE_FIGURE); }},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        zt_console_clear(editor);
        zt_eblock_store_clear(&store());
        const int first = c.first(*this);
        const int reader = c.reader(*this);
        const std::string expected = c.expected();
        const int shown = print_of("v", reader);
        if (first >= 0) when_flag({first, shown, print("fim")});
        else when_flag({shown, print("fim")});
        int wait = make("Control.Repeat", {"3"});
        mouth(wait, 0, make("Variables.Change", {"espera", "1"}));
        int repeat = make("Control.Repeat", {"40"});
        mouth(repeat, 0, c.change(*this));
        when_flag({wait, repeat}, 400.0f);
        zt_vm_green_flag(editor);
        EXPECT_EQ(run_to_end(), "v = " + expected + "\nfim\n");
    }
}

// A clone and its source in two variables: painting either leaves the
// other's pixels as they were, whether the clone is small or large.
TEST_F(VmParked, PaintingACloneOrItsSourceLeavesTheOther) {
    for (const int side : {SMALL_SIDE, LARGE_SIDE}) {
        SCOPED_TRACE(side);
        zt_console_clear(editor);
        zt_eblock_store_clear(&store());
        int set = make("Variables.Set", {"dado", ""});
        plug(set, 1, picture(side));
        int clone = make("Variables.Set", {"copia", ""});
        plug(clone, 1, r("Image.Clone", {r("Variables.Get", {"dado"})}));
        int fill_source = make("Image.Fill", {"", "0", "0", "0"});
        plug(fill_source, 0, r("Variables.Get", {"dado"}));
        int fill_clone = make("Image.Fill", {"", "255", "255", "255"});
        plug(fill_clone, 0, r("Variables.Get", {"copia"}));
        int dot = make("Image.SetPixel", {"", "5", "6", "1", "2", "3"});
        plug(dot, 0, r("Variables.Get", {"copia"}));
        auto pixel_of = [&](const char* variable, const char* x, const char* y) {
            return r("Image.GetPixel", {r("Variables.Get", {variable}), x, y});
        };
        when_flag({set, clone, fill_source, print_of("copia", pixel_of("copia", "5", "6")),
                   print_of("dado", pixel_of("dado", "5", "6")), fill_clone, dot,
                   print_of("copia", pixel_of("copia", "5", "6")), print_of("copia", pixel_of("copia", "0", "0")),
                   print_of("dado", pixel_of("dado", "5", "6"))});
        zt_vm_green_flag(editor);
        EXPECT_EQ(run_to_end(), "copia = " + pattern_pixel(5, 6) + "\ndado = [0,0,0,255]\ncopia = [1,2,3,255]\n" +
                                    "copia = [255,255,255,255]\ndado = [0,0,0,255]\n");
    }
}

}  // namespace
