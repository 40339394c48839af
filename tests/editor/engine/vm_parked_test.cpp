// Long data blocks under the VM: a big text parsed, split or replaced, a big
// picture cropped, scaled, greyed, listed or drawn in text, a long list sorted,
// a long text read as a list, a figure of many points drawn, a large tensor
// made, passed element by element or reduced and large convolution and
// attention layers, a tokenizer trained on a long text and series of many
// numbers added to the figure leave their script parked while a worker
// computes, give the values the small ones give, and a stop ends the script at
// once (nothing after the block runs, and what the block would change stays as
// it was). A large input taken from the block that made it is made again for
// the next pass and the next run, and another script that sets the variable or
// paints the picture a long block reads leaves that block's value as it was
// when it began. A large draw lends the generator: other scripts' users of it
// wait parked, and get the numbers they would get after it.
#include <algorithm>
#include <cinttypes>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../libraries/temp_folder.h"
#include "zt_program_libraries.h"
#include "vm_fixture.h"
#include "vm_scene3d.h"
#include "zt_ai.h"
#include "zt_ai_bpe.h"
#include "zt_appearance.h"
#include "zt_base64.h"
#include "zt_bmp.h"
#include "zt_console.h"
#include "zt_control.h"
#include "zt_doc.h"
#include "zt_events.h"
#include "zt_fs.h"
#include "zt_3d.h"
#include "zt_3d_internal.h"
#include "zt_3d_render.h"
#include "zt_image.h"
#include "zt_image_library.h"
#include "zt_inputstate.h"
#include "zt_json.h"
#include "zt_jsonlib.h"
#include "zt_markdown.h"
#include "zt_operators.h"
#include "zt_park.h"
#include "zt_plot.h"
#include "zt_png.h"
#include "zt_ppm.h"
#include "zt_regex.h"
#include "zt_scope.h"
#include "zt_sdl2_library.h"
#include "zt_socket.h"
#include "zt_stage.h"
#include "zt_string.h"
#include "zt_tensor.h"
#include "zt_tensor_file.h"
#include "zt_tensor_random.h"
#include "zt_tensor_shape.h"
#include "zt_tensor_work.h"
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

// The lists T.Pixels gave, by side: made once while the library is loaded.
std::map<int, zt_json_node*>& pixel_lists() {
    static std::map<int, zt_json_node*> by_side;
    return by_side;
}

// T.Pixels (side): the pattern picture's side x side pixels, row by row, as a
// list of [r, g, b] (the same list each time, shared).
void eval_pixels(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const int side = static_cast<int>(zt_block_input_int(block, context, 0, 1));
    zt_json_node*& list = pixel_lists()[side];
    if (list == nullptr) {
        list = zt_json_new_array();
        for (int y = 0; list != nullptr && y < side; y++) {
            for (int x = 0; x < side; x++) {
                zt_json_node* pixel = zt_json_new_array();
                for (int c = 0; c < 3; c++) zt_json_array_take(pixel, zt_json_new_number(pattern(x, y, c)));
                zt_json_array_take(list, pixel);
            }
        }
    }
    zt_block_set_output(block, 0, zt_value_from_json(list));
}

void parked_library_deinit(zt_runtime_context*, zt_library*) {
    for (auto& [side, list] : pixel_lists()) zt_json_release(list);
    pixel_lists().clear();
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

// T.Letters (count): a shared text of count letters "a", made in its room.
void eval_letters(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const auto count = static_cast<size_t>(std::max<int64_t>(0, zt_block_input_int(block, context, 0, 0)));
    char* room = zt_text_room(count);
    if (room != nullptr) std::memset(room, 'a', count);
    zt_block_set_output(block, 0, zt_value_from_text_room(room, count));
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
    const zt_port_spec side[] = {{"lado", ZT_TAG_INT}};
    const zt_port_spec list_out[] = {{"lista", ZT_TAG_JSON}};
    zt_block_type* pixels = zt_type_create(context, "T.Pixels", side, 1, list_out, 1, eval_pixels);
    zt_type_set_shape(pixels, ZT_SHAPE_REPORTER);
    const zt_port_spec image_in[] = {{"imagem", ZT_TAG_IMAGE}};
    zt_block_type* digest = zt_type_create(context, "T.Digest", image_in, 1, text_out, 1, eval_digest);
    zt_type_set_shape(digest, ZT_SHAPE_REPORTER);
    const zt_port_spec count[] = {{"quantas", ZT_TAG_INT}};
    zt_block_type* letters = zt_type_create(context, "T.Letters", count, 1, text_out, 1, eval_letters);
    zt_type_set_shape(letters, ZT_SHAPE_REPORTER);
    return zt_library_add_type(library, text) && zt_library_add_type(library, picture) &&
           zt_library_add_type(library, pixels) && zt_library_add_type(library, digest) &&
           zt_library_add_type(library, letters);
}

const zt_library_descriptor PARKED_LIBRARY = {"zentro-parkedtest", "1.0.0", parked_library_init,
                                               parked_library_deinit};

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

// The pixels T.Pixels gives for a side, as a JSON text.
std::string pixels_text_of(int side) {
    std::string text = "[";
    for (int y = 0; y < side; y++) {
        for (int x = 0; x < side; x++) {
            text += x > 0 || y > 0 ? ",[" : "[";
            for (int c = 0; c < 3; c++) text += std::to_string(pattern(x, y, c)) + (c < 2 ? "," : "]");
        }
    }
    return text + "]";
}

// The numbers 0 to n-1 joined by "; ".
std::string joined_of(int n) {
    std::string text;
    for (int i = 0; i < n; i++) text += (i > 0 ? "; " : "") + std::to_string(i);
    return text;
}

std::string repeated(const char* piece, int n) {
    std::string text;
    for (int i = 0; i < n; i++) text += piece;
    return text;
}

// Three items of n letters each and a digit: "xx..x1,yy..y2,zz..z3".
std::string three_pieces(int n) {
    return repeated("x", n) + "1," + repeated("y", n) + "2," + repeated("z", n) + "3";
}

// A markdown page of n sections: a heading, a list, a numbered item, a quote
// and code, with inline marks.
std::string markdown_of(int n) { return repeated("# Titulo\n\n- um *dois* `tres`\n1. quatro **cinco**\n> seis\n\n", n); }

// The length of a markdown page converted in place.
std::string converted_length(char* (*convert)(const char*), int n) {
    char* text = convert(markdown_of(n).c_str());
    const std::string length = std::to_string(text != nullptr ? std::strlen(text) : 0);
    std::free(text);
    return length;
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
// Letters put for each of the 500 occurrences of a part of a 1,000-byte text
// (texts of about 147 KiB made of it).
constexpr int LARGE_REPLACEMENT = 300;
// Pieces of five letters of each text of a join whose texts are short and
// whose text is long (75 KiB each, 150 KiB joined).
constexpr int LARGE_JOIN_HALVES = 15000;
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
// Sections of a markdown page of 134 KiB.
constexpr int LARGE_MARKDOWN = 2400;
// Items of the lists joined or summed.
constexpr int LARGE_FOLD = 33000;
// Letters of each of the three items joined: a list far below LARGE_FOLD
// items whose joined text (about 147 KiB) is long.
constexpr int LARGE_JOINED_PIECE = 49000;
// Side of a picture given as a list of pixels, and as a text of 330-400 KiB.
constexpr int LARGE_PIXEL_SIDE = 512;
constexpr int LARGE_PIXEL_TEXT_SIDE = 180;

class VmParked : public VmTest {
  protected:
    // Holds the workers while it lives, so that a parked block's work cannot
    // end within the slice that parked it: a stop then surely meets it out.
    struct held_workers {
        held_workers() { zt_job::hold_workers(true); }
        ~held_workers() { zt_job::hold_workers(false); }
        held_workers(const held_workers&) = delete;
        held_workers& operator=(const held_workers&) = delete;
    };

    void SetUp() override {
        texts().clear();
        VmTest::SetUp();
    }

    void register_libraries() override {
        for (const zt_library_descriptor* descriptor :
             {zt_events_descriptor(), zt_control_descriptor(), zt_operators_descriptor(), zt_variables_descriptor(),
              zt_appearance_descriptor(), zt_vector_descriptor(), zt_string_descriptor(), zt_jsonlib_descriptor(),
              zt_xml_descriptor(), zt_toml_library_descriptor(), zt_image_descriptor(), zt_tensor_descriptor(),
              zt_ai_descriptor(), zt_plot_descriptor(), zt_regex_descriptor(), zt_base64_descriptor(),
              zt_markdown_descriptor(), zt_fs_descriptor(), zt_png_descriptor(), zt_bmp_descriptor(),
              zt_ppm_descriptor(), zt_socket_descriptor(), zt_3d_descriptor(), &PARKED_LIBRARY}) {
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
    // The numbers 1 to 2000 n as n rows of 2000, made in place (two ranges
    // of half the numbers each, joined).
    int range_rows(int n) {
        const std::string half = std::to_string(1000 * n), next = std::to_string(1000 * n + 1),
                          count = std::to_string(2000 * n), shape = std::to_string(n) + ",2000";
        int joined = r("Tensor.Concat", {r("Tensor.Range", {"1", half.c_str()}),
                                         r("Tensor.Range", {next.c_str(), count.c_str()}), "1"});
        return r("Tensor.Reshape", {joined, shape.c_str()});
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
        // A hang guard, not a timing: on a busy machine the worker may need
        // more turns than any fixed count of slices gives it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (editor->vm_running && std::chrono::steady_clock::now() < give_up) {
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

// The replacement by `type` of `part` in a 1,000-byte text, whose 500 "b"
// become n letters "x" each: the letter where the last "a" is when every
// replacement is whole ("letra", which reads in place: the replacement is
// the only block that can park).
int replaced_letter(VmParked& t, const char* type, const char* part, int n) {
    int replaced = t.r(type, {t.text("s", repeated("ab", 500)), part, t.text("por", repeated("x", n))});
    return t.r("String.Letter", {replaced, std::to_string(499 * n + 500).c_str()});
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

// Series drawn from a text of x values and a text of y values: the block,
// the kind of series it makes, its colour and its name.
struct xy_plot {
    const char* type;
    int kind;
    const char* colour;
    const char* label;
};
constexpr xy_plot XY_PLOTS[] = {{"Plot.Scatter", ZT_PLOT_SCATTER, "roxo", "p"},
                                {"Plot.LineXY", ZT_PLOT_LINE, "azul", "xy"}};

// The digest of a figure with plot P of n points (series_x, series_other),
// drawn by the blocks, and the same drawn in place.
template <int P>
int xy_figure(VmParked& t, int n) {
    const xy_plot& plot = XY_PLOTS[P];
    int series = t.make(plot.type, {"", "", plot.colour, plot.label});
    t.plug(series, 0, t.text("x", written(n, series_x)));
    t.plug(series, 1, t.text("y", written(n, series_other)));
    t.before = {t.make("Plot.Figure", {FIGURE_SIDE_W, FIGURE_SIDE_H}), series};
    return t.r("T.Digest", {t.r("Plot.Image", {})});
}
template <int P>
std::string xy_figure_in_place(int n) {
    const xy_plot& plot = XY_PLOTS[P];
    return series_figure_in_place(plot.kind, numbers_of(n, series_x), numbers_of(n, series_other), plot.colour,
                                  plot.label);
}

// Rows of three numbers drawn, and bytes read from a file: just above the
// counts from which the draws and the reads go to a worker.
constexpr int LARGE_DRAW = 400000;
constexpr int LARGE_BYTES = 1400000;

// Byte i of the file bytes_file() names.
int file_byte(int i) { return (i * 7 + i / 256) % 256; }

// A file of LARGE_BYTES + 1 bytes, made once, removed when the tests end.
const std::string& bytes_file() {
    static temp_folder folder;
    static const std::string path = [] {
        std::string bytes(LARGE_BYTES + 1, '\0');
        for (int i = 0; i <= LARGE_BYTES; i++) bytes[i] = static_cast<char>(file_byte(i));
        return folder.write("bytes.bin", bytes);
    }();
    return path;
}

// A tensor file of n rows of 2000 numbers (number i is i % 1000), made once
// per n, removed when the tests end.
const std::string& tensor_file(int n) {
    static temp_folder folder;
    static std::map<int, std::string> paths;
    auto found = paths.find(n);
    if (found != paths.end()) return found->second;
    const int shape[2] = {n, 2000};
    zt_tensor* t = zt_tensor_new(2, shape);
    for (uint32_t i = 0; i < t->count; i++) t->data[i] = static_cast<float>(i % 1000);
    const std::string path = folder.path() + "/t" + std::to_string(n) + ".ztt";
    EXPECT_TRUE(zt_tensor_file_write(path.c_str(), &t, 1)) << zt_tensor_last_error();
    zt_tensor_release(t);
    return paths.emplace(n, path).first->second;
}

// Where Plot.Save writes the figure of n points.
std::string saved_figure(int n) {
    static temp_folder folder;
    return folder.path() + "/figura" + std::to_string(n) + ".ppm";
}

// Ones of n rows of 2000 numbers.
int ones_rows(VmParked& t, int n) { return t.r("Tensor.Rand", {"1", "1", (std::to_string(n) + ",2000").c_str()}); }

// A file of n bytes of text, made once per size, removed when the tests end.
const std::string& text_file(int n) {
    static temp_folder folder;
    static std::map<int, std::string> made;
    auto found = made.find(n);
    if (found != made.end()) return found->second;
    std::string text(static_cast<size_t>(n), 'a');
    for (int i = 79; i < n; i += 80) text[static_cast<size_t>(i)] = '\n';
    return made[n] = folder.write("texto" + std::to_string(n) + ".txt", text);
}

// A channel of pixel (x, y) of the noise pictures: mixed bits, so that a
// compressed file stays as large as the pixels.
int noise(int x, int y, int channel) {
    uint64_t v = (static_cast<uint64_t>(y) << 32 | static_cast<uint64_t>(x)) * 4 + static_cast<uint64_t>(channel);
    v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ull;
    v = (v ^ (v >> 27)) * 0x94d049bb133111ebull;
    return static_cast<int>((v ^ (v >> 31)) & 255);
}

// A side x side noise picture saved in the format (png, bmp or ppm), made
// once per format and side.
const std::string& picture_file(const char* format, int side) {
    static temp_folder folder;
    static std::map<std::string, std::string> made;
    const std::string name = std::string("ruido") + std::to_string(side) + "." + format;
    auto found = made.find(name);
    if (found != made.end()) return found->second;
    zt_image* image = zt_image_new(side, side, 4);
    for (int y = 0; y < side; y++) {
        for (int x = 0; x < side; x++) zt_image_set_pixel(image, x, y, noise(x, y, 0), noise(x, y, 1), noise(x, y, 2), 255);
    }
    const std::string path = folder / name;
    const std::string kind = format;
    const bool saved = kind == "png" ? zt_png_save(image, path.c_str())
                       : kind == "bmp" ? zt_bmp_save(image, path.c_str())
                                       : zt_ppm_save(image, path.c_str());
    EXPECT_TRUE(saved) << name;
    zt_image_release(image);
    return made[name] = path;
}

std::string noise_pixel(int x, int y) {
    return "[" + std::to_string(noise(x, y, 0)) + "," + std::to_string(noise(x, y, 1)) + "," +
           std::to_string(noise(x, y, 2)) + ",255]";
}

// The digest of the floor, cube and sphere scene drawn side x side by the software renderer here,
// every row on this thread.
std::string scene_digest_in_place(int side) {
    vm_floor_cube_and_sphere();
    zt_3d_frame frame;
    if (!zt_3d_build_frame(&frame, side, side)) return "sem quadro";
    zt_image* image = zt_image_new(side, side, 4);
    const bool drawn = image != nullptr && zt_raster_render(&frame, zt_image_pixels(image));
    const std::string digest = drawn ? image_digest(image) : "não desenhada";
    zt_image_release(image);
    return digest;
}

// Bytes of a text file from which FS.ReadText parks, and sides of pictures
// whose files (noise: about three bytes a pixel) do.
constexpr int LARGE_FILE = static_cast<int>(ZT_PARK_LONG_READ_BYTES) + 1;
constexpr int LARGE_PICTURE_FILE_SIDE = 512;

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
    {"String.Replace de um texto curto por um trecho longo",
     [](VmParked& t, int n) { return replaced_letter(t, "String.Replace", "b", n); },
     [](int) { return std::string("a"); }, SMALL_ITEMS, LARGE_REPLACEMENT},
    {"Text.Concat",
     [](VmParked& t, int n) {
         return t.r("Text.Length", {t.r("Text.Concat", {t.text("a", repeated("abcde", n)), t.text("b", repeated("çx", n))})});
     },
     [](int n) { return std::to_string(7 * n); }, SMALL_ITEMS, LARGE_ITEMS},
    {"Text.Concat de dois textos curtos num texto longo",
     [](VmParked& t, int n) {
         int join = t.r("Text.Concat", {t.text("a", repeated("abcde", n)), t.text("b", repeated("vwxyz", n))});
         return t.r("String.Letter", {join, std::to_string(10 * n).c_str()});
     },
     [](int) { return std::string("z"); }, SMALL_ITEMS, LARGE_JOIN_HALVES},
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
     [](VmParked& t, int n) { return t.r("Tensor.Item", {t.r("Tensor.MaxAxis", {t.range_rows(n), "2"}), "2"}); },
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
    {"String.Sub",
     [](VmParked& t, int n) {
         const std::string from = std::to_string(4 * n - 2), to = std::to_string(4 * n - 1);
         return t.r("String.Sub", {t.text("s", repeated("maçã", n)), from.c_str(), to.c_str()});
     },
     [](int) { return std::string("aç"); }, SMALL_ITEMS, LARGE_PIECES},
    {"Base64.Encode",
     [](VmParked& t, int n) {
         int encoded = t.r("Base64.Encode", {t.text("s", repeated("abc", n) + "d")});
         const std::string from = std::to_string(4 * n - 3), to = std::to_string(4 * n + 4);
         return t.r("String.Sub", {encoded, from.c_str(), to.c_str()});
     },
     [](int) { return std::string("YWJjZA=="); }, SMALL_ITEMS, LARGE_PIECES},
    {"Base64.Decode",
     [](VmParked& t, int n) {
         int decoded = t.r("Base64.Decode", {t.text("s", repeated("YWJj", n) + "ZA==")});
         const std::string from = std::to_string(3 * n - 2), to = std::to_string(3 * n + 1);
         return t.r("String.Sub", {decoded, from.c_str(), to.c_str()});
     },
     [](int) { return std::string("abcd"); }, SMALL_ITEMS, LARGE_PIECES},
    {"Markdown.ToHtml",
     [](VmParked& t, int n) { return t.r("String.Length", {t.r("Markdown.ToHtml", {t.text("m", markdown_of(n))})}); },
     [](int n) { return converted_length(zt_markdown_to_html, n); }, SMALL_ITEMS, LARGE_MARKDOWN},
    {"Markdown.ToXml",
     [](VmParked& t, int n) { return t.r("String.Length", {t.r("Markdown.ToXml", {t.text("m", markdown_of(n))})}); },
     [](int n) { return converted_length(zt_markdown_to_xml, n); }, SMALL_ITEMS, LARGE_MARKDOWN},
    {"Markdown.ToSvg",
     [](VmParked& t, int n) { return t.r("String.Length", {t.r("Markdown.ToSvg", {t.text("m", markdown_of(n))})}); },
     [](int n) { return converted_length(zt_markdown_to_svg_default, n); }, SMALL_ITEMS, LARGE_MARKDOWN},
    {"Image.New",
     [](VmParked& t, int n) {
         const std::string side = std::to_string(n), last = std::to_string(n - 1);
         int image = t.r("Image.New", {side.c_str(), side.c_str(), "10", "200", "30"});
         return t.r("Image.GetPixel", {image, last.c_str(), last.c_str()});
     },
     [](int) { return std::string("[10,200,30,255]"); }, SMALL_SIDE, LARGE_SIDE},
    {"List.Join",
     [](VmParked& t, int n) {
         const size_t length = joined_of(n).size();
         const std::string from = std::to_string(length - 11), to = std::to_string(length);
         return t.r("String.Sub", {t.r("List.Join", {t.text("l", csv_of(n)), "; "}), from.c_str(), to.c_str()});
     },
     [](int n) { return joined_of(n).substr(joined_of(n).size() - 12); }, SMALL_ITEMS, LARGE_FOLD},
    {"List.Join de poucos itens longos",
     [](VmParked& t, int n) {
         // The last letter of the second item ("letra" reads in place).
         const std::string at = std::to_string(2 * n + 4);
         return t.r("String.Letter", {t.r("List.Join", {t.text("l", three_pieces(n)), "; "}), at.c_str()});
     },
     [](int) { return std::string("2"); }, SMALL_ITEMS, LARGE_JOINED_PIECE},
    {"List.Sum",
     [](VmParked& t, int n) { return t.r("List.Sum", {t.text("l", csv_of(n) + ",x,2.5")}); },
     [](int n) { return std::to_string(int64_t{n} * (n - 1) / 2 + 2) + ".5"; }, SMALL_ITEMS, LARGE_FOLD},
    {"Image.FromList de uma lista",
     [](VmParked& t, int n) {
         const std::string side = std::to_string(n), last = std::to_string(n - 1);
         int image = t.r("Image.FromList", {side.c_str(), t.r("T.Pixels", {side.c_str()})});
         return t.r("Image.GetPixel", {image, last.c_str(), "3"});
     },
     [](int n) { return pattern_pixel(n - 1, 3); }, SMALL_SIDE, LARGE_PIXEL_SIDE},
    {"Image.FromList de um texto",
     [](VmParked& t, int n) {
         const std::string side = std::to_string(n), last = std::to_string(n - 1);
         int image = t.r("Image.FromList", {side.c_str(), t.text("p", pixels_text_of(n))});
         return t.r("Image.GetPixel", {image, "2", last.c_str()});
     },
     [](int n) { return pattern_pixel(2, n - 1); }, SMALL_SIDE, LARGE_PIXEL_TEXT_SIDE},
    {"Regex.Replace de um texto curto por um trecho longo",
     [](VmParked& t, int n) { return replaced_letter(t, "Regex.Replace", "b+", n); },
     [](int) { return std::string("a"); }, SMALL_ITEMS, LARGE_REPLACEMENT},
    {"Regex.Replace",
     [](VmParked& t, int n) {
         return t.r("String.Length", {t.r("Regex.Replace", {t.text("s", repeated("abcde", n)), "b+", "xyz"})});
     },
     [](int n) { return std::to_string(7 * n); }, SMALL_ITEMS, LARGE_ITEMS},
    {"Tensor.Randn",
     [](VmParked& t, int n) { return t.r("Tensor.Shape", {t.r("Tensor.Randn", {(std::to_string(n) + ",3").c_str()})}); },
     [](int n) { return std::to_string(n) + ",3"; }, 2, LARGE_DRAW},
    {"Tensor.Rand",
     [](VmParked& t, int n) {
         int threes = t.r("Tensor.Rand", {"3", "3", (std::to_string(n) + ",3").c_str()});
         return t.r("Tensor.Item", {threes, std::to_string(3 * n).c_str()});
     },
     [](int) { return std::string("3"); }, 2, LARGE_DRAW},
    {"Tensor.Bytes",
     [](VmParked& t, int n) {
         int bytes = t.r("Tensor.Bytes", {t.text("arquivo", bytes_file()), "1", std::to_string(n).c_str()});
         return t.r("Tensor.Item", {bytes, std::to_string(n).c_str()});
     },
     [](int n) { return std::to_string(file_byte(n)); }, SMALL_ITEMS, LARGE_BYTES},
    {"Tensor.Add",
     [](VmParked& t, int n) {
         const std::string last = std::to_string(2000 * n);
         int sum = t.r("Tensor.Add", {t.range_rows(n), t.range_rows(n)});
         return t.r("Tensor.Item", {sum, last.c_str()});
     },
     [](int n) { return std::to_string(4000 * n); }, 3, 2100},
    {"Tensor.Mul",
     [](VmParked& t, int n) { return t.r("Tensor.Item", {t.r("Tensor.Mul", {t.range_rows(n), t.range_rows(n)}), "3"}); },
     [](int) { return std::string("9"); }, 3, 2100},
    {"Tensor.Pow",
     [](VmParked& t, int n) { return t.r("Tensor.Item", {t.r("Tensor.Pow", {t.range_rows(n), "2"}), "4"}); },
     [](int) { return std::string("16"); }, 3, 2100},
    {"Tensor.Exp",
     [](VmParked& t, int n) {
         const std::string last = std::to_string(2000 * n);
         int zeros = t.r("Tensor.Zeros", {(std::to_string(n) + ",2000").c_str()});
         return t.r("Tensor.Item", {t.r("Tensor.Exp", {zeros}), last.c_str()});
     },
     [](int) { return std::string("1"); }, 3, 2100},
    {"Tensor.ArgMax",
     [](VmParked& t, int n) { return t.r("Tensor.Item", {t.r("Tensor.ArgMax", {t.range_rows(n), "2"}), "2"}); },
     [](int) { return std::string("2000"); }, 3, 2100},
    {"Tensor.ArgMax no primeiro eixo",
     [](VmParked& t, int n) {
         return t.r("Tensor.Item", {t.r("Tensor.ArgMax", {t.range_rows(n), "1"}), "2000"});
     },
     [](int n) { return std::to_string(n); }, 3, 2100},
    {"Tensor.Where",
     [](VmParked& t, int n) {
         const std::string value = std::to_string(2000 * n - 1);
         return t.r("Tensor.Item", {t.r("Tensor.Where", {t.range_rows(n), value.c_str()}), "1"});
     },
     [](int n) { return std::to_string(2000 * n - 1); }, 3, 2100},
    {"Tensor.Range",
     [](VmParked& t, int n) {
         const std::string last = std::to_string(n + 4);
         return t.r("Tensor.Item", {t.r("Tensor.Range", {"5", last.c_str()}), std::to_string(n).c_str()});
     },
     [](int n) { return std::to_string(n + 4); }, 3, 4200000},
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
    {"Plot.Scatter de dois textos", xy_figure<0>, xy_figure_in_place<0>, SMALL_ITEMS, LARGE_SERIES},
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
    {"Tensor.Transpose",
     [](VmParked& t, int n) { return t.r("Tensor.Item", {t.r("Tensor.Transpose", {t.range_rows(n), "1", "2"}), "2"}); },
     [](int) { return std::string("2001"); }, 3, 2100},
    {"Tensor.Flip",
     [](VmParked& t, int n) { return t.r("Tensor.Item", {t.r("Tensor.Flip", {t.range_rows(n), "1"}), "1"}); },
     [](int n) { return std::to_string(2000 * (n - 1) + 1); }, 3, 2100},
    {"Tensor.Slice",
     [](VmParked& t, int n) {
         const std::string last = std::to_string(1999 * n);
         return t.r("Tensor.Item", {t.r("Tensor.Slice", {t.range_rows(n), "2", "2", "2000"}), last.c_str()});
     },
     [](int n) { return std::to_string(2000 * n); }, 3, 2100},
    {"Tensor.Rows",
     [](VmParked& t, int n) {
         const std::string to = std::to_string(n);
         return t.r("Tensor.Item", {t.r("Tensor.Rows", {t.range_rows(n), "2", to.c_str()}), "1"});
     },
     [](int) { return std::string("2001"); }, 3, 2100},
    {"Tensor.Gather",
     [](VmParked& t, int n) {
         const std::string count = std::to_string(n);
         int backwards = t.r("Tensor.Flip", {t.r("Tensor.Range", {"1", count.c_str()}), "1"});
         return t.r("Tensor.Item", {t.r("Tensor.Gather", {t.range_rows(n), backwards}), "1"});
     },
     [](int n) { return std::to_string(2000 * (n - 1) + 1); }, 3, 2100},
    {"Tensor.Concat",
     [](VmParked& t, int n) {
         const std::string last = std::to_string(4000 * n);
         return t.r("Tensor.Item", {t.r("Tensor.Concat", {t.range_rows(n), t.range_rows(n), "2"}), last.c_str()});
     },
     [](int n) { return std::to_string(2000 * n); }, 3, 1050},
    {"Tensor.Detach",
     [](VmParked& t, int n) {
         const std::string last = std::to_string(2000 * n);
         return t.r("Tensor.Item", {t.r("Tensor.Detach", {t.range_rows(n)}), last.c_str()});
     },
     [](int n) { return std::to_string(2000 * n); }, 3, 2100},
    {"Tensor.Perm",
     [](VmParked& t, int n) {
         t.before = {t.make("Tensor.Seed", {"7"})};
         const std::string count = std::to_string(n);
         return t.r("Tensor.Item", {t.r("Tensor.Perm", {count.c_str()}), count.c_str()});
     },
     [](int n) {
         zt_tensor_seed(7);
         zt_tensor* perm = zt_tensor_perm(n);
         const std::string last = std::to_string(static_cast<long long>(perm->data[n - 1]));
         zt_tensor_release(perm);
         return last;
     },
     3, 4194304},
    {"Tensor.Full",
     [](VmParked& t, int n) {
         const std::string last = std::to_string(2000 * n);
         return t.r("Tensor.Item", {t.r("Tensor.Full", {"3", (std::to_string(n) + ",2000").c_str()}), last.c_str()});
     },
     [](int) { return std::string("3"); }, 3, 2100},
    {"Tensor.Load",
     [](VmParked& t, int n) {
         const std::string last = std::to_string(2000 * n);
         return t.r("Tensor.Item", {t.r("Tensor.Load", {t.text("arquivo", tensor_file(n))}), last.c_str()});
     },
     [](int n) { return std::to_string((2000 * n - 1) % 1000); }, 3, 2100},
    {"Tensor.Sub",
     [](VmParked& t, int n) {
         const std::string last = std::to_string(2000 * n);
         return t.r("Tensor.Item", {t.r("Tensor.Sub", {t.range_rows(n), ones_rows(t, n)}), last.c_str()});
     },
     [](int n) { return std::to_string(2000 * n - 1); }, 3, 2100},
    {"Tensor.Div",
     [](VmParked& t, int n) { return t.r("Tensor.Item", {t.r("Tensor.Div", {t.range_rows(n), t.range_rows(n)}), "5"}); },
     [](int) { return std::string("1"); }, 3, 2100},
    {"Tensor.MatMul",
     [](VmParked& t, int n) {
         int a = t.r("Tensor.Rand", {"1", "1", (std::to_string(n) + ",256").c_str()});
         int b = t.r("Tensor.Rand", {"2", "2", "256,64"});
         return t.r("Tensor.Item", {t.r("Tensor.MatMul", {a, b}), std::to_string(64 * n).c_str()});
     },
     [](int) { return std::string("512"); }, 3, 2100},
    {"Tensor.Log",
     [](VmParked& t, int n) { return t.r("Tensor.Item", {t.r("Tensor.Log", {t.range_rows(n)}), "1"}); },
     [](int) { return std::string("0"); }, 3, 2100},
    {"Tensor.Sqrt",
     [](VmParked& t, int n) { return t.r("Tensor.Item", {t.r("Tensor.Sqrt", {t.range_rows(n)}), "9"}); },
     [](int) { return std::string("3"); }, 3, 2100},
    {"Tensor.Abs",
     [](VmParked& t, int n) {
         int negative = t.r("Tensor.Sub", {ones_rows(t, n), t.range_rows(n)});
         return t.r("Tensor.Item", {t.r("Tensor.Abs", {negative}), "6"});
     },
     [](int) { return std::string("5"); }, 3, 2100},
    {"Tensor.Mean",
     [](VmParked& t, int n) {
         // n rows of 2048: a count whose inverse is exact.
         int threes = t.r("Tensor.Rand", {"3", "3", (std::to_string(n) + ",2048").c_str()});
         return t.r("Tensor.Item", {t.r("Tensor.Mean", {threes}), "1"});
     },
     [](int) { return std::string("3"); }, 4, 2048},
    {"Tensor.SumAxis",
     [](VmParked& t, int n) { return t.r("Tensor.Item", {t.r("Tensor.SumAxis", {ones_rows(t, n), "1"}), "7"}); },
     [](int n) { return std::to_string(n); }, 3, 2100},
    {"Plot.Save",
     [](VmParked& t, int n) {
         make_figure(n);
         const std::string path = saved_figure(n);
         t.before = {t.make("Plot.Save", {path.c_str()})};
         return t.r("Image.GetPixel", {t.r("Image.Load", {path.c_str()}), "240", "160"});
     },
     figure_pixel_in_place, 50, LARGE_FIGURE},
    {"Plot.LineXY de dois textos", xy_figure<1>, xy_figure_in_place<1>, SMALL_ITEMS, LARGE_SERIES},

    {"Regex.Test",
     [](VmParked& t, int n) { return t.r("Regex.Test", {t.text("s", repeated("abcde", n) + "XYZ"), "X+Y"}); },
     [](int) { return std::string("1"); }, SMALL_ITEMS, LARGE_ITEMS},
    {"Regex.Match",
     [](VmParked& t, int n) { return t.r("Regex.Match", {t.text("s", repeated("abcde", n)), "(abcde)*"}); },
     [](int) { return std::string("1"); }, SMALL_ITEMS, LARGE_ITEMS},
    {"Regex.Find",
     [](VmParked& t, int n) { return t.r("Regex.Find", {t.text("s", repeated("abcde", n) + "fim"), "e?fi+m"}); },
     [](int) { return std::string("efim"); }, SMALL_ITEMS, LARGE_ITEMS},
    {"Regex.Group",
     [](VmParked& t, int n) {
         return t.r("Regex.Group", {t.text("s", repeated("abcde", n) + "x=7;"), "x=([0-9]);", "1"});
     },
     [](int) { return std::string("7"); }, SMALL_ITEMS, LARGE_ITEMS},
    {"Regex.Count",
     [](VmParked& t, int n) { return t.r("Regex.Count", {t.text("s", repeated("abcde", n)), "cd"}); },
     [](int n) { return std::to_string(n); }, SMALL_ITEMS, LARGE_ITEMS},
    {"AI.ConvT",
     [](VmParked& t, int n) {
         int x = t.r("Tensor.Randn", {(std::to_string(n) + ",8,64,64").c_str()});
         return t.r("Tensor.Shape", {t.r("AI.ConvT", {x, "16", "3", "1", "1"})});
     },
     [](int n) { return std::to_string(n) + ",16,64,64"; }, 1, 8},
    {"FS.ReadText",
     [](VmParked& t, int n) { return t.r("String.Length", {t.r("FS.ReadText", {text_file(n).c_str()})}); },
     [](int n) { return std::to_string(n); }, SMALL_ITEMS, LARGE_FILE},
    {"PNG.Load",
     [](VmParked& t, int n) {
         const std::string last = std::to_string(n - 1);
         return t.r("Image.GetPixel", {t.r("PNG.Load", {picture_file("png", n).c_str()}), last.c_str(), "2"});
     },
     [](int n) { return noise_pixel(n - 1, 2); }, SMALL_SIDE, LARGE_PICTURE_FILE_SIDE},
    {"BMP.Load",
     [](VmParked& t, int n) {
         const std::string last = std::to_string(n - 1);
         return t.r("Image.GetPixel", {t.r("BMP.Load", {picture_file("bmp", n).c_str()}), "3", last.c_str()});
     },
     [](int n) { return noise_pixel(3, n - 1); }, SMALL_SIDE, LARGE_PICTURE_FILE_SIDE},
    {"PPM.Load",
     [](VmParked& t, int n) {
         const std::string last = std::to_string(n - 1);
         return t.r("Image.GetPixel", {t.r("PPM.Load", {picture_file("ppm", n).c_str()}), last.c_str(), last.c_str()});
     },
     [](int n) { return noise_pixel(n - 1, n - 1); }, SMALL_SIDE, LARGE_PICTURE_FILE_SIDE},
    {"Image.Load",
     [](VmParked& t, int n) {
         const std::string last = std::to_string(n - 1);
         return t.r("Image.GetPixel", {t.r("Image.Load", {picture_file("bmp", n).c_str()}), last.c_str(), "5"});
     },
     [](int n) { return noise_pixel(n - 1, 5); }, SMALL_SIDE, LARGE_PICTURE_FILE_SIDE},
    {"3D.Image",
     [](VmParked& t, int n) {
         vm_floor_cube_and_sphere();
         const std::string side = std::to_string(n);
         return t.r("T.Digest", {t.r("3D.Image", {side.c_str(), side.c_str()})});
     },
     scene_digest_in_place, SMALL_SIDE, LARGE_PIXEL_SIDE},
    {"Socket.Resolve", [](VmParked& t, int) { return t.r("Socket.Resolve", {"127.0.0.1"}); },
     [](int) { return std::string("127.0.0.1"); }, 1, 1},
};

// Types that park and whose parked and stopped cases need a server, a file
// handle, an archive or a long while: the tests that run them.
struct parked_elsewhere {
    const char* type;
    const char* tests;
};
const parked_elsewhere PARKED_ELSEWHERE[] = {
    {"FS.Read", "FsReadPark.AReadOfManyBytesThroughAHandle..., FsReadPark.AStoppedReadThroughAHandle..."},
    {"Archive.Extract", "VmStop.ALongBlockParksItsScriptAndAStopEndsItBeforeTheNextBlock"},
    {"Archive.List", "VmStop.ALongBlockParksItsScriptAndAStopEndsItBeforeTheNextBlock"},
    {"Http.Get", "NetWait.AWaitingScriptIsParked..., NetWait.StopEndsTheWaitAtOnce..., NetStop.*"},
    {"Http.Post", "NetWait.AWaitingScriptIsParked..., NetWait.StopEndsTheWaitAtOnce..."},
    {"Socket.Connect", "NetStop.StopGivesUpAConnectThatHasNoAnswerYet, SocketCancel.*"},
    {"SDL2.Delay", "Sdl2Delay.*"},
};

// Types whose state holds their parked work beside other things (a list read
// from a text, a tensor holder, a connection), so that their deinit is their
// own: they park as the others do.
const char* const PARKING_BESIDE_OTHER_STATE[] = {"List.Join", "List.Sum",     "AI.Conv",       "AI.ConvT",
                                                  "AI.Attention", "AI.BpeEncode", "Socket.Connect"};

// The type a row of CASES runs long: its name up to the first space.
std::string case_type(const ParkedCase& c) {
    const std::string name = c.name;
    return name.substr(0, name.find(' '));
}

// Every type that can park, in every library the program carries (and the
// module libraries), has a row that runs it long and stops it: a row of
// CASES (its value parked equals its value in place; a stop while it is
// parked ends the script), or the tests that do so with a server, a handle
// or an archive.
TEST(ParkedTypes, EveryTypeThatCanParkHasAParkedAndAStoppedCase) {
    zt_runtime_context* context = nullptr;
    ASSERT_TRUE(zt_runtime_create(&context, nullptr));
    std::vector<const zt_library_descriptor*> libraries;
    for (const zt_program_library& library : ZT_PROGRAM_LIBRARIES) libraries.push_back(library.descriptor());
    for (const zt_library_descriptor* descriptor :
         {zt_jsonlib_descriptor(), zt_xml_descriptor(), zt_toml_library_descriptor(), zt_sdl2_library_descriptor()}) {
        libraries.push_back(descriptor);
    }
    for (const zt_library_descriptor* descriptor : libraries) {
        ASSERT_NE(zt_library_register(context, descriptor), nullptr) << descriptor->id;
    }
    std::vector<std::string> parking;
    for (int i = 0; i < context->type_count; i++) {
        const zt_block_type* type = context->types[i];
        // A tensor block's state keeps its holder before its parked work.
        if (type != nullptr && (type->deinit == zt_park_state_deinit || type->deinit == zt_tensor_work_block_deinit)) {
            parking.emplace_back(type->name);
        }
    }
    for (const char* name : PARKING_BESIDE_OTHER_STATE) {
        EXPECT_NE(zt_runtime_find_type(context, name), nullptr) << name << " is no type any more";
        parking.emplace_back(name);
    }
    // A library that parks its blocks is found at all.
    for (const char* sure :
         {"String.Split", "Json.Get", "Image.Scale", "Regex.Count", "Http.Get", "Tensor.MatMul", "Plot.Image"}) {
        EXPECT_NE(std::find(parking.begin(), parking.end(), sure), parking.end()) << sure;
    }
    for (const std::string& type : parking) {
        SCOPED_TRACE(type);
        const bool in_cases =
            std::any_of(std::begin(CASES), std::end(CASES), [&](const ParkedCase& c) { return case_type(c) == type; });
        const bool elsewhere = std::any_of(std::begin(PARKED_ELSEWHERE), std::end(PARKED_ELSEWHERE),
                                           [&](const parked_elsewhere& e) { return type == e.type; });
        EXPECT_TRUE(in_cases || elsewhere) << type << " can park but no row runs it long and stops it";
    }
    zt_runtime_destroy(&context);
    zt_scope_set_current(nullptr);
    zt_scope_clear_global();
    zt_stage_reset();
    zt_inputstate_reset();
    zt_doc_clear();
}

TEST_F(VmParked, ALongBlockGivesTheValueOfAShortOne) {
    for (const ParkedCase& c : CASES) {
        SCOPED_TRACE(c.name);
        for (const int n : {c.small, c.large}) {
            SCOPED_TRACE(n);
            EXPECT_EQ(run_printing(c.make(*this, n)), "v = " + c.expected(n) + "\nfim\n");
        }
    }
}

// The works are held until their stop: a fast one (a numeric name lookup, a
// search just past its long size) could otherwise end within the first slice,
// before the stop it is there for.
TEST_F(VmParked, AStopDuringALongBlockEndsTheScriptBeforeTheNextBlock) {
    zt_job::hold_workers(true);
    struct let_workers_go {
        ~let_workers_go() { zt_job::hold_workers(false); }
    } let_go;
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

// "junte" whose text will be long, with the compiler on and off: the value
// the same join gives in place, the script parked while the copy is out (a
// stop then ends it with nothing after), a loop that doubles a variable's
// text past the long size, and the text bound: exactly at it the text is
// made, one byte past it the join is refused with the bound's message and
// nothing after it runs.
TEST_F(VmParked, ALongJoinParksTheSameWithTheCompilerOnAndOff) {
    struct restore_compiler {
        ~restore_compiler() {
            unsetenv("ZENTRO_NO_JIT");
            zt_job::hold_workers(false);
        }
    } restore;
    char bound_message[ZT_ERROR_TEXT_SIZE];
    zt_text_limit_message(bound_message, sizeof bound_message);
    const size_t limit = zt_text_limit();
    const std::string half = std::to_string(limit / 2);
    const std::string rest = std::to_string(limit - limit / 2);
    const std::string past = std::to_string(limit - limit / 2 + 1);
    for (const char* no_jit : {"0", "1"}) {
        SCOPED_TRACE(std::string("ZENTRO_NO_JIT=") + no_jit);
        setenv("ZENTRO_NO_JIT", no_jit, 1);
        for (const ParkedCase& c : CASES) {
            if (case_type(c) != "Text.Concat") continue;
            SCOPED_TRACE(c.name);
            EXPECT_EQ(run_printing(c.make(*this, c.large)), "v = " + c.expected(c.large) + "\nfim\n");
            zt_job::hold_workers(true);
            zt_console_clear(editor);
            when_flag({printing(c.make(*this, c.large)), print("fim")});
            zt_vm_green_flag(editor);
            EXPECT_TRUE(editor->vm_running);
            EXPECT_EQ(zt_vm_stop_run(editor), 1);
            zt_job::hold_workers(false);
            for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
            EXPECT_EQ(std::string(editor->console), "");
            zt_eblock_store_clear(&store());
        }

        // set t to "ab"; repeat 17 { set t to (junte t com t) }: the last join
        // makes 256 KiB from two texts of 128 KiB.
        {
            int repeat = make("Control.Repeat", {"17"});
            int set = make("Variables.Set", {"t", ""});
            plug(set, 1, r("Text.Concat", {r("Variables.Get", {"t"}), r("Variables.Get", {"t"})}));
            mouth(repeat, 0, set);
            zt_console_clear(editor);
            when_flag({make("Variables.Set", {"t", "ab"}), repeat,
                       print_of("v", r("Text.Length", {r("Variables.Get", {"t"})})), print("fim")});
            zt_vm_green_flag(editor);
            EXPECT_EQ(run_to_end(), "v = 262144\nfim\n");
            zt_eblock_store_clear(&store());
        }

        const std::string at_bound =
            run_printing(r("Text.Length", {r("Text.Concat", {r("T.Letters", {half.c_str()}), r("T.Letters", {rest.c_str()})})}));
        EXPECT_EQ(at_bound, "v = " + std::to_string(limit) + "\nfim\n");
        const std::string refused =
            run_printing(r("Text.Length", {r("Text.Concat", {r("T.Letters", {half.c_str()}), r("T.Letters", {past.c_str()})})}));
        EXPECT_NE(refused.find(bound_message), std::string::npos) << refused;
        EXPECT_EQ(refused.find("v = "), std::string::npos) << refused;
        EXPECT_EQ(refused.find("fim"), std::string::npos) << refused;
    }
}

// Pixels a long block cannot paint: the message, and what the console shows,
// are those of the same block over a short input.
TEST_F(VmParked, ALongListOfPixelsFailsAsAShortOne) {
    struct row {
        const char* name;
        int (*make)(VmParked& t, int side);
        const char* message;
    };
    const row rows[] = {
        {"largura 0",
         [](VmParked& t, int side) {
             return t.r("Image.FromList", {"0", t.r("T.Pixels", {std::to_string(side).c_str()})});
         },
         "precisa de largura > 0 e de uma lista de pixels"},
        {"largura grande demais",
         [](VmParked& t, int side) {
             return t.r("Image.FromList", {"16777217", t.r("T.Pixels", {std::to_string(side).c_str()})});
         },
         "imagem grande demais (16777217 x 1)"},
        {"um texto cortado",
         [](VmParked& t, int side) {
             std::string text = pixels_text_of(side);
             text.back() = ',';
             return t.r("Image.FromList", {std::to_string(side).c_str(), t.text("p", text)});
         },
         "precisa de largura > 0 e de uma lista de pixels"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        const std::string small = run_printing(c.make(*this, SMALL_SIDE));
        const int large_side = std::string(c.name) == "um texto cortado" ? LARGE_PIXEL_TEXT_SIDE : LARGE_PIXEL_SIDE;
        const std::string large = run_printing(c.make(*this, large_side));
        EXPECT_NE(small.find(c.message), std::string::npos) << small;
        EXPECT_EQ(small.find("fim"), std::string::npos) << small;
        EXPECT_EQ(large, small);
    }
}

// A long draw from the seeded generator stopped while parked leaves the
// generator as it was: the next draw gives what it gives right after the seed.
TEST_F(VmParked, AStoppedDrawLeavesTheGeneratorAsItWas) {
    auto second_of_two = [this] { return r("Tensor.Item", {r("Tensor.Randn", {"2"}), "2"}); };
    zt_console_clear(editor);
    when_flag({make("Tensor.Seed", {"7"}), print_of("v", second_of_two()), print("fim")});
    zt_vm_green_flag(editor);
    const std::string after_seed = run_to_end();
    ASSERT_NE(after_seed.find("v = "), std::string::npos) << after_seed;

    for (const char* type : {"Tensor.Randn", "Tensor.Rand"}) {
        SCOPED_TRACE(type);
        zt_console_clear(editor);
        zt_eblock_store_clear(&store());
        const std::string shape = std::to_string(LARGE_DRAW) + ",3";
        const int long_draw = std::string(type) == "Tensor.Randn" ? r(type, {shape.c_str()})
                                                                   : r(type, {"0", "1", shape.c_str()});
        when_flag({make("Tensor.Seed", {"7"}), print_of("v", r("Tensor.Numel", {long_draw})), print("fim")});
        zt_vm_green_flag(editor);
        EXPECT_TRUE(editor->vm_running);
        EXPECT_EQ(zt_vm_stop_run(editor), 1);
        zt_eblock_store_clear(&store());
        EXPECT_EQ(run_printing(second_of_two()), after_seed);
    }
}

// --- the generator while a large draw is out --------------------------------

// The values printed under label, in their order ("label = value" lines).
std::vector<std::string> printed(const std::string& console, const std::string& label) {
    std::vector<std::string> values;
    const std::string head = label + " = ";
    size_t at = 0;
    while (at < console.size()) {
        size_t end = console.find('\n', at);
        if (end == std::string::npos) end = console.size();
        const std::string line = console.substr(at, end - at);
        if (line.starts_with(head)) values.push_back(line.substr(head.size()));
        at = end + 1;
    }
    return values;
}

// Statements that draw a large normal tensor (rows of three numbers) into the
// variable name and print its first and last numbers under name.
std::vector<int> large_draw_into(VmParked& t, const char* name, int rows = LARGE_DRAW) {
    const std::string shape = std::to_string(rows) + ",3", last = std::to_string(3 * rows);
    int set = t.make("Variables.Set", {name, ""});
    t.plug(set, 1, t.r("Tensor.Randn", {shape.c_str()}));
    return {set, t.print_of(name, t.r("Tensor.Item", {t.r("Variables.Get", {name}), "1"})),
            t.print_of(name, t.r("Tensor.Item", {t.r("Variables.Get", {name}), last.c_str()}))};
}

std::vector<int> joined(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class VmGenerator : public VmParked {
  protected:
    // Runs the scripts, each started by the flag, to their end from the seed;
    // answers the console.
    std::string run_seeded(uint32_t seed, const std::vector<std::vector<int>>& scripts) {
        zt_console_clear(editor);
        zt_tensor_seed(seed);
        float y = 40.0f;
        for (const std::vector<int>& body : scripts) {
            hat_script("Events.WhenRun", {}, body, y);
            y += 400.0f;
        }
        zt_vm_green_flag(editor);
        std::string console = run_to_end();
        zt_eblock_store_clear(&store());
        return console;
    }
};

// Two scripts that each draw a large tensor in the same frame take turns on
// the generator: they get different numbers, the very numbers one script
// drawing both one after the other gets.
TEST_F(VmGenerator, TwoLargeDrawsInOneFrameGetTheNumbersOfOneScriptDrawingBoth) {
    const std::string one = run_seeded(7, {joined(large_draw_into(*this, "a"), large_draw_into(*this, "b"))});
    const std::vector<std::string> first = printed(one, "a"), second = printed(one, "b");
    ASSERT_EQ(first.size(), 2u) << one;
    ASSERT_EQ(second.size(), 2u) << one;
    ASSERT_NE(first, second);

    const std::string two = run_seeded(7, {large_draw_into(*this, "a"), large_draw_into(*this, "b")});
    const std::vector<std::string> a = printed(two, "a"), b = printed(two, "b");
    EXPECT_NE(a, b) << two;
    EXPECT_TRUE((a == first && b == second) || (a == second && b == first)) << one << "---\n" << two;
}

// Blocks of a second script that use the generator: they print what they
// got under "s".
struct generator_user {
    const char* name;
    std::vector<int> (*make)(VmParked& t);
};
const generator_user GENERATOR_USERS[] = {
    {"small normal draw",
     [](VmParked& t) -> std::vector<int> {
         return {t.print_of("s", t.r("Tensor.Item", {t.r("Tensor.Randn", {"2,2"}), "3"}))};
     }},
    {"small uniform draw",
     [](VmParked& t) -> std::vector<int> {
         return {t.print_of("s", t.r("Tensor.Item", {t.r("Tensor.Rand", {"0", "10", "5"}), "5"}))};
     }},
    {"permutation",
     [](VmParked& t) -> std::vector<int> {
         return {t.print_of("s", t.r("Tensor.Item", {t.r("Tensor.Perm", {"1000"}), "1"}))};
     }},
    {"seed, then a draw",
     [](VmParked& t) -> std::vector<int> {
         return {t.make("Tensor.Seed", {"3"}),
                 t.print_of("s", t.r("Tensor.Item", {t.r("Tensor.Randn", {"2"}), "1"}))};
     }},
    {"another large draw", [](VmParked& t) { return large_draw_into(t, "s"); }},
    {"a linear layer's first weights",
     [](VmParked& t) -> std::vector<int> {
         int layer = t.r("AI.Linear", {t.r("Tensor.From", {"1, 2, 3"}), "4"});
         return {t.print_of("s", t.r("Tensor.Item", {layer, "2"}))};
     }},
    {"a convolution's first weights",
     [](VmParked& t) -> std::vector<int> {
         int image = t.r("Tensor.Reshape", {t.r("Tensor.Range", {"1", "16"}), "1,1,4,4"});
         return {t.print_of("s", t.r("Tensor.Item", {t.r("AI.Conv", {image, "2", "3", "1", "1"}), "1"}))};
     }},
    {"a population",
     [](VmParked& t) -> std::vector<int> {
         return {t.print_of("s", t.r("Tensor.Item", {t.r("AI.GaPop", {"3", "2"}), "6"}))};
     }},
};

// A second script that uses the generator while the first script's large
// draw is out waits for it, and then gets what it gets right after that draw
// in one script; the generator goes on from there after both.
TEST_F(VmGenerator, AUserOfTheGeneratorWaitsForALargeDrawOut) {
    for (const generator_user& r : GENERATOR_USERS) {
        SCOPED_TRACE(r.name);
        const std::string one = run_seeded(7, {joined(large_draw_into(*this, "a"), r.make(*this))});
        const float after_one = zt_tensor_randn();
        ASSERT_EQ(printed(one, "a").size(), 2u) << one;
        ASSERT_FALSE(printed(one, "s").empty()) << one;

        const std::string two = run_seeded(7, {large_draw_into(*this, "a"), r.make(*this)});
        EXPECT_EQ(printed(two, "a"), printed(one, "a")) << two;
        EXPECT_EQ(printed(two, "s"), printed(one, "s")) << two;
        EXPECT_EQ(zt_tensor_randn(), after_one);
    }
}

// While a large draw is out, each user of the generator waits parked: the
// slice ends with the draw still out and nothing printed, and a stop then
// leaves nothing waiting.
TEST_F(VmGenerator, AUserWaitsParkedNotInPlace) {
    for (const generator_user& r : GENERATOR_USERS) {
        SCOPED_TRACE(r.name);
        zt_console_clear(editor);
        zt_tensor_seed(7);
        // A draw that outlasts the first slice.
        hat_script("Events.WhenRun", {}, large_draw_into(*this, "a", 40 * LARGE_DRAW));
        hat_script("Events.WhenRun", {}, r.make(*this), 400.0f);
        zt_vm_green_flag(editor);
        EXPECT_TRUE(editor->vm_running);
        EXPECT_TRUE(zt_tensor_random_out());
        EXPECT_EQ(std::string(editor->console), "");
        EXPECT_EQ(zt_vm_stop_run(editor), 1);
        EXPECT_FALSE(zt_tensor_random_out());
        zt_eblock_store_clear(&store());
    }
}

// A stop while a large draw is out, with a second script waiting for the
// generator: nothing is left waiting, and the next draw, seeded again or not,
// gives what it gives had the stopped draw never run.
TEST_F(VmGenerator, AStopWithALargeDrawOutAndAUserWaitingLeavesTheGeneratorAsItWas) {
    auto small_draw = [this] { return print_of("s", r("Tensor.Item", {r("Tensor.Randn", {"2"}), "2"})); };
    const std::string reference = run_seeded(7, {{small_draw()}});
    ASSERT_EQ(printed(reference, "s").size(), 1u) << reference;
    for (const bool seed_again : {false, true}) {
        SCOPED_TRACE(seed_again ? "seeded again" : "not seeded again");
        zt_console_clear(editor);
        zt_tensor_seed(7);
        // A draw that outlasts the slices before the stop.
        hat_script("Events.WhenRun", {}, joined(large_draw_into(*this, "a", 40 * LARGE_DRAW), {print("fim")}));
        when_flag({small_draw(), print("fim")}, 400.0f);
        zt_vm_green_flag(editor);
        zt_vm_schedule(editor);
        ASSERT_TRUE(editor->vm_running);
        EXPECT_TRUE(zt_tensor_random_out());
        EXPECT_EQ(zt_vm_stop_run(editor), 1);
        EXPECT_FALSE(zt_tensor_random_out());
        for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
        EXPECT_EQ(std::string(editor->console), "");
        zt_eblock_store_clear(&store());
        std::vector<int> next = {small_draw()};
        if (seed_again) next.insert(next.begin(), make("Tensor.Seed", {"7"}));
        EXPECT_EQ(printed(run_seeded(seed_again ? 99 : 7, {next}), "s"), printed(reference, "s"));
    }
}

// A large element-wise pass or reduction stopped while parked, then run
// again: the new run gives the value.
TEST_F(VmParked, AStoppedTensorPassThenANewRunGivesItsValue) {
    for (const ParkedCase& c : CASES) {
        const std::string name = c.name;
        if (!name.starts_with("Tensor.")) continue;
        SCOPED_TRACE(c.name);
        zt_console_clear(editor);
        zt_eblock_store_clear(&store());
        when_flag({print_of("v", c.make(*this, c.large)), print("fim")});
        {
            held_workers hold;
            zt_vm_green_flag(editor);
            EXPECT_TRUE(editor->vm_running);
            EXPECT_EQ(zt_vm_stop_run(editor), 1);
        }
        zt_eblock_store_clear(&store());
        EXPECT_EQ(run_printing(c.make(*this, c.large)), "v = " + c.expected(c.large) + "\nfim\n");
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
        {
            held_workers hold;
            zt_vm_green_flag(editor);
            EXPECT_TRUE(editor->vm_running);
            EXPECT_EQ(zt_vm_stop_run(editor), 1);
        }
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
        {
            held_workers hold;
            zt_vm_green_flag(editor);
            EXPECT_EQ(zt_vm_stop_run(editor), 1);
        }
        zt_vm_green_flag(editor);
        EXPECT_EQ(run_to_end(), twice);
    }
}

// A second script changes what the long block was given while it is parked:
// the variable the text came from is set again and again (each value freeing
// the one before), the picture held in a variable is painted black. The long
// block, which began first, gives the value of what it was given.
// "pinte de preto a imagem em dado".
int paint_the_variables_picture(VmParked& t) {
    int fill = t.make("Image.Fill", {"", "0", "0", "0"});
    t.plug(fill, 0, t.r("Variables.Get", {"dado"}));
    return fill;
}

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
         paint_the_variables_picture,
         half_pixel(LARGE_SIDE / 2 - 1, 3)},
        {"grey of a picture in a variable, the picture painted",
         [](VmParked& t, int v) {
             return t.r("Image.GetPixel", {t.r("Image.Gray", {v}), last_of(LARGE_SIDE / 2).c_str(), "7"});
         },
         [](VmParked& t) { return t.picture(LARGE_SIDE / 2); },
         paint_the_variables_picture,
         gray_pixel(LARGE_SIDE / 2 - 1, 7)},
        {"crop of a picture in a variable, the picture painted",
         [](VmParked& t, int v) {
             const std::string side = std::to_string(LARGE_SIDE - 1), last = std::to_string(LARGE_SIDE - 2);
             int crop = t.r("Image.Crop", {v, "1", "1", side.c_str(), side.c_str()});
             return t.r("Image.GetPixel", {crop, last.c_str(), "3"});
         },
         [](VmParked& t) { return t.picture(LARGE_SIDE); },
         paint_the_variables_picture,
         pattern_pixel(LARGE_SIDE - 1, 4)},
        {"sort of a list in a variable, the variable set",
         [](VmParked& t, int v) {
             return t.r("List.Join", {t.r("List.Slice", {t.r("List.Sort", {v}), "1", "2"}), ";"});
         },
         [](VmParked& t) { return t.r("String.Split", {t.text("l", unsorted_of(LARGE_LIST)), ","}); },
         [](VmParked& t) { return t.make("Variables.Set", {"dado", "a,b"}); }, "0;1"},
        {"image of a list of pixels in a variable, the variable set",
         [](VmParked& t, int v) {
             const std::string side = std::to_string(LARGE_PIXEL_SIDE), last = std::to_string(LARGE_PIXEL_SIDE - 1);
             return t.r("Image.GetPixel", {t.r("Image.FromList", {side.c_str(), v}), last.c_str(), last.c_str()});
         },
         [](VmParked& t) { return t.r("T.Pixels", {std::to_string(LARGE_PIXEL_SIDE).c_str()}); },
         [](VmParked& t) { return t.make("Variables.Set", {"dado", "x"}); },
         pattern_pixel(LARGE_PIXEL_SIDE - 1, LARGE_PIXEL_SIDE - 1)},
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
        {"image of a named list of pixels, the list emptied",
         [](VmParked& t) {
             int assign = t.make("List.Assign", {"pontos", ""});
             t.plug(assign, 1, t.r("T.Pixels", {std::to_string(LARGE_PIXEL_SIDE).c_str()}));
             return assign;
         },
         [](VmParked& t) {
             const std::string side = std::to_string(LARGE_PIXEL_SIDE), last = std::to_string(LARGE_PIXEL_SIDE - 1);
             int image = t.r("Image.FromList", {side.c_str(), t.r("List.Var", {"pontos"})});
             return t.r("Image.GetPixel", {image, last.c_str(), last.c_str()});
         },
         [](VmParked& t) { return t.make("List.Clear", {"pontos"}); },
         [] { return pattern_pixel(LARGE_PIXEL_SIDE - 1, LARGE_PIXEL_SIDE - 1); }},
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
