// SDL's event queue between the editor's frames. A look at the left presses
// waiting in it while the frame is held up (a long script slice): the window
// system's events are pumped into the queue and read in place, so every
// event stays queued, in order, for the frame that takes it. And the events a
// script may take from it while the editor runs on SDL: only those of windows
// the script opened. Events of the editor's windows (a press on "Parar", F5,
// Escape) and events of no window (the quit request, devices, the backend's
// wake-ups) stay queued, in order, for the editor's own frame.
#include <SDL.h>

#include "zt_sdl2.h"
#include "zt_sdl2_internal.h"

namespace {

// Presses looked at in one call: a person clicks a few times during a held-up
// frame, never this many.
constexpr int PEEKED_PRESSES = 16;

// The window an event belongs to; 0 for an event of no window.
Uint32 window_of(const SDL_Event& event) {
    switch (event.type) {
    case SDL_WINDOWEVENT: return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return event.key.windowID;
    case SDL_TEXTEDITING: return event.edit.windowID;
#if SDL_VERSION_ATLEAST(2, 0, 22)
    case SDL_TEXTEDITING_EXT: return event.editExt.windowID;
#endif
    case SDL_TEXTINPUT: return event.text.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID;
    case SDL_MOUSEWHEEL: return event.wheel.windowID;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: return event.tfinger.windowID;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE: return event.drop.windowID;
    default: return 0;
    }
}

bool editor_window(Uint32 id) {
    for (const zt_sdl2_window* w = zt_sdl2_first_window(); w != nullptr; w = w->next) {
        if (w->id == id) return true;
    }
    return false;
}

struct taking {
    SDL_Event* out;
    bool taken;
};

// Runs with SDL's queue locked, over every queued event in order: the first
// event of a window that is not the editor's is copied out and removed; every
// other event stays.
int SDLCALL take_first_of_script(void* data, SDL_Event* event) {
    auto* t = static_cast<taking*>(data);
    if (t->taken) return 1;
    const Uint32 id = window_of(*event);
    if (id == 0 || editor_window(id)) return 1;
    *t->out = *event;
    t->taken = true;
    return 0;
}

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

bool zt_sdl2_take_script_event(SDL_Event* out) {
    if (out == nullptr || !zt_sdl2_started()) return false;
    SDL_PumpEvents();
    taking t{out, false};
    SDL_FilterEvents(take_first_of_script, &t);
    return t.taken;
}
