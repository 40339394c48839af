// The streaming texture of a window's frame: made, filled with the changed
// rows, copied to the window.
#include "zt_sdl2_screen.h"

#include <algorithm>
#include <new>

zt_sdl2_screen* zt_sdl2_screen_new(void) {
    auto* screen = new (std::nothrow) zt_sdl2_screen;
    if (screen == nullptr) return nullptr;
    try {
        screen->plans.reserve(ZT_DRAW_LIST_CAPACITY);  // a steady frame allocates nothing
        int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, ZT_SDL2_DRAW_THREADS_MAX);
        screen->workers = std::make_unique<zt_sdl2_workers>(threads - 1);
        screen->scratch.resize(static_cast<size_t>(screen->workers->count()));
    } catch (const std::bad_alloc&) {
        delete screen;
        return nullptr;
    }
    return screen;
}

void zt_sdl2_screen_free(zt_sdl2_screen* screen) {
    if (screen == nullptr) return;
    if (screen->texture != nullptr) SDL_DestroyTexture(screen->texture);
    delete screen;
}

void zt_sdl2_screen_forget(zt_sdl2_screen* screen) {
    if (screen == nullptr) return;
    screen->damage.forget();
    screen->texts.clear();
}

void zt_sdl2_screen_lost(zt_sdl2_screen* screen) {
    if (screen == nullptr) return;
    if (screen->texture != nullptr) SDL_DestroyTexture(screen->texture);
    screen->texture = nullptr;
    screen->texture_w = screen->texture_h = 0;
}

SDL_Texture* zt_sdl2_canvas_texture(SDL_Renderer* renderer, int w, int h) {
    // Both formats hold 0xFFRRGGBB as it lies in the canvas; a renderer that
    // lists the one without alpha first copies it as it is.
    Uint32 format = SDL_PIXELFORMAT_ARGB8888;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        for (Uint32 i = 0; i < info.num_texture_formats; i++) {
            Uint32 f = info.texture_formats[i];
            if (f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888) {
                format = f;
                break;
            }
        }
    }
    SDL_Texture* texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (texture != nullptr) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    return texture;
}

bool zt_sdl2_screen_upload(zt_sdl2_screen& screen, SDL_Renderer* renderer, bool whole) {
    const zt_sdl2_frame& canvas = screen.frame;
    int w = canvas.width(), h = canvas.height();
    if (w <= 0 || h <= 0) return false;
    if (screen.texture == nullptr || screen.texture_w != w || screen.texture_h != h) {
        if (screen.texture != nullptr) SDL_DestroyTexture(screen.texture);
        screen.texture = zt_sdl2_canvas_texture(renderer, w, h);
        screen.texture_w = screen.texture_h = 0;
        if (screen.texture == nullptr) return false;
        screen.texture_w = w;
        screen.texture_h = h;
        whole = true;
    }
    if (whole || screen.damage.all_changed()) {
        SDL_UpdateTexture(screen.texture, nullptr, canvas.pixels(), canvas.pitch());
        return true;
    }
    if (!screen.damage.any_changed()) return true;
    // The changed runs, joined per tile row from the first to the last, and
    // rows of the same span joined into one rectangle.
    zt_sdl2_bounds pending{};
    auto send = [&](const zt_sdl2_bounds& b) {
        if (b.empty()) return;
        SDL_Rect rect{b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
        SDL_UpdateTexture(screen.texture, &rect, canvas.row(b.y0) + b.x0, canvas.pitch());
    };
    zt_sdl2_bounds row{};
    screen.damage.each_changed_run(canvas.whole(), [&](const zt_sdl2_bounds& run) {
        if (!row.empty() && row.y0 == run.y0) {
            row.x0 = std::min(row.x0, run.x0);
            row.x1 = std::max(row.x1, run.x1);
            return;
        }
        if (!row.empty()) {
            if (!pending.empty() && pending.x0 == row.x0 && pending.x1 == row.x1 && pending.y1 == row.y0) {
                pending.y1 = row.y1;
            } else {
                send(pending);
                pending = row;
            }
        }
        row = run;
    });
    if (!pending.empty() && pending.x0 == row.x0 && pending.x1 == row.x1 && pending.y1 == row.y0) {
        pending.y1 = row.y1;
        send(pending);
    } else {
        send(pending);
        send(row);
    }
    return true;
}

void zt_sdl2_screen_show(zt_sdl2_screen& screen, SDL_Renderer* renderer) {
    if (screen.texture == nullptr) return;
    SDL_RenderSetClipRect(renderer, nullptr);
    SDL_RenderCopy(renderer, screen.texture, nullptr, nullptr);
}
