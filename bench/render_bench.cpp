// One editor-like frame through the SDL2 backend's render slot, upload and
// present included: a full draw list of 8,192 commands with about 300 text
// labels, 800 rounded rectangles, and lines, circles and images for the rest,
// into a 1280 × 800 window. By default on SDL's software renderer (dummy video
// driver, no display); ZENTRO_BENCH_SDL_VIDEO and ZENTRO_BENCH_SDL_RENDER name
// others (scripts/bench-render.sh runs it under Xvfb with the renderer SDL
// picks there). Each case's label is the renderer's name.
// The time per iteration is one frame; the target is at most 8 ms, and 4 ms
// for a frame that repeats the last. Counters: present_ms, the present alone;
// cpu_all_ms, the processor time of all the process's threads per frame.
// The LargePicture cases show a 4096 × 4096 image over the window, unchanged
// (the target: well under 1 ms, whatever the picture's size) or with one
// pixel written per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "zt_draw_list.h"
#include "zt_image.h"
#include "zt_sdl2_internal.h"
#include "zt_sdl2_screen.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kTexts = 300;
constexpr int kBlocks = 800;
constexpr int kImages = 64;

const char* const kWords[] = {"mover", "passos", "girar", "graus", "se", "então", "senão", "repita", "vezes",
                              "sempre", "espere", "segundos", "diga", "pense", "mude", "cor", "para", "adicione",
                              "à", "lista", "tamanho", "de", "posição", "x:", "y:", "quando", "clicado", "olá"};

// The backend on the dummy driver with one window, and the images the list borrows.
class Scene {
public:
    Scene() {
        const char* render = driver("ZENTRO_BENCH_SDL_RENDER", "software");
        sdl2_set_environment(driver("ZENTRO_BENCH_SDL_VIDEO", "dummy"), std::string(render) == "auto" ? nullptr : render);
        if (!zt_sdl2_init()) return;
        window_ = static_cast<zt_sdl2_window*>(zt_sdl2_open_window("bench", kWidth, kHeight));
        SDL_RendererInfo info;
        if (window_ != nullptr && SDL_GetRendererInfo(window_->renderer, &info) == 0 && info.name != nullptr) {
            renderer_name_ = std::string(SDL_GetCurrentVideoDriver()) + "/" + info.name;
        }
        for (int i = 0; i < kImages; i++) {
            zt_image* image = zt_image_new(32, 32, 4);
            if (image == nullptr) continue;
            for (int p = 0; p < 32 * 32 * 4; p++) image->pixels[p] = static_cast<unsigned char>((p * 7 + i * 13) & 0xFF);
            images_.push_back(image);
        }
    }
    ~Scene() {
        for (zt_image* image : images_) zt_image_release(image);
        zt_sdl2_shutdown();
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    zt_sdl2_window* window() const { return window_; }
    const std::string& renderer_name() const { return renderer_name_; }
    const std::vector<zt_image*>& images() const { return images_; }

private:
    static const char* driver(const char* variable, const char* fallback) {
        const char* name = std::getenv(variable);
        return name != nullptr && name[0] != '\0' ? name : fallback;
    }

    zt_sdl2_window* window_ = nullptr;
    std::string renderer_name_ = "?";
    std::vector<zt_image*> images_;
};

Scene& scene() {
    static Scene s;
    return s;
}

// What a list holds: blocks, wires, ports and images; text labels; for the
// heavier variant, rings, outlines and translucent rectangles among the wires
// and ports; and whether shapes are scattered over the window at random
// instead of drawn stack by stack.
enum Parts { kShapes = 1, kText = 2, kAll = 3, kEveryKind = 4, kScattered = 8 };

constexpr int kStacks = 100;
constexpr int kBlocksPerStack = kBlocks / kStacks;
constexpr int kBlockHeight = 28;

class Random {
public:
    int next(int range) {
        seed_ = seed_ * 1103515245u + 12345u;
        return static_cast<int>((seed_ >> 8) % static_cast<unsigned>(range));
    }
    float at(int base, int range) { return static_cast<float>(base + next(range)); }

private:
    unsigned seed_ = 12345;
};

// One wire, separator or port near (x, y): a wire is a polyline of short
// segments (each continues the last), separators are straight lines along an
// axis, ports small circles. With kEveryKind: long slanted lines, larger
// circles, rings, outlines and translucent rectangles.
class Decorations {
public:
    Decorations(zt_draw_list* list, int parts, Random& random) : list_(list), parts_(parts), random_(random) {}

    void add(float x, float y) {
        int which = count_++;
        if ((parts_ & kEveryKind) != 0) {
            every_kind(which % 8, x, y);
            return;
        }
        switch (which % 4) {
        case 0: {  // the next piece of a wire
            if (which % 32 == 0) wire_x_ = x, wire_y_ = y;
            float nx = wire_x_ + random_.at(4, 8), ny = wire_y_ + random_.at(-6, 13);
            zt_draw_line(list_, wire_x_, wire_y_, nx, ny, 2, 0.9f, 0.7f, 0.2f, 1);
            wire_x_ = nx, wire_y_ = ny;
            break;
        }
        case 1:
            if (which % 8 == 1) zt_draw_line(list_, x, y, x + random_.at(20, 60), y, 1, 0.5f, 0.5f, 0.6f, 1);
            else zt_draw_line(list_, x, y, x, y + random_.at(10, 30), 1, 0.5f, 0.5f, 0.6f, 1);
            break;
        default:
            zt_draw_circle(list_, x, y, random_.at(3, 4), 1, 1, 1, 0.9f);
            break;
        }
    }

private:
    void every_kind(int kind, float x, float y) {
        switch (kind) {
        case 0:
        case 1:
        case 2:
            zt_draw_line(list_, x, y, x + random_.at(-30, 60), y + random_.at(-20, 40), 1.5f, 0.8f, 0.8f, 0.8f, 0.8f);
            break;
        case 3:
        case 4:
            zt_draw_circle(list_, x, y, random_.at(3, 5), 1, 1, 1, 0.9f);
            break;
        case 5:
            zt_draw_ring(list_, x, y, 6, 1.5f, 1, 0.8f, 0.2f, 1);
            break;
        case 6:
            zt_draw_rect_outline(list_, x, y, 40, 20, 1, 0.5f, 0.5f, 0.5f, 1);
            break;
        default:
            zt_draw_rect(list_, x, y, 16, 16, 0.4f, 0.4f, 0.4f, 0.6f);
            break;
        }
    }

    zt_draw_list* list_;
    int parts_;
    Random& random_;
    int count_ = 0;
    float wire_x_ = 0, wire_y_ = 0;
};

// The editor-like list: panels and palette icons, then the script area stack
// by stack, each block with its label (on three blocks of eight) and the
// wires and ports around it, until the list is full.
void build(zt_draw_list* list, int parts, const std::vector<zt_image*>& images) {
    list->count = 0;
    Random random;
    bool shapes = (parts & kShapes) != 0, text = (parts & kText) != 0;
    zt_draw_clear(list, 0.12f, 0.12f, 0.16f, 1);
    zt_draw_rect(list, 0, 0, kWidth, 56, 0.18f, 0.18f, 0.24f, 1);
    zt_draw_rect(list, 0, 56, 260, kHeight - 56, 0.15f, 0.15f, 0.2f, 1);
    if (shapes) {
        int k = 0;
        for (zt_image* image : images) {
            zt_draw_image(list, static_cast<float>(12 + (k % 6) * 40), static_cast<float>(70 + (k / 6) * 40), 32, 32,
                          image);
            k++;
        }
    }
    zt_draw_set_clip(list, 260, 56, kWidth - 260, kHeight - 56);
    int room = ZT_DRAW_LIST_CAPACITY - 1 - list->count - (shapes ? kBlocks : 0) - (text ? kTexts : 0);
    int per_block = shapes ? room / kBlocks : 0;
    int extra = shapes ? room % kBlocks : 0;
    int labels = 0;
    Decorations decorations(list, parts, random);
    for (int s = 0; s < kStacks; s++) {
        float sx = random.at(270, kWidth - 460), sy = random.at(70, kHeight - 70 - kBlocksPerStack * kBlockHeight);
        for (int b = 0; b < kBlocksPerStack; b++) {
            float bx = sx + static_cast<float>(b % 2) * 16.5f, by = sy + static_cast<float>(b * kBlockHeight);
            float width = random.at(110, 60);
            if (shapes) zt_draw_round_rect(list, bx, by, width, kBlockHeight - 2, 6, 0.3f, 0.5f + random.at(0, 50) / 100.0f, 0.9f, 1);
            if (text && b % 8 < 3 && labels < kTexts) {
                if (labels % 20 == 19) {
                    zt_draw_text_styled(list, bx + 8, by + 20, "\xee\xa2\x8a", 20, 2 + (labels / 20) % 2, 1, 1, 1, 1);
                } else {
                    std::string label = std::string(kWords[labels % 28]) + " " + kWords[(labels * 7 + 3) % 28] + " " +
                                        std::to_string(labels % 50);
                    zt_draw_text_styled(list, bx + 8, by + 18, label.c_str(), 13, labels % 3 == 0 ? 1 : 0, 1, 1, 1, 1);
                }
                labels++;
            }
            int count = per_block + (s * kBlocksPerStack + b < extra ? 1 : 0);
            for (int d = 0; d < count; d++) {
                float x = bx + random.at(-20, static_cast<int>(width) + 40), y = by + random.at(-10, kBlockHeight + 20);
                if ((parts & kScattered) != 0) x = random.at(0, kWidth), y = random.at(0, kHeight);
                decorations.add(x, y);
            }
        }
    }
    zt_draw_reset_clip(list);
}

// The processor time of every thread of the process so far: the drawing
// helpers and the renderer's own threads included (on a loaded machine the
// wall time per frame follows the load; this does not).
double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// How frames follow one another: the same list every frame; every frame the
// list moved by a quarter pixel from the last (nothing repeats, as while the
// canvas scrolls); or every frame drawn whole with every text rendered anew.
// Or the same list every frame, shown again every frame (as when the window
// is exposed): only the copy of the texture and the present, the floor of a
// frame that changes.
enum class Frames { kSame, kMoving, kWithoutCache, kShownAgain };

void run_frames(benchmark::State& state, int parts, Frames frames) {
    Scene& s = scene();
    if (s.window() == nullptr) {
        state.SkipWithError("the SDL2 backend did not start on the dummy driver");
        return;
    }
    zt_draw_list* list = zt_draw_list_acquire();
    if (list == nullptr) {
        state.SkipWithError("no free draw list");
        return;
    }
    build(list, parts, s.images());
    zt_draw_list* moved = nullptr;
    if (frames == Frames::kMoving) {
        moved = zt_draw_list_acquire();
        if (moved == nullptr) {
            zt_draw_list_release(list);
            state.SkipWithError("no free draw list");
            return;
        }
        zt_draw_append_list(moved, list, 0.25f, 0.25f);
    }
    // A frame as the render slot makes it (no screenshots here): drawn and
    // sent to the renderer, then presented; the present is also timed apart
    // (per frame, over all frames).
    long frame = 0;
    double present_seconds = 0;
    zt_sdl2_window* window = s.window();
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        const zt_draw_list* shown = list;
        switch (frames) {
        case Frames::kSame:
            break;
        case Frames::kMoving:
            shown = frame++ % 2 == 0 ? list : moved;
            break;
        case Frames::kWithoutCache:
            zt_sdl2_screen_forget(window->screen);
            break;
        case Frames::kShownAgain:
            window->must_show = true;
            break;
        }
        // As the render slot does: a frame that repeats the one shown is not shown again.
        if (zt_sdl2_render_frame(window, shown, window->must_show)) {
            auto presenting = std::chrono::steady_clock::now();
            SDL_RenderPresent(window->renderer);
            window->must_show = false;
            present_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - presenting).count();
        }
    }
    const double cpu_seconds = process_cpu_seconds() - cpu_start;
    if (state.iterations() > 0) {
        auto per_frame = [&state](double seconds) { return seconds * 1000.0 / static_cast<double>(state.iterations()); };
        state.counters["present_ms"] = per_frame(present_seconds);
        state.counters["cpu_all_ms"] = per_frame(cpu_seconds);
    }
    state.counters["commands"] = list->count;
    state.SetLabel(s.renderer_name());
    zt_draw_list_release(moved);
    zt_draw_list_release(list);
}

// The frame as the frame loop renders it, the same list as in the frame
// before: nothing is drawn anew or sent again.
void BM_EditorFrame(benchmark::State& state) { run_frames(state, kAll, Frames::kSame); }
void BM_EditorFrameShapesOnly(benchmark::State& state) { run_frames(state, kShapes, Frames::kSame); }
void BM_EditorFrameTextOnly(benchmark::State& state) { run_frames(state, kText, Frames::kSame); }
// Every command moved since the frame before: every tile is drawn and sent,
// the texts come from the cache.
void BM_EditorFrameMoving(benchmark::State& state) { run_frames(state, kAll, Frames::kMoving); }
// Every tile drawn and sent and every text rendered anew each frame.
void BM_EditorFrameUncached(benchmark::State& state) { run_frames(state, kAll, Frames::kWithoutCache); }
// The repeated frame shown again each time: nothing drawn or sent, the
// texture copied to the window and presented.
void BM_EditorFrameShownAgain(benchmark::State& state) { run_frames(state, kAll, Frames::kShownAgain); }
// Long slanted lines, rings, outlines and translucent rectangles in place of
// the wires, separators and ports.
void BM_EditorFrameEveryKind(benchmark::State& state) { run_frames(state, kAll | kEveryKind, Frames::kSame); }
// Wires and ports anywhere on the window, one after another: the memory worst case.
void BM_EditorFrameScattered(benchmark::State& state) { run_frames(state, kAll | kScattered, Frames::kSame); }

// A 4096 × 4096 picture shown over the whole window, as an open image tab
// shows one, in frames that repeat the last (an editor nobody touches) and
// in frames where one pixel of it was written (a brush stroke).
void run_picture_frames(benchmark::State& state, bool written) {
    Scene& s = scene();
    zt_draw_list* list = zt_draw_list_acquire();
    zt_image* picture = zt_image_new(4096, 4096, 4);
    if (s.window() == nullptr || list == nullptr || picture == nullptr) {
        state.SkipWithError("no backend, draw list or picture");
        zt_draw_list_release(list);
        zt_image_release(picture);
        return;
    }
    zt_draw_clear(list, 0.2f, 0.2f, 0.2f, 1);
    zt_draw_image(list, 0, 0, kWidth, kHeight, picture);
    zt_sdl2_window* window = s.window();
    zt_sdl2_screen_forget(window->screen);
    zt_sdl2_render_frame(window, list, true);
    long frame = 0;
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        if (written) zt_image_set_pixel(picture, static_cast<int>(frame++ % 4096), 7, 255, 0, 0, 255);
        if (zt_sdl2_render_frame(window, list, false)) SDL_RenderPresent(window->renderer);
    }
    if (state.iterations() > 0) {
        state.counters["cpu_all_ms"] =
            (process_cpu_seconds() - cpu_start) * 1000.0 / static_cast<double>(state.iterations());
    }
    state.SetLabel(s.renderer_name());
    zt_image_release(picture);
    zt_draw_list_release(list);
}

void BM_LargePictureUnchanged(benchmark::State& state) { run_picture_frames(state, false); }
void BM_LargePictureWritten(benchmark::State& state) { run_picture_frames(state, true); }

BENCHMARK(BM_EditorFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorFrameShapesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorFrameTextOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorFrameMoving)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorFrameUncached)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorFrameShownAgain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorFrameEveryKind)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorFrameScattered)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LargePictureUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LargePictureWritten)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
