// The program's entry: one runtime context, every built-in library, the input,
// editor and window blocks wired by defaults, then the frame loop until the
// main window closes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_api.h"
#include "zt_block.h"
#include "zt_editor.h"
#include "zt_gfx.h"
#include "zt_library.h"
#include "zt_module_trial.h"
#include "zt_program_libraries.h"
#include "zt_quit_guard.h"
#include "zt_runtime.h"
#include "zt_toasts.h"
#include "zt_type.h"
#include "zt_utf8.h"
#include "zt_work.h"

namespace {

constexpr int DEFAULT_WIDTH = 1280;
constexpr int DEFAULT_HEIGHT = 800;

void reopen_if_invalid(int fd, FILE* stream) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
        if (std::freopen("/dev/null", "w", stream) == nullptr) return;
    }
}

// The program's own file, which answers module trials.
constexpr char OWN_PROGRAM[] = "/proc/self/exe";

// Ends the frame loop after its frame, and every long work or wait in place
// at its next look at the interrupt; the quit guard ends the program anyway
// when that does not come in time.
void on_quit_signal(int) {
    zt_runtime_interrupt();
    zt_gfx_request_quit();
    zt_quit_guard_notify();
}

// Reads one integer as "%d" does (leading blanks, a sign, decimal digits);
// a number outside the int range is not read.
bool read_int(const char* text, const char** end, int* out) {
    char* stop = nullptr;
    errno = 0;
    long value = std::strtol(text, &stop, 10);
    if (stop == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
    *end = stop;
    *out = static_cast<int>(value);
    return true;
}

// ZENTRO_WIN_SIZE as "%dx%d": true with both numbers when the text reads so.
bool read_window_size(const char* text, int* width, int* height) {
    const char* rest = nullptr;
    int w = 0;
    int h = 0;
    if (text == nullptr || !read_int(text, &rest, &w) || *rest != 'x' || !read_int(rest + 1, &rest, &h)) return false;
    *width = w;
    *height = h;
    return true;
}

// The default window fitted into the usable area of the first display, where
// a centred window opens (the display query answers for the first display
// when no display holds the point asked about). Starts the backend, as the
// window's opening would; false when the backend cannot tell.
bool fit_first_display(int width, int height, zt_gfx_window_place* out) {
    constexpr int NO_DISPLAY_HOLDS = INT_MIN;
    int ux = 0;
    int uy = 0;
    int uw = 0;
    int uh = 0;
    zt_gfx_backend();
    if (!zt_gfx_display_bounds(NO_DISPLAY_HOLDS, NO_DISPLAY_HOLDS, &ux, &uy, &uw, &uh)) return false;
    *out = zt_gfx_fit_window(width, height, ux, uy, uw, uh);
    return true;
}

}  // namespace

extern "C" {

// Registers one library by id: a module of that id when the loader finds one,
// else the built-in descriptor. A module that is found but cannot be loaded
// (a file cut short, one that crashes in its trial, one of another id) is
// named in a toast when the editor starts, and the built-in library takes
// its place.
int zt_main_add_library(zt_runtime_context* context, const char* id, zt_descriptor_getter getter) {
    char path[ZT_API_PATH_SIZE];
    if (zt_api_find_library_file(id, path, sizeof path)) {
        int entry = zt_api_load_library_as(path, id);
        if (entry >= 0) return entry;
        std::fprintf(stderr, "[zentro] Módulo não carregado: %s\n", zt_api_error());
        std::fflush(stderr);
        char notice[ZT_TOAST_TEXT_SIZE];
        zt_editor_add_startup_notice(zt_api_error_fit(notice, sizeof notice, "Módulo não carregado: "));
    }
    return zt_library_register(context, getter()) != nullptr ? 0 : -1;
}

}  // extern "C"

int main(int argc, char** argv) {
    // A trial of a module: this process only tries it and ends.
    if (argc >= 2 && std::strcmp(argv[1], ZT_MODULE_TRIAL_ARGUMENT) == 0) zt_module_trial_main(argc, argv);

    // 1. Standard streams that are not open go to the null device.
    reopen_if_invalid(STDOUT_FILENO, stdout);
    reopen_if_invalid(STDERR_FILENO, stderr);
    // A quit signal ends the frame loop after its frame, even one that comes
    // during start-up, and the program within a second whatever holds it.
    zt_quit_guard_start(zt_gfx_request_frame);
    std::signal(SIGINT, on_quit_signal);
    std::signal(SIGTERM, on_quit_signal);
    // Every module is tried apart before it is mapped.
    zt_module_trial_enable(OWN_PROGRAM);

    // 2. The runtime context.
    zt_runtime_context* context = nullptr;
    if (!zt_runtime_create(&context, nullptr)) return 1;

    // 3. Arguments: a backend module, or paths to open at start.
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--backend") == 0 && i + 1 < argc) {
            if (!zt_gfx_load_backend(argv[i + 1])) {
                zt_runtime_destroy(&context);  // nothing is registered yet
                return 1;
            }
            i++;
        } else {
            zt_editor_add_startup_path(argv[i]);
        }
    }

    // 4.-6. The module loader and every built-in library.
    zt_api_init(context);
    for (const zt_program_library& library : ZT_PROGRAM_LIBRARIES) {
        if (library.module_id != nullptr) zt_main_add_library(context, library.module_id, library.descriptor);
        else zt_library_register(context, library.descriptor());
    }

    // 7. The three types the program is made of.
    zt_block_type* input_type = zt_type_find(context, "Graphics.Input");
    zt_block_type* scene_type = zt_type_find(context, "Editor.Scene");
    zt_block_type* window_type = zt_type_find(context, "Graphics.Window");
    if (input_type == nullptr || scene_type == nullptr || window_type == nullptr) {
        std::fputs("blocos Graphics.Input / Editor.Scene / Graphics.Window não encontrados\n", stderr);
        zt_runtime_destroy(&context);
        return 1;
    }

    // 8. The input block, the editor (its whole start) and the window block.
    zt_block* input = zt_block_create(context, input_type);
    zt_block* scene = zt_block_create(context, scene_type);
    zt_block* window = zt_block_create(context, window_type);

    // 9. Wiring by defaults.
    int width = DEFAULT_WIDTH;
    int height = DEFAULT_HEIGHT;
    zt_gfx_window_place fitted{};
    bool fits_screen = false;
    if (read_window_size(std::getenv("ZENTRO_WIN_SIZE"), &width, &height)) {
        width = zt_gfx_clamp_window_side(width);
        height = zt_gfx_clamp_window_side(height);
    } else {
        fits_screen = fit_first_display(width, height, &fitted);
        if (fits_screen) {
            width = fitted.width;
            height = fitted.height;
        }
    }
    zt_value value = zt_value_block(input);
    zt_block_set_input_default(scene, 0, &value);
    value = zt_value_text("Zentro Editor");
    zt_block_set_input_default(window, 0, &value);
    zt_value_destroy(&value);
    value = zt_value_int(width);
    zt_block_set_input_default(window, 1, &value);
    value = zt_value_int(height);
    zt_block_set_input_default(window, 2, &value);
    value = zt_value_block(scene);
    zt_block_set_input_default(window, 3, &value);
    value = zt_value_block(input);
    zt_block_set_input_default(window, 4, &value);

    // 10. Open the window. A window that did not open ends the program with its reason.
    zt_block_evaluate(window, context);
    if (!zt_gfx_window_is_open(window)) {
        const char* reason = zt_runtime_error(context);
        std::fprintf(stderr, "[zentro] %s\n", reason[0] != '\0' ? reason : "a janela principal não abriu");
        zt_runtime_destroy(&context);
        return 1;
    }

    if (fits_screen) zt_gfx_window_move(window, fitted.x, fitted.y);

    // The editor asks before a close of its window loses unsaved changes.
    zt_gfx_window_set_close_asks(window, true);

    // 11. The active backend.
    std::printf("Backend gráfico: %s\n", zt_gfx_backend_current()->name);
    std::fflush(stdout);

    // 12. The frame loop, until the main window closes or a quit signal arrives.
    zt_gfx_run(context);

    // After a quit signal the program ends without its teardown: freeing what
    // it holds piece by piece (gigabytes of values, lists of millions of items)
    // and waiting for the works let go would outlast the second a signal is
    // given, and the system takes the memory back at once. What leaves a trace
    // outside the process is ended first, and every open stream is flushed.
    if (zt_runtime_interrupted()) {
        zt_editor_end_at_quit_signal(scene);
        std::fflush(nullptr);
        zt_quit_guard_done();
        std::_Exit(0);
    }

    // 13. Teardown.
    zt_runtime_destroy(&context);
    zt_quit_guard_done();
    return 0;
}
