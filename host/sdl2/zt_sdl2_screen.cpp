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

namespace {

// The order of a 32-bit format without padding bits of another meaning, or
// false for any other format.
bool order_of(Uint32 format, zt_sdl2_order& order) {
    switch (format) {
    case SDL_PIXELFORMAT_RGB888:
    case SDL_PIXELFORMAT_ARGB8888:
        order = zt_sdl2_order::xrgb;
        return true;
    case SDL_PIXELFORMAT_BGR888:
    case SDL_PIXELFORMAT_ABGR8888:
        order = zt_sdl2_order::xbgr;
        return true;
    default:
        return false;
    }
}

}  // namespace

zt_sdl2_texture_format zt_sdl2_choose_texture_format(SDL_Renderer* renderer) {
    zt_sdl2_texture_format chosen{SDL_PIXELFORMAT_ARGB8888, zt_sdl2_order::xrgb};
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0) return chosen;
    auto listed = [&info](Uint32 format) {
        for (Uint32 i = 0; i < info.num_texture_formats; i++) {
            if (info.texture_formats[i] == format) return true;
        }
        return false;
    };
    // What the texture is copied into: a renderer that copies pixels on the
    // processor writes the window's own format, and a texture in that very
    // format is copied row by row without a conversion. A renderer that
    // draws through a graphics API samples the texture there, and bytes R,
    // G, B, A are the one layout every such API takes as it is (a software
    // OpenGL turns each pixel of the others around on upload).
    Uint32 preferred[3] = {SDL_PIXELFORMAT_UNKNOWN, SDL_PIXELFORMAT_BGR888, SDL_PIXELFORMAT_ABGR8888};
    if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) {
        SDL_Window* window = SDL_RenderGetWindow(renderer);
        preferred[0] = window != nullptr ? SDL_GetWindowPixelFormat(window) : Uint32{SDL_PIXELFORMAT_UNKNOWN};
        preferred[1] = preferred[2] = SDL_PIXELFORMAT_UNKNOWN;
    }
    zt_sdl2_order order;
    for (Uint32 format : preferred) {
        if (format != SDL_PIXELFORMAT_UNKNOWN && listed(format) && order_of(format, order)) return {format, order};
    }
    for (Uint32 i = 0; i < info.num_texture_formats; i++) {
        if (order_of(info.texture_formats[i], order)) return {info.texture_formats[i], order};
    }
    return chosen;
}

SDL_Texture* zt_sdl2_canvas_texture(SDL_Renderer* renderer, int w, int h, zt_sdl2_order* order) {
    zt_sdl2_texture_format format = zt_sdl2_choose_texture_format(renderer);
    SDL_Texture* texture = SDL_CreateTexture(renderer, format.format, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (texture == nullptr) return nullptr;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    if (order != nullptr) *order = format.order;
    return texture;
}

bool zt_sdl2_screen_texture(zt_sdl2_screen& screen, SDL_Renderer* renderer) {
    int w = screen.frame.width(), h = screen.frame.height();
    if (w <= 0 || h <= 0) return false;
    if (screen.texture != nullptr && screen.texture_w == w && screen.texture_h == h) return true;
    zt_sdl2_screen_lost(&screen);
    zt_sdl2_order order = zt_sdl2_order::xrgb;
    screen.texture = zt_sdl2_canvas_texture(renderer, w, h, &order);
    if (screen.texture == nullptr) return false;
    screen.frame.set_order(order);
    screen.texture_w = w;
    screen.texture_h = h;
    screen.damage.forget();  // the new texture holds nothing yet
    return true;
}

void zt_sdl2_screen_send_rows(zt_sdl2_screen& screen, int y0, int y1) {
    const zt_sdl2_frame& frame = screen.frame;
    if (screen.texture == nullptr || !screen.damage.any_changed()) return;
    // The changed runs within the rows, joined from the first to the last:
    // the tiles between hold what the texture holds already.
    zt_sdl2_bounds rows = zt_sdl2_intersect(frame.whole(), zt_sdl2_bounds{0, y0, frame.width(), y1});
    zt_sdl2_bounds send{};
    screen.damage.each_changed_run(rows, [&](const zt_sdl2_bounds& run) {
        if (send.empty()) {
            send = run;
            return;
        }
        send.x0 = std::min(send.x0, run.x0);
        send.x1 = std::max(send.x1, run.x1);
        send.y0 = std::min(send.y0, run.y0);
        send.y1 = std::max(send.y1, run.y1);
    });
    if (send.empty()) return;
    SDL_Rect rect{send.x0, send.y0, send.x1 - send.x0, send.y1 - send.y0};
    SDL_UpdateTexture(screen.texture, &rect, frame.row(send.y0) + send.x0, frame.pitch());
}

void zt_sdl2_screen_show(zt_sdl2_screen& screen, SDL_Renderer* renderer) {
    if (screen.texture == nullptr) return;
    SDL_RenderSetClipRect(renderer, nullptr);
    SDL_RenderCopy(renderer, screen.texture, nullptr, nullptr);
}
