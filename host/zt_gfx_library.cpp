// The graphics library "zentro-graphics": the Graphics.Input, Graphics.Window
// and Graphics.Run blocks, the open-window table and the frame loop.
//
// Sections: ports and state · the open-window table · the input record as
// outputs · Graphics.Input · Graphics.Window · the frame loop · the library.
#include <array>
#include <csignal>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include "zt_block.h"
#include "zt_draw_list.h"
#include "zt_gfx.h"
#include "zt_gfx_idle.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_utf8.h"
#include "zt_value.h"

namespace {

// Defined below.
void zt_gfx_lib_deinit(zt_runtime_context* context, zt_library* library);
bool zt_gfx_lib_init(zt_runtime_context* context, zt_library* library);

// Set from a signal handler: the loop ends after the current frame as if the main
// window had been closed.
volatile std::sig_atomic_t g_quit_requested = 0;

// --- ports and state ---------------------------------------------------------

constexpr const char* WINDOW_TYPE_NAME = "Graphics.Window";
constexpr const char* DEFAULT_TITLE = "Zentro";
constexpr int DEFAULT_WIDTH = 640;
constexpr int DEFAULT_HEIGHT = 480;

// Inputs of Graphics.Window.
constexpr int IN_TITLE = 0;
constexpr int IN_WIDTH = 1;
constexpr int IN_HEIGHT = 2;
constexpr int IN_SCENE = 3;
constexpr int IN_INPUT = 4;
constexpr int IN_MAIN = 5;
constexpr int OUT_OPEN = 0;

// Own pacing when the backend has none.
constexpr int64_t FRAME_NS = 16'666'667;
constexpr int64_t MIN_SLEEP_NS = 500'000;
constexpr int64_t NS_PER_SECOND = 1'000'000'000;

const zt_port_spec INPUT_OUTPUTS[ZT_WINDOW_INPUT_OUTPUTS] = {
    {"mouse_x", ZT_TAG_REAL},   {"mouse_y", ZT_TAG_REAL},   {"l_held", ZT_TAG_INT},     {"r_held", ZT_TAG_INT},
    {"l_down", ZT_TAG_INT},     {"l_up", ZT_TAG_INT},       {"r_down", ZT_TAG_INT},     {"r_up", ZT_TAG_INT},
    {"scroll_dx", ZT_TAG_REAL}, {"scroll_dy", ZT_TAG_REAL}, {"key", ZT_TAG_INT},        {"key_mod", ZT_TAG_INT},
    {"key_repeat", ZT_TAG_INT}, {"text", ZT_TAG_TEXT},      {"close", ZT_TAG_INT},      {"win_w", ZT_TAG_INT},
    {"win_h", ZT_TAG_INT},      {"drop_file", ZT_TAG_TEXT}, {"mod_state", ZT_TAG_INT},  {"keys_held", ZT_TAG_JSON},
    {"touches", ZT_TAG_JSON},   {"accel", ZT_TAG_JSON},     {"gyro", ZT_TAG_JSON},      {"win_x", ZT_TAG_INT},
    {"win_y", ZT_TAG_INT},      {"mouse_in", ZT_TAG_INT},   {"gmouse_x", ZT_TAG_REAL},  {"gmouse_y", ZT_TAG_REAL},
    {"zoom", ZT_TAG_REAL},
};

const zt_port_spec WINDOW_INPUTS[] = {
    {"título", ZT_TAG_TEXT},  {"largura", ZT_TAG_INT}, {"altura", ZT_TAG_INT},
    {"cena", ZT_TAG_BLOCK},   {"entrada", ZT_TAG_BLOCK}, {"principal", ZT_TAG_INT},
};
const zt_port_spec WINDOW_OUTPUTS[] = {{"aberta", ZT_TAG_INT}};

// The state of a Graphics.Window instance.
struct WindowState {
    void* handle;  // the backend's window, NULL while closed
    uint64_t id;
    uint8_t open;
    uint8_t scene_answers_close;  // 1: a close request goes to the scene, which decides
};

// --- the open-window table ---------------------------------------------------

struct OpenWindow {
    zt_block* instance;
    uint64_t id;
};

std::array<OpenWindow, ZT_GFX_MAX_WINDOWS> g_windows{};
int g_window_count = 0;
uint64_t g_next_window_id = 1;
bool g_frame_time_known = false;
int64_t g_frame_time_ns = 0;
bool g_running = false;

// The state of a Graphics.Window instance; NULL for any other block.
WindowState* window_state(zt_block* block) {
    if (block == nullptr || block->kind != ZT_KIND_INSTANCE || block->state == nullptr) return nullptr;
    const zt_block_type* type = block->type;
    if (type == nullptr || type->state_size != sizeof(WindowState) || type->name == nullptr ||
        std::strcmp(type->name, WINDOW_TYPE_NAME) != 0) {
        return nullptr;
    }
    return static_cast<WindowState*>(block->state);
}

// The open window with this id, or NULL.
zt_block* find_window(uint64_t id) {
    for (int i = 0; i < g_window_count; i++) {
        if (g_windows[i].id == id) return g_windows[i].instance;
    }
    return nullptr;
}

void remove_window(const zt_block* instance) {
    for (int i = 0; i < g_window_count; i++) {
        if (g_windows[i].instance != instance) continue;
        g_windows[i] = g_windows[g_window_count - 1];
        g_windows[--g_window_count] = OpenWindow{};
        return;
    }
}

// --- the input record as outputs ---------------------------------------------

zt_value json_value(zt_json_node* node) {
    zt_value value = zt_value_from_json(node);
    zt_json_release(node);  // the value holds the only reference
    return value;
}

zt_value number_array(const float* numbers, int count) {
    zt_json_node* array = zt_json_new_array();
    for (int i = 0; i < count; i++) {
        zt_json_node* item = zt_json_new_number(numbers[i]);
        zt_json_array_append(array, item);
        zt_json_release(item);
    }
    return json_value(array);
}

// A text field of the record as a text value. A field that fills its whole
// buffer without a NUL is cut to whole characters within capacity - 1 bytes.
template <size_t N>
zt_value field_text(const char (&field)[N]) {
    char copy[N];
    size_t length = strnlen(field, N);
    if (length == N) length = zt_utf8_fit(field, length, N - 1);
    std::memcpy(copy, field, length);
    copy[length] = '\0';
    return zt_value_text(copy);
}

zt_value keys_held_value(const zt_window_input& record) {
    zt_json_node* array = zt_json_new_array();
    for (int key = 1; key < static_cast<int>(sizeof record.keys_held); key++) {
        if (record.keys_held[key] == 0) continue;
        zt_json_node* item = zt_json_new_number(key);
        zt_json_array_append(array, item);
        zt_json_release(item);
    }
    return json_value(array);
}

zt_value touches_value(const zt_window_input& record) {
    int count = record.touch_count < 0 ? 0 : record.touch_count > ZT_MAX_TOUCHES ? ZT_MAX_TOUCHES : record.touch_count;
    zt_json_node* array = zt_json_new_array();
    for (int i = 0; i < count; i++) {
        const float point[2] = {record.touch_x[i], record.touch_y[i]};
        zt_value pair = number_array(point, 2);
        zt_json_array_append(array, zt_value_as_json(&pair));
        zt_value_destroy(&pair);
    }
    return json_value(array);
}

zt_value sensor_value(int32_t present, const float (&axes)[3]) {
    return number_array(axes, present != 0 ? 3 : 0);
}

// Writes the record into outputs 0..28 of `block`, one new value each, in output order.
void write_record(zt_block* block, const zt_window_input& r) {
    const zt_value values[ZT_WINDOW_INPUT_OUTPUTS] = {
        zt_value_real(r.mouse_x),    zt_value_real(r.mouse_y),   zt_value_int(r.l_held),
        zt_value_int(r.r_held),      zt_value_int(r.l_down),     zt_value_int(r.l_up),
        zt_value_int(r.r_down),      zt_value_int(r.r_up),       zt_value_real(r.scroll_dx),
        zt_value_real(r.scroll_dy),  zt_value_int(r.key),        zt_value_int(r.key_mod),
        zt_value_int(r.key_repeat),  field_text(r.text),         zt_value_int(r.close),
        zt_value_int(r.win_w),       zt_value_int(r.win_h),      field_text(r.drop_file),
        zt_value_int(r.mod_state),   keys_held_value(r),         touches_value(r),
        sensor_value(r.has_accel, r.accel), sensor_value(r.has_gyro, r.gyro), zt_value_int(r.win_x),
        zt_value_int(r.win_y),       zt_value_int(r.mouse_in),   zt_value_real(r.gmouse_x),
        zt_value_real(r.gmouse_y),   zt_value_real(r.zoom),
    };
    for (int i = 0; i < ZT_WINDOW_INPUT_OUTPUTS; i++) zt_block_set_output(block, i, values[i]);
}

// --- Graphics.Input ----------------------------------------------------------

zt_value zero_of(int type_code) {
    switch (type_code) {
        case ZT_TAG_TEXT: return zt_value_text("");
        case ZT_TAG_JSON: return json_value(zt_json_new_array());
        case ZT_TAG_REAL: return zt_value_real(0.0);
        default: return zt_value_int(0);
    }
}

// --- Graphics.Window ---------------------------------------------------------

bool window_init(zt_block* block, zt_runtime_context*) {
    *static_cast<WindowState*>(block->state) = WindowState{};
    return true;
}

void window_deinit(zt_block* block, zt_runtime_context*) { zt_gfx_window_close(block); }

// A width or height input: a positive integer value, else the fallback.
int size_input(zt_block* block, zt_runtime_context* context, int input, int fallback) {
    const zt_value* value = zt_block_get_input(block, context, input);
    if (value->tag != ZT_TAG_INT || value->as.i <= 0) return fallback;
    return value->as.i > INT_MAX ? INT_MAX : static_cast<int>(value->as.i);
}

// The block a block-valued input refers to, or NULL.
zt_block* block_input(zt_block* block, zt_runtime_context* context, int input) {
    const zt_value* value = zt_block_get_input(block, context, input);
    return value->tag == ZT_TAG_BLOCK ? value->as.block : nullptr;
}

// A window is a main window unless its "principal" input is the integer 0.
bool is_main_window(zt_block* block, zt_runtime_context* context) {
    const zt_value* value = zt_block_get_input(block, context, IN_MAIN);
    return !(value->tag == ZT_TAG_INT && value->as.i == 0);
}

void run_evaluate(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    zt_gfx_run(context);
}

// --- the frame loop ----------------------------------------------------------

int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * NS_PER_SECOND + now.tv_nsec;
}

void sleep_ns(int64_t duration) {
    timespec wait{static_cast<time_t>(duration / NS_PER_SECOND), static_cast<long>(duration % NS_PER_SECOND)};
    timespec rest{};
    while (nanosleep(&wait, &rest) != 0 && errno == EINTR) wait = rest;
}

void pace_frame(const zt_graphics_backend* backend) {
    if (backend->frame_pace != nullptr) {
        backend->frame_pace();
        return;
    }
    if (g_frame_time_known) {
        int64_t remaining = FRAME_NS - (monotonic_ns() - g_frame_time_ns);
        if (remaining > MIN_SLEEP_NS) sleep_ns(remaining);
    }
    g_frame_time_ns = monotonic_ns();
    g_frame_time_known = true;
}

// One window's part of a frame: input, close request, scene, draw hook, render.
// Clears *keep_running when a main window was asked to close.
void serve_window(const zt_graphics_backend* backend, uint64_t id, zt_runtime_context* context,
                  bool* keep_running) {
    zt_block* window = find_window(id);
    if (window == nullptr || window_state(window) == nullptr) return;  // closed earlier in this frame

    zt_window_input record;
    std::memset(&record, 0, sizeof record);
    backend->get_input(window_state(window)->handle, &record);

    zt_block* input = block_input(window, context, IN_INPUT);
    if (input != nullptr && input->output_count >= ZT_WINDOW_INPUT_OUTPUTS) {
        write_record(input, record);
        input->dirty = 0;
    }

    // A scene that answers a close itself sees the request in its input record
    // and ends the loop with zt_gfx_request_quit when it is done asking.
    if (record.close != 0 && window_state(window)->scene_answers_close == 0) {
        if (is_main_window(window, context)) *keep_running = false;
        zt_gfx_window_close(window);
        return;
    }

    zt_block* scene = block_input(window, context, IN_SCENE);
    if (scene != nullptr) {
        scene->dirty = 1;
        zt_block_evaluate(scene, context);
        if (find_window(id) == nullptr) return;  // the scene closed its own window
    }
    zt_draw_list* list = nullptr;
    if (scene != nullptr && scene->kind == ZT_KIND_INSTANCE && scene->type != nullptr &&
        scene->type->draw != nullptr) {
        scene->type->draw(scene, context, &list);
    }
    zt_gfx_idle_add_list(id, list);
    // A draw hook may close the window too; its handle is gone then.
    window = find_window(id);
    if (window != nullptr) backend->render(window_state(window)->handle, list);
    if (list != nullptr) zt_draw_list_release(list);
}

}  // namespace

extern "C" {

// --- Graphics.Input, Graphics.Window, Graphics.Run -----------------------------

}  // extern "C"

namespace {

void zt_gfx_input_evaluate(zt_block* block, zt_runtime_context*) {
    if (block == nullptr) return;
    int count = block->output_count < ZT_WINDOW_INPUT_OUTPUTS ? block->output_count : ZT_WINDOW_INPUT_OUTPUTS;
    for (int i = 0; i < count; i++) {
        if (block->outputs[i].tag == ZT_TAG_NADA) zt_block_set_output(block, i, zero_of(INPUT_OUTPUTS[i].type));
    }
    block->dirty = 0;
}

void zt_gfx_window_evaluate(zt_block* block, zt_runtime_context* context) {
    WindowState* state = window_state(block);
    if (state == nullptr) return;
    block->dirty = 0;
    if (state->open) return;
    if (g_window_count >= ZT_GFX_MAX_WINDOWS) {
        zt_runtime_set_error(context, "Graphics.Window: limite de %d janelas", ZT_GFX_MAX_WINDOWS);
        return;
    }
    const zt_value* title_value = zt_block_get_input(block, context, IN_TITLE);
    // Copied: reading the other inputs may evaluate a source that replaces the title's value.
    const std::string title =
        title_value->tag == ZT_TAG_TEXT && title_value->as.s != nullptr ? title_value->as.s : DEFAULT_TITLE;
    int width = size_input(block, context, IN_WIDTH, DEFAULT_WIDTH);
    int height = size_input(block, context, IN_HEIGHT, DEFAULT_HEIGHT);

    const zt_graphics_backend* backend = zt_gfx_backend();
    void* handle = backend->open_window(title.c_str(), width, height);
    if (handle == nullptr) {
        zt_runtime_set_error(context, "Graphics.Window: o backend '%s' não abriu a janela",
                             backend->name != nullptr ? backend->name : "");
        return;
    }
    state->handle = handle;
    state->open = 1;
    state->id = g_next_window_id++;
    g_windows[g_window_count++] = OpenWindow{block, state->id};
    zt_block_set_output(block, OUT_OPEN, zt_value_int(1));
}

}  // namespace

extern "C" {

void zt_gfx_window_close(zt_block* block) {
    WindowState* state = window_state(block);
    if (state == nullptr || !state->open) return;
    remove_window(block);
    if (zt_gfx_backend_started()) {
        const zt_graphics_backend* backend = zt_gfx_backend_current();
        if (backend->close_window != nullptr && state->handle != nullptr) backend->close_window(state->handle);
    }
    state->handle = nullptr;
    state->open = 0;
    zt_block_set_output(block, OUT_OPEN, zt_value_int(0));
}

void zt_gfx_window_set_close_asks(zt_block* block, bool asks) {
    WindowState* state = window_state(block);
    if (state != nullptr) state->scene_answers_close = asks ? 1 : 0;
}

bool zt_gfx_window_is_open(zt_block* block) {
    WindowState* state = window_state(block);
    return state != nullptr && state->open != 0;
}

void zt_gfx_window_move(zt_block* block, int x, int y) {
    WindowState* state = window_state(block);
    if (state == nullptr || state->open == 0 || state->handle == nullptr || !zt_gfx_backend_started()) return;
    const zt_graphics_backend* backend = zt_gfx_backend_current();
    if (backend->move_window != nullptr) backend->move_window(state->handle, x, y);
}

int zt_gfx_window_count(void) { return g_window_count; }

void zt_gfx_close_all_windows(void) {
    while (g_window_count > 0) {
        zt_block* last = g_windows[g_window_count - 1].instance;
        zt_gfx_window_close(last);
        // An entry whose instance no longer answers as a window is dropped all the same.
        if (g_window_count > 0 && g_windows[g_window_count - 1].instance == last) g_windows[--g_window_count] = {};
    }
}

// --- the frame loop ----------------------------------------------------------

void zt_gfx_request_quit(void) { g_quit_requested = 1; }

void zt_gfx_run(zt_runtime_context* context) {
    // A scene that runs the loop from inside the loop gets back at once.
    if (g_running) return;
    g_running = true;
    zt_gfx_idle_attach(zt_gfx_backend());
    if (g_window_count > 0) {
        for (;;) {
            const zt_graphics_backend* backend = zt_gfx_backend_current();
            if (backend->pump_events != nullptr) backend->pump_events();
            zt_gfx_idle_begin_frame();

            std::array<uint64_t, ZT_GFX_MAX_WINDOWS> ids{};
            int id_count = g_window_count;
            for (int i = 0; i < id_count; i++) ids[i] = g_windows[i].id;
            bool keep_running = true;

            for (int i = 0; i < id_count; i++) serve_window(backend, ids[i], context, &keep_running);

            zt_draw_list_release_all();
            if (g_quit_requested) keep_running = false;
            if (g_window_count == 0 || !keep_running) {
                zt_gfx_close_all_windows();
                break;
            }
            // Nothing to do until an event: wait for it; the frame it wakes
            // runs at once. Otherwise frames keep their pace.
            if (!zt_gfx_idle_end_frame(backend)) pace_frame(backend);
        }
    }
    zt_gfx_idle_detach();
    zt_gfx_backend_stop();
    g_quit_requested = 0;
    g_running = false;
}

// --- the library -------------------------------------------------------------

const zt_library_descriptor* zt_gfx_descriptor(void) {
    static const zt_library_descriptor descriptor = {"zentro-graphics", "1.0.0", zt_gfx_lib_init,
                                                     zt_gfx_lib_deinit};
    return &descriptor;
}

}  // extern "C"

namespace {

bool zt_gfx_lib_init(zt_runtime_context* context, zt_library* library) {
    zt_block_type* input = zt_type_create(context, "Graphics.Input", nullptr, 0, INPUT_OUTPUTS,
                                          ZT_WINDOW_INPUT_OUTPUTS, zt_gfx_input_evaluate);
    if (input == nullptr || !zt_library_add_type(library, zt_type_add_flags(input, ZT_TYPE_HIDDEN))) return false;

    zt_block_type* window = zt_type_create(context, WINDOW_TYPE_NAME, WINDOW_INPUTS,
                                           static_cast<int>(std::size(WINDOW_INPUTS)), WINDOW_OUTPUTS,
                                           static_cast<int>(std::size(WINDOW_OUTPUTS)), zt_gfx_window_evaluate);
    zt_type_set_state(window, sizeof(WindowState), window_init, window_deinit);
    if (window == nullptr || !zt_library_add_type(library, zt_type_add_flags(window, ZT_TYPE_HIDDEN))) return false;

    zt_block_type* run = zt_type_create(context, "Graphics.Run", nullptr, 0, nullptr, 0, run_evaluate);
    return run != nullptr && zt_library_add_type(library, zt_type_add_flags(run, ZT_TYPE_HIDDEN));
}

// Safe after the frame loop has already shut the backend down. Windows still
// open would keep handles of a backend that is going away, so they close first.
void zt_gfx_lib_deinit(zt_runtime_context*, zt_library*) {
    zt_gfx_close_all_windows();
    zt_gfx_backend_stop();
}

}  // namespace
