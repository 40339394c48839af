// The screenshot mode: ZENTRO_SHOT names the file (or, with ZENTRO_SHOT_COUNT
// above 1, the printf pattern of the files) that the main window's frames are
// saved to as BMP, from the frame ZENTRO_SHOT_FRAMES on, every
// ZENTRO_SHOT_STEP frames; after the last one the program ends.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zt_sdl2_internal.h"
#include "zt_utf8.h"

namespace {

// Counted from 1, so without ZENTRO_SHOT_FRAMES the 30th counted frame is the first one saved.
constexpr int SHOT_FIRST_DEFAULT = 30;

struct Shots {
    long long frames = 0;
    bool done = false;
};

Shots g_shots;

// The value of an environment variable that holds a whole decimal integer.
bool env_int(const char* name, long& value) {
    const char* text = std::getenv(name);
    if (text == nullptr || text[0] == '\0') return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // ERANGE, text without digits and trailing characters ("30x") are refused; the int range keeps
    // the caller's later casts lossless where long is wider.
    if (errno != 0 || end == text || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
    value = v;
    return true;
}

// The index conversion at pattern[i] ("%d" or "%0Nd"): its length and width, or 0.
size_t index_conversion(const char* pattern, size_t i, int& width) {
    if (pattern[i] != '%') return 0;
    size_t j = i + 1;
    width = 0;
    if (pattern[j] == '0') {
        j++;
        while (pattern[j] >= '0' && pattern[j] <= '9') {
            // Capped at each digit, so a long width can neither overflow the int nor outgrow the
            // number buffer of zt_sdl2_shot_name.
            width = std::min(width * 10 + (pattern[j] - '0'), static_cast<int>(ZT_SDL2_SHOT_NAME_MAX));
            j++;
        }
    }
    return pattern[j] == 'd' ? j + 1 - i : 0;
}


}  // namespace

// The pattern is never handed to printf as a format: the first index conversion is replaced and
// every other character is copied as it stands. With count 3 and index 7, "f%03d.bmp" gives
// "f007.bmp"; with count 1 the pattern itself is the name.
bool zt_sdl2_shot_name(const char* pattern, int index, int count, char* out, size_t out_size) {
    if (out == nullptr || out_size == 0) return false;
    out[0] = '\0';
    if (pattern == nullptr) return false;
    std::string name;
    if (count > 1) {
        bool placed = false;
        for (size_t i = 0; pattern[i] != '\0';) {
            int width = 0;
            size_t length = placed ? 0 : index_conversion(pattern, i, width);
            if (length == 0) {
                name.push_back(pattern[i++]);
                continue;
            }
            char number[ZT_SDL2_SHOT_NAME_MAX + 16];
            std::snprintf(number, sizeof number, "%0*d", width, index);
            name.append(number);
            placed = true;
            i += length;
        }
    } else {
        name.assign(pattern);
    }
    return zt_utf8_copy(out, std::min(ZT_SDL2_SHOT_NAME_MAX + 1, out_size), name.c_str()) > 0;
}

void zt_sdl2_screenshot_reset(void) { g_shots = Shots{}; }

bool zt_sdl2_screenshot_pending(void) {
    const char* pattern = std::getenv("ZENTRO_SHOT");
    return !g_shots.done && pattern != nullptr && pattern[0] != '\0';
}

// With first 30, step 10 and count 3, frames 30, 40 and 50 get the indices 0, 1 and 2, and the
// program ends in the call for frame 50. Step 0 takes consecutive frames.
void zt_sdl2_screenshot_hook(zt_sdl2_window* window) {
    if (g_shots.done || window == nullptr || window->renderer == nullptr) return;
    const char* pattern = std::getenv("ZENTRO_SHOT");
    if (pattern == nullptr || pattern[0] == '\0' || window != zt_sdl2_main_window()) return;
    long first = SHOT_FIRST_DEFAULT, count = 1, step = 0;
    if (long v = 0; env_int("ZENTRO_SHOT_FRAMES", v) && v > 0) first = v;
    if (long v = 0; env_int("ZENTRO_SHOT_COUNT", v) && v > 1) count = v;
    if (long v = 0; env_int("ZENTRO_SHOT_STEP", v) && v > 0) step = v;

    // Counted only after the checks above, so other windows' frames do not move the count.
    long long n = ++g_shots.frames;
    if (n < first) return;
    long long since = n - first;
    if (step > 0 && since % step != 0) return;
    long long index = step > 0 ? since / step : since;
    if (index > INT_MAX) return;

    char name[ZT_SDL2_SHOT_NAME_MAX + 1];
    if (zt_sdl2_shot_name(pattern, static_cast<int>(index), static_cast<int>(count), name, sizeof name)) {
        int w = 0, h = 0;
        SDL_Surface* surface = nullptr;
        // The renderer's output size is in pixels and can differ from the window's size on
        // high-density displays.
        if (SDL_GetRendererOutputSize(window->renderer, &w, &h) == 0) {
            surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        }
        if (surface != nullptr) {
            // Must run before the frame is presented, since SDL leaves the back buffer's contents
            // undefined afterwards.
            if (SDL_RenderReadPixels(window->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels,
                                     surface->pitch) == 0) {
                SDL_RWops* file = SDL_RWFromFile(name, "wb");
                // The last argument makes SDL close the file, also when saving fails.
                if (file != nullptr) SDL_SaveBMP_RW(surface, file, 1);
            }
            SDL_FreeSurface(surface);
        }
    }
    // Outside the save's branch, so a failed save still uses up its index and the run ends at the
    // same frame.
    if (index + 1 >= count) {
        g_shots.done = true;
        std::fflush(nullptr);
        std::exit(0);
    }
}
