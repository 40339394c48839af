// Stop latency: a script runs one long block and then prints "fim"; frames go
// by (one scheduler slice each 16 ms) for 100 ms, then the stop button's call
// (zt_vm_stop_run) comes. The time measured is from that call until the
// script is over (the VM no longer running); the time is the mean of the
// iterations and longest_stop_ms the longest of them; longest_drain_ms is the
// longest time from the stop until the work the stop let go (set aside, not
// waited for) had ended and was freed. The counters give the
// longest slice while the block ran (what a frame lost to the VM) and, as the
// reference, the time the same block takes when evaluated to its end in place
// (how long a stop had to wait when the block held the frame thread).
//   MatMul:    produto de matrizes of two 4096 x 4096 tensors
//   Full:      tensor cheio de 1 com forma 16000,16000 (1 GiB)
//   Regex:     vezes que "(ab)*c|a" ocorre em 50,000 copies of "ab" (each
//              leftmost-longest search reads to the end of the text)
//   Exp:       exp do tensor of a 12000 x 12000 tensor full of ones (an
//              element-wise pass over 144 million elements, after its fill)
//   Render3D:  imagem da cena de 4096 por 4096, a floor, a cube and a sphere
//              in the scene (drawn on a worker while the script is parked)
//   ArchiveList:    arquivos dentro de a tar.gz of 4 files of 64 MiB of zeros
//                   (made with tar), its length printed
//   ArchiveExtract: extraia the same archive para a pasta (the reference is
//                   the library's extraction to its end in place)
//   JsonValid: Json.Valid of a 30 MB JSON array of numbers
//   XmlValid:  Xml.Valid of a 20 MB XML document of small elements
//   Split:     the length of "divida" of a 50 MB text by ","
//   Scale:     escale a 4096 x 4096 image to 4096 x 4095
//   Conv:      the shape of a convolution of [16, 16, 256, 256] (16 filters of 3 x 3)
//   Attention: the shape of a 4-head attention over [8, 1024, 256]
//   Sum:       soma of an 8000 x 8000 tensor of zeros
//   ReadText:  "leia o arquivo" of a 240 MB text file (64 MiB in the smoke
//              run), set to a variable 20 times in a loop so that the stop
//              comes while a read is going; the reference is one read
//   Sort:      the length of "ordene" of a list of 2,000,000 numbers written
//              as texts (the list a split of a text of numbers gives, made
//              once and handed out whole)
//   ListFrom:  the length of "lista de" a 20 MB text of 2,000,000 numbers
//   PlotImage: "imagem da figura" of an 800 x 600 figure with a line of the
//              2,000,000 numbers (the first slice, which copies them into the
//              figure, is not counted)
//   BpeTrain:  "treine o BPE" on 1 MB of words with 100 merges (a statement
//              before the print)
//   PlotHist:  "histograma" in 10 bins of the 30 MB JSON text of numbers (a
//              statement before the print)
//   ImageClone, ImageCrop: a 4096 x 4096 image held in a variable (set by
//              the script's first statement) cloned, cropped to 4095 x 4095;
//              the time is the longest slice after the first, since either
//              may end within the 100 ms
//   ImageNew:  the width of a new 4096 x 4096 image
//   Base64Encode, MarkdownSvg: the length of the 50 MB text in base64, as
//              an SVG page
//   ListJoin:  the length of the Sort case's 2,000,000 numbers joined by ", "
//   ImageFromList: the width of "imagem de largura 1024 com os pixels" of a
//              list of 1024 x 1024 pixels [r, g, b] (made once and handed out
//              whole)
//   ImageFromText: the same with the pixels given as a JSON text (12 MB)
//   (ImageNew, ListJoin and ImageFromList may end within the 100 ms: their
//   time is the longest slice, as for ImageClone)
//   Randn:     the number of elements of tensor aleatório normal com forma
//              12000,12000 (drawn on a worker that borrows the generator)
//   Bytes:     the number of elements of tensor dos bytes of a 60 MB file
//   Add:       the number of elements of the sum of two 12000 x 12000 tensors
//   ArgMax:    the number of elements of the positions of the maxima along
//              axis 2 of a 12000 x 12000 tensor
//   PressDuringBody: not a long block but a long slice: a user block whose
//              body counts for ever (a body never pauses, so the slice runs
//              until a stop or the 3 s watchdog); 200 ms into it a left
//              press is pushed into SDL's event queue from another thread,
//              as the window system would, and the VM's look at waiting
//              presses (SDL_PumpEvents and a peek, as the editor's own)
//              finds it. The time is from the push to the slice's end.
//
// Frame-thread hold (BM_Hold_*): the same scripts, and a few more long
// blocks at the largest sizes their inputs allow, run to their end with a
// frame each 16 ms. The long block's own evaluate calls are timed (its
// inputs are made before it is called, so their producers are not counted):
//   start_ms:  the first call, the fresh evaluation: reading the inputs, the
//              copies made for the worker, the job started (for a block that
//              runs in place, the whole block)
//   finish_ms: the last call, once the work is done: its value output
//   resume_ms: the longest call between them (the parked block looked at)
//   copy_ms:   for reference, copying the input as the preparation did
//              before this measure was made (a std::string of the text; an
//              image's pixels), timed apart
// and done_ms, the wall time from the flag to the script's end, and
// longest_slice_ms, the longest scheduler slice after the flag's (what a frame
// lost to the VM, whichever block held it).
//   Replace:   "substitua" of every "palavra," in the 50 MB text by nothing
//              (a result within the 1 MiB a text block may make)
//   ImageGray, ImageToText, ImageClone, ImageFill, ImageCrop: a 4096 x 4096
//              image (the most pixels an image may have) made grey, drawn as
//              text, cloned, filled, cropped to 4095 x 4095
//   ImageToList: the pixels of a 1024 x 1024 image (the most it lists)
//   ImageCloneHeld, ImageCropHeld: the same clone and crop of an image held
//              in a variable (no producer to take it from)
//   SumLargest: soma of a 16000 x 16000 tensor of zeros (1 GiB)
//   RegexSplit: "divide" of the 50 MB text by ","
//   Sort, ListFrom, PlotImage: the stop cases of those names, to their end
//   BpeTrain:  the stop case of that name, to its end
//   PlotHist:  "histograma" of the list of 2,000,000 numbers written as texts
//   PlotLine:  "plote" of the list of 2,000,000 numbers (the PlotImage case's
//              first statement)
//   PlotScatter: "pontos" of the 2,000,000 numbers of the text against
//              themselves
//   BpeEncode, BpeDecode: "tokens de" the 1 MB of words under the tokenizer
//              trained on them with 1000 merges, and "texto dos tokens" of
//              those tokens
//   PlotBar:   "barras" of the list of 2,000,000 numbers named by that list
//   PlotSeries: "plote a série" of a named series the list was pushed to
//   Length, Contains, Upper: the 50 MB text's length, whether it holds "x",
//              its upper case (blocks that run in place)
//   ReadText:  the length of "leia o arquivo" of the big text file, once
//   ImageNew:  the width of a new 4096 x 4096 image (its pixels painted)
//   Base64Encode, MarkdownHtml, MarkdownSvg, Sub: the length of the 50 MB
//              text in base64, as HTML, as an SVG page, and of its letters
//              2 to 49,999,999
//   ListJoin, ListSum: the 2,000,000 numbers of the Sort case joined by ", ",
//              summed
//   ImageFromList, ImageFromText: the stop cases of those names, to their end
//   SortText:  "ordene" of the 2,000,000 numbers' text (the list read and
//              sorted on the worker, the work's own)
//   SortSplit: "ordene" of the split of that text by "," (the split's list
//              taken from the block that made it)
//   SortTextAgain: a variable set to the SortText case's list twice (the
//              second set lets the first list go; see longest_slice_ms)
//   Add, ArgMax: the stop cases of those names, to their end
//   Range:     the number of elements of tensor de 1 até 144000000
//   Where:     the number of positions where a 12000 x 12000 tensor of ones
//              holds 1
//
// The suite's smoke run (--benchmark_min_time=0) takes one iteration of each
// stop case and leaves out the in-place references, which hold the thread for
// seconds, and the hold cases, which run each block to its end;
// ZENTRO_BENCH_FULL=1 gives three iterations, the references and the holds.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_editor.h"
#include "zt_3d.h"
#include "zt_ai.h"
#include "zt_appearance.h"
#include "zt_archive.h"
#include "zt_base64.h"
#include "zt_block.h"
#include "zt_console.h"
#include "zt_control.h"
#include "zt_editor_internal.h"
#include "zt_events.h"
#include "zt_fs.h"
#include "zt_image.h"
#include "zt_image_library.h"
#include "zt_json.h"
#include "zt_job.h"
#include "zt_jsonlib.h"
#include "zt_markdown.h"
#include "zt_operators.h"
#include "zt_plot.h"
#include "zt_regex.h"
#include "zt_runtime.h"
#include "zt_string.h"
#include "zt_tensor.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_variables.h"
#include "zt_vector.h"
#include "zt_userblock.h"
#include "zt_vm.h"
#include "zt_xml.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The full figures (three iterations, the in-place references) or the smoke run's.
const bool FULL = std::getenv("ZENTRO_BENCH_FULL") != nullptr;
const int ITERATIONS = FULL ? 3 : 1;

// The big texts B.Text gives by name, made once.
const std::string& big_text(const std::string& name) {
    static const std::string numbers = [] {
        std::string text;
        uint64_t state = 12345;
        for (int i = 0; i < 2000000; i++) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            if (i > 0) text += ',';
            text += std::to_string(state >> 34);
        }
        return text;
    }();
    if (name == "nums") return numbers;
    static const std::string prose = [] {
        std::string text;
        uint64_t state = 777;
        for (int i = 0; text.size() < 1000000; i++) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            text += "palavra" + std::to_string(state >> 57) + (i % 9 == 0 ? ". " : " ");
        }
        return text;
    }();
    if (name == "prosa") return prose;
    static const std::string json = [] {
        std::string text = "[";
        for (int i = 0; text.size() < 30000000; i++) text += std::to_string(i) + ",";
        return text + "0]";
    }();
    static const std::string xml = [] {
        std::string text = "<r>";
        for (int i = 0; text.size() < 20000000; i++) text += "<i n=\"" + std::to_string(i) + "\">x</i>";
        return text + "</r>";
    }();
    static const std::string csv = [] {
        std::string text;
        while (text.size() < 50000000) text += "palavra,";
        return text;
    }();
    return name == "json" ? json : name == "xml" ? xml : csv;
}

// The 1024 x 1024 pixels of B.Pixels as a JSON text, made once.
const std::string& pixel_text() {
    static const std::string text = [] {
        std::string made = "[";
        for (int i = 0; i < 1024 * 1024; i++) {
            made += i > 0 ? ",[" : "[";
            made += std::to_string(i % 256);
            made += ',';
            made += std::to_string((i / 1024) % 256);
            made += ",30]";
        }
        return made + "]";
    }();
    return text;
}

void eval_big_text(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const char* name = zt_block_input_text(block, context, 0);
    const std::string wanted = name != nullptr ? name : "";
    zt_block_set_output(block, 0, zt_value_text((wanted == "pixels" ? pixel_text() : big_text(wanted)).c_str()));
}

// B.List: the numbers of the "nums" text as a list of texts, made once (and
// let go with the library).
zt_json_node*& big_list_slot() {
    static zt_json_node* list = nullptr;
    return list;
}

zt_json_node* big_list() {
    if (big_list_slot() == nullptr) {
        zt_json_node* list = zt_json_new_array();
        const std::string& text = big_text("nums");
        size_t from = 0;
        while (list != nullptr && from <= text.size()) {
            size_t comma = text.find(',', from);
            if (comma == std::string::npos) comma = text.size();
            zt_json_array_take(list, zt_json_new_string(text.substr(from, comma - from).c_str()));
            from = comma + 1;
        }
        big_list_slot() = list;
    }
    return big_list_slot();
}

void eval_big_list(zt_block* block, zt_runtime_context*) {
    block->dirty = 0;
    if (zt_json_node* list = big_list()) zt_block_set_output(block, 0, zt_value_from_json(list));
}

// B.Pixels: a list of 1024 x 1024 pixels [r, g, b], made once (and let go
// with the library).
zt_json_node*& pixel_list_slot() {
    static zt_json_node* list = nullptr;
    return list;
}

zt_json_node* pixel_list() {
    if (pixel_list_slot() == nullptr) {
        zt_json_node* list = zt_json_new_array();
        for (int i = 0; list != nullptr && i < 1024 * 1024; i++) {
            zt_json_node* pixel = zt_json_new_array();
            for (int c : {i % 256, (i / 1024) % 256, 30}) zt_json_array_take(pixel, zt_json_new_number(c));
            zt_json_array_take(list, pixel);
        }
        pixel_list_slot() = list;
    }
    return pixel_list_slot();
}

void eval_pixel_list(zt_block* block, zt_runtime_context*) {
    block->dirty = 0;
    if (zt_json_node* list = pixel_list()) zt_block_set_output(block, 0, zt_value_from_json(list));
}

bool big_text_init(zt_runtime_context* context, zt_library* library) {
    const zt_port_spec name[] = {{"nome", ZT_TAG_TEXT}};
    const zt_port_spec out[] = {{"texto", ZT_TAG_TEXT}};
    const zt_port_spec list_out[] = {{"lista", ZT_TAG_JSON}};
    zt_block_type* text = zt_type_create(context, "B.Text", name, 1, out, 1, eval_big_text);
    zt_type_set_shape(text, ZT_SHAPE_REPORTER);
    zt_block_type* list = zt_type_create(context, "B.List", nullptr, 0, list_out, 1, eval_big_list);
    zt_type_set_shape(list, ZT_SHAPE_REPORTER);
    zt_block_type* pixels = zt_type_create(context, "B.Pixels", nullptr, 0, list_out, 1, eval_pixel_list);
    zt_type_set_shape(pixels, ZT_SHAPE_REPORTER);
    return zt_library_add_type(library, text) && zt_library_add_type(library, list) &&
           zt_library_add_type(library, pixels);
}

void big_text_deinit(zt_runtime_context*, zt_library*) {
    zt_json_release(big_list_slot());
    big_list_slot() = nullptr;
    zt_json_release(pixel_list_slot());
    pixel_list_slot() = nullptr;
}

const zt_library_descriptor BIG_TEXT_LIBRARY = {"zentro-bigtext", "1.0.0", big_text_init, big_text_deinit};

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// A headless editor with the libraries the cases use, the slice budget left
// as it is (one slice a frame).
class bench_editor : public zt_bench::bench_editor {
public:
    bench_editor()
        : zt_bench::bench_editor({zt_events_descriptor(), zt_control_descriptor(), zt_operators_descriptor(),
                                  zt_variables_descriptor(), zt_appearance_descriptor(), zt_tensor_descriptor(),
                                  zt_regex_descriptor(), zt_string_descriptor(), zt_3d_descriptor(),
                                  zt_vector_descriptor(), zt_archive_descriptor(), zt_jsonlib_descriptor(),
                                  zt_xml_descriptor(), zt_image_descriptor(), zt_ai_descriptor(),
                                  zt_fs_descriptor(), zt_plot_descriptor(), zt_base64_descriptor(),
                                  zt_markdown_descriptor(), &BIG_TEXT_LIBRARY}) {}

    // when the flag is clicked: the setup blocks; print "n" (the reporter);
    // print "fim".
    void script(int reporter) {
        int hat = make("Events.WhenRun");
        int print = make("IO.Print", {"n", ""});
        plug(print, 1, reporter);
        int end = make("IO.Print", {"fim", ""});
        int last = hat;
        for (int block : setup) {
            zt_eblock_link(&store(), last, ZT_SLOT_NEXT, block);
            last = block;
        }
        setup.clear();
        zt_eblock_link(&store(), last, ZT_SLOT_NEXT, print);
        zt_eblock_link(&store(), print, ZT_SLOT_NEXT, end);
        store().blocks[hat].x = 40;
        store().blocks[hat].y = 40;
        zt_eblock_stack_add(&store(), hat);
    }

    // Statements the next script runs before its print, in order.
    std::vector<int> setup;
};

// The long block of a case, built in the editor's tab; answers its index.
using case_fn = int (*)(bench_editor& editor);

int build_matmul(bench_editor& b) {
    int numel = b.make("Tensor.Numel");
    int product = b.make("Tensor.MatMul");
    b.plug(product, 0, b.make("Tensor.Full", {"1", "4096,4096"}));
    b.plug(product, 1, b.make("Tensor.Full", {"1", "4096,4096"}));
    b.plug(numel, 0, product);
    return numel;
}

int build_full(bench_editor& b) {
    int numel = b.make("Tensor.Numel");
    b.plug(numel, 0, b.make("Tensor.Full", {"1", "16000,16000"}));
    return numel;
}

int build_regex(bench_editor& b) {
    int count = b.make("Regex.Count", {"", "(ab)*c|a"});
    int join = b.make("String.Repeat", {"ab", "50000"});
    b.plug(count, 0, join);
    return count;
}

int build_exp(bench_editor& b) {
    int numel = b.make("Tensor.Numel");
    int exp = b.make("Tensor.Exp");
    b.plug(exp, 0, b.make("Tensor.Full", {"1", "12000,12000"}));
    b.plug(numel, 0, exp);
    return numel;
}

int build_render(bench_editor& b) {
    b.setup = {b.make("3D.Scene"), b.make("3D.Plane", {"chão", "0", "0", "0"}),
               b.make("3D.Scale", {"chão", "20", "1", "20"}), b.make("3D.Cube", {"cubo", "0", "0.5", "0"}),
               b.make("3D.Sphere", {"bola", "2", "0.5", "0"})};
    return b.make("3D.Image", {"4096", "4096"});
}

// A tar.gz of 4 files of 64 MiB of zeros, made once with tar in a temporary
// folder (removed at exit); empty paths when it could not be made.
struct zero_archive {
    std::string root, archive, folder;
    zero_archive() {
        char pattern[] = "/tmp/zt-stop-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        root = pattern;
        const std::string source = root + "/zeros";
        std::filesystem::create_directory(source);
        std::string names;
        for (int i = 0; i < 4; i++) {
            const std::string name = "z" + std::to_string(i) + ".bin";
            FILE* made = std::fopen((source + "/" + name).c_str(), "wb");
            if (made == nullptr) return;
            std::fclose(made);
            if (truncate((source + "/" + name).c_str(), off_t{64} << 20) != 0) return;
            names += " " + name;
        }
        const std::string command = "tar -C '" + source + "' -czf '" + root + "/zeros.tar.gz'" + names;
        if (std::system(command.c_str()) != 0) return;
        std::filesystem::remove_all(source);
        archive = root + "/zeros.tar.gz";
        folder = root + "/dest";
    }
    ~zero_archive() {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
};

const zero_archive& zeros() {
    static const zero_archive made;
    return made;
}

int build_archive_list(bench_editor& b) {
    int length = b.make("List.Length");
    b.plug(length, 0, b.make("Archive.List", {zeros().archive.c_str()}));
    return length;
}

// The extraction is a statement before the print, which prints "fim" too.
int build_archive_extract(bench_editor& b) {
    b.setup = {b.make("Archive.Extract", {zeros().archive.c_str(), zeros().folder.c_str()})};
    return b.make("Text.Length", {"fim"});
}

int build_json(bench_editor& b) {
    big_text("json");
    int valid = b.make("Json.Valid");
    b.plug(valid, 0, b.make("B.Text", {"json"}));
    return valid;
}

int build_xml(bench_editor& b) {
    big_text("xml");
    int valid = b.make("Xml.Valid");
    b.plug(valid, 0, b.make("B.Text", {"xml"}));
    return valid;
}

int build_split(bench_editor& b) {
    big_text("csv");
    int length = b.make("List.Length");
    int split = b.make("String.Split", {"", ","});
    b.plug(split, 0, b.make("B.Text", {"csv"}));
    b.plug(length, 0, split);
    return length;
}

int build_scale(bench_editor& b) {
    int width = b.make("Image.Width");
    int scale = b.make("Image.Scale", {"", "4096", "4095"});
    b.plug(scale, 0, b.make("Image.New", {"4096", "4096", "10", "200", "30"}));
    b.plug(width, 0, scale);
    return width;
}

int build_conv(bench_editor& b) {
    int shape = b.make("Tensor.Shape");
    int conv = b.make("AI.Conv", {"", "16", "3", "1", "1"});
    b.plug(conv, 0, b.make("Tensor.Zeros", {"16,16,256,256"}));
    b.plug(shape, 0, conv);
    return shape;
}

int build_attention(bench_editor& b) {
    int shape = b.make("Tensor.Shape");
    int attention = b.make("AI.Attention", {"", "4", ""});
    b.plug(attention, 0, b.make("Tensor.Zeros", {"8,1024,256"}));
    b.plug(shape, 0, attention);
    return shape;
}

int build_sum(bench_editor& b) {
    int numel = b.make("Tensor.Numel");
    int sum = b.make("Tensor.Sum");
    b.plug(sum, 0, b.make("Tensor.Zeros", {"8000,8000"}));
    b.plug(numel, 0, sum);
    return numel;
}

int build_replace(bench_editor& b) {
    big_text("csv");
    int length = b.make("Text.Length");
    int replace = b.make("String.Replace", {"", "palavra,", ""});
    b.plug(replace, 0, b.make("B.Text", {"csv"}));
    b.plug(length, 0, replace);
    return length;
}

// The block of the type over a new image of width x height (its first input),
// measured through Image.Width (or as it is when it gives a number already).
int on_image(bench_editor& b, const char* type, const char* size, std::initializer_list<const char*> texts = {}) {
    int width = b.make("Image.Width");
    int block = b.make(type, texts);
    b.plug(block, 0, b.make("Image.New", {size, size, "10", "200", "30"}));
    b.plug(width, 0, block);
    return width;
}

int build_gray(bench_editor& b) { return on_image(b, "Image.Gray", "4096"); }
int build_clone(bench_editor& b) { return on_image(b, "Image.Clone", "4096"); }
int build_crop(bench_editor& b) { return on_image(b, "Image.Crop", "4096", {"", "1", "1", "4095", "4095"}); }

// The block of the type over a 4096 x 4096 image held in a variable, which the
// script's first statement sets; a loop of one pass then ends that slice.
int on_held_image(bench_editor& b, const char* type, std::initializer_list<const char*> texts = {}) {
    int set = b.make("Variables.Set", {"imagem", ""});
    b.plug(set, 1, b.make("Image.New", {"4096", "4096", "10", "200", "30"}));
    int pass = b.make("Control.Repeat", {"1"});
    b.link(pass, ZT_SLOT_MOUTH, b.make("Variables.Change", {"i", "1"}));
    b.setup = {set, pass};
    int width = b.make("Image.Width");
    int block = b.make(type, texts);
    b.plug(block, 0, b.make("Variables.Get", {"imagem"}));
    b.plug(width, 0, block);
    return width;
}
int build_held_clone(bench_editor& b) { return on_held_image(b, "Image.Clone"); }
int build_held_crop(bench_editor& b) { return on_held_image(b, "Image.Crop", {"", "1", "1", "4095", "4095"}); }

int build_fill(bench_editor& b) {
    b.setup = {b.make("Image.Fill", {"", "1", "2", "3"})};
    b.plug(b.setup[0], 0, b.make("Image.New", {"4096", "4096", "10", "200", "30"}));
    return b.make("Text.Length", {"fim"});
}

int build_to_text(bench_editor& b) {
    int length = b.make("Text.Length");
    int text = b.make("Image.ToText", {"", "400"});
    b.plug(text, 0, b.make("Image.New", {"4096", "4096", "10", "200", "30"}));
    b.plug(length, 0, text);
    return length;
}

int build_to_list(bench_editor& b) {
    int length = b.make("List.Length");
    int list = b.make("Image.ToList");
    b.plug(list, 0, b.make("Image.New", {"1024", "1024", "10", "200", "30"}));
    b.plug(length, 0, list);
    return length;
}

int build_sum_largest(bench_editor& b) {
    int numel = b.make("Tensor.Numel");
    int sum = b.make("Tensor.Sum");
    b.plug(sum, 0, b.make("Tensor.Zeros", {"16000,16000"}));
    b.plug(numel, 0, sum);
    return numel;
}

// A text block of the type over the 50 MB text, its first input.
int on_text(bench_editor& b, const char* type, std::initializer_list<const char*> texts = {}) {
    big_text("csv");
    int length = b.make("Text.Length");
    int block = b.make(type, texts);
    b.plug(block, 0, b.make("B.Text", {"csv"}));
    b.plug(length, 0, block);
    return length;
}

int build_length(bench_editor& b) {
    big_text("csv");
    int length = b.make("String.Length");
    b.plug(length, 0, b.make("B.Text", {"csv"}));
    return length;
}

int build_contains(bench_editor& b) { return on_text(b, "String.Contains", {"", "x"}); }
int build_upper(bench_editor& b) { return on_text(b, "String.Upper"); }
int build_base64(bench_editor& b) { return on_text(b, "Base64.Encode"); }
int build_markdown_html(bench_editor& b) { return on_text(b, "Markdown.ToHtml"); }
int build_markdown_svg(bench_editor& b) { return on_text(b, "Markdown.ToSvg"); }
int build_sub(bench_editor& b) { return on_text(b, "String.Sub", {"", "2", "49999999"}); }

// A fold of the list of 2,000,000 numbers (as texts), measured by its length.
int on_big_list(bench_editor& b, const char* type, std::initializer_list<const char*> texts = {}) {
    big_list();
    int length = b.make("Text.Length");
    int block = b.make(type, texts);
    b.plug(block, 0, b.make("B.List"));
    b.plug(length, 0, block);
    return length;
}
int build_join(bench_editor& b) { return on_big_list(b, "List.Join", {"", ", "}); }
int build_list_sum(bench_editor& b) { return on_big_list(b, "List.Sum"); }

int build_image_new(bench_editor& b) {
    int width = b.make("Image.Width");
    b.plug(width, 0, b.make("Image.New", {"4096", "4096", "10", "200", "30"}));
    return width;
}

int build_from_list(bench_editor& b) {
    pixel_list();
    int width = b.make("Image.Width");
    int image = b.make("Image.FromList", {"1024", ""});
    b.plug(image, 1, b.make("B.Pixels"));
    b.plug(width, 0, image);
    return width;
}

int build_from_text(bench_editor& b) {
    pixel_text();
    int width = b.make("Image.Width");
    int image = b.make("Image.FromList", {"1024", ""});
    b.plug(image, 1, b.make("B.Text", {"pixels"}));
    b.plug(width, 0, image);
    return width;
}

int build_sort_text(bench_editor& b) {
    big_text("nums");
    int length = b.make("List.Length");
    int sort = b.make("List.Sort");
    b.plug(sort, 0, b.make("B.Text", {"nums"}));
    b.plug(length, 0, sort);
    return length;
}

// "mude v para (ordene (the numbers' text))" twice, then the length of v: the
// second statement lets the first sorted list go.
int build_sort_text_again(bench_editor& b) {
    big_text("nums");
    for (int i = 0; i < 2; i++) {
        int set = b.make("Variables.Set", {"v", ""});
        int sort = b.make("List.Sort");
        b.plug(sort, 0, b.make("B.Text", {"nums"}));
        b.plug(set, 1, sort);
        b.setup.push_back(set);
    }
    int length = b.make("List.Length");
    b.plug(length, 0, b.make("Variables.Get", {"v"}));
    return length;
}

int build_sort_split(bench_editor& b) {
    big_text("nums");
    int length = b.make("List.Length");
    int sort = b.make("List.Sort");
    int split = b.make("String.Split", {"", ","});
    b.plug(split, 0, b.make("B.Text", {"nums"}));
    b.plug(sort, 0, split);
    b.plug(length, 0, sort);
    return length;
}

// A text file of lines, 240 MB (64 MiB in the smoke run), made once in a
// temporary folder (removed at exit); an empty path when it could not be made.
struct big_text_file {
    std::string root, path;
    big_text_file() {
        char pattern[] = "/tmp/zt-read-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        root = pattern;
        const size_t size = FULL ? size_t{240000000} : size_t{64} << 20;
        const std::string line = "uma linha de texto para ler\n";
        std::string block;
        while (block.size() < (size_t{1} << 20)) block += line;
        FILE* made = std::fopen((root + "/grande.txt").c_str(), "wb");
        if (made == nullptr) return;
        bool written = true;
        for (size_t at = 0; at < size && written; at += block.size()) {
            const size_t n = std::min(block.size(), size - at);
            written = std::fwrite(block.data(), 1, n, made) == n;
        }
        if (std::fclose(made) != 0 || !written) return;
        path = root + "/grande.txt";
    }
    ~big_text_file() {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
};

const big_text_file& text_file() {
    static const big_text_file made;
    return made;
}

int build_read_text_once(bench_editor& b) {
    int length = b.make("Text.Length");
    b.plug(length, 0, b.make("FS.ReadText", {text_file().path.c_str()}));
    return length;
}

// The reads are statements before the print, which prints "fim".
int build_read_text(bench_editor& b) {
    int reads = b.make("Control.Repeat", {"20"});
    int set = b.make("Variables.Set", {"texto", ""});
    b.plug(set, 1, b.make("FS.ReadText", {text_file().path.c_str()}));
    b.link(reads, ZT_SLOT_MOUTH, set);
    b.setup = {reads};
    return b.make("Text.Length", {"fim"});
}

// A file of 60 MB of bytes, made once in a temporary folder (removed at
// exit); an empty path when it could not be made.
struct bytes_file_made {
    std::string root, path;
    bytes_file_made() {
        char pattern[] = "/tmp/zt-bytes-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        root = pattern;
        std::string block(size_t{1} << 20, '\0');
        for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<char>(i * 7);
        FILE* made = std::fopen((root + "/dados.bin").c_str(), "wb");
        if (made == nullptr) return;
        bool written = true;
        for (size_t at = 0; at < BYTES && written; at += block.size()) {
            const size_t n = std::min(block.size(), BYTES - at);
            written = std::fwrite(block.data(), 1, n, made) == n;
        }
        if (std::fclose(made) != 0 || !written) return;
        path = root + "/dados.bin";
    }
    ~bytes_file_made() {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
    static constexpr size_t BYTES = 60000000;
};

const bytes_file_made& bytes_file() {
    static const bytes_file_made made;
    return made;
}

int build_bytes(bench_editor& b) {
    int numel = b.make("Tensor.Numel");
    b.plug(numel, 0,
           b.make("Tensor.Bytes", {bytes_file().path.c_str(), "0", std::to_string(bytes_file_made::BYTES).c_str()}));
    return numel;
}

int build_randn(bench_editor& b) {
    int numel = b.make("Tensor.Numel");
    b.plug(numel, 0, b.make("Tensor.Randn", {"12000,12000"}));
    return numel;
}

int build_add(bench_editor& b) {
    int numel = b.make("Tensor.Numel");
    int add = b.make("Tensor.Add");
    b.plug(add, 0, b.make("Tensor.Full", {"1", "12000,12000"}));
    b.plug(add, 1, b.make("Tensor.Full", {"2", "12000,12000"}));
    b.plug(numel, 0, add);
    return numel;
}

int build_argmax(bench_editor& b) {
    int numel = b.make("Tensor.Numel");
    int argmax = b.make("Tensor.ArgMax", {"", "2"});
    b.plug(argmax, 0, b.make("Tensor.Full", {"1", "12000,12000"}));
    b.plug(numel, 0, argmax);
    return numel;
}

int build_range(bench_editor& b) {
    int numel = b.make("Tensor.Numel");
    b.plug(numel, 0, b.make("Tensor.Range", {"1", "144000000"}));
    return numel;
}

int build_where(bench_editor& b) {
    int numel = b.make("Tensor.Numel");
    int where = b.make("Tensor.Where", {"", "1"});
    b.plug(where, 0, b.make("Tensor.Full", {"1", "12000,12000"}));
    b.plug(numel, 0, where);
    return numel;
}

// The copying blocks on a 12000 x 12000 tensor full of ones (Gather: all its
// rows, in order; From: a text of 2,000,000 numbers).
int build_copy_one(bench_editor& b, const char* type, std::initializer_list<const char*> fields) {
    int numel = b.make("Tensor.Numel");
    int copy = b.make(type, fields);
    b.plug(copy, 0, b.make("Tensor.Full", {"1", "12000,12000"}));
    b.plug(numel, 0, copy);
    return numel;
}

int build_transpose(bench_editor& b) { return build_copy_one(b, "Tensor.Transpose", {"", "1", "2"}); }
int build_flip(bench_editor& b) { return build_copy_one(b, "Tensor.Flip", {"", "1"}); }
int build_slice(bench_editor& b) { return build_copy_one(b, "Tensor.Slice", {"", "2", "2", "12000"}); }
int build_detach(bench_editor& b) { return build_copy_one(b, "Tensor.Detach", {""}); }
int build_grad(bench_editor& b) { return build_copy_one(b, "Tensor.Grad", {""}); }

int build_concat(bench_editor& b) {
    int numel = b.make("Tensor.Numel");
    int concat = b.make("Tensor.Concat", {"", "", "1"});
    b.plug(concat, 0, b.make("Tensor.Full", {"1", "6000,12000"}));
    b.plug(concat, 1, b.make("Tensor.Full", {"2", "6000,12000"}));
    b.plug(numel, 0, concat);
    return numel;
}

int build_gather(bench_editor& b) {
    int numel = b.make("Tensor.Numel");
    int gather = b.make("Tensor.Gather");
    b.plug(gather, 0, b.make("Tensor.Full", {"1", "12000,12000"}));
    b.plug(gather, 1, b.make("Tensor.Range", {"1", "12000"}));
    b.plug(numel, 0, gather);
    return numel;
}

int build_perm(bench_editor& b) {
    int numel = b.make("Tensor.Numel");
    b.plug(numel, 0, b.make("Tensor.Perm", {"144000000"}));
    return numel;
}

int build_tensor_from(bench_editor& b) {
    big_text("nums");
    int numel = b.make("Tensor.Numel");
    int from = b.make("Tensor.From");
    b.plug(from, 0, b.make("B.Text", {"nums"}));
    b.plug(numel, 0, from);
    return numel;
}

int build_regex_split(bench_editor& b) {
    big_text("csv");
    int length = b.make("List.Length");
    int split = b.make("Regex.Split", {"", ","});
    b.plug(split, 0, b.make("B.Text", {"csv"}));
    b.plug(length, 0, split);
    return length;
}

int build_sort(bench_editor& b) {
    big_list();
    int length = b.make("List.Length");
    int sort = b.make("List.Sort");
    b.plug(sort, 0, b.make("B.List"));
    b.plug(length, 0, sort);
    return length;
}

int build_list_from(bench_editor& b) {
    big_text("nums");
    int length = b.make("List.Length");
    int from = b.make("List.From");
    b.plug(from, 0, b.make("B.Text", {"nums"}));
    b.plug(length, 0, from);
    return length;
}

int build_plot(bench_editor& b) {
    big_list();
    int line = b.make("Plot.Line", {"", "azul", "n"});
    b.plug(line, 0, b.make("B.List"));
    b.setup = {b.make("Plot.Figure", {"800", "600"}), line};
    int width = b.make("Image.Width");
    b.plug(width, 0, b.make("Plot.Image"));
    return width;
}

// A long statement of the setup, then a print of the length of "fim".
int build_bpe(bench_editor& b) {
    big_text("prosa");
    int train = b.make("AI.BpeTrain", {"", "100"});
    b.plug(train, 0, b.make("B.Text", {"prosa"}));
    b.setup = {train};
    return b.make("Text.Length", {"fim"});
}

int build_hist(bench_editor& b) {
    big_list();
    int hist = b.make("Plot.Hist", {"", "10", ""});
    b.plug(hist, 0, b.make("B.List"));
    b.setup = {b.make("Plot.Figure", {"800", "600"}), hist};
    return b.make("Text.Length", {"fim"});
}

int build_hist_text(bench_editor& b) {
    big_text("json");
    int hist = b.make("Plot.Hist", {"", "10", ""});
    b.plug(hist, 0, b.make("B.Text", {"json"}));
    b.setup = {b.make("Plot.Figure", {"800", "600"}), hist};
    return b.make("Text.Length", {"fim"});
}

int build_scatter(bench_editor& b) {
    big_text("nums");
    int scatter = b.make("Plot.Scatter", {"", "", "", ""});
    b.plug(scatter, 0, b.make("B.Text", {"nums"}));
    b.plug(scatter, 1, b.make("B.Text", {"nums"}));
    b.setup = {b.make("Plot.Figure", {"800", "600"}), scatter};
    return b.make("Text.Length", {"fim"});
}

// The 1 MB of words tokenized (and the tokens decoded) after a training.
int build_bpe_encode(bench_editor& b) {
    big_text("prosa");
    int train = b.make("AI.BpeTrain", {"", "1000"});
    b.plug(train, 0, b.make("B.Text", {"prosa"}));
    b.setup = {train};
    int numel = b.make("Tensor.Numel");
    int encode = b.make("AI.BpeEncode");
    b.plug(encode, 0, b.make("B.Text", {"prosa"}));
    b.plug(numel, 0, encode);
    return numel;
}

int build_bpe_decode(bench_editor& b) {
    big_text("prosa");
    int train = b.make("AI.BpeTrain", {"", "1000"});
    b.plug(train, 0, b.make("B.Text", {"prosa"}));
    b.setup = {train};
    int length = b.make("Text.Length");
    int decode = b.make("AI.BpeDecode");
    int encode = b.make("AI.BpeEncode");
    b.plug(encode, 0, b.make("B.Text", {"prosa"}));
    b.plug(decode, 0, encode);
    b.plug(length, 0, decode);
    return length;
}

int build_bar(bench_editor& b) {
    big_list();
    int bar = b.make("Plot.Bar", {"", "", ""});
    b.plug(bar, 0, b.make("B.List"));
    b.plug(bar, 1, b.make("B.List"));
    b.setup = {b.make("Plot.Figure", {"800", "600"}), bar};
    return b.make("Text.Length", {"fim"});
}

int build_series(bench_editor& b) {
    big_list();
    int push = b.make("Plot.Push", {"", "grande"});
    b.plug(push, 0, b.make("B.List"));
    b.setup = {b.make("Plot.SeriesClear", {"grande"}), push, b.make("Plot.Figure", {"800", "600"}),
               b.make("Plot.Series", {"grande", ""})};
    return b.make("Text.Length", {"fim"});
}

double extract_in_place_ms(bench_editor&) {
    auto start = clock_type::now();
    zt_archive_extract(zeros().archive.c_str(), (zeros().folder + "-em-lugar").c_str());
    return ms_since(start);
}

// The reporter evaluated to its end in place, outside the VM: the reference.
double in_place_ms(bench_editor& b, int reporter) {
    auto start = clock_type::now();
    zt_value value{};
    zt_editor_set_current(b.editor());
    zt_vm_eval_reporter(&value, b.editor(), &b.store(), reporter);
    double ms = ms_since(start);
    zt_value_destroy(&value);
    zt_vm_stop(b.editor());
    return ms;
}

// One read to its end, evaluated outside the VM (where the block waits for
// its worker): how long a read held the frame thread when it ran there.
double read_text_in_place_ms(bench_editor& b) {
    zt_eblock_store_clear(&b.store());
    return in_place_ms(b, b.make("FS.ReadText", {text_file().path.c_str()}));
}

// A block that runs in place (parks never) holds the slice it runs in: a stop
// waits for that slice, so its time is the case's latency.
void run_case(benchmark::State& state, case_fn build, bool parks = true,
              double (*in_place)(bench_editor&) = nullptr, bool setup_slice = false) {
    bench_editor b;
    if (b.editor() == nullptr) {
        state.SkipWithError("no editor");
        return;
    }
    double longest_slice = 0.0;
    double longest_stop = 0.0;
    double longest_drain = 0.0;
    double reference = 0.0;
    bool over = true;
    for (auto _ : state) {
        zt_eblock_store_clear(&b.store());
        zt_console_clear(b.editor());
        b.script(build(b));
        auto slice = clock_type::now();
        zt_vm_green_flag(b.editor());
        if (!setup_slice) longest_slice = std::max(longest_slice, ms_since(slice));
        auto frames = clock_type::now();
        while (ms_since(frames) < 100.0 && b.editor()->vm_running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            slice = clock_type::now();
            zt_vm_schedule(b.editor());
            longest_slice = std::max(longest_slice, ms_since(slice));
        }
        auto stop = clock_type::now();
        zt_vm_stop_run(b.editor());
        const double latency = parks ? ms_since(stop) : longest_slice;
        longest_stop = std::max(longest_stop, latency);
        // The work the stop let go ends on its own and is freed (hang guard 60 s).
        const auto drain = clock_type::now();
        while (zt_job::set_aside_count() > 0 && ms_since(drain) < 60000.0) {
            zt_job::reap_set_aside();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        longest_drain = std::max(longest_drain, ms_since(stop));
        over = over && !b.editor()->vm_running &&
               (!parks || std::string(b.editor()->console).find("fim") == std::string::npos);
        state.SetIterationTime(latency / 1000.0);
    }
    if (FULL) {
        zt_eblock_store_clear(&b.store());
        int reporter = build(b);
        b.setup.clear();
        reference = in_place != nullptr ? in_place(b) : in_place_ms(b, reporter);
        if (reference >= 0.0) state.counters["in_place_ms"] = reference;
    }
    state.counters["longest_slice_ms"] = longest_slice;
    state.counters["longest_stop_ms"] = longest_stop;
    state.counters["longest_drain_ms"] = longest_drain;
    if (!over) state.SkipWithError(("the script was not over after the stop, or printed fim: " +
                                    std::string(b.editor()->console)).c_str());
}

void BM_StopLatency_MatMul(benchmark::State& state) { run_case(state, build_matmul); }
void BM_StopLatency_Full(benchmark::State& state) { run_case(state, build_full); }
void BM_StopLatency_Regex(benchmark::State& state) { run_case(state, build_regex); }
void BM_StopLatency_Exp(benchmark::State& state) { run_case(state, build_exp); }
void BM_StopLatency_Render3D(benchmark::State& state) { run_case(state, build_render); }
void BM_StopLatency_ArchiveList(benchmark::State& state) {
    if (zeros().archive.empty()) return state.SkipWithError("tar did not make the archive");
    run_case(state, build_archive_list);
}
void BM_StopLatency_ArchiveExtract(benchmark::State& state) {
    if (zeros().archive.empty()) return state.SkipWithError("tar did not make the archive");
    run_case(state, build_archive_extract, true, extract_in_place_ms);
}

void BM_StopLatency_JsonValid(benchmark::State& state) { run_case(state, build_json); }
void BM_StopLatency_XmlValid(benchmark::State& state) { run_case(state, build_xml); }
void BM_StopLatency_Split(benchmark::State& state) { run_case(state, build_split); }
void BM_StopLatency_Scale(benchmark::State& state) { run_case(state, build_scale); }
void BM_StopLatency_Conv(benchmark::State& state) { run_case(state, build_conv); }
void BM_StopLatency_Attention(benchmark::State& state) { run_case(state, build_attention); }
void BM_StopLatency_Sum(benchmark::State& state) { run_case(state, build_sum); }
// For a case whose long block is a statement, no reporter to time in place.
double no_reference(bench_editor&) { return -1.0; }

void BM_StopLatency_Sort(benchmark::State& state) { run_case(state, build_sort); }
void BM_StopLatency_ListFrom(benchmark::State& state) { run_case(state, build_list_from); }
void BM_StopLatency_PlotImage(benchmark::State& state) { run_case(state, build_plot, true, nullptr, true); }
void BM_StopLatency_BpeTrain(benchmark::State& state) { run_case(state, build_bpe, true, no_reference); }
void BM_StopLatency_PlotHist(benchmark::State& state) { run_case(state, build_hist_text, true, no_reference); }

void BM_StopLatency_ReadText(benchmark::State& state) {
    if (text_file().path.empty()) return state.SkipWithError("the text file was not made");
    run_case(state, build_read_text, true, read_text_in_place_ms);
}

void BM_StopLatency_Randn(benchmark::State& state) { run_case(state, build_randn); }
void BM_StopLatency_Bytes(benchmark::State& state) {
    if (bytes_file().path.empty()) return state.SkipWithError("the bytes file was not made");
    run_case(state, build_bytes);
}

void BM_StopLatency_Add(benchmark::State& state) { run_case(state, build_add); }
void BM_StopLatency_ArgMax(benchmark::State& state) { run_case(state, build_argmax); }

void BM_StopLatency_ImageGray(benchmark::State& state) { run_case(state, build_gray); }
void BM_StopLatency_ImageToList(benchmark::State& state) { run_case(state, build_to_list); }
void BM_StopLatency_ImageNew(benchmark::State& state) { run_case(state, build_image_new, false); }
void BM_StopLatency_Base64Encode(benchmark::State& state) { run_case(state, build_base64); }
void BM_StopLatency_MarkdownSvg(benchmark::State& state) { run_case(state, build_markdown_svg); }
void BM_StopLatency_ListJoin(benchmark::State& state) { run_case(state, build_join, false); }
void BM_StopLatency_ImageFromList(benchmark::State& state) { run_case(state, build_from_list, false); }
void BM_StopLatency_ImageFromText(benchmark::State& state) { run_case(state, build_from_text); }
void BM_StopLatency_SumLargest(benchmark::State& state) { run_case(state, build_sum_largest); }
// The clone ends at once and the crop often within the 100 ms: the figure is the
// longest slice after the one that made the picture, the wait a stop could meet.
void BM_StopLatency_ImageClone(benchmark::State& state) {
    run_case(state, build_held_clone, false, no_reference, true);
}
void BM_StopLatency_ImageCrop(benchmark::State& state) { run_case(state, build_held_crop, false, no_reference, true); }

// The long block's evaluate calls, timed by a wrapper put in its type's place
// while a hold case runs.
struct hold_probe {
    zt_evaluate_fn original = nullptr;
    std::vector<double> calls;
};
hold_probe probe;

void timed_evaluate(zt_block* block, zt_runtime_context* context) {
    const auto start = clock_type::now();
    probe.original(block, context);
    probe.calls.push_back(ms_since(start));
}

// What copying the case's input cost, timed apart (0 when it copies nothing).
using copy_fn = double (*)();

template <typename Copy>
double timed_copy(Copy copy) {
    const auto start = clock_type::now();
    copy();
    return ms_since(start);
}

double copy_json() {
    return timed_copy([] { benchmark::DoNotOptimize(std::string(big_text("json").c_str()).data()); });
}
double copy_xml() {
    return timed_copy([] { benchmark::DoNotOptimize(std::string(big_text("xml").c_str()).data()); });
}
double copy_csv() {
    return timed_copy([] { benchmark::DoNotOptimize(std::string(big_text("csv").c_str()).data()); });
}
double copy_image(int side) {
    zt_image* image = zt_image_new(side, side, 3);
    if (image == nullptr) return 0.0;
    std::memset(zt_image_pixels(image), 7, static_cast<size_t>(side) * static_cast<size_t>(side) * 3);
    zt_image* copy = nullptr;
    const double ms = timed_copy([&] { copy = zt_image_copy(image); });
    zt_image_release(copy);
    zt_image_release(image);
    return ms;
}
double copy_image_4096() { return copy_image(4096); }
double copy_image_1024() { return copy_image(1024); }

// Runs the case's script to its end, a frame each 16 ms, with the evaluate of
// the type `long_type` timed (see the top of this file).
void run_hold(benchmark::State& state, case_fn build, const char* long_type, copy_fn copy = nullptr) {
    constexpr double HANG_GUARD_MS = 120000.0;
    bench_editor b;
    if (b.editor() == nullptr) return state.SkipWithError("no editor");
    zt_block_type* type = zt_type_find(b.context(), long_type);
    if (type == nullptr) return state.SkipWithError("no such block type");
    probe.original = type->evaluate;
    type->evaluate = timed_evaluate;
    double start_ms = 0.0, finish_ms = 0.0, resume_ms = 0.0, done_ms = 0.0, longest_slice = 0.0;
    std::string failure;
    for (auto _ : state) {
        zt_eblock_store_clear(&b.store());
        zt_console_clear(b.editor());
        b.script(build(b));
        probe.calls.clear();
        probe.calls.reserve(4096);
        const auto flag = clock_type::now();
        zt_vm_green_flag(b.editor());
        while (b.editor()->vm_running && ms_since(flag) < HANG_GUARD_MS) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            const auto slice = clock_type::now();
            zt_vm_schedule(b.editor());
            longest_slice = std::max(longest_slice, ms_since(slice));
        }
        const double done = ms_since(flag);
        zt_vm_stop_run(b.editor());
        const std::string console = b.editor()->console;
        if (probe.calls.empty() || console.find("fim") == std::string::npos ||
            console.find("[ERRO]") != std::string::npos) {
            failure = "the script did not end well: " + console.substr(0, 300);
        }
        if (!probe.calls.empty()) {
            start_ms = std::max(start_ms, probe.calls.front());
            finish_ms = std::max(finish_ms, probe.calls.size() > 1 ? probe.calls.back() : 0.0);
            for (size_t i = 1; i + 1 < probe.calls.size(); i++) resume_ms = std::max(resume_ms, probe.calls[i]);
        }
        done_ms = std::max(done_ms, done);
        state.SetIterationTime(done / 1000.0);
    }
    type->evaluate = probe.original;
    state.counters["start_ms"] = start_ms;
    state.counters["finish_ms"] = finish_ms;
    state.counters["resume_ms"] = resume_ms;
    state.counters["done_ms"] = done_ms;
    state.counters["longest_slice_ms"] = longest_slice;
    if (copy != nullptr) state.counters["copy_ms"] = copy();
    if (!failure.empty()) state.SkipWithError(failure.c_str());
}

struct hold_case {
    const char* name;
    case_fn build;
    const char* long_type;
    copy_fn copy;
};

const hold_case HOLD_CASES[] = {
    {"BM_Hold_JsonValid", build_json, "Json.Valid", copy_json},
    {"BM_Hold_XmlValid", build_xml, "Xml.Valid", copy_xml},
    {"BM_Hold_Split", build_split, "String.Split", copy_csv},
    {"BM_Hold_Replace", build_replace, "String.Replace", copy_csv},
    {"BM_Hold_Scale", build_scale, "Image.Scale", copy_image_4096},
    {"BM_Hold_ImageGray", build_gray, "Image.Gray", copy_image_4096},
    {"BM_Hold_ImageToText", build_to_text, "Image.ToText", copy_image_4096},
    {"BM_Hold_ImageToList", build_to_list, "Image.ToList", copy_image_1024},
    {"BM_Hold_ImageClone", build_clone, "Image.Clone", nullptr},
    {"BM_Hold_ImageFill", build_fill, "Image.Fill", nullptr},
    {"BM_Hold_ImageCrop", build_crop, "Image.Crop", nullptr},
    {"BM_Hold_ImageCloneHeld", build_held_clone, "Image.Clone", nullptr},
    {"BM_Hold_ImageCropHeld", build_held_crop, "Image.Crop", nullptr},
    {"BM_Hold_Conv", build_conv, "AI.Conv", nullptr},
    {"BM_Hold_Attention", build_attention, "AI.Attention", nullptr},
    {"BM_Hold_Sum", build_sum_largest, "Tensor.Sum", nullptr},
    {"BM_Hold_MatMul", build_matmul, "Tensor.MatMul", nullptr},
    {"BM_Hold_Length", build_length, "String.Length", copy_csv},
    {"BM_Hold_Contains", build_contains, "String.Contains", copy_csv},
    {"BM_Hold_Upper", build_upper, "String.Upper", copy_csv},
    {"BM_Hold_ReadText", build_read_text_once, "FS.ReadText", nullptr},
    {"BM_Hold_RegexSplit", build_regex_split, "Regex.Split", copy_csv},
    {"BM_Hold_Sort", build_sort, "List.Sort", nullptr},
    {"BM_Hold_ListFrom", build_list_from, "List.From", nullptr},
    {"BM_Hold_PlotImage", build_plot, "Plot.Image", nullptr},
    {"BM_Hold_ImageNew", build_image_new, "Image.New", nullptr},
    {"BM_Hold_Base64Encode", build_base64, "Base64.Encode", copy_csv},
    {"BM_Hold_MarkdownHtml", build_markdown_html, "Markdown.ToHtml", copy_csv},
    {"BM_Hold_MarkdownSvg", build_markdown_svg, "Markdown.ToSvg", copy_csv},
    {"BM_Hold_Sub", build_sub, "String.Sub", copy_csv},
    {"BM_Hold_ListJoin", build_join, "List.Join", nullptr},
    {"BM_Hold_ListSum", build_list_sum, "List.Sum", nullptr},
    {"BM_Hold_ImageFromList", build_from_list, "Image.FromList", nullptr},
    {"BM_Hold_ImageFromText", build_from_text, "Image.FromList", nullptr},
    {"BM_Hold_SortText", build_sort_text, "List.Sort", nullptr},
    {"BM_Hold_SortSplit", build_sort_split, "List.Sort", nullptr},
    {"BM_Hold_SortTextAgain", build_sort_text_again, "List.Sort", nullptr},
    {"BM_Hold_Randn", build_randn, "Tensor.Randn", nullptr},
    {"BM_Hold_Bytes", build_bytes, "Tensor.Bytes", nullptr},
    {"BM_Hold_Add", build_add, "Tensor.Add", nullptr},
    {"BM_Hold_ArgMax", build_argmax, "Tensor.ArgMax", nullptr},
    {"BM_Hold_Range", build_range, "Tensor.Range", nullptr},
    {"BM_Hold_Where", build_where, "Tensor.Where", nullptr},
    {"BM_Hold_BpeTrain", build_bpe, "AI.BpeTrain", nullptr},
    {"BM_Hold_PlotHist", build_hist, "Plot.Hist", nullptr},
    {"BM_Hold_PlotLine", build_plot, "Plot.Line", nullptr},
    {"BM_Hold_PlotScatter", build_scatter, "Plot.Scatter", nullptr},
    {"BM_Hold_BpeEncode", build_bpe_encode, "AI.BpeEncode", nullptr},
    {"BM_Hold_BpeDecode", build_bpe_decode, "AI.BpeDecode", nullptr},
    {"BM_Hold_PlotBar", build_bar, "Plot.Bar", nullptr},
    {"BM_Hold_PlotSeries", build_series, "Plot.Series", nullptr},
    {"BM_Hold_Transpose", build_transpose, "Tensor.Transpose", nullptr},
    {"BM_Hold_Flip", build_flip, "Tensor.Flip", nullptr},
    {"BM_Hold_Slice", build_slice, "Tensor.Slice", nullptr},
    {"BM_Hold_Concat", build_concat, "Tensor.Concat", nullptr},
    {"BM_Hold_Gather", build_gather, "Tensor.Gather", nullptr},
    {"BM_Hold_Detach", build_detach, "Tensor.Detach", nullptr},
    {"BM_Hold_Grad", build_grad, "Tensor.Grad", nullptr},
    {"BM_Hold_Perm", build_perm, "Tensor.Perm", nullptr},
    {"BM_Hold_TensorFrom", build_tensor_from, "Tensor.From", nullptr},
};

// The VM's look at waiting presses in this benchmark: SDL's queue pumped and
// peeked as the editor's look does, without a window to place the press in.
bool peek_any_press(zt_engine*) {
    SDL_PumpEvents();
    SDL_Event event;
    return SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONDOWN) == 1;
}

void BM_StopLatency_PressDuringBody(benchmark::State& state) {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0 && SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        return state.SkipWithError("SDL's event queue did not start");
    }
    bench_editor b;
    if (b.editor() == nullptr) return state.SkipWithError("no editor");
    zt_vm_set_stop_peek(peek_any_press);
    double longest_slice = 0.0;
    std::string failure;
    for (auto _ : state) {
        zt_eblock_store_clear(&b.store());
        zt_console_clear(b.editor());
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        int forever = b.make("Control.Forever");
        b.link(forever, ZT_SLOT_MOUTH, b.make("Variables.Change", {"i", "1"}));
        if (!b.user_block("gira", forever)) {
            failure = "the user block was not made";
            break;
        }
        b.setup = {b.make("User.gira")};
        b.script(b.make("Text.Length", {"fim"}));
        std::atomic<int64_t> pushed_ns{0};
        std::thread press([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            SDL_Event event{};
            event.type = SDL_MOUSEBUTTONDOWN;
            event.button.button = SDL_BUTTON_LEFT;
            event.button.state = SDL_PRESSED;
            pushed_ns = clock_type::now().time_since_epoch().count();
            SDL_PushEvent(&event);
        });
        auto slice = clock_type::now();
        zt_vm_green_flag(b.editor());
        const auto ended = clock_type::now();
        press.join();
        longest_slice = std::max(longest_slice, ms_since(slice));
        const double latency =
            std::chrono::duration<double, std::milli>(ended.time_since_epoch() - clock_type::duration(pushed_ns.load()))
                .count();
        const std::string console = b.editor()->console;
        if (b.editor()->vm_running || console.find("fim") != std::string::npos ||
            console.find("[ERRO]") != std::string::npos) {
            failure = "the press did not stop the body: " + console;
        }
        zt_vm_stop_run(b.editor());
        state.SetIterationTime(std::max(latency, 0.0) / 1000.0);
    }
    zt_vm_set_stop_peek(nullptr);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    state.counters["longest_slice_ms"] = longest_slice;
    if (!failure.empty()) state.SkipWithError(failure.c_str());
}

BENCHMARK(BM_StopLatency_MatMul)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_Full)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_Regex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_Exp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_Render3D)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_ArchiveList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_ArchiveExtract)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_JsonValid)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_XmlValid)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_Split)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_Scale)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_Conv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_Attention)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_Sum)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_ReadText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_Sort)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_ListFrom)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_PlotImage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_BpeTrain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_PlotHist)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_ImageGray)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_ImageToList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_SumLargest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_ImageClone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_ImageCrop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_ImageNew)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_Base64Encode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_MarkdownSvg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_ListJoin)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_ImageFromList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_ImageFromText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_PressDuringBody)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_Randn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_Bytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_Add)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
BENCHMARK(BM_StopLatency_ArgMax)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);

}  // namespace

int main(int argc, char** argv) {
    if (FULL) {
        for (const hold_case& hold : HOLD_CASES) {
            benchmark::RegisterBenchmark(hold.name, [hold](benchmark::State& state) {
                run_hold(state, hold.build, hold.long_type, hold.copy);
            })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
