// The draw-list renderer's command loop and the render slot. A list is drawn
// into a frame of our own in two passes: the first reads every command (its
// extent within the clip in force, its rendered text) and, for a window,
// folds it into the tile hashes; the second draws the commands band by band,
// for a window only within the tiles that changed since its last frame, with
// helper threads when much changed. The frame then reaches the window through
// one streaming texture (zt_sdl2_screen.cpp).
//
// Sections: commands · the two passes · the render slot and draw_list.
#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "zt_draw_list.h"
#include "zt_sdl2_coverage.h"
#include "zt_sdl2_internal.h"
#include "zt_sdl2_screen.h"

namespace {

using Bounds = zt_sdl2_bounds;
using Plan = zt_sdl2_command_plan;

// Coordinates are held within this range before they become ints.
constexpr double COORD_LIMIT = 1 << 28;

int trunc_int(double v) {
    if (!(v == v)) return 0;  // NaN
    return static_cast<int>(std::clamp(std::trunc(v), -COORD_LIMIT, COORD_LIMIT));
}

// trunc(c × 255 + 0.5) within 0..255.
uint32_t channel_rounded(float c) {
    double v = static_cast<double>(c) * 255.0 + 0.5;
    return static_cast<uint32_t>(v >= 255.0 ? 255 : v > 0.0 ? v : 0);  // NaN: 0
}

// trunc(c × 255) within 0..255.
uint32_t channel_truncated(float c) {
    double v = static_cast<double>(c) * 255.0;
    return static_cast<uint32_t>(v >= 255.0 ? 255 : v > 0.0 ? v : 0);
}

// --- commands ------------------------------------------------------------------------

zt_draw_command scaled(const zt_draw_command& c, float scale) {
    zt_draw_command s = c;
    s.x *= scale;
    s.y *= scale;
    s.w *= scale;
    s.h *= scale;
    if (c.kind == ZT_DRAW_POLYGON) {
        int n = zt_draw_get_points(&c, nullptr);
        for (int k = 0; k < n; k++) {
            s.payload.points[k].x *= scale;
            s.payload.points[k].y *= scale;
        }
    } else if (c.kind != ZT_DRAW_TEXT) {
        s.extra *= scale;
    }
    s.size *= scale;
    return s;
}

// The command as it is drawn: scaled by the interface scale.
struct Command {
    const zt_draw_command* command;
    zt_draw_command copy;
    Command(const zt_draw_command& c, float scale) : command(&c) {
        if (scale != 1.0f) {
            copy = scaled(c, scale);
            command = &copy;
        }
    }
    const zt_draw_command& operator*() const { return *command; }
};

bool is_shape(int kind) {
    return (kind >= ZT_DRAW_RECT && kind <= ZT_DRAW_RING) || kind == ZT_DRAW_POLYGON;
}

// The pixels the command may write within the clip; its text.
Plan plan_command(const zt_draw_command& c, const Bounds& clip, zt_sdl2_text_cache& texts) {
    Plan plan;
    if (is_shape(c.kind)) {
        uint32_t packed = zt_sdl2_pack_colour(c.r, c.g, c.b, c.a);
        if ((packed >> 24) == 0) return plan;
        if (c.kind == ZT_DRAW_POLYGON && zt_draw_get_points(&c, nullptr) < 3) return plan;
        plan.area = zt_sdl2_intersect(zt_sdl2_shape_extent(c), clip);
    } else if (c.kind == ZT_DRAW_TEXT) {
        zt_sdl2_text_request request = zt_sdl2_text_request_of(c);
        plan.text = texts.find(request);
        if (plan.text == nullptr) return plan;
        plan.modulate = request.modulate;
        plan.area = zt_sdl2_intersect(zt_sdl2_text_extent(*plan.text, trunc_int(c.x), trunc_int(c.y)), clip);
    } else if (c.kind == ZT_DRAW_IMAGE) {
        if (zt_sdl2_image_drawable(c.image)) plan.area = zt_sdl2_intersect(zt_sdl2_image_extent(c), clip);
    }
    return plan;
}

// Draws the planned command within the area (a part of its planned area, or
// for a clear a part of the frame).
void draw_command(zt_sdl2_canvas& canvas, const zt_draw_command& c, const Plan& plan, const Bounds& area,
                  std::vector<uint32_t>& scratch) {
    uint32_t packed = zt_sdl2_pack_colour(c.r, c.g, c.b, c.a);
    switch (c.kind) {
    case ZT_DRAW_CLEAR:
        canvas.clear(area, channel_truncated(c.r) << 16 | channel_truncated(c.g) << 8 | channel_truncated(c.b));
        return;
    case ZT_DRAW_RECT:
        canvas.begin_shape(area, packed);
        zt_sdl2_fill_round_rect_aa(canvas, c.x, c.y, c.w, c.h, 0.0);
        return;
    case ZT_DRAW_ROUND_RECT:
        canvas.begin_shape(area, packed);
        zt_sdl2_fill_round_rect_aa(canvas, c.x, c.y, c.w, c.h, c.extra);
        return;
    case ZT_DRAW_CIRCLE: {
        double r = c.extra;
        canvas.begin_shape(area, packed);
        zt_sdl2_fill_round_rect_aa(canvas, c.x - r, c.y - r, 2 * r, 2 * r, r);
        return;
    }
    case ZT_DRAW_LINE:
        canvas.begin_shape(area, packed);
        zt_sdl2_draw_line(canvas, c);
        return;
    case ZT_DRAW_RECT_OUTLINE:
        canvas.begin_shape(area, packed);
        zt_sdl2_draw_rect_outline(canvas, c);
        return;
    case ZT_DRAW_RING:
        canvas.begin_shape(area, packed);
        zt_sdl2_draw_ring(canvas, c, packed);
        return;
    case ZT_DRAW_TEXT:
        if (plan.text != nullptr) {
            zt_sdl2_compose_text(canvas, *plan.text, trunc_int(c.x), trunc_int(c.y), plan.modulate, area);
        }
        return;
    case ZT_DRAW_IMAGE:
        zt_sdl2_compose_image(canvas, c, area, scratch);
        return;
    case ZT_DRAW_POLYGON: {
        zt_draw_point points[ZT_DRAW_POINTS_MAX];
        int n = zt_draw_get_points(&c, points);
        canvas.begin_shape(area, packed);
        zt_sdl2_fill_polygon_aa(canvas, points, n);
        return;
    }
    default:
        return;
    }
}

// --- the two passes ------------------------------------------------------------------

// What one drawing of a list works with.
struct Pass {
    zt_sdl2_frame& frame;
    zt_sdl2_text_cache& texts;
    std::vector<Plan>& plans;
    std::vector<std::vector<uint32_t>>& scratch;  // per worker
    zt_sdl2_damage* damage;                       // NULL: every pixel is drawn
    zt_sdl2_workers* workers;                     // NULL: drawn on this thread
};

zt_draw_command black_clear() {
    zt_draw_command c{};
    c.kind = ZT_DRAW_CLEAR;
    c.a = 1.0f;
    return c;
}

// Below this many changed tiles a frame is drawn on the calling thread alone.
constexpr int TILES_FOR_HELPERS = 24;
// The pixel rows of one band: half a tile row, so that a few costly bands
// do not keep the other workers waiting.
constexpr int BAND_ROWS = ZT_SDL2_TILE_SIZE / 2;

// Draws the list into the frame, after an opaque black clear when
// `black_first`. With damage, only the tiles whose commands changed since the
// last frame are drawn; false when none did. finished(y0, y1) is called on
// this thread for the frame's rows in order, each band as soon as it is drawn.
template <class Finished>
bool paint(Pass& pass, const zt_draw_list* list, bool black_first, const Finished& finished) {
    zt_sdl2_frame& frame = pass.frame;
    const Bounds output = frame.whole();
    const float scale = zt_sdl2_ui_scale();
    const int count = list != nullptr ? std::clamp(list->count, 0, ZT_DRAW_LIST_CAPACITY) : 0;
    const zt_draw_command black = black_clear();
    pass.plans.resize(static_cast<size_t>(count));

    // The first pass: where each command draws, its text, the tile hashes.
    if (pass.damage != nullptr) {
        pass.damage->begin(frame.width(), frame.height());
        if (black_first) pass.damage->add(output, zt_draw_command_hash(&black));
    }
    Bounds clip = output;
    for (int i = 0; i < count; i++) {
        Command c(list->commands[i], scale);
        Plan& plan = pass.plans[static_cast<size_t>(i)];
        plan = Plan{};
        switch ((*c).kind) {
        case ZT_DRAW_SET_CLIP: {
            int x = trunc_int((*c).x), y = trunc_int((*c).y);
            int w = std::max(trunc_int((*c).w), 0), h = std::max(trunc_int((*c).h), 0);
            clip = zt_sdl2_intersect(output, Bounds{x, y, static_cast<int>(std::min<int64_t>(int64_t{x} + w, INT_MAX)),
                                                    static_cast<int>(std::min<int64_t>(int64_t{y} + h, INT_MAX))});
            continue;
        }
        case ZT_DRAW_RESET_CLIP:
            clip = output;
            continue;
        case ZT_DRAW_CLEAR:
            plan.area = output;  // a clear ignores the clip
            break;
        default:
            plan = plan_command(*c, clip, pass.texts);
            break;
        }
        if (pass.damage != nullptr && !plan.area.empty()) pass.damage->add(plan.area, zt_draw_command_hash(&*c));
    }
    if (pass.damage != nullptr) {
        pass.damage->finish();
        if (!pass.damage->any_changed()) return false;
    }

    // The second pass, band by band of tile rows: the bands hold different
    // pixels, so they may be drawn at once, each in list order.
    const bool everywhere = pass.damage == nullptr || pass.damage->all_changed();
    Plan whole;
    whole.area = output;
    auto draw_band = [&](int worker, int band) {
        zt_sdl2_canvas canvas(frame);
        std::vector<uint32_t>& scratch = pass.scratch[static_cast<size_t>(worker)];
        const Bounds band_area = zt_sdl2_intersect(
            output, Bounds{0, band * BAND_ROWS, output.x1, (band + 1) * BAND_ROWS});
        if (!everywhere) {
            // A band without a changed tile draws nothing: its commands are not walked.
            bool changed_here = false;
            pass.damage->each_changed_run(band_area, [&](const Bounds&) { changed_here = true; });
            if (!changed_here) return;
        }
        auto draw = [&](const zt_draw_command& c, const Plan& plan) {
            Bounds area = zt_sdl2_intersect(plan.area, band_area);
            if (area.empty()) return;
            if (everywhere) {
                draw_command(canvas, c, plan, area, scratch);
                return;
            }
            pass.damage->each_changed_run(area, [&](const Bounds& run) { draw_command(canvas, c, plan, run, scratch); });
        };
        if (black_first) draw(black, whole);
        for (int i = 0; i < count; i++) {
            const Plan& plan = pass.plans[static_cast<size_t>(i)];
            if (plan.area.y1 <= band_area.y0 || plan.area.y0 >= band_area.y1 || plan.area.empty()) continue;
            Command c(list->commands[i], scale);
            draw(*c, plan);
        }
    };
    const int bands = (frame.height() + BAND_ROWS - 1) / BAND_ROWS;
    auto band_drawn = [&](int band) { finished(band * BAND_ROWS, std::min((band + 1) * BAND_ROWS, frame.height())); };
    const int changed = pass.damage != nullptr ? pass.damage->changed_count() : bands * 1000;
    if (pass.workers != nullptr && changed >= TILES_FOR_HELPERS) {
        pass.workers->run_in_order(bands, draw_band, band_drawn);
    } else {
        for (int band = 0; band < bands; band++) {
            draw_band(0, band);
            band_drawn(band);
        }
    }
    return true;
}

}  // namespace

uint32_t zt_sdl2_pack_colour(float r, float g, float b, float a) {
    return channel_rounded(r) | channel_rounded(g) << 8 | channel_rounded(b) << 16 | channel_rounded(a) << 24;
}

// --- the render slot and draw_list ---------------------------------------------------

bool zt_sdl2_render_frame(zt_sdl2_window* w, const zt_draw_list* list, bool always) {
    if (w == nullptr || w->renderer == nullptr) return false;
    SDL_Renderer* renderer = w->renderer;
    zt_sdl2_screen* screen = w->screen;
    int width = 0, height = 0;
    if (screen != nullptr && SDL_GetRendererOutputSize(renderer, &width, &height) == 0 && width > 0 &&
        height > 0 && screen->frame.resize(width, height) && zt_sdl2_screen_texture(*screen, renderer)) {
        // A list that starts with a clear covers every pixel itself.
        bool black_first = list == nullptr || list->count <= 0 || list->commands[0].kind != ZT_DRAW_CLEAR;
        Pass pass{screen->frame, screen->texts, screen->plans, screen->scratch, &screen->damage,
                  screen->workers.get()};
        // Each band goes to the texture as soon as it is drawn, while the next are drawn.
        bool changed =
            paint(pass, list, black_first, [screen](int y0, int y1) { zt_sdl2_screen_send_rows(*screen, y0, y1); });
        screen->texts.end_frame();
        // The window shows this very frame already.
        if (!changed && !always) return false;
        zt_sdl2_screen_show(*screen, renderer);
        return true;
    }
    // Without a screen of its own, the list is drawn over black through draw_list.
    SDL_RenderSetClipRect(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    zt_sdl2_draw_list(renderer, list);
    return true;
}

extern "C" {

void zt_sdl2_draw_list(SDL_Renderer* renderer, const zt_draw_list* list) {
    if (renderer == nullptr || list == nullptr) return;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    // Each list starts unclipped: a clip left set by an earlier list does not carry over.
    SDL_RenderSetClipRect(renderer, nullptr);
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return;
    // What the renderer shows now is drawn over: read back, drawn into and sent again.
    zt_sdl2_frame frame;
    if (!frame.resize(w, h)) return;
    zt_sdl2_order order = zt_sdl2_order::xrgb;
    SDL_Texture* texture = zt_sdl2_canvas_texture(renderer, w, h, &order);
    if (texture == nullptr) return;
    frame.set_order(order);
    Uint32 read_format = order == zt_sdl2_order::xrgb ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_ABGR8888;
    if (SDL_RenderReadPixels(renderer, nullptr, read_format, frame.row(0), frame.pitch()) != 0) {
        SDL_DestroyTexture(texture);
        return;
    }
    for (int y = 0; y < h; y++) {
        uint32_t* p = frame.row(y);
        for (int x = 0; x < w; x++) p[x] |= ZT_SDL2_OPAQUE;
    }
    zt_sdl2_text_cache texts;
    std::vector<Plan> plans;
    std::vector<std::vector<uint32_t>> scratch(1);
    Pass pass{frame, texts, plans, scratch, nullptr, nullptr};
    paint(pass, list, false, [](int, int) {});
    SDL_UpdateTexture(texture, nullptr, frame.pixels(), frame.pitch());
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_DestroyTexture(texture);
}

void zt_sdl2_render(void* window, const zt_draw_list* list) {
    auto* w = static_cast<zt_sdl2_window*>(window);
    if (w == nullptr || w->renderer == nullptr) return;
    // A frame that repeats the one on the window is not shown again, unless
    // the window asked for it (exposed, resized, ...) or a screenshot may read it.
    bool shown = zt_sdl2_render_frame(w, list, w->must_show || zt_sdl2_screenshot_pending());
    zt_sdl2_screenshot_hook(w);
    if (!shown) return;
    SDL_RenderPresent(w->renderer);
    w->must_show = false;
}

}  // extern "C"
