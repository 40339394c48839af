// A graphics backend module for running the real program in tests, driven by
// the environment:
//   ZT_SCRIPT_CLOSE_AT=N       the first window asks to close from frame N on
//   ZT_SCRIPT_REFUSE_OPEN=1    open_window fails
//   ZT_SCRIPT_REPORT=path      at shutdown, writes one line per opened window:
//                              "<width> <height> <title>"
//   ZT_SCRIPT_LIBRARIES=path   when the first window opens, writes the id of
//                              every registered library, one a line, in order
//   ZT_SCRIPT_IDLE=path        the backend can wait for events (nothing but a
//                              wake-up or the time allowed ends a wait); after
//                              every frame and wait the file holds
//                              "<frames> <waits>"
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
int g_waits = 0;
std::mutex g_wake_mutex;
std::condition_variable g_woken;
bool g_wake_pending = false;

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

void report_idle(void) {
    const char* path = std::getenv("ZT_SCRIPT_IDLE");
    if (path == nullptr || path[0] == '\0') return;
    std::string temporary = std::string(path) + ".new";
    if (FILE* file = std::fopen(temporary.c_str(), "w")) {
        std::fprintf(file, "%d %d\n", g_frames, g_waits);
        std::fclose(file);
        std::rename(temporary.c_str(), path);
    }
}

void pump_events(void) {
    g_frames++;
    report_idle();
}

bool wait_events(int timeout_ms) {
    g_waits++;
    report_idle();
    std::unique_lock<std::mutex> lock(g_wake_mutex);
    g_woken.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return g_wake_pending; });
    g_wake_pending = false;
    return true;
}

void wake(void) {
    std::lock_guard<std::mutex> lock(g_wake_mutex);
    g_wake_pending = true;
    g_woken.notify_all();
}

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
    const char* idle = std::getenv("ZT_SCRIPT_IDLE");
    if (idle != nullptr && idle[0] != '\0') {
        table.wait_events = wait_events;
        table.wake = wake;
    }
    return table;
}();

}  // namespace

extern "C" const zt_graphics_backend* zentro_get_graphics_backend(void) { return &BACKEND; }
