// The SDL2 backend's font cache and font file search, and text width.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zt_compat.h"
#include "zt_draw_list.h"
#include "zt_program_folder.h"
#include "zt_sdl2_internal.h"
#include "zt_utf8.h"

namespace {

// --- font files ----------------------------------------------------------------------

constexpr int STYLE_COUNT = 4;
// The cache's slot for the fallback face (DejaVu Sans and the system fonts),
// which draws a text whose characters the style's own face lacks.
constexpr int FALLBACK_STYLE = STYLE_COUNT;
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
// Where an installed program (<prefix>/bin/zentro) finds its fonts.
constexpr const char* INSTALLED_FONTS = "../share/zentro/fonts/";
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
    StyleFile files[STYLE_COUNT + 1];  // the styles, then the fallback face
    long attempts = 0;
    bool icons_reported = false;  // the missing icon fonts were named on standard error
};

Fonts g_fonts;

const char* app_dir() {
    const char* dir = std::getenv("ZENTRO_APPDIR");
    return dir != nullptr && dir[0] != '\0' ? dir : nullptr;
}


// Joins three texts into a path of at most `limit` bytes; false when it does not fit.
bool join(std::string& out, size_t limit, const char* a, const char* b, const char* c) {
    out.assign(a).append(b).append(c);
    return out.size() < limit;
}

// Opens only a regular file: a pipe in a font's place (under ZENTRO_APPDIR,
// say) would hold the start. The font closes the file when it is closed.
TTF_Font* try_open(const std::string& path, int size) {
    g_fonts.attempts++;
    FILE* file = zt_compat_open_regular(path.c_str(), nullptr, 0);
    if (file == nullptr) return nullptr;
    if (zt_compat_check_size(file, ZT_FONT_FILE_MAX, nullptr, 0) != 0) {
        zt_compat_fclose(file);
        return nullptr;
    }
    SDL_RWops* stream = SDL_RWFromFP(file, SDL_TRUE);
    if (stream == nullptr) {
        zt_compat_fclose(file);
        return nullptr;
    }
    return TTF_OpenFontRW(stream, 1, size);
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
    const std::string& folder = zt_program_folder();
    if (!folder.empty()) {
        if (join(path, STYLE_PATH_MAX, folder.c_str(), "fonts/", name)) paths.push_back(path);
        if (join(path, STYLE_PATH_MAX, folder.c_str(), INSTALLED_FONTS, name)) paths.push_back(path);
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
    const std::string& folder = zt_program_folder();
    if (!folder.empty() && join(path, FALLBACK_PATH_MAX, folder.c_str(), "fonts/", FALLBACK_FILE)) {
        paths.push_back(path);
    }
    if (!folder.empty() && join(path, FALLBACK_PATH_MAX, folder.c_str(), INSTALLED_FONTS, FALLBACK_FILE)) {
        paths.push_back(path);
    }
    for (const char* system : SYSTEM_FONTS) paths.emplace_back(system);
    return paths;
}

// Names the missing icon fonts on standard error, once until the cache is cleared.
void report_missing_icons() {
    if (g_fonts.icons_reported) return;
    g_fonts.icons_reported = true;
    std::fprintf(stderr,
                 "[zentro] fontes de ícones ausentes (%s, %s): os ícones aparecem como caixas; "
                 "rode scripts/fonts.sh e compile de novo\n",
                 STYLE_FILES[ZT_DRAW_STYLE_ICONS], STYLE_FILES[ZT_DRAW_STYLE_ICONS_FILLED]);
    std::fflush(stderr);
}

// The style's font at the pixel size: its own file; medium falls back to the
// regular face, and regular to DejaVu Sans and the system fonts. The icon
// styles fall back to the regular face too, which has none of their glyphs:
// every icon then shows as the face's box, so a missing icon is seen (a flag,
// a stop button, a close cross) rather than left out, and it is said once on
// standard error.
TTF_Font* open_style(int style, int size) {
    StyleFile& file = g_fonts.files[style];
    if (file.state == StyleFile::State::found) return try_open(file.path, size);
    if (file.state == StyleFile::State::missing) return nullptr;
    if (style == FALLBACK_STYLE) {
        TTF_Font* font = open_first(fallback_candidates(), size, file);
        if (font == nullptr) file.state = StyleFile::State::missing;
        return font;
    }
    TTF_Font* font = open_first(style_candidates(STYLE_FILES[style]), size, file);
    if (font == nullptr && style == ZT_DRAW_STYLE_MEDIUM) {
        font = open_style(ZT_DRAW_STYLE_REGULAR, size);
        if (font != nullptr) file = g_fonts.files[ZT_DRAW_STYLE_REGULAR];
    }
    if (font == nullptr && style == ZT_DRAW_STYLE_REGULAR) font = open_first(fallback_candidates(), size, file);
    if (font == nullptr && (style == ZT_DRAW_STYLE_ICONS || style == ZT_DRAW_STYLE_ICONS_FILLED)) {
        report_missing_icons();
        font = open_style(ZT_DRAW_STYLE_REGULAR, size);
        if (font != nullptr) file = g_fonts.files[ZT_DRAW_STYLE_REGULAR];
    }
    if (font == nullptr) file.state = StyleFile::State::missing;
    return font;
}

}  // namespace

// --- fonts ---------------------------------------------------------------------------

int zt_sdl2_font_cache_count(void) { return g_fonts.count; }

long zt_sdl2_font_open_attempts(void) { return g_fonts.attempts; }

extern "C" {

namespace {

// The cached font of a style or of the fallback face.
TTF_Font* cached_font(int pixel_size, int style) {
    g_fonts.tick++;
    if (pixel_size < 1 || TTF_WasInit() == 0) return nullptr;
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

}  // namespace

TTF_Font* zt_sdl2_font(int pixel_size, int style) {
    if (style < 0 || style >= STYLE_COUNT) style = ZT_DRAW_STYLE_REGULAR;
    return cached_font(pixel_size, style);
}

TTF_Font* zt_sdl2_font_for_text(int pixel_size, int style, const char* text) {
    TTF_Font* font = zt_sdl2_font(pixel_size, style);
    if (font == nullptr || text == nullptr || (style != ZT_DRAW_STYLE_REGULAR && style != ZT_DRAW_STYLE_MEDIUM)) {
        return font;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + std::strlen(text);
    while (p < end) {
        if (*p < 0x80) {
            p++;
            continue;
        }
        uint32_t cp = 0;
        const size_t n = zt_utf8_decode(p, end, &cp);
        p += n > 0 ? n : 1;
        if (n == 0 || TTF_GlyphIsProvided32(font, cp) != 0) continue;
        TTF_Font* fallback = cached_font(pixel_size, FALLBACK_STYLE);
        return fallback != nullptr && TTF_GlyphIsProvided32(fallback, cp) != 0 ? fallback : font;
    }
    return font;
}

void zt_sdl2_font_cache_clear(void) {
    for (int i = 0; i < g_fonts.count; i++) TTF_CloseFont(g_fonts.entries[i].font);
    g_fonts.count = 0;
    for (StyleFile& file : g_fonts.files) file = StyleFile{};
    g_fonts.icons_reported = false;
}

// --- text width ----------------------------------------------------------------------

float zt_sdl2_text_width(const char* text, float size) {
    if (text == nullptr || text[0] == '\0' || !zt_sdl2_init()) return 0.0f;
    float scale = zt_sdl2_ui_scale();
    if (!(scale > 0.0f)) scale = 1.0f;
    double pixels = std::trunc(static_cast<double>(size) * scale + 0.5);
    if (!(pixels >= 1.0) || pixels > INT_MAX) return 0.0f;
    TTF_Font* font = zt_sdl2_font_for_text(static_cast<int>(pixels), ZT_DRAW_STYLE_REGULAR, text);
    int w = 0, h = 0;
    if (font == nullptr || TTF_SizeUTF8(font, text, &w, &h) != 0) return 0.0f;
    return static_cast<float>(w) / scale;
}

}  // extern "C"
