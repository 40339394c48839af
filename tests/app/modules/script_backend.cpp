// A graphics backend module for running the real program in tests, driven by
// the environment:
//   ZT_SCRIPT_CLOSE_AT=N       the first window asks to close from frame N on
//   ZT_SCRIPT_REFUSE_OPEN=1    open_window fails
//   ZT_SCRIPT_REPORT=path      at shutdown, writes one line per opened window:
//                              "<width> <height> <title>"
//   ZT_SCRIPT_LIBRARIES=path   when the first window opens, writes the id of
//                              every registered library, one a line, in order
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zt_api.h"
#include "zt_block.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_gfx.h"

namespace {

struct Window {
    std::string title;
    int width;
    int height;
};

std::vector<Window*> g_windows;
int g_frames = 0;

int env_int(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? std::atoi(value) : fallback;
}

void write_libraries(const char* path) {
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) return;
    zt_runtime_context* runtime = zt_api_runtime();
    int count = zt_runtime_library_count(runtime);
    for (int i = 0; i < count; i++) {
        const zt_library* library = zt_runtime_library_at(runtime, i);
        std::fprintf(file, "%s\n", library != nullptr && library->label != nullptr ? library->label : "?");
    }
    std::fclose(file);
}

void* open_window(const char* title, int width, int height) {
    if (env_int("ZT_SCRIPT_REFUSE_OPEN", 0) != 0) return nullptr;
    const char* libraries = std::getenv("ZT_SCRIPT_LIBRARIES");
    if (g_windows.empty() && libraries != nullptr && libraries[0] != '\0') write_libraries(libraries);
    auto* window = new Window{title != nullptr ? title : "", width, height};
    g_windows.push_back(window);
    return window;
}

void close_window(void*) {}

void pump_events(void) { g_frames++; }

void get_input(void* handle, zt_window_input* input) {
    auto* window = static_cast<Window*>(handle);
    std::memset(input, 0, sizeof *input);
    input->win_w = window->width;
    input->win_h = window->height;
    int close_at = env_int("ZT_SCRIPT_CLOSE_AT", 0);
    if (close_at > 0 && g_frames >= close_at && !g_windows.empty() && window == g_windows.front()) input->close = 1;
}

void render(void*, const zt_draw_list*) {}

void shutdown(void) {
    const char* report = std::getenv("ZT_SCRIPT_REPORT");
    if (report != nullptr && report[0] != '\0') {
        if (FILE* file = std::fopen(report, "w")) {
            for (const Window* window : g_windows) {
                std::fprintf(file, "%d %d %s\n", window->width, window->height, window->title.c_str());
            }
            std::fclose(file);
        }
    }
    for (Window* window : g_windows) delete window;
    g_windows.clear();
}

const zt_graphics_backend BACKEND = [] {
    zt_graphics_backend table{};
    table.name = "script";
    table.shutdown = shutdown;
    table.open_window = open_window;
    table.close_window = close_window;
    table.pump_events = pump_events;
    table.get_input = get_input;
    table.render = render;
    return table;
}();

}  // namespace

extern "C" const zt_graphics_backend* zentro_get_graphics_backend(void) { return &BACKEND; }
