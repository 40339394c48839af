// What the SDL2 backend's files share: the window record, the key-code table,
// colour packing, the font cache and the pure rules of scale, pacing and
// screenshots (kept apart so tests reach them).
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstddef>
#include <cstdint>

#include "zt_gfx.h"
#include "zt_keys.h"
#include "zt_sdl2.h"

struct zt_sdl2_screen;

// One open window, handed to the graphics layer as an opaque handle.
struct zt_sdl2_window {
    SDL_Window* window;
    SDL_Renderer* renderer;
    uint32_t id;               // SDL window id, routes events
    zt_window_input input;     // this frame's record
    bool moved;                // a motion or button event gave the pointer position this frame
    zt_sdl2_window* next;      // the list runs newest first
    zt_sdl2_screen* screen;    // the frame drawn in memory and its texture, kept between frames
    bool must_show;            // the next frame is shown even when it repeats the last
};

inline constexpr float ZT_SDL2_SCALE_MIN = 1.0f;
inline constexpr float ZT_SDL2_SCALE_MAX = 3.0f;
inline constexpr size_t ZT_SDL2_TEXT_MAX = sizeof(zt_window_input::text) - 1;          // 63
inline constexpr size_t ZT_SDL2_DROP_MAX = sizeof(zt_window_input::drop_file) - 1;     // 511

// Modifier bits of key_mod and mod_state.
inline constexpr int ZT_SDL2_MOD_SHIFT = 1;
inline constexpr int ZT_SDL2_MOD_CTRL = 2;
inline constexpr int ZT_SDL2_MOD_ALT = 4;

// --- start, windows, events (zt_sdl2_backend.cpp) -----------------------------

// The program's key code of an SDL scancode: 127 for every key outside the table.
int zt_sdl2_key_code(int scancode);
// SDL modifier bits as 1 shift, 2 control, 4 alt.
int zt_sdl2_mod_bits(int sdl_mod);
// The scale of a ZENTRO_UI_SCALE text (NULL when unset): 1 unless it reads as a
// number of at least 1; at most 3.
float zt_sdl2_parse_scale(const char* text);
// One byte per key code, 1 while a key of that code is held.
void zt_sdl2_held_keys(const Uint8* state, int count, uint8_t held[ZT_KEY_COUNT]);

inline constexpr int ZT_SDL2_SENSOR_VALUES = 3;

// What the event pump reads from the devices once per frame, for every window.
struct zt_sdl2_snapshot {
    uint8_t held[ZT_KEY_COUNT]{};
    SDL_Window* keyboard_focus = nullptr;
    SDL_Window* mouse_focus = nullptr;
    int touch_count = 0;  // at most ZT_MAX_TOUCHES over all devices
    float touch_x[ZT_MAX_TOUCHES]{};  // normalised 0..1, as SDL gives them
    float touch_y[ZT_MAX_TOUCHES]{};
    int has_accel = 0;
    int has_gyro = 0;
    float accel[ZT_SDL2_SENSOR_VALUES]{};
    float gyro[ZT_SDL2_SENSOR_VALUES]{};
    int gmouse_x = 0, gmouse_y = 0;
    int mouse_x = 0, mouse_y = 0;
    Uint32 buttons = 0;
    int mod_state = 0;
};
// Adds a finger at normalised (x, y); false (and nothing added) once
// ZT_MAX_TOUCHES fingers are in.
bool zt_sdl2_snapshot_add_touch(zt_sdl2_snapshot& snapshot, float x, float y);
// Fills the window's input record from the snapshot (the last steps of the pump).
void zt_sdl2_apply_snapshot(zt_sdl2_window* window, const zt_sdl2_snapshot& snapshot);
bool zt_sdl2_started(void);
// The main window (the first opened), or NULL.
zt_sdl2_window* zt_sdl2_main_window(void);
zt_sdl2_window* zt_sdl2_first_window(void);
// While the backend runs: pumps the window system's events and takes the
// first queued event of a window that is none of the backend's (one a script
// opened) into `out`, leaving every other event queued in order. False when
// there is none, or the backend is not running.
bool zt_sdl2_take_script_event(SDL_Event* out);

// --- renderer (zt_sdl2_render.cpp) --------------------------------------------

// r | g << 8 | b << 16 | a << 24, each channel trunc(c × 255 + 0.5) within 0..255.
uint32_t zt_sdl2_pack_colour(float r, float g, float b, float a);
// The render slot up to the screenshot hook: the window's frame drawn and
// copied to its renderer, not yet presented. False when the frame repeats the
// last one shown and is not copied (never with `always`).
bool zt_sdl2_render_frame(zt_sdl2_window* window, const zt_draw_list* list, bool always);

// --- fonts (zt_sdl2_fonts.cpp), pacing (zt_sdl2_pacing.cpp), screenshots (zt_sdl2_screenshots.cpp)

inline constexpr int ZT_SDL2_FONT_CACHE_MAX = 64;
inline constexpr size_t ZT_SDL2_SHOT_NAME_MAX = 1199;

int zt_sdl2_font_cache_count(void);
// Font files tried (opened or not) since the start: a missing file is tried once.
long zt_sdl2_font_open_attempts(void);
// Milliseconds to wait after a frame that took `elapsed_ms`: trunc(16.6 - elapsed)
// below 15.5 ms, else 0.
int zt_sdl2_pace_delay_ms(double elapsed_ms);
// The clock frame pacing reads and waits on: SDL's performance counter and
// SDL_Delay for the frame_pace slot.
struct zt_sdl2_clock {
    Uint64 (*frequency)(void);
    Uint64 (*counter)(void);
    void (*delay)(Uint32 ms);
};
// The frame clock: the counter at the end of the previous frame, 0 before the first.
struct zt_sdl2_pacer {
    Uint64 previous = 0;
};
// Ends a frame: waits what zt_sdl2_pace_delay_ms asks for the time since the
// previous frame ended, then notes the counter.
void zt_sdl2_pace_frame(zt_sdl2_pacer& pacer, const zt_sdl2_clock& clock);

// Waiting for events (zt_sdl2_pacing.cpp). Chooses how waits end for the
// video driver in use; run when the backend starts.
void zt_sdl2_wait_start(void);
// Blocks until an event is queued, zt_sdl2_wake runs or timeout_ms pass and
// answers true; false at once when an event is queued already.
bool zt_sdl2_wait(int timeout_ms);
// The event zt_sdl2_wake queues: it carries nothing.
bool zt_sdl2_is_wake_event(const SDL_Event& event);

// --- text input (zt_sdl2_text_input.cpp) ----------------------------------------

// The text-input rectangle in window pixels: x and y times the scale,
// truncated; w and h as trunc(v × scale + 0.5).
SDL_Rect zt_sdl2_text_input_rect(float x, float y, float w, float h, float scale);
// The screenshot file name for shot `index`: with count above 1 the pattern's
// first %d or %0Nd receives the index and every other byte is taken literally;
// with count 1 the pattern is the name. Cut to 1,199 bytes at a character
// boundary. False when the result would be empty.
bool zt_sdl2_shot_name(const char* pattern, int index, int count, char* out, size_t out_size);
// The screenshot hook: run by render after drawing and before presenting.
void zt_sdl2_screenshot_hook(zt_sdl2_window* window);
// Whether ZENTRO_SHOT asks for screenshots that are not all taken yet.
bool zt_sdl2_screenshot_pending(void);
// Forgets the screenshot frame count and done flag (tests).
void zt_sdl2_screenshot_reset(void);
