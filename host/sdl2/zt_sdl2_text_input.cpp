// The SDL2 backend's on-screen text input: the rectangle where text is being
// typed, in window pixels, and text input kept on where there is no screen keyboard.
#include <algorithm>
#include <cmath>

#include "zt_sdl2_internal.h"

SDL_Rect zt_sdl2_text_input_rect(float x, float y, float w, float h, float scale) {
    double s = scale;
    auto whole = [](double v) {
        return v == v ? static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9)) : 0;  // NaN: 0
    };
    return SDL_Rect{whole(x * s), whole(y * s), whole(w * s + 0.5), whole(h * s + 0.5)};
}

extern "C" {

void zt_sdl2_text_input(bool on, float x, float y, float w, float h) {
    if (!zt_sdl2_init()) return;
    if (on) {
        SDL_Rect rect = zt_sdl2_text_input_rect(x, y, w, h, zt_sdl2_ui_scale());
        SDL_SetTextInputRect(&rect);
        SDL_StartTextInput();
    } else if (SDL_HasScreenKeyboardSupport()) {
        SDL_StopTextInput();
    }
}

}  // extern "C"
