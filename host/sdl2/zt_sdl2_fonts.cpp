// The SDL2 backend's font cache and font file search, text width, clipboard,
// on-screen text input, frame pacing and the screenshot mode (ZENTRO_SHOT).
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zt_compat.h"
#include "zt_draw.h"
#include "zt_sdl2_internal.h"
#include "zt_utf8.h"

namespace {

// --- font files ----------------------------------------------------------------------

constexpr int STYLE_COUNT = 4;
constexpr const char* STYLE_FILES[STYLE_COUNT] = {
    "Roboto-Regular.ttf",
    "Roboto-Medium.ttf",
    "MaterialSymbolsOutlined.ttf",
    "MaterialSymbolsFilled.ttf",
};
constexpr const char* FALLBACK_FILE = "DejaVuSans.ttf";
constexpr const char* SYSTEM_FONTS[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/ubuntu/Ubuntu-R.ttf",
    "/System/Library/Fonts/Helvetica.ttc",
    "C:/Windows/Fonts/DejaVuSans.ttf",
    "C:/Windows/Fonts/segoeui.ttf",
    "C:/Windows/Fonts/arial.ttf",
};
constexpr size_t STYLE_PATH_MAX = 1200;
constexpr size_t FALLBACK_PATH_MAX = 1024;

// Where a style's font file was found. A style whose search failed stays
// missing until the cache is cleared, so the files are not searched again on
// every use.
struct StyleFile {
    enum class State { unknown, found, missing } state = State::unknown;
    std::string path;
};

struct FontEntry {
    int size;
    int style;
    TTF_Font* font;
    unsigned long tick;
};

struct Fonts {
    FontEntry entries[ZT_SDL2_FONT_CACHE_MAX]{};
    int count = 0;
    unsigned long tick = 0;
    StyleFile files[STYLE_COUNT];
    long attempts = 0;
};

Fonts g_fonts;

// The folder of the running program, ending in '/', or "" when unknown.
const std::string& program_folder() {
    static const std::string folder = [] {
        char buffer[4096];
        ssize_t n = zt_compat_readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0) return std::string();
        std::string path(buffer, static_cast<size_t>(n));
        size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }();
    return folder;
}

const char* app_dir() {
    const char* dir = std::getenv("ZENTRO_APPDIR");
    return dir != nullptr && dir[0] != '\0' ? dir : nullptr;
}

// Joins three texts into a path of at most `limit` bytes; false when it does not fit.
bool join(std::string& out, size_t limit, const char* a, const char* b, const char* c) {
    out.assign(a).append(b).append(c);
    return out.size() < limit;
}

TTF_Font* try_open(const std::string& path, int size) {
    g_fonts.attempts++;
    return TTF_OpenFont(path.c_str(), size);
}

// Opens the first candidate that opens; remembers its path in `file`.
TTF_Font* open_first(const std::vector<std::string>& candidates, int size, StyleFile& file) {
    for (const std::string& path : candidates) {
        TTF_Font* font = try_open(path, size);
        if (font != nullptr) {
            file.state = StyleFile::State::found;
            file.path = path;
            return font;
        }
    }
    return nullptr;
}

std::vector<std::string> style_candidates(const char* name) {
    std::vector<std::string> paths;
    std::string path;
    if (const char* dir = app_dir(); dir != nullptr && join(path, STYLE_PATH_MAX, dir, "/fonts/", name)) {
        paths.push_back(path);
    }
    const std::string& folder = program_folder();
    if (!folder.empty()) {
        if (join(path, STYLE_PATH_MAX, folder.c_str(), "fonts/", name)) paths.push_back(path);
        if (join(path, STYLE_PATH_MAX, folder.c_str(), "../assets/fonts/", name)) paths.push_back(path);
    }
    return paths;
}

std::vector<std::string> fallback_candidates() {
    std::vector<std::string> paths;
    std::string path;
    if (const char* dir = app_dir(); dir != nullptr && join(path, FALLBACK_PATH_MAX, dir, "/fonts/", FALLBACK_FILE)) {
        paths.push_back(path);
    }
    const std::string& folder = program_folder();
    if (!folder.empty() && join(path, FALLBACK_PATH_MAX, folder.c_str(), "fonts/", FALLBACK_FILE)) {
        paths.push_back(path);
    }
    for (const char* system : SYSTEM_FONTS) paths.emplace_back(system);
    return paths;
}

// The style's font at the pixel size: its own file; medium falls back to the
// regular face, and regular to DejaVu Sans and the system fonts; the icon
// styles have no fallback.
TTF_Font* open_style(int style, int size) {
    StyleFile& file = g_fonts.files[style];
    if (file.state == StyleFile::State::found) return try_open(file.path, size);
    if (file.state == StyleFile::State::missing) return nullptr;
    TTF_Font* font = open_first(style_candidates(STYLE_FILES[style]), size, file);
    if (font == nullptr && style == ZT_DRAW_STYLE_MEDIUM) {
        font = open_style(ZT_DRAW_STYLE_REGULAR, size);
        if (font != nullptr) file = g_fonts.files[ZT_DRAW_STYLE_REGULAR];
    }
    if (font == nullptr && style == ZT_DRAW_STYLE_REGULAR) font = open_first(fallback_candidates(), size, file);
    if (font == nullptr) file.state = StyleFile::State::missing;
    return font;
}

// --- screenshots ---------------------------------------------------------------------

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
            width = std::min(width * 10 + (pattern[j] - '0'), static_cast<int>(ZT_SDL2_SHOT_NAME_MAX));
            j++;
        }
    }
    return pattern[j] == 'd' ? j + 1 - i : 0;
}

}  // namespace

// --- fonts ---------------------------------------------------------------------------

int zt_sdl2_font_cache_count(void) { return g_fonts.count; }

long zt_sdl2_font_open_attempts(void) { return g_fonts.attempts; }

extern "C" {

TTF_Font* zt_sdl2_font(int pixel_size, int style) {
    g_fonts.tick++;
    if (pixel_size < 1 || TTF_WasInit() == 0) return nullptr;
    if (style < 0 || style >= STYLE_COUNT) style = ZT_DRAW_STYLE_REGULAR;
    for (int i = 0; i < g_fonts.count; i++) {
        FontEntry& e = g_fonts.entries[i];
        if (e.size == pixel_size && e.style == style) {
            e.tick = g_fonts.tick;
            return e.font;
        }
    }
    TTF_Font* font = open_style(style, pixel_size);
    if (font == nullptr) return nullptr;
    int slot = g_fonts.count;
    if (g_fonts.count < ZT_SDL2_FONT_CACHE_MAX) {
        g_fonts.count++;
    } else {
        slot = 0;
        for (int i = 1; i < g_fonts.count; i++) {
            if (g_fonts.entries[i].tick < g_fonts.entries[slot].tick) slot = i;
        }
        TTF_CloseFont(g_fonts.entries[slot].font);
    }
    g_fonts.entries[slot] = FontEntry{pixel_size, style, font, g_fonts.tick};
    return font;
}

void zt_sdl2_font_cache_clear(void) {
    for (int i = 0; i < g_fonts.count; i++) TTF_CloseFont(g_fonts.entries[i].font);
    g_fonts.count = 0;
    for (StyleFile& file : g_fonts.files) file = StyleFile{};
}

// --- text width, clipboard, text input -------------------------------------------------

float zt_sdl2_text_width(const char* text, float size) {
    if (text == nullptr || text[0] == '\0' || !zt_sdl2_init()) return 0.0f;
    float scale = zt_sdl2_ui_scale();
    if (!(scale > 0.0f)) scale = 1.0f;
    double pixels = std::trunc(static_cast<double>(size) * scale + 0.5);
    if (!(pixels >= 1.0) || pixels > INT_MAX) return 0.0f;
    TTF_Font* font = zt_sdl2_font(static_cast<int>(pixels), ZT_DRAW_STYLE_REGULAR);
    int w = 0, h = 0;
    if (font == nullptr || TTF_SizeUTF8(font, text, &w, &h) != 0) return 0.0f;
    return static_cast<float>(w) / scale;
}

bool zt_sdl2_set_clipboard(const char* text) {
    if (!zt_sdl2_init()) return false;
    return SDL_SetClipboardText(text != nullptr ? text : "") == 0;
}

char* zt_sdl2_get_clipboard(void) {
    if (!zt_sdl2_init()) return nullptr;
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return nullptr;
    char* copy = text[0] != '\0' ? strdup(text) : nullptr;
    SDL_free(text);
    return copy;
}

void zt_sdl2_text_input(bool on, float x, float y, float w, float h) {
    if (!zt_sdl2_init()) return;
    if (on) {
        double s = zt_sdl2_ui_scale();
        auto whole = [](double v) {
            return v == v ? static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9)) : 0;  // NaN: 0
        };
        SDL_Rect rect{whole(x * s), whole(y * s), whole(w * s + 0.5), whole(h * s + 0.5)};
        SDL_SetTextInputRect(&rect);
        SDL_StartTextInput();
    } else if (SDL_HasScreenKeyboardSupport()) {
        SDL_StopTextInput();
    }
}

// --- frame pacing --------------------------------------------------------------------

void zt_sdl2_frame_pace(void) {
    static Uint64 previous = 0;  // the counter at the end of the previous frame
    Uint64 frequency = SDL_GetPerformanceFrequency();
    Uint64 now = SDL_GetPerformanceCounter();
    if (previous != 0 && frequency != 0) {
        double elapsed = static_cast<double>(now - previous) * 1000.0 / static_cast<double>(frequency);
        int delay = zt_sdl2_pace_delay_ms(elapsed);
        if (delay > 0) SDL_Delay(static_cast<Uint32>(delay));
    }
    previous = SDL_GetPerformanceCounter();
}

}  // extern "C"

int zt_sdl2_pace_delay_ms(double elapsed_ms) {
    constexpr double FRAME_MS = 16.6;
    constexpr double LATE_MS = 15.5;
    if (!(elapsed_ms < LATE_MS)) return 0;
    if (elapsed_ms < 0.0) elapsed_ms = 0.0;
    return static_cast<int>(std::trunc(FRAME_MS - elapsed_ms));
}

// --- screenshots ---------------------------------------------------------------------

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

void zt_sdl2_screenshot_hook(zt_sdl2_window* window) {
    if (g_shots.done || window == nullptr || window->renderer == nullptr) return;
    const char* pattern = std::getenv("ZENTRO_SHOT");
    if (pattern == nullptr || pattern[0] == '\0' || window != zt_sdl2_main_window()) return;
    long first = SHOT_FIRST_DEFAULT, count = 1, step = 0;
    if (long v = 0; env_int("ZENTRO_SHOT_FRAMES", v) && v > 0) first = v;
    if (long v = 0; env_int("ZENTRO_SHOT_COUNT", v) && v > 1) count = v;
    if (long v = 0; env_int("ZENTRO_SHOT_STEP", v) && v > 0) step = v;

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
        if (SDL_GetRendererOutputSize(window->renderer, &w, &h) == 0) {
            surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        }
        if (surface != nullptr) {
            if (SDL_RenderReadPixels(window->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels,
                                     surface->pitch) == 0) {
                SDL_RWops* file = SDL_RWFromFile(name, "wb");
                if (file != nullptr) SDL_SaveBMP_RW(surface, file, 1);
            }
            SDL_FreeSurface(surface);
        }
    }
    if (index + 1 >= count) {
        g_shots.done = true;
        std::fflush(nullptr);
        std::exit(0);
    }
}
