// A window's way to the screen: the frame drawn in memory, the tiles that
// changed, the texts kept between frames, the helper threads that draw, and
// one streaming texture of the frame's size that receives the changed rows
// and is copied to the window once per frame. Nothing here depends on which
// renderer SDL chose.
#pragma once

#include <SDL.h>

#include <memory>
#include <vector>

#include "zt_sdl2_canvas.h"
#include "zt_sdl2_compose.h"
#include "zt_sdl2_damage.h"
#include "zt_sdl2_workers.h"

// What a command of the frame draws: the pixels it may write (its extent
// within the clip in force; the whole frame for a clear) and its text.
struct zt_sdl2_command_plan {
    zt_sdl2_bounds area;
    const zt_sdl2_text_image* text = nullptr;
    int modulate = 256;
};

// At most this many threads work on a frame: the helpers that draw its bands
// and the calling thread, which draws bands too and sends them on.
inline constexpr int ZT_SDL2_DRAW_THREADS_MAX = 8;

struct zt_sdl2_screen {
    zt_sdl2_frame frame;
    zt_sdl2_damage damage;
    zt_sdl2_text_cache texts;
    std::vector<zt_sdl2_command_plan> plans;       // one per command of the frame
    std::unique_ptr<zt_sdl2_workers> workers;
    std::vector<std::vector<uint32_t>> scratch;    // one row of an image, per worker
    SDL_Texture* texture = nullptr;
    int texture_w = 0, texture_h = 0;
};

zt_sdl2_screen* zt_sdl2_screen_new(void);
// Destroys the texture and frees the screen: call before the renderer goes.
void zt_sdl2_screen_free(zt_sdl2_screen* screen);
// The next frame is drawn whole, and texts are rendered anew.
void zt_sdl2_screen_forget(zt_sdl2_screen* screen);
// The renderer lost its textures: the texture is made anew and filled whole.
void zt_sdl2_screen_lost(zt_sdl2_screen* screen);

// The texture format a frame is shown through, and the frame's order that
// matches it byte for byte.
struct zt_sdl2_texture_format {
    Uint32 format;
    zt_sdl2_order order;
};
// The 32-bit format among those the renderer lists that reaches the window
// with the least work: for a renderer that copies on the processor the
// window's own format, for others bytes R, G, B, A; else the first listed.
zt_sdl2_texture_format zt_sdl2_choose_texture_format(SDL_Renderer* renderer);
// A streaming texture of w × h in the chosen format, unblended, and the
// order the frame must be drawn in for it (when `order` is not NULL); NULL on
// failure.
SDL_Texture* zt_sdl2_canvas_texture(SDL_Renderer* renderer, int w, int h, zt_sdl2_order* order);
// Makes the texture when there is none or its size is not the frame's; a
// new texture sets the frame's order and makes the next frame drawn whole.
// False without a texture.
bool zt_sdl2_screen_texture(zt_sdl2_screen& screen, SDL_Renderer* renderer);
// Sends the changed tiles within the frame's rows [y0, y1) to the texture.
void zt_sdl2_screen_send_rows(zt_sdl2_screen& screen, int y0, int y1);
// Copies the texture over the whole render target.
void zt_sdl2_screen_show(zt_sdl2_screen& screen, SDL_Renderer* renderer);
