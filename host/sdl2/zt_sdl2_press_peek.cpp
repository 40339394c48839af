// A look at the left presses waiting in SDL's event queue while the frame is
// held up (a long script slice): the window system's events are pumped into
// the queue and read in place, so every event stays queued, in order, for the
// frame that takes it.
#include <SDL.h>

#include "zt_sdl2.h"
#include "zt_sdl2_internal.h"

namespace {

// Presses looked at in one call: a person clicks a few times during a held-up
// frame, never this many.
constexpr int PEEKED_PRESSES = 16;

}  // namespace

extern "C" {

bool zt_sdl2_peek_presses(zt_sdl2_press_visit visit, void* data) {
    if (visit == nullptr || !zt_sdl2_started()) return false;
    SDL_PumpEvents();
    SDL_Event events[PEEKED_PRESSES];
    const int count = SDL_PeepEvents(events, PEEKED_PRESSES, SDL_PEEKEVENT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONDOWN);
    const zt_sdl2_window* main_window = zt_sdl2_main_window();
    const float scale = zt_sdl2_ui_scale();
    for (int i = 0; i < count; i++) {
        const SDL_MouseButtonEvent& button = events[i].button;
        if (button.button != SDL_BUTTON_LEFT || button.which == SDL_TOUCH_MOUSEID) continue;
        const zt_sdl2_window* w = zt_sdl2_first_window();
        while (w != nullptr && w->id != button.windowID) w = w->next;
        if (w == nullptr) continue;
        int window_x = 0;
        int window_y = 0;
        SDL_GetWindowPosition(w->window, &window_x, &window_y);
        zt_sdl2_queued_press press{};
        press.main_window = w == main_window;
        press.x = static_cast<float>(button.x) / scale;
        press.y = static_cast<float>(button.y) / scale;
        press.desktop_x = static_cast<float>(window_x + button.x);
        press.desktop_y = static_cast<float>(window_y + button.y);
        if (visit(&press, data)) return true;
    }
    return false;
}

}  // extern "C"
