// The SDL2 backend's clipboard slots.
#include <cstdlib>
#include <cstring>

#include "zt_sdl2_internal.h"

extern "C" {

bool zt_sdl2_set_clipboard(const char* text) {
    // Each call makes sure SDL is initialised first.
    if (!zt_sdl2_init()) return false;
    return SDL_SetClipboardText(text != nullptr ? text : "") == 0;
}

char* zt_sdl2_get_clipboard(void) {
    if (!zt_sdl2_init()) return nullptr;
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return nullptr;
    // The caller gets a strdup copy to release with free(), not SDL_free(); an empty clipboard
    // gives null.
    char* copy = text[0] != '\0' ? strdup(text) : nullptr;
    SDL_free(text);
    return copy;
}

}  // extern "C"
