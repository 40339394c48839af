// The graphics layer: choosing, starting, changing and loading the backend, the
// built-in null backend, and the clipboard, text-input and text-width services
// with their fallbacks for backends that lack them.
#include "zt_gfx.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "zt_compat.h"
#include "zt_module_file.h"
#include "zt_sdl2.h"

namespace {

// --- the null backend --------------------------------------------------------

struct NullWindow {
    int width;
    int height;
};

bool null_init(void) { return true; }
void null_shutdown(void) {}

void* null_open_window(const char*, int width, int height) {
    // The handle is a small heap record that just remembers the requested size. A failed
    // allocation returns NULL, which the window block takes as a window that did not open.
    auto* window = static_cast<NullWindow*>(std::malloc(sizeof(NullWindow)));
    if (window != nullptr) *window = NullWindow{width, height};
    return window;
}

void null_close_window(void* window) { std::free(window); }
void null_pump_events(void) {}

void null_get_input(void* window, zt_window_input* input) {
    if (input == nullptr) return;
    // Cleared before the window check, so a NULL window still yields a fully defined record with
    // no keys, clicks or close request, and a size of 0 by 0.
    std::memset(input, 0, sizeof *input);
    if (window == nullptr) return;
    input->win_w = static_cast<NullWindow*>(window)->width;
    input->win_h = static_cast<NullWindow*>(window)->height;
}

void null_render(void*, const zt_draw_list*) {}

// Text width, frame pacing, clipboard and text input are left to the layer.
const zt_graphics_backend NULL_BACKEND = {
    .name = "null",
    .init = null_init,
    .shutdown = null_shutdown,
    .open_window = null_open_window,
    .close_window = null_close_window,
    .pump_events = null_pump_events,
    .get_input = null_get_input,
    .render = null_render,
};

// --- layer state -------------------------------------------------------------

const zt_graphics_backend* g_active = nullptr;
// Set once zt_gfx_backend has gone through start-up, and cleared by zt_gfx_backend_stop. A table
// can be active without being started.
bool g_started = false;
// Keeps the module of the last successfully loaded backend open, because g_active may point at a
// table inside it.
zt_module_file g_module;
// Private fallback clipboard: a heap copy owned here, or NULL when nothing is held.
char* g_clipboard = nullptr;

const char* name_of(const zt_graphics_backend* table) {
    return table != nullptr && table->name != nullptr ? table->name : "";
}

// A module that does not give a backend the layer can use.
void refuse_backend(const char* path) {
    std::fprintf(stderr, "zentro-graphics: '%s' não exporta um backend válido (%s)\n", path, ZT_BACKEND_SYMBOL);
    std::fflush(stderr);
}

// --- text width estimate -----------------------------------------------------

struct WidthGroup {
    // Each character in the string has the same factor; the string is a set, not a sequence to be
    // measured.
    std::string_view chars;
    float factor;
};

// Widths of the printable ASCII characters as fractions of the pixel size.
constexpr WidthGroup WIDTH_GROUPS[] = {
    {" ,.", 0.318f},    {"!", 0.401f},      {"\"", 0.46f},      {"#+<=>^~", 0.838f},
    {"$0123456789{}", 0.636f},              {"%", 0.95f},       {"&", 0.78f},
    {"'", 0.275f},      {"()[]", 0.39f},    {"*_`", 0.5f},      {"-", 0.361f},
    {"/:;\\|", 0.337f}, {"?", 0.531f},      {"@", 1.0f},
    {"A", 0.684f},      {"B", 0.686f},      {"C", 0.698f},      {"D", 0.77f},
    {"E", 0.632f},      {"F", 0.575f},      {"G", 0.775f},      {"H", 0.752f},
    {"IJ", 0.295f},     {"K", 0.656f},      {"L", 0.557f},      {"M", 0.863f},
    {"N", 0.748f},      {"OQ", 0.787f},     {"P", 0.603f},      {"R", 0.695f},
    {"S", 0.635f},      {"TY", 0.611f},     {"U", 0.732f},      {"V", 0.684f},
    {"W", 0.989f},      {"XZ", 0.685f},
    {"a", 0.613f},      {"bdgpq", 0.635f},  {"c", 0.55f},       {"e", 0.615f},
    {"f", 0.352f},      {"hnu", 0.634f},    {"ijl", 0.278f},    {"k", 0.579f},
    {"m", 0.974f},      {"o", 0.612f},      {"r", 0.411f},      {"s", 0.521f},
    {"t", 0.392f},      {"vxy", 0.592f},    {"w", 0.818f},      {"z", 0.525f},
};

constexpr int FIRST_PRINTABLE = 32;
constexpr int LAST_PRINTABLE = 126;
constexpr float TWO_BYTE_LEAD_FACTOR = 0.62f;   // 0xC0..0xDF
constexpr float LONGER_LEAD_FACTOR = 0.9f;      // 0xE0..0xFF

constexpr std::array<float, 256> make_width_table() {
    std::array<float, 256> table{};
    for (const WidthGroup& group : WIDTH_GROUPS) {
        for (char c : group.chars) table[static_cast<unsigned char>(c)] = group.factor;
    }
    // UTF-8 lead bytes carry the width of the whole character. Continuation bytes, 0x80 to 0xBF,
    // keep the zero from the table's initialization, so "é" (0xC3 0xA9) counts 0.62 once, not
    // twice.
    for (int byte = 0xC0; byte <= 0xDF; byte++) table[byte] = TWO_BYTE_LEAD_FACTOR;
    for (int byte = 0xE0; byte <= 0xFF; byte++) table[byte] = LONGER_LEAD_FACTOR;
    return table;
}

constexpr std::array<float, 256> WIDTH_TABLE = make_width_table();

// Evaluated at compile time by the assertion below. A character dropped from WIDTH_GROUPS would
// otherwise silently measure as zero.
constexpr bool every_printable_has_a_width() {
    for (int c = FIRST_PRINTABLE; c <= LAST_PRINTABLE; c++) {
        if (WIDTH_TABLE[c] <= 0.0f) return false;
    }
    return true;
}
static_assert(every_printable_has_a_width(), "each printable ASCII character has a width factor");

// Adds the factor of each byte and scales by the pixel size, without kerning. "Hi" at size 10
// gives (0.752 + 0.278) * 10, about 10.3. Control characters, newline included, add nothing. The
// text must not be NULL.
float estimate_text_width(const char* text, float size) {
    double sum = 0.0;
    // Read as unsigned bytes, since a signed char would turn 0xC3 into a negative index.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++) sum += WIDTH_TABLE[*p];
    return static_cast<float>(sum * size);
}

}  // namespace

extern "C" {

const zt_graphics_backend* zt_gfx_null_backend(void) { return &NULL_BACKEND; }

// Picks a default on first use, SDL2 when its table is available and the null backend otherwise,
// but does not run init. Callers that need a running backend use zt_gfx_backend.
const zt_graphics_backend* zt_gfx_backend_current(void) {
    if (g_active == nullptr) {
        const zt_graphics_backend* preferred = zt_sdl2_backend();
        g_active = preferred != nullptr ? preferred : &NULL_BACKEND;
    }
    return g_active;
}

// Starts the active backend on first use and again after a stop. A missing init slot counts as
// success.
const zt_graphics_backend* zt_gfx_backend(void) {
    const zt_graphics_backend* table = zt_gfx_backend_current();
    if (!g_started) {
        bool ok = table->init == nullptr || table->init();
        if (!ok) {
            std::fprintf(stderr, "zentro-graphics: backend '%s' falhou ao iniciar; usando 'null'\n", name_of(table));
            std::fflush(stderr);
            g_active = &NULL_BACKEND;
        }
        g_started = true;
    }
    // Read again from g_active because a failed init has just replaced the table; returning the
    // local would hand out the backend that did not start.
    return g_active;
}

bool zt_gfx_backend_started(void) { return g_started; }

void zt_gfx_backend_stop(void) {
    if (g_started && g_active != nullptr && g_active->shutdown != nullptr) g_active->shutdown();
    g_started = false;
}

bool zt_gfx_set_backend(const zt_graphics_backend* table) {
    if (table == nullptr || table->open_window == nullptr || table->render == nullptr) return false;
    // Choosing the active table again succeeds even with windows open, and does not restart it.
    if (table == g_active) return true;
    // Open windows hold handles made by the current backend, which another backend could not
    // interpret.
    if (zt_gfx_window_count() > 0) {
        std::fprintf(stderr, "zentro-graphics: feche as janelas antes de trocar o backend\n");
        std::fflush(stderr);
        return false;
    }
    // Must come before the assignment: the stop calls shutdown through g_active, so swapping first
    // would shut down the wrong backend. The new one starts at the next zt_gfx_backend call.
    zt_gfx_backend_stop();
    g_active = table;
    return true;
}

bool zt_gfx_load_backend(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        // The loader answers the program itself for an empty path, and the
        // program exports no backend.
        refuse_backend("");
        return false;
    }
    // The file is checked against its own headers and tried apart before it is mapped.
    zt_module_file module;
    zt_module_verdict verdict{};
    char message[ZT_MODULE_MESSAGE_SIZE];
    if (!zt_module_open(path, path, false, RTLD_NOW | RTLD_LOCAL, &module, message, sizeof message,
                        ZT_MODULE_BACKEND, &verdict)) {
        // A module that maps but whose entry its trial refused exports no valid backend.
        if (verdict.entry_refused) {
            refuse_backend(path);
        } else {
            std::fprintf(stderr, "zentro-graphics: dlopen: %s\n", message);
            std::fflush(stderr);
        }
        return false;
    }
    // The module stays in a local until its table is accepted, so a failed load leaves g_module as
    // it was.
    auto getter = reinterpret_cast<zt_backend_getter>(zt_compat_dlsym(module.handle, ZT_BACKEND_SYMBOL));
    const zt_graphics_backend* table = getter != nullptr ? getter() : nullptr;
    if (table == nullptr || !zt_gfx_set_backend(table)) {
        refuse_backend(path);
        zt_module_close(&module);
        return false;
    }
    // The previous module is closed last, after zt_gfx_set_backend has run the old shutdown and
    // moved g_active away; closing it sooner could unmap code still to be called.
    zt_module_close(&g_module);
    g_module = module;
    return true;
}

bool zt_gfx_set_clipboard(const char* text) {
    const zt_graphics_backend* table = zt_gfx_backend();
    // NULL becomes an empty string for a backend, while the private clipboard below stores NULL as
    // no text.
    if (table->set_clipboard != nullptr) return table->set_clipboard(text != nullptr ? text : "");
    char* copy = nullptr;
    if (text != nullptr) {
        // Copied before the old text is freed, so running out of memory keeps the previous
        // clipboard.
        copy = strdup(text);
        if (copy == nullptr) return false;
    }
    std::free(g_clipboard);
    g_clipboard = copy;
    return true;
}

char* zt_gfx_get_clipboard(void) {
    const zt_graphics_backend* table = zt_gfx_backend();
    if (table->get_clipboard != nullptr) return table->get_clipboard();
    // The fallback hands out a fresh copy that the caller must free, or NULL when the clipboard is
    // empty.
    return g_clipboard != nullptr ? strdup(g_clipboard) : nullptr;
}

void zt_gfx_text_input(bool on, float x, float y, float w, float h) {
    const zt_graphics_backend* table = zt_gfx_backend();
    if (table->text_input != nullptr) table->text_input(on, x, y, w, h);
}

float zt_gfx_text_width(const char* text, float size) {
    // Answered before asking for the backend, so measuring empty text does not start one.
    if (text == nullptr || text[0] == '\0') return 0.0f;
    const zt_graphics_backend* table = zt_gfx_backend();
    if (table->text_width != nullptr) return table->text_width(text, size);
    return estimate_text_width(text, size);
}

bool zt_gfx_display_bounds(int x, int y, int* out_x, int* out_y, int* out_w, int* out_h) {
    // Unlike the clipboard and text services, this does not start a backend; it fails until one is
    // running.
    if (!g_started || g_active == nullptr || g_active->display_bounds == nullptr) return false;
    if (out_x == nullptr || out_y == nullptr || out_w == nullptr || out_h == nullptr) return false;
    // Collected in locals so the caller's outputs stay untouched on failure, including a backend
    // that reports an empty rectangle.
    int bx = 0;
    int by = 0;
    int bw = 0;
    int bh = 0;
    if (!g_active->display_bounds(x, y, &bx, &by, &bw, &bh) || bw <= 0 || bh <= 0) return false;
    *out_x = bx;
    *out_y = by;
    *out_w = bw;
    *out_h = bh;
    return true;
}

// For 640 x 480 in (0, 25, 1920, 1055), x is (1920 - 640) / 2 = 640 and y is 25 + 575 / 2 = 312,
// rounded down. A side larger than the rectangle starts at its edge, and an empty rectangle still
// gives a side of 1.
zt_gfx_window_place zt_gfx_fit_window(int width, int height, int ux, int uy, int uw, int uh) {
    zt_gfx_window_place place{};
    place.width = std::max(std::min(width, uw), 1);
    place.height = std::max(std::min(height, uh), 1);
    place.x = ux + (uw - place.width) / 2;
    place.y = uy + (uh - place.height) / 2;
    return place;
}

// 100 becomes 240 and 20000 becomes 16384, while 0 and negative sides pass through unchanged.
int zt_gfx_clamp_window_side(int side) {
    return side <= 0 ? side : std::clamp(side, ZT_GFX_MIN_WINDOW_SIDE, ZT_GFX_MAX_WINDOW_SIDE);
}

// The order matters: closing windows needs a started backend, shutdown needs g_active, and the
// module can go once nothing points into it. The next use chooses a default backend again.
void zt_gfx_reset(void) {
    zt_gfx_close_all_windows();
    zt_gfx_backend_stop();
    g_active = nullptr;
    zt_module_close(&g_module);
    std::free(g_clipboard);
    g_clipboard = nullptr;
}

}  // extern "C"
