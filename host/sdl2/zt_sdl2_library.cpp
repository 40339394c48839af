// The "zentro-sdl2" block library: direct SDL2 blocks for scripts and the
// SDL2.App window loop.
//
// Handles. SDL2.Window and SDL2.Renderer answer handle blocks (types
// "SDL2._WindowHandle" and "SDL2._RendererHandle", defined in the runtime
// but not listed in the library). A handle's private state is a record with
// the SDL object and the id of its window; the object is used only while SDL
// still knows that window (and, for a renderer, while the window still has
// that renderer), so a handle whose window went away with SDL2.DestroyWindow
// or SDL2.Quit is never touched again. Blocks act only on handles of the
// type they expect. Each maker keeps the ids of the handles it made and
// destroys them with itself, and a handle destroys its SDL object with itself.
//
// While the editor itself runs on the SDL2 backend, SDL2.Quit and SDL2.App
// (which quits SDL at its end) are refused: they would pull SDL from under
// the editor's own windows; and SDL2.PollEvent takes only the events of
// windows the script opened, so the editor always sees its own.
//
// SDL2.Delay waits in place for a frame or less; a longer delay parks its
// script on a worker that waits, so frames go on, and a stop ends the wait.
//
// Sections: handles; block evaluation; SDL2.App; registration.
#include "zt_sdl2_library.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_draw_list.h"
#include "zt_library.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_sdl2_internal.h"
#include "zt_type.h"
#include "zt_utf8.h"
#include "zt_value.h"

namespace {

// Defined below.
void zt_sdl2_library_deinit(zt_runtime_context* runtime, zt_library* library);
bool zt_sdl2_library_init(zt_runtime_context* runtime, zt_library* library);

constexpr const char* WINDOW_HANDLE = "SDL2._WindowHandle";
constexpr const char* RENDERER_HANDLE = "SDL2._RendererHandle";
constexpr const char* DEFAULT_TITLE = "Zentro";
constexpr int WINDOW_DEFAULT_W = 800;
constexpr int WINDOW_DEFAULT_H = 600;
constexpr int APP_DEFAULT_W = 1280;
constexpr int APP_DEFAULT_H = 720;
constexpr int RECT_DEFAULT_SIZE = 100;
// SDL2.Delay: longer delays park their script; a parked wait looks at the
// process-wide interrupt at least this often.
constexpr Uint32 DELAY_IN_PLACE_MS = 20;
constexpr int64_t DELAY_SLICE_MS = 100;
constexpr const char* REFUSED = "recusado enquanto o editor roda sobre o SDL2";

// The handle types, kept by the library from its init to its deinit.
zt_block_type* g_window_type = nullptr;
zt_block_type* g_renderer_type = nullptr;

// --- handles --------------------------------------------------------------------------

struct Handle {
    void* object;        // SDL_Window* or SDL_Renderer*, NULL once destroyed
    uint32_t window_id;  // the window's id (a renderer's: its window's)
};

// The state of SDL2.Window and SDL2.Renderer: the ids of the handles made.
struct Maker {
    std::vector<uint64_t>* made;
};

Handle* handle_of(zt_block* block, const zt_block_type* type) {
    if (block == nullptr || type == nullptr || block->kind != ZT_KIND_INSTANCE || block->type != type) return nullptr;
    return static_cast<Handle*>(block->state);
}

// The live window of a handle, or NULL (also when SDL no longer knows it).
SDL_Window* live_window(Handle* h) {
    if (h == nullptr || h->object == nullptr || SDL_WasInit(SDL_INIT_VIDEO) == 0) return nullptr;
    SDL_Window* window = SDL_GetWindowFromID(h->window_id);
    if (window != h->object) {
        h->object = nullptr;
        return nullptr;
    }
    return window;
}

SDL_Renderer* live_renderer(Handle* h) {
    if (h == nullptr || h->object == nullptr || SDL_WasInit(SDL_INIT_VIDEO) == 0) return nullptr;
    SDL_Window* window = SDL_GetWindowFromID(h->window_id);
    auto* renderer = static_cast<SDL_Renderer*>(h->object);
    if (window == nullptr || SDL_GetRenderer(window) != renderer) {
        h->object = nullptr;
        return nullptr;
    }
    return renderer;
}

// SDL 2 keeps a window's renderer past the window, and a renderer destroyed
// after its window reaches into freed memory: the renderer goes first.
void destroy_window(SDL_Window* window) {
    if (SDL_Renderer* renderer = SDL_GetRenderer(window)) SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

void window_handle_deinit(zt_block* block, zt_runtime_context*) {
    auto* h = static_cast<Handle*>(block->state);
    if (SDL_Window* window = live_window(h)) destroy_window(window);
    if (h != nullptr) h->object = nullptr;
}

void renderer_handle_deinit(zt_block* block, zt_runtime_context*) {
    auto* h = static_cast<Handle*>(block->state);
    if (SDL_Renderer* renderer = live_renderer(h)) SDL_DestroyRenderer(renderer);
    if (h != nullptr) h->object = nullptr;
}

bool maker_init(zt_block* block, zt_runtime_context*) {
    auto* made = new (std::nothrow) std::vector<uint64_t>();
    if (made == nullptr) return false;
    static_cast<Maker*>(block->state)->made = made;
    return true;
}

// The handles a maker made go with it; those already destroyed are skipped.
void maker_deinit(zt_block* block, zt_runtime_context* context) {
    auto* maker = static_cast<Maker*>(block->state);
    if (maker == nullptr || maker->made == nullptr) return;
    for (uint64_t id : *maker->made) {
        if (zt_block* handle = zt_runtime_find_block(context, id)) zt_block_destroy(handle, context);
    }
    delete maker->made;
    maker->made = nullptr;
}

// A new handle block of the type holding the object, remembered by the maker.
zt_block* new_handle(zt_block* maker_block, zt_runtime_context* context, zt_block_type* type, void* object,
                     uint32_t window_id) {
    auto* maker = static_cast<Maker*>(maker_block->state);
    if (type == nullptr || maker == nullptr || maker->made == nullptr) return nullptr;
    try {
        maker->made->reserve(maker->made->size() + 1);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    zt_block* handle = zt_block_create(context, type);
    if (handle == nullptr) return nullptr;
    auto* h = static_cast<Handle*>(handle->state);
    h->object = object;
    h->window_id = window_id;
    maker->made->push_back(handle->id);
    return handle;
}

// --- block evaluation -------------------------------------------------------------------

const zt_value* input(zt_block* block, zt_runtime_context* context, int i) {
    return zt_block_get_input(block, context, i);
}

// An integer input, or the fallback when the input is not an integer.
int64_t int_or(zt_block* block, zt_runtime_context* context, int i, int64_t fallback) {
    const zt_value* v = input(block, context, i);
    return v != nullptr && v->tag == ZT_TAG_INT ? v->as.i : fallback;
}

int int32_or(zt_block* block, zt_runtime_context* context, int i, int fallback) {
    int64_t v = int_or(block, context, i, fallback);
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int>(v);
}

zt_block* block_input(zt_block* block, zt_runtime_context* context, int i) {
    const zt_value* v = input(block, context, i);
    return v != nullptr && v->tag == ZT_TAG_BLOCK ? v->as.block : nullptr;
}

const char* text_or(zt_block* block, zt_runtime_context* context, int i, const char* fallback) {
    const zt_value* v = input(block, context, i);
    return v != nullptr && v->tag == ZT_TAG_TEXT && v->as.s != nullptr ? v->as.s : fallback;
}

SDL_Window* window_input(zt_block* block, zt_runtime_context* context, int i) {
    return live_window(handle_of(block_input(block, context, i), g_window_type));
}

SDL_Renderer* renderer_input(zt_block* block, zt_runtime_context* context, int i) {
    return live_renderer(handle_of(block_input(block, context, i), g_renderer_type));
}

// Output kinds of SDL2.Events: reals on 0, 1, 8 and 17, texts on 12 and 16.
bool event_output_is_real(int i) { return i == 0 || i == 1 || i == 8 || i == 17; }
bool event_output_is_text(int i) { return i == 12 || i == 16; }

void eval_events(zt_block* block, zt_runtime_context*) {
    for (int i = 0; i < block->output_count && i < ZT_SDL2_EVENT_OUTPUTS; i++) {
        if (block->outputs[i].tag != ZT_TAG_NADA) continue;
        zt_value zero = event_output_is_real(i) ? zt_value_real(0.0)
                        : event_output_is_text(i) ? zt_value_text("")
                                                  : zt_value_int(0);
        zt_block_set_output(block, i, zero);
    }
    block->dirty = 0;
}

void eval_init(zt_block*, zt_runtime_context* context) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) zt_runtime_set_error(context, "SDL2.Init: %s", SDL_GetError());
}

void eval_quit(zt_block*, zt_runtime_context* context) {
    if (zt_sdl2_started()) {
        zt_runtime_set_error(context, "SDL2.Quit: %s", REFUSED);
        return;
    }
    // SDL_Quit closes the windows but loses their renderers: those of live
    // renderer handles are destroyed first.
    for (int i = 0; i < context->block_count; i++) {
        Handle* h = handle_of(context->blocks[i], g_renderer_type);
        if (SDL_Renderer* renderer = live_renderer(h)) SDL_DestroyRenderer(renderer);
        if (h != nullptr) h->object = nullptr;
    }
    SDL_Quit();
}

void eval_window(zt_block* block, zt_runtime_context* context) {
    const char* title = text_or(block, context, 0, DEFAULT_TITLE);
    int x = int32_or(block, context, 1, SDL_WINDOWPOS_CENTERED);
    int y = int32_or(block, context, 2, SDL_WINDOWPOS_CENTERED);
    int w = int32_or(block, context, 3, WINDOW_DEFAULT_W);
    int h = int32_or(block, context, 4, WINDOW_DEFAULT_H);
    SDL_Window* window = SDL_CreateWindow(title, x, y, w, h, SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        zt_runtime_set_error(context, "SDL2.Window: %s", SDL_GetError());
        return;
    }
    zt_block* handle = new_handle(block, context, g_window_type, window, SDL_GetWindowID(window));
    if (handle == nullptr) {
        SDL_DestroyWindow(window);
        zt_runtime_set_error(context, "SDL2.Window: %s", "sem memoria");
        return;
    }
    zt_block_set_output(block, 0, zt_value_block(handle));
}

void eval_destroy_window(zt_block* block, zt_runtime_context* context) {
    Handle* h = handle_of(block_input(block, context, 0), g_window_type);
    if (SDL_Window* window = live_window(h)) destroy_window(window);
    if (h != nullptr) h->object = nullptr;
}

void eval_renderer(zt_block* block, zt_runtime_context* context) {
    SDL_Window* window = window_input(block, context, 0);
    if (window == nullptr) return;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer == nullptr) {
        zt_runtime_set_error(context, "SDL2.Renderer: %s", SDL_GetError());
        return;
    }
    zt_block* handle = new_handle(block, context, g_renderer_type, renderer, SDL_GetWindowID(window));
    if (handle == nullptr) {
        SDL_DestroyRenderer(renderer);
        zt_runtime_set_error(context, "SDL2.Renderer: %s", "sem memoria");
        return;
    }
    zt_block_set_output(block, 0, zt_value_block(handle));
}

void eval_destroy_renderer(zt_block* block, zt_runtime_context* context) {
    Handle* h = handle_of(block_input(block, context, 0), g_renderer_type);
    if (SDL_Renderer* renderer = live_renderer(h)) SDL_DestroyRenderer(renderer);
    if (h != nullptr) h->object = nullptr;
}

Uint8 low_byte(int64_t v) { return static_cast<Uint8>(static_cast<uint64_t>(v) & 0xFF); }

void eval_set_draw_color(zt_block* block, zt_runtime_context* context) {
    SDL_Renderer* renderer = renderer_input(block, context, 0);
    if (renderer == nullptr) return;
    SDL_SetRenderDrawColor(renderer, low_byte(int_or(block, context, 1, 0)), low_byte(int_or(block, context, 2, 0)),
                           low_byte(int_or(block, context, 3, 0)), low_byte(int_or(block, context, 4, 255)));
}

void eval_clear(zt_block* block, zt_runtime_context* context) {
    if (SDL_Renderer* renderer = renderer_input(block, context, 0)) SDL_RenderClear(renderer);
}

SDL_Rect rect_inputs(zt_block* block, zt_runtime_context* context) {
    return {int32_or(block, context, 1, 0), int32_or(block, context, 2, 0), int32_or(block, context, 3, RECT_DEFAULT_SIZE),
            int32_or(block, context, 4, RECT_DEFAULT_SIZE)};
}

void eval_fill_rect(zt_block* block, zt_runtime_context* context) {
    SDL_Renderer* renderer = renderer_input(block, context, 0);
    if (renderer == nullptr) return;
    SDL_Rect r = rect_inputs(block, context);
    SDL_RenderFillRect(renderer, &r);
}

void eval_draw_rect(zt_block* block, zt_runtime_context* context) {
    SDL_Renderer* renderer = renderer_input(block, context, 0);
    if (renderer == nullptr) return;
    SDL_Rect r = rect_inputs(block, context);
    SDL_RenderDrawRect(renderer, &r);
}

void eval_present(zt_block* block, zt_runtime_context* context) {
    if (SDL_Renderer* renderer = renderer_input(block, context, 0)) SDL_RenderPresent(renderer);
}

// Waits `ms`, or less when the work is let go (a stop, a quit): on the
// cancel request's descriptor when there is one, else in short sleeps.
// False when it ended early.
bool wait_unless_stopped(Uint32 ms, const zt_park_cancel& cancel) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (cancel.stopped()) return false;
        const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return true;
        const int slice = static_cast<int>(std::min<int64_t>(left, DELAY_SLICE_MS));
        const int fd = cancel.net() != nullptr ? cancel.net()->fd() : -1;
        if (fd >= 0) {
            pollfd request{fd, POLLIN, 0};
            if (poll(&request, 1, slice) > 0) return false;
        } else {
            SDL_Delay(static_cast<Uint32>(slice));
        }
    }
}

// A delay of a frame or less waits here; a longer one parks the script while
// a worker waits, so frames go on, and a stop ends the wait at once. The
// stop waits for the worker (a joined job): it is over within a slice.
void eval_delay(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        const int64_t ms = int_or(block, context, 0, 0);
        const Uint32 wait_ms = ms < 0 ? 0 : static_cast<Uint32>(static_cast<uint64_t>(ms) & 0xFFFFFFFFu);
        start(
            wait_ms > DELAY_IN_PLACE_MS,
            [wait_ms](const zt_park_cancel& cancel) {
                return wait_unless_stopped(wait_ms, cancel) ? zt_park_result()
                                                            : zt_park_result::failed(ZT_JOB_INTERRUPTED);
            },
            zt_job_release::joined);
    });
}

// One event for SDL2.PollEvent. While the editor runs on SDL, a script takes
// only the events of windows it opened: the editor's own (a press on "Parar",
// its keys) and those of no window stay queued for the editor's frame.
bool poll_one(SDL_Event* e) {
    return zt_sdl2_started() ? zt_sdl2_take_script_event(e) : SDL_PollEvent(e) != 0;
}

void eval_poll_event(zt_block* block, zt_runtime_context*) {
    SDL_Event e;
    int64_t type = 0, quit = 0, scancode = 0;
    if (poll_one(&e)) {
        type = e.type;
        quit = e.type == SDL_QUIT ? 1 : 0;
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) scancode = e.key.keysym.scancode;
        // A dropped file's or text's event owns its text, which no output carries.
        if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) SDL_free(e.drop.file);
    }
    zt_block_set_output(block, 0, zt_value_int(type));
    zt_block_set_output(block, 1, zt_value_int(quit));
    zt_block_set_output(block, 2, zt_value_int(scancode));
}

// --- SDL2.App ---------------------------------------------------------------------------

// SDL2.App's private state: its window and renderer while the loop runs.
struct App {
    SDL_Window* window;
    SDL_Renderer* renderer;
};

void app_deinit(zt_block* block, zt_runtime_context*) {
    auto* app = static_cast<App*>(block->state);
    if (app == nullptr) return;
    if (app->renderer != nullptr) SDL_DestroyRenderer(app->renderer);
    if (app->window != nullptr) SDL_DestroyWindow(app->window);
    app->renderer = nullptr;
    app->window = nullptr;
}

// One frame's events, in the order of SDL2.Events' outputs.
struct FrameEvents {
    double mouse_x = 0, mouse_y = 0;
    int64_t l_held = 0, r_held = 0, l_down = 0, l_up = 0, r_down = 0, r_up = 0;
    double scroll_dy = 0;
    int64_t key_scancode = 0, key_mod = 0, key_repeat = 0;
    char text[ZT_SDL2_APP_TEXT_MAX + 1] = "";
    int64_t quit = 0, win_w = 0, win_h = 0;
    char drop[ZT_SDL2_APP_DROP_MAX + 1] = "";
    double scroll_dx = 0;
    int64_t mod_state = 0;
};

void poll_frame(FrameEvents& f) {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
        switch (e.type) {
            case SDL_QUIT: f.quit = 1; break;
            case SDL_KEYDOWN:
                f.key_scancode = e.key.keysym.scancode;
                f.key_mod = e.key.keysym.mod;
                f.key_repeat = e.key.repeat;
                break;
            case SDL_TEXTINPUT: zt_sdl2_app_append_text(f.text, e.text.text); break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT) f.l_down = 1;
                if (e.button.button == SDL_BUTTON_RIGHT) f.r_down = 1;
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT) f.l_up = 1;
                if (e.button.button == SDL_BUTTON_RIGHT) f.r_up = 1;
                break;
            case SDL_MOUSEWHEEL:
                f.scroll_dy += e.wheel.y;
                f.scroll_dx += e.wheel.x;
                break;
            case SDL_DROPFILE:
                if (e.drop.file != nullptr) {
                    zt_utf8_copy(f.drop, sizeof f.drop, e.drop.file);
                    SDL_free(e.drop.file);
                }
                break;
            default: break;
        }
    }
}

void read_pointer_and_size(FrameEvents& f, SDL_Window* window) {
    const double scale = zt_sdl2_ui_scale();
    int mx = 0, my = 0;
    Uint32 buttons = SDL_GetMouseState(&mx, &my);
    f.mouse_x = mx / scale;
    f.mouse_y = my / scale;
    f.l_held = (buttons & SDL_BUTTON(SDL_BUTTON_LEFT)) != 0 ? 1 : 0;
    f.r_held = (buttons & SDL_BUTTON(SDL_BUTTON_RIGHT)) != 0 ? 1 : 0;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    f.win_w = static_cast<int64_t>(w / scale + 0.5);
    f.win_h = static_cast<int64_t>(h / scale + 0.5);
    f.mod_state = SDL_GetModState();
}

void write_events(zt_block* events, const FrameEvents& f) {
    if (events == nullptr || events->output_count < ZT_SDL2_EVENT_OUTPUTS) return;
    const zt_value values[ZT_SDL2_EVENT_OUTPUTS] = {
        zt_value_real(f.mouse_x),     zt_value_real(f.mouse_y),    zt_value_int(f.l_held),
        zt_value_int(f.r_held),       zt_value_int(f.l_down),      zt_value_int(f.l_up),
        zt_value_int(f.r_down),       zt_value_int(f.r_up),        zt_value_real(f.scroll_dy),
        zt_value_int(f.key_scancode), zt_value_int(f.key_mod),     zt_value_int(f.key_repeat),
        zt_value_text(f.text),        zt_value_int(f.quit),        zt_value_int(f.win_w),
        zt_value_int(f.win_h),        zt_value_text(f.drop),       zt_value_real(f.scroll_dx),
        zt_value_int(f.mod_state)};
    for (int i = 0; i < ZT_SDL2_EVENT_OUTPUTS; i++) zt_block_set_output(events, i, values[i]);
    events->dirty = 0;
}

void eval_app(zt_block* block, zt_runtime_context* context) {
    if (zt_sdl2_started()) {
        zt_runtime_set_error(context, "SDL2.App: %s", REFUSED);
        return;
    }
    auto* app = static_cast<App*>(block->state);
    const char* title = text_or(block, context, 0, DEFAULT_TITLE);
    int w = int32_or(block, context, 1, APP_DEFAULT_W);
    int h = int32_or(block, context, 2, APP_DEFAULT_H);
    zt_block* scene = block_input(block, context, 3);
    zt_block* events = block_input(block, context, 4);

    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "SDL2.App SDL_Init: %s\n", SDL_GetError());
        return;
    }
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "SDL2.App TTF_Init: %s\n", TTF_GetError());
        SDL_Quit();
        return;
    }
    app->window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                   SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (app->window == nullptr) {
        std::fprintf(stderr, "SDL2.App window: %s\n", SDL_GetError());
        TTF_Quit();
        SDL_Quit();
        return;
    }
    app->renderer = SDL_CreateRenderer(app->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (app->renderer == nullptr) app->renderer = SDL_CreateRenderer(app->window, -1, SDL_RENDERER_SOFTWARE);
    if (app->renderer == nullptr) {
        std::fprintf(stderr, "SDL2.App renderer: %s\n", SDL_GetError());
        SDL_DestroyWindow(app->window);
        app->window = nullptr;
        TTF_Quit();
        SDL_Quit();
        return;
    }
    SDL_SetRenderDrawBlendMode(app->renderer, SDL_BLENDMODE_BLEND);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_StartTextInput();

    zt_sdl2_pacer pacer;
    const zt_sdl2_clock clock{SDL_GetPerformanceFrequency, SDL_GetPerformanceCounter, SDL_Delay};
    bool quit = false;
    while (!quit) {
        FrameEvents frame;
        poll_frame(frame);
        quit = frame.quit != 0;
        read_pointer_and_size(frame, app->window);
        write_events(events, frame);
        zt_draw_list* list = nullptr;
        if (scene != nullptr) {
            scene->dirty = 1;
            zt_block_evaluate(scene, context);
            if (scene->type != nullptr && scene->type->draw != nullptr) scene->type->draw(scene, context, &list);
        }
        SDL_SetRenderDrawColor(app->renderer, 30, 30, 46, 255);
        SDL_RenderClear(app->renderer);
        if (list != nullptr) zt_sdl2_draw_list(app->renderer, list);
        SDL_RenderPresent(app->renderer);
        zt_draw_list_release_all();
        zt_sdl2_pace_frame(pacer, clock);
    }

    zt_sdl2_font_cache_clear();
    TTF_Quit();
    app_deinit(block, context);
    SDL_Quit();
    block->dirty = 0;
}

// --- registration -----------------------------------------------------------------------

constexpr int INT = ZT_TAG_INT;
constexpr int REAL = ZT_TAG_REAL;
constexpr int TEXT = ZT_TAG_TEXT;
constexpr int BLOCK = ZT_TAG_BLOCK;

const zt_port_spec EVENT_OUTPUTS[ZT_SDL2_EVENT_OUTPUTS] = {
    {"mouse_x", REAL},      {"mouse_y", REAL},   {"mouse_l_held", INT}, {"mouse_r_held", INT},
    {"mouse_l_down", INT},  {"mouse_l_up", INT}, {"mouse_r_down", INT}, {"mouse_r_up", INT},
    {"scroll_dy", REAL},    {"key_scancode", INT}, {"key_mod", INT},    {"key_repeat", INT},
    {"text_input", TEXT},   {"quit", INT},       {"win_w", INT},        {"win_h", INT},
    {"drop_file", TEXT},    {"scroll_dx", REAL}, {"mod_state", INT}};
const zt_port_spec APP_INPUTS[] = {{"title", TEXT}, {"w", INT}, {"h", INT}, {"scene", BLOCK}, {"events", BLOCK}};
const zt_port_spec WINDOW_INPUTS[] = {{"title", TEXT}, {"x", INT}, {"y", INT}, {"w", INT}, {"h", INT}};
const zt_port_spec WINDOW_OUTPUT[] = {{"window", BLOCK}};
const zt_port_spec WINDOW_INPUT[] = {{"window", BLOCK}};
const zt_port_spec RENDERER_OUTPUT[] = {{"renderer", BLOCK}};
const zt_port_spec RENDERER_INPUT[] = {{"renderer", BLOCK}};
const zt_port_spec COLOR_INPUTS[] = {{"renderer", BLOCK}, {"r", INT}, {"g", INT}, {"b", INT}, {"a", INT}};
const zt_port_spec RECT_INPUTS[] = {{"renderer", BLOCK}, {"x", INT}, {"y", INT}, {"w", INT}, {"h", INT}};
const zt_port_spec DELAY_INPUT[] = {{"ms", INT}};
const zt_port_spec POLL_OUTPUTS[] = {{"type", INT}, {"quit", INT}, {"key_scancode", INT}};

const zt_builtin_type TYPES[] = {
    {.name = "SDL2.Events", .outputs = EVENT_OUTPUTS, .output_count = ZT_SDL2_EVENT_OUTPUTS, .evaluate = eval_events},
    {.name = "SDL2.App", .inputs = APP_INPUTS, .input_count = 5, .evaluate = eval_app, .state_size = sizeof(App),
     .state_deinit = app_deinit},
    {.name = "SDL2.Init", .evaluate = eval_init},
    {.name = "SDL2.Quit", .evaluate = eval_quit},
    {.name = "SDL2.Window", .inputs = WINDOW_INPUTS, .input_count = 5, .outputs = WINDOW_OUTPUT, .output_count = 1,
     .evaluate = eval_window, .state_size = sizeof(Maker), .state_init = maker_init, .state_deinit = maker_deinit},
    {.name = "SDL2.DestroyWindow", .inputs = WINDOW_INPUT, .input_count = 1, .evaluate = eval_destroy_window},
    {.name = "SDL2.Renderer", .inputs = WINDOW_INPUT, .input_count = 1, .outputs = RENDERER_OUTPUT,
     .output_count = 1, .evaluate = eval_renderer, .state_size = sizeof(Maker), .state_init = maker_init,
     .state_deinit = maker_deinit},
    {.name = "SDL2.DestroyRenderer", .inputs = RENDERER_INPUT, .input_count = 1, .evaluate = eval_destroy_renderer},
    {.name = "SDL2.SetDrawColor", .inputs = COLOR_INPUTS, .input_count = 5, .evaluate = eval_set_draw_color},
    {.name = "SDL2.Clear", .inputs = RENDERER_INPUT, .input_count = 1, .evaluate = eval_clear},
    {.name = "SDL2.FillRect", .inputs = RECT_INPUTS, .input_count = 5, .evaluate = eval_fill_rect},
    {.name = "SDL2.DrawRect", .inputs = RECT_INPUTS, .input_count = 5, .evaluate = eval_draw_rect},
    {.name = "SDL2.Present", .inputs = RENDERER_INPUT, .input_count = 1, .evaluate = eval_present},
    {.name = "SDL2.Delay", .inputs = DELAY_INPUT, .input_count = 1, .evaluate = eval_delay,
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
    {.name = "SDL2.PollEvent", .outputs = POLL_OUTPUTS, .output_count = 3, .evaluate = eval_poll_event},
};

void do_nothing(zt_block*, zt_runtime_context*) {}

const zt_builtin_type WINDOW_HANDLE_ROW = {.name = WINDOW_HANDLE, .evaluate = do_nothing,
                                           .state_size = sizeof(Handle), .state_deinit = window_handle_deinit};
const zt_builtin_type RENDERER_HANDLE_ROW = {.name = RENDERER_HANDLE, .evaluate = do_nothing,
                                             .state_size = sizeof(Handle), .state_deinit = renderer_handle_deinit};

const zt_library_descriptor DESCRIPTOR = {"zentro-sdl2", "2.0.0", zt_sdl2_library_init, zt_sdl2_library_deinit};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_sdl2_library_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_sdl2_library_init(zt_runtime_context* runtime, zt_library* library) {
    // The handle types are defined in the runtime but not listed in the library.
    g_window_type = zt_builtin_create_type(runtime, &WINDOW_HANDLE_ROW);
    g_renderer_type = zt_builtin_create_type(runtime, &RENDERER_HANDLE_ROW);
    if (g_window_type == nullptr || g_renderer_type == nullptr) return false;
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

void zt_sdl2_library_deinit(zt_runtime_context*, zt_library*) {
    g_window_type = nullptr;
    g_renderer_type = nullptr;
}

}  // namespace

extern "C" {

bool zt_sdl2_app_append_text(char* joined, const char* text) {
    if (joined == nullptr || text == nullptr) return false;
    size_t have = std::strlen(joined);
    size_t add = std::strlen(text);
    if (have + add > ZT_SDL2_APP_TEXT_MAX) return false;
    std::memcpy(joined + have, text, add + 1);
    return true;
}

}  // extern "C"
