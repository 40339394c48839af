// Stop latency: a script runs one long block and then prints "fim"; frames go
// by (one scheduler slice each 16 ms) for 100 ms, then the stop button's call
// (zt_vm_stop_run) comes. The time measured is from that call until the
// script is over (the VM no longer running). The counters give the longest
// slice while the block ran (what a frame lost to the VM) and, as the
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
//   PressDuringBody: not a long block but a long slice: a user block whose
//              body counts for ever (a body never pauses, so the slice runs
//              until a stop or the 3 s watchdog); 200 ms into it a left
//              press is pushed into SDL's event queue from another thread,
//              as the window system would, and the VM's look at waiting
//              presses (SDL_PumpEvents and a peek, as the editor's own)
//              finds it. The time is from the push to the slice's end.
//
// The suite's smoke run (--benchmark_min_time=0) takes one iteration of each
// case and leaves out the in-place references, which hold the thread for
// seconds; ZENTRO_BENCH_FULL=1 gives three iterations and the references.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_editor.h"
#include "zt_3d.h"
#include "zt_ai.h"
#include "zt_appearance.h"
#include "zt_archive.h"
#include "zt_block.h"
#include "zt_console.h"
#include "zt_control.h"
#include "zt_editor.h"
#include "zt_events.h"
#include "zt_image_library.h"
#include "zt_jsonlib.h"
#include "zt_operators.h"
#include "zt_regex.h"
#include "zt_runtime.h"
#include "zt_string.h"
#include "zt_tensor.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_variables.h"
#include "zt_vector.h"
#include "zt_stop_peek.h"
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

void eval_big_text(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const char* name = zt_block_input_text(block, context, 0);
    zt_block_set_output(block, 0, zt_value_text(big_text(name != nullptr ? name : "").c_str()));
}

bool big_text_init(zt_runtime_context* context, zt_library* library) {
    const zt_port_spec name[] = {{"nome", ZT_TAG_TEXT}};
    const zt_port_spec out[] = {{"texto", ZT_TAG_TEXT}};
    zt_block_type* text = zt_type_create(context, "B.Text", name, 1, out, 1, eval_big_text);
    zt_type_set_shape(text, ZT_SHAPE_REPORTER);
    return zt_library_add_type(library, text);
}

const zt_library_descriptor BIG_TEXT_LIBRARY = {"zentro-bigtext", "1.0.0", big_text_init, nullptr};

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
                                  &BIG_TEXT_LIBRARY}) {}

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
    int valid = b.make("Json.Valid");
    b.plug(valid, 0, b.make("B.Text", {"json"}));
    return valid;
}

int build_xml(bench_editor& b) {
    int valid = b.make("Xml.Valid");
    b.plug(valid, 0, b.make("B.Text", {"xml"}));
    return valid;
}

int build_split(bench_editor& b) {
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

// A block that runs in place (parks never) holds the slice it runs in: a stop
// waits for that slice, so its time is the case's latency.
void run_case(benchmark::State& state, case_fn build, bool parks = true,
              double (*in_place)(bench_editor&) = nullptr) {
    bench_editor b;
    if (b.editor() == nullptr) {
        state.SkipWithError("no editor");
        return;
    }
    double longest_slice = 0.0;
    double reference = 0.0;
    bool over = true;
    for (auto _ : state) {
        zt_eblock_store_clear(&b.store());
        zt_console_clear(b.editor());
        b.script(build(b));
        auto slice = clock_type::now();
        zt_vm_green_flag(b.editor());
        longest_slice = std::max(longest_slice, ms_since(slice));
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
        over = over && !b.editor()->vm_running &&
               (!parks || std::string(b.editor()->console).find("fim") == std::string::npos);
        state.SetIterationTime(latency / 1000.0);
    }
    if (FULL) {
        zt_eblock_store_clear(&b.store());
        int reporter = build(b);
        b.setup.clear();
        reference = in_place != nullptr ? in_place(b) : in_place_ms(b, reporter);
        state.counters["in_place_ms"] = reference;
    }
    state.counters["longest_slice_ms"] = longest_slice;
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

// The VM's look at waiting presses in this benchmark: SDL's queue pumped and
// peeked as the editor's look does, without a window to place the press in.
bool peek_any_press(zt_editor*) {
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
    zt_vm_set_stop_peek(zt_stop_peek_press);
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
BENCHMARK(BM_StopLatency_PressDuringBody)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS);

}  // namespace

BENCHMARK_MAIN();
