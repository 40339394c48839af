// The graphics layer: the exchangeable backend table, the built-in null
// backend, the per-window input record, the graphics library's window blocks
// and the frame loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_tunables.h"

struct zt_runtime_context;
struct zt_block;
struct zt_draw_list;
struct zt_library;
struct zt_library_descriptor;

// Windows open at once (ZT_GFX_MAX_WINDOWS) and touches a window's input
// record carries (ZT_MAX_TOUCHES) are in zt_tunables.h.
inline constexpr int ZT_WINDOW_INPUT_OUTPUTS = 29;
// The sides a window asked for in numbers is kept within: at least room for
// the editor's panels, and no more than a window's picture can hold.
inline constexpr int ZT_GFX_MIN_WINDOW_SIDE = 240;
inline constexpr int ZT_GFX_MAX_WINDOW_SIDE = 16384;

// One window's input for one frame. A binary interface with backend modules:
// little-endian, 32-bit ints, IEEE single floats, 912 bytes.
struct zt_window_input {
    float mouse_x;
    float mouse_y;
    int32_t l_held;
    int32_t r_held;
    int32_t l_down;
    int32_t l_up;
    int32_t r_down;
    int32_t r_up;
    float scroll_dx;
    float scroll_dy;
    int32_t key;
    int32_t key_mod;
    int32_t key_repeat;
    char text[64];
    int32_t close;
    int32_t win_w;
    int32_t win_h;
    char drop_file[512];
    int32_t mod_state;
    uint8_t keys_held[128];
    int32_t touch_count;
    float touch_x[ZT_MAX_TOUCHES];
    float touch_y[ZT_MAX_TOUCHES];
    int32_t has_accel;
    int32_t has_gyro;
    float accel[3];
    float gyro[3];
    int32_t win_x;
    int32_t win_y;
    int32_t mouse_in;
    float gmouse_x;
    float gmouse_y;
    float zoom;
};
static_assert(sizeof(zt_window_input) == 912, "the window input record is 912 bytes");
static_assert(offsetof(zt_window_input, mouse_y) == 4);
static_assert(offsetof(zt_window_input, l_held) == 8);
static_assert(offsetof(zt_window_input, r_held) == 12);
static_assert(offsetof(zt_window_input, l_down) == 16);
static_assert(offsetof(zt_window_input, l_up) == 20);
static_assert(offsetof(zt_window_input, r_down) == 24);
static_assert(offsetof(zt_window_input, r_up) == 28);
static_assert(offsetof(zt_window_input, scroll_dx) == 32);
static_assert(offsetof(zt_window_input, scroll_dy) == 36);
static_assert(offsetof(zt_window_input, key) == 40);
static_assert(offsetof(zt_window_input, key_mod) == 44);
static_assert(offsetof(zt_window_input, key_repeat) == 48);
static_assert(offsetof(zt_window_input, text) == 52);
static_assert(offsetof(zt_window_input, close) == 116);
static_assert(offsetof(zt_window_input, win_w) == 120);
static_assert(offsetof(zt_window_input, win_h) == 124);
static_assert(offsetof(zt_window_input, drop_file) == 128);
static_assert(offsetof(zt_window_input, mod_state) == 640);
static_assert(offsetof(zt_window_input, keys_held) == 644);
static_assert(offsetof(zt_window_input, touch_count) == 772);
static_assert(offsetof(zt_window_input, touch_x) == 776);
static_assert(offsetof(zt_window_input, touch_y) == 816);
static_assert(offsetof(zt_window_input, has_accel) == 856);
static_assert(offsetof(zt_window_input, has_gyro) == 860);
static_assert(offsetof(zt_window_input, accel) == 864);
static_assert(offsetof(zt_window_input, gyro) == 876);
static_assert(offsetof(zt_window_input, win_x) == 888);
static_assert(offsetof(zt_window_input, win_y) == 892);
static_assert(offsetof(zt_window_input, mouse_in) == 896);
static_assert(offsetof(zt_window_input, gmouse_x) == 900);
static_assert(offsetof(zt_window_input, gmouse_y) == 904);
static_assert(offsetof(zt_window_input, zoom) == 908);

// The backend table. open_window, get_input and render are required; every
// other slot may be NULL (tables are written with designated initializers,
// so an omitted slot is NULL).
struct zt_graphics_backend {
    const char* name = nullptr;
    bool (*init)(void) = nullptr;
    void (*shutdown)(void) = nullptr;
    void* (*open_window)(const char* title, int width, int height) = nullptr;
    void (*close_window)(void* window) = nullptr;
    void (*pump_events)(void) = nullptr;
    void (*get_input)(void* window, zt_window_input* input) = nullptr;
    void (*render)(void* window, const zt_draw_list* list) = nullptr;
    float (*text_width)(const char* text, float size) = nullptr;
    void (*frame_pace)(void) = nullptr;
    bool (*set_clipboard)(const char* text) = nullptr;
    char* (*get_clipboard)(void) = nullptr;
    void (*text_input)(bool on, float x, float y, float w, float h) = nullptr;
    // Blocks until an event arrives, wake runs or timeout_ms pass, and answers
    // true; answers false at once, without blocking, while events are queued
    // or were taken by the last pump, or the backend wants frames regardless
    // (a screenshot is due). Without it the loop never waits for events.
    bool (*wait_events)(int timeout_ms) = nullptr;
    // Makes a wait_events in progress return; callable from any thread.
    void (*wake)(void) = nullptr;
    // Puts an open window's top-left corner at (x, y) on the desktop, in the
    // pixels the input record's win_x and win_y report.
    void (*move_window)(void* window, int x, int y) = nullptr;
    // The desktop rectangle that windows may use on the display holding the
    // desktop point (x, y) (the first display when none holds it), without
    // the system's panels and docks, in the pixels of win_x and win_y. False
    // when it cannot be known.
    bool (*display_bounds)(int x, int y, int* out_x, int* out_y, int* out_w, int* out_h) = nullptr;
};

// What a backend module exports.
using zt_backend_getter = const zt_graphics_backend* (*)(void);
inline constexpr const char* ZT_BACKEND_SYMBOL = "zentro_get_graphics_backend";

extern "C" {

// The graphics layer.
const zt_graphics_backend* zt_gfx_backend(void);
const zt_graphics_backend* zt_gfx_backend_current(void);
const zt_graphics_backend* zt_gfx_null_backend(void);
bool zt_gfx_set_backend(const zt_graphics_backend* table);
bool zt_gfx_load_backend(const char* path);
bool zt_gfx_set_clipboard(const char* text);
char* zt_gfx_get_clipboard(void);
void zt_gfx_text_input(bool on, float x, float y, float w, float h);
float zt_gfx_text_width(const char* text, float size);
bool zt_gfx_window_is_open(zt_block* block);
// A window whose scene answers the window manager's close itself: the request
// reaches the scene as the "close" field of its input record and the window
// stays open; the scene ends the loop with zt_gfx_request_quit. Signals and
// zt_gfx_request_quit end the loop as before.
void zt_gfx_window_set_close_asks(zt_block* block, bool asks);
// Moves the open window of a Graphics.Window block to (x, y) on the desktop;
// nothing when it is not open or the backend cannot move windows.
void zt_gfx_window_move(zt_block* block, int x, int y);
// The usable rectangle of the display holding the desktop point (x, y), from
// the started backend; false (outputs untouched) when the backend is not
// started or cannot tell.
bool zt_gfx_display_bounds(int x, int y, int* out_x, int* out_y, int* out_w, int* out_h);

// Where a window of width x height goes in the usable rectangle (ux, uy, uw,
// uh) of a display: each side shrinks to the rectangle's, and the window is
// centred in it.
struct zt_gfx_window_place {
    int x, y, width, height;
};
zt_gfx_window_place zt_gfx_fit_window(int width, int height, int ux, int uy, int uw, int uh);
// A side asked for in numbers: kept within ZT_GFX_MIN_WINDOW_SIDE and
// ZT_GFX_MAX_WINDOW_SIDE; a side that is not positive is left for the window
// block to replace.
int zt_gfx_clamp_window_side(int side);

// Between the layer and the frame loop.
// True while the active backend has been started and not shut down since.
bool zt_gfx_backend_started(void);
// Runs the active backend's shutdown when it was started; clears the started flag.
void zt_gfx_backend_stop(void);
// The number of open windows (0..ZT_GFX_MAX_WINDOWS).
int zt_gfx_window_count(void);
// Closes every open window, last entry of the open-window table first.
void zt_gfx_close_all_windows(void);
// For tests only: closes every open window, stops the backend, forgets the
// active table, closes a loaded backend module and drops the private
// clipboard, so the layer is back to "no backend active".
void zt_gfx_reset(void);

// The graphics library and the frame loop.
const zt_library_descriptor* zt_gfx_descriptor(void);
void zt_gfx_window_close(zt_block* block);
// The frame loop: runs until no window is open or a main window was closed,
// then closes the remaining windows and shuts the backend down. A call made
// while the loop runs (a scene evaluating Graphics.Run) returns at once.
void zt_gfx_run(zt_runtime_context* context);
// Ends the running loop after its current frame, as a close of the main window
// would; safe to call from a signal handler.
void zt_gfx_request_quit(void);

// Frames on demand. A scene that has nothing to animate says so during its
// update with zt_gfx_allow_idle; once the draw lists of every window have
// stayed the same for a while, the loop then waits for the next event (at
// most max_ms) instead of running frames. A scene that never calls it keeps
// the loop running every frame.
void zt_gfx_allow_idle(int max_ms);
// Anything that needs a frame soon asks for one: the loop does not wait
// after the current frame and a wait in progress ends. Any thread.
void zt_gfx_request_frame(void);

}  // extern "C"
