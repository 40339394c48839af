// What the SDL2 backend's files share: the window record, the key-code table,
// colour packing, the per-window text texture cache, the font cache and the
// pure rules of scale, pacing and screenshots (kept apart so tests reach them).
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstddef>
#include <cstdint>

#include "zt_gfx.h"
#include "zt_keys.h"
#include "zt_sdl2.h"

struct zt_sdl2_render_cache;

// One open window, handed to the graphics layer as an opaque handle.
struct zt_sdl2_window {
    SDL_Window* window;
    SDL_Renderer* renderer;
    uint32_t id;               // SDL window id, routes events
    zt_window_input input;     // this frame's record
    bool moved;                // a motion or button event gave the pointer position this frame
    zt_sdl2_window* next;      // the list runs newest first
    zt_sdl2_render_cache* cache;  // rendered texts and shapes of this renderer, kept between frames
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
bool zt_sdl2_started(void);
// The main window (the first opened), or NULL.
zt_sdl2_window* zt_sdl2_main_window(void);
zt_sdl2_window* zt_sdl2_first_window(void);

// --- renderer (zt_sdl2_render.cpp) --------------------------------------------

// r | g << 8 | b << 16 | a << 24, each channel trunc(c × 255 + 0.5) within 0..255.
uint32_t zt_sdl2_pack_colour(float r, float g, float b, float a);
// Draws the list; with a window's cache, rendered texts and (on a software
// renderer) the writes of anti-aliased shapes are reused across frames.
void zt_sdl2_draw_list_cached(SDL_Renderer* renderer, const zt_draw_list* list, zt_sdl2_render_cache* cache);
zt_sdl2_render_cache* zt_sdl2_render_cache_new(void);
// Destroys the cache's textures: call before the renderer goes.
void zt_sdl2_render_cache_free(zt_sdl2_render_cache* cache);
// The number of texts and of shapes held.
size_t zt_sdl2_render_cache_texts(const zt_sdl2_render_cache* cache);
size_t zt_sdl2_render_cache_shapes(const zt_sdl2_render_cache* cache);
// Whether anti-aliased shapes on a software renderer's window are written into
// the window surface directly (the default) or through one renderer call per
// coverage rectangle; both give the same pixels.
void zt_sdl2_set_direct_fill(bool on);

// --- fonts, pacing, screenshots (zt_sdl2_fonts.cpp) ----------------------------

inline constexpr int ZT_SDL2_FONT_CACHE_MAX = 64;
inline constexpr size_t ZT_SDL2_SHOT_NAME_MAX = 1199;

int zt_sdl2_font_cache_count(void);
// Font files tried (opened or not) since the start: a missing file is tried once.
long zt_sdl2_font_open_attempts(void);
// Milliseconds to wait after a frame that took `elapsed_ms`: trunc(16.6 - elapsed)
// below 15.5 ms, else 0.
int zt_sdl2_pace_delay_ms(double elapsed_ms);
// The screenshot file name for shot `index`: with count above 1 the pattern's
// first %d or %0Nd receives the index and every other byte is taken literally;
// with count 1 the pattern is the name. Cut to 1,199 bytes at a character
// boundary. False when the result would be empty.
bool zt_sdl2_shot_name(const char* pattern, int index, int count, char* out, size_t out_size);
// The screenshot hook: run by render after drawing and before presenting.
void zt_sdl2_screenshot_hook(zt_sdl2_window* window);
// Forgets the screenshot frame count and done flag (tests).
void zt_sdl2_screenshot_reset(void);
